// The picture a frame benchmark draws into, as the window's swap chain would
// give it (1280 × 800 unless a benchmark asks for another size).
#pragma once

#include <cstdint>

#include "hm/app/gfx/renderer.hpp"

namespace hm::bench {

inline gfx::Texture frame_target(app::GpuRenderer& r, std::uint32_t w = 1280, std::uint32_t h = 800) {
    gfx::TextureDescriptor d;
    d.label = "frame";
    d.size = {w, h, 1};
    d.format = r.output_format;
    d.usage = gfx::TextureUsage::RenderAttachment;
    return r.device.create_texture(d);
}

}  // namespace hm::bench
