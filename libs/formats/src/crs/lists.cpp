/*
 * Decodes counted lists of references, strings and small records from a CrsReader. The work sits
 * in crs_collect, which gets the count and a callback for one element, so the functions differ
 * mainly in that callback. Unsigned counts are passed straight on, signed ones are screened first,
 * and crs_read_reference_list takes its count from the stream itself. find_named_reference reads
 * nothing and searches a list that is already decoded.
 */
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

// A negative count in the stream is an error here, because crs_read_count refuses it;
// crs_collect_references_i32 takes the same value as an empty list.
FormatResult<std::vector<CrsReference>> crs_read_reference_list(CrsReader& r) {
    HM_TRY(const std::uint32_t count, crs_read_count(r));
    return crs_collect_references(r, count);
}

FormatResult<std::vector<CrsReference>> crs_collect_references(CrsReader& r, std::uint32_t count) {
    return crs_collect(r, count, crs_read_reference);
}

FormatResult<std::vector<CrsReference>> crs_collect_references_i32(CrsReader& r, std::int32_t count) {
    // Must come before the cast, which would turn -1 into a count of 4294967295.
    if (count <= 0) return std::vector<CrsReference>{};
    return crs_collect_references(r, static_cast<std::uint32_t>(count));
}

FormatResult<std::vector<std::string>> crs_collect_optional_references(CrsReader& r, std::uint32_t count) {
    return crs_collect(r, count, [](CrsReader& c) -> FormatResult<std::string> {
        HM_TRY(CrsReference ref, crs_read_reference(c));
        // An absent reference becomes an empty string, so the result keeps one entry per element
        // and positions still match.
        return ref ? std::move(*ref) : std::string{};
    });
}

FormatResult<std::vector<std::string>> crs_collect_strings(CrsReader& r, std::uint32_t count) {
    return crs_collect(r, count, crs_read_string);
}

FormatResult<std::vector<std::pair<std::string, std::string>>> crs_collect_string_pairs(CrsReader& r,
                                                                                       std::uint32_t count) {
    return crs_collect(r, count, [](CrsReader& c) -> FormatResult<std::pair<std::string, std::string>> {
        // Two separate statements fix the order: the key lies before its text in the stream.
        HM_TRY(std::string key, crs_read_string(c));
        HM_TRY(std::string text, crs_read_string(c));
        return std::pair{std::move(key), std::move(text)};
    });
}

FormatResult<std::vector<NamedReference>> crs_collect_named_references(CrsReader& r, std::uint32_t count) {
    return crs_collect(r, count, [](CrsReader& c) -> FormatResult<NamedReference> {
        NamedReference e;
        HM_TRY(e.name, crs_read_string(c));
        HM_TRY(e.reference, crs_read_reference(c));
        return e;
    });
}

FormatResult<std::vector<NamedWords>> crs_collect_named_words(CrsReader& r, std::uint32_t count) {
    return crs_collect(r, count, [](CrsReader& c) -> FormatResult<NamedWords> {
        NamedWords e;
        HM_TRY(e.name, crs_read_string(c));
        // No word count is read; the size of e.words alone sets how many u32 values one element
        // takes up.
        for (auto& w : e.words) {
            HM_TRY(w, c.read_u32());
        }
        return e;
    });
}

FormatResult<std::vector<WordReference>> crs_collect_word_references(CrsReader& r, std::uint32_t count) {
    return crs_collect(r, count, [](CrsReader& c) -> FormatResult<WordReference> {
        WordReference e;
        HM_TRY(e.word, c.read_u32());
        HM_TRY(e.reference, crs_read_reference(c));
        return e;
    });
}

FormatResult<std::vector<std::uint32_t>> crs_read_u32_list(CrsReader& r, std::int32_t count) {
    if (count <= 0) return std::vector<std::uint32_t>{};
    return crs_collect_u32s(r, static_cast<std::uint32_t>(count));
}

FormatResult<std::vector<std::uint32_t>> crs_collect_u32s(CrsReader& r, std::uint32_t count) {
    return crs_collect(r, count, [](CrsReader& c) { return c.read_u32(); });
}

FormatResult<std::vector<std::uint64_t>> crs_collect_u64s(CrsReader& r, std::uint32_t count) {
    return crs_collect(r, count, [](CrsReader& c) { return c.read_u64(); });
}

// With duplicate names the first entry wins. A nullopt result means either that no entry has the
// name or that the matching entry's own reference is absent.
CrsReference find_named_reference(const std::vector<NamedReference>& list, std::string_view name) {
    for (const auto& e : list) {
        if (e.name == name) return e.reference;
    }
    return std::nullopt;
}

}  // namespace hm::formats
