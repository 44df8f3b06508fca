// Field readers and reader layers shared by the interface, tutorial and sound
// resources: word groups, string sets, u16 runs, the typed root block with the
// caller's type name, and the record-with-header result of the page readers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

// N consecutive 4-byte words; Truncated (wanted 4) at the first missing one.
template <std::size_t N>
FormatResult<std::array<std::uint32_t, N>> crs_read_words(CrsReader& r) {
    std::array<std::uint32_t, N> out{};
    for (auto& w : out) {
        HM_TRY(w, r.read_u32());
    }
    return out;
}

// A group of four signed 4-byte values (margins, glyph metrics, ...).
FormatResult<std::array<std::int32_t, 4>> crs_read_quad(CrsReader& r);
// A group of three signed 4-byte values.
FormatResult<std::array<std::int32_t, 3>> crs_read_triple(CrsReader& r);

// N strings one after the other; the first failing string ends the read.
template <std::size_t N>
FormatResult<std::array<std::string, N>> crs_read_string_set(CrsReader& r) {
    std::array<std::string, N> out;
    for (auto& s : out) {
        HM_TRY(s, crs_read_string(r));
    }
    return out;
}

// n little-endian u16 values, tested and read as one run of 2n bytes.
FormatResult<std::vector<std::uint16_t>> crs_read_u16_run(CrsReader& r, std::uint32_t n);

// A count (negative: "negative count {}"), then that many strings.
FormatResult<std::vector<std::string>> crs_read_string_list(CrsReader& r);

// The type check with the caller's type name ("expected {}, found type id
// {:#010x}"), then one root block whose version goes to body(reader, version).
template <class Body>
auto crs_read_typed_root_block(std::string_view name, const ResourceHeader& header, CrsReader& r, Body&& body)
    -> std::invoke_result_t<Body&, CrsReader&, std::uint32_t> {
    HM_CHECK(crs_check_type_named(header, name));
    return crs_read_block(r, body);
}

// The typed root reader of a type whose body does not depend on its block
// version, given the header's type id: "expected {}, found {:#010x}" for
// another type, then one root block around body(reader).
template <class Body>
auto crs_read_unversioned_root(CrsReader& r, std::uint32_t type_id, std::string_view type_name, Body&& body)
    -> std::invoke_result_t<Body&, CrsReader&> {
    ResourceHeader header;
    header.type_id = type_id;
    return crs_read_typed_root(r, header, type_name, [&](CrsReader& b, std::uint32_t) { return body(b); });
}

// The whole-file chain of a type whose body does not depend on its block
// version: the type check ("expected {}, found ..."), then one root block
// around body(reader); keeps the dependency names.
template <class Body>
auto crs_read_unversioned_file(Bytes bytes, std::string_view type_name, Body&& body) {
    return crs_read_resource_file(bytes, [&](CrsReader& r, const ResourceHeader& h) {
        return crs_read_typed_root(r, h, type_name, [&](CrsReader& b, std::uint32_t) { return body(b); });
    });
}

// What the readers that start at the resource header give: the header (type
// id, second word, dependency names) and the record.
template <class T>
struct WithHeader {
    ResourceHeader header;
    T record;
    bool operator==(const WithHeader&) const = default;
};

// The loader of the page readers: header fields, then root(reader) with no
// type check.
template <class Root>
auto crs_read_resource(CrsReader& r, Root&& root)
    -> FormatResult<WithHeader<typename std::invoke_result_t<Root&, CrsReader&>::value_type>> {
    using T = typename std::invoke_result_t<Root&, CrsReader&>::value_type;
    HM_TRY(ResourceHeader header, crs_read_header_fields(r));
    HM_TRY(T record, root(r));
    return WithHeader<T>{std::move(header), std::move(record)};
}

// Drops the dependency names of a whole-file result.
template <class T>
FormatResult<T> crs_drop_dependencies(FormatResult<Loaded<T>>&& loaded) {
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(loaded->record);
}

}  // namespace hm::formats
