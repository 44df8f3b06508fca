// The headless string-table text source.
#include "hm/sim/base/text.hpp"

#include "hm/formats/crs/chain.hpp"

namespace hm::sim {

// Looks up texts by key or by position in string tables that are read from the package on first
// use. A failed read is cached as well, so a missing table is tried only once.
const SimStringTables::Entries* SimStringTables::load(std::string_view table) {
    auto it = tables_.find(std::string(table));
    if (it == tables_.end()) {
        std::optional<Entries> entries;
        if (auto bytes = formats::pkg_read_by_key(*resources_, table)) {
            if (auto parsed = formats::crs_parse_named_list(*bytes, "StringTable")) entries = std::move(parsed->entries);
        }
        it = tables_.emplace(std::string(table), std::move(entries)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// Without a table, or with one that cannot be read, the key itself is the text. A readable table
// that lacks the key gives an empty string.
std::string SimStringTables::text(std::optional<std::string_view> table, std::string_view key) {
    if (!table) return std::string(key);
    const Entries* entries = load(*table);
    if (entries == nullptr) return std::string(key);
    // Searching from the back makes the last entry win when a key occurs twice.
    for (auto it = entries->rbegin(); it != entries->rend(); ++it)
        if (it->first == key) return it->second;
    return {};
}

// The flag is true for an unreadable table or a negative index, but false for an index past the
// end, although the text is empty in both cases.
TextAt SimStringTables::text_at(std::string_view table, std::int32_t index) {
    const Entries* entries = load(table);
    if (entries == nullptr || index < 0) return TextAt{{}, true};
    const auto i = static_cast<std::size_t>(index);
    if (i < entries->size()) return TextAt{(*entries)[i].second, false};
    return TextAt{{}, false};
}

}  // namespace hm::sim
