// The resource-limit page's binding and its click.
#include "hm/app/ui/entity_ui/limit_page.hpp"

#include <algorithm>

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/ui_assets/pages.hpp"

namespace hm::app {

ResourceLimitPage bind_resource_limit_page(const formats::ResourceIndex& resources, const ui::UiContext& ui,
                                           ui::NodeId node, const std::optional<std::string>& argument) {
    ResourceLimitPage page;
    if (ui.nodes.contains(node)) page.spinner = ui::find_node_by_name(ui, node, "editLimit");
    if (!argument) return page;
    if (const auto bytes = read_named_resource(resources, *argument))
        if (const auto got = formats::crs_read_file(*bytes, formats::read_count_resource))
            page.limit = formats::limit_slot_index(got->record);
    return page;
}

std::optional<EntityWindowAction> page_event(const ResourceLimitPage& page, const ui::UiContext& ui,
                                             const EntityPageData&, ui::NodeId node) {
    if (!page.spinner || !ui.nodes.contains(*page.spinner) || !ui.nodes.contains(node)) return std::nullopt;
    if (!ui::is_descendant_of(ui, *page.spinner, node)) return std::nullopt;
    const auto* spinner = ui::control_as<ui::SpinnerControl>(ui.nodes[*page.spinner]);
    if (!spinner) return std::nullopt;
    return entity_action::SetResourceLimit{static_cast<std::uint32_t>(page.limit),
                                           std::clamp(spinner->value, 0, kResourceLimitMax)};
}

}  // namespace hm::app
