// Counting a generator's draws in the character tests.
#pragma once

#include "hm/core/random.hpp"

namespace hm::game {

// Raw draws between two generator states (bounded): -1 when `after` is not
// within 64 draws of `before`.
inline int draws_between(core::Mt19937 before, const core::Mt19937& after) {
    for (int n = 0; n < 64; ++n) {
        if (before == after) return n;
        (void)core::rand_float(before);
    }
    return -1;
}

}  // namespace hm::game
