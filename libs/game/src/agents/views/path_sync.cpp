// The path map sync, the view update and the small view routines.
#include "hm/game/agents/views/path_sync.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/commute/commute.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/path/pathfind/regions.hpp"
#include "hm/path/sectors/sector_map.hpp"

namespace hm::game {

namespace {

// Carries town map changes over into the path finding data and refreshes what the agents see of
// the placed entities. Changed cells mark sectors dirty, while cell types that differ update the
// search cells and, when walkability flips, the region labels. The view update runs that sync
// first, then brings a cache of view targets up to date, then runs the commute cycle on state
// taken out of the town and put back afterwards. A path query syncs too, so it searches current
// cells.
void mark_cell_dirty(Agents& agents, std::uint32_t cell, std::uint32_t width) {
    if (width == 0) return;
    if (cell < width) {
        path::mark_sector_dirty(agents.sector_map, static_cast<std::int32_t>(cell), 0);
    } else {
        path::mark_sector_dirty(agents.sector_map, static_cast<std::int32_t>(cell % width),
                                static_cast<std::int32_t>(cell / width));
    }
}

}  // namespace

// Works in two stages. The changed-cell list is read from where the last call stopped and only
// marks sectors; after that the type stamp decides whether the cell copies are compared at all.
// The list comes first, so sectors are marked even when the stamp has not moved.
void sync_path_map(Agents& agents, const TownMap& map) {
    const auto width = static_cast<std::uint32_t>(map.width);
    const std::uint64_t n = map.changed_cells.size();
    for (std::uint64_t i = agents.changed_cells_seen; i < n; ++i) {
        const std::int32_t cell = map.changed_cells[i];
        if (cell < 0 || static_cast<std::size_t>(cell) >= map.cell_types.size()) continue;
        mark_cell_dirty(agents, static_cast<std::uint32_t>(cell), width);
    }
    // Set to the list's present length, not raised to it, so after the list has been shortened the
    // next call starts from its new end.
    agents.changed_cells_seen = n;

    if (map.type_stamp == agents.map_stamp) return;
    agents.map_stamp = map.type_stamp;
    // The stamp can move while the types end up as they were; equal arrays need no further work.
    if (map.cell_types == agents.cells) return;

    auto& search = agents.path_finder.cells;
    const std::size_t count = std::min(map.cell_types.size(), agents.cells.size());
    bool class_changed = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t t = map.cell_types[i];
        const std::uint8_t o = agents.cells[i];
        if (t == o) continue;
        // The top bit of a search cell is kept and only the low seven bits take the new type: 0x85
        // with a new type 0x03 becomes 0x83.
        if (i < search.size()) search[i] = static_cast<std::uint8_t>((search[i] & 0x80u) | (t & 0x7Fu));
        agents.cells[i] = t;
        // A change between two walkable types, or two blocked ones, leaves the regions as they
        // are, so relabelling the whole map is kept for flips.
        if (kind_walkable(o) != kind_walkable(t)) {
            class_changed = true;
            // Whatever became of the changed-cell list, this cell's sector
            // must be looked at again.
            mark_cell_dirty(agents, static_cast<std::uint32_t>(i), width);
        }
    }
    if (class_changed)
        agents.regions = path::label_regions(static_cast<std::int32_t>(width), path::CellTypes{map.cell_types});
}

void sync_path_map(TownContext& ctx) { sync_path_map(ctx.town.agents, ctx.town.town_map); }

namespace {

ViewTarget view_target_of(const Town& town, EntityId id, std::int64_t width) {
    const PlacedEntity& p = town.placed[id];
    const std::int32_t cell = width > 0 ? world_to_cell_index(width, p.position.x, p.position.y) : -1;
    return {id, p.template_index, p.position, cell, p.alive != 0};
}

}  // namespace

// Builds the list from scratch with an entity's id as its index, dead entities included, so that
// targets[id] is valid for an id below the placed count.
std::vector<ViewTarget> collect_view_targets(const Town& town) {
    std::vector<ViewTarget> targets;
    targets.reserve(town.placed.size());
    const auto width = static_cast<std::int64_t>(town.town_map.width);
    for (EntityId id = 0; id < town.placed.size(); ++id) targets.push_back(view_target_of(town, id, width));
    return targets;
}

// Refreshes the cached targets in place. Only ids in the present list are looked at again, and
// entities placed since the last call are appended; one found dead is written as dead once and
// then leaves the present list for as long as the cache is kept.
ViewTargets kept_view_targets(Town& town) {
    ViewTargetCache& kept = town.view_targets;
    const auto width = static_cast<std::int64_t>(town.town_map.width);
    // A list that shrank or a map of another width is none this cache knows:
    // everything is looked at once more.
    if (kept.width != width || kept.targets.size() > town.placed.size()) {
        kept.targets.clear();
        kept.present.clear();
        kept.width = width;
    }
    std::size_t still = 0;
    for (const EntityId id : kept.present) {
        const PlacedEntity& p = town.placed[id];
        ViewTarget& t = kept.targets[id];
        // The cell follows from the width, which the cache keeps, and the
        // position: an entity whose position is the same bits as before
        // keeps its cell.
        const bool moved = std::bit_cast<std::uint32_t>(p.position.x) != std::bit_cast<std::uint32_t>(t.position.x) ||
                           std::bit_cast<std::uint32_t>(p.position.y) != std::bit_cast<std::uint32_t>(t.position.y);
        // Must come after the comparison above and before the position is overwritten below, since
        // the stored position is what tells a move.
        if (moved) t.cell = width > 0 ? world_to_cell_index(width, p.position.x, p.position.y) : -1;
        t.template_index = p.template_index;
        t.position = p.position;
        t.alive = p.alive != 0;
        // Packs the living ids to the front while reading: present {2, 5, 7} with 5 dead becomes
        // {2, 7}. The write index never passes the read index, so no unread id is lost.
        if (t.alive) kept.present[still++] = id;
    }
    kept.present.resize(still);
    for (EntityId id = kept.targets.size(); id < town.placed.size(); ++id) {
        kept.targets.push_back(view_target_of(town, id, width));
        if (kept.targets.back().alive) kept.present.push_back(id);
    }
    return ViewTargets{kept.targets, kept.targets.size()};
}

// The order matters: the path map is synced and the view targets are set in the context before the
// commute cycle gets that context.
void update_views(TownContext& ctx, Micros dt) {
    Town& town = ctx.town;
    sync_path_map(town.agents, town.town_map);
    ctx.view_targets = kept_view_targets(town);
    // The cycle works on a local copy of the state, and the town holds a default one until the
    // move at the end. Changes made to the town's own commute state in between would be
    // overwritten.
    CommuteState state = std::exchange(town.commute, CommuteState{});
    // Until its period is up the commute cycle only adds the step's time to
    // its timer (as it begins, below): the lists of a context built without
    // them are needed only past that point.
    if (core::saturating_add(state.timer, dt) >= kCommutePeriod) fill_town_context_lists(ctx);
    assign_jobs_by_commute(ctx, state, dt,
                           static_cast<void (*)(const Town&, std::vector<std::uint8_t>&)>(&compute_adult_flags));
    town.commute = std::move(state);
}

// Syncs first, then hands the search an occupancy flag per cell. The flags have the length of the
// cell types, and a cell beyond the end of the occupancy list counts as free.
std::optional<path::CellPath> path_map_snapshot(Agents& agents, const TownMap& map, std::int32_t start,
                                                std::int32_t goal, std::uint32_t mask, bool manhattan) {
    sync_path_map(agents, map);
    std::vector<std::uint8_t> occupied(map.cell_types.size(), 0);
    for (std::size_t i = 0; i < occupied.size() && i < map.occupancy.size(); ++i)
        occupied[i] = map.occupancy[i].set != 0 ? 1 : 0;
    return path::find_path_with_settings(agents.path_finder, start, goal, mask, manhattan, occupied);
}

// Gives the points in a fixed order: the first entity's, those of the listed entities, then the
// extra points moved by their own pose. An entity or template index out of range adds nothing, and
// an entity named both as first and in the list adds its points twice.
std::vector<Vec3> entity_point_positions(const Town& town, const PointSources& sources) {
    std::vector<Vec3> out;
    const auto add_entity = [&](std::uint64_t index) {
        if (index >= town.placed.size()) return;
        const PlacedEntity& p = town.placed[index];
        if (p.template_index >= town.templates.size()) return;
        const EntityTemplate& t = town.templates[p.template_index];
        for (const Vec3& point : t.use_points) out.push_back(place_template_point(p, t, point));
    };
    if (sources.first) add_entity(*sources.first);
    for (const std::uint64_t index : sources.entities) add_entity(index);
    for (const Vec3& point : sources.extra) out.push_back(core::quat_transform_point(sources.extra_pose, point));
    return out;
}

}  // namespace hm::game
