// Writer of .pkg/.pkm packages (tests' fixtures and the demo data): header word, entries, and the table
// of contents as a block-table stream, so any package set can be built.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hm::datagen {

enum class EntryStorage : std::uint8_t {
    ByName,  // as the system reads it: raw for ".index", ".str", ".sav", else a stream
    Raw,
    Stream,
};

struct PkgEntry {
    std::string name;
    std::vector<std::uint8_t> data;  // the entry's decoded bytes
    EntryStorage storage = EntryStorage::ByName;
};

struct PkgFile {
    std::uint32_t format_version = 3;
    std::uint32_t packed_version = 0;
    std::uint32_t version_number = 0;
    std::uint32_t priority = 0;
    std::uint32_t kind = 0;
    bool replaceable = false;
    std::uint32_t preview_tag = 0;
    std::uint32_t preview_width = 0;
    std::uint32_t preview_height = 0;
    std::vector<std::uint8_t> preview;  // BGRA pixels, written as given
    std::vector<std::uint8_t> extra;    // ignored for format_version 1
    std::string name;
    std::string author;
    std::string description;
    std::vector<PkgEntry> entries;
};

// Adds an entry and returns it, for short fixtures.
PkgFile& add_entry(PkgFile& pkg, std::string name, std::span<const std::uint8_t> data,
                   EntryStorage storage = EntryStorage::ByName);
PkgFile& add_entry(PkgFile& pkg, std::string name, std::string_view text,
                   EntryStorage storage = EntryStorage::ByName);

// The whole package file: header word, the entries' stored bytes from offset 4
// in order, then the table of contents.
std::vector<std::uint8_t> write_package(const PkgFile& pkg);

// The decoded table of contents with the given (offset, size) of each entry.
std::vector<std::uint8_t> write_toc(const PkgFile& pkg, std::span<const std::pair<std::uint32_t, std::uint32_t>> at);

// A table-of-contents string: u32 byte count, then 8-bit text (version 3 and
// up) or UTF-16LE (versions 1 and 2).
void put_toc_string(std::vector<std::uint8_t>& out, std::string_view text, std::uint32_t format_version);

// A package around a hand-made decoded table of contents: header word, body
// from offset 4, then the table's length and its block-table stream.
std::vector<std::uint8_t> package_from_toc(std::span<const std::uint8_t> toc, std::span<const std::uint8_t> body = {});

}  // namespace hm::datagen
