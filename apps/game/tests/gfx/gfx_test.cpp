// The renderer's base: the choices of its creation, the frame globals and the
// sun shadow taps, the render targets and texture uploads, frames drawn to a
// stand-in surface in every status, frame captures and screenshots.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "../platform/test_support.hpp"
#include "readback_support.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/scene_geometry.hpp"
#include "hm/app/gfx/screenshot.hpp"
#include "hm/app/gfx/shaders.hpp"
#include "hm/app/gfx/terrain.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/platform/perf.hpp"
#include "hm/app/settings/options.hpp"
#include "hm/app/view/world.hpp"
#include "hm/terrain/model/height_field.hpp"

namespace hm::app {
namespace {

using testing::read_back;

using gfx::Backend;
using gfx::SampleCounts;
using gfx::TextureFormat;

// Each component is checked on its own, so a failure names the axis that is off. The default
// tolerance suits vectors of about unit length; callers with larger values would need to pass a
// wider one.
void expect_near_vec(gfx::Vec3 got, gfx::Vec3 want, float eps = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

// ---- creation's choices ----

TEST(RendererChoices, AdapterGroupsFollowTheBackEndTableAndTheSettingsIndexThem) {
    // DirectX is listed first here, yet Vulkan's group comes back first: the groups' order does
    // not follow the enumeration. The cases below depend on that, because interface 1 then means
    // DirectX 12, whose adapter is candidate 0.
    const std::vector<AdapterCandidate> two = {{Backend::Dx12, "dx", true}, {Backend::Vulkan, "vk", true}};
    const auto groups = group_adapters_by_backend(two);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "Vulkan");
    EXPECT_EQ(groups[1].name, "DirectX 12");

    // Two adapters of one back end share a single group, so the adapter setting chooses inside it.
    // Adapter 1 gives candidate 1, while adapter 2 is past the group's end and gives no index at
    // all.
    const std::vector<AdapterCandidate> one = {{Backend::Gl, "llvmpipe", true}, {Backend::Gl, "other", true}};
    const auto gl = group_adapters_by_backend(one);
    ASSERT_EQ(gl.size(), 1u);
    EXPECT_EQ(gl[0].name, "OpenGL");

    // An adapter that cannot present to the window is counted nowhere.
    const std::vector<AdapterCandidate> hidden = {{Backend::Gl, "no", false}, {Backend::Gl, "yes", true}};
    const auto shown = group_adapters_by_backend(hidden);
    ASSERT_EQ(shown.size(), 1u);
    // A group stores positions in the full candidate list, not in the list left after hiding. The
    // one adapter that can be shown is candidate 1, so the group holds 1 and not 0.
    EXPECT_EQ(shown[0].adapters, std::vector<std::size_t>{1});

    struct Case {
        // This points at one of the vectors built above rather than copying it, so those vectors
        // have to stay alive and unchanged until the loop has run.
        const std::vector<AdapterGroup>* groups;
        std::int32_t interface, adapter;
        std::optional<std::size_t> want;
    };
    const Case cases[] = {
        {&groups, 1, 0, 0},                // DirectX 12's adapter, enumerated first
        {&groups, 0, 0, 1},                // Vulkan's
        {&gl, 1, 0, std::nullopt},         // the default names no group: the high-performance request
        {&gl, -3, -1, 0},                  // negative settings act as 0
        {&gl, 0, 1, 1},
        {&gl, 0, 2, std::nullopt},
        {&shown, 0, 0, 1},
    };
    // The interface setting picks the group and the adapter setting the entry in it. For -3 and -1
    // on the OpenGL groups both count as 0, which gives group 0, entry 0 and so candidate 0.
    for (const auto& c : cases) {
        RendererConfig config;
        config.interface = c.interface;
        config.adapter = c.adapter;
        EXPECT_EQ(choose_adapter_index(*c.groups, config), c.want) << c.interface << "/" << c.adapter;
    }
}

// The setting is the sample count less one, so 3 asks for four samples and 7 for eight. A request
// that cannot be met falls back to one sample and not to the next lower count: 7 without the
// adapter's own capabilities gives 1, although four would be allowed.
TEST(RendererChoices, SampleCountsNeedBothFormatsAndAdapterSpecificCapabilitiesBeyondFour) {
    const auto four = SampleCounts::X1 | SampleCounts::X4;
    const auto all = SampleCounts::X1 | SampleCounts::X2 | SampleCounts::X4 | SampleCounts::X8;
    struct Case {
        bool specific;
        SampleCounts colour, depth;
        std::int32_t multisample;
        std::uint32_t want;
    };
    // The rows vary one condition at a time. With all counts offered, 7 gives eight samples only
    // when `specific` is set and both formats list X8; 2, -1 and 16 stand for requests that no
    // table entry can meet.
    const Case cases[] = {
        {false, four, four, 3, 4},  // four samples are standard
        {false, all, all, 7, 1},    // eight need the adapter's own capabilities
        {true, all, all, 7, 8},
        {true, all, four, 7, 1},    // the depth format must allow it too
        {false, all, all, 2, 1},    // three is not a power of two
        {true, all, all, 1, 2},
        {false, all, all, 1, 1},
        {true, all, all, 0, 1},
        {true, all, all, -1, 1},
        {true, all, all, 16, 1},
    };
    for (const auto& c : cases) {
        const auto table = sample_count_table(c.specific, c.colour, c.depth);
        // A single sample has to be present in every table, since it is the answer when the
        // requested count is refused.
        EXPECT_TRUE(table[0]);
        EXPECT_EQ(choose_sample_count(table, c.multisample), c.want) << "Multisample " << c.multisample;
    }
}

TEST(RendererChoices, ShadowMapSizesSamplersAndSurfaceFormats) {
    // Each step of the scalar halves the side: 2048, 1024, 512. Values outside 0 to 2 act as the
    // nearest end, so 5 still gives 512 and -1 gives 2048.
    for (const auto& [scalar, size] : std::vector<std::pair<int, std::uint32_t>>{{0, 2048}, {1, 1024}, {2, 512}, {5, 512}, {-1, 2048}}) {
        EXPECT_EQ(shadow_map_size(scalar), size) << scalar;
    }
    struct Filter {
        std::int32_t setting;
        std::uint16_t anisotropy;
        gfx::FilterMode mip;
    };
    // Only a negative setting turns off blending between mip levels; magnification stays linear
    // throughout. The anisotropy is held between 1 and 16, so 0 gives 1, 8 passes unchanged and 40
    // becomes 16.
    for (const auto& f : {Filter{-1, 1, gfx::FilterMode::Nearest}, Filter{0, 1, gfx::FilterMode::Linear},
                          Filter{8, 8, gfx::FilterMode::Linear}, Filter{40, 16, gfx::FilterMode::Linear}}) {
        for (bool repeat : {true, false}) {
            const auto d = scene_sampler_descriptor(f.setting, repeat);
            EXPECT_EQ(d.anisotropy_clamp, f.anisotropy) << f.setting;
            EXPECT_EQ(d.mipmap_filter, f.mip) << f.setting;
            EXPECT_EQ(d.mag_filter, gfx::FilterMode::Linear);
            EXPECT_EQ(d.address_mode_u, repeat ? gfx::AddressMode::Repeat : gfx::AddressMode::ClampToEdge);
            // With no compare function the sampler returns colours. A sampler used for shadow
            // lookups needs one, so the two kinds cannot stand in for each other.
            EXPECT_FALSE(d.compare);
        }
    }
    const std::vector<TextureFormat> srgb_only = {TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgba8UnormSrgb};
    const std::vector<TextureFormat> mixed = {TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm};
    // The proposed format is replaced only if the list offers one without sRGB encoding. The first
    // list has none, so the proposal stays; the second has Bgra8Unorm, which wins over the
    // proposed sRGB format.
    EXPECT_EQ(choose_surface_format(srgb_only, TextureFormat::Rgba8UnormSrgb), TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(choose_surface_format(mixed, TextureFormat::Bgra8UnormSrgb), TextureFormat::Bgra8Unorm);

    // Three options are changed and two are left alone, so the checks below show both that the
    // options are carried over and that the untouched ones arrive as 1. A shadow scalar of 1 means
    // a map of 1024.
    VideoOptions video;
    video.multisample = 3;
    video.vsync = false;
    video.texture_filter = -1;
    const RendererConfig c = renderer_config_from(video);
    EXPECT_EQ(c.multisample, 3);
    EXPECT_FALSE(c.vsync);
    EXPECT_EQ(c.texture_filter, -1);
    EXPECT_EQ(c.interface, 1);
    EXPECT_EQ(c.shadow_scalar, 1);
}

// ---- frame globals ----

float float_at(const std::array<std::uint8_t, kGlobalsSize>& b, std::size_t offset) {
    std::uint32_t bits = 0;
    // The bytes are joined lowest first and then reinterpreted, so the record is read as
    // little-endian whatever the host's byte order. A cast of the pointer would also risk a
    // misaligned read.
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t{b[offset + static_cast<std::size_t>(i)]} << (8 * i);
    return std::bit_cast<float>(bits);
}

TEST(FrameGlobals, TheRecordsFieldsSitAtTheirOffsets) {
    Globals g;
    // Each float of the record gets a value of its own, so a swapped or shifted field shows as a
    // wrong number. The view matrix holds 1000 to 1015 and the shadow matrix 2000 to 2015.
    for (int i = 0; i < 16; ++i) {
        g.view_proj.m[static_cast<std::size_t>(i)] = 1000.0f + static_cast<float>(i);
        g.shadow.m[static_cast<std::size_t>(i)] = 2000.0f + static_cast<float>(i);
    }
    gfx::Vec4* vectors[] = {&g.light_dir, &g.light_color, &g.ambient_color, &g.fog_color, &g.fog, &g.user,
                            &g.camera_right, &g.camera_forward, &g.camera_up, &g.camera_pos, &g.clip, &g.shadow_params};
    // Vector i holds 10i + 1 to 10i + 4; the fog colour, at index 3, is 31, 32, 33, 34. The order
    // of the pointers above has to match the order of the offsets below.
    for (int i = 0; i < 12; ++i) *vectors[i] = {i * 10.0f + 1, i * 10.0f + 2, i * 10.0f + 3, i * 10.0f + 4};
    const auto b = globals_bytes(g);
    EXPECT_EQ(float_at(b, 0), 1000.0f);
    EXPECT_EQ(float_at(b, 60), 1015.0f);
    // The view matrix fills bytes 0 to 63 and eleven vectors follow, 16 bytes each, up to byte
    // 239. The shadow matrix takes 240 to 303, which is why the last offset jumps from 224 to 304.
    const std::size_t offsets[] = {64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 304};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(float_at(b, offsets[i]), i * 10.0f + 1) << offsets[i];
        // Twelve bytes on lies the fourth component. With the first one checked as well, both ends
        // of the 16 byte slot are pinned.
        EXPECT_EQ(float_at(b, offsets[i] + 12), i * 10.0f + 4) << offsets[i];
    }
    EXPECT_EQ(float_at(b, 240), 2000.0f);
    // The matrix's last float is 15 × 4 = 60 bytes after its start at 240.
    EXPECT_EQ(float_at(b, 300), 2015.0f);
}

TEST(FrameGlobals, PackingFollowsTheLightingTheCameraAndTheShadowSettings) {
    Lighting l;
    l.sun_dir = {0, 0.6f, -0.8f};
    l.light_colour = {0.9f, 0.8f, 0.7f};
    l.ambient_colour = {0.1f, 0.2f, 0.3f};
    l.fog_colour = {0.5f, 0.6f, 0.7f};
    l.fog_max = 0.8f;
    l.fog_start = 100;
    l.fog_end = 300;
    l.season = {0.1f, 0.2f, 0.3f, 0.4f};
    GlobalsPack p;
    p.right = {1, 0, 0};
    p.forward = {0, 1, 0};
    p.up = {0, 0, 1};
    p.eye = {5, 6, 7};
    p.time = 12.5f;
    p.shadow_map_size = 1024;
    const auto g = pack_globals(l, p);
    EXPECT_EQ(g.light_dir, (gfx::Vec4{0, 0.6f, -0.8f, 0}));
    EXPECT_EQ(g.light_color, (gfx::Vec4{0.9f, 0.8f, 0.7f, 1}));
    EXPECT_EQ(g.ambient_color, (gfx::Vec4{0.1f, 0.2f, 0.3f, 1}));
    // The fog's upper limit travels in the fourth component of the fog colour, where the light and
    // ambient colours hold a plain 1.
    EXPECT_EQ(g.fog_color, (gfx::Vec4{0.5f, 0.6f, 0.7f, 0.8f}));
    // The fog range is stored as the negated start and the inverse length, so a distance needs one
    // addition and one multiplication: at 200 the result is (200 - 100) / 200 = 0.5. Start and end
    // must differ for the inverse to be finite.
    EXPECT_EQ(g.fog, (gfx::Vec4{-100, 1.0f / 200, 0, 0}));
    EXPECT_EQ(g.user, (gfx::Vec4{0.1f, 0.2f, 0.3f, 0.4f}));
    // The time shares a vector with the camera's forward axis. Anything that uses that vector as a
    // direction has to take its first three components only.
    EXPECT_EQ(g.camera_forward, (gfx::Vec4{0, 1, 0, 12.5f}));
    EXPECT_EQ(g.camera_pos, (gfx::Vec4{5, 6, 7, 1}));
    // No shadow matrix has been given yet, so the field keeps its value-initialised state and does
    // not become an identity.
    EXPECT_EQ(g.shadow, gfx::Mat4{});
    struct Case {
        std::int32_t detail;
        bool matrix;
        float on;
    };
    // The flag in the second component needs both a detail above 0 and a matrix. The detail itself
    // is passed on as it came, even -1, and the first component is the size of one texel, 1/1024.
    for (const auto& c : {Case{0, true, 0}, Case{-1, true, 0}, Case{1, true, 1}, Case{2, true, 1}, Case{3, true, 1},
                          Case{2, false, 0}}) {
        p.shader_detail = c.detail;
        // The matrix is set anew in each pass of the loop, because `p` is shared by the cases and
        // would otherwise keep the one from the case before.
        p.shadow = c.matrix ? std::optional(gfx::Mat4::identity()) : std::nullopt;
        const auto q = pack_globals(l, p);
        EXPECT_EQ(q.shadow_params, (gfx::Vec4{1.0f / 1024, c.on, static_cast<float>(c.detail), 0})) << c.detail;
    }
}

TEST(FrameGlobals, TheMirroredViewSeesAPointAboveTheWaterAtItsReflection) {
    gfx::Mat4 m;
    // The sine fills all sixteen entries with unrelated values. With an identity or a symmetric
    // matrix, a sign or a column applied in the wrong place could pass unnoticed.
    for (int i = 0; i < 16; ++i) m.m[static_cast<std::size_t>(i)] = std::sin(static_cast<float>(i) * 1.7f + 0.3f);
    const float h = 2.0f;
    const gfx::Mat4 mirrored = mirror_view_proj(m, h);
    // With the water at 2, a point at height 3 has its reflection at 2 × 2 - 3 = 1. The mirrored
    // matrix applied to the first must therefore equal the plain matrix applied to the second, w
    // included.
    const gfx::Vec4 a = mirrored * gfx::Vec4{3.5f, -1.25f, 3.0f, 1.0f};
    const gfx::Vec4 b = m * gfx::Vec4{3.5f, -1.25f, 1.0f, 1.0f};
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
    EXPECT_NEAR(a.w, b.w, 1e-5f);
}

// ---- on the device ----

// A window's surface stand-in: reports the status it is told to, hands out
// textures of its configured size and format, counts what it is asked.
class FakeSurface : public gfx::Surface {
public:
    // An sRGB format comes first and a plain one second, so a renderer that merely took the first
    // entry would be noticed.
    std::vector<TextureFormat> formats{TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm};
    bool supports = true;
    gfx::SurfaceStatus status = gfx::SurfaceStatus::Success;
    int configures = 0;
    int presents = 0;
    std::optional<gfx::SurfaceConfiguration> config;
    // The device and the configuration are kept from the last `configure` call because
    // `current_texture` builds its texture from them. Asking for a texture before that call would
    // dereference an empty optional.
    gfx::Device device;
    gfx::Texture last;

    // The answer is the same for all adapters. Setting it to false leaves the renderer with
    // nothing to choose from.
    bool supports_adapter(const gfx::Adapter&) const override { return supports; }
    gfx::SurfaceCapabilities capabilities(const gfx::Adapter&) const override {
        return {formats, {gfx::PresentMode::Fifo}, {gfx::CompositeAlphaMode::Opaque}, gfx::TextureUsage::RenderAttachment};
    }
    void configure(const gfx::Device& d, const gfx::SurfaceConfiguration& c) override {
        ++configures;
        device = d;
        config = c;
    }
    gfx::SurfaceTexture current_texture() override {
        // Only these two statuses come with a texture. The others return an empty one and leave
        // `last` as it was, so a test that wants to know whether a frame was drawn has to clear
        // `last` first.
        if (status != gfx::SurfaceStatus::Success && status != gfx::SurfaceStatus::Suboptimal) return {{}, status};
        gfx::TextureDescriptor d;
        d.label = "surface";
        d.size = {config->width, config->height, 1};
        d.format = config->format;
        // CopySrc is added to what a window needs, because the tests copy the drawn picture back
        // from this texture.
        d.usage = gfx::TextureUsage::RenderAttachment | gfx::TextureUsage::CopySrc;
        // The handle is kept so that the picture can still be read after the frame has been
        // presented.
        last = device.create_texture(d);
        return {last, status};
    }
    void present() override { ++presents; }
};

// The renderer owns the surface and `surface` merely observes it, so the pointer is valid only
// while the returned renderer lives. It is taken before the move, which leaves `s` empty.
std::unique_ptr<GpuRenderer> windowed(FakeSurface*& surface, Size2 size, RendererConfig config = {}) {
    auto s = std::make_unique<FakeSurface>();
    surface = s.get();
    return render_init(std::move(s), std::make_unique<gfx::Instance>(), size, config);
}

// What a texture view holds, drawn through the blit into a target of the
// view's size and read back (alpha forced to 1).
std::vector<std::uint8_t> blit_probe(GpuRenderer& r, const gfx::TextureView& view) {
    // The view's own size is used, not the texture's: for a view of level 1 of a 4 × 4 image the
    // target is 2 × 2, and each texel lands on one pixel.
    const std::uint32_t w = view.width(), h = view.height();
    gfx::TextureDescriptor td;
    td.label = "probe";
    td.size = {w, h, 1};
    // The blit pipeline was made for the renderer's output format, and a pass must have the colour
    // format that its pipeline expects.
    td.format = r.output_format;
    td.usage = gfx::TextureUsage::RenderAttachment | gfx::TextureUsage::CopySrc;
    gfx::Texture target = r.device.create_texture(td);
    td.label = "probe depth";
    // The depth target is attached for the same reason, to match what the pipeline was made for.
    // Its contents are never read back.
    td.format = TextureFormat::Depth24PlusStencil8;
    td.usage = gfx::TextureUsage::RenderAttachment;
    gfx::Texture depth = r.device.create_texture(td);
    auto group = r.device.create_bind_group({"probe", r.blit.layout, {{0, view}, {1, r.blit.sampler}}});
    auto enc = r.device.create_command_encoder();
    {
        // The pass lives in a block of its own so that it has ended before `finish` is called; an
        // encoder cannot be finished while a pass is open on it.
        gfx::RenderPassDescriptor pd;
        pd.label = "probe";
        pd.color_attachments.push_back(gfx::RenderPassColorAttachment{target.create_view(), std::nullopt, {}});
        pd.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{depth.create_view(), gfx::DepthOps{}, std::nullopt};
        auto pass = enc.begin_render_pass(pd);
        pass.set_pipeline(r.blit.pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    submit_encoder(r.queue, enc.finish());
    return read_back(r, target);
}

// Repeats one pixel n times with no row padding, which is the layout the read-back pictures are
// compared in.
std::vector<std::uint8_t> repeat_pixel(std::size_t n, std::array<std::uint8_t, 4> px) {
    std::vector<std::uint8_t> v;
    for (std::size_t i = 0; i < n; ++i) v.insert(v.end(), px.begin(), px.end());
    return v;
}

class Renderer : public ::testing::Test {
protected:
    // As a fixture member it is built before each test's body and released after it, so it also
    // covers the creation of the renderer.
    testing::ScopedEnv env{};
};

TEST_F(Renderer, ItsPipelinesCompileAndLinkAndItNamesItsAdapter) {
    auto r = create_renderer({64, 48}, RendererConfig{});
    ASSERT_TRUE(r->device);
    EXPECT_EQ(r->output_format, TextureFormat::Rgba8Unorm);
    EXPECT_FALSE(r->surface);
    // `rfind` with position 0 can match only at the start, so this tests a prefix. The rest of the
    // text is left open, since it depends on the machine's driver.
    EXPECT_EQ(r->adapter_text.rfind("gl (", 0), 0u) << r->adapter_text;
    ASSERT_FALSE(r->adapter_groups.empty());
    EXPECT_EQ(r->adapter_groups[0].name, "OpenGL");
    // The default shadow scalar is 1, and 2048 halved once is 1024.
    EXPECT_EQ(r->shadow.size, 1024u);
    EXPECT_EQ(r->surface_size, (Size2{64, 48}));
    EXPECT_EQ(r->scene_size, (Size2{64, 48}));
    EXPECT_TRUE(r->blit.pipeline);
    // Every pipeline the renderer builds, again inside an error scope.
    r->device.push_error_scope(gfx::ErrorFilter::Validation);
    // Both plain formats and an sRGB one are tried, as the surface decides which of them the blit
    // has to write.
    for (auto f : {TextureFormat::Rgba8Unorm, TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb}) {
        EXPECT_TRUE(create_blit_pipeline(r->device, r->blit.layout, f));
    }
    // The scope gathers validation errors raised since it was pushed. Popping it yields nothing if
    // there were none; otherwise the message is printed with the failure.
    auto e = r->device.pop_error_scope();
    EXPECT_FALSE(e) << e->message;
}

// Detail of the shadow filter against a shadow map whose texel (3, 3) of 8 × 8
// holds depth 0 and every other depth 1, sampled at that texel's centre
// with a reference depth of 0.5: one tap sees only the shadow, four taps on
// its corners see a quarter of it each, nine see one shadowed texel in nine.
TEST_F(Renderer, TheSunShadowTakesOneFourOrNineTapsByShaderDetail) {
    auto r = create_renderer({8, 8}, RendererConfig{});
    auto& d = r->device;
    // A shadow map of 8 texels a side replaces the renderer's own, so that one texel is an eighth
    // of the map and its weight can be worked out by hand.
    ShadowMap shadow = create_shadow_map(d, 8);
    // The globals are built with the renderer's layout but bound to the small map, so the real
    // shader text can be used with it unchanged.
    FrameGlobals globals = create_frame_globals(d, r->globals.layout, shadow);
    {
        auto module = d.create_shader_module({"occluder", R"glsl(
#ifdef HM_VERTEX
void vs() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2); gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }
#endif
)glsl"});
        gfx::RenderPipelineDescriptor pd;
        pd.label = "occluder";
        // The occluder reads nothing, so its pipeline layout has no bind groups. Its shader has no
        // fragment stage either, as the pass writes depth alone.
        pd.layout = d.create_pipeline_layout({"empty", {}});
        pd.vertex = {module, "vs", {}};
        gfx::DepthStencilState ds;
        ds.format = TextureFormat::Depth32Float;
        ds.depth_write_enabled = true;
        // The comparison always passes, so the texel takes the triangle's depth whatever the clear
        // left there.
        ds.depth_compare = gfx::CompareFunction::Always;
        pd.depth_stencil = ds;
        auto pipeline = d.create_render_pipeline(pd);
        auto enc = d.create_command_encoder();
        {
            gfx::RenderPassDescriptor pass;
            pass.label = "sun shadow map";
            pass.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{shadow.map.view, gfx::DepthOps{}, std::nullopt};
            auto rp = enc.begin_render_pass(pass);
            rp.set_pipeline(pipeline);
            // The triangle with corners (-1, -1), (3, -1) and (-1, 3) covers the whole map. The
            // scissor cuts it down to the one texel, while the clear is not limited by it, so the
            // other 63 keep depth 1.
            rp.set_scissor_rect(3, 3, 1, 1);
            rp.draw(3);
        }
        submit_encoder(r->queue, enc.finish());
    }
    // The filter is fixed when the shader is built, as the renderer builds its
    // world shaders for its ShaderDetail setting.
    const auto taps_pipeline = [&](std::int32_t detail, float x, float y) {
        // The defines have to stand before the prelude, because the preprocessor reads from the
        // top and the prelude's code is chosen by them.
        std::string source = shadow_filter_define(detail);
        // The point is given in texels and turned into map coordinates: 3.5 / 8 = 0.4375. Four
        // decimals shift a point by at most 0.0004 of a texel, far below what the tolerance would
        // notice.
        source += fmt::format("#define AT vec2({:.4f}, {:.4f})\n", x / 8.0f, y / 8.0f);
        source += shader_text("prelude");
        source += R"glsl(
#ifdef HM_VERTEX
void vs() { vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2); gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0); }
#endif
#ifdef HM_FRAGMENT
layout(location = 0) out vec4 colour;
void fs() { colour = vec4(sun_shadow(vec3(AT, 0.5))); }
#endif
)glsl";
        auto module = d.create_shader_module({"taps", source});
        gfx::RenderPipelineDescriptor pd;
        pd.label = "taps";
        // The shader reads the globals and the shadow map through group 0, so the layout lists the
        // renderer's globals layout there and nothing else.
        pd.layout = d.create_pipeline_layout({"taps", {r->globals.layout}});
        pd.vertex = {module, "vs", {}};
        pd.fragment = gfx::FragmentState{module, "fs", {{TextureFormat::Rgba8Unorm, std::nullopt, gfx::ColorWrites::All}}};
        return d.create_render_pipeline(pd);
    };

    // The shaded point in texels, on the covered texel's centre or off it:
    // the four taps' 3 x 3 texels weigh the covered one by where the point
    // lies (by 3/8 x 1/8 and 3/10 x 1/2 in the last two cases).
    struct Case {
        std::int32_t detail;
        float x, y;
        int want;
    };
    // On the centre, four taps give 3/4 × 255 = 191 and nine give 8/9 × 255 = 227. At x = 4.25 the
    // taps lie at 3.75 and 4.75 and weigh the texel 0.75 and 0, on average 3/8; y = 4.75 gives
    // 1/8, so 255 × (1 - 3/64) = 243. Detail 0 ignores the shadow and 5 acts as 3.
    for (const auto& c : {Case{0, 3.5f, 3.5f, 255}, Case{1, 3.5f, 3.5f, 0}, Case{2, 3.5f, 3.5f, 191},
                          Case{3, 3.5f, 3.5f, 227}, Case{5, 3.5f, 3.5f, 227}, Case{2, 4.25f, 4.75f, 243},
                          Case{2, 2.6f, 3.9f, 217}}) {
        // The pipeline is rebuilt for each case, since both the detail and the point are compiled
        // into the shader's text.
        auto pipeline = taps_pipeline(c.detail, c.x, c.y);
        ASSERT_TRUE(pipeline);
        GlobalsPack p;
        p.shadow = gfx::Mat4::identity();
        p.shadow_map_size = 8;
        p.shader_detail = c.detail;
        // The write is queued before the case's commands are submitted, so the draw sees this
        // case's globals. The detail set here has to agree with the one compiled into the shader.
        r->queue.write_buffer(globals.globals, 0, globals_bytes(pack_globals(Lighting{}, p)));
        gfx::TextureDescriptor td;
        td.label = "taps";
        td.size = {1, 1, 1};
        td.usage = gfx::TextureUsage::RenderAttachment | gfx::TextureUsage::CopySrc;
        gfx::Texture target = d.create_texture(td);
        auto enc = d.create_command_encoder();
        {
            auto rp = enc.begin_render_pass({"taps", {gfx::RenderPassColorAttachment{target.create_view(), {}, {}}}, {}});
            rp.set_pipeline(pipeline);
            rp.set_bind_group(0, globals.globals_group);
            rp.draw(3);
        }
        submit_encoder(r->queue, enc.finish());
        const auto px = read_back(*r, target);
        ASSERT_EQ(px.size(), 4u);
        // One step of tolerance covers the rounding to eight bits, for example 191.25 to 191 and
        // 226.67 to 227.
        EXPECT_NEAR(px[0], c.want, 1) << "ShaderDetail " << c.detail << " at " << c.x << ", " << c.y;
    }
}

TEST_F(Renderer, TargetsFollowTheSurfaceAndAreRebuiltOnlyWhenItChanges) {
    auto r = create_renderer({1, 1}, RendererConfig{});
    struct Case {
        std::uint32_t w, h, rw, rh;
    };
    // The reflection has half of each side, rounded down but at least 1: 1921 gives 960, 3 gives
    // 1, and 1 gives 1 instead of 0.
    for (const auto& c : {Case{1, 1, 1, 1}, Case{1921, 1080, 960, 540}, Case{1280, 720, 640, 360}, Case{3, 1, 1, 1}}) {
        for (std::uint32_t samples : {1u, 4u}) {
            const auto t = create_render_targets(r->device, c.w, c.h, c.w, c.h, r->blit.layout, r->blit.sampler, samples);
            EXPECT_EQ(t.scene.size, (gfx::Extent3d{c.w, c.h, 1}));
            EXPECT_EQ(t.frame_copy.size, (gfx::Extent3d{c.w, c.h, 1}));
            EXPECT_EQ(t.reflection.size, (gfx::Extent3d{c.rw, c.rh, 1})) << c.w << "×" << c.h;
            EXPECT_EQ(t.reflection_depth.size, (gfx::Extent3d{c.rw, c.rh, 1}));
            EXPECT_EQ(t.screen_depth.size, (gfx::Extent3d{c.w, c.h, 1}));
            EXPECT_EQ(t.depth.sample_count, samples);
            // The multisampled colour textures exist only when there is more than one sample; code
            // that uses them has to test the optional first. The depth texture is there in both
            // cases and carries the count itself.
            EXPECT_EQ(t.scene_ms.has_value(), samples > 1);
            EXPECT_EQ(t.reflection_ms.has_value(), samples > 1);
            if (t.scene_ms) {
                EXPECT_EQ(t.scene_ms->sample_count, samples);
                EXPECT_EQ(t.reflection_ms->size, (gfx::Extent3d{c.rw, c.rh, 1}));
            }
        }
    }

    EXPECT_EQ(scaled_side(1280, 1.0f), 1280u);
    // A side never becomes 0, since a texture without extent cannot be made. A minimised window
    // may well report 0.
    EXPECT_EQ(scaled_side(0, 1.0f), 1u);
    EXPECT_EQ(scaled_side(3, 0.5f), 2u);  // 1.5 rounds away from zero

    // `resize_renderer` takes no size of its own and works from `surface_size`, so that field has
    // to be set first.
    r->surface_size = {1280, 720};
    resize_renderer(*r);
    const gfx::Texture first = r->targets.scene.texture;
    EXPECT_EQ(r->scene_size, (Size2{1280, 720}));
    EXPECT_EQ(first.size(), (gfx::Extent3d{1280, 720, 1}));
    resize_renderer(*r);
    // Comparing handles shows that the texture is the very same one. An equal size alone would not
    // reveal a needless rebuild.
    EXPECT_TRUE(r->targets.scene.texture == first);
    // A change of one pixel in one direction is enough to need new targets.
    r->surface_size = {1280, 721};
    resize_renderer(*r);
    EXPECT_FALSE(r->targets.scene.texture == first);
}

TEST_F(Renderer, EachRendererKeepsItsOwnSampleCount) {
    RendererConfig four;
    four.multisample = 3;
    auto r = create_renderer({16, 16}, four);
    // This is a condition of the test and not its subject: the table's entry 3 stands for four
    // samples, and without it the request would fall back to one.
    ASSERT_TRUE(r->sample_count_table[3]) << "llvmpipe offers four samples";
    EXPECT_EQ(r->antialias_samples, 4u);
    RendererConfig none;
    none.multisample = 0;
    auto plain = create_renderer({16, 16}, none);
    EXPECT_EQ(plain->antialias_samples, 1u);
    EXPECT_FALSE(plain->targets.scene_ms);
    // Building the second changed nothing of the first.
    resize_renderer(*r);
    // The new width forces the targets to be built again while a renderer with one sample also
    // exists. A count shared by the two would show here as a first renderer without `scene_ms`.
    r->surface_size = {20, 16};
    resize_renderer(*r);
    ASSERT_TRUE(r->targets.scene_ms);
    EXPECT_EQ(r->targets.scene_ms->sample_count, 4u);
    EXPECT_EQ(r->targets.depth.sample_count, 4u);
}

// A BC1 block of one colour: both end points 0xF800 (pure red), every index 0.
std::vector<std::uint8_t> red_block() { return {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}; }

TEST_F(Renderer, UploadedImagesKeepTheirLevelsWithWhiteForOnesThatDoNotDecode) {
    auto r = create_renderer({4, 4}, RendererConfig{});
    formats::ImageBuffer img;
    img.width = 4;
    img.height = 4;
    img.format = formats::ImageFormat::Blocks;
    // The middle level is 2 × 2 pixels but still needs a whole block of 8 bytes, and it has only
    // 3. It alone turns white; the good level after it must still arrive.
    img.levels = {red_block(), {1, 2, 3}, red_block()};
    const auto t = upload_texture_levels(*r, "mips", img);
    ASSERT_EQ(t.mip_level_count, 3u);
    const std::array<std::uint8_t, 4> red{255, 0, 0, 255}, white{255, 255, 255, 255};
    for (std::uint32_t level = 0; level < 3; ++level) {
        // A view of a single level makes the blit read exactly that level. Through a view of the
        // whole chain the smaller ones would not be seen.
        gfx::TextureViewDescriptor vd;
        vd.base_mip_level = level;
        vd.mip_level_count = 1;
        // The sides are 4, 2 and 1, so 16, 4 and 1 pixels are expected.
        const std::size_t side = std::size_t{4} >> level;
        EXPECT_EQ(blit_probe(*r, t.texture.create_view(vd)), repeat_pixel(side * side, level == 1 ? white : red))
            << "level " << level;
    }

    // A cube image with six stored levels uploads one: its first face.
    formats::ImageBuffer cube;
    cube.width = cube.height = 2;
    cube.cube = 1;
    cube.format = formats::ImageFormat::Bgra8;
    // The face's number is put in the blue byte, the first one in BGRA. Face 0 thus reads as red
    // 200 and blue 0, while any other face would show a blue above 0.
    for (std::uint8_t f = 0; f < 6; ++f) cube.levels.push_back(repeat_pixel(4, {f, 0, 200, 255}));
    const auto c = upload_texture_levels(*r, "cube", cube);
    EXPECT_EQ(c.mip_level_count, 1u);
    EXPECT_EQ(c.size, (gfx::Extent3d{2, 2, 1}));
    EXPECT_EQ(blit_probe(*r, c.view), repeat_pixel(4, {200, 0, 0, 255}));

    // An image the device cannot take becomes the white texture, with a warning.
    testing::LogCapture log("hollenmark::gfx::render::init");
    formats::ImageBuffer empty;
    // The buffer has neither size nor levels. The caller still gets a usable texture, so drawing
    // can go on without a special case.
    const auto w = upload_texture_levels(*r, "Models/Broken.rsc", empty);
    // The probe's size is the view's size, so this also fixes the replacement at a single pixel.
    EXPECT_EQ(blit_probe(*r, w.view), repeat_pixel(1, white));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, "Models/Broken.rsc: a texture of 0 × 0 cannot be made; using white");
}

TEST_F(Renderer, AWindowedRendererConfiguresItsSurfaceAndDrawsInEveryStatus) {
    FakeSurface* surface = nullptr;
    RendererConfig config;
    config.vsync = false;
    auto r = windowed(surface, {32, 20}, config);
    ASSERT_EQ(surface->configures, 1);
    EXPECT_EQ(surface->config->format, TextureFormat::Bgra8Unorm);
    // With vsync off the surface is configured without it, and the check after the loop makes sure
    // that configuring again does not lose that choice.
    EXPECT_EQ(surface->config->present_mode, gfx::PresentMode::AutoNoVsync);
    EXPECT_EQ(surface->config->width, 32u);
    EXPECT_EQ(surface->config->height, 20u);
    EXPECT_EQ(r->output_format, TextureFormat::Bgra8Unorm);

    FrameParams params;
    // Pure blue makes the byte order visible: in BGRA the 255 comes first, in RGBA it would come
    // third.
    params.clear_colour = {0.0, 0.0, 1.0, 1.0};
    struct Case {
        gfx::SurfaceStatus status;
        bool drawn;
        bool reconfigured;
    };
    const Case cases[] = {
        {gfx::SurfaceStatus::Success, true, false},     {gfx::SurfaceStatus::Suboptimal, true, false},
        {gfx::SurfaceStatus::Timeout, false, false},    {gfx::SurfaceStatus::Occluded, false, false},
        {gfx::SurfaceStatus::Outdated, false, true},    {gfx::SurfaceStatus::Lost, false, true},
        {gfx::SurfaceStatus::Validation, false, false},
    };
    // One renderer goes through all the statuses in turn. The counters only grow, so each case
    // compares them with their values from just before its frame.
    for (const auto& c : cases) {
        testing::LogCapture log("hollenmark::gfx::render::frame");
        surface->status = c.status;
        // The texture of the case before is dropped, so a frame that draws nothing cannot pass on
        // an old picture.
        surface->last = {};
        const int presents = surface->presents, configures = surface->configures;
        render_frame(*r, params);
        EXPECT_EQ(surface->presents - presents, c.drawn ? 1 : 0) << gfx::surface_status_name(c.status);
        // Outdated and Lost make the renderer configure the surface again but still skip the
        // current frame. Timeout and Occluded leave the configuration alone, so the next frame
        // simply tries again.
        EXPECT_EQ(surface->configures - configures, c.reconfigured ? 1 : 0) << gfx::surface_status_name(c.status);
        if (c.drawn) {
            ASSERT_TRUE(surface->last);
            // The window's own byte order: blue, green, red, alpha.
            EXPECT_EQ(read_back(*r, surface->last), repeat_pixel(32 * 20, {255, 0, 0, 255}));
            EXPECT_TRUE(log.lines().empty());
        } else {
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0].level, spdlog::level::warn);
            EXPECT_EQ(log.lines()[0].text, "surface unavailable: " + std::string(gfx::surface_status_name(c.status)));
        }
    }
    EXPECT_EQ(surface->config->present_mode, gfx::PresentMode::AutoNoVsync);

    // A surface that offers only sRGB formats keeps the proposed one.
    FakeSurface* srgb = nullptr;
    auto s = std::make_unique<FakeSurface>();
    // The formats must be set before the surface is handed over, because `render_init` reads the
    // capabilities and configures at once. No plain format is listed, so the first entry stays.
    s->formats = {TextureFormat::Rgba8UnormSrgb, TextureFormat::Bgra8UnormSrgb};
    srgb = s.get();
    auto r2 = render_init(std::move(s), std::make_unique<gfx::Instance>(), {8, 8}, RendererConfig{});
    EXPECT_EQ(srgb->config->format, TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(srgb->config->present_mode, gfx::PresentMode::AutoVsync);
}

TEST_F(Renderer, WithoutAWindowAFrameIsDrawnOnlyForTheProfiler) {
    auto r = create_renderer({16, 8}, RendererConfig{});
    // Submits an empty command buffer and returns the queue's running number for it. Two such
    // calls differ by one if nothing was submitted between them, so a larger gap counts the
    // frame's own submissions.
    const auto submitted = [&] { return submit_encoder(r->queue, r->device.create_command_encoder().finish()); };
    const auto before = submitted();
    render_frame(*r, FrameParams{});
    EXPECT_EQ(submitted(), before + 1);  // nothing in between

    auto& profiler = thread_frame_profiler();
    // The profiler belongs to the thread and not to this renderer, so it has to be switched off
    // again below or later tests on this thread would draw for it too.
    profiler.enabled = true;
    // The span may hold calls from earlier tests, so only the growth is compared. The lookup also
    // creates the span when it is not there yet.
    const auto calls = profiler.spans["draw.gpu"].calls;
    const auto again = submitted();
    render_frame(*r, FrameParams{});
    // Two steps: one for the frame drawn for the profiler and one for the empty submission that
    // reads the number.
    EXPECT_EQ(submitted(), again + 2);
    EXPECT_EQ(profiler.spans["draw.gpu"].calls, calls + 1);
    profiler.enabled = false;
}

// A window with a rectangle set by the test. It hands the surface's ownership to the caller and
// keeps a bare pointer in `made`, which is valid as long as the renderer that received the
// surface.
struct FakeWindow : RendererWindow {
    ClientRect rect;
    bool fail = false;
    FakeSurface* made = nullptr;
    ClientRect client_rect() const override { return rect; }
    std::expected<std::unique_ptr<gfx::Surface>, std::string> create_surface(gfx::Instance&) override {
        // The failure comes back as a value with its text; the code that asked for the surface has
        // to decide what to do with it.
        if (fail) return std::unexpected(std::string("no display"));
        auto s = std::make_unique<FakeSurface>();
        made = s.get();
        return s;
    }
};

TEST_F(Renderer, AWindowsRendererArrivesThroughTheProxyMeasuredFromItsClientRectangle) {
    FakeWindow window;
    // The fields are left, top, right and bottom, so the width is 10 - 10 = 0 and the height 220 -
    // 20 = 200. The width is raised to 1, as neither a surface nor a texture can be zero wide.
    window.rect = {10, 20, 10, 220};  // zero wide
    std::unique_ptr<GpuRenderer> got;
    // The renderer is delivered through the callback and not returned. The callback's result says
    // whether someone took it; it is called once here before the checks run, so `got` can be read
    // right after.
    create_window_renderer(window, [&](std::unique_ptr<GpuRenderer> r) {
        got = std::move(r);
        return true;
    }, RendererConfig{});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->surface_size, (Size2{1, 200}));
    EXPECT_EQ(window.made->config->width, 1u);
    EXPECT_EQ(window.made->config->height, 200u);
    // A loop that is gone drops it.
    create_window_renderer(window, [](std::unique_ptr<GpuRenderer>) { return false; }, RendererConfig{});
}

TEST_F(Renderer, SetUpStepsThatCannotGoOnStopWithTheirName) {
    // This style starts the test program again for each death test and does not merely fork it. A
    // forked copy would lack the other threads that a graphics driver may have started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The three lambdas are run by the child processes only, so neither the exit nor the
    // half-built renderer touches the tests that follow.
    const auto no_surface = [] {
        FakeWindow window;
        window.rect = {0, 0, 8, 8};
        window.fail = true;
        create_window_renderer(window, [](std::unique_ptr<GpuRenderer>) { return true; }, RendererConfig{});
    };
    const auto no_format = [] {
        auto s = std::make_unique<FakeSurface>();
        s->formats.clear();
        render_init(std::move(s), std::make_unique<gfx::Instance>(), {8, 8}, RendererConfig{});
    };
    const auto no_adapter = [] {
        auto s = std::make_unique<FakeSurface>();
        s->supports = false;
        render_init(std::move(s), std::make_unique<gfx::Instance>(), {8, 8}, RendererConfig{});
    };
    // Both the exit code and the text on the error output are checked, so an end for another
    // reason, such as a crash, does not count.
    EXPECT_EXIT(no_surface(), ::testing::ExitedWithCode(1), "create surface: no display");
    EXPECT_EXIT(no_format(), ::testing::ExitedWithCode(1), "surface unsupported by adapter");
    EXPECT_EXIT(no_adapter(), ::testing::ExitedWithCode(1), "no suitable GPU adapter: no adapter matches the request");
}

// ---- captures ----

TEST(Readback, PitchesAndPackedPixels) {
    struct Case {
        std::uint32_t width, tight, pitch;
    };
    // A row is four bytes a pixel, and the pitch is that rounded up to a multiple of 256: 4000
    // becomes 16 × 256 = 4096 and 260 becomes 512. Rows that already fit, such as 5120 and 256,
    // gain nothing.
    for (const auto& c : {Case{1280, 5120, 5120}, Case{1000, 4000, 4096}, Case{1, 4, 256}, Case{64, 256, 256},
                          Case{65, 260, 512}}) {
        EXPECT_EQ(readback_tight_row(c.width), c.tight) << c.width;
        EXPECT_EQ(readback_pitch(c.width), c.pitch) << c.width;
    }
    const std::vector<std::uint8_t> px = {10, 20, 30, 40, 255, 0, 1, 9};
    // The result has red in the highest of its three bytes and leaves alpha out, so the 40 and the
    // 9 do not appear.
    EXPECT_EQ(pack_rgb_pixels(px), (std::vector<std::uint32_t>{10u * 65536 + 20 * 256 + 30, 0xFF0001u}));
}

TEST_F(Renderer, AReadbackTakesEachRowAtItsPitchAndSwapsBgra) {
    auto r = create_renderer({4, 4}, RendererConfig{});
    for (bool bgra : {false, true}) {
        // The readback is put together by hand, so the row handling is tested on known bytes and
        // without drawing anything.
        PendingReadback p;
        p.width = 1000;
        p.height = 2;
        p.pitch = readback_pitch(1000);
        p.bgra = bgra;
        p.buffer = r->device.create_buffer({"readback", 2 * 4096, gfx::BufferUsage::MapRead | gfx::BufferUsage::CopyDst, false});
        std::vector<std::uint8_t> bytes(2 * 4096);
        // 13 × 4096 is a multiple of 256, so without the second term both rows would hold the same
        // bytes and a wrong row offset would go unseen.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 4096);
        r->queue.write_buffer(p.buffer, 0, bytes);
        // Taking the pixels does not wait: while the buffer is not mapped the result is empty, and
        // the caller has to come back later.
        EXPECT_FALSE(take_readback_pixels(p));  // still pending
        // The callback holds its own copy of the state's pointer, so it does not rely on `p`. It
        // runs while the device is polled, which is why the waiting poll below has to come before
        // the next take.
        p.buffer.map_async(gfx::MapMode::Read, 0, std::nullopt, [s = p.map_state](gfx::MapResult) { *s = MapStatus::Mapped; });
        ASSERT_TRUE(r->device.poll(gfx::Maintain::Wait).has_value());
        const auto px = take_readback_pixels(p);
        ASSERT_TRUE(px);
        ASSERT_EQ(px->size(), 8000u);
        for (std::size_t row = 0; row < 2; ++row) {
            for (std::size_t i = 0; i < 4000; ++i) {
                const std::size_t in_pixel = i % 4;
                // For BGRA the first and third byte of a pixel change places: byte 0 comes from i
                // + 2, byte 1 from i itself and byte 2 from i - 2. Alpha stays where it is.
                const std::size_t source = (bgra && in_pixel != 3) ? i - in_pixel + (2 - in_pixel) : i;
                // The source moves on by the pitch of 4096 and the result by 4000, so the 96 bytes
                // of padding after each row are left out.
                ASSERT_EQ((*px)[row * 4000 + i], bytes[row * 4096 + source]) << row << "/" << i;
            }
        }
        // Taking the pixels also unmaps the buffer, so they have to be copied out and not merely
        // pointed to.
        EXPECT_EQ(p.buffer.map_state(), gfx::MapState::Unmapped);
    }
    PendingReadback failed;
    *failed.map_state = MapStatus::Failed;
    // A failed mapping gives an empty picture, which differs from the empty optional of a pending
    // one. A loop that waits for a result therefore ends on failure too.
    EXPECT_EQ(take_readback_pixels(failed), std::vector<std::uint8_t>{});
}

TEST_F(Renderer, ACaptureWithoutAWorldIsTheClearColour) {
    // At 100 pixels a row has 400 bytes and is stored at a pitch of 512, so the comparison also
    // covers the removal of the padding.
    auto r = create_renderer({100, 3}, RendererConfig{});
    FrameParams params;
    params.clear_colour = {0.75, 0.75, 0.75, 1.0};
    params.camera = CameraGlobals{};  // no terrain is uploaded: no world is drawn
    const auto px = capture_frame(*r, params);
    // 0.75 × 255 = 191.25, which is stored as 191.
    EXPECT_EQ(px, repeat_pixel(300, {191, 191, 191, 255}));
}

TEST_F(Renderer, ASaveCaptureCompletesOverNonBlockingPollsInRgbaOrder) {
    FakeSurface* surface = nullptr;
    auto s = std::make_unique<FakeSurface>();
    s->formats = {TextureFormat::Bgra8UnormSrgb};
    surface = s.get();
    auto r = render_init(std::move(s), std::make_unique<gfx::Instance>(), {6, 5}, RendererConfig{});
    ASSERT_EQ(r->output_format, TextureFormat::Bgra8UnormSrgb);
    FrameParams params;
    // Full and zero channels stay the same under sRGB encoding, so the expected bytes are exact
    // although the output format is an sRGB one.
    params.clear_colour = {1.0, 0.0, 0.0, 1.0};

    // The blocking capture keeps the window's order; the save capture gives RGBA.
    EXPECT_EQ(capture_frame(*r, params), repeat_pixel(30, {0, 0, 255, 255}));
    SaveCapture capture = start_save_capture(*r, params);
    EXPECT_FALSE(capture.second);  // no minimap picture yet
    std::optional<SaveCaptureImages> images;
    int frames = 0;
    // A call that finds the picture unfinished returns at once, so this loop stands for the frames
    // of a running game. The limit turns a capture that never completes into a failed test and not
    // a hang.
    while (!images && frames < 1'000'000) {
        images = finish_save_capture(*r, capture);
        ++frames;
    }
    ASSERT_TRUE(images);
    EXPECT_EQ(images->main, repeat_pixel(30, {255, 0, 0, 255}));
    EXPECT_FALSE(images->second);
    // Captures draw to a target of their own and must not present, or the window would show a
    // picture that was meant for a file.
    EXPECT_EQ(surface->presents, 0);
}

// ---- screenshots ----

TEST(Screenshot, TheBmpHasItsHeaderBottomUpRowsAndPadding) {
    const std::vector<std::uint8_t> one = {10, 20, 30, 255};
    const auto bmp = screenshot_bmp(one, 1, 1);
    // The file size 58 is the 54 bytes of headers plus one row of 4. That row holds blue, green
    // and red in this order, 30, 20, 10, and one byte of padding; alpha is dropped.
    const std::vector<std::uint8_t> want = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0,
                                            1,   0,   0,  0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0B, 0, 0,
                                            0x13, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 20, 10, 0};
    EXPECT_EQ(bmp, want);

    // 1280 × 3 = 3840 is already a multiple of four, so these rows have no padding.
    EXPECT_EQ(screenshot_bmp(std::vector<std::uint8_t>(1280 * 800 * 4), 1280, 800).size(), 54u + 3840 * 800);

    // 1001 wide: rows of 3,004 bytes, the last a zero; the bottom row first.
    std::vector<std::uint8_t> px(1001 * 2 * 4, 0);
    // Only the first row of the picture is filled, with 7. Its place in the file then shows
    // whether the rows were turned over.
    for (std::size_t i = 0; i < 1001 * 4; ++i) px[i] = 7;  // the top row
    const auto wide = screenshot_bmp(px, 1001, 2);
    ASSERT_EQ(wide.size(), 54u + 3004 * 2);
    EXPECT_EQ(wide[54 + 3002], 0);
    EXPECT_EQ(wide[54 + 3003], 0);
    // The second row of the file is the picture's top row. It holds 3003 bytes of 7, the last at
    // offset 3002, and then its zero.
    EXPECT_EQ(wide[54 + 3004], 7);
    EXPECT_EQ(wide[54 + 3004 + 3002], 7);
    EXPECT_EQ(wide[54 + 3004 + 3003], 0);
}

TEST(Screenshot, NumbersFillTheFirstGapAndTheFileLandsInTheUserFolder) {
    testing::TempDir dir;
    const auto folder = dir.path() / "Tarrowin" / "Screenshots";
    std::filesystem::create_directories(folder);
    // Number 1 exists but 0 does not, so the next name is 0. The search goes by the first number
    // that is free, not by the highest one plus one or by the count of files.
    testing::write_text(folder / "Screenshot1.bmp", "x");
    EXPECT_EQ(next_screenshot_path(folder), folder / "Screenshot0.bmp");
    testing::write_text(folder / "Screenshot0.bmp", "x");
    testing::write_text(folder / "Screenshot2.bmp", "x");
    EXPECT_EQ(next_screenshot_path(folder), folder / "Screenshot3.bmp");
    std::filesystem::remove(folder / "Screenshot1.bmp");
    EXPECT_EQ(next_screenshot_path(folder), folder / "Screenshot1.bmp");

    // The variable names the user folder itself, and the Screenshots folder is looked for below
    // it. That is why it ends at the parent of `folder`.
    testing::ScopedEnv env{{"HOLLENMARK_USER_DIR", (dir.path() / "Tarrowin").string()}};
    testing::LogCapture log("hollenmark::gfx::screenshot");
    const std::vector<std::uint8_t> px = {1, 2, 3, 255, 4, 5, 6, 255};
    take_screenshot(px, 2, 1);
    const auto written = folder / "Screenshot1.bmp";
    // Two pixels take 6 bytes, padded to 8, after the 54 bytes of headers.
    EXPECT_EQ(testing::read_text(written).size(), 54u + 8);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, "screenshot " + written.string());

    // Without a user folder nothing is written and nothing is said.
    testing::ScopedEnv none{{"HOLLENMARK_USER_DIR", ""}};
    // The message of the first screenshot has to go, or it would be counted against the second
    // call.
    log.clear();
    take_screenshot(px, 2, 1);
    EXPECT_TRUE(log.lines().empty());
}

TEST(Screenshot, AFailedWriteIsLoggedAndTheGameGoesOn) {
    testing::TempDir dir;
    // A plain file stands where the folder should be, so the folder cannot be made and the write
    // fails on any system, without touching permissions.
    testing::write_text(dir.path() / "Screenshots", "a file, not a folder");
    testing::ScopedEnv env{{"HOLLENMARK_USER_DIR", dir.path().string()}};
    testing::LogCapture log("hollenmark::gfx::screenshot");
    take_screenshot(std::vector<std::uint8_t>{1, 2, 3, 4}, 1, 1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, spdlog::level::err);
    // Only the path and the colon are fixed. What follows comes from the system and differs
    // between platforms.
    EXPECT_EQ(log.lines()[0].text.rfind((dir.path() / "Screenshots" / "Screenshot0.bmp").string() + ": ", 0), 0u)
        << log.lines()[0].text;
}


// ---- the terrain ----

struct Ground {
    // The colours are far enough apart for a mixture with wrong weights to miss the tolerance.
    // Snow is white, so its share shows in all three channels.
    std::array<std::uint8_t, 3> grass{100, 150, 50}, dirt{200, 100, 0}, snow{255, 255, 255}, rock{80, 80, 80};
    // The transition texel as stored: dirt, rock, ambient, snow.
    std::array<std::uint8_t, 4> transition{64, 0, 128, 32};
};

// A level terrain of `cells` × `cells` at one saved height, with uniform ground.
TerrainScene level_terrain(std::uint32_t cells, std::int16_t height, const Ground& ground = {}) {
    // Heights belong to the corners of the cells, so there is one more of them along each side
    // than there are cells: 65 × 65 for 64 cells.
    terrain::HeightField field{std::vector<std::int16_t>(std::size_t{cells + 1} * (cells + 1), height), cells + 1};
    TerrainScene s = testing::terrain_mesh_scene(field, cells);
    // The transition map has one texel of four bytes for each cell, not for each corner; 64 cells
    // a side need 16384 bytes.
    for (std::uint32_t i = 0; i < cells * cells; ++i) {
        s.transition_texels.insert(s.transition_texels.end(), ground.transition.begin(), ground.transition.end());
    }
    s.grass = testing::one_bgra_pixel(ground.grass);
    s.dirt = testing::one_bgra_pixel(ground.dirt);
    s.snow = testing::one_bgra_pixel(ground.snow);
    s.rock = testing::one_bgra_pixel(ground.rock);
    // The heights are moved out only now, since building the mesh above still reads them from the
    // field.
    s.heights = std::move(field.heights);
    s.size = cells;
    return s;
}

// A frame of the view seen from straight above its centre, 30 units up.
std::vector<std::uint8_t> top_down_capture(GpuRenderer& r, const WorldView& view) {
    // The world has to be uploaded before the capture; with no terrain on the device the picture
    // would be just the clear colour.
    set_scene(r, view);
    FrameParams params;
    const float aspect = static_cast<float>(r.surface_size.width) / static_cast<float>(r.surface_size.height);
    params.camera = cinematic_view_globals(view, {0, 0, 30}, {0, 0, 0}, 60, aspect, 0);
    return capture_frame(r, params);
}

double channel(std::uint8_t v) { return v / 255.0; }

TEST_F(Renderer, ALevelLitTerrainIsItsHandComputedColour) {
    auto r = create_renderer({48, 32}, testing::plain_renderer_config());
    const Ground ground;
    const Lighting light = testing::overhead_light();
    const WorldView view = world_view_new(level_terrain(64, 0, ground), OrbitCamera{}, light);
    const auto px = top_down_capture(*r, view);
    ASSERT_EQ(px.size(), 48u * 32 * 4);
    // Ground: grass and dirt by the dirt weight, then snow by its weight; lit
    // by the full sun (overhead) and the ambient light scaled by the texel.
    const double dirt_w = channel(ground.transition[0]), ambient_w = channel(ground.transition[2]),
                 snow_w = channel(ground.transition[3]);
    const double light_rgb[3] = {light.light_colour.x, light.light_colour.y, light.light_colour.z};
    const double ambient_rgb[3] = {light.ambient_colour.x, light.ambient_colour.y, light.ambient_colour.z};
    std::array<int, 3> want{};
    for (int c = 0; c < 3; ++c) {
        // For red, 100 and 200 at a dirt weight of 64/255 give 125.1. Snow at 32/255 raises that
        // to 141.4 before the light is applied.
        const double g = channel(ground.grass[c]) * (1 - dirt_w) + channel(ground.dirt[c]) * dirt_w;
        const double colour = g * (1 - snow_w) + channel(ground.snow[c]) * snow_w;
        const double lit = colour * (light_rgb[c] + ambient_rgb[c] * ambient_w);
        // The target stores values from 0 to 1, so light beyond that is cut off there. The
        // expected value has to be cut in the same way.
        want[c] = static_cast<int>(std::lround(std::min(lit, 1.0) * 255));
    }
    int off = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            // Deviations are counted and reported once, because a wrong formula would otherwise
            // print thousands of failures for the 4608 channel values.
            if (std::abs(px[i + c] - want[c]) > 1) ++off;
        }
        EXPECT_EQ(px[i + 3], 255);
    }
    EXPECT_EQ(off, 0) << "want " << want[0] << "," << want[1] << "," << want[2] << ", first pixel " << int(px[0]) << ","
                      << int(px[1]) << "," << int(px[2]);
}

TEST_F(Renderer, GroundUnderWaterIsTintedAndCarriesItsDepthInAlpha) {
    struct Case {
        std::int16_t height;
        int alpha;
        bool tinted;
    };
    // Saved heights are in 1/256 of a unit, so the cases are 0, -0.75 and -2.25. At -0.75 neither
    // tint nor alpha shows yet, and at -2.25 both are at their full value.
    for (const auto& c : {Case{0, 0, false}, Case{-192, 0, false}, Case{-576, 255, true}}) {
        auto r = create_renderer({16, 16}, testing::plain_renderer_config());
        Ground ground;
        ground.transition = {0, 0, 255, 0};
        Lighting light = testing::overhead_light();
        // White sun and no ambient light make the lit ground equal to its own texture, so any
        // change in colour comes from the water.
        light.light_colour = {1, 1, 1};
        light.ambient_colour = {0, 0, 0};
        const auto px = top_down_capture(*r, world_view_new(level_terrain(64, c.height, ground), OrbitCamera{}, light));
        // The window's picture has opaque alpha; the scene target keeps the factor.
        const auto scene = read_back(*r, r->targets.scene.texture);
        EXPECT_NEAR(scene[3], c.alpha, 1) << c.height;
        const std::array<double, 3> tint{0.025, 0.123, 0.19};
        for (int ch = 0; ch < 3; ++ch) {
            const double want = c.tinted ? tint[ch] : channel(ground.grass[ch]);
            EXPECT_NEAR(px[ch], want * 255, 1) << c.height << " channel " << ch;
        }
    }
}

TEST_F(Renderer, ASixtyDegreeSlopeTakesASixteenthOfTheSeasonsSnow) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    Ground ground;
    // Black grass under white snow makes each channel a direct measure of the snow's weight.
    ground.grass = {0, 0, 0};
    ground.snow = {255, 255, 255};
    ground.transition = {0, 0, 255, 0};
    TerrainScene scene = level_terrain(64, 0, ground);
    // Normals tilted 60 degrees from the vertical, on level ground.
    for (auto& v : scene.vertices) {
        // The components are stored as (n + 1) × 127.5. For a tilt of 60 degrees towards x they
        // are 0.866, 0 and 0.5, which gives about 238, 127 and 191.
        v.nx = 238;  // (cos 30 + 1) × 127.5
        v.ny = 127;
        v.nz = 191;  // (cos 60 + 1) × 127.5
    }
    Lighting light = testing::overhead_light();
    // The transition map has no snow of its own here, so what appears comes from the season's
    // first component alone.
    light.season = {1, 0, 0, 0};
    // The sun grazes the slope, so the ambient light alone (× 1.5) lights it.
    light.sun_dir = {-0.5f, 0, 0.8660254f};
    light.light_colour = {0, 0, 0};
    // Ambient light of 2/3 times the 1.5 of an unlit slope is 1, so the snow's weight reaches the
    // picture unscaled: 255 / 16 is about 16.
    light.ambient_colour = {2.0f / 3, 2.0f / 3, 2.0f / 3};
    const auto px = top_down_capture(*r, world_view_new(std::move(scene), OrbitCamera{}, light));
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(px[ch], 255.0 / 16, 1) << ch;
}

TEST_F(Renderer, ChunksAreDrawnByTheirSlotsListAndAllWithoutCulling) {
    auto r = create_renderer({64, 64}, testing::plain_renderer_config());
    Ground ground;
    ground.transition = {0, 0, 255, 0};
    // 64 cells a side make 2 × 2 chunks, so four flags describe the whole terrain.
    const WorldView view = world_view_new(level_terrain(64, 0, ground), OrbitCamera{}, testing::overhead_light());
    set_scene(*r, view);
    ASSERT_TRUE(r->scene.terrain);
    ASSERT_EQ(r->scene.terrain->chunk_count, 4u);
    // The globals are written by hand because this test calls `draw_terrain` itself and does not
    // go through a frame.
    write_globals(*r, r->globals.globals, cinematic_view_globals(view, {0, 0, 40}, {0, 0, 0}, 90, 1.0f, 0), false, 0);
    // Where each chunk's centre lands in the 64 × 64 picture (+y up, 40 units from the eye).
    std::vector<std::pair<int, int>> centre;
    for (const auto& b : r->scene.terrain->bounds) {
        const float x = (b[0] + b[3]) / 2, y = (b[1] + b[4]) / 2;
        // A view of 90 degrees from 40 up shows 40 units to each side. A centre at x = 16 lands in
        // column (16 / 40 + 1) / 2 × 64 = 44; rows count downwards, hence the changed sign for y.
        centre.emplace_back(static_cast<int>((x / 40 + 1) / 2 * 64), static_cast<int>((1 - y / 40) / 2 * 64));
    }
    struct Case {
        std::uint8_t slot;
        std::vector<std::uint8_t> list;
        std::array<bool, 4> drawn;
    };
    const Case cases[] = {
        {kNoCulling, {0, 0, 0, 0}, {true, true, true, true}},
        {SlotScene, {1, 0}, {true, false, true, true}},  // a short list draws the chunks past its end
        {SlotScene, {0, 1, 1, 2}, {false, true, true, false}},
    };
    for (const auto& c : cases) {
        // Without culling, every slot holds a list of zeros, and all chunks must still be drawn.
        // Otherwise the slots not under test are emptied, so reading the wrong one would draw
        // everything and fail the case.
        for (auto& l : r->scene.terrain->visible) l = c.slot == kNoCulling ? c.list : std::vector<std::uint8_t>{};
        if (c.slot != kNoCulling) r->scene.terrain->visible[c.slot] = c.list;
        auto enc = r->device.create_command_encoder();
        {
            gfx::RenderPassDescriptor d;
            d.label = "scene";
            d.color_attachments.push_back(gfx::RenderPassColorAttachment{r->targets.scene.view, std::nullopt, {}});
            d.depth_stencil_attachment = gfx::RenderPassDepthStencilAttachment{r->targets.depth.view, gfx::DepthOps{}, std::nullopt};
            auto pass = enc.begin_render_pass(d);
            draw_terrain(*r, pass, r->globals.globals_group, r->terrain.terrain, c.slot);
        }
        submit_encoder(r->queue, enc.finish());
        const auto px = read_back(*r, r->targets.scene.texture);
        for (std::size_t k = 0; k < 4; ++k) {
            const auto [x, y] = centre[k];
            // The pass clears to black and the ground is lit, so any green at a chunk's centre
            // means that the chunk was drawn. In the last case the entry 2 holds its chunk back
            // just as 0 does.
            const bool lit = px[(static_cast<std::size_t>(y) * 64 + static_cast<std::size_t>(x)) * 4 + 1] > 0;
            EXPECT_EQ(lit, c.drawn[k]) << "slot " << int(c.slot) << " chunk " << k;
        }
    }
}

TEST_F(Renderer, EachGroundVariantDrawsWhatTheFullShaderDraws) {
    Ground ground;
    ground.transition = {64, 0, 128, 0};
    TerrainScene scene = level_terrain(64, 0, ground);
    // Rock in the first chunk's part of the map, snow in the second's, both
    // in sight of the camera above the centre.
    for (std::size_t y = 20; y < 28; ++y) {
        for (std::size_t x = 20; x < 28; ++x) {
            // Channel 1 is rock and channel 3 snow. The snow goes 16 columns further right, to
            // columns 36 to 43, which lie beyond the border at column 32 and so in the second
            // chunk.
            scene.transition_texels[(y * 64 + x) * 4 + 1] = 200;
            scene.transition_texels[(y * 64 + x + 16) * 4 + 3] = 150;
        }
    }
    struct Case {
        std::array<float, 4> season;
    };
    // The second case adds the season's snow, which falls on chunks whose map has none. The
    // variants must still match, so leaving out the map's snow must not leave out the season's.
    for (const Case c : {Case{{0, 0, 0, 0}}, Case{{0.5f, 0, 0, 0}}}) {
        auto r = create_renderer({48, 32}, testing::plain_renderer_config());
        Lighting light = testing::overhead_light();
        light.season = c.season;
        const WorldView view = world_view_new(scene, OrbitCamera{}, light);
        const auto drawn = top_down_capture(*r, view);
        ASSERT_TRUE(r->scene.terrain);
        // Each kind names what the chunk's map lacks: the first has rock but no snow, the second
        // snow but no rock, and the last two neither.
        ASSERT_EQ(r->scene.terrain->kinds, (std::vector<std::uint8_t>{GroundNoSnow, GroundNoRock,
                                                                      GroundNoRock | GroundNoSnow,
                                                                      GroundNoRock | GroundNoSnow}));
        // The full shader, with the reflection's clip, everywhere.
        r->scene.terrain->kinds.assign(4, GroundFull);
        // The chunks' kinds and the pipelines are both replaced, so the next frame has no
        // shortened variant left to choose. This changes the renderer for good, and each case
        // therefore starts with a new one.
        for (auto& pipeline : r->terrain.unclipped) pipeline = r->terrain.terrain;
        FrameParams params;
        params.camera = cinematic_view_globals(view, {0, 0, 30}, {0, 0, 0}, 60, 48.0f / 32.0f, 0);
        // The pictures must agree byte for byte, with no tolerance, as a variant may leave out
        // only terms that add nothing.
        EXPECT_EQ(drawn, capture_frame(*r, params)) << "snow " << c.season[0];
    }
}

TEST(Terrain, AChunkLacksTheRockOrSnowThatNoFilteredSampleOfItsMapReaches) {
    // One run of four vertices over map coordinates 0 to 1/2: texels 0 to 8
    // of a 16 × 16 map, read with up to two more around.
    std::vector<terrain::TerrainVertex> v(4);
    v[1].u = 8192;
    v[2].v = 8192;
    v[3].u = v[3].v = 8192;
    struct Case {
        const char* what;
        int x, y;      // a texel given rock (channel 1) or snow (3); -1: none
        int channel;
        std::size_t bytes;  // of the map
        std::uint16_t u;    // the last vertex's coordinate
        std::uint8_t kind;
    };
    // The run ends at texel 8. Rock or snow at 9 or 10 still counts and at 11 no longer does. A
    // map of the wrong size counts as empty, while a coordinate above 16384, the map's far edge,
    // gives the full shader.
    const Case cases[] = {
        {"an empty map", -1, 0, 1, 1024, 8192, GroundNoRock | GroundNoSnow},
        {"rock inside", 4, 4, 1, 1024, 8192, GroundNoSnow},
        {"snow a texel past the edge", 9, 8, 3, 1024, 8192, GroundNoRock},
        {"rock within the rounding margin", 10, 2, 1, 1024, 8192, GroundNoSnow},
        {"rock out of reach", 11, 2, 1, 1024, 8192, GroundNoRock | GroundNoSnow},
        {"a map of the wrong size", 4, 4, 1, 1020, 8192, GroundNoRock | GroundNoSnow},
        {"a coordinate past the map", -1, 0, 1, 1024, 16385, GroundFull},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> map(c.bytes, 0);
        // A value of 1 out of 255 is enough; even the faintest rock or snow must keep its part of
        // the shader.
        if (c.x >= 0) map[(static_cast<std::size_t>(c.y) * 16 + static_cast<std::size_t>(c.x)) * 4 + c.channel] = 1;
        // The vertices are shared by the cases, so the last one's coordinate is set anew each
        // time.
        v[3].u = c.u;
        EXPECT_EQ(ground_chunk_kinds(v, 4, map, 16), (std::vector<std::uint8_t>{c.kind})) << c.what;
    }
    EXPECT_TRUE(ground_chunk_kinds({}, 4, std::vector<std::uint8_t>(1024), 16).empty());
}

TEST(Terrain, ChunkBoxesCoverRunsOfVertices) {
    // One vertex more than a full chunk of 1089 leaves a second run with a single vertex, whose
    // box has no extent at all.
    std::vector<terrain::TerrainVertex> v(1090);
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i].x = static_cast<std::int16_t>(i % 40) - 20;
        v[i].y = static_cast<std::int16_t>(i / 40);
        v[i].height = static_cast<std::int16_t>(i * 3) - 512;
    }
    const auto boxes = terrain_chunk_bounds(v, terrain::kChunkVertices);
    ASSERT_EQ(boxes.size(), 2u);
    // The first run ends with vertex 1088: row 1088 / 40 = 27 and height (3264 - 512) / 256 =
    // 10.75. Its lowest height is -512 / 256 = -2.
    EXPECT_EQ(boxes[0], (ChunkBounds{-20, 0, -2, 19, 27, (1088 * 3 - 512) / 256.0f}));
    const float z = (1089 * 3 - 512) / 256.0f;
    // Vertex 1089 is column 9 of row 27, so x = 9 - 20 = -11. The lower and upper corner of its
    // box are the same point.
    EXPECT_EQ(boxes[1], (ChunkBounds{-11, 27, z, -11, 27, z}));
    EXPECT_TRUE(terrain_chunk_bounds({}, terrain::kChunkVertices).empty());
}

// The axes are given directly and are expected to be unit length and at right angles. The view
// matrix is left unset, so this camera suits code that works from the eye, the axes and the
// angles.
CameraGlobals camera_at(gfx::Vec3 eye, gfx::Vec3 forward, gfx::Vec3 right, gfx::Vec3 up, gfx::Vec3 sun, float fov = 90) {
    CameraGlobals c;
    c.eye = eye;
    c.forward = forward;
    c.right = right;
    c.up = up;
    c.h_fov = fov;
    c.v_fov = fov;
    c.near = 2;
    c.lighting.sun_dir = sun;
    return c;
}

TEST(Terrain, TheSunsShadowBoxFollowsTheGroundTheCameraSees) {
    // Straight down from 10 up: every corner ray meets the ground (z = -2)
    // 12 units down, each point counted twice, 12 × √2 from the centre.
    const auto down = camera_at({0, 0, 10}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    const ShadowFit fit = fit_sun_shadow(down, 1024);
    // At 90 degrees a corner ray moves one unit along each axis for each unit down. After 12 units
    // it is 12 × √2 = 16.97 from the centre, so the side is about 33.94.
    EXPECT_NEAR(fit.extent, 2 * 12 * std::sqrt(2.0f), 1e-3f);
    // An overhead sun uses the reference axis (0, 1, 0).
    expect_near_vec(fit.right, {1, 0, 0});
    expect_near_vec(fit.up, {0, 1, 0});
    expect_near_vec(fit.forward, {0, 0, -1});
    // The light's eye sits on whole texels.
    const float texel = fit.extent / 1024;
    for (float q : {fit.eye.x, fit.eye.y, fit.eye.z}) {
        const float rest = std::fmod(std::abs(q), texel);
        // The remainder may come out just above 0 or just below a texel, depending on how the
        // division rounds, so both ends are accepted.
        EXPECT_TRUE(rest < 1e-3f || texel - rest < 1e-3f) << q;
    }
    // The centre of the box looks the map up at its middle, half way in depth.
    const gfx::Vec4 c = fit.lookup * gfx::Vec4{0, 0, -2, 1};
    EXPECT_NEAR(c.x, 0.5f, 2.0f / 1024);
    EXPECT_NEAR(c.y, 0.5f, 2.0f / 1024);
    // The depth's middle is 127/255 = 0.498 and not exactly a half, and the eye's rounding moves
    // it a little as well, which the wider tolerance allows for.
    EXPECT_NEAR(c.z, 127.0f / 255, 0.01f);
    // The pass matrix is the same box shifted half a texel of the n - 2 viewport.
    const gfx::Vec4 p = fit.pass * gfx::Vec4{0, 0, -2, 1};
    // Clip space is 2 wide over 1022 texels, so half a texel is 1/1022. In y the sign turns,
    // because rows of the map count downwards while clip space counts upwards.
    EXPECT_NEAR(p.x, (c.x - 0.5f) * 2 + 1.0f / 1022, 1e-5f);
    EXPECT_NEAR(p.y, -(c.y - 0.5f) * 2 - 1.0f / 1022, 1e-5f);

    // A sun pointing up uses (0, -1, 0); an oblique one the vertical.
    const ShadowFit up = fit_sun_shadow(camera_at({0, 0, 10}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1024);
    expect_near_vec(up.right, {1, 0, 0});
    expect_near_vec(up.up, {0, -1, 0});
    const ShadowFit oblique = fit_sun_shadow(camera_at({0, 0, 10}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0.6f, -0.8f}), 1024);
    expect_near_vec(oblique.right, {1, 0, 0});
    // The up axis is the vertical less its part along the sun: (0, 0, 1) + 0.8 × (0, 0.6, -0.8) =
    // (0, 0.48, 0.36), which has length 0.6 and so becomes (0, 0.8, 0.6).
    expect_near_vec(oblique.up, {0, 0.8f, 0.6f});

    // Looking level with the horizon: the upper rays never meet the ground
    // and the box keeps its smallest side, with every value finite.
    const ShadowFit level = fit_sun_shadow(camera_at({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0.3f, 0.4f, -0.866f}, 40), 2048);
    EXPECT_EQ(level.extent, kMinShadowExtent);
    // A ray level with the ground divides by a height of zero. One infinity let through would
    // spoil the whole matrix, so every entry is looked at.
    for (float f : level.lookup.m) EXPECT_TRUE(std::isfinite(f));
    for (float f : level.pass.m) EXPECT_TRUE(std::isfinite(f));
}

// Points that the camera's view shows between heights low and high, over a
// grid of the screen and of distances from the near plane to the far one.
std::vector<gfx::Vec3> points_in_view(const CameraGlobals& c, float low, float high) {
    std::vector<gfx::Vec3> out;
    const float a = std::tan(c.h_fov * 0.5f * kRadiansPerDegree), b = std::tan(c.v_fov * 0.5f * kRadiansPerDegree);
    for (int i = 0; i <= 20; ++i) {
        for (int j = 0; j <= 20; ++j) {
            // The factor 0.999 keeps the points just inside the picture's edge, where rounding
            // could otherwise put them on either side.
            const float s = (static_cast<float>(i) / 10.0f - 1.0f) * 0.999f, t = (static_cast<float>(j) / 10.0f - 1.0f) * 0.999f;
            // The ray is not normalised: its part along the forward axis is 1, so `d` is the depth
            // in front of the eye, as the near and far planes measure it. Up to 21 × 21 × 401
            // points result.
            const gfx::Vec3 ray = c.forward + c.right * (s * a) + c.up * (t * b);
            for (int k = 0; k <= 400; ++k) {
                const float d = c.near + (c.far - c.near) * static_cast<float>(k) / 400.0f;
                const gfx::Vec3 p = c.eye + ray * d;
                if (p.z >= low && p.z <= high) out.push_back(p);
            }
        }
    }
    return out;
}

TEST(Terrain, TheShadowMapIsDrawnWhereTheViewsLookupsReadIt) {
    constexpr std::uint32_t n = 1024;
    struct Case {
        const char* what;
        gfx::Vec3 eye, target, sun;
        float low, high;
        double share;  // the most of the map the rectangle may hold
    };
    // Each share is the case's own bound on the rectangle's area. Without it a function that
    // always returned the whole map would pass; the level shot allows just that.
    const Case cases[] = {
        {"a low sun, the ground seen from above", {0, -30, 40}, {0, 0, 0}, {0.9f, 0.1f, -0.3f}, -2, 6, 0.34},
        {"a high sun", {10, -40, 30}, {5, 0, 0}, {0.2f, 0.3f, -0.9f}, -2, 10, 0.9},
        {"a shot level with the horizon", {0, 0, 3}, {0, 50, 3}, {0.5f, 0.5f, -0.7f}, -2, 10, 1.0},
    };
    const WorldView view{};
    for (const auto& c : cases) {
        CameraGlobals camera = cinematic_view_globals(view, c.eye, c.target, 40, 1.6f, 0);
        camera.lighting.sun_dir = c.sun;
        const ShadowFit fit = fit_sun_shadow(camera, n);
        const TexelRect texels = shadow_texels_seen(std::span(&camera.view_proj, 1), fit.lookup, n, c.low, c.high);
        // The result is used as a region of the map, so it may not reach over the edge.
        ASSERT_LE(texels.x + texels.width, n) << c.what;
        ASSERT_LE(texels.y + texels.height, n) << c.what;
        EXPECT_LE(static_cast<double>(texels.width) * texels.height, c.share * n * n) << c.what;
        // Every lookup, with the texel each side of it that the widest
        // filter reads; off the map's edge the sampler reads the edge.
        const auto points = points_in_view(camera, c.low, c.high);
        // Without points the check for none outside would hold for any rectangle.
        ASSERT_GT(points.size(), 1000u) << c.what;
        std::size_t outside = 0;
        for (const auto& p : points) {
            const gfx::Vec4 l = fit.lookup * gfx::Vec4{p.x, p.y, p.z, 1};
            const auto texel = [](float u) { return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(u * n)), 0, n - 1); };
            const auto reads = [&](float u, std::uint32_t first, std::uint32_t count) {
                const std::int64_t k = texel(u);
                // A lookup in texel k needs k - 1 to k + 1, cut at the map's ends: texel 0 needs 0
                // and 1. All of them have to lie in the rectangle.
                return std::max<std::int64_t>(k - 1, 0) >= first &&
                       std::min<std::int64_t>(k + 1, n - 1) < std::int64_t{first} + count;
            };
            const bool in = reads(l.x, texels.x, texels.width) && reads(l.y, texels.y, texels.height);
            outside += in ? 0 : 1;
        }
        EXPECT_EQ(outside, 0u) << c.what;
    }

    // What the whole map stands for.
    CameraGlobals down = cinematic_view_globals(view, {0, 0, 10}, {0, 1, 0}, 40, 1.0f, 0);
    const ShadowFit fit = fit_sun_shadow(down, n);
    const TexelRect whole{0, 0, n, n};
    // A matrix of zeros cannot be inverted, so the view's corners cannot be found. Drawing the
    // whole map costs time but never loses a shadow, so it is the answer for each case that cannot
    // be worked out.
    const gfx::Mat4 zero{};
    EXPECT_EQ(shadow_texels_seen(std::span(&zero, 1), fit.lookup, n, -2, 10), whole) << "a view without an inverse";
    EXPECT_EQ(shadow_texels_seen(std::span(&down.view_proj, 1), fit.lookup, n, 100, 200), whole) << "heights out of view";
    EXPECT_EQ(shadow_texels_seen(std::span(&down.view_proj, 1), fit.lookup, n, 10, -2), whole) << "low above high";
}

TEST(Terrain, TheShadowCullingHoldsWhatReachesTheDrawnTexels) {
    constexpr std::uint32_t n = 1024;
    const WorldView view{};
    CameraGlobals camera = cinematic_view_globals(view, {0, -30, 40}, {0, 0, 0}, 40, 1.6f, 0);
    camera.lighting.sun_dir = {0.9f, 0.1f, -0.3f};
    const ShadowFit fit = fit_sun_shadow(camera, n);
    // The rectangle is chosen freely here and is not the one fitted to the camera, so there are
    // points on all sides of it.
    const TexelRect texels{400, 450, 100, 60};
    const auto planes = frustum_planes(shadow_texels_view(fit.lookup, n, texels));
    std::size_t held = 0, dropped = 0;
    for (const auto& p : points_in_view(camera, -2, 6)) {
        const gfx::Vec4 l = fit.lookup * gfx::Vec4{p.x, p.y, p.z, 1};
        // Points near the two ends of the light's depth range could be cut by the near and far
        // planes. They are left out, since only the sides are of interest.
        if (l.z < 0.01f || l.z > 0.99f) continue;
        float nearest = std::numeric_limits<float>::max();
        // The smallest of the signed distances decides: a point is inside when it is not behind
        // any of the planes.
        for (const auto& q : planes) nearest = std::min(nearest, q[0] * p.x + q[1] * p.y + q[2] * p.z + q[3]);
        const float u = l.x * n, v = l.y * n;
        // Drawn up to a texel and a half off the lookup: held two texels out.
        const bool inside = u >= texels.x - 2.0f && u <= texels.x + texels.width + 2.0f && v >= texels.y - 2.0f &&
                            v <= texels.y + texels.height + 2.0f;
        // Between two and three texels off nothing is claimed. The planes may fall anywhere in
        // that band without failing the test.
        const bool far_out = u < texels.x - 3.0f || u > texels.x + texels.width + 3.0f || v < texels.y - 3.0f ||
                             v > texels.y + texels.height + 3.0f;
        if (inside) {
            EXPECT_GE(nearest, -1e-3f) << p.x << " " << p.y << " " << p.z;
            ++held;
        }
        if (far_out) {
            EXPECT_LT(nearest, 0.0f) << p.x << " " << p.y << " " << p.z;
            ++dropped;
        }
    }
    // Both counts have to be well above zero, or the two checks in the loop might never have run.
    EXPECT_GT(held, 100u);
    EXPECT_GT(dropped, 100u);
}

// Points on the water's boxes that the camera shows, each lookup moved as
// far as the ripples may bend it: every texel that a filtered lookup of the
// target reads there lies in the rectangle, and the rectangle keeps to the
// water in view.
TEST(Terrain, TheReflectionIsDrawnWhereTheWatersLookupsReadIt) {
    constexpr std::uint32_t w = 640, h = 400;
    // A box lists its three lower bounds and then its three upper ones. The second box lies far
    // outside the camera's view.
    const ChunkBounds lake{-5, -5, -0.2f, 5, 5, 0.2f}, away{400, 400, -0.2f, 410, 410, 0.2f};
    struct Case {
        const char* what;
        gfx::Vec3 eye;
        std::vector<ChunkBounds> rivers, lakes;
        // When only one kind of water is in view, the other's slope is set to 1, so a mix-up of
        // the two slopes for a gentle water would widen its rectangle eightfold in reach.
        float river_slope, lake_slope;
        double share;  // the most of the target the rectangle may hold
    };
    const gfx::Vec3 above{0, -30, 40}, low{0, -30, 3};
    const ChunkBounds under{-30, -60, -0.1f, 30, -10, 0.1f};
    const Case cases[] = {
        {"a small lake in the middle", above, {}, {lake}, 1, 0.125f, 0.15},
        {"a river across the view and off both sides", above, {{-300, 8, -0.1f, 300, 12, 0.1f}}, {}, 0.125f, 1, 0.3},
        {"steep ripples bend the lookups further", above, {}, {lake}, 1, 1, 1.0},
        {"a river out of view beside a lake in it", above, {away}, {lake}, 1, 0.125f, 0.15},
        {"a river under the eye and behind it", low, {under}, {}, 0.125f, 1, 0.7},
    };
    const WorldView view{};
    for (const auto& c : cases) {
        const CameraGlobals camera = cinematic_view_globals(view, c.eye, {0, 0, 0}, 40, 1.6f, 0);
        GpuWater water;
        water.river_boxes = c.rivers;
        water.lake_boxes = c.lakes;
        water.river_slope = c.river_slope;
        water.lake_slope = c.lake_slope;
        const TexelRect texels = water_texels_read(water, camera.view_proj, kReflectionBend, w, h);
        ASSERT_LE(texels.x + texels.width, w) << c.what;
        ASSERT_LE(texels.y + texels.height, h) << c.what;
        EXPECT_LE(static_cast<double>(texels.width) * texels.height, c.share * w * h) << c.what;
        std::size_t seen = 0, outside = 0;
        const auto lookups = [&](const ChunkBounds& b, float slope) {
            // The farthest that a lookup is moved in each direction, as a fraction of the target.
            // It grows with the slope, so a slope of 1 reaches eight times as far as 0.125.
            const float reach = 2.0f * kReflectionBend * slope;
            for (int i = 0; i <= 40; ++i) {
                for (int j = 0; j <= 40; ++j) {
                    for (int k = 0; k <= 2; ++k) {
                        const auto at = [&](int axis, int step, int steps) {
                            return b[axis] + (b[axis + 3] - b[axis]) * static_cast<float>(step) / static_cast<float>(steps);
                        };
                        const gfx::Vec4 p = camera.view_proj * gfx::Vec4{at(0, i, 40), at(1, j, 40), at(2, k, 2), 1};
                        // Points behind the eye or outside the picture are passed over. Written as
                        // a negation, the first test also drops a w that is not a number.
                        if (!(p.w > 0) || std::abs(p.x) > p.w || std::abs(p.y) > p.w || p.z < 0 || p.z > p.w) continue;
                        ++seen;
                        const float su = 0.5f * p.x / p.w + 0.5f, sv = -0.5f * p.y / p.w + 0.5f;
                        const auto reads = [](float t, std::uint32_t n, std::uint32_t first, std::uint32_t count) {
                            // Filtering reads the two texels whose centres lie around the point:
                            // at 0.5 of 640 texels, 320 - 0.5 gives texels 319 and 320. Moved
                            // lookups beyond the edge are held to the edge's texel.
                            const std::int64_t k0 = std::clamp<std::int64_t>(
                                static_cast<std::int64_t>(std::floor(t * static_cast<float>(n) - 0.5f)), 0, n - 1);
                            const std::int64_t k1 = std::min<std::int64_t>(k0 + 1, n - 1);
                            return k0 >= first && k1 < std::int64_t{first} + count;
                        };
                        // Each point is tried unmoved and moved to the full reach in both
                        // directions, nine lookups in all. If these fit in the rectangle, the
                        // smaller bends between them do as well.
                        for (const float du : {-reach, 0.0f, reach}) {
                            for (const float dv : {-reach, 0.0f, reach}) {
                                const bool in = reads(su + du, w, texels.x, texels.width) &&
                                                reads(sv + dv, h, texels.y, texels.height);
                                outside += in ? 0 : 1;
                            }
                        }
                    }
                }
            }
        };
        for (const auto& b : c.rivers) lookups(b, c.river_slope);
        for (const auto& b : c.lakes) lookups(b, c.lake_slope);
        // The river beneath the eye is mostly out of the picture, so this makes sure that enough
        // of each case's water was really tested.
        EXPECT_GT(seen, 100u) << c.what;
        EXPECT_EQ(outside, 0u) << c.what;
    }

    // No water in view draws nothing.
    const CameraGlobals camera = cinematic_view_globals(view, above, {0, 0, 0}, 40, 1.6f, 0);
    GpuWater water;
    water.lake_boxes = {away};
    // A rectangle without extent is the sign for nothing to draw, unlike the shadow map, where the
    // unclear cases give the whole map.
    EXPECT_EQ(water_texels_read(water, camera.view_proj, kReflectionBend, w, h), TexelRect{}) << "none in view";
}

// What a view's part over a rectangle of its target holds: the points that
// project into the rectangle, or a texel off it, and none two texels or
// more off it; for the camera's view and for its mirror image.
TEST(Terrain, TheCullingOfARectangleHoldsWhatReachesItsTexels) {
    constexpr std::uint32_t w = 640, h = 400;
    const WorldView view{};
    const CameraGlobals camera = cinematic_view_globals(view, {0, -30, 40}, {0, 0, 0}, 40, 1.6f, 0);
    struct Case {
        const char* what;
        gfx::Mat4 view_proj;
        float mirror;  // the height the points are mirrored over, or NaN
        TexelRect texels;
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    // The first rectangle is in the middle of the target, the second touches its left and lower
    // edges, where there is no room for a margin on the target itself.
    const Case cases[] = {
        {"the camera's view", camera.view_proj, none, {160, 100, 320, 200}},
        {"its mirror image", mirror_view_proj(camera.view_proj, 1.0f), 1.0f, {0, 220, 400, 180}},
    };
    for (const auto& c : cases) {
        const auto planes = frustum_planes(texels_view(c.view_proj, w, h, c.texels));
        std::size_t held = 0, dropped = 0;
        for (gfx::Vec3 p : points_in_view(camera, -2, 6)) {
            // The mirrored view shows the mirrored points where the plain view shows the
            // originals. Turning the points over height 1 therefore spreads them over the same
            // picture, and height 3 becomes -1.
            if (!std::isnan(c.mirror)) p.z = 2.0f * c.mirror - p.z;
            const gfx::Vec4 q = c.view_proj * gfx::Vec4{p.x, p.y, p.z, 1};
            if (!(q.w > 0) || q.z < 0.01f * q.w || q.z > 0.99f * q.w) continue;
            float nearest = std::numeric_limits<float>::max();
            for (const auto& pl : planes) nearest = std::min(nearest, pl[0] * p.x + pl[1] * p.y + pl[2] * p.z + pl[3]);
            // Clip coordinates become texels of the target, with rows counted from the top.
            // Dividing by w is allowed here because points with w of 0 or less were passed over
            // above.
            const float u = (0.5f * q.x / q.w + 0.5f) * w, v = (-0.5f * q.y / q.w + 0.5f) * h;
            const auto off = [&](float t) {
                // True for points in the rectangle after it has grown by t texels on each side.
                // Growing by 1 marks what must be held and growing by 2 what may still be; the
                // strip between is left open.
                return u >= c.texels.x - t && u <= c.texels.x + c.texels.width + t && v >= c.texels.y - t &&
                       v <= c.texels.y + c.texels.height + t;
            };
            if (off(1.0f)) {
                EXPECT_GE(nearest, -1e-3f) << c.what << ": " << p.x << " " << p.y << " " << p.z;
                ++held;
            }
            if (!off(2.0f)) {
                EXPECT_LT(nearest, 0.0f) << c.what << ": " << p.x << " " << p.y << " " << p.z;
                ++dropped;
            }
        }
        EXPECT_GT(held, 100u) << c.what;
        EXPECT_GT(dropped, 100u) << c.what;
    }
}

TEST(Terrain, CullingKeepsWhatLiesWithinItsMargins) {
    // The identity's frustum: -1 <= x, y <= 1 and 0 <= z <= 1.
    const auto planes = frustum_planes(gfx::Mat4::identity());
    const std::vector<ChunkBounds> boxes = {
        {-0.5f, -0.5f, 0.2f, 0.5f, 0.5f, 0.4995f},  // inside; top just under 0.5
        {1.005f, 0, 0.2f, 2, 0.5f, 0.6f},          // 0.005 outside: still drawn
        {1.02f, 0, 0.2f, 2, 0.5f, 0.6f},           // 0.02 outside
        {-0.5f, -0.5f, 0.2f, 0.5f, 0.5f, 0.498f},  // inside; top 0.002 under 0.5
    };
    // The margin at the sides lies between 0.005 and 0.02: the second box is just outside and
    // stays, the third is further out and goes.
    EXPECT_EQ(cull_terrain_chunks(boxes, planes), (std::vector<std::uint8_t>{1, 1, 0, 1}));
    // The extra height drops boxes whose top stays below it, again with a small margin. The first
    // box is 0.0005 short of 0.5 and stays; the last is 0.002 short and goes.
    EXPECT_EQ(cull_terrain_chunks(boxes, planes, 0.5f), (std::vector<std::uint8_t>{1, 1, 0, 0}));
    // Planes are normalised.
    gfx::Mat4 scaled = gfx::Mat4::identity();
    // Stretching x makes the raw normals of the two x planes four times too long. The margins
    // above are distances, so they would be wrong by the same factor without the normalising.
    scaled.m[0] = 4;
    for (const auto& p : frustum_planes(scaled)) EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0f, 1e-5f);
}

TEST_F(Renderer, TheSceneUploadBuildsAWorldOnceAndThenOnlyWhatMoved) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    WorldView view = world_view_new(level_terrain(64, 0), OrbitCamera{}, testing::overhead_light());
    set_scene(*r, view);
    ASSERT_TRUE(r->scene.terrain);
    EXPECT_EQ(r->uploaded.world_id, view.world_id);
    // The copy keeps the handles of the first upload, and later comparisons with them tell a
    // buffer written in place from a new one.
    const auto first = *r->scene.terrain;
    EXPECT_EQ(first.chunk_count, 4u);
    EXPECT_EQ(first.bounds.size(), 4u);
    EXPECT_EQ(first.index_count, terrain::kChunkIndices);

    // Nothing changed: nothing is rebuilt or rewritten.
    set_scene(*r, view);
    EXPECT_TRUE(r->scene.terrain->vertices == first.vertices);
    EXPECT_TRUE(r->scene.terrain->material == first.material);
    EXPECT_EQ(r->scene.terrain->bounds, first.bounds);

    // A new terrain version rewrites the vertices in place.
    for (auto& v : view.terrain.vertices) v.height = 512;
    view.terrain.version = 1;
    set_scene(*r, view);
    EXPECT_TRUE(r->scene.terrain->vertices == first.vertices);
    EXPECT_EQ(r->scene.terrain->bounds[0][5], 2.0f);
    EXPECT_EQ(r->uploaded.terrain_version, 1u);

    // More vertices than the buffer holds: a new buffer and new chunk data.
    const TerrainScene bigger = level_terrain(96, 0);
    // 96 cells a side make 3 × 3 chunks. The vertices and the chunk grid are changed together,
    // since the chunk data is rebuilt from both; each vertex takes 16 bytes on the device.
    view.terrain.vertices = bigger.vertices;
    view.terrain.chunk_grid = bigger.chunk_grid;
    view.terrain.version = 2;
    set_scene(*r, view);
    EXPECT_FALSE(r->scene.terrain->vertices == first.vertices);
    EXPECT_EQ(r->scene.terrain->vertices.size(), bigger.vertices.size() * 16);
    EXPECT_EQ(r->scene.terrain->chunk_count, 9u);
    EXPECT_EQ(r->scene.terrain->bounds.size(), 9u);

    // Without an uploaded terrain a new version is only remembered; a decal
    // version without scene geometry likewise.
    r->scene.terrain.reset();
    view.terrain.version = 3;
    view.decal_version = 7;
    set_scene(*r, view);
    EXPECT_FALSE(r->scene.terrain);
    EXPECT_EQ(r->uploaded.terrain_version, 3u);
    EXPECT_EQ(r->uploaded.decal_version, 7u);

    // Another view is another world, and so is the first one again.
    const WorldView other = world_view_new(level_terrain(32, 0), OrbitCamera{}, testing::overhead_light());
    set_scene(*r, other);
    ASSERT_TRUE(r->scene.terrain);
    EXPECT_EQ(r->scene.terrain->chunk_count, 1u);
    // Worlds are told apart by their id and only the current one is remembered, so coming back
    // means a full upload. The chunks are 9 because the view still holds the larger mesh.
    set_scene(*r, view);
    EXPECT_EQ(r->uploaded.world_id, view.world_id);
    EXPECT_EQ(r->scene.terrain->chunk_count, 9u);
}

TEST_F(Renderer, TheSceneUploadPadsIndicesAndCopiesTheFrameLists) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    TerrainScene scene = level_terrain(32, 0);
    // Three indices of two bytes are 6 bytes, but buffer writes go in multiples of four, so the
    // buffer has 8. The count stays at 3, which keeps the padding from being drawn.
    scene.indices = {0, 1, 2};
    WorldView view = world_view_new(std::move(scene), OrbitCamera{}, testing::overhead_light());
    view.weather_textures["Rain"] = DecodedImage{{1, 2, 3, 4}, 1, 1};
    view.cell_overlay_cells.resize(6);
    view.status_icons.resize(2);
    set_scene(*r, view);
    EXPECT_EQ(r->scene.terrain->indices.size(), 8u);
    EXPECT_EQ(r->scene.terrain->index_count, 3u);
    EXPECT_EQ(r->scene.cell_overlay_vertices.size(), 6u);
    EXPECT_EQ(r->scene.status_icons.size(), 2u);
    EXPECT_FALSE(r->scene.selection.mask_buffer);  // nothing selected

    // A highlight is uploaded when it changes, not when it stays.
    view.selection_mask = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    view.selection_edge = std::vector<float>(16, 0.5f);
    set_scene(*r, view);
    ASSERT_TRUE(r->scene.selection.mask_buffer);
    // Nine floats for the mask and sixteen for the edge, four bytes each.
    EXPECT_EQ(r->scene.selection.mask_buffer.size(), 36u);
    EXPECT_EQ(r->scene.selection.edge_buffer.size(), 64u);
    const gfx::Buffer mask = r->scene.selection.mask_buffer;
    set_scene(*r, view);
    EXPECT_TRUE(r->scene.selection.mask_buffer == mask);
    // A NaN never equals itself: such a highlight is new on every call.
    view.selection_mask[4] = std::nanf("");
    set_scene(*r, view);
    const gfx::Buffer with_nan = r->scene.selection.mask_buffer;
    set_scene(*r, view);
    EXPECT_FALSE(r->scene.selection.mask_buffer == with_nan);

    // An image name seen once keeps its first image, also in a later world.
    WorldView later = world_view_new(level_terrain(32, 0), OrbitCamera{}, testing::overhead_light());
    later.weather_textures["Rain"] = DecodedImage{{9, 9, 9, 9}, 1, 1};
    set_scene(*r, later);
    // Images are kept by name for the renderer's whole life, so changed pixels under a known name
    // are not noticed. A new picture needs a new name.
    EXPECT_EQ(r->scene.weather_images.at("Rain")->pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST_F(Renderer, ATransitionMapOfTheWrongSizeIsReplacedByANeutralOne) {
    auto r = create_renderer({16, 16}, testing::plain_renderer_config());
    Ground ground;
    ground.transition = {0, 0, 255, 0};
    TerrainScene scene = level_terrain(64, 0, ground);
    // 64 × 64 × 4 is 16384, less 3 gives the 16381 of the message. The size is not even a multiple
    // of a texel, so no smaller map could be meant.
    scene.transition_texels.resize(scene.transition_texels.size() - 3);
    Lighting light = testing::overhead_light();
    // Sun and ambient light add up to 1 on level ground under an overhead sun, so the picture
    // shows the grass texture unchanged.
    light.light_colour = {0.5f, 0.5f, 0.5f};
    light.ambient_colour = {0.5f, 0.5f, 0.5f};
    testing::LogCapture log("hollenmark::gfx::render::init");
    const auto px = top_down_capture(*r, world_view_new(std::move(scene), OrbitCamera{}, light));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text, "transition map of 16381 bytes does not fit 64 × 64 texels; using a neutral map");
    // Plain grass in full light, as with the neutral texel itself.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(px[ch], ground.grass[ch], 1) << ch;
}

TEST_F(Renderer, AWallCastsItsShadowAwayFromTheSun) {
    RendererConfig config;
    config.multisample = 0;  // ShaderDetail 2: four taps
    auto r = create_renderer({64, 64}, config);
    Ground ground;
    ground.transition = {0, 0, 255, 0};
    TerrainScene scene = level_terrain(64, 0, ground);
    // A wall 20 high over cells -4..4 along x and -16..16 along y.
    for (auto& v : scene.vertices) {
        if (v.x >= -4 && v.x <= 4 && v.y >= -16 && v.y <= 16) v.height = 20 * 256;
    }
    Lighting light = testing::overhead_light();
    // The sun's direction is the way the light travels, so from +x and above it points to -x and
    // down. The shadow falls on the side of negative x.
    const float e = 30 * 3.14159265f / 180;
    light.sun_dir = {-std::cos(e), 0, -std::sin(e)};  // from +x, 30 degrees up
    light.light_colour = {0.8f, 0.8f, 0.8f};
    light.ambient_colour = {0.2f, 0.2f, 0.2f};
    const WorldView view = world_view_new(std::move(scene), OrbitCamera{}, light);
    set_scene(*r, view);
    FrameParams params;
    params.camera = cinematic_view_globals(view, {0, 0, 60}, {0, 0, 0}, 60, 1.0f, 0);
    // The first frame fits the box and stores its matrix; the second draws with it.
    capture_frame(*r, params);
    const auto px = capture_frame(*r, params);
    // 60 up with a 60 degree view: 34.6 units from the centre to the edge.
    const auto at = [&](float x, float y) {
        // The camera is level over the centre, so the ground maps linearly to pixels: x = 14 gives
        // (14 / 34.64 + 1) / 2 × 64, column 44. This holds for height 0 only, not for the wall's
        // top.
        const int col = static_cast<int>((x / 34.64f + 1) / 2 * 64), row = static_cast<int>((1 - y / 34.64f) / 2 * 64);
        return px[(static_cast<std::size_t>(row) * 64 + static_cast<std::size_t>(col)) * 4 + 1];
    };
    // Level ground: sun term 0.8 × sin 30, ambient 0.2 × (3 - sin 30) / 2.
    const double green = ground.grass[1];
    // For green 150 the sunlit ground is 150 × 0.65 = 97.5 and the shaded 150 × 0.25 = 37.5, so a
    // tolerance of 2 keeps the two well apart.
    const double lit = green * (0.8 * 0.5 + 0.2 * 1.25), shade = green * 0.2 * 1.25;
    EXPECT_NEAR(at(14, 0), lit, 2);
    // A wall 20 high throws a shadow of 20 / tan 30 = 34.6 units, from x = -4 to about -38.6, so
    // -14 lies well within it. The opposite side at +14 faces the sun.
    EXPECT_NEAR(at(-14, 0), shade, 2);
    EXPECT_NEAR(at(-14, 24), lit, 2);  // beyond the wall's end
}

// A frame draws the sun shadow map only when something it is drawn from
// differs from the last drawing; otherwise the map drawn then is used again.
TEST_F(Renderer, TheSunShadowMapIsDrawnAgainOnlyWhenWhatItShowsChanged) {
    RendererConfig config = testing::plain_renderer_config();
    // Shadows are switched on explicitly, because with a detail of 0 there would be no map to keep
    // or to draw.
    config.shader_detail = 2;
    auto r = create_renderer({16, 16}, config);
    WorldView view = world_view_new(level_terrain(64, 0), OrbitCamera{}, testing::overhead_light());
    set_scene(*r, view);
    FrameParams params;
    const auto look_from = [&](float x) { return cinematic_view_globals(view, {x, -20, 30}, {x, 0, 0}, 60, 1.0f, 0); };
    params.camera = look_from(0);
    // Draws one frame and returns how many passes it recorded. It reads `params` and the renderer
    // at the time of the call, so a case changes them first and then calls it.
    const auto passes = [&] {
        const std::uint64_t before = r->device.command_counts().passes;
        capture_frame(*r, params);
        return r->device.command_counts().passes - before;
    };
    // The first frame has no earlier map to reuse, so its count includes the shadow's pass. The
    // second, with nothing changed, gives the count without it.
    const std::uint64_t drawn = passes();
    // A frame that keeps the map records fewer passes: the map's own.
    const std::uint64_t kept = passes();
    ASSERT_LT(kept, drawn);
    struct Case {
        const char* what;
        std::function<void()> change;
        bool redraw;
    };
    // The cases build on each other: the camera and sun of one remain for the next. A version
    // number that goes up counts as a change even when the vertices stay as they were.
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"the time, with nothing that sways", [&] { params.camera->time += 1.0f; }, false},
        {"the camera", [&] { params.camera = look_from(8); }, true},
        {"the sun", [&] { params.camera->lighting.sun_dir = {0.3f, 0.0f, -0.954f}; }, true},
        {"the terrain", [&] { ++view.terrain.version; set_scene(*r, view); }, true},
        {"the models", [&] { view.models = ModelStore{}; ++view.model_version; set_scene(*r, view); }, true},
        {"shadows off for a frame", [&] { r->config.shader_detail = 0; passes(); r->config.shader_detail = 2; }, true},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(passes(), c.redraw ? drawn : kept) << c.what;
        // A second frame without a change must keep the map again. This shows that the drawing
        // noted the new state, and it gives the next case a clean start.
        EXPECT_EQ(passes(), kept) << c.what << ", then nothing";
    }
}
}  // namespace
}  // namespace hm::app
