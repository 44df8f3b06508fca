// Fuzzes the loading readers: a game-state section is read into its field
// tree, and every reader runs over the objects and lists it would meet in a
// town load, with every list of the tree also given to every list reader.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "hm/formats/save_tree/reader.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/sim/load/actions.hpp"
#include "hm/sim/load/citizens.hpp"
#include "hm/sim/load/event_log.hpp"
#include "hm/sim/load/items.hpp"
#include "hm/sim/load/jobs.hpp"
#include "hm/sim/load/resource_refs.hpp"
#include "hm/sim/load/shared_animations.hpp"
#include "hm/sim/load/town_map.hpp"
#include "hm/sim/load/value_lists.hpp"

using namespace hm;
using namespace hm::sim;

namespace {

// Interns every name but those holding "Missing", up to a bound, as the
// town model's lists would.
struct Interned {
    std::vector<std::string> keys;
    std::optional<std::uint64_t> operator()(std::string_view name) {
        const std::string key = resource_path_key(name);
        if (key.find("Missing") != std::string::npos) return std::nullopt;
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == key) return i;
        if (keys.size() >= 64) return std::nullopt;
        keys.push_back(key);
        return keys.size() - 1;
    }
};

struct Readers {
    const LoadedSave& save;
    const EntityIdMap& entities;
    const CitizenIdMap& citizens;
    const LoadInterning& interning;
    const AnimationGroupMap& groups;

    void lists(SavedItems items) {
        entity_ref_list(items, save, entities);
        component_entity_ref_list(items, save, entities);
        animal_ref_list(items, save, entities);
        part_ref_list(items, save, entities);
        citizen_ref_list(items, citizens);
        worker_ref_list(items, citizens);
        citizen_slot_list(items, citizens);
        entity_slot_list(items, save, entities);
        field_cell_list(items, save, entities);
        saved_object_list(items, save);
        residence_families(items, citizens);
        timer_list(items);
        route_point_list(items);
        terraform_point_list(items);
        done_flag_list(items);
        state_list(items);
        value_list(items);
        page_list(items);
        pair_list(items);
        triple_list(items);
        order_list(items);
        id_list_list(items);
        merchant_list(items, save, interning);
        collect_stored_goods(items, save, interning);
        collect_stored_goods_exact(items, save, interning);
        collect_tracker_lines(items, save, interning);
        collect_trade_stock(items, save, interning);
        collect_model_animations(items);
        collect_material_counts(items, save, interning);
        collect_ordered_map(collect_citizen_goods(items, save, citizens, interning));
        collect_citizen_descriptions(items, save, citizens, interning);
        collect_ordered_map(collect_entity_citizens(items, entities, citizens));
        collect_ordered_map(collect_keyed_citizens(items, citizens));
        read_shared_animation_entries(items, save, groups);
        std::vector<game::TownEvent> events;
        read_event_log_entries(items, events);
        for (const formats::Fields& item : items) animal_area(item);
    }

    // Every List value of the tree, at any depth.
    void walk(const formats::Fields& fields) {
        for (const formats::SaveField& f : fields) {
            if (const auto* list = std::get_if<formats::SaveList>(&f.value)) {
                lists(list->items);
                for (const formats::Fields& item : list->items) walk(item);
            } else if (const auto* block = std::get_if<formats::SaveBlock>(&f.value)) {
                walk(block->fields);
            } else if (const auto* ids = std::get_if<std::vector<std::uint32_t>>(&f.value)) {
                raw_material_refs(*ids, save, interning);
                template_refs(*ids, save, interning);
                material_kind_refs(*ids, save, interning);
            }
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto state = formats::save_parse_block_tree(formats::Bytes(data, size));
    if (!state) return 0;
    const LoadedSave& save = *state;

    Interned templates;
    Interned materials;
    const std::vector<std::string> kinds{"Game\\Logs.rsc:resource", "Template\\Wheat.rsc:resource"};
    LoadInterning interning;
    interning.template_index = [&](std::string_view name) { return templates(name); };
    interning.raw_material_index = [&](std::string_view name) { return materials(name); };
    interning.material_kind_key = [&](std::size_t i) -> std::optional<std::string_view> {
        if (i >= kinds.size()) return std::nullopt;
        return kinds[i];
    };
    AnimationGroupMap groups;
    game::AnimationSet set;
    set.name = "Deer";
    set.clips.resize(2);
    for (auto& clip : set.clips) clip.frames.push_back({core::PoseTransform{}});
    groups["Animation\\Deer.rsc:resource"] = set;

    // Entities as the loader would number them, and a site for each one that stores goods.
    EntityIdMap entities;
    std::map<game::EntityId, game::Site> sites;
    const SavedComponents components(save);
    for (std::size_t k = 0; k < save.entities.size(); ++k) {
        const auto& ref = save.entities[k].index;
        if (!ref) continue;
        entities.insert_or_assign(*ref, k);
        const auto object = save.objects.find(*ref);
        if (object != save.objects.end() && components.component(object->second, "StorageComponent") != nullptr)
            sites[k].inventory = k;
    }
    const auto town = read_town_citizens(save, 5);
    read_town_history(save);
    crop_field_entities(sites);
    (void)restore_town_map(save, static_cast<std::int32_t>(save.spawner_word), entities, interning);

    const ActionReadContext ctx{save, entities, sites, interning};
    std::vector<DecodedJob> jobs;
    for (const auto& [id, object] : save.objects) {
        read_saved_action(ctx, std::nullopt, object);
        if (object.type_name == "CharacterComponent") (void)read_action_stack(ctx, object.fields);
        if (formats::fields_find_path(object.fields, "work.id") != nullptr) {
            DecodedJob job;
            job.job.id = read_integer(object.fields, "work.id");
            job.job.priority = read_integer(object.fields, "work.priority");
            job.categories.push_back(static_cast<std::uint32_t>(read_integer(object.fields, "work.cell")));
            jobs.push_back(std::move(job));
        }
    }
    game::JobRegistry registry;
    restore_job_registry(registry, 1, 2, 3, std::move(jobs), {});

    Readers readers{save, entities, town.ids, interning, groups};
    readers.walk(save.town);
    readers.walk(save.components);
    readers.walk(save.animations);
    for (const auto& [id, object] : save.objects) readers.walk(object.fields);
    return 0;
}
