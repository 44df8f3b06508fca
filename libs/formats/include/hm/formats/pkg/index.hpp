// The resource index: all mounted packages seen as one tree of named
// resources, looked up by normalised name or by resource key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hm/formats/pkg/package.hpp"

namespace hm::formats {

// Where a name lives: the package's position in the mount order and the
// entry's position in that package's table of contents.
struct EntryRef {
    std::size_t package = 0;
    std::size_t entry = 0;
    bool operator==(const EntryRef&) const = default;
};

namespace detail {
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
}  // namespace detail

struct ResourceIndex {
    std::vector<DataPackage> packages;  // in mount order
    // Normalised entry name -> entry. Never holds a name ending in ".index".
    std::unordered_map<std::string, EntryRef, detail::NameHash, std::equal_to<>> names;
    std::size_t base_count = 0;      // packages mounted with pkg_mount
    std::size_t requested_mods = 0;  // set by the mod loader; not read here
};

struct ContentFingerprint {
    std::uint32_t base = 0;  // the packages mounted as base packages
    std::uint32_t mods = 0;  // the packages mounted after them
    bool operator==(const ContentFingerprint&) const = default;
};

// Appends a base package. A name held by another package stays with the one of
// higher priority (unsigned); ties go to the later package, and within one
// package the last entry of a name wins.
void pkg_mount(ResourceIndex& index, DataPackage package);

// Appends a mod package: it adds names no package holds and replaces names
// whose current package is replaceable; priorities are not compared.
void pkg_mount_override(ResourceIndex& index, DataPackage package);

// Keeps the first n packages, mounted again as base packages in their order.
void pkg_truncate(ResourceIndex& index, std::size_t n);

// "\" becomes "/", ASCII A-Z become lower case; every other byte stays.
std::string pkg_normalize_name(std::string_view name);

// "Dir\File.rsc:obj" -> "Dir\File_obj.crs"; a name without ":" is returned as it is.
std::string pkg_resource_key(std::string_view name_or_key);

// The resource's bytes: raw entries copied, the others decoded from their
// block-table stream. "no such resource: {}" names the resource as passed.
FormatResult<std::vector<std::uint8_t>> pkg_read_resource(const ResourceIndex& index, std::string_view name);
FormatResult<std::vector<std::uint8_t>> pkg_read_by_key(const ResourceIndex& index, std::string_view key);
FormatResult<std::vector<std::uint8_t>> pkg_read_entry(const DataPackage& package, const PackageEntry& entry);

// CRC-32 over every entry's stored name and its size (8 bytes, little-endian),
// for the base packages and for the packages mounted after them.
ContentFingerprint pkg_content_fingerprint(const ResourceIndex& index);

// The stored names of all entries in the map, in no particular order. The
// views live until the index is next changed.
std::vector<std::string_view> pkg_list_resource_names(const ResourceIndex& index);

}  // namespace hm::formats
