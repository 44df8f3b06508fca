// The construction of a town's state from its assembled parts and the
// citizen template: the values the town takes from the citizen template, the
// citizens' agent records with their path maps, the diseases, professions and
// name tables; and the simulation state it lives in.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/economy/citizen.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

// The 25 rule parameters the town takes from the citizen description (24
// numbers by key and the first listed profession's first flag), as the 25
// four-byte values of `Town::thresholds`: the float fields as f32 bits, the
// integer fields as i32. A missing key gives 0; the 12th is multiplied by 300.
game::Thresholds citizen_parameters(const formats::CitizenDescription* description, std::uint8_t profession_flag);

// Every keyed value of the citizen description as f32 and as i32 (integers
// widened, floats truncated with saturation), on top of the defaults of keys
// 148, 152 and 156.
struct CitizenValueMaps {
    std::map<std::uint32_t, float> f32;
    std::map<std::uint32_t, std::int32_t> i32;
};
CitizenValueMaps citizen_value_maps(const formats::CitizenDescription& description);

// The nine character values and the flag of a ":character" object; its
// defaults when the object is missing or fails.
game::CharacterValues character_values_from(const formats::ResourceIndex& resources, std::string_view key);

// The citizens' agent records, one of each per citizen in citizen order,
// with the path maps of the town map's cells. A citizen whose guardian is
// at or past the citizen count (a damaged save) is not listed as anyone's
// child.
game::Agents new_agents(const std::vector<game::CitizenBase>& citizens, const game::TownMap& map,
                        const game::CharacterValues& values, const game::Thresholds& parameters,
                        std::pair<std::int32_t, std::int32_t> storage_values,
                        const game::HouseholdParameters& household);

// Builds the town from the parts that the new-town assembly or the town
// loader put together (map, citizens, character store, lists) and the
// citizen template: its character values, rule parameters and value maps,
// storage values, the agents, the diseases, name tables, named professions,
// the citizens' model and animations with their sound events, the
// profession entries and the citizens' profession links; then the raw
// materials of the templates. Nothing that is missing or malformed is an
// error: it gives its default. The citizens are scheduled when the town is
// set into a state (`set_town`).
game::Town load_entity_templates(const formats::ResourceIndex& resources, std::string_view citizen_template,
                                 game::Town parts, const SimResources& mods = {});

// A simulation state without town: the generator seeded with `seed`, the
// calendar at year 1, the default stock limits, the notification switches
// 0, 1, 1, 1, 1, 1 and 71 empty history series.
SimState new_sim_state(std::uint32_t seed);

// Drops the state's town and stores the new one: the profession texts of its
// professions (then its named ones) join the state, and its living citizens
// take their places in the scheduler.
void set_town(SimState& sim, game::Town town);

// Keeps one scheduler registration per living citizen: a citizen that lives
// and has none gets a character slot in the citizens' bucket (1), valued
// 2^30 + its index; one that died leaves the scheduler. Every path that adds
// or removes citizens (admission, births, deaths, a new or loaded town)
// counts on it: the frame runs it every step, after the lives, and
// `set_town` runs it once.
void sync_citizen_schedule(SimState& sim);

}  // namespace hm::sim
