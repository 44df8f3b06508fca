// The simulation's own records in a saved game (generator, calendar,
// environment, notification log, history, stock and capacity records,
// achievement states) and the state digest that lockstep games compare.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/save_values.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/persist/achievements.hpp"
#include "hm/sim/save/save.hpp"

namespace hm::sim {

// Writes the generator, the calendar, the environment (when there is one),
// the notification switches and entries, the history, its time and the
// stock and capacity records into `save`. Paths the save lacks are skipped.
void simulation_state_save(const SimState& sim, TextLookup& texts, LoadedSave& save);

// A copy of `loaded` with the achievement states, the town's name, the town
// (when there is one) and the simulation's records written into it.
// `objects`, when given, receives the objects written for the town.
LoadedSave simulation_save(const SimState& sim, const formats::ResourceIndex& resources, TextLookup& texts,
                           const LoadedSave& loaded, std::string_view name,
                           std::span<const AchievementProgress> achievements = {},
                           SavedTownObjects* objects = nullptr);

// The state digest of a state already written: the CRC-32 of its encoding
// with "ui.pages" emptied; 0 when it cannot be encoded.
std::uint32_t saved_state_digest(LoadedSave state);

// CRC-32 of the encoded `simulation_save` with "ui.pages" emptied; 0 when it
// cannot be encoded.
std::uint32_t state_digest(const SimState& sim, const formats::ResourceIndex& resources, TextLookup& texts,
                           const LoadedSave& loaded, std::string_view name,
                           std::span<const AchievementProgress> achievements = {});

// The state digest for a caller that takes it again and again (lockstep
// games, recordings): it keeps one working copy of the save between digests
// and overwrites it in place, so a digest neither builds nor frees a whole
// copy of the save. Its values are those of `state_digest`.
class StateDigester {
public:
    std::uint32_t operator()(const SimState& sim, const formats::ResourceIndex& resources, TextLookup& texts,
                             const LoadedSave& loaded, std::string_view name,
                             std::span<const AchievementProgress> achievements = {});

private:
    LoadedSave state_;
};

// Makes `to` equal to `from`, reusing the storage `to` already holds.
void assign_save_reusing(LoadedSave& to, const LoadedSave& from);

}  // namespace hm::sim
