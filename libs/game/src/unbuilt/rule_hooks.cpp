// The rule hooks of rules that are not built: the area grid and the animals
// bought from merchants.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {

std::atomic<bool> area_seen{false};
std::atomic<bool> livestock_seen{false};

void unbuilt_apply_area_circle(TownMap&, std::uint32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    note_unbuilt(area_seen, "the area grid");
}

// Bought animals go onto the pastures' strays, which the livestock rules
// keep; until they land a purchase is paid for and no animal appears.
void unbuilt_spawn_traded_livestock(TownContext&, std::uint64_t, std::int32_t, Vec3, Vec3, AnimalArea) {
    note_unbuilt(livestock_seen, "animals bought from a merchant");
}

}  // namespace

void add_unbuilt_rule_hooks(RuleHooks& hooks) {
    if (hooks.apply_area_circle == nullptr) hooks.apply_area_circle = &unbuilt_apply_area_circle;
    if (hooks.spawn_traded_livestock == nullptr) hooks.spawn_traded_livestock = &unbuilt_spawn_traded_livestock;
}

}  // namespace hm::game
