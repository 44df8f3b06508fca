// The particles in the running game: the demo town with smoke over its two
// houses, a water spray at its sawmill and a tornado's funnel over its
// storehouse, from a package of particle descriptions laid beside the demo
// data (the town's rules never read them). Pictured without the interface
// two seconds into the game, the same twice over, and the town's digests
// are those of the town without particles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boot_run.hpp"
#include "demo_resources.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/particle_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/world/particles.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/testkit/picture.hpp"
#include "hm/testkit/scene_package.hpp"

namespace hm::app::boot_test {
namespace particles_capture {
namespace {

// A soft disc of side × side texels: the colour, its alpha falling from the
// centre to the rim.
std::vector<std::uint8_t> soft_disc(std::uint32_t side, std::array<std::uint8_t, 3> rgb) {
    const std::vector<std::uint8_t> rgba = [&] {
        std::vector<std::uint8_t> out;
        const float half = static_cast<float>(side) * 0.5f;
        for (std::uint32_t y = 0; y < side; ++y) {
            for (std::uint32_t x = 0; x < side; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f - half) / half;
                const float dy = (static_cast<float>(y) + 0.5f - half) / half;
                const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
                out.insert(out.end(), {rgb[0], rgb[1], rgb[2], static_cast<std::uint8_t>(std::lround(a * 255))});
            }
        }
        return out;
    }();
    return testkit::scene_image_resource(testkit::rgba_image(side, side, rgba));
}

formats::ParticleDescription one_emitter(std::string system) {
    formats::ParticleEmitterEntry e;
    e.reference = std::move(system);
    e.flag_2 = true;  // always on
    e.long_1 = 500'000;  // half a second's fade
    return {{e}, std::nullopt};
}

// The particle descriptions of the demo's house, sawmill and storehouse,
// their systems, materials and images, as one package.
std::vector<std::uint8_t> particle_package() {
    datagen::ResourceSet set;
    set.put(std::string(datagen::kNewGameHouse) + ":particle",
            datagen::make_particle_description(one_emitter("Particles\\Chimney.rsc")));
    set.put(std::string(datagen::kNewGameWorkshop) + ":particle",
            datagen::make_particle_description(one_emitter("Particles\\MillSpray.rsc")));
    set.put(std::string(datagen::kNewGameStorehouse) + ":particle",
            datagen::make_particle_description(one_emitter("Particles\\Funnel.rsc")));

    datagen::SprayRecipe smoke;
    smoke.material = "Materials\\Fx\\Smoke.rsc";
    smoke.rate = 14;
    smoke.lifetime = 3;
    smoke.lifetime_variation = 0.5f;
    smoke.speed = 1.4f;
    smoke.speed_variation = 0.3f;
    smoke.azimuth_spread = 180;
    smoke.elevation_spread = 12;
    smoke.box = {0.4f, 0.4f, 0};
    smoke.acceleration = {0.5f, 0.2f, 0};  // a light wind
    smoke.acceleration_factor = 60;
    smoke.size = 0.7f;
    smoke.size_variation = 0.2f;
    smoke.growth_acceleration = 20;
    smoke.growth_damping = 0.9f;
    smoke.turn_rate = 30;
    smoke.birth_colour = 0xF0282828u;
    smoke.death_colour = 0x00606060u;
    smoke.fade_in_us = 300'000;
    smoke.fade_out_us = 1'500'000;
    set.put("Particles\\Chimney.rsc", datagen::make_particle_system(datagen::spray_record(smoke)));

    datagen::SprayRecipe spray;
    spray.material = "Materials\\Fx\\Spray.rsc";
    spray.limit = 300;
    spray.rate = 60;
    spray.lifetime = 1.2f;
    spray.speed = 3;
    spray.speed_variation = 0.5f;
    spray.elevation_spread = 25;
    spray.azimuth_spread = 180;
    spray.acceleration = {0, 0, -5};  // falling back
    spray.acceleration_factor = 60;
    spray.size = 0.2f;
    spray.birth_colour = 0xF040C0FFu;
    spray.death_colour = 0x602080FFu;
    set.put("Particles\\MillSpray.rsc", datagen::make_particle_system(datagen::spray_record(spray)));

    datagen::FunnelRecipe funnel;
    funnel.material = "Materials\\Fx\\Dust.rsc";
    funnel.limit = 400;
    funnel.funnel_radius = 1.2f;
    funnel.funnel_height = 5;
    funnel.sway_radius = 0.6f;
    funnel.twist = 20;
    funnel.spawn_rate = 80;
    funnel.lifetime = 3;
    funnel.lifetime_variation = 0.5f;
    funnel.min_size = 0.3f;
    funnel.max_size = 1.1f;
    funnel.size_scale = 1.4f;
    funnel.birth_colour = 0xC0806850u;
    funnel.death_colour = 0x30604030u;
    funnel.fade_in_us = 300'000;
    funnel.fade_out_us = 800'000;
    funnel.turn_speed = 120;
    set.put("Particles\\Funnel.rsc", datagen::make_tornado(datagen::funnel_record(funnel)));

    set.put("Materials\\Fx\\Smoke.rsc", testkit::scene_material_resource("Materials\\Base\\Particle.rsc",
                                                                         {{"diffuse", "Textures\\Fx\\Smoke.rsc"}}));
    set.put("Materials\\Fx\\Spray.rsc", testkit::scene_material_resource("Materials\\Base\\ParticleWater.rsc",
                                                                         {{"diffuse", "Textures\\Fx\\Drop.rsc"}}));
    set.put("Materials\\Fx\\Dust.rsc", testkit::scene_material_resource("Materials\\Base\\Particle.rsc",
                                                                        {{"diffuse", "Textures\\Fx\\Dust.rsc"}}));
    set.put("Textures\\Fx\\Smoke.rsc", soft_disc(16, {235, 235, 235}));
    set.put("Textures\\Fx\\Drop.rsc", soft_disc(8, {210, 230, 255}));
    set.put("Textures\\Fx\\Dust.rsc", soft_disc(16, {150, 120, 90}));
    return set.package();
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The output of a command (standard error dropped).
std::string output_of(const std::string& command) {
    const fs::path out = fs::temp_directory_path() / ("hm_particles_out_" + std::to_string(::getpid()));
    EXPECT_EQ(std::system((command + " >" + shell_quoted(out.string()) + " 2>/dev/null </dev/null").c_str()), 0)
        << command;
    std::string text = bytes_of(out);
    fs::remove(out);
    return text;
}

// The data folder (the demo data and the particle package) and the demo
// town a game minute after its start, saved as the first run saves it.
class ParticlesCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::absolute("particles_capture");
        fs::remove_all(root);
        fs::create_directories(root / "WinData");
        const std::span<const std::uint8_t> demo = demo_package();
        write_file(root / "WinData" / "data0.pkg", demo);
        write_file(root / "WinData" / "data1.pkg", particle_package());

        const formats::ResourceIndex resources = test_support::demo_resources();
        sim::NewGameParams params = sim::new_game_params_default();
        params.start_condition = sim::kDefaultStartCondition;
        auto game = new_town_simulation(resources, params);
        ASSERT_TRUE(game) << game.error();
        run_steps(game->sim, resources, params, 60);
        const auto file = new_town_save_file(*game, resources, params);
        ASSERT_TRUE(file) << file.error();
        write_file(root / "town.sav", *file);
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    struct Run {
        Outcome outcome;
        std::optional<testkit::Picture> shot;
        fs::path recording;
    };
    // The town loaded from the main menu (the game runs from about 6.5 s),
    // the camera brought over the storehouse by 8.6 s as the lit world's
    // tests bring it, looking north to the houses, and a screenshot 120
    // updates later; a digest every 60 updates is recorded.
    static Run run(const std::string& name) {
        const fs::path user = root / (name + "_user");
        Run r;
        r.recording = root / (name + ".jsonl");
        const std::vector<std::string> args = {
            "--boot-capture", (root / (name + ".png")).string(), "11.5", "--capture-size", "640x360",
            "--record", r.recording.string(), "--record-every", "60",
            "--script", "load " + (root / "town.sav").string() + "@4.6",
            "--hold", "Back@6.7-6.9", "--hold", "Left@8.1-8.6", "--script", "screenshot@11.26",
            (root / "WinData").string()};
        r.outcome = run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(user.string()));
        std::vector<fs::path> shots;
        if (fs::exists(user / "Screenshots"))
            for (const auto& e : fs::directory_iterator(user / "Screenshots")) shots.push_back(e.path());
        if (shots.size() == 1) r.shot = read_bmp(shots[0]);
        return r;
    }

    static inline fs::path root;
};

TEST_F(ParticlesCapture, SmokeSprayAndFunnelMatchTheirPictureTwiceOver) {
    const Run first = run("first");
    ASSERT_EQ(first.outcome.status, 0) << first.outcome.err;
    ASSERT_TRUE(first.shot) << first.outcome.err;
    const std::size_t off = testkit::pixels_off_reference(first.shot->rgba, first.shot->width, first.shot->height,
                                                          fs::path(HM_TEST_DATA_DIR) / "particles_town.png",
                                                          "particles_town.actual.png");
    EXPECT_LE(off, testkit::pixels_allowed_off(first.shot->rgba.size())) << off << " pixels differ";

    const Run second = run("second");
    ASSERT_EQ(second.outcome.status, 0) << second.outcome.err;
    ASSERT_TRUE(second.shot);
    EXPECT_TRUE(second.shot->rgba == first.shot->rgba) << "the particles draw from their own seeded generator";

    // The town's digests while its particles ran are those of the town
    // without them: replayed on the bare demo data, and from the headless
    // digest tool with and without the particle package.
    const std::string exe = shell_quoted(fs::absolute("hollenmark").string());
    const std::string env = "HOLLENMARK_USER_DIR=" + shell_quoted((root / "replay_user").string()) + " ";
    const std::string save = shell_quoted((root / "town.sav").string());
    std::istringstream replay(output_of(env + exe + " --replay " + save + " " + shell_quoted(first.recording.string())));
    std::string last;
    for (std::string line; std::getline(replay, line);) last = line;
    ASSERT_TRUE(last.starts_with("identical: ")) << last;
    EXPECT_GE(std::atoi(last.c_str() + 11), 4) << last;  // a digest a second of the game
    const std::string with = output_of(env + exe + " --sim-digest " + save + " 120 60 " +
                                       shell_quoted((root / "WinData").string()));
    const std::string without = output_of(env + exe + " --sim-digest " + save + " 120 60");
    EXPECT_FALSE(with.empty());
    EXPECT_EQ(with, without);
}

}  // namespace
}  // namespace particles_capture
}  // namespace hm::app::boot_test
