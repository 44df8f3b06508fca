// Water meshes of rivers and lakes.
#include "hm/terrain/water/water.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"

namespace hm::terrain {
namespace {

// Truncated toward zero to 32 bits (saturating, NaN gives 0), low 16 bits kept.
std::int16_t low_i16(std::int64_t v) {
    // The mask runs on the unsigned value, so a negative input keeps its two's-complement low
    // bits: -192 becomes 0xFF40 and comes back as -192, while 40000 wraps to -25536.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFFu));
}
std::int16_t to_i16(float v) { return low_i16(core::sat_f32_to_i32(v)); }

// The rim weight as a byte: truncated toward zero to 64 bits, low 8 bits kept.
std::uint8_t to_alpha(float w) {
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(core::sat_f32_to_i64(w * 255.0f)) & 0xFFu);
}

struct BytesHash {
    // FNV-1a over the vertex bytes. The map still compares the full arrays, so a collision costs
    // time but never merges two different vertices.
    std::size_t operator()(const std::array<std::uint8_t, kWaterVertexBytes>& b) const {
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (const std::uint8_t v : b) h = (h ^ v) * 0x100000001B3ull;
        return static_cast<std::size_t>(h);
    }
};

constexpr std::uint32_t kUnplaced = std::numeric_limits<std::uint32_t>::max();

}  // namespace

// Writes the 16-bit fields low byte first whatever the host order. lake_surface uses the result as
// its key for equal vertices, so a field left out here would let vertices that differ in it be
// merged.
std::array<std::uint8_t, kWaterVertexBytes> water_vertex_bytes(const WaterVertex& v) {
    std::array<std::uint8_t, kWaterVertexBytes> b{};
    const auto put16 = [&](std::size_t at, std::int16_t value) {
        const auto u = static_cast<std::uint16_t>(value);
        b[at] = static_cast<std::uint8_t>(u & 0xFFu);
        b[at + 1] = static_cast<std::uint8_t>(u >> 8);
    };
    put16(0, v.x);
    put16(2, v.y);
    put16(4, v.level);
    put16(6, v.pad);
    put16(8, v.u);
    put16(10, v.v);
    b[12] = v.normal_x;
    b[13] = v.normal_y;
    b[14] = v.alpha;
    b[15] = v.pad2;
    return b;
}

// River 0 lies at -192 and each further river one step lower, while lake 0 lies at -191 and each
// further lake one step higher. Until the 16 bits wrap, no two surfaces share a level.
std::int16_t river_water_level(std::size_t river) { return low_i16(-192 - static_cast<std::int64_t>(river)); }
std::int16_t lake_water_level(std::size_t lake) { return low_i16(static_cast<std::int64_t>(lake) - 191); }

// Covers the square around the lake with one quad per grid cell, drops cells that are high or
// beyond the rim at all four corners, and fades the rest through the alpha weight.
LakeSurface lake_surface(const Disc& lake, std::int16_t level, std::span<const std::int16_t> heights,
                         std::int32_t grid_cells) {
    LakeSurface out;
    const float r = lake.radius;
    const float e = r + 2.0f;
    // Taken from the rounded r + 2 rather than written as 2, so that at d == e the quotient is
    // exactly 1 and the weight exactly 0.
    const float band = (r + 2.0f) - r;
    // Truncation toward zero pulls both ends inward around the origin: x = 0 with e = 5.5 gives
    // cells -5 to 4. The 64-bit type keeps i + 1 from overflowing when a bound has saturated.
    const std::int64_t x0 = core::sat_f32_to_i32(lake.x - e), x1 = core::sat_f32_to_i32(lake.x + e);
    const std::int64_t y0 = core::sat_f32_to_i32(lake.y - e), y1 = core::sat_f32_to_i32(lake.y + e);
    const std::int64_t half = grid_cells >> 1;
    const auto grid = [&](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v + half, 0, grid_cells)); };

    std::unordered_map<std::array<std::uint8_t, kWaterVertexBytes>, std::uint32_t, BytesHash> known;
    struct Corner {
        std::int64_t x, y;
    };
    for (std::int64_t j = y0; j < y1; ++j) {
        for (std::int64_t i = x0; i < x1; ++i) {
            const std::array<Corner, 4> corners{Corner{i, j}, Corner{i + 1, j}, Corner{i + 1, j + 1}, Corner{i, j + 1}};
            std::array<float, 4> h{}, w{};
            bool all_high = true, all_dry = true;
            for (std::size_t c = 0; c < 4; ++c) {
                const float fx = static_cast<float>(corners[c].x), fy = static_cast<float>(corners[c].y);
                h[c] = static_cast<float>(heights[grid_index(grid_cells, grid(corners[c].x), grid(corners[c].y))]) / 256.0f;
                const float dy = fy - lake.y, dx = fx - lake.x;
                // The ground height counts as a third axis, so deep ground is further away. For
                // radius 5, a corner at height 0 and distance 6 gets weight 0.5 and alpha 127.
                const float d = std::sqrt(h[c] * h[c] + (dy * dy + dx * dx));
                w[c] = std::clamp(1.0f - (d - r) / band, 0.0f, 1.0f);
                // -0.75 is -192 in 1/256 steps, just under the level of lake 0. A single lower
                // corner keeps the whole cell, so the surface runs on into the bank.
                all_high = all_high && h[c] > -0.75f;
                all_dry = all_dry && w[c] == 0.0f;
            }
            if (all_high || all_dry) continue;
            std::array<std::uint32_t, 4> index{};
            for (std::size_t c = 0; c < 4; ++c) {
                const std::int16_t mx = to_i16(static_cast<float>(corners[c].x) * 48.0f);
                const std::int16_t my = to_i16(static_cast<float>(corners[c].y) * 48.0f);
                const WaterVertex v{mx, my, level, 0, mx, my, 127, 127, to_alpha(w[c]), 0};
                // The size passed is the index the vertex will get if it is new; push_back must
                // follow at once to keep that true.
                const auto [it, added] =
                    known.try_emplace(water_vertex_bytes(v), static_cast<std::uint32_t>(out.vertices.size()));
                if (added) out.vertices.push_back(v);
                index[c] = it->second;
            }
            out.indices.insert(out.indices.end(), {index[0], index[1], index[2], index[0], index[2], index[3]});
        }
    }
    return out;
}

void append_water_ranges(WaterMesh& mesh, std::vector<DrawRange>& ranges, std::span<const WaterVertex> vertices,
                         std::span<const std::uint32_t> indices) {
    if (vertices.size() <= kMaxRangeVertices) {
        // The starts are read before anything is appended. Indices stay relative to first_vertex,
        // and an empty surface still gets a range with zero counts.
        ranges.push_back({static_cast<std::uint32_t>(mesh.indices.size()), static_cast<std::uint32_t>(mesh.vertices.size()),
                          static_cast<std::uint32_t>(vertices.size()), static_cast<std::uint32_t>(indices.size())});
        mesh.vertices.insert(mesh.vertices.end(), vertices.begin(), vertices.end());
        for (const std::uint32_t i : indices) mesh.indices.push_back(static_cast<std::uint16_t>(i));
        return;
    }
    // Too many vertices for 16-bit indices: whole triangles go into ranges of
    // their own vertices until the next one would not fit.
    HM_ASSERT(indices.size() % 3 == 0, "water indices come in triangles");
    std::vector<std::uint32_t> local(vertices.size(), kUnplaced);
    std::vector<std::uint32_t> placed;  // the vertices of the open range
    DrawRange open{};
    const auto start = [&] {
        for (const std::uint32_t v : placed) local[v] = kUnplaced;
        placed.clear();
        open = {static_cast<std::uint32_t>(mesh.indices.size()), static_cast<std::uint32_t>(mesh.vertices.size()), 0, 0};
    };
    const auto close = [&] {
        open.vertex_count = static_cast<std::uint32_t>(placed.size());
        open.index_count = static_cast<std::uint32_t>(mesh.indices.size()) - open.first_index;
        ranges.push_back(open);
    };
    start();
    for (std::size_t t = 0; t < indices.size(); t += 3) {
        // Counts distinct vertices that need a slot: with nothing placed, triangle 7, 7, 9 needs
        // two.
        std::size_t fresh = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint32_t v = indices[t + c];
            bool repeat = local[v] != kUnplaced;
            for (std::size_t p = 0; p < c; ++p) repeat = repeat || indices[t + p] == v;
            if (!repeat) ++fresh;
        }
        // Checked before the triangle places anything, so no triangle straddles two ranges.
        // Vertices used on both sides are stored again in the new range.
        if (placed.size() + fresh > kMaxRangeVertices) {
            close();
            start();
        }
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint32_t v = indices[t + c];
            if (local[v] == kUnplaced) {
                local[v] = static_cast<std::uint32_t>(placed.size());
                placed.push_back(v);
                mesh.vertices.push_back(vertices[v]);
            }
            mesh.indices.push_back(static_cast<std::uint16_t>(local[v]));
        }
    }
    close();
}

WaterMesh build_water(std::span<const std::vector<RiverPoint>> rivers, std::span<const Disc> lakes,
                      std::span<const std::int16_t> heights, std::int32_t grid_cells) {
    WaterMesh mesh;
    for (std::size_t k = 0; k < rivers.size(); ++k) {
        const RibbonMesh ribbon = river_ribbon(rivers[k]);
        const std::int16_t level = river_water_level(k);
        std::vector<WaterVertex> vertices;
        vertices.reserve(ribbon.vertices.size());
        for (const RibbonVertex& r : ribbon.vertices) {
            // Positions use the same factor 48 as the lakes; alpha is 255 throughout, as rivers
            // have no fading rim.
            vertices.push_back({to_i16(r.x * 48.0f), to_i16(r.y * 48.0f), level, 0, to_i16(r.u * 1024.0f),
                                to_i16(r.v * 1024.0f), 127, 127, 255, 0});
        }
        append_water_ranges(mesh, mesh.river_ranges, vertices, ribbon.indices);
    }
    for (std::size_t k = 0; k < lakes.size(); ++k) {
        const LakeSurface lake = lake_surface(lakes[k], lake_water_level(k), heights, grid_cells);
        append_water_ranges(mesh, mesh.lake_ranges, lake.vertices, lake.indices);
    }
    return mesh;
}

}  // namespace hm::terrain
