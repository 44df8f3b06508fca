// PNG files of captured frames (the capture tool and the boot captures).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace hm::app {

// Writes RGBA8 rows (top row first) as a PNG of colour type 6, 8 bits per
// channel, replacing the file. Stops the program with "create png" when the
// file cannot be made and with "write png" when writing, flushing or closing
// it fails or the pixels are fewer than width × height × 4.
void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba);

}  // namespace hm::app
