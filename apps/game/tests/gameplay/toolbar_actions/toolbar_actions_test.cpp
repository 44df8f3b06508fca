// The toolbar's actions in a running game: the speed and pause commands, the
// tutorial's forced build, the actions that only log, the hot keys of
// enabled and disabled buttons, tools started in a lockstep game, where
// the build tooltip stands and what the demo's build tooltips list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../game_support.hpp"
#include "hm/app/gameplay/toolbar_actions/toolbar_actions.hpp"
#include "hm/app/loops/input.hpp"
#include "hm/app/ui/toolbar/toolbar.hpp"
#include "hm/formats/datagen/game_ui_builders.hpp"
#include "hm/ui/dialog/dialog.hpp"
#include "hm/session/lockstep.hpp"
#include "hm/session/recording.hpp"
#include "hm/audio/scene.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app::toolbar_action_tests {
namespace {

using namespace game_support;
using A = ToolbarAction;

// The state shared by the toolbar tests: a demo app, a game without a town, and a recorder that
// keeps the commands an action issues. Members are initialised in the order they are declared, so
// app has to stay above ctx, which is built from it.
struct Rig {
    AppContext app = demo_context();
    LoopContext ctx = loop_context(app);
    std::unique_ptr<GameScreen> screen = game_screen_new(sim::new_game_params_default());
    std::shared_ptr<std::string> recorded = std::make_shared<std::string>();

    Rig() {
        screen->dialog_stack = new_dialog_state(app.ui);
        record_into(*screen, recorded, 0);
    }
    // The names of the StartTool commands recorded so far.
    std::vector<std::string> started_tools() {
        // Decodes the whole recording anew on each call. Entries that are not commands, and
        // commands other than StartTool, are passed over.
        std::vector<std::string> out;
        for (const session::Entry& e : entries_of(*recorded))
            if (const auto* c = std::get_if<session::entry::Command>(&e))
                if (const auto* s = std::get_if<sim::player_command::StartTool>(&c->command)) out.push_back(s->template_path);
        return out;
    }
};

// Both ends of the range hold: Faster at index 3 stays at 3 and Slower at 0 stays at 0. The index
// is an unsigned byte, so a step below 0 without the check would wrap to 255. Pause and Play leave
// the index as it was.
TEST(ToolbarAction, SpeedAndPauseStayInTheirRange) {
    struct Case {
        A action;
        std::uint8_t speed_before;
        bool paused_before;
        std::uint8_t speed_after;
        bool paused_after;
    };
    const Case cases[] = {
        {A{A::Faster{}}, 3, false, 3, false}, {A{A::Faster{}}, 1, false, 2, false}, {A{A::Slower{}}, 0, false, 0, false},
        {A{A::Slower{}}, 2, false, 1, false}, {A{A::Pause{}}, 1, false, 1, true},   {A{A::Play{}}, 1, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.action.kind.index() << " at " << int(c.speed_before));
        Rig rig;
        rig.screen->speed_index = c.speed_before;
        rig.screen->paused = c.paused_before;
        toolbar_action(*rig.screen, rig.ctx, c.action);
        EXPECT_EQ(rig.screen->speed_index, c.speed_after);
        EXPECT_EQ(rig.screen->paused, c.paused_after);
    }
}

// The lock's key replaces the button's only when it is set and not empty. Its part after the colon
// gives way to ":resource": a House key ending in ":build" and one with no ending both start the
// same ":resource" tool, whichever building the button names.
TEST(ToolbarAction, ATutorialThatKeepsATemplateMakesEveryBuildStartIt) {
    struct Case {
        std::optional<std::string> build_key;
        std::string button;
        std::string started;
    };
    const Case cases[] = {
        {std::nullopt, "Template\\Road.rsc:resource", "Template\\Road.rsc:resource"},
        {"", "Template\\Road.rsc:resource", "Template\\Road.rsc:resource"},
        {"Template\\House.rsc:build", "Template\\Road.rsc:resource", "Template\\House.rsc:resource"},
        {"Template\\House.rsc", "Template\\Well.rsc", "Template\\House.rsc:resource"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build_key.value_or("no tutorial"));
        Rig rig;
        // An empty key still makes a lock here; that case shows that a lock without a template
        // leaves the button's own one in force.
        if (c.build_key) rig.screen->tutorial_tool_lock = PlayerRestriction{*c.build_key, {}, {}, {}};
        toolbar_action(*rig.screen, rig.ctx, A{A::Build{c.button}});
        EXPECT_EQ(rig.started_tools(), std::vector<std::string>{c.started});
    }
}

// A camera button only logs; the town button opens its target's window
// (the boot capture's first hour clicks it), so without a town it does
// nothing and says nothing.
TEST(ToolbarAction, CameraOnlyLogsAndTownInfoWithoutATownDoesNothing) {
    struct Case {
        A action;
        std::string line;  // empty: no line
    };
    const Case cases[] = {{A{A::TownInfo{}}, ""},
                          {A{A::Camera{2}}, "info toolbar action not implemented yet: Camera(2)"}};
    for (const Case& c : cases) {
        Rig rig;
        testkit::LogCapture log(kInputLog);
        toolbar_action(*rig.screen, rig.ctx, c.action);
        // An empty text is found in any string, so the silent case cannot search for its line and
        // looks for the phrase "not implemented" instead.
        if (c.line.empty()) EXPECT_EQ(log.text().find("not implemented"), std::string::npos) << log.text();
        else EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
        EXPECT_TRUE(rig.started_tools().empty());
        EXPECT_FALSE(rig.screen->pause_menu);
        EXPECT_FALSE(rig.screen->selected_entity);
        EXPECT_EQ(rig.screen->speed_index, 0);
    }
}

TEST(ToolbarAction, OptionsOpensThePauseMenuOnce) {
    Rig rig;
    rig.app.audio.scene = audio::audio_scene_new();
    toolbar_action(*rig.screen, rig.ctx, A{A::Options{}});
    ASSERT_TRUE(rig.screen->pause_menu);
    // Copied by value before the second press, so the comparison below is with the first menu and
    // not with itself.
    const ui::NodeId root = *rig.screen->pause_menu;
    toolbar_action(*rig.screen, rig.ctx, A{A::Options{}});
    EXPECT_EQ(rig.screen->pause_menu, root);
    EXPECT_EQ(rig.screen->dialog_stack->modal_roots.size(), 1u);
}

// A root panel with two entries: "slower" on Toolbar0 (24) and a check
// "pause" on Toolbar1 (25); and a flyout whose entry "faster" also claims
// Toolbar0.
struct HotKeyRig : Rig {
    ui::NodeId slower = 0, pause = 0, faster = 0;

    explicit HotKeyRig(bool with_flyout) {
        auto entry = [](std::uint32_t action) {
            ToolbarEntry e;
            e.record.action = action;
            return e;
        };
        ToolbarState toolbar;
        // The positions matter: the second member of an entry_nodes pair is an index into this
        // list, 0 for slower, 1 for pause and 2 for faster.
        toolbar.entries = {entry(kToolbarSlower), entry(kToolbarPause), entry(kToolbarFaster)};
        auto node = [&](ui::NodeKind kind) { return ui::push_node(app.ui, ui::make_node(std::move(kind))); };
        slower = node(ui::GroupNode{});
        pause = node(ui::ControlNode{ui::CheckControl{std::nullopt, node(ui::GroupNode{}), false}});
        faster = node(ui::GroupNode{});
        ToolbarPanel root;
        root.entry_nodes = {{slower, 0}, {pause, 1}};
        // Runs in step with entry_nodes: key i belongs to entry i, so 24 is slower and 25 is
        // pause.
        root.hot_keys = {{true, 24}, {true, 25}};
        toolbar.root_panel = root;
        if (with_flyout) {
            ToolbarPanel flyout;
            flyout.entry_nodes = {{faster, 2}};
            flyout.hot_keys = {{true, 24}};
            toolbar.flyout = flyout;
        }
        screen->toolbar = std::move(toolbar);
        // Without a tutorial there would be no clicked_nodes to count the presses in.
        screen->tutorial = TutorialState{};
        // Away from both ends of the range, so slower gives 1, faster gives 3 and a press that
        // does nothing leaves 2.
        screen->speed_index = 2;
    }
};

// Key 24 is claimed twice when the flyout is open: the flyout's faster wins and the speed goes
// from 2 to 3, not to 1. Disabled and input off are separate states, and either one stops both the
// action and the tutorial's note of the click.
TEST(ToolbarHotKey, TheFlyoutAnswersFirstAndADisabledButtonNeitherActsNorCounts) {
    struct Case {
        const char* name;
        bool flyout;
        std::int32_t key;
        bool disable, input_off;
        std::uint8_t speed;
        bool paused, counted, ticked;
    };
    const Case cases[] = {
        {"root entry", false, 24, false, false, 1, false, true, false},
        {"flyout first", true, 24, false, false, 3, false, true, false},
        {"check toggled", false, 25, false, false, 2, true, true, true},
        {"disabled", false, 25, true, false, 2, false, false, false},
        {"input off", false, 24, false, true, 2, false, false, false},
        {"no entry", false, 30, false, false, 2, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HotKeyRig rig(c.flyout);
        for (const ui::NodeId n : {rig.slower, rig.pause}) {
            rig.app.ui.nodes[n].enabled = !c.disable;
            if (c.input_off) rig.app.ui.nodes[n].flags |= ui::kInputOff;
        }
        toolbar_hot_key(*rig.screen, rig.ctx, c.key);
        EXPECT_EQ(rig.screen->speed_index, c.speed);
        EXPECT_EQ(rig.screen->paused, c.paused);
        EXPECT_EQ(rig.screen->tutorial->clicked_nodes.size(), c.counted ? 1u : 0u);
        EXPECT_EQ(ui::control_as<ui::CheckControl>(rig.app.ui.nodes[rig.pause])->ticked, c.ticked);
    }
}

// With two nodes and one key the search must stop at index 0. Key 25 then has no entry, and
// nothing is read past the end of hot_keys.
TEST(ToolbarHotKey, FindsTheEntryWithinTheShorterOfNodesAndKeys) {
    HotKeyRig rig(false);
    rig.screen->toolbar->root_panel->hot_keys.pop_back();  // the check has no key any more
    EXPECT_FALSE(toolbar_entry_for_action(*rig.screen->toolbar, rig.app.ui, *rig.screen->dialog_stack, 25));
    const auto hit = toolbar_entry_for_action(*rig.screen->toolbar, rig.app.ui, *rig.screen->dialog_stack, 24);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, rig.slower);
    EXPECT_EQ(hit->action, A{A::Slower{}});
}

// start_tool_by_name leaves the held tool alone in both modes and reports through the callback. In
// a single player game the callback gets the name at once; in lockstep the command is still
// waiting, so the callback is not called and chosen stays empty.
TEST(StartToolByName, ALockstepGameKeepsItsToolUntilTheTurn) {
    for (const bool lockstep : {false, true}) {
        SCOPED_TRACE(lockstep ? "lockstep" : "single player");
        Rig rig;
        if (lockstep) rig.screen->lockstep = session::lockstep_new(0, 0, 2);
        sim::PlacementTool tool;
        tool.name = "Template\\House.rsc";
        rig.screen->tool = tool;
        std::vector<std::string> chosen;
        start_tool_by_name(*rig.screen, rig.ctx, "Template\\Road.rsc",
                           [&](GameScreen&, LoopContext&, std::string_view name, CommandOutcome outcome) {
                               EXPECT_FALSE(std::holds_alternative<Queued>(outcome));
                               chosen.emplace_back(name);
                           });
        EXPECT_EQ(chosen, lockstep ? std::vector<std::string>{} : std::vector<std::string>{"Template\\Road.rsc"});
        ASSERT_TRUE(rig.screen->placement_tool());
        // Still the house: this callback only notes the name and puts no new tool in hand.
        EXPECT_EQ(rig.screen->placement_tool()->name, "Template\\House.rsc");
    }
}

// The tooltip's lower edge sits on the anchor's y, so its top is y - h: 300 - 80 = 220. When that
// is negative the top becomes 0 and the height is kept: 30 - 80 = -50 gives 0 to 80, which then
// covers the anchor.
TEST(PointerTooltip, StandsAboveItsAnchorAndNeverAboveTheScreen) {
    struct Case {
        std::int32_t x, y, w, h;
        ui::Rect want;
    };
    const Case cases[] = {
        {100, 300, 50, 80, {100, 220, 150, 300}},
        {100, 80, 50, 80, {100, 0, 150, 80}},
        {100, 30, 50, 80, {100, 0, 150, 80}},  // taller than the anchor's height: kept on the screen
        {0, 0, 10, 10, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(tooltip_rect_above(c.x, c.y, c.w, c.h), c.want);
    }
}

// The notice is used up by the refresh in both cases, with some other tag and with the build tag
// but no toolbar, so it is not handled a second time.
TEST(PointerTooltip, TheNoticeIsTakenWhateverItHolds) {
    Rig rig;
    rig.app.ui.tooltip_opened = ui::TooltipOpened{1, 2, {0x12345678}};
    refresh_pointer_tooltip(*rig.screen, *rig.app.resources, rig.app.ui);
    EXPECT_FALSE(rig.app.ui.tooltip_opened);
    // A build tooltip without a toolbar is left as the UI made it.
    rig.app.ui.tooltip_opened = ui::TooltipOpened{1, 2, {kBuildTooltipTag}};
    refresh_pointer_tooltip(*rig.screen, *rig.app.resources, rig.app.ui);
    EXPECT_FALSE(rig.app.ui.tooltip_opened);
}

// The texts a player sees in a subtree, by node name: text and label nodes
// that neither they nor an ancestor up to `root` hide.
std::vector<std::pair<std::string, std::string>> shown_texts(const ui::UiContext& ui, ui::NodeId root) {
    std::vector<std::pair<std::string, std::string>> out;
    // An explicit stack instead of recursion. The last child is taken first, so siblings come out
    // in reverse; callers must not rely on reading order.
    std::vector<ui::NodeId> stack{root};
    while (!stack.empty()) {
        const ui::NodeId id = stack.back();
        stack.pop_back();
        const ui::UiNode& node = ui.nodes[id];
        // The children are not pushed either, which hides the whole subtree; a hidden root gives
        // an empty list.
        if (node.flags & ui::kHidden) continue;
        if (const auto* t = ui::node_as<ui::TextNode>(node)) out.emplace_back(node.name, t->text.text);
        if (const auto* l = ui::node_as<ui::LabelNode>(node)) out.emplace_back(node.name, l->text.text);
        for (const ui::NodeId child : ui::node_children(ui, id)) stack.push_back(child);
    }
    return out;
}

// The demo's build menu hovered: a building with costs lists them after
// the caption, one without any shows no costs line at all.
TEST(PointerTooltip, ADemoBuildButtonListsOnlyTheCostsItsBuildingHas) {
    Rig rig;
    ui::UiContext& ui = rig.app.ui;
    DialogStack& dialogs = *rig.screen->dialog_stack;
    rig.screen->toolbar =
        build_toolbar_contents(*rig.app.resources, *rig.ctx.registry.registry, default_input_bindings(), key_binding_name);
    ToolbarState& toolbar = *rig.screen->toolbar;
    set_toolbar_bindings(toolbar, ui, dialogs, rig.ctx.options.bindings);
    ASSERT_TRUE(toolbar.root_panel);
    // The entry is found by its action and not by position, as the toolbar comes from the demo's
    // data. e.second is the index into toolbar.entries.
    const auto menu = std::find_if(toolbar.root_panel->entry_nodes.begin(), toolbar.root_panel->entry_nodes.end(),
                                   [&](const auto& e) { return toolbar.entries[e.second].record.action == kToolbarMenu; });
    ASSERT_NE(menu, toolbar.root_panel->entry_nodes.end());
    (void)toolbar_event(toolbar, ui, dialogs, menu->first);
    ASSERT_TRUE(toolbar.flyout);

    struct Case {
        const char* building;  // its template's file
        std::vector<std::string> costs;  // the texts of the costs line
    };
    const Case cases[] = {{"House", {}}, {"WoodcuttersHut", {"Costs: 4"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.building);
        // The leading backslash and the ".rsc" make the file name match whole, so a name that only
        // ends in the building's does not count. Entries without a template are skipped.
        const auto entry = std::find_if(toolbar.flyout->entry_nodes.begin(), toolbar.flyout->entry_nodes.end(),
                                        [&](const auto& e) {
                                            const auto& target = toolbar.entries[e.second].record.entity_template;
                                            return target && target->find(std::string("\\") + c.building + ".rsc") !=
                                                                 std::string::npos;
                                        });
        ASSERT_NE(entry, toolbar.flyout->entry_nodes.end());
        const auto tip = ui::load_dialog(ui, datagen::kBuildTooltipKey);
        ASSERT_TRUE(tip);
        // Plays the hover by hand: the open tooltip and its notice both name the button and the
        // dialog's root, and the tag asks for the build contents. Both must be in place before the
        // refresh.
        ui.tooltip = std::pair{entry->first, tip->root};
        ui.tooltip_opened = ui::TooltipOpened{entry->first, tip->root, {kBuildTooltipTag}};
        refresh_pointer_tooltip(*rig.screen, *rig.app.resources, ui);
        // Gathers by node name and also by the word "Cost", so a costs line turning up under
        // another name would be seen. House must give none, WoodcuttersHut the one text "Costs:
        // 4".
        std::vector<std::string> costs;
        for (const auto& [name, text] : shown_texts(ui, tip->root))
            if (name.starts_with("labelBuild") || text.find("Cost") != std::string::npos) costs.push_back(text);
        EXPECT_EQ(costs, c.costs);
    }
}

}  // namespace
}  // namespace hm::app::toolbar_action_tests
