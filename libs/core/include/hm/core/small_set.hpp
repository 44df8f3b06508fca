// A set of a few ordered values held in place: the first `N` live inside the
// set itself, so filling a new set or one emptied again needs no heap; more
// move to a heap list. Iteration is in ascending order, as a `std::set`'s.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

namespace hm::core {

template <class T, std::size_t N>
class SmallSet {
    static_assert(N > 0);

public:
    using value_type = T;
    using const_iterator = const T*;
    using iterator = const_iterator;
    using size_type = std::size_t;

    SmallSet() = default;
    SmallSet(std::initializer_list<T> values) {
        for (const T& v : values) insert(v);
    }
    // Sorted once: values one at a time in falling order would move the
    // whole list at each insert.
    template <class It>
    SmallSet(It first, It last) {
        std::vector<T> values(first, last);
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end(),
                                 [](const T& a, const T& b) { return !(a < b) && !(b < a); }),
                     values.end());
        if (values.size() > N) {
            spill_ = std::move(values);
        } else {
            std::copy(values.begin(), values.end(), here_.begin());
            count_ = values.size();
        }
    }

    const_iterator begin() const { return spilled() ? spill_.data() : here_.data(); }
    const_iterator end() const { return begin() + size(); }
    size_type size() const { return spilled() ? spill_.size() : count_; }
    bool empty() const { return size() == 0; }

    const_iterator find(const T& v) const {
        const const_iterator it = std::lower_bound(begin(), end(), v);
        return it != end() && !(v < *it) ? it : end();
    }
    bool contains(const T& v) const { return find(v) != end(); }
    size_type count(const T& v) const { return contains(v) ? 1 : 0; }

    std::pair<const_iterator, bool> insert(const T& v) {
        const const_iterator at = std::lower_bound(begin(), end(), v);
        const auto k = static_cast<std::size_t>(at - begin());
        if (at != end() && !(v < *at)) return {at, false};
        if (spilled()) {
            spill_.insert(spill_.begin() + static_cast<std::ptrdiff_t>(k), v);
        } else if (count_ < N) {
            std::move_backward(here_.begin() + static_cast<std::ptrdiff_t>(k),
                               here_.begin() + static_cast<std::ptrdiff_t>(count_),
                               here_.begin() + static_cast<std::ptrdiff_t>(count_ + 1));
            here_[k] = v;
            ++count_;
        } else {
            spill_.reserve(2 * N);
            spill_.assign(here_.begin(), here_.end());
            spill_.insert(spill_.begin() + static_cast<std::ptrdiff_t>(k), v);
            count_ = 0;
        }
        return {begin() + k, true};
    }

    // The position after the erased value.
    const_iterator erase(const_iterator pos) {
        const auto k = static_cast<std::size_t>(pos - begin());
        if (spilled()) {
            spill_.erase(spill_.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
            std::move(here_.begin() + static_cast<std::ptrdiff_t>(k + 1),
                      here_.begin() + static_cast<std::ptrdiff_t>(count_),
                      here_.begin() + static_cast<std::ptrdiff_t>(k));
            --count_;
        }
        return begin() + k;
    }
    size_type erase(const T& v) {
        const const_iterator it = find(v);
        if (it == end()) return 0;
        erase(it);
        return 1;
    }
    void clear() {
        spill_.clear();
        count_ = 0;
    }

    friend bool operator==(const SmallSet& a, const SmallSet& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // Once spilled, every value is in the heap list (which keeps its room)
    // until the set is empty again.
    bool spilled() const { return !spill_.empty(); }

    std::array<T, N> here_{};
    std::size_t count_ = 0;
    std::vector<T> spill_{};
};

// Removes the values for which `pred` holds, keeping the order of the rest;
// the number removed.
template <class T, std::size_t N, class Pred>
std::size_t erase_if(SmallSet<T, N>& set, Pred pred) {
    std::size_t removed = 0;
    for (auto it = set.begin(); it != set.end();) {
        if (pred(*it)) {
            it = set.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

}  // namespace hm::core
