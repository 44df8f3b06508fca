// From a downloaded file to installed mods: the .pkm packages found in it (a
// bare package or a ZIP archive of them), streamed into work files of the
// data folder and moved into place all together, or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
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
// The packages of an archive together may take this many times the download's
// size, and kRatioFreeBytes whatever it is. Mod packages hold compressed
// blocks, which a ZIP shrinks by a few percent at most.
inline constexpr std::uint64_t kMaxExpansionRatio = 100;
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

// Where the packages of a download go while they are unpacked: first the
// names of all of them, then each package in turn, its bytes in pieces, ended
// once they are all there and checked. A failure of the target stops the
// unpacking with its error.
class UnpackTarget {
public:
    virtual ~UnpackTarget() = default;
    [[nodiscard]] virtual std::expected<void, ModSiteError> expect(std::span<const UnpackedPackage> packages) = 0;
    [[nodiscard]] virtual std::expected<void, ModSiteError> begin_package(const UnpackedPackage& package) = 0;
    [[nodiscard]] virtual std::expected<void, ModSiteError> append(std::span<const std::byte> bytes) = 0;
    [[nodiscard]] virtual std::expected<void, ModSiteError> end_package() = 0;
};

// Unpacks the packages of a download into the target and gives them in
// order: the download itself when it is no archive and its name is a
// package's; the package entries of a ZIP archive (stored or deflated), in
// central-directory order, the first of names equal but for ASCII case
// winning. Refused: RAR and 7z archives, anything else that is neither, and
// archives that hold no package. An entry's declared size is all it may give,
// and the declared sizes together are held to the caps above before a byte
// is inflated, so neither memory nor the target's bytes grow past them
// whatever the archive declares.
[[nodiscard]] std::expected<std::vector<UnpackedPackage>, ModSiteError> extract_pkm_from_archive(
    std::string_view file_name, std::span<const std::byte> bytes, UnpackTarget& target);

// The file operations of an install that a test may make fail. An empty
// function is the system's.
struct InstallFileOps {
    // rename(2): 0, or the errno of the failure.
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    // write(2) of some of the bytes: the count written, or -1 with errno set.
    std::function<long(int fd, std::span<const std::byte> bytes)> write;
};

// An install in progress in one folder: every package is written to a work
// file beside its target (owner read and write, synced) as it is unpacked,
// and only commit() moves them into place, a file they replace kept aside
// until every rename has succeeded. Until then, and when anything fails, the
// folder's files stay as they were; whatever was not committed is removed
// when the staging ends.
class PackageStaging final : public UnpackTarget {
public:
    explicit PackageStaging(std::filesystem::path folder, InstallFileOps ops = {});
    ~PackageStaging() override;
    PackageStaging(const PackageStaging&) = delete;
    PackageStaging& operator=(const PackageStaging&) = delete;

    // Every name is checked before a file is made: a plain package name of
    // the folder, none twice, and nothing but a file in its place.
    [[nodiscard]] std::expected<void, ModSiteError> expect(std::span<const UnpackedPackage> packages) override;
    [[nodiscard]] std::expected<void, ModSiteError> begin_package(const UnpackedPackage& package) override;
    [[nodiscard]] std::expected<void, ModSiteError> append(std::span<const std::byte> bytes) override;
    [[nodiscard]] std::expected<void, ModSiteError> end_package() override;

    // Renames every written package onto its target, all or nothing, and
    // gives them in order as the folder scan would: the name without ".pkm",
    // and the contents read from the installed file.
    [[nodiscard]] std::expected<std::vector<ModFile>, ModSiteError> commit();

private:
    struct Staged;
    void undo();

    std::filesystem::path folder_;
    InstallFileOps ops_;
    std::set<std::string> expected_;  // lower-cased names
    std::vector<Staged> staged_;
    bool open_ = false;  // the last package is being written
    bool done_ = false;  // committed, or put back after a failure
};

// A download installed into the folder: unpacked into a PackageStaging and
// committed. Gives the installed packages in order.
[[nodiscard]] std::expected<std::vector<ModFile>, ModSiteError> install_download(
    const std::filesystem::path& folder, std::string_view file_name, std::span<const std::byte> bytes,
    const InstallFileOps& ops = {});

}  // namespace hm::mods
