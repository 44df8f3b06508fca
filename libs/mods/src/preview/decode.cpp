// Choosing the codec of a mod picture, and the package previews' byte order.
#include <array>
#include <cstring>

#include "decoders.hpp"

namespace hm::mods {

std::vector<std::uint8_t> mod_preview_to_rgba(std::span<const std::uint8_t> bgra) {
    // Rounds down to whole pixels: 10 bytes give 8, and the loop never reads the 2 left over.
    std::vector<std::uint8_t> rgba(bgra.size() / 4 * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = bgra[i + 3];
    }
    return rgba;
}

std::optional<DecodedPreview> decode_preview_image(std::span<const std::uint8_t> file, PreviewDecodeStats& stats) {
    // Cleared before the format is known, so a caller reusing the object never sees an earlier
    // picture's figures; only the PNG path receives it to fill in.
    stats = {};
    static constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() >= kPngSignature.size() && std::memcmp(file.data(), kPngSignature.data(), 8) == 0) {
        return preview_detail::decode_png(file, stats);
    }
    if (file.size() >= 2 && file[0] == 0xFF && file[1] == 0xD8) return preview_detail::decode_jpeg(file);
    // Bytes 4 to 7, the RIFF chunk size, are not compared; the length test comes first so that
    // both comparisons stay inside the file.
    if (file.size() > 12 && std::memcmp(file.data(), "RIFF", 4) == 0 && std::memcmp(file.data() + 8, "WEBP", 4) == 0) {
        return preview_detail::decode_webp(file);
    }
    return std::nullopt;
}

std::optional<DecodedPreview> decode_preview_image(std::span<const std::uint8_t> file) {
    PreviewDecodeStats stats;
    return decode_preview_image(file, stats);
}

}  // namespace hm::mods
