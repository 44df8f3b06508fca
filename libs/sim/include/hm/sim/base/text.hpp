// Display texts as the simulation asks for them: by key or by index in a named
// string table. The caller of the steps supplies the source (the interface's
// resources in a window, SimStringTables without one).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hm/formats/pkg/index.hpp"

namespace hm::sim {

struct TextAt {
    std::string text;
    bool missing = false;  // the table could not be loaded, or the index was negative
    bool operator==(const TextAt&) const = default;
};

class TextLookup {
public:
    virtual ~TextLookup() = default;
    // The text of `key` in `table`; without a table the key itself.
    virtual std::string text(std::optional<std::string_view> table, std::string_view key) = 0;
    virtual TextAt text_at(std::string_view table, std::int32_t index) = 0;
};

// The text at an index, empty when there is none.
inline std::string text_at(TextLookup& texts, std::string_view table, std::int32_t index) {
    return texts.text_at(table, index).text;
}

// Reads string tables straight from the packages, each at most once.
class SimStringTables final : public TextLookup {
public:
    explicit SimStringTables(const formats::ResourceIndex& resources) : resources_(&resources) {}

    // A table that cannot be loaded gives the key itself; a key that the table
    // lacks gives an empty text; a repeated key gives its later entry.
    std::string text(std::optional<std::string_view> table, std::string_view key) override;
    // Negative index or unloadable table: empty and missing; an index past the
    // end: empty, not missing.
    TextAt text_at(std::string_view table, std::int32_t index) override;

    // How many tables were read from the packages (one per name, loaded or not).
    std::size_t reads() const { return tables_.size(); }

private:
    using Entries = std::vector<std::pair<std::string, std::string>>;
    const Entries* load(std::string_view table);

    const formats::ResourceIndex* resources_;
    // Lookups only; a failed load is kept as none so it is not tried again.
    std::unordered_map<std::string, std::optional<Entries>> tables_;
};

}  // namespace hm::sim
