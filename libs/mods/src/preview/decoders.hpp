// The three codecs behind decode_preview_image, each given a file whose
// leading bytes already name its format.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hm/mods/preview/preview.hpp"

namespace hm::mods::preview_detail {

std::optional<DecodedPreview> decode_png(std::span<const std::uint8_t> file, PreviewDecodeStats& stats);
std::optional<DecodedPreview> decode_jpeg(std::span<const std::uint8_t> file);
std::optional<DecodedPreview> decode_webp(std::span<const std::uint8_t> file);

}  // namespace hm::mods::preview_detail
