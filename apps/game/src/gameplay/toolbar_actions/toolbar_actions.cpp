// The toolbar's actions carried out in the running game, its hot keys, tools
// started by name and the cost tooltip of its build buttons.
#include "hm/app/gameplay/toolbar_actions/toolbar_actions.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/entity_clicks/entity_clicks.hpp"
#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/ui/pause_menu/pause_menu.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/app/tools/placement/placement.hpp"
#include "hm/core/log.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/economy/site.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/layout/layout.hpp"

namespace hm::app {

// Without a town the window opens with no filters and a map size of 0.
void toggle_utility_window(GameScreen& screen, LoopContext& ctx, std::string_view name) {
    if (!screen.dialog_stack) return;
    std::optional<NotifyFilters> filters;
    std::uint32_t map_size = 0;
    if (screen.sim.town) {
        filters = screen.sim.event_log.notify;
        // A negative side is raised to 0 first, since the cast to unsigned would turn it into a
        // huge size.
        map_size = static_cast<std::uint32_t>(std::max(screen.sim.town->town_map.side(), 0));
    }
    open_utility_window(screen.utility_windows, ctx.ui(), *screen.dialog_stack, *ctx.resources, name, filters,
                        map_size, ctx.registry);
}

namespace {

// The action as a log line shows it: the variant's name, its payload in
// parentheses.
std::string action_text(const ToolbarAction& action) {
    using A = ToolbarAction;
    // The last branch takes whatever alternative is left and reads its index, so a new alternative
    // without that member fails to compile until it gets a branch. The {:?} format prints a target
    // quoted and escaped.
    return std::visit(
        [](const auto& a) -> std::string {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::Slower>) return "Slower";
            else if constexpr (std::is_same_v<T, A::Faster>) return "Faster";
            else if constexpr (std::is_same_v<T, A::Pause>) return "Pause";
            else if constexpr (std::is_same_v<T, A::Play>) return "Play";
            else if constexpr (std::is_same_v<T, A::Build>) return a.target ? fmt::format("Build({:?})", *a.target) : "Build";
            else if constexpr (std::is_same_v<T, A::Utility>) return fmt::format("Utility({:?})", a.target);
            else if constexpr (std::is_same_v<T, A::Options>) return "Options";
            else if constexpr (std::is_same_v<T, A::TownInfo>) return "TownInfo";
            else return fmt::format("Camera({})", a.index);
        },
        action.kind);
}

// Two separate switches: the node's own enabled state, and the input-off flag that the tutorial's
// dialog lock sets on whole subtrees.
bool takes_input(const ui::UiNode& node) { return node.enabled && (node.flags & ui::kInputOff) == 0; }

// The panel's entry with the hot key, walking nodes and keys side by side.
std::optional<ui::NodeId> entry_with_key(const std::optional<ToolbarPanel>& panel, std::int32_t action) {
    if (!panel) return std::nullopt;
    // The two lists are matched by index, so the shorter one bounds the walk. With a key used
    // twice, the earlier entry wins.
    const std::size_t n = std::min(panel->entry_nodes.size(), panel->hot_keys.size());
    for (std::size_t i = 0; i < n; ++i)
        if (panel->hot_keys[i].has && panel->hot_keys[i].action == action) return panel->entry_nodes[i].first;
    return std::nullopt;
}

// A description that is missing and one that does not parse both give nullopt.
std::optional<formats::BuildDescription> build_description(const formats::ResourceIndex& resources,
                                                           std::string_view target) {
    // Only the part before the first colon names the building: "a/b:resource" is cut to "a/b", and
    // ":build" is added after slashed_name. A target without a colon is used whole.
    std::string name = core::slashed_name(target.substr(0, target.find(':')));
    auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(name + ":build"));
    if (!bytes) return std::nullopt;
    auto parsed = formats::parse_build_description(*bytes);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// The entity that a town-info entry stands for: the first structure of the
// first such entry's target, as the entry's enabled state counts them.
std::optional<std::uint64_t> town_info_entity(const GameScreen& screen) {
    if (!screen.toolbar) return std::nullopt;
    // The first town-info entry with a template decides. If that template has no structure, the
    // empty result is returned and later entries are not tried.
    for (const ToolbarEntry& e : screen.toolbar->entries)
        if (e.record.action == kToolbarTownInfo && e.record.entity_template)
            return first_template_entity(screen, *e.record.entity_template);
    return std::nullopt;
}

}  // namespace

void game_open_pause_menu(GameScreen& screen, ui::UiContext& ui, AudioSystem& audio) {
    // A second call while the menu is open does nothing, so the open menu's state is not
    // overwritten.
    if (!screen.dialog_stack || screen.pause_menu) return;
    const bool goals_shown = screen.scenario && !screen.scenario->goals.empty();
    const std::uint32_t flags = screen.sim.town ? screen.sim.town->option_word : 0u;
    screen.pause_menu = open_pause_menu(ui, *screen.dialog_stack, audio, goals_shown, flags);
}

// Speed and pause changes go out as player commands and their outcomes are dropped, so they take
// the same path in a lockstep game as on one machine. Utility windows, the pause menu and the
// town's window act on this screen directly.
void toolbar_action(GameScreen& screen, LoopContext& ctx, const ToolbarAction& action) {
    using A = ToolbarAction;
    namespace pc = sim::player_command;
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, A::Slower>) {
                // Speed index 0 stays 0; subtracting first would give -1, which the cast turns
                // into 255.
                const auto slower = static_cast<std::uint8_t>(screen.speed_index == 0 ? 0 : screen.speed_index - 1);
                (void)submit_player_command(screen, *ctx.resources, sim::PlayerCommand{pc::SetSpeed{slower}});
            } else if constexpr (std::is_same_v<T, A::Faster>) {
                // The top index is 3: from 2 it goes to 3, and from 3 it stays there.
                const auto faster = static_cast<std::uint8_t>(std::min(screen.speed_index + 1, 3));
                (void)submit_player_command(screen, *ctx.resources, sim::PlayerCommand{pc::SetSpeed{faster}});
            } else if constexpr (std::is_same_v<T, A::Pause>) {
                (void)submit_player_command(screen, *ctx.resources, sim::PlayerCommand{pc::SetPaused{true}});
            } else if constexpr (std::is_same_v<T, A::Play>) {
                (void)submit_player_command(screen, *ctx.resources, sim::PlayerCommand{pc::SetPaused{false}});
            } else if constexpr (std::is_same_v<T, A::Build>) {
                // A build action without a target puts the current tool away.
                if (!a.target) {
                    cancel_tool(screen, ctx);
                    return;
                }
                // The tutorial's step wants one building: every build button starts it.
                if (screen.tutorial_tool_lock && !screen.tutorial_tool_lock->build_key.empty()) {
                    // Just the part after the colon changes: a key "x/farm:build" starts the tool
                    // "x/farm:resource". The button's own target is ignored.
                    const std::string& key = screen.tutorial_tool_lock->build_key;
                    start_tool_by_name(screen, ctx, fmt::format("{}:resource", key.substr(0, key.find(':'))));
                } else {
                    start_tool_by_name(screen, ctx, *a.target);
                }
            } else if constexpr (std::is_same_v<T, A::Utility>) {
                toggle_utility_window(screen, ctx, a.target);
            } else if constexpr (std::is_same_v<T, A::Options>) {
                // Unlike Cancel, whatever the camera does.
                if (screen.dialog_stack && !screen.pause_menu) game_open_pause_menu(screen, ctx.ui(), ctx.audio);
            } else if constexpr (std::is_same_v<T, A::TownInfo>) {
                // The town's own window: its entry's target, shown as a click on it would.
                if (const auto entity = town_info_entity(screen))
                    select_and_show(screen, ctx, sim::path_target::Placed{*entity});
            } else {
                const auto& log = HM_LOGGER(kInputLog);
                HM_LOG(log, info, "toolbar action not implemented yet: {}", action_text(action));
            }
        },
        action.kind);
}

// The usual form, which hands the outcome straight to choose_tool.
void start_tool_by_name(GameScreen& screen, LoopContext& ctx, std::string_view name) {
    start_tool_by_name(screen, ctx, name,
                       [](GameScreen& s, LoopContext& c, std::string_view n, CommandOutcome outcome) {
                           choose_tool(s, c, n, std::move(outcome));
                       });
}

// Submits the start command and lets `choose` deal with the outcome. The name is copied into the
// command, because a queued command can outlive the caller's view. When the command is queued,
// `choose` is not called at all: the tool arrives later through local_command_feedback, which uses
// choose_tool, so anything special in `choose` happens only for an immediate outcome.
void start_tool_by_name(GameScreen& screen, LoopContext& ctx, std::string_view name, const ChooseTool& choose) {
    CommandOutcome outcome =
        submit_player_command(screen, *ctx.resources, sim::PlayerCommand{sim::player_command::StartTool{std::string(name)}});
    // A lockstep game: the turn runner hands the tool over when the turn is applied.
    if (std::holds_alternative<Queued>(outcome)) return;
    choose(screen, ctx, name, std::move(outcome));
}

// There are three results: nullopt when no entry has the key, a hit without an action when the
// entry takes no input now, and otherwise a hit with whatever toolbar_event makes of it. The
// middle case lets the caller tell a blocked key from an unknown one.
std::optional<ToolbarHotKeyHit> toolbar_entry_for_action(ToolbarState& toolbar, ui::UiContext& ui,
                                                         DialogStack& dialogs, std::int32_t action) {
    // The open flyout is asked first, so its entry wins over one in the root panel with the same
    // key.
    std::optional<ui::NodeId> node = entry_with_key(toolbar.flyout, action);
    if (!node) node = entry_with_key(toolbar.root_panel, action);
    if (!node) return std::nullopt;
    if (!ui.nodes.contains(*node) || !takes_input(ui.nodes[*node])) return ToolbarHotKeyHit{*node, std::nullopt};
    // A key press has no click to flip the check mark, so it is flipped here, before toolbar_event
    // runs, and the event is worked out with the new state.
    if (auto* check = ui::control_as<ui::CheckControl>(ui.nodes[*node])) check->ticked = !check->ticked;
    return ToolbarHotKeyHit{*node, toolbar_event(toolbar, ui, dialogs, *node)};
}

void toolbar_hot_key(GameScreen& screen, LoopContext& ctx, std::int32_t action) {
    if (!screen.dialog_stack || !screen.toolbar) return;
    ui::UiContext& ui = ctx.ui();
    const auto hit = toolbar_entry_for_action(*screen.toolbar, ui, *screen.dialog_stack, action);
    // The node is looked up again because toolbar_event has run since the first test and may have
    // changed the toolbar. An entry that takes no input is not recorded as clicked.
    if (hit) {
        // A hot key counts as a click on its button for the tutorial's goals.
        if (screen.tutorial && ui.nodes.contains(hit->node) && takes_input(ui.nodes[hit->node]))
            screen.tutorial->clicked_nodes.push_back(hit->node);
        if (hit->action) toolbar_action(screen, ctx, *hit->action);
    }
    // The HUD is refreshed even when no entry has the key.
    refresh_hud(screen, ctx);
}

// Negative sizes count as 0. With the anchor at (100, 40) and a size of 200 by 60, the top would
// be -20 and becomes 0, which gives left 100, top 0, right 300, bottom 60. The tooltip then covers
// the anchor instead of being cut off.
ui::Rect tooltip_rect_above(std::int32_t anchor_x, std::int32_t anchor_y, std::int32_t width, std::int32_t height) {
    // Above the anchor, but never off the top of the screen: a tall tooltip
    // near the top would otherwise start at a negative row.
    const std::int64_t top = std::max<std::int64_t>(std::int64_t{anchor_y} - std::max(height, 0), 0);
    // Summed in 64 bits, since an anchor near the end of the 32-bit range plus a width would
    // overflow; the clamp brings the edges back into range.
    const std::int64_t right = std::int64_t{anchor_x} + std::max(width, 0);
    const std::int64_t bottom = top + std::max(height, 0);
    auto clamp = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    return ui::Rect{anchor_x, clamp(top), clamp(right), clamp(bottom)};
}

void refresh_pointer_tooltip(GameScreen& screen, const formats::ResourceIndex& resources, ui::UiContext& ui) {
    // The notice is taken out before any test, so each opened tooltip is handled once, even when
    // one of the returns below is reached.
    const std::optional<ui::TooltipOpened> notice = std::exchange(ui.tooltip_opened, std::nullopt);
    if (!notice) return;
    const auto& tags = notice->controllers;
    if (std::find(tags.begin(), tags.end(), kBuildTooltipTag) == tags.end()) return;
    if (!screen.toolbar) return;
    const auto tool = toolbar_entry_tool(*screen.toolbar, notice->target);
    if (!tool) return;
    // The tooltip's node may already be gone by the time the notice is read.
    if (!ui.nodes.contains(notice->root)) return;
    (void)fill_create_bar(ui, resources, notice->root, tool->second, build_description(resources, tool->first));
    // Only while the UI still shows that tooltip.
    if (!ui.tooltip || ui.tooltip->second != notice->root) return;
    // Filling the bar can change its size, so the tooltip is measured again first, and the
    // rectangle is then built from the new width and height.
    ui::next_layout_generation(ui);
    ui::measure_node(ui, notice->root);
    const ui::UiNode& root = ui.nodes[notice->root];
    ui::relayout_subtree(ui, notice->root, tooltip_rect_above(ui.pointer_x, ui.pointer_y, root.width, root.height));
}

}  // namespace hm::app
