// Counted lists: a count, then that many elements back to back. Nothing is
// reserved from the count, so a damaged count runs into Truncated, not into
// memory exhaustion.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

using CrsReference = std::optional<std::string>;

struct NamedReference {
    std::string name;
    CrsReference reference;
    bool operator==(const NamedReference&) const = default;
};
struct NamedWords {
    std::string name;
    std::array<std::uint32_t, 4> words{};
    bool operator==(const NamedWords&) const = default;
};
struct WordReference {
    std::uint32_t word = 0;
    CrsReference reference;
    bool operator==(const WordReference&) const = default;
};

// Reads n elements with elem(reader); the first failure ends the list.
template <class Elem>
auto crs_collect(CrsReader& r, std::uint64_t n, Elem&& elem)
    -> FormatResult<std::vector<typename std::invoke_result_t<Elem&, CrsReader&>::value_type>> {
    using T = typename std::invoke_result_t<Elem&, CrsReader&>::value_type;
    std::vector<T> out;
    for (std::uint64_t i = 0; i < n; ++i) {
        HM_TRY(T v, elem(r));
        out.push_back(std::move(v));
    }
    return out;
}

FormatResult<std::vector<CrsReference>> crs_read_reference_list(CrsReader& r);
FormatResult<std::vector<CrsReference>> crs_collect_references(CrsReader& r, std::uint32_t count);
FormatResult<std::vector<CrsReference>> crs_collect_references_i32(CrsReader& r, std::int32_t count);
// Absent references become the empty name.
FormatResult<std::vector<std::string>> crs_collect_optional_references(CrsReader& r, std::uint32_t count);
FormatResult<std::vector<std::string>> crs_collect_strings(CrsReader& r, std::uint32_t count);
FormatResult<std::vector<std::pair<std::string, std::string>>> crs_collect_string_pairs(CrsReader& r,
                                                                                       std::uint32_t count);
FormatResult<std::vector<NamedReference>> crs_collect_named_references(CrsReader& r, std::uint32_t count);
FormatResult<std::vector<NamedWords>> crs_collect_named_words(CrsReader& r, std::uint32_t count);
FormatResult<std::vector<WordReference>> crs_collect_word_references(CrsReader& r, std::uint32_t count);
// Signed count: 0 or less gives the empty list.
FormatResult<std::vector<std::uint32_t>> crs_read_u32_list(CrsReader& r, std::int32_t count);
FormatResult<std::vector<std::uint32_t>> crs_collect_u32s(CrsReader& r, std::uint32_t count);
FormatResult<std::vector<std::uint64_t>> crs_collect_u64s(CrsReader& r, std::uint32_t count);

// The reference of the first entry named exactly name; absent when that entry's
// reference is absent or nothing matches.
CrsReference find_named_reference(const std::vector<NamedReference>& list, std::string_view name);

}  // namespace hm::formats
