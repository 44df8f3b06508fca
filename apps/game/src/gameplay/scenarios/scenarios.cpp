// Stand-ins of the scenarios until they are written; each says once that it ran.
#include "hm/app/gameplay/scenarios/scenarios.hpp"

#include "hm/app/game/stand_in.hpp"

namespace hm::app {

void evaluate_scenario_goals(GameScreen&, LoopContext&, std::int64_t) { HM_STAND_IN("the scenario goals"); }
std::optional<Transition> start_next_scenario(GameScreen&, LoopContext&) {
    HM_STAND_IN("the follow-up scenario (start_scenario)");
    return std::nullopt;
}

}  // namespace hm::app
