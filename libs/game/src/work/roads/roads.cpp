// Road plans, their jobs and the builder's order.
#include "hm/game/work/roads/roads.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

namespace {

// Turns a cell number into an index for the town map's arrays. The check is made against
// cell_types; callers use the same index for road_types, road_variants and the road marks.
std::size_t roads_cell_at(const TownContext& ctx, std::int32_t cell) {
    HM_ASSERT(cell >= 0 && static_cast<std::size_t>(cell) < ctx.town.town_map.cell_types.size(),
              "cell outside the town map");
    return static_cast<std::size_t>(cell);
}

// The marks are grown with zeros on first use, to one per map cell, so callers need not size them.
// The index is not checked here: callers pass one from roads_cell_at. The reference points into
// the vector and does not outlive a later resize.
std::uint8_t& road_mark(TownContext& ctx, std::size_t i) {
    auto& marks = ctx.town.road_marks;
    if (marks.size() < ctx.town.town_map.cell_types.size()) marks.resize(ctx.town.town_map.cell_types.size(), 0);
    return marks[i];
}

// Whether the plan of this job counted the cell's road mark up: it was laid
// on a cell of a type above 1 without a road.
bool plan_marked(const job::BuildRoad& road) { return road.old_kind == kNoRoad && road.old_type > 1; }

// Stops at zero, where plain unsigned arithmetic would turn 0 into 255.
void mark_down(std::uint8_t& mark) { mark = core::saturating_sub<std::uint8_t>(mark, 1); }

}  // namespace

// Writes the planned kind into the map at once and keeps the former state in the job, from which
// clear_road can put it back. A lower kind number wins: kind 1 replaces kind 2, while kind 2 over
// 1, or a kind over itself, changes nothing.
void plan_road(TownContext& ctx, JobRegistry& registry, std::int32_t cell, std::uint8_t kind, std::uint8_t type,
               std::optional<std::uint64_t> material) {
    const std::size_t i = roads_cell_at(ctx, cell);
    TownMap& map = ctx.town.town_map;
    if (kind >= map.road_types[i]) return;
    // An earlier plan is undone first, so that the old values stored below describe the cell
    // before that plan and not the plan itself.
    if (ctx.town.reserved_cells.contains(cell)) clear_road(ctx, registry, cell);
    // This must stay the same condition as plan_marked, which clear_road later applies to the
    // stored old values to decide whether to count the mark down again.
    if (map.cell_types[i] > 1 && map.road_types[i] == kNoRoad && !ctx.town.reserved_cells.contains(cell)) {
        std::uint8_t& mark = road_mark(ctx, i);
        mark = core::saturating_add<std::uint8_t>(mark, 1);
    }
    Job job;
    // The last three values are what clear_road restores, so they have to be read before
    // road_types and road_variants are overwritten below.
    job.kind = job::BuildRoad{std::nullopt, material, cell, type, map.road_types[i], map.road_variants[i],
                              map.cell_types[i]};
    job.entity = kNoIndex;
    job.profession = ctx.town.profession_settings.builder;
    job.cell = cell;
    const JobId id = add_job(registry, std::move(job), kRoadJobCategories, 0, 0, ctx);
    // This entry is how clear_road gets from a cell to its job.
    ctx.town.reserved_cells.insert_or_assign(cell, id);
    map.road_types[i] = kind;
    map.road_variants[i] = kRoadPlanned;
    // The counter wraps, so each change still gives a new number, even past the largest value.
    map.road_changes = core::wrapping_add(map.road_changes, 1);
}

// Drops the cell's reservation and job, if it has them, and restores what the plan replaced.
// Returns whether the cell still has a road afterwards.
bool clear_road(TownContext& ctx, JobRegistry& registry, std::int32_t cell) {
    const std::size_t i = roads_cell_at(ctx, cell);
    TownMap& map = ctx.town.town_map;
    std::optional<job::BuildRoad> previous;
    if (const auto it = ctx.town.reserved_cells.find(cell); it != ctx.town.reserved_cells.end()) {
        // The id is copied because erasing the entry ends the iterator. The plan, too, is copied
        // out before its job is removed.
        const JobId id = it->second;
        ctx.town.reserved_cells.erase(it);
        if (const auto job = registry.works.find(id); job != registry.works.end())
            if (const auto* road = std::get_if<job::BuildRoad>(&job->second.kind)) previous = *road;
        remove_job(registry, id, ctx);
    }
    map.road_changes = core::wrapping_add(map.road_changes, 1);
    // A cell with no road, planned or built, is made flat and nothing is restored.
    if (map.road_types[i] == kNoRoad) {
        set_cell_type(map, cell, kKindFlat);
        return false;
    }
    // A road without a plan to undo is left as it stands.
    if (!previous) return true;
    // Only a plan that counted the mark up counts it down, so the count
    // never runs below zero.
    if (plan_marked(*previous)) mark_down(road_mark(ctx, i));
    map.road_types[i] = previous->old_kind;
    map.road_variants[i] = previous->old_built;
    set_cell_type(map, cell, previous->old_type);
    if (previous->old_kind == kNoRoad) return false;
    ctx.town.town_changed = true;
    return true;
}

// Reached through the CompleteRoad action at the end of a builder's order. It frees the cell but
// leaves the job alone; the order's CompleteTask, which runs next, deals with that.
void complete_road(TownContext& ctx, std::int32_t cell, std::uint8_t built, std::uint8_t type) {
    const std::size_t i = roads_cell_at(ctx, cell);
    TownMap& map = ctx.town.town_map;
    if (type == kRoadRemoval) {
        mark_down(road_mark(ctx, i));
        map.road_types[i] = kNoRoad;
        map.road_variants[i] = 0;
    } else {
        // The kind needs no write here, since plan_road already set it; just the variant moves on
        // from planned.
        map.road_variants[i] = built;
        const std::int32_t w = map.side();
        // Cells are numbered row by row: with a side of 64, cell 200 gives x 8 and y 3, and the
        // rectangle from (8, 3) to (9, 4).
        const std::int32_t x = cell % w;
        const std::int32_t y = cell / w;
        ctx.town.road_views.push_back(CellRect{x, y, x + 1, y + 1});
    }
    set_cell_type(map, cell, type);
    ctx.town.reserved_cells.erase(cell);
    map.road_changes = core::wrapping_add(map.road_changes, 1);
    ctx.town.town_changed = true;
}

namespace {

CharacterAction roads_walk_to(Vec3 target, std::int32_t walk_clip, float speed) {
    auto m = new_move_record();
    m->walk_clip = walk_clip;
    m->stand_clip = 0;
    m->path_index = -1;
    m->target = target;
    // The same bits as the 0xE1F in deliver_carried_goods.
    m->flags = 3615;
    m->cost_mode = 0;
    m->speed_factor = speed;
    return m;
}

CharacterAction roads_work(float facing, std::int32_t clip, Micros duration, bool tool) {
    return action::PerformWork{.facing = facing, .clip = clip, .duration = duration, .elapsed = 0, .use_tool = tool};
}

}  // namespace

// Actions are stacked, so the code reads backwards. With a material and a source the citizen walks
// to the source, picks up, takes out the tool, walks to the stand, works, consumes one unit and
// completes the road and then the task. Without them the order starts at the tool.
void order_build_road(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, std::int32_t cell,
                      std::uint8_t type, std::optional<std::uint64_t> material, std::optional<RoadSource> source) {
    cancel_citizen_order(ctx, citizen, &job);
    auto& on_empty = ctx.town.agents.character_records.at(citizen).actions.on_empty;
    on_empty.clear();
    on_empty.push_back(ActionEntry{action::SendComponentMessage{ComponentMessage{}}, false});

    const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
    Micros duration = 4'000'000;
    // Without tool uses the time comes from the threshold table, as seconds turned into
    // microseconds: a threshold of 2 gives 8 seconds, or 8,000,000, against the usual 4,000,000.
    if (record.tool_uses <= 0)
        duration = core::sat_f64_to_i64(
            static_cast<double>(threshold_f32(ctx.thresholds, 21) * 4.0f) / 0.000001);

    // Pushed in this order; the last pushed runs first.
    push_citizen_action(ctx, citizen, action::CompleteTask{job.id, 1});
    push_citizen_action(ctx, citizen, action::CompleteRoad{.cell = cell, .ty = type, .built = kRoadBuilt});
    push_citizen_action(ctx, citizen, action::ShowTool{-1});
    if (material)
        push_citizen_action(ctx, citizen,
                            action::ConsumeRawMaterial{
                                .inventory = -1,
                                .items = take_item_list({{static_cast<std::int64_t>(*material), 1}}),
                                .reserved = false});
    push_citizen_action(ctx, citizen, roads_work(-1000.0f, 10, duration, true));
    push_citizen_action(ctx, citizen, roads_walk_to(stand, 2, 1.0f + 0.1f * core::rand_float_tol(ctx.rng)));
    push_citizen_action(ctx, citizen, action::ShowTool{1});

    // What follows is pushed later and therefore runs before the building part.
    if (!material || !source) return;
    const Vec3 at = entity_position(ctx, source->entity);
    float dx = at.x - source->position.x;
    float dy = at.y - source->position.y;
    const float dz = at.z - source->position.z;
    const float square = dx * dx + dy * dy + dz * dz;
    // A source standing exactly on its entity has no direction, and dividing by the zero length
    // would give NaN.
    if (square != 0.0f) {
        const float length = std::sqrt(square);
        dx = dx / length;
        dy = dy / length;
    }
    // The angle is in degrees, from 0 along positive y: dx 1 with dy 0 gives -90.
    const float facing = core::crt_atan2f(-dx, dy) * 57.29578f;
    push_citizen_action(ctx, citizen, roads_work(facing, 7, 750'000, false));

    const auto& materials = ctx.town.raw_materials;
    // At least 1, so that the division below cannot be by zero; a material outside the table also
    // counts as 1.
    const std::int32_t unit = *material < materials.size() ? std::max(1, materials[*material].unit_size) : 1;
    const std::int32_t u = record.capacity / unit;
    std::int32_t take = std::min(0, u);
    HM_ASSERT(source->inventory < ctx.town.inventories.size(), "road source outside the inventories");
    for (InventoryItem& item : ctx.town.inventories[source->inventory].items) {
        if (item.material != *material) continue;
        // Takes what is unreserved, up to what the citizen can carry: 10 held with 7 reserved and
        // room for 5 gives 3. Reserving it now, before the walk, keeps other orders from counting
        // on the same goods.
        take = std::min(core::saturating_sub(item.count, item.reserved), u);
        item.reserved = core::saturating_add(item.reserved, take);
        break;
    }
    push_citizen_action(ctx, citizen,
                        action::PickupStoredRawMaterial{.storage = static_cast<std::int64_t>(source->inventory),
                                                        .items = take_item_list(
                                                            {{static_cast<std::int64_t>(*material), take}}),
                                                        .flag_40 = true});
    push_citizen_action(ctx, citizen, roads_work(facing, 6, 750'000, false));
    // The load, as count times unit size, selects the walk clip: 1 with empty hands, 4 when
    // carrying.
    std::int32_t carried = 0;
    for (const InventoryItem& item : record.carried) {
        const std::int32_t s = item.material < materials.size() ? materials[item.material].unit_size : 1;
        carried = core::saturating_add(carried, core::saturating_mul(item.count, s));
    }
    push_citizen_action(ctx, citizen,
                        roads_walk_to(source->position, carried <= 0 ? 1 : 4, 1.0f + 0.1f * core::rand_float_tol(ctx.rng)));
}

}  // namespace hm::game
