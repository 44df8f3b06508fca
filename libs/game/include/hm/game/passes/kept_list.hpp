// A pass's working list that keeps its room on the thread from one run of
// the pass to the next, so a running town does not allocate it anew each
// step. No result reads what the list held before: every user assigns or
// clears it before reading.
#pragma once

#include <vector>

namespace hm::game {

// For the length of one scope, `list` holds the room kept for `Tag`; at the
// end of the scope the room (with its contents) goes back to the keep and
// `list` is left empty. A run that starts while another holds the room on
// the same thread keeps its own list.
template <class T, class Tag>
class KeptList {
public:
    explicit KeptList(std::vector<T>& list) : list_(list) {
        Keep& k = keep();
        if (k.busy) return;
        k.busy = true;
        claimed_ = true;
        list_.swap(k.room);
    }
    ~KeptList() {
        if (!claimed_) return;
        Keep& k = keep();
        k.room.swap(list_);
        list_.clear();
        k.busy = false;
    }
    KeptList(const KeptList&) = delete;
    KeptList& operator=(const KeptList&) = delete;

private:
    struct Keep {
        std::vector<T> room;
        bool busy = false;
    };
    static Keep& keep() {
        thread_local Keep k;
        return k;
    }
    std::vector<T>& list_;
    bool claimed_ = false;
};

}  // namespace hm::game
