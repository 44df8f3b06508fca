// The pending-range stack of the quicksort port; kept out of line because it
// is touched about log2(n) times per sort.
#include "hm/core/sort.hpp"

namespace hm::core {

void QsortStack::push(std::int64_t lo, std::int64_t hi) { pairs_.emplace_back(lo, hi); }

bool QsortStack::pop(std::int64_t& lo, std::int64_t& hi) {
    if (pairs_.empty()) return false;
    lo = pairs_.back().first;
    hi = pairs_.back().second;
    pairs_.pop_back();
    return true;
}

}  // namespace hm::core
