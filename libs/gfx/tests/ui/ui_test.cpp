// The UI sprite renderer on the machine's OpenGL device (llvmpipe in CI):
// quads and batches built from draw items, scissors, the logo's material
// test, the image uploads with their fallbacks, the cache's slots and sheets
// checked on a recording of the draws; then tinted quads and the splash
// logo against hand-computed colours, and the dialog of every element class
// against its reference picture.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hm/gfx/ui/ui.hpp"
#include "hm/testkit/gpu_device.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/picture.hpp"
#include "hm/testkit/ui_input.hpp"
#include "hm/ui/input/tooltip.hpp"
#include "hm/testkit/ui_textures.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/ui/layout/layout.hpp"

namespace hm::gfx {
namespace {

using Colour = std::array<std::uint8_t, 4>;

// Binary mode keeps the bytes as they are stored. A path that cannot be opened gives an empty
// string, the same as an empty file, so the caller has to check for that.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The shader as the game embeds it.
std::string ui_shader() {
    // The shader is read at run time from the source tree, so the tests run what the tree holds
    // now and need that tree to be present.
    const std::string text = read_file(std::string(HM_SOURCE_DIR) + "/apps/game/src/gfx/shaders/ui.glsl");
    // ADD_FAILURE marks the test as failed but does not stop it; the empty text is still returned
    // and handed to ui_renderer_new.
    if (text.empty()) ADD_FAILURE() << "no ui shader under " << HM_SOURCE_DIR;
    return text;
}

// Builds one draw item whose kind follows from the alternative the key holds. A colour passed as
// {} is four zero bytes, which the batch tests may use because their expected batches hold no
// colour.
ui::DrawItem quad(UiTextureKey key, float left, float top, float right, float bottom,
                  Colour colour = {255, 255, 255, 255}, std::optional<ui::Rect> clip = std::nullopt,
                  float rotation = 0.0f) {
    ui::DrawItem item;
    // A Slot fills texture_id and any other key is read as a Sheet. std::get throws if the variant
    // holds something else, so a third kind of key needs its own branch here.
    if (const auto* slot = std::get_if<Slot>(&key)) {
        item.kind = ui::kItemTexture;
        item.texture_id = slot->id;
    } else {
        item.kind = ui::kItemSprite;
        item.sheet = static_cast<std::size_t>(std::get<Sheet>(key).index);
    }
    item.left = left;
    item.top = top;
    item.right = right;
    item.bottom = bottom;
    // The four texture coordinates all differ, so a swapped corner shows up, and each is exact in
    // binary, so tests may compare them with ==.
    item.tex_left = 0.25f;
    item.tex_top = 0.5f;
    item.tex_right = 0.75f;
    item.tex_bottom = 1.0f;
    // has_clip is what tells an unclipped item from one clipped to an empty rectangle, since the
    // clip field is then a default Rect.
    item.has_clip = clip ? 1 : 0;
    item.clip = clip.value_or(ui::Rect{});
    item.colour = colour;
    item.rotation = rotation;
    return item;
}

// A pass that keeps what it is told, in order.
struct Command {
    // One of "viewport", "pipeline", "group", "vertices", "scissor" and "draw"; draws_of and the
    // tests compare these words, so a new spelling must be changed in both places.
    std::string op;
    // The meaning depends on op: x, y, width, height for a viewport or scissor; the index alone
    // for a group or vertex buffer; vertex count, instance count, first vertex, first instance for
    // a draw. Unused places stay 0.
    std::array<std::uint32_t, 4> args{};
    // Of the three handles, only the one belonging to the op is set; the others stay default. They
    // are kept so that tests can compare them with the renderer's own.
    RenderPipeline pipeline;
    BindGroup group;
    Buffer buffer;
};

// Stands in for a real render pass in record_ui: uploads and buffer writes still go to the device,
// while the pass commands end up in a vector that can be examined without reading pixels.
class RecordingPass final : public UiPass {
public:
    std::vector<Command> commands;

    // The fractions are cut off and the depth range is dropped. The values must not be negative,
    // as converting a negative float to an unsigned integer is undefined.
    void set_viewport(float x, float y, float width, float height, float, float) override {
        push("viewport", {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                          static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
    }
    void set_pipeline(const RenderPipeline& pipeline) override { push("pipeline", {}, pipeline); }
    void set_bind_group(std::uint32_t index, const BindGroup& group) override { push("group", {index}, {}, group); }
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer) override {
        push("vertices", {slot}, {}, {}, buffer);
    }
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) override {
        push("scissor", {x, y, width, height});
    }
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
              std::uint32_t first_instance) override {
        push("draw", {vertex_count, instance_count, first_vertex, first_instance});
    }
    std::size_t count(std::string_view op) const {
        std::size_t n = 0;
        for (const auto& c : commands) n += c.op == op ? 1 : 0;
        return n;
    }

private:
    // The defaulted handles let each override pass only its own; those before it are given as {}.
    void push(std::string op, std::array<std::uint32_t, 4> args, RenderPipeline pipeline = {}, BindGroup group = {},
              Buffer buffer = {}) {
        commands.push_back(Command{std::move(op), args, std::move(pipeline), std::move(group), std::move(buffer)});
    }
};

// One recorded draw as the state at the draw gives it.
struct Draw {
    // The three state fields hold whatever was last set before the draw, which need not have been
    // set for this draw in particular.
    UiTextureKey key;
    UiScissor scissor;
    // A half-open range of vertices, as in UiBatch: a draw of 6 vertices from 12 gives 12 and 18.
    std::uint32_t first = 0, end = 0;
    bool logo = false;
    bool operator==(const Draw&) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Draw.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Draw& d, std::ostream* os) {
    const bool sheet = std::holds_alternative<Sheet>(d.key);
    *os << (sheet ? "sheet " : "slot ") << (sheet ? std::get<Sheet>(d.key).index : std::get<Slot>(d.key).id)
        << " scissor (" << d.scissor.x << ", " << d.scissor.y << ", " << d.scissor.width << ", " << d.scissor.height
        << ") vertices " << d.first << ".." << d.end << (d.logo ? " logo" : "");
}

// Replays the commands over one running state and copies that state at each draw, just as a pass
// keeps its settings until they are changed. What is set after the last draw, such as the closing
// scissor, leaves no trace here and is tested separately.
std::vector<Draw> draws_of(const RecordingPass& pass, const UiRenderer& r) {
    std::vector<Draw> out;
    Draw state;
    for (const auto& c : pass.commands) {
        if (c.op == "pipeline") {
            // Any pipeline other than the logo's counts as the main one.
            state.logo = c.pipeline == r.logo_pipeline;
        } else if (c.op == "scissor") {
            state.scissor = {c.args[0], c.args[1], c.args[2], c.args[3]};
        } else if (c.op == "group" && c.args[0] == 1) {
            // Only group 1 carries a texture; group 0 is the screen uniform and is passed over.
            // The bind group is turned back into its key by searching the cache, so draws_of has
            // to run before the cache changes.
            bool found = false;
            for (const auto& [key, group] : r.texture_cache) {
                if (group == c.group) {
                    state.key = key;
                    found = true;
                }
            }
            EXPECT_TRUE(found) << "a bind group from outside the cache";
        } else if (c.op == "draw") {
            // Draw has no fields for instances, so their values are checked here: one instance,
            // starting at 0.
            EXPECT_EQ(c.args[1], 1u);
            EXPECT_EQ(c.args[3], 0u);
            // args[2] is the first vertex and args[0] the count, so 6 vertices from 42 become
            // 42..48.
            state.first = c.args[2];
            state.end = c.args[2] + c.args[0];
            out.push_back(state);
        }
    }
    return out;
}

std::vector<std::uint8_t> white_pixels(std::uint32_t w, std::uint32_t h) {
    // Widening w first makes the whole product a size_t, so it cannot wrap in 32 bits.
    return std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0xFF);
}

// GoogleTest builds a new fixture for each test, so each one starts with its own renderer and a
// cache that holds only slot 0.
class UiTest : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, and new_renderer uses both
    // device and queue. Moving renderer above them would use them before they exist.
    Device device = testkit::test_gpu_device();
    Queue queue = device.queue();
    UiRenderer renderer = new_renderer(TextureFormat::Rgba8Unorm);

    // As the game makes it: Slot(0) holds a white Rgba8Unorm texture.
    UiRenderer new_renderer(TextureFormat target) {
        // The pipelines are tied to these two formats. A pass that draws with this renderer needs
        // a colour attachment of the target format and a Depth24PlusStencil8 depth attachment,
        // which is what render() sets up.
        UiRenderer r = ui_renderer_new(device, ui_shader(), target, TextureFormat::Depth24PlusStencil8);
        // The white slot counts as a cache entry from the start; the cache sizes expected in the
        // tests include it.
        insert_ui_slot(r, device, kUiSlotWhite, texture_of(1, 1, white_pixels(1, 1)).create_view());
        return r;
    }

    // Expects w × h × 4 bytes in tight rows. The format only says how the texels are read, so the
    // same bytes can be tried as linear or sRGB.
    Texture texture_of(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba,
                       TextureFormat f = TextureFormat::Rgba8Unorm) {
        TextureDescriptor d;
        d.label = "slot texture";
        d.size = {w, h, 1};
        d.format = f;
        // CopyDst is needed for the write below, and TextureBinding for sampling the texture
        // through a bind group.
        d.usage = TextureUsage::TextureBinding | TextureUsage::CopyDst;
        Texture t = device.create_texture(d);
        // A queue write takes rows of w * 4 bytes as they are; the 256-byte row alignment in
        // read_texture applies only to copies made by an encoder.
        queue.write_texture({t, 0, {}, TextureAspect::All}, rgba, {0, w * 4, h}, {w, h, 1});
        return t;
    }

    Texture target(std::uint32_t w, std::uint32_t h, TextureFormat f) {
        TextureDescriptor d;
        d.label = "target";
        d.size = {w, h, 1};
        // CopySrc is what lets read_texture copy the target into a buffer after the pass.
        d.format = f;
        d.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc;
        return device.create_texture(d);
    }

    // Runs one whole frame without drawing. The renderer keeps what the frame changed, so calling
    // this again with the same renderer tests what carries over from frame to frame.
    RecordingPass record(UiRenderer& r, const ui::UiContext& ctx, const std::vector<ui::DrawItem>& items,
                         std::uint32_t w = 100, std::uint32_t h = 100) {
        RecordingPass pass;
        record_ui(r, device, queue, pass, ctx, items, w, h);
        return pass;
    }

    // Level 0 of a texture, tight rows, top row first.
    std::vector<std::uint8_t> read_texture(const Texture& t) {
        // Four bytes per texel are assumed, which holds for the 8-bit RGBA targets used here, sRGB
        // or not.
        const std::uint32_t row = t.width() * 4;
        // Copies from a texture to a buffer need rows aligned to 256 bytes. A target 40 wide has
        // 160 bytes in a row and gets a pitch of 256; one 1280 wide has 5120, already a multiple,
        // and keeps it.
        const std::uint32_t pitch = (row + 255) / 256 * 256;
        Buffer b = device.create_buffer(
            {"readback", std::uint64_t{pitch} * t.height(), BufferUsage::MapRead | BufferUsage::CopyDst, false});
        auto enc = device.create_command_encoder();
        enc.copy_texture_to_buffer({t, 0, {}, TextureAspect::All}, {b, {0, pitch, t.height()}},
                                   {t.width(), t.height(), 1});
        queue.submit(enc.finish());
        // Stays empty until the callback runs, so a callback that never came is told apart from
        // one that reported an error.
        std::optional<MapResult> result;
        b.map_async(MapMode::Read, 0, std::nullopt, [&](MapResult res) { result = res; });
        // The mapping completes while the device is polled. The wait has to come after submit and
        // map_async and before mapped_range.
        EXPECT_TRUE(device.poll(Maintain::Wait).has_value());
        EXPECT_EQ(result, MapResult::Success);
        std::vector<std::uint8_t> out;
        // If the buffer could not be mapped, the result is an empty vector and the checks above
        // have already recorded the failure.
        if (auto range = b.mapped_range()) {
            for (std::uint32_t y = 0; y < t.height(); ++y) {
                // Takes only the first row bytes of each pitch, so the padding is left out and the
                // result can be indexed as tight rows.
                out.insert(out.end(), range->begin() + std::size_t{y} * pitch,
                           range->begin() + std::size_t{y} * pitch + row);
            }
        }
        b.unmap();
        return out;
    }

    // The items drawn by render_ui into a w × h target cleared to the colour.
    std::vector<std::uint8_t> render(UiRenderer& r, const ui::UiContext& ctx, const std::vector<ui::DrawItem>& items,
                                     std::uint32_t w, std::uint32_t h, Color clear,
                                     TextureFormat format = TextureFormat::Rgba8Unorm) {
        // The format must be the one the renderer was made for. The fixture's own renderer fits
        // the default; any other target needs a renderer from new_renderer.
        const Texture colour = target(w, h, format);
        TextureDescriptor dd;
        dd.label = "screen depth";
        dd.size = {w, h, 1};
        // Must be the depth format given to ui_renderer_new, or the pipelines do not fit the pass.
        // The contents are discarded afterwards because nothing reads them.
        dd.format = TextureFormat::Depth24PlusStencil8;
        dd.usage = TextureUsage::RenderAttachment;
        const Texture depth = device.create_texture(dd);
        auto enc = device.create_command_encoder();
        {
            RenderPassDescriptor pd;
            pd.label = "screen";
            pd.color_attachments.push_back(
                RenderPassColorAttachment{colour.create_view(), std::nullopt, {LoadOp::Clear, clear, StoreOp::Store}});
            pd.depth_stencil_attachment = RenderPassDepthStencilAttachment{
                depth.create_view(), DepthOps{LoadOp::Clear, 1.0f, StoreOp::Discard}, std::nullopt};
            // The pass lives only in this block, so it has ended before finish() is called; an
            // encoder cannot be finished with a pass still open.
            auto pass = enc.begin_render_pass(pd);
            render_ui(r, device, queue, pass, ctx, items, w, h);
        }
        queue.submit(enc.finish());
        return read_texture(colour);
    }
};

Colour pixel_at(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
    // Rows are tight and the top one comes first. In an image 40 wide, (19, 19) starts at byte (19
    // * 40 + 19) * 4 = 3116. Neither x nor y is checked against the image.
    const std::size_t at = (std::size_t{y} * w + x) * 4;
    return {px[at], px[at + 1], px[at + 2], px[at + 3]};
}

// Compares all four channels, alpha too, and a difference equal to the tolerance still passes. The
// conversion to int also makes the message print numbers, since a std::uint8_t would be streamed
// as a character.
void expect_near_colour(Colour got, Colour want, int tolerance, const std::string& what) {
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_LE(std::abs(int(got[i]) - int(want[i])), tolerance)
            << what << ": channel " << i << " is " << int(got[i]) << ", want " << int(want[i]);
    }
}

// ---- quads and batches ----

TEST(UiVertices, EachItemGivesSixCornersRotatedAboutItsCentre) {
    // The rectangle (10, 20)-(50, 40): centre (30, 30).
    struct Case {
        float rotation;
        std::array<float, 2> first;  // where corner (x0, y0) lands
        std::array<float, 2> third;  // and corner (x1, y1)
    };
    // For 90 degrees, (10, 20) goes to x = 30 + (30 - 20) = 40 and y = 30 + (10 - 30) = 10. With y
    // pointing down, a positive angle therefore turns the quad clockwise on the screen.
    const Case cases[] = {
        {0.0f, {10, 20}, {50, 40}},
        // 90 degrees: (cx + (cy - y0), cy + (x0 - cx)).
        {90.0f, {40, 10}, {20, 50}},
        {180.0f, {50, 40}, {10, 20}},
        {-90.0f, {20, 50}, {40, 10}},
    };
    for (const auto& c : cases) {
        std::vector<UiVertex> vertices;
        std::vector<UiBatch> batches;
        const auto item = quad(Sheet{3}, 10, 20, 50, 40, {1, 2, 3, 4}, std::nullopt, c.rotation);
        build_ui_vertices(std::span(&item, 1), vertices, batches);
        ASSERT_EQ(vertices.size(), 6u);
        // Vertex 0 is the corner (x0, y0) and vertex 2 the corner (x1, y1). Rotation goes through
        // sine and cosine, hence the small tolerance.
        EXPECT_NEAR(vertices[0].x, c.first[0], 1e-4f) << c.rotation;
        EXPECT_NEAR(vertices[0].y, c.first[1], 1e-4f) << c.rotation;
        EXPECT_NEAR(vertices[2].x, c.third[0], 1e-4f) << c.rotation;
        EXPECT_NEAR(vertices[2].y, c.third[1], 1e-4f) << c.rotation;
        // The two triangles share the diagonal from (x0, y0) to (x1, y1).
        EXPECT_EQ(vertices[3], vertices[0]);
        // The shared corners are compared exactly, position, texture and colour alike, so the two
        // triangles can leave no gap along the diagonal.
        EXPECT_EQ(vertices[4], vertices[2]);
        // The centre stays where it was: opposite corners average to it.
        EXPECT_NEAR((vertices[1].x + vertices[5].x) / 2, 30.0f, 1e-4f);
        // Vertices 1 and 5 are the other two corners, (x1, y0) and (x0, y1). Together with the two
        // checked above they fix the whole rectangle.
        EXPECT_NEAR((vertices[1].y + vertices[5].y) / 2, 30.0f, 1e-4f);
        for (const auto& v : vertices) EXPECT_EQ(v.colour, (Colour{1, 2, 3, 4}));
    }

    // The texture corners follow the rectangle's corners.
    std::vector<UiVertex> vertices;
    std::vector<UiBatch> batches;
    // Without a rotation the corners must come out exactly as given, so this part compares with ==
    // and not with a tolerance.
    const auto item = quad(Sheet{0}, 1, 2, 3, 4);
    build_ui_vertices(std::span(&item, 1), vertices, batches);
    // Each row is x, y, then the texture's x and y. The order is top left, top right, bottom
    // right, then top left, bottom right, bottom left.
    const std::array<std::array<float, 4>, 6> want{{
        {1, 2, 0.25f, 0.5f},
        {3, 2, 0.75f, 0.5f},
        {3, 4, 0.75f, 1.0f},
        {1, 2, 0.25f, 0.5f},
        {3, 4, 0.75f, 1.0f},
        {1, 4, 0.25f, 1.0f},
    }};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(vertices[i], (UiVertex{want[i][0], want[i][1], want[i][2], want[i][3], {255, 255, 255, 255}})) << i;
    }
}

TEST(UiVertices, OnlyConsecutiveQuadsOfOneTextureAndClipShareABatch) {
    // The two clips differ only in their bottom edge, so a comparison that left out one field
    // would merge them.
    const ui::Rect c1{0, 0, 10, 10}, c2{0, 0, 10, 11};
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<ui::DrawItem> items;
        std::vector<UiBatch> want;
    };
    // A batch is written as key, first vertex, end vertex and clip. In "A, B, A" the two A quads
    // must stay apart: joining them would draw the last quad before B and change which one lies on
    // top.
    const Case cases[] = {
        {"A, B, A",
         {quad(Sheet{0}, 0, 0, 1, 1), quad(Sheet{1}, 0, 0, 1, 1), quad(Sheet{0}, 0, 0, 1, 1)},
         {{Sheet{0}, 0, 6, {}}, {Sheet{1}, 6, 12, {}}, {Sheet{0}, 12, 18, {}}}},
        {"A, A, A",
         {quad(Sheet{0}, 0, 0, 1, 1), quad(Sheet{0}, 0, 0, 1, 1), quad(Sheet{0}, 0, 0, 1, 1)},
         {{Sheet{0}, 0, 18, {}}}},
        {"a sheet and the slot of the same number",
         {quad(Sheet{0}, 0, 0, 1, 1), quad(Slot{0}, 0, 0, 1, 1)},
         {{Sheet{0}, 0, 6, {}}, {Slot{0}, 6, 12, {}}}},
        {"equal clips", {quad(Slot{2}, 0, 0, 1, 1, {}, c1), quad(Slot{2}, 0, 0, 1, 1, {}, c1)}, {{Slot{2}, 0, 12, c1}}},
        {"clips one unit apart",
         {quad(Slot{2}, 0, 0, 1, 1, {}, c1), quad(Slot{2}, 0, 0, 1, 1, {}, c2)},
         {{Slot{2}, 0, 6, c1}, {Slot{2}, 6, 12, c2}}},
        {"a clip and none",
         {quad(Slot{2}, 0, 0, 1, 1, {}, c1), quad(Slot{2}, 0, 0, 1, 1)},
         {{Slot{2}, 0, 6, c1}, {Slot{2}, 6, 12, {}}}},
        // A rotation that is no number draws nothing, not a quad of NaN corners.
        {"rotations not finite",
         {quad(Sheet{0}, 0, 0, 1, 1, {}, {}, nan), quad(Sheet{1}, 0, 0, 1, 1, {}, {}, inf),
          quad(Sheet{1}, 0, 0, 1, 1, {}, {}, -inf), quad(Sheet{2}, 0, 0, 1, 1)},
         {{Sheet{2}, 0, 6, {}}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<UiVertex> vertices(3);  // a previous frame's, replaced
        std::vector<UiBatch> batches(2);
        // The outputs are reused from frame to frame, so they must be replaced and not appended
        // to; the entries put in above would otherwise show up in the counts.
        build_ui_vertices(c.items, vertices, batches);
        EXPECT_EQ(batches, c.want) << c.what;
        // The last batch ends where the vertices end. For the rotations that are not finite, this
        // shows that the skipped items left no vertices behind: the one good quad starts at 0.
        EXPECT_EQ(vertices.size(), c.want.empty() ? 0u : c.want.back().end) << c.what;
        for (const auto& v : vertices) EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << c.what;
    }
}

TEST(UiVertices, ScissorsAreClampedToTheTargetAndEmptyOnesDrawNothing) {
    // The width between these limits, 4294967295, does not fit a signed 32-bit integer, so the
    // edges have to be clamped to the target before they are subtracted, or the sum done in a
    // wider type.
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min(),
                           kMax = std::numeric_limits<std::int32_t>::max();
    struct Case {
        // No value means different things in the two fields: an absent clip gives the whole
        // target, while an absent result means that nothing is to be drawn.
        std::optional<ui::Rect> clip;
        std::optional<UiScissor> want;
    };
    // The clips are edges, the scissors an origin and a size. For (90, 20)-(200, 30) the right
    // edge is cut to 100, which leaves a width of 10 and a height of 10.
    const Case cases[] = {
        {std::nullopt, UiScissor{0, 0, 100, 100}},
        {ui::Rect{-10, -10, 5, 5}, UiScissor{0, 0, 5, 5}},
        {ui::Rect{90, 20, 200, 30}, UiScissor{90, 20, 10, 10}},
        {ui::Rect{kMin, kMin, kMax, kMax}, UiScissor{0, 0, 100, 100}},
        {ui::Rect{120, 120, 150, 150}, std::nullopt},  // wholly outside
        {ui::Rect{-50, -50, -10, -10}, std::nullopt},
        {ui::Rect{10, 10, 10, 50}, std::nullopt},  // no width
        {ui::Rect{50, 10, 20, 90}, std::nullopt},  // right left of left
        {ui::Rect{10, 90, 50, 20}, std::nullopt},  // bottom above top
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui_scissor(c.clip, 100, 100), c.want)
            << (c.clip ? c.clip->left : -1) << " " << (c.clip ? c.clip->top : -1) << " "
            << (c.clip ? c.clip->right : -1);
    }
}

TEST(UiVertices, BuffersGrowToPowersOfTwoAndTheLogoIsFoundWithEitherSlash) {
    // A size that is already a power of two stays as it is, and one byte more doubles it. 840 and
    // 6240 are the bytes of 7 and 52 quads of six 20-byte vertices.
    const std::pair<std::uint64_t, std::uint64_t> sizes[] = {
        {1, 1}, {840, 1024}, {1024, 1024}, {1025, 2048}, {6240, 8192}};
    for (const auto& [bytes, want] : sizes) EXPECT_EQ(ui_vertex_buffer_size(bytes), want) << bytes;

    // The test is case-sensitive, takes the two slashes in any mixture and allows text before and
    // after the match: "Logo2.rsc" counts as well.
    const std::pair<const char*, bool> paths[] = {
        {"Material/UI/Logo.rsc:resource", true},
        {"Material\\UI\\Logo.rsc", true},
        {"Mods\\Material/UI\\Logo2.rsc", true},  // anywhere in the path
        {"material/ui/logo.rsc:resource", false},
        {"Material/UI/Interface.rsc", false},
        {"", false},
    };
    for (const auto& [path, want] : paths) EXPECT_EQ(is_logo_material(path), want) << path;

    // A sheet takes from the target only whether it is sRGB. The channel order stays RGBA even for
    // a BGRA target.
    const std::pair<TextureFormat, TextureFormat> formats[] = {
        {TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgba8UnormSrgb},
        {TextureFormat::Rgba8UnormSrgb, TextureFormat::Rgba8UnormSrgb},
        {TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm},
        {TextureFormat::Rgba8Unorm, TextureFormat::Rgba8Unorm},
    };
    for (const auto& [target, sheet] : formats) EXPECT_EQ(ui_sheet_format(target), sheet) << format_name(target);
}

// ---- frames on a recording ----

TEST_F(UiTest, AnEmptyListWritesTheScreenUniformAndRecordsNothing) {
    // With a null index there is no package to read from, so the images in these tests come from
    // pixels put into the resources directly.
    ui::UiContext ctx = ui::new_ui_context(nullptr);
    ASSERT_TRUE(ui::add_ui_image_pixels(ctx.resources, "icon", 1, 1, white_pixels(1, 1)));
    const auto pass = record(renderer, ctx, {}, 40, 20);
    EXPECT_TRUE(pass.commands.empty());  // not even the closing scissor
    // The vertex buffer is made by the first frame that has vertices, so code that looks at it
    // must allow for an empty handle.
    EXPECT_FALSE(renderer.vertex_buffer);
    EXPECT_TRUE(renderer.texture_cache.contains(Sheet{0}));  // the images are uploaded all the same

    // The uniform now holds the 40 × 20 target: a quad over its left half,
    // drawn with it outside any frame, covers exactly the left half.
    const std::vector<UiVertex> v = {{0, 0, 0, 0, {255, 0, 0, 255}},   {20, 0, 0, 0, {255, 0, 0, 255}},
                                     {20, 20, 0, 0, {255, 0, 0, 255}}, {0, 0, 0, 0, {255, 0, 0, 255}},
                                     {20, 20, 0, 0, {255, 0, 0, 255}}, {0, 20, 0, 0, {255, 0, 0, 255}}};
    Buffer vb = device.create_buffer({"quad", sizeof(UiVertex) * 6, BufferUsage::Vertex | BufferUsage::CopyDst, false});
    // Queue writes take bytes, so the vertices are viewed as such. Their layout in memory is thus
    // what the pipeline reads.
    queue.write_buffer(vb, 0, std::span(reinterpret_cast<const std::uint8_t*>(v.data()), sizeof(UiVertex) * 6));
    const Texture colour = target(40, 20, TextureFormat::Rgba8Unorm);
    TextureDescriptor dd;
    dd.label = "depth";
    dd.size = {40, 20, 1};
    dd.format = TextureFormat::Depth24PlusStencil8;
    dd.usage = TextureUsage::RenderAttachment;
    const Texture depth = device.create_texture(dd);
    auto enc = device.create_command_encoder();
    {
        RenderPassDescriptor pd;
        pd.color_attachments.push_back(RenderPassColorAttachment{
            colour.create_view(), std::nullopt, {LoadOp::Clear, {0, 0, 0, 1}, StoreOp::Store}});
        pd.depth_stencil_attachment = RenderPassDepthStencilAttachment{depth.create_view(), DepthOps{}, std::nullopt};
        auto p = enc.begin_render_pass(pd);
        p.set_pipeline(renderer.main_pipeline);
        p.set_bind_group(0, renderer.screen_group);
        // Slot 0 is white, so the colour that arrives in the target is the colour of the vertices.
        p.set_bind_group(1, renderer.texture_cache.at(Slot{0}));
        p.set_vertex_buffer(0, vb);
        p.draw(6);
    }
    queue.submit(enc.finish());
    const auto px = read_texture(colour);
    EXPECT_EQ(pixel_at(px, 40, 0, 0), (Colour{255, 0, 0, 255}));
    // The quad reaches x = 20 and y = 20 in target pixels. Had the uniform held 100 × 100, it
    // would cover 20/100 of each side, only 8 columns and 4 rows, and this pixel would stay black.
    EXPECT_EQ(pixel_at(px, 40, 19, 19), (Colour{255, 0, 0, 255}));
    // The first pixel of the right half has its centre at 20.5, just outside the quad; pixel 19
    // has its centre at 19.5 and is inside.
    EXPECT_EQ(pixel_at(px, 40, 20, 0), (Colour{0, 0, 0, 255}));
    EXPECT_EQ(pixel_at(px, 40, 39, 19), (Colour{0, 0, 0, 255}));
}

TEST_F(UiTest, AFrameSetsItsStateOnceAndDrawsEachBatchWithItsTextureAndScissor) {
    ui::UiContext ctx = ui::new_ui_context(nullptr);
    ASSERT_TRUE(ui::add_ui_image_pixels(ctx.resources, "a", 1, 1, white_pixels(1, 1)));
    ASSERT_TRUE(ui::add_ui_image_pixels(ctx.resources, "b", 1, 1, white_pixels(1, 1)));
    const ui::Rect clip{-10, -10, 5, 5};
    // The list mixes quads that must be drawn with three that must not: an unknown slot, a sheet
    // index past the end and a clip outside the target.
    const std::vector<ui::DrawItem> items = {
        quad(Sheet{0}, 0, 0, 10, 10),
        quad(Sheet{0}, 5, 5, 10, 10),
        quad(Sheet{1}, 0, 0, 10, 10),
        quad(Sheet{0}, 0, 0, 10, 10, {}, clip),
        quad(Slot{7}, 0, 0, 10, 10),                                     // a slot nobody filled
        quad(Sheet{99}, 0, 0, 10, 10),                                   // past the image list
        quad(Sheet{1}, 0, 0, 10, 10, {}, ui::Rect{120, 120, 150, 150}),  // clipped away
        quad(Slot{0}, 0, 0, 10, 10),
    };
    testkit::LogCapture log(kUiLogTarget);
    const auto pass = record(renderer, ctx, items);
    // The unknown slot and the sheet past the end are passed over silently; only a sheet that
    // exists but has no usable image is warned about.
    EXPECT_EQ(log.text(), "");

    // Skipped quads still keep their six vertices. Slot 7, sheet 99 and the clipped quad take 24
    // to 42, so the last draw starts at 42. The first two quads share a texture and become the one
    // draw 0 to 12.
    const std::vector<Draw> want = {
        {Sheet{0}, {0, 0, 100, 100}, 0, 12, false},
        {Sheet{1}, {0, 0, 100, 100}, 12, 18, false},
        {Sheet{0}, {0, 0, 5, 5}, 18, 24, false},
        {Slot{0}, {0, 0, 100, 100}, 42, 48, false},
    };
    EXPECT_EQ(draws_of(pass, renderer), want);
    // The frame's state first, once; one pipeline for all; the scissor back
    // to the whole target at the end.
    ASSERT_GE(pass.commands.size(), 4u);
    // The viewport, the screen group and the vertex buffer come before the first draw because all
    // the draws depend on them.
    EXPECT_EQ(pass.commands[0].op, "viewport");
    EXPECT_EQ(pass.commands[0].args, (std::array<std::uint32_t, 4>{0, 0, 100, 100}));
    EXPECT_EQ(pass.commands[1].op, "group");
    EXPECT_EQ(pass.commands[1].group, renderer.screen_group);
    EXPECT_EQ(pass.commands[2].op, "vertices");
    EXPECT_EQ(pass.commands[2].buffer, renderer.vertex_buffer);
    EXPECT_EQ(pass.count("viewport"), 1u);
    EXPECT_EQ(pass.count("vertices"), 1u);
    // Four draws share one setting of the pipeline, so it is set only when it differs from the one
    // in use.
    EXPECT_EQ(pass.count("pipeline"), 1u);
    // The scissor outlives the UI's draws within the pass. Without this reset, whatever is drawn
    // next would be cut to the last batch's clip.
    EXPECT_EQ(pass.commands.back().op, "scissor");
    EXPECT_EQ(pass.commands.back().args, (std::array<std::uint32_t, 4>{0, 0, 100, 100}));
}

TEST_F(UiTest, TheLogosMaterialSwitchesThePipelineOnlyWhenTheBatchesDo) {
    ui::UiContext ctx = ui::new_ui_context(nullptr);
    // Records as the framework keeps them; their material paths decide.
    const char* materials[] = {"Material/UI/Logo.rsc:resource", "material/ui/logo.rsc:resource",
                               "Material\\UI\\Logo.rsc"};
    // The position in the list is the sheet's index: 0 and 2 have logo materials, while 1 differs
    // from 0 only in case and is an ordinary sheet.
    for (const char* m : materials) {
        ui::SheetEntry e;
        e.name = m;
        e.material_base = std::string(m);
        e.pixels = std::make_shared<const ui::PixelImage>(ui::PixelImage{1, 1, white_pixels(1, 1)});
        ctx.resources.sheets.push_back(std::move(e));
    }
    // Neighbouring items use different textures, so each becomes a draw of its own even where the
    // pipeline stays the same.
    const std::vector<ui::DrawItem> items = {quad(Sheet{0}, 0, 0, 1, 1), quad(Sheet{2}, 0, 0, 1, 1),
                                             quad(Sheet{1}, 0, 0, 1, 1), quad(Slot{0}, 0, 0, 1, 1),
                                             quad(Sheet{0}, 0, 0, 1, 1)};
    const auto pass = record(renderer, ctx, items);
    EXPECT_EQ(renderer.logo_set, (UiLogoSet{Sheet{0}, Sheet{2}}));
    const auto draws = draws_of(pass, renderer);
    ASSERT_EQ(draws.size(), 5u);
    const bool logo[] = {true, true, false, false, true};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(draws[i].logo, logo[i]) << i;
    // Five draws need three settings: sheets 0 and 2 share the logo pipeline, sheet 1 and slot 0
    // the main one, and the last sheet 0 switches back.
    EXPECT_EQ(pass.count("pipeline"), 3u);  // logo, main, logo
}

TEST_F(UiTest, TheVertexBufferGrowsByPowersOfTwoAndNeverShrinks) {
    ui::UiContext ctx = ui::new_ui_context(nullptr);
    const auto items = [](std::size_t n) { return std::vector<ui::DrawItem>(n, quad(Slot{0}, 0, 0, 1, 1)); };
    // The buffer is sized from the bytes of the frame: 7 quads × 6 vertices × 20 bytes = 840,
    // rounded up to 1024.
    record(renderer, ctx, items(7));  // 42 vertices, 840 bytes
    ASSERT_TRUE(renderer.vertex_buffer);
    EXPECT_EQ(renderer.vertex_buffer.size(), 1024u);
    EXPECT_EQ(renderer.vertex_buffer.label(), "ui vertices");
    // Keeping the handle lets the next check show that the buffer itself is reused, which an equal
    // size would not prove.
    const Buffer first = renderer.vertex_buffer;
    record(renderer, ctx, items(8));
    EXPECT_EQ(renderer.vertex_buffer, first);  // 960 bytes still fit
    record(renderer, ctx, items(52));          // 6,240 bytes
    EXPECT_EQ(renderer.vertex_buffer.size(), 8192u);
    record(renderer, ctx, items(7));
    // 840 bytes would fit into 1024 again, but the larger buffer is kept, so frames of changing
    // length do not make a new buffer each time.
    EXPECT_EQ(renderer.vertex_buffer.size(), 8192u);
}

TEST_F(UiTest, ForgottenSheetsAreUploadedAgainAndTheSlotsStayDrawable) {
    ui::UiContext ctx = ui::new_ui_context(nullptr);
    ASSERT_TRUE(ui::add_ui_image_pixels(ctx.resources, "a", 1, 1, white_pixels(1, 1)));
    // An entry with neither pixels nor a texture path: it has no source to upload and must get the
    // white fallback.
    ui::SheetEntry unreadable;
    unreadable.name = "Dialog\\Broken.rsc:resource";
    ctx.resources.sheets.push_back(unreadable);
    for (std::uint32_t slot : {1u, 2u})
        insert_ui_slot(renderer, device, slot, texture_of(1, 1, white_pixels(1, 1)).create_view());

    testkit::LogCapture log(kUiLogTarget);
    // An empty item list is enough to upload the sheets, so the warning does not depend on the
    // sheet being drawn.
    record(renderer, ctx, {});
    record(renderer, ctx, {});  // a fallback is an entry too: tried and warned about once
    EXPECT_EQ(log.text(), "warning sprite sheet Dialog\\Broken.rsc:resource has no readable image\n");
    // Copies of the handles are kept to show later that the sheet got a new bind group while the
    // slot kept its own.
    const BindGroup old_sheet = renderer.texture_cache.at(Sheet{0});
    const BindGroup old_slot = renderer.texture_cache.at(Slot{1});
    // Slots 0, 1 and 2 and sheets 0 and 1, the fallback included.
    EXPECT_EQ(renderer.texture_cache.size(), 5u);

    // Drops only the Sheet keys. Slots are put in by a caller, and record_ui has no source to make
    // them again from, so they must survive.
    forget_sheet_textures(renderer.texture_cache);
    EXPECT_EQ(renderer.texture_cache.size(), 3u);
    for (std::uint32_t slot : {0u, 1u, 2u}) EXPECT_TRUE(renderer.texture_cache.contains(Slot{slot})) << slot;

    const std::vector<ui::DrawItem> items = {quad(Slot{0}, 0, 0, 1, 1), quad(Slot{1}, 0, 0, 1, 1),
                                             quad(Slot{2}, 0, 0, 1, 1), quad(Sheet{0}, 0, 0, 1, 1),
                                             quad(Sheet{1}, 0, 0, 1, 1)};
    const auto pass = record(renderer, ctx, items);
    // The capture keeps its text across frames, so the second copy of the line is the new one:
    // forgetting the sheets also forgot the fallback, and the image was tried again.
    EXPECT_EQ(log.text(),
              "warning sprite sheet Dialog\\Broken.rsc:resource has no readable image\n"
              "warning sprite sheet Dialog\\Broken.rsc:resource has no readable image\n");
    EXPECT_EQ(renderer.texture_cache.size(), 5u);
    // A different bind group shows that the sheet was uploaded anew and not kept from before.
    EXPECT_FALSE(renderer.texture_cache.at(Sheet{0}) == old_sheet);
    EXPECT_EQ(renderer.texture_cache.at(Slot{1}), old_slot);
    const auto draws = draws_of(pass, renderer);
    ASSERT_EQ(draws.size(), 5u);
    const UiTextureKey keys[] = {Slot{0}, Slot{1}, Slot{2}, Sheet{0}, Sheet{1}};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(draws[i].key, keys[i]) << i;
}

TEST_F(UiTest, ImagesWithoutUsablePixelsAreWarnedAboutOnceAndDrawnWhite) {
    // The limit is asked of the device, so the oversized images are exactly one pixel too wide
    // whatever the machine allows.
    const std::uint32_t max = device.limits().max_texture_dimension_2d;
    testkit::UiPackageBuilder b;
    b.add("Tex\\Good.rsc",
          testkit::make_image_buffer(testkit::bgra_image(1, 1, std::vector<std::uint8_t>{10, 20, 30, 255})));
    b.add("Tex\\Garbage.rsc", std::vector<std::uint8_t>{1, 2, 3});
    formats::ImageBuffer no_levels = testkit::bgra_image(1, 1, white_pixels(1, 1));
    no_levels.levels.clear();
    b.add("Tex\\NoLevels.rsc", testkit::make_image_buffer(no_levels));
    formats::ImageBuffer zero = testkit::bgra_image(1, 1, white_pixels(1, 1));
    // Only the width in the header is changed; the level keeps its data, so the zero size has to
    // be noticed by itself.
    zero.width = 0;
    b.add("Tex\\Zero.rsc", testkit::make_image_buffer(zero));
    formats::ImageBuffer unconverted = testkit::bgra_image(1, 1, white_pixels(1, 1));
    unconverted.format = formats::ImageFormat::Format6;
    b.add("Tex\\Format6.rsc", testkit::make_image_buffer(unconverted));
    b.add("Tex\\Wide.rsc", testkit::make_image_buffer(testkit::bgra_image(max + 1, 1, white_pixels(max + 1, 1))));
    // The index is taken after all the entries have been added.
    ui::UiContext ctx = ui::new_ui_context(b.index());

    struct Case {
        std::string name;
        std::optional<std::string> diffuse;
        // When both sources are given, the pixels win: "pixels before texture" names the garbage
        // image and must still draw without a warning.
        std::shared_ptr<const ui::PixelImage> pixels;
        std::string warning;  // empty: none
    };
    // The byte count is given separately from the size, so an image can be too short: 2 × 2 pixels
    // need 16 bytes and "short pixels" has 15.
    const auto image = [](std::uint32_t w, std::uint32_t h, std::size_t bytes) {
        return std::make_shared<const ui::PixelImage>(ui::PixelImage{w, h, std::vector<std::uint8_t>(bytes, 0x40)});
    };
    const std::string no_image = "has no readable image";
    const std::string larger =
        fmt::format("is {} x 1 pixels, more than the largest texture of {}; drawn white", max + 1, max);
    // The order matters: a case's position is its sheet index and its pixel column, and the
    // expected colours below pick out "good texture" as number 1.
    const Case cases[] = {
        {"good pixels", {}, image(2, 2, 16), ""},
        {"good texture", "Tex\\Good.rsc", nullptr, ""},
        {"pixels before texture", "Tex\\Garbage.rsc", image(1, 1, 4), ""},
        {"no source", {}, nullptr, no_image},
        {"no width", {}, image(0, 4, 0), no_image},
        {"no height", {}, image(4, 0, 0), no_image},
        {"short pixels", {}, image(2, 2, 15), no_image},
        {"wide pixels", {}, image(max + 1, 1, std::size_t{max + 1} * 4), larger},
        {"missing texture", "Tex\\Missing.rsc", nullptr, no_image},
        {"garbage texture", "Tex\\Garbage.rsc", nullptr, no_image},
        {"texture without levels", "Tex\\NoLevels.rsc", nullptr, no_image},
        {"texture of width 0", "Tex\\Zero.rsc", nullptr, no_image},
        {"texture not converted", "Tex\\Format6.rsc", nullptr, no_image},
        {"wide texture", "Tex\\Wide.rsc", nullptr, larger},
    };
    std::string want_log;
    for (const auto& c : cases) {
        ui::SheetEntry e;
        e.name = c.name;
        e.diffuse_texture = c.diffuse;
        e.pixels = c.pixels;
        ctx.resources.sheets.push_back(std::move(e));
        // The warnings are expected in the order of the sheets, so the wanted log is built while
        // the entries are added.
        if (!c.warning.empty()) want_log += "warning sprite sheet " + c.name + " " + c.warning + "\n";
    }

    std::vector<ui::DrawItem> items;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const float x = static_cast<float>(i);
        // Each quad covers one pixel of a target that is one row high, so column i shows the
        // result of case i.
        items.push_back(quad(Sheet{i}, x, 0, x + 1, 1, {255, 255, 255, 255}));
        // Replaces the helper's part of the texture with the whole image.
        items.back().tex_left = items.back().tex_top = 0.0f;
        items.back().tex_right = items.back().tex_bottom = 1.0f;
    }
    testkit::LogCapture log(kUiLogTarget);
    const auto px = render(renderer, ctx, items, static_cast<std::uint32_t>(std::size(cases)), 1, {0, 0, 0, 1});
    EXPECT_EQ(log.text(), want_log);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // A case without a warning shows its own image, one with a warning shows white. For a
        // pixel image, 64 × 64/255 is about 16, which gives the 16 below, and blending over an
        // opaque target leaves alpha at 255.
        const Colour want = i == 1              ? Colour{10, 20, 30, 255}
                            : c.warning.empty() ? Colour{0x40, 0x40, 0x40, 255}
                                                : Colour{255, 255, 255, 255};
        // The pixel images' alpha of 0x40 blends them over black.
        const Colour drawn = i == 1 || !c.warning.empty() ? want : Colour{16, 16, 16, 255};
        EXPECT_EQ(pixel_at(px, static_cast<std::uint32_t>(std::size(cases)), static_cast<std::uint32_t>(i), 0), drawn)
            << c.name;
    }
    // Each entry was made once: a second frame warns about nothing.
    render(renderer, ctx, items, static_cast<std::uint32_t>(std::size(cases)), 1, {0, 0, 0, 1});
    EXPECT_EQ(log.text(), want_log);
}

// ---- pixels ----

TEST_F(UiTest, TintedQuadsAndTheLogoAreTheirHandComputedColours) {
    ui::UiContext ctx = ui::new_ui_context(nullptr);
    ASSERT_TRUE(ui::add_ui_image_pixels(ctx.resources, "white", 2, 2, white_pixels(2, 2)));
    // A uniform logo image: the turning ray pattern samples the same colour
    // wherever it lands, so the time changes nothing.
    ui::SheetEntry logo;
    logo.name = "logo";
    logo.material_base = "Material\\UI\\Logo.rsc";
    logo.pixels = std::make_shared<const ui::PixelImage>(
        ui::PixelImage{2, 2, {64, 128, 128, 255, 64, 128, 128, 255, 64, 128, 128, 255, 64, 128, 128, 255}});
    ctx.resources.sheets.push_back(logo);
    // Any time would do, but one other than 0 makes sure the rays are actually turned.
    renderer.logo_time = 1.3f;

    const auto unorm = [](int v) { return v / 255.0; };
    // Clamps first and then rounds to the nearest byte, as a write to an 8-bit normalised target
    // does, up to the tolerance of 1 used below.
    const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    // Source over (0, 0, 0, 1): colour × alpha, alpha + 1 × (1 − alpha).
    const auto over_black = [&](Colour c) {
        // For the tint (0x80, 0x40, 0x20, 0x80), alpha is 128/255, about 0.502, so the colour
        // becomes (64, 32, 16). The alpha sum is always 1, so the target stays opaque.
        const double a = unorm(c[3]);
        return Colour{static_cast<std::uint8_t>(byte(unorm(c[0]) * a)),
                      static_cast<std::uint8_t>(byte(unorm(c[1]) * a)),
                      static_cast<std::uint8_t>(byte(unorm(c[2]) * a)), static_cast<std::uint8_t>(byte(a + (1.0 - a)))};
    };
    // From the image's 64 and 128 this gives about 0.251 + 0.502 × 0.498 = 0.501. The three
    // factors below then give about (149, 154, 159). The quad's black tint has no part in the
    // wanted colour.
    const double i = unorm(64) + unorm(128) * (1.0 - unorm(128));
    const Colour logo_colour{static_cast<std::uint8_t>(byte(1.0 - i * 0.831372559)),
                             static_cast<std::uint8_t>(byte(1.0 - i * 0.792156875)),
                             static_cast<std::uint8_t>(byte(1.0 - i * 0.752941191)), 255};
    struct Case {
        const char* what;
        ui::DrawItem item;
        Colour want;
    };
    const Case cases[] = {
        {"opaque tint", quad(Sheet{0}, 2, 2, 6, 6, {0x80, 0x40, 0x20, 0xFF}), over_black({0x80, 0x40, 0x20, 0xFF})},
        {"half alpha", quad(Sheet{0}, 2, 2, 6, 6, {0x80, 0x40, 0x20, 0x80}), over_black({0x80, 0x40, 0x20, 0x80})},
        {"white slot", quad(Slot{0}, 2, 2, 6, 6, {0x10, 0xF0, 0x70, 0xFF}), {0x10, 0xF0, 0x70, 0xFF}},
        {"logo", quad(Sheet{1}, 2, 2, 6, 6, {0x00, 0x00, 0x00, 0xFF}), logo_colour},
    };
    for (const auto& c : cases) {
        // Each case is drawn alone into a freshly cleared target, so no colour carries over from
        // the case before; the sheets uploaded in the first frame are used again.
        const auto px = render(renderer, ctx, {c.item}, 8, 8, {0, 0, 0, 1});
        for (std::uint32_t y = 0; y < 8; ++y) {
            for (std::uint32_t x = 0; x < 8; ++x) {
                // The quad from 2 to 6 covers pixels 2 to 5. The pixels around it must stay black,
                // so a quad that is too large or shifted fails as well.
                const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
                expect_near_colour(pixel_at(px, 8, x, y), inside ? c.want : Colour{0, 0, 0, 255}, 1,
                                   fmt::format("{} at ({}, {})", c.what, x, y));
            }
        }
    }
}

TEST_F(UiTest, SheetsFollowAnSrgbTargetAndSlotsKeepTheirOwnFormat) {
    ui::UiContext ctx = ui::new_ui_context(nullptr);
    const std::vector<std::uint8_t> grey(4 * 4, 0x80);
    std::vector<std::uint8_t> opaque = grey;
    // Only the alpha bytes are raised to 255, so blending leaves the grey as it is and the result
    // depends on the formats alone.
    for (std::size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    ASSERT_TRUE(ui::add_ui_image_pixels(ctx.resources, "grey", 2, 2, opaque));
    struct Case {
        TextureFormat target;
        std::uint8_t sheet, slot;  // what a grey texel of 0x80 becomes
    };
    // On an sRGB target a sheet's texels are taken as sRGB and written back
    // unchanged; a plain slot texture's 0x80 is a linear half, written as
    // sRGB 0xBC.
    const Case cases[] = {{TextureFormat::Rgba8Unorm, 0x80, 0x80}, {TextureFormat::Rgba8UnormSrgb, 0x80, 0xBC}};
    for (const auto& c : cases) {
        // Both the pipelines and the sheet format follow from the target, so each target gets a
        // renderer of its own, which uploads the same sheet again.
        UiRenderer r = new_renderer(c.target);
        EXPECT_EQ(r.sheet_format, ui_sheet_format(c.target));
        // The slot's texture is Rgba8Unorm in both cases; insert_ui_slot takes the view as it is,
        // whatever the target.
        insert_ui_slot(r, device, 5, texture_of(2, 2, opaque).create_view());
        // Sheet and slot are drawn side by side with the same bytes, in pixels 0 and 1, so any
        // difference comes from the format of their textures.
        const auto px =
            render(r, ctx, {quad(Sheet{0}, 0, 0, 1, 1), quad(Slot{5}, 1, 0, 2, 1)}, 2, 1, {0, 0, 0, 1}, c.target);
        expect_near_colour(pixel_at(px, 2, 0, 0), {c.sheet, c.sheet, c.sheet, 255}, 1,
                           std::string(format_name(c.target)) + " sheet");
        expect_near_colour(pixel_at(px, 2, 1, 0), {c.slot, c.slot, c.slot, 255}, 1,
                           std::string(format_name(c.target)) + " slot");
    }
}

// ---- the reference picture ----

// At least 99.5 % of the pixels within 2 per channel of NAME.png in the
// test's data; otherwise the picture drawn is written beside the test.
void expect_reference_picture(const std::vector<std::uint8_t>& px, std::uint32_t width, std::uint32_t height,
                              const std::string& name) {
    const std::string reference = std::string(HM_TEST_DATA_DIR) + "/" + name + ".png";
    const std::size_t pixels = std::size_t{width} * height;
    const std::size_t off = testkit::pixels_off(px, width, height, testkit::read_picture(reference));
    // Guards the subtraction: a count as large as the picture or larger gives 0 and not a huge
    // unsigned number.
    const std::size_t close = off < pixels ? pixels - off : 0;
    // Done in whole numbers to avoid rounding. At 1280 × 800 there are 1,024,000 pixels, and up to
    // 5,120 of them may be off.
    if (close * 1000 < pixels * 995) {
        // The picture is written before FAIL, because FAIL returns from this function at once.
        EXPECT_TRUE(testkit::write_picture(name + ".actual.png", width, height, px)) << name << ".actual.png";
        FAIL() << close << " of " << pixels << " pixels within 2 of " << reference << "; the picture drawn is "
               << name << ".actual.png beside the test";
    }
}

TEST_F(UiTest, TheDialogOfEveryClassMatchesItsReferencePicture) {
    constexpr std::uint32_t kWidth = 1280, kHeight = 800;
    ui::UiContext ctx = ui::new_ui_context(testkit::textured_every_class_package());
    ctx.screen_width = kWidth;
    ctx.screen_height = kHeight;
    const auto dialog = ui::load_dialog(ctx, "Dialog\\Every.rsc");
    // Stops the test here if the dialog did not load, since everything below dereferences it.
    ASSERT_TRUE(dialog);
    // The result is dereferenced without a check, so each name used below has to exist in the
    // dialog.
    const auto find = [&](std::string_view name) { return *ui::find_node_by_name(ctx, dialog->root, name); };
    // Values a window would set, as the painting's own reviewed dump has them.
    ui::set_control_value(ctx, find("slider"), 40);
    ui::set_control_value(ctx, find("progress"), 0.5f);
    ui::set_control_value(ctx, find("scroll"), 0.5f);
    ui::set_graph_series(ctx, find("graph"), 10.0f, 4, {{0xFF00FF00u, {2, 8, 5, 12}}});
    ui::select_combo_item(ctx, find("combo"), 1);
    ui::control_as<ui::ComboControl>(ctx.nodes[find("combo")])->open = true;
    ui::control_as<ui::CheckControl>(ctx.nodes[find("check")])->ticked = true;
    ui::control_as<ui::TabsControl>(ctx.nodes[find("tabs")])->selected = 1;
    // Both writes are needed: enabled is a plain field of the node, and setting it does not change
    // the state kept by the button.
    ctx.nodes[find("buttonOk")].enabled = false;
    ui::node_as<ui::ButtonNode>(ctx.nodes[find("buttonOk")])->state = ui::kStateDisabled;
    const ui::NodeId edit = find("edit");
    // The focus, the caret's visibility and its position are set by hand because no input runs in
    // this test; the caret is fixed as shown, so the picture does not depend on blinking.
    ctx.focused = edit;
    ui::control_as<ui::EditControl>(ctx.nodes[edit])->caret_visible = true;
    ui::control_as<ui::EditControl>(ctx.nodes[edit])->caret = 2;
    ui::node_as<ui::LinesNode>(ctx.nodes[find("outline")])->segments = {{0, 0, 39, 19}, {0, 19, 39, 19}};
    // The layout comes after the values above and before paint_tree, and uses the same size as the
    // render target.
    ui::relayout_subtree(ctx, dialog->root, {0, 0, ctx.screen_width, ctx.screen_height});
    ui::relayout_subtree(ctx, dialog->root, {0, 0, ctx.screen_width, ctx.screen_height});
    const auto items = ui::paint_tree(ctx, dialog->root);
    // Catches a tree that paints next to nothing before its picture is compared, with a clearer
    // message than a count of pixels.
    ASSERT_GT(items.size(), 100u);

    // Opened only now, so it holds what the upload and the drawing of the sheets report and
    // nothing from loading the dialog.
    testkit::LogCapture log(kUiLogTarget);
    const auto px = render(renderer, ctx, items, kWidth, kHeight, {0.2, 0.25, 0.3, 1.0});
    EXPECT_EQ(log.text(), "");  // every sheet has its picture

    expect_reference_picture(px, kWidth, kHeight, "every_class");
}

// The same dialog as the player leaves it after clicking into the edit and
// resting the pointer on OK: the caret shown and the button's tooltip open,
// drawn last, with the bound key in brackets.
TEST_F(UiTest, AFocusedEditAndATooltipMatchTheirReferencePicture) {
    constexpr std::uint32_t kWidth = 1280, kHeight = 800;
    // The assets, the dialog, its tooltip and the sheets all have to be added before index() is
    // called below.
    testkit::UiPackageBuilder b;
    testkit::add_standard_ui_assets(b);
    testkit::add_every_class_dialog(b);
    testkit::add_every_class_tooltip(b);
    testkit::add_textured_ui_sheets(b);
    // The variable has the name of the namespace ui. Names written as ui:: still find the
    // namespace, because lookup before :: ignores variables.
    testkit::ScriptedUi ui(b.index(), "Dialog\\Every.rsc");
    testkit::show_focused_edit_and_tooltip(ui);
    // Checked on its own because a missing tooltip could slip through the picture test: up to
    // 5,120 pixels may differ there, as many as a box of 128 × 40.
    ASSERT_TRUE(ui::tooltip_shown(ui.ctx));
    const auto items = ui::paint_tree(ui.ctx, ui.root());

    testkit::LogCapture log(kUiLogTarget);
    const auto px = render(renderer, ui.ctx, items, kWidth, kHeight, {0.2, 0.25, 0.3, 1.0});
    EXPECT_EQ(log.text(), "");
    expect_reference_picture(px, kWidth, kHeight, "every_class_tooltip");
}

}  // namespace
}  // namespace hm::gfx
