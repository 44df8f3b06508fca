// The demo world under its climate's light, in pictures against their
// references: the capture command on the bare demo data, the minimap of a
// generated map, the demo town turned by the RotateLeft key, and the demo
// town run at tenfold speed for a minute of updates, pictured at two moments
// (site decals, roads, the month's light), with its recording.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "../gfx/readback_support.hpp"
#include "../platform/test_support.hpp"
#include "boot_run.hpp"
#include "hm/app/gfx/minimap.hpp"
#include "hm/app/gfx/renderer.hpp"
#include "hm/app/gfx/uploads.hpp"
#include "hm/app/native/capture.hpp"
#include "hm/app/native/capture_tool.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/app/native/world_scene.hpp"
#include "hm/app/menu/terrain/terrain.hpp"
#include "hm/game/model/command.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/testkit/picture.hpp"

namespace hm::app::boot_test {
namespace lit_world {
namespace {

namespace pc = sim::player_command;

std::shared_ptr<const formats::ResourceIndex> demo_resources() {
    const std::span<const std::uint8_t> demo = demo_package();
    auto context = headless_context({{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}}, std::nullopt);
    EXPECT_TRUE(context) << context.error();
    return context ? context->resources : nullptr;
}

std::size_t off_reference(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h,
                          const std::string& name) {
    return testkit::pixels_off_reference(px, w, h, fs::path(HM_TEST_DATA_DIR) / (name + ".png"), name + ".actual.png");
}

// The demo town a game hour after its start, with a dirt road planned east
// to west south of the houses and one north from its east end past the
// start, all on the flat ground that takes roads, saved as the first run
// saves a town.
void save_demo_town(const fs::path& path) {
    const auto resources = demo_resources();
    ASSERT_TRUE(resources);
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = new_town_simulation(*resources, params);
    ASSERT_TRUE(game) << game.error();
    sim::SimState& s = game->sim;
    const auto [sx, sy] = s.town->start_cell;
    const auto width = static_cast<std::int32_t>(s.town->town_map.width);
    const auto plan = [&](std::int32_t x, std::int32_t y) {
        const game::command::PlanRoad road{y * width + x, 1, 0, std::nullopt};
        const sim::CommandResult r = sim::apply_player_command(s, *resources, pc::Town{game::Command{road}});
        EXPECT_FALSE(std::holds_alternative<sim::command_result::Refused>(r)) << x - sx << ", " << y - sy;
    };
    for (std::int32_t x = sx - 10; x <= sx + 2; ++x) plan(x, sy + 6);
    for (std::int32_t y = sy - 6; y <= sy + 5; ++y) plan(sx + 2, y);
    run_steps(s, *resources, params, 60);
    const auto file = new_town_save_file(*game, *resources, params);
    ASSERT_TRUE(file) << file.error();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
}

class LitWorldCapture : public ::testing::Test {
protected:
    testing::ScopedEnv env{};
};

// `--capture` with no data folder: the demo data's own terrain material and
// the light of its default month (April), near and as the overview.
TEST_F(LitWorldCapture, TheBareDemoDataAtSeed290MatchesItsReferences) {
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{"--capture", "out.png", "--seed", "290"}, "capture_bare_seed290"},
        {{"--capture", "out.png", "--seed", "290", "--view", "overview"}, "capture_bare_overview"},
    };
    for (const auto& [args, reference] : cases) {
        const auto px = capture_pixels(args);
        ASSERT_TRUE(px) << reference << ": " << px.error().step << ": " << px.error().detail;
        const std::size_t off = off_reference(*px, kCaptureWidth, kCaptureHeight, reference);
        EXPECT_LE(off, testkit::pixels_allowed_off(px->size())) << reference << ": " << off << " pixels differ";
    }
}

// The minimap's picture of the map generated from seed 290 on the demo
// data, lit by the key of the capture's default month: one texel a cell,
// seen from straight above.
TEST_F(LitWorldCapture, TheMinimapOfAGeneratedMapMatchesItsReference) {
    const auto resources = demo_resources();
    ASSERT_TRUE(resources);
    const auto options = parse_capture_options(std::vector<std::string>{"--capture", "out.png", "--seed", "290"});
    ASSERT_TRUE(options);
    auto map = sim::map_generate(*resources, options->params);
    ASSERT_TRUE(map) << map.error().to_string();
    World world;
    world.terrain_material = std::string(kDefaultTerrainMaterial);
    world.size = static_cast<std::uint32_t>(map->size);
    world.heights = std::move(map->heights);
    world.surface = std::move(map->surface);
    world.lighting_keys.assign(map->environment.months.begin(), map->environment.months.end());
    auto prepared = prepare_world_scene(std::move(world), *resources);
    ASSERT_TRUE(prepared) << prepared.error();
    const std::uint32_t n = prepared->size;
    const Lighting light = capture_lighting(prepared->lighting_keys[options->month], false);
    WorldView view = world_view_new(std::move(prepared->terrain), OrbitCamera{}, light);
    view.minimap_source = MinimapSource{1, n, std::vector<std::uint8_t>(std::size_t{n} * n * 4, 0)};
    RendererConfig config;
    config.shader_detail = 0;
    config.multisample = 0;
    auto r = create_renderer({8, 8}, config);
    set_scene(*r, view);
    render_minimap(*r, view);
    ASSERT_TRUE(r->minimap.picture);
    const auto px = app::testing::read_back(*r, r->minimap.picture->texture);
    ASSERT_EQ(px.size(), std::size_t{n} * n * 4);
    const std::size_t off = off_reference(px, n, n, "minimap_seed290");
    EXPECT_LE(off, testkit::pixels_allowed_off(px.size())) << off << " pixels differ";
}

// The saved town loaded from the main menu (the game runs from about 6.5 s),
// and the camera taken from the map's centre, where the save keeps it, to
// the town: Back, then Left, held, until 8.6 s.
std::vector<std::string> load_and_look_at_the_town(const fs::path& save) {
    return {"--script", "load " + save.string() + "@4.6", "--hold", "Back@6.7-6.9", "--hold", "Left@8.1-8.6"};
}

// The runs of the suite load one saved town. The two tenfold tests look at
// one run of the game: the pictures and probes of the run, and its recording
// replayed. A run of a minute of updates is most of the suite's time under the
// sanitizers; the first of the two tests makes it, the other reuses it.
class LitWorldRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        save = fs::absolute("lit_world_demo.sav");
        save_demo_town(save);
    }
    static void TearDownTestSuite() {
        fs::remove(save);
        if (tenfold_run) {
            for (const fs::path& p : {tenfold_run->out, tenfold_run->probes, tenfold_run->rec}) fs::remove(p);
            fs::remove_all(tenfold_run->user);
            tenfold_run.reset();
        }
    }

    // Speed 10 from 9.4 s to 69.4 s: 3,600 updates of ten steps, two months
    // of the town, with a screenshot without the interface at 39.4 s, probes
    // of the town before, between and after, and a digest recorded every 600
    // updates.
    struct Tenfold {
        fs::path out, probes, rec, user;
        Outcome run;
    };
    static const Tenfold& tenfold() {
        if (tenfold_run) return *tenfold_run;
        Tenfold t{fs::absolute("lit_speed10_end.png"), fs::absolute("lit_speed10.jsonl"),
                  fs::absolute("lit_speed10_rec.jsonl"), fs::absolute("lit_speed10_user"), {}};
        fs::remove(t.probes);
        fs::remove(t.rec);
        fs::remove_all(t.user);
        std::vector<std::string> args = {"--boot-capture", t.out.string(), "69.4", "--capture-size", "640x360",
                                         "--probe-out", t.probes.string(), "--record", t.rec.string(),
                                         "--record-every", "600"};
        const auto look = load_and_look_at_the_town(save);
        args.insert(args.end(), look.begin(), look.end());
        args.insert(args.end(), {"--script", "speed 10@9.4", "--probe", "town@9.5", "--script", "screenshot@39.4",
                                 "--probe", "town@39.5", "--probe", "town@69.3"});
        t.run = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(t.user.string()));
        tenfold_run = std::move(t);
        return *tenfold_run;
    }

    static inline fs::path save;
    static inline std::optional<Tenfold> tenfold_run;
};

// RotateLeft held for a second over the town: the lit ground, the site
// decals and the road seen turned.
TEST_F(LitWorldRun, RotateLeftHeldForASecondTurnsTheView) {
    const fs::path out = fs::absolute("lit_rotate_left.png");
    const fs::path probes = fs::absolute("lit_rotate_left.jsonl");
    fs::remove(probes);
    std::vector<std::string> args = {"--boot-capture", out.string(), "10.6", "--capture-size", "640x360",
                                     "--probe-out", probes.string()};
    const auto look = load_and_look_at_the_town(save);
    args.insert(args.end(), look.begin(), look.end());
    args.insert(args.end(), {"--probe", "camera@9.35", "--hold", "RotateLeft@9.4-10.4", "--probe", "camera@10.5"});
    const Outcome run = run_boot(args, "HOLLENMARK_MENU_SCENE=0");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = probe_lines(probes);
    ASSERT_EQ(lines.size(), 2u) << bytes_of(probes);
    for (const auto& line : lines) ASSERT_TRUE(line.contains("ok")) << line.dump();
    EXPECT_NE(lines[0]["ok"]["yaw"], lines[1]["ok"]["yaw"]) << lines[0].dump() << " " << lines[1].dump();
    expect_like_reference(out, "lit_rotate_left.png");
    fs::remove(probes);
    fs::remove(out);
}

// The tenfold run: the town runs, the screenshot at 39.4 s and the last
// frame match their references, and the run records a digest every 600
// updates.
TEST_F(LitWorldRun, TenfoldSpeedForAMinuteOfUpdatesMatchesItsPictures) {
    const Tenfold& t = tenfold();
    ASSERT_EQ(t.run.status, 0) << t.run.err;
    const auto lines = probe_lines(t.probes);
    ASSERT_EQ(lines.size(), 3u) << bytes_of(t.probes);
    for (const auto& line : lines) ASSERT_TRUE(line.contains("ok")) << line.dump();
    // The town runs, and the two pictures fall in different months.
    EXPECT_EQ(lines[0]["ok"]["paused"], false) << lines[0].dump();
    EXPECT_NE(lines[1]["ok"]["month"], lines[2]["ok"]["month"]) << lines[1].dump() << " " << lines[2].dump();

    std::vector<fs::path> shots;
    if (fs::exists(t.user / "Screenshots"))
        for (const auto& e : fs::directory_iterator(t.user / "Screenshots")) shots.push_back(e.path());
    ASSERT_EQ(shots.size(), 1u) << t.run.err;
    const auto middle = read_bmp(shots[0]);
    ASSERT_TRUE(middle) << shots[0];
    const std::size_t off = off_reference(middle->rgba, middle->width, middle->height, "lit_speed10_middle");
    EXPECT_LE(off, testkit::pixels_allowed_off(middle->rgba.size())) << off << " pixels differ";
    expect_like_reference(t.out, "lit_speed10_end.png");

    // The recording holds a digest every 600 updates from 0 to 3,600 and past.
    std::size_t recorded = 0;
    {
        std::istringstream text(bytes_of(t.rec));
        for (std::string line; std::getline(text, line);) recorded += line.starts_with("{\"digest\"") ? 1 : 0;
    }
    EXPECT_GE(recorded, 7u) << bytes_of(t.rec);
}

// The recording of the tenfold run replayed headless: every digest the game
// recorded comes out again.
TEST_F(LitWorldRun, TenfoldSpeedReplaysHeadlessToTheSameDigests) {
    const Tenfold& t = tenfold();
    ASSERT_EQ(t.run.status, 0) << t.run.err;
    std::size_t recorded = 0;
    {
        std::istringstream text(bytes_of(t.rec));
        for (std::string line; std::getline(text, line);) recorded += line.starts_with("{\"digest\"") ? 1 : 0;
    }
    ASSERT_GE(recorded, 7u) << bytes_of(t.rec);
    const fs::path replay_out = fs::absolute("lit_replay.txt");
    const std::string command = "HOLLENMARK_USER_DIR=" + shell_quoted(t.user.string()) + " " +
                                shell_quoted(fs::absolute("hollenmark").string()) + " --replay " +
                                shell_quoted(save.string()) + " " + shell_quoted(t.rec.string()) + " >" +
                                shell_quoted(replay_out.string()) + " 2>/dev/null </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << bytes_of(replay_out);
    std::istringstream text(bytes_of(replay_out));
    std::string last;
    for (std::string line; std::getline(text, line);) last = line;
    EXPECT_EQ(last, "identical: " + std::to_string(recorded) + " recorded digests matched") << bytes_of(replay_out);
    fs::remove(replay_out);
}

}  // namespace
}  // namespace lit_world
}  // namespace hm::app::boot_test
