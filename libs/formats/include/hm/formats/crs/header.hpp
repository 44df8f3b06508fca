// The compiled-resource header, type ids, references and the type check.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

inline constexpr std::uint32_t kResourceMagic = 0x5412A91Fu;

struct ResourceHeader {
    std::vector<std::string> dependencies;
    std::uint32_t type_id = 0;
    std::uint32_t second_word = 0;
    bool operator==(const ResourceHeader&) const = default;
};

// CRC-32 of the name in UTF-16LE.
std::uint32_t crs_type_id(std::string_view name);

// Magic, type id, second word and dependency entries, leaving the position
// after them (what a loader reads before the record).
FormatResult<ResourceHeader> crs_read_header_fields(CrsReader& r);

// As crs_read_header_fields, then steps to the limit over the record.
FormatResult<ResourceHeader> crs_read_header(CrsReader& r);

// Reads a resource file's frame and header without its record.
FormatResult<ResourceHeader> crs_load_dependencies(Bytes bytes);

// "expected {name}, found 0x%08x" when the header's type differs.
FormatResult<void> crs_check_type(const ResourceHeader& header, std::string_view name);

// The form of readers that get the type's name passed in:
// "expected {name}, found type id 0x%08x".
FormatResult<void> crs_check_type_named(const ResourceHeader& header, std::string_view name);

// Inline presence byte and name, or a u32 id through the reader's map.
FormatResult<std::optional<std::string>> crs_read_reference(CrsReader& r);

// The typed step of the buffer types: the type check, then a body reader that
// reads its own blocks: body(reader, header).
template <class Body>
auto crs_expect_type(std::string_view name, Body&& body, CrsReader& r, const ResourceHeader& header)
    -> std::invoke_result_t<Body&, CrsReader&, const ResourceHeader&> {
    HM_CHECK(crs_check_type_named(header, name));
    return body(r, header);
}

}  // namespace hm::formats
