// Entering a game: the scenario and its tutorial, the multiplayer build
// panel, the tools a resync carried over and the command recording.
#include <gtest/gtest.h>

#include <memory>

#include "../../platform/test_support.hpp"
#include "../game_support.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/formats/economy/drag.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app::enter_tests {
namespace {

using namespace game_support;

// Two road tools and the multiplayer build panel (its logo, its text and
// its notice), as a package mounted before the demo data.
std::vector<std::uint8_t> extras_package() {
    datagen::ResourceSet set;
    // Both tools get the same content under their own path: an empty template plus a description
    // filed as path + ":createroad". "Template/Gone.rsc", which a test below asks for, must stay
    // out of this list, because that test needs a name no package holds.
    for (const char* path : {"Template/Road.rsc", "Template/Lane.rsc"}) {
        datagen::put_template(set, path, 0, {});
        formats::CreateRoadDescription road;
        road.road_kind = 1;
        set.put(std::string(path) + ":createroad", datagen::make_description(road));
    }
    const std::string base = "Dialog/BuildId.rsc:";
    // The children are full keys, the same base + name each element is put under, so the root
    // group finds them by key. A name changed in one place only would leave the group pointing at
    // nothing.
    std::vector<formats::CrsReference> children;
    for (const char* name : {"imageLogo", "textBuild", "textBuildNotice"}) {
        formats::ControlDescription d;
        d.common = datagen::ui_common();
        formats::TextPart text;
        text.font = std::string(datagen::kTestFontKey);
        // Each control's text key is just its own name. None of them reads "Multiplayer", so a
        // test that finds that text knows it was set on entering the game.
        text.text_key = name;
        d.kind = formats::TextDescription{text};
        set.put(base + name, datagen::make_element(d));
        children.push_back(base + name);
    }
    formats::ControlDescription root;
    root.common = datagen::ui_common();
    root.kind = formats::GroupDescription{children};
    set.put(base + "root", datagen::make_element(root));
    formats::Dialog dialog;
    dialog.root = base + "root";
    set.put(base + "resource", datagen::make_dialog(dialog));
    return set.package();
}

AppContext context_with_extras() {
    // Packages and context are built anew on each call, so tests that use this share no state.
    auto packages = demo_packages();
    packages.insert(packages.begin(), BasePackage{"patch1.pkg", extras_package()});
    auto made = headless_context(std::move(packages), std::nullopt);
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}

formats::Goal tutorial_goal(std::optional<std::string> tutorial) {
    formats::Goal g;
    // The optional is passed on as it is, so a goal can also be made that finishes a tutorial
    // without naming one.
    g.kind = formats::FinishTutorialGoal{std::move(tutorial)};
    return g;
}

ScenarioEntry tutorial_entry() {
    ScenarioEntry e;
    e.name = "Tutorial";
    // A goal list the data leaves empty is not asked for.
    e.scenario.achievement.goals = {std::string("Goals/Tutorial.rsc"), std::nullopt};
    return e;
}

// A scenario list of one tutorial scenario, whose goals and saved progress
// the test chooses.
struct FakeScenarios {
    std::vector<ScenarioEntry> list = {tutorial_entry()};
    // The goal that names the tutorial stands second, so the scenario step has to look past the
    // first goal to find it. Two goals also mean two goal states, which the progress test counts
    // on.
    std::vector<ScenarioGoal> goals = {{"Goals/Build.rsc", formats::Goal{}},
                                       {"Goals/Tutorial.rsc:goal", tutorial_goal("Tutorial/First.rsc")}};
    // Goal states and the done flag as read back from a save; empty means the save holds no
    // progress for this scenario.
    std::optional<std::pair<std::vector<sim::GoalState>, bool>> saved;
    bool tutorial_loads = true;
    // The goal lists the scenario step asked for.
    std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();
    // The functions capture this, so the fake must outlive the source made from it. They read the
    // fields when called, so what a test sets before entering the scenario is what the step sees.
    // The method is const, and the asked list can still be written because it sits behind a
    // pointer.
    ScenarioSource source() const {
        ScenarioSource s;
        s.read_scenario_list = [this] { return list; };
        s.read_scenario_goals = [this](const std::vector<std::string>& names) {
            *asked = names;
            return goals;
        };
        s.read_goal_instances = [this](const sim::LoadedSave&, const std::vector<ScenarioGoal>&) { return saved; };
        // The name is not checked here, so whatever is asked for loads alike; the test compares
        // the tutorial's resource name on the screen instead.
        s.load_tutorial = [this](const std::string& name) -> std::optional<LoadedTutorial> {
            if (!tutorial_loads) return std::nullopt;
            (void)name;
            return LoadedTutorial{};
        };
        return s;
    }
};

TEST(EnterScenario, ATutorialScenarioForbidsSavingAndDisasters) {
    AppContext app = demo_context();
    struct Case {
        const char* what;
        std::optional<std::uint64_t> index;
        bool loads;
        bool scenario, tutorial;
    };
    // The fake list has one entry, so index 0 is the only valid one and 1 is the first past the
    // end. The second row shows that a tutorial that fails to load does not take the scenario with
    // it: the scenario stays, and the flags stay as they were.
    const Case cases[] = {
        {"a tutorial", 0, true, true, true},
        {"a tutorial that does not load", 0, false, true, false},
        {"an index past the list", 1, true, false, false},
        {"a free game", std::nullopt, true, false, false},
    };
    for (const Case& c : cases) {
        sim::NewGameParams params = sim::new_game_params_default();
        params.scenario = c.index;
        auto screen = demo_game(app, params);
        // Read before entering, because entering a tutorial adds kTutorialFlags to the bits
        // already there. The expected word is built from this one, so the test also catches flags
        // that replace the old bits.
        const std::uint32_t flags = screen->sim.town->option_word;
        FakeScenarios fake;
        fake.tutorial_loads = c.loads;
        enter_scenario(*screen, fake.source());
        EXPECT_EQ(screen->scenario.has_value(), c.scenario) << c.what;
        EXPECT_EQ(screen->tutorial.has_value(), c.tutorial) << c.what;
        EXPECT_EQ(screen->sim.town->option_word, c.tutorial ? flags | kTutorialFlags : flags) << c.what;
        if (c.scenario) {
            EXPECT_EQ(*fake.asked, std::vector<std::string>{"Goals/Tutorial.rsc"}) << c.what;
        }
        if (c.tutorial) {
            // Entering only loads the tutorial: it waits at step 0 and is not yet started.
            EXPECT_EQ(screen->tutorial->resource, "Tutorial/First.rsc");
            EXPECT_EQ(screen->tutorial->step, 0u);
            EXPECT_FALSE(screen->tutorial->started);
        }
    }
    // An entry without a name is no scenario either.
    sim::NewGameParams params = sim::new_game_params_default();
    // Index 0 is valid in the list, so the cleared name is the only reason left for finding no
    // scenario.
    params.scenario = 0;
    auto screen = demo_game(app, params);
    FakeScenarios unnamed;
    unnamed.list[0].name.clear();
    enter_scenario(*screen, unnamed.source());
    EXPECT_FALSE(screen->scenario);
}

TEST(EnterScenario, AContinuedScenarioKeepsItsProgressAndAFreshStartDoesNot) {
    AppContext app = demo_context();
    auto base = demo_game(app);
    // A demo game is written out and parsed back, so the screens below start from a save file of
    // the real format.
    auto bytes = save_game(*base, *app.resources, {}, {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(bytes);
    auto file = sim::parse_save_file(*bytes);
    ASSERT_TRUE(file);
    // The three cases share one save, and it is const so that no case can change it for the next.
    const SharedSave save = std::make_shared<const sim::SaveFile>(std::move(*file));
    // One state for each of the fake's two goals, with values unlike the default ones, so kept
    // progress and a fresh start cannot be confused.
    const std::vector<sim::GoalState> progress = {{5'000'000, true, false}, {7, false, false}};
    struct Case {
        bool from_list;
        bool saved;
        std::vector<sim::GoalState> states;
        bool done;
    };
    // The first row continues a game and keeps its states and done flag. In the second the save
    // holds the same progress, but the game was started from the scenario list, so both goals
    // begin at their defaults. In the third the save has nothing to give, with the same result.
    const Case cases[] = {{false, true, progress, true},
                          {true, true, {{}, {}}, false},
                          {false, false, {{}, {}}, false}};
    for (const Case& c : cases) {
        auto screen = game_screen_new(save);
        screen->start.scenario = 0;
        screen->from_scenario_save = c.from_list;
        FakeScenarios fake;
        // Without a tutorial the scenario is still entered, which leaves only the goal progress to
        // look at.
        fake.tutorial_loads = false;
        // The done flag is saved as true, so the false expected in the second row shows it is
        // dropped together with the states.
        if (c.saved) fake.saved = std::pair{progress, true};
        enter_scenario(*screen, fake.source());
        ASSERT_TRUE(screen->scenario);
        EXPECT_EQ(screen->scenario->states, c.states) << c.from_list << c.saved;
        EXPECT_EQ(screen->scenario->done, c.done);
    }
}

TEST(EnterGame, TheBuildPanelShowsMultiplayerOnlyInAnOnlineGame) {
    AppContext app = context_with_extras();
    for (const bool online : {true, false}) {
        auto screen = demo_game(app);
        // Must be set before the session's dialogs are made, since its presence decides whether
        // the panel is opened.
        if (online) screen->online = OnlineState{};
        LoopContext ctx = loop_context(app);
        enter_game_session_ui(*screen, ctx);
        ASSERT_TRUE(screen->dialog_stack);
        ui::UiContext& ui = app.ui;
        std::optional<ui::NodeId> panel;
        // The panel is known by a control only it has, not by its place on the stack, so other
        // dialogs may open before or after it.
        for (const auto& d : screen->dialog_stack->dialogs)
            if (ui::find_node_by_name(ui, d.root, "textBuild")) panel = d.root;
        EXPECT_EQ(panel.has_value(), online);
        // An offline game has neither a panel nor an online state, and the checks below read both.
        if (!online) continue;
        const auto logo = ui::find_node_by_name(ui, *panel, "imageLogo");
        ASSERT_TRUE(logo);
        // The logo is there but hidden; the panel speaks through its text alone.
        EXPECT_NE(ui.nodes[*logo].flags & ui::kHidden, 0u);
        const auto text = ui::find_node_by_name(ui, *panel, "textBuild");
        const auto* t = ui::node_as<ui::TextNode>(ui.nodes[*text]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->text.text, "Multiplayer");
        // The online state must hold the notice's node from this very panel, so that later status
        // text reaches the visible dialog.
        EXPECT_EQ(screen->online->status_node, ui::find_node_by_name(ui, *panel, "textBuildNotice"));
        EXPECT_EQ(screen->online->waiting_updates, 0u);
    }
}

TEST(EnterGame, ToolsCarriedOverAResyncRestartUntilOneIsMissing) {
    AppContext app = context_with_extras();
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool town;
        std::vector<std::string> filed;
    };
    // The expected names are in the order the tool entries are walked, not the order of the
    // request, which is why Lane comes before Road in the first row. In the third row Lane exists
    // in the package but follows the missing Gone, so it is not restarted, while Road, taken
    // earlier, stays.
    const Case cases[] = {
        {"two tools", {"Template/Road.rsc", "Template/Lane.rsc"}, true, {"Template/Lane.rsc", "Template/Road.rsc"}},
        {"a repeat is taken once", {"Template/Road.rsc", "Template/Road.rsc"}, true, {"Template/Road.rsc"}},
        {"a missing one stops", {"Template/Road.rsc", "Template/Gone.rsc", "Template/Lane.rsc"}, true,
         {"Template/Road.rsc"}},
        {"no town stops them all", {"Template/Road.rsc"}, false, {}},
    };
    for (const Case& c : cases) {
        auto screen = demo_game(app);
        if (!c.town) screen->sim.town.reset();
        screen->tools_to_restart = c.names;
        restart_tools(*screen, *app.resources);
        std::vector<std::string> filed;
        for (const auto& [name, entry] : screen->sim.tools.entries) filed.push_back(name);
        EXPECT_EQ(filed, c.filed) << c.what;
        // The list is used up in each case, even when a missing tool or a missing town cut it
        // short, so the leftover names are not tried again.
        EXPECT_TRUE(screen->tools_to_restart.empty());
    }
}

TEST(EnterGame, OnlyAGameFromASaveIsRecordedAndNeverInVanillaOrReplays) {
    testing::TempDir dir;
    AppContext app = demo_context();
    auto base = demo_game(app);
    auto bytes = save_game(*base, *app.resources, {}, {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(bytes);
    auto file = sim::parse_save_file(*bytes);
    ASSERT_TRUE(file);
    const SharedSave save = std::make_shared<const sim::SaveFile>(std::move(*file));
    struct Case {
        const char* what;
        bool from_save, vanilla, replaying;
        bool recorded;
    };
    // Each of the first three rows breaks one condition: not from a save, vanilla, or replaying.
    // The last row meets them all and is the only one recorded.
    const Case cases[] = {{"a generated game", false, false, false, false},
                          {"vanilla", true, true, false, false},
                          {"a replay", true, false, true, false},
                          {"the first game from a save", true, false, false, true}};
    for (const Case& c : cases) {
        // The request is set again for each case, so that no row depends on whether the one before
        // used it up. The 30 comes back as the digest interval of the recorded game.
        session::set_record_request(session::RecordRequest{(dir.path() / "game.rec").string(), 30});
        auto screen = c.from_save ? game_screen_new(save) : game_screen_new(sim::new_game_params_default());
        screen->replaying = c.replaying;
        start_recording_of(*screen, c.vanilla);
        EXPECT_EQ(screen->recording.has_value(), c.recorded) << c.what;
        if (c.recorded) {
            EXPECT_EQ(screen->digest_interval, 30u);
        }
    }
    // The request is handed out once: a later game gets none.
    auto later = game_screen_new(save);
    // This screen meets the same conditions as the recorded case, so only the spent request can
    // keep it from recording.
    start_recording_of(*later, false);
    EXPECT_FALSE(later->recording);
    // The request lives in the session, outside any screen, so it is cleared here to keep it from
    // reaching other tests in the same process.
    session::set_record_request(std::nullopt);
}

}  // namespace
}  // namespace hm::app::enter_tests
