// The rule hooks of rules that are not built: the area grid.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {

std::atomic<bool> area_seen{false};

void unbuilt_apply_area_circle(TownMap&, std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    note_unbuilt(area_seen, "the area grid");
}

}  // namespace

void add_unbuilt_rule_hooks(RuleHooks& hooks) {
    if (hooks.apply_area_circle == nullptr) hooks.apply_area_circle = &unbuilt_apply_area_circle;
}

}  // namespace hm::game
