// The town hall's page as one kind of the entity windows' pages: refreshed
// only when the game frame hands over the town's stock and history, and
// answering its profession spinners and goto buttons.
#pragma once

#include <optional>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/town_hall_ui/pages.hpp"

namespace hm::app {

struct PageInputs;

// The page factory's constructor of the kind, with the mods' registry.
TownHallPage town_hall_page_new(const PageInputs& in);


void refresh_page(TownHallPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data);
// A spinner change gives `SetCount`, a goto press `OpenEntity` of the next
// work place of the row's profession.
std::optional<EntityWindowAction> page_event(TownHallPage& page, const ui::UiContext& ui, const EntityPageData& data,
                                             ui::NodeId node);

}  // namespace hm::app
