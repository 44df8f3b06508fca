// The trading post's page in the entity windows.
#include "hm/app/ui/entity_ui/trade_page.hpp"

namespace hm::app {

// Passes refreshes and clicks on to the trading post's own functions when the window's data names
// an entity, and wraps the command a click may give as a window action; without an entity both do
// nothing.
void refresh_page(TradePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data) {
    if (data.entity) trade_ui_refresh(page, ui, resources, data.sim, *data.entity);
}

std::optional<EntityWindowAction> page_event(TradePage& page, const ui::UiContext& ui, const EntityPageData& data,
                                             ui::NodeId node) {
    if (!data.entity) return std::nullopt;
    if (auto command = trade_page_event(page, ui, node, *data.entity)) return entity_action::Command{std::move(*command)};
    return std::nullopt;
}

}  // namespace hm::app
