// Field lists of the right shape for things that a loaded save did not have:
// the defaults of a table, of an object type, and the selection of a
// template's entities by action word.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hm/formats/save_schema/schema.hpp"

namespace hm::formats {

// Appends the default entries of table at version: zeros, empty texts and
// lists, Ext 0xFFFFFFFF, Ptr none; a Block gets its descriptor's version and
// its own defaults at that version; Sub contents join in place; If contents
// join when a version condition holds (a Flag never holds here).
void schema_default_fields(FieldTable table, std::uint32_t version, Fields& out);

// The defaults of a registered type, built at version 0; none for an unknown
// name.
std::optional<Fields> schema_defaults_for_type(std::string_view type_name);
// The same by type id, built once per type and kept; null for an id outside
// the registry.
const Fields* schema_registered_defaults(std::uint32_t type_id);

// The words that entities_with_action selects by: "use", "build", "create".
enum class EntityAction : std::uint8_t { Use = 0, Build = 1, Create = 2 };

// The entries of a template's entity list whose text equals the action's word
// exactly, in list order; text(entry) gives an entry's text.
template <class Entries, class Text>
auto entities_with_action(const Entries& entries, EntityAction action, Text&& text) {
    using Entry = std::remove_cvref_t<decltype(*std::begin(entries))>;
    static constexpr std::string_view kWords[] = {"use", "build", "create"};
    const std::string_view word = kWords[static_cast<std::size_t>(action)];
    std::vector<const Entry*> out;
    for (const auto& entry : entries) {
        if (std::string_view(text(entry)) == word) out.push_back(&entry);
    }
    return out;
}

}  // namespace hm::formats
