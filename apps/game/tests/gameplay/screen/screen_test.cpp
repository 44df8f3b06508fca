// The game screen and the loading of its world: the step helpers' tables,
// and whole loads of the demo data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/pause_menu/pause_menu.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/testkit/game_world.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/scene_package.hpp"

namespace hm::app::game_screen_tests {
namespace {

// The demo data and the ground of its terrain.
std::vector<BasePackage> demo_packages() {
    // The embedded demo data is only a view, so its bytes are copied into a vector the package can
    // own. The ground package goes first in the list.
    const std::span<const std::uint8_t> demo = demo_package();
    auto [ground_name, ground] = testkit::game_ground_package();
    return {{ground_name, std::move(ground)}, {"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
}

AppContext demo_context() {
    auto made = headless_context(demo_packages(), std::nullopt);
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}

std::vector<std::uint8_t> weather_resource(std::int32_t drops) {
    // The values are written in the order of the calls, without names, so their order, count and
    // types have to match what the weather reader expects. The drop count comes right after the
    // texture and is the one value the tests vary.
    return datagen::make_resource("Weather", 0, [&](datagen::CrsBuilder& b) {
        b.ref("Textures/Rain.rsc").i32(drops);
        for (int i = 0; i < 5; ++i) b.f32(0.5f * static_cast<float>(i));
        b.boolean(true);
        for (int i = 0; i < 6; ++i) b.f32(static_cast<float>(i));
        b.f32(1.0f).u32(1).u32(2).u32(3);
        for (int i = 0; i < 5; ++i) b.f32(0.25f);
    });
}

TEST(LoadSteps, TheTerrainLineNamesTheDefaults) {
    // Only "Valleys" is passed in; the settlement, "Fair" and "Medium" come from the default
    // parameters, so a changed default breaks this line.
    EXPECT_EQ(terrain_ready_line("Valleys", sim::new_game_params_default()),
              "Valleys terrain ready for New Settlement (Fair, Medium)");
}

TEST(LoadSteps, AClimateWithoutLightingKeysGivesANeutralLightAndOneWarning) {
    // The capture has to exist before the call whose warning it is to hold.
    testkit::LogCapture log(kLoadingLog);
    EXPECT_EQ(initial_lighting({}, "Mods/Climate.rsc:resource"), Lighting{});
    EXPECT_NE(log.text().find("Mods/Climate.rsc:resource has no lighting keys; using a neutral light"),
              std::string::npos);
    // The two keys differ in word_1. The expected light is the first key blended with itself at 0,
    // so the start takes the first key with nothing of the second mixed in.
    LightingKey key{};
    key.word_1 = 0x00FF0000;
    const std::vector<LightingKey> keys = {key, LightingKey{}};
    EXPECT_EQ(initial_lighting(keys, "x"), blend_lighting(key, key, 0.0f));
}

TEST(LoadSteps, TheStartCamera) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::optional<std::pair<std::int32_t, std::int32_t>> cell;
        std::int32_t size;
        std::optional<SavedCamera> stored;
        float x, y, heading, pitch, distance;
        bool warned;
    };
    // Without a stored camera the target is the town's cell less (N/4 - 0.5), with N/4 rounded
    // down: for 256 that is 63.5, so cell 70, 40 gives 6.5, -23.5; for 130 it is 32 - 0.5 = 31.5,
    // so 10 gives -21.5. A stored camera wins over the cell. One bad value, be it NaN, infinite or
    // a distance of 0, rejects the whole stored camera, so its good heading of 45 is dropped too
    // and the defaults 0, -40, 25 return.
    const Case cases[] = {
        {"no town", std::nullopt, 256, std::nullopt, 0, 0, 0, -40, 25, false},
        {"the reference cell", std::pair{70, 40}, 256, std::nullopt, 70 - 63.5f, 40 - 63.5f, 0, -40, 25, false},
        {"floor of N/4", std::pair{10, 10}, 130, std::nullopt, 10 - 31.5f, 10 - 31.5f, 0, -40, 25, false},
        {"the stored camera", std::pair{70, 40}, 256, SavedCamera{3, -4, 45, -60, 40}, 3, -4, 45, -60, 40, false},
        {"a NaN target", std::pair{70, 40}, 256, SavedCamera{kNaN, -4, 45, -60, 40}, 6.5f, -23.5f, 0, -40, 25, true},
        {"an infinite pitch", std::nullopt, 256, SavedCamera{1, 2, 3, kInf, 40}, 0, 0, 0, -40, 25, true},
        {"distance 0", std::pair{70, 40}, 256, SavedCamera{3, -4, 45, -60, 0}, 6.5f, -23.5f, 0, -40, 25, true},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case, so a warning from an earlier row cannot count for a later
        // one.
        testkit::LogCapture log(kLoadingLog);
        const OrbitCamera cam = initial_camera(c.cell, c.size, c.stored);
        // Exact comparison is fine here: the expected values are whole numbers and halves, which a
        // float holds without rounding.
        EXPECT_EQ(cam.x, c.x) << c.what;
        EXPECT_EQ(cam.y, c.y) << c.what;
        EXPECT_EQ(cam.heading, c.heading) << c.what;
        EXPECT_EQ(cam.pitch, c.pitch) << c.what;
        EXPECT_EQ(cam.distance, c.distance) << c.what;
        // These three do not depend on the cell or the stored camera, so they are checked for each
        // row and are not in the table.
        EXPECT_EQ(cam.zoom_goal, 0.0f);
        EXPECT_EQ(cam.tilt, 0.75f);
        EXPECT_EQ(cam.flag, 0);
        EXPECT_EQ(log.text().find("the saved camera") != std::string::npos, c.warned) << c.what;
    }
}

TEST(LoadSteps, ASavedCameraIsReadFromItsTargetAndOrbit) {
    sim::LoadedSave save;
    EXPECT_FALSE(saved_camera(save));
    // The fields are filled by position. The 12.5 and -3 become the target's x and y, and the last
    // three values the heading, pitch and distance; the 0 between the two groups is not carried
    // over.
    save.camera = formats::SaveCamera{0, 0, 0, 1, 0, 0, 0, 12.5f, -3.0f, 0.0f, 30.0f, -55.0f, 42.0f};
    const auto cam = saved_camera(save);
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->x, 12.5f);
    EXPECT_EQ(cam->y, -3.0f);
    EXPECT_EQ(cam->heading, 30.0f);
    EXPECT_EQ(cam->pitch, -55.0f);
    EXPECT_EQ(cam->distance, 42.0f);
}

TEST(LoadSteps, FeatureFlagsComeFromTheSaveOrTheDisastersChoice) {
    sim::LoadedSave save;
    // Word 5 of the save's header holds the flags the town takes over.
    save.header[5] = 0x1234;
    struct Case {
        const sim::LoadedSave* save;
        bool disasters;
        std::uint32_t flags;
    };
    // A new game gets 240 with disasters off and 0 with them on. With a save, the header word is
    // taken whatever the disasters choice says.
    const Case cases[] = {{nullptr, false, 240}, {nullptr, true, 0}, {&save, true, 0x1234}, {&save, false, 0x1234}};
    for (const Case& c : cases) {
        sim::SimState sim;
        sim.town.emplace();
        // A starting value that no row expects, so the test sees that the word is replaced: adding
        // bits would give 7 + 240 = 247 where 240 is expected.
        sim.town->option_word = 7;
        const std::vector<std::pair<std::int32_t, std::int32_t>> river = {{1, 2}, {3, 4}};
        apply_start_settings(sim, c.save, c.disasters, river);
        EXPECT_EQ(sim.town->option_word, c.flags);
        EXPECT_EQ(sim.town->river_points, river);
    }
    // Without a town the settings have nowhere to go; the call must return without making one.
    sim::SimState no_town;
    apply_start_settings(no_town, nullptr, false, {});
    EXPECT_FALSE(no_town.town);
}

TEST(LoadSteps, RegionsPerSideAndTheirKeys) {
    struct Case {
        std::int32_t width, region_size;
        std::uint64_t side;
    };
    // The division rounds up, so a partly filled region counts: 65 / 16 gives 5 and 10 / 16 gives
    // 1, while an empty map has 0. A region size of 0 is taken as 1, which avoids dividing by zero
    // and gives 64 for a width of 64.
    const Case cases[] = {{64, 16, 4}, {65, 16, 5}, {64, 1, 64}, {64, 0, 64}, {0, 16, 0}, {10, 16, 1}};
    for (const Case& c : cases) EXPECT_EQ(map_regions_per_side(c.width, c.region_size), c.side) << c.width;

    core::Scheduler scheduler;
    // The argument is the total number of regions, not the number per side: 4 gives four ids, not
    // sixteen.
    const auto ids = register_map_regions(scheduler, 4);
    ASSERT_EQ(ids.size(), 4u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const core::SchedulerSlot* slot = core::scheduler_slot(scheduler, ids[i]);
        ASSERT_NE(slot, nullptr);
        // The keys run upwards from the base in the order of the returned ids, so region i can be
        // found from its index alone.
        EXPECT_EQ(slot->value, kRegionKeyBase + i);
    }
}

TEST(LoadSteps, TheStartConditionsRegionSize) {
    auto start = [](std::int32_t size) {
        formats::MapGenerator g;
        g.name = "Medium";
        // The region size is read from this field, whatever its name suggests.
        g.ambience_count = size;
        return datagen::make_map_generator(g);
    };
    // Big and One give their own value. Zero.rsc holds -3, and anything below 1 is raised to 1.
    // Bytes that do not parse and a path that is not there both fall back to 16.
    testkit::ResourcePackage p;
    p.add("Game/StartCondition/Big.rsc", start(32));
    p.add("Game/StartCondition/One.rsc", start(1));
    p.add("Game/StartCondition/Zero.rsc", start(-3));
    p.add("Game/StartCondition/Broken.rsc", {1, 2, 3});
    const auto index = p.index();
    // The lookups use backslashes and a ":resource" ending while the package was filled with plain
    // slashes; both spellings have to reach the same entry, as the Zero.rsc line shows with the
    // short form.
    EXPECT_EQ(start_region_size(index, "Game\\StartCondition\\Big.rsc:resource"), 32);
    EXPECT_EQ(start_region_size(index, "Game\\StartCondition\\One.rsc:resource"), 1);
    EXPECT_EQ(start_region_size(index, "Game/StartCondition/Zero.rsc"), 1);
    EXPECT_EQ(start_region_size(index, "Game\\StartCondition\\Broken.rsc:resource"), 16);
    EXPECT_EQ(start_region_size(index, "Game\\StartCondition\\Gone.rsc:resource"), 16);
}

TEST(LoadSteps, TheGeneratedMapNumbersForN256) {
    sim::MapData map;
    map.size = 256;
    // Heights lie on the corners of the cells, one more per side than there are cells, hence 257
    // by 257 for a map of 256.
    map.heights.assign(257 * 257, 0);
    map.terrain_generator.string_2 = "Terrain/Terrain.rsc";
    map.terrain_generator.string_3 = "Materials/Water/River.rsc";
    map.terrain_generator.string_4 = "Materials/Water/Lake.rsc";
    const sim::GeneratedMapRecord r = sim::make_generated_map_record(map);
    EXPECT_EQ(r.size, 256);
    // All of these follow from the size: 256 / 2 = 128, 256 / 8 = 32, 32 + 1 = 33, 256 + 1 = 257
    // and 33 * 33 = 1089.
    EXPECT_EQ(r.param_1, 128u);
    EXPECT_EQ(r.param_2, 32u);
    EXPECT_EQ(r.param_3, 33u);
    EXPECT_EQ(r.param_4, 257u);
    EXPECT_EQ(r.param_5, 1089u);
    EXPECT_EQ(r.version, 6u);
    EXPECT_EQ(r.heights.size(), 257u * 257u);
    // The record spells its paths with backslashes, so the slashes of the generator's names are
    // turned round.
    EXPECT_EQ(r.terrain, "Terrain\\Terrain.rsc");
    EXPECT_EQ(r.water_material_1, "Materials\\Water\\River.rsc");
}

TEST(LoadSteps, WeatherLayersAreSeededByTheirIndexAndLoadAlike) {
    testkit::ResourcePackage p;
    p.add("Weather/Rain.rsc", weather_resource(100));
    p.add("Weather/Snow.rsc", weather_resource(40));
    p.add("Weather/Broken.rsc", {9, 9, 9});
    const auto index = p.index();
    // Only entries 0 and 3 can load: 1 names no weather, 2 does not parse and 4 is not in the
    // package. Entry 3 is spelled with a backslash and must still be found.
    const std::vector<formats::ReferencePair> entries = {
        {"Weather/Rain.rsc", "Audio/Rain.rsc"}, {std::nullopt, std::nullopt}, {"Weather/Broken.rsc", std::nullopt},
        {"Weather\\Snow.rsc", std::nullopt},   {"Weather/Gone.rsc", std::nullopt}};
    const auto layers = load_weather_layers(index, entries);
    // A layer that fails keeps its place as an empty one, so the index of a layer still matches
    // its entry.
    ASSERT_EQ(layers.size(), 5u);
    ASSERT_TRUE(layers[0]);
    EXPECT_EQ(layers[0]->seed, 32423u);
    EXPECT_EQ(layers[0]->weather.drop_count, 100);
    EXPECT_FALSE(layers[1]);
    EXPECT_FALSE(layers[2]);
    ASSERT_TRUE(layers[3]);
    // The seed goes by the place in the list, not by the number of layers loaded: 32423 + 3 =
    // 32426. Counting only loaded layers would give 32424, and one broken weather would then
    // change the look of those after it.
    EXPECT_EQ(layers[3]->seed, 32426u);
    EXPECT_EQ(layers[3]->weather.drop_count, 40);
    EXPECT_FALSE(layers[4]);
    const auto again = load_weather_layers(index, entries);
    for (std::size_t i = 0; i < layers.size(); ++i) {
        // Stops the test when one load has a layer the other lacks, before the lines below read
        // from an empty one.
        ASSERT_EQ(again[i].has_value(), layers[i].has_value());
        if (layers[i]) {
            EXPECT_EQ(again[i]->weather, layers[i]->weather);
            EXPECT_EQ(again[i]->seed, layers[i]->seed);
        }
    }
    // Each loaded layer gets a view scattered from its own seed.
    const auto views = make_weather_views(layers, entries);
    ASSERT_EQ(views.size(), layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        ASSERT_EQ(views[i].has_value(), layers[i].has_value()) << i;
        if (layers[i]) {
            // The expected drops are scattered here from base + i, so the test fails if the views
            // share a seed or skip empty layers when counting.
            EXPECT_EQ(views[i]->drops, weather_view_new(layers[i]->weather, kWeatherSeedBase + static_cast<std::uint32_t>(i)).drops) << i;
        }
    }
    EXPECT_EQ(views[0]->drops.size(), 100u);
}

TEST(GameScreen, IsNamedAndMadeFromParametersOrASave) {
    sim::NewGameParams params = sim::new_game_params_default();
    params.seed = 77;
    auto screen = game_screen_new(params);
    EXPECT_EQ(screen->name(), "Game/Game");
    EXPECT_EQ(screen->start, params);
    EXPECT_FALSE(screen->loaded_save);
    // The random state is seeded when the screen is made, before a world is loaded, so the loading
    // draws from a known start.
    EXPECT_EQ(screen->sim.rng, core::rand_seed(77));
    // Making the screen loads nothing: until load_world has run there is neither a scene nor a
    // town.
    EXPECT_EQ(screen->scene(), nullptr);
    EXPECT_EQ(screen->town(), nullptr);
    EXPECT_FALSE(screen->wants_snapshot());
    // A request whose snapshot is still empty is what makes the screen ask for one.
    screen->save_request = SaveRequest{SaveToStore{"Auto"}, std::nullopt, std::nullopt};
    EXPECT_TRUE(screen->wants_snapshot());
    // The request stays on the screen after this, now holding the picture, and so no second
    // snapshot is asked for. The minimap comes as its side and its pixels: side 2, four values.
    screen->take_snapshot({1, 2, 3}, std::pair{2u, std::vector<std::uint32_t>{5, 6, 7, 8}});
    EXPECT_FALSE(screen->wants_snapshot());
    EXPECT_EQ(screen->save_request->snapshot, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(screen->save_minimap.size, 2u);
}

// A default new game of the demo data, loaded with the given threads.
std::unique_ptr<GameScreen> loaded_demo_game(AppContext& app, JobThreads threads, sim::NewGameParams params) {
    // Only the loading is done here; enter is not called, so a test that needs the dialogs has to
    // call it itself.
    auto screen = game_screen_new(std::move(params));
    LoopContext ctx = loop_context(app);
    load_world(*screen, ctx, threads);
    return screen;
}

// The game screen's cursor: the dialogs' own over a control that takes the
// pointer and while the pause menu is open (the arrow where they name none),
// else the tool in hand's.
TEST(GameScreen, TheCursorIsTheDialogsOverAControlElseTheToolsInHand) {
    AppContext app = demo_context();
    // No world is loaded; the cursor depends on the dialogs, the tool and the pause menu, and
    // entering the screen is enough to have a dialog stack.
    auto screen = game_screen_new(sim::new_game_params_default());
    LoopContext ctx = loop_context(app);
    screen->enter(ctx);
    ASSERT_TRUE(screen->dialog_stack);
    // The pause menu's dialog on the screen's stack, standing for any window
    // with controls.
    const OpenResult opened = open_dialog(*screen->dialog_stack, app.ui, kPauseDialog);
    ASSERT_TRUE(opened.opened);
    // The layout gives the controls their rectangles, so it has to run before the button's is read
    // below.
    layout_screen_dialogs(*screen->dialog_stack, app.ui, 640, 360);
    const DialogStack& stack = *screen->dialog_stack;
    const auto button = ui::find_node_by_name(app.ui, stack.dialogs[opened.index].root, "buttonResume");
    ASSERT_TRUE(button);
    const ui::Rect r = app.ui.nodes[*button].rect;
    const std::int32_t bx = r.left, by = r.top;
    const std::int32_t wx = 320, wy = 20;  // open ground above the dialogs
    // Makes sure no dialog answers for this point; otherwise the rows that expect the tool's
    // cursor would be testing a control.
    ASSERT_EQ(dialog_cursor(stack, app.ui, wx, wy), 0);

    enum class Tool { None, Placement, Drag, Path };
    const struct {
        Tool tool;
        bool over_button, pause_menu;
        std::uint32_t button_cursor;
        // The first four rows are on open ground, where the tool decides. Over the button its own
        // cursor wins, and with 0, meaning none, the arrow is shown and not the placement cursor.
        // An open pause menu takes the cursor from the tool even on open ground.
        std::int32_t want;
    } cases[] = {
        {Tool::None, false, false, 0, kCursorHand},
        {Tool::Placement, false, false, 0, kCursorPlace},
        {Tool::Drag, false, false, 0, kCursorPlace},
        {Tool::Path, false, false, 0, kCursorQuery},
        {Tool::Placement, true, false, 0, kCursorArrow},   // the control names none
        {Tool::Path, true, false, kCursorMove, kCursorMove},  // the control's own
        {Tool::Placement, false, true, 0, kCursorArrow},   // the pause menu is up
        {Tool::None, true, true, kCursorQuery, kCursorQuery},
    };
    for (const auto& c : cases) {
        // Packs the row into one number for the failure message: the path tool over the button
        // without the menu reads 310.
        SCOPED_TRACE(static_cast<int>(c.tool) * 100 + c.over_button * 10 + c.pause_menu);
        switch (c.tool) {
        case Tool::None: screen->tool = std::monostate{}; break;
        case Tool::Placement: screen->tool = sim::PlacementTool{}; break;
        case Tool::Drag: screen->tool = sim::DragTool{}; break;
        case Tool::Path: screen->tool = sim::PathTool{}; break;
        }
        // Cursor, hovered control and menu are all set anew for each row, so nothing is left over
        // from the one before.
        app.ui.nodes[*button].cursor = c.button_cursor;
        app.ui.hovered = c.over_button ? std::optional<ui::NodeId>(*button) : std::nullopt;
        // Any node will do here, since the rows only need the menu to count as open; the menu
        // itself is not built.
        screen->pause_menu = c.pause_menu ? std::optional<ui::NodeId>(stack.root) : std::nullopt;
        const std::int32_t x = c.over_button ? bx : wx, y = c.over_button ? by : wy;
        EXPECT_EQ(screen->cursor(app.ui, x, y), c.want);
    }
}

TEST(LoadWorld, ANewDemoGameHasItsWorldTownCameraAndFlags) {
    AppContext app = demo_context();
    sim::NewGameParams params = sim::new_game_params_default();
    // With disasters off a new game's flags are 240, the value checked below.
    params.disasters = false;
    testkit::LogCapture log(kLoadingLog);
    auto screen = loaded_demo_game(app, JobThreads{2}, params);
    EXPECT_NE(log.text().find("info Valleys terrain ready for New Settlement (Fair, Medium)"), std::string::npos)
        << log.text();
    ASSERT_NE(screen->scene(), nullptr);
    ASSERT_NE(screen->town(), nullptr);
    EXPECT_EQ(screen->sim.town->option_word, 240u);
    ASSERT_TRUE(screen->generated_map);
    ASSERT_TRUE(screen->sim.terrain);
    // The division is between whole numbers and rounds down before the half is taken off, the same
    // rule as in the start camera's table.
    const auto n = static_cast<std::int32_t>(screen->generated_map->size);
    const auto& cam = std::get<OrbitCamera>(screen->world_view->camera);
    EXPECT_EQ(cam.x, static_cast<float>(screen->sim.town->start_cell.first) - (static_cast<float>(n / 4) - 0.5f));
    EXPECT_EQ(cam.pitch, -40.0f);
    EXPECT_EQ(cam.distance, 25.0f);
    // The demo data's templates name no meshes yet: the store is there, and empty.
    ASSERT_TRUE(screen->world_view->models);
    EXPECT_TRUE(screen->town_view);
    EXPECT_TRUE(screen->sim.environment);
    EXPECT_FALSE(screen->map_regions.empty());
    // Sounds and views run parallel to the layers, one place for each entry, so one index serves
    // all three.
    EXPECT_EQ(screen->weather_layers.size(), screen->weather_sounds.size());
    EXPECT_EQ(screen->weather_views.size(), screen->weather_layers.size());
    EXPECT_TRUE(screen->music);
}

TEST(LoadWorld, TheViewTakesTheSkyDomeOfThePackages) {
    std::vector<BasePackage> packages = demo_packages();
    // The scene package is added after the demo's own, and its sky has to be found there.
    packages.push_back({"data1.pkg", testkit::scene_package_bytes()});
    auto made = headless_context(std::move(packages), std::nullopt);
    ASSERT_TRUE(made) << made.error();
    auto screen = loaded_demo_game(*made, JobThreads{1}, sim::new_game_params_default());
    ASSERT_TRUE(screen->world_view && screen->world_view->scene_geometry);
    const SceneGeometryView& g = *screen->world_view->scene_geometry;
    ASSERT_TRUE(g.sky);
    // The expected mesh is loaded straight from the scene package and compared by value, so it is
    // not enough that some sky is present.
    EXPECT_EQ(*g.sky, *load_scene_asset(testkit::scene_package(), testkit::kSkyMesh));
    // The demo map's rivers lie under water, in the demo's own materials.
    EXPECT_TRUE(g.water);
}

TEST(LoadWorld, AFailedGenerationStillEntersWithNoWorldAndNoTown) {
    AppContext app = demo_context();
    sim::NewGameParams params = sim::new_game_params_default();
    // No terrain goes by this name, so the generation fails. The loading logs the error and
    // returns as usual, leaving the screen without a world.
    params.terrain = "Nowhere";
    testkit::LogCapture log(kLoadingLog);
    auto screen = loaded_demo_game(app, JobThreads{1}, params);
    EXPECT_NE(log.text().find("error world generation failed: "), std::string::npos) << log.text();
    EXPECT_EQ(screen->scene(), nullptr);
    EXPECT_EQ(screen->town(), nullptr);
    EXPECT_FALSE(screen->generated_map);
    EXPECT_TRUE(screen->sim.environment);  // the environment is set up either way
    // Entering and running one frame have to cope with a missing scene and town; Stay means the
    // screen does not ask to leave.
    LoopContext ctx = loop_context(app);
    screen->enter(ctx);
    EXPECT_EQ(screen->update(ctx, 1.0f / 60.0f).kind, Transition::Kind::Stay);
}

TEST(LoadWorld, OneWorkerAndManyLoadTheSameModelsTexturesSoundsAndTown) {
    // Holds copies of what a load produced, because the context and the screen are gone once the
    // run returns.
    struct Run {
        std::vector<ModelKey> models;
        std::vector<std::string> textures;
        std::vector<std::string> bank;
        core::Scheduler scheduler;
        core::Mt19937 rng;
        std::size_t placed = 0;
    };
    auto run = [](JobThreads threads) {
        AppContext app = demo_context();
        auto screen = loaded_demo_game(app, threads, sim::new_game_params_default());
        Run r;
        if (screen->world_view && screen->world_view->models) {
            for (const Model& m : screen->world_view->models->models) r.models.push_back(m.key);
            // A texture that failed is listed with a mark, so the runs also have to agree on which
            // ones failed.
            for (const auto& [name, image] : screen->world_view->models->textures)
                r.textures.push_back(name + (image ? "" : " (failed)"));
        }
        for (const auto& [key, sound] : app.audio.bank.entries) r.bank.push_back(key);
        // Textures and sounds are sorted because their order in the store is not part of the
        // result. The models are left as they are, so their order has to be the same with any
        // number of workers.
        std::sort(r.textures.begin(), r.textures.end());
        std::sort(r.bank.begin(), r.bank.end());
        r.scheduler = screen->sim.scheduler;
        // Equal random states mean both loads drew alike, so the workers must not draw from this
        // generator in an order that depends on timing.
        r.rng = screen->sim.rng;
        r.placed = screen->sim.town ? screen->sim.town->placed.size() : 0;
        return r;
    };
    const Run one = run(JobThreads{1});
    const Run many = run(JobThreads{8});
    EXPECT_EQ(one.models, many.models);
    EXPECT_EQ(one.textures, many.textures);
    EXPECT_EQ(one.bank, many.bank);
    EXPECT_TRUE(one.scheduler == many.scheduler);
    EXPECT_TRUE(one.rng == many.rng);
    EXPECT_EQ(one.placed, many.placed);
}

}  // namespace
}  // namespace hm::app::game_screen_tests
