// The scene package and the test world's ground: the sky dome and its cube,
// water materials, decal materials of the three kinds with their images,
// and the heights, water and decals of a small world.
#include "hm/testkit/scene_package.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "hm/core/assert.hpp"
#include "hm/core/names.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/pkg_writer.hpp"
#include "hm/formats/datagen/scene_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/ui_textures.hpp"

namespace hm::testkit {
namespace {

using Rgb = std::array<std::uint8_t, 3>;
constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

// Appends the low byte first, so -384 (0xFE80) becomes 0x80, 0xFE. Values have to lie within
// -32768..32767, as the cast keeps the low 16 bits alone.
void put_i16(std::vector<std::uint8_t>& out, std::int32_t v) {
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
}

// Rounds before it clamps: 254.6 gives 255 and -3 gives 0.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Blends each channel from a at t = 0 to b at t = 1. The bytes are promoted to int before the
// subtraction, so a falling channel works too.
Rgb mix(Rgb a, Rgb b, float t) {
    return {to_byte(a[0] + (b[0] - a[0]) * t), to_byte(a[1] + (b[1] - a[1]) * t), to_byte(a[2] + (b[2] - a[2]) * t)};
}

// RGBA texels of a width × height picture from a function of the texel.
template <class F>
formats::ImageBuffer picture(std::uint32_t width, std::uint32_t height, F&& texel) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{width} * height * 4);
    // Rows are the outer loop, so the texels come out left to right, then down, as the image
    // expects them.
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 4> t = texel(x, y);
            rgba.insert(rgba.end(), t.begin(), t.end());
        }
    }
    return rgba_image(width, height, rgba);
}

// Heights of the test world in 8.8 at grid point (gx, gy), 0..kSceneCells:
// ground about 1 unit high, a lake basin around (-12, 10) and a river
// channel along y = -8, both reaching about 2.5 units below the water.
std::int32_t world_height(int gx, int gy) {
    // Grid points count from a corner, the shapes below from the middle of the map; grid point
    // kSceneCells / 2 is 0 here.
    const float x = static_cast<float>(gx) - kSceneCells / 2.0f, y = static_cast<float>(gy) - kSceneCells / 2.0f;
    // Gentle waves keep the ground between 232 and 280, about 0.9 to 1.1 units.
    float h = 256.0f + 24.0f * std::sin(0.25f * x) * std::cos(0.2f * y);
    const float d = std::hypot(x + 12.0f, y - 10.0f);
    // The basin deepens over the outer 4 cells of its radius of 9: at d = 7 the height is 256 -
    // 500 = -244, and from d = 5 inward it stays at -744. Taking the minimum lets the basin lower
    // the ground but not raise it.
    if (d < 9.0f) h = std::min(h, 256.0f - std::min(1.0f, (9.0f - d) / 4.0f) * 1000.0f);
    const float e = std::abs(y + 8.0f);
    // The channel has its full depth of -644 up to 2 cells from the middle line and rises to the
    // ground over the next 1.5.
    if (e < 3.5f) h = std::min(h, 256.0f - std::min(1.0f, (3.5f - e) / 1.5f) * 900.0f);
    return static_cast<std::int32_t>(std::lround(h));
}

// Takes the slope from the neighbours on either side, halved because they are two cells apart, and
// normalises (-dx, -dy, 1). The length is at least 1, so the division is sound on flat ground. At
// the rim, clamping uses the edge point in place of the missing neighbour.
std::array<float, 3> world_normal(int gx, int gy) {
    const auto at = [](int x, int y) {
        const int n = static_cast<int>(kSceneCells);
        return static_cast<float>(world_height(std::clamp(x, 0, n), std::clamp(y, 0, n))) / 256.0f;
    };
    const float dx = (at(gx + 1, gy) - at(gx - 1, gy)) * 0.5f, dy = (at(gx, gy + 1) - at(gx, gy - 1)) * 0.5f;
    const float l = std::sqrt(dx * dx + dy * dy + 1.0f);
    return {-dx / l, -dy / l, 1.0f / l};
}

// Four vertices and six indices per cell of x0..x1, y0..y1 (inclusive, map
// cells), on the world's heights; the diagonal follows the terrain's split.
template <class Coordinates>
formats::SceneDecal decal_cells(std::string_view material, int x0, int y0, int x1, int y1, Coordinates&& coords) {
    // Decal cells are numbered from the middle of the map and may be negative, while world_height
    // and world_normal take grid points from 0; half is added to go from one to the other.
    const int half = static_cast<int>(kSceneCells / 2);
    std::vector<DecalVertexDesc> v;
    formats::SceneDecal d;
    d.material = std::string(material);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // Indices have 16 bits, so one decal can hold at most 16384 cells of four vertices.
            // The road's 3 × 40 cells need 480.
            const auto b = static_cast<std::uint16_t>(v.size());
            // Corners go round the cell: 1 and 2 are on the x + 1 side, 2 and 3 on the y + 1 side.
            // The coordinate functions choose by k and depend on this order.
            const int corners[4][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y + 1}};
            for (int k = 0; k < 4; ++k) {
                const int cx = corners[k][0], cy = corners[k][1];
                DecalVertexDesc p;
                p.x = static_cast<std::int16_t>(cx);
                p.y = static_cast<std::int16_t>(cy);
                p.height = static_cast<float>(world_height(cx + half, cy + half)) / 256.0f;
                p.normal = world_normal(cx + half, cy + half);
                // Runs after position, height and normal are set and fills in what differs between
                // decals: the texture and tile coordinates and the alpha.
                coords(p, k, cx, cy);
                v.push_back(p);
            }
            // An odd cell is split along corners 0 and 2, an even one along 1 and 3, with all
            // triangles turning the same way. The test on the lowest bit also holds for negative
            // sums, as in -3 & 1 = 1.
            const bool odd = ((x + y) & 1) != 0;
            const std::uint16_t order_odd[6] = {0, 2, 1, 0, 3, 2}, order_even[6] = {0, 3, 1, 1, 3, 2};
            for (const auto i : odd ? order_odd : order_even) d.indices.push_back(static_cast<std::uint16_t>(b + i));
        }
    }
    const auto bytes = decal_vertex_bytes(v);
    // The step of 20 is the vertex size that decal_vertex_bytes writes: eight 16-bit words, three
    // normal bytes and a zero byte. Change both together.
    for (std::size_t i = 0; i < bytes.size(); i += 20) {
        formats::DecalVertex r{};
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(i + 20), r.begin());
        d.vertices.push_back(r);
    }
    return d;
}

// Ripples of two waves, stored in green and alpha as 128 ± 14. The factors a and b have to be
// whole numbers for the picture to tile, since each wave then makes whole turns across the width
// and the height.
formats::ImageBuffer normal_map(float a, float b) {
    return picture(32, 32, [&](std::uint32_t x, std::uint32_t y) {
        const float u = static_cast<float>(x) / 32.0f, v = static_cast<float>(y) / 32.0f;
        const float s = std::sin(kTau * (2.0f * u + a * v)), c = std::cos(kTau * (b * u - 3.0f * v));
        return std::array<std::uint8_t, 4>{128, to_byte(128.0f + 14.0f * c), 255, to_byte(128.0f + 14.0f * s)};
    });
}

}  // namespace

// Writes the base, the number of slots and then each slot's name with its reference, in the order
// given. Without a base, the empty optional is passed on to the builder.
std::vector<std::uint8_t> scene_material_resource(std::optional<std::string> base, const std::vector<MaterialSlot>& slots) {
    return datagen::make_resource("MaterialInstance", 0, [&](datagen::CrsBuilder& b) {
        b.ref(base);
        b.i32(static_cast<std::int32_t>(slots.size()));
        for (const auto& [name, value] : slots) b.str(name).ref(value);
        b.i32(0);
    });
}

std::vector<std::uint8_t> scene_image_resource(const formats::ImageBuffer& image) { return make_image_buffer(image); }

formats::ImageBuffer rgba_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    return bgra_image(width, height, rgba);
}

// Asks the colour function for the direction through each texel of the six faces, so a colouring
// that is smooth over directions joins up across the edges. There is one level for each face and
// no smaller ones.
formats::ImageBuffer cube_image(std::uint32_t side, const CubeColour& colour) {
    formats::ImageBuffer image;
    image.width = image.height = side;
    image.cube = 1;
    image.format = formats::ImageFormat::Bgra8;
    for (int face = 0; face < 6; ++face) {
        std::vector<std::uint8_t> level;
        level.reserve(std::size_t{side} * side * 4);
        for (std::uint32_t t = 0; t < side; ++t) {
            for (std::uint32_t s = 0; s < side; ++s) {
                const auto d = datagen::cube_texel_direction(face, s, t, side);
                const Rgb c = colour(d[0], d[1], d[2]);
                // The colour comes as RGB and is stored as BGRA, so red and blue change places.
                level.insert(level.end(), {c[2], c[1], c[0], 255});
            }
        }
        image.levels.push_back(std::move(level));
    }
    return image;
}

formats::ImageBuffer two_colour_cube(std::uint32_t side, Rgb upper, Rgb lower) {
    // A direction exactly on the horizon counts as upper.
    return cube_image(side, [=](float, float, float z) { return z >= 0.0f ? upper : lower; });
}

// The dome is a cube from -1 to 1 around the viewer, with one part, one range and one material. A
// dome without a material is given an empty optional in its material set.
formats::GraphicsMesh sky_dome_mesh(std::optional<std::string> material) {
    std::vector<RigidVertex> v;
    for (int i = 0; i < 8; ++i) {
        RigidVertex r;
        // The bits of i pick the signs of x, y and z: corner 5 is (1, -1, 1).
        r.position = {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
        v.push_back(r);
    }
    // Two triangles for each face, in the order z below, z above, y below, y above, x below, x
    // above. They turn counter-clockwise as seen from inside the cube, where the viewer stands; a
    // new face has to follow suit.
    const std::vector<std::uint16_t> indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                                2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    formats::GraphicsMesh m;
    m.name = std::string(kSkyMesh);
    formats::MeshPart part;
    part.vertices_a = rigid_vertex_bytes(v);
    part.indices_a = index_bytes(indices);
    part.ranges.push_back({0, 8, 0, static_cast<std::uint32_t>(indices.size()), 0, 0});
    m.parts.push_back(std::move(part));
    m.material_sets.push_back({std::move(material)});
    m.vector_1 = {-1, -1, -1};
    m.vector_2 = {1, 1, 1};
    return m;
}

// Packs a vertex into 16 bytes: six words and four bytes. Positions are in steps of 1/48 cell,
// heights of 1/256 and texture coordinates of 1/1024, so u and v have to stay below 32 to fit a
// signed word.
std::vector<std::uint8_t> water_vertex_bytes(std::span<const WaterVertexDesc> vertices) {
    std::vector<std::uint8_t> out;
    out.reserve(vertices.size() * 16);
    for (const auto& w : vertices) {
        put_i16(out, static_cast<std::int32_t>(std::lround(w.x * 48.0f)));
        put_i16(out, static_cast<std::int32_t>(std::lround(w.y * 48.0f)));
        put_i16(out, static_cast<std::int32_t>(std::lround(w.height * 256.0f)));
        put_i16(out, 0);
        put_i16(out, static_cast<std::int32_t>(std::lround(w.u * 1024.0f)));
        put_i16(out, static_cast<std::int32_t>(std::lround(w.v * 1024.0f)));
        out.insert(out.end(), {128, 128, to_byte(w.alpha * 255.0f), 0});
    }
    return out;
}

// Packs a vertex into 20 bytes. The height is scaled to 8.8, while alpha, u, v and the tile
// coordinates are taken as they are, already in stored units.
std::vector<std::uint8_t> decal_vertex_bytes(std::span<const DecalVertexDesc> vertices) {
    std::vector<std::uint8_t> out;
    out.reserve(vertices.size() * 20);
    for (const auto& d : vertices) {
        put_i16(out, d.x);
        put_i16(out, d.y);
        put_i16(out, static_cast<std::int32_t>(std::lround(d.height * 256.0f)));
        put_i16(out, d.alpha);
        put_i16(out, d.u);
        put_i16(out, d.v);
        put_i16(out, d.tile_u);
        put_i16(out, d.tile_v);
        // Maps -1..1 to 0..255 and drops the fraction, so 0 becomes 127 and 1 becomes 255.
        for (float c : d.normal) out.push_back(static_cast<std::uint8_t>(std::clamp((c + 1.0f) * 127.5f, 0.0f, 255.0f)));
        out.push_back(0);
    }
    return out;
}

// The cell ranges are inclusive, so there is one more row and column of vertices than of cells.
// The lake's 20 × 20 cells give 441 vertices and 2400 indices. Neighbouring cells share their
// vertices, unlike those of decal_cells.
GridMesh water_grid(int x0, int y0, int x1, int y1, float height, float cells_per_repeat) {
    std::vector<WaterVertexDesc> v;
    GridMesh g;
    const int w = x1 - x0 + 1;
    for (int y = y0; y <= y1 + 1; ++y) {
        for (int x = x0; x <= x1 + 1; ++x) {
            // Texture coordinates start at 0 in the grid's own corner: with 4 cells to a repeat,
            // the lake's 20 cells run from 0 to 5.
            v.push_back({static_cast<float>(x), static_cast<float>(y), height,
                         static_cast<float>(x - x0) / cells_per_repeat, static_cast<float>(y - y0) / cells_per_repeat, 1.0f});
        }
    }
    for (int y = 0; y <= y1 - y0; ++y) {
        for (int x = 0; x < w; ++x) {
            // A row holds w + 1 vertices, so a + w + 1 lies one row up from a. For the lake's
            // first cell in row 1, a to d are 21, 22, 42 and 43. The indices limit a grid to 65536
            // vertices.
            const auto a = static_cast<std::uint16_t>(y * (w + 1) + x);
            const auto b = static_cast<std::uint16_t>(a + 1), c = static_cast<std::uint16_t>(a + w + 1),
                       d = static_cast<std::uint16_t>(a + w + 2);
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    }
    g.vertex_bytes = water_vertex_bytes(v);
    g.vertex_count = static_cast<std::uint32_t>(v.size());
    return g;
}

std::vector<std::uint8_t> scene_package_bytes() {
    datagen::PkgFile pkg;
    pkg.name = "scene";
    // Every entry goes through this one step, so the names are brought to the same form of key
    // whichever slashes they are written with.
    const auto add = [&](std::string_view name, const std::vector<std::uint8_t>& bytes) {
        std::string key = core::backslashed_name(name);
        datagen::add_entry(pkg, formats::pkg_resource_key(key + ":resource"), bytes);
    };
    // The sky: a gradient of blue above the horizon, flat grey below it.
    add(kSkyMesh, datagen::make_graphics_mesh(sky_dome_mesh(), 1));
    add(kSkyMaterial, scene_material_resource("Materials/Base/Sky.rsc", {{"clear", std::string(kSkyCube)}}));
    add(kSkyCube, scene_image_resource(cube_image(16, [](float, float, float z) {
            // The square root makes the blue change fastest near the horizon: at z = 0.25 it is
            // already halfway to the zenith. Below, -z runs from 0 to 1 and blends from the
            // overcast colour to a darker grey straight down.
            return z >= 0.0f ? mix(kClearHorizon, kClearZenith, std::sqrt(z)) : mix(kOvercast, Rgb{80, 82, 90}, -z);
        })));

    // The normal maps in the "water" slots; the highlight in the first material's.
    add(kRiverMaterial, scene_material_resource("Materials/Base/Water.rsc", {{"water", std::string(kRiverNormals)},
                                                                            {"highlight", std::string(kWaterHighlight)}}));
    add(kLakeMaterial, scene_material_resource("Materials/Base/Water.rsc", {{"water", std::string(kLakeNormals)}}));
    add(kRiverNormals, scene_image_resource(normal_map(1.0f, 2.0f)));
    add(kLakeNormals, scene_image_resource(normal_map(-2.0f, 1.0f)));
    add(kWaterHighlight, scene_image_resource(cube_image(8, [](float x, float y, float z) {
            // A spot around one direction; the 16th power narrows it, so a cosine of 0.9 leaves
            // about 0.19. The negative side is cut to 0 first, since an even power would light a
            // second spot opposite.
            const float g = std::pow(std::max(0.0f, 0.3f * x - 0.5f * y + 0.81f * z), 16.0f);
            // Base and gain add up to 255 in each channel, so the middle of the spot is white.
            return Rgb{to_byte(10 + 245 * g), to_byte(12 + 243 * g), to_byte(15 + 240 * g)};
        })));

    // Decals. Cobbles whose gaps (low alpha) take the snow; a border atlas
    // whose tiles cover fully inside and fade at their edges.
    const std::string road = "Textures/Decals/Cobbles.rsc", tiles = "Textures/Decals/Border.rsc",
                      snow = "Textures/Decals/Snow.rsc", furrows = "Textures/Decals/Furrows.rsc",
                      grass = "Textures/Decals/Grass.rsc", mark = "Textures/Decals/Mark.rsc";
    add(kRoadDecal, scene_material_resource("Materials/Base/TiledDecal.rsc",
                                            {{"diffuse", road}, {"tiles", tiles}, {"snow", snow}}));
    add(kSnowRoadDecal, scene_material_resource("Materials/Base/TiledSnowDecal.rsc",
                                                {{"diffuse", road}, {"tiles", tiles}, {"snow", snow}}));
    add(kFieldDecal, scene_material_resource("Materials/Base/DecalBlend.rsc",
                                             {{"diffuse", furrows}, {"blend", grass}, {"snow", snow}}));
    add(kMarkDecal, scene_material_resource("Materials/Base/Decal.rsc", {{"diffuse", mark}}));
    add(road, scene_image_resource(picture(16, 16, [](std::uint32_t x, std::uint32_t y) {
            // One texel in 8 is a gap, both ways. The 16 texels hold two whole stones a side with
            // shades 110 and 122 in turn, so the picture repeats without a seam.
            const bool gap = x % 8 == 0 || y % 8 == 0;
            const auto shade = static_cast<std::uint8_t>(110 + 12 * ((x / 8 + y / 8) % 2));
            return gap ? std::array<std::uint8_t, 4>{70, 60, 50, 40}
                       : std::array<std::uint8_t, 4>{shade, static_cast<std::uint8_t>(shade - 15), static_cast<std::uint8_t>(shade - 35), 255};
        })));
    add(tiles, scene_image_resource(picture(64, 64, [](std::uint32_t x, std::uint32_t y) {
            // The atlas has 8 × 8 tiles of 8 texels. The distance to the nearest edge of the tile
            // sets green: 0 on the outer ring, 128 on the next and 255 on the inner 4 × 4.
            const std::uint32_t ex = std::min(x % 8, 7 - x % 8), ey = std::min(y % 8, 7 - y % 8);
            const std::uint8_t g = std::min(ex, ey) >= 2 ? 255 : std::min(ex, ey) == 1 ? 128 : 0;
            return std::array<std::uint8_t, 4>{0, g, 0, 255};
        })));
    add(snow, scene_image_resource(picture(4, 4, [](std::uint32_t, std::uint32_t) {
            return std::array<std::uint8_t, 4>{240, 245, 250, 255};
        })));
    add(furrows, scene_image_resource(picture(32, 32, [](std::uint32_t x, std::uint32_t) {
            return x % 4 < 2 ? std::array<std::uint8_t, 4>{105, 80, 50, 210} : std::array<std::uint8_t, 4>{140, 110, 70, 170};
        })));
    add(grass, scene_image_resource(picture(16, 16, [](std::uint32_t x, std::uint32_t y) {
            const std::uint32_t e = std::min({x, 15 - x, y, 15 - y});
            // Alpha rises by 64 a texel from the picture's edge. The limit matters at the fourth
            // texel, where 256 would turn into 0 in a byte.
            return std::array<std::uint8_t, 4>{80, 125, 55, static_cast<std::uint8_t>(std::min<std::uint32_t>(255, e * 64))};
        })));
    add(mark, scene_image_resource(picture(16, 16, [](std::uint32_t x, std::uint32_t y) {
            // 7.5 is the middle of 16 texels, so the disc of radius 7 is symmetric.
            const float dx = static_cast<float>(x) - 7.5f, dy = static_cast<float>(y) - 7.5f;
            return std::array<std::uint8_t, 4>{200, 70, 40, static_cast<std::uint8_t>(dx * dx + dy * dy < 49.0f ? 255 : 0)};
        })));

    return datagen::write_package(pkg);
}

// Mounts the package from memory after a pass through the writer and the header parser, so the
// index resolves names as it would for a package on disk.
formats::ResourceIndex scene_package() {
    formats::ResourceIndex index;
    auto parsed = formats::pkg_parse_header(scene_package_bytes());
    HM_ASSERT(parsed.has_value(), "the scene package reads back");
    formats::pkg_mount(index, std::move(*parsed));
    return index;
}

formats::SceneContent scene_world() {
    formats::SceneContent c;
    const int n = static_cast<int>(kSceneCells);
    c.size = n;
    for (int gy = 0; gy <= n; ++gy) {
        // Heights below zero are stored as their 16-bit two's complement: the lake floor of -744
        // becomes 64792, so a reader has to take the words as signed.
        for (int gx = 0; gx <= n; ++gx) c.heights.push_back(static_cast<std::uint16_t>(world_height(gx, gy)));
    }
    // The strip spans the map's width and rows -12 to -5, which covers the channel from -11.5 to
    // -4.5. The lake's rectangle likewise encloses its basin; the ground hides the water beyond
    // the shore.
    const GridMesh river = water_grid(-n / 2, -12, n / 2 - 1, -5, kSceneWaterHeight, 4.0f);
    const GridMesh lake = water_grid(-22, 0, -3, 19, kSceneWaterHeight, 4.0f);
    for (const auto* g : {&river, &lake}) {
        for (std::size_t i = 0; i < g->vertex_bytes.size(); i += 16) {
            formats::WaterVertex v{};
            std::copy(g->vertex_bytes.begin() + static_cast<std::ptrdiff_t>(i),
                      g->vertex_bytes.begin() + static_cast<std::ptrdiff_t>(i + 16), v.begin());
            c.water_vertices.push_back(v);
        }
        // The lake's indices are appended unchanged and still count from its own first vertex. The
        // first vertex stored in its list entry below makes up the difference.
        c.water_indices.insert(c.water_indices.end(), g->indices.begin(), g->indices.end());
    }
    c.water_material_1 = std::string(kRiverMaterial);
    c.water_material_2 = std::string(kLakeMaterial);
    const auto words = [](std::size_t first_index, std::size_t first_vertex, std::size_t vertices, std::size_t indices) {
        return std::array<std::uint32_t, 4>{static_cast<std::uint32_t>(first_index), static_cast<std::uint32_t>(first_vertex),
                                            static_cast<std::uint32_t>(vertices), static_cast<std::uint32_t>(indices)};
    };
    c.water_list_1.push_back(words(0, 0, river.vertex_count, river.indices.size()));
    // The lake begins where the river ends, in both indices and vertices, so this has to match the
    // order of the loop above.
    c.water_list_2.push_back(words(river.indices.size(), river.vertex_count, lake.vertex_count, lake.indices.size()));

    // A road crossing the river, in the inner half of the atlas's tile 0.
    c.decals.push_back(decal_cells(kRoadDecal, 4, -20, 6, 19, [](DecalVertexDesc& p, int k, int cx, int cy) {
        p.u = static_cast<std::int16_t>(cx * 16);
        p.v = static_cast<std::int16_t>(cy * 16);
        // 128 to 384 is the middle half of a tile 512 wide, clear of the faded edges. Each cell
        // spans it anew, which works because decal cells do not share vertices.
        p.tile_u = static_cast<std::int16_t>(k == 1 || k == 2 ? 384 : 128);
        p.tile_v = static_cast<std::int16_t>(k >= 2 ? 384 : 128);
    }));
    // A field: one stretch of its texture over the whole rectangle.
    c.decals.push_back(decal_cells(kFieldDecal, 10, -26, 21, -15, [](DecalVertexDesc& p, int, int cx, int cy) {
        // The corners run from 10 to 22, so the 12 cells cover 0 to 4096. Multiplying before
        // dividing keeps the precision: cx = 11 gives 341, whereas dividing first would give 0 for
        // most corners.
        p.u = static_cast<std::int16_t>((cx - 10) * 4096 / 12);
        p.v = static_cast<std::int16_t>((cy + 26) * 4096 / 12);
    }));
    // A mark reaching from the shore into the lake, its alpha fading out.
    c.decals.push_back(decal_cells(kMarkDecal, -7, 6, 0, 13, [](DecalVertexDesc& p, int, int cx, int cy) {
        p.u = static_cast<std::int16_t>((cx + 7) * 4096 / 8);
        p.v = static_cast<std::int16_t>((cy - 6) * 4096 / 8);
        // Corners at cx = 1 get 96 and the others 255, so the fade lies within the last column of
        // cells.
        p.alpha = static_cast<std::int16_t>(cx >= 1 ? 96 : 255);
    }));
    c.version = 6;
    return c;
}

}  // namespace hm::testkit
