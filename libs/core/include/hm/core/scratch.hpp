// Working lists that keep their room on the thread from one use to the next,
// so that a running town's step does not allocate them anew. No result may
// read what such a list held before: every user clears or assigns it first.
#pragma once

#include <vector>

namespace hm::core {

// For the length of one scope, the thread's kept `T` (a struct of working
// lists, one kept per type). A use that starts while another holds it on the
// same thread (a search run from inside another) gets a fresh `T` of its own,
// so nested uses never share a list.
template <class T>
class ThreadScratch {
public:
    ThreadScratch() : kept_(!slot().busy) {
        if (kept_) slot().busy = true;
    }
    ~ThreadScratch() {
        if (kept_) slot().busy = false;
    }
    ThreadScratch(const ThreadScratch&) = delete;
    ThreadScratch& operator=(const ThreadScratch&) = delete;
    T& get() { return kept_ ? slot().value : own_; }

private:
    struct Slot {
        T value{};
        bool busy = false;
    };
    static Slot& slot() {
        thread_local Slot s;
        return s;
    }
    bool kept_;
    T own_{};
};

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

}  // namespace hm::core
