// In-game screenshots as uncompressed 24-bit BMP files.
#include "hm/app/gfx/screenshot.hpp"

#include <string>
#include <system_error>

#include <fmt/format.h>

#include "hm/app/platform/files.hpp"
#include "hm/app/platform/folders.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {
namespace {

// Saves a rendered RGBA frame as a BMP in the user's screenshot folder, under a number not yet
// taken. The folder is made if needed, a name is chosen, and the whole file is built in memory
// before it is written. The caller gets no result: the log tells how the write went, and without a
// user folder nothing happens.
const std::shared_ptr<spdlog::logger>& screenshot_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark::gfx::screenshot")};
    return log.value;
}

// The low byte goes first, as BMP wants it: 0x1234 is stored as 34 12.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> screenshot_bmp(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets 16.
    const std::uint64_t row = (std::uint64_t{width} * 3 + 3) / 4 * 4;
    const std::uint64_t image = row * height;
    std::vector<std::uint8_t> out;
    // The two headers take 14 and 40 bytes, and the pixels follow at 54.
    out.reserve(54 + image);
    out.push_back('B');
    out.push_back('M');
    put32(out, static_cast<std::uint32_t>(54 + image));
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, width);
    put32(out, height);
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(image));
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // A positive height in the header means that the bottom row comes first. Testing before the
    // decrement ends the loop after row 0 and copes with a height of 0.
    for (std::uint32_t y = height; y-- > 0;) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t i = (std::size_t{y} * width + x) * 4;
            // The source is RGBA and BMP wants BGR; alpha is dropped.
            out.push_back(rgba[i + 2]);
            out.push_back(rgba[i + 1]);
            out.push_back(rgba[i]);
        }
        out.resize(out.size() + (row - std::uint64_t{width} * 3), 0);
    }
    return out;
}

// Takes the lowest free number, so with 0 and 2 present it returns 1. Links are not followed, so a
// dangling link still counts as taken.
std::filesystem::path next_screenshot_path(const std::filesystem::path& folder) {
    for (std::uint64_t n = 0;; ++n) {
        auto path = folder / fmt::format("Screenshot{}.bmp", n);
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(path, ec);
        // A path that cannot be queried names no file to keep.
        if (ec || !std::filesystem::exists(status)) return path;
    }
}

void take_screenshot(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    const auto user = user_dir();
    if (!user) return;
    const auto folder = *user / "Screenshots";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const auto path = next_screenshot_path(folder);
    const auto bytes = screenshot_bmp(rgba, width, height);
    const auto& log = screenshot_log();
    if (auto written = write_file_atomic(path, bytes, 0644); !written) {
        HM_LOG(log, err, "{}: {}", path.string(), written.error().message());
        return;
    }
    HM_LOG(log, info, "screenshot {}", path.string());
}

}  // namespace hm::app
