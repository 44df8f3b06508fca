// The stand-in call of the application's modules: a do-nothing statement in
// place of a capability that is not written yet, which tells the log the
// first time it runs (see hm/core/unbuilt.hpp).
#pragma once

#include <atomic>

#include "hm/core/unbuilt.hpp"

// Each use keeps its own flag, so each stand-in is named in the log once.
#define HM_STAND_IN(rule)                                 \
    do {                                                  \
        static std::atomic<bool> hm_stand_in_seen{false}; \
        ::hm::core::note_unbuilt(hm_stand_in_seen, rule); \
    } while (false)
