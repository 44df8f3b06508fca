// Textures made from pixels: a 2-D texture with a chain of levels, a texture
// from a package image, and a cube texture from a package image's six faces.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/formats/world/image.hpp"
#include "hm/gfx/gpu/gpu.hpp"

namespace hm::gfx {

// A texture with its default (or cube) view and the description it was made with.
struct GpuTexture {
    TextureView view;
    Texture texture;
    Extent3d size;
    std::uint32_t mip_level_count = 1;
    std::uint32_t sample_count = 1;
    TextureDimension dimension = TextureDimension::D2;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureUsage usage = TextureUsage::None;
};

// Uploads n levels, level i being max(1, width >> i) × max(1, height >> i)
// pixels of a 4-byte format, written with rows of that width × 4 bytes. A
// block shorter than its level is refused by the GPU layer (a validation
// error), never read past.
GpuTexture create_texture_2d(Device& device, Queue& queue, const std::string& label, std::uint32_t width,
                             std::uint32_t height, std::span<const std::vector<std::uint8_t>> levels, std::uint32_t n,
                             TextureFormat format);

// Every stored level as RGBA8, face after face: levels per face =
// max(1, levels ÷ faces). None when a level is missing or does not convert.
std::optional<std::vector<std::vector<std::uint8_t>>> decode_texture_levels(const formats::ImageBuffer& image);

// A 2-D Rgba8Unorm texture of the image's levels (for a cube, its first
// face). None when the image does not decode, or when its size is 0 or
// exceeds the device's limit; levels past a full chain are left out.
std::optional<GpuTexture> create_texture_from_pixels(Device& device, Queue& queue, const std::string& label,
                                                     const formats::ImageBuffer& image);

// A cube texture of a cube image's six faces; none for an image that is not
// a cube, that does not decode, or whose faces are not square or exceed the
// device's limit.
std::optional<GpuTexture> create_cube_texture(Device& device, Queue& queue, const std::string& label,
                                              const formats::ImageBuffer& image);

// The levels of a full mip chain of a width × height texture.
std::uint32_t full_mip_level_count(std::uint32_t width, std::uint32_t height);

}  // namespace hm::gfx
