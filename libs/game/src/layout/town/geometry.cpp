// Town geometry: cells, world positions, entity positions, site points and
// travel costs.
#include "hm/game/layout/town/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/path/sectors/search.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::game {

namespace {

// Converts between world positions and map cells, places template points in the world, and
// estimates travel between cells. The map is a square centred on the world origin, with cells
// numbered row by row, so a cell is x plus y times the width. Positions outside the map are pulled
// to the nearest edge cell instead of being refused. Sites are handled as a list of members whose
// points are numbered through from one member to the next.
std::int32_t clamp_coordinate(float v, std::int64_t width) {
    const auto w = static_cast<std::int32_t>(width);
    return std::clamp(core::sat_f32_to_i32(v), 0, w - 1);
}

const EntityTemplate& town_template_of(const TownContext& ctx, const PlacedEntity& p) {
    HM_ASSERT(p.template_index < ctx.town.templates.size(), "template index outside the template list");
    return ctx.town.templates[p.template_index];
}

}  // namespace

// With a width of 10, the position (-4, 2) shifts by 5 to column 1 and row 7, which is cell 71.
// The width is checked first because the clamp needs an upper bound of at least 0.
std::int32_t world_to_cell_index(std::int64_t width, float x, float y) {
    HM_ASSERT(width >= 1 && width <= std::numeric_limits<std::int32_t>::max(), "town map without cells");
    const auto half = static_cast<float>(width / 2);
    const std::int32_t cx = clamp_coordinate(x + half, width);
    const std::int32_t cy = clamp_coordinate(y + half, width);
    return cx + cy * static_cast<std::int32_t>(width);
}

// Gives the middle of the cell: with a width of 10 the shift is 4.5, so cell 71 lies at (-3.5,
// 2.5). The height takes the town's floors into account. The cell itself is not checked against
// the map.
Vec3 cell_world_position_in(const TownFloors& floors, std::int64_t width, const terrain::HeightField& heights,
                            std::int32_t cell) {
    HM_ASSERT(width >= 1 && width <= std::numeric_limits<std::int32_t>::max(), "town map without cells");
    const auto w = static_cast<std::int32_t>(width);
    const float shift = static_cast<float>(w / 2) - 0.5f;
    const float x = static_cast<float>(cell % w) - shift;
    const float y = static_cast<float>(cell / w) - shift;
    return {x, y, floor_height_at(floors, w, heights, x, y).height};
}

Vec3 cell_world_position(const TownContext& ctx, std::int32_t cell) {
    return cell_world_position_in(ctx.town.town_map.floors, ctx.width, ctx.heights, cell);
}

// Uses the same cell middle as cell_world_position_in, but takes the height from the terrain
// alone, without floors.
Vec3 town_particle_points(std::int64_t width, const terrain::HeightField& heights, std::int32_t cell) {
    HM_ASSERT(width >= 1 && width <= std::numeric_limits<std::int32_t>::max(), "town map without cells");
    const auto w = static_cast<std::int32_t>(width);
    const float shift = static_cast<float>(w / 2) - 0.5f;
    const float x = static_cast<float>(cell % w) - shift;
    const float y = static_cast<float>(cell / w) - shift;
    return {x, y, terrain_height_at(heights, x, y).height};
}

std::int32_t EntityCellFn::operator()(CitizenIndex citizen) const {
    HM_ASSERT(citizen < characters.size(), "citizen index outside the character list");
    const Vec3& p = characters[citizen].position;
    return world_to_cell_index(width, p.x, p.y);
}

std::int32_t citizen_cell(const TownContext& ctx, CitizenIndex citizen) {
    return EntityCellFn{ctx.town.agents.character_records, ctx.width}(citizen);
}

// Halves are whole numbers: a footprint at (10, 4) sized 3 by 2 on a map 100 wide gives column 11,
// row 5 and cell 511. Overflow wraps, and the result may lie outside the map.
std::int32_t footprint_centre_cell(const PlacedEntity& p, std::int64_t width) {
    const auto w = static_cast<std::int32_t>(width);
    return core::wrapping_add(core::wrapping_add(p.x, p.w / 2), core::wrapping_mul(core::wrapping_add(p.y, p.h / 2), w));
}

Vec3 entity_centre_position(const TownContext& ctx, EntityId entity) {
    const PlacedEntity& p = placed_at(ctx, entity);
    return cell_world_position(ctx, footprint_centre_cell(p, ctx.width));
}

Vec3 entity_position(const TownContext& ctx, EntityId entity) {
    const PlacedEntity& p = placed_at(ctx, entity);
    // Without a model the stored position is not used; the middle of the footprint stands in for
    // it.
    if (!town_template_of(ctx, p).has_model) return entity_centre_position(ctx, entity);
    return p.position;
}

SiteMembers site_members(const std::map<EntityId, Site>& sites, EntityId entity) {
    if (const auto it = sites.find(entity); it != sites.end()) return {entity, it->second.parts};
    // An entity that has no site counts as its own single member.
    return {entity, {}};
}

// Counts the same points in the same members that site_build_point_position walks, so its valid k
// run from 0 to this total less one.
std::uint64_t site_parts_total(const TownContext& ctx, EntityId entity) {
    std::uint64_t total = 0;
    for (const EntityId m : site_members(ctx.town.sites, entity))
        total += town_template_of(ctx, placed_at(ctx, m)).build_points.size();
    return total;
}

// Turns the point by half the yaw twice, which adds up to the full yaw, then moves it to the
// member's position. With a yaw of 90 degrees, (1, 0) becomes about (0.71, 0.71) after the first
// half and (0, 1) after the second. The height is unchanged by the turn. A template of fixed
// orientation is only moved.
Vec3 place_template_point(const PlacedEntity& member, const EntityTemplate& tmpl, Vec3 point) {
    float sa = 0.0f;
    float ca = 1.0f;
    if (!tmpl.fixed_orientation) {
        const float a = member.yaw * 0.5f * 0.017453292f;
        sa = core::crt_sinf(a);
        ca = core::crt_cosf(a);
    }
    const float t = point.y * ca + point.x * sa;
    const float u = point.x * ca - point.y * sa;
    const Vec3& at = member.position;
    return {(ca * u - sa * t) + at.x, (ca * t + sa * u) + at.y, ((point.z * ca) * ca + (point.z * sa) * sa) + at.z};
}

namespace {

// The k-th point of the chosen list over the site's members, turned and
// placed by its member; none past the last.
template <class Points>
std::optional<Vec3> site_point(const TownContext& ctx, EntityId entity, std::uint64_t k, Points points) {
    for (const EntityId m : site_members(ctx.town.sites, entity)) {
        const PlacedEntity& member = placed_at(ctx, m);
        const EntityTemplate& tmpl = town_template_of(ctx, member);
        const std::vector<Vec3>& list = points(tmpl);
        if (k < list.size()) return place_template_point(member, tmpl, list[k]);
        // What remains of k indexes the next member's list: with lists of 3 and 5 points, k = 4
        // becomes point 1 of the second. It cannot drop below zero, as k is at least the list's
        // size here.
        k -= list.size();
    }
    return std::nullopt;
}

}  // namespace

// A k past the last build point gives the entity's own stored position, so callers cannot tell the
// two cases apart.
Vec3 site_build_point_position(const TownContext& ctx, EntityId entity, std::uint64_t k) {
    if (auto p = site_point(ctx, entity, k, [](const EntityTemplate& t) -> const auto& { return t.build_points; }))
        return *p;
    return placed_at(ctx, entity).position;
}

// Numbers the create points, not the build points, so a k from site_parts_total does not fit here.
std::int32_t site_point_cell(const TownContext& ctx, EntityId entity, std::uint64_t k) {
    const auto p = site_point(ctx, entity, k, [](const EntityTemplate& t) -> const auto& { return t.create_points; });
    const Vec3 at = p ? *p : placed_at(ctx, entity).position;
    return world_to_cell_index(ctx.width, at.x, at.y);
}

bool cells_in_same_region(const TownMap& map, const std::vector<std::uint16_t>& regions, std::int32_t a,
                          std::int32_t b) {
    const auto ia = static_cast<std::size_t>(a);
    const auto ib = static_cast<std::size_t>(b);
    HM_ASSERT(a >= 0 && b >= 0 && ia < map.cell_types.size() && ib < map.cell_types.size(),
              "cell outside the town map");
    // One cell of a regionless kind is enough to answer yes, before any region number is read.
    if (kind_in(kRegionlessKindMask, map.cell_types[ia]) || kind_in(kRegionlessKindMask, map.cell_types[ib]))
        return true;
    if (ia >= regions.size() || ib >= regions.size()) return false;
    // Region 0 matches nothing, so two cells that both hold 0 are not in the same region.
    return regions[ia] != 0 && regions[ia] == regions[ib];
}

TravelCost travel_cost_between_cells(TownContext& ctx, std::int32_t a, std::int32_t b) {
    TownMap& map = ctx.town.town_map;
    Agents& agents = ctx.town.agents;
    const bool reachable = cells_in_same_region(map, agents.regions, a, b);
    const path::CellTypes types{map.cell_types};
    // The sector map is brought in line with the current cell types before the distance is asked
    // of it.
    path::rebuild_sectors(agents.sector_map, types);
    const std::int32_t d = path::sector_distance(agents.sector_map, a, b, reachable, true, types);
    // A negative distance means none was found. The result is then flagged and estimated as the
    // map width plus the straight line: on a map 100 wide, cells 0 and 403 are 3 and 4 apart,
    // giving 100 + 5 = 105.
    if (d >= 0) return {false, d};
    const auto w = static_cast<std::int32_t>(ctx.width);
    const std::int32_t dx = a % w - b % w;
    const std::int32_t dy = a / w - b / w;
    const auto straight = static_cast<float>(dx * dx + dy * dy);
    return {true, core::saturating_add(w, core::sat_f32_to_i32(std::sqrt(straight)))};
}

// Entities without a site or a kept priority get the largest key, which puts them last in
// ascending order.
std::int32_t SiteJobKeyFn::operator()(EntityId entity) const {
    const auto it = sites.find(entity);
    if (it == sites.end() || !it->second.kept_priority) return std::numeric_limits<std::int32_t>::max();
    return *it->second.kept_priority;
}

}  // namespace hm::game
