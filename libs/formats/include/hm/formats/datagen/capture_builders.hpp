// Writers of sprite captures and the capture lists that rich-text documents
// name: the demo data's documents and the tests' fixtures are made with them.
// Both use an outer frame of their own, without a version word.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/ui_capture/capture.hpp"

namespace hm::datagen {

// Marker, size S, the resource at offset 8 (header with type_id, then what
// content writes), terminator at 8 + S.
std::vector<std::uint8_t> make_capture_resource(std::uint32_t type_id, const std::function<void(CrsBuilder&)>& content,
                                                const ResourceOptions& options = {});
// rotations[i] is stored with sprite i (0.0 where missing); the record's
// rotated_count is not written.
std::vector<std::uint8_t> make_sprite_capture(const formats::SpriteCapture& c, const std::vector<float>& rotations = {},
                                              std::uint32_t root_version = 0);
std::vector<std::uint8_t> make_capture_list(const formats::CaptureList& l, std::uint32_t root_version = 0);

}  // namespace hm::datagen
