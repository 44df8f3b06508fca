// The particle pass: its pipelines, the buffers that grow by powers of two,
// the batches' runs of indices, the materials made once, and the lit and
// flat sprites' colours.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "../platform/test_support.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/particles.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/view/particles.hpp"
#include "hm/terrain/mesh/mesh.hpp"
#include "readback_support.hpp"

namespace hm::app::particle_gfx_tests {
namespace {

// Google Test builds a new fixture for each test, so env exists before the test body starts and
// outlives the renderers, which are locals of the bodies.
class Particles : public ::testing::Test {
protected:
    testing::ScopedEnv env{};
};

// A batch of `quads` quads of one colour, each a square of half side `size`
// centred on `at`.
ParticleBatch batch_of(std::string material, std::uint32_t quads, bool water = false, gfx::Vec3 at = {},
                       std::array<float, 4> colour = {1, 1, 1, 1}, float size = 2) {
    ParticleBatch b{std::move(material), water, {}};
    ParticleEmitter e;
    e.level = 1;
    e.position = at;
    ParticleRecord p;
    p.r = colour[0];
    p.g = colour[1];
    p.b = colour[2];
    p.a = colour[3];
    p.size = size;
    // Identical particles stacked at one point, so the quad count changes the buffer sizes but not
    // where the batch lands. Zero quads still yields a batch, with nothing in its vertices.
    e.particles.assign(quads, p);
    emitter_vertices(e, b.vertices);
    return b;
}

// A flat 16-cell world, lit plainly, without fog.
WorldView flat_world() {
    const std::uint32_t cells = 16;
    // Heights sit on cell corners, so 16 cells a side need 17 x 17 = 289 samples, all zero here.
    const terrain::HeightField field{std::vector<std::int16_t>(std::size_t{cells + 1} * (cells + 1), 0), cells + 1};
    auto mesh = terrain::build_terrain_mesh(field, cells);
    TerrainScene s;
    s.vertices = std::move(mesh.vertices);
    s.indices = std::move(mesh.indices);
    s.chunk_grid = mesh.chunks;
    // Copied rather than moved, because field is const; the mesh's vertices and indices are moved
    // out above.
    s.heights = field.heights;
    s.size = cells;
    Lighting l;
    // A unit vector: 0.09 + 0.16 + 0.75 = 1. The hand-worked shading in the lit sprite test
    // depends on these light and ambient colours, so change them together.
    l.sun_dir = {0.3f, 0.4f, -0.8660254f};
    l.light_colour = {0.8f, 0.78f, 0.7f};
    l.ambient_colour = {0.35f, 0.38f, 0.45f};
    l.fog_max = 0.0f;
    l.fog_start = 100000.0f;
    l.fog_end = 200000.0f;
    return world_view_new(std::move(s), OrbitCamera{}, l);
}

// Shader detail is held at 0 for all the tests; the multisample setting is a level and not a
// sample count, as 3 gives 4 samples below.
RendererConfig plain(std::int32_t multisample = 0) {
    RendererConfig c;
    c.shader_detail = 0;
    c.multisample = multisample;
    return c;
}

// The centre pixel of a frame looking down on the origin from 20 units up.
std::array<int, 4> centre_pixel(GpuRenderer& r, const WorldView& view) {
    // The scene is set again on each call, so a test can change the view's draws or textures
    // between two calls on one renderer.
    set_scene(r, view);
    FrameParams params;
    // The eye stands one unit off the vertical, so the look direction is not exactly parallel to
    // the z axis.
    params.camera = cinematic_view_globals(view, {0, -1, 20}, {0, 0, 0}, 60, 1.0f, 0);
    const auto px = capture_frame(r, params);
    return testing::pixel(px, r.surface_size.width, r.surface_size.width / 2, r.surface_size.height / 2);
}

// Allows each colour channel to be off by 2 of 255, for rounding; alpha is read back but not
// compared.
void expect_near(std::array<int, 4> got, std::array<int, 3> want, const char* what) {
    for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(got[c] - want[c]), 2) << what << " channel " << c;
}

TEST_F(Particles, ThePipelinesCompileLinkAndDrawWithAntialiasing) {
    auto r = create_renderer({64, 64}, plain(3));
    ASSERT_EQ(r->antialias_samples, 4u);
    // Opened after the renderer exists and popped after the frame, so the scope covers both
    // pipeline builds, the uploads and the draw itself.
    r->device.push_error_scope(gfx::ErrorFilter::Validation);
    for (std::uint32_t samples : {1u, 4u}) {
        const ParticleRenderer p = create_particle_material(r->device, r->queue, r->globals.layout, samples, -1);
        EXPECT_TRUE(p.pipelines[kParticleLit] && p.pipelines[kParticleFlat]);
    }
    WorldView view = flat_world();
    // One batch off the water and one on it, so the frame exercises the lit and the flat kind
    // together.
    view.particle_draws = {batch_of("a", 3, false, {0, 0, 1}), batch_of("b", 2, true, {0, 0, 1})};
    // The colour is ignored; the call is made to run a whole frame inside the error scope and to
    // fill draw_batches.
    centre_pixel(*r, view);
    auto e = r->device.pop_error_scope();
    EXPECT_FALSE(e) << e->message;
    EXPECT_EQ(r->particles.draw_batches.size(), 2u);
}

// The cases share one renderer and their order matters: 5 quads round up to 8, 8 still fit, 0
// leaves the buffers alone, 9 forces 16, and 1 does not shrink them again.
TEST_F(Particles, BuffersGrowToPowersOfTwoAndAnEmptyFrameKeepsThem) {
    auto r = create_renderer({16, 16}, plain());
    ParticleRenderer& p = r->particles;
    const WorldView view;
    const struct {
        std::uint32_t quads;
        std::uint32_t capacity;
        bool new_buffers, drawn;
    } cases[] = {{0, 0, false, false}, {5, 8, true, true}, {8, 8, false, true},
                 {0, 8, false, false}, {9, 16, true, true}, {1, 16, false, true}};
    // The handles of the previous round. They start out empty, which matches the renderer before
    // its first upload, so the opening case of 0 quads counts as no new buffers.
    gfx::Buffer vertices, indices;
    for (const auto& c : cases) {
        const std::vector<ParticleBatch> batches = {batch_of("m", c.quads)};
        upload_particle_buffers(p, r->device, r->queue, batches, view);
        EXPECT_EQ(p.capacity, c.capacity) << c.quads;
        EXPECT_EQ(p.vertices != vertices, c.new_buffers) << c.quads;
        EXPECT_EQ(p.indices != indices, c.new_buffers) << c.quads;
        vertices = p.vertices;
        indices = p.indices;
        if (c.capacity > 0) {
            // A quad is four vertices of 48 bytes, 192 in all, so a capacity of 8 gives 1,536
            // bytes and 16 gives 3,072.
            EXPECT_EQ(p.vertices.size(), std::uint64_t{c.capacity} * 192) << c.quads;
            // Six indices of four bytes for each quad: 192 bytes at a capacity of 8.
            EXPECT_EQ(p.indices.size(), std::uint64_t{c.capacity} * 6 * 4) << c.quads;
        }
        // With no quads in the whole frame the list is empty, although a batch was passed in. An
        // empty batch beside filled ones keeps its entry, as the next test shows.
        EXPECT_EQ(p.draw_batches.empty(), !c.drawn) << c.quads;
        auto encoder = r->device.create_command_encoder();
        EXPECT_EQ(draw_particles(p, encoder, r->targets.scene.view, r->targets.depth.view, r->globals.globals_group),
                  c.drawn)
            << c.quads;
        submit_encoder(r->queue, encoder.finish());
    }
    EXPECT_EQ(p.capacity, 16u);
    // Five quads on a fresh renderer: 1,536 bytes of vertices and 48 indices.
    EXPECT_EQ(particle_quad_indices(8).size(), 48u);
}

// Batches are packed one after another into one vertex buffer, and each entry records where its
// run starts and how long it is, counted in whole quads.
TEST_F(Particles, BatchesAreRunsOfTheSharedBuffer) {
    auto r = create_renderer({16, 16}, plain());
    ParticleRenderer& p = r->particles;
    ParticleBatch broken = batch_of("c", 1);
    broken.vertices.resize(broken.vertices.size() - 5);  // no whole quad: nothing of it is drawn
    const std::vector<ParticleBatch> batches = {batch_of("a", 3), batch_of("b", 2, true), broken};
    upload_particle_buffers(p, r->device, r->queue, batches, WorldView{});
    ASSERT_EQ(p.draw_batches.size(), 3u);
    // Each first quad is the sum of the counts before it: 0, then 3, then 3 + 2 = 5. The broken
    // batch keeps its place with a count of 0.
    const struct {
        const char* material;
        std::uint32_t first, count;
        bool water;
    } want[] = {{"a", 0, 3, false}, {"b", 3, 2, true}, {"c", 5, 0, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(p.draw_batches[i].material, want[i].material);
        EXPECT_EQ(p.draw_batches[i].first_quad, want[i].first);
        EXPECT_EQ(p.draw_batches[i].quad_count, want[i].count);
        EXPECT_EQ(p.draw_batches[i].water, want[i].water);
    }
    // The second draws 12 indices from index 18: quads 3 and 4.
    const std::vector<std::uint32_t> all = particle_quad_indices(p.capacity);
    // Six indices a quad: 3 x 6 = 18 is the start and 2 x 6 = 12 the length, so the run ends
    // before 30. Quad q uses vertices 4q to 4q + 3, in the order 0, 2, 1, 0, 3, 2.
    const std::vector<std::uint32_t> second(all.begin() + 18, all.begin() + 30);
    EXPECT_EQ(second, (std::vector<std::uint32_t>{12, 14, 13, 12, 15, 14, 16, 18, 17, 16, 19, 18}));
    // A material is made for each name, even for the batch that has no whole quad.
    EXPECT_EQ(p.materials.size(), 3u);
}

// A 1 x 1 image of one colour.
DecodedImage texel(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return {{r, g, b, a}, 1, 1}; }

TEST_F(Particles, AFlatWaterSpriteIgnoresTheLightAndALitOneIsShaded) {
    auto r = create_renderer({32, 32}, plain());
    WorldView view = flat_world();
    // A normal map that turns the lit sprite's normal across its light.
    view.particle_textures["odd"] = ParticleImages{std::nullopt, texel(0, 97, 0, 97)};
    const std::array<float, 4> red{1, 0, 0, 1};
    // This image set has no colour image, so the sprite shows its own vertex colour. Pure red must
    // come through although the material carries a normal map.
    view.particle_draws = {batch_of("odd", 1, true, {0, 0, 1}, red)};
    expect_near(centre_pixel(*r, view), {255, 0, 0}, "flat, on the water");

    // Lit with the flat normal, by hand.
    view.particle_draws = {batch_of("plain", 1, false, {0, 0, 1}, red)};
    const float nx = 128.0f / 255.0f * 2 - 1;
    // z is one minus the length of the x and y part, not the square root that a unit normal would
    // give; here about 0.994.
    const float nz = 1 - std::sqrt(2 * nx * nx);
    // The dot product is doubled, giving about 0.899. Its square, 0.809, drives both terms below:
    // a is about 0.905, and red is 0.905 x 0.35 + 0.809 x 0.8 = 0.964, or 246 of 255.
    const float d = (0.632436454f * nx + 0.632436454f * nx + 0.447267622f * nz) * 2;
    const float a = std::min((d * d + 1) * 0.5f, 1.0f);
    const float red_lit = a * 0.35f + std::min(d * d * 0.8f, 1.0f);
    expect_near(centre_pixel(*r, view), {static_cast<int>(std::lround(std::min(red_lit, 1.0f) * 255)), 0, 0}, "lit");

    // By the same formulas 97 decodes to -0.239 on x and y, which leaves z at 0.662, and the dot
    // product nearly cancels to -0.006. So a is 0.5, and 0.5 x 0.35 x 255 rounds to 45.
    view.particle_draws = {batch_of("odd", 1, false, {0, 0, 1}, red)};
    // Across the light only the half ambient is left.
    expect_near(centre_pixel(*r, view), {45, 0, 0}, "lit across its normal map");
}

TEST_F(Particles, AMaterialSeenBeforeItsImagesKeepsTheStandIns) {
    auto r = create_renderer({32, 32}, plain());
    WorldView view = flat_world();
    view.particle_draws = {batch_of("late", 1, true, {0, 0, 1})};
    expect_near(centre_pixel(*r, view), {255, 255, 255}, "white before the images");
    view.particle_textures["late"] = ParticleImages{texel(0, 0, 255, 255), std::nullopt};
    expect_near(centre_pixel(*r, view), {255, 255, 255}, "still white after them");
    // A new name takes its images at once; one that cannot be a texture is white.
    view.particle_textures["blue"] = ParticleImages{texel(0, 0, 255, 255), std::nullopt};
    view.particle_draws = {batch_of("blue", 1, true, {0, 0, 1})};
    expect_near(centre_pixel(*r, view), {0, 0, 255}, "blue");
    // A 1 x 1 image needs four bytes. With three it is turned down, and the material falls back to
    // white instead of failing the frame.
    view.particle_textures["short"] = ParticleImages{DecodedImage{{1, 2, 3}, 1, 1}, std::nullopt};
    view.particle_draws = {batch_of("short", 1, true, {0, 0, 1})};
    expect_near(centre_pixel(*r, view), {255, 255, 255}, "three bytes for a texel");
}

}  // namespace
}  // namespace hm::app::particle_gfx_tests
