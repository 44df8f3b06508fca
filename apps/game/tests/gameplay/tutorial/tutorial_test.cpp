// The tutorial in a demo game: the window's place, a step's setups, texts and
// image rows, goals seen only in their update, steps without goals, the end
// with and without a next scenario, the count kinds, the dialog goal, the
// control references, the locks, the arrow and the window's buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../game_support.hpp"
#include "hm/app/game/entry_loaders.hpp"
#include "hm/app/gameplay/camera/camera.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/tutorial/tutorial.hpp"
#include "hm/app/gameplay/toolbar_actions/toolbar_actions.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/tutorial_window_builders.hpp"
#include "hm/formats/datagen/utility_window_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/ui/query/query.hpp"

namespace hm::app::tutorial_tests {
namespace {

using namespace game_support;
using namespace hm::formats;

const std::string kNext = "DialogInstance:TutorialUI:nextButton";
const std::string kHouse = datagen::kNewGameHouse;

LoadedTutorialStep step_of(std::string pre, std::vector<TutorialPart> setups, std::vector<TutorialPart> goals,
                           std::vector<TutorialPart> images = {}) {
    LoadedTutorialStep s;
    s.step.text_table = std::string(datagen::kTutorialStringsKey);
    s.step.pre_text = std::move(pre);
    s.setups = std::move(setups);
    s.goals = std::move(goals);
    s.images = std::move(images);
    return s;
}

TutorialSetupDialog allow(std::vector<std::string> controls) {
    TutorialSetupDialog d;
    d.input_controls = std::move(controls);
    return d;
}

// Keeps a step open until Next is clicked. A step without goals ends in the update that begins it,
// so tests that want to look at a step give it this goal.
TutorialPart next_goal() { return TutorialGoalButton{kNext, false}; }

// A demo game entered as the player sees it (toolbar and all), with a
// tutorial of the given steps in the demo's tutorial window.
struct Rig {
    AppContext app = demo_context();
    LoopContext ctx = loop_context(app);
    std::unique_ptr<GameScreen> screen;

    // next is handed on as the finish value: -1 means no further scenario, 0 and up name one.
    // Without a town the screen has a bare new game.
    explicit Rig(std::vector<LoadedTutorialStep> steps, std::int32_t next = -1, bool town = true) {
        screen = town ? demo_game(app) : game_screen_new(sim::new_game_params_default());
        enter_game_session_ui(*screen, ctx);
        auto script = std::make_shared<LoadedTutorial>();
        script->steps = std::move(steps);
        script->text = std::string(datagen::kTutorialWindow);
        script->finish_value = next;
        screen->tutorial = TutorialState{"Tutorial\\Test.rsc:resource"};
        screen->tutorial->script = std::move(script);
    }
    // One pass of the tutorial. The first opens the window and does nothing else, the second
    // begins step 0, which is why tests call it twice before they look at a step.
    void update() { advance_tutorial(*screen, ctx); }
    ui::UiContext& ui() { return app.ui; }
    ui::UiNode& node(ui::NodeId id) { return app.ui.nodes[id]; }
    // Needs an open tutorial window, as it dereferences it. An unknown name fails the test and
    // gives node 0, so the test runs on instead of reading an empty optional.
    ui::NodeId window_node(std::string_view name) {
        const auto found = ui::find_node_by_name(app.ui, screen->tutorial->window->root, name);
        EXPECT_TRUE(found) << name;
        return found.value_or(0);
    }
    // Puts the click where the tutorial collects it, past the UI's own routing, so a lock on the
    // node does not stop it. The next update uses it up.
    void click(ui::NodeId id) { screen->tutorial->clicked_nodes.push_back(id); }
    bool hidden(ui::NodeId id) { return (node(id).flags & ui::kHidden) != 0; }
    bool locked(ui::NodeId id) { return (node(id).flags & ui::kInputOff) != 0; }
};

std::string text_of(Rig& rig, ui::NodeId id) { return ui::node_summary(rig.ui(), id).text; }

// The window of the demo town's first house, opened as a click opens it.
std::uint64_t open_first_house(Rig& rig) {
    const game::Town& town = *rig.screen->sim.town;
    // Precondition: the town holds at least one house, since the search has no other end. The
    // result is the index in town.placed, which also serves as the entity's key.
    std::uint64_t house = 0;
    while (!town.templates[town.placed[house].template_index].key.starts_with("Template\\House.rsc")) ++house;
    open_entity_info(rig.screen->entity_windows, rig.ui(), *rig.screen->dialog_stack, *rig.ctx.resources,
                     rig.screen->sim, EntityKey{kPlacedEntityKey, house});
    return house;
}

// The left margin is the screen's width less 464, but not below 0: 1280 gives 816, 465 gives 1,
// and 300 gives 0 where the bare difference would be -164.
TEST(TutorialWindow, OpensAtTheRightEdgeOrAtZeroOnANarrowScreen) {
    for (const auto& [width, x] : {std::pair{1280, 816}, std::pair{465, 1}, std::pair{464, 0}, std::pair{300, 0}}) {
        Rig rig({step_of("welcomePre", {}, {next_goal()})});
        rig.ui().screen_width = width;
        show_tutorial_step(*rig.screen, rig.ctx);
        ASSERT_TRUE(rig.screen->tutorial->window) << width;
        EXPECT_EQ(rig.node(rig.screen->tutorial->window->root).margin_left, x) << width;
        EXPECT_EQ(rig.node(rig.screen->tutorial->window->root).margin_top, 0);
        // The player cannot close it; quit is known to the click routing.
        EXPECT_TRUE(rig.hidden(rig.window_node("buttonClose")));
        EXPECT_EQ(rig.screen->tutorial->quit_button, rig.window_node("quitButton"));
    }
}

// The second update does three things in a row: it begins step 0, finds no goal to wait for and
// goes on to step 1, whose text is then in the window.
TEST(TutorialPass, OpensTheWindowFirstThenBeginsAStepWithoutGoalsAndTheNextInOneUpdate) {
    Rig rig({step_of("welcomePre", {}, {}), step_of("speedPre", {}, {next_goal()})});
    rig.update();
    ASSERT_TRUE(rig.screen->tutorial->window);
    EXPECT_FALSE(rig.screen->tutorial->started);  // an update that opened the window does nothing else
    rig.update();
    EXPECT_EQ(rig.screen->tutorial->step, 1u);
    EXPECT_EQ(text_of(rig, rig.window_node("preText")), "Press the faster button to run the town at twice the speed.");
    EXPECT_FALSE(rig.screen->tutorial_finished);
}

// The setup names a speed, not an index: 1, 3 and 10 set the indices 0, 2 and 3, and speed 2
// belongs to index 1, as the click test below shows. 0 and 5 are no speeds and leave index 2 as it
// was. The pause is lifted only when the setup's flag asks for it.
TEST(TutorialPass, ASpeedSetupSetsOnlyTheFourSpeedsAndUnpauses) {
    struct Case {
        std::uint32_t steps;
        bool unpause;
        std::uint8_t speed_after;
        bool paused_after;
    };
    for (const Case& c : {Case{3, true, 2, false}, Case{5, false, 2, true}, Case{10, true, 3, false},
                          Case{1, false, 0, true}, Case{0, false, 2, true}}) {
        Rig rig({step_of("", {TutorialSetupGameSpeed{c.steps, c.unpause}}, {next_goal()})});
        rig.screen->speed_index = 2;
        rig.screen->paused = true;
        rig.update();
        rig.update();
        EXPECT_EQ(rig.screen->speed_index, c.speed_after) << c.steps;
        EXPECT_EQ(rig.screen->paused, c.paused_after) << c.steps;
    }
}

// A key is looked up in the step's table; an unknown key and an empty one both end in a hidden
// control with no text, so the player sees neither a blank line nor the raw key.
TEST(TutorialPass, AKeyWithoutItsTextHidesItsControl) {
    struct Case {
        std::string key;
        bool shown;
        std::string text;
    };
    for (const Case& c : {Case{"welcomePost", true, "Press Next to go on."}, Case{"noSuchKey", false, ""},
                          Case{"", false, ""}}) {
        Rig rig({step_of("", {}, {next_goal()})});
        // The script is replaced by a changed copy, since step_of() takes no key for post_text;
        // the update has to find it before the step begins.
        rig.screen->tutorial->script = [&] {
            auto s = std::make_shared<LoadedTutorial>(*rig.screen->tutorial->script);
            s->steps[0].step.post_text = c.key;
            return s;
        }();
        rig.update();
        rig.update();
        const ui::NodeId post = rig.window_node("postText");
        EXPECT_EQ(!rig.hidden(post), c.shown) << c.key;
        EXPECT_EQ(text_of(rig, post), c.text) << c.key;
    }
}

// All goals of a step must hold in one and the same update. Here the click comes at speed 1 and is
// dropped; the speed then reaches 2 with no click, so the step stays at 0; only a click while the
// speed is 2 moves it to 1.
TEST(TutorialPass, AClickIsSeenOnlyByTheGoalsOfItsUpdate) {
    Rig rig({step_of("", {allow({kNext})}, {next_goal(), TutorialGoalGameSpeed{2}}), step_of("", {}, {next_goal()})});
    rig.update();
    rig.update();
    const ui::NodeId next = rig.window_node("nextButton");
    rig.click(next);  // the speed is still 1
    rig.update();
    EXPECT_TRUE(rig.screen->tutorial->clicked_nodes.empty());
    rig.screen->speed_index = 1;
    rig.update();  // the speed is met, the click is gone
    EXPECT_EQ(rig.screen->tutorial->step, 0u);
    // A click on a node inside the button counts as a click on it.
    const auto label = ui::node_children(rig.ui(), next);
    rig.click(label.empty() ? next : label.back());
    rig.update();
    EXPECT_EQ(rig.screen->tutorial->step, 1u);
}

// 0 is a real scenario index, so the test for a next one is next >= 0, and -1 stands for none.
TEST(TutorialPass, TheEndClosesTheWindowAndHandsOnTheNextScenarioWhenThereIsOne) {
    for (const std::int32_t next : {-1, 0, 3}) {
        Rig rig({step_of("", {}, {next_goal()})}, next);
        rig.update();
        rig.update();
        const ui::NodeId root = rig.screen->tutorial->window->root;
        rig.click(rig.window_node("nextButton"));
        rig.update();
        EXPECT_TRUE(rig.screen->tutorial_finished) << next;
        EXPECT_FALSE(rig.screen->tutorial->window) << next;
        EXPECT_FALSE(rig.screen->tutorial->quit_button) << next;
        EXPECT_FALSE(dialog_index_of_root(*rig.screen->dialog_stack, root)) << next;
        EXPECT_EQ(rig.screen->next_scenario_requested, next >= 0) << next;
        if (next >= 0) {
            EXPECT_EQ(rig.screen->next_scenario_index, static_cast<std::uint64_t>(next));
        }
        // No pass after the end: the flag stays, nothing opens again.
        rig.screen->next_scenario_requested = false;
        // The id of the closed window serves as a late click: a finished tutorial throws it away
        // instead of collecting it.
        rig.click(root);
        rig.update();
        EXPECT_TRUE(rig.screen->tutorial->clicked_nodes.empty());  // clicks after the end are not kept
        EXPECT_TRUE(rig.screen->tutorial_finished);
        EXPECT_FALSE(rig.screen->tutorial->window);
        EXPECT_FALSE(rig.screen->next_scenario_requested);
    }
}

// Cell positions follow the rule of tutorial_image_cell(): (1, -3) lands in (1, 0), both images at
// (-5, 0) in (0, 0), and row 2,000,000,000 gives no cell. Without that limit the table would need
// a height for each row up to it.
TEST(TutorialPass, ImageRowsLandInTheirCellsAndFarOnesAreRefusedWithOneWarning) {
    const auto image = [](std::int32_t column, std::int32_t row, std::string element, decltype(TutorialImage::kind) kind) {
        return TutorialPart{TutorialImage{TutorialImageBase{column, row, std::move(element)}, std::move(kind)}};
    };
    const std::string key = std::string(datagen::kTutorialKeyElement);
    const std::string icon = std::string(datagen::kTutorialIconElement);
    Rig rig({step_of("", {}, {next_goal()},
                     {image(1, -3, key, TutorialImageInputKey{11}),
                      image(0, 2, key, TutorialImageHotKey{"Game/Toolbar/Toolbar.rsc:faster"}),
                      image(1, 2, icon, TutorialImageToolbarIcon{"Game/Toolbar/Toolbar.rsc:buildMenu"}),
                      image(0, 2000000000, key, TutorialImagePlain{}), image(-5, 0, key, TutorialImagePlain{}),
                      image(-5, 0, icon, TutorialImagePlain{})})});
    rig.update();
    rig.update();
    const ui::NodeId table_node = rig.window_node("imageTable");
    const auto* table = ui::control_as<ui::TableControl>(rig.node(table_node));
    ASSERT_NE(table, nullptr);
    std::vector<std::pair<std::size_t, std::size_t>> cells;
    for (const ui::TableCell& c : table->cells) cells.emplace_back(c.column, c.row);
    // The later image at (0, 0) replaced the earlier; row 2,000,000,000 is
    // left out and the table has three rows.
    EXPECT_EQ(cells, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}, {0, 2}, {1, 2}, {0, 0}}));
    EXPECT_EQ(table->row_heights.size(), 3u);
    const auto key_text = [&](std::size_t i) {
        const auto text = ui::find_node_by_name(rig.ui(), table->cells[i].node, "keyName");
        return text ? text_of(rig, *text) : std::string("(none)");
    };
    EXPECT_NE(key_text(0), "");  // the forward key's name
    EXPECT_NE(key_text(1), "");  // the faster button's key
    const auto* icon_node = ui::node_as<ui::ImageNode>(rig.node(table->cells[2].node));
    ASSERT_NE(icon_node, nullptr);
    EXPECT_EQ(icon_node->sprite, ui::find_sprite(rig.ui().resources, std::string(datagen::kInterfaceSheetKey), "IconBuild"));
}

// Three steps with one bad goal and two images each give counts of 3 and 3. The images at (-1,
// 256) are not among them: -1 counts as column 0 and 256 is the last row allowed. There is one
// line for each kind of trouble, however many steps have it.
TEST(TutorialScript, FarImagesAndUnknownCountsAreNamedOnceWhenTheScriptIsRead) {
    LoadedTutorial script;
    TutorialGoalCount unknown;
    unknown.count_kind = 11;
    for (int i = 0; i < 3; ++i)
        script.steps.push_back(step_of("", {}, {unknown},
                                       {TutorialImage{TutorialImageBase{0, 2000000000, std::nullopt}, TutorialImagePlain{}},
                                        TutorialImage{TutorialImageBase{-1, 256, std::nullopt}, TutorialImagePlain{}}}));
    {
        testkit::LogCapture log(kTutorialLog);
        warn_unusable_tutorial_parts(script, "Tutorial\\Far.rsc");
        const std::string text = log.text();
        EXPECT_NE(text.find("tutorial Tutorial\\Far.rsc: 3 images beyond column or row 256 left out"), std::string::npos) << text;
        EXPECT_NE(text.find("tutorial Tutorial\\Far.rsc: 3 count goals of an unknown kind count 0"), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    }
    // The demo's own script has nothing to say, and a missing one starts nothing.
    AppContext app = demo_context();
    LoopContext ctx = loop_context(app);
    auto screen = game_screen_new(sim::new_game_params_default());
    testkit::LogCapture quiet(kTutorialLog);
    ASSERT_TRUE(start_tutorial(*screen, ctx, "Tutorial\\Demo.rsc:resource"));
    EXPECT_EQ(quiet.text(), "");
    auto other = game_screen_new(sim::new_game_params_default());
    EXPECT_FALSE(start_tutorial(*other, ctx, "Tutorial\\Missing.rsc:resource"));
    EXPECT_FALSE(other->tutorial);
}

TEST(TutorialStart, SetsTheTutorialFlagsOnlyWithATown) {
    for (const bool town : {true, false}) {
        AppContext app = demo_context();
        LoopContext ctx = loop_context(app);
        auto screen = town ? demo_game(app) : game_screen_new(sim::new_game_params_default());
        // Read before the start, as the flags are added to whatever bits the town has and none of
        // those may be lost.
        const std::uint32_t before = town ? screen->sim.town->option_word : 0;
        ASSERT_TRUE(start_tutorial(*screen, ctx, "Tutorial\\Demo.rsc:resource")) << town;
        ASSERT_TRUE(screen->tutorial);
        EXPECT_EQ(screen->tutorial->script->steps.size(), 5u);
        if (town) {
            EXPECT_EQ(screen->sim.town->option_word, before | kTutorialFlags);
        }
    }
}

// The area's corners are inclusive tiles and the map's middle is the origin, so the focus is (x0 +
// x1) / 2 - (map - 1) / 2. For 10 to 13 on 256 that is 11.5 - 127.5 = -116, and for 20 to 25 it is
// 22.5 - 127.5 = -105. Twice 2147483647 does not fit 32 bits, so the sum must be made in a wider
// type or in floats. A negative first corner gives no focus.
TEST(TutorialCamera, TheAreasMiddleOnTheMap) {
    struct Case {
        TutorialArea area;
        std::uint32_t map;
        std::optional<std::pair<float, float>> focus;
    };
    const Case cases[] = {
        {{10, 20, 13, 25}, 256, std::pair{-116.0f, -105.0f}},
        {{0, 0, 0, 0}, 256, std::pair{-127.5f, -127.5f}},
        {{255, 255, 255, 255}, 256, std::pair{127.5f, 127.5f}},
        {{2147483647, 0, 2147483647, 0}, 64, std::pair{2147483647.0f - 31.5f, -31.5f}},
        {{-1, 5, 10, 10}, 256, std::nullopt},
        {{5, -1, 10, 10}, 256, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tutorial_area_focus(c.area, c.map), c.focus) << c.area.x0;
}

TEST(TutorialCamera, TheCameraSetupMovesTheOrbitCamera) {
    Rig rig({step_of("", {TutorialSetupCamera{{28, 28, 36, 36}}}, {next_goal()})});
    rig.update();
    rig.update();
    const OrbitCamera* camera = steerable_camera(*rig.screen);
    ASSERT_NE(camera, nullptr);
    const auto want = tutorial_area_focus({28, 28, 36, 36}, rig.screen->sim.town->town_map.side());
    EXPECT_EQ(std::pair(camera->x, camera->y), *want);
}

// Columns and rows from 0 to 256 are kept, so 256 is accepted and 257 refused. Anything negative
// becomes 0.
TEST(TutorialImageCell, NegativeCountsAsZeroAndFarIsRefused) {
    using Cell = std::optional<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(tutorial_image_cell(1, -3), (Cell{{1, 0}}));
    // The lowest 32-bit value, written as a difference because 2147483648 does not fit an int
    // before the minus is applied.
    EXPECT_EQ(tutorial_image_cell(-2147483647 - 1, 256), (Cell{{0, 256}}));
    EXPECT_EQ(tutorial_image_cell(0, 2000000000), Cell{});
    EXPECT_EQ(tutorial_image_cell(257, 0), Cell{});
}

TEST(TutorialCount, EachKindOnTheDemoTown) {
    Rig rig({step_of("", {}, {next_goal()})});
    const game::Town& town = *rig.screen->sim.town;
    const auto count = [&](std::uint32_t kind, std::string name = "", std::string control = "") {
        TutorialGoalCount g;
        g.count_kind = kind;
        g.name = std::move(name);
        g.count_control = std::move(control);
        return tutorial_count(*rig.screen, rig.ui(), g);
    };
    std::int64_t houses = 0, citizens = 0;
    for (const game::PlacedEntity& p : town.placed)
        if (p.alive && town.templates[p.template_index].key.starts_with("Template\\House.rsc")) ++houses;
    for (const game::CitizenBase& c : town.citizens) citizens += c.alive ? 1 : 0;
    // With no house the comparisons below would set 0 against 0 and prove nothing.
    ASSERT_GT(houses, 0);
    EXPECT_EQ(count(0, kHouse), houses);
    // Template names match without regard to case, and what follows the colon is ignored.
    EXPECT_EQ(count(0, "TEMPLATE\\HOUSE.RSC:anything"), houses);
    EXPECT_EQ(count(0, "Template\\Nothing.rsc"), 0);
    EXPECT_EQ(count(2), citizens);
    EXPECT_EQ(count(4), static_cast<std::int64_t>(town.storages.size()));
    EXPECT_EQ(count(5), 1);  // the environment is loaded
    // The stored goods: the whole is at least any one material.
    std::int64_t stored = 0;
    for (const game::StorageListEntry& s : town.storages)
        for (const game::InventoryItem& item : town.inventories[s.inventory].items) stored += item.count;
    EXPECT_EQ(count(8), stored);
    std::int64_t by_material = 0;
    for (const game::RawMaterial& m : town.raw_materials) by_material += count(7, m.key);
    // The materials' counts add up to the whole only if each stored item belongs to one known
    // material, so this also checks that none is missed or counted twice.
    EXPECT_EQ(by_material, stored);
    EXPECT_EQ(count(7, "NoSuchMaterial"), 0);
    // Professions: the workers and the places of each, and the citizens of
    // each by their records.
    std::int64_t workers = 0, employed = 0;
    for (const game::ProfessionEntry& p : town.profession_settings.professions) {
        workers += count(1, p.key);
        employed += count(3, p.key);
        EXPECT_GE(count(6, p.key), 0);
    }
    EXPECT_LE(workers, citizens);
    // The sum of kind 3 over all professions has to meet the number of living citizens exactly,
    // while that of kind 1 may stay below it.
    EXPECT_EQ(employed, citizens);
    EXPECT_EQ(count(1, "NoSuchProfession"), 0);
    EXPECT_LE(count(10, kHouse), houses);
    // A spinner: the limits window's first editor.
    toggle_utility_window(*rig.screen, rig.ctx, datagen::kLimitsWindow);
    const auto spinner = tutorial_highlight(*rig.screen, rig.ui(), "DialogInstance:ResourceLimitUI:editLimit");
    ASSERT_TRUE(spinner);
    ui::control_as<ui::SpinnerControl>(rig.node(*spinner))->value = 37;
    // Kind 9 reads the spinner's present value. A reference to a label, or to nothing, counts 0
    // instead of failing.
    EXPECT_EQ(count(9, "", "DialogInstance:ResourceLimitUI:editLimit"), 37);
    EXPECT_EQ(count(9, "", "DialogInstance:ResourceLimitUI:labelTitle"), 0);
    EXPECT_EQ(count(9, "", "Nowhere"), 0);
    // Beyond the kinds nothing counts; without a town neither.
    EXPECT_EQ(count(11), 0);
    // Comes last, because town above refers to the object this destroys.
    rig.screen->sim.town.reset();
    EXPECT_EQ(count(2), 0);
}

// The template is compared without case and without the part after the colon, and an empty one
// accepts any building. The window reference is stricter: it needs the exact "DialogInstance:" in
// front, so the bare "ResidenceUI" is not met.
TEST(TutorialGoal, ADialogGoalWithAndWithoutATemplate) {
    Rig rig({step_of("", {}, {next_goal()})});
    open_first_house(rig);
    ASSERT_EQ(rig.screen->entity_windows.windows.size(), 1u);
    struct Case {
        std::string window, template_name;
        bool met;
    };
    for (const Case& c : {Case{"DialogInstance:ResidenceUI", "", true}, Case{"DialogInstance:ResidenceUI", kHouse, true},
                          Case{"DialogInstance:ResidenceUI", "template\\HOUSE.rsc:resource", true},
                          Case{"DialogInstance:ResidenceUI", "Template\\Storehouse.rsc", false},
                          Case{"DialogInstance:CitizenUI", "", false}, Case{"ResidenceUI", "", false},
                          Case{"Other:ResidenceUI", "", false}})
        EXPECT_EQ(tutorial_goal_met(*rig.screen, rig.ui(), TutorialGoalDialog{c.window, c.template_name}), c.met)
            << c.window << " " << c.template_name;
}

// ---- control references, locks, the arrow and the buttons ----

TEST(TutorialHighlight, ReferencesResolveByTheirForm) {
    Rig rig({step_of("", {}, {next_goal()})});
    show_tutorial_step(*rig.screen, rig.ctx);
    toggle_utility_window(*rig.screen, rig.ctx, datagen::kStatusBarWindow);
    const ui::NodeId root = rig.screen->tutorial->window->root;
    const auto toolbar = ui::find_node_by_name(rig.ui(), rig.screen->toolbar->root_panel->dialog_root, "faster");
    ASSERT_TRUE(toolbar);
    struct Case {
        std::string reference;
        std::optional<ui::NodeId> node;
    };
    const auto status = tutorial_highlight(*rig.screen, rig.ui(), "DialogInstance:StatusBarUI:numberYear");
    ASSERT_TRUE(status);
    EXPECT_EQ(rig.ui().nodes[*status].name, "numberYear");
    // "DialogInstance:name" gives the window's root and a third part a control in it;
    // "ToolbarDialog:name" takes one name only. A control that is missing gives nothing rather
    // than falling back to the root, and the prefix is case sensitive.
    for (const Case& c : {Case{"SomeControl", std::nullopt}, Case{"ToolbarDialog:a:b", std::nullopt},
                          Case{"ToolbarDialog:faster", toolbar}, Case{"ToolbarDialog:nothing", std::nullopt},
                          Case{"DialogInstance:TutorialUI", root}, Case{"DialogInstance:TutorialUI:nextButton", rig.window_node("nextButton")},
                          Case{"DialogInstance:TutorialUI:missing", std::nullopt}, Case{"DialogInstance:Nothing", std::nullopt},
                          Case{"Dialoginstance:TutorialUI", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(tutorial_highlight(*rig.screen, rig.ui(), c.reference), c.node) << c.reference;
}

// The hash runs over two bytes for each letter, the low one first, so "TutorialUI" is hashed as 20
// bytes. Hashing the plain 8-bit name would give other values.
TEST(TutorialHighlight, TheNameHashIsTheCrcOfTheUtf16Name) {
    // zlib.crc32("TutorialUI".encode("utf-16le")) and the same of "StatusBarUI".
    EXPECT_EQ(tutorial_name_hash("TutorialUI"), 0x33161E00u);
    EXPECT_EQ(tutorial_name_hash("StatusBarUI"), 0x509D1AEAu);
}

// The fourth part of a reference filters by template: House keeps the window, Storehouse rejects
// it. Without a town there is no template to compare with, so the filter is passed over and the
// same page comes back.
TEST(TutorialHighlight, AnEntityWindowsTemplateFilterActsOnlyWithATown) {
    Rig rig({step_of("", {}, {next_goal()})});
    open_first_house(rig);
    const auto page = tutorial_highlight(*rig.screen, rig.ui(), "DialogInstance:ResidenceUI");
    ASSERT_TRUE(page);
    EXPECT_EQ(tutorial_highlight(*rig.screen, rig.ui(), "DialogInstance:ResidenceUI::House"), page);
    EXPECT_EQ(tutorial_highlight(*rig.screen, rig.ui(), "DialogInstance:ResidenceUI::Storehouse"), std::nullopt);
    rig.screen->sim.town.reset();
    EXPECT_EQ(tutorial_highlight(*rig.screen, rig.ui(), "DialogInstance:ResidenceUI::Storehouse"), page);
}

// A lock is the input-off flag on a node. The step's controls and the nodes inside them stay free,
// while the window's root and its quit button are locked, so a free button can sit inside a locked
// window.
TEST(TutorialLocks, AStepLocksAllButItsControlsAndItsEndUnlocksEveryNode) {
    Rig rig({step_of("", {allow({kNext, "ToolbarDialog:faster"})}, {next_goal()}), step_of("", {}, {next_goal()})});
    rig.update();
    rig.update();
    const ui::NodeId next = rig.window_node("nextButton");
    EXPECT_FALSE(rig.locked(next));
    for (const ui::NodeId part : ui::node_children(rig.ui(), next)) EXPECT_FALSE(rig.locked(part));
    EXPECT_TRUE(rig.locked(rig.window_node("quitButton")));
    EXPECT_TRUE(rig.locked(rig.screen->tutorial->window->root));
    // A window opened later is locked in the next update.
    toggle_utility_window(*rig.screen, rig.ctx, datagen::kStatusBarWindow);
    rig.update();
    const auto year = tutorial_highlight(*rig.screen, rig.ui(), "DialogInstance:StatusBarUI:numberYear");
    ASSERT_TRUE(year);
    EXPECT_TRUE(rig.locked(*year));
    // Only usable buttons show.
    refresh_tutorial_buttons(*rig.screen, rig.ctx);
    EXPECT_FALSE(rig.hidden(next));
    EXPECT_TRUE(rig.hidden(rig.window_node("quitButton")));
    rig.click(next);
    rig.update();
    ASSERT_EQ(rig.screen->tutorial->step, 1u);
    // Walks the trees of all open dialogs, the status bar opened midway included, as one forgotten
    // lock would leave its node dead to input. The second step has no setups, so the count has to
    // be 0.
    std::size_t still_locked = 0;
    for (const OpenDialog& d : rig.screen->dialog_stack->dialogs) {
        std::vector<ui::NodeId> pending{d.root};
        while (!pending.empty()) {
            const ui::NodeId id = pending.back();
            pending.pop_back();
            still_locked += rig.locked(id) ? 1 : 0;
            for (const ui::NodeId c : ui::node_children(rig.ui(), id)) pending.push_back(c);
        }
    }
    EXPECT_EQ(still_locked, 0u);
}

// The bounce values fit a sine of height 8 and period 2. The arrow stands at the rectangle's right
// or bottom edge, or one arrow size of 32 before its left or top edge, and a positive bounce moves
// it toward the target. For 90 that is x = 100 - 32 + 8 = 76 and y = 220 - 8 = 212.
TEST(TutorialPointer, TheBounceAndTheFourDirections) {
    EXPECT_EQ(pointer_bounce(0.0f), 0.0f);
    EXPECT_NEAR(pointer_bounce(0.5f), 8.0f, 1e-5);
    EXPECT_NEAR(pointer_bounce(1.5f), -8.0f, 1e-5);
    const ui::Rect r{100, 200, 150, 220};
    struct Case {
        std::int32_t direction;
        std::pair<float, float> at;
    };
    // Only 90, 180 and 270 have a place of their own; 0, 45 and -90 share the upper left one, so
    // -90 is not read as 270.
    for (const Case& c : {Case{90, {100 - 32 + 8, 220 - 8}}, Case{180, {150 - 8, 220 - 8}}, Case{270, {150 - 8, 200 - 32 + 8}},
                          Case{0, {100 - 32 + 8, 200 - 32 + 8}}, Case{45, {100 - 32 + 8, 200 - 32 + 8}},
                          Case{-90, {100 - 32 + 8, 200 - 32 + 8}}})
        EXPECT_EQ(pointer_beside(c.direction, r, 32.0f, 8.0f), c.at) << c.direction;
}

TutorialSetupDialog arrow_at(std::string target, std::string template_name = "", std::int32_t skip = 0) {
    TutorialSetupDialog d;
    d.highlight_control = std::move(target);
    d.highlight_template = std::move(template_name);
    d.highlight_index = skip;
    d.highlight_dialog = std::string(datagen::kTutorialArrowDialog);
    d.arrow_angle = 180;
    return d;
}

TEST(TutorialPointer, SkipsMatchingBuildingsAndOpensNoWindowWhenTooFewMatch) {
    // Three houses between other entities.
    game::Town town;
    town.templates.resize(2);
    town.templates[0].key = "Template\\House.rsc:resource";
    town.templates[1].key = "Template\\Oak.rsc:resource";
    // Makes entity 0 an oak, 1 a house, 2 an oak, 3 and 4 houses and 5 an oak. Skipping 0, 1 and 2
    // houses thus gives 1, 3 and 4, and skipping 3 finds none. A negative skip of -4 acts like 0.
    for (const std::uint64_t t : {1, 0, 1, 0, 0, 1}) {
        game::PlacedEntity p;
        p.template_index = t;
        town.placed.push_back(p);
    }
    struct Case {
        std::int32_t skip;
        std::optional<std::uint64_t> entity;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 3}, Case{2, 4}, Case{3, std::nullopt}, Case{5, std::nullopt}, Case{-4, 1}})
        EXPECT_EQ(nth_placed_of_template(town, "template\\house.RSC", c.skip), c.entity) << c.skip;
    town.placed[3].alive = 0;  // an ended house is passed over as if it were not there
    EXPECT_EQ(nth_placed_of_template(town, kHouse, 1), 4u);

    Rig rig({step_of("", {arrow_at("", kHouse, 1000)}, {next_goal()})});
    // Counted before the first update, which adds the tutorial window; an arrow window opened
    // without a target would make it one more.
    const std::size_t dialogs = rig.screen->dialog_stack->dialogs.size();
    rig.update();
    rig.update();
    EXPECT_FALSE(rig.screen->tutorial->pointer);
    EXPECT_EQ(rig.screen->dialog_stack->dialogs.size(), dialogs + 1);  // the tutorial window alone
}

// The setup's target is looked for again in later updates, not just when the step begins, so a
// window the player opens afterwards can still be pointed at.
TEST(TutorialPointer, AControlThatAppearsLaterGetsTheArrowInItsFirstUpdate) {
    Rig rig({step_of("", {arrow_at("DialogInstance:StatusBarUI:numberYear")}, {next_goal()})});
    rig.update();
    rig.update();
    EXPECT_FALSE(rig.screen->tutorial->pointer);
    toggle_utility_window(*rig.screen, rig.ctx, datagen::kStatusBarWindow);
    rig.update();
    ASSERT_TRUE(rig.screen->tutorial->pointer);
    // A reference into the tutorial's state, good only while this pointer lives; the root is
    // copied below before the step ends.
    const TutorialState::Pointer& p = *rig.screen->tutorial->pointer;
    EXPECT_EQ(p.target_kind, TutorialState::TargetKind::Node);
    EXPECT_EQ(p.target, tutorial_highlight(*rig.screen, rig.ui(), "DialogInstance:StatusBarUI:numberYear"));
    ASSERT_TRUE(p.arrow);
    EXPECT_TRUE(rig.hidden(*ui::find_node_by_name(rig.ui(), p.window_root, "glowGroup")));
    // The arrow stands beside the control's rectangle, turned for 180.
    rig.node(p.target).rect = ui::Rect{300, 100, 340, 112};
    rig.update();
    // Read after the update, since the place just set used the time that update left.
    const float b = pointer_bounce(rig.screen->tutorial->pointer->time);
    const auto at = pointer_beside(180, {300, 100, 340, 112}, 32.0f, b);
    EXPECT_EQ(rig.node(p.window_root).margin_left, static_cast<std::int32_t>(at.first));
    EXPECT_EQ(rig.node(p.window_root).margin_top, static_cast<std::int32_t>(at.second));
    EXPECT_EQ(rig.node(*p.arrow).rotation, -180.0f);
    // At the step's end the arrow window goes.
    const ui::NodeId arrow_root = p.window_root;
    rig.click(rig.window_node("nextButton"));
    rig.update();
    EXPECT_FALSE(rig.screen->tutorial->pointer);
    EXPECT_FALSE(dialog_index_of_root(*rig.screen->dialog_stack, arrow_root));
}

TEST(TutorialPointer, ABuildingBehindTheCameraHidesTheArrowButKeepsItsWindow) {
    Rig rig({step_of("", {arrow_at("", kHouse, 0)}, {next_goal()})});
    rig.update();
    rig.update();
    ASSERT_TRUE(rig.screen->tutorial->pointer);
    const TutorialState::Pointer& p = *rig.screen->tutorial->pointer;
    EXPECT_EQ(p.target_kind, TutorialState::TargetKind::Entity);
    ASSERT_TRUE(p.arrow);
    // Looking at the house: the arrow shows.
    OrbitCamera* camera = steerable_camera(*rig.screen);
    game::PlacedEntity& house = rig.screen->sim.town->placed[p.target];
    // Puts the camera 10 units short of the house on y, so the house is in front of a camera that
    // looks along +y.
    camera->x = house.position.x;
    camera->y = house.position.y - 10.0f;
    rig.update();
    EXPECT_FALSE(rig.hidden(*p.arrow));
    // The camera looks along +y: a house far behind it cannot be drawn.
    house.position.y = camera->y - 500.0f;
    rig.update();
    // Only the arrow node is hidden. Its window stays on the dialog stack, so the arrow can show
    // again when the building comes back into view.
    EXPECT_TRUE(rig.hidden(*p.arrow));
    EXPECT_TRUE(dialog_index_of_root(*rig.screen->dialog_stack, p.window_root));
}

// Step 0 is there to give the test a gap: the first update opens only the tutorial window, the
// windows to be closed are opened next, and the second update passes step 0 and runs the closing
// setup of step 1.
TEST(TutorialSetup, ClosedWindowsCloseTheirEntityAndUtilityWindows) {
    TutorialSetupDialog close;
    close.closed_windows = {"DialogInstance:ResidenceUI", "DialogInstance:StatusBarUI", "StatusBarUI"};
    Rig rig({step_of("", {}, {}), step_of("", {close}, {next_goal()})});
    rig.update();
    const std::uint64_t house = open_first_house(rig);
    rig.screen->selected_entity = EntityKey{kPlacedEntityKey, house};
    toggle_utility_window(*rig.screen, rig.ctx, datagen::kStatusBarWindow);
    toggle_utility_window(*rig.screen, rig.ctx, datagen::kLimitsWindow);
    rig.update();
    EXPECT_TRUE(rig.screen->entity_windows.windows.empty());
    EXPECT_FALSE(rig.screen->selected_entity);
    std::vector<std::string> open;
    for (const UtilityWindow& w : rig.screen->utility_windows.open) open.push_back(w.name);
    // What stays is what the setup did not name, in the order it was opened: the tutorial's own
    // window and the limits window.
    EXPECT_EQ(open, (std::vector<std::string>{std::string(datagen::kTutorialWindow), std::string(datagen::kLimitsWindow)}));
}

// The restriction is copied into the screen's tool lock when its step begins, and the toolbar's
// build action reads it there. The end of the step removes the lock and also the tool in hand,
// which was chosen under that rule.
TEST(TutorialSetup, ARestrictionHoldsForItsStepAndItsEndCancelsTheTool) {
    TutorialSetupRestrictPlayer restrict;
    restrict.place_template = "Template\\House.rsc:resource";
    restrict.area = {28, 28, 30, 30};
    restrict.rotation = 90;
    Rig rig({step_of("", {restrict}, {next_goal()}), step_of("", {}, {next_goal()})});
    rig.update();
    rig.update();
    ASSERT_TRUE(rig.screen->tutorial_tool_lock);
    EXPECT_EQ(rig.screen->tutorial_tool_lock->build_key, restrict.place_template);
    EXPECT_EQ(rig.screen->tutorial_tool_lock->area, (std::array<std::int32_t, 4>{28, 28, 30, 30}));
    EXPECT_EQ(rig.screen->tutorial_tool_lock->rotation, 90);
    start_tool_by_name(*rig.screen, rig.ctx, restrict.place_template);
    ASSERT_TRUE(rig.screen->placement_tool());
    rig.click(rig.window_node("nextButton"));
    rig.update();
    EXPECT_FALSE(rig.screen->tutorial_tool_lock);
    EXPECT_FALSE(rig.screen->placement_tool());
}

}  // namespace
}  // namespace hm::app::tutorial_tests
