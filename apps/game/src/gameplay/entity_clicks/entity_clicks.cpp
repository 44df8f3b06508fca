// The entity windows' clicks, picks and renames as the game screen serves
// them.
#include "hm/app/gameplay/entity_clicks/entity_clicks.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/camera/camera.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/follow/follow.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/tools/pointer/pointer.hpp"
#include "hm/app/ui/building_ui/town.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/app/ui/town_hall_ui/graph.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/core/log.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {

namespace {

namespace ts = game::trade_setting;

// Clamps before narrowing, since a bare cast would wrap a large index onto a real row: 4294967297
// would become 1, while here it becomes 2147483647.
std::int32_t item_index(std::uint64_t item) { return static_cast<std::int32_t>(std::min<std::uint64_t>(item, INT32_MAX)); }

// A row of the table: `Page`'s list `List`, turned into a command by `Pick`.
template <class Page, std::optional<ui::NodeId> Page::*List,
          std::optional<game::Command> (*Pick)(const Page&, const EntityPageData&, std::uint64_t)>
constexpr ListPickRow list_pick_row() {
    return ListPickRow{
        [](const EntityWindowPage& page) -> std::optional<ui::NodeId> {
            // The list getter doubles as the type test: a page of another kind gives no list, and
            // in_list then turns the row down.
            const auto* p = std::get_if<Page>(&page);
            return p != nullptr ? p->*List : std::nullopt;
        },
        [](const EntityWindowPage& page, const EntityPageData& data, std::uint64_t item) {
            // std::get throws when the page holds another kind, so this may run only after the
            // row's list getter has given a list for the same page. page_list_pick keeps that
            // order.
            return Pick(std::get<Page>(page), data, item);
        }};
}

std::optional<game::Command> trade_mode(const TradePage&, const EntityPageData& data, std::uint64_t item) {
    // Without an entity the command has no target. The empty result is not an error:
    // page_list_pick goes on to the next row.
    if (!data.entity) return std::nullopt;
    return game::command::Trade{*data.entity, ts::Mode{item_index(item)}};
}

std::optional<game::Command> trade_order_state(const TradePage&, const EntityPageData& data, std::uint64_t item) {
    if (!data.entity) return std::nullopt;
    return game::command::Trade{*data.entity, ts::OrderState{item_index(item)}};
}

std::optional<game::Command> select_crop(const SelectResourcePage& page, const EntityPageData& data,
                                         std::uint64_t item) {
    // The item is a position in the page's own list, so it is checked against that list before it
    // is read: with three items, 0 to 2 pick a crop and 3 gives no command.
    if (!data.entity || item >= page.items.size()) return std::nullopt;
    return game::command::SetCrop{*data.entity, page.items[item]};
}

// Only while the entity's record is there: the page shows its recipes from it.
std::optional<game::Command> choose_recipe(const ConsumeProducePage&, const EntityPageData& data, std::uint64_t item) {
    if (!data.entity || !data.entity_record) return std::nullopt;
    return game::command::SetRecipe{*data.entity, item_index(item)};
}

// TradePage has two rows, one for each of its combos, so the page's type alone does not settle the
// command: the list that holds the clicked node does.
constexpr ListPickRow kListPickRows[] = {
    list_pick_row<TradePage, &TradePage::purchase_combo, trade_mode>(),
    list_pick_row<TradePage, &TradePage::order_combo, trade_order_state>(),
    list_pick_row<SelectResourcePage, &SelectResourcePage::select, select_crop>(),
    list_pick_row<ConsumeProducePage, &ConsumeProducePage::product_combo, choose_recipe>(),
};

bool shown(const ui::UiContext& ui, const EntityWindow& window) { return ui.nodes.contains(window.root); }

// Both ids are checked against the node tree before the ancestry test, because a window's root or
// the clicked node may already have been removed when a click is served.
bool click_window_holds(const ui::UiContext& ui, const EntityWindow& window, ui::NodeId node) {
    return shown(ui, window) && ui.nodes.contains(node) && ui::is_descendant_of(ui, window.root, node);
}

// A list that the page lacks, or whose node has gone, holds nothing. The clicked node itself is
// not checked here; the picks in this file find its window first, and that lookup checks it.
bool in_list(const ui::UiContext& ui, const std::optional<ui::NodeId>& list, ui::NodeId node) {
    return list && ui.nodes.contains(*list) && ui::is_descendant_of(ui, *list, node);
}

// The result points into the window list and is null when the node lies in no shown window. Use it
// before anything opens or closes a window.
EntityWindow* window_at(EntityWindows& windows, const ui::UiContext& ui, ui::NodeId node) {
    for (EntityWindow& w : windows.windows)
        if (click_window_holds(ui, w, node)) return &w;
    return nullptr;
}

const EntityWindow* window_at(const EntityWindows& windows, const ui::UiContext& ui, ui::NodeId node) {
    for (const EntityWindow& w : windows.windows)
        if (click_window_holds(ui, w, node)) return &w;
    return nullptr;
}

void pin_window_at(GameScreen& screen, ui::UiContext& ui, ui::NodeId node) {
    if (EntityWindow* w = window_at(screen.entity_windows, ui, node)) set_entity_window_pinned(*w, ui, true);
}

// Pins the clicked window, so that it stays when the selection moves away
// from its entity, then shows the other entity.
void show_from_window(GameScreen& screen, LoopContext& ctx, ui::NodeId node, const sim::PathTarget& target) {
    // Tested before the pin, so that without a world view the click changes neither the pin nor
    // the selection.
    if (!screen.world_view) return;
    pin_window_at(screen, ctx.ui(), node);
    select_and_show(screen, ctx, target);
}

void submit_some(GameScreen& screen, LoopContext& ctx, std::optional<sim::PlayerCommand> command) {
    // An empty optional is simply skipped, which lets answer_page_action pass on the conversion's
    // result untested. The result of the submission is dropped.
    if (command) (void)submit_player_command(screen, *ctx.resources, std::move(*command));
}

void answer_page_action(GameScreen& screen, LoopContext& ctx, ui::NodeId node, const EntityWindowAction& action) {
    // Overload resolution prefers the two exact handlers to the generic one, so an action type
    // added later falls into the generic branch and is treated as a command unless it gets a
    // handler of its own.
    std::visit(core::Overloaded{
                   [&](const entity_action::OpenCitizen& a) {
                       show_from_window(screen, ctx, node, sim::path_target::Citizen{a.citizen});
                   },
                   [&](const entity_action::OpenEntity& a) {
                       show_from_window(screen, ctx, node, sim::path_target::Placed{a.entity});
                   },
                   // A command, an upgrade and a resource limit go through the door.
                   [&](const auto&) { submit_some(screen, ctx, player_command_of(action)); },
               },
               action);
}

// The home of a citizen's window's citizen ("buttonHome"), or its second
// occupation when it has one, else its first ("buttonProfession").
std::optional<std::uint64_t> citizen_target(const game::Town& town, std::uint64_t citizen, bool home) {
    const auto& records = town.agents.citizen_records;
    // Records are indexed by citizen id, so an id past the end has no home or occupation to show.
    if (citizen >= records.size()) return std::nullopt;
    const game::CitizenRecord& r = records[citizen];
    if (home) return r.home;
    // School wins over workplace: with school 12 and workplace 7 the target is 12, with no school
    // it is 7, and with neither the result is empty and the button does nothing.
    return r.school ? r.school : r.workplace;
}

void close_button(GameScreen& screen, LoopContext& ctx, ui::NodeId node) {
    ui::UiContext& ui = ctx.ui();
    if (!screen.dialog_stack) return;
    (void)close_utility_window_at_node(screen.utility_windows, ui, *screen.dialog_stack, node);
    // The utility windows were tried just before, because both kinds share the button's name. The
    // key returned here belongs to the entity window that was closed, and is empty if the node was
    // in none.
    const auto key = close_entity_window_at_node(screen.entity_windows, ui, *screen.dialog_stack, node);
    // The selection goes only if it was the closed window's entity. Closing a pinned window of
    // another entity leaves the present selection alone.
    if (key && screen.selected_entity == key) screen.selected_entity.reset();
}

void centre_button(GameScreen& screen, LoopContext& ctx, ui::NodeId node) {
    if (!screen.sim.town) return;
    OrbitCamera* camera = steerable_camera(screen);
    const auto key = entity_window_key_at(screen.entity_windows, ctx.ui(), node);
    if (camera == nullptr || !key) return;
    // An entity without a focus point leaves the camera where it is. Only x and y are set, so the
    // rest of the camera's state is kept.
    if (const auto point = entity_focus_point(*screen.sim.town, path_target_of(*key))) {
        camera->x = point->first;
        camera->y = point->second;
    }
}

void citizen_button(GameScreen& screen, LoopContext& ctx, ui::NodeId node, bool home) {
    if (!screen.sim.town) return;
    const auto key = entity_window_key_at(screen.entity_windows, ctx.ui(), node);
    // These buttons mean something only for a citizen: a placed entity's id must not be used as an
    // index into the citizen records.
    if (!key || !key->citizen()) return;
    const auto target = citizen_target(*screen.sim.town, key->id, home);
    if (target) show_from_window(screen, ctx, node, sim::path_target::Placed{*target});
}

void follow_button(GameScreen& screen, LoopContext& ctx, ui::NodeId node) {
    if (!screen.sim.town) return;
    const EntityWindow* w = window_at(screen.entity_windows, ctx.ui(), node);
    // The window's root goes along with the citizen's id because follow_step compares it with the
    // open windows and ends the following once that window is gone.
    if (w == nullptr || !w->key.citizen()) return;
    (void)follow_citizen(screen, ctx.ui(), w->key.id, w->root);
}

void log_rename_refused(std::uint64_t entity, std::string_view why) {
    const auto& log = HM_LOGGER(kEntityClicksLog);
    HM_LOG(log, warn, "rename of entity {} refused: {}", entity, why);
}

}  // namespace

// Citizens and placed entities are numbered separately, so the kind must travel with the id:
// citizen 5 and placed entity 5 are different targets.
sim::PathTarget path_target_of(const EntityKey& key) {
    if (key.citizen()) return sim::path_target::Citizen{key.id};
    return sim::path_target::Placed{key.id};
}

// Gives a copy of the key, so the result stays usable after the window has been closed.
std::optional<EntityKey> entity_window_key_at(const EntityWindows& windows, const ui::UiContext& ui, ui::NodeId node) {
    const EntityWindow* w = window_at(windows, ui, node);
    return w != nullptr ? std::optional(w->key) : std::nullopt;
}

std::optional<ui::NodeId> entity_window_root_at(const EntityWindows& windows, const ui::UiContext& ui,
                                                ui::NodeId node) {
    const EntityWindow* w = window_at(windows, ui, node);
    return w != nullptr ? std::optional(w->root) : std::nullopt;
}

bool toggle_entity_window_pin(EntityWindows& windows, ui::UiContext& ui, ui::NodeId node) {
    EntityWindow* w = window_at(windows, ui, node);
    if (w == nullptr) return false;
    // The return value tells whether the node lay in a window, not whether that window is now
    // pinned.
    set_entity_window_pinned(*w, ui, !w->pinned);
    return true;
}

// Brings a page control into line with its check box. The tick is read here and not flipped, so it
// must already have its new value when this runs.
bool entity_window_check_page(EntityWindows& windows, ui::UiContext& ui, ui::NodeId node) {
    for (EntityWindow& w : windows.windows) {
        if (!click_window_holds(ui, w, node)) continue;
        for (const EntityWindowPage& page : w.pages) {
            const auto* toggle = std::get_if<PageTogglePage>(&page);
            // A toggle page whose nodes were not found is passed over, and the search goes on,
            // since another page of the window may own the check box.
            if (toggle == nullptr || !toggle->found || !toggle->pages) continue;
            if (!ui.nodes.contains(toggle->check) || !ui::is_descendant_of(ui, toggle->check, node)) continue;
            const auto* check = ui::control_as<ui::CheckControl>(ui.nodes[toggle->check]);
            if (ui.nodes.contains(*toggle->pages))
                if (auto* pages = ui::control_as<ui::PageControl>(ui.nodes[*toggle->pages]))
                    pages->current = check != nullptr && check->ticked ? static_cast<std::size_t>(kToggledPage) : 0;
            // The click counts as served even if the page control has gone, and
            // entity_window_click then looks no further.
            return true;
        }
    }
    return false;
}

std::optional<game::Command> page_list_pick(const EntityWindowPage& page, const ui::UiContext& ui,
                                            const EntityPageData& data, ui::NodeId node, std::uint64_t item) {
    for (const ListPickRow& row : kListPickRows) {
        if (!in_list(ui, row.list(page), node)) continue;
        // A matching list that yields no command does not end the search; the remaining rows are
        // still tried, and the result is empty if none answers.
        if (auto command = row.command(page, data, item)) return command;
    }
    return std::nullopt;
}

std::optional<game::Command> entity_window_list_pick(EntityWindows& windows, const ui::UiContext& ui,
                                                     const sim::SimState& sim, ui::NodeId node, std::uint64_t item) {
    const EntityWindow* w = window_at(windows, ui, node);
    // A citizen's id must stop here, because the line below would look it up as a placed entity's
    // id.
    if (w == nullptr || w->key.citizen()) return std::nullopt;
    // Gathered once for the whole window, so its pages are all judged against the same state of
    // the entity.
    const EntityPageData data = gather_entity_event_data(sim, w->key.id);
    for (const EntityWindowPage& page : w->pages)
        if (auto command = page_list_pick(page, ui, data, node, item)) return command;
    return std::nullopt;
}

// These picks change what the window shows and submit no command. True means that the node
// belonged to one of the town hall's lists.
bool town_hall_list_pick(EntityWindows& windows, ui::UiContext& ui, const TownHallHistory& history, ui::NodeId node) {
    EntityWindow* w = window_at(windows, ui, node);
    if (w == nullptr) return false;
    for (EntityWindowPage& page : w->pages) {
        auto* hall = std::get_if<TownHallPage>(&page);
        if (hall == nullptr) continue;
        if (in_list(ui, hall->time_combo, node) || in_list(ui, hall->graph_combo, node)) {
            static const HistorySeries kNoHistory;
            // The time and graph choices redraw the graph at once. Without a history an empty
            // series is drawn, so the pick is still answered.
            fill_town_graph(*hall, ui, history.history != nullptr ? history.history->series : kNoHistory, true);
            return true;
        }
        // For these lists the pick is only reported as served; nothing is refilled here.
        if (in_list(ui, hall->production_combo, node) || in_list(ui, hall->inventory_combo, node) ||
            in_list(ui, hall->sort_combo, node))
            return true;
    }
    return false;
}

void entity_window_click(GameScreen& screen, LoopContext& ctx, ui::NodeId node) {
    ui::UiContext& ui = ctx.ui();
    // A served check box ends the click. A page action further down does not: the button names are
    // still compared after it.
    if (entity_window_check_page(screen.entity_windows, ui, node)) return;
    if (screen.sim.town)
        if (const auto action = entity_window_event(screen.entity_windows, ui, screen.sim, node))
            answer_page_action(screen, ctx, node, *action);
    // Checked again because the page action may have opened or replaced windows, and the node may
    // have gone with them.
    if (!ui.nodes.contains(node)) return;
    // A copy rather than a reference, since a handler such as the close button can remove the node
    // that holds the name.
    const std::string name = ui.nodes[node].name;
    if (name == "checkPin") {
        (void)toggle_entity_window_pin(screen.entity_windows, ui, node);
    } else if (name == "buttonClose") {
        close_button(screen, ctx, node);
    } else if (name == "buttonFollow") {
        follow_button(screen, ctx, node);
    } else if (name == "buttonCenter") {
        centre_button(screen, ctx, node);
    } else if (name == "buttonHome" || name == "buttonProfession") {
        citizen_button(screen, ctx, node, name == "buttonHome");
    }
}

void select_and_show(GameScreen& screen, LoopContext& ctx, const sim::PathTarget& target) {
    if (screen.sim.town)
        if (OrbitCamera* camera = steerable_camera(screen))
            if (const auto point = entity_focus_point(*screen.sim.town, target)) {
                camera->x = point->first;
                camera->y = point->second;
            }
    // The selection is set even when the camera could not move, for want of a town, a steerable
    // camera or a focus point. The info window additionally needs the dialog stack.
    const EntityKey key = entity_key_of(target);
    screen.selected_entity = key;
    if (screen.dialog_stack)
        open_entity_info(screen.entity_windows, ctx.ui(), *screen.dialog_stack, *ctx.resources, screen.sim, key);
}

void commit_entity_renames(GameScreen& screen, const formats::ResourceIndex& resources, const ui::UiContext& ui,
                           bool with_open_windows) {
    // Taking the list empties it first, so a rename is tried once: a refused one is not repeated
    // in the next update, and without a town the names are dropped. The text still in open windows
    // is added only on request, as before a save, so that the save carries it.
    std::vector<EntityRename> renames = std::exchange(screen.entity_windows.pending_renames, {});
    if (with_open_windows)
        for (const EntityWindow& w : screen.entity_windows.windows)
            if (auto rename = entity_window_rename(w, ui)) renames.push_back(std::move(*rename));
    if (!screen.sim.town) return;
    for (EntityRename& r : renames) {
        const game::Town& town = *screen.sim.town;
        // The entity may have left the town since its name was typed. The size test comes before
        // the lookup that it guards.
        if (r.key.citizen() || r.key.id >= town.placed.size() || town.placed[r.key.id].alive == 0) continue;
        const auto it = town.entity_names.find(r.key.id);
        // An entity without a stored name counts as having an empty one, so an untouched field
        // sends no command: "Mill" over "Mill" is skipped, and so is an empty field over no entry.
        if (r.name == (it == town.entity_names.end() ? std::string() : it->second)) continue;
        if (auto refusal = sim::entity_name_refusal(r.name)) {
            log_rename_refused(r.key.id, *refusal);
            // One refused name does not hold up the others.
            continue;
        }
        (void)submit_player_command(screen, resources,
                                    sim::PlayerCommand{sim::player_command::RenameEntity{r.key.id, std::move(r.name)}});
    }
}

}  // namespace hm::app
