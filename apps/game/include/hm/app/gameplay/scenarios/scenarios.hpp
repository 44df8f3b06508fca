// Scenarios in a running game: their goals evaluated each update and the
// follow-up scenario started.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/app/loops/screens.hpp"

namespace hm::app {

struct GameScreen;
struct LoopContext;

// The running scenario's goals after `elapsed` milliseconds of play.
void evaluate_scenario_goals(GameScreen& screen, LoopContext& ctx, std::int64_t elapsed);
// The scenario that a finished tutorial leads to, when one is pending.
std::optional<Transition> start_next_scenario(GameScreen& screen, LoopContext& ctx);

}  // namespace hm::app
