// The pages of an entity window: one per slot of the entity's window
// description, of the kind that the slot's controller id chooses. A page
// kind is a record with its controls' node ids and what it keeps between
// updates; its behaviour is a pair of free functions found by overload:
//   void refresh_page(Kind&, ui::UiContext&, const formats::ResourceIndex&, const EntityPageData&);
//   std::optional<EntityWindowAction> page_event(const Kind& or Kind&, const ui::UiContext&,
//                                                const EntityPageData&, ui::NodeId);
// A kind without one of them is not refreshed, or answers no click. A new
// kind adds its header here and its record to the variant.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "hm/app/ui/building_ui/construction.hpp"
#include "hm/app/ui/building_ui/control.hpp"
#include "hm/app/ui/building_ui/production.hpp"
#include "hm/app/ui/entity_ui/building_pages.hpp"
#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/entity_ui/limit_page.hpp"
#include "hm/app/ui/entity_ui/people_pages.hpp"
#include "hm/app/ui/entity_ui/storage.hpp"
#include "hm/app/ui/entity_ui/town_hall_page.hpp"
#include "hm/app/ui/entity_ui/trade_page.hpp"
#include "hm/app/ui/select_resource_ui/select_resource.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// The page of a slot whose controller id makes no page: it keeps the slot's
// place and its id.
struct Empty {
    std::uint32_t id = 0;
};

// The icons of the children of "icons", each shown while its bit of the
// entity's status word is set: always when the show flag is set, otherwise
// only while the dialog shows its construction or removal page.
struct StatusIconPage {
    bool show = true;
    std::vector<ui::NodeId> icons;
};

// A check box that switches the dialog's "pages" between page 0 and page 4;
// it can be used only while one of the two shows.
struct PageTogglePage {
    bool found = false;
    ui::NodeId check = 0;
    std::optional<ui::NodeId> pages;
};

using EntityWindowPage =
    std::variant<Empty, CitizenPage, StoragePage, StorageCapacityPage, WorkPlacePage, ConstructionPage, StatusIconPage,
                 RemovalPage, ResourceLimitPage, ControlPage, ProductionPage, PageTogglePage, AttendancePage,
                 ConsumeProducePage, UpgradePage, NomadPage, ResidencePage, TownHallPage, TradePage,
                 SelectResourcePage>;

void refresh_page(StatusIconPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data);
void refresh_page(PageTogglePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data);

}  // namespace hm::app
