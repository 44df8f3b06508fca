// From a downloaded file to installed mods: the .pkm packages found in it (a
// bare package or a ZIP archive of them), and their writing into the data
// folder, all or nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/mods/packages/mod_package.hpp"
#include "hm/mods/site/error.hpp"

namespace hm::mods {

// Entries of one archive, at most.
inline constexpr std::uint64_t kMaxArchiveEntries = 65'536;
// Central-directory bytes an archive may ask the ZIP reader to parse, over
// all its end records: 65,536 entries of 128 bytes.
inline constexpr std::uint64_t kMaxDirectoryBytes = std::uint64_t{8} << 20;
// The packages of one download together, at most (one package has the same cap).
inline constexpr std::uint64_t kMaxUnpackedBytes = kMaxModPackageBytes;
// An entry may expand to this many times its compressed size, once past kRatioFreeBytes.
inline constexpr std::uint64_t kMaxExpansionRatio = 1'000;
inline constexpr std::uint64_t kRatioFreeBytes = std::uint64_t{1} << 20;

// The package file name of a path (an archive entry's name or a download's):
// its last "/" or "\" piece without white space around it, at least 5 bytes,
// ending in ".pkm" in any case, not starting with ".", without ":" or NUL, in
// UTF-8, and with a stem that a settings key can hold (what the folder scan
// lists). None when the path names no usable package.
std::optional<std::string> pkm_file_name(std::string_view path);

// Whether the bytes start as an archive of a kind the unpacking knows (ZIP,
// RAR, 7z), whatever it makes of the rest.
bool is_archive_download(std::span<const std::byte> bytes);

// The packages of a download: the download itself when it is no archive and
// its name is a package's; the package entries of a ZIP archive (stored or
// deflated), in central-directory order, the first of names equal but for
// ASCII case winning. Refused: RAR and 7z archives, anything else that is
// neither, and archives that hold no package. Memory stays bounded by the caps
// above whatever the archive declares.
[[nodiscard]] std::expected<std::vector<UnpackedPackage>, ModSiteError> extract_pkm_from_archive(
    std::string_view file_name, std::span<const std::byte> bytes);

// The file operations of an install that a test may make fail. An empty
// function is the system's.
struct InstallFileOps {
    // rename(2): 0, or the errno of the failure.
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
};

// Writes the packages into the folder: each goes first to a work file beside
// its target (owner read and write, synced), and only when all are written are
// they renamed into place, a file they replace kept aside until every rename
// has succeeded. On any failure the work files are removed and replaced files
// put back, so the folder is as before. Gives the target paths in package order.
[[nodiscard]] std::expected<std::vector<std::filesystem::path>, ModSiteError> install_packages(
    const std::filesystem::path& folder, const std::vector<UnpackedPackage>& packages,
    const InstallFileOps& ops = {});

}  // namespace hm::mods
