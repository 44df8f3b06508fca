// Mod pictures as 8-bit RGBA: a package's own preview (stored blue, green,
// red, alpha) and a thumbnail downloaded from a mod site (PNG, JPEG or WebP).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace hm::mods {

// The largest thumbnail in either direction: 16 MiB of RGBA at most.
inline constexpr std::uint32_t kMaxPreviewSide = 2048;

// The most memory the PNG decoder may hold for its own work (chunks, rows of
// the zlib stream, its structures), beside the returned picture.
inline constexpr std::size_t kPngDecoderMemoryLimit = std::size_t{64} << 20;

struct DecodedPreview {
    std::vector<std::uint8_t> pixels;  // width x height x 4: red, green, blue, alpha
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const DecodedPreview&) const = default;
};

// Each 4-byte group (b, g, r, a) becomes (r, g, b, a). A trailing partial
// group, which a package's preview never has, is dropped.
std::vector<std::uint8_t> mod_preview_to_rgba(std::span<const std::uint8_t> bgra);

// A PNG, JPEG or WebP file, told by its leading bytes, decoded to RGBA; none
// for any other format, a picture over kMaxPreviewSide in either direction, or
// any decoding error. Logs nothing; safe to call on any thread.
std::optional<DecodedPreview> decode_preview_image(std::span<const std::uint8_t> file);

// What a decode cost the PNG decoder, for tests of its memory bound.
struct PreviewDecodeStats {
    std::size_t png_peak_bytes = 0;  // the most bytes its allocations held at once
};
std::optional<DecodedPreview> decode_preview_image(std::span<const std::uint8_t> file, PreviewDecodeStats& stats);

}  // namespace hm::mods
