// The parse chain that every compiled-resource type follows: file reader
// (outer frame), loader (header), typed reader (type check, root block), body.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

template <class T>
struct Loaded {
    std::vector<std::string> dependencies;
    T record;
};

namespace detail {
// Outer frame at offset 0; on success the reader's limit is 8 + S.
FormatResult<CrsBlockFrame> crs_open_file(CrsReader& r);
// After the loader: the unread-bytes and trailing-bytes checks.
FormatResult<void> crs_close_file(CrsReader& r, const CrsBlockFrame& frame);
}  // namespace detail

// The file reader: runs loader(reader) inside the outer frame of bytes.
template <class Loader>
auto crs_read_file(Bytes bytes, Loader&& loader) -> std::invoke_result_t<Loader&, CrsReader&> {
    CrsReader r(bytes);
    HM_TRY(const CrsBlockFrame frame, detail::crs_open_file(r));
    r.limit = frame.terminator;
    auto result = loader(r);
    r.limit = bytes.size();
    if (!result) return result;
    HM_CHECK(detail::crs_close_file(r, frame));
    return result;
}

// The loader of one resource: header fields, then typed(reader, header).
template <class Typed>
auto crs_load_resource(CrsReader& r, Typed&& typed)
    -> FormatResult<Loaded<typename std::invoke_result_t<Typed&, CrsReader&, const ResourceHeader&>::value_type>> {
    using T = typename std::invoke_result_t<Typed&, CrsReader&, const ResourceHeader&>::value_type;
    HM_TRY(ResourceHeader header, crs_read_header_fields(r));
    HM_TRY(T record, typed(r, header));
    return Loaded<T>{std::move(header.dependencies), std::move(record)};
}

// The typed reader: type check, then one root block around body(reader, version).
template <class Body>
auto crs_read_typed_root(CrsReader& r, const ResourceHeader& header, std::string_view type_name, Body&& body)
    -> std::invoke_result_t<Body&, CrsReader&, std::uint32_t> {
    HM_CHECK(crs_check_type(header, type_name));
    return crs_read_block(r, body);
}

// File reader with a typed reader of its own; keeps the dependency names.
template <class Typed>
auto crs_read_resource_file(Bytes bytes, Typed&& typed) {
    return crs_read_file(bytes, [&](CrsReader& r) { return crs_load_resource(r, typed); });
}

// A public parse function: the whole chain for one type, dependencies dropped.
template <class Body>
auto crs_parse_resource(Bytes bytes, std::string_view type_name, Body&& body)
    -> std::invoke_result_t<Body&, CrsReader&, std::uint32_t> {
    auto loaded = crs_read_resource_file(bytes, [&](CrsReader& r, const ResourceHeader& h) {
        return crs_read_typed_root(r, h, type_name, body);
    });
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(loaded->record);
}

// As crs_parse_resource, with a typed reader of the caller's (buffer types,
// types with their own type-check text or several root blocks).
template <class Typed>
auto crs_parse_resource_typed(Bytes bytes, Typed&& typed)
    -> std::invoke_result_t<Typed&, CrsReader&, const ResourceHeader&> {
    auto loaded = crs_read_resource_file(bytes, typed);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(loaded->record);
}

// (key, text) pairs in file order.
struct StringTable {
    std::vector<std::pair<std::string, std::string>> entries;
    bool operator==(const StringTable&) const = default;
};

// A string-table-shaped resource whose type name the caller gives; the type
// check reads "expected {}, found type id {}".
FormatResult<StringTable> crs_parse_named_list(Bytes bytes, std::string_view type_name);

}  // namespace hm::formats
