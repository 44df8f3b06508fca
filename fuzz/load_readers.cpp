// Fuzzes the loading readers: a game-state section is read into its field
// tree, and every reader runs over the objects and lists it would meet in a
// town load, with every list of the tree also given to every list reader.
// Then the whole town load runs on it, with a town model that interns every
// name and builds no sites, and a package that holds only a start condition.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <cstdlib>

#include "hm/formats/save_tree/reader.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/pkg_writer.hpp"
#include "hm/testkit/start_condition.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/sim/load/actions.hpp"
#include "hm/sim/load/citizens.hpp"
#include "hm/sim/load/event_log.hpp"
#include "hm/sim/load/items.hpp"
#include "hm/sim/load/jobs.hpp"
#include "hm/sim/load/resource_refs.hpp"
#include "hm/sim/load/shared_animations.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/sim/load/town_map.hpp"
#include "hm/sim/load/value_lists.hpp"

using namespace hm;
using namespace hm::sim;

namespace {

// Interns every name but those holding "Missing", up to a bound, as the
// town model's lists would.
struct Interned {
    // A name's position is its index. Entries are only appended, so an index handed out earlier
    // keeps its meaning.
    std::vector<std::string> keys;
    std::optional<std::uint64_t> operator()(std::string_view name) {
        const std::string key = resource_path_key(name);
        // The test is on the normalised key, not the raw name. It lets an input choose the
        // unresolved-name path at will.
        if (key.find("Missing") != std::string::npos) return std::nullopt;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return i;
        // This check follows the search, so with 64 names held a known name still gets its index
        // and only new ones are refused.
        if (keys.size() >= 64) return std::nullopt;
        keys.push_back(key);
        return keys.size() - 1;
    }
};

// These are references only, so the save, the maps and the interning must outlive the struct, and
// the maps should be filled before a walk starts.
struct Readers {
    const LoadedSave& save;
    const EntityIdMap& entities;
    const CitizenIdMap& citizens;
    const LoadInterning& interning;
    const AnimationGroupMap& groups;

    // A list goes to all of these readers whatever its items look like, so each one meets records
    // with absent fields or fields of another type. The results are dropped; the point is that the
    // calls return.
    void lists(SavedItems items) {
        read_entity_refs(items, save, entities);
        read_owner_refs(items, save, entities);
        read_animal_refs(items, save, entities);
        read_part_refs(items, save, entities);
        read_citizen_refs(items, citizens);
        read_worker_refs(items, citizens);
        citizen_slot_list(items, citizens);
        read_wells(items, save, entities);
        read_field_cells(items, save, entities);
        saved_object_list(items, save);
        read_families(items, citizens);
        read_spawn_timers(items);
        route_point_list(items);
        terraform_point_list(items);
        done_flag_list(items);
        state_list(items);
        value_list(items);
        page_list(items);
        read_water_sources(items);
        read_population_cells(items);
        read_trade_orders(items);
        read_well_squares(items);
        read_merchants(items, save, interning);
        read_storage_items(items, save, interning);
        collect_stored_goods_exact(items, save, interning);
        read_material_amounts(items, save, interning);
        read_trade_stock(items, save, interning);
        read_animations(items);
        read_trade_requests(items, save, interning);
        // The collected result feeds straight into the ordering step, so both run on the same
        // data; the two later collect_ordered_map calls do likewise.
        collect_ordered_map(collect_citizen_goods(items, save, citizens, interning));
        collect_citizen_descriptions(items, save, citizens, interning);
        collect_ordered_map(collect_entity_citizens(items, entities, citizens));
        collect_ordered_map(collect_keyed_citizens(items, citizens));
        read_shared_animation_entries(items, save, groups);
        // A fresh vector for each list keeps events from piling up over the walk.
        std::vector<game::TownEvent> events;
        read_event_log_entries(items, events);
        // This reader takes one record instead of a list, so it is called item by item.
        for (const formats::Fields& item : items) read_home_rect(item);
    }

    // Every List value of the tree, at any depth.
    void walk(const formats::Fields& fields) {
        for (const formats::SaveField& f : fields) {
            // A list is first read as a whole, then its items are walked for lists nested inside
            // them. Values that match none of the three branches, such as plain scalars, are
            // passed over.
            if (const auto* list = std::get_if<formats::SaveList>(&f.value)) {
                lists(list->items);
                for (const formats::Fields& item : list->items) walk(item);
            } else if (const auto* block = std::get_if<formats::SaveBlock>(&f.value)) {
                // A block is only descended into; its fields do not form a list of records to hand
                // to lists().
                walk(block->fields);
            } else if (const auto* ids = std::get_if<std::vector<std::uint32_t>>(&f.value)) {
                // Plain id lists hold no records, so they go to the three readers that take bare
                // ids.
                read_known_materials(*ids, save, interning);
                read_known_templates(*ids, save, interning);
                material_kind_refs(*ids, save, interning);
            }
        }
    }
};

const formats::ResourceIndex& start_condition_package() {
    // The package is the same for each input, so it is built on the first call and kept for the
    // life of the process, which also keeps the returned reference valid.
    static const formats::ResourceIndex index = [] {
        const auto bytes = testkit::start_condition_resource("Template/Citizen.rsc");
        testkit::PkgFile pkg;
        testkit::add_entry(pkg, "Game/StartCondition/Medium_resource.crs", bytes);
        auto p = formats::pkg_parse_header(testkit::write_package(pkg));
        formats::ResourceIndex out;
        // If the header did not parse, the index stays empty and the town load runs without a
        // start condition.
        if (p) formats::pkg_mount(out, std::move(*p));
        return out;
    }();
    return index;
}

// Interns up to a bound, builds one record of each kind per citizen and a
// site with an inventory for every building that asks.
TownModelCalls fuzz_town_model() {
    // None of the callbacks captures anything. What they remember lives in the vectors and the
    // town passed to them, so the returned object depends on no local and one input leaves nothing
    // behind for the next.
    TownModelCalls m;
    m.template_index = [](const formats::ResourceIndex&, std::string_view name,
                          std::vector<game::EntityTemplate>& templates) -> std::optional<std::uint64_t> {
        const std::string key = resource_path_key(name);
        if (key.find("Missing") != std::string::npos) return std::nullopt;
        // A known key returns its existing position before the bound is looked at, so a full list
        // of 64 still resolves the names it holds.
        for (std::size_t i = 0; i < templates.size(); ++i)
            if (templates[i].key == key) return i;
        if (templates.size() >= 64) return std::nullopt;
        templates.push_back(game::EntityTemplate{.key = key, .storage_flag = 0});
        return templates.size() - 1;
    };
    // Unlike the template callback this one has no "Missing" rule: a material is refused only when
    // it is new and 64 are already held.
    m.raw_material_index = [](const formats::ResourceIndex&, std::string_view name,
                              std::vector<game::RawMaterial>& materials) -> std::optional<std::uint64_t> {
        const std::string key = resource_path_key(name);
        for (std::size_t i = 0; i < materials.size(); ++i)
            if (materials[i].key == key) return i;
        if (materials.size() >= 64) return std::nullopt;
        materials.push_back(game::RawMaterial{.key = key, .flags = 0x20});
        return materials.size() - 1;
    };
    m.education_threshold = [](const formats::ResourceIndex&, std::string_view) { return std::optional<std::int32_t>(5); };
    m.build_town = [](const formats::ResourceIndex&, std::string_view, game::Town parts) {
        // The three record lists get the length of the citizen list, so a citizen's index is valid
        // in each of them. With 3 citizens, indices 0 to 2 exist everywhere.
        const std::size_t n = parts.citizens.size();
        parts.agents.citizen_records.resize(n);
        parts.agents.character_records.resize(n);
        parts.agents.ai_records.resize(n);
        parts.profession_settings.professions.push_back({.key = "Game\\Profession\\Laborer.rsc:laborer"});
        return parts;
    };
    m.build_site_template = [](game::Town& town, std::uint64_t template_index) -> std::optional<std::uint64_t> {
        // An entity template gets one site template: a repeated request returns the first one's
        // index instead of appending a copy.
        for (std::size_t i = 0; i < town.site_templates.size(); ++i)
            if (town.site_templates[i].entity_template == template_index) return i;
        game::SiteTemplate st;
        st.entity_template = template_index;
        // Each site gets all three machine kinds, so one building can lead the load into the
        // workplace, residence and storage handling.
        st.machine_kinds = {game::MachineKind::Workplace, game::MachineKind::Residence, game::MachineKind::StorageLocation};
        st.residence = game::ResidenceSettings{2, {2}};
        town.site_templates.push_back(std::move(st));
        return town.site_templates.size() - 1;
    };
    m.apply_site_template = [](game::Town& town, std::uint64_t site_template, game::EntityId e) {
        // The inventory is appended before its index is taken: with two inventories present the
        // new one is number 2, which is size() - 1 after the push.
        town.inventories.push_back({});
        game::Site site;
        site.entity = e;
        site.template_index = site_template;
        site.inventory = town.inventories.size() - 1;
        // The index is used unchecked, so it must be one that build_site_template returned for
        // this same town.
        site.machine.kinds = town.site_templates[site_template].machine_kinds;
        // A second call for the same entity replaces its site and workplace, but still adds
        // another inventory and another new_sites entry.
        town.sites[e] = std::move(site);
        town.professions.workplaces[e] = game::Workplace{};
        town.new_sites.push_back(e);
    };
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every run would log its load; the lines are not what is tested.
    static const bool quiet = [] { return setenv("SPDLOG_LEVEL", "off", 1) == 0; }();
    (void)quiet;
    // Input that does not parse into a tree ends the run here. The parsed state must live to the
    // end, since save and the contexts below refer to it.
    auto state = formats::save_parse_block_tree(formats::Bytes(data, size));
    if (!state) return 0;
    const LoadedSave& save = *state;

    // Templates and materials have separate interners, so their indices count independently, each
    // from 0.
    Interned templates;
    Interned materials;
    const std::vector<std::string> kinds{"Game\\Logs.rsc:resource", "Template\\Wheat.rsc:resource"};
    LoadInterning interning;
    // The callbacks capture locals by reference, so interning must not be used after this function
    // returns.
    interning.template_index = [&](std::string_view name) { return templates(name); };
    interning.raw_material_index = [&](std::string_view name) { return materials(name); };
    // Only indices 0 and 1 have a key. The returned view points into kinds, which outlives the
    // readers.
    interning.material_kind_key = [&](std::size_t i) -> std::optional<std::string_view> {
        if (i >= kinds.size()) return std::nullopt;
        return kinds[i];
    };
    AnimationGroupMap groups;
    // One known group, with two clips of one frame each, gives shared animation entries something
    // to resolve to.
    game::AnimationSet set;
    set.name = "Deer";
    set.clips.resize(2);
    for (auto& clip : set.clips) clip.frames.push_back({core::PoseTransform{}});
    groups["Animation\\Deer.rsc:resource"] = set;

    // Entities as the loader would number them, and a site for each one that stores goods.
    EntityIdMap entities;
    std::map<game::EntityId, game::Site> sites;
    const SavedComponents components(save);
    // The number is the position in save.entities, and skipped entries still use one up: if entry
    // 1 has no index, entries 0 and 2 become numbers 0 and 2.
    for (std::size_t k = 0; k < save.entities.size(); ++k) {
        const auto& ref = save.entities[k].index;
        if (!ref) continue;
        // When two entries carry the same saved index, the later one wins.
        entities.insert_or_assign(*ref, k);
        const auto object = save.objects.find(*ref);
        // An entity may refer to an object that the save does not hold, so the end() test has to
        // come before object->second is read.
        if (object != save.objects.end() && components.component(object->second, "StorageComponent") != nullptr)
            sites[k].inventory = k;
    }
    const auto town = read_town_citizens(save, 5);
    read_town_history(save);
    collect_crop_plants(sites);
    (void)restore_town_map(save, static_cast<std::int32_t>(save.spawner_word), entities, interning);

    const ActionReadContext ctx{save, entities, sites, interning};
    std::vector<DecodedJob> jobs;
    for (const auto& [id, object] : save.objects) {
        // The action reader gets each object whatever its type, while the action stack below is
        // read only from character components.
        read_saved_action(ctx, std::nullopt, object);
        if (object.type_name == "CharacterComponent") (void)read_action_stack(ctx, object.fields);
        // Only work.id decides that an object describes a job. The priority and cell are read
        // without a check of their own, so a job may be built from a partial record.
        if (formats::fields_find_path(object.fields, "work.id") != nullptr) {
            DecodedJob job;
            job.job.id = read_int_field(object.fields, "work.id");
            job.job.priority = read_int_field(object.fields, "work.priority");
            // The cell number doubles as the job's category; -1 wraps to 4294967295.
            job.categories.push_back(static_cast<std::uint32_t>(read_int_field(object.fields, "work.cell")));
            jobs.push_back(std::move(job));
        }
    }
    game::JobRegistry registry;
    // The jobs arrive in object order with ids straight from the input, so repeated or negative
    // ids reach the registry. The vector is moved away and not used again.
    jobs_restore(registry, 1, 2, 3, std::move(jobs), {});

    Readers readers{save, entities, town.ids, interning, groups};
    // The three top-level trees are walked first, then the fields of each object, because objects
    // are stored apart from those trees.
    readers.walk(save.town);
    readers.walk(save.components);
    readers.walk(save.animations);
    for (const auto& [id, object] : save.objects) readers.walk(object.fields);

    (void)town_load(start_condition_package(), save, fuzz_town_model());
    return 0;
}
