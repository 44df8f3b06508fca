// The agents' path map kept in step with the town map, the per-step view
// update that ends with the commute cycle, the removal tool's path query, and
// two small view routines (template points in the world, id ranges).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "hm/core/pose.hpp"
#include "hm/game/model/agents.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/town.hpp"
#include "hm/path/pathfind/search.hpp"

namespace hm::game {

// Takes over what changed in the town map since the last call: marks the
// sectors of changed cells dirty, copies changed cell types into the search
// bytes (keeping their bit 7) and relabels the regions when a cell changed
// passability class. A call with nothing new changes nothing.
//
// The town's changed-cell list is read from the count already handled; when
// the town empties the list and refills it past that count between two
// calls, the entries below the count are never seen. Every cell whose class
// changed is therefore also marked dirty from the comparison of the types,
// so no sector is left stale.
void sync_path_map(Agents& agents, const TownMap& map);
// The same over a pass's town.
void sync_path_map(TownContext& ctx);

// One per placed entity, in placed order, built new.
std::vector<ViewTarget> collect_view_targets(const Town& town);
// The same list, brought up to date in the town's kept one (see
// `ViewTargetCache`): the entities present at the last refresh and those
// placed since are looked at, the ended ones not.
ViewTargets kept_view_targets(Town& town);

// Once per step: path map, view targets (into the context), adult flags (as
// the citizen pass computes them) and the commute cycle with the step's time.
// The context may come without its per-citizen lists: they are filled for
// the steps whose commute goes past counting time.
void update_views(TownContext& ctx, Micros dt);

// The removal tool's search: every occupied cell is a wall for this search
// only.
std::optional<path::CellPath> path_map_snapshot(Agents& agents, const TownMap& map, std::int32_t start,
                                                std::int32_t goal, std::uint32_t mask, bool manhattan);

// The placed entities whose points are wanted (an optional first index, then
// a list; indices beyond the placed list are skipped) and a further list of
// points with its own rotation and offset.
struct PointSources {
    std::optional<std::uint64_t> first{};
    std::vector<std::uint64_t> entities{};
    std::vector<Vec3> extra{};
    core::PoseTransform extra_pose{};
};
// Every use point of each entity's template, turned by its yaw (unless the
// template keeps a fixed orientation) and moved to its position, then the
// extra points.
std::vector<Vec3> entity_point_positions(const Town& town, const PointSources& sources);

// The pairs whose id lies in [low, high), in list order, with `base`
// subtracted from each id.
template <class T>
std::vector<std::pair<std::uint64_t, T>> select_id_range(std::span<const std::pair<std::uint64_t, T>> pairs,
                                                         std::uint64_t low, std::uint64_t high, std::uint64_t base) {
    std::vector<std::pair<std::uint64_t, T>> out;
    for (const auto& [id, value] : pairs)
        if (id >= low && id < high) out.emplace_back(id - base, value);
    return out;
}

}  // namespace hm::game
