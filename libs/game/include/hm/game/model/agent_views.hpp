// Records the agent passes keep beside the town: the commute cycle's
// progress, the sound triggers taken in from the templates, and the flat
// views of citizens and buildings that readers use instead of the town's maps.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/game/model/ids.hpp"
#include "hm/game/model/requests.hpp"

namespace hm::game {

// A template's sound entry: the animation event that sounds, the sound
// effect (none: silent) and how likely it plays.
struct SoundEntry {
    std::string event{};
    std::optional<std::string> sound{};
    float chance = 0;
    friend bool operator==(const SoundEntry&, const SoundEntry&) = default;
};

// The town's sound triggers in the order they were taken in; the first
// template that names an event decides its sound.
struct SoundTriggerTable {
    std::vector<SoundEntry> triggers{};
    std::uint64_t templates_seen = 0;
    friend bool operator==(const SoundTriggerTable&, const SoundTriggerTable&) = default;
};

// The commute cycle. Region keys are (larger id, smaller id), a cell without
// a region counting as -1. Only `timer` is part of the saved town
// (`town.commute_time`); the rest travels in the application's own record of
// a save so that a loaded town goes on exactly like the one that was saved.
struct CommuteState {
    Micros timer = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> pending{};  // (larger cell, smaller cell)
    std::int32_t next = -1;  // -1: the pairs must be collected
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> costs{};
    friend bool operator==(const CommuteState&, const CommuteState&) = default;
};

// A character's turning, in degrees: the displayed yaw moves from where it
// is towards the target, relative to the base yaw, smoothed by the factor.
struct CharacterTurn {
    float base_yaw = 0;
    float displayed_yaw = 0;
    float target_yaw = 0;
    float smoothing = 0;
    friend bool operator==(const CharacterTurn&, const CharacterTurn&) = default;
};

// One per citizen, in citizen order.
struct CitizenView {
    std::optional<EntityId> workplace{};
    std::optional<EntityId> home{};
    std::uint64_t job = 0;
    std::uint8_t flag = 0;
    friend bool operator==(const CitizenView&, const CitizenView&) = default;
};

// One per placed entity, in placed order.
struct BuildingView {
    std::vector<std::int32_t> use_points{};
    std::uint8_t happiness = 0;
    std::int32_t happiness_value = 0;
    std::uint8_t on_map = 0;
    CellRect footprint{};
    Vec3 position{};
    std::uint8_t alive = 0;
    std::uint8_t interact = 0;
    bool has_model = false;
    friend bool operator==(const BuildingView&, const BuildingView&) = default;
};

}  // namespace hm::game
