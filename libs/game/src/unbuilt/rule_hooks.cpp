// The rule hooks of rules that are not built: the animals bought from
// merchants.
#include "hm/game/unbuilt/unbuilt.hpp"

namespace hm::game {

namespace {

std::atomic<bool> livestock_seen{false};

// Bought animals go onto the pastures' strays, which the livestock rules
// keep; until they land a purchase is paid for and no animal appears.
void unbuilt_spawn_traded_livestock(TownContext&, std::uint64_t, std::int32_t, Vec3, Vec3, AnimalArea) {
    note_unbuilt(livestock_seen, "animals bought from a merchant");
}

}  // namespace

void add_unbuilt_rule_hooks(RuleHooks& hooks) {
    if (hooks.spawn_traded_livestock == nullptr) hooks.spawn_traded_livestock = &unbuilt_spawn_traded_livestock;
}

}  // namespace hm::game
