// PNG files through libpng's simplified writer.
#include "hm/app/native/png.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <png.h>

#include "hm/app/gfx/stop.hpp"
#include "hm/app/platform/files.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {
namespace {

// Encodes an RGBA picture as PNG in memory and then stores it at a path. write_png checks the
// dimensions, lets libpng encode, and picks write_file_atomic for a regular or new file or
// write_to_device for anything else. Errors are not returned but go to stop_program, and the code
// after those calls counts on it not coming back.
const std::shared_ptr<spdlog::logger>& native_log() {
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger("hollenmark::native")};
    return log.value;
}

void write_to_device(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) stop_program("create png", std::strerror(errno));
    // The flush pushes buffered bytes out now, so that a write error shows up here and its errno
    // can be saved before fclose changes it.
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    const int e = errno;
    // fclose stands first in the condition, so the file is closed even after a failed write. The
    // saved errno is used if writing failed, the current one if only closing did.
    if (std::fclose(file) != 0 || !wrote) stop_program("write png", std::strerror(wrote ? errno : e));
}

}  // namespace

void write_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
               std::span<const std::uint8_t> rgba) {
    // Divides instead of multiplying, so huge dimensions cannot overflow. For 10 × 10, 400 bytes
    // give 400 / 4 / 10 = 10 rows and pass, 399 give 9 and stop. The max avoids dividing by a
    // width of 0. The second test keeps a row's byte count within the signed 32-bit stride: a
    // width of 536870911 fits, 536870912 does not.
    if (rgba.size() / 4 / std::max<std::uint64_t>(width, 1) < height || std::uint64_t{width} * 4 > 0x7FFFFFFF) {
        stop_program("write png", fmt::format("{} bytes do not hold a {} × {} image", rgba.size(), width, height));
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    const auto stride = static_cast<png_int_32>(width * 4);
    // Encoded in memory first, then written through a temporary file: a full
    // disk leaves the picture that stood there whole rather than a fragment.
    png_alloc_size_t size = 0;
    std::vector<std::uint8_t> encoded;
    // With no buffer, libpng only reports the size needed; the second call then encodes into a
    // buffer of that size.
    int written = png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), stride, nullptr);
    if (written != 0) {
        encoded.resize(size);
        written = png_image_write_to_memory(&image, encoded.data(), &size, 0, rgba.data(), stride, nullptr);
        // The second call stores the number of bytes really written in size, and the vector is cut
        // to it.
        encoded.resize(size);
    }
    const std::string message = image.message;
    png_image_free(&image);
    if (written == 0) stop_program("write png", message);
    std::error_code ec;
    // The error_code form does not throw. If the status cannot be read, the path takes the atomic
    // branch, which reports its own error.
    const auto kind = std::filesystem::status(path, ec).type();
    if (kind != std::filesystem::file_type::not_found && kind != std::filesystem::file_type::regular && !ec) {
        write_to_device(path, encoded);  // a device or a pipe is written as it is, never replaced
    } else if (auto saved = write_file_atomic(path, encoded, 0666); !saved) {
        stop_program("write png", fmt::format("{}: {}", path.string(), saved.error().message()));
    }
    const auto& log = native_log();
    HM_LOG(log, info, "wrote {}", path.string());
}

}  // namespace hm::app
