// Fuzzes the decoding of a downloaded mod picture (PNG, JPEG or WebP), and
// checks that what comes back is as large as it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "hm/mods/preview/preview.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hm::mods::PreviewDecodeStats stats;
    const auto picture = hm::mods::decode_preview_image(std::span(data, size), stats);
    if (stats.png_peak_bytes > hm::mods::kPngDecoderMemoryLimit) std::abort();
    if (picture && (picture->width == 0 || picture->height == 0 || picture->width > hm::mods::kMaxPreviewSide ||
                    picture->height > hm::mods::kMaxPreviewSide ||
                    picture->pixels.size() != std::size_t{picture->width} * picture->height * 4)) {
        std::abort();
    }
    return 0;
}
