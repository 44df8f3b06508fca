// The entity windows of a game: selecting a building, field or citizen opens
// its window from the window description its template names, one page per
// slot; every update the pages follow the town; a click becomes a town
// command or a request to open another window; and windows close by their
// button, with their entity, or when the selection moves on.
//
// A window's dialog may also be closed by other means (the screen left, its
// dialogs cleared): every operation finds a window's dialog by its root first
// and leaves a window whose dialog is gone alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/entity_ui/page_ids.hpp"
#include "hm/app/ui/entity_ui/pages.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::app {

// What the page factory's constructors are given.
struct PageInputs {
    ui::UiContext& ui;
    const formats::ResourceIndex& resources;
    std::uint32_t id = 0;
    ui::NodeId node = 0;  // where the slot's element went, else the dialog root
    ui::NodeId root = 0;
    const std::optional<std::string>& argument;
    // The mods' resources in play (the town's); none where no town is given.
    const sim::SimResources* registry = nullptr;
};

// The page of a controller id; an id without a kind, or whose kind cannot be
// made from the dialog and the argument, gives an `Empty` page (with the
// warning "entity controller {:#x}: unknown").
EntityWindowPage create_entity_page(ui::UiContext& ui, const formats::ResourceIndex& resources, std::uint32_t id,
                                    ui::NodeId node, ui::NodeId root, const std::optional<std::string>& argument,
                                    const sim::SimResources* registry = nullptr);

// Opens the key's window unless it is open already, after closing the other
// windows that are not pinned (keeping their settings).
void open_entity_info(EntityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                      const formats::ResourceIndex& resources, const sim::SimState& sim, const EntityKey& key);

// Closes every window that is neither pinned nor the key's, keeping their
// settings; the others keep their order.
void close_other_entity_windows(EntityWindows& windows, const EntityKey& key, ui::UiContext& ui,
                                DialogStack& dialogs);

// Every window in list order: its page choice, then each page from the
// entity's data. `history` goes to the town hall's pages only.
void refresh_entity_windows(EntityWindows& windows, ui::UiContext& ui, const formats::ResourceIndex& resources,
                            const sim::SimState& sim, const ResourceLimits& limits, std::string_view town_name,
                            std::optional<TownHallHistory> history);

// What a click on `node` asks for: the first window (in list order) whose
// dialog holds the node, then its first page that answers. A citizen's
// window answers nothing.
std::optional<EntityWindowAction> entity_window_event(EntityWindows& windows, const ui::UiContext& ui,
                                                      const sim::SimState& sim, ui::NodeId node);

// The first window of the key, pinned or not, without keeping its settings.
bool close_entity_window(EntityWindows& windows, ui::UiContext& ui, DialogStack& dialogs, const EntityKey& key);

// The first window whose dialog holds the node, keeping its settings; its key.
std::optional<EntityKey> close_entity_window_at_node(EntityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                                                     ui::NodeId node);

// The first unpinned window of the key, keeping its settings.
bool close_unpinned_entity_window(EntityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                                  const EntityKey& key);

// Pins or unpins the window and shows it in its "checkPin" box, so that the
// box is ticked exactly while the window is pinned, whoever pinned it (the
// box, a drag by the title, a button that moved the selection).
void set_entity_window_pinned(EntityWindow& window, ui::UiContext& ui, bool pinned);

// The control where a placed entity's window takes the entity's name.
inline constexpr std::string_view kNameEdit = "editName";

// The name typed into a placed entity's window: its key and the text of its
// name edit; none for a citizen's window or one without a name edit.
std::optional<EntityRename> entity_window_rename(const EntityWindow& window, const ui::UiContext& ui);

// The player command an action is submitted as: `Town` for a command,
// `Upgrade` for an upgrade, `SetCategoryLimit` for a resource limit; none
// for the actions the screen serves itself (opening windows).
std::optional<sim::PlayerCommand> player_command_of(const EntityWindowAction& action);

// Whether the window shows a page of that kind.
template <class Page>
bool has_page(const EntityWindow& window) {
    for (const EntityWindowPage& page : window.pages)
        if (std::holds_alternative<Page>(page)) return true;
    return false;
}

}  // namespace hm::app
