// The root step shared by the world and entity readers: the typed root (type
// check, then one root block whose version the body ignores) and the untyped
// root of the companion resources that are found by key, not by type.
#pragma once

#include <string_view>

#include "hm/formats/crs/chain.hpp"

namespace hm::formats {

template <class Body>
auto world_typed_root(CrsReader& r, const ResourceHeader& header, std::string_view type_name, Body&& body)
    -> std::invoke_result_t<Body&, CrsReader&> {
    return crs_read_typed_root(r, header, type_name, [&](CrsReader& b, std::uint32_t) { return body(b); });
}

template <class Body>
auto world_untyped_root(CrsReader& r, Body&& body) -> std::invoke_result_t<Body&, CrsReader&> {
    return crs_read_block(r, [&](CrsReader& b, std::uint32_t) { return body(b); });
}

// What a public parse function returns: the record without the header.
template <class T>
FormatResult<T> world_record(FormatResult<Loaded<T>> loaded) {
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(loaded->record);
}

}  // namespace hm::formats
