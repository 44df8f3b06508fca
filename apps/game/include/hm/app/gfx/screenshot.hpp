// In-game screenshots: numbered 24-bit BMP files in the user folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace hm::app {

// The whole file: the 54-byte header, then the rows from the bottom up, each
// pixel as blue, green, red, each row padded with zeros to whole words.
std::vector<std::uint8_t> screenshot_bmp(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

// Screenshot{N}.bmp in the folder for the first N that names no file.
std::filesystem::path next_screenshot_path(const std::filesystem::path& folder);

// Writes the RGBA capture as the next screenshot in the user folder's
// Screenshots folder; nothing without a user folder. Logs the outcome.
void take_screenshot(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace hm::app
