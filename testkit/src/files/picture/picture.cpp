/*
 * Reads and writes PNG files as RGBA bytes through libpng's simplified interface and counts the
 * pixels in which a drawn picture departs from a reference. A reference that is missing or
 * unreadable counts as every pixel being off, so a test cannot pass for want of its file. The
 * reference check writes the actual picture out when the count exceeds the allowance.
 */
#include "hm/testkit/picture.hpp"

#include <png.h>

#include <cstdlib>
#include <cstring>

namespace hm::testkit {

std::optional<Picture> read_picture(const std::filesystem::path& path) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE works from the format as well as the size, so the format is set first; RGBA
    // gives width × height × 4 bytes.
    Picture p{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return p;
}

bool write_picture(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                   std::span<const std::uint8_t> rgba) {
    // Widening width first keeps the product from wrapping in 32 bits.
    if (rgba.size() < std::size_t{width} * height * 4) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

std::size_t pixels_off(std::span<const std::uint8_t> px, std::uint32_t width, std::uint32_t height,
                       const std::optional<Picture>& want) {
    if (!want || want->width != width || want->height != height || want->rgba.size() != px.size()) {
        return px.size() / 4;
    }
    std::size_t off = 0;
    for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
        for (std::size_t c = 0; c < 4; ++c) {
            // A channel may differ by 2 either way; a difference of 3 marks the pixel, which is
            // counted once however many channels differ.
            if (std::abs(int(px[i + c]) - int(want->rgba[i + c])) > 2) {
                ++off;
                break;
            }
        }
    }
    return off;
}

std::size_t pixels_off_reference(std::span<const std::uint8_t> px, std::uint32_t width, std::uint32_t height,
                                 const std::filesystem::path& reference, const std::filesystem::path& actual) {
    const std::size_t off = pixels_off(px, width, height, read_picture(reference));
    if (off > pixels_allowed_off(px.size())) write_picture(actual, width, height, px);
    return off;
}

}  // namespace hm::testkit
