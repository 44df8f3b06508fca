// The capture command end to end: its option errors, a climate with fewer
// monthly keys than the month needs, and a named data folder (the demo data
// with a ground package beside it) at seed 290, plain and as the overview,
// against their reference pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../platform/test_support.hpp"
#include "hm/app/native/capture.hpp"
#include "hm/app/native/capture_tool.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/png.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/picture.hpp"
#include "hm/testkit/pkg_writer.hpp"

namespace hm::app::capture_tool_tests {
namespace {

using Args = std::vector<std::string>;

// Pixels further than 2 in some channel from the reference; the picture is
// written beside the test when more than 0.5 % are.
std::size_t pixels_off(const std::vector<std::uint8_t>& px, const std::string& name) {
    return testkit::pixels_off_reference(px, kCaptureWidth, kCaptureHeight,
                                         std::filesystem::path(HM_TEST_DATA_DIR) / (name + ".png"),
                                         name + ".actual.png");
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// A ground image of one colour a texel, with its full mip chain.
std::vector<std::uint8_t> ground_image(std::uint32_t side, std::array<std::uint8_t, 3> rgb, std::uint32_t stripe) {
    std::vector<std::vector<std::uint8_t>> levels;
    for (std::uint32_t s = side; s >= 1; s /= 2) {
        std::vector<std::uint8_t> level;
        for (std::uint32_t y = 0; y < s; ++y) {
            for (std::uint32_t x = 0; x < s; ++x) {
                const std::uint8_t d = ((x * side / s) / stripe + (y * side / s) / stripe) % 2 == 0 ? 0 : 20;
                level.insert(level.end(), {static_cast<std::uint8_t>(rgb[2] + d), static_cast<std::uint8_t>(rgb[1] + d),
                                           static_cast<std::uint8_t>(rgb[0] + d), 255});
            }
        }
        levels.push_back(std::move(level));
        if (s == 1) break;
    }
    return testkit::make_resource("ImageBuffer", 0, [&](testkit::CrsBuilder& b) {
        b.u32(side).u32(side).u32(0).u32(0).u32(5).u32(0).u32(0).u32(0).u32(0).u32(0).str("ground");
        b.i32(static_cast<std::int32_t>(levels.size()));
        for (const auto& l : levels) b.i32(static_cast<std::int32_t>(l.size())).bytes(l);
    });
}

// The terrain material "Terrain\Terrain.rsc", its four ground images, and a
// lit climate that outranks the demo data's unlit one.
std::vector<std::uint8_t> ground_package() {
    testkit::PkgFile pkg;
    pkg.name = "ground";
    pkg.priority = 1;
    formats::EnvironmentDescription climate;
    for (auto& m : climate.months) m = {0x4A5868, 0xFFEED0, 0xB4C4D4, 30, 160, 0.6f, 135, 35};
    const auto environment = datagen::make_environment_description(climate);
    testkit::add_entry(pkg, "Environment/Environment_resource.crs", environment);
    const std::vector<std::pair<std::string, std::array<std::uint8_t, 3>>> grounds = {
        {"grass", {70, 130, 40}}, {"dirt", {140, 100, 60}}, {"snow", {230, 230, 230}}, {"rock", {100, 100, 95}}};
    testkit::add_entry(pkg, "Terrain/Terrain_resource.crs",
                       testkit::make_resource("MaterialInstance", 0, [&](testkit::CrsBuilder& b) {
                           b.ref("Materials/Terrain.rsc").i32(static_cast<std::int32_t>(grounds.size()));
                           for (const auto& g : grounds) b.str(g.first).ref("Terrain\\Ground\\" + g.first + ".rsc");
                           b.i32(0);
                       }));
    for (const auto& [name, rgb] : grounds) {
        testkit::add_entry(pkg, "Terrain/Ground/" + name + "_resource.crs", ground_image(64, rgb, 8));
    }
    return testkit::write_package(pkg);
}

TEST(CaptureTool, OptionErrorsStopWithTheirReason) {
    struct Case {
        Args args;
        const char* step;
    };
    const std::vector<Case> cases = {
        {{"--capture", "out.png", "--seed", "-7"}, "--seed \"-7\" is not a whole number from 0 to 4294967295"},
        {{"--capture", "out.png", "--seed", "4294967296"},
         "--seed \"4294967296\" is not a whole number from 0 to 4294967295"},
        {{"--capture", "out.png", "--size", "big"}, "--size \"big\" is not 0, 1 or 2"},
        {{"--capture", "out.png", "--month", ""}, "--month \"\" is not a month from 0 to 11"},
    };
    for (const auto& c : cases) {
        const auto r = capture_pixels(c.args);
        ASSERT_FALSE(r) << c.step;
        EXPECT_EQ(r.error().step, c.step);
    }
}

// A climate of two monthly keys asked for month 5: a stop that names the
// option and the list's length, never a read past the list.
TEST(CaptureToolDeathTest, AMonthPastTheClimatesKeysStops) {
    PreparedWorld world;
    world.size = 8;
    world.lighting_keys.resize(2);
    CaptureOptions options;
    options.month = 5;
    EXPECT_EXIT(render_capture(std::move(world), options), ::testing::ExitedWithCode(1),
                "--month 0\\.\\.11: the climate has 2 monthly lighting keys, month 5 has none");
}

class CaptureToolPicture : public ::testing::Test {
protected:
    testing::ScopedEnv env{};
    testing::TempDir dir;
};

TEST_F(CaptureToolPicture, ANamedDataFolderAtSeed290MatchesItsReferences) {
    struct Case {
        Args args;
        const char* reference;
    };
    // The demo data carries no terrain material: a data folder gives it one.
    const std::span<const std::uint8_t> demo = demo_package();
    write_file(dir.path() / "data0.pkg", demo);
    write_file(dir.path() / "data1.pkg", ground_package());
    const std::string folder = dir.path().string();
    const std::vector<Case> cases = {
        {{"--capture", "out.png", folder, "--seed", "290"}, "capture_demo_seed290"},
        {{"--capture", "out.png", "--seed", "290", "--view", "overview", folder}, "capture_demo_overview"},
    };
    for (const auto& c : cases) {
        const auto px = capture_pixels(c.args);
        ASSERT_TRUE(px) << c.reference << ": " << px.error().step << ": " << px.error().detail;
        ASSERT_EQ(px->size(), std::size_t{kCaptureWidth} * kCaptureHeight * 4);
        const std::size_t off = pixels_off(*px, c.reference);
        EXPECT_LE(off, px->size() / 4 / 200) << c.reference << ": " << off << " pixels differ by more than 2";
    }
}

}  // namespace
}  // namespace hm::app::capture_tool_tests
