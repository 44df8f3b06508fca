// The markers over the town: the selection outline (its geometry from
// highlight meshes, poses and footprints, its stencil pass), the cell
// overlay and the status icons, each checked by what it records and by the
// pixels it draws, and a reference picture of them together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../platform/test_support.hpp"
#include "readback_support.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/cell_overlay.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/highlight.hpp"
#include "hm/app/gfx/model_assets.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/status_icons.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/view/town_icons.hpp"
#include "hm/app/view/town_models.hpp"
#include "hm/app/view/world.hpp"
#include "hm/formats/world/animation.hpp"
#include "hm/game/model/town.hpp"
#include "hm/terrain/mesh/mesh.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/markers.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/picture.hpp"
#include "hm/testkit/town_view.hpp"

namespace hm::app::marker_tests {
namespace {

using gfx::Vec3;
using Rgb = std::array<int, 3>;

// Compared through near_rgb and not for equality: 0.99 × 255 = 252.45 and 0.3 × 255 = 76.5 fall
// between bytes, so a drawn outline may sit a step away from these values.
constexpr Rgb kOutline{252, 204, 76};  // (0.99, 0.8, 0.3) in bytes

// ---- geometry helpers ----

Vec3 mask_vertex(const std::vector<float>& mask, std::size_t i) {
    // i counts vertices, not floats: vertex 4 starts at float 12. Nothing checks the range, so the
    // list's size has to be known before a vertex is read.
    return {mask[3 * i], mask[3 * i + 1], mask[3 * i + 2]};
}

// Each axis is a separate non-fatal check, so one failing corner reports all of its wrong
// coordinates under the same label. The default tolerance suits values that are small multiples of
// powers of two; rotated points pass a wider one.
void expect_near(Vec3 got, Vec3 want, const char* what, float eps = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, eps) << what;
    EXPECT_NEAR(got.y, want.y, eps) << what;
    EXPECT_NEAR(got.z, want.z, eps) << what;
}

// A flat height field (size + 1 points a side) with optional raised rows.
terrain::HeightField heights_of(std::uint32_t cells, std::int16_t level = 0) {
    // The second member counts points, one more than the cells: 32 cells give 33 × 33 = 1089
    // samples, indexed as y * 33 + x. Samples are in 1/256 of a world unit, so a level of 256 is
    // ground one unit high.
    return {std::vector<std::int16_t>(std::size_t{cells + 1} * (cells + 1), level), cells + 1};
}

// ---- a world to draw ----

// The height field as a world's terrain, grass with full ambient light
// except where `road` marks a cell as dirt.
TerrainScene terrain_of(const terrain::HeightField& field, const std::vector<std::pair<int, int>>& road = {}) {
    // The field counts points and the scene counts cells, hence the 1 taken off here. Passing the
    // point count on as the cell count would shift every row of the per-cell data below.
    const std::uint32_t cells = field.size - 1;
    TerrainScene s = testing::terrain_mesh_scene(field, cells);
    // Four bytes a cell, row by row: byte 2 at 255 is the full ambient light and byte 0 at 255
    // marks dirt. On a map 32 wide, the road cell (17, 3) sets byte (3 × 32 + 17) × 4 = 452. Road
    // cells have to lie on the map, because the index is not checked.
    s.transition_texels.assign(std::size_t{cells} * cells * 4, 0);
    for (std::size_t i = 0; i < s.transition_texels.size(); i += 4) s.transition_texels[i + 2] = 255;
    for (const auto& [x, y] : road) s.transition_texels[(std::size_t(y) * cells + std::size_t(x)) * 4] = 255;
    // One texel for each kind of ground gives it the same colour whatever the texture coordinate,
    // so a pixel that changes between two captures changed because of a marker and not because of
    // the ground's pattern.
    s.grass = testing::one_bgra_pixel({80, 130, 60});
    s.dirt = testing::one_bgra_pixel({130, 105, 75});
    s.snow = testing::one_bgra_pixel({250, 250, 250});
    s.rock = testing::one_bgra_pixel({110, 110, 110});
    s.heights = field.heights;
    s.size = cells;
    return s;
}

// The sun direction has length 1 (0.09 + 0.16 + 0.75). Fog has a maximum of 0 and begins 100000
// units away, far behind everything these cameras look at, so distance does not shift the colours
// that the tests compare.
Lighting plain_light() {
    Lighting l;
    l.sun_dir = {0.3f, 0.4f, -0.8660254f};
    l.light_colour = {0.8f, 0.78f, 0.7f};
    l.ambient_colour = {0.35f, 0.38f, 0.45f};
    l.fog_colour = {0.6f, 0.7f, 0.85f};
    l.fog_max = 0.0f;
    l.fog_start = 100000.0f;
    l.fog_end = 200000.0f;
    return l;
}

// The multisample value is a setting and not a number of samples: 0 is used for the exact pixel
// checks, where blended edges would blur the outline's band, and 3 turns out as four samples in
// the antialiasing test below.
RendererConfig plain_config(std::int32_t multisample = 0) {
    RendererConfig c;
    c.shader_detail = 0;
    c.multisample = multisample;
    return c;
}

// Looking straight down at (x, y) from `height` with a 60-degree field.
CameraGlobals from_above(const WorldView& view, float x, float y, float height, const GpuRenderer& r) {
    // The aspect comes from the renderer's own surface, the same size that pixel_of scales by. A
    // camera made for one renderer and probed with another would give the wrong pixels.
    const float aspect = static_cast<float>(r.surface_size.width) / static_cast<float>(r.surface_size.height);
    return cinematic_view_globals(view, {x, y, height}, {x, y, 0}, 60, aspect, 0);
}

// The view is uploaded again on every call, so a test can change its lists between two draws and
// compare the captures. The result holds four bytes a pixel, rows from the top, which is the
// layout rgb_at expects.
std::vector<std::uint8_t> draw(GpuRenderer& r, const WorldView& view, const CameraGlobals& camera) {
    set_scene(r, view);
    FrameParams params;
    params.camera = camera;
    return capture_frame(r, params);
}

// The pixel (column, row from the top) that a world point falls in.
std::pair<int, int> pixel_of(const CameraGlobals& c, Vec3 p, const GpuRenderer& r) {
    // Projects the point, divides by w and maps -1 .. 1 to pixels, with y turned over because rows
    // count downward: on a surface 128 high, a projected y of 0.5 gives (1 - 0.5) × 0.5 × 128 =
    // row 32. The point must lie in front of the camera, and the result is not clamped to the
    // surface.
    const gfx::Vec4 q = c.view_proj * gfx::Vec4{p.x, p.y, p.z, 1.0f};
    const float w = static_cast<float>(r.surface_size.width), h = static_cast<float>(r.surface_size.height);
    return {static_cast<int>(std::floor((q.x / q.w + 1.0f) * 0.5f * w)),
            static_cast<int>(std::floor((1.0f - q.y / q.w) * 0.5f * h))};
}

// Rows are packed without padding and the alpha byte is left out. On a surface 128 wide, pixel (2,
// 1) starts at byte (128 + 2) × 4 = 520. A negative coordinate would turn into a huge index, so x
// and y must be on the surface.
Rgb rgb_at(const std::vector<std::uint8_t>& px, const GpuRenderer& r, int x, int y) {
    const std::size_t i = (std::size_t(y) * r.surface_size.width + std::size_t(x)) * 4;
    return {px[i], px[i + 1], px[i + 2]};
}

// The tolerance holds for each channel on its own and the differences are not added up: with 2,
// {254, 202, 78} still counts as kOutline, while {255, 204, 76} does not, since its red is 3 away.
bool near_rgb(Rgb got, Rgb want, int tolerance = 2) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(got[c] - want[c]) > tolerance) return false;
    }
    return true;
}

// The search goes on one character after each hit, so overlapping matches count separately. The
// log tests rely on the exact number to tell a warning given once from one repeated at every
// update.
std::size_t occurrences(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

std::string text(Rgb c) { return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]); }

class Markers : public ::testing::Test {
protected:
    // A member of the fixture, so it is set up before each test's body and outlives it: the
    // renderer a test creates as a local is destroyed first.
    testing::ScopedEnv env{};
};

// ---- the selection outline's geometry ----

TEST(HighlightGeometry, ASegmentBecomesTheSixVerticesOfItsQuad) {
    std::vector<float> edge;
    add_highlight_edge(edge, {1, 2, 3}, {4, 5, 6});
    // Each vertex is eight floats: its own end, a side of 1 or -1, the other end, and a 0. The
    // first is {1, 2, 3, 1, 4, 5, 6, 0}. The two triangles repeat the vertices (first end, 1) and
    // (second end, 1), which makes six from four corners. The values are copied and not computed,
    // so they can be compared for equality.
    const std::vector<float> want = {
        1, 2, 3, 1, 4, 5, 6, 0, 1, 2, 3, -1, 4, 5, 6, 0, 4, 5, 6, 1, 1, 2, 3, 0,
        1, 2, 3, 1, 4, 5, 6, 0, 4, 5, 6, 1, 1, 2, 3, 0, 4, 5, 6, -1, 1, 2, 3, 0,
    };
    EXPECT_EQ(edge, want);
}

// A footprint's outline on the terrain: 2·(w + h) segments of 6 vertices
// and 2·w·h mask triangles along the terrain's own diagonals. The height
// field is larger than the town (40 cells against 32), centred on it, and
// raised at grid point (x + 4, y + 4) = 1.5 × (x + 2y) units.
TEST(HighlightGeometry, AFootprintIsOutlinedOnTheTerrainItStandsOn) {
    terrain::HeightField field = heights_of(40);
    for (std::uint32_t y = 0; y <= 40; ++y) {
        for (std::uint32_t x = 0; x <= 40; ++x) {
            const int gx = static_cast<int>(x) - 4, gy = static_cast<int>(y) - 4;
            // A step of 48 raw units, or 0.1875 in the world, for each x and twice that for each
            // y, so swapped axes give other heights. Grid point (5, 7) gets 48 × 19 = 912, that is
            // 3.5625 units. The division is exact for negative points too, and the largest value,
            // 48 × 108 = 5184, fits 16 bits.
            field.heights[y * 41 + x] = static_cast<std::int16_t>(384 * (gx + 2 * gy) / 8);
        }
    }
    // The expected world position of a town grid point: the 32-cell town is centred on the origin,
    // so 16 comes off each coordinate and (5, 7) stands at (-11, -9). Its height is read from
    // field point (9, 11), four further on each axis.
    const auto corner = [](int x, int y) {
        return Vec3{static_cast<float>(x - 16), static_cast<float>(y - 16),
                    static_cast<float>(384 * (x + 2 * y) / 8) / 256.0f};
    };
    struct Case {
        std::int32_t x, y, w, h;
    };
    // The first cells have coordinate sums 12, 13, 22 and 5, so both ways of splitting a cell are
    // met, for single cells as well as for larger footprints.
    for (const Case c : {Case{5, 7, 1, 1}, Case{6, 7, 1, 1}, Case{10, 12, 3, 2}, Case{2, 3, 2, 4}}) {
        std::vector<float> mask, edge;
        add_footprint_outline(field, 32, c.x, c.y, c.w, c.h, mask, edge);
        const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) + " at " + std::to_string(c.x);
        // For the 3 × 2 footprint that is 10 segments, 60 vertices and 480 floats of edge, and 12
        // triangles or 108 floats of mask. Interior cell borders add no segments.
        EXPECT_EQ(edge.size(), std::size_t(2 * (c.w + c.h) * 6 * 8)) << what;
        ASSERT_EQ(mask.size(), std::size_t(2 * c.w * c.h * 3 * 3)) << what;
        // The first segment runs along the bottom row from the first corner.
        expect_near({edge[0], edge[1], edge[2]}, corner(c.x, c.y), what.c_str());
        expect_near({edge[4], edge[5], edge[6]}, corner(c.x + 1, c.y), what.c_str());
        // The first cell's two triangles, split as its parity says.
        const Vec3 c0 = corner(c.x, c.y), c1 = corner(c.x + 1, c.y), c2 = corner(c.x, c.y + 1),
                   c3 = corner(c.x + 1, c.y + 1);
        // An even sum of coordinates splits the cell from c1 to c2, an odd one from c0 to c3. On
        // uneven ground the other diagonal would leave parts of the mask above or below the
        // terrain. This field is a plane, where both splits cover the same surface, so the order
        // of the vertices is what tells them apart.
        const std::vector<Vec3> want = ((c.x + c.y) & 1) == 0 ? std::vector<Vec3>{c0, c2, c1, c1, c2, c3}
                                                               : std::vector<Vec3>{c0, c3, c1, c0, c2, c3};
        for (std::size_t i = 0; i < 6; ++i) expect_near(mask_vertex(mask, i), want[i], what.c_str());
    }
    // A footprint wider than the whole terrain is no building: nothing.
    std::vector<float> mask, edge;
    // With a width of 2^30 and a height of 2, 2·w·h is 2^32, which wraps to 0 in 32 bits. The
    // footprint has to be refused by its size, before such a product is relied on.
    add_footprint_outline(field, 32, 0, 0, 1 << 30, 2, mask, edge);
    EXPECT_TRUE(mask.empty() && edge.empty());
}

TEST(HighlightGeometry, PointsFollowTheirBonesAndTheWorldMatrix) {
    HighlightPose pose;
    // The matrix keeps its translation in elements 12 to 14. The linear part stays as the default,
    // so the expected points are the bone's result plus (10, 20, 30).
    pose.world.m[12] = 10;  // placed at (10, 20, 30)
    pose.world.m[13] = 20;
    pose.world.m[14] = 30;
    // Bone 0 raises by 1; bone 1 turns half a turn about z.
    pose.bones = {{{0, 0, 0, 1}, {0, 0, 1}}, {{0, 0, 1, 0}, {0, 0, 0}}};
    // Both lists hold the same transforms, so the rigid and the skinned rows below differ by their
    // rules for bones and weights and not by their data.
    pose.skin = pose.bones;
    struct Case {
        const char* what;
        Vec3 got, want;
    };
    // Weights are shares of 255 and are not divided by their sum. With two at full, bone 0 gives
    // (1, 2, 4) and bone 1 gives (-1, -2, 3), which add to (0, 0, 7) and land at (10, 20, 37). A
    // missing bone differs by path: a rigid point keeps its place in the model, while a skinned
    // influence drops out, down to the model's origin when none is left.
    const Case cases[] = {
        {"a rigid point on bone 0", highlight_rigid_to_world(pose, 0, {1, 2, 3}), {11, 22, 34}},
        {"a rigid point on bone 1", highlight_rigid_to_world(pose, 1, {1, 2, 3}), {9, 18, 33}},
        {"a rigid bone past the pose", highlight_rigid_to_world(pose, 7, {1, 2, 3}), {11, 22, 33}},
        {"two full influences add",
         highlight_skinned_to_world(pose, {0, 1, 0, 0}, {255, 255, 0, 0}, {1, 2, 3}), {10, 20, 37}},
        {"a skinned influence past the pose adds nothing",
         highlight_skinned_to_world(pose, {9, 0, 0, 0}, {255, 255, 0, 0}, {1, 2, 3}), {11, 22, 34}},
        {"all weights 0: the model's origin",
         highlight_skinned_to_world(pose, {0, 1, 0, 0}, {0, 0, 0, 0}, {1, 2, 3}), {10, 20, 30}},
        {"no bones: rigid is the identity",
         highlight_rigid_to_world(HighlightPose{{}, {}, pose.world}, 0, {1, 2, 3}), {11, 22, 33}},
        {"no bones: skinned is the origin",
         highlight_skinned_to_world(HighlightPose{{}, {}, pose.world}, {0, 0, 0, 0}, {255, 0, 0, 0}, {1, 2, 3}), {10, 20, 30}},
    };
    for (const Case& c : cases) expect_near(c.got, c.want, c.what);
}

// Sub-meshes whose reads would leave their stores are left out whole, and
// the walk goes on with the next; so are those that do not hold whole
// triangles or quads.
TEST(HighlightGeometry, ASubMeshOutsideItsStoreIsLeftOutWhole) {
    const std::array<float, 3> tri[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::pair<std::array<float, 3>, std::array<float, 3>> seg[] = {{{0, 0, 0}, {0, 0, 1}}};
    struct Case {
        const char* what;
        std::int32_t base, first, count;
        std::uint32_t bone;
    };
    // Each row breaks one bound against a store of three indices and three vertices. First index 1
    // with count 3 would read index 3; base 1 would turn index 2 into vertex 3; base 0x7FFFFFFF
    // overflows 32 bits once an index is added. The top bit of the bone selects the skinned store.
    const Case bad[] = {
        {"indices past the array", 0, 1, 3, 0},
        {"a negative first index", 0, -3, 3, 0},
        {"a negative count", 0, 0, -3, 0},
        {"a base past the vertices", 1, 0, 3, 0},
        {"a base below the first vertex", -1, 0, 3, 0},
        {"a base that wraps", 0x7FFFFFFF, 0, 3, 0},
        {"not whole triangles", 0, 0, 2, 0},
        {"the skinned store, which is empty", 0, 0, 3, 0x80000000u},
    };
    for (const Case& c : bad) {
        testkit::HighlightGeometry g;
        // The broken sub-mesh goes in before the good triangle and segment, so finding the good
        // ones in the output shows that the walk went past it and did not stop there.
        g.mask_sub_mesh(c.base, c.first, c.count, c.bone).rigid_mask(tri).rigid_edges(seg);
        // Edges come in quads of six vertices, so a count of 3 becomes 6 here. Left at 3, each row
        // would be refused for its count and its own fault would go untested.
        g.edge_sub_mesh(c.base, c.first, c.count == 3 ? 6 : c.count, c.bone);
        std::vector<float> mask, edge;
        add_highlight_geometry(g.reference(), HighlightPose{}, mask, edge);
        EXPECT_EQ(mask.size(), 3u * kMaskVertexFloats) << c.what << ": only the good triangle";
        EXPECT_EQ(edge.size(), 6u * kEdgeVertexFloats) << c.what << ": only the good quad";
    }
    // A mesh whose sub-meshes all walk the same indices stops at the budget.
    testkit::HighlightGeometry g;
    g.rigid_mask(tri);
    // Together with the triangle's own sub-mesh this makes 101 that reuse the same three indices,
    // and all are emitted: 303 vertices from three stored ones. The last sub-mesh, whose count
    // alone is the whole budget, adds nothing.
    for (int i = 0; i < 100; ++i) g.mask_sub_mesh(0, 0, 3, 0);
    g.mask_sub_mesh(0, 0, static_cast<std::int32_t>(kHighlightVertexBudget), 0);
    std::vector<float> mask, edge;
    add_highlight_geometry(g.reference(), HighlightPose{}, mask, edge);
    EXPECT_EQ(mask.size(), 101u * 3 * kMaskVertexFloats);
}

// Everything from the colon on is cut and backslashes become slashes, which gives the form that
// the highlight cache uses as its key. A name with nothing before the colon comes out empty.
TEST(HighlightGeometry, TemplateNamesLoseTheirObjectAndBackSlashes) {
    EXPECT_EQ(highlight_template_name("Template\\House.rsc:resource"), "Template/House.rsc");
    EXPECT_EQ(highlight_template_name("Template/Citizen.rsc"), "Template/Citizen.rsc");
    EXPECT_EQ(highlight_template_name(":x"), "");
}

// ---- highlights of the test town ----

// A person's outline: a skinned triangle at the top of the strip's tip
// bone, a rigid triangle on its root, and a skinned segment up the strip.
formats::HighlightReference person_highlight() {
    // A corner is a position, four bone indices and four weights out of 255. Here bone 1 carries
    // the full weight, so the whole triangle moves with the strip's tip.
    const testkit::HighlightCorner top[] = {
        {{0, 0, 2}, {1, 0, 0, 0}, {255, 0, 0, 0}},
        {{0.5f, 0, 2}, {1, 0, 0, 0}, {255, 0, 0, 0}},
        {{0, 0.5f, 2}, {1, 0, 0, 0}, {255, 0, 0, 0}},
    };
    const std::array<float, 3> foot[] = {{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}};
    const std::pair<testkit::HighlightCorner, testkit::HighlightCorner> up[] = {
        {{{0, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 0}}, {{0, 0, 2}, {1, 0, 0, 0}, {255, 0, 0, 0}}}};
    testkit::HighlightGeometry g;
    // The skinned triangle comes first in the mask and the rigid one second. The tests below count
    // on it: vertices 0 to 2 are the tip and 3 to 5 the foot.
    g.skinned_mask(top).rigid_mask(foot).skinned_edges(up);
    return g.reference();
}

// This pose brings the strip's tip from height 2 down to 1 and one unit toward -y, so the height
// of a single vertex tells the rest pose from the bent one.
std::vector<formats::PoseTransform> bent() { return testkit::strip_bent_pose(90); }

// Bones keep their order and the four rotation components theirs, since the two types differ only
// in how the fields are declared.
std::vector<core::PoseTransform> as_core(const std::vector<formats::PoseTransform>& pose) {
    std::vector<core::PoseTransform> out;
    for (const auto& p : pose) {
        out.push_back({{p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]},
                       {p.translation[0], p.translation[1], p.translation[2]}});
    }
    return out;
}

// The markers town with a mill (entity 18, the person's mesh, playing a
// two-frame clip from rest to bent) and the package with the citizens' and
// the mill's highlights (men only: the women's cell is empty) and a boneless
// box.
struct HighlightTown {
    // The order of these members matters: heights is copied from sim's terrain, so sim has to be
    // declared, and so built, before it. Being a copy, heights can be reshaped by a test without
    // touching the terrain in sim.
    sim::SimState sim = testkit::markers_town_state();
    formats::ResourceIndex index = testkit::markers_town_package();
    terrain::HeightField heights = *sim.terrain;
    // Lives as long as the town object, so several builds in one test share what was read,
    // including lookups that failed.
    HighlightCache cache;
    // These are positions in the placed list, and the constructor appends the mill first and the
    // crate second. They hold only while the base town places exactly 18 entities; a change there
    // has to be followed here.
    static constexpr std::uint64_t kMill = 18;
    static constexpr std::uint64_t kCrate = 19;

    HighlightTown() {
        game::Town& town = *sim.town;
        game::EntityTemplate mill;
        mill.key = "Template\\Mill.rsc:resource";
        game::ModelPart m;
        m.variants.resize(1);
        m.variants[0].models = {std::string("Models/Man.rsc")};
        mill.model = m;
        formats::Animation clip;
        // Frame 0 is the rest pose and frame 1 the bent one. At one frame a second the clip
        // reaches its last frame, range_end, after one second.
        clip.frames = {testkit::strip_bent_pose(0), bent()};
        clip.bones = 2;
        clip.float_2 = 1.0f;  // one frame a second
        clip.float_3 = 1.0f;
        clip.range_end = 1;
        auto group = std::make_shared<formats::AnimationGroup>();
        group->animations = {clip};
        auto data = std::make_shared<game::AnimationGroupData>();
        data->group = group;
        mill.variant_animations = {data};
        town.templates.push_back(mill);
        game::PlacedEntity p;
        // Taken after the push, so it points at the template just added. The same holds for the
        // crate below.
        p.template_index = town.templates.size() - 1;
        p.model = 0;
        p.position = {5, 6, 0};
        town.placed.push_back(p);
        game::EntityTemplate crate;
        crate.key = "Template\\Crate.rsc:resource";
        // m and p are used again once the mill's template and placement have been stored. Only
        // what differs is set: the crate keeps variant count 1 and model 0 from them.
        m.variants[0].models = {std::string("Models/Crate.rsc")};
        crate.model = m;
        town.templates.push_back(crate);
        p.template_index = town.templates.size() - 1;
        p.position = {-5, 6, 0};
        p.yaw = 90;
        town.placed.push_back(p);

        testkit::ResourcePackage more;
        formats::HighlightResource citizens;
        // One group for each kind of citizen: the first holds the person's outline and the second
        // has no cells, which is how the girl comes to have no highlight.
        citizens.groups = {{std::string("Highlight/Person.rsc")}, {}};
        more.add("Template/Citizen.rsc:highlight", testkit::highlight_resource_bytes(citizens));
        formats::HighlightResource person;
        person.groups = {{std::string("Highlight/Person.rsc")}};
        more.add("Template/Mill.rsc:highlight", testkit::highlight_resource_bytes(person));
        more.add("Highlight/Person.rsc", testkit::highlight_reference_bytes(person_highlight()));
        // The crate gets the person's highlight, whose skinned corners refer to bones that the
        // crate's mesh lacks. That mismatch is what the test of a mesh without bones needs.
        more.add("Template/Crate.rsc:highlight", testkit::highlight_resource_bytes(person));
        auto crate_mesh = testkit::box_model_mesh(0.5f, 0.5f, 0.5f);
        crate_mesh.bones.clear();
        more.add_mesh("Models/Crate.rsc", crate_mesh);
        // Mounting moves the packages out of the builder, so every resource has to be added before
        // this loop.
        for (auto& package : more.index().packages) formats::pkg_mount(index, std::move(package));
    }

    // The people's animation set, so that their current keys are read.
    void give_people_a_set() {
        game::Town& town = *sim.town;
        // Both characters name the same set. The set is empty, yet its presence alone is enough
        // for a citizen's own pose keys to be used, as the pose test shows.
        town.shared_characters = {game::SharedCharacter{"People"}, game::SharedCharacter{"People"}};
        town.characters.animation_sets["People"] = game::AnimationSet{};
    }

    // Starts from empty lists on each call but keeps the town's cache, so a second call returns
    // one highlight and still sees what the first one read. The mask is the first of the pair and
    // the edges the second.
    std::pair<std::vector<float>, std::vector<float>> build(HighlightKind kind, std::uint64_t i) {
        std::vector<float> mask, edge;
        build_highlight(cache, index, sim, heights, kind, i, mask, edge);
        return {mask, edge};
    }
};

TEST(Highlights, AHouseIsOutlinedByItsMeshTurnedAndPlacedWithIt) {
    HighlightTown t;
    const auto [mask, edge] = t.build(HighlightKind::Entity, 0);
    // Six faces of two triangles make 36 vertices and twelve edges of six vertices make 72. The
    // quarter turn takes (x, y) to (-y, x), so the corner (-1, -1) becomes (1, -1) and then moves
    // by (-11, -11) to (-10, -12).
    ASSERT_EQ(mask.size(), 36u * kMaskVertexFloats);  // six faces
    ASSERT_EQ(edge.size(), 72u * kEdgeVertexFloats);  // twelve edges
    // The house stands at (-11, -11) turned 90 degrees: the box's corner
    // (-1, -1, 0) lands at (-10, -12, 0), and its top corner (-1, -1, 1.8)
    // at (-10, -12, 1.8).
    expect_near(mask_vertex(mask, 0), {-10, -12, 1.8f}, "the top face's first corner", 1e-3f);
    expect_near({edge[0], edge[1], edge[2]}, {-10, -12, 0}, "the first edge's end", 1e-3f);
    EXPECT_EQ(edge[3], 1.0f);
}

TEST(Highlights, WhatHasNoCellOrNoResourceFallsBackOrGetsNothing) {
    HighlightTown t;
    struct Case {
        const char* what;
        HighlightKind kind;
        std::uint64_t index;
        std::size_t mask_triangles, edge_vertices;
    };
    // An entity without a resource, or whose resource has no cells, falls back to its footprint:
    // the 2 × 2 shed gives 8 triangles and 8 segments of 6 vertices. An empty cell is different:
    // it says there is no outline, so the girl gets nothing at all.
    const Case cases[] = {
        {"the shed: a resource without cells", HighlightKind::Entity, 1, 2 * 2 * 2, 2 * (2 + 2) * 6},
        {"a field: no resource", HighlightKind::Entity, testkit::kMarkerFirstField, 2 * 3 * 3, 2 * (3 + 3) * 6},
        {"the girl: her variant's cell is empty", HighlightKind::Citizen, 1, 0, 0},
        {"the man: his highlight", HighlightKind::Citizen, 0, 2, 6},
    };
    for (const Case& c : cases) {
        const auto [mask, edge] = t.build(c.kind, c.index);
        EXPECT_EQ(mask.size(), c.mask_triangles * 3 * kMaskVertexFloats) << c.what;
        EXPECT_EQ(edge.size(), c.edge_vertices * kEdgeVertexFloats) << c.what;
    }
}

TEST(Highlights, ASitesMembersComeFirstInBothLists) {
    HighlightTown t;
    std::vector<float> mask, edge;
    for (std::size_t i = 0; i < testkit::kMarkerFields; ++i) {
        // build_highlight appends and does not clear, so the order of the calls is the order in
        // the lists. A caller that wants a new selection has to empty both lists itself.
        build_highlight(t.cache, t.index, t.sim, t.heights, HighlightKind::Entity, testkit::kMarkerFirstField + i, mask, edge);
    }
    const std::size_t members_mask = mask.size(), members_edge = edge.size();
    build_highlight(t.cache, t.index, t.sim, t.heights, HighlightKind::Entity, testkit::kMarkerFarm, mask, edge);
    // Three fields of 3 × 3 cells, each with 18 triangles of 9 floats, make 486 floats. The farm
    // then adds its house mesh, 36 mask and 72 edge vertices, and not a footprint.
    EXPECT_EQ(members_mask, 3u * 18 * 3 * kMaskVertexFloats);
    EXPECT_EQ(mask.size() - members_mask, 36u * 3);
    EXPECT_EQ(edge.size() - members_edge, 72u * 8);
    // The first field's first corner (21, 7) on the flat ground opens both.
    expect_near(mask_vertex(mask, 0), {5, -9, 0}, "the first member's mask");
    expect_near({edge[0], edge[1], edge[2]}, {5, -9, 0}, "the first member's outline");
}

TEST(Highlights, PosesComeFromTheCitizensKeysOrTheEntitysClockWithoutRootMotion) {
    HighlightTown t;
    // The man stands at (-4, -6) facing yaw 0; the tip of his strip is 2 up.
    const auto tip_z = [&](HighlightKind kind, std::uint64_t i) {
        // The first mask vertex is the skinned tip, so float 2 is its height. An empty mask gives
        // -1, which matches neither the resting height 2 nor the bent height 1.
        const auto mask = t.build(kind, i).first;
        return mask.size() > 2 ? mask[2] : -1.0f;
    };
    EXPECT_NEAR(tip_z(HighlightKind::Citizen, 0), 2.0f, 1e-4f) << "no set: the rest pose";
    t.sim.town->agents.character_records[0].pose = as_core(bent());
    EXPECT_NEAR(tip_z(HighlightKind::Citizen, 0), 2.0f, 1e-4f) << "keys without a set are not read";
    t.give_people_a_set();
    EXPECT_NEAR(tip_z(HighlightKind::Citizen, 0), 1.0f, 1e-4f) << "the bent keys";
    // Root motion stays with the world matrix.
    auto moved = bent();
    moved[0].translation = {3, 4, 5};
    t.sim.town->agents.character_records[0].pose = as_core(moved);
    const auto [mask, edge] = t.build(HighlightKind::Citizen, 0);
    expect_near(mask_vertex(mask, 0), {-4, -7, 1}, "the tip, bent toward -y");
    expect_near(mask_vertex(mask, 3), {-4, -6, 0}, "the rigid foot");

    // The mill plays its clip: at rest at 0 s, bent at 1 s.
    game::PlacedEntity& mill = t.sim.town->placed[HighlightTown::kMill];
    EXPECT_NEAR(tip_z(HighlightKind::Entity, HighlightTown::kMill), 2.0f, 1e-4f) << "not playing";
    mill.animation_playing = 1;
    EXPECT_NEAR(tip_z(HighlightKind::Entity, HighlightTown::kMill), 2.0f, 1e-4f) << "at 0 s";
    // The entity's time is in microseconds, so this is one second, the moment the clip reaches its
    // bent frame.
    mill.time = 1'000'000;
    EXPECT_NEAR(tip_z(HighlightKind::Entity, HighlightTown::kMill), 1.0f, 1e-4f) << "at 1 s";
    // The group holds a single animation, number 0. A clip number beyond it gives the rest pose
    // and is not brought back into range.
    mill.clip = 1;
    EXPECT_NEAR(tip_z(HighlightKind::Entity, HighlightTown::kMill), 2.0f, 1e-4f) << "a clip past the group";
}

TEST(Highlights, AMeshWithoutBonesPlacesRigidPointsByItsMatrixAlone) {
    HighlightTown t;
    const auto [mask, edge] = t.build(HighlightKind::Entity, HighlightTown::kCrate);
    // Two triangles: vertices 0 to 2 are skinned and 3 to 5 rigid, so vertex 4 below is the second
    // foot corner.
    ASSERT_EQ(mask.size(), 2u * 3 * kMaskVertexFloats);
    // The skinned tip has no bone to follow: it lands on the crate's origin.
    expect_near(mask_vertex(mask, 0), {-5, 6, 0}, "a skinned point");
    // The rigid foot corner (0.5, 0, 0) turned 90 degrees.
    expect_near(mask_vertex(mask, 4), {-5, 6.5f, 0}, "a rigid point");
}

TEST(Highlights, EachResourceIsReadOnceAndAFailureIsNotTriedAgain) {
    HighlightTown t;
    const formats::ResourceIndex empty;
    std::vector<float> mask, edge;
    // The same cache is used with an index that holds nothing, so the failed lookup is stored as
    // an entry without a value. That entry makes the next build, with the full index, give the
    // footprint again: 8 triangles for a house 2 cells on a side.
    build_highlight(t.cache, empty, t.sim, t.heights, HighlightKind::Entity, 0, mask, edge);
    EXPECT_EQ(mask.size(), 2u * 4 * 3 * kMaskVertexFloats) << "no resource: the footprint";
    ASSERT_EQ(t.cache.resources.count("Template/House.rsc"), 1u);
    EXPECT_FALSE(t.cache.resources.at("Template/House.rsc"));
    // The package that holds it comes too late for this cache.
    const auto [again, edges] = t.build(HighlightKind::Entity, 0);
    EXPECT_EQ(again.size(), 2u * 4 * 3 * kMaskVertexFloats);
    HighlightCache fresh;
    std::vector<float> fresh_mask, fresh_edge;
    build_highlight(fresh, t.index, t.sim, t.heights, HighlightKind::Entity, 0, fresh_mask, fresh_edge);
    EXPECT_EQ(fresh_mask.size(), 36u * kMaskVertexFloats);
    // One entry in each map for one house: the highlight reference and the mesh are cached
    // separately, next to the resource.
    EXPECT_EQ(fresh.references.size(), 1u);
    EXPECT_EQ(fresh.meshes.size(), 1u);
}

TEST(Highlights, AnIndexOutsideTheTownStopsTheProgram) {
    // In this style the test program is started again for each death check, instead of going on in
    // a forked copy of a process that may hold other threads. The town is therefore built once
    // more in each child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HighlightTown t;
    EXPECT_DEATH(t.build(HighlightKind::Entity, 1000), "highlighted entity");
    // The town has two citizens, 0 and 1, so 2 is the first index outside. The text must appear in
    // what the dying program writes to its error output, which tells this stop from some other
    // crash.
    EXPECT_DEATH(t.build(HighlightKind::Citizen, 2), "highlighted citizen");
}

// ---- the selection pass ----

TEST(SelectionUniform, HoldsTheViewProjectionThenRightAndUpAxes) {
    CameraGlobals c;
    // Each element holds its own index, so a transposed or shifted matrix would show up in the
    // copied floats.
    for (int i = 0; i < 16; ++i) c.view_proj.m[static_cast<std::size_t>(i)] = static_cast<float>(i);
    c.right = {0.5f, 0.25f, 0};
    c.up = {0, 0, 1};
    const auto bytes = selection_uniform_bytes(c, 800);
    // 24 floats or 96 bytes: the matrix, then two axes padded to four. The right axis carries
    // 1/800, the reciprocal of the second argument, in its fourth slot, and the up axis carries 0.
    std::array<float, 24> f{};
    std::memcpy(f.data(), bytes.data(), bytes.size());
    EXPECT_EQ(f[15], 15.0f);
    EXPECT_EQ((std::array<float, 4>{f[16], f[17], f[18], f[19]}), (std::array<float, 4>{0.5f, 0.25f, 0, 1.0f / 800}));
    EXPECT_EQ((std::array<float, 4>{f[20], f[21], f[22], f[23]}), (std::array<float, 4>{0, 0, 1, 0}));
}

// Whether the pass is recorded follows the uploaded lists: both must hold
// vertices; a list back to empty drops its buffer.
TEST_F(Markers, TheSelectionPassNeedsBothListsAndNeverAStaleBuffer) {
    auto r = create_renderer({32, 32}, plain_config());
    WorldView view = world_view_new(terrain_of(heights_of(32)), OrbitCamera{}, plain_light());
    std::vector<float> mask, edge;
    add_footprint_outline(heights_of(32), 32, 4, 4, 2, 2, mask, edge);
    struct Case {
        const char* what;
        bool mask, edge, want;
    };
    // The rows run in order on one renderer, so each starts with the buffers the row before it
    // left. That is what exposes a buffer that outlives its list, for example when the edges go
    // back to empty after a selection.
    const Case cases[] = {
        {"nothing selected", false, false, false},
        {"a selection", true, true, true},
        {"the edges back to empty", true, false, false},
        {"the mask back to empty", false, true, false},
        {"a selection again", true, true, true},
        {"both back to empty", false, false, false},
    };
    for (const Case& c : cases) {
        view.selection_mask = c.mask ? mask : std::vector<float>{};
        view.selection_edge = c.edge ? edge : std::vector<float>{};
        set_scene(*r, view);
        // Each buffer follows its own list, while the pass needs both: with a mask but no edges
        // the mask buffer exists and draw_selection still returns false.
        EXPECT_EQ(static_cast<bool>(r->scene.selection.mask_buffer), c.mask) << c.what;
        EXPECT_EQ(static_cast<bool>(r->scene.selection.edge_buffer), c.edge) << c.what;
        auto encoder = r->device.create_command_encoder();
        EXPECT_EQ(draw_selection(*r, encoder, from_above(view, 0, 0, 20, *r), r->targets.scene.view, r->targets.depth.view),
                  c.want)
            << c.what;
        submit_encoder(r->queue, encoder.finish());
    }
}

// From above, the band lies outside the footprint: two pixels of outline
// colour next to its edge, the ground inside and further out.
TEST_F(Markers, TheOutlineIsABandOutsideTheSilhouette) {
    auto r = create_renderer({128, 128}, plain_config());
    const terrain::HeightField field = heights_of(32);
    WorldView view = world_view_new(terrain_of(field), OrbitCamera{}, plain_light());
    const CameraGlobals camera = from_above(view, -11, -5, 12, *r);
    // Captured before the footprint goes into the view, so it holds the same ground from the same
    // camera. The probes inside and further out are compared with it and not with a colour worked
    // out by hand.
    const auto ground = draw(*r, view, camera);
    add_footprint_outline(field, 32, 4, 10, 2, 2, view.selection_mask, view.selection_edge);
    const auto px = draw(*r, view, camera);
    // The footprint spans (-12, -6) to (-10, -4); look along its middle row.
    const auto [left, row] = pixel_of(camera, {-12, -5, 0}, *r);
    const auto [right, unused] = pixel_of(camera, {-10, -5, 0}, *r);
    struct Probe {
        const char* what;
        int x;
        bool outline;
    };
    const Probe probes[] = {
        {"just outside the left edge", left - 1, true},
        {"just outside the right edge", right + 1, true},
        {"inside, near the left edge", left + 2, false},
        {"the middle", (left + right) / 2, false},
        {"four pixels out", left - 4, false},
    };
    for (const Probe& p : probes) {
        const Rgb got = rgb_at(px, *r, p.x, row);
        if (p.outline) {
            EXPECT_TRUE(near_rgb(got, kOutline)) << p.what << ": " << text(got);
        } else {
            EXPECT_TRUE(near_rgb(got, rgb_at(ground, *r, p.x, row))) << p.what << ": " << text(got);
        }
    }
}

// A house behind a ridge: the outline shows around its part above the
// crest and never across the ridge in front of its hidden part.
TEST_F(Markers, AnObjectBehindAHillIsOutlinedOnlyWhereItShows) {
    auto r = create_renderer({160, 120}, plain_config());
    HighlightTown t;
    // The ridge: grid rows 9 .. 11 one unit high, the house at (1, 5).
    for (std::uint32_t y = 9; y <= 11; ++y) {
        // 33 points a row, and 256 raw units are one world unit. Rows 9 to 11 become a ridge from
        // y = -7 to y = -5, between the camera at y = -14 and the house at y = 5.
        for (std::uint32_t x = 0; x <= 32; ++x) t.heights.heights[y * 33 + x] = 256;
    }
    game::PlacedEntity& house = t.sim.town->placed[0];
    house.position = {1, 5, 0};
    house.yaw = 0;
    WorldView view = world_view_new(terrain_of(t.heights), OrbitCamera{}, plain_light());
    build_highlight(t.cache, t.index, t.sim, t.heights, HighlightKind::Entity, 0, view.selection_mask,
                    view.selection_edge);
    const float aspect = 160.0f / 120.0f;
    // The eye is at height 1.2, just above the crest at 1. The line over its far edge drops 0.2 in
    // 9 units, so at the house's front, y = 4, it has come down to 0.8: what lies below is hidden
    // and the part up to 1.8 shows.
    const CameraGlobals camera = cinematic_view_globals(view, {1, -14, 1.2f}, {1, 5, 0.9f}, 40, aspect, 0);
    const auto px = draw(*r, view, camera);
    const auto [crest_x, crest_row] = pixel_of(camera, {1, -5, 1.0f}, *r);
    const auto [left, top] = pixel_of(camera, {0, 4, 1.8f}, *r);
    const auto [right, unused] = pixel_of(camera, {2, 4, 1.8f}, *r);
    // Guards the scene and not the outline: without some rows of house above the crest, the counts
    // below would say nothing about hiding.
    ASSERT_LT(top, crest_row - 4) << "the house's top shows above the ridge";
    std::size_t above = 0, across = 0;
    for (int y = 0; y < 120; ++y) {
        // Six columns are added on each side because the band lies outside the house's corners,
        // and the range is clamped to the 160 columns of the picture.
        for (int x = std::max(left - 6, 0); x <= std::min(right + 6, 159); ++x) {
            if (!near_rgb(rgb_at(px, *r, x, y), kOutline, 4)) continue;
            // Two rows on either side of the crest count for neither side, since the band's own
            // width and rounding can put a pixel there. Rows grow downward, so smaller ones are
            // above the crest.
            if (y < crest_row - 2) ++above;
            if (y > crest_row + 2) ++across;
        }
    }
    EXPECT_GT(above, 20u);
    EXPECT_EQ(across, 0u);
}

// ---- the cell overlay ----

// The six vertices of a cell of a flat map 32 cells wide, split by parity,
// with the strip's tile 0 and the tint.
std::vector<CellOverlayVertex> cell_vertices(int x, int y, std::array<std::uint8_t, 4> tint, int tile = 0) {
    // The cell lies at height 0.02, just over flat ground at 0, so the ground's depth does not
    // hide it. The strip has 8 tiles side by side: tile 0 spans u from 0 to 0.125 and tile 2 from
    // 0.25 to 0.375.
    const auto corner = [&](int dx, int dy) {
        CellOverlayVertex v;
        v.p = {static_cast<float>(x + dx - 16), static_cast<float>(y + dy - 16), 0.02f};
        v.uv = {(static_cast<float>(dx) + static_cast<float>(tile)) / 8.0f, static_cast<float>(dy)};
        v.tint = tint;
        return v;
    };
    const CellOverlayVertex c0 = corner(0, 0), c1 = corner(1, 0), c2 = corner(0, 1), c3 = corner(1, 1);
    // The same split by parity as the terrain and the footprint mask, so a cell shares its
    // diagonal with the ground under it.
    if (((x + y) & 1) == 0) return {c0, c2, c1, c1, c2, c3};
    return {c0, c3, c1, c0, c2, c3};
}

// One white texel for each of the 8 tiles, so the colour seen on a cell is its tint, unchanged.
DecodedImage white_strip() { return {std::vector<std::uint8_t>(8 * 4, 255), 8, 1}; }

TEST_F(Markers, TheCellOverlayIsDrawnOnlyWithVerticesAndItsStrip) {
    auto r = create_renderer({32, 32}, plain_config());
    CellOverlay& o = r->cell_overlay;
    // Records into a new encoder and submits it even when nothing was drawn, so each state is
    // checked by the return value and also passes through the queue.
    const auto record = [&] {
        auto encoder = r->device.create_command_encoder();
        const bool drawn = draw_cell_overlay(o, encoder, r->targets.scene.view, r->targets.depth.view);
        submit_encoder(r->queue, encoder.finish());
        return drawn;
    };
    const auto cells = cell_vertices(3, 4, {255, 0, 0, 255});
    const gfx::Mat4 vp = gfx::Mat4::identity();
    update_cell_overlay(o, r->device, r->queue, {}, white_strip(), vp);
    EXPECT_FALSE(record()) << "no placement in progress";
    // An image offered while there are no vertices is not uploaded. Later the strip is taken at
    // the first update that has both.
    EXPECT_FALSE(o.texture) << "the strip waits for vertices";
    update_cell_overlay(o, r->device, r->queue, cells, std::nullopt, vp);
    EXPECT_FALSE(record()) << "vertices before the strip";
    EXPECT_FALSE(o.texture);
    update_cell_overlay(o, r->device, r->queue, cells, white_strip(), vp);
    EXPECT_TRUE(record());
    ASSERT_TRUE(o.texture);
    EXPECT_EQ(o.vertex_count, 6u);
    // Six vertices of 24 bytes: three floats of position, two of texture coordinate and four bytes
    // of tint.
    EXPECT_EQ(o.vertex_bytes, 144u);
    // Keeps the handle so that the comparison below can tell the same texture from a new one. The
    // 2 × 2 image offered next does match its size, so it is passed over because a strip is
    // already held and not because it is broken.
    const gfx::Texture strip = o.texture->texture;
    update_cell_overlay(o, r->device, r->queue, cells, DecodedImage{std::vector<std::uint8_t>(16, 9), 2, 2}, vp);
    EXPECT_TRUE(record());
    EXPECT_TRUE(o.texture->texture == strip) << "a later image is not picked up";
    update_cell_overlay(o, r->device, r->queue, {}, std::nullopt, vp);
    EXPECT_FALSE(record()) << "the placement ended";
    // Once the vertices are gone their buffer is dropped too, so the cells of a finished placement
    // cannot be drawn again.
    EXPECT_FALSE(o.vertices);
}

TEST_F(Markers, AStripImageThatIsNotItsSizeIsRefusedOnceAndNothingIsDrawn) {
    // Starts listening before the renderer exists, so every message under this name during the
    // test is counted.
    testkit::LogCapture logs("hollenmark::gfx::render::frame");
    auto r = create_renderer({32, 32}, plain_config());
    const auto cells = cell_vertices(3, 4, {255, 0, 0, 255});
    for (int i = 0; i < 3; ++i) {
        // 8 × 1 texels need 32 bytes and the image has 12. The update runs three times, as it
        // would over three frames, and the message may appear once in total. The vertices are
        // refused along with the strip.
        update_cell_overlay(r->cell_overlay, r->device, r->queue, cells, DecodedImage{std::vector<std::uint8_t>(12, 255), 8, 1},
                            gfx::Mat4::identity());
    }
    EXPECT_FALSE(r->cell_overlay.texture);
    EXPECT_FALSE(r->cell_overlay.vertices);
    EXPECT_EQ(occurrences(logs.text(), "Terrain/Selection: a strip of 12 bytes does not hold 8 x 1 texels"), 1u);
}

// From above: tinted cells on the ground, one of them under a house, one
// invisible.
TEST_F(Markers, OverlayCellsTakeTheirTintAndHideUnderNearerModels) {
    auto r = create_renderer({256, 256}, plain_config());
    WorldView view = world_view_new(terrain_of(heights_of(32)), OrbitCamera{}, plain_light());
    const auto index = testkit::town_view_package();
    ModelRequest house;
    house.name = "Models/House.rsc";
    // Scaled to a fifth in x and y, the house covers the middle of cell 12 and leaves the cell's
    // edge free, so one cell can be probed both in the open and beneath the house.
    house.instances.push_back(ModelInstance{std::nullopt, instance_matrix(sim::model_matrix_yaw({-3.5f, 0.5f, 0}, {0.2f, 0.2f, 1}, 0))});
    view.models = ModelStore{};
    build_model_assets(*view.models, index, std::vector<ModelRequest>{house});
    // Taken after the assets are built, so the view carries the generation of the finished store.
    view.model_version = view.models->generation;
    const CameraGlobals camera = from_above(view, -3.5f, 0.5f, 8, *r);
    const auto plain = draw(*r, view, camera);
    // Cell 13 is red as well but with alpha 0. Had the alpha been ignored it would show as red, so
    // its probe checks blending and not a missing cell.
    for (const auto& [x, tint] : {std::pair{12, std::array<std::uint8_t, 4>{255, 0, 0, 255}},
                                  {13, std::array<std::uint8_t, 4>{255, 0, 0, 0}}}) {
        const auto v = cell_vertices(x, 16, tint);
        view.cell_overlay_cells.insert(view.cell_overlay_cells.end(), v.begin(), v.end());
    }
    view.cell_overlay_texture = white_strip();
    const auto px = draw(*r, view, camera);
    const auto at = [&](float x, float y) { return pixel_of(camera, {x, y, 0}, *r); };
    // Cell 12 spans x -4 .. -3 with the house over its middle; cell 13 is
    // -3 .. -2.
    const auto [tx, ty] = at(-3.9f, 0.5f);
    // A tolerance of 1 around pure red: the overlay shows its tint as it is, without the sun and
    // ambient light that colour the ground.
    EXPECT_TRUE(near_rgb(rgb_at(px, *r, tx, ty), {255, 0, 0}, 1)) << "a red cell: " << text(rgb_at(px, *r, tx, ty));
    const auto [hx, hy] = at(-3.5f, 0.5f);
    EXPECT_TRUE(near_rgb(rgb_at(px, *r, hx, hy), rgb_at(plain, *r, hx, hy))) << "the house hides the cell";
    // Makes the check above it mean something: were the house itself close to red, a cell drawn
    // over it could pass for the house.
    EXPECT_FALSE(near_rgb(rgb_at(plain, *r, hx, hy), {255, 0, 0}, 60));
    const auto [ix, iy] = at(-2.5f, 0.5f);
    EXPECT_TRUE(near_rgb(rgb_at(px, *r, ix, iy), rgb_at(plain, *r, ix, iy))) << "alpha 0 shows nothing";
}

// ---- the status icons ----

// A sheet of four icons of 4 × 4 texels in a row: red, green, blue, white.
StatusIconSheet four_icons() {
    StatusIconSheet s;
    s.width = 16;
    s.height = 4;
    const std::array<std::uint8_t, 4> colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    for (std::uint32_t y = 0; y < 4; ++y) {
        // The column divided by 4 picks the icon, and each row repeats the pattern, which gives 16
        // × 4 × 4 = 256 bytes.
        for (std::uint32_t x = 0; x < 16; ++x) s.pixels.insert(s.pixels.end(), colours[x / 4].begin(), colours[x / 4].end());
    }
    for (int k = 0; k < 4; ++k) {
        // A rectangle is left, top, right and bottom as shares of the sheet: icon 2 spans 0.5 to
        // 0.75 across and the full height.
        s.icon_rects.push_back({static_cast<float>(k) / 4.0f, 0, static_cast<float>(k + 1) / 4.0f, 1});
    }
    return s;
}

// Ten units from the origin and looking along +y, so world x is the screen's right and z its up.
// The quads then have plain coordinates, and the empty terrain is there just because a view is
// needed to make the camera.
CameraGlobals side_camera(float aspect = 1.0f) {
    const WorldView view = world_view_new(TerrainScene{}, OrbitCamera{}, plain_light());
    return cinematic_view_globals(view, {0, -10, 0}, {0, 0, 0}, 40, aspect, 0);
}

// Centres of the quads of one list, six vertices each.
std::vector<Vec3> quad_centres(const std::vector<StatusIconVertex>& v) {
    std::vector<Vec3> out;
    // Vertices 0 and 2 are opposite corners of a quad, so their mean is its centre. Writing the
    // bound as i + 5 < size also copes with an empty list, where subtracting from an unsigned size
    // would wrap.
    for (std::size_t i = 0; i + 5 < v.size(); i += 6) {
        out.push_back({(v[i].p[0] + v[i + 2].p[0]) / 2, (v[i].p[1] + v[i + 2].p[1]) / 2, (v[i].p[2] + v[i + 2].p[2]) / 2});
    }
    return out;
}

float quad_width(const std::vector<StatusIconVertex>& v, std::size_t quad) {
    // The distance from the top left corner to the top right one along x, which is the full width
    // only for a camera whose right axis is +x, such as side_camera.
    return v[quad * 6 + 1].p[0] - v[quad * 6].p[0];
}

TEST(StatusIconQuads, SetBitsStackWithoutGapsAtTheScaledSize) {
    const std::map<std::string, StatusIconSheet> sheets{{"s", four_icons()}};
    const CameraGlobals camera = side_camera();  // right +x, up +z
    struct Case {
        const char* what;
        std::uint32_t bits;
        std::int32_t scale;
        std::vector<float> centre_z;  // of each quad, from the position at z 1
        float width;
    };
    // The icon's position is the bottom of the stack. At size 0.5 from z 1 the centres are 1.25
    // and 1.75: bit 2 sits right on top of bit 0, with no space left for the unset bit 1. The
    // scale is a percentage held between 0 and 1000, so 5000 gives a width of 5 and a centre at 1
    // + 2.5. A scale of 0 still yields a quad, of no width.
    const Case cases[] = {
        {"bits 0b101", 0b101, 100, {1.25f, 1.75f}, 0.5f},
        {"bits 0b101 at scale 200", 0b101, 200, {1.5f, 2.5f}, 1.0f},
        {"scale 5000 is taken as 1000", 0b1, 5000, {3.5f}, 5.0f},
        {"a negative scale is taken as 0", 0b1, -50, {1.0f}, 0.0f},
        {"bit 5 on a sheet of 4", 0b100000, 100, {}, 0},
        {"bit 31", 0x80000000u, 100, {}, 0},
        {"every bit", 0xFFFFFFFFu, 100, {1.25f, 1.75f, 2.25f, 2.75f}, 0.5f},
    };
    for (const Case& c : cases) {
        const StatusIconInstance icon{"s", {2, 3, 1}, c.bits, 0.5f, 0};
        const auto lists = status_icon_vertices(std::span(&icon, 1), sheets, camera, {100, c.scale, true});
        // A sheet for which nothing is shown has no entry at all, and not an entry with an empty
        // list, so the map itself is empty.
        if (c.centre_z.empty()) {
            EXPECT_TRUE(lists.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(lists.size(), 1u) << c.what;
        const auto& v = lists.at("s");
        const auto centres = quad_centres(v);
        ASSERT_EQ(centres.size(), c.centre_z.size()) << c.what;
        for (std::size_t i = 0; i < centres.size(); ++i) {
            expect_near(centres[i], {2, 3, c.centre_z[i]}, c.what);
            EXPECT_NEAR(quad_width(v, i), c.width, 1e-5f) << c.what;
        }
    }
    // A sheet of three icons: bit 5 shows nothing, bit 2 beside it shows.
    StatusIconSheet three = four_icons();
    three.icon_rects.pop_back();
    const std::map<std::string, StatusIconSheet> of_three{{"s", three}};
    StatusIconInstance icon{"s", {2, 3, 1}, 0b100000, 0.5f, 0};
    EXPECT_TRUE(status_icon_vertices(std::span(&icon, 1), of_three, camera, {}).empty());
    // Bits 2 and 5 together: bit 2 is the last one that three rectangles can serve, and bit 5
    // neither shows nor keeps its neighbour from showing.
    icon.bits = 0b100100;
    EXPECT_EQ(status_icon_vertices(std::span(&icon, 1), of_three, camera, {}).at("s").size(), 6u);
}

TEST(StatusIconQuads, EachQuadFacesTheCameraWithItsIconsRectangle) {
    const std::map<std::string, StatusIconSheet> sheets{{"s", four_icons()}};
    const StatusIconInstance icon{"s", {0, 0, 0}, 0b10, 2.0f, 0};
    const auto v = status_icon_vertices(std::span(&icon, 1), sheets, side_camera(), {}).at("s");
    ASSERT_EQ(v.size(), 6u);
    // Bit 1 picks the second rectangle, u 0.25 to 0.5. The quad stands on its position, z 0 to 2
    // at size 2, and v is 0 at the top edge. Both triangles start at the top left corner. Quarters
    // are exact in binary, so the coordinates below are compared for equality.
    const StatusIconVertex want[] = {{{-1, 0, 2}, {0.25f, 0}}, {{1, 0, 2}, {0.5f, 0}}, {{1, 0, 0}, {0.5f, 1}},
                                     {{-1, 0, 2}, {0.25f, 0}}, {{1, 0, 0}, {0.5f, 1}}, {{-1, 0, 0}, {0.25f, 1}}};
    for (std::size_t i = 0; i < 6; ++i) {
        expect_near({v[i].p[0], v[i].p[1], v[i].p[2]}, {want[i].p[0], want[i].p[1], want[i].p[2]}, "corner", 1e-5f);
        EXPECT_EQ(v[i].uv, want[i].uv) << i;
    }
}

TEST(StatusIconQuads, InstancesOfOneSheetShareOneListAndUnknownSheetsShowNothing) {
    const std::map<std::string, StatusIconSheet> sheets{{"a", four_icons()}, {"b", four_icons()}};
    // The sheets are mixed on purpose with two special instances: "c" is not among the sheets held
    // and the last "a" has no bit set, so neither adds anything. Two bits on one icon and one bit
    // on two icons both come to 12 vertices.
    const std::vector<StatusIconInstance> icons = {
        {"b", {0, 0, 0}, 0b1, 0.5f, 0}, {"a", {1, 0, 0}, 0b11, 0.5f, 0}, {"b", {2, 0, 0}, 0b1, 0.5f, 0},
        {"c", {3, 0, 0}, 0b1, 0.5f, 0}, {"a", {4, 0, 0}, 0, 0.5f, 0},
    };
    const auto lists = status_icon_vertices(icons, sheets, side_camera(), {});
    ASSERT_EQ(lists.size(), 2u);
    // The lists are ordered by sheet name and not by first use: "b" comes first among the
    // instances.
    EXPECT_EQ(lists.begin()->first, "a");
    EXPECT_EQ(lists.at("a").size(), 12u);
    EXPECT_EQ(lists.at("b").size(), 12u);
    EXPECT_TRUE(status_icon_vertices(icons, {}, side_camera(), {}).empty()) << "no sheets held";
}

// A fixed screen size keeps an icon's share of the screen: its world size
// grows with the distance.
TEST(StatusIconQuads, AFixedScreenSizeKeepsTheIconsShareOfTheScreen) {
    const std::map<std::string, StatusIconSheet> sheets{{"s", four_icons()}};
    const CameraGlobals camera = side_camera(1.6f);
    std::vector<float> world_widths, screen_widths;
    for (const float y : {0.0f, 30.0f}) {
        // The last field set to 1 asks for a fixed screen size, so 0.1 is now a width in projected
        // coordinates, where the screen spans 2: a twentieth of its width. The camera is at y =
        // -10, so the two icons are 10 and 40 units away.
        const StatusIconInstance icon{"s", {0, y, 0}, 0b1, 0.1f, 1};
        const auto v = status_icon_vertices(std::span(&icon, 1), sheets, camera, {}).at("s");
        const auto ndc = [&](const StatusIconVertex& p) {
            const gfx::Vec4 q = camera.view_proj * gfx::Vec4{p.p[0], p.p[1], p.p[2], 1};
            return q.x / q.w;
        };
        world_widths.push_back(quad_width(v, 0));
        screen_widths.push_back(ndc(v[1]) - ndc(v[0]));
    }
    EXPECT_NEAR(screen_widths[0], 0.1f, 1e-4f);
    EXPECT_NEAR(screen_widths[1], 0.1f, 1e-4f);
    EXPECT_NEAR(world_widths[1] / world_widths[0], 4.0f, 1e-3f);  // 40 units away against 10
    // At the eye itself no share can be had: no icon.
    const StatusIconInstance at_eye{"s", {0, -10, 0}, 0b1, 0.1f, 1};
    EXPECT_TRUE(status_icon_vertices(std::span(&at_eye, 1), sheets, camera, {}).empty());
}

TEST(StatusIconCamera, TheOpacityIsTheAlphaWithinZeroAndOne) {
    for (const auto& [opacity, want] : {std::pair{100, 1.0f}, {50, 0.5f}, {0, 0.0f}, {250, 1.0f}, {-20, 0.0f}}) {
        // Sixteen floats of matrix, then the tint: white with the opacity as alpha. The setting is
        // a percentage, so 50 gives 0.5, while 250 and -20 are held to 1 and 0.
        const auto bytes = status_icon_camera_bytes(gfx::Mat4::identity(), {opacity, 100, true});
        std::array<float, 20> f{};
        std::memcpy(f.data(), bytes.data(), bytes.size());
        EXPECT_EQ(f[0], 1.0f);
        EXPECT_EQ((std::array<float, 4>{f[16], f[17], f[18], f[19]}), (std::array<float, 4>{1, 1, 1, want})) << opacity;
    }
}

TEST_F(Markers, TurningIconsOffEmptiesTheBatchesAndOnAgainUsesTheCachedSheet) {
    auto r = create_renderer({32, 32}, plain_config());
    const std::map<std::string, StatusIconSheet> sheets{{"a", four_icons()}, {"b", four_icons()}};
    const std::vector<StatusIconInstance> icons = {{"a", {0, 0, 0}, 0b1, 0.5f, 0}, {"a", {1, 0, 0}, 0b1, 0.5f, 0},
                                                   {"b", {2, 0, 0}, 0b1, 0.5f, 0}};
    StatusIconRenderer& s = r->status_icons;
    const auto record = [&] {
        auto encoder = r->device.create_command_encoder();
        const bool drawn = draw_status_icons(s, encoder, r->targets.scene.view, r->targets.depth.view);
        submit_encoder(r->queue, encoder.finish());
        return drawn;
    };
    build_status_icons(s, r->device, r->queue, icons, sheets, side_camera(), {});
    ASSERT_EQ(s.batches.size(), 2u) << "one batch a sheet";
    EXPECT_EQ(s.batches[0].sheet, "a");
    EXPECT_EQ(s.batches[0].count, 12u);
    EXPECT_TRUE(record());
    // Kept for comparing after the icons come back on: an equal bind group shows that the sheet
    // was not uploaded a second time.
    const gfx::BindGroup a = s.sheet_groups.at("a");
    // The third setting turns the icons off. The batches go and the sheets' bind groups stay, so
    // turning icons on again costs only new vertices.
    build_status_icons(s, r->device, r->queue, icons, sheets, side_camera(), {100, 100, false});
    EXPECT_TRUE(s.batches.empty());
    EXPECT_FALSE(record()) << "icons off";
    EXPECT_EQ(s.sheet_groups.size(), 2u) << "the sheets stay";
    build_status_icons(s, r->device, r->queue, icons, sheets, side_camera(), {});
    EXPECT_EQ(s.batches.size(), 2u);
    EXPECT_TRUE(s.sheet_groups.at("a") == a);
    EXPECT_TRUE(record());
}

TEST_F(Markers, ASheetThatIsNotItsSizeIsWarnedAboutOnceAndLeftOut) {
    testkit::LogCapture logs("hollenmark::gfx::render::frame");
    auto r = create_renderer({32, 32}, plain_config());
    StatusIconSheet broken = four_icons();
    // 16 × 4 texels need 256 bytes and 8 are left. The rectangles stay valid, so the sheet is
    // refused for its pixels alone, and the sound sheet beside it is still drawn.
    broken.pixels.resize(8);
    const std::map<std::string, StatusIconSheet> sheets{{"a", four_icons()}, {"broken", broken}};
    const std::vector<StatusIconInstance> icons = {{"broken", {0, 0, 0}, 0b1, 0.5f, 0}, {"a", {1, 0, 0}, 0b1, 0.5f, 0}};
    for (int i = 0; i < 3; ++i) build_status_icons(r->status_icons, r->device, r->queue, icons, sheets, side_camera(), {});
    ASSERT_EQ(r->status_icons.batches.size(), 1u);
    EXPECT_EQ(r->status_icons.batches[0].sheet, "a");
    EXPECT_EQ(occurrences(logs.text(), "broken: a sheet of 8 bytes does not hold 16 x 4 texels"), 1u);
}

// From above, icons over flat ground: the icon's own colour at full
// opacity, half of it over the ground at 50, the ground alone at 0.
TEST_F(Markers, TheOpacityBlendsTheIconsOverTheScene) {
    auto r = create_renderer({64, 64}, plain_config());
    WorldView view = world_view_new(terrain_of(heights_of(32)), OrbitCamera{}, plain_light());
    view.status_icon_images.emplace("s", four_icons());
    // The top-down camera's up axis is +y: icons lie flat, facing it.
    view.status_icons = {{"s", {0, 0, 0.5f}, 0b1, 4.0f, 0}};
    // The icon is 4 units in size and stands on y = 0, so it covers y 0 to 4 and the camera looks
    // at its middle. The probed point is at the icon's height, 0.5, because from a nearby eye the
    // ground beneath could fall in another pixel.
    const CameraGlobals camera = from_above(view, 0, 2, 10, *r);
    const auto [x, y] = pixel_of(camera, {0, 2, 0.5f}, *r);
    set_scene(*r, view);
    // Icons off gives the bare ground from the same camera, as the base for the blends below. The
    // settings belong to the renderer and not to the view, so they hold across the upload that
    // each draw makes.
    r->icon_settings = {100, 100, false};
    const Rgb ground = rgb_at(draw(*r, view, camera), *r, x, y);
    for (const auto& [opacity, share] : {std::pair{100, 1.0}, {50, 0.5}, {0, 0.0}}) {
        r->icon_settings = {opacity, 100, true};
        const Rgb got = rgb_at(draw(*r, view, camera), *r, x, y);
        // The icon is pure red, so green and blue keep nothing but the ground's share. With a
        // ground red of 80, for instance, an opacity of 50 gives 127.5 + 40 = 167.5, rounded to
        // 168.
        const Rgb want{static_cast<int>(std::lround(share * 255 + (1 - share) * ground[0])),
                       static_cast<int>(std::lround((1 - share) * ground[1])),
                       static_cast<int>(std::lround((1 - share) * ground[2]))};
        EXPECT_TRUE(near_rgb(got, want)) << opacity << ": " << text(got) << " against " << text(want);
    }
}

// ---- every pipeline at the scene's sample count ----

TEST_F(Markers, ThePipelinesCompileAndDrawWithAntialiasing) {
    auto r = create_renderer({96, 64}, plain_config(3));
    ASSERT_EQ(r->antialias_samples, 4u);
    // The scope stays open over the creation of the pipelines and the whole frame, and is popped
    // after the capture, so a validation error in any of these steps fails the test with its
    // message.
    r->device.push_error_scope(gfx::ErrorFilter::Validation);
    // Both sample counts are built here whatever the renderer itself uses. A pipeline's count has
    // to match that of the targets it draws to, and the frame below covers 4.
    for (std::uint32_t samples : {1u, 4u}) {
        EXPECT_TRUE(create_selection_pipelines(r->device, samples).edge_pipeline);
        EXPECT_TRUE(create_cell_overlay_pipeline(r->device, samples).pipeline);
        EXPECT_TRUE(create_status_icon_pipeline(r->device, samples).pipeline);
    }
    HighlightTown t;
    WorldView view = world_view_new(terrain_of(t.heights), OrbitCamera{-11, -8, 0, -50, 14}, plain_light());
    build_highlight(t.cache, t.index, t.sim, t.heights, HighlightKind::Entity, 0, view.selection_mask, view.selection_edge);
    view.cell_overlay_cells = cell_vertices(5, 8, {0, 255, 0, 200});
    view.cell_overlay_texture = white_strip();
    view.status_icon_images.emplace("s", four_icons());
    view.status_icons = {{"s", {-11, -11, 2}, 0b11, 0.6f, 0}};
    FrameParams params;
    params.camera = camera_view_globals(view, 1.5f, 0);
    set_scene(*r, view);
    const auto px = capture_frame(*r, params);
    auto e = r->device.pop_error_scope();
    // The message is evaluated when the check fails, that is when there is an error to read, so
    // the dereference is not reached without one.
    EXPECT_FALSE(e) << e->message;
    EXPECT_EQ(px.size(), 96u * 64 * 4);
    EXPECT_FALSE(r->status_icons.batches.empty());
    EXPECT_TRUE(r->cell_overlay.vertices);
}

// ---- the reference picture ----

// Pixels further than 2 in some channel from the reference NAME.png (all of
// them when it cannot be read); the picture is written beside the test when
// more than half a percent differ.
std::size_t pixels_off_reference(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h,
                                 const std::string& name) {
    return testkit::pixels_off_reference(px, w, h, std::filesystem::path(HM_TEST_DATA_DIR) / (name + ".png"),
                                         name + ".actual.png");
}

// A sheet of four 8 × 8 icons in a row: a red disc, an amber triangle, a
// blue square and a white ring, on transparent texels.
StatusIconSheet picture_sheet() {
    StatusIconSheet s;
    s.width = 32;
    s.height = 8;
    // All texels start as transparent black, and those outside a shape are skipped below, so the
    // icons' surroundings let the scene show through.
    s.pixels.assign(32 * 8 * 4, 0);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            const std::uint32_t k = x / 8;
            // Measured from the middle of an 8 × 8 icon, which lies between texels 3 and 4, so the
            // offsets run from -3.5 to 3.5 and the shapes come out symmetric.
            const float dx = static_cast<float>(x % 8) - 3.5f, dy = static_cast<float>(y) - 3.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            bool on = false;
            std::array<std::uint8_t, 3> c{};
            if (k == 0) on = d < 3.6f, c = {220, 40, 40};
            // The half width grows by 0.5 a row: 0.25 in row 0 reaches no texel, as the nearest is
            // 0.5 from the middle; 0.75 in row 1 takes two; 3.75 in row 7 takes all eight.
            if (k == 1) on = std::abs(dx) <= (static_cast<float>(y) + 0.5f) / 2.0f, c = {250, 170, 20};
            if (k == 2) on = std::abs(dx) < 3.0f && std::abs(dy) < 3.0f, c = {40, 90, 230};
            if (k == 3) on = d > 2.0f && d < 3.6f, c = {250, 250, 250};
            if (!on) continue;
            const std::size_t i = (std::size_t{y} * 32 + x) * 4;
            s.pixels[i] = c[0];
            s.pixels[i + 1] = c[1];
            s.pixels[i + 2] = c[2];
            s.pixels[i + 3] = 255;
        }
    }
    for (int k = 0; k < 4; ++k) {
        s.icon_rects.push_back({static_cast<float>(k) / 4.0f, 0, static_cast<float>(k + 1) / 4.0f, 1});
    }
    return s;
}

// A strip of 8 tiles of 8 × 8 texels: tile 0 a light frame on a lighter
// fill, the others plain.
DecodedImage picture_strip() {
    DecodedImage s{std::vector<std::uint8_t>(64 * 8 * 4, 255), 64, 8};
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const bool frame = x == 0 || y == 0 || x == 7 || y == 7;
            const std::size_t i = (std::size_t{y} * 64 + x) * 4;
            // Only the alpha of tile 0 changes and the colour stays white, so a cell's tint
            // decides its hue: opaque along the frame and 150 / 255, about 0.59, inside it.
            s.pixels[i + 3] = frame ? 255 : 150;
        }
    }
    return s;
}

// The markers town from its package: the selected farm (a house outlined
// by its mesh) with its three fields (outlined by their footprints), a
// 3 × 4 placement footprint half over a road (green where it may stand, red
// on the road), and icons over five buildings and two citizens, at
// 1280 × 800.
TEST_F(Markers, TheMarkersTownMatchesItsReferencePicture) {
    RendererConfig config;
    config.shader_detail = 2;
    config.multisample = 0;
    auto r = create_renderer({1280, 800}, config);
    const auto index = testkit::markers_town_package();
    sim::SimState sim = testkit::markers_town_state();
    // Icons stand over each building at its model's height.
    for (game::SiteTemplate& st : sim.town->site_templates) st.icon_placement = 1;
    TownViewCache cache;
    auto man = formats::pkg_read_by_key(index, "Models/Man.rsc:resource");
    ASSERT_TRUE(man);
    auto mesh = formats::parse_graphics_mesh(*man);
    ASSERT_TRUE(mesh);
    // The parts of the cache that concern people are filled by hand, with two entries each because
    // the town has two characters; both use the man's mesh. The checks above have to be fatal,
    // since the read and the parsed mesh are dereferenced.
    cache.attachments = {attachment_of_mesh(*mesh), attachment_of_mesh(*mesh)};
    cache.citizen_icons = CitizenIconDescription{testkit::kCitizenSheet, 0.035f, 1};
    cache.icon_heights = {2.0f, 2.0f};
    load_model_resources(cache, sim, index);

    // The roads: two columns of dirt from the south edge to the north, and
    // two rows from the west edge to the first.
    std::vector<std::pair<int, int>> road;
    for (int y = 0; y < 32; ++y) road.insert(road.end(), {{17, y}, {18, y}});
    // The rows stop at column 16, next to the two columns from 17 on, so the roads meet and no
    // cell is listed twice.
    for (int x = 0; x < 17; ++x) road.insert(road.end(), {{x, 4}, {x, 5}});
    Lighting light;
    light.sun_dir = {0.4f, 0.5f, -0.7681146f};
    light.light_colour = {0.85f, 0.8f, 0.7f};
    light.ambient_colour = {0.35f, 0.38f, 0.45f};
    light.fog_colour = {0.7f, 0.75f, 0.8f};
    light.fog_max = 0.6f;
    light.fog_start = 60.0f;
    light.fog_end = 200.0f;
    WorldView view = world_view_new(terrain_of(*sim.terrain, road), OrbitCamera{3, -5, 20, -42, 32}, light);
    view.models = ModelStore{};
    build_model_assets(*view.models, index, build_town_models(cache, sim, std::nullopt));
    // The models come from the town through the same cache as the icons further down, so both work
    // from the same loaded resources. The version is taken once the store has been built.
    view.model_version = view.models->generation;

    HighlightCache highlights;
    // The fields go in before the farm, the same order of members first that the highlight tests
    // check, and all four builds share one cache.
    for (std::size_t i = 0; i < testkit::kMarkerFields; ++i) {
        build_highlight(highlights, index, sim, *sim.terrain, HighlightKind::Entity, testkit::kMarkerFirstField + i,
                        view.selection_mask, view.selection_edge);
    }
    build_highlight(highlights, index, sim, *sim.terrain, HighlightKind::Entity, testkit::kMarkerFarm,
                    view.selection_mask, view.selection_edge);

    // The footprint being placed: columns 11 .. 13 of rows 2 .. 5, whose
    // rows 4 and 5 lie on the road.
    for (int y = 2; y < 6; ++y) {
        for (int x = 11; x < 14; ++x) {
            const std::array<std::uint8_t, 4> tint = y >= 4 ? std::array<std::uint8_t, 4>{255, 0, 0, 255}
                                                            : std::array<std::uint8_t, 4>{0, 255, 0, 255};
            // Twelve cells of six vertices, with the tint chosen by row: rows 4 and 5 are the road
            // laid above, so half of the footprint is red.
            const auto v = cell_vertices(x, y, tint);
            view.cell_overlay_cells.insert(view.cell_overlay_cells.end(), v.begin(), v.end());
        }
    }
    view.cell_overlay_texture = picture_strip();

    view.status_icons = build_town_icons(cache, sim);
    // Five buildings and two citizens. The count is checked before drawing, so a missing icon is
    // reported as such and not merely as differing pixels.
    ASSERT_EQ(view.status_icons.size(), 7u);
    // Both sheet names get the same picture but stay separate sheets, which is why two batches are
    // expected after the frame.
    view.status_icon_images.emplace(testkit::kMarkerSheet, picture_sheet());
    view.status_icon_images.emplace(testkit::kCitizenSheet, picture_sheet());

    set_scene(*r, view);
    FrameParams params;
    params.camera = camera_view_globals(view, 1280.0f / 800.0f, 0.0f);
    const auto px = capture_frame(*r, params);
    ASSERT_EQ(px.size(), std::size_t{1280} * 800 * 4);
    EXPECT_EQ(r->status_icons.batches.size(), 2u);
    const std::size_t off = pixels_off_reference(px, 1280, 800, "markers_town");
    // Half a percent of 1280 × 800 = 1,024,000 pixels, so up to 5120 may differ. That leaves room
    // for small differences in how edges are rasterised, while a larger change in the picture
    // exceeds it.
    EXPECT_LE(off, px.size() / 4 / 200) << off << " pixels differ by more than 2; see markers_town.actual.png";
}

}  // namespace
}  // namespace hm::app::marker_tests
