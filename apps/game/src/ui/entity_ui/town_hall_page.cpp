// The town hall's page in the entity windows.
#include "hm/app/ui/entity_ui/town_hall_page.hpp"

#include "hm/app/ui/entity_ui/windows.hpp"

namespace hm::app {

// Connects the town hall page to the entity windows: one function builds it, with an empty
// registry if none is given, one refreshes it once history is available, and one turns clicks into
// commands or into a request to open another entity.
TownHallPage town_hall_page_new(const PageInputs& in) {
    static const sim::SimResources kNoMods;
    return build_town_hall_page(in.ui, in.resources, in.registry != nullptr ? *in.registry : kNoMods, in.node);
}

void refresh_page(TownHallPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data) {
    if (data.history) town_hall_pages(page, ui, resources, data.sim, *data.history);
}

std::optional<EntityWindowAction> page_event(TownHallPage& page, const ui::UiContext& ui, const EntityPageData& data,
                                             ui::NodeId node) {
    if (!data.sim.town) return std::nullopt;
    // The spinner is tested first, and a click inside it ends here even without a command, so it
    // is not also tried as a go-to button.
    if (in_profession_spinner(page, ui, node)) {
        if (auto command = town_hall_spinner_command(page, ui, *data.sim.town, node))
            return entity_action::Command{std::move(*command)};
        return std::nullopt;
    }
    if (const auto entity = town_hall_goto(page, ui, *data.sim.town, node)) return entity_action::OpenEntity{*entity};
    return std::nullopt;
}

}  // namespace hm::app
