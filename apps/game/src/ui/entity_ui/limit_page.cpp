// The resource-limit page's refresh and its click, through the limit editor.
#include "hm/app/ui/entity_ui/limit_page.hpp"

namespace hm::app {

// Connects the resource limit page to the shared limit editor: refreshes hand it the limits from
// the page data, and a click it recognises becomes a SetResourceLimit action.
void refresh_resource_limit(ResourceLimitPage& page, ui::UiContext& ui, const ResourceLimits& limits) {
    refresh_limit_editor(page.editor, ui, limits);
}

void refresh_page(ResourceLimitPage& page, ui::UiContext& ui, const formats::ResourceIndex&,
                  const EntityPageData& data) {
    refresh_resource_limit(page, ui, data.resource_limits);
}

std::optional<EntityWindowAction> page_event(const ResourceLimitPage& page, const ui::UiContext& ui,
                                             const EntityPageData&, ui::NodeId node) {
    const auto click = limit_editor_click(page.editor, ui, node);
    // A node that the editor does not recognise gives no action.
    if (!click) return std::nullopt;
    return entity_action::SetResourceLimit{click->first, click->second};
}

}  // namespace hm::app
