// A rule hook's message, turned into a notification of the town's log.
#pragma once

#include <cstdint>
#include <string>

#include "hm/sim/base/hooks.hpp"

namespace hm::sim {

// Appends a dated event of kind 25 with the text as its stored text: the
// severity is the level clamped to 0..4 and gives the colour, the month and
// year come from the view, and it points at no cell.
void post_hook_event(HookTownView& view, std::int32_t level, std::string text);

}  // namespace hm::sim
