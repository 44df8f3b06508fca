// Texture creation from pixels and from package images.
#include "hm/gfx/texture/texture.hpp"

#include <algorithm>

#include "hm/formats/texture/texture.hpp"

namespace hm::gfx {
namespace {

// Shifting a 32-bit value by 32 or more is undefined, hence the early 1. A size of 5 gives 5, 2, 1
// and then stays at 1.
std::uint32_t level_extent(std::uint32_t size, std::uint32_t level) {
    return level >= 32 ? 1u : std::max<std::uint32_t>(1, size >> level);
}

GpuTexture record(const Texture& texture, TextureView view) {
    GpuTexture g;
    g.view = std::move(view);
    g.texture = texture;
    g.size = texture.size();
    g.mip_level_count = texture.mip_level_count();
    g.sample_count = texture.sample_count();
    g.dimension = texture.descriptor().dimension;
    g.format = texture.format();
    g.usage = texture.usage();
    return g;
}

// A zero edge is refused along with one above the device's 2D limit.
bool fits_device(const Device& device, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t max = device.limits().max_texture_dimension_2d;
    return width >= 1 && height >= 1 && width <= max && height <= max;
}

}  // namespace

// Counts the halvings of the longer edge down to 1, plus the base level: 300 × 20 takes 8 halvings
// and gives 9. A zero size gives 1.
std::uint32_t full_mip_level_count(std::uint32_t width, std::uint32_t height) {
    std::uint32_t m = std::max(width, height), n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

// Allocates n levels and fills those that have data; levels past the end of the span are left
// unwritten. The caller picks an n that the size allows, and when the device makes no texture the
// result is a default GpuTexture.
GpuTexture create_texture_2d(Device& device, Queue& queue, const std::string& label, std::uint32_t width,
                             std::uint32_t height, std::span<const std::vector<std::uint8_t>> levels, std::uint32_t n,
                             TextureFormat format) {
    TextureDescriptor d;
    d.label = label;
    d.size = {width, height, 1};
    d.mip_level_count = n;
    d.sample_count = 1;
    d.dimension = TextureDimension::D2;
    d.format = format;
    d.usage = TextureUsage::TextureBinding | TextureUsage::CopyDst;
    Texture texture = device.create_texture(d);
    if (!texture) return GpuTexture{};
    for (std::uint32_t i = 0; i < n && i < levels.size(); ++i) {
        const std::uint32_t wi = level_extent(width, i), hi = level_extent(height, i);
        ImageDataLayout layout;
        layout.offset = 0;
        // Rows are tightly packed at 4 bytes a pixel whatever the format argument says, so only
        // formats of that pixel size fit.
        layout.bytes_per_row = wi * 4;
        layout.rows_per_image = hi;
        queue.write_texture(ImageCopyTexture{texture, i, {0, 0, 0}, TextureAspect::All}, levels[i], layout, {wi, hi, 1});
    }
    return record(texture, texture.create_view());
}

// The result runs face by face, each face with its levels from largest to smallest, so level j of
// face f is at f × per_face + j. With 12 images in a cube, per_face is 2 and level 1 of face 2 is
// at 5. One undecodable level makes the whole result none.
std::optional<std::vector<std::vector<std::uint8_t>>> decode_texture_levels(const formats::ImageBuffer& image) {
    const std::size_t faces = image.cube != 0 ? 6 : 1;
    // The minimum of 1 makes an image without levels reach the bounds check below and fail there,
    // rather than return an empty list. Images left over from an uneven division by the faces are
    // ignored.
    const std::size_t per_face = std::max<std::size_t>(1, image.levels.size() / faces);
    std::vector<std::vector<std::uint8_t>> out;
    out.reserve(faces * per_face);
    for (std::size_t f = 0; f < faces; ++f) {
        for (std::size_t j = 0; j < per_face; ++j) {
            const std::size_t src = f * per_face + j;
            if (src >= image.levels.size()) return std::nullopt;
            // From level 32 on the extent is 1 anyway, so the cap changes no size and keeps the
            // narrowing to 32 bits exact.
            const auto level = static_cast<std::uint32_t>(std::min<std::size_t>(j, 32));
            auto rgba = formats::texture_to_rgba(static_cast<std::uint8_t>(image.format), level_extent(image.width, level),
                                                 level_extent(image.height, level), image.levels[src]);
            if (!rgba) return std::nullopt;
            out.push_back(std::move(*rgba));
        }
    }
    return out;
}

std::optional<GpuTexture> create_texture_from_pixels(Device& device, Queue& queue, const std::string& label,
                                                     const formats::ImageBuffer& image) {
    // Sizes and level counts come from package data: a texture the device
    // cannot make gives no texture instead of a validation stop.
    if (!fits_device(device, image.width, image.height)) return std::nullopt;
    auto blocks = decode_texture_levels(image);
    if (!blocks) return std::nullopt;
    // For a cube this is the level count of one face. As the decoded blocks start with face 0, the
    // first n of them are that face's chain, and the texture made below shows face 0 alone.
    std::size_t n = image.cube != 0 ? image.levels.size() / 6 : image.levels.size();
    n = std::max<std::size_t>(n, 1);
    // The data may hold more levels than the size has: 4 × 4 with 5 stored levels keeps 3.
    n = std::min<std::size_t>(n, full_mip_level_count(image.width, image.height));
    return create_texture_2d(device, queue, label, image.width, image.height,
                             std::span<const std::vector<std::uint8_t>>(blocks->data(), n),
                             static_cast<std::uint32_t>(n), TextureFormat::Rgba8Unorm);
}

std::optional<GpuTexture> create_cube_texture(Device& device, Queue& queue, const std::string& label,
                                              const formats::ImageBuffer& image) {
    if (image.cube == 0) return std::nullopt;
    // The faces of a cube map must be square, and this is settled before any decoding is done.
    if (image.width != image.height || !fits_device(device, image.width, image.height)) return std::nullopt;
    auto blocks = decode_texture_levels(image);
    if (!blocks) return std::nullopt;
    const std::size_t per_face = std::max<std::size_t>(1, image.levels.size() / 6);
    // n is what the texture gets, per_face what the data holds. They differ when too many levels
    // are stored, so the upload loop must step through the blocks by per_face: with 5 stored
    // levels of 4 × 4, n is 3 but face 1 starts at block 5.
    const auto n = static_cast<std::uint32_t>(
        std::min<std::size_t>(per_face, full_mip_level_count(image.width, image.height)));
    TextureDescriptor d;
    d.label = label;
    d.size = {image.width, image.height, 6};
    d.mip_level_count = n;
    d.format = TextureFormat::Rgba8Unorm;
    d.usage = TextureUsage::TextureBinding | TextureUsage::CopyDst;
    Texture texture = device.create_texture(d);
    if (!texture) return std::nullopt;
    for (std::uint32_t c = 0; c < 6; ++c) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t wi = level_extent(image.width, i), hi = level_extent(image.height, i);
            ImageDataLayout layout;
            layout.bytes_per_row = wi * 4;
            layout.rows_per_image = hi;
            // The z of the origin selects the array layer, which is the face.
            queue.write_texture(ImageCopyTexture{texture, i, {0, 0, c}, TextureAspect::All}, (*blocks)[c * per_face + i],
                                layout, {wi, hi, 1});
        }
    }
    TextureViewDescriptor vd;
    // The texture itself is made as six 2D layers; the view is what lets a shader sample them as
    // one cube.
    vd.dimension = TextureViewDimension::Cube;
    return record(texture, texture.create_view(vd));
}

}  // namespace hm::gfx
