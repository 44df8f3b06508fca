// The building and pile passes of a town load: every saved building's site
// state, and every saved pile.
#include <algorithm>
#include <limits>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/items.hpp"
#include "hm/sim/load/town_load.hpp"

namespace hm::sim {

using formats::Fields;

// Builds the list on the first call and returns the cached one afterwards, so the save's entities
// and entity_order must be final before anyone asks. Each item keeps its place in save.entities,
// its saved id and a pointer into save.objects, which therefore must not lose entries while the
// list is in use.
const std::vector<SavedEntity>& TownLoad::saved_entities() const {
    if (saved_entities_) return *saved_entities_;
    // The reference points into the cache itself, so the reordering below changes what later calls
    // return.
    std::vector<SavedEntity>& out = saved_entities_.emplace();
    out.reserve(save.entities.size());
    for (std::size_t p = 0; p < save.entities.size(); ++p) {
        const auto& ref = save.entities[p].index;
        // Null references and ids without an object are dropped, so a position in this list can be
        // lower than the place p stored in the item.
        if (!ref) continue;
        const auto it = save.objects.find(*ref);
        if (it != save.objects.end()) out.push_back({p, *ref, &it->second});
    }
    // A save's entity list fills the hole an entity leaves with its last
    // entry, so a saved town that lost an entity lists the rest in another
    // order than it held them. When the record names each of them once, the
    // places of the named entities are filled in the record's order (the
    // town's own), which every later pass and the running town then keep.
    if (!entity_order.empty()) {
        // Maps a saved id to its position in the list. If the list holds an id twice, emplace
        // keeps the first position.
        std::map<std::uint32_t, std::size_t> at;
        for (std::size_t i = 0; i < out.size(); ++i) at.emplace(out[i].id, i);
        std::vector<std::size_t> from;
        from.reserve(entity_order.size());
        for (const std::uint32_t id : entity_order) {
            const auto it = at.find(id);
            if (it == at.end()) break;
            from.push_back(it->second);
            // Removing a used id makes a second mention of it in the record fail the lookup, which
            // ends the loop early and leaves the list in its saved order.
            at.erase(it);
        }
        // Equal sizes mean that every id of the record was found exactly once; a partial match
        // changes nothing.
        if (from.size() == entity_order.size()) {
            // Entities the record does not name stay where they are. With list ids 5, 9, 7 and the
            // record 7, 5, from is 2, 0 and the sorted slots are 0, 2, so 7 goes to position 0 and
            // 5 to position 2, giving 7, 9, 5.
            std::vector<std::size_t> slots = from;
            std::sort(slots.begin(), slots.end());
            // Filled as a copy because out is still being read as the source of the moves.
            std::vector<SavedEntity> ordered = out;
            for (std::size_t k = 0; k < slots.size(); ++k) ordered[slots[k]] = out[from[k]];
            out = std::move(ordered);
        }
    }
    return out;
}

// An empty id and an id the save has no object for both give null, so callers can pass an optional
// reference straight in and test once.
const formats::SavedObject* TownLoad::object(std::optional<std::uint32_t> id) const {
    if (!id) return nullptr;
    const auto it = save.objects.find(*id);
    return it == save.objects.end() ? nullptr : &it->second;
}

// Returns the position of the first profession whose key matches. Both sides go through
// resource_path_key, so the comparison does not depend on how the save spelled the path; an
// unknown path gives nullopt and the caller picks the fallback.
std::optional<std::uint64_t> find_profession_slot(const game::Town& town, std::string_view path) {
    const std::string key = resource_path_key(path);
    const auto& professions = town.profession_settings.professions;
    for (std::size_t i = 0; i < professions.size(); ++i)
        if (resource_path_key(professions[i].key) == key) return i;
    return std::nullopt;
}

namespace {

// Keeps the low eight bits and reads them as signed: 258 becomes 2, and 255 becomes -1.
std::int8_t state_byte(std::int32_t v) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(v & 0xFF)); }

// The range check comes first because machine_table is only asked about kinds below kMachineKinds.
// State ids are narrowed to a signed byte before comparing, to match what state_byte produces.
bool table_holds(game::MachineKind kind, std::int8_t state) {
    if (static_cast<std::size_t>(kind) >= game::kMachineKinds) return false;
    for (const game::MachineState& s : game::machine_table(kind))
        if (static_cast<std::int8_t>(s.id) == state) return true;
    return false;
}

}  // namespace

// Rebuilds a machine from the kinds the town knows and the four state values the save holds. The
// save fields read here do not say which kind is current, so that is worked out from the state.
game::StateMachine restored_machine(std::vector<game::MachineKind> kinds, const Fields& machine) {
    game::StateMachine m;
    m.kinds = std::move(kinds);
    m.state = state_byte(read_int_field(machine, saved_path::kMachineState));
    m.state_index = state_byte(read_int_field(machine, saved_path::kMachineIndex));
    m.pending = state_byte(read_int_field(machine, saved_path::kMachinePending));
    m.transition = state_byte(read_int_field(machine, saved_path::kMachineTransition));
    // The fallback when no table holds the state: the last kind, or 0 for an empty list, where
    // size minus one would wrap around.
    m.index = m.kinds.empty() ? 0 : m.kinds.size() - 1;
    // Searches from the last kind to the first, so the later one wins when several share a state.
    // With three kinds where the tables of 0 and 1 hold the state, index becomes 1.
    for (std::size_t i = m.kinds.size(); i-- > 0;) {
        if (table_holds(m.kinds[i], m.state)) {
            m.index = i;
            break;
        }
    }
    return m;
}

// Applies the site template first and then lays the saved values over it, component by component;
// a component the save lacks leaves the template's values alone. Entities must already be placed
// and the professions known. Only entities with a state machine that are not boats are handled.
void load_buildings(TownLoad& load, game::Town& town, const TownModelCalls& model) {
    const auto& log = HM_LOGGER("hollenmark_sim::town::load::construction");
    for (const SavedEntity& e : load.saved_entities()) {
        const auto placed = load.entities.find(e.id);
        if (placed == load.entities.end()) continue;
        const game::EntityId p = placed->second;
        const formats::SavedObject* machine = load.component(*e.object, "StateMachineComponent");
        if (machine == nullptr || load.component(*e.object, "BoatComponent") != nullptr) continue;

        const std::uint64_t template_index = loaded_at(town.placed, p).template_index;
        // Must run before the site lookup below, so that what the template puts on the site is
        // there to be overwritten by the save. Both calls are optional.
        if (model.build_site_template) {
            if (const auto site_template = model.build_site_template(town, template_index)) {
                if (model.apply_site_template) model.apply_site_template(town, *site_template, p);
            }
        }
        // A loaded building is not new.
        std::erase(town.new_sites, p);

        const formats::SavedObject* workplace = load.component(*e.object, "WorkPlaceComponent");
        // Stays empty when the path is missing or names no known profession, and is written to the
        // workplace in that state too.
        std::optional<std::uint64_t> profession;
        bool enabled = false;
        if (workplace != nullptr) {
            if (const std::string* path = read_text_field(load.save, workplace->fields, saved_path::kWorkplaceProfession))
                profession = find_profession_slot(town, *path);
            enabled = read_bool_field(workplace->fields, saved_path::kWorkplaceEnabled).value_or(false);
        }

        const auto site_it = town.sites.find(p);
        if (site_it == town.sites.end()) {
            HM_LOG(log, warn, "{}: no site template", loaded_at(town.templates, template_index).key);
            continue;
        }
        game::Site& site = site_it->second;
        // The kinds are moved out of the site and come back inside the new machine, since
        // restored_machine takes them from its caller and only the state values from the save.
        site.machine = restored_machine(std::move(site.machine.kinds), machine->fields);
        const std::int8_t state = site.machine.state;
        // States 0, 1, 8, 21 and all negative ones leave the machine inactive. A saved byte of 255
        // has become -1 by now and so counts as inactive.
        site.machine_active = !(state < 2 || state == 8 || state == 21);

        if (const formats::SavedObject* build = load.component(*e.object, "BuildComponent")) {
            site.build_progress = read_int_field(build->fields, saved_path::kBuildProgress);
            site.build_stages = read_int_field(build->fields, saved_path::kBuildStages);
        }
        // Held until the workplace is written further down; a building without a WorkComponent
        // gives its workplace a limit of 0.
        std::int32_t worker_limit = 0;
        if (const formats::SavedObject* work = load.component(*e.object, "WorkComponent")) {
            site.job = read_int_field(work->fields, saved_path::kWorkWorkId);
            // Read as an optional so that a missing value stays apart from a real number. The
            // smallest 32-bit integer also means that no priority is kept.
            const formats::SaveValue* kept = formats::fields_find_path(work->fields, saved_path::kWorkKeptPriority);
            const auto priority = kept != nullptr ? formats::read_int_value(*kept) : std::nullopt;
            if (priority && *priority != std::numeric_limits<std::int32_t>::min()) site.kept_priority = *priority;
            else site.kept_priority.reset();
            worker_limit = read_int_field(work->fields, saved_path::kWorkMostWorkers);
        }
        if (const formats::SavedObject* clear = load.component(*e.object, "ClearAreaComponent"))
            site.clear_total = read_int_field(clear->fields, saved_path::kClearTotal);
        // The town keeps no decal state: a saved decal stays in the save.
        if (workplace != nullptr) {
            // Only a workplace the town already has is updated; none is created from the save.
            if (auto w = town.professions.workplaces.find(p); w != town.professions.workplaces.end()) {
                w->second.profession = profession;
                w->second.limit = worker_limit;
                w->second.enabled = enabled;
            }
        }
        if (const formats::SavedObject* storage = load.component(*e.object, "StorageComponent")) {
            // A storage saved on a building whose site has no inventory has
            // nowhere to go.
            if (site.inventory < town.inventories.size()) {
                game::Inventory& inventory = town.inventories[site.inventory];
                // Replaces the whole content, so goods that were in the inventory before the load
                // do not add to the saved ones.
                inventory.items = read_storage_items(read_list_field(storage->fields, saved_path::kStorageItems), load.save,
                                                       load.interning);
                inventory.capacity = read_int_field(storage->fields, saved_path::kStorageCapacity);
                // The word is read as a signed number and the cast restores its bits: -1 becomes
                // 0xFFFFFFFF.
                inventory.accepts = static_cast<std::uint32_t>(read_int_field(storage->fields, saved_path::kStorageAccepts));
            }
        }
    }
}

// Makes a pile for each placed entity with a RawMaterialComponent. Count, age and pickup job come
// from the save, while the material comes from the entity's template and the storage class from
// the material, so those two follow the town's current data.
void load_piles(TownLoad& load, game::Town& town) {
    const auto& log = HM_LOGGER("hollenmark_sim::town::load::construction::piles");
    for (const SavedEntity& e : load.saved_entities()) {
        const auto placed = load.entities.find(e.id);
        if (placed == load.entities.end()) continue;
        const game::EntityId p = placed->second;
        const formats::SavedObject* raw = load.component(*e.object, "RawMaterialComponent");
        if (raw == nullptr) continue;
        const game::EntityTemplate& t = loaded_at(town.templates, loaded_at(town.placed, p).template_index);
        // This check is what allows the unchecked index into raw_materials when the storage class
        // is worked out below.
        if (!t.raw_material || *t.raw_material >= town.raw_materials.size()) {
            HM_LOG(log, warn, "{}: no raw material", t.key);
            continue;
        }
        game::Pile pile;
        pile.material = *t.raw_material;
        if (const formats::SavedObject* work = load.component(*e.object, "WorkComponent"))
            pile.pickup_job = read_int_field(work->fields, saved_path::kWorkWorkId);
        pile.count = read_int_field(raw->fields, saved_path::kRawCount);
        pile.age = formats::fields_read_time(raw->fields, saved_path::kRawAge);
        pile.storage_class = game::pile_class_of_flags(town.raw_materials[pile.material].flags);
        // Overwrites a pile already recorded for the entity, so the saved one wins.
        town.piles.insert_or_assign(p, pile);
    }
}

}  // namespace hm::sim
