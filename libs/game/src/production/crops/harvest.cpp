// The harvest work of crop fields and orchards: which cells or tree a worker
// takes, and the order that cuts the plants.
#include <algorithm>
#include <memory>
#include <utility>

#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/production/crops/crops.hpp"
#include "hm/game/layout/town/level_room.hpp"
#include "crops_detail.hpp"

namespace hm::game {

using namespace crops_detail;

namespace {

// A category from the data, kept inside the town's limit table.
std::size_t limit_index(std::int32_t category) {
    return static_cast<std::size_t>(std::clamp<std::int32_t>(category, 0, kMaterialCategories - 1));
}

// The workplace's stopped flag follows the production limit of the
// category; true when the limit is reached.
bool at_production_limit(TownContext& ctx, EntityId host, std::int32_t category) {
    const ProductionLimit& l = ctx.town.production_limits[limit_index(category)];
    // Reaching the limit exactly is enough: 50 of 50 stops the work. The flag is written on every
    // call, so it is also lifted once the amount falls below the limit.
    const bool reached = l.current >= l.limit;
    set_workplace_flag_4(ctx.town.professions, host, reached);
    return reached;
}

// The stand cell for work on `target`, reachable from the worker's cell.
std::optional<std::int32_t> reachable_stand(const TownContext& ctx, std::int32_t target, std::int32_t from) {
    // Only the nearest work cell is tried. If it lies in another region than the worker, the
    // target counts as unreachable.
    const std::optional<std::int32_t> stand = nearest_work_cell(ctx, target, from, kPlantMask);
    if (!stand || !same_region(ctx, from, *stand)) return std::nullopt;
    return stand;
}

// Tools outside 0 to 7, including the negative value for no tool, get clip 1.
std::int32_t walk_clip_for(std::int32_t tool) {
    if (tool == 0 || tool == 1) return 2;
    if (tool == 2 || tool == 3) return 3;
    if (tool >= 4 && tool <= 7) return 2;
    return 1;
}

}  // namespace

// Replaces the citizen's order by one walk and one spell of work that removes all the given
// plants. The first plant alone decides tool, work time and facing, so a partner is cut at no
// extra time. False means that the first plant has no clearing description, and the citizen's
// current order is then untouched.
bool order_harvest(TownContext& ctx, CitizenIndex citizen, Job& job, const std::vector<EntityId>& plants, Vec3 stand,
                   std::int32_t packed) {
    HM_ASSERT(!plants.empty(), "a harvest order without a plant");
    const EntityTemplate& t = template_of_entity(ctx, plants.front());
    if (!t.clearing) return false;
    const ClearingDescription d = *t.clearing;
    const float facing = order_facing(stand, entity_position(ctx, plants.front()));
    // The work time is given both in seconds and in microseconds: 2.5 seconds become 2500000. The
    // conversion saturates instead of overflowing.
    const Micros work = order_work_duration(
        ctx, citizen, {core::sat_f64_to_i64(static_cast<double>(d.work_time) / 0.000001), d.work_time});

    cancel_citizen_order(ctx, citizen, &job);
    auto& on_empty = ctx.town.agents.character_records.at(citizen).actions.on_empty;
    // Emptied first so that the messages of earlier orders do not pile up; one message to the
    // citizen AI remains.
    on_empty.clear();
    on_empty.push_back(
        ActionEntry{action::SendComponentMessage{ComponentMessage{.component_type = kComponentCitizenAI}}, false});

    auto walk = new_move_record();
    walk->walk_clip = walk_clip_for(d.tool);
    walk->stand_clip = 0;
    walk->path_index = -1;
    walk->target = stand;
    walk->flags = kOrderWalkMask;
    walk->cost_mode = 0;
    walk->speed_factor = 1.0f + 0.1f * core::rand_float_tol(ctx.rng);

    // The steps are listed in the order of the work but pushed from last to first, so that showing
    // the tool, the first step, is pushed last.
    std::vector<CharacterAction> s;
    s.push_back(action::ShowTool{d.tool});
    s.push_back(std::move(walk));
    // Tools 0 to 10 use clips 9 to 19, so tool 3 works with clip 12. The unsigned comparison also
    // sends negative tools to clip 8, like those from 11 up.
    const std::int32_t clip = static_cast<std::uint32_t>(d.tool) < 11 ? d.tool + 9 : 8;
    s.push_back(action::PerformWork{facing, clip, work, 0, true});
    for (auto it = plants.rbegin(); it != plants.rend(); ++it) s.push_back(action::RemoveNaturalResource{*it, true});
    s.push_back(action::ShowTool{-1});
    s.push_back(action::CompleteTask{job.id, packed});
    for (auto it = s.rbegin(); it != s.rend(); ++it) push_citizen_action(ctx, citizen, std::move(*it));
    // From here on both harvest steps pass these plants over, so no second worker is sent to them.
    for (const EntityId plant : plants) ctx.town.clearing.entities.insert(plant);
    return true;
}

// Finds the first slot this citizen can harvest, together with the next slot when that is free
// too, gives the order and then books the slots. Assigned means that an order was given; Exhausted
// also covers slots that are merely out of reach or already being cleared.
JobStepResult harvest_area_job_step(TownContext& ctx, Job& job, CitizenIndex citizen) {
    const EntityId host = job.entity;
    {
        const SiteTemplate& st = site_template_of(ctx, site_at(ctx, host));
        // Tested before anything else, so the workplace's stopped flag is refreshed even when no
        // cell can be given out.
        if (at_production_limit(ctx, host, st.crop ? st.crop->limit_category : 0)) return JobStepResult::Exhausted;
    }
    auto* harvest = std::get_if<job::HarvestArea>(&job.kind);
    if (harvest == nullptr) return JobStepResult::Skip;
    if (std::cmp_less(max_workers_of(ctx, host), harvest->keyed.size())) return JobStepResult::Exhausted;
    const Site& site = site_at(ctx, host);
    if (!site.crop_field) return JobStepResult::Skip;
    const std::vector<CropFieldCell> cells = site.crop_field->cells;
    const std::int32_t from = citizen_cell(ctx, citizen);
    const TownMap& map = ctx.town.town_map;
    const std::set<EntityId>& clearing = ctx.town.clearing.entities;
    // The job's list and the field's cells may differ in length, and only slots present in both
    // are looked at.
    const std::size_t n = std::min(cells.size(), harvest->cells.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto slot = static_cast<std::int32_t>(i);
        // A 0 in the job's list marks a slot that needs no more work, and keyed holds the slots
        // already given to a citizen.
        if (harvest->cells[i] == 0 || harvest->keyed.contains(slot)) continue;
        const bool pair = i + 1 < n && harvest->cells[i + 1] != 0 && !harvest->keyed.contains(slot + 1);
        const std::optional<EntityId> first = cell_occupant(map, cells[i].cell);
        if (!first) {
            // A cell with nothing on it is struck from the job for good, so later calls do not
            // look at it again.
            harvest->cells[i] = 0;
            continue;
        }
        const std::optional<EntityId> second = pair ? cell_occupant(map, cells[i + 1].cell) : std::nullopt;
        const std::optional<std::int32_t> stand = reachable_stand(ctx, cells[i].cell, from);
        // Unlike an empty cell, this one keeps its entry, because the way or the clearing state
        // may have changed by a later call.
        if (!stand || clearing.contains(*first)) continue;
        const EntityId partner = second.value_or(kNoIndex);
        const bool both = second.has_value() && !clearing.contains(partner);
        // Two slots travel in one number, the first in the low 16 bits and the partner above.
        // Slots 4 and 5 give 5 * 65536 + 4 = 327684. Without a partner the upper part holds the
        // cell count, which is no valid slot: in a field of 20 cells, slot 4 alone gives 1310724.
        const auto high = static_cast<std::uint32_t>(both ? i + 1 : cells.size());
        const auto packed = static_cast<std::int32_t>((static_cast<std::uint32_t>(i) & 0xFFFFu) | (high << 16));
        std::vector<EntityId> plants{*first};
        if (both) plants.push_back(partner);
        // A plant that cannot be cut gives no order: nothing is claimed, so
        // the slots do not wait for a worker who never comes.
        if (!order_harvest(ctx, citizen, job, plants, cell_world_position(ctx, *stand), packed))
            return JobStepResult::Skip;
        claim_job(ctx, job, citizen);
        harvest->keyed[slot] = citizen;
        harvest->cells[i] = 0;
        // The partner slot is booked under the same citizen, so that the next call cannot give it
        // to another worker.
        if (both) {
            harvest->keyed[slot + 1] = citizen;
            harvest->cells[i + 1] = 0;
        }
        return JobStepResult::Assigned;
    }
    return JobStepResult::Exhausted;
}

// Works like the crop-field step but gives one tree per order, and the slot is passed on as it is,
// without packing a partner into it.
JobStepResult harvest_orchard_job_step(TownContext& ctx, Job& job, CitizenIndex citizen) {
    auto* harvest = std::get_if<job::HarvestOrchard>(&job.kind);
    if (harvest == nullptr) return JobStepResult::Skip;
    const EntityId host = job.entity;
    if (std::cmp_less(max_workers_of(ctx, host), harvest->keyed.size())) return JobStepResult::Exhausted;
    {
        const SiteTemplate& st = site_template_of(ctx, site_at(ctx, host));
        if (at_production_limit(ctx, host, st.orchard ? st.orchard->limit_category : 0))
            return JobStepResult::Exhausted;
    }
    const Site& site = site_at(ctx, host);
    if (!site.orchard) return JobStepResult::Skip;
    const std::vector<OrchardTree> trees = site.orchard->trees;
    const std::int32_t from = citizen_cell(ctx, citizen);
    const TownMap& map = ctx.town.town_map;
    const std::size_t n = std::min(trees.size(), harvest->cells.size());
    for (std::size_t t = 0; t < n; ++t) {
        const auto slot = static_cast<std::int32_t>(t);
        if (harvest->cells[t] == 0 || harvest->keyed.contains(slot)) continue;
        const std::optional<EntityId> tree = cell_occupant(map, trees[t].cell);
        if (!tree) {
            harvest->cells[t] = 0;
            continue;
        }
        const std::optional<std::int32_t> stand = reachable_stand(ctx, trees[t].cell, from);
        if (!stand) continue;
        // Something other than a natural resource on the cell strikes the slot out. As reach is
        // tested first, an unreachable slot keeps its entry whatever stands there.
        if (!is_natural(ctx, *tree)) {
            harvest->cells[t] = 0;
            continue;
        }
        // The tree is already marked for clearing, so it is passed over, but its slot stays open.
        if (ctx.town.clearing.entities.contains(*tree)) continue;
        const EntityTemplate& tmpl = template_of_entity(ctx, *tree);
        const std::optional<std::uint64_t> fruit = tmpl.fruit ? tmpl.fruit->fruit_template : std::nullopt;
        const auto ripe = ctx.town.tree_fruit.find(*tree);
        // A tree without a fruit entry is worked with ripeness 0 instead of being skipped.
        const float factor = ripe == ctx.town.tree_fruit.end() ? 0.0f : ripe->second.ripeness;
        // A template without fruit is passed as false with index 0, so the index means something
        // only when the flag is true. The next flag alternates by slot: true for slots 0 and 2,
        // false for 1 and 3.
        order_orchard_work(ctx, citizen, job, host, cell_world_position(ctx, *stand), fruit.has_value(),
                           fruit.value_or(0), t % 2 == 0, factor, *stand, slot);
        claim_job(ctx, job, citizen);
        harvest->keyed[slot] = citizen;
        harvest->cells[t] = 0;
        return JobStepResult::Assigned;
    }
    // Reached when no slot could be given out, which includes trees that are only unreachable or
    // marked for clearing.
    return JobStepResult::Exhausted;
}

}  // namespace hm::game
