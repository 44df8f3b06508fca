// Reference pictures for rendering tests: an RGBA picture read from or
// written to a PNG file, and the count of pixels that stray from a reference
// by more than 2 in some channel. A test that fails leaves the picture it drew
// beside itself (NAME.actual.png) for a person to look at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace hm::testkit {

struct Picture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// The picture as 8-bit RGBA rows, or nothing when the file is missing or is
// not a PNG libpng can read.
std::optional<Picture> read_picture(const std::filesystem::path& path);

// Writes RGBA rows as a PNG; false when the file cannot be written.
bool write_picture(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                   std::span<const std::uint8_t> rgba);

// Pixels of PX (WIDTH x HEIGHT, RGBA) further than 2 in some channel from
// WANT; all of them when WANT is missing or of another size.
std::size_t pixels_off(std::span<const std::uint8_t> px, std::uint32_t width, std::uint32_t height,
                       const std::optional<Picture>& want);

// The pixels allowed to differ: half a percent of them.
constexpr std::size_t pixels_allowed_off(std::size_t rgba_bytes) { return rgba_bytes / 4 / 200; }

// Pixels off the picture at REFERENCE (see `pixels_off`); when more than
// half a percent are, PX is written to ACTUAL.
std::size_t pixels_off_reference(std::span<const std::uint8_t> px, std::uint32_t width, std::uint32_t height,
                                 const std::filesystem::path& reference, const std::filesystem::path& actual);

}  // namespace hm::testkit
