// The working tables that the passes of a town load share, and the passes
// that bring back a saved town's buildings, piles, town lists, citizens and
// residences onto the town that the town model built.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/scheduler.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/save_link.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/sim/load/context.hpp"
#include "hm/sim/load/town_map.hpp"

namespace hm::sim {

// An element at an index the loader computed itself (a placed index, a
// template or citizen index): one outside its list is a fault of ours.
template <class List>
auto& loaded_at(List& list, std::uint64_t index) {
    HM_ASSERT(index < list.size(), "an index the loader made lies outside its list");
    return list[static_cast<std::size_t>(index)];
}

// One entry of the save's object list that names a saved entity: its
// position in the list, its saved id and the object.
struct SavedEntity {
    std::size_t position = 0;
    std::uint32_t id = 0;
    const formats::SavedObject* object = nullptr;
};

// The tables that every pass of one load shares. The save and the resource
// index are only read.
struct TownLoad {
    TownLoad(const formats::ResourceIndex& resources_, const LoadedSave& save_, LoadInterning interning_)
        : resources(resources_), save(save_), interning(std::move(interning_)), components(save_) {}
    TownLoad(const TownLoad&) = delete;
    TownLoad& operator=(const TownLoad&) = delete;

    const formats::ResourceIndex& resources;
    const LoadedSave& save;
    LoadInterning interning;
    SavedComponents components;
    EntityIdMap entities;
    CitizenIdMap citizens;
    // Saved entities that the entity pass did not place, by name.
    std::map<std::string, std::uint64_t> not_restored;
    // The disease names in key form, in the order of the disease list.
    std::vector<std::string> disease_keys;
    // The order of the running town that the save was taken from, as saved
    // entity ids (the application's own record of the save); empty for none.
    std::vector<std::uint32_t> entity_order;
    // The action objects the characters' stacks have taken, each once.
    std::set<std::uint32_t> taken_actions;

private:
    mutable std::optional<std::vector<SavedEntity>> saved_entities_;

public:

    // The object list's entries that name an object of the save, in save
    // order, or in `entity_order` when that names each of them once (found
    // once per load).
    const std::vector<SavedEntity>& saved_entities() const;
    // The first component of an entity with that type name, or null.
    const formats::SavedObject* component(const formats::SavedObject& entity, std::string_view type_name) const {
        return components.component(entity, type_name);
    }
    // The saved object of an id, or null.
    const formats::SavedObject* object(std::optional<std::uint32_t> id) const;
};

// What the loader asks of the town model: interning, the construction of the
// town from the parts the first passes gathered, and site templates.
struct TownModelCalls {
    // A resource name or key -> its index in the template list, reading and
    // appending the template when it is new.
    std::function<std::optional<std::uint64_t>(const formats::ResourceIndex&, std::string_view,
                                               std::vector<game::EntityTemplate>&)>
        template_index;
    // The same for the raw-material list.
    std::function<std::optional<std::uint64_t>(const formats::ResourceIndex&, std::string_view,
                                               std::vector<game::RawMaterial>&)>
        raw_material_index;
    // The education threshold of the citizen template's description; none
    // when it cannot be read.
    std::function<std::optional<std::int32_t>(const formats::ResourceIndex&, std::string_view)> education_threshold;
    // The town built around its parts (templates, placed entities, map and
    // citizens) for the citizen template: the professions, the raw
    // materials and one record of each kind per citizen.
    std::function<game::Town(const formats::ResourceIndex&, std::string_view, game::Town)> build_town;
    // The site template of an entity template, built on first use; none when
    // the template makes no site.
    std::function<std::optional<std::uint64_t>(game::Town&, std::uint64_t)> build_site_template;
    // Makes the placed entity's site from a site template and lists the
    // entity among the new sites.
    std::function<void(game::Town&, std::uint64_t, game::EntityId)> apply_site_template;
    // The population, herd and animal kinds of the population templates (by
    // resource key), recorded in the town's character store.
    std::function<void(const formats::ResourceIndex&, const std::vector<std::string>&, game::Town&)>
        load_population_templates;
    // The livestock and animal kinds of one livestock template.
    std::function<void(const formats::ResourceIndex&, std::string_view, game::Town&)> load_livestock_template;
    // Records a boat template's character description among the town's boat
    // kinds (`Town::boat_characters`), with its character values.
    std::function<void(const formats::ResourceIndex&, std::string_view, game::Town&)> load_character_template;
    // The town's trade goods, read once, at the first trading post.
    std::function<void(game::Town&)> load_trade_goods;
};

// What a load gives: the town, its component scheduler (the simulation
// keeps it beside the town) and the link from the town back to the save.
struct LoadedTown {
    game::Town town;
    core::Scheduler scheduler;
    SaveLink link;
    // The saved map values that the town map keeps no layer for.
    RestoredTownMap map_extras;
    // The scheduler slot of each living citizen (the simulation's
    // `citizen_schedule`), so that no citizen is scheduled twice.
    std::vector<std::optional<std::uint64_t>> citizen_schedule;
};

// Builds the running town of a saved town. Fails, with the reason, only when
// the start condition cannot be read or the map has no cells. `entity_order`,
// the saved entities in the order the saved town held them, places them in
// that order when it names each of the save's entities once; otherwise the
// save's own order holds.
std::expected<LoadedTown, std::string> town_load(const formats::ResourceIndex& resources, const LoadedSave& save,
                                                 const TownModelCalls& model,
                                                 std::span<const std::uint32_t> entity_order = {});

// The scheduler class of the saved entity at that object-list position: the
// saved one when there is an entry, else the template's. A class outside 0
// to 4 and 6 becomes 6 and is counted.
std::int64_t saved_scheduler_class(const LoadedSave& save, std::size_t position, std::uint64_t template_class,
                                   std::uint64_t& out_of_range);

// The entity pass: placed entities, their scheduler slots and the entity id
// map; entities it cannot place are counted in the not-restored map. A map
// entity whose rectangle leaves the map is not placed.
void load_entities(TownLoad& load, const std::vector<game::EntityTemplate>& templates,
                   std::vector<game::PlacedEntity>& placed, core::Scheduler& scheduler, std::int32_t map_size);

// The not-restored map as the "loaded" line prints it: {"name": count, ...}.
std::string not_restored_text(const std::map<std::string, std::uint64_t>& counts);

// The position of a profession in the town's profession list: the first
// whose key equals the resource key of `path`.
std::optional<std::uint64_t> find_profession_slot(const game::Town& town, std::string_view path);

// The keys of the names that the disease list resource lists, in its order;
// empty when the list cannot be read.
std::vector<std::string> read_disease_keys(const formats::ResourceIndex& resources);

// The state of a building's machine from its saved `machine` keys: the
// current layer is the last kind whose table holds the saved state.
game::StateMachine restored_machine(std::vector<game::MachineKind> kinds, const formats::Fields& machine);

// Every saved building's site, machine, construction, work, clearing, decal,
// workplace and storage state.
void load_buildings(TownLoad& load, game::Town& town, const TownModelCalls& model);
// Every saved raw-material pile.
void load_piles(TownLoad& load, game::Town& town);
// The town's building lists, workplaces by profession, known materials and
// templates, stock statistics and town-wide numbers.
void load_town_lists(TownLoad& load, game::Town& town);
// Every citizen's record, character and behaviour; the citizen order.
void load_citizens(TownLoad& load, game::Town& town);
// Houses' families and fuel, workplaces' workers, attended buildings'
// visitors, and the list of attended buildings.
void load_residences(TownLoad& load, game::Town& town);
// The kinds of the saved animals and boats, then populations, herds,
// animals, pastures, the town's pasture and livestock lists, and the trade
// boats. A herd whose population was not loaded, an animal of no known kind
// and an animal stack that cannot be rebuilt are counted in the warn line.
void load_wildlife(TownLoad& load, game::Town& town, const TownModelCalls& model);
// Fruit, trackers, floors, terraforming and tombstones; every site's
// producer, field, service, disaster, trade and window state; the flag of the
// plants on crop fields. Nomads and tornadoes are counted as not restored,
// and cells from the save that lie off the map are dropped and counted.
void load_producers(TownLoad& load, game::Town& town, const TownModelCalls& model);
// The job registry rebuilt from the saved works, with the pile claims of
// pick-ups and the road-cell index of road works. A work whose host did not
// come back, whose class is unknown or whose cell lies off the map is counted
// in the warn line.
void load_jobs(TownLoad& load, game::Town& town);
// Every citizen's action stack from its saved character component; a stack
// that cannot be rebuilt stays empty and is counted by the action's type.
void load_action_stacks(TownLoad& load, game::Town& town);
// The fire fighters' squares of well cells: the saved squares when the save
// holds one per square of the town, else every saved well on the map in its
// square. Entries that name no well on the map are dropped and counted.
void load_water(TownLoad& load, game::Town& town);
// The shared-animation registry from the saved entries (left as it is when
// the save holds none); a character layer playing a copy that did not come
// back plays on unshared.
void load_shared_animations(TownLoad& load, game::Town& town);
// Every living character into the character tree, in the order of the saved
// ids of their character components; one already in the tree stays.
void load_character_tree(TownLoad& load, game::Town& town);
// A scheduler slot in the citizens' bucket for every living citizen, by
// citizen index.
std::vector<std::optional<std::uint64_t>> schedule_loaded_citizens(const game::Town& town,
                                                                   core::Scheduler& scheduler);
// The link's saved objects of entities and citizens; a placeholder slot for
// every saved entity that no pass rebuilt; then the saved bucket orders,
// cursors and last visits merged into the scheduler. Needs the citizens'
// slots in `out.citizen_schedule`.
void restore_saved_schedule(TownLoad& load, const game::Town& town, LoadedTown& out);

}  // namespace hm::sim
