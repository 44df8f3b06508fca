// The packages of a downloaded file. A download is hostile input: the ZIP
// reader is libzip (entries by index in central-directory order), every
// entry's name, method and size is checked from the directory before a byte
// is inflated, the declared sizes together are held to the caps, and an entry
// that inflates past its declared size is stopped at the first byte over.
#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>

#include "hm/core/text.hpp"
#include "hm/mods/install/install.hpp"
#include "hm/mods/packages/scan.hpp"

namespace hm::mods {
namespace {

namespace e = mod_site_error;

enum class DownloadKind : std::uint8_t { Zip, SevenZip, Rar, Other };

DownloadKind download_kind(std::span<const std::byte> bytes) {
    const auto starts_with = [&](std::initializer_list<unsigned char> sig) {
        if (bytes.size() < sig.size()) return false;
        return std::equal(sig.begin(), sig.end(), bytes.begin(),
                          [](unsigned char a, std::byte b) { return a == static_cast<unsigned char>(b); });
    };
    if (starts_with({0x50, 0x4B, 0x03, 0x04}) || starts_with({0x50, 0x4B, 0x05, 0x06})) return DownloadKind::Zip;
    if (starts_with({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C})) return DownloadKind::SevenZip;
    if (starts_with({0x52, 0x61, 0x72, 0x21, 0x1A, 0x07})) return DownloadKind::Rar;
    return DownloadKind::Other;
}

// The name's last extension, lower-cased; empty without a ".".
std::string last_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return core::ascii_lower(name.substr(dot + 1));
}

struct ArchiveDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct EntryDeleter {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDeleter>;
using Entry = std::unique_ptr<zip_file_t, EntryDeleter>;

ModSiteError damaged(std::string_view why) { return e::Unexpected{fmt::format("the zip file is damaged: {}", why)}; }
ModSiteError too_large(std::string_view name) { return e::Unexpected{fmt::format("{} is too large", name)}; }

std::uint64_t read_le(std::span<const std::byte> bytes, std::size_t at, std::size_t width) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return v;
}

bool has_magic(std::span<const std::byte> bytes, std::uint64_t at, std::uint32_t magic) {
    return at + 4 <= bytes.size() && read_le(bytes, static_cast<std::size_t>(at), 4) == magic;
}

// The central-directory bytes that opening the archive would parse. libzip
// reads the directory of every end-record signature in the archive's last
// 64 KiB, and keeps a few hundred bytes for each entry of each: a download of
// repeated end records, or of a directory of tiny entries, would take minutes
// and gigabytes before the entry count could be checked. Each candidate's
// claim counts, up to the bytes that lie before it (where its directory must
// be); a zip64 record's claim is taken too.
std::uint64_t directory_bytes_claimed(std::span<const std::byte> bytes) {
    constexpr std::uint32_t kEndMagic = 0x06054B50;
    constexpr std::uint32_t kLocatorMagic = 0x07064B50;
    constexpr std::uint32_t kEnd64Magic = 0x06064B50;
    constexpr std::size_t kEndSize = 22;
    constexpr std::size_t kSearched = 65'535 + kEndSize + 20;
    if (bytes.size() < kEndSize) return 0;
    const std::size_t first = bytes.size() > kSearched ? bytes.size() - kSearched : 0;
    std::uint64_t claimed = 0;
    for (std::size_t at = first; at + kEndSize <= bytes.size(); ++at) {
        if (!has_magic(bytes, at, kEndMagic)) continue;
        std::uint64_t size = read_le(bytes, at + 12, 4);
        if (at >= 20 && has_magic(bytes, at - 20, kLocatorMagic)) {
            const std::uint64_t end64 = read_le(bytes, at - 20 + 8, 8);
            if (end64 < bytes.size() && bytes.size() - end64 >= 56 && has_magic(bytes, end64, kEnd64Magic)) {
                size = std::max(size, read_le(bytes, static_cast<std::size_t>(end64) + 40, 8));
            }
        }
        claimed += std::min<std::uint64_t>(size, at);
    }
    return claimed;
}

std::expected<Archive, ModSiteError> open_archive(std::span<const std::byte> bytes) {
    if (directory_bytes_claimed(bytes) > kMaxDirectoryBytes) {
        return std::unexpected(e::Unexpected{
            fmt::format("the zip file's directory is larger than {} bytes", kMaxDirectoryBytes)});
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(damaged(text));
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        zip_source_free(source);
        const std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(damaged(text));
    }
    zip_error_fini(&error);
    return Archive(archive);
}

bool is_folder_name(std::string_view name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// A Unix mode with the link type; an entry made elsewhere has no Unix mode.
bool is_symbolic_link(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    if (system != ZIP_OPSYS_UNIX) return false;
    constexpr zip_uint32_t kLinkType = 0xA000;
    return ((attributes >> 16) & kLinkType) == kLinkType;
}

// An entry chosen for unpacking.
struct Chosen {
    zip_uint64_t index = 0;
    UnpackedPackage package;
};

// What the packages of a download may take together: the total cap, and a
// multiple of the download's size.
std::uint64_t unpacked_allowance(std::uint64_t download_size) {
    const std::uint64_t by_ratio = download_size > kMaxUnpackedBytes / kMaxExpansionRatio
                                       ? kMaxUnpackedBytes
                                       : std::max(kRatioFreeBytes, download_size * kMaxExpansionRatio);
    return std::min(kMaxUnpackedBytes, by_ratio);
}

ModSiteError over_allowance(std::uint64_t total) {
    if (total > kMaxUnpackedBytes) {
        return e::Unexpected{
            fmt::format("the packages of the download are larger than {} bytes together", kMaxUnpackedBytes)};
    }
    return e::Unexpected{
        fmt::format("the packages of the download expand to more than {} times its size", kMaxExpansionRatio)};
}

// The package entries of the archive, checked from the directory alone:
// nothing is inflated before every name, method and declared size is known
// to be acceptable.
std::expected<std::vector<Chosen>, ModSiteError> choose_entries(zip_t* z, std::uint64_t download_size) {
    const zip_int64_t count = zip_get_num_entries(z, 0);
    if (count < 0) return std::unexpected(damaged(zip_error_strerror(zip_get_error(z))));
    if (static_cast<std::uint64_t>(count) > kMaxArchiveEntries) {
        return std::unexpected(e::Unexpected{fmt::format("the zip file holds more than {} entries", kMaxArchiveEntries)});
    }
    std::vector<Chosen> chosen;
    std::set<std::string> taken;  // lower-cased names
    std::uint64_t total = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(z, i, 0, &stat) != 0) return std::unexpected(damaged(zip_error_strerror(zip_get_error(z))));
        if ((stat.valid & ZIP_STAT_NAME) == 0 || stat.name == nullptr) continue;
        const std::string_view entry_name(stat.name);
        if (is_folder_name(entry_name) || is_symbolic_link(z, i)) continue;
        auto name = pkm_file_name(entry_name);
        if (!name) continue;
        // The first of equal names wins: a later one is not even read.
        if (!taken.insert(core::ascii_lower(*name)).second) continue;
        if ((stat.valid & ZIP_STAT_COMP_METHOD) == 0 ||
            (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
            return std::unexpected(damaged(fmt::format("compression method {} is not supported", stat.comp_method)));
        }
        // An entry gives what it declares and no byte more, so a size the
        // directory leaves out is a size of 0.
        const std::uint64_t declared = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
        if (declared > kMaxModPackageBytes) return std::unexpected(too_large(*name));
        total += declared;  // at most 65,536 sizes of at most 2^30: no overflow
        chosen.push_back({i, {std::move(*name), declared}});
    }
    if (chosen.empty()) return std::unexpected(e::NoPackage{});
    if (total > unpacked_allowance(download_size)) return std::unexpected(over_allowance(total));
    return chosen;
}

ModSiteError unpack_error(std::string_view name, std::string_view why) {
    return e::Unexpected{fmt::format("could not unpack {}: {}", name, why)};
}

// Streams one entry into the target: exactly its declared size, then the end
// of the entry, where the reader checks its CRC. A byte more is refused at once.
std::expected<void, ModSiteError> unpack_entry(zip_t* archive, const Chosen& entry, UnpackTarget& target) {
    const std::string& name = entry.package.name;
    const std::uint64_t declared = entry.package.size;
    Entry file(zip_fopen_index(archive, entry.index, 0));
    if (!file) return std::unexpected(damaged(zip_error_strerror(zip_get_error(archive))));
    if (auto begun = target.begin_package(entry.package); !begun) return begun;
    std::array<std::byte, 65'536> chunk;
    std::uint64_t got = 0;
    for (;;) {
        // One byte past the declared size is asked for, to tell the end from a lie.
        const std::uint64_t want = std::min<std::uint64_t>(chunk.size(), declared - got + 1);
        const zip_int64_t n = zip_fread(file.get(), chunk.data(), want);
        if (n < 0) return std::unexpected(unpack_error(name, zip_error_strerror(zip_file_get_error(file.get()))));
        if (n == 0) break;
        const auto count = static_cast<std::uint64_t>(n);
        if (count > declared - got) {
            return std::unexpected(
                unpack_error(name, fmt::format("it holds more than the {} bytes its header says", declared)));
        }
        if (auto written = target.append(std::span(chunk.data(), static_cast<std::size_t>(count))); !written) {
            return written;
        }
        got += count;
    }
    // libzip checks the CRC but not the length; a length that lies is damage too.
    if (got != declared) {
        return std::unexpected(
            unpack_error(name, fmt::format("it holds {} bytes where its header says {}", got, declared)));
    }
    return target.end_package();
}

std::expected<std::vector<UnpackedPackage>, ModSiteError> extract_zip(std::span<const std::byte> bytes,
                                                                      UnpackTarget& target) {
    auto archive = open_archive(bytes);
    if (!archive) return std::unexpected(std::move(archive.error()));
    auto chosen = choose_entries(archive->get(), bytes.size());
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    std::vector<UnpackedPackage> packages;
    packages.reserve(chosen->size());
    for (const Chosen& c : *chosen) packages.push_back(c.package);
    if (auto ready = target.expect(packages); !ready) return std::unexpected(std::move(ready.error()));
    for (const Chosen& c : *chosen) {
        if (auto done = unpack_entry(archive->get(), c, target); !done) return std::unexpected(std::move(done.error()));
    }
    return packages;
}

}  // namespace

std::optional<std::string> pkm_file_name(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    name = core::trim_white_space(name);
    if (name.size() < 5) return std::nullopt;
    if (core::ascii_lower(name.substr(name.size() - 4)) != ".pkm") return std::nullopt;
    if (name.front() == '.') return std::nullopt;
    if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) return std::nullopt;
    // What the folder scan would skip is no package to install.
    if (!core::is_valid_utf8(name) || !is_usable_mod_name(name.substr(0, name.size() - 4))) return std::nullopt;
    return std::string(name);
}

bool is_archive_download(std::span<const std::byte> bytes) { return download_kind(bytes) != DownloadKind::Other; }

std::expected<std::vector<UnpackedPackage>, ModSiteError> extract_pkm_from_archive(std::string_view file_name,
                                                                                   std::span<const std::byte> bytes,
                                                                                   UnpackTarget& target) {
    switch (download_kind(bytes)) {
        case DownloadKind::SevenZip:
            return std::unexpected(e::ArchiveRefused{"7z"});
        case DownloadKind::Rar:
            return std::unexpected(e::ArchiveRefused{"rar"});
        case DownloadKind::Zip:
            return extract_zip(bytes, target);
        case DownloadKind::Other:
            break;
    }
    auto name = pkm_file_name(file_name);
    if (!name) return std::unexpected(e::ArchiveRefused{last_extension(file_name)});
    // The folder scan skips a larger file, so it would never be listed.
    if (bytes.size() > kMaxModPackageBytes) return std::unexpected(too_large(*name));
    std::vector<UnpackedPackage> packages{{std::move(*name), bytes.size()}};
    if (auto ready = target.expect(packages); !ready) return std::unexpected(std::move(ready.error()));
    if (auto begun = target.begin_package(packages.front()); !begun) return std::unexpected(std::move(begun.error()));
    if (auto written = target.append(bytes); !written) return std::unexpected(std::move(written.error()));
    if (auto ended = target.end_package(); !ended) return std::unexpected(std::move(ended.error()));
    return packages;
}

}  // namespace hm::mods
