// WebP thumbnails through libwebp: the size from the header first, then the
// picture decoded straight into RGBA (opaque ones get alpha 255).
#include <webp/decode.h>

#include "decoders.hpp"

namespace hm::mods::preview_detail {

std::optional<DecodedPreview> decode_webp(std::span<const std::uint8_t> file) {
    int width = 0;
    int height = 0;
    if (WebPGetInfo(file.data(), file.size(), &width, &height) == 0) return std::nullopt;
    if (width <= 0 || height <= 0 || width > static_cast<int>(kMaxPreviewSide) ||
        height > static_cast<int>(kMaxPreviewSide)) {
        return std::nullopt;
    }
    DecodedPreview out;
    out.width = static_cast<std::uint32_t>(width);
    out.height = static_cast<std::uint32_t>(height);
    out.pixels.assign(std::size_t{out.width} * out.height * 4, 0);
    if (WebPDecodeRGBAInto(file.data(), file.size(), out.pixels.data(), out.pixels.size(), width * 4) == nullptr) {
        return std::nullopt;
    }
    return out;
}

}  // namespace hm::mods::preview_detail
