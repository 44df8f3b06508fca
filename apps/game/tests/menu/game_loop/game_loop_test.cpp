// The main menu screen on a context booted from a test package with the
// menu's resources: its load, its dialogs, music and focus, its routing, its
// script command and its game starts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "../../platform/test_support.hpp"
#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/app/menu/game_loop/game_loop.hpp"
#include "hm/app/menu/scene/scene.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/save_dialog_builders.hpp"
#include "hm/formats/datagen/sound_builders.hpp"
#include "hm/formats/datagen/tutorial_builders.hpp"
#include "hm/session/recording.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/save_builders.hpp"

namespace hm::app {
namespace {

using testing::ScopedEnv;

namespace fs = std::filesystem;

// At this step 60 updates add up to 0.99996 s, a little less than a second. A span that is a round
// number of sixtieths therefore needs one update more: 30 updates give 0.49998 s, and the 31st
// passes half a second.
constexpr float kDt = 0.016666f;

// Refuses every voice by returning no id, so the tests make no sound and need no device. What they
// check about sounds they read from the emitters in app.audio.scene, not from here.
struct NullSink final : audio::VoiceSink {
    std::optional<audio::VoiceId> play(const audio::BufferSlot&, const audio::VoiceParams&) override {
        return std::nullopt;
    }
    void stop(std::uint32_t, std::uint8_t) override {}
    void set_volume(std::uint32_t, std::uint8_t, float) override {}
};

// A sound whose one variant starts 1,000 s into its timeline: it keeps its
// emitter busy for as long as a test runs.
constexpr std::string_view kLongSound = "Audio/Test/Long.rsc:resource";

// The boot package alone is enough to build a context but has none of the menu's resources; the
// test of missing resources uses it bare. The loops move the bytes out of the sets, which are made
// for this one use.
datagen::UiPackageBuilder menu_package_builder() {
    datagen::UiPackageBuilder b = testkit::boot_package_builder();
    for (auto& [key, bytes] : datagen::menu_resources()) b.add(key, std::move(bytes));
    for (auto& [key, bytes] : datagen::save_dialog_resources()) b.add(key, std::move(bytes));
    formats::SoundEffect long_sound;
    // The group's start time is a 32-bit field that holds the bits of a float, so 1000.0f goes in
    // as 0x447A0000. The plain integer 1000 would be read as a time very close to zero.
    long_sound.groups.push_back(
        formats::SoundGroup{std::bit_cast<std::uint32_t>(1000.0f), {formats::SoundVariant{std::nullopt, 0, 0, 0}}});
    b.add(kLongSound, datagen::make_sound_effect(long_sound));
    return b;
}

// The package, and the new games' data (the new-game package) when asked
// for.
AppContext new_context(const datagen::UiPackageBuilder& b, bool new_games = false) {
    GameOptions options;
    std::vector<PackageFile> packages;
    packages.push_back(PackageFile{"data0.pkg", testkit::package_bytes(b)});
    // The new-game data goes into a second package beside the first, so tests that don't start a
    // new game skip the cost of building it.
    if (new_games) {
        datagen::ResourceSet set;
        datagen::put_new_game(set);
        packages.push_back(PackageFile{"data1.pkg", set.package()});
    }
    auto made = app_context_new(std::move(packages), {}, std::nullopt, std::move(options));
    // A helper that returns a value cannot use the ASSERT macros, which return nothing, so a
    // failed boot is reported with ADD_FAILURE and its error text.
    if (!made) ADD_FAILURE() << made.error();
    return std::move(*made);
}

// GoogleTest makes a new fixture for each test, so every test starts with its own context and a
// menu that is neither loaded nor entered. Tests that want the menu running call load_and_enter()
// first, and then drive it through click() and update() as the loop host would.
struct MenuTest : ::testing::Test {
    AppContext app = new_context(menu_package_builder());
    NullSink sink;
    MenuScreen menu;

    // The sink belongs to the context, not to the menu. A test that assigns a new context to app
    // has to call SetUp() again, or the new context has no sink.
    void SetUp() override { app.audio.sink = &sink; }

    // Made anew for each call from the present app, so it also fits after a test has replaced app.
    LoopContext ctx() { return loop_context(app); }

    // The order is that of a real screen: load reads the resources and draws the scene number,
    // then enter opens the dialogs and starts the music.
    void load_and_enter() {
        LoopContext c = ctx();
        menu.load(c);
        menu.enter(c);
    }
    // Dialogs are counted in the order they were opened: 0 is the main menu, 1 the build notice,
    // and later ones follow. The menu must have been entered. An index past the end throws; a name
    // that isn't found fails the test and gives node 0, so the test goes on to its next check.
    ui::NodeId control(std::size_t dialog, std::string_view name) {
        const auto id = ui::find_node_by_name(app.ui, menu.open_dialogs->dialogs.at(dialog).root, name);
        EXPECT_TRUE(id) << name;
        return id.value_or(0);
    }
    // The defaults make a plain click. Kind 1 is a row picked in a combo, with the row's index in
    // value.
    Transition click(ui::NodeId node, std::uint64_t kind = 0, std::uint64_t value = 0) {
        LoopContext c = ctx();
        return menu.ui_event(c, UiPointerEvent{kind, node, value});
    }
    Transition update(float dt = kDt) {
        LoopContext c = ctx();
        return menu.update(c, dt);
    }
};

// ---- load ----

TEST_F(MenuTest, TheSceneNumberIsDrawnEveryTimeAndTheEnvironmentMayReplaceIt) {
    // A leading plus is accepted, but a minus, trailing letters, a lone plus, an empty text and
    // 4294967296 (one more than 32 bits hold) are refused, and then the drawn number stands.
    const struct {
        std::optional<std::string> env;
        std::optional<std::uint32_t> scene;  // none: the drawn number
    } cases[] = {{"+3", 3u}, {"7", 7u}, {"3x", std::nullopt}, {"-3", std::nullopt}, {"", std::nullopt},
                 {"+", std::nullopt}, {"4294967296", std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        const ScopedEnv env{{"HOLLENMARK_MENU_SCENE", c.env}};
        MenuScreen fresh;
        // The draw is made on a copy of the generator taken before the load. It predicts the
        // number, and afterwards the copy's state is what app.rng must have reached. If the load
        // skipped the draw when the variable is set, everything drawn later would shift.
        core::Mt19937 before = app.rng;
        const std::uint32_t drawn = core::rand_below(before, 10);
        LoopContext lc = ctx();
        fresh.load(lc);
        // One draw, whatever the variable says.
        EXPECT_EQ(app.rng, before) << c.env.value_or("(unset)");
        EXPECT_EQ(fresh.scene_number, c.scene.value_or(drawn)) << c.env.value_or("(unset)");
        // Every case must also end with a scene that loaded, so the package has to hold one for
        // each number that can be drawn.
        EXPECT_TRUE(fresh.scene_view) << c.env.value_or("(unset)");
    }
}

TEST_F(MenuTest, ASceneNumberWithoutASceneLeavesTheMenuWithoutOne) {
    // 12 is a valid number, so it is accepted although the draw stays below 10. The failure comes
    // later, when the scene's resource is looked up.
    const ScopedEnv env{{"HOLLENMARK_MENU_SCENE", "12"}};
    testkit::LogCapture log(kMenuLog);
    load_and_enter();
    // The number is kept though nothing could be loaded for it; scene() returning null is what
    // tells that there is no scene. The dialogs open all the same.
    EXPECT_EQ(menu.scene_number, 12u);
    EXPECT_EQ(menu.scene(), nullptr);
    EXPECT_NE(log.text().find("menu scene 12: format error: no such resource: Game/MenuScene/Scene12_resource.crs"),
              std::string::npos)
        << log.text();
    ASSERT_TRUE(menu.open_dialogs);
    EXPECT_EQ(menu.open_dialogs->dialogs.size(), 2u);
}

TEST_F(MenuTest, WhatTheMenuReadsAtLoadCanBeMissing) {
    datagen::UiPackageBuilder bare = testkit::boot_package_builder();
    // A second context beside the fixture's, booted without the menu's resources. It borrows the
    // fixture's sink.
    AppContext other = new_context(bare);
    other.audio.sink = &sink;
    // Two captures are needed because the messages go to two logs: the menu reports its town names
    // and music itself, while a dialog that cannot be loaded is reported by the loops code.
    testkit::LogCapture log(kMenuLog);
    testkit::LogCapture host_log(kLoopsLog);
    LoopContext c = loop_context(other);
    MenuScreen m;
    m.load(c);
    m.enter(c);
    EXPECT_FALSE(m.town_names);
    EXPECT_FALSE(m.scene_view);
    EXPECT_NE(log.text().find("town names: format error: no such resource: Game/Names/Cities_resource.crs"),
              std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("menu music: Audio/Music/Menu.rsc:resource did not load"), std::string::npos) << log.text();
    EXPECT_NE(host_log.text().find("cannot load dialog Dialog/MainMenu.rsc:resource"), std::string::npos);
    // No dialog opened, and no music started.
    EXPECT_TRUE(m.open_dialogs->dialogs.empty());
    EXPECT_TRUE(std::none_of(other.audio.scene.emitters.begin(), other.audio.scene.emitters.end(),
                             [](const audio::Emitter& e) { return e.in_use; }));
}

TEST(MenuLoad, OneWorkerBuildsTheSceneThenTheBankAndTwoBuildThemSideBySide) {
    for (const std::size_t workers : {std::size_t{1}, std::size_t{2}, std::size_t{8}}) {
        // The order is recorded for one worker alone. With more, the two callbacks run on
        // different threads, and pushing to the same vector from both would be a data race.
        std::vector<std::string> order;
        // Each callback writes its own id, so these need no lock. They are read right after the
        // call, which relies on both callbacks having finished before build_scene_and_bank
        // returns.
        std::thread::id scene_thread, bank_thread;
        const bool threaded = build_scene_and_bank(
            workers,
            [&] {
                scene_thread = std::this_thread::get_id();
                if (workers < 2) order.push_back("scene");
            },
            [&] {
                bank_thread = std::this_thread::get_id();
                if (workers < 2) order.push_back("bank");
            });
        EXPECT_EQ(threaded, workers >= 2);
        // The scene stays on the calling thread whatever the count; it is the bank that moves to
        // another thread from two workers on.
        EXPECT_EQ(scene_thread, std::this_thread::get_id());
        if (workers < 2) {
            EXPECT_EQ(bank_thread, std::this_thread::get_id());
            EXPECT_EQ(order, (std::vector<std::string>{"scene", "bank"}));
        } else {
            EXPECT_NE(bank_thread, std::this_thread::get_id());
        }
    }
}

// ---- enter, music, focus, leave ----

TEST_F(MenuTest, EnterOpensTheMenuAndTheBuildNoticeAndStartsTheMusic) {
    load_and_enter();
    ASSERT_TRUE(menu.open_dialogs);
    ASSERT_EQ(menu.open_dialogs->dialogs.size(), 2u);
    // Called for its check alone: control() fails the test if the menu has no such button.
    control(0, "buttonNew");
    const ui::NodeId notice = control(1, "textBuildNotice");
    // The notice's text comes from the resource with its placeholders filled in by
    // build_notice_text.
    EXPECT_EQ(ui::node_as<ui::TextNode>(app.ui.nodes[notice])->text.text,
              "Version 1.1.3, build 181104");
    // The music is expected to be the first emitter in use after enter, so a sound started before
    // it would make the checks below fail.
    const auto music = std::find_if(app.audio.scene.emitters.begin(), app.audio.scene.emitters.end(),
                                    [](const audio::Emitter& e) { return e.in_use; });
    ASSERT_NE(music, app.audio.scene.emitters.end());
    EXPECT_EQ(music->category, audio::kCategoryMusic);
    EXPECT_EQ(music->sound->name, audio::effect_bank_key(kMenuMusic));
    EXPECT_EQ(menu.cursor(app.ui, 0, 0), kCursorArrow);
    EXPECT_EQ(menu.town(), nullptr);
    EXPECT_FALSE(menu.wants_snapshot());
    LoopContext c = ctx();
    // The menu has no town, so a question about its citizens is answered as not available.
    EXPECT_EQ(menu.probe(c, ProbeQuery{"citizens", std::nullopt}).kind, ProbeAnswer::Kind::NotAvailable);
}

TEST(MenuNotice, ThePlaceholdersTakeTheVersionAndTheBuild) {
    // Each occurrence is replaced, in any order and more than once: "@1/@0/@0" becomes
    // "abc1234/0.5.0/0.5.0". A number other than 0 or 1 stays as it is written.
    const struct {
        const char* text;
        const char* want;
    } cases[] = {{"Version @0, build @1", "Version 0.5.0, build abc1234"},
                 {"@1/@0/@0", "abc1234/0.5.0/0.5.0"},
                 {"no placeholders", "no placeholders"},
                 {"@2 stays", "@2 stays"}};
    for (const auto& c : cases) EXPECT_EQ(build_notice_text(c.text, "0.5.0", "abc1234"), c.want) << c.text;
}

TEST_F(MenuTest, LosingFocusMutesOnlyTheMusicAndStopsTheSoundUpdates) {
    load_and_enter();
    // The long sound is needed because its emitter stays busy through the whole test; a short one
    // could end and free the emitter whose time is being compared.
    const audio::SoundRef sound = audio::audio_find_sound(app.audio.bank, *app.resources, kLongSound);
    ASSERT_TRUE(sound);
    const audio::VoiceHandle ui_voice = audio::audio_start_voice(app.audio.scene, sound, audio::kCategoryUi, 0);
    // Looks the emitter up by its handle on each call instead of keeping a pointer to it.
    const auto emitter_time = [&] { return audio::audio_emitter(app.audio.scene, ui_voice)->time; };
    // One update with the focus shows that the time runs at all; without it the later check that
    // it stands still would prove nothing.
    update();
    const std::int64_t t0 = emitter_time();
    EXPECT_GT(t0, 0);

    app.unfocused = true;
    // The first of these two updates must already hold the time back, since any progress in either
    // would show against t0.
    update();
    update();
    // The flags are copied for the checks below; the flag after the focus returns is read from the
    // scene again.
    const std::array<bool, 5> muted = app.audio.scene.muted;
    EXPECT_TRUE(muted[audio::kCategoryMusic]);
    for (const audio::SoundCategory c : {audio::kCategoryUi, audio::kCategoryAmbience, audio::kCategoryEffects})
        EXPECT_FALSE(muted[c]) << c;
    EXPECT_EQ(emitter_time(), t0);

    app.unfocused = false;
    // One update is enough both to unmute the music and to let the sound's time run on from where
    // it stopped.
    update();
    EXPECT_FALSE(app.audio.scene.muted[audio::kCategoryMusic]);
    EXPECT_GT(emitter_time(), t0);
}

TEST_F(MenuTest, LeavingStopsEverySoundAndUnmutesTheMusic) {
    load_and_enter();
    const audio::SoundRef sound = audio::audio_find_sound(app.audio.bank, *app.resources, kLongSound);
    ASSERT_TRUE(sound);
    // Sounds in several categories, beside the music that enter started, show that leaving doesn't
    // stop the music alone. A handle of 0 means that no voice was started.
    for (const audio::SoundCategory c :
         {audio::kCategoryUi, audio::kCategoryAmbience, audio::kCategoryEffects, audio::SoundCategory{0}})
        ASSERT_NE(audio::audio_start_voice(app.audio.scene, sound, c, 0), 0u);
    // The music has to be muted first, or its being unmuted after the leave would prove nothing.
    // The context is still without focus when leave runs, so the unmuting comes from leave itself
    // and not from the focus returning.
    app.unfocused = true;
    update();
    ASSERT_TRUE(app.audio.scene.muted[audio::kCategoryMusic]);
    LoopContext c = ctx();
    menu.leave(c);
    EXPECT_TRUE(std::none_of(app.audio.scene.emitters.begin(), app.audio.scene.emitters.end(),
                             [](const audio::Emitter& e) { return e.in_use; }));
    EXPECT_FALSE(app.audio.scene.muted[audio::kCategoryMusic]);
}

TEST_F(MenuTest, TheCameraSwaysTwoDegreesAboutItsHeadingOnceIn32Seconds) {
    load_and_enter();
    ASSERT_TRUE(menu.scene_view);
    // A reference into the view, so the values read after the loop are current. std::get throws if
    // the view holds another kind of camera.
    const auto& camera = std::get<FollowCamera>(menu.scene_view->camera);
    const float heading = camera.heading;
    // One turn in 32 s is 11.25 degrees a second. 960 updates make 15.99936 s, so the sway comes
    // to about 179.993 degrees, within the 0.01 allowed around 180.
    for (int i = 0; i < 960; ++i) update();  // 16 s
    EXPECT_NEAR(camera.sway, 180.0f, 0.01f);
    // 0.017453292 turns degrees into radians. Halfway through the turn the cosine is -1, so the
    // offset is the full two degrees to the other side.
    const float offset = 2.0f * std::cos(camera.sway * 0.017453292f);
    EXPECT_NEAR(offset, -2.0f, 1e-4f);
    EXPECT_EQ(camera.heading, heading);  // the view adds the offset when it draws
}

// ---- routing ----

TEST_F(MenuTest, QuitEndsTheProgramAndButtonsWithoutADialogSaySo) {
    load_and_enter();
    const ui::NodeId quit = control(0, "buttonQuit");
    EXPECT_EQ(click(quit).kind, Transition::Kind::Quit);
    // Its faces and label lie below the button.
    const std::vector<ui::NodeId> parts = ui::node_children(app.ui, quit);
    ASSERT_FALSE(parts.empty());
    // The pointer usually hits a face or the label, not the button's own node, so a click on a
    // part has to count as a click on the button.
    for (const ui::NodeId part : parts) EXPECT_EQ(click(part).kind, Transition::Kind::Quit);

    // The test package has neither of these dialogs, so opening them fails. The menu must log
    // that, stay, and leave its dialog fields empty; a field left set would go on taking the
    // clicks.
    const struct {
        const char* button;
        const char* line;
    } cases[] = {{"buttonOptions", "cannot load dialog Dialog/Options.rsc:resource"},
                 {"buttonMod", "cannot load dialog Dialog/Mod.rsc:resource"}};
    for (const auto& c : cases) {
        // A capture for each button, made before its click, so one button's line can't satisfy the
        // check of the other.
        testkit::LogCapture log(kLoopsLog);
        EXPECT_EQ(click(control(0, c.button)).kind, Transition::Kind::Stay);
        EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
    }
    EXPECT_FALSE(menu.options_dialog);
    EXPECT_FALSE(menu.scenario_dialog);
    EXPECT_FALSE(menu.mod_dialog);

    // A node of no button: its own name.
    testkit::LogCapture log(kMenuLog);
    click(control(1, "textBuild"));
    EXPECT_NE(log.text().find("menu: textBuild is not implemented yet"), std::string::npos) << log.text();
}

TEST_F(MenuTest, TheMenusButtonsAreDeadWhileTheNewGameDialogIsOpen) {
    load_and_enter();
    // The state is set by hand, which needs no new-game data. Index 1 is the build notice, which
    // plays the open dialog here.
    menu.new_game.open = true;
    menu.new_game.new_game_index = 1;  // any dialog but the menu's own
    EXPECT_EQ(click(control(0, "buttonQuit")).kind, Transition::Kind::Stay);
    // Clearing the flag is all it takes to make the menu's buttons work again; the index may stay
    // as it was.
    menu.new_game.open = false;
    EXPECT_EQ(click(control(0, "buttonQuit")).kind, Transition::Kind::Quit);
}

TEST_F(MenuTest, NewOpensTheNewGameDialogWhoseButtonsTheMenuRoutes) {
    // This replaces the fixture's context with one that also has the new-game package. SetUp()
    // then sets the sink on the new context, and this must come before the menu is loaded.
    app = new_context(menu_package_builder(), true);
    SetUp();
    load_and_enter();
    // Unset for the test, so a seed in the environment that runs the tests plays no part.
    const ScopedEnv no_seed{{"HOLLENMARK_SEED", std::nullopt}};
    // The boot chain doesn't run here, so the test loads the global data itself, and it has to be
    // there before the New button is clicked.
    auto global = load_global_game_data(*app.resources);
    ASSERT_TRUE(global) << global.error();
    app.global = std::move(*global);
    ASSERT_FALSE(app.global->start_conditions.empty());
    // Offered, with a description (the key itself without a string table).
    for (auto& entry : app.global->start_conditions) {
        entry.description.flag = true;
        entry.description.description_table.reset();
        // The text differs from entry to entry, so the description shown later tells which row was
        // picked.
        entry.description.description_key = "About " + entry.name;
    }
    EXPECT_EQ(click(control(0, "buttonNew")).kind, Transition::Kind::Stay);
    ASSERT_TRUE(menu.new_game.open);
    // The new dialog goes on top of the stack, which makes it the last one. The helper below keeps
    // this index and is good for this opening alone; after Cancel and a second New the index is
    // read from the menu again.
    const std::size_t at = menu.new_game.new_game_index;
    ASSERT_EQ(at, menu.open_dialogs->dialogs.size() - 1);
    const auto in_dialog = [&](std::string_view name) { return control(at, name); };
    // The menu's own buttons are dead while it is open.
    EXPECT_EQ(click(control(0, "buttonQuit")).kind, Transition::Kind::Stay);

    // The seed and name buttons draw anew.
    const auto edit_text = [&](std::string_view name) {
        return ui::control_as<ui::EditControl>(app.ui.nodes[in_dialog(name)])->text.text;
    };
    // Marker values: they show that each button wrote something new, without the test having to
    // know what is drawn.
    ui::set_node_text(app.ui, in_dialog("editSeed"), "x");
    ui::set_node_text(app.ui, in_dialog("editName"), "");
    click(in_dialog("buttonNewSeed"));
    click(in_dialog("buttonNewName"));
    EXPECT_NE(edit_text("editSeed"), "x");
    EXPECT_GE(edit_text("editName").size(), 5u);

    // A row picked refreshes the description.
    const ui::NodeId description = in_dialog("textDescription");
    ui::set_node_text(app.ui, description, "stale");
    // Kind 1 with value 0 picks the first row, so the text must change from "stale" to that of the
    // first start condition.
    click(in_dialog("comboCondition"), 1, 0);
    EXPECT_EQ(ui::node_as<ui::TextNode>(app.ui.nodes[description])->text.text,
              "About " + app.global->start_conditions.front().name);

    // Cancel closes it; the menu's buttons work again.
    const std::size_t open_before = menu.open_dialogs->dialogs.size();
    click(in_dialog("buttonCancel"));
    EXPECT_FALSE(menu.new_game.open);
    EXPECT_EQ(menu.open_dialogs->dialogs.size(), open_before - 1);

    // Ok starts the game behind a loading dialog.
    click(control(0, "buttonNew"));
    ASSERT_TRUE(menu.new_game.open);
    ui::set_node_text(app.ui, control(menu.new_game.new_game_index, "editName"), "Ashford");
    ui::set_node_text(app.ui, control(menu.new_game.new_game_index, "editSeed"), "290");  // its map has room
    testkit::LogCapture log(kNewGameLog);
    Transition t = click(control(menu.new_game.new_game_index, "buttonOk"));
    ASSERT_EQ(t.kind, Transition::Kind::Switch);
    // The transition owns the next loop. It is the loader, not the game itself, so the game's
    // loading happens behind its dialog.
    EXPECT_NE(dynamic_cast<DialogLoaderLoop*>(t.next.get()), nullptr);
    EXPECT_NE(log.text().find("new game: Ashford / "), std::string::npos) << log.text();
}

TEST_F(MenuTest, LoadOpensTheSaveDialogWhoseOutcomesTheMenuApplies) {
    load_and_enter();
    const std::size_t before = menu.open_dialogs->dialogs.size();
    click(control(0, "buttonLoad"));
    ASSERT_TRUE(menu.save_dialog);
    EXPECT_TRUE(menu.save_dialog->load_mode);
    EXPECT_FALSE(menu.save_dialog->confirm_load);
    EXPECT_FALSE(menu.save_dialog->host_save_choice);
    EXPECT_EQ(menu.open_dialogs->dialogs.size(), before + 1);
    // The save dialog takes the clicks first.
    EXPECT_EQ(click(control(0, "buttonQuit")).kind, Transition::Kind::Stay);

    // One save is made and parsed here for the Load case below, so what the outcome carries has
    // been through the real parser.
    const sim::SaveFile parsed = [] {
        auto file = sim::parse_save_file(
            testkit::make_save_file(testkit::make_minimal_state(), testkit::make_save_summary("Farmstead")));
        EXPECT_TRUE(file);
        return std::move(*file);
    }();
    // A Save outcome or none leaves the dialog open. Closed and Load both close it, and Load
    // leaves a pending load if it has a file; with a null file the dialog closes and nothing is
    // started.
    const struct {
        SaveDialogOutcome outcome;
        bool dialog_stays;
        bool pending;
    } cases[] = {{save_outcome::Nothing{}, true, false},
                 {save_outcome::Save{"Save0", std::nullopt}, true, false},
                 {save_outcome::Closed{}, false, false},
                 {save_outcome::Load{std::make_shared<const sim::SaveFile>(parsed)}, false, true},
                 {save_outcome::Load{nullptr}, false, false}};
    for (const auto& c : cases) {
        // Each case gets a new menu with a copy of the dialog that was really opened, so one
        // outcome doesn't change the start of the next.
        MenuScreen m;
        m.save_dialog = *menu.save_dialog;
        apply_save_dialog_outcome(m, c.outcome);
        EXPECT_EQ(m.save_dialog.has_value(), c.dialog_stays) << c.outcome.index();
        EXPECT_EQ(m.pending_load.has_value(), c.pending) << c.outcome.index();
    }
    // The outcome is passed as const and shares its file, so after it was applied it must still
    // hold the save. Index 3 is the Load case with a file.
    if (const auto* load = std::get_if<save_outcome::Load>(&cases[3].outcome)) {
        EXPECT_EQ(load->save->summary.name, "Farmstead");
    }
}

TEST_F(MenuTest, AchievementOpensTheListWhoseOkClosesIt) {
    load_and_enter();
    const std::size_t before = menu.open_dialogs->dialogs.size();
    click(control(0, "buttonAchievement"));
    ASSERT_TRUE(menu.achievement_dialog);
    // The node of the Ok button is optional, so it is checked before the click below dereferences
    // it.
    ASSERT_TRUE(menu.achievement_dialog->buttonOk);
    EXPECT_EQ(menu.open_dialogs->dialogs.size(), before + 1);
    // Other clicks do nothing while it is open.
    EXPECT_EQ(click(control(0, "buttonQuit")).kind, Transition::Kind::Stay);
    EXPECT_TRUE(menu.achievement_dialog);
    click(*menu.achievement_dialog->buttonOk);
    EXPECT_FALSE(menu.achievement_dialog);
    EXPECT_EQ(menu.open_dialogs->dialogs.size(), before);
}

TEST_F(MenuTest, TheOptionsWindowTakesEveryEventButTheModManagerComesFirst) {
    load_and_enter();
    // The package has no options dialog to open, so an empty one is put in place; its being there
    // is enough to take the menu's events.
    menu.options_dialog = OptionsDialog{};
    EXPECT_EQ(click(control(0, "buttonQuit")).kind, Transition::Kind::Stay);
    EXPECT_TRUE(menu.options_dialog);

    // The mod manager sees a picked row of its sort combo before the options.
    const ui::NodeId combo = control(0, "buttonNew");
    menu.mod_dialog = ModListDialog{};
    ModBrowserPane pane;
    pane.combo_sort = combo;
    // A page other than the first, so that its return to 0 when the sorting changes can be seen.
    // Picking row 5 sets the sort to 2.
    pane.page = 4;
    menu.mod_dialog->panes.push_back(std::move(pane));
    EXPECT_EQ(click(combo, 1, 5).kind, Transition::Kind::Stay);
    EXPECT_EQ(menu.mod_dialog->panes[0].sort, 2);
    EXPECT_EQ(menu.mod_dialog->panes[0].page, 0u);
    // While it is busy a picked row changes nothing.
    menu.mod_dialog->question_open = true;
    click(combo, 1, 0);
    EXPECT_EQ(menu.mod_dialog->panes[0].sort, 2);
}

TEST_F(MenuTest, TheOptionsWindowIsReadyWhileItWaitsForAKey) {
    load_and_enter();
    menu.options_dialog = OptionsDialog{};
    // With no rebinding under way an update must not start one; the state stays empty.
    update();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(menu.options_dialog->rebind));
    // The prompt is put there directly, and the next update has to arm it, even though no event
    // has arrived.
    menu.options_dialog->rebind = rebind_prompt::PressKey{};
    update();
    EXPECT_TRUE(std::get<rebind_prompt::PressKey>(menu.options_dialog->rebind).armed);
}

TEST(MenuControl, AClickCountsOnTheControlOrBelowIt) {
    AppContext app = new_context(menu_package_builder());
    LoopContext c = loop_context(app);
    MenuScreen menu;
    const ui::NodeId any = 0;
    // Before enter there is no dialog stack at all, so the function must answer false without
    // looking into it.
    EXPECT_FALSE(menu_control_clicked(menu, app.ui, 0, "buttonNew", any));  // no dialogs yet
    // The dialogs are opened by enter, so this test can do without load.
    menu.enter(c);
    const ui::NodeId button = *ui::find_node_by_name(app.ui, menu.open_dialogs->dialogs[0].root, "buttonNew");
    const ui::NodeId other = *ui::find_node_by_name(app.ui, menu.open_dialogs->dialogs[0].root, "buttonLoad");
    EXPECT_TRUE(menu_control_clicked(menu, app.ui, 0, "buttonNew", button));
    for (const ui::NodeId child : ui::node_children(app.ui, button))
        EXPECT_TRUE(menu_control_clicked(menu, app.ui, 0, "buttonNew", child));
    EXPECT_FALSE(menu_control_clicked(menu, app.ui, 0, "buttonNew", other));
    // The clicked node is a real buttonNew, but it is looked up in the dialog with the given
    // index, and the build notice has no such control.
    EXPECT_FALSE(menu_control_clicked(menu, app.ui, 1, "buttonNew", button));  // not in the build notice
    EXPECT_FALSE(menu_control_clicked(menu, app.ui, 2, "buttonNew", button));  // no third dialog
    EXPECT_FALSE(menu_control_clicked(menu, app.ui, 0, "buttonMissing", button));
}

// ---- the script command and the game start ----

struct ScriptTest : MenuTest {
    fs::path dir = fs::temp_directory_path() / ("hm_menu_script_" + std::to_string(::getpid()));
    // Overriding SetUp hides the one in MenuTest, so it has to be called here, or the context gets
    // no sink.
    void SetUp() override {
        MenuTest::SetUp();
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The name may contain a folder, which must exist already. The stream is a temporary that
    // closes at the end of its statement, so the bytes are in the file before the path is
    // returned.
    fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    // Tells whether the menu took the command. A load that was taken waits in pending_load until
    // the next update.
    bool script(const std::string& text) {
        LoopContext c = ctx();
        return menu.script(c, text);
    }
};

TEST_F(ScriptTest, TheLoadDialogListsTheSaveFolderAndItsChosenSaveStartsTheGame) {
    // The save folder is "Save" below this directory, so the dialog lists the two files written
    // here and not the user's own.
    const ScopedEnv user{{"HOLLENMARK_USER_DIR", dir.string()}};
    fs::create_directories(dir / "Save");
    write("Save/Older.sav", testkit::make_save_file(testkit::make_minimal_state(), testkit::make_save_summary("Older")));
    write("Save/Farm.sav", testkit::make_save_file(testkit::make_minimal_state(), testkit::make_save_summary("Farmstead")));
    // The files are written so quickly that their times could be equal. Setting one back by an
    // hour fixes the order that the list must show.
    fs::last_write_time(dir / "Save/Older.sav", fs::last_write_time(dir / "Save/Farm.sav") - std::chrono::hours(1));
    load_and_enter();
    click(control(0, "buttonLoad"));
    ASSERT_TRUE(menu.save_dialog);
    // The listing pause, then the grid of both saves, newest first.
    for (int i = 0; i < 60 && menu.save_dialog->listed.empty(); ++i) EXPECT_EQ(update().kind, Transition::Kind::Stay);
    ASSERT_EQ(menu.save_dialog->listed.size(), 2u);
    EXPECT_EQ(menu.save_dialog->listed[0].summary_name, "Farmstead");
    // Row 1 is the older save. Choosing the second row shows that the selection is used and not
    // just the first entry.
    click(*menu.save_dialog->rows[1].icon);
    EXPECT_EQ(menu.save_dialog->selected, 1);
    click(*menu.save_dialog->buttonLoad);
    testkit::LogCapture log(kMenuLog);
    Transition t;
    // The game doesn't start with the click but in a later update. The loop ends with the first
    // transition other than Stay, or after 200 updates, about 3.3 s, so a load that never starts
    // fails instead of hanging.
    for (int i = 0; i < 200 && t.kind == Transition::Kind::Stay; ++i) t = update();
    ASSERT_EQ(t.kind, Transition::Kind::Switch);
    EXPECT_FALSE(menu.save_dialog);
    EXPECT_NE(log.text().find("loading Older"), std::string::npos) << log.text();
}

TEST_F(MenuTest, TheTutorialAndScenarioButtonsOpenTheirListsWhoseCancelClosesThem) {
    load_and_enter();
    // Both buttons open the same kind of dialog and differ in the rows it has. The numbers are
    // places in the whole scenario list: the tutorials are 0 and 3, the others 1 and 2.
    const struct {
        const char* button;
        std::vector<std::size_t> entries;
    } cases[] = {{"buttonTutorial", {0, 3}}, {"buttonScenario", {1, 2}}};
    for (const auto& c : cases) {
        const std::size_t before = menu.open_dialogs->dialogs.size();
        click(control(0, c.button));
        ASSERT_TRUE(menu.scenario_dialog) << c.button;
        std::vector<std::size_t> entries;
        for (const ScenarioRow& row : menu.scenario_dialog->rows) entries.push_back(row.scenario);
        EXPECT_EQ(entries, c.entries) << c.button;
        // The menu's own buttons are dead while the list is open.
        EXPECT_EQ(click(control(0, "buttonQuit")).kind, Transition::Kind::Stay);
        click(menu.scenario_dialog->rows[1].row_root);
        // The selection is the row's place in the dialog, not in the scenario list: the second row
        // of the tutorials is selected as 1, though its entry is 3.
        EXPECT_EQ(menu.scenario_dialog->selected, 1u);
        click(*menu.scenario_dialog->button_cancel);
        EXPECT_FALSE(menu.scenario_dialog);
        // The count must be back where it was, since the second button opens its list on the same
        // stack.
        EXPECT_EQ(menu.open_dialogs->dialogs.size(), before);
    }
}

TEST_F(MenuTest, StartBeginsTheChosenEntrysGameBehindAGameLoadingDialog) {
    load_and_enter();
    click(control(0, "buttonScenario"));
    ASSERT_TRUE(menu.scenario_dialog);
    ASSERT_EQ(menu.scenario_dialog->rows.size(), 2u);
    click(menu.scenario_dialog->rows[1].row_root);
    ASSERT_TRUE(menu.scenario_dialog->button_ok);
    const Transition t = click(*menu.scenario_dialog->button_ok);
    ASSERT_EQ(t.kind, Transition::Kind::Switch);
    const auto* loader = dynamic_cast<const DialogLoaderLoop*>(t.next.get());
    ASSERT_NE(loader, nullptr);
    EXPECT_TRUE(loader->resource().starts_with("Dialog/Loading.rsc:gameLoad")) << loader->resource();
    // The second scenario row is the list's third entry.
    const auto* game = dynamic_cast<const GameScreen*>(loader->target());
    ASSERT_NE(game, nullptr);
    // The second row was clicked, whose entry is 2 in the list. Passing on the row's own number,
    // 1, would start the wrong scenario.
    EXPECT_EQ(game->start.scenario, std::optional<std::uint64_t>(2));
    EXPECT_EQ(game->start.town_name, "Oakhurst");
    EXPECT_EQ(game->start.terrain, "Valleys");
}

TEST_F(ScriptTest, LoadAndAReadableSaveStartsItBehindAGameLoadingDialog) {
    load_and_enter();
    const fs::path save = write("Farm.sav", testkit::make_save_file(testkit::make_minimal_state(), testkit::make_save_summary("Farmstead")));
    // The extra space before the path and the one after it must not become part of the file name.
    ASSERT_TRUE(script("load  " + save.string() + " "));
    ASSERT_TRUE(menu.pending_load);
    // The game's --record, opened once the game begins, may not write over it.
    EXPECT_EQ(session::create_recording_file(save).error(), "this run reads that file");
    // The protection doesn't belong to the context, so it would outlast this test; it is cleared
    // for the tests that follow.
    session::clear_recording_protection();
    testkit::LogCapture log(kMenuLog);
    // The command just stores the save. This update takes it out of pending_load and makes the
    // transition, so the same save can't be started twice.
    Transition t = update();
    EXPECT_NE(log.text().find("loading Farmstead"), std::string::npos) << log.text();
    EXPECT_FALSE(menu.pending_load);
    ASSERT_EQ(t.kind, Transition::Kind::Switch);
    auto* loader = dynamic_cast<DialogLoaderLoop*>(t.next.get());
    ASSERT_NE(loader, nullptr);
    std::smatch m;
    // The loading dialog is one of twelve, gameLoad0 to gameLoad11, so the test checks the range
    // and not a certain number.
    ASSERT_TRUE(std::regex_match(loader->resource(), m, std::regex("Dialog/Loading\\.rsc:gameLoad([0-9]+)")))
        << loader->resource();
    EXPECT_LT(std::stoi(m[1]), 12);

    // The loader shows its dialog, loads the game from its third update and
    // hands it over after half a second.
    LoopContext c = ctx();
    // The test drives the loader by hand in place of the screen host, so it has to enter it before
    // the first update.
    loader->enter(c);
    ASSERT_EQ(loader->dialogs()->dialogs.size(), 1u);
    Transition next;
    int updates = 0;
    while (next.kind == Transition::Kind::Stay && updates < 100) {
        next = loader->update(c, kDt);
        ++updates;
    }
    // After 30 updates the loader has seen 0.49998 s, just short of half a second; the 31st brings
    // it to about 0.5166 s.
    EXPECT_EQ(updates, 31);
    ASSERT_EQ(next.kind, Transition::Kind::Switch);
    EXPECT_EQ(next.next->name(), "Game/Game");
    const auto* game = dynamic_cast<GameScreen*>(next.next.get());
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(game->loaded_save);
    EXPECT_EQ(game->loaded_save->summary.name, "Farmstead");
}

TEST_F(ScriptTest, OnlyLoadWithASpaceAndAReadableRegularSaveIsTaken) {
    load_and_enter();
    const fs::path save = write("Farm.sav", testkit::make_save_file(testkit::make_minimal_state()));
    const fs::path broken = write("Broken.sav", {1, 2, 3, 4});
    // Opening a pipe that has no writer for reading would block, so the command has to refuse it
    // by its file type before it tries to read.
    const fs::path fifo = dir / "Pipe.sav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path huge = dir / "Huge.sav";
    std::ofstream(huge).close();
    // One byte over the limit, the smallest size that must be refused.
    fs::resize_file(huge, kSaveFileLimit + 1);  // sparse: nothing is written
    // The command is the exact word "load" in lower case with a space after it. An empty line
    // means that the log isn't checked for that case.
    const struct {
        std::string text;
        bool taken;
        std::string line;  // logged at error level
    } cases[] = {
        {"load" + save.string(), false, ""},
        {"load", false, ""},
        {"Load " + save.string(), false, ""},
        {"save " + save.string(), false, ""},
        {"load " + (dir / "Missing.sav").string(), false, (dir / "Missing.sav").string() + ": No such file or directory"},
        {"load " + fifo.string(), false, fifo.string() + ": not a regular file"},
        {"load " + huge.string(), false, huge.string() + ": File too large"},
        {"load " + broken.string(), false, broken.string() + ": "},
        {"load " + save.string(), true, ""},
    };
    for (const auto& c : cases) {
        // Cleared before each case, so what is found afterwards comes from that case's command.
        menu.pending_load.reset();
        testkit::LogCapture log(kMenuLog);
        EXPECT_EQ(script(c.text), c.taken) << c.text;
        EXPECT_EQ(menu.pending_load.has_value(), c.taken) << c.text;
        if (!c.line.empty()) {
            // For the broken save the expected line ends after the path and colon, so the parser's
            // wording can change without breaking this test.
            EXPECT_NE(log.text().find("error " + c.line), std::string::npos) << log.text();
        }
    }
}

// ---- the scenario list ----

TEST(ScenarioList, EntriesThatDoNotLoadAreLeftOutInOrder) {
    const auto demo = datagen::demo_scenarios();
    // Five entries, of which three can be read: the third has no resource and the fourth no name.
    // The list writes its paths with backslashes and the package keys use slashes, so the reader
    // has to convert them for the lookup while the entry keeps its name as listed.
    const std::vector<std::optional<std::string>> names = {
        "Game\\Scenario\\FirstSteps.rsc:resource", "Game\\Scenario\\RiverTown.rsc:resource",
        "Game\\Scenario\\Third.rsc:resource", std::nullopt, "Game\\Scenario\\Last.rsc:resource"};
    datagen::UiPackageBuilder missing;
    missing.add(kScenarioList, datagen::make_external_list(names));
    missing.add("Game/Scenario/FirstSteps.rsc:resource", datagen::make_scenario(demo[0].second));
    missing.add("Game/Scenario/RiverTown.rsc:resource", datagen::make_scenario(demo[1].second));
    missing.add("Game/Scenario/Last.rsc:resource", datagen::make_scenario(demo[0].second));
    // The same with the third entry's resource there but broken.
    datagen::UiPackageBuilder broken = missing;
    broken.add("Game/Scenario/Third.rsc:resource", {1, 2, 3});
    for (const auto* builder : {&missing, &broken}) {
        const std::vector<ScenarioEntry> list = read_scenario_list(*builder->index());
        std::vector<std::string> got;
        for (const ScenarioEntry& e : list) got.push_back(e.name);
        EXPECT_EQ(got, (std::vector<std::string>{"Game\\Scenario\\FirstSteps.rsc:resource",
                                                 "Game\\Scenario\\RiverTown.rsc:resource",
                                                 "Game\\Scenario\\Last.rsc:resource"}));
        // An assertion that ends the test, because the checks below index into the list.
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].scenario.town_name, "Ashford");
        EXPECT_TRUE(list[0].scenario.tutorial);
        EXPECT_EQ(list[1].scenario.town_name, "Millbrook");
    }
    // Without a readable list there are none.
    EXPECT_TRUE(read_scenario_list(*datagen::UiPackageBuilder().index()).empty());
    // A list that is there but cannot be parsed counts the same as one that is absent: the result
    // is empty.
    datagen::UiPackageBuilder bad_list;
    bad_list.add(kScenarioList, {9, 9, 9});
    EXPECT_TRUE(read_scenario_list(*bad_list.index()).empty());
}

// ---- the boot ----

TEST(MenuBoot, TheBootChainEndsInTheMenuWithItsTwoDialogs) {
    // Has to come before the context is made and updated, so the boot chain can make the menu
    // screen when it gets there.
    install_menu_screen();
    AppContext app = new_context(menu_package_builder());
    NullSink sink;
    app.audio.sink = &sink;
    int updates = 0;
    // Being the current screen isn't enough: the fade into the menu must have ended too, which a
    // fade direction of 0 shows.
    while (!(app.screens.current->name() == "Game/Menu" && app.screens.fade_direction == 0.0f)) {
        app_update(app, kDt);
        // A chain that never reaches the menu fails after 600 updates, about 10 s of game time,
        // instead of running forever.
        ASSERT_LT(++updates, 600);
    }
    // 2.0 s of splash and 0.5 s of loading with their fades, as 4.5 s of a
    // capture run shows.
    EXPECT_LT(updates, 270);
    DialogStack* stack = app.screens.current->dialogs();
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->dialogs.size(), 2u);
    EXPECT_TRUE(ui::find_node_by_name(app.ui, stack->dialogs[0].root, "buttonNew"));
    EXPECT_TRUE(ui::find_node_by_name(app.ui, stack->dialogs[1].root, "textBuildNotice"));
    ASSERT_NE(app.screens.current->scene(), nullptr);
    // The maker is global and outlasts the context, so it is taken out again for the tests that
    // run after this one.
    set_menu_screen_maker(nullptr);
}

}  // namespace
}  // namespace hm::app
