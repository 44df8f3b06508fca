// The .pkg/.pkm package file: a header word pointing at a table of contents
// (a block-table stream) that names the entries stored in the same file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/core/byte_reader.hpp"
#include "hm/core/format_error.hpp"

namespace hm::formats {

using core::Bytes;
using core::FormatError;
using core::FormatResult;

struct PackageEntry {
    std::string name;  // as stored, case kept
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // stored bytes; offset + size <= the file's length
    bool operator==(const PackageEntry&) const = default;
};

// A parsed package. It owns the whole file; entries are ranges into it.
struct DataPackage {
    std::vector<std::uint8_t> bytes;
    std::uint32_t format_version = 0;
    std::uint32_t packed_version = 0;
    std::uint32_t version_number = 0;
    std::uint32_t priority = 0;
    std::uint32_t kind = 0;
    bool replaceable = false;
    std::uint32_t preview_tag = 0;
    std::uint32_t preview_width = 0;
    std::uint32_t preview_height = 0;
    std::vector<std::uint8_t> preview;  // width x height pixels of blue, green, red, alpha
    std::vector<std::uint8_t> extra;
    std::string name;
    std::string author;
    std::string description;
    std::vector<PackageEntry> entries;  // in table-of-contents order
};

// Parses a whole package file, taking the buffer over; on failure it is released.
FormatResult<DataPackage> pkg_parse_header(std::vector<std::uint8_t> file);

}  // namespace hm::formats
