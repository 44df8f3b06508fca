// Entering a game.
#include "hm/app/gameplay/screen/enter.hpp"

#include <atomic>
#include <set>

#include "hm/app/game/context.hpp"
#include "hm/app/game/entry_loaders.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/hud/hud.hpp"
#include "hm/app/gameplay/network/network.hpp"
#include "hm/app/gameplay/network/turns.hpp"
#include "hm/app/gameplay/tutorial/tutorial.hpp"
#include "hm/app/hooks/rule_hooks.hpp"
#include "hm/app/loops/input.hpp"
#include "hm/app/ui/event_notify/event_notify.hpp"
#include "hm/app/platform/vanilla.hpp"
#include "hm/core/log.hpp"
#include "hm/core/version.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/driver/tools.hpp"
#include "hm/sim/persist/achievement_restore.hpp"
#include "hm/sim/persist/achievements.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

namespace {

// The toolbar's entries from the packages and its root panel with the
// player's keys; without a registry to list the entries it stays empty.
ToolbarState build_toolbar(LoopContext& ctx, DialogStack& stack) {
    if (!ctx.registry.registry) return {};
    ToolbarState toolbar =
        build_toolbar_contents(*ctx.resources, *ctx.registry.registry, default_input_bindings(), key_binding_name);
    set_toolbar_bindings(toolbar, ctx.ui(), stack, ctx.options.bindings);
    return toolbar;
}

// The achievements of the session: the data's definitions with a fresh
// tracker whose earlier unlocks come from the settings (none in a lockstep
// game, whose players must all track the same), and a loaded town's progress
// taken back from its save, with the tracker's turn, waits and done flags
// from the file's own record (the save keeps the goals' progress only).
void setup_achievements(GameScreen& screen, const formats::ResourceIndex& resources, const Settings& settings) {
    const sim::LoadedSave* town = screen.loaded_save && screen.sim.town ? &screen.loaded_save->state : nullptr;
    reset_achievements(AchievementArea{screen.sim.achievement_definitions, screen.sim.achievement_tracker}, resources,
                       town, settings, screen.lockstep.has_value());
    if (town && screen.loaded_save->continuity)
        sim::apply_achievement_continuity(screen.sim, *screen.loaded_save->continuity);
}

std::optional<AutosaveTimer> open_autosave(DialogStack& stack, ui::UiContext& ui, std::int32_t setting) {
    const AutosaveDialogOps ops{
        [&](std::string_view resource) -> std::optional<DialogNodeId> {
            const OpenResult r = open_dialog(stack, ui, resource);
            if (!r.opened) return std::nullopt;
            return stack.dialogs[r.index].root;
        },
        [&](DialogNodeId root, std::string_view name) { return ui::find_node_by_name(ui, root, name); },
        [&](DialogNodeId node, bool hidden) {
            if (!ui.nodes.contains(node)) return;
            if (hidden)
                ui.nodes[node].flags |= ui::kHidden;
            else
                ui.nodes[node].flags &= ~ui::kHidden;
        },
        [&](DialogNodeId node, float degrees) {
            if (ui.nodes.contains(node)) ui.nodes[node].rotation = degrees;
        }};
    return open_autosave_dialog(ops, setting);
}

void open_build_panel(GameScreen& screen, ui::UiContext& ui) {
    DialogStack& stack = *screen.dialog_stack;
    const OpenResult r = open_dialog(stack, ui, kBuildPanelDialog);
    if (!r.opened) return;
    const ui::NodeId root = stack.dialogs[r.index].root;
    if (auto logo = ui::find_node_by_name(ui, root, "imageLogo")) ui.nodes[*logo].flags |= ui::kHidden;
    if (auto text = ui::find_node_by_name(ui, root, "textBuild")) ui::set_node_text(ui, *text, "Multiplayer");
    screen.online->status_node = ui::find_node_by_name(ui, root, "textBuildNotice");
    screen.online->waiting_updates = 0;
    network_status_text(screen, ui, false);
}

}  // namespace

ScenarioSource game_scenario_source(const formats::ResourceIndex& resources) {
    ScenarioSource s;
    s.read_scenario_list = [&resources] { return read_scenario_list(resources); };
    // Each goal keeps the name of the list it came from as its reference.
    s.read_scenario_goals = [&resources](const std::vector<std::string>& names) {
        std::vector<std::optional<std::string>> wanted(names.begin(), names.end());
        const ScenarioGoalLists lists = load_goal_lists(wanted, resources);
        std::vector<ScenarioGoal> goals;
        for (std::size_t i = 0; i < lists.lists.size(); ++i)
            for (const formats::Goal& g : lists.lists[i]) goals.push_back(ScenarioGoal{lists.names[i], g});
        return goals;
    };
    // The save keeps the scenario's goal instance as its root object and
    // whether the scenario was done as its root flag; the goals are matched by
    // the names of their lists, as the save wrote them.
    s.read_goal_instances = [](const sim::LoadedSave& save, const std::vector<ScenarioGoal>& goals)
        -> std::optional<std::pair<std::vector<sim::GoalState>, bool>> {
        if (!save.root_object.index) return std::nullopt;
        std::vector<std::string> names;
        names.reserve(goals.size());
        for (const ScenarioGoal& g : goals) names.push_back(g.reference);
        auto states = sim::read_goal_instances(save, *save.root_object.index, names, goals.size());
        if (!states) return std::nullopt;
        return std::pair{std::move(*states), save.root_flag};
    };
    s.load_tutorial = [&resources](const std::string& name) { return load_tutorial(resources, name); };
    return s;
}

void enter_scenario(GameScreen& screen, const ScenarioSource& scenarios) {
    if (!screen.start.scenario) return;
    const std::vector<ScenarioEntry> list = scenarios.read_scenario_list();
    const std::uint64_t index = *screen.start.scenario;
    if (index >= list.size() || list[index].name.empty()) return;
    ScenarioState state;
    state.index = index;
    state.name = list[index].name;
    state.title_table = list[index].scenario.achievement.text_table;
    state.title_key = list[index].scenario.achievement.title;
    std::vector<std::string> goal_lists;
    for (const formats::CrsReference& ref : list[index].scenario.achievement.goals)
        if (ref) goal_lists.push_back(*ref);
    state.goals = scenarios.read_scenario_goals(goal_lists);
    std::optional<std::pair<std::vector<sim::GoalState>, bool>> saved;
    if (screen.loaded_save && !screen.from_scenario_save)
        saved = scenarios.read_goal_instances(screen.loaded_save->state, state.goals);
    if (saved && saved->first.size() == state.goals.size()) {
        state.states = std::move(saved->first);
        state.done = saved->second;
    } else {
        state.states.assign(state.goals.size(), sim::GoalState{});
        state.done = false;
    }
    std::optional<std::string> tutorial_resource;
    for (const ScenarioGoal& g : state.goals) {
        const auto* finish = std::get_if<formats::FinishTutorialGoal>(&g.goal.kind);
        if (finish != nullptr && finish->tutorial) {
            tutorial_resource = *finish->tutorial;
            break;
        }
    }
    screen.scenario = std::move(state);
    if (!tutorial_resource) return;
    if (!scenarios.load_tutorial(*tutorial_resource)) return;
    // A tutorial forbids saving and turns the disasters off.
    if (screen.sim.town) screen.sim.town->option_word |= kTutorialFlags;
    if (screen.sim.environment) screen.sim.environment->tornado_switch = -1;
    screen.tutorial = TutorialState{*tutorial_resource, 0, false};
}

void restart_tools(GameScreen& screen, const formats::ResourceIndex& resources) {
    std::vector<std::string> names = std::move(screen.tools_to_restart);
    screen.tools_to_restart.clear();
    // The list comes from a peer: at most one name per template, no repeats.
    const std::size_t limit = screen.sim.town ? screen.sim.town->templates.size() : 0;
    std::set<std::string> seen;
    std::size_t taken = 0;
    for (const std::string& name : names) {
        if (taken >= limit || !screen.sim.town) break;
        if (!seen.insert(name).second) continue;
        ++taken;
        auto tool = sim::start_tool(resources, screen.sim, name);
        if (!tool) break;  // a missing name stops the restarts
        sim::tool_map_put(screen.sim.tools, name, std::move(*tool));
    }
}

void start_recording_of(GameScreen& screen, bool vanilla) {
    if (vanilla || !screen.loaded_save || screen.replaying) return;
    auto recording = start_game_recording();
    if (!recording) return;
    screen.digest_interval = recording->digest_interval;
    screen.recording = std::move(*recording);
}

void enter_game_session_ui(GameScreen& screen, LoopContext& ctx) {
    enter_game_session_ui(screen, ctx, game_scenario_source(*ctx.resources));
}

void enter_game_session_ui(GameScreen& screen, LoopContext& ctx, const ScenarioSource& scenarios) {
    ui::UiContext& ui = ctx.ui();
    const formats::ResourceIndex& resources = *ctx.resources;
    // 1-5: the dialog stack with the toolbar, the ribbon and the autosave timer in it.
    DialogStack stack = new_dialog_state(ui);
    screen.toolbar = build_toolbar(ctx, stack);
    screen.event_popups = open_event_notify(ui, stack, screen.sim.event_log);
    screen.autosave = open_autosave(stack, ui, ctx.options.game.autosave_interval);
    screen.dialog_stack = std::move(stack);
    // 6-8.
    refresh_hud(screen, ctx);
    setup_achievements(screen, resources, ctx.options.store);
    install_rule_hooks(screen.sim);
    // 9-12.
    enter_scenario(screen, scenarios);
    show_tutorial_step(screen, ctx);
    if (screen.online && screen.dialog_stack) open_build_panel(screen, ui);
    restart_tools(screen, resources);
    start_recording_of(screen, vanilla_mode());
}

}  // namespace hm::app
