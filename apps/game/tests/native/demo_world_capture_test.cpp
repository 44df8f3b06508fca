// The demo world as a player sees and hears it: a new demo game saved at
// months 1, 4, 7 and 10 of its first year and in a storm, each loaded from
// the main menu and pictured from the camera's start, one boot run for all
// of them. Against the same views with the world's content switched off (a
// patch that breaks the trees', the sky's, the water's, the smoke's and the
// funnel's resources, and the weather hidden), the trees stand where the
// town has them, the water lies along the rivers, the smoke rises over the
// lived-in homes, rain and snow fall, the funnel turns and the menu has its
// sky; the audio probe hears the water, the wind, the landscape and the
// rain, each with samples, on a few dozen voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "demo_resources.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/sim/frame/tornado.hpp"
#include "hm/sim/persist/new_town.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/terrain/query/ray.hpp"
#include "hm/testkit/picture.hpp"

namespace hm::app::boot_test {
namespace demo_world_capture {
namespace {

// The saves: the four months and the storm, which the full run pictures, and
// the storm's rain alone, without its tornado.
enum Shot : std::size_t { January, April, July, October, Storm, kShots, Rain = kShots };
constexpr const char* kShotNames[] = {"january", "april", "july", "october", "storm", "rain"};
// A month is 18,000 steps of 1/60 s: each save a little into its month; the
// October one where snow falls and lies.
constexpr std::uint64_t kSaveSteps[] = {60, 54'060, 108'060, 174'060};

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The patch that switches the world's content off: each resource it replaces
// no longer reads, so the trees, the sky, the water, the chimney smoke and the
// funnel are not drawn, while the town, which reads none of them, stays as it
// is.
std::vector<std::uint8_t> bare_patch() {
    datagen::ResourceSet set;
    for (const char* key : {"Models/Demo/Oak.rsc", "Models/Sky/SkyMesh.rsc", "Materials\\Water\\River.rsc",
                            "Materials\\Water\\Lake.rsc", "Particles\\Chimney.rsc", "Particles\\Funnel.rsc"})
        set.put(key, {0, 0, 0, 0});
    return set.package();
}

// The storm: the July town with its rain at full strength and, with
// `tornado`, a tornado formed by the town's own rule and set down beside the
// town (where the weather would send one is the generator's business).
std::vector<std::uint8_t> storm_save(const formats::ResourceIndex& resources, const std::vector<std::uint8_t>& july,
                                     const sim::NewTown& game, const sim::NewGameParams& params, bool tornado) {
    auto file = sim::parse_save_file(july);
    EXPECT_TRUE(file);
    auto loaded = sim::simulation_from_save(resources, *file);
    EXPECT_TRUE(loaded && loaded->town && loaded->environment);
    if (!loaded || !loaded->town || !loaded->environment) return {};
    sim::SimState& s = *loaded;
    s.environment->effects[game::kRain] = game::EnvironmentEffect{1.0f, 1.0f};
    if (tornado) {
        const sim::FormedTornado formed = sim::form_tornado(s, resources, "Template\\Tornado.rsc");
        EXPECT_TRUE(formed.formed);
        if (!formed.formed) return {};
        game::Town& town = *s.town;
        const auto half = static_cast<float>(town.town_map.side() / 2);
        game::Vec3 at{static_cast<float>(town.start_cell.first) - half + 7.0f,
                      static_cast<float>(town.start_cell.second) - half + 4.0f, 0.0f};
        at.z = terrain::ground_height_below(*s.terrain, at.x, at.y);
        game::Tornado& record = town.tornado_state.tornadoes.at(formed.entity);
        record.position = at;
        record.strength = 1.0f;
        record.rate = 0.0f;
        town.placed[formed.entity].position = at;
    }
    const sim::NewTown storm{std::move(s), game.map, {}};
    auto bytes = sim::new_town_save_file(storm, resources, params);
    EXPECT_TRUE(bytes) << bytes.error();
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

struct BootRun {
    std::vector<testkit::Picture> shots;  // in Shot order
    std::optional<testkit::Picture> last;  // the main menu the run ends on
    std::map<std::string, std::vector<nlohmann::json>> probes;  // by command, in time order
};

class DemoWorldCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::absolute("demo_world_capture");
        fs::remove_all(root);
        fs::create_directories(root / "WinData");
        fs::create_directories(root / "BareData");
        const std::span<const std::uint8_t> demo = demo_package();
        write_file(root / "WinData" / "data1.pkg", demo);
        write_file(root / "BareData" / "data1.pkg", demo);
        write_file(root / "BareData" / "patch0.pkg", bare_patch());

        const formats::ResourceIndex resources = test_support::demo_resources();
        sim::NewGameParams params = sim::new_game_params_default();
        params.start_condition = sim::kDefaultStartCondition;
        auto game = new_town_simulation(resources, params);
        ASSERT_TRUE(game) << game.error();
        std::uint64_t done = 0;
        for (std::size_t i = 0; i < std::size(kSaveSteps); ++i) {
            sim::run_steps(game->sim, resources, params, kSaveSteps[i] - done);
            done = kSaveSteps[i];
            auto file = new_town_save_file(*game, resources, params);
            ASSERT_TRUE(file) << file.error();
            write_file(save(static_cast<Shot>(i)), *file);
            // The smoke is looked for in the months without rain or snow.
            if (i != October) {
                EXPECT_FALSE(game->sim.environment->effects[game::kRain]) << kShotNames[i];
                EXPECT_FALSE(game->sim.environment->effects[game::kSnow]) << kShotNames[i];
            }
            if (i == July) {
                for (const auto& [shot, tornado] : {std::pair{Storm, true}, std::pair{Rain, false}}) {
                    const auto bytes = storm_save(resources, *file, *game, params, tornado);
                    ASSERT_FALSE(bytes.empty());
                    write_file(save(shot), bytes);
                }
            }
        }
        // October has its first snow falling and lying.
        ASSERT_TRUE(game->sim.environment);
        EXPECT_TRUE(game->sim.environment->effects[game::kSnow]);
        EXPECT_GE(game->sim.environment->season[0], 1.0f);

        full = boot("full", root / "WinData", true, {January, April, July, October, Storm});
        bare = boot("bare", root / "BareData", false, {January, April, July, October, Storm, Rain});
        dry = boot("dry", root / "WinData", false, {October, Storm, Rain});
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    static fs::path save(Shot s) { return root / (std::string(kShotNames[s]) + ".sav"); }

    // One boot run: each save loaded from the main menu in turn (its game
    // runs from about two seconds after the load), a screenshot without the
    // interface and the probes a second and a half later, then back to the
    // menu through the pause menu; the run ends on the menu.
    static BootRun boot(const std::string& name, const fs::path& data, bool weather, const std::vector<Shot>& shots) {
        const fs::path user = root / (name + "_user");
        const fs::path probes = root / (name + ".jsonl");
        constexpr double kFirstLoad = 4.6, kEach = 8.4;
        std::vector<std::string> args = {"--capture-size", "1280x800", "--probe-out", probes.string()};
        if (!weather) args.insert(args.end(), {"--setting", "GameShowWeather=false"});
        for (std::size_t i = 0; i < shots.size(); ++i) {
            const double at = kFirstLoad + kEach * static_cast<double>(i);
            args.insert(args.end(), {"--script", "load " + save(shots[i]).string() + fmt::format("@{:.2f}", at),
                                     "--script", fmt::format("screenshot@{:.2f}", at + 3.5)});
            for (const char* probe : {"on_screen", "audio", "town"})
                args.insert(args.end(), {"--probe", fmt::format("{}@{:.2f}", probe, at + 3.45)});
            args.insert(args.end(), {"--hold", fmt::format("Cancel@{:.2f}-{:.2f}", at + 4.0, at + 4.05), "--press",
                                     fmt::format("buttonMenu@{:.2f}", at + 4.3)});
        }
        const double end = kFirstLoad + kEach * static_cast<double>(shots.size()) - 0.5;
        args.insert(args.begin(), {"--boot-capture", (root / (name + ".png")).string(), fmt::format("{:.2f}", end)});
        args.push_back(data.string());
        const Outcome o = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(user.string()));
        EXPECT_EQ(o.status, 0) << o.err;
        BootRun r;
        std::vector<fs::path> files;
        if (fs::exists(user / "Screenshots"))
            for (const auto& e : fs::directory_iterator(user / "Screenshots")) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files.size(), shots.size()) << name << ": " << o.err;
        for (const fs::path& f : files)
            if (auto p = read_bmp(f)) r.shots.push_back(std::move(*p));
        r.last = load_png(root / (name + ".png"));
        std::ifstream in(probes, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_object() && j.contains("command")) r.probes[j["command"].get<std::string>()].push_back(j);
        }
        return r;
    }

    static inline fs::path root;
    static inline BootRun full, bare, dry;
};

// Of the places a probe lists, the share at which the pictures differ in
// most of the window above it (dy pixels up).
double places_shown(const nlohmann::json& places, const testkit::Picture& a, const testkit::Picture& b, int dy, int hx,
                    int hy) {
    int shown = 0, all = 0;
    for (const auto& p : places) {
        const int x = static_cast<int>(p["x"].get<double>()), y = static_cast<int>(p["y"].get<double>());
        shown += share_differing(a, b, x, y - dy, hx, hy) > 0.5 ? 1 : 0;
        ++all;
    }
    return all == 0 ? 0.0 : static_cast<double>(shown) / all;
}

TEST_F(DemoWorldCapture, EveryMonthShowsItsTreesWaterAndSmokeAgainstTheBareWorld) {
    ASSERT_EQ(full.shots.size(), kShots);
    ASSERT_EQ(bare.shots.size(), kShots + 1);
    ASSERT_EQ(full.probes["on_screen"].size(), kShots);
    ASSERT_EQ(bare.probes["town"].size(), kShots + 1);
    for (std::size_t s = 0; s < kShots; ++s) {
        SCOPED_TRACE(kShotNames[s]);
        const nlohmann::json& seen = full.probes["on_screen"][s]["ok"];
        // The same town in both runs: the patch changes nothing it reads.
        EXPECT_EQ(full.probes["town"][s], bare.probes["town"][s]);
        EXPECT_EQ(seen["citizens"], bare.probes["on_screen"][s]["ok"]["citizens"]);
        const testkit::Picture& a = full.shots[s];
        const testkit::Picture& b = bare.shots[s];
        // Trees stand in the view, and most of them where the town has them
        // (their trunks rise from their feet; a few stand behind a house).
        std::size_t oaks = 0;
        for (const auto& n : seen["naturals"]) oaks += n["name"] == "Oak" ? 1 : 0;
        EXPECT_GE(oaks, 20u) << seen["naturals"].dump();
        EXPECT_GT(places_shown(seen["naturals"], a, b, 6, 1, 4), 0.6);
        // The river runs through the view, under water.
        EXPECT_GE(seen["rivers"].size(), 10u);
        EXPECT_GT(places_shown(seen["rivers"], a, b, 0, 2, 2), 0.8);
        if (s == October || s == Storm) continue;  // the falling weather differs there too
        // Smoke rises over every house a family lives in: all three.
        nlohmann::json houses = nlohmann::json::array();
        for (const auto& h : seen["buildings"])
            if (h["name"] == "House") houses.push_back(h);
        ASSERT_EQ(houses.size(), 3u) << seen["buildings"].dump();
        for (const auto& h : houses) {
            const int x = static_cast<int>(h["x"].get<double>()), y = static_cast<int>(h["y"].get<double>());
            EXPECT_GT(share_differing(a, b, x, y - 110, 30, 30), 0.15) << h.dump();
        }
    }
}

TEST_F(DemoWorldCapture, RainSnowAndTheFunnelFallAndTurnAgainstTheDryWorld) {
    ASSERT_EQ(dry.shots.size(), 3u);
    ASSERT_EQ(full.shots.size(), kShots);
    ASSERT_EQ(bare.shots.size(), kShots + 1);
    // The October snow and the storm's rain: the same towns with the weather
    // hidden look otherwise all over.
    for (const auto& [shot, dry_shot] : {std::pair{October, 0}, std::pair{Storm, 1}}) {
        SCOPED_TRACE(kShotNames[shot]);
        const testkit::Picture& a = full.shots[shot];
        EXPECT_GT(testkit::pixels_off(a.rgba, a.width, a.height, dry.shots[static_cast<std::size_t>(dry_shot)]),
                  50 * testkit::pixels_allowed_off(a.rgba.size()));
    }
    // The storm is its rain with the tornado's funnel turning beside the
    // town; with the funnel's particles switched off the two are alike but
    // for what the tornado does to the town in two seconds.
    const auto off = [](const testkit::Picture& a, const testkit::Picture& b) {
        return testkit::pixels_off(a.rgba, a.width, a.height, b);
    };
    const std::size_t funnel = off(dry.shots[1], dry.shots[2]);
    EXPECT_GT(funnel, 2 * off(bare.shots[Storm], bare.shots[Rain])) << funnel;
    EXPECT_GT(funnel, 10'000u);
}

TEST_F(DemoWorldCapture, TheMenuHasItsSky) {
    ASSERT_TRUE(full.last && bare.last);
    // The runs end on the main menu over its scene; the sky shows above its
    // hills, at the top of the picture.
    const int w = static_cast<int>(full.last->width);
    EXPECT_GT(share_differing(*full.last, *bare.last, w / 2, 20, w / 2 - 1, 18), 0.5);
    // And it is the clear sky, bluer than the fog behind the scene, not the
    // overcast half of its cube that lies below the dome's horizon.
    const auto blue_over_red = [&](const testkit::Picture& p) {
        long sum = 0, n = 0;
        for (std::size_t y = 2; y <= 38; ++y)
            for (std::size_t x = 1; x + 1 < p.width; ++x, ++n) {
                const std::size_t i = (y * p.width + x) * 4;
                sum += long{p.rgba[i + 2]} - long{p.rgba[i]};
            }
        return n == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(n);
    };
    EXPECT_GT(blue_over_red(*full.last), blue_over_red(*bare.last) + 10.0);
}

TEST_F(DemoWorldCapture, TheWaterWindLandAndRainAreHeardOnAFewDozenVoices) {
    ASSERT_EQ(full.probes["audio"].size(), kShots);
    for (std::size_t s = 0; s < kShots; ++s) {
        SCOPED_TRACE(kShotNames[s]);
        const nlohmann::json& heard = full.probes["audio"][s]["ok"];
        ASSERT_TRUE(heard.is_object()) << full.probes["audio"][s].dump();
        std::size_t voices = heard["entities"].size();
        for (const char* kind : {"rivers", "regions", "wind", "slots"}) voices += heard[kind]["voices"].get<std::size_t>();
        EXPECT_LE(voices, 72u) << heard.dump();
        // Every sound that plays has samples.
        const auto sounds = [&](const char* kind) {
            std::map<std::string, std::size_t> out;
            for (const auto& v : heard[kind]["sounds"]) out[v["sound"].get<std::string>()] = v["samples"].get<std::size_t>();
            return out;
        };
        for (const char* kind : {"rivers", "regions", "wind", "slots"})
            for (const auto& [sound, samples] : sounds(kind)) EXPECT_GT(samples, 0u) << kind << " " << sound;
        EXPECT_TRUE(sounds("rivers").contains("Audio\\Effects\\Water.rsc:resource")) << heard.dump();
        EXPECT_TRUE(sounds("wind").contains("Audio\\Effects\\Wind.rsc:resource")) << heard.dump();
        EXPECT_FALSE(sounds("regions").empty()) << heard.dump();
    }
    const nlohmann::json& storm = full.probes["audio"][Storm]["ok"];
    EXPECT_TRUE(storm["slots"]["sounds"].dump().find("Rain.rsc") != std::string::npos) << storm.dump();
}

}  // namespace
}  // namespace demo_world_capture
}  // namespace hm::app::boot_test
