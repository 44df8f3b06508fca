// The save driver: gone and new entities and citizens in the save's entity
// index, then every section writer in its fixed order.
#include "hm/sim/save/save.hpp"

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/create.hpp"
#include "hm/sim/save/writers.hpp"

namespace hm::sim {

namespace {

constexpr const char* kLogTarget = "hollenmark_sim::town::save";
constexpr const char* kCitizenTemplate = "Template\\Citizen.rsc:resource";

// Enters a new entity into the entity list and, when its class has a list,
// into that class list, with its record.
void enter_entity(LoadedSave& save, std::uint32_t id, std::uint64_t bucket, std::int64_t clock) {
    // Taken before the push, so it is the index the new entity gets: with 12 entities listed, the
    // newcomer and its record stand at 12.
    const std::size_t position = save.entities.size();
    save.entities.push_back(formats::SavePtr{id});
    // Stays -1 for a bucket without a list, and the cast below turns it into 0xFFFFFFFF, the same
    // mark save_scheduler_tables writes for an entity in no class list.
    std::int32_t class_position = -1;
    if (bucket < formats::kClassLists && bucket < save.class_lists.size()) {
        auto& members = save.class_lists[bucket];
        class_position = static_cast<std::int32_t>(members.size());
        members.push_back(formats::SavePtr{id});
    }
    put_entity_record(save, position,
                      formats::SchedulingEntry{static_cast<std::uint32_t>(position),
                                               static_cast<std::uint32_t>(class_position),
                                               static_cast<std::uint32_t>(bucket), static_cast<std::uint64_t>(clock)});
}

void index_gone_and_new_entities(SaveContext& ctx) {
    const auto& placed = ctx.town.placed;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (placed[i].alive != 0) continue;
        // The exchange empties the table slot while handing over the old id, so later writers no
        // longer find the dead entity. One that never had an id needs no removal.
        if (const auto id = std::exchange(ctx.entities[i], std::nullopt)) save_remove_entity_index(ctx.save, *id);
    }
    const std::int64_t clock = ctx.sim.scheduler.clock;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // What remains is alive but has no object in the save yet.
        if (placed[i].alive == 0 || ctx.entities[i]) continue;
        const game::PlacedEntity& e = placed[i];
        const std::string_view key =
            e.template_index < ctx.town.templates.size() ? std::string_view(ctx.town.templates[e.template_index].key) : "";
        const auto id = save_create_entity(ctx.resources, ctx.save, ctx.lookup, key, &ctx.templates);
        if (!id) {
            // The table slot stays empty after a failure, and the loss shows up in the log and in
            // the returned counts.
            ++ctx.counts.entities_not_created;
            continue;
        }
        enter_entity(ctx.save, *id, e.bucket, clock);
        ctx.entities[i] = id;
    }
}

void index_gone_and_new_citizens(SaveContext& ctx) {
    const std::int64_t clock = ctx.sim.scheduler.clock;
    const auto& citizens = ctx.town.citizens;
    for (std::size_t k = 0; k < citizens.size(); ++k) {
        // The citizen table holds ids of citizen components, not of entities, so the entity to
        // remove is reached through the component's base entity pointer.
        if (ctx.citizens[k] && !citizens[k].alive) {
            if (const formats::Fields* f = object_fields(ctx.save, *ctx.citizens[k])) {
                if (const auto entity = formats::fields_get_ptr(*f, saved_path::kBaseEntity)) {
                    save_remove_entity_index(ctx.save, *entity);
                }
            }
            // Cleared even when the component or its entity pointer was not found, so a dead
            // citizen never keeps an id.
            ctx.citizens[k].reset();
        } else if (!ctx.citizens[k] && citizens[k].alive) {
            const auto id = save_create_entity(ctx.resources, ctx.save, ctx.lookup, kCitizenTemplate, &ctx.templates);
            if (!id) {
                ++ctx.counts.citizens_not_created;
                continue;
            }
            // Citizens live in class 1.
            enter_entity(ctx.save, *id, 1, clock);
            // Stores the component's id and not the entity's, because the removal branch above and
            // save_scheduler_tables both start from the component.
            ctx.citizens[k] = find_component_object(ctx, *id, "CitizenComponent");
        }
    }
}

void log_counts(const SaveCounts& c) {
    if (!c.any()) return;
    const auto& log = HM_LOGGER(kLogTarget);
    HM_LOG(log, warn,
        "saved with losses: {} entities and {} citizens without records, {} actions and {} jobs of unknown kinds, "
        "{} actions with an empty reference",
        c.entities_not_created, c.citizens_not_created, c.actions_not_written, c.jobs_not_written,
        c.actions_with_empty_reference);
}

}  // namespace

// An absent or unreadable disease list gives no names, and the save still goes on.
std::vector<std::string> save_disease_names(const formats::ResourceIndex& resources) {
    const auto bytes = read_resource_by_key(resources, "Game\\Disease\\Diseases.rsc:resource");
    if (!bytes) return {};
    auto list = formats::parse_external_list(*bytes);
    if (!list) return {};
    return std::move(list->names);
}

SaveCounts town_save(const SimState& sim, const formats::ResourceIndex& resources, LoadedSave& save,
                     SavedTownObjects* objects) {
    // Owns the pairs that the span argument below points at, so it has to live until that call
    // returns. Without a save link it stays empty.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> extra;
    if (sim.save_link) extra = sim.save_link->scheduled_objects;
    return town_save_components(sim, resources, save, extra, sim.save_link ? &*sim.save_link : nullptr, objects);
}

SaveCounts town_save_components(const SimState& sim, const formats::ResourceIndex& resources, LoadedSave& save,
                                std::span<const std::pair<std::uint64_t, std::uint32_t>> extra,
                                const SaveLink* link, SavedTownObjects* objects) {
    // With no town, neither the save nor the caller's objects are touched.
    if (!sim.town) return {};
    SaveContext ctx = make_save_context(sim, resources, save, link);
    // Both index passes come before the writers, which rely on the id tables they settle.
    index_gone_and_new_entities(ctx);
    index_gone_and_new_citizens(ctx);
    save.scheduler_stamp = static_cast<std::uint64_t>(sim.scheduler.clock);
    {
        // Indexed only now, since the passes above have appended new entities to the list.
        const auto positions = index_entity_list(save);
        save_placed_entities(ctx, positions);
    }
    save_map_grid(ctx);
    save_construction_components(ctx);
    const std::vector<std::string> diseases = save_disease_names(resources);
    save_citizens(ctx, diseases);
    save_town_citizens(ctx);
    save_residences(ctx);
    save_attendance(ctx);
    save_wildlife(ctx);
    save_boats(ctx);
    save_nomads(ctx);
    save_tornadoes(ctx);
    save_small_components(ctx);
    save_sites(ctx);
    save_zones(ctx);
    save_water(ctx);
    // Rebuilds the class lists from the scheduler's buckets, replacing the provisional places that
    // enter_entity gave to new entities.
    save_scheduler_tables(ctx, extra);
    save_shared_animations(ctx);
    save_model_materials(resources, save, ctx.lookup);
    // Works from component fields already in the save, so it follows the section writers.
    save_active_flags(ctx);
    log_counts(ctx.counts);
    // The tables are moved out, so nothing after this may read them; only the counts are still
    // needed.
    if (objects != nullptr) *objects = SavedTownObjects{std::move(ctx.entities), std::move(ctx.citizens)};
    return ctx.counts;
}

}  // namespace hm::sim
