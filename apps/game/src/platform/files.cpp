// Whole-file reads and crash-safe writes through a temporary file and a rename.
#include "hm/app/platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>

namespace hm::app {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Distinguishes the temporary files of concurrent writes within one process.
std::atomic<std::uint64_t> g_temp_counter{0};

class FileErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "file"; }
    std::string message(int code) const override {
        switch (static_cast<FileError>(code)) {
            case FileError::NotRegular: return "not a regular file";
        }
        return "file error";
    }
};

// A file name cut to at most max bytes, at the start of a UTF-8 sequence.
std::string_view name_prefix(std::string_view name, std::size_t max) {
    if (name.size() <= max) return name;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

std::expected<void, std::error_code> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace

const std::error_category& file_error_category() {
    static const FileErrorCategory category;
    return category;
}

std::error_code make_error_code(FileError e) { return {static_cast<int>(e), file_error_category()}; }

std::expected<std::vector<std::uint8_t>, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                                            std::uint64_t max_bytes) {
    // Opening without waiting: a FIFO would otherwise block until a writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const auto ec = last_error();
        ::close(fd);
        return std::unexpected(ec);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(make_error_code(FileError::NotRegular));
    }
    std::vector<std::uint8_t> out;
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto ec = last_error();
            ::close(fd);
            return std::unexpected(ec);
        }
        if (n == 0) break;
        // The file may grow while it is read, so the bound is kept on what is read.
        if (static_cast<std::uint64_t>(n) > max_bytes - out.size()) {
            ::close(fd);
            return std::unexpected(std::make_error_code(std::errc::file_too_large));
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

std::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    std::vector<std::uint8_t> out;
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto ec = last_error();
            ::close(fd);
            return std::unexpected(ec);
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> bytes, unsigned mode) {
    std::filesystem::path target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec) target = resolved;
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";

    // The temporary name starts with a dot and does not end in the target's
    // extension, so folder listings that look for one kind of file never see
    // it. It keeps only the start of the target's name: any name that fits the
    // system's limit of 255 bytes must leave room for the temporary one.
    const std::string name = target.filename().string();
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / ("." + std::string(name_prefix(name, kTempNamePrefix)) + "." + std::to_string(::getpid()) +
                         "." + std::to_string(g_temp_counter.fetch_add(1)) + ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
        if (fd < 0 && errno != EEXIST) return std::unexpected(last_error());
    }
    if (fd < 0) return std::unexpected(std::make_error_code(std::errc::file_exists));

    auto fail = [&](std::error_code e) -> std::expected<void, std::error_code> {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(e);
    };
    if (auto w = write_all(fd, bytes); !w) return fail(w.error());
    if (::fsync(fd) != 0) return fail(last_error());
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return fail(last_error());
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(last_error());

    // Makes the rename itself durable; a failure here leaves a complete file
    // either way, so it is not reported.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace hm::app
