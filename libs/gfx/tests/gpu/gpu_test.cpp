// The GPU layer on the machine's OpenGL device (llvmpipe in CI): data comes
// back as written, WebGPU's conventions hold (zeroed objects, top-left
// origin, depth 0..1, winding), and bad writes, copies and draws are refused
// with a message instead of being carried out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hm/gfx/gpu/gpu.hpp"
#include "hm/testkit/gpu_device.hpp"

namespace hm::gfx {
namespace {

// Checks the GPU layer by doing small pieces of work and comparing the bytes that come back. The
// fixture gives each test its own device handle and queue, and the readback path: a texture is
// copied into a buffer with padded rows, the buffer is mapped, and the padding is removed. The
// drawing tests share one flat-colour pipeline with helpers for its vertices and uniform, and must
// submit their encoder before reading a target. Tests of refusals run a call inside an error scope
// and look for a phrase in the captured message.
class GpuTest : public ::testing::Test {
protected:
    // Must stay above queue: members are initialised in the order of declaration, and queue is
    // taken from this device.
    Device device = testkit::test_gpu_device();
    Queue queue = device.queue();

    // The bytes of a mappable buffer after all submitted work.
    std::vector<std::uint8_t> read_buffer(Buffer& b) {
        // The callback writes to this local by reference, which works because the waiting poll
        // below has to deliver the result before the function goes on.
        std::optional<MapResult> result;
        b.map_async(MapMode::Read, 0, std::nullopt, [&](MapResult r) { result = r; });
        auto polled = device.poll(Maintain::Wait);
        EXPECT_TRUE(polled.has_value());
        // EXPECT is used because ASSERT can only stand in a function that returns void. After a
        // failed mapping the caller gets an empty vector.
        EXPECT_EQ(result, MapResult::Success);
        auto range = b.mapped_range();
        std::vector<std::uint8_t> out;
        // The bytes are copied out before the unmap, since the mapped range ends with it.
        if (range) out.assign(range->begin(), range->end());
        b.unmap();
        return out;
    }

    // Level 0 of a single-layer texture, tight rows, top row first.
    std::vector<std::uint8_t> read_texture(const Texture& t) {
        const std::uint32_t row = t.width() * texel_bytes(t.format());
        // Copies from a texture to a buffer need rows at multiples of 256 bytes, so the row is
        // rounded up: 3 RGBA8 texels are 12 bytes and take 256, 70 texels are 280 bytes and take
        // 512.
        const std::uint32_t pitch = (row + 255) / 256 * 256;
        Buffer b = device.create_buffer({"readback", std::uint64_t{pitch} * t.height(),
                                         BufferUsage::MapRead | BufferUsage::CopyDst, false});
        auto enc = device.create_command_encoder();
        enc.copy_texture_to_buffer({t, 0, {}, TextureAspect::All}, {b, {0, pitch, t.height()}},
                                   {t.width(), t.height(), 1});
        queue.submit(enc.finish());
        auto padded = read_buffer(b);
        std::vector<std::uint8_t> out;
        for (std::uint32_t r = 0; r < t.height(); ++r) {
            // Keeps the first row bytes of each pitch and skips the padding behind them, so that
            // tests can compare without knowing the pitch.
            out.insert(out.end(), padded.begin() + r * pitch, padded.begin() + r * pitch + row);
        }
        return out;
    }

    // A target with one sample can be passed to read_texture because it has CopySrc. A
    // multisampled one can only be drawn into; its result is read through a resolve target.
    Texture target(std::uint32_t w, std::uint32_t h, TextureFormat f = TextureFormat::Rgba8Unorm, std::uint32_t samples = 1) {
        TextureDescriptor d;
        d.label = "target";
        d.size = {w, h, 1};
        d.format = f;
        d.sample_count = samples;
        d.usage = samples > 1 ? TextureUsage::RenderAttachment
                              : TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::TextureBinding;
        return device.create_texture(d);
    }

    // Runs f inside an error scope and returns the captured message.
    template <class F>
    std::string error_of(F&& f) {
        // Returns the empty string when nothing was refused. A search for a phrase in it then
        // finds nothing, so a call that wrongly succeeds also fails its test.
        device.push_error_scope(ErrorFilter::Validation);
        f();
        auto e = device.pop_error_scope();
        return e ? e->message : std::string();
    }
};

// A module that draws two-dimensional positions from vertex buffer 0 in a
// uniform colour (group 0, binding 0), with depth from attribute z.
constexpr const char* kFlatShader = R"glsl(
layout(std140, binding = HM_BINDING(0, 0)) uniform Colour { vec4 colour; } u;
#ifdef HM_VERTEX
layout(location = 0) in vec3 position;
void vs_main() { gl_Position = vec4(position, 1.0); }
#endif
#ifdef HM_FRAGMENT
layout(location = 0) out vec4 out_colour;
void fs_main() { out_colour = u.colour; }
#endif
)glsl";

// The layout is kept beside the pipeline because the tests need it to make a bind group that the
// pipeline accepts.
struct Flat {
    BindGroupLayout layout;
    RenderPipeline pipeline;
};

// Builds the pipeline for kFlatShader with only the state a test varies. Without cull both
// windings are drawn, without depth there is no depth state, and dynamic makes the uniform's
// offset an argument of set_bind_group. The format and the sample count must equal those of the
// pass's attachments.
Flat flat_pipeline(Device& device, TextureFormat format, std::optional<Face> cull = {},
                   std::optional<TextureFormat> depth = {}, std::uint32_t samples = 1, bool dynamic = false) {
    Flat f;
    f.layout = device.create_bind_group_layout(
        {"colour", {{0, ShaderStage::Fragment, BufferBindingLayout{dynamic, 16}}}});
    auto pl = device.create_pipeline_layout({"flat", {f.layout}});
    auto module = device.create_shader_module({"flat", kFlatShader});
    RenderPipelineDescriptor d;
    d.label = "flat";
    d.layout = pl;
    // One vertex is three floats, hence a stride of 12 bytes; the vertex counts in the draw tests
    // follow from it.
    d.vertex = {module, "vs_main", {{12, VertexStepMode::Vertex, {{VertexFormat::Float32x3, 0, 0}}}}};
    d.primitive.cull_mode = cull;
    if (depth) {
        DepthStencilState ds;
        ds.format = *depth;
        ds.depth_write_enabled = true;
        // A fragment passes only if it is nearer than the stored depth, and then stores its own,
        // which the depth test reads back.
        ds.depth_compare = CompareFunction::Less;
        d.depth_stencil = ds;
    }
    d.multisample.count = samples;
    // No blend state: the uniform colour replaces what is there, so tests can compare exact bytes.
    d.fragment = FragmentState{module, "fs_main", {{format, std::nullopt, ColorWrites::All}}};
    f.pipeline = device.create_render_pipeline(d);
    return f;
}

// Takes x, y, z for each vertex. The size is a multiple of 4 whatever the count of floats, as
// write_buffer demands.
Buffer vertex_buffer(Device& device, Queue& queue, const std::vector<float>& v) {
    Buffer b = device.create_buffer({"vertices", v.size() * 4, BufferUsage::Vertex | BufferUsage::CopyDst, false});
    queue.write_buffer(b, 0, {reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * 4});
    return b;
}

// More than one colour may be passed: the test of dynamic offsets puts two into one buffer, 256
// bytes apart.
Buffer colour_buffer(Device& device, Queue& queue, std::vector<float> rgba) {
    Buffer b = device.create_buffer({"colour", rgba.size() * 4, BufferUsage::Uniform | BufferUsage::CopyDst, false});
    queue.write_buffer(b, 0, {reinterpret_cast<const std::uint8_t*>(rgba.data()), rgba.size() * 4});
    return b;
}

// One triangle with corners (-1, -1), (3, -1) and (-1, 3). Its long edge runs along x + y = 2 and
// so through (1, 1), which makes it cover the whole clip square, at depth 0.5.
const std::vector<float> kFullScreen = {-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f};

TEST_F(GpuTest, WriteCopyAndMapGiveTheBytesBack) {
    std::vector<std::uint8_t> bytes(64);
    // All 64 values differ and none is 0, so a shifted copy or a byte left unwritten shows up in
    // the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    Buffer src = device.create_buffer({"src", 64, BufferUsage::CopySrc | BufferUsage::CopyDst, false});
    Buffer dst = device.create_buffer({"dst", 64, BufferUsage::MapRead | BufferUsage::CopyDst, false});
    queue.write_buffer(src, 0, bytes);
    auto enc = device.create_command_encoder();
    // Bytes 8 to 39 of the source go to bytes 16 to 47 of the destination. The two offsets differ
    // so that swapping them would be noticed.
    enc.copy_buffer_to_buffer(src, 8, dst, 16, 32);
    queue.submit(enc.finish());
    auto back = read_buffer(dst);
    ASSERT_EQ(back.size(), 64u);
    for (std::size_t i = 0; i < 64; ++i) {
        // Byte 16 must hold source byte 8, which is 8 × 7 + 1 = 57. Bytes outside the copied range
        // were never written and must read as zero.
        const std::uint8_t want = (i >= 16 && i < 48) ? bytes[i - 8] : 0;
        EXPECT_EQ(back[i], want) << i;
    }

    // A texture written with padded rows comes back through a 256-byte pitch.
    TextureDescriptor td;
    td.label = "pixels";
    td.size = {3, 2, 1};
    td.usage = TextureUsage::CopyDst | TextureUsage::CopySrc;
    Texture t = device.create_texture(td);
    // Two rows of 3 texels, 12 bytes each, at a pitch of 16. The last row needs no padding, so 16
    // + 12 = 28 bytes are enough.
    std::vector<std::uint8_t> rows(16 + 12);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(100 + i);
    queue.write_texture({t, 0, {}, TextureAspect::All}, rows, {0, 16, 2}, {3, 2, 1});
    auto pixels = read_texture(t);
    std::vector<std::uint8_t> want(rows.begin(), rows.begin() + 12);
    // The second row begins at byte 16; bytes 12 to 15, with values 112 to 115, are padding and
    // must not turn up in the texture.
    want.insert(want.end(), rows.begin() + 16, rows.end());
    EXPECT_EQ(pixels, want);
}

TEST_F(GpuTest, NewBuffersAndTexturesReadAsZeros) {
    Buffer b = device.create_buffer({"fresh", 1000, BufferUsage::MapRead | BufferUsage::CopyDst, false});
    EXPECT_EQ(read_buffer(b), std::vector<std::uint8_t>(1000, 0));
    // The formats differ in texel size, so the readback takes different pitches: 70 texels are 280
    // bytes in RGBA8 but 70 in R8. Nothing is drawn or cleared first, although the textures could
    // be attachments.
    for (auto format : {TextureFormat::Rgba8Unorm, TextureFormat::Bgra8UnormSrgb, TextureFormat::R8Unorm,
                        TextureFormat::Depth32Float}) {
        TextureDescriptor td;
        td.label = "fresh";
        td.size = {70, 5, 1};
        td.format = format;
        td.usage = TextureUsage::CopySrc | TextureUsage::RenderAttachment;
        Texture t = device.create_texture(td);
        EXPECT_EQ(read_texture(t), std::vector<std::uint8_t>(70 * 5 * texel_bytes(format), 0)) << format_name(format);
    }
}

TEST_F(GpuTest, AScissoredDrawLandsInTheTopRowOfTheReadback) {
    Texture t = target(8, 6);
    Flat flat = flat_pipeline(device, TextureFormat::Rgba8Unorm);
    Buffer verts = vertex_buffer(device, queue, kFullScreen);
    Buffer colour = colour_buffer(device, queue, {1, 0, 0, 1});
    BindGroup group = device.create_bind_group({"colour", flat.layout, {{0, BufferBinding{colour, 0, {}}}}});
    auto enc = device.create_command_encoder();
    {
        auto pass = enc.begin_render_pass(
            {"scissor", {RenderPassColorAttachment{t.create_view(), {}, {LoadOp::Clear, {0, 0, 1, 1}, StoreOp::Store}}}, {}});
        pass.set_pipeline(flat.pipeline);
        pass.set_bind_group(0, group);
        pass.set_vertex_buffer(0, verts);
        // Columns 2 to 4 of row 0, counted from the top left. OpenGL counts rows from the bottom,
        // so without a flip the red would land in row 5.
        pass.set_scissor_rect(2, 0, 3, 1);
        pass.draw(3);
    }
    queue.submit(enc.finish());
    auto px = read_texture(t);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Exactly three pixels are red. The other 45 must keep the blue of the clear, which
            // shows that the triangle, though it covers the whole target, was cut.
            const bool red = y == 0 && x >= 2 && x < 5;
            const std::uint8_t* p = &px[(y * 8 + x) * 4];
            EXPECT_EQ(p[0], red ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p[2], red ? 0 : 255) << x << "," << y;
        }
    }
}

TEST_F(GpuTest, ClipSpaceUpIsTheTopRowAndCounterClockwiseIsFront) {
    // A triangle in the upper half of clip space, wound counter-clockwise as
    // seen with y up; the back faces are culled.
    const std::vector<float> upper_ccw = {-1, 0, 0.5f, 1, 0, 0.5f, -1, 1, 0.5f};
    // The same three corners with the last two swapped: only the winding changes, so a difference
    // in the result can come from culling alone.
    const std::vector<float> upper_cw = {-1, 0, 0.5f, -1, 1, 0.5f, 1, 0, 0.5f};
    for (const auto& [verts_data, drawn] : {std::pair{upper_ccw, true}, std::pair{upper_cw, false}}) {
        Texture t = target(4, 4);
        // The pipeline leaves the front face at its default, and the expectations below hold only
        // if that is counter-clockwise.
        Flat flat = flat_pipeline(device, TextureFormat::Rgba8Unorm, Face::Back);
        Buffer verts = vertex_buffer(device, queue, verts_data);
        Buffer colour = colour_buffer(device, queue, {0, 1, 0, 1});
        BindGroup group = device.create_bind_group({"colour", flat.layout, {{0, BufferBinding{colour, 0, {}}}}});
        auto enc = device.create_command_encoder();
        {
            auto pass = enc.begin_render_pass(
                {"winding", {RenderPassColorAttachment{t.create_view(), {}, {LoadOp::Clear, {0, 0, 0, 1}, StoreOp::Store}}}, {}});
            pass.set_pipeline(flat.pipeline);
            pass.set_bind_group(0, group);
            pass.set_vertex_buffer(0, verts);
            pass.draw(3);
        }
        queue.submit(enc.finish());
        auto px = read_texture(t);
        // Pixel (0, 0) is top left, inside the triangle; (0, 3) is in the lower half.
        EXPECT_EQ(px[1], drawn ? 255 : 0);
        // Green byte of pixel (0, 3), at index 49. Were the image upside down, the triangle would
        // cover this pixel instead of (0, 0).
        EXPECT_EQ(px[(3 * 4 + 0) * 4 + 1], 0);
    }
}

TEST_F(GpuTest, DepthRunsFromZeroToOne) {
    Texture t = target(2, 2);
    TextureDescriptor dd;
    dd.label = "depth";
    dd.size = {2, 2, 1};
    dd.format = TextureFormat::Depth32Float;
    dd.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc;
    Texture depth = device.create_texture(dd);
    Flat flat = flat_pipeline(device, TextureFormat::Rgba8Unorm, {}, TextureFormat::Depth32Float);
    // The full-screen triangle again, at depth 0.25. With OpenGL's usual clip range of -1 to 1 the
    // stored value would be (0.25 + 1) / 2 = 0.625, so the number tells the two conventions apart.
    Buffer verts = vertex_buffer(device, queue, {-1, -1, 0.25f, 3, -1, 0.25f, -1, 3, 0.25f});
    Buffer colour = colour_buffer(device, queue, {1, 1, 1, 1});
    BindGroup group = device.create_bind_group({"colour", flat.layout, {{0, BufferBinding{colour, 0, {}}}}});
    auto enc = device.create_command_encoder();
    {
        RenderPassDescriptor pd;
        pd.label = "depth";
        pd.color_attachments.push_back(RenderPassColorAttachment{t.create_view(), {}, {}});
        // Depth32Float has no stencil part, hence no stencil operations.
        pd.depth_stencil_attachment = RenderPassDepthStencilAttachment{depth.create_view(), DepthOps{}, std::nullopt};
        auto pass = enc.begin_render_pass(pd);
        pass.set_pipeline(flat.pipeline);
        pass.set_bind_group(0, group);
        pass.set_vertex_buffer(0, verts);
        pass.draw(3);
    }
    queue.submit(enc.finish());
    auto bytes = read_texture(depth);
    // 2 × 2 texels of 4 bytes. Checked with ASSERT, since the memcpy below would read past a
    // shorter result.
    ASSERT_EQ(bytes.size(), 16u);
    float d = 0;
    std::memcpy(&d, bytes.data(), 4);
    EXPECT_FLOAT_EQ(d, 0.25f);
}

TEST_F(GpuTest, MultisampledPassResolvesAndDynamicOffsetsPickTheirRange) {
    const std::uint32_t samples = 4;
    // Stops the test with a clear failure if the adapter cannot draw this format with 4 samples,
    // before any object depends on it.
    ASSERT_TRUE(has(Instance().enumerate_adapters().front().format_capabilities(TextureFormat::Rgba8Unorm).sample_counts,
                    SampleCounts::X4));
    Texture ms = target(4, 4, TextureFormat::Rgba8Unorm, samples);
    Texture resolved = target(4, 4);
    Flat flat = flat_pipeline(device, TextureFormat::Rgba8Unorm, {}, {}, samples, true);
    Buffer verts = vertex_buffer(device, queue, kFullScreen);
    // 128 floats are 512 bytes, room for two colours 256 bytes apart. The distance follows from
    // WebGPU's default alignment for dynamic uniform offsets, and float 64 is byte 256.
    std::vector<float> two(128, 0.0f);
    two[0] = 1;  // red at offset 0
    two[3] = 1;
    two[64 + 2] = 1;  // blue at offset 256
    two[64 + 3] = 1;
    Buffer colour = colour_buffer(device, queue, two);
    // The binding covers 16 bytes, one colour, and the dynamic offset moves that window. If the
    // whole buffer were bound, an offset of 256 would reach past its end.
    BindGroup group = device.create_bind_group({"colour", flat.layout, {{0, BufferBinding{colour, 0, 16}}}});
    auto enc = device.create_command_encoder();
    {
        // The samples are discarded after the pass; only the resolve target keeps the image, and
        // it alone is read back.
        auto pass = enc.begin_render_pass(
            {"msaa", {RenderPassColorAttachment{ms.create_view(), resolved.create_view(), {LoadOp::Clear, {}, StoreOp::Discard}}}, {}});
        pass.set_pipeline(flat.pipeline);
        const std::uint32_t offset = 256;
        // A span of one offset, for the one dynamic binding in the group. It is added to the
        // binding's own offset of 0 and so picks the blue.
        pass.set_bind_group(0, group, {&offset, 1});
        pass.set_vertex_buffer(0, verts);
        pass.draw(3);
    }
    queue.submit(enc.finish());
    auto px = read_texture(resolved);
    // Every sample of every pixel is covered, so resolving must give pure blue. Red would mean
    // that the offset was ignored.
    for (std::size_t i = 0; i < px.size(); i += 4) {
        EXPECT_EQ(px[i], 0);
        EXPECT_EQ(px[i + 2], 255);
        EXPECT_EQ(px[i + 3], 255);
    }
}

// A buffer mapped at creation reads as zeros, and holds what was written
// into any part of its mapping once unmapped; then it has no mapping.
TEST_F(GpuTest, ABufferMappedAtCreationHoldsWhatWasWrittenIntoItsMapping) {
    // A small buffer and one of 1 MiB run through the same steps, so the behaviour may not depend
    // on the size.
    for (const std::uint64_t size : {std::uint64_t{64}, std::uint64_t{1} << 20}) {
        SCOPED_TRACE(size);
        Buffer b = device.create_buffer({"at creation", size, BufferUsage::CopySrc, true});
        auto whole = b.mapped_range_mut();
        ASSERT_TRUE(whole);
        ASSERT_EQ(whole->size(), size);
        EXPECT_EQ(std::count(whole->begin(), whole->end(), 0), static_cast<std::ptrdiff_t>(size));
        // Offset 16, length 8: the writes below touch bytes 16 to 23, and index 0 of the part is
        // byte 16 of the buffer.
        auto part = b.mapped_range_mut(16, 8);
        ASSERT_TRUE(part);
        for (std::size_t i = 0; i < part->size(); ++i) (*part)[i] = static_cast<std::uint8_t>(i + 1);
        // A write must be visible through a second range of the same mapping, before any unmap.
        EXPECT_EQ((*b.mapped_range(16, 1))[0], 1);
        // Needed before the copy below: a buffer may not be used by submitted work while it is
        // mapped.
        b.unmap();
        EXPECT_EQ(b.map_state(), MapState::Unmapped);
        EXPECT_FALSE(b.mapped_range_mut());

        // The first buffer has only CopySrc and cannot be mapped for reading, so its content is
        // checked through a copy.
        Buffer read = device.create_buffer({"read", size, BufferUsage::MapRead | BufferUsage::CopyDst, false});
        auto enc = device.create_command_encoder();
        enc.copy_buffer_to_buffer(b, 0, read, 0, size);
        queue.submit(enc.finish());
        std::vector<std::uint8_t> want(size, 0);
        // The part's values 1 to 8 are expected at their place in the whole buffer, with zeros on
        // both sides.
        for (std::size_t i = 0; i < 8; ++i) want[16 + i] = static_cast<std::uint8_t>(i + 1);
        EXPECT_TRUE(read_buffer(read) == want);
    }
}

TEST_F(GpuTest, MappingCompletesInsideANonBlockingPollAndRefusesASecondRequest) {
    Buffer b = device.create_buffer({"map", 256, BufferUsage::MapRead | BufferUsage::CopyDst, false});
    std::vector<MapResult> results;
    b.map_async(MapMode::Read, 0, {}, [&](MapResult r) { results.push_back(r); });
    EXPECT_EQ(b.map_state(), MapState::Pending);
    // The second request is answered at once, before any poll, and must not disturb the first,
    // which stays pending.
    b.map_async(MapMode::Read, 0, {}, [&](MapResult r) { results.push_back(r); });
    ASSERT_EQ(results, std::vector<MapResult>{MapResult::AlreadyPending});
    // While the request is pending there is no range to read, not even an empty one.
    EXPECT_FALSE(b.mapped_range());
    int polls = 0;
    // The count limits the loop, so that a mapping that never completes fails the test instead of
    // hanging it.
    while (b.map_state() == MapState::Pending && polls < 1'000'000) {
        ASSERT_TRUE(device.poll(Maintain::Poll).has_value());
        ++polls;
    }
    // The order matters: the refusal came first, and the original request still ended in success,
    // with each callback run once.
    EXPECT_EQ(results, (std::vector<MapResult>{MapResult::AlreadyPending, MapResult::Success}));
    ASSERT_TRUE(b.mapped_range());
    EXPECT_EQ(b.mapped_range()->size(), 256u);
    b.unmap();

    // An unmap while pending aborts the request.
    results.clear();
    b.map_async(MapMode::Read, 0, {}, [&](MapResult r) { results.push_back(r); });
    b.unmap();
    // After this poll the callback must have run exactly once, with Aborted; a late Success would
    // appear here as a wrong or second entry.
    ASSERT_TRUE(device.poll(Maintain::Wait).has_value());
    EXPECT_EQ(results, std::vector<MapResult>{MapResult::Aborted});
    EXPECT_EQ(b.map_state(), MapState::Unmapped);
}

// A frame waits for the one before it by its submission index: any index
// made so far can be waited for, also one older than the fences the device
// keeps, and waiting for the latest leaves the queue empty.
TEST_F(GpuTest, ASubmissionIsWaitedForByItsIndexAndAnUnmadeOneIsRefused) {
    Texture t = target(8, 8);
    std::vector<SubmissionIndex> made;
    for (int i = 0; i < 12; ++i) {
        RenderPassDescriptor d;
        d.label = "clear";
        d.color_attachments.push_back(
            RenderPassColorAttachment{t.create_view(), std::nullopt, {LoadOp::Clear, {i / 12.0, 0, 0, 1}, StoreOp::Store}});
        auto enc = device.create_command_encoder();
        // The pass is ended at once, since an encoder cannot be finished while a pass is open. Its
        // clear is the only work of the submission.
        enc.begin_render_pass(d).end();
        made.push_back(queue.submit(enc.finish()));
    }
    // Looks for a neighbouring pair whose earlier index is equal or greater. Finding none proves
    // that the indices strictly increase.
    ASSERT_TRUE(std::adjacent_find(made.begin(), made.end(), std::greater_equal<>()) == made.end());
    // Index 0, the oldest, one from the middle and the newest. By the time the oldest is asked
    // for, eleven more submissions have been made.
    for (const SubmissionIndex i : {SubmissionIndex{0}, made.front(), made[6], made.back()}) {
        const auto waited = device.wait_for_submission(i);
        EXPECT_TRUE(waited.has_value()) << i << ": " << (waited ? "" : waited.error());
    }
    const auto polled = device.poll(Maintain::Poll);
    ASSERT_TRUE(polled.has_value());
    // True means that no work is left; the last wait above was for the newest submission.
    EXPECT_TRUE(*polled);
    // One past the newest index, which no submit has returned. The wait must come back with an
    // error instead of blocking.
    const auto unmade = device.wait_for_submission(made.back() + 1);
    ASSERT_FALSE(unmade.has_value());
    EXPECT_NE(unmade.error().find("never made"), std::string::npos) << unmade.error();
}

// Runs a table of calls that each break one rule while the rest of their arguments fit, so that
// the phrase found belongs to the rule under test.
TEST_F(GpuTest, BadWritesCopiesAndDrawsAreRefusedWithTheirReason) {
    TextureDescriptor td;
    td.label = "small";
    td.size = {4, 4, 1};
    td.usage = TextureUsage::CopyDst | TextureUsage::CopySrc | TextureUsage::TextureBinding |
               TextureUsage::RenderAttachment;
    Texture small = device.create_texture(td);
    Buffer readback = device.create_buffer({"readback", 4096, BufferUsage::MapRead | BufferUsage::CopyDst, false});
    Buffer uniform = device.create_buffer({"uniform", 16, BufferUsage::Uniform | BufferUsage::CopyDst, false});
    Flat flat = flat_pipeline(device, TextureFormat::Rgba8Unorm);
    // 24 bytes at a stride of 12: enough for draw(1), too short for draw(3). Two cases below
    // depend on this.
    Buffer short_verts = vertex_buffer(device, queue, {0, 0, 0, 1, 0, 0});  // two vertices
    BindGroup group = device.create_bind_group({"colour", flat.layout, {{0, BufferBinding{uniform, 0, {}}}}});

    struct Case {
        const char* name;
        // The calls capture the test's locals by reference and may be run more than once, so each
        // must make for itself whatever it uses up.
        std::function<void()> call;
        const char* phrase;
    };
    // One byte less than the 16 that four RGBA8 texels need. The value is not zero, so that a
    // write carried out in spite of the refusal would show in the last check.
    const std::vector<std::uint8_t> fifteen(15, 0xAB);
    const std::vector<Case> cases = {
        {"short texture write",
         [&] { queue.write_texture({small, 0, {}, TextureAspect::All}, fifteen, {0, 16, 1}, {4, 1, 1}); },
         "the data holds 15 bytes, the copy needs 16"},
        {"short level block",
         [&] {
             TextureDescriptor ld = td;
             // Three levels are the most a 4 × 4 texture can have: 4, 2 and 1 texels wide. The
             // case with 4 levels breaks this limit.
             ld.mip_level_count = 3;
             ld.usage = TextureUsage::CopyDst;
             Texture levels = device.create_texture(ld);
             // Level 1 is 2 × 2 texels: two rows of 8 bytes need 16. Taking the size of level 0
             // instead would give another number in the message.
             queue.write_texture({levels, 1, {}, TextureAspect::All}, fifteen, {0, 8, 2}, {2, 2, 1});
         },
         "the data holds 15 bytes, the copy needs 16"},
        {"write past the level", [&] { queue.write_texture({small, 0, {3, 0, 0}, TextureAspect::All}, fifteen, {0, 8, 1}, {2, 1, 1}); },
         "outside level 0"},
        {"unaligned buffer write", [&] { queue.write_buffer(uniform, 2, std::vector<std::uint8_t>(4)); }, "not whole words"},
        {"buffer write past the end", [&] { queue.write_buffer(uniform, 8, std::vector<std::uint8_t>(12)); },
         "cannot take 12 bytes at 8"},
        {"unpadded copy rows",
         [&] {
             auto enc = device.create_command_encoder();
             // A row has 16 bytes of texels, but a copy into a buffer needs a pitch at a multiple
             // of 256. write_texture has no such rule and takes a pitch of 16 elsewhere in these
             // tests.
             enc.copy_texture_to_buffer({small, 0, {}, TextureAspect::All}, {readback, {0, 16, 4}}, {4, 4, 1});
         },
         "no multiple of 256"},
        {"copy past the buffer",
         [&] {
             auto enc = device.create_command_encoder();
             // This copy fits: three full pitches and a last row make 3 × 256 + 16 = 784 of 4096
             // bytes. It must raise nothing, or its message would be mixed up with that of the
             // next copy.
             enc.copy_texture_to_buffer({small, 0, {}, TextureAspect::All}, {readback, {0, 256, 4}}, {4, 4, 1});
             Buffer tiny = device.create_buffer({"tiny", 512, BufferUsage::MapRead | BufferUsage::CopyDst, false});
             // The same copy into 512 bytes is the one to be refused. Nothing is submitted, so the
             // check has to happen without the queue.
             enc.copy_texture_to_buffer({small, 0, {}, TextureAspect::All}, {tiny, {0, 256, 4}}, {4, 4, 1});
         },
         "the data holds 512 bytes, the copy needs 784"},
        {"draw past the vertices",
         [&] {
             auto enc = device.create_command_encoder();
             auto pass = enc.begin_render_pass(
                 {"p", {RenderPassColorAttachment{small.create_view(), {}, {}}}, {}});
             pass.set_pipeline(flat.pipeline);
             pass.set_bind_group(0, group);
             pass.set_vertex_buffer(0, short_verts);
             // Three vertices at 12 bytes each read 36 bytes, and the buffer holds 24.
             pass.draw(3);
         },
         "holds 24 bytes, the draw reads 36"},
        {"draw without its bind group",
         [&] {
             auto enc = device.create_command_encoder();
             auto pass = enc.begin_render_pass({"p", {RenderPassColorAttachment{small.create_view(), {}, {}}}, {}});
             pass.set_pipeline(flat.pipeline);
             pass.set_vertex_buffer(0, short_verts);
             // One vertex fits into the buffer, which leaves the missing bind group as the only
             // reason to refuse.
             pass.draw(1);
         },
         "bind group 0 is not set"},
        {"pipeline of another format",
         [&] {
             Texture other = target(4, 4, TextureFormat::Bgra8Unorm);
             auto enc = device.create_command_encoder();
             auto pass = enc.begin_render_pass({"p", {RenderPassColorAttachment{other.create_view(), {}, {}}}, {}});
             // No draw follows: setting a pipeline made for Rgba8Unorm in a pass on a Bgra8Unorm
             // target must be refused by itself.
             pass.set_pipeline(flat.pipeline);
         },
         "draws to other colour formats"},
        {"texture sampled while drawn into",
         [&] {
             auto l = device.create_bind_group_layout({"t", {{0, ShaderStage::Fragment, TextureBindingLayout{}}}});
             auto g = device.create_bind_group({"t", l, {{0, small.create_view()}}});
             auto enc = device.create_command_encoder();
             auto pass = enc.begin_render_pass({"p", {RenderPassColorAttachment{small.create_view(), {}, {}}}, {}});
             // The view is of the texture the pass draws into. Setting the group is enough to be
             // refused, without a pipeline or a draw.
             pass.set_bind_group(1, g);
         },
         "is an attachment of this pass"},
        {"submit of a refused command buffer",
         [&] {
             Buffer both = device.create_buffer({"both", 16, BufferUsage::CopySrc | BufferUsage::CopyDst, false});
             auto enc = device.create_command_encoder("broken");
             // Usages, alignment and size are all in order; the only fault is that source and
             // destination are the same buffer. The error scope spans recording, finishing and
             // submitting.
             enc.copy_buffer_to_buffer(both, 0, both, 0, 4);
             queue.submit(enc.finish());
         },
         "copied into itself"},
        {"a texture of size zero", [&] { device.create_texture({"zero", {0, 4, 1}, 1, 1, TextureDimension::D2,
                                                                  TextureFormat::Rgba8Unorm, TextureUsage::CopyDst, {}}); },
         "a size of 0"},
        {"too many levels", [&] { device.create_texture({"levels", {4, 4, 1}, 4, 1, TextureDimension::D2,
                                                           TextureFormat::Rgba8Unorm, TextureUsage::CopyDst, {}}); },
         "4 mip levels for a size of 4 × 4"},
        {"a shader that does not compile",
         [&] {
             // The name nonsense is declared nowhere, so the vertex stage cannot compile. The
             // message has to name the stage and the module's label, by which a broken shader can
             // be found.
             auto m = device.create_shader_module({"bad", "#ifdef HM_VERTEX\nvoid vs() { gl_Position = nonsense; }\n#endif\n"});
             RenderPipelineDescriptor d;
             d.label = "bad";
             d.layout = device.create_pipeline_layout({"empty", {}});
             d.vertex = {m, "vs", {}};
             d.fragment = FragmentState{m, "fs", {{TextureFormat::Rgba8Unorm, {}, ColorWrites::All}}};
             device.create_render_pipeline(d);
         },
         "vertex stage of module \"bad\""},
    };
    for (const auto& c : cases) {
        // The streamed part is evaluated only when the check fails, so a failing case runs its
        // call a second time to show the message it got.
        EXPECT_NE(error_of(c.call).find(c.phrase), std::string::npos) << c.name << ": " << error_of(c.call);
    }
    // The refused writes left the texture as it was.
    EXPECT_EQ(read_texture(small), std::vector<std::uint8_t>(64, 0));
}

TEST_F(GpuTest, AnUncapturedErrorGoesToTheHandler) {
    std::vector<std::string> seen;
    device.on_uncaptured_error([&](const GpuError& e) { seen.push_back(e.message); });
    Buffer b = device.create_buffer({"b", 8, BufferUsage::CopyDst, false});
    // No error scope is open here, so the error has to reach the handler. Twelve bytes are whole
    // words, which leaves the buffer's size of 8 as the reason.
    queue.write_buffer(b, 0, std::vector<std::uint8_t>(12));
    // Exactly one report for one bad call; ASSERT also guards the access to the first element
    // below.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("write_buffer"), std::string::npos);
}

}  // namespace
}  // namespace hm::gfx
