// Rain and snow through the boot capture driver: the demo data with a patch
// whose climate has a rain and a snow layer (and no sky or water), and a new
// town of it saved with both falling, loaded from the main menu and run for
// 60 updates. Its
// screenshot (without the interface) matches its reference picture; with
// ShowWeather off it is the picture of the same town without weather.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boot_run.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/weather_builders.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/sim/model/map_setup.hpp"

namespace hm::app::boot_test {
namespace weather_capture {
namespace {

constexpr const char* kRain = "Weather\\Rain.rsc:resource";
constexpr const char* kSnow = "Weather\\Snow.rsc:resource";

// A weather kind of the patch: its material with a one-colour image, and a
// light near the demo's own so the town stays recognisable under it.
formats::Weather weather_kind(const char* material, std::int32_t drops, bool rain) {
    formats::Weather w;
    w.reference = material;
    w.drop_count = drops;
    w.direction_x = rain ? 0.15f : 0.4f;
    w.direction_y = rain ? 0.1f : 0.2f;
    w.direction_z = -1.0f;
    w.speed_min = rain ? 24.0f : 2.0f;
    w.speed_range = rain ? 4.0f : 0.5f;
    w.flag = rain;
    // Width, box, then the fade distances last-needed first: whole from 3
    // to 60, gone at 80 and nearer than 1.
    w.volume = {rain ? 0.06f : 0.2f, 10.0f, 60.0f, 80.0f, 3.0f, 1.0f};
    w.state_value = 600.0f;  // seconds for a full fade: the 60 updates barely change it
    w.word_1 = 0xB0B4C0;     // sunlight, ambient light, fog colour
    w.word_2 = 0x50545A;
    w.word_3 = 0x9098A8;
    w.values = {160.0f, 0.5f, 40.0f, 0.0f, 0.0f};  // fog end, largest fog, fog start
    return w;
}

// The patch: the demo's environment with the two weather kinds, the kinds
// and their materials.
std::vector<std::uint8_t> weather_patch(const formats::ResourceIndex& demo) {
    const auto bytes = formats::pkg_read_by_key(demo, "Environment/Environment.rsc:resource");
    EXPECT_TRUE(bytes);
    if (!bytes) return {};
    auto environment = formats::parse_environment_description(*bytes);
    EXPECT_TRUE(environment);
    if (!environment) return {};
    environment->reference_pairs = {{kRain, std::nullopt}, {kSnow, std::nullopt}};
    datagen::ResourceSet set;
    set.put("Environment/Environment.rsc", datagen::make_environment_description(*environment));
    // Without the demo's sky and water, whose overcast follows the season's
    // wetness and not the weather setting, the hidden weather leaves nothing
    // of itself in the picture.
    for (const char* key : {"Models/Sky/SkyMesh.rsc", "Materials\\Water\\River.rsc", "Materials\\Water\\Lake.rsc"})
        set.put(key, {0, 0, 0, 0});
    const struct {
        const char* key;
        const char* material;
        const char* texture;
        std::array<std::uint8_t, 4> colour;
        std::int32_t drops;
        bool rain;
    } kinds[] = {
        {kRain, "Materials\\Weather\\Rain.rsc", "Textures\\Weather\\Rain.rsc", {170, 190, 230, 170}, 300, true},
        {kSnow, "Materials\\Weather\\Snow.rsc", "Textures\\Weather\\Snow.rsc", {250, 250, 255, 230}, 120, false},
    };
    for (const auto& k : kinds) {
        const formats::Weather w = weather_kind(k.material, k.drops, k.rain);
        const datagen::Resource resource = datagen::make_weather(w);
        auto parsed = formats::parse_weather(resource);
        EXPECT_TRUE(parsed && *parsed == w) << k.key;
        set.put(k.key, resource);
        set.put(k.material, datagen::material_resource("Materials/Base/Particle.rsc", {{"diffuse", k.texture}}));
        set.put(k.texture, datagen::solid_image_resource(k.colour, 4));
    }
    return set.package();
}

class WeatherCapture : public ::testing::Test {
protected:
    // The data folder (the demo as data1.pkg, the patch as patch0.pkg, which
    // is mounted after it and so wins its names) and two saves of one new
    // town: rain and snow falling, and no weather.
    static void SetUpTestSuite() {
        home = fs::temp_directory_path() / ("hm_weather_capture_" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "WinData");
        const std::span<const std::uint8_t> demo = demo_package();
        std::vector<BasePackage> packages{{"data1.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
        auto bare = headless_context(packages, std::nullopt);
        ASSERT_TRUE(bare) << bare.error();
        packages.push_back({"patch0.pkg", weather_patch(*bare->resources)});
        for (const BasePackage& p : packages)
            std::ofstream(home / "WinData" / p.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(p.contents.data()), static_cast<std::streamsize>(p.contents.size()));
        auto context = headless_context(std::move(packages), std::nullopt);
        ASSERT_TRUE(context) << context.error();
        const formats::ResourceIndex& resources = *context->resources;

        sim::NewGameParams params = sim::new_game_params_default();
        params.start_condition = sim::kDefaultStartCondition;
        auto game = new_town_simulation(resources, params);
        ASSERT_TRUE(game) << game.error();
        ASSERT_TRUE(game->sim.environment);
        // The climate reads both kinds: they fade over their own time, not at once.
        ASSERT_EQ(game->sim.environment->transition_times[game::kRain], 600.0f);
        ASSERT_EQ(game->sim.environment->transition_times[game::kSnow], 600.0f);
        for (const bool falling : {true, false}) {
            game::Environment& env = *game->sim.environment;
            env.effects = {};
            if (falling) {
                env.effects[game::kRain] = game::EnvironmentEffect{1.0f, 1.0f};
                env.effects[game::kSnow] = game::EnvironmentEffect{0.8f, 1.0f};
            }
            const auto file = new_town_save_file(*game, resources, params);
            ASSERT_TRUE(file) << file.error();
            std::ofstream(save(falling), std::ios::binary)
                .write(reinterpret_cast<const char*>(file->data()), static_cast<std::streamsize>(file->size()));
        }
    }
    static void TearDownTestSuite() {
        fs::remove_all(home);
        clear_shot.reset();
    }

    static fs::path save(bool falling) { return home / (falling ? "falling.sav" : "clear.sav"); }

    // The save loaded from the menu (the game runs from about 6.5 s) and
    // screenshot 60 updates later; the screenshot's pixels.
    static std::optional<testkit::Picture> screenshot(const std::string& name, bool falling,
                                                      const std::vector<std::string>& more = {}) {
        const fs::path user = home / (name + "_user");
        fs::remove_all(user);
        std::vector<std::string> args = {"--boot-capture",
                                         (home / (name + ".png")).string(),
                                         "7.6",
                                         "--capture-size",
                                         "640x360",
                                         "--script",
                                         "load " + save(falling).string() + "@4.6",
                                         "--script",
                                         "screenshot@7.5"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back((home / "WinData").string());
        const Outcome run = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(user.string()));
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<fs::path> shots;
        if (fs::exists(user / "Screenshots"))
            for (const auto& e : fs::directory_iterator(user / "Screenshots")) shots.push_back(e.path());
        EXPECT_EQ(shots.size(), 1u) << run.err;
        if (shots.size() != 1) return std::nullopt;
        return read_bmp(shots[0]);
    }

    // The town without weather, run once for both tests.
    static const std::optional<testkit::Picture>& clear() {
        if (!clear_shot) clear_shot = screenshot("clear", false);
        return *clear_shot;
    }

    static inline fs::path home;
    static inline std::optional<std::optional<testkit::Picture>> clear_shot;
};

TEST_F(WeatherCapture, RainAndSnowFallOverTheTownAsInTheirReference) {
    const fs::path probes = home / "shown.jsonl";
    const auto shown = screenshot("shown", true, {"--probe", "town@7.45", "--probe-out", probes.string()});
    ASSERT_TRUE(shown);
    // The town runs: the drops fell for the 60 updates.
    const std::string answer = bytes_of(probes);
    EXPECT_NE(answer.find("\"paused\":false"), std::string::npos) << answer;
    const std::size_t off = testkit::pixels_off_reference(shown->rgba, shown->width, shown->height,
                                                          fs::path(HM_TEST_DATA_DIR) / "weather_rain_snow.png",
                                                          "weather_rain_snow.actual.png");
    EXPECT_LE(off, testkit::pixels_allowed_off(shown->rgba.size())) << off << " pixels differ";

    // The drops are there: the town without weather looks otherwise.
    ASSERT_TRUE(clear());
    EXPECT_GT(testkit::pixels_off(shown->rgba, shown->width, shown->height, clear()),
              testkit::pixels_allowed_off(shown->rgba.size()));
}

TEST_F(WeatherCapture, WithShowWeatherOffTheTownLooksAsWithoutWeather) {
    const auto hidden = screenshot("hidden", true, {"--setting", "GameShowWeather=false"});
    ASSERT_TRUE(hidden && clear());
    // Within the pictures' tolerance: the hidden town's weather goes on
    // falling where the clear town's does not, and the two towns may differ
    // by a shade here and there (about 100 pixels by 3).
    const std::size_t off = testkit::pixels_off(hidden->rgba, hidden->width, hidden->height, clear());
    EXPECT_LE(off, testkit::pixels_allowed_off(hidden->rgba.size())) << off << " pixels differ";
}

}  // namespace
}  // namespace weather_capture
}  // namespace hm::app::boot_test
