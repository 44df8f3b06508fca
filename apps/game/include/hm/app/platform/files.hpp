// Whole-file reads, and whole-file writes that a crash or a full disk can never
// leave half done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

namespace hm::app {

enum class FileError { NotRegular = 1 };
const std::error_category& file_error_category();
std::error_code make_error_code(FileError e);

std::expected<std::vector<std::uint8_t>, std::error_code> read_whole_file(const std::filesystem::path& path);

// At most max_bytes of a regular file (a symbolic link to one is followed).
// Anything else, a FIFO or a device included, is refused with
// FileError::NotRegular without being read or waited on; a longer file gives
// errc::file_too_large.
std::expected<std::vector<std::uint8_t>, std::error_code> read_regular_file(const std::filesystem::path& path,
                                                                            std::uint64_t max_bytes);

// How many bytes of the target's name a temporary name keeps.
inline constexpr std::size_t kTempNamePrefix = 64;

// Writes the bytes to a new temporary file in the target's folder, flushes it to
// the disk and renames it over the target: afterwards the target holds either
// all of its old bytes or all of the new ones. A symbolic link is followed, so
// the file it names is replaced, not the link. A new file gets the permission
// bits `mode` less the process umask; on failure the temporary file is removed.
[[nodiscard]] std::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& path,
                                                       std::span<const std::uint8_t> bytes, unsigned mode);

}  // namespace hm::app
