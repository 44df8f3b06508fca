// The dialog resource: a dialog's root element, its backdrop sprite, the
// element references replaced or left out while its tree is built, and its
// controller hosts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

struct ReferenceEntry {
    CrsReference replacement;  // absent: the named element is left out
    std::string name;          // object name of an element
    bool operator==(const ReferenceEntry&) const = default;
};

struct ControllerHostEntry {
    std::uint32_t controller = 0;
    CrsReference element;    // built inside the host as its last child
    CrsReference parameter;  // handed to the application with the host
    std::string host;        // object name of the host node; empty: the root
    bool operator==(const ControllerHostEntry&) const = default;
};

struct Dialog {
    std::uint32_t value_1 = 0;
    CrsReference root;  // absent: no tree is built
    CrsReference backdrop_sheet;
    std::string backdrop_sprite;
    std::uint32_t value_2 = 0;
    std::vector<ReferenceEntry> references;
    std::vector<CrsReference> reference_list_1;
    std::vector<ControllerHostEntry> hosts;
    std::vector<CrsReference> names;  // absent entries stay
    std::uint32_t value_3 = 0;
    bool operator==(const Dialog&) const = default;
};

FormatResult<Dialog> read_dialog_body(CrsReader& r);
// The typed root reader: the header's type id must be that of type_name
// ("expected {}, found type id {:#010x}"), then the one root block.
FormatResult<Dialog> read_dialog_root(std::string_view type_name, CrsReader& r, const ResourceHeader& header);
// The loader: the resource header, then read_dialog_root.
FormatResult<Loaded<Dialog>> load_dialog_resource(std::string_view type_name, CrsReader& r);

// Whole file; type_name is what the header's type id must match ("Dialog").
FormatResult<Loaded<Dialog>> read_dialog_file(Bytes bytes, std::string_view type_name);
FormatResult<Dialog> parse_dialog(Bytes bytes, std::string_view type_name);

}  // namespace hm::formats
