// What the renderer's tests share: a texture's pixels read back at once, and
// one pixel of them; a renderer without shadows or multisampling; light
// from straight above without fog; a terrain's mesh and one-pixel grounds.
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
#include "hm/app/view/world.hpp"
#include "hm/terrain/mesh/mesh.hpp"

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

// The plainest renderer: no shadows, no multisampling.
inline RendererConfig plain_renderer_config(std::int32_t multisample = 0) {
    RendererConfig c;
    c.shader_detail = 0;
    c.multisample = multisample;
    return c;
}

// Light from straight above without fog: a level surface takes its colour
// times (ambient + sunlight).
inline Lighting overhead_light(gfx::Vec3 fog_colour = {1, 0, 1}) {
    Lighting l;
    l.sun_dir = {0, 0, -1};
    l.light_colour = {0.6f, 0.5f, 0.4f};
    l.ambient_colour = {0.2f, 0.3f, 0.4f};
    l.fog_colour = fog_colour;
    l.fog_max = 1.0f;
    l.fog_start = 100000.0f;
    l.fog_end = 200000.0f;
    return l;
}

// One pixel of ground colour, stored as BGRA.
inline formats::ImageBuffer one_bgra_pixel(std::array<std::uint8_t, 3> rgb) {
    formats::ImageBuffer img;
    img.width = img.height = 1;
    img.format = formats::ImageFormat::Bgra8;
    img.levels = {{rgb[2], rgb[1], rgb[0], 255}};
    return img;
}

// The terrain scene of a height field's mesh over `cells` × `cells`, its
// transition texture of that size still empty and its grounds unset.
inline TerrainScene terrain_mesh_scene(const terrain::HeightField& field, std::uint32_t cells) {
    auto mesh = terrain::build_terrain_mesh(field, cells);
    TerrainScene s;
    s.vertices = std::move(mesh.vertices);
    s.indices = std::move(mesh.indices);
    s.chunk_grid = mesh.chunks;
    s.transition_size = cells;
    return s;
}

}  // namespace hm::app::testing
