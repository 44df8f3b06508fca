// Saving the demo game: the summary (title, preview, mods and rule hooks,
// status), the minimap and camera records of a new game, what a loaded
// game keeps, and a new game saved, loaded and saved again.
#include <gtest/gtest.h>

#include "../../platform/test_support.hpp"
#include "../game_support.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/script/script.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/frame/minimap.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/sim/save/context.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app::save_game_tests {
namespace {

using namespace game_support;
using testing::ScopedEnv;
using testing::TempDir;
// One update stands for a sixtieth of a second, so the 300 updates used below are five seconds of
// frame time.
constexpr float kDt = 1.0f / 60.0f;

// Four bytes for each pixel of 172 by 128 make 88064 bytes. All hold the same fill value, so two
// previews with different fills differ everywhere and a mix-up shows at once.
std::vector<std::uint8_t> preview_of(std::uint8_t fill) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(kSavePreviewWidth * kSavePreviewHeight * 4), fill);
}

// Failures here are recorded but do not stop the test: the caller gets an empty SaveFile and its
// later checks fail as well. A test that dereferences parts of the result should first assert that
// they are there.
sim::SaveFile parsed(const SaveGameResult& bytes) {
    EXPECT_TRUE(bytes) << (bytes ? std::string() : bytes.error());
    if (!bytes) return {};
    auto file = sim::parse_save_file(*bytes);
    EXPECT_TRUE(file) << file.error().to_string();
    return file ? std::move(*file) : sim::SaveFile{};
}

// A screen for the file, with its world loaded.
std::unique_ptr<GameScreen> loaded_game(AppContext& app, sim::SaveFile file) {
    // The screen shares ownership of the parsed file and keeps it as loaded_save. Later saves
    // start from that file, which is how values that no writer touches can come back.
    auto screen = game_screen_new(std::make_shared<const sim::SaveFile>(std::move(file)));
    LoopContext ctx = loop_context(app);
    load_world(*screen, ctx, JobThreads{1});
    EXPECT_NE(screen->town(), nullptr);
    return screen;
}

// Goes through the real entry builder, so the tests compare with what a hook file yields and not
// with a copy written by hand.
std::vector<formats::SaveSummaryEntry> one_hook() {
    const std::string bytes = "123456789";
    const std::vector<hooks::RuleHookFile> files{{"x", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}};
    return rule_hook_save_entries(files);
}

mods::ModPackage mod_package(std::string name, std::string title, std::uint32_t game_version,
                             std::uint32_t mod_version, std::uint32_t content_id, bool enabled) {
    mods::ModPackage m;
    m.name = std::move(name);
    m.title = std::move(title);
    m.game_version = game_version;
    m.mod_version = mod_version;
    m.content_id = content_id;
    m.enabled = enabled;
    return m;
}

TEST(SaveGame, TheSummaryTakesTitleSnapshotModsAndHooks) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    std::vector<mods::ModPackage> packages(2);
    packages[0] = mod_package("Rivers", "More rivers", 0x01000400, 3, 0xAB, true);
    packages[1] = mod_package("Off", "Disabled", 0, 0, 0, false);
    const auto hooks = one_hook();
    struct Case {
        const char* what;
        std::span<const mods::ModPackage> packages;
        std::optional<std::string> title;
        std::optional<std::vector<std::uint8_t>> snapshot;
        std::string name;
        std::int32_t width, height;
        std::vector<formats::SaveSummaryEntry> entries;
    };
    // Packages come before rule hooks in the summary. The disabled package adds nothing, so the
    // list has two entries.
    const std::vector<formats::SaveSummaryEntry> both{mod_save_entries(packages)[0], hooks[0]};
    // A missing title falls back to the town's name. A missing snapshot in a new game leaves an
    // empty preview of size 0 by 0, since there is no loaded file to take one from.
    const Case cases[] = {
        {"after a snapshot", packages, "Autosave", preview_of(9), "Autosave", 172, 128, both},
        {"without one", packages, std::nullopt, std::nullopt, screen->start.town_name, 0, 0, both},
        // The rule hooks are listed even when no package is enabled.
        {"hooks only", {}, std::nullopt, std::nullopt, screen->start.town_name, 0, 0, hooks},
    };
    for (const Case& c : cases) {
        const sim::SaveFile file = parsed(save_game(*screen, *app.resources, c.packages, hooks, c.title, c.snapshot));
        EXPECT_EQ(file.summary.name, c.name) << c.what;
        EXPECT_EQ(file.summary.preview_width, c.width) << c.what;
        EXPECT_EQ(file.summary.preview_height, c.height) << c.what;
        EXPECT_EQ(file.summary.preview, c.snapshot.value_or(std::vector<std::uint8_t>{})) << c.what;
        EXPECT_EQ(file.summary.summary_word, 2u) << c.what;
        EXPECT_EQ(file.summary.entries, c.entries) << c.what;
    }
}

TEST(SaveGame, ASaveWithoutSnapshotKeepsTheLoadedPreviewSizeAndStatus) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    sim::SaveFile first = parsed(save_game(*screen, *app.resources, {}, {}, "First", preview_of(5)));
    // A new game writes 2 here, as the test above shows. With 7 in the loaded file, the check
    // below can tell a kept value from one that was written anew.
    first.summary.summary_word = 7;
    auto loaded = loaded_game(app, first);
    // The mod-reload save: no title, no snapshot.
    const sim::SaveFile again = parsed(save_game(*loaded, *app.resources, {}, {}, std::nullopt, std::nullopt));
    EXPECT_EQ(again.summary.preview, preview_of(5));
    EXPECT_EQ(again.summary.preview_width, 172);
    EXPECT_EQ(again.summary.preview_height, 128);
    EXPECT_EQ(again.summary.summary_word, 7u);
    // The name is not kept as the preview is: the loaded file was called "First", but a save
    // without a title uses the town's name again.
    EXPECT_EQ(again.summary.name, screen->start.town_name);
    // A new snapshot replaces the preview.
    const sim::SaveFile third = parsed(save_game(*loaded, *app.resources, {}, {}, std::nullopt, preview_of(6)));
    EXPECT_EQ(third.summary.preview, preview_of(6));
    // A snapshot of another size is left out; the save is still written.
    testkit::LogCapture log(kSavingLog);
    // 12 bytes cannot fill a preview of 172 by 128. The save falls back to the preview of the
    // loaded file, fill 5, and not to the fill 6 of the save just before, so saving does not alter
    // what the screen has loaded.
    const sim::SaveFile odd =
        parsed(save_game(*loaded, *app.resources, {}, {}, std::nullopt, std::vector<std::uint8_t>(12, 1)));
    EXPECT_EQ(odd.summary.preview, preview_of(5));
    EXPECT_EQ(odd.summary.preview_width, 172);
    EXPECT_NE(log.text().find("warning save: the preview holds 12 bytes"), std::string::npos) << log.text();
}

TEST(SaveGame, ANewGameWithoutItsGeneratedMapWritesNoFileAndSaysWhy) {
    TempDir home;
    // The user directory points into a temporary folder, so the check for "Auto" at the end looks
    // in a fresh place and cannot find a save from elsewhere.
    ScopedEnv env{{"HOLLENMARK_USER_DIR", home.path().string()}};
    AppContext app = demo_context();
    auto screen = demo_game(app);
    // A new game has no loaded file to build on, so its state starts from the generated map.
    // Without one, save_extensions fails and save_game passes the reason on.
    screen->generated_map.reset();
    EXPECT_FALSE(save_extensions(*screen, *app.resources));
    const std::string why = "the game state could not be written: a new game without a generated map has no state";
    const SaveGameResult bytes = save_game(*screen, *app.resources, {}, {}, std::nullopt, std::nullopt);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error(), why);
    // The request is only stored here. The next frame update carries it out, logs the failure and
    // leaves the outcome in last_save for the dialog.
    screen->save_request = SaveRequest{SaveToStore{"Auto"}, std::nullopt, preview_of(1)};
    testkit::LogCapture log(kSavingLog);
    LoopContext ctx = loop_context(app);
    (void)game_frame_update(*screen, ctx, kDt);
    EXPECT_NE(log.text().find("error save: " + why), std::string::npos) << log.text();
    // What the save dialog shows after "Save failed: ".
    ASSERT_TRUE(screen->last_save);
    EXPECT_EQ(screen->last_save->error, why);
    // The state is built before anything is stored, so a failure leaves no empty or partial file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(*save_file_path("Auto")));
}

TEST(SaveExtensions, MinimapRecordsOnlyWithAMinimapSnapshot) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    const auto plain = save_extensions(*screen, *app.resources);
    ASSERT_TRUE(plain);
    // The schema's defaults of the fresh state stay.
    EXPECT_EQ(formats::fields_read_int(plain->components, "minimap.count_28"), 0);
    EXPECT_EQ(formats::fields_read_int(plain->components, "minimap.count_18"), 0);
    EXPECT_EQ(formats::fields_read_int(plain->components, "minimap.size"), 0);

    // A side of 2 needs 2 * 2 = 4 pixels, which is the count expected in count_18 below. The four
    // words all differ, so a changed order would show.
    screen->save_minimap = SaveMinimap{2, {0x01020304u, 5u, 6u, 0xFFFFFFFFu}};
    const auto with = save_extensions(*screen, *app.resources);
    ASSERT_TRUE(with);
    // The second image is not part of the snapshot: it is rendered from the simulation and packed
    // into words. The test repeats both steps and expects the same list and its length in the
    // records.
    const std::vector<std::uint32_t> town = minimap_words(sim::minimap_render(screen->sim));
    EXPECT_FALSE(town.empty());
    EXPECT_EQ(formats::fields_read_int(with->components, "minimap.count_28"), static_cast<std::int32_t>(town.size()));
    EXPECT_EQ(*formats::fields_find_path(with->components, "minimap.image_28"), formats::SaveValue(town));
    EXPECT_EQ(formats::fields_read_int(with->components, "minimap.count_18"), 4);
    EXPECT_EQ(*formats::fields_find_path(with->components, "minimap.image_18"),
              formats::SaveValue(screen->save_minimap.pixels));
    EXPECT_EQ(formats::fields_read_int(with->components, "minimap.size"), 2);
    // The records encode.
    EXPECT_TRUE(formats::save_write_state(*with));
}

TEST(SaveExtensions, ANewGameSavesItsCameraPoseAndToolValues) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    ASSERT_TRUE(screen->world_view);
    struct Case {
        float zoom, tilt, pitch_value;
    };
    // Two corners of the tool pitch blend. The results, -25 and -85, both differ from the camera's
    // own pitch of -50, so the record must come from zoom and tilt.
    const Case cases[] = {{20, 1, -25}, {130, 0, -85}};
    for (const Case& c : cases) {
        OrbitCamera cam;
        cam.x = 1.5f;
        cam.y = -2.0f;
        cam.heading = 30.0f;
        cam.pitch = -50.0f;
        cam.distance = 40.0f;
        // The tool value takes the zoom the camera is heading for, not its distance of 40.
        cam.zoom_goal = c.zoom;
        cam.tilt = c.tilt;
        screen->world_view->camera = cam;
        const auto state = save_extensions(*screen, *app.resources);
        ASSERT_TRUE(state);
        EXPECT_EQ(formats::fields_read_f32(state->components, "tools.value_3c"), c.zoom);
        EXPECT_NEAR(formats::fields_read_f32(state->components, "tools.value_40"), c.pitch_value, 1e-4);
        EXPECT_EQ(formats::fields_read_f32(state->components, "tools.value_44"), c.tilt);
        ASSERT_TRUE(state->camera);
        EXPECT_EQ(*state->camera, saved_camera_pose(cam));
    }
    // A following camera leaves the fresh state's camera as it is.
    auto fresh = save_extensions(*screen, *app.resources);
    screen->world_view->camera = FollowCamera{1, 2, 3, 4, 5, 6, 7};
    const auto following = save_extensions(*screen, *app.resources);
    ASSERT_TRUE(following && fresh);
    EXPECT_NE(following->camera, fresh->camera);
}

TEST(SaveExtensions, ALoadedGameTakesTheFocusButKeepsItsStoredPose) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    auto loaded = loaded_game(app, parsed(save_game(*screen, *app.resources, {}, {}, std::nullopt, std::nullopt)));
    ASSERT_TRUE(loaded->world_view);
    // Copied before the camera is replaced, as the reference for the parts of the pose that must
    // not move.
    const formats::SaveCamera stored = *loaded->loaded_save->state.camera;
    OrbitCamera cam;
    cam.x = 7.0f;
    cam.y = 8.0f;
    cam.heading = 12.0f;
    cam.pitch = -33.0f;
    cam.distance = 44.0f;
    cam.zoom_goal = 130.0f;
    cam.tilt = 0.0f;
    loaded->world_view->camera = cam;
    const auto state = save_extensions(*loaded, *app.resources);
    ASSERT_TRUE(state && state->camera);
    // Only focus x and y, heading, pitch and distance are expected to change. The rotation and the
    // eye, elements 0 to 6, and the focus height at 9 stay as stored, even though the new heading
    // and pitch would give others.
    formats::SaveCamera want = stored;
    want[7] = 7.0f;
    want[8] = 8.0f;
    want[10] = 12.0f;
    want[11] = -33.0f;
    want[12] = 44.0f;
    EXPECT_EQ(*state->camera, want);
    // The tool values are a new game's alone.
    EXPECT_EQ(formats::fields_read_f32(state->components, "tools.value_3c"),
              formats::fields_read_f32(loaded->loaded_save->state.components, "tools.value_3c"));
}

TEST(SaveGame, FieldsNoWriterTouchesSurviveALoadAndASave) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    auto bytes = save_game(*screen, *app.resources, {}, {}, std::nullopt, std::nullopt);
    sim::SaveFile file = parsed(bytes);
    // Values this system does not interpret, in a block, a root member and
    // the reference table.
    formats::fields_write_int(file.state.components, "tools.value_34", 4242);
    file.state.references[0x7FFF0000u] = "Unknown\\Thing.rsc:resource";
    file.state.spawner_tail[3] = 99;
    // The edited state is encoded and parsed again instead of being handed over directly, so the
    // values reach the loader the way they would from a real file.
    auto body = formats::save_write_state(file.state);
    ASSERT_TRUE(body);
    auto container = formats::save_write_container(file.summary, *body);
    ASSERT_TRUE(container);
    sim::SaveFile edited = parsed(*container);
    // Makes sure the edit survived the encoding. If a check after the load fails, the loss then
    // lies in loading or saving.
    ASSERT_EQ(formats::fields_read_int(edited.state.components, "tools.value_34"), 4242);

    auto loaded = loaded_game(app, edited);
    const sim::SaveFile again = parsed(save_game(*loaded, *app.resources, {}, {}, std::nullopt, std::nullopt));
    EXPECT_EQ(formats::fields_read_int(again.state.components, "tools.value_34"), 4242);
    EXPECT_EQ(again.state.references.at(0x7FFF0000u), "Unknown\\Thing.rsc:resource");
    // Compared with the parsed file and not with fixed numbers, so the whole tail is covered,
    // including the 99 put into it.
    EXPECT_EQ(again.state.spawner_tail, edited.state.spawner_tail);
    EXPECT_EQ(again.state.animations, edited.state.animations);
    EXPECT_EQ(again.state.retained_block, edited.state.retained_block);
}

TEST(SaveGame, ANewGameSavedLoadedAndSavedAgainChangesOnlyNameAndPreview) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    // Half a second of play before the save, so the file holds a town in motion and not just its
    // starting state.
    for (int i = 0; i < 30; ++i) (void)game_frame_update(*screen, ctx, kDt);
    const auto first_bytes = save_game(*screen, *app.resources, {}, {}, "First", preview_of(1));
    const sim::SaveFile first = parsed(first_bytes);

    auto loaded = loaded_game(app, first);
    // Checked before any further update: loading must restore the date and the random generator
    // exactly, or the two games would drift apart from the first draw.
    EXPECT_EQ(loaded->sim.calendar, screen->sim.calendar);
    EXPECT_EQ(loaded->sim.rng, screen->sim.rng);

    const auto second_bytes = save_game(*loaded, *app.resources, {}, {}, "Second", preview_of(2));
    const sim::SaveFile second = parsed(second_bytes);
    EXPECT_EQ(second.summary.name, "Second");
    EXPECT_EQ(second.summary.preview, preview_of(2));
    // A copy of the second summary takes over the two fields that are meant to differ. Comparing
    // the rest as a whole also covers fields added to the summary later, provided its comparison
    // includes them.
    formats::SaveSummary same = second.summary;
    same.name = first.summary.name;
    same.preview = first.summary.preview;
    EXPECT_EQ(same, first.summary);
    // Whole, then part by part below to name what differs.
    EXPECT_TRUE(second.state == first.state);
    // Both records are dereferenced below, here and when the container is written again, so a
    // missing one has to end the test.
    ASSERT_TRUE(first.continuity && second.continuity);
    EXPECT_TRUE(*second.continuity == *first.continuity);
    // The second file under the first's name and preview is the first file,
    // byte for byte.
    const auto body = formats::save_write_state(second.state);
    ASSERT_TRUE(body);
    const auto renamed = sim::save_write_container_with_record(same, *body, *second.continuity);
    ASSERT_TRUE(renamed) << renamed.error();
    ASSERT_TRUE(first_bytes);
    // The bytes also reveal differences that the comparison of parsed values cannot see, such as
    // another order or encoding of equal data.
    EXPECT_TRUE(*renamed == *first_bytes);
    const sim::LoadedSave& a = first.state;
    const sim::LoadedSave& b = second.state;
    EXPECT_EQ(b.header, a.header);
    EXPECT_EQ(b.generator_words, a.generator_words);
    EXPECT_EQ(b.town_name, a.town_name);
    EXPECT_EQ(b.root_object, a.root_object);
    EXPECT_EQ(b.achievements, a.achievements);
    EXPECT_EQ(b.camera, a.camera);
    EXPECT_EQ(b.entities, a.entities);
    EXPECT_EQ(b.class_lists, a.class_lists);
    EXPECT_EQ(b.scheduling, a.scheduling);
    EXPECT_EQ(b.map, a.map);
    EXPECT_EQ(b.town, a.town);
    EXPECT_EQ(b.spawners, a.spawners);
    EXPECT_EQ(b.components, a.components);
    // This direction asks that no reference is lost or renamed. An entry found only in the second
    // file would not show here, but the comparison of the whole state covers it.
    for (const auto& [id, name] : a.references) EXPECT_EQ(b.references.at(id), name) << id;
    // A new town's first save already holds every citizen's playing clip
    // with its animation set, so that the comparison below covers them.
    std::size_t citizens = 0;
    for (const auto& [id, object] : a.objects) {
        if (object.type_name != "CitizenComponent") continue;
        ++citizens;
        // A citizen object does not hold its clips itself. The path runs from the citizen to its
        // entity, and from the entity to the ModelComponent whose fields carry the animation list.
        const auto entity = formats::fields_get_ptr(object.fields, "base.entity");
        ASSERT_TRUE(entity) << id;
        const auto model = sim::find_component_object(a, *entity, "ModelComponent");
        ASSERT_TRUE(model) << id;
        const formats::Fields& m = a.objects.at(*model).fields;
        const formats::SaveValue* clips = formats::fields_find_path(m, "model.animations");
        ASSERT_NE(clips, nullptr) << id;
        const auto* list = std::get_if<formats::SaveList>(clips);
        // The list must not be empty, because its first clip is read next.
        ASSERT_TRUE(list != nullptr && !list->items.empty()) << id;
        const formats::SaveValue* set = formats::fields_find_path(list->items.front(), "animation");
        EXPECT_TRUE(set != nullptr && std::holds_alternative<formats::SaveExt>(*set)) << id;
        EXPECT_TRUE(formats::fields_read_bool(m, "model.animating")) << id;
    }
    // Without this count the loop would pass even if no object had the expected type name. The
    // running town can serve as the measure because it has not been updated since the save.
    EXPECT_EQ(citizens, screen->sim.town->citizens.size());
    // Every object keeps its number and all its fields.
    ASSERT_EQ(b.objects.size(), a.objects.size());
    for (const auto& [id, object] : a.objects) {
        const auto it = b.objects.find(id);
        ASSERT_NE(it, b.objects.end()) << id;
        EXPECT_EQ(it->second.type_name, object.type_name) << id;
        EXPECT_EQ(it->second.fields, object.fields) << id << " " << object.type_name;
    }

    // Run on, the loaded town keeps the calendar and the people of the town
    // that was never saved.
    for (int i = 0; i < 60; ++i) {
        (void)game_frame_update(*screen, ctx, kDt);
        (void)game_frame_update(*loaded, ctx, kDt);
    }
    EXPECT_EQ(loaded->sim.calendar, screen->sim.calendar);
    // The sizes must match before the loop, which uses one index for both lists.
    ASSERT_EQ(loaded->sim.town->citizens.size(), screen->sim.town->citizens.size());
    for (std::size_t i = 0; i < screen->sim.town->citizens.size(); ++i)
        EXPECT_EQ(loaded->sim.town->citizens[i].alive, screen->sim.town->citizens[i].alive) << i;
}

// The screen entered as the game enters it (the achievements among others).
std::unique_ptr<GameScreen> entered(AppContext& app, std::unique_ptr<GameScreen> screen) {
    // The context is needed only for the call. Ownership of the screen passes in and back out, so
    // the helper can wrap demo_game or loaded_game directly.
    LoopContext ctx = loop_context(app);
    enter_game_session_ui(*screen, ctx);
    return screen;
}

constexpr const char* kShed = "Template\\Shed.rsc";

// The test kit's new-game package with its buildings in the regions' bucket,
// on the ground the game screen draws; with a shed of that bucket that the
// player can place.
AppContext kit_context_of(bool shed) {
    datagen::ResourceSet set;
    datagen::put_new_game(set, 64);
    // The 2 is the bucket for the buildings, the same number the shed's template gets below. The
    // test relies on this to have buildings and map regions share a bucket.
    datagen::put_new_game_buildings(set, 2);
    // The shed needs a footprint, a description that lets it be placed and a model. The other kit
    // case leaves it out, so that its package holds just the buildings of the start.
    if (shed) {
        formats::ModelDescription model;
        model.variants = {{std::nullopt, {std::string("Models/Shed.gm")}}};
        datagen::put_template(
            set, kShed, 2,
            {{"map", datagen::make_map_description({2, "xx\nxx\n", true, false, false, 0})},
             {"createplaced", datagen::make_description(formats::CreatePlacedDescription{1u << 2, {}, "", 2, 2, 0, {}})},
             {"model", datagen::make_model_description(model)}});
    }
    set.put("Game/Climate/Fair.rsc", testkit::make_test_climate("Fair"));
    auto [ground_name, ground] = testkit::game_ground_package();
    std::vector<BasePackage> packages{{ground_name, std::move(ground)}, {"data0.pkg", set.package()}};
    auto made = headless_context(std::move(packages), std::nullopt);
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}
// The table of cases stores plain function pointers without arguments, so each variant of the kit
// gets a function of its own.
AppContext kit_context() { return kit_context_of(false); }
AppContext kit_with_shed_context() { return kit_context_of(true); }

// A game saved and loaded runs on as the game that was never saved: the
// loaded game's digest is the saved game's, and so is every digest after
// (the same generator draws, the same town). On the demo town, and on the
// kit's town whose buildings share their scheduler bucket with the map's
// regions, which a save does not keep: also with a shed of that bucket
// placed after the start, listed after the regions in the running game.
TEST(SaveGame, ALoadedGameRunsOnAsTheGameThatWasNeverSaved) {
    struct Case {
        const char* name;
        AppContext (*context)();
        bool place_shed;
    };
    for (const Case& c : {Case{"demo", &demo_context, false}, Case{"kit", &kit_context, false},
                          Case{"kit, a shed placed after the start", &kit_with_shed_context, true}}) {
        SCOPED_TRACE(c.name);
        AppContext app = c.context();
        auto straight = entered(app, demo_game(app));
        LoopContext ctx = loop_context(app);
        // The shed goes in after 100 of the 300 updates, so the town runs on with it for another
        // 200 before the save.
        for (int i = 0; i < 300; ++i) {
            if (c.place_shed && i == 100) {
                const std::size_t before = straight->sim.town->placed.size();
                ASSERT_TRUE(run_script(*straight, ctx, std::string("place ") + kShed));
                // The script must add exactly one building. The checks after the loop rely on the
                // shed being the last entry of the placed list.
                ASSERT_EQ(straight->sim.town->placed.size(), before + 1);
            }
            (void)game_frame_update(*straight, ctx, kDt);
        }
        if (c.place_shed) {
            // The shed joined the regions' bucket after them.
            const std::uint64_t shed = straight->sim.town->placed.size() - 1;
            const core::SchedulerSlot* slot = core::scheduler_slot(straight->sim.scheduler, shed);
            ASSERT_NE(slot, nullptr);
            ASSERT_FALSE(straight->map_regions.empty());
            const core::SchedulerSlot* region = core::scheduler_slot(straight->sim.scheduler, straight->map_regions.back());
            ASSERT_NE(region, nullptr);
            // These two checks secure the setup: same bucket, and the shed behind the last region.
            // If either stopped being true, the test could pass without covering the order that a
            // load has to rebuild.
            ASSERT_EQ(slot->bucket, region->bucket);
            ASSERT_GT(slot->position, region->position);
        }
        // Taken before save_game runs, so the comparison after the load would also notice if
        // saving itself changed the running game.
        const auto saved_digest = game_state_digest(*straight, *app.resources, 0);
        ASSERT_TRUE(saved_digest) << saved_digest.error();

        // The loaded screen is entered in the same way as the first one, since entering sets up
        // state that takes part in the updates and the digest.
        auto loaded =
            entered(app, loaded_game(app, parsed(save_game(*straight, *app.resources, {}, {}, "Saved", std::nullopt))));
        ASSERT_NE(loaded->town(), nullptr);
        EXPECT_EQ(game_state_digest(*loaded, *app.resources, 0), saved_digest);
        for (int i = 1; i <= 1200; ++i) {
            (void)game_frame_update(*straight, ctx, kDt);
            (void)game_frame_update(*loaded, ctx, kDt);
            // Both games take every step, but the comparison runs at each 200th, six times in all
            // up to 1200. That narrows a divergence down to a stretch of 200 updates.
            if (i % 200 != 0) continue;
            // The generator is compared first. If it differs, the two games have drawn different
            // numbers, which is a more direct hint than two unequal digests.
            ASSERT_EQ(loaded->sim.rng, straight->sim.rng) << "after " << i << " updates";
            ASSERT_EQ(game_state_digest(*loaded, *app.resources, i), game_state_digest(*straight, *app.resources, i))
                << "after " << i << " updates";
        }
        // The town did something worth comparing.
        EXPECT_NE(game_state_digest(*loaded, *app.resources, 0), saved_digest);
    }
}

// The game's save read by the headless tool (`--sim-continue` of 0 steps)
// reports the digest of the game that loads it: the tool loads and digests
// the town as the game does.
TEST(SaveGame, TheHeadlessToolReadsAGamesSaveAsTheGameDoes) {
    AppContext app = demo_context();
    auto game = entered(app, demo_game(app));
    LoopContext ctx = loop_context(app);
    for (int i = 0; i < 300; ++i) (void)game_frame_update(*game, ctx, kDt);
    const auto bytes = save_game(*game, *app.resources, {}, {}, "Saved", std::nullopt);
    ASSERT_TRUE(bytes);
    // The tool gets the raw bytes and does its own parsing and loading. With 0 steps the report
    // describes the town just as it was loaded.
    const auto continued = continue_save(*app.resources, *bytes, 0);
    ASSERT_TRUE(continued) << continued.error().error;
    const auto loaded = entered(app, loaded_game(app, parsed(bytes)));
    const auto digest = game_state_digest(*loaded, *app.resources, 0);
    ASSERT_TRUE(digest) << digest.error();
    // The whole digest must equal that of the loaded game. Against the game that was never saved,
    // the next line compares the crc alone.
    EXPECT_EQ(continued->report.digest, *digest);
    EXPECT_EQ(continued->report.digest.crc, game_state_digest(*game, *app.resources, 0)->crc);
}

// A scenario's goal progress and its done flag, saved with the game, come
// back through the reader that entering a loaded game uses; saved twice (the
// second time into the loaded save's own instance) they stay. A save
// without a scenario has none to give.
TEST(SaveGame, AScenariosGoalProgressComesBackFromItsSave) {
    AppContext app = demo_context();
    const ScenarioSource source = game_scenario_source(*app.resources);
    auto plain = demo_game(app);
    const sim::SaveFile without = parsed(save_game(*plain, *app.resources, {}, {}, "Plain", std::nullopt));
    // A save without a scenario gives no value at all, which is not the same as an empty list of
    // goals.
    EXPECT_EQ(source.read_goal_instances(without.state, {}), std::nullopt);

    formats::Goal stay;
    stay.text = "stay";
    stay.kind = formats::TimeGoal{8640, false};
    formats::Goal grow;
    grow.text = "grow";
    grow.kind = formats::PopulationGoal{};
    ScenarioState scenario;
    scenario.name = "Game\\Scenario\\Settle.rsc:resource";
    scenario.goals = {ScenarioGoal{"Game\\Goals\\Stay.rsc:resource", stay},
                      ScenarioGoal{"Game\\Goals\\Grow.rsc:resource", grow}};
    // The two goals get different progress, a time with the complete flag and a lone failed flag,
    // so swapped entries or flags would be noticed.
    scenario.states = {sim::GoalState{.time = 5000, .complete = true}, sim::GoalState{.failed = true}};
    scenario.done = true;
    plain->scenario = scenario;
    const sim::SaveFile first = parsed(save_game(*plain, *app.resources, {}, {}, "Settle", std::nullopt));
    // The goals of the scenario are handed to the reader along with the state. The result is a
    // pair: the progress in the order of the goals, and the done flag.
    const auto back = source.read_goal_instances(first.state, scenario.goals);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, scenario.states);
    EXPECT_TRUE(back->second);

    auto loaded = loaded_game(app, first);
    loaded->scenario = scenario;
    // Only a time goal's instance keeps a time.
    loaded->scenario->states = {sim::GoalState{.time = 9000}, sim::GoalState{.complete = true}};
    loaded->scenario->done = false;
    const sim::SaveFile second = parsed(save_game(*loaded, *app.resources, {}, {}, "Settle", std::nullopt));
    const auto again = source.read_goal_instances(second.state, scenario.goals);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->first, loaded->scenario->states);
    EXPECT_FALSE(again->second);
}

}  // namespace
}  // namespace hm::app::save_game_tests
