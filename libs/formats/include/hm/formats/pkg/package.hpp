// The .pkg/.pkm package file: a header word pointing at a table of contents
// (a block-table stream) that names the entries stored in the same file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/core/byte_reader.hpp"
#include "hm/core/format_error.hpp"

namespace hm::formats {

using core::Bytes;
using core::FormatError;
using core::FormatResult;

// Where a package's bytes are read from: the whole file in memory, or an open
// file whose entries are read when they are needed, so that a package held
// that way costs its table of contents and not its size. Sources never change
// what they give, and may be read from any thread.
class PackageSource {
public:
    virtual ~PackageSource() = default;
    virtual std::uint64_t size() const = 0;
    // All the bytes, when they are in memory: read in place.
    virtual std::optional<Bytes> in_memory() const { return std::nullopt; }
    // Exactly out.size() bytes from `offset`, or why they cannot be had.
    [[nodiscard]] virtual FormatResult<void> read(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

using PackageSourceRef = std::shared_ptr<const PackageSource>;

// A source over bytes it takes over.
PackageSourceRef memory_package_source(std::vector<std::uint8_t> bytes);

// A source over an open file, read with pread: it takes over the descriptor,
// which the last holder closes. `size` is the file's length when it was
// opened; nothing past it is read, and a file that shrank reads as truncated.
PackageSourceRef file_package_source(int fd, std::uint64_t size);

struct PackageEntry {
    std::string name;  // as stored, case kept
    std::uint64_t offset = 0;
    std::uint64_t size = 0;  // stored bytes; offset + size <= the file's length
    bool operator==(const PackageEntry&) const = default;
};

// A parsed package. Its entries are ranges of its source, which copies of the
// record share.
struct DataPackage {
    PackageSourceRef source;  // never null in what the parsers give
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

// Parses the package of a source, reading only its header word and its table
// of contents; the package keeps the source for its entries.
FormatResult<DataPackage> pkg_parse_source(PackageSourceRef source);

}  // namespace hm::formats
