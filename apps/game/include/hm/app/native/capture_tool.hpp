// `hollenmark --capture OUT.png [OPTIONS]`: a generated map's frame, drawn
// without a window, written as a PNG.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace hm::app {

// Why a capture stopped: the short step ("--seed N", "parse package",
// "generate world" ...) and the underlying error.
struct CaptureStop {
    std::string step;
    std::string detail;
};

// The options, the packages of the data folder the arguments name (else the
// one found beside the program, else the demo data), the generated map and its 1280 × 800 frame
// as RGBA rows, top row first.
std::expected<std::vector<std::uint8_t>, CaptureStop> capture_pixels(std::span<const std::string> args);

// capture_pixels written to `out`; every failure stops the program with its
// step and error.
int capture_tool(std::span<const std::string> args, const std::filesystem::path& out);

}  // namespace hm::app
