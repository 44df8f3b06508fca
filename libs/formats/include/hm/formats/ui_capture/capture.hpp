// Sprite captures (pictures composed in advance from sprites of one or more
// sheets) and the capture lists that rich-text documents name. Their files
// carry an outer frame of their own: marker, size, the resource at offset 8
// (no version word), terminator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/crs/lists.hpp"
#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

// Sheet numbers that name no sheet.
inline constexpr std::int32_t kCaptureClipRect = -1;  // the record is a clip rectangle
inline constexpr std::int32_t kCaptureClipEnd = -2;   // the record ends the clipping

struct CaptureSprite {
    std::string name;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // pixels from the capture's top-left
    std::int32_t sheet = 0;                                 // index into SpriteCapture::sheets
    std::uint32_t colour = 0;                               // tint, packed like node colours
    bool operator==(const CaptureSprite&) const = default;
};

struct SpriteCapture {
    std::vector<CrsReference> sheets;
    std::vector<CaptureSprite> sprites;  // drawing order
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rotated_count = 0;  // sprites whose stored rotation is not 0.0
    bool operator==(const SpriteCapture&) const = default;
};

// An `ExternalList` resource as the dialog documents read it: references with
// their optional object part kept. The registry reads the same resource type as
// plain names (`formats::ExternalList`).
struct CaptureList {
    std::vector<CrsReference> entries;
    bool operator==(const CaptureList&) const = default;
};

// The whole contents of a package entry. A header type id of another type is
// Unsupported "expected SpriteCapture" / "expected ExternalList".
FormatResult<SpriteCapture> read_sprite_capture(Bytes bytes);
FormatResult<CaptureList> read_capture_list(Bytes bytes);

}  // namespace hm::formats
