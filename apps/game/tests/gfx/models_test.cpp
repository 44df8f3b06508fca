// Models on the GPU: the model pipelines and shader, batches that follow the
// model store, culling per pass with bounds and levels of detail, the draws
// as recorded, computed colours and a reference picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../platform/test_support.hpp"
#include "readback_support.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/model_assets.hpp"
#include "hm/app/gfx/models.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/terrain.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/view/town_models.hpp"
#include "hm/app/view/world.hpp"
#include "hm/formats/world/pose.hpp"
#include "hm/terrain/model/height_field.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/picture.hpp"
#include "hm/testkit/town_view.hpp"

namespace hm::app::model_tests {
namespace {

using testing::read_back;

using gfx::MaterialClass;
using gfx::Mat4;
using gfx::Vec3;

// ---- building stores in memory ----

Mat4 translation(float x, float y, float z) {
    // Matrices are stored by columns, so elements 12 to 14 are the translation.
    Mat4 m = Mat4::identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

// Scales the first three columns, elements 0 to 11, and leaves the fourth alone. The size changes
// while the position stays: a box moved to x = 10 and scaled by 2 is still at x = 10.
Mat4 scaled(Mat4 m, float s) {
    for (int i = 0; i < 12; ++i) m.m[static_cast<std::size_t>(i)] *= s;
    return m;
}

SharedImage pixel_image(std::array<std::uint8_t, 4> rgba) {
    auto img = std::make_shared<formats::ImageBuffer>();
    img->width = img->height = 1;
    img->format = formats::ImageFormat::Bgra8;
    // The format stores blue first, so red and blue change places on the way in. The single level
    // is just these four bytes.
    img->levels = {{rgba[2], rgba[1], rgba[0], rgba[3]}};
    return img;
}

// The parts of a mesh as a loader cuts them: each drawing range's vertices
// and indices, one level of detail per mesh part.
ModelAsset asset_of(const formats::GraphicsMesh& mesh, MaterialClass cls, SharedImage diffuse = {}) {
    ModelAsset a;
    for (std::size_t p = 0; p < mesh.parts.size(); ++p) {
        const auto& part = mesh.parts[p];
        for (const auto& r : part.ranges) {
            if (r.index_count == 0) continue;
            // A negative selector marks a skinned range, which reads the second pair of vertex and
            // index lists with 32 bytes a vertex. Other ranges use the first pair with 24 bytes.
            // Stride and lists must be chosen together, or the slices below would cut through
            // vertices.
            const bool skinned = r.set_selector < 0;
            const std::size_t stride = skinned ? 32 : 24;
            const auto& v = skinned ? part.vertices_b : part.vertices_a;
            const auto& i = skinned ? part.indices_b : part.indices_a;
            ModelPart mp;
            // The part gets its own copy of the range's vertices, while the indices are copied
            // unchanged. They must therefore count from the range's first vertex and not from the
            // start of the whole list.
            mp.vertex_bytes.assign(v.begin() + r.vertex_start * stride, v.begin() + (r.vertex_start + r.vertex_count) * stride);
            mp.index_bytes.assign(i.begin() + r.index_start * 2, i.begin() + (r.index_start + r.index_count) * 2);
            while (mp.index_bytes.size() % 4 != 0) mp.index_bytes.push_back(0);
            // The mesh's number doubles as the level of detail of the part and is the position of
            // its distance in lod_distances.
            mp.mesh_index = p;
            mp.index_count = r.index_count;
            mp.skinned = skinned;
            mp.material_class = cls;
            mp.diffuse = diffuse;
            a.parts.push_back(std::move(mp));
        }
        // One distance is added per mesh, outside the loop over ranges, so a mesh with several
        // ranges or none keeps the distances aligned with mesh_index.
        a.lod_distances.push_back(part.float_1);
    }
    a.skeleton = mesh.bones;
    a.rest = formats::pose_bind_from_bones(mesh.bones);
    a.bounds = {mesh.vector_1[0], mesh.vector_1[1], mesh.vector_1[2], mesh.vector_2[0], mesh.vector_2[1], mesh.vector_2[2]};
    return a;
}

// Without a pose the asset's rest transforms are used directly. With one, the local transforms are
// first carried through the skeleton; the result is one instance's block of palette matrices.
std::vector<Mat4> palette_of(const ModelAsset& a, const std::optional<std::vector<formats::PoseTransform>>& pose) {
    std::vector<formats::PoseTransform> skin = a.rest;
    if (pose) {
        auto locals = *pose;
        // The first transform of the pose is reset, so whatever root movement it holds has no
        // effect here and the instance matrix alone places the model.
        locals[0] = {};
        skin = formats::pose_skin_transforms(a.skeleton, locals);
    }
    const auto palette = gfx::build_bone_palette(skin);
    return {palette.begin(), palette.end()};
}

Model model_of(std::string name, ModelAsset asset, std::vector<Mat4> instances,
               const std::optional<std::vector<formats::PoseTransform>>& pose = std::nullopt) {
    Model m;
    m.key.name = std::move(name);
    m.asset = std::move(asset);
    const bool skinned =
        std::any_of(m.asset.parts.begin(), m.asset.parts.end(), [](const ModelPart& p) { return p.skinned; });
    if (skinned) {
        // One block is appended per instance, in instance order, although they share a pose,
        // because a draw finds its palette by instance number. The loop still reads the instances,
        // so they are moved into the model only afterwards.
        for (std::size_t i = 0; i < instances.size(); ++i) {
            const auto p = palette_of(m.asset, pose);
            m.skin_palettes.insert(m.skin_palettes.end(), p.begin(), p.end());
        }
    }
    m.instance_matrices = std::move(instances);
    return m;
}

ModelAsset box_asset(MaterialClass cls = MaterialClass::Opaque, SharedImage diffuse = {}, float half = 1.0f,
                     float height = 2.0f) {
    return asset_of(testkit::box_model_mesh(half, half, height), cls, std::move(diffuse));
}

ModelAsset strip_asset() { return asset_of(testkit::skinned_strip_mesh(), MaterialClass::Opaque); }

// ---- a camera, a recording and a pass ----

Mat4 look(Vec3 eye, Vec3 target, float fov_degrees, float aspect, float far = 1000.0f) {
    const CameraBasis basis = camera_basis(eye, target);
    // The factor is the cotangent of half the vertical angle: 60 degrees give 1 / tan 30, about
    // 1.73. Dividing it by the aspect widens the view in x. The near plane is fixed at 1, so
    // nothing closer than one unit to the eye is visible.
    const float y = 1.0f / std::tan(fov_degrees * 0.5f * 3.14159265f / 180.0f);
    return perspective_zero_to_one(y / aspect, y, 1.0f, far) * view_from_basis(eye, basis);
}

// The commands of a draw, one line each.
class Recording final : public ModelDrawTarget {
public:
    // The calls in the order they came, which is what the tests compare; labels stand for the
    // objects, so two buffers of one label look alike here.
    std::vector<std::string> lines;
    void set_pipeline(const gfx::RenderPipeline& p) override { lines.push_back("pipeline " + p.label()); }
    // An empty group is recorded with a blank name, hence the line "group 0 " with its trailing
    // space in the expected lists. Dynamic offsets follow as +N.
    void set_bind_group(std::uint32_t index, const gfx::BindGroup& group, std::span<const std::uint32_t> offsets) override {
        std::string s = "group " + std::to_string(index) + " " + (group ? group.label() : std::string());
        for (auto o : offsets) s += " +" + std::to_string(o);
        lines.push_back(s);
    }
    // A binding without a size ends after the offset. The tests use that to tell the batch's own
    // instance buffer, "@0", from a slice of the visible instances such as "@128+64".
    void set_vertex_buffer(std::uint32_t slot, const gfx::Buffer& b, std::uint64_t offset,
                           std::optional<std::uint64_t> size) override {
        lines.push_back("vertex " + std::to_string(slot) + " " + b.label() + " @" + std::to_string(offset) +
                        (size ? "+" + std::to_string(*size) : std::string()));
    }
    void set_index_buffer(const gfx::Buffer& b) override { lines.push_back("index " + b.label()); }
    // Index count, instance count and first instance, so "draw 48 x1 from 3" is the fourth
    // instance alone.
    void draw_indexed(std::uint32_t n, std::uint32_t instances, std::uint32_t first) override {
        lines.push_back("draw " + std::to_string(n) + " x" + std::to_string(instances) + " from " + std::to_string(first));
    }
    std::vector<std::string> draws() const {
        std::vector<std::string> out;
        for (const auto& l : lines) {
            if (l.rfind("draw", 0) == 0) out.push_back(l);
        }
        return out;
    }
};

// Replays one pass into a recording without touching the GPU. The colour pipelines are used
// whatever the pass is; the pass number just picks which culling result is read, so a shadow slot
// can be examined in the same way.
Recording record(const ModelRenderer& m, std::uint8_t pass) {
    Recording rec;
    draw_models(m, rec, gfx::BindGroup{}, m.colour, m.skinned_colour, pass);
    return rec;
}

struct Shot {
    // The default eye stands 30 units above the origin and looks straight down, so the tests see
    // the top faces of their boxes.
    Vec3 eye{0, 0, 30};
    Vec3 target{0, 0, 0};
    float fov = 40.0f;
    float time = 0.0f;
    gfx::Vec4 clip{};
};

// Draws the renderer's model batches alone into the scene target (cleared to
// black) in the scene's slot, with globals packed from the shot and light.
std::vector<std::uint8_t> draw_alone(GpuRenderer& r, const Lighting& light, const Shot& shot) {
    const float aspect = static_cast<float>(r.scene_size.width) / static_cast<float>(r.scene_size.height);
    GlobalsPack p;
    p.view_proj = look(shot.eye, shot.target, shot.fov, aspect);
    const CameraBasis b = camera_basis(shot.eye, shot.target);
    p.right = b.right;
    p.forward = b.forward;
    p.up = b.up;
    p.eye = shot.eye;
    p.time = shot.time;
    p.clip = shot.clip;
    p.shader_detail = 0;
    // The globals have to be written before the pass is submitted, since the draws read them from
    // this buffer when they run.
    r.queue.write_buffer(r.globals.globals, 0, globals_bytes(pack_globals(light, p)));
    auto enc = r.device.create_command_encoder();
    {
        // The depth is cleared to 1, the far end of the zero-to-one range, so the first surface at
        // a pixel passes. Colour and alpha are cleared to 0, which lets lit_pixels tell drawn
        // pixels from empty ones.
        gfx::RenderPassDescriptor d;
        d.label = "scene";
        d.color_attachments.push_back(gfx::RenderPassColorAttachment{
            r.targets.scene.view, std::nullopt, {gfx::LoadOp::Clear, {0, 0, 0, 0}, gfx::StoreOp::Store}});
        d.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{
            r.targets.depth.view, gfx::DepthOps{gfx::LoadOp::Clear, 1.0f, gfx::StoreOp::Store}, std::nullopt};
        // The pass lives in its own block so that it is gone before the encoder is finished below.
        auto pass = enc.begin_render_pass(d);
        // No culling is done in this helper. After a rebuild the slot stands at all instances, so
        // the batches are drawn in full, even those of assets without proper bounds.
        draw_models(r, pass, r.globals.globals_group, false, SlotScene);
    }
    submit_encoder(r.queue, enc.finish());
    return read_back(r, r.targets.scene.texture);
}

// Counts the pixels with some colour and ignores alpha. A surface shaded fully black is not
// counted, so tests that rely on this need a colour and some light.
std::size_t lit_pixels(const std::vector<std::uint8_t>& px) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        if (px[i] + px[i + 1] + px[i + 2] > 0) ++n;
    }
    return n;
}

std::array<int, 3> pixel_at(const std::vector<std::uint8_t>& px, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    // Rows follow each other without gaps, four bytes a pixel. In a picture 48 wide, pixel (24,
    // 16) starts at (16 * 48 + 24) * 4 = 3168.
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {px[i], px[i + 1], px[i + 2]};
}

// Builds the batches from scratch, unlike update_model_batches, which keeps buffers where it can.
// Tests about kept buffers use this for the first store and the update for those that follow.
void set_store(GpuRenderer& r, ModelStore store) {
    rebuild_model_batches(r, store);
}

class Models : public ::testing::Test {
protected:
    // A member of the fixture, so it exists before the test body creates its renderer and is
    // destroyed after that renderer is gone.
    testing::ScopedEnv env{};
};

// ---- pipelines and the sampler ----

TEST(ModelSampler, FollowsTheTextureFilterSetting) {
    struct Case {
        std::int32_t setting;
        gfx::FilterMode mip;
        std::uint16_t anisotropy;
    };
    // A setting of -1 picks the nearest mip level and 0 blends between levels, both without
    // anisotropy. Positive values are taken as the anisotropy up to a cap of 16, so 40 becomes 16.
    for (const auto& c : {Case{-1, gfx::FilterMode::Nearest, 1}, Case{0, gfx::FilterMode::Linear, 1},
                          Case{8, gfx::FilterMode::Linear, 8}, Case{40, gfx::FilterMode::Linear, 16}}) {
        const auto d = model_sampler_descriptor(c.setting);
        EXPECT_EQ(d.mipmap_filter, c.mip) << c.setting;
        EXPECT_EQ(d.anisotropy_clamp, c.anisotropy) << c.setting;
        EXPECT_EQ(d.address_mode_u, gfx::AddressMode::Repeat);
        EXPECT_EQ(d.address_mode_v, gfx::AddressMode::Repeat);
        EXPECT_EQ(d.address_mode_w, gfx::AddressMode::ClampToEdge);
        EXPECT_EQ(d.mag_filter, gfx::FilterMode::Linear);
        EXPECT_EQ(d.min_filter, gfx::FilterMode::Linear);
        EXPECT_EQ(d.lod_max_clamp, 32.0f);
        EXPECT_FALSE(d.compare);
        EXPECT_TRUE(d.label.empty());
    }
}

// Each of the sixteen pipelines compiles and links, single-sampled and at
// four samples, with the label of its entry point.
struct PipelineCase {
    // Names one of the four pipeline lists of the renderer, and index is the place within it. The
    // label cannot identify a pipeline alone: colour 0 and colour 5 both carry fs_opaque.
    const char* array;
    std::size_t index;
    const char* label;
};
class ModelPipeline : public ::testing::TestWithParam<PipelineCase> {};

// A name that matches none of the first three lists means the skinned shadow list, so a misspelt
// name would silently test that one.
const gfx::RenderPipeline& pipeline_of(const ModelRenderer& m, const PipelineCase& c) {
    const std::string a = c.array;
    if (a == "colour") return m.colour[c.index];
    if (a == "skinned colour") return m.skinned_colour[c.index];
    if (a == "shadow") return m.shadow[c.index];
    return m.skinned_shadow[c.index];
}

TEST_P(ModelPipeline, CompilesAndLinks) {
    testing::ScopedEnv env{};
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    for (std::uint32_t samples : {1u, 4u}) {
        // Validation errors raised between push and pop are held back and returned by the pop, so
        // a pipeline that fails to build shows up here with its message. The init call must stay
        // between the two.
        r->device.push_error_scope(gfx::ErrorFilter::Validation);
        const ModelRenderer m = model_pipelines_init(r->device, r->queue, r->globals.layout, samples, 0);
        const auto error = r->device.pop_error_scope();
        // The message is read only if the check fails, which is just when an error is present.
        EXPECT_FALSE(error) << error->message;
        const auto& p = pipeline_of(m, GetParam());
        ASSERT_TRUE(p) << samples;
        EXPECT_EQ(p.label(), GetParam().label);
    }
}

// Six colour, two skinned colour, six shadow and two skinned shadow pipelines. Test names may hold
// no spaces and must differ, so the list's words are joined and the index added: "skinned shadow"
// 1 becomes SkinnedShadow1. The second letter is looked at because "shadow" begins with an s as
// well.
INSTANTIATE_TEST_SUITE_P(
    Sixteen, ModelPipeline,
    ::testing::Values(PipelineCase{"colour", 0, "fs_opaque"}, PipelineCase{"colour", 1, "fs_snow"},
                      PipelineCase{"colour", 2, "fs_alpha"}, PipelineCase{"colour", 3, "fs_foliage"},
                      PipelineCase{"colour", 4, "fs_billboard"}, PipelineCase{"colour", 5, "fs_opaque"},
                      PipelineCase{"skinned colour", 0, "vs_skinned"},
                      PipelineCase{"skinned colour", 1, "vs_skinned_character"}, PipelineCase{"shadow", 0, "vs_main"},
                      PipelineCase{"shadow", 1, "vs_main"}, PipelineCase{"shadow", 2, "vs_main"},
                      PipelineCase{"shadow", 3, "vs_foliage"}, PipelineCase{"shadow", 4, "vs_billboard"},
                      PipelineCase{"shadow", 5, "vs_character"}, PipelineCase{"skinned shadow", 0, "vs_skinned"},
                      PipelineCase{"skinned shadow", 1, "vs_skinned_character"}),
    [](const auto& info) { return std::string(info.param.array[0] == 's' && info.param.array[1] == 'k' ? "Skinned" : "") +
                                  (std::string(info.param.array).find("shadow") != std::string::npos ? "Shadow" : "Colour") +
                                  std::to_string(info.param.index); });

TEST(ModelShader, IsThePreludeTheSkinPreludeAndTheModelSourceInOrder) {
    // The three texts searched for each stand for one piece of the source. GLSL needs a name
    // declared before its use, so the shared pieces have to come ahead of the model code that
    // relies on them.
    const std::string s = model_shader_source();
    const auto globals = s.find("uniform Globals");
    const auto skin = s.find("#define MAX_BONES 52");
    const auto range = s.find("uniform Range");
    ASSERT_NE(globals, std::string::npos);
    ASSERT_NE(skin, std::string::npos);
    ASSERT_NE(range, std::string::npos);
    EXPECT_LT(globals, skin);
    EXPECT_LT(skin, range);
}

// ---- skinned vertices past the palette ----

TEST(BoneIndices, PastThePaletteMoveToItsLastEntryWithWeightZero) {
    struct Case {
        std::array<std::uint8_t, 4> bones, weights, want_bones, want_weights;
        std::size_t changed;
    };
    // In the first vertex 52 and 255 lie past the last entry, 51, and lose their weights 20 and
    // 30, while 51 itself is valid and keeps its 40. The count is of vertices and not of
    // influences: two changes in one vertex count as one.
    const Case cases[] = {
        {{3, 52, 255, 51}, {10, 20, 30, 40}, {3, 51, 51, 51}, {10, 0, 0, 40}, 1},
        {{0, 1, 50, 51}, {64, 64, 64, 63}, {0, 1, 50, 51}, {64, 64, 64, 63}, 0},
    };
    for (const auto& c : cases) {
        testkit::SkinnedVertex v;
        v.bones = c.bones;
        v.weights = c.weights;
        auto bytes = testkit::skinned_vertex_bytes(std::vector<testkit::SkinnedVertex>{v, v});
        // The same vertex is stored twice, so the count doubles, and the second copy shows that
        // the walk advances by the whole 32 bytes.
        EXPECT_EQ(clamp_bone_indices(bytes), 2 * c.changed);
        for (std::size_t k = 0; k < 4; ++k) {
            // Within a skinned vertex the four weights are at bytes 24 to 27 and the four bone
            // indices at 28 to 31.
            EXPECT_EQ(bytes[28 + k], c.want_bones[k]);
            EXPECT_EQ(bytes[24 + k], c.want_weights[k]);
            EXPECT_EQ(bytes[32 + 28 + k], c.want_bones[k]);
        }
    }
}

TEST_F(Models, AMeshNamingBonesPastThePaletteIsWarnedAboutOnceWhenUploaded) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    ModelAsset a = strip_asset();
    auto& bytes = a.parts[0].vertex_bytes;
    // Byte 28 is the first bone index of the first vertex, and 32 bytes further on is that of the
    // second. Two vertices with a bone of 60 must give one line with a count of 2, not two lines.
    bytes[28] = 60;
    bytes[32 + 28] = 60;
    ModelStore store;
    store.models.push_back(model_of("Models/Test/Strip.rsc", std::move(a), {Mat4::identity()}));
    testkit::LogCapture log("hollenmark::gfx::models::draw");
    rebuild_model_batches(*r, store);
    EXPECT_EQ(log.text(),
              "warning Models/Test/Strip.rsc: 2 vertices name bones past the palette of 52; those influences are dropped\n");
}

// ---- bounds ----

// Only a drawn rigid range of foliage or leaf cards moves with the wind.
TEST(ModelWind, SwayingRangesAreTheDrawnRigidFoliageAndLeafCards) {
    using gfx::MaterialClass;
    struct Case {
        MaterialClass cls;
        bool skinned;
        std::uint32_t instances;
        bool sway;
    };
    // Foliage stops counting when it is skinned, and leaf cards stop when the batch has no
    // instances, since nothing of it is drawn.
    const Case cases[] = {
        {MaterialClass::Opaque, false, 1, false},   {MaterialClass::AlphaTest, false, 1, false},
        {MaterialClass::Foliage, false, 1, true},   {MaterialClass::Billboard, false, 1, true},
        {MaterialClass::Foliage, true, 1, false},   {MaterialClass::Billboard, false, 0, false},
    };
    for (const Case& c : cases) {
        ModelRenderer m;
        ModelBatch b;
        ModelRange range;
        range.material_class = c.cls;
        range.skinned = c.skinned;
        // The range under test comes second, behind a default one, so a check that looked at the
        // first range alone would miss it.
        b.ranges = {ModelRange{}, range};
        b.instance_count = c.instances;
        b.instance_bytes = std::uint64_t{c.instances} * 64;
        m.batches.push_back(std::move(b));
        EXPECT_EQ(models_sway(m), c.sway) << static_cast<int>(c.cls) << " skinned " << c.skinned << " × " << c.instances;
    }
    EXPECT_FALSE(models_sway(ModelRenderer{}));
}

TEST(ModelBounds, SpheresFromTheVerticesAndTheInstances) {
    // A rigid box of 2 × 2 × 2: its centre and the corner's distance.
    const auto box = model_bounding_sphere(box_asset());
    // The vertices run from -1 to 1 in x and y and from 0 to 2 in z, so the centre is (0, 0, 1)
    // and a corner is the square root of 3, about 1.73, away.
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x, 0, 1e-6f);
    EXPECT_NEAR(box->z, 1, 1e-6f);
    EXPECT_NEAR(box->w, std::sqrt(3.0f), 1e-3f);
    // A billboard's corners reach out by their offset.
    const auto leaves = model_bounding_sphere(asset_of(testkit::billboard_model_mesh(3, 0.5f), MaterialClass::Billboard));
    // The card's vertices sit at its middle, three units up, and are spread by 0.5 in two
    // directions when drawn, so its reach is 0.5 times the square root of 2, about 0.71. The
    // stored positions alone would give a sphere that is too small.
    ASSERT_TRUE(leaves);
    EXPECT_NEAR(leaves->z, 3, 1e-6f);
    EXPECT_NEAR(leaves->w, 0.5f * std::sqrt(2.0f), 1e-3f);
    // Skinned: twice the farthest vertex from the origin, plus a half.
    const auto strip = model_bounding_sphere(strip_asset());
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->x, 0.0f);
    // The farthest vertex is 2 up and 0.25 to each side, about 2.03 from the origin. Doubled and
    // with the half added this is about 4.56, centred on the origin, which leaves room for a pose
    // to move the vertices.
    EXPECT_NEAR(strip->w, 2 * std::sqrt(4.0f + 0.125f) + 0.5f, 1e-3f);
    EXPECT_FALSE(model_bounding_sphere(ModelAsset{}));

    const Mat4 m = scaled(translation(10, 0, 0), 2.0f);
    const auto s = instance_bounding_spheres(std::vector<Mat4>{m}, Sphere{0, 0, 1, 1});
    ASSERT_EQ(s.size(), 1u);
    EXPECT_NEAR(s[0].x, 10, 1e-5f);
    EXPECT_NEAR(s[0].z, 2, 1e-5f);
    // The centre (0, 0, 1) is scaled by 2 and moved to (10, 0, 2). The radius 1 becomes 2, the
    // expected margins of 0.2 and 0.25 are added, and the factor 1.001 brings it to about 2.452.
    EXPECT_NEAR(s[0].w, (4 * 0.05f + 2 + 0.25f) * 1.001f, 1e-5f);
}

// ---- culling and drawing, as recorded ----

TEST_F(Models, InstancesAllInsideDrawFromTheBatchWithoutAnUpload) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    ModelStore store;
    store.models.push_back(model_of("box", box_asset(), {translation(0, 0, 0), translation(3, 0, 0)}));
    set_store(*r, store);
    // From 50 units up with a 60 degree angle the view reaches about 28.9 units to each side at
    // the ground, so the boxes at 0 and 3 are well inside.
    cull_model_instances(*r, SlotScene, look({0, 0, 50}, {0, 0, 0}, 60, 1), {0, 0, 50});
    const auto& b = r->models.batches.at(0);
    // When nothing is culled the batch keeps drawing from its own instance buffer. No matrix is
    // copied to the scratch list and no buffer for visible instances is made, which the checks
    // below confirm.
    EXPECT_EQ(b.visibility[SlotScene], PassVisibility{AllInstances{}});
    EXPECT_TRUE(r->models.scratch.empty());
    EXPECT_FALSE(r->models.visible[SlotScene]);
    const auto rec = record(r->models, SlotScene);
    EXPECT_EQ(rec.draws(), std::vector<std::string>{"draw 36 x2 from 0"});
    EXPECT_NE(std::find(rec.lines.begin(), rec.lines.end(), "vertex 1 instances @0"), rec.lines.end());
}

TEST_F(Models, CullingBySlicesIndicesOrNothingAndNeverWithoutBounds) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    const float nan = std::nanf("");
    // Its distance list has an entry but there are no parts, so no sphere can be formed. Such a
    // batch must count as visible even when its instance is 5000 units off.
    ModelAsset bare;  // no vertex at all: no bounds
    bare.bounds = {};
    bare.lod_distances = {0};
    ModelStore store;
    store.models.push_back(model_of("half", box_asset(), {translation(0, 0, 0), translation(5000, 0, 0), translation(1, 0, 0)}));
    store.models.push_back(model_of("far", box_asset(), {translation(5000, 0, 0)}));
    store.models.push_back(model_of("skinned far", strip_asset(), {translation(5000, 0, 0), translation(0, 0, 0)}));
    store.models.push_back(model_of("skinned gone", strip_asset(), {translation(5000, 0, 0)}));
    store.models.push_back(model_of("bare", bare, {translation(5000, 0, 0)}));
    store.models.push_back(model_of("nan", box_asset(), {translation(nan, 0, 0)}));
    set_store(*r, store);
    cull_model_instances(*r, SlotShadow, look({0, 0, 50}, {0, 0, 0}, 60, 1), {0, 0, 50});
    const auto& b = r->models.batches;
    // A slice is a count and a byte offset into the matrices gathered for the pass. The first
    // batch keeps two of three instances at offset 0; the second keeps none, and its empty slice
    // starts at 2 * 64 = 128.
    EXPECT_EQ(b[0].visibility[SlotShadow], PassVisibility{(InstanceSlice{2, 0})});
    EXPECT_EQ(b[1].visibility[SlotShadow], PassVisibility{(InstanceSlice{0, 128})});
    // Skinned batches list instance numbers instead of copying matrices, because each instance
    // needs its own palette, which is found by its number. This is why the scratch list holds just
    // the two rigid matrices.
    EXPECT_EQ(b[2].visibility[SlotShadow], PassVisibility{(InstanceIndices{{1}})});
    EXPECT_EQ(b[3].visibility[SlotShadow], PassVisibility{(InstanceIndices{{}})});
    EXPECT_EQ(b[4].visibility[SlotShadow], PassVisibility{AllInstances{}});
    EXPECT_EQ(b[5].visibility[SlotShadow], PassVisibility{AllInstances{}});  // a NaN sphere is never culled
    ASSERT_EQ(r->models.scratch.size(), 2u);
    EXPECT_EQ(r->models.scratch[1], translation(1, 0, 0));
    ASSERT_TRUE(r->models.visible[SlotShadow]);
    EXPECT_EQ(r->models.visible[SlotShadow]->size, 128u);
    // The other passes keep what they had.
    EXPECT_EQ(b[0].visibility[SlotScene], PassVisibility{AllInstances{}});

    const auto rec = record(r->models, SlotShadow);
    // Rigid ranges come before skinned ones. The far box and the skinned batch without visible
    // instances record no draw, and the bare model has no part to draw. The skinned draw starts at
    // instance 1, the one that was kept.
    EXPECT_EQ(rec.draws(), (std::vector<std::string>{
                               "draw 36 x2 from 0",  // the half: its slice
                               "draw 36 x1 from 0",  // the NaN box: all of it
                               "draw 48 x1 from 1",  // the skinned instance inside
                           }));
    EXPECT_NE(std::find(rec.lines.begin(), rec.lines.end(), "vertex 1 visible instances @0+128"), rec.lines.end());
}

TEST_F(Models, LevelsOfDetailFollowTheDistanceToTheInstancesBox) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    // Two meshes (levels), switching at 10 and 40 units.
    auto mesh = testkit::box_model_mesh(1, 1, 2);
    // The second level is a copy of the first; the distances are set after the copy so that the
    // two differ.
    mesh.parts.push_back(mesh.parts[0]);
    mesh.parts[0].float_1 = 10;
    mesh.parts[1].float_1 = 40;
    ModelStore store;
    // Lowered by 1, each box spans -1 to 1 in z and so contains the eye's height of 0. From the
    // eye at the origin the nearest faces are at 4, 19 and 99 units.
    store.models.push_back(model_of("lod", asset_of(mesh, MaterialClass::Opaque),
                                    {translation(0, 5, -1), translation(0, 20, -1), translation(0, 100, -1)}));
    set_store(*r, store);
    // Seen from high above; the distance is measured from the eye passed in.
    cull_model_instances(*r, SlotScene, look({0, 50, 400}, {0, 50, 0}, 60, 1), {0, 0, 0});
    const auto& per = std::get<PerLevel>(r->models.batches[0].visibility[SlotScene]);
    ASSERT_EQ(per.levels.size(), 2u);
    // Just the 19 lies between the two distances and takes level 1. The near box takes level 0,
    // and so does the one past the last distance; it is still drawn.
    EXPECT_EQ(per.levels[0], LevelVisibility{(InstanceSlice{2, 0})});    // 5 and 100 units
    EXPECT_EQ(per.levels[1], LevelVisibility{(InstanceSlice{1, 128})});  // 20 units
    ASSERT_EQ(r->models.scratch.size(), 3u);
    // The matrices are grouped by level and no longer in instance order: 5 and 100 first, then 20.
    // Level 1 therefore starts at byte 2 * 64 = 128, the offset its vertex binding shows below.
    EXPECT_EQ(r->models.scratch[1], translation(0, 100, -1));
    EXPECT_EQ(r->models.scratch[2], translation(0, 20, -1));
    const auto rec = record(r->models, SlotScene);
    EXPECT_EQ(rec.draws(), (std::vector<std::string>{"draw 36 x2 from 0", "draw 36 x1 from 0"}));
    EXPECT_NE(std::find(rec.lines.begin(), rec.lines.end(), "vertex 1 visible instances @128+64"), rec.lines.end());
}

TEST_F(Models, VisibleInstanceBuffersGrowToPowersOfTwoAndAreReused) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    const auto store_with = [](std::size_t inside) {
        std::vector<Mat4> m;
        // The 200 instances stay the same in number while some of them lie out of view. The batch
        // can thus never fall back to its own buffer and always needs a list of visible instances
        // of the chosen length.
        for (std::size_t i = 0; i < 200; ++i) m.push_back(translation(i < inside ? 0.0f : 5000.0f, 0, 0));
        ModelStore s;
        s.models.push_back(model_of("box", box_asset(), std::move(m)));
        return s;
    };
    const Mat4 view = look({0, 0, 50}, {0, 0, 0}, 60, 1);
    set_store(*r, store_with(65));
    cull_model_instances(*r, SlotScene, view, {});
    ASSERT_TRUE(r->models.visible[SlotScene]);
    // 65 is the first count past 64, whose matrices would fill 4096 bytes exactly, so the size has
    // to go to the next power of two.
    EXPECT_EQ(r->models.visible[SlotScene]->size, 8192u);  // 65 matrices: 4,160 bytes
    EXPECT_EQ(r->models.visible[SlotScene]->buffer.size(), 8192u);
    const gfx::Buffer first = r->models.visible[SlotScene]->buffer;
    update_model_batches(*r, store_with(100));
    cull_model_instances(*r, SlotScene, view, {});
    EXPECT_EQ(r->models.visible[SlotScene]->buffer, first);  // 6,400 bytes fit
    update_model_batches(*r, store_with(150));
    cull_model_instances(*r, SlotScene, view, {});
    // 150 matrices take 9600 bytes, more than the 8192 at hand, so the buffer is replaced by one
    // of 16384.
    EXPECT_EQ(r->models.visible[SlotScene]->size, 16384u);
}

TEST_F(Models, AListBeyondTheLargestBufferIsRefusedForItsBatchWithOneWarning) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    // The limit is lowered by hand so that a hundred matrices are enough to pass it.
    r->models.max_buffer_size = 4096;
    std::vector<Mat4> many(100, translation(0, 0, 0));
    // One instance out of view forces the batch to use a list; with all of them visible it would
    // draw from its own buffer and never meet the limit.
    many.push_back(translation(5000, 0, 0));
    ModelStore store;
    store.models.push_back(model_of("small", box_asset(), {translation(0, 0, 0), translation(5000, 0, 0)}));
    store.models.push_back(model_of("many", box_asset(), many));
    set_store(*r, store);
    testkit::LogCapture log("hollenmark::gfx::models::draw");
    for (int frame = 0; frame < 2; ++frame) cull_model_instances(*r, SlotScene, look({0, 0, 50}, {0, 0, 0}, 60, 1), {});
    EXPECT_EQ(r->models.batches[0].visibility[SlotScene], PassVisibility{(InstanceSlice{1, 0})});
    // The small batch has already claimed 64 bytes, so adding 100 * 64 = 6400 would make 6464, the
    // figure in the warning. The larger batch gets an empty slice, and the smaller one keeps its
    // place and its draw.
    EXPECT_EQ(r->models.batches[1].visibility[SlotScene], PassVisibility{InstanceSlice{}});
    EXPECT_EQ(r->models.visible[SlotScene]->size, 64u);
    // Two frames are culled but one line is expected, so a standing shortage does not fill the
    // log.
    EXPECT_EQ(log.text(),
              "warning visible instances of 6464 bytes exceed the largest buffer of 4096 bytes; some models are not drawn\n");
    EXPECT_EQ(record(r->models, SlotScene).draws(), std::vector<std::string>{"draw 36 x1 from 0"});
}

TEST_F(Models, EachSkinnedInstanceIsOneDrawWithItsOwnPalette) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    ModelAsset characters = strip_asset();
    characters.parts[0].material_class = MaterialClass::Character;
    ModelStore store;
    store.models.push_back(model_of("strip", strip_asset(), std::vector<Mat4>(5, Mat4::identity())));
    store.models.push_back(model_of("character", std::move(characters), std::vector<Mat4>(1, Mat4::identity())));
    set_store(*r, store);
    // One palette is 52 matrices of 64 bytes, 3328 bytes, and the five instances have theirs back
    // to back.
    ASSERT_EQ(r->models.batches[0].palette_bytes, 5u * 3328);
    const auto rec = record(r->models, SlotScene);
    // The six rigid colour pipelines are set even though no rigid range exists here. A batch's
    // buffers and textures are bound once, ahead of its instances.
    std::vector<std::string> want = {"group 0 ", "pipeline fs_opaque", "pipeline fs_snow", "pipeline fs_alpha",
                                     "pipeline fs_foliage", "pipeline fs_billboard", "pipeline fs_opaque",
                                     "pipeline vs_skinned", "vertex 1 instances @0", "group 1 strip",
                                     "vertex 0 strip @0", "index strip"};
    // Between instances only the palette's offset and the first instance change. Both must advance
    // together, or an instance would be drawn with another one's pose.
    for (std::uint32_t i = 0; i < 5; ++i) {
        want.push_back("group 2 skin palettes +" + std::to_string(i * 3328));
        want.push_back("draw 48 x1 from " + std::to_string(i));
    }
    for (const char* l : {"pipeline vs_skinned_character", "vertex 1 instances @0", "group 1 character",
                          "vertex 0 character @0", "index character", "group 2 skin palettes +0", "draw 48 x1 from 0"}) {
        want.push_back(l);
    }
    EXPECT_EQ(rec.lines, want);
    // The character's part takes the last 7 lines, the fifth strip's draw is the one before them
    // and its palette the one before that, ninth from the end: 4 * 3328 = 13312.
    EXPECT_EQ(rec.lines[rec.lines.size() - 9], "group 2 skin palettes +13312");  // the 5th, first instance 4
}

TEST_F(Models, BatchesFollowTheStoreAndGrowTheirBuffers) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    ModelStore store;
    store.models.push_back(model_of("box", box_asset(), {translation(0, 0, 0)}));
    set_store(*r, store);
    const gfx::Buffer first = r->models.batches[0].instances;
    EXPECT_EQ(first.label(), "instances");
    // Fewer instances: the buffer is kept and rewritten.
    store.models[0].instance_matrices.clear();
    store.models.push_back(model_of("strip", strip_asset(), {translation(1, 0, 0)}));
    update_model_batches(*r, store);
    ASSERT_EQ(r->models.batches.size(), 2u);
    EXPECT_EQ(r->models.batches[0].instances, first);
    EXPECT_EQ(r->models.batches[0].instance_count, 0u);
    EXPECT_TRUE(record(r->models, SlotScene).draws().size() == 1);  // the strip only
    // More: a grown buffer of exactly the new size; palettes likewise.
    store.models[0].instance_matrices = {translation(0, 0, 0), translation(2, 0, 0), translation(4, 0, 0)};
    store.models[1] = model_of("strip", strip_asset(), {translation(1, 0, 0), translation(3, 0, 0)});
    update_model_batches(*r, store);
    // Three matrices need 192 bytes and the old buffer was made for one, so a new buffer takes its
    // place; its label tells it from the first.
    EXPECT_EQ(r->models.batches[0].instances.label(), "grown instances");
    EXPECT_EQ(r->models.batches[0].instance_bytes, 192u);
    EXPECT_EQ(r->models.batches[1].palette_bytes, 2u * 3328);
    // The spheres have to follow the instances, since culling looks them up by instance number.
    EXPECT_EQ(r->models.batches[0].spheres.size(), 3u);
    // A store with fewer models than batches is rebuilt from scratch.
    store.models.pop_back();
    update_model_batches(*r, store);
    EXPECT_EQ(r->models.batches.size(), 1u);
    clear_model_batches(*r);
    EXPECT_TRUE(r->models.batches.empty());
}

TEST_F(Models, TwoModelsOfOneImageShareOneTextureUntilTheBatchesAreRebuilt) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    // Both models hold the same shared image, and the cache makes one texture of it. The third
    // model has none and uses the renderer's white texture, which takes no cache entry.
    const SharedImage image = pixel_image({10, 20, 30, 255});
    ModelStore store;
    store.models.push_back(model_of("a", box_asset(MaterialClass::Opaque, image), {Mat4::identity()}));
    store.models.push_back(model_of("b", box_asset(MaterialClass::Opaque, image), {Mat4::identity()}));
    store.models.push_back(model_of("c", box_asset(), {Mat4::identity()}));  // no image: "white", not cached
    set_store(*r, store);
    ASSERT_EQ(r->models.textures.size(), 1u);
    const auto first = r->models.textures.begin()->second.texture.texture;
    EXPECT_EQ(first.label(), "model texture");
    set_store(*r, store);
    ASSERT_EQ(r->models.textures.size(), 1u);
    // A rebuild starts with an empty texture cache, so the same image is uploaded anew. The old
    // handle is held here to have something to compare with.
    EXPECT_FALSE(r->models.textures.begin()->second.texture.texture == first);
    // An image that does not decode stands as white, and that is kept.
    auto broken = std::make_shared<formats::ImageBuffer>(*image);
    broken->format = static_cast<formats::ImageFormat>(250);
    const auto t = model_texture_cached(r->models.white, r->models.textures, r->device, r->queue, broken);
    // The cache now has a second entry, which stands for the failed image and holds the white
    // texture, so the failure is not worked out again.
    EXPECT_EQ(t.texture, r->models.white.texture);
    EXPECT_EQ(r->models.textures.size(), 2u);
}

TEST_F(Models, TheSceneUploadFollowsTheStoresGeneration) {
    auto r = create_renderer({8, 8}, testing::plain_renderer_config());
    WorldView view = world_view_new({}, OrbitCamera{}, Lighting{});
    view.models = ModelStore{};
    view.models->models.push_back(model_of("box", box_asset(), {Mat4::identity()}));
    set_scene(*r, view);
    ASSERT_EQ(r->models.batches.size(), 1u);
    // The store is changed behind the renderer's back, without raising its generation. The upload
    // depends on the version alone, so the new model must not appear yet; code that changes a
    // store has to raise the number too.
    view.models->models.push_back(model_of("more", box_asset(), {Mat4::identity()}));
    set_scene(*r, view);
    EXPECT_EQ(r->models.batches.size(), 1u);  // the same version: nothing moved
    // Store and view are raised together. The version in the view is what makes the next set_scene
    // take over the second model.
    view.model_version = ++view.models->generation;
    set_scene(*r, view);
    EXPECT_EQ(r->models.batches.size(), 2u);
    // A view without a model store empties the batches, so models of an earlier scene do not
    // linger.
    WorldView other = world_view_new({}, OrbitCamera{}, Lighting{});
    set_scene(*r, other);
    EXPECT_TRUE(r->models.batches.empty());
}

// ---- the shader, drawn ----

TEST_F(Models, ABoxUnderTheSunOverheadIsItsHandComputedColour) {
    auto r = create_renderer({48, 32}, testing::plain_renderer_config());
    const std::array<std::uint8_t, 4> base{200, 100, 50, 255};
    ModelStore store;
    store.models.push_back(model_of("box", box_asset(MaterialClass::Opaque, pixel_image(base), 4.0f), {Mat4::identity()}));
    set_store(*r, store);
    const Lighting light = testing::overhead_light();
    const auto px = draw_alone(*r, light, Shot{});
    // The top face: the sun straight down (diffuse 1, ambient factor 1), no
    // occlusion texture (white), no shadow, no fog.
    const float sun[3] = {light.light_colour.x, light.light_colour.y, light.light_colour.z};
    const float amb[3] = {light.ambient_colour.x, light.ambient_colour.y, light.ambient_colour.z};
    // The top face lies 28 units below the eye, where a pixel covers about 0.64 units, so its half
    // width of 4 is a little over 6 pixels. These 16 pixels around the centre (24, 16) stay clear
    // of the edges.
    for (std::uint32_t y = 14; y < 18; ++y) {
        for (std::uint32_t x = 22; x < 26; ++x) {
            const auto got = pixel_at(px, 48, x, y);
            for (int c = 0; c < 3; ++c) {
                // The texture value is brought to the range 0 to 1, multiplied by the sum of
                // ambient and sun light, and scaled back to a byte. One step of difference is
                // allowed for rounding.
                const double want = base[c] / 255.0 * (amb[c] + sun[c]) * 255.0;
                EXPECT_NEAR(got[c], want, 1.0) << x << "," << y << " channel " << c;
            }
        }
    }
    // The same box as a character takes its colour from one of eight strips.
    EXPECT_EQ(px[(std::size_t{16} * 48 + 24) * 4 + 3], 255);
}

TEST_F(Models, SnowLiesOnlyWhereTheSeasonPutsIt) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    struct Case {
        MaterialClass cls;
        float snow;
        bool white;
    };
    // Snow and foliage turn white when the season's snow is 1 and not at 0. The opaque box has a
    // snow texture as well but must ignore it.
    for (const auto& c : {Case{MaterialClass::Snow, 0, false}, Case{MaterialClass::Snow, 1, true},
                          Case{MaterialClass::Foliage, 0, false}, Case{MaterialClass::Foliage, 1, true},
                          Case{MaterialClass::Opaque, 1, false}}) {
        // A black base under a white snow texture, lit by white sun without ambient light, leaves
        // just two possible results, 0 and 255. One channel of the middle pixel is then enough to
        // decide.
        ModelAsset a = box_asset(c.cls, pixel_image({0, 0, 0, 255}), 8.0f);
        a.parts[0].snow = pixel_image({255, 255, 255, 255});
        ModelStore store;
        store.models.push_back(model_of("box", std::move(a), {Mat4::identity()}));
        set_store(*r, store);
        Lighting light = testing::overhead_light();
        light.light_colour = {1, 1, 1};
        light.ambient_colour = {0, 0, 0};
        light.season = {c.snow, 0, 0, 0};
        const auto got = pixel_at(draw_alone(*r, light, Shot{}), 16, 8, 8);
        EXPECT_EQ(got[0], c.white ? 255 : 0) << int(c.cls) << " snow " << c.snow;
    }
}

TEST_F(Models, TheReflectionDropsWhatLiesBelowTheWater) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    ModelStore store;
    store.models.push_back(model_of("box", box_asset(MaterialClass::Opaque, pixel_image({255, 255, 255, 255}), 8.0f),
                                    {Mat4::identity()}));
    set_store(*r, store);
    struct Case {
        gfx::Vec4 clip;
        bool drawn;
    };
    // The box's top stands at 2.
    for (const auto& c : {Case{{0, 5, 0, 0}, true}, Case{{1, 1, 0, 0}, true}, Case{{1, 3, 0, 0}, false}}) {
        Shot shot;
        shot.clip = c.clip;
        EXPECT_EQ(lit_pixels(draw_alone(*r, testing::overhead_light(), shot)) > 0, c.drawn) << c.clip.x << " " << c.clip.y;
    }
}

// A flat quad at height 1 whose vertices have no corner offset draws as it
// would in the opaque pipeline, whatever the wind and the leaf loss; with
// corners it is a leaf card, and a full leaf loss thins it away.
TEST_F(Models, ABillboardVertexWithoutACornerIsAnOrdinaryVertex) {
    auto r = create_renderer({32, 32}, testing::plain_renderer_config());
    const auto quad = [](std::int16_t corner) {
        std::vector<testkit::RigidVertex> v(4);
        const float xs[4] = {-4, 4, 4, -4}, ys[4] = {-4, -4, 4, 4};
        // The four vertices get the same corner value, so the quad's shape comes from the
        // positions and the value alone decides whether the billboard shader treats them as leaf
        // cards.
        for (int i = 0; i < 4; ++i) {
            v[static_cast<std::size_t>(i)].position = {xs[i], ys[i], 1};
            v[static_cast<std::size_t>(i)].user = {corner, corner};
        }
        ModelPart p;
        p.vertex_bytes = testkit::rigid_vertex_bytes(v);
        p.index_bytes = testkit::index_bytes(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3});
        p.index_count = 6;
        p.diffuse = pixel_image({90, 160, 30, 255});
        ModelAsset a;
        a.parts.push_back(p);
        a.lod_distances = {0};
        return a;
    };
    Lighting light = testing::overhead_light();
    light.season = {0, 1, 1, 0};  // full autumn and leaf loss
    Shot shot;
    // A time other than 0, so that wind wrongly applied to the plain vertices would move them and
    // spoil the comparison.
    shot.time = 2.5f;
    const auto draw = [&](ModelAsset a, MaterialClass cls) {
        a.parts[0].material_class = cls;
        ModelStore store;
        store.models.push_back(model_of("quad", std::move(a), {Mat4::identity()}));
        set_store(*r, store);
        auto px = draw_alone(*r, light, shot);
        // Alpha is set to 0 in both pictures, so a difference between the pipelines in that
        // channel cannot fail the test.
        for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 0;  // only colour is compared
        return px;
    };
    const auto opaque = draw(quad(0), MaterialClass::Opaque);
    // The opaque picture must show something first, since two black pictures would be equal as
    // well.
    ASSERT_GT(lit_pixels(opaque), 0u);
    EXPECT_EQ(draw(quad(0), MaterialClass::Billboard), opaque);
    EXPECT_EQ(lit_pixels(draw(quad(4096), MaterialClass::Billboard)), 0u);
}

// Weights of 253/255 blend a point short of its bone, but the placement's
// translation is applied in full: the quad stays centred on its instance.
TEST_F(Models, ASkinnedVertexKeepsTheFullPlacementWhateverItsWeights) {
    auto r = create_renderer({64, 64}, testing::plain_renderer_config());
    std::vector<testkit::SkinnedVertex> v(4);
    const float xs[4] = {-2, 2, 2, -2}, ys[4] = {-2, -2, 2, 2};
    for (int i = 0; i < 4; ++i) {
        auto& s = v[static_cast<std::size_t>(i)];
        s.position = {xs[i], ys[i], 0};
        // The weights add up to 253 of 255, so each blended position shrinks by the factor 0.992.
        // The half width of 2 becomes about 1.98, which keeps the quad symmetrical.
        s.weights = {253, 0, 0, 0};
    }
    ModelPart p;
    p.vertex_bytes = testkit::skinned_vertex_bytes(v);
    p.index_bytes = testkit::index_bytes(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3});
    p.index_count = 6;
    p.skinned = true;
    p.diffuse = pixel_image({255, 255, 255, 255});
    ModelAsset a;
    a.parts.push_back(p);
    a.lod_distances = {0};
    // A single default transform is enough for the palette that model_of builds, since every
    // vertex follows bone 0.
    a.rest = {formats::PoseTransform{}};
    ModelStore store;
    // The large offset makes an error visible: if the weights scaled it too, 100 would lose about
    // 0.78 units, roughly 3.4 pixels in this view, and the quad would sit clearly off centre.
    store.models.push_back(model_of("quad", std::move(a), {translation(100, 0, 0)}));
    set_store(*r, store);
    Shot shot;
    shot.eye = {100, 0, 20};
    shot.target = {100, 0, 0};
    const auto px = draw_alone(*r, testing::overhead_light(), shot);
    // The lit columns of the middle row lie symmetrically about the centre.
    std::uint32_t first = 64, last = 0;
    for (std::uint32_t x = 0; x < 64; ++x) {
        if (pixel_at(px, 64, x, 32)[0] > 0) {
            first = std::min(first, x);
            last = std::max(last, x);
        }
    }
    ASSERT_LT(first, last);
    // In a row of 64 the mirror partner of column x is 63 - x, so the first and last lit columns
    // of a centred quad add up to 63. For example 23 and 40 do.
    EXPECT_LE(std::abs(static_cast<int>(first + last) - 63), 1) << first << ".." << last;
}

// ---- the reference picture ----

// Pixels further than 2 in some channel from the reference NAME.png (all of
// them when it cannot be read); the picture is written beside the test when
// more than half a percent differ.
std::size_t compare_with_reference(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h,
                                   const std::string& name) {
    return testkit::pixels_off_reference(px, w, h, std::filesystem::path(HM_TEST_DATA_DIR) / (name + ".png"),
                                         name + ".actual.png");
}

TerrainScene flat_terrain(std::uint32_t cells) {
    // A field of N cells has N + 1 samples on a side, so 64 cells need 65 * 65 heights, all 0
    // here.
    terrain::HeightField field{std::vector<std::int16_t>(std::size_t{cells + 1} * (cells + 1), 0), cells + 1};
    TerrainScene s = testing::terrain_mesh_scene(field, cells);
    s.transition_texels.assign(std::size_t{cells} * cells * 4, 0);
    for (std::size_t i = 0; i < s.transition_texels.size(); i += 4) s.transition_texels[i + 2] = 255;  // full ambient
    s.grass = testing::one_bgra_pixel({96, 140, 64});
    s.dirt = testing::one_bgra_pixel({120, 100, 70});
    s.snow = testing::one_bgra_pixel({250, 250, 250});
    s.rock = testing::one_bgra_pixel({110, 110, 110});
    // The heights are moved out last, because the mesh above is built from the same field.
    s.heights = std::move(field.heights);
    s.size = cells;
    return s;
}

// 50 boxes, 20 trees of leaf cards and 10 bent skinned columns on flat
// ground, with sun shadows, at 1280 × 800.
TEST_F(Models, ASceneOfBoxesTreesAndSkinnedColumnsMatchesItsReferencePicture) {
    RendererConfig config;
    config.shader_detail = 2;
    config.multisample = 0;
    auto r = create_renderer({1280, 800}, config);
    Lighting light;
    light.sun_dir = {0.4f, 0.5f, -0.7681146f};
    light.light_colour = {0.85f, 0.8f, 0.7f};
    light.ambient_colour = {0.35f, 0.38f, 0.45f};
    light.fog_colour = {0.7f, 0.75f, 0.8f};
    light.fog_max = 0.6f;
    light.fog_start = 60.0f;
    light.fog_end = 200.0f;
    WorldView view = world_view_new(flat_terrain(64), OrbitCamera{0, 0, 20, -35, 40}, light);

    ModelStore store;
    std::vector<Mat4> boxes, trees, columns;
    // Ten boxes to a row and five rows, three units apart, each turned about the vertical axis by
    // 0.37 radians more than the one before. The pictures thus show side faces at many angles to
    // the sun.
    for (int i = 0; i < 50; ++i) {
        Mat4 m = translation(static_cast<float>(i % 10) * 3.0f - 13.5f, static_cast<float>(i / 10) * 3.0f - 12.0f, 0);
        const float a = static_cast<float>(i) * 0.37f;
        // Elements 0 and 1 are the turned x axis and 4 and 5 the turned y axis. The translation
        // set above is not touched, so a box turns on the spot.
        m.m[0] = std::cos(a);
        m.m[1] = std::sin(a);
        m.m[4] = -std::sin(a);
        m.m[5] = std::cos(a);
        boxes.push_back(m);
    }
    for (int i = 0; i < 20; ++i) trees.push_back(translation(static_cast<float>(i % 10) * 3.0f - 12.0f, 5.0f + static_cast<float>(i / 10) * 3.5f, 0));
    for (int i = 0; i < 10; ++i) columns.push_back(translation(static_cast<float>(i) * 3.0f - 13.5f, -15.0f, 0));
    auto trunk = box_asset(MaterialClass::Opaque, pixel_image({110, 80, 50, 255}), 0.15f, 3.0f);
    auto leaves = asset_of(testkit::billboard_model_mesh(3.0f, 1.2f), MaterialClass::Billboard,
                           pixel_image({60, 130, 40, 255}));
    store.models.push_back(model_of("box", box_asset(MaterialClass::Opaque, pixel_image({190, 170, 150, 255}), 0.8f, 1.6f),
                                    boxes));
    // Trunk and leaves are two models placed by the same matrices. The trunk is 3 high and the
    // cards are centred at height 3, so the crown surrounds its top.
    store.models.push_back(model_of("trunk", std::move(trunk), trees));
    store.models.push_back(model_of("leaves", std::move(leaves), trees));
    auto strip = strip_asset();
    strip.parts[0].diffuse = pixel_image({200, 60, 60, 255});
    store.models.push_back(model_of("column", std::move(strip), columns, testkit::strip_bent_pose(50)));
    view.models = std::move(store);
    set_scene(*r, view);
    FrameParams params;
    params.camera = camera_view_globals(view, 1280.0f / 800.0f, 0.0f);
    const auto px = capture_frame(*r, params);
    ASSERT_EQ(px.size(), std::size_t{1280} * 800 * 4);
    // The picture has 1,024,000 pixels, and one in 200 may differ, which allows 5120 pixels. The
    // rest of the tolerance is within each channel.
    const std::size_t off = compare_with_reference(px, 1280, 800, "models_scene");
    EXPECT_LE(off, px.size() / 4 / 200) << off << " pixels differ by more than 2; see models_scene.actual.png";
}

// The test kit's town from its package: buildings, the storehouse with its
// piles, a citizen carrying wood, a child, trees, an animal, a boat and a
// nomad, with sun shadows at 1280 × 800.
TEST_F(Models, TheTestTownMatchesItsReferencePicture) {
    RendererConfig config;
    config.shader_detail = 2;
    config.multisample = 0;
    auto r = create_renderer({1280, 800}, config);
    const auto index = testkit::town_view_package();
    const auto sim = testkit::town_view_state(10);
    TownViewCache cache;
    auto man = formats::pkg_read_by_key(index, "Models/Man.rsc:resource");
    ASSERT_TRUE(man);
    auto mesh = formats::parse_graphics_mesh(*man);
    ASSERT_TRUE(mesh);
    cache.attachments = {attachment_of_mesh(*mesh), attachment_of_mesh(*mesh)};
    // The resources have to be in the cache before build_town_models runs, as it makes its
    // requests from this cache and the state.
    load_model_resources(cache, sim, index);
    const auto requests = build_town_models(cache, sim, std::nullopt);

    Lighting light;
    light.sun_dir = {0.4f, 0.5f, -0.7681146f};
    light.light_colour = {0.85f, 0.8f, 0.7f};
    light.ambient_colour = {0.35f, 0.38f, 0.45f};
    light.fog_colour = {0.7f, 0.75f, 0.8f};
    light.fog_max = 0.6f;
    light.fog_start = 60.0f;
    light.fog_end = 200.0f;
    WorldView view = world_view_new(flat_terrain(32), OrbitCamera{-2, -2, 20, -40, 30}, light);
    view.models = ModelStore{};
    build_model_assets(*view.models, index, requests);
    // The store has been refreshed once, and the view must carry the resulting generation for
    // set_scene to know which version it is handed.
    view.model_version = view.models->generation;
    // A model that fails to load is simply left out of the picture. Checking the failures first
    // names the cause before the comparison reports differing pixels.
    EXPECT_TRUE(view.models->failed.empty());
    set_scene(*r, view);
    FrameParams params;
    params.camera = camera_view_globals(view, 1280.0f / 800.0f, 0.0f);
    const auto px = capture_frame(*r, params);
    ASSERT_EQ(px.size(), std::size_t{1280} * 800 * 4);
    const std::size_t off = compare_with_reference(px, 1280, 800, "town_view");
    EXPECT_LE(off, px.size() / 4 / 200) << off << " pixels differ by more than 2; see town_view.actual.png";
}

}  // namespace
}  // namespace hm::app::model_tests
