// Stops for broken internal invariants: never for bad input, which is an error value.
#pragma once

#include <cstdio>
#include <cstdlib>

// Checks a condition and, when it is false, prints the place, message and condition text to stderr
// and aborts. Nothing here tests NDEBUG, so release builds check too. `msg` must be a C string,
// evaluated only on failure.
#define HM_ASSERT(cond, msg)                                                               \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            std::fprintf(stderr, "invariant broken at %s:%d: %s (%s)\n", __FILE__, __LINE__, \
                         msg, #cond);                                                      \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)
