// Goods' descriptions for the pages, read once per window.
#include "hm/app/ui/building_ui/raw_materials.hpp"

#include "hm/app/ui/page_helpers/page_helpers.hpp"

namespace hm::app {

// A missing resource and one that does not parse both give an empty result, so callers need only
// one check.
std::optional<formats::RawMaterialDescription> read_raw_material(const formats::ResourceIndex& resources,
                                                                 std::string_view resource_name) {
    const auto bytes = read_sibling_resource(resources, resource_name, "rawmaterial");
    if (!bytes) return std::nullopt;
    auto parsed = formats::parse_raw_material_description(*bytes);
    if (!parsed) return std::nullopt;
    // The parse result is a different wrapper type, so the move takes the description out of it
    // without copying its strings.
    return std::move(*parsed);
}

// Stores failures too, as empty entries, so an unreadable good is tried once and then answers
// null. The pointer leads into the cache and must not outlive it.
const formats::RawMaterialDescription* cached_raw_material(RawMaterialCache& cache,
                                                           const formats::ResourceIndex& resources,
                                                           std::string_view resource_name) {
    auto it = cache.entries.find(resource_name);
    if (it == cache.entries.end())
        it = cache.entries.emplace(std::string(resource_name), read_raw_material(resources, resource_name)).first;
    return it->second ? &*it->second : nullptr;
}

// One name serves as both the sprite's name and the string table key. If no sprite is found the
// label keeps its icon, but its text is set all the same.
void show_raw_material(ui::UiContext& ui, ui::NodeId label, const formats::RawMaterialDescription& description) {
    if (!ui.nodes.contains(label)) return;
    if (description.image && !description.name.empty())
        if (const auto sprite = find_named_sprite(ui.resources, *description.image, description.name))
            if (auto* node = ui::node_as<ui::LabelNode>(ui.nodes[label])) node->icon = *sprite;
    ui::set_node_text(ui, label, ui::string_table_text(ui.resources, description.string_table, description.name));
}

}  // namespace hm::app
