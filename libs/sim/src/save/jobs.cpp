// The town's jobs into the save: one object per job, found through the
// stored `jobs.works` or made new, its common and kind keys written; then the
// registry's lists and counters.
#include "hm/core/overloaded.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/save/builders.hpp"
#include "hm/sim/save/writers.hpp"

namespace hm::sim {

using formats::Fields;
using formats::SaveExt;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;

namespace {

// Saving runs in two steps. save_job_objects gives the town's jobs an object in the save, fills
// its fields and returns a map from job id to object id; save_job_registry_lists then uses that
// map to write the lists that point at those objects. The order matters, because the first step
// finds existing objects through the stored `jobs.works`, which the second step replaces. For each
// job, kind_keys turns the kind's data into a list of path, value and rule, and save_job_objects
// applies each entry by its rule. Town indices become save references through the tables in the
// context.
constexpr std::array<std::string_view, 22> kJobTypes{
    "GatherRawMaterials", "BuildStructure", "ClearArea",    "Pickup",         "ConsumeProduce", "LocationWork",
    "HerbalistWork",      "ForesterWork",   "HuntWork",     "PlantArea",      "TendArea",       "HarvestArea",
    "PlantOrchard",       "HarvestOrchard", "PastureWork",  "ClearStorage",   "FireWork",       "TradeWork",
    "BuildRoad",          "MarketWork",     "FishingWork",  "Work",
};

SavePtr citizen_ref(SaveContext& ctx, std::optional<game::CitizenIndex> c) { return table_ref(ctx.citizens, c); }

// The blocks come out in the set's own iteration order. The callers in kind_keys store the list
// under the Ordered rule, so the order already in the save is taken into account there and not
// here.
SaveList citizen_set(SaveContext& ctx, const game::JobWorkerSet& citizens) {
    SaveList out;
    for (const game::CitizenIndex c : citizens) out.items.push_back(Fields{{"citizen", citizen_ref(ctx, c)}});
    return out;
}

// The map iterates by ascending key, so entries for keys 7 and 2 are written as 2, then 7. The key
// travels inside each block, so a block keeps its meaning even when the Ordered rule moves it.
SaveList keyed_list(SaveContext& ctx, const std::map<std::int32_t, game::CitizenIndex>& keyed) {
    SaveList out;
    for (const auto& [key, c] : keyed) out.items.push_back(Fields{{"key", key}, {"citizen", citizen_ref(ctx, c)}});
    return out;
}

// A block carries no index: its position in the list says which flag it is, so every flag is
// written, also the clear ones. Any non-zero byte becomes true, so {0, 2, 1} gives false, true,
// true.
SaveList done_list(const std::vector<std::uint8_t>& flags) {
    SaveList out;
    for (const std::uint8_t f : flags) out.items.push_back(Fields{{"done", f != 0}});
    return out;
}

SaveList value_list(const std::vector<std::int32_t>& values) {
    SaveList out;
    for (const std::int32_t v : values) out.items.push_back(Fields{{"value", v}});
    return out;
}

// A material without a raw material key is written as id 0xFFFFFFFF instead of being dropped, so
// an order keeps its block and its count.
SaveExt material_ext(SaveContext& ctx, std::uint64_t material) {
    const auto key = raw_material_key(ctx.town, material);
    return SaveExt{key ? save_resource_ref(ctx.lookup, ctx.save, *key) : 0xFFFFFFFFu};
}

// The keys of one kind, written in order: by the rule of their value's kind
// (or in the order of the stored list where `ordered`).
struct KindKey {
    std::string path;
    // The held type must fit the rule: Integer needs a std::int32_t and Flag a bool.
    // save_job_objects reads them with std::get, which throws on any other type, hence the
    // explicit widening and the `!= 0` tests in kind_keys.
    SaveValue value;
    // Replace hands the whole value to fields_replace. Ordered merges it with the stored value,
    // and writes nothing when the path lookup gives null. Integer and Flag go through the integer
    // and flag writers.
    enum class Rule : std::uint8_t { Replace, Ordered, Integer, Flag } rule = Rule::Replace;
};

// Builds the kind's entries without touching the job's own object; save_job_objects writes them
// afterwards. The visitor needs a branch for each alternative of `job.kind`, and a kind with no
// data of its own returns an empty list.
std::vector<KindKey> kind_keys(SaveContext& ctx, const game::Job& job) {
    namespace j = game::job;
    using R = KindKey::Rule;
    std::vector<KindKey> out;
    const auto put = [&](std::string_view path, SaveValue v, R rule = R::Replace) {
        out.push_back(KindKey{std::string(path), std::move(v), rule});
    };
    const auto citizens = [&](std::string_view path, const game::JobWorkerSet& set) {
        put(path, citizen_set(ctx, set), R::Ordered);
    };
    std::visit(
        core::Overloaded{
            [&](const j::GatherRawMaterials& g) {
                put(saved_path::kGatherStored, value_list(g.stored));
                put(saved_path::kGatherTransit, value_list(g.transit));
                citizens(saved_path::kGatherCitizens, g.citizens);
            },
            [&](const j::BuildStructure& b) {
                put(saved_path::kBuildDestroy, b.destroy != 0, R::Flag);
                put(saved_path::kBuildCursor, b.cursor, R::Integer);
                put(saved_path::kBuildOccupied, done_list(b.occupied));
                citizens(saved_path::kBuildCitizens, b.citizens);
            },
            [&](const j::ClearArea& c) {
                SaveList assigned;
                for (const auto& [entity, citizen] : c.assigned) {
                    assigned.items.push_back(
                        Fields{{"entity", table_ref(ctx.entities, entity)}, {"citizen", citizen_ref(ctx, citizen)}});
                }
                put(saved_path::kClearAssigned, std::move(assigned), R::Ordered);
                put(saved_path::kClearKeyed, keyed_list(ctx, c.keyed));
                put(saved_path::kClearClearResources, c.clear_resources != 0, R::Flag);
                put(saved_path::kClearClearCells, c.clear_cells != 0, R::Flag);
                put(saved_path::kClearClearPiles, c.clear_piles != 0, R::Flag);
                // The loader limits the clearing to this template again; a
                // job made after the load would otherwise clear everything.
                if (c.filter) put(saved_path::kClearFilter, SaveExt{save_resource_ref(ctx.lookup, ctx.save, *c.filter)});
            },
            [&](const j::Pickup&) {
                // The claim lives in the host pile; a host without a pile
                // writes nothing.
                const auto pile = ctx.town.piles.find(job.entity);
                // This leaves only the branch for this kind: the job's common keys are still
                // written by save_job_objects, and any stored claim keys stay as they are.
                if (pile == ctx.town.piles.end()) return;
                put(saved_path::kPickupState, static_cast<std::int32_t>(pile->second.state), R::Integer);
                put(saved_path::kPickupClaimer, citizen_ref(ctx, pile->second.claimer));
            },
            [&](const j::ConsumeProduce& c) {
                SaveList slots;
                for (const auto& [taken, citizen] : c.citizens) {
                    // A slot that is not taken still gets a block, with an empty reference, so the
                    // later slots keep their positions. With the slots taken, free, taken, the
                    // list has three blocks and the middle one refers to nobody.
                    slots.items.push_back(
                        Fields{{"citizen", taken ? citizen_ref(ctx, citizen) : SavePtr{}}});
                }
                put(saved_path::kConsumeCitizens, std::move(slots));
                SaveList points;
                for (const std::uint8_t p : c.points) points.items.push_back(Fields{{"state", std::int32_t{p}}});
                put(saved_path::kConsumePoints, std::move(points));
                put(saved_path::kConsumeFull, c.full != 0, R::Flag);
                put(saved_path::kConsumeCycles, c.cycles, R::Integer);
            },
            [&](const j::LocationWork& l) { put(saved_path::kLocationCitizen, citizen_ref(ctx, l.citizen), R::Ordered); },
            [&](const j::HerbalistWork& h) {
                citizens(saved_path::kHerbalistCitizens, h.citizens);
                put(saved_path::kHerbalistValue58, h.value_58, R::Ordered);
            },
            [&](const j::ForesterWork& f) {
                citizens(saved_path::kForesterCitizens, f.citizens);
                put(saved_path::kForesterValue58, f.counter, R::Ordered);
            },
            [&](const j::HuntWork& h) { citizens(saved_path::kHuntCitizens, h.citizens); },
            [&](const j::PlantArea& p) {
                put(saved_path::kPlantKeyed, keyed_list(ctx, p.keyed), R::Ordered);
                put(saved_path::kPlantCells, done_list(p.cells), R::Ordered);
                if (p.description) {
                    put(saved_path::kPlantDescription, SaveExt{save_resource_ref(ctx.lookup, ctx.save, *p.description)}, R::Ordered);
                }
            },
            [&](const j::TendArea& t) {
                citizens(saved_path::kTendCitizens, t.citizens);
                put(saved_path::kTendValue58, t.value_58, R::Ordered);
            },
            [&](const j::HarvestArea& h) {
                put(saved_path::kHarvestKeyed, keyed_list(ctx, h.keyed), R::Ordered);
                put(saved_path::kHarvestCells, done_list(h.cells), R::Ordered);
            },
            [&](const j::PlantOrchard& p) {
                // Orchards use the same plant paths as PlantArea, and HarvestOrchard likewise
                // shares the harvest paths with HarvestArea. A change to one of these paths
                // therefore affects both kinds.
                put(saved_path::kPlantKeyed, keyed_list(ctx, p.keyed), R::Ordered);
                put(saved_path::kPlantCells, done_list(p.cells), R::Ordered);
                if (p.description) {
                    put(saved_path::kPlantDescription, SaveExt{save_resource_ref(ctx.lookup, ctx.save, *p.description)}, R::Ordered);
                }
            },
            [&](const j::HarvestOrchard& h) {
                put(saved_path::kHarvestKeyed, keyed_list(ctx, h.keyed), R::Ordered);
                put(saved_path::kHarvestCells, done_list(h.cells), R::Ordered);
            },
            [&](const j::PastureWork& p) { citizens(saved_path::kPastureCitizens, p.citizens); },
            [&](const j::ClearStorage& c) { citizens(saved_path::kClearStorageCitizens, c.citizens); },
            [&](const j::FireWork& f) { citizens(saved_path::kFireCitizens, f.citizens); },
            [&](const j::TradeWork& t) {
                SaveList orders;
                for (const auto& [citizen, order] : t.orders) {
                    // In an order's pair the first member is the material and the second the
                    // count, the reverse of how the block lists them.
                    orders.items.push_back(Fields{{"citizen", citizen_ref(ctx, citizen)},
                                                  {"count", order.second},
                                                  {"description", material_ext(ctx, order.first)}});
                }
                put(saved_path::kTradeOrders, std::move(orders), R::Ordered);
            },
            [&](const j::BuildRoad& r) {
                std::optional<SaveExt> material;
                if (r.material) material = material_ext(ctx, *r.material);
                put(saved_path::kRoadCell, r.cell, R::Integer);
                put(saved_path::kRoadType, std::int32_t{r.type}, R::Integer);
                put(saved_path::kRoadBuilder, citizen_ref(ctx, r.builder));
                // This key takes the reference's id as a plain integer, not as a SaveExt. An
                // unknown material's 0xFFFFFFFF therefore becomes -1. A job with no material at
                // all skips the key, so a stored value remains.
                if (material) put(saved_path::kRoadMaterial, static_cast<std::int32_t>(material->id), R::Integer);
                put(saved_path::kRoadOldKind, std::int32_t{r.old_kind}, R::Integer);
                put(saved_path::kRoadOldBuilt, std::int32_t{r.old_built}, R::Integer);
                put(saved_path::kRoadOldType, std::int32_t{r.old_type}, R::Integer);
            },
            [&](const j::MarketWork& m) {
                SaveList orders;
                // Orders nest two levels deep: one block per citizen, each with its own list of
                // material and count. Only the outer list goes through the Ordered rule as a value
                // of its own.
                for (const auto& [citizen, items] : m.orders) {
                    SaveList list;
                    for (const auto& [material, count] : items) {
                        list.items.push_back(Fields{{"description", material_ext(ctx, material)}, {"count", count}});
                    }
                    orders.items.push_back(Fields{{"citizen", citizen_ref(ctx, citizen)}, {"items", std::move(list)}});
                }
                put(saved_path::kMarketOrders, std::move(orders), R::Ordered);
            },
            [&](const j::FishingWork& f) {
                SaveList slots;
                for (const auto& [taken, citizen] : f.citizens) {
                    slots.items.push_back(Fields{{"citizen", taken ? citizen_ref(ctx, citizen) : SavePtr{}}});
                }
                put(saved_path::kFishingCitizens, std::move(slots));
                put(saved_path::kFishingValues, value_list(f.values));
                put(saved_path::kFishingValue68, f.value_68);
            },
            [&](const j::NoKind&) {},
        },
        job.kind);
    return out;
}

}  // namespace

// Works in three passes: collect the objects the save already has, create objects for jobs that
// lack one, then write the fields of each job that has one. The result can also hold ids of stored
// jobs the town no longer has; the writing pass goes by the town's jobs, so it leaves those
// objects alone.
std::map<game::JobId, std::uint32_t> save_job_objects(SaveContext& ctx) {
    std::map<game::JobId, std::uint32_t> objects;
    if (const SaveValue* v = formats::fields_find_path(ctx.save.components, saved_path::kJobsWorks)) {
        if (const auto* list = std::get_if<SaveList>(v)) {
            for (const Fields& element : list->items) {
                const SaveValue* key = formats::fields_find_path(element, "key");
                const auto work = formats::fields_get_ptr(element, "work");
                // An element lacking its key or its object reference is passed over. If the town
                // still has that job, the next loop makes it a new object.
                if (key == nullptr || !work) continue;
                // When the stored list repeats a key, the last element wins: key 5 with object 40
                // and later with object 41 ends as 41.
                if (const auto id = formats::read_int_value(*key)) objects.insert_or_assign(id.value(), work.value());
            }
        }
    }
    const auto& works = ctx.town.jobs.works;
    for (const auto& [id, job] : works) {
        if (objects.contains(id)) continue;
        // The variant's index picks the type name, so kJobTypes must list the names in the order
        // of the alternatives of `job.kind`. A kind inserted in only one of the two would shift
        // the names after it, and new objects would get the wrong type.
        const std::string_view type = kJobTypes[job.kind.index()];
        const auto object = formats::save_new_object(ctx.save, type);
        if (!object) {
            // The job is counted and left out of the map. The writing pass then skips it, and
            // save_job_registry_lists still lists its id, but with an empty reference.
            ++ctx.counts.jobs_not_written;
            continue;
        }
        if (job.entity != game::kNoIndex) {
            const auto host = table_object(ctx.entities, job.entity);
            Fields& f = *object_fields(ctx.save, *object);
            formats::fields_replace(f, saved_path::kWorkEntity, SavePtr{host});
            // The component reference is set only on new objects; a stored object keeps the one it
            // has. Without a host object, `host` is empty and so is the reference written.
            formats::fields_replace(
                f, saved_path::kWorkComponent, SavePtr{host ? find_component_object(ctx, *host, "WorkComponent") : host});
        }
        objects.emplace(id, *object);
    }
    for (const auto& [id, job] : works) {
        const auto it = objects.find(id);
        if (it == objects.end()) continue;
        // The keys are built before the field pointer is fetched, because kind_keys passes the
        // save itself to save_resource_ref. The pointer then does not have to stay valid across
        // those calls.
        std::vector<KindKey> keys = kind_keys(ctx, job);
        Fields* f = object_fields(ctx.save, it->second);
        if (f == nullptr) continue;
        formats::fields_write_int(*f, saved_path::kWorkId, job.id);
        formats::fields_write_int(*f, saved_path::kWorkPriority, job.priority);
        formats::fields_write_int(*f, saved_path::kWorkCell, job.cell);
        formats::fields_write_time(*f, saved_path::kWorkPatience, job.patience);
        formats::fields_write_time(*f, saved_path::kWorkPatienceBase, job.patience_base);
        formats::fields_write_int(*f, saved_path::kWorkFarCount, job.far_count);
        // A job without an entity leaves the stored reference untouched instead of clearing it.
        if (job.entity != game::kNoIndex) formats::fields_replace(*f, saved_path::kWorkEntity, table_ref(ctx.entities, job.entity));
        for (KindKey& k : keys) {
            switch (k.rule) {
                case KindKey::Rule::Replace: formats::fields_replace(*f, k.path, std::move(k.value)); break;
                case KindKey::Rule::Ordered:
                    if (SaveValue* stored = formats::fields_get_path(*f, k.path)) {
                        *stored = keep_previous_order(stored, std::move(k.value));
                    }
                    break;
                case KindKey::Rule::Integer:
                    formats::fields_write_int(*f, k.path, std::get<std::int32_t>(k.value));
                    break;
                case KindKey::Rule::Flag: formats::fields_write_flag(*f, k.path, std::get<bool>(k.value)); break;
            }
        }
    }
    return objects;
}

// Needs the map from save_job_objects. The lists are rebuilt whole from the registry, so jobs that
// have ended drop out of them.
void save_job_registry_lists(SaveContext& ctx, const std::map<game::JobId, std::uint32_t>& objects) {
    const game::JobRegistry& registry = ctx.town.jobs;
    Fields& f = ctx.save.components;
    const auto element = [&](game::JobId id) {
        const auto it = objects.find(id);
        // An id without an object, such as a job whose object could not be made, still gets an
        // element, with an empty work reference.
        return Fields{{"key", id}, {"work", SavePtr{it == objects.end() ? std::nullopt : std::optional(it->second)}}};
    };
    SaveList works;
    for (const auto& [id, job] : registry.works) works.items.push_back(element(id));
    formats::fields_replace(f, saved_path::kJobsWorks, std::move(works));
    for (std::size_t n = 0; n < registry.categories.size(); ++n) {
        SaveList category;
        for (const game::JobId id : registry.categories[n]) category.items.push_back(element(id));
        // The saved category names count from 1 while the registry counts from 0: categories[0]
        // goes to the prefix followed by "1".
        formats::fields_replace(f, std::string{saved_path::kJobsCategoryPrefix} + std::to_string(n + 1),
                                std::move(category));
    }
    formats::fields_write_int(f, saved_path::kJobsNextId, registry.next_id);
    formats::fields_write_int(f, saved_path::kJobsNextPriority, registry.next_priority);
    formats::fields_write_int(f, saved_path::kJobsPass, registry.pass);

    // The old order of professions has to be read here, before the replacement at the end
    // overwrites the list it comes from.
    std::vector<std::uint32_t> previous;
    if (const SaveValue* v = formats::fields_find_path(f, saved_path::kJobsByProfession)) {
        if (const auto* list = std::get_if<SaveList>(v)) previous = collect_ext_field(list->items, "profession");
    }
    std::vector<std::pair<std::uint32_t, Fields>> groups;
    const auto& professions = ctx.town.profession_settings.professions;
    for (const auto& [profession, ids] : registry.by_profession) {
        // A profession index outside the settings is saved as 0xFFFFFFFF, and its jobs are kept
        // under that id.
        const std::uint32_t id = profession < professions.size()
                                     ? save_resource_ref(ctx.lookup, ctx.save, professions[profession].key)
                                     : 0xFFFFFFFFu;
        SaveList jobs;
        for (const game::JobId job : ids) jobs.items.push_back(element(job));
        // The id is stored twice: beside the fields as the sorting key, and inside them as the
        // saved reference. Both must be the same value for the match with the previous ids to
        // hold.
        groups.emplace_back(id, Fields{{"profession", SaveExt{id}}, {"work", std::move(jobs)}});
    }
    formats::fields_replace(f, saved_path::kJobsByProfession, SaveList{sort_by_previous_ids(std::move(groups), previous)});
}

}  // namespace hm::sim
