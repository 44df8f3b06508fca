// The road builders on screen: a small network of roads (a crossing, a bend,
// a dead end and a square), a building site's blended decal turned by 30
// degrees and a ring around a spot, drawn on a gentle slope at 1280 × 800
// against their reference picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../platform/test_support.hpp"
#include "readback_support.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/road_decals.hpp"
#include "hm/app/view/world.hpp"
#include "hm/terrain/mesh/mesh.hpp"
#include "hm/testkit/picture.hpp"
#include "hm/testkit/scene_package.hpp"

namespace hm::app::road_picture_tests {
namespace {

constexpr std::uint32_t kCells = 64;
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

// A slope rising gently to the north-east with a soft swell, in 8.8.
std::int16_t slope(int x, int y) {
    const double h = 0.04 * (x + y) + 0.8 * std::sin(x * 0.15) * std::cos(y * 0.11);
    return static_cast<std::int16_t>(std::lround(h * 256.0));
}

terrain::HeightField field() {
    terrain::HeightField f{{}, kCells + 1};
    for (std::uint32_t y = 0; y <= kCells; ++y)
        for (std::uint32_t x = 0; x <= kCells; ++x) f.heights.push_back(slope(static_cast<int>(x), static_cast<int>(y)));
    return f;
}

TerrainScene ground(const terrain::HeightField& f) {
    TerrainScene s = testing::terrain_mesh_scene(f, kCells);
    for (std::uint32_t i = 0; i < kCells * kCells; ++i) s.transition_texels.insert(s.transition_texels.end(), {0, 0, 255, 0});
    const auto one = [](std::array<std::uint8_t, 3> c) {
        return testkit::rgba_image(1, 1, std::vector<std::uint8_t>{c[0], c[1], c[2], 255});
    };
    s.grass = one({92, 140, 60});
    s.dirt = one({150, 110, 70});
    s.snow = one({240, 240, 240});
    s.rock = one({110, 110, 105});
    s.heights = f.heights;
    s.size = kCells;
    return s;
}

// Roads of material 0 on the kCells grid: an east-west road crossed by a
// north-south one, a bend off the crossing ending in a dead end, and a 3 × 3
// square.
RoadGrid network() {
    RoadGrid g;
    g.width = kCells;
    g.cells.assign(std::size_t{kCells} * kCells * 2, 0);
    for (std::size_t i = 0; i < g.cells.size(); i += 2) g.cells[i] = kNoRoad;
    const auto road = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * kCells + static_cast<std::size_t>(x)) * 2;
        g.cells[at] = 0;
        g.cells[at + 1] = 255;
    };
    for (int x = 14; x <= 50; ++x) road(x, 32);
    for (int y = 20; y <= 46; ++y) road(32, y);
    for (int y = 33; y <= 40; ++y) road(42, y);
    for (int x = 43; x <= 47; ++x) road(x, 40);
    for (int y = 26; y <= 28; ++y)
        for (int x = 22; x <= 24; ++x) road(x, y);
    for (int x = 25; x <= 31; ++x) road(x, 27);
    return g;
}

// The site decal of a building: a blended rectangle over its footprint,
// turned as the building is.
DecalRect site() {
    DecalRect r;
    r.material = std::string(testkit::kFieldDecal);
    r.min_cell = {35, 35};
    r.max_cell = {40, 39};
    r.rotation = 30.0f;
    r.tiled = false;
    return r;
}

// A work-area ring of radius 6 around a cell: the annulus 4..8.
DecalRect ring() {
    DecalRect r;
    r.material = std::string(testkit::kMarkDecal);
    r.min_cell = {18, 36};
    r.max_cell = {30, 48};
    r.annulus = true;
    r.inner_radius = 4;
    r.outer_radius = 8;
    r.tiled = false;
    return r;
}

Lighting afternoon() {
    Lighting l;
    l.sun_dir = {0.45f, 0.35f, -0.82f};
    l.light_colour = {0.9f, 0.85f, 0.75f};
    l.ambient_colour = {0.35f, 0.38f, 0.45f};
    l.fog_colour = {0.7f, 0.75f, 0.8f};
    l.fog_max = 0.4f;
    l.fog_start = 80.0f;
    l.fog_end = 240.0f;
    return l;
}

struct Parts {
    bool roads = true, site = true, ring = true;
};

std::vector<std::uint8_t> draw(const Parts& parts) {
    RendererConfig config;
    config.shader_detail = 0;
    config.multisample = 0;
    auto r = create_renderer({kWidth, kHeight}, config);
    const auto index = testkit::scene_package();
    const terrain::HeightField f = field();
    WorldView view = world_view_new(ground(f), OrbitCamera{0, 0, 20, -45, 55}, afternoon());
    view.scene_geometry = SceneGeometryView{};
    auto& decals = view.scene_geometry->decals;
    DecalCache cache;
    if (parts.roads) decals = build_road_decal_mesh(index, network(), f, {std::string(testkit::kRoadDecal)}, cache);
    const auto add = [&](const DecalRect& rect) {
        for (DecalGeometry& mesh : build_road_decal_quads(rect, f, static_cast<std::int32_t>(kCells), 0))
            if (auto d = build_scene_decals(index, rect.material, std::move(mesh.vertex_bytes), mesh.indices, cache))
                decals.push_back(std::move(*d));
    };
    if (parts.site) add(site());
    if (parts.ring) add(ring());
    set_scene(*r, view);
    FrameParams params;
    params.camera = camera_view_globals(view, static_cast<float>(kWidth) / static_cast<float>(kHeight), 0.0f);
    return capture_frame(*r, params);
}

class RoadNetworkPicture : public ::testing::Test {
protected:
    testing::ScopedEnv env{};
};

TEST_F(RoadNetworkPicture, RoadsASiteDecalAndARingMatchTheirReference) {
    const auto px = draw({});
    ASSERT_EQ(px.size(), std::size_t{kWidth} * kHeight * 4);
    const std::filesystem::path reference = std::filesystem::path(HM_TEST_DATA_DIR) / "road_network.png";
    const std::size_t off = testkit::pixels_off_reference(px, kWidth, kHeight, reference, "road_network.actual.png");
    EXPECT_LE(off, testkit::pixels_allowed_off(px.size())) << off << " pixels differ; see road_network.actual.png";

    // Each part shows: leaving one out moves well over the allowed share.
    const std::vector<std::pair<const char*, Parts>> without = {
        {"no roads", {false, true, true}}, {"no site decal", {true, false, true}}, {"no ring", {true, true, false}}};
    const auto want = testkit::read_picture(reference);
    for (const auto& [name, parts] : without) {
        const auto other = draw(parts);
        EXPECT_GT(testkit::pixels_off(other, kWidth, kHeight, want), testkit::pixels_allowed_off(other.size())) << name;
    }
}

}  // namespace
}  // namespace hm::app::road_picture_tests
