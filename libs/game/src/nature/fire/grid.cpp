// The fire grid: water points and burning buildings in squares of 8 × 8
// cells, the working wells, and the fighters' search of one square.
#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/nature/fire/fire.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/produce/produce.hpp"

namespace hm::game {

namespace {

// The category a fire-fighting job is filed in.
constexpr std::uint32_t kFireJobCategory = 0x4000;

// The square of a cell, when the cell lies inside the squares.
std::optional<std::size_t> square_of(const FireFighting& grid, std::int32_t column, std::int32_t row) {
    // Negative cells are turned away before the division, because -1 / 8 truncates to 0 and would
    // land in the first square. Cells past the last whole square belong to none: a map 100 cells
    // wide has 12 squares per row, so column 96 gives sx 12 and no square.
    const std::int32_t side = grid.squares_per_row;
    if (side <= 0 || column < 0 || row < 0) return std::nullopt;
    const std::int32_t sx = column / kFireSquare;
    const std::int32_t sy = row / kFireSquare;
    if (sx >= side || sy >= side) return std::nullopt;
    const auto index = static_cast<std::size_t>(sy) * static_cast<std::size_t>(side) + static_cast<std::size_t>(sx);
    if (index >= grid.squares.size()) return std::nullopt;
    return index;
}

std::int32_t fire_map_width(const Town& town) { return static_cast<std::int32_t>(town.town_map.width); }

}  // namespace

// The stored width decides whether the grid is built: while it equals the map's and is above 0,
// the call returns at once, so callers may run this before every use. A later change to the cell
// types alone does not renew the water points.
void ensure_fire_grid(Town& town) {
    FireFighting& grid = town.fire_fighting;
    const std::int32_t w = fire_map_width(town);
    if (grid.width == w && w > 0) return;
    grid.width = w;
    const std::int32_t side = w >> 3;
    grid.squares_per_row = side;
    const auto square_count = static_cast<std::size_t>(std::max(side, 0)) * static_cast<std::size_t>(std::max(side, 0));
    // Every bucket starts empty; the two loops at the end refill them from the water points and
    // from the fire slots, which are kept as they are.
    grid.squares.assign(square_count, {});
    // Wells registered before the grid was built (a loaded town) keep their
    // squares when the layout is the same.
    if (grid.wells.size() != square_count) grid.wells.assign(square_count, {});
    grid.water_points.clear();
    const std::vector<std::uint8_t>& types = town.town_map.cell_types;
    // Off the map the kind is empty, which equals no kind, so the neighbours of an edge cell need
    // no bounds check of their own.
    const auto kind_at = [&](std::int64_t column, std::int64_t row) -> std::optional<std::uint8_t> {
        if (column < 0 || row < 0 || column >= w || row >= w) return std::nullopt;
        const auto c = static_cast<std::size_t>(column + row * w);
        if (c >= types.size()) return std::nullopt;
        return cell_kind_of(types[c]);
    };
    constexpr std::array<std::pair<int, int>, 8> kAround{
        {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
    // Each flat cell yields at most one water point, a pair of the flat cell and the first shallow
    // or deep neighbour in the order of kAround. The break keeps a cell with several wet
    // neighbours from being listed again.
    for (std::int32_t row = 0; row < w; ++row) {
        for (std::int32_t column = 0; column < w; ++column) {
            if (kind_at(column, row) != kKindFlat) continue;
            for (const auto& [dx, dy] : kAround) {
                const auto k = kind_at(column + dx, row + dy);
                if (k != kKindShallow && k != kKindDeep) continue;
                grid.water_points.emplace_back(column + row * w, (column + dx) + (row + dy) * w);
                break;
            }
        }
    }
    // A bucket holds two sorts of entry, told apart by sign: a water point is its index, 0 or
    // more, and a fire is the complement of its slot, so slot 0 is stored as -1 and slot 3 as -4.
    for (std::size_t i = 0; i < grid.water_points.size(); ++i) {
        const std::int32_t cell = grid.water_points[i].first;
        if (const auto sq = square_of(grid, cell % w, cell / w)) grid.squares[*sq].push_back(static_cast<std::int32_t>(i));
    }
    // Fires noted before the grid was built are filed under their existing slot numbers, by the
    // same corner cell that adding and removing use.
    for (std::size_t k = 0; k < grid.fires.size(); ++k) {
        const FireSlot& slot = grid.fires[k];
        if (!slot.in_use || slot.building >= town.placed.size()) continue;
        const PlacedEntity& p = town.placed[slot.building];
        if (const auto sq = square_of(grid, p.x, p.y)) grid.squares[*sq].push_back(~static_cast<std::int32_t>(k));
    }
}

// The first free slot is taken again before the list grows. Slots are not erased or moved, since
// the bucket entries refer to them by position.
void fire_grid_add(FireFighting& grid, EntityId building, std::int32_t column, std::int32_t row) {
    std::size_t k = 0;
    while (k < grid.fires.size() && grid.fires[k].in_use) ++k;
    if (k == grid.fires.size()) grid.fires.emplace_back();
    grid.fires[k] = FireSlot{true, building};
    if (const auto sq = square_of(grid, column, row)) grid.squares[*sq].push_back(~static_cast<std::int32_t>(k));
}

// The column and row must be the ones given when the fire was added. With others the entry would
// stay in its old bucket, and would count again there as soon as the slot was reused.
void fire_grid_remove(FireFighting& grid, EntityId building, std::int32_t column, std::int32_t row) {
    const auto it =
        std::ranges::find_if(grid.fires, [building](const FireSlot& s) { return s.in_use && s.building == building; });
    if (it == grid.fires.end()) return;
    it->in_use = false;
    const auto entry = ~static_cast<std::int32_t>(it - grid.fires.begin());
    if (const auto sq = square_of(grid, column, row)) std::erase(grid.squares[*sq], entry);
}

void fire_grid_update_site(Town& town, EntityId building, bool burning) {
    // The grid is built before the slot changes. Were the fire added first, the build would file
    // it from its slot, next to the entry the add had already made.
    ensure_fire_grid(town);
    HM_ASSERT(building < town.placed.size(), "a burning building outside the placed list");
    const PlacedEntity& p = town.placed[building];
    if (burning)
        fire_grid_add(town.fire_fighting, building, p.x, p.y);
    else
        fire_grid_remove(town.fire_fighting, building, p.x, p.y);
}

// The best cost and target are carried in and out, so calls over several squares narrow one
// search. dx and dy count squares, not cells.
void scan_fire_square(TownContext& ctx, std::int32_t square, std::int32_t dx, std::int32_t dy, std::int32_t cell,
                        std::int32_t& best_cost, FireTarget& best) {
    Town& town = ctx.town;
    ensure_fire_grid(town);
    const FireFighting& grid = town.fire_fighting;
    if (square < 0 || static_cast<std::size_t>(square) >= grid.squares.size()) return;
    // A copy: nothing here changes the grid, but the bucket is walked whole.
    const std::vector<std::int32_t> bucket = grid.squares[static_cast<std::size_t>(square)];
    for (const std::int32_t entry : bucket) {
        // Compared in 64 bits: a large search range squared overflows 32.
        const std::int64_t best64 = best_cost;
        // The squared distance to the square, in cells, is set against the best cost: with dx 3
        // and dy 4 it is 576 + 1024 = 1600, so a best cost below 40 skips the entry. The test is
        // repeated per entry because a find lowers the cost.
        const std::int64_t far = (8 * std::int64_t{dy}) * (8 * std::int64_t{dy}) + (8 * std::int64_t{dx}) * (8 * std::int64_t{dx});
        if (best64 * best64 < far) continue;
        if (entry >= 0) continue;  // a water point: the fighter's water comes from its well
        const auto k = static_cast<std::size_t>(~entry);
        if (k >= grid.fires.size() || !grid.fires[k].in_use) continue;
        const EntityId building = grid.fires[k].building;
        if (find_site(town, building) == nullptr) continue;
        const PointPose first = site_point_pose(ctx, building, 0);
        const std::int32_t target = world_to_cell_index(ctx.width, first.position.x, first.position.y);
        if (!same_region(ctx, cell, target)) continue;
        const TravelCost cost = travel_cost_between_cells(ctx, cell, target);
        // Only a strictly lower cost replaces the target, so of two equally near fires the first
        // one met stays.
        if (cost.unreachable || cost.cost >= best_cost) continue;
        best_cost = cost.cost;
        best = FireTarget{.kind = FireTarget::Kind::Entity, .entity_flag = 1, .entity = building};
    }
}

void set_well_active(TownContext& ctx, JobRegistry& registry, EntityId well, bool active) {
    Town& town = ctx.town;
    ensure_fire_grid(town);
    if (well >= town.placed.size() || find_site(town, well) == nullptr) return;
    const PlacedEntity& p = town.placed[well];
    const std::int32_t cell = p.x + p.y * fire_map_width(town);
    FireFighting& grid = town.fire_fighting;
    const auto sq = square_of(grid, p.x, p.y);
    // Switching off a well that is not listed erases nothing from the square, but its site's job
    // is still asked to be removed.
    if (!active) {
        if (sq) std::erase(grid.wells[*sq], cell);
        site_remove_job(ctx, registry, well);
        return;
    }
    // The search keeps a well from being listed twice, as when a loaded town already has it in its
    // square.
    if (sq && std::ranges::find(grid.wells[*sq], cell) == grid.wells[*sq].end()) grid.wells[*sq].push_back(cell);
    const Site& site = site_at(town, well);
    const SiteTemplate& st = site_template_of(town, site);
    Job job;
    job.kind = job::FireWork{};
    job.entity = well;
    job.id = kNoJob;
    // The centre is held on the map: on a width of 100, a well at x 99 with w 3 gives 100, clamped
    // to 99. The inner max keeps the upper bound from falling below 0, since std::clamp needs its
    // bounds in order.
    job.cell = std::clamp(p.x + p.w / 2, 0, std::max(fire_map_width(town) - 1, 0)) +
               std::clamp(p.y + p.h / 2, 0, std::max(fire_map_width(town) - 1, 0)) * fire_map_width(town);
    job.profession = st.profession.value_or(town.profession_settings.laborer);
    site_add_job(ctx, registry, well, std::move(job), kFireJobCategory, false);
}

}  // namespace hm::game
