// What the game screen does with clicks in the entity windows beyond what
// their pages answer themselves: list picks that become town commands, the
// buttons that move the selection and the camera to a citizen's home or
// work place, the windows' own pin, close, follow and centre buttons, and the
// names typed into the windows, committed as rename commands.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/game/model/command.hpp"
#include "hm/sim/player_command.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::formats {
class ResourceIndex;
}  // namespace hm::formats

namespace hm::app {

struct GameScreen;
struct LoopContext;

inline constexpr std::string_view kEntityClicksLog = "hollenmark::gameplay::entity_clicks";

// The lookups over the window list use the first window, in list order,
// whose dialog root is the node or an ancestor of it (and whose dialog is
// still shown).

// That window's entity, or none.
std::optional<EntityKey> entity_window_key_at(const EntityWindows& windows, const ui::UiContext& ui, ui::NodeId node);
// That window's dialog root, or none.
std::optional<ui::NodeId> entity_window_root_at(const EntityWindows& windows, const ui::UiContext& ui,
                                                ui::NodeId node);
// Flips that window's pin; false when no window holds the node.
bool toggle_entity_window_pin(EntityWindows& windows, ui::UiContext& ui, ui::NodeId node);
// A click on (or below) the check box that a found page toggle binds: the
// window's "pages" shows page 4 while the box is checked and page 0 when it
// is not. True when the click was the toggle's.
bool entity_window_check_page(EntityWindows& windows, ui::UiContext& ui, ui::NodeId node);

// One rule of the list picks: a page kind's list (a pick on it or below it
// counts) and the town command that picking an item of it becomes (none:
// the pick is not the rule's). `list` answers none for a page of another
// kind or one without that list. A page kind whose picks become commands
// adds its rows to the table in entity_clicks.cpp.
struct ListPickRow {
    std::optional<ui::NodeId> (*list)(const EntityWindowPage& page);
    std::optional<game::Command> (*command)(const EntityWindowPage& page, const EntityPageData& data,
                                            std::uint64_t item);
};

// The first row, in table order, whose list holds the node and that gives a
// command for this page; none when no row does.
std::optional<game::Command> page_list_pick(const EntityWindowPage& page, const ui::UiContext& ui,
                                            const EntityPageData& data, ui::NodeId node, std::uint64_t item);

// A pick of `item` in a list of a placed entity's window: its pages in
// order, each by page_list_pick with the entity's click data, the first
// command wins. None for a citizen's window, a node in no window, or a pick
// no page turns into a command. The caller submits it as `Town`.
std::optional<game::Command> entity_window_list_pick(EntityWindows& windows, const ui::UiContext& ui,
                                                     const sim::SimState& sim, ui::NodeId node, std::uint64_t item);

// A pick in a town hall page's lists: one of its two series lists redraws
// the statistics graph at once from `history`; its three other lists are
// taken up by the next refresh. True when a town hall page of the window
// holding the node took the pick.
bool town_hall_list_pick(EntityWindows& windows, ui::UiContext& ui, const TownHallHistory& history, ui::NodeId node);

// A click or value drag that no other window of the game took: the page
// toggle, then what the pages answer (commands submitted, windows of other
// entities shown with the clicked window pinned first, limits submitted),
// then the clicked control's own name: "checkPin", "buttonClose",
// "buttonFollow", "buttonCenter", "buttonHome" and "buttonProfession".
void entity_window_click(GameScreen& screen, LoopContext& ctx, ui::NodeId node);

// Shows an entity: the camera's focus moves to it (unless the camera follows
// its raised target), it becomes the selection, and its window opens.
void select_and_show(GameScreen& screen, LoopContext& ctx, const sim::PathTarget& target);

// Submits the renames typed into the windows: the pending ones left by
// closed windows and, with `with_open_windows`, the texts of the open
// windows' name edits (which stay open), in that order. Without a town they
// are dropped; a rename of an entity the town lacks, or one that gives the
// entity the name it has, is dropped too. Each other one goes through the
// screen's one door as `RenameEntity`.
void commit_entity_renames(GameScreen& screen, const formats::ResourceIndex& resources, const ui::UiContext& ui,
                           bool with_open_windows);

// The target of a key (entity_key_of of the pointer module is the other way).
sim::PathTarget path_target_of(const EntityKey& key);

}  // namespace hm::app
