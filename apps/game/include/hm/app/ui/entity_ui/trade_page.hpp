// The trading post's page as one kind of the entity windows' pages.
#pragma once

#include <optional>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/trade_ui/trade.hpp"

namespace hm::app {

// Refreshed only while the window's entity is in the town.
void refresh_page(TradePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data);
std::optional<EntityWindowAction> page_event(TradePage& page, const ui::UiContext& ui, const EntityPageData& data,
                                             ui::NodeId node);

}  // namespace hm::app
