// The NameDatabase resource: letter transitions over four-letter contexts from
// which town and citizen names are drawn, and the sorted list of names that a
// drawn name must not equal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

struct NameTransition {
    std::array<std::uint8_t, 4> context{};  // the last four letters, lower case, each below 0x80
    std::uint8_t can_end = 0;                // non-zero: a name may be cut after this context
    std::uint32_t followers = 0;             // bit k < 26: letter 'a' + k may follow; bit 26: may end
    bool operator==(const NameTransition&) const = default;
};

struct NameDatabase {
    std::vector<NameTransition> transitions;  // sorted by context read big-endian (not checked)
    std::vector<std::uint16_t> starts;        // indices into transitions
    std::vector<std::uint8_t> pool;           // NUL-terminated UTF-8 names
    std::vector<std::uint32_t> offsets;       // of each name in the pool
    std::vector<std::string> names;           // in ascending byte order
    bool operator==(const NameDatabase&) const = default;
};

// The root block's body.
FormatResult<NameDatabase> name_database_parse(CrsReader& r);

// Type check ("expected NameDatabase, found {}"), then the root block.
FormatResult<NameDatabase> read_name_database_root(CrsReader& r, const ResourceHeader& header);

// A whole NameDatabase resource file, as read from "Game/Names/Cities_resource.crs".
FormatResult<NameDatabase> parse_name_database(Bytes bytes);

}  // namespace hm::formats
