// What the renderer's tests share: a texture's pixels read back at once, and
// one pixel of them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "hm/app/gfx/capture.hpp"
#include "hm/app/gfx/frame.hpp"
#include "hm/app/gfx/renderer.hpp"

namespace hm::app::testing {

// The pixels of level 0 of a single-sampled copyable texture, tight rows,
// in the texture's own byte order.
inline std::vector<std::uint8_t> read_back(GpuRenderer& r, const gfx::Texture& t) {
    auto enc = r.device.create_command_encoder();
    auto p = copy_to_readback(r, enc, t);
    submit_encoder(r.queue, enc.finish());
    p.buffer.map_async(gfx::MapMode::Read, 0, std::nullopt, [state = p.map_state](gfx::MapResult res) {
        *state = res == gfx::MapResult::Success ? MapStatus::Mapped : MapStatus::Failed;
    });
    EXPECT_TRUE(r.device.poll(gfx::Maintain::Wait).has_value());
    p.bgra = false;
    return take_readback_pixels(p).value_or(std::vector<std::uint8_t>{});
}

// The RGBA of pixel (x, y) of tight rows `width` pixels wide.
inline std::array<int, 4> pixel(const std::vector<std::uint8_t>& px, std::uint32_t width, std::uint32_t x,
                                std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

}  // namespace hm::app::testing
