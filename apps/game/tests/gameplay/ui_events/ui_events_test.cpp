// The game screen's UI event routing on the demo town: the pause menu's
// actions and what it keeps from the windows under it, the UI sounds, and
// the map parameters pop-up's answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../game_support.hpp"
#include "hm/app/gameplay/follow/follow.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/toolbar_actions/toolbar_actions.hpp"
#include "hm/app/gameplay/ui_events/ui_events.hpp"
#include "hm/app/loops/ui_sounds.hpp"
#include "hm/app/ui/entity_ui/limit_page.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/app/ui/pause_menu/pause_menu.hpp"
#include "hm/ui/input/events.hpp"
#include "hm/ui/tree/tree.hpp"
#include "hm/formats/datagen/pkg_writer.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/ui/query/query.hpp"

namespace hm::app::ui_events_tests {
namespace {

using namespace game_support;

struct Rig {
    AppContext app = demo_context();
    std::unique_ptr<GameScreen> screen = demo_game(app);
    LoopContext ctx = loop_context(app);

    Rig() {
        enter_game_session_ui(*screen, ctx);
        record_into(*screen, recorded, 0);
    }
    ui::UiContext& ui() { return app.ui; }
    ui::NodeId named(ui::NodeId root, std::string_view name) {
        const auto node = ui::find_node_by_name(ui(), root, name);
        EXPECT_TRUE(node) << name;
        return node.value_or(0);
    }
    Transition click(ui::NodeId node) { return game_ui_event(*screen, ctx, ui::clicked_event(node)); }
    ui::NodeId pause() {
        game_open_pause_menu(*screen, ui(), app.audio);
        EXPECT_TRUE(screen->pause_menu);
        return screen->pause_menu.value_or(0);
    }
    std::optional<std::uint64_t> first_placed(std::string_view part) {
        for (std::uint64_t e = 0; e < screen->sim.town->placed.size(); ++e)
            if (screen->sim.town->placed[e].alive != 0 &&
                screen->sim.town->templates[screen->sim.town->placed[e].template_index].key.find(part) !=
                    std::string::npos)
                return e;
        return std::nullopt;
    }
    std::optional<std::uint64_t> first_house() { return first_placed("House"); }
    EntityWindow& open(std::uint64_t entity) {
        open_entity_info(screen->entity_windows, ui(), *screen->dialog_stack, *app.resources, screen->sim,
                         EntityKey{kPlacedEntityKey, entity});
        return screen->entity_windows.windows.back();
    }
    // A tool in hand, as the toolbar leaves one.
    void hold_a_tool() { screen->tool = sim::DragTool{}; }
    std::vector<sim::PlayerCommand> recorded_commands() const {
        std::vector<sim::PlayerCommand> out;
        for (const session::Entry& e : entries_of(*recorded))
            if (const auto* c = std::get_if<session::entry::Command>(&e)) out.push_back(c->command);
        return out;
    }
    std::shared_ptr<std::string> recorded = std::make_shared<std::string>();
};

TEST(UiEventSound, TwoToSixSoundAndTheOthersAreSilent) {
    for (std::uint64_t id = 0; id < 9; ++id)
        EXPECT_EQ(ui_event_sound_name(id).has_value(), id >= 2 && id <= 6) << id;
    EXPECT_EQ(ui_event_sound_name(2), "Audio/UI/BeginDragEffect.rsc:resource");
    EXPECT_EQ(ui_event_sound_name(6), "Audio/UI/AlertEffect.rsc:resource");
}

// Resume closes the menu and stays; the main menu leaves through the
// loader; quit quits.
TEST(PauseMenuEvent, ResumeMenuAndQuit) {
    struct Case {
        const char* button;
        Transition::Kind kind;
        bool menu_stays;
    };
    const Case cases[] = {
        {"buttonResume", Transition::Kind::Stay, false},
        {"buttonMenu", Transition::Kind::Switch, false},
        {"buttonQuit", Transition::Kind::Quit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        Rig rig;
        const ui::NodeId menu = rig.pause();
        const Transition t = rig.click(rig.named(menu, c.button));
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(rig.screen->pause_menu.has_value(), c.menu_stays);
        if (c.kind == Transition::Kind::Switch) {
            EXPECT_TRUE(t.next);
        }
    }
}

// The achievement button opens its pop-up above the menu; while it is open
// a click on the menu's buttons does nothing, its own close button closes it.
TEST(PauseMenuEvent, TheAchievementsPopUpTakesTheClicksUntilClosed) {
    Rig rig;
    const ui::NodeId menu = rig.pause();
    EXPECT_EQ(rig.click(rig.named(menu, "buttonAchievement")).kind, Transition::Kind::Stay);
    ASSERT_TRUE(rig.screen->popup);
    const auto* popup = std::get_if<game_popup::Achievements>(&*rig.screen->popup);
    ASSERT_TRUE(popup);
    EXPECT_EQ(rig.click(rig.named(menu, "buttonQuit")).kind, Transition::Kind::Stay);
    ASSERT_TRUE(popup->close);
    (void)rig.click(*popup->close);
    EXPECT_FALSE(rig.screen->popup);
    EXPECT_TRUE(rig.screen->pause_menu);
}

// Under the pause menu a click reaches no entity window.
// The goal window names the running scenario by the text of its
// description's title key in the description's table: a key that the table
// lacks shows as empty, and a title without a table shows the key itself.
TEST(PauseMenuEvent, TheGoalWindowNamesTheScenarioByItsTitleText) {
    constexpr std::string_view kTitles = "Game\\Scenario\\Titles.rsc:titles";
    std::vector<BasePackage> packages = demo_packages();
    datagen::UiPackageBuilder titles;
    titles.string_table(kTitles, {{"growthTitle", "Growth of a Town"}});
    packages.push_back({"patch0.pkg", datagen::write_package(titles.package())});
    auto made = headless_context(std::move(packages), std::nullopt);
    ASSERT_TRUE(made) << made.error();
    AppContext app = std::move(*made);
    const struct {
        std::optional<std::string> table;
        std::string key;
        const char* shown;
    } cases[] = {
        {std::string(kTitles), "growthTitle", "Goals of Growth of a Town"},
        {std::string(kTitles), "noSuchTitle", "Goals of "},
        {std::nullopt, "Harbour Town", "Goals of Harbour Town"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        sim::NewGameParams params = sim::new_game_params_default();
        params.scenario = 0;
        auto screen = game_screen_new(std::move(params));
        LoopContext ctx = loop_context(app);
        screen->enter(ctx);
        ScenarioEntry entry;
        entry.name = "Game\\Scenario\\Growth.rsc:resource";
        entry.scenario.achievement.text_table = c.table;
        entry.scenario.achievement.title = c.key;
        ScenarioSource source;
        source.read_scenario_list = [&] { return std::vector<ScenarioEntry>{entry}; };
        source.read_scenario_goals = [](const std::vector<std::string>&) { return std::vector<ScenarioGoal>{}; };
        source.read_goal_instances = [](const sim::LoadedSave&, const std::vector<ScenarioGoal>&) {
            return std::optional<std::pair<std::vector<sim::GoalState>, bool>>{};
        };
        source.load_tutorial = [](const std::string&) { return std::optional<LoadedTutorial>{}; };
        enter_scenario(*screen, source);
        ASSERT_TRUE(screen->scenario);
        game_open_pause_menu(*screen, app.ui, app.audio);
        ASSERT_TRUE(screen->pause_menu);
        const auto goal = ui::find_node_by_name(app.ui, *screen->pause_menu, "buttonGoal");
        ASSERT_TRUE(goal);
        (void)game_ui_event(*screen, ctx, ui::clicked_event(*goal));
        ASSERT_TRUE(screen->popup && std::holds_alternative<game_popup::Goal>(*screen->popup));
        const ui::NodeId root = std::get<game_popup::Goal>(*screen->popup).root;
        const auto title = ui::find_node_by_name(app.ui, root, "textScenario");
        ASSERT_TRUE(title);
        EXPECT_EQ(ui::node_summary(app.ui, *title).text, c.shown);
    }
}

TEST(PauseMenuEvent, AClickUnderTheMenuReachesNoEntityWindow) {
    Rig rig;
    const auto house = rig.first_house();
    ASSERT_TRUE(house);
    const EntityKey key{kPlacedEntityKey, *house};
    open_entity_info(rig.screen->entity_windows, rig.ui(), *rig.screen->dialog_stack, *rig.app.resources,
                     rig.screen->sim, key);
    ASSERT_EQ(rig.screen->entity_windows.windows.size(), 1u);
    const ui::NodeId pin = rig.named(rig.screen->entity_windows.windows[0].root, "checkPin");
    (void)rig.pause();
    (void)rig.click(pin);
    EXPECT_FALSE(rig.screen->entity_windows.windows[0].pinned);
    rig.click(rig.named(*rig.screen->pause_menu, "buttonResume"));
    (void)rig.click(pin);
    EXPECT_TRUE(rig.screen->entity_windows.windows[0].pinned);
}

// The map parameters pop-up over the house window's name edit (24
// characters) and its title: random asks for the edit's length, or 30 when
// the "edit" is no edit control, nothing without an edit; OK takes the text
// and stays disabled while it is empty.
TEST(MapParamsEvent, RandomOkAndCancel) {
    Rig rig;
    const auto house = rig.first_house();
    ASSERT_TRUE(house);
    open_entity_info(rig.screen->entity_windows, rig.ui(), *rig.screen->dialog_stack, *rig.app.resources,
                     rig.screen->sim, EntityKey{kPlacedEntityKey, *house});
    const ui::NodeId root = rig.screen->entity_windows.windows.at(0).root;
    const ui::NodeId edit = rig.named(root, kNameEdit), title = rig.named(root, "labelTitle"),
                     random = rig.named(root, "checkPin"), ok = rig.named(root, "buttonClose"),
                     cancel = rig.named(root, "pages");
    const game_popup::MapParams with_edit{edit, random, ok, cancel, root};
    game_popup::MapParams not_an_edit = with_edit;
    not_an_edit.edit = title;
    game_popup::MapParams no_edit = with_edit;
    no_edit.edit.reset();
    EXPECT_EQ(map_params_event(with_edit, rig.ui(), random), MapParamsAnswer(map_params_answer::Random{24}));
    EXPECT_EQ(map_params_event(not_an_edit, rig.ui(), random), MapParamsAnswer(map_params_answer::Random{30}));
    EXPECT_EQ(map_params_event(no_edit, rig.ui(), random), MapParamsAnswer(map_params_answer::Nothing{}));
    EXPECT_EQ(map_params_event(with_edit, rig.ui(), cancel), MapParamsAnswer(map_params_answer::Cancel{}));
    ui::set_node_text(rig.ui(), edit, "");
    EXPECT_EQ(map_params_event(with_edit, rig.ui(), title), MapParamsAnswer(map_params_answer::Nothing{}));
    EXPECT_FALSE(rig.ui().nodes[ok].enabled);
    ui::set_node_text(rig.ui(), edit, "Eastmarch");
    (void)map_params_event(with_edit, rig.ui(), title);
    EXPECT_TRUE(rig.ui().nodes[ok].enabled);
    EXPECT_EQ(map_params_event(with_edit, rig.ui(), ok), MapParamsAnswer(map_params_answer::Rename{"Eastmarch"}));
}

// The follow window's close button closes it while a tool is in hand, and
// the tool stays.
TEST(OpenWindowsEvent, TheFollowWindowClosesWithAToolInHand) {
    Rig rig;
    auto follow = open_follow_window(*rig.screen->dialog_stack, rig.ui(), *rig.screen->sim.town, 0, 0);
    ASSERT_TRUE(follow && follow->button_close);
    rig.screen->follow = std::move(follow);
    rig.hold_a_tool();
    EXPECT_EQ(rig.click(*rig.screen->follow->button_close).kind, Transition::Kind::Stay);
    EXPECT_FALSE(rig.screen->follow);
    EXPECT_TRUE(rig.screen->drag_tool());
}

// The tutorial's quit button leaves for the main menu with a tool in hand;
// a value drag on it stays, and either is noted as the tutorial's click.
TEST(TutorialEvent, TheQuitButtonLeavesOnAClickNotOnADrag) {
    struct Case {
        ui::UiEvent (*event)(ui::NodeId);
        Transition::Kind kind;
    };
    const Case cases[] = {
        {[](ui::NodeId n) { return ui::clicked_event(n); }, Transition::Kind::Switch},
        {[](ui::NodeId n) { return ui::changed_event(n, 3); }, Transition::Kind::Stay},
    };
    for (const Case& c : cases) {
        Rig rig;
        const ui::NodeId quit = ui::push_node(rig.ui(), ui::make_node(ui::GroupNode{}));
        rig.screen->tutorial = TutorialState{};
        rig.screen->tutorial->quit_button = quit;
        rig.hold_a_tool();
        const Transition t = game_ui_event(*rig.screen, rig.ctx, c.event(quit));
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(rig.screen->tutorial->clicked_nodes, std::vector<ui::NodeId>{quit});
    }
}

// A value drag on a window's limit spinner sets the town's limit in the same
// event, and the recording holds it as a command, so peers and replays see
// it too.
TEST(OpenWindowsEvent, ALimitSpinnersDragActsAtOnceThroughARecordedCommand) {
    Rig rig;
    const auto house = rig.first_house();
    ASSERT_TRUE(house);
    EntityWindow& w = rig.open(*house);
    ui::SpinnerControl control;
    control.value = 40;
    const ui::NodeId spinner = ui::push_node(rig.ui(), ui::make_node(ui::ControlNode{control}));
    rig.ui().nodes[spinner].name = "editLimit";
    rig.ui().nodes[w.root].children.push_back(spinner);
    ResourceLimitPage page{bind_limit_editor(rig.ui(), *rig.app.resources, w.root, std::nullopt)};
    page.editor.category = 3;
    w.pages.push_back(page);
    (void)game_ui_event(*rig.screen, rig.ctx, ui::changed_event(spinner, 40));
    EXPECT_EQ(rig.screen->sim.stock.limit[3], 40u);
    EXPECT_EQ(rig.recorded_commands(), (std::vector<sim::PlayerCommand>{
                                           sim::player_command::SetCategoryLimit{3, 40},
                                       }));
}

// A click that queues a town command shows its effect when the event
// returns, before any frame: the forager's hut's add-worker button takes a
// laborer on at once.
TEST(OpenWindowsEvent, AQueuedTownCommandActsInTheSameFrame) {
    Rig rig;
    const auto hut = rig.first_placed("ForagersHut");
    ASSERT_TRUE(hut);
    const EntityWindow& w = rig.open(*hut);
    const auto workers = [&] { return rig.screen->sim.town->professions.workplaces.at(*hut).workers.size(); };
    const std::size_t before = workers();
    (void)rig.click(rig.named(w.root, "workerCountUp"));
    EXPECT_TRUE(rig.screen->sim.town->changes.commands.empty());
    EXPECT_EQ(workers(), before + 1);
    ASSERT_EQ(rig.recorded_commands().size(), 2u);
    EXPECT_EQ(rig.recorded_commands()[0], sim::PlayerCommand(sim::player_command::Town{game::command::AddWorker{*hut}}));
    EXPECT_EQ(rig.recorded_commands()[1], sim::PlayerCommand(sim::player_command::ApplyQueued{true}));
}

}  // namespace
}  // namespace hm::app::ui_events_tests
