// The descriptions of the town's goods that a window's pages show, read from
// the packages once per window: a page keeps its cache for as long as its
// window is open, so an update after the first reads no package entry.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hm/formats/economy/raw_material.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// The description of "{base}:rawmaterial" of a good's resource name; none
// when it is missing or does not parse.
std::optional<formats::RawMaterialDescription> read_raw_material(const formats::ResourceIndex& resources,
                                                                 std::string_view resource_name);

// Keyed by the good's resource name; a missing description is kept as
// missing, so it too is looked for only once.
struct RawMaterialCache {
    std::map<std::string, std::optional<formats::RawMaterialDescription>, std::less<>> entries;
};

// The cached description, read on the first ask; null when none.
const formats::RawMaterialDescription* cached_raw_material(RawMaterialCache& cache,
                                                           const formats::ResourceIndex& resources,
                                                           std::string_view resource_name);

// A good's name (its key in its string table) on a text or label node, and
// on a label node its icon when the description's image has it; an icon
// that is not found leaves the old one. The hidden flag is left alone.
void show_raw_material(ui::UiContext& ui, ui::NodeId label, const formats::RawMaterialDescription& description);

}  // namespace hm::app
