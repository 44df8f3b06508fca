// The town map's cells: creation, kind changes, ground stamping, steep cells,
// area counters and the starting spot.
#include "hm/game/layout/world/map.hpp"

#include <algorithm>
#include <cmath>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::game {

// Creates the square town map and changes its cells in place, with cell (x, y) at index x + y *
// width in each array. Kind changes go through set_cell_type, which notes changes in walkability
// and takes a new stamp; footprints, steep ground and lowered cells all rely on it. Footprints and
// steep ground also record the entity that holds a cell. Area counters are raised or lowered over
// discs, and the search for a flat spot only reads the kinds.
TownMap new_town_map(std::int32_t width, std::vector<std::uint8_t> cell_types, std::uint64_t first_stamp) {
    HM_ASSERT(width > 0, "town map without cells");
    // Both factors are widened first, so the product is not computed in 32 bits.
    const auto n = static_cast<std::size_t>(width) * static_cast<std::size_t>(width);
    HM_ASSERT(cell_types.size() == n, "cell kinds do not cover the map");
    TownMap m;
    m.cell_types = std::move(cell_types);
    m.ground_cells.assign(n, {});
    m.occupancy.assign(n, {});
    m.clearance.assign(n, 0);
    m.last_resource.assign(n, {});
    m.soil.assign(n, 0);
    m.area_counters.assign(n, {});
    m.road_types.assign(n, kNoRoad);
    m.road_variants.assign(n, 0);
    m.floors.floor_counts.assign(n, 0);
    m.width = static_cast<std::uint64_t>(width);
    m.next_stamp = first_stamp;
    // The first stamp is used up here: with first_stamp 10, type_stamp is 10 and next_stamp
    // becomes 11.
    m.type_stamp = m.next_stamp++;
    return m;
}

void set_cell_type(TownMap& map, std::int32_t cell, std::uint8_t kind) {
    HM_ASSERT(cell >= 0 && static_cast<std::size_t>(cell) < map.cell_types.size(), "cell outside the town map");
    auto& type = map.cell_types[static_cast<std::size_t>(cell)];
    // The old kind must be compared before it is overwritten. A cell that changes back and forth
    // is listed once for each change.
    if (kind_walkable(type) != kind_walkable(kind)) map.changed_cells.push_back(cell);
    type = kind;
    // The stamp moves on even when the new kind equals the old one.
    map.type_stamp = map.next_stamp++;
}

// Maps a cell of the already rotated rectangle to its character in the unrotated mask text. Each
// text row takes one position more than it has cells, for a separator, hence the + 2 on an
// inclusive extent. For a rectangle 3 wide and 2 high, cell (x0, y0) gives 4 unrotated, 0 at 90, 2
// at 180 and 7 at 270. The result is not range-checked, so callers compare it with the mask's
// size.
std::int64_t footprint_mask_position(std::int32_t x, std::int32_t y, std::int32_t x0, std::int32_t y0,
                                     std::int32_t x1, std::int32_t y1, std::int32_t rotation) {
    // 64-bit: a rectangle of any size gives a position, never an overflow.
    const std::int64_t dx = std::int64_t{x} - x0;
    const std::int64_t dy = std::int64_t{y} - y0;
    const std::int64_t w1 = std::int64_t{x1} - x0;
    const std::int64_t h1 = std::int64_t{y1} - y0;
    switch (rotation) {
        case 90: return dx * (h1 + 2) + dy;
        case 180: return (w1 - dx) + dy * (w1 + 2);
        case 270: return (w1 - dx) * (h1 + 2) + (h1 - dy);
        // Unrotated text starts with the row of highest y. Any rotation other than 90, 180 or 270
        // is treated as unrotated.
        default: return dx + (h1 - dy) * (w1 + 2);
    }
}

namespace {

std::size_t cell_at(const TownMap& map, std::int32_t x, std::int32_t y) {
    const std::int32_t w = map.side();
    // The check comes before the casts, which would turn a negative coordinate into a huge index.
    HM_ASSERT(x >= 0 && y >= 0 && x < w && y < w, "footprint reaches beyond the town map");
    return static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
}

// A cell that the footprint leaves free. It never takes away the record of
// another entity that holds the cell.
void free_ground_cell(CellEntity& c, EntityId entity) {
    if (c.set != 0 && c.entity != entity) return;
    // The entity is written even though the cell is free, so set, not entity, tells whether a cell
    // is held.
    c = {0, entity};
}

}  // namespace

void apply_footprint_to_map(TownMap& map, const GroundFootprint& footprint, std::int32_t x0, std::int32_t y0,
                            std::int32_t x1, std::int32_t y1, std::int32_t rotation, EntityId entity) {
    for (std::int32_t y = y0; y <= y1; ++y) {
        for (std::int32_t x = x0; x <= x1; ++x) {
            const std::size_t i = cell_at(map, x, y);
            const auto cell = static_cast<std::int32_t>(i);
            // A footprint without a mask is solid: every cell of the rectangle takes its kind and
            // its entity.
            if (footprint.mask.empty()) {
                set_cell_type(map, cell, footprint.cell_kind);
                map.ground_cells[i] = {1, entity};
                continue;
            }
            const std::int64_t pos = footprint_mask_position(x, y, x0, y0, x1, y1, rotation);
            // A mask shorter than the rectangle leaves the remaining cells free, as '.' does.
            if (pos < 0 || static_cast<std::uint64_t>(pos) >= footprint.mask.size()) {
                free_ground_cell(map.ground_cells[i], entity);
                continue;
            }
            switch (footprint.mask[static_cast<std::size_t>(pos)]) {
                // The kind of the cell stays as it was; only this entity's hold is released.
                case '.': free_ground_cell(map.ground_cells[i], entity); break;
                // Flattened ground still belongs to the entity, unlike a '.' cell.
                case '_':
                    set_cell_type(map, cell, kKindFlat);
                    map.ground_cells[i] = {1, entity};
                    break;
                case '#':
                    set_cell_type(map, cell, footprint.cell_kind);
                    map.ground_cells[i] = {1, entity};
                    break;
                // Any other character claims the cell without changing its kind. Claiming replaces
                // another entity's record, whereas freeing does not.
                default: map.ground_cells[i] = {1, entity}; break;
            }
        }
    }
}

void mark_steep_cells(TownMap& map, const terrain::HeightField& heights, EntityId entity, std::int32_t x,
                      std::int32_t y, std::int32_t w, std::int32_t h) {
    const std::int32_t side = map.side();
    // Turns a cell index into the world position of the cell's centre: with a side of 64 the shift
    // is 31.5, so column 31 has its centre at -0.5.
    const float shift = static_cast<float>(side / 2) - 0.5f;
    const auto mid = static_cast<float>((static_cast<std::int64_t>(heights.size) - 1) / 2);
    // Four samples, each a quarter cell from the centre, let a slope that covers only part of the
    // cell be noticed.
    constexpr float kOffsets[4][2] = {{-0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, -0.25f}, {0.25f, 0.25f}};
    // Summing in 64 bits keeps x + w and y + h from overflowing; the part of the rectangle outside
    // the map is skipped below.
    for (std::int64_t row = y; row < std::int64_t{y} + h; ++row) {
        for (std::int64_t col = x; col < std::int64_t{x} + w; ++col) {
            if (col < 0 || row < 0 || col >= side || row >= side) continue;
            const float cx = static_cast<float>(col) - shift;
            const float cy = static_cast<float>(row) - shift;
            const auto i = static_cast<std::size_t>(col + row * side);
            for (const auto& o : kOffsets) {
                const float px = cx + o[0];
                const float py = cy + o[1];
                const terrain::RayHit hit =
                    terrain::ray_hit_cell(heights, core::sat_f32_to_i32(px + mid), core::sat_f32_to_i32(py + mid),
                                          Vec3{0.0f, 0.0f, -1.0f}, Vec3{px, py, 100.0f}, 200.0f);
                // One steep sample is enough, and a ray that misses the terrain does not count.
                // For a unit normal, z below 0.85 means a tilt of more than about 32 degrees.
                if (hit.hit && hit.normal.z < 0.85f) {
                    set_cell_type(map, static_cast<std::int32_t>(i), kKindSteep);
                    map.ground_cells[i] = {1, entity};
                }
            }
        }
    }
}

bool set_heights_and_mark_cells(TownMap& map, terrain::HeightField& heights, std::span<const Vec3> points,
                                std::span<const std::int32_t> cells) {
    const auto size = static_cast<std::int64_t>(heights.size);
    const auto half = static_cast<float>(size / 2);
    for (const Vec3& p : points) {
        const std::int64_t gx = core::sat_f32_to_i32(p.x + half);
        const std::int64_t gy = core::sat_f32_to_i32(p.y + half);
        if (gx < 0 || gy < 0 || gx >= size || gy >= size) continue;
        const auto i = static_cast<std::size_t>(gx + gy * size);
        // Guards against a height array with fewer values than the grid size implies.
        if (i >= heights.heights.size()) continue;
        // Heights are stored in steps of 1/256, so z = 1.5 becomes 384.
        heights.heights[i] = static_cast<std::int16_t>(core::sat_f32_to_i32(p.z * 256.0f));
    }
    // These cells become low whether or not any height was written, and each must lie on the map,
    // since set_cell_type asserts it.
    for (const std::int32_t c : cells) set_cell_type(map, c, kKindLow);
    // Tells whether points were given, not whether a height changed.
    return !points.empty();
}

void map_area_add(TownMap& map, std::size_t kind, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                  std::int32_t delta) {
    HM_ASSERT(kind < kAreaKinds, "area kind out of range");
    const std::int64_t side = map.side();
    const std::int64_t r = radius;
    for (std::int64_t y = std::int64_t{cy} - r; y <= std::int64_t{cy} + r; ++y) {
        for (std::int64_t x = std::int64_t{cx} - r; x <= std::int64_t{cx} + r; ++x) {
            if (x < 0 || y < 0 || x >= side || y >= side) continue;
            const std::int64_t ddx = x - cx;
            const std::int64_t ddy = y - cy;
            // The edge belongs to the disc: radius 1 covers the centre and its four direct
            // neighbours.
            if (ddx * ddx + ddy * ddy > r * r) continue;
            auto& counter = map.area_counters[static_cast<std::size_t>(x + y * side)][kind];
            // Arithmetic modulo 256 makes a negative delta work: -1 is added as 255, so 3 becomes
            // 2. A call with the opposite delta and the same disc restores the counters exactly.
            counter = static_cast<std::uint8_t>(counter + static_cast<std::uint8_t>(delta));
        }
    }
    // The total counts calls, not cells: it changes by delta once, even when the disc lies wholly
    // outside the map.
    map.area_totals[kind] = core::wrapping_add(map.area_totals[kind], static_cast<std::int16_t>(delta));
}

namespace {

// Every cell of the disc around (px, py) lies inside the map and is flat
// ground; rows from the top, columns from the left, first failure rejects.
bool disc_is_flat(std::span<const std::uint8_t> types, std::int32_t width, std::int32_t px, std::int32_t py,
                  std::int32_t r) {
    for (std::int32_t b = -r; b <= r; ++b) {
        for (std::int32_t a = -r; a <= r; ++a) {
            if (a * a + b * b > r * r) continue;
            const std::int64_t x = std::int64_t{px} + a;
            const std::int64_t y = std::int64_t{py} + b;
            // Tested before the kind is read. A disc that reaches over the map's edge is rejected,
            // not cut off.
            if (x < 0 || y < 0 || x >= width || y >= width) return false;
            if (types[static_cast<std::size_t>(x + y * width)] != kKindFlat) return false;
        }
    }
    return true;
}

// Rings double their directions until a ring is sampled more finely than
// any map can use; past this the candidates only repeat cells.
constexpr std::int32_t kMaxRingDoublings = 16;

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> find_flat_spot(std::span<const std::uint8_t> cell_types,
                                                                    std::int32_t width, std::int32_t radius) {
    HM_ASSERT(width > 0, "town map without cells");
    HM_ASSERT(cell_types.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(width),
              "cell kinds do not cover the map");
    const std::int32_t cm = width / 2;
    // A disc of negative radius holds no cell: the first candidate passes.
    if (radius < 0) return std::pair{cm, cm};
    // A disc wider than the map can never fit.
    if (radius >= width) return std::nullopt;
    // Integer division: radius 10 gives a step of 7 and radius 2 a step of 1, while radius 0 or 1
    // gives 0 and leaves only the centre to test.
    const auto step = static_cast<float>((3 * radius) / 4);
    if (step == 0.0f) {
        // Every candidate would be the centre.
        if (disc_is_flat(cell_types, width, cm, cm, radius)) return std::pair{cm, cm};
        return std::nullopt;
    }
    for (std::int32_t k = 0;; ++k) {
        const float d = static_cast<float>(k) * step;
        // Ring k lies k steps from the centre and has 4 · 2^k directions: 4, 8, 16 and so on, up
        // to 262144. Ring 0 is the centre itself, tested once because its repeats match
        // last_failed.
        const std::int64_t n = std::int64_t{4} << std::min(k, kMaxRingDoublings);
        const float spacing = 360.0f / static_cast<float>(n);
        bool any_inside = false;
        std::optional<std::pair<std::int32_t, std::int32_t>> last_failed;
        for (std::int64_t i = 0; i < n; ++i) {
            // The factor turns degrees into radians; the first direction points along positive x.
            const float angle = static_cast<float>(i) * spacing * 0.017453292f;
            const std::int32_t dx = core::sat_f32_to_i32(core::crt_cosf(angle) * d);
            const std::int32_t dy = core::sat_f32_to_i32(core::crt_sinf(angle) * d);
            const std::pair<std::int32_t, std::int32_t> c{cm + dx, cm + dy};
            // Only the candidate's own cell counts here, not its disc, so a ring near the edge
            // keeps the search going even if no disc fits.
            if (c.first >= 0 && c.second >= 0 && c.first < width && c.second < width) any_inside = true;
            // Neighbouring directions often land on the same cell: its answer
            // does not change.
            if (last_failed == c) continue;
            // Nearer rings are tried first, so the result comes from the first ring with a fitting
            // disc, in order of angle.
            if (disc_is_flat(cell_types, width, c.first, c.second, radius)) return c;
            last_failed = c;
        }
        // A ring whose candidates all lie outside the map ends the search:
        // every later ring lies farther out.
        if (!any_inside) return std::nullopt;
    }
}

}  // namespace hm::game
