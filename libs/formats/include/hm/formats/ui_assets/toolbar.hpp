// Toolbar entries (icon, text, action, place among the entries, key) and the
// toolbar description of an entity template (icon, texts, build limit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct Toolbar {
    CrsReference string_table;
    CrsReference sheet;
    std::string text;    // tooltip key in string_table
    std::string sprite;  // icon in sheet
    std::uint32_t action = 0;
    CrsReference parent;           // the entry whose sub-menu holds this one; absent: top level
    CrsReference entity_template;  // the template the entry concerns
    std::uint32_t key_action = 0;
    bool shown = false;
    bool auto_key = false;
    std::uint32_t camera = 0;
    std::int32_t order = 0;  // ascending within a level
    bool operator==(const Toolbar&) const = default;
};

struct ToolbarDescription {
    CrsReference sheet;
    std::string sprite;
    CrsReference string_table;
    std::string title;
    std::string text_2;
    std::string tooltip;
    std::vector<std::string> names;
    std::uint32_t value_1 = 0;
    std::int32_t limit = 0;  // negative: no limit
    bool operator==(const ToolbarDescription&) const = default;
};

FormatResult<Toolbar> read_toolbar_body(CrsReader& r);
FormatResult<ToolbarDescription> read_toolbar_description_body(CrsReader& r);

// Whole files; the type checks read "expected Toolbar, found {:#010x}" and
// "expected ToolbarDescription, found {:#010x}".
FormatResult<Loaded<Toolbar>> read_toolbar_file(Bytes bytes);
FormatResult<Loaded<ToolbarDescription>> read_toolbar_description_file(Bytes bytes);
FormatResult<Toolbar> parse_toolbar(Bytes bytes);
FormatResult<ToolbarDescription> parse_toolbar_description(Bytes bytes);

}  // namespace hm::formats
