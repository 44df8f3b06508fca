// Frame readback: the blocking capture of the tools and the save capture that
// completes over later frames.
#include "hm/app/gfx/capture.hpp"

#include "hm/app/gfx/minimap.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/stop.hpp"

namespace hm::app {
namespace {

// Draws a frame into a texture of its own instead of the window's surface and brings the pixels
// back to CPU memory through a mappable buffer. capture_frame does this in one call and blocks
// until the buffer is mapped. The save capture splits it: start_save_capture records, submits and
// asks for the maps, and finish_save_capture is then called again until it returns images, polling
// the device so that the map callbacks can run. In between, each PendingReadback keeps its buffer,
// its row layout and the map state it shares with its callback.
gfx::Texture frame_texture(GpuRenderer& r, const char* label) {
    gfx::TextureDescriptor d;
    d.label = label;
    d.size = {r.surface_size.width, r.surface_size.height, 1};
    d.format = r.output_format;
    d.usage = gfx::TextureUsage::RenderAttachment | gfx::TextureUsage::CopySrc;
    return r.device.create_texture(d);
}

// The callback captures a copy of map_state and not p itself, because p may be moved while the map
// is still outstanding.
void request_map(PendingReadback& p) {
    auto state = p.map_state;
    p.buffer.map_async(gfx::MapMode::Read, 0, std::nullopt, [state](gfx::MapResult result) {
        *state = result == gfx::MapResult::Success ? MapStatus::Mapped : MapStatus::Failed;
    });
}

}  // namespace

std::uint32_t readback_tight_row(std::uint32_t width) { return width * 4; }

// Texture-to-buffer copies need rows that start at multiples of 256 bytes, so the tight row is
// rounded up: width 100 gives 400 bytes and a pitch of 512, width 64 gives exactly 256 and no
// padding.
std::uint32_t readback_pitch(std::uint32_t width) {
    const std::uint32_t row = readback_tight_row(width);
    return (row + 255) / 256 * 256;
}

std::vector<std::uint8_t> capture_frame(GpuRenderer& r, const FrameParams& params) {
    const gfx::Texture texture = frame_texture(r, "capture");
    record_frame_passes(r, texture.create_view(), params);
    const std::uint32_t width = texture.width(), height = texture.height();
    const std::uint32_t pitch = readback_pitch(width);
    gfx::Buffer buffer = r.device.create_buffer(
        {"readback", std::uint64_t{pitch} * height, gfx::BufferUsage::MapRead | gfx::BufferUsage::CopyDst, false});
    auto encoder = r.device.create_command_encoder();
    encoder.copy_texture_to_buffer({texture, 0, {0, 0, 0}, gfx::TextureAspect::All}, {buffer, {0, pitch, height}},
                                   {width, height, 1});
    submit_encoder(r.queue, encoder.finish());
    buffer.map_async(gfx::MapMode::Read, 0, std::nullopt, [](gfx::MapResult result) {
        if (result != gfx::MapResult::Success) stop_program("map readback", gfx::map_result_name(result));
    });
    // Waiting here lets the map callback run before mapped_range is asked for below.
    if (auto polled = r.device.poll(gfx::Maintain::Wait); !polled) stop_program("poll", polled.error());
    const auto mapped = buffer.mapped_range();
    if (!mapped) stop_program("mapped range");
    std::vector<std::uint8_t> out;
    const std::size_t row = readback_tight_row(width);
    out.reserve(row * height);
    // Copies only the tight part of each row, so the padding up to the pitch never reaches the
    // caller.
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* first = mapped->data() + std::size_t{y} * pitch;
        out.insert(out.end(), first, first + row);
    }
    buffer.unmap();
    return out;
}

// Only records the copy: the caller must submit the encoder before it asks for the map.
PendingReadback copy_to_readback(GpuRenderer& r, gfx::CommandEncoder& encoder, const gfx::Texture& source) {
    PendingReadback p;
    p.width = source.width();
    p.height = source.height();
    p.pitch = readback_pitch(p.width);
    p.bgra = source.format() == gfx::TextureFormat::Bgra8Unorm || source.format() == gfx::TextureFormat::Bgra8UnormSrgb;
    p.buffer = r.device.create_buffer({"readback", std::uint64_t{p.pitch} * p.height,
                                       gfx::BufferUsage::MapRead | gfx::BufferUsage::CopyDst, false});
    encoder.copy_texture_to_buffer({source, 0, {0, 0, 0}, gfx::TextureAspect::All}, {p.buffer, {0, p.pitch, p.height}},
                                   {p.width, p.height, 1});
    return p;
}

SaveCapture start_save_capture(GpuRenderer& r, const FrameParams& params) {
    finish_minimap_picture(r);
    const gfx::Texture texture = frame_texture(r, "save capture");
    // This submits its own encoder, so the frame is drawn before the copy submitted further down
    // reads the texture.
    record_frame_passes(r, texture.create_view(), params);
    auto encoder = r.device.create_command_encoder();
    SaveCapture c{std::nullopt, copy_to_readback(r, encoder, texture)};
    if (r.minimap.picture) c.second = copy_to_readback(r, encoder, r.minimap.picture->texture);
    submit_encoder(r.queue, encoder.finish());
    // Asked for only after the submit, since a buffer with a map pending may not be used by
    // submitted commands.
    request_map(c.main);
    if (c.second) request_map(*c.second);
    return c;
}

// Nothing means the map is still pending and an empty vector means it failed. Otherwise the result
// is tight RGBA rows. The buffer is unmapped at the end while map_state stays Mapped, so take each
// readback once.
std::optional<std::vector<std::uint8_t>> take_readback_pixels(PendingReadback& p) {
    if (*p.map_state == MapStatus::Pending) return std::nullopt;
    if (*p.map_state == MapStatus::Failed) return std::vector<std::uint8_t>{};
    const auto mapped = p.buffer.mapped_range();
    if (!mapped) return std::vector<std::uint8_t>{};
    std::vector<std::uint8_t> out;
    const std::size_t row = readback_tight_row(p.width);
    out.reserve(row * p.height);
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const auto* first = mapped->data() + std::size_t{y} * p.pitch;
        if (p.bgra) {
            // Swaps blue and red: bytes 10, 20, 30, 255 come out as 30, 20, 10, 255.
            for (std::size_t i = 0; i < row; i += 4) out.insert(out.end(), {first[i + 2], first[i + 1], first[i], first[i + 3]});
        } else {
            out.insert(out.end(), first, first + row);
        }
    }
    p.buffer.unmap();
    return out;
}

std::optional<SaveCaptureImages> finish_save_capture(GpuRenderer& r, SaveCapture& c) {
    const gfx::Maintain maintain = r.wait_readbacks ? gfx::Maintain::Wait : gfx::Maintain::Poll;
    if (auto polled = r.device.poll(maintain); !polled) stop_program("poll", polled.error());
    if (*c.main.map_state == MapStatus::Pending) return std::nullopt;
    if (c.second && *c.second->map_state == MapStatus::Pending) return std::nullopt;
    SaveCaptureImages images;
    // The dereference holds because Pending was ruled out above. A failed map leaves the main
    // image empty, while a failed second one leaves images.second unset.
    images.main = std::move(*take_readback_pixels(c.main));
    if (c.second) {
        auto pixels = take_readback_pixels(*c.second);
        if (pixels && !pixels->empty()) images.second = std::pair{c.second->width, pack_rgb_pixels(*pixels)};
    }
    return images;
}

// Drops alpha and puts red highest: 1, 2, 3, 255 becomes 65536 + 512 + 3 = 66051. Trailing bytes
// short of a whole texel are ignored.
std::vector<std::uint32_t> pack_rgb_pixels(std::span<const std::uint8_t> rgba) {
    std::vector<std::uint32_t> out;
    out.reserve(rgba.size() / 4);
    for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
        out.push_back(std::uint32_t{rgba[i]} * 65536 + std::uint32_t{rgba[i + 1]} * 256 + rgba[i + 2]);
    }
    return out;
}

}  // namespace hm::app
