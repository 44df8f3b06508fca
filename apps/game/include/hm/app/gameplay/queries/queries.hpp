// The game screen's answers to the harness's probe queries: the camera, the
// town's figures, its stock, and its animals, adults and buildings counted by
// name, optionally filtered by a piece of the name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/audio/ambience.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/app/probe/json.hpp"
#include "hm/audio/scene.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::app {

struct GameScreen;

// The name a resource is counted under: cut at the first ':', the last path
// component ('\' or '/'), every trailing ".rsc" removed.
// "Template/Citizen.rsc:resource" → "Citizen". (The game's global data names
// its entries without one final ".rsc" only, and a scenario's terrain is cut
// at its first ".rsc".)
namespace probe_names {
std::string name_without_rsc_suffixes(std::string_view name);
}  // namespace probe_names

// A count by name: {"total": n, "by_name": {name: count}}. With a filter an
// item counts only when its name contains the filter, ASCII letters compared
// without case (other bytes exactly).
ProbeValue tally_animals(const game::Town& town, std::optional<std::string_view> filter);
// The adults (in use, of the adult age, not students) by the part of their
// profession's name after its last ':'; "none" for an index outside the list.
ProbeValue tally_adults_by_profession(const game::Town& town, std::span<const sim::ProfessionRecord> professions,
                                      std::optional<std::string_view> filter);
// The sites by the stem of their placed entity's template.
ProbeValue tally_buildings(const game::Town& town, std::span<const game::EntityId> sites,
                           std::optional<std::string_view> filter);

// The town's buildings in key order, split into built ones and ones under
// construction. A site whose entity is gone or being removed is in neither;
// one is under construction while its work is short of its stages' work.
struct BuildingLists {
    std::vector<game::EntityId> built;
    std::vector<game::EntityId> under_construction;
};
BuildingLists split_buildings(const game::Town& town);

// The size in pixels of the picture the world is drawn into.
struct ProbeScreenSize {
    std::int32_t width = 0, height = 0;
};

// The ambience's playing voices: for the river, region, wind and slot
// voices their number, summed gain and the sounds they play (each with the
// decoded samples it holds, 0 for a silent one), and each entity voice with
// its entity, entry and gain.
ProbeValue ambience_voices(const Ambience& ambience);

// The positioned sound effects the scene holds now (the town's footsteps,
// work and placement sounds): each one's sound, its place on the ground,
// whether it has a voice at the listener, its age in seconds of the scene's
// clock, and its ground distance to the nearest living citizen (absent
// without one).
ProbeValue effect_sounds(const audio::AudioScene& scene, const game::Town* town);

// The answer to a probe word: nothing for a word the game does not answer,
// else a JSON value or an error message ("no map camera", "no town is
// loaded"). `on_screen`, given the screen's size, lists where on it each
// building's ground centre, each citizen's feet and each natural resource's
// foot are drawn ("buildings", "citizens", "naturals": name, x, y in pixels,
// and for a citizen whether it walks), and the points of the rivers' lines
// ("rivers": x, y), those behind the camera or outside the picture left out. `audio`, given
// the sound scene, adds its effects (`effect_sounds`) to the ambience.
ProbeAnswer probe_query(const GameScreen& screen, std::string_view word, std::optional<std::string_view> filter,
                        std::optional<ProbeScreenSize> size = std::nullopt,
                        const audio::AudioScene* scene = nullptr);

}  // namespace hm::app
