// Frames read back to the CPU: at once for the tools, or over later frames
// for save thumbnails and screenshots, without stalling the game.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "hm/app/gfx/frame.hpp"
#include "hm/gfx/gpu/gpu.hpp"

namespace hm::app {

struct GpuRenderer;

// Texture-to-buffer copies need rows of a multiple of 256 bytes.
std::uint32_t readback_tight_row(std::uint32_t width);
std::uint32_t readback_pitch(std::uint32_t width);

enum class MapStatus : std::uint8_t { Pending = 0, Mapped = 1, Failed = 2 };

struct PendingReadback {
    gfx::Buffer buffer;  // "readback", pitch × height bytes
    std::shared_ptr<MapStatus> map_state = std::make_shared<MapStatus>(MapStatus::Pending);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pitch = 0;
    bool bgra = false;  // the source was Bgra8Unorm or Bgra8UnormSrgb
};

struct SaveCapture {
    std::optional<PendingReadback> second;  // the minimap picture
    PendingReadback main;
};

struct SaveCaptureImages {
    std::vector<std::uint8_t> main;  // RGBA8, top row first; empty when the mapping failed
    std::optional<std::pair<std::uint32_t, std::vector<std::uint32_t>>> second;  // width, 0x00RRGGBB pixels
};

// Renders the frame into "capture" and returns its pixels (tight rows, top
// row first, in the output format's byte order). Stops the program with "map
// readback", "poll" or "mapped range" when the pixels cannot be had.
std::vector<std::uint8_t> capture_frame(GpuRenderer& r, const FrameParams& params);

SaveCapture start_save_capture(GpuRenderer& r, const FrameParams& params);
// None while a mapping is still pending; the capture stays valid.
std::optional<SaveCaptureImages> finish_save_capture(GpuRenderer& r, SaveCapture& capture);

PendingReadback copy_to_readback(GpuRenderer& r, gfx::CommandEncoder& encoder, const gfx::Texture& source);
// None while pending, empty after a failed mapping, else the rows in RGBA order.
std::optional<std::vector<std::uint8_t>> take_readback_pixels(PendingReadback& readback);

std::vector<std::uint32_t> pack_rgb_pixels(std::span<const std::uint8_t> rgba);

}  // namespace hm::app
