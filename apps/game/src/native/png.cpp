// PNG files through libpng's simplified writer.
#include "hm/app/native/png.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fmt/format.h>
#include <png.h>

#include "hm/app/gfx/stop.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"

namespace hm::app {
namespace {

const std::shared_ptr<spdlog::logger>& native_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark::native")};
    return log.value;
}

}  // namespace

void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba) {
    if (rgba.size() / 4 / std::max<std::uint64_t>(width, 1) < height || std::uint64_t{width} * 4 > 0x7FFFFFFF) {
        stop_program("write png", fmt::format("{} bytes do not hold a {} × {} image", rgba.size(), width, height));
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) stop_program("create png", std::strerror(errno));
    static thread_local char buffer[8192];
    std::setvbuf(file, buffer, _IOFBF, sizeof buffer);

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    const int written = png_image_write_to_stdio(&image, file, 0, rgba.data(), static_cast<png_int_32>(width * 4), nullptr);
    const std::string message = image.message;
    png_image_free(&image);
    if (written == 0) {
        std::fclose(file);
        stop_program("write png", message);
    }
    // The end of the stream reaches the disk only here: a full disk shows at
    // the flush or the close, and the file is then not complete.
    if (std::fflush(file) != 0) {
        const int e = errno;
        std::fclose(file);
        stop_program("write png", std::strerror(e));
    }
    if (std::fclose(file) != 0) stop_program("write png", std::strerror(errno));
    const auto& log = native_log();
    if (log->should_log(spdlog::level::info)) log->info("wrote {}", path.string());
}

}  // namespace hm::app
