// The PNG writer: what it writes reads back through an independent decoder
// (Python's PIL) as the same pixels; failures to create or to finish the
// file stop the program with their step's name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../platform/test_support.hpp"
#include "hm/app/menu/terrain/terrain.hpp"
#include "hm/app/native/capture.hpp"
#include "hm/app/native/png.hpp"
#include "hm/app/native/world_scene.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/terrain/pipeline/pipeline.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/picture.hpp"
#include "hm/testkit/pkg_writer.hpp"

namespace hm::app {
namespace {

// Runs Python with PIL on an image file: its mode, size and pixel bytes in hex.
std::string pil_read(const std::filesystem::path& file) {
    // The path stands between single quotes in the shell command, so it must not contain one
    // itself. With 2>&1 a Python traceback becomes part of the returned text, so a file PIL cannot
    // read shows its reason in the failed comparison.
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                                "print(im.format, im.mode, im.size[0], im.size[1], im.tobytes().hex())\" '" +
                                file.string() + "' 2>&1";
    // Stays empty when popen fails, which then fails the caller's comparison instead of passing
    // unnoticed.
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Two lowercase digits per byte, high half first, to match Python's bytes.hex(): 0x1f gives "1f".
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(WritePng, PilReadsBackTheSamePixels) {
    testing::TempDir dir;
    testing::LogCapture log("hollenmark::native");
    for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {7, 3}, {300, 200}}) {
        std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
        // The i / 7 term keeps the values from repeating every 256 bytes: byte 0 is 0 and byte 256
        // is 36, where i * 31 alone would give 0 for both. Swapped rows or channels therefore
        // show. Alpha varies too, so it has to survive the round trip as well.
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
        const auto path = dir.path() / ("out" + std::to_string(w) + ".png");
        write_png(path, w, h, px);
        EXPECT_EQ(pil_read(path), "PNG RGBA " + std::to_string(w) + " " + std::to_string(h) + " " + hex(px));
    }
    // One log line per picture, in the order written; the fatal check guards the index on the next
    // line.
    ASSERT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(log.lines()[0].text, "wrote " + (dir.path() / "out1.png").string());
}

TEST(WritePng, AFileThatCannotBeMadeOrFinishedStopsTheProgram) {
    // In this style the child process starts the test program anew and runs this test up to the
    // statement under test, so the setup above each EXPECT_EXIT is repeated in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // These 1024 bytes fill a 16 × 16 image exactly, so the first two cases can fail only on the
    // file. The last case reuses them for 16 × 17, which needs 1088.
    const std::vector<std::uint8_t> px(16 * 16 * 4, 9);
    // A full disk shows only when the buffered end of the file is flushed.
    EXPECT_EXIT(write_png("/dev/full", 16, 16, px), ::testing::ExitedWithCode(1), "write png: No space left on device");
    EXPECT_EXIT(write_png("/nonexistent-folder/out.png", 16, 16, px), ::testing::ExitedWithCode(1),
                "write png: /nonexistent-folder/out.png: No such file or directory");
    testing::TempDir dir;
    // A disk that fills part way leaves the picture that stood there whole.
    const auto kept = dir.path() / "kept.png";
    write_png(kept, 2, 2, std::vector<std::uint8_t>(16, 7));
    const std::string before = testing::read_text(kept);
    // Noise hardly compresses, so the PNG of these 16384 bytes is sure to pass the 4096-byte limit
    // below. An even picture could shrink under it and the write would succeed.
    std::vector<std::uint8_t> noise(64 * 64 * 4);
    std::uint32_t x = 1;
    // The product wraps at 32 bits, and the top byte is taken because the low bits of such a
    // generator repeat after short periods. The first value is 1015568748, whose top byte is 60.
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    // The limit leaves room for the message on the captured standard error.
    EXPECT_EXIT(
        {
            testing::FileSizeLimit limit(4096);
            write_png(kept, 64, 64, noise);
        },
        ::testing::ExitedWithCode(1), "write png: .*kept.png: File too large");
    EXPECT_EQ(testing::read_text(kept), before);
    // The one name also rules out a partly written file left beside the kept picture.
    EXPECT_EQ(testing::folder_names(dir.path()), std::vector<std::string>{"kept.png"});
    EXPECT_EXIT(write_png(dir.path() / "short.png", 16, 17, px), ::testing::ExitedWithCode(1),
                "write png: 1024 bytes do not hold a 16 × 17 image");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "short.png"));
}


// ---- the capture tool's options ----

std::expected<CaptureOptions, std::string> options_of(std::vector<std::string> args) {
    return parse_capture_options(args);
}

TEST(CaptureOptions, ValuesFollowTheFirstOccurrenceOfTheirOption) {
    const auto defaults = options_of({"--capture", "out.png"});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->params.seed, 290u);
    EXPECT_EQ(defaults->params.terrain, "Valleys");
    EXPECT_EQ(defaults->params.size, 0u);
    EXPECT_EQ(defaults->month, 3u);
    EXPECT_FALSE(defaults->overview);

    // The initial values repeat the parser's defaults, so a row names only the fields its
    // arguments change, and the fields it leaves out are checked to have stayed at their defaults.
    struct Case {
        std::vector<std::string> args;
        std::uint32_t seed = 290;
        std::uint64_t size = 0, month = 3;
        bool overview = false;
        std::string terrain = "Valleys";
    };
    // An option that ends the line without a value counts as not given: "--month" alone leaves 3.
    // A leading plus is accepted, the first of two seeds wins (5, not 6), and 4294967295 is the
    // largest seed that fits 32 bits.
    const Case cases[] = {
        {{"--capture", "out.png", "--month", "11"}, 290, 0, 11},
        {{"--capture", "out.png", "--month"}, 290, 0, 3},
        {{"--capture", "out.png", "--seed"}, 290},
        {{"--capture", "out.png", "--seed", "+7"}, 7},
        {{"--capture", "out.png", "--seed", "5", "--seed", "6"}, 5},
        {{"--capture", "out.png", "--seed", "4294967295"}, 4294967295u},
        {{"--capture", "out.png", "--size", "+2", "--terrain", "Lakes"}, 290, 2, 3, false, "Lakes"},
        {{"--capture", "out.png", "--view", "overview"}, 290, 0, 3, true},
        {{"--view", "overview", "--capture", "out.png"}, 290, 0, 3, true},
    };
    for (const auto& c : cases) {
        const auto o = options_of(c.args);
        ASSERT_TRUE(o) << o.error();
        EXPECT_EQ(o->params.seed, c.seed) << c.args.back();
        EXPECT_EQ(o->params.size, c.size) << c.args.back();
        EXPECT_EQ(o->month, c.month) << c.args.back();
        EXPECT_EQ(o->overview, c.overview) << c.args.back();
        EXPECT_EQ(o->params.terrain, c.terrain) << c.args.back();
    }

    // A value out of its range is refused as one that does not read: a month
    // of 14 once drew month 2, a size of 9 the largest map.
    const std::string seed = " is not a whole number from 0 to 4294967295";
    // The whole message is compared, with the refused text quoted as typed. The rows cover a sign
    // without digits, trailing letters, a leading space, the first number past each range, a size
    // too large even for 64 bits, and a view name in the wrong case.
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--seed", "-7"}, "--seed \"-7\"" + seed},
        {{"--seed", ""}, "--seed \"\"" + seed},
        {{"--seed", "4294967296"}, "--seed \"4294967296\"" + seed},
        {{"--seed", "+"}, "--seed \"+\"" + seed},
        {{"--seed", "12a"}, "--seed \"12a\"" + seed},
        {{"--size", "x"}, "--size \"x\" is not 0, 1 or 2"},
        {{"--size", "3"}, "--size \"3\" is not 0, 1 or 2"},
        {{"--size", "9"}, "--size \"9\" is not 0, 1 or 2"},
        {{"--size", "18446744073709551616"}, "--size \"18446744073709551616\" is not 0, 1 or 2"},
        {{"--month", " 3"}, "--month \" 3\" is not a month from 0 to 11"},
        {{"--month", "12"}, "--month \"12\" is not a month from 0 to 11"},
        {{"--month", "13"}, "--month \"13\" is not a month from 0 to 11"},
        {{"--view", "Overview"}, "--view \"Overview\" is not overview"},
    };
    for (const auto& [args, message] : bad) {
        const auto o = options_of(args);
        ASSERT_FALSE(o) << args[1];
        EXPECT_EQ(o.error(), message);
    }
}

TEST(CaptureOptions, CameraAndLightOfTheTwoViews) {
    const auto plain = std::get<OrbitCamera>(capture_camera(false, 256));
    EXPECT_EQ(plain.x, 0);
    EXPECT_EQ(plain.heading, 0);
    EXPECT_EQ(plain.pitch, -40);
    EXPECT_EQ(plain.distance, 25);
    EXPECT_EQ(plain.zoom_goal, 0);
    EXPECT_EQ(plain.tilt, 0.75f);
    EXPECT_EQ(plain.flag, 0);
    const auto over = std::get<OrbitCamera>(capture_camera(true, 256));
    EXPECT_EQ(over.pitch, -60);
    // The distance grows with the map: 281.6 is 1.1 times the 256 passed in. It has no exact float
    // form, hence the tolerant comparison, while 0.75 above is exact.
    EXPECT_FLOAT_EQ(over.distance, 281.6f);
    EXPECT_EQ(over.zoom_goal, over.distance);
    EXPECT_EQ(over.flag, 1);

    LightingKey key;
    key.value_1 = 30;
    key.value_2 = 90;
    // The plain view takes the fog start from the key. The overview overrides it with distances
    // far beyond its camera, which stands 281.6 away on a map of 256, so the fog does not hide the
    // ground.
    EXPECT_EQ(capture_lighting(key, false).fog_start, 30);
    const Lighting far = capture_lighting(key, true);
    EXPECT_EQ(far.fog_start, 100000);
    EXPECT_EQ(far.fog_end, 200000);
}

// ---- the world's terrain scene from a package ----

// A square BGRA image with a full mip chain: `pattern` gives each texel of level 0.
std::vector<std::uint8_t> image_resource(std::uint32_t side, const std::function<std::array<std::uint8_t, 3>(std::uint32_t, std::uint32_t)>& pattern) {
    std::vector<std::vector<std::uint8_t>> levels;
    std::vector<std::array<std::uint8_t, 3>> texels;
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) texels.push_back(pattern(x, y));
    }
    // Each level halves the side down to a single texel: 64, 32, 16, 8, 4, 2, 1, which makes the
    // seven levels the scene test expects.
    for (std::uint32_t s = side; s >= 1; s /= 2) {
        std::vector<std::uint8_t> level;
        const std::uint32_t step = side / s;
        for (std::uint32_t y = 0; y < s; ++y) {
            for (std::uint32_t x = 0; x < s; ++x) {
                // Smaller levels pick every step-th texel of level 0 without averaging. In the
                // level of side 16 the step is 4, so texel (3, 2) comes from (12, 8), at index 8 *
                // 64 + 12 = 524.
                const auto& t = texels[static_cast<std::size_t>(y * step) * side + x * step];
                // The pattern gives red, green, blue; the bytes are stored as blue, green, red and
                // an opaque alpha.
                level.insert(level.end(), {t[2], t[1], t[0], 255});
            }
        }
        levels.push_back(std::move(level));
        if (s == 1) break;
    }
    return testkit::make_resource("ImageBuffer", 0, [&](testkit::CrsBuilder& b) {
        b.u32(side).u32(side).u32(0).u32(0).u32(5).u32(0).u32(0).u32(0).u32(0).u32(0).str("ground");
        // The level count comes first, then each level behind its own length in bytes, largest
        // level first: 16384 for side 64, down to 4 for side 1.
        b.i32(static_cast<std::int32_t>(levels.size()));
        for (const auto& l : levels) b.i32(static_cast<std::int32_t>(l.size())).bytes(l);
    });
}

// A fixed scramble of the coordinates in wrapping unsigned arithmetic. It keeps no state, so the
// ground has the same texels in every run, which the reference picture depends on.
std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// A package with the terrain material "Terrain\Terrain.rsc" naming the ground
// images it lists (a name without an image is left out of the material).
formats::ResourceIndex ground_package(const std::vector<std::string>& names = {"grass", "dirt", "snow", "rock"}) {
    testkit::PkgFile pkg;
    pkg.name = "ground";
    const auto material = testkit::make_resource("MaterialInstance", 0, [&](testkit::CrsBuilder& b) {
        b.ref("Materials/Terrain.rsc").i32(static_cast<std::int32_t>(names.size()));
        // The material refers to "Terrain\Ground\grass.rsc" while the package entry added below is
        // "Terrain/Ground/grass_resource.crs". Both spellings must lead to the same image, so
        // change them together.
        for (const auto& n : names) b.str(n).ref("Terrain\\Ground\\" + n + ".rsc");
        b.i32(0);
    });
    testkit::add_entry(pkg, "Terrain/Terrain_resource.crs", material);
    const std::map<std::string, std::function<std::array<std::uint8_t, 3>(std::uint32_t, std::uint32_t)>> patterns = {
        {"grass", [](std::uint32_t x, std::uint32_t y) {
             // n runs from 0 to 39, so red stays within 60 to 99 and green within 120 to 159.
             // Texel (0, 0) hashes to 0 and is exactly 60, 120, 40.
             const auto n = static_cast<std::uint8_t>(hash(x, y) % 40);
             return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(60 + n), static_cast<std::uint8_t>(120 + n), 40};
         }},
        {"dirt", [](std::uint32_t x, std::uint32_t y) {
             const auto n = static_cast<std::uint8_t>(hash(x + 7, y) % 30);
             return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(130 + n), static_cast<std::uint8_t>(95 + n), 60};
         }},
        {"snow", [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 3>{235, 240, 250}; }},
        {"rock", [](std::uint32_t x, std::uint32_t y) {
             // A checkerboard of blocks 4 texels wide and 8 high: (0, 0) gives 0, (4, 0) gives 30,
             // and (4, 8) gives 0 again.
             const auto n = static_cast<std::uint8_t>(((x / 4 + y / 8) % 2) * 30);
             return std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(100 + n), static_cast<std::uint8_t>(100 + n),
                                                static_cast<std::uint8_t>(95 + n)};
         }},
    };
    for (const auto& n : names) {
        // at() throws for a name without a pattern, so callers may list only the four names above.
        testkit::add_entry(pkg, "Terrain/Ground/" + n + "_resource.crs", image_resource(64, patterns.at(n)));
    }
    formats::ResourceIndex index;
    // ASSERT macros need a function returning void, so a header that does not parse is recorded as
    // a failure and an empty index is returned.
    auto parsed = formats::pkg_parse_header(testkit::write_package(pkg));
    if (!parsed) ADD_FAILURE() << parsed.error().to_string();
    if (parsed) formats::pkg_mount(index, std::move(*parsed));
    return index;
}

TEST(WorldScene, TheTerrainComesFromTheHeightsTheSurfaceAndTheMaterial) {
    const auto resources = ground_package();
    const std::uint32_t size = 64;
    World world;
    world.terrain_material = std::string(kDefaultTerrainMaterial);
    world.size = size;
    // Heights belong to cell corners, so there is one more per side than cells: 65 * 65 = 4225.
    // The surface has four bytes per cell, 16384 in all.
    world.heights.assign((size + 1) * (size + 1), 256);
    world.surface.assign(size * size * 4, 7);
    world.lighting_keys.resize(12);
    auto prepared = prepare_world_scene(std::move(world), resources);
    ASSERT_TRUE(prepared) << prepared.error();
    const TerrainScene& t = prepared->terrain;
    EXPECT_EQ(prepared->size, size);
    EXPECT_EQ(prepared->lighting_keys.size(), 12u);
    EXPECT_EQ(t.chunk_grid, 2u);
    // The 64 cells form 2 × 2 chunks, each with vertices of its own, while a single chunk's index
    // list serves all four.
    EXPECT_EQ(t.vertices.size(), 4u * terrain::kChunkVertices);
    EXPECT_EQ(t.indices.size(), terrain::kChunkIndices);
    EXPECT_EQ(t.transition_size, size);
    EXPECT_EQ(t.transition_texels.size(), size * size * 4);
    EXPECT_EQ(t.grass.width, 64u);
    EXPECT_EQ(t.rock.levels.size(), 7u);
    EXPECT_EQ(t.heights.size(), (size + 1u) * (size + 1u));
    EXPECT_EQ(t.vertices[0].height, 256);
}

TEST(WorldScene, WhatTheBuilderCannotFindIsTheResult) {
    const std::vector<std::int16_t> heights(33 * 33, 0);
    // Leaving the name out drops both the material's entry and its image, so the builder fails on
    // the material before any image is looked up.
    const auto no_snow = ground_package({"grass", "dirt", "rock"});
    auto a = build_menu_terrain(no_snow, kDefaultTerrainMaterial, 32, heights, {});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), "terrain material has no snow");

    const auto full = ground_package();
    auto b = build_menu_terrain(full, "Terrain/Missing.rsc", 32, heights, {});
    ASSERT_FALSE(b);
    EXPECT_NE(b.error().find("no such resource"), std::string::npos) << b.error();

    // 32 cells need 33 * 33 = 1089 heights.
    auto c = build_menu_terrain(full, kDefaultTerrainMaterial, 32, std::vector<std::int16_t>(10, 0), {});
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), "a height grid of 10 values does not fit a terrain of 32 cells");

    World world;
    world.terrain_material = "Terrain/Missing.rsc";
    world.size = 32;
    world.heights = heights;
    auto d = prepare_world_scene(std::move(world), full);
    ASSERT_FALSE(d);
    // The scene preparation hands on the builder's error text unchanged.
    EXPECT_EQ(d.error(), b.error());

    // Backslashes become slashes, and ":resource" is added only when the path names no suffix of
    // its own.
    EXPECT_EQ(resource_path_default_suffix("Terrain\\Terrain.rsc"), "Terrain/Terrain.rsc:resource");
    EXPECT_EQ(resource_path_default_suffix("A\\B.rsc:grass"), "A/B.rsc:grass");
}

// ---- the picture ----

// A generated map of 256 cells from a fixed seed, with its ground, light,
// shadows and river, as the capture tool's overview shows it.
TEST(CapturePicture, AGeneratedMapMatchesItsReferencePicture) {
    // The braces zero the fields not set below, so they hold no chance values that could change
    // the map.
    formats::TerrainSizeEntry e{};
    e.map_size = 128;
    e.flat_count = 6;
    e.flat_radius_min = 6;
    e.flat_radius_max = 12;
    e.hill_count = 10;
    e.hill_radius_min = 10;
    e.hill_radius_max = 30;
    e.branch_river_count = 1;
    e.lake_count_min = 1;
    e.lake_count_max = 2;
    e.lake_radius_min = 6;
    e.lake_radius_max = 10;
    e.lake_lobe_count = 3;
    e.lake_lobe_radius_min = 2;
    e.lake_lobe_radius_max = 4;
    e.droplet_count = 3000;
    formats::TerrainGenerator generator;
    generator.name = "Valleys";
    generator.sizes = {e};
    auto generated = terrain::map_generate_with(2, generator, 0, 290);
    ASSERT_TRUE(generated) << generated.error().to_string();

    World world;
    world.terrain_material = std::string(kDefaultTerrainMaterial);
    world.size = static_cast<std::uint32_t>(generated->grid_cells);
    world.heights = generated->heights;
    world.surface = generated->surface;
    world.lighting_keys.resize(12);
    // Months count from 0, so index 3 is April. The other keys stay as resize made them.
    LightingKey& april = world.lighting_keys[3];
    april.word_1 = 0x4A5868;  // ambient
    april.word_2 = 0xFFEED0;  // sunlight
    april.word_3 = 0xB4C4D4;  // fog
    april.value_1 = 30;
    april.value_2 = 160;
    april.value_3 = 0.6f;
    april.value_4 = 135;
    april.value_5 = 35;
    // Checked here because the next statement moves the world away. The entry's map_size of 128
    // comes out as 256 cells.
    ASSERT_EQ(world.size, 256u);
    // The package index is a temporary that is gone after this statement, so the prepared scene
    // must not depend on it when it is drawn.
    auto prepared = prepare_world_scene(std::move(world), ground_package());
    ASSERT_TRUE(prepared) << prepared.error();
    CaptureOptions options;
    options.overview = true;
    const auto pixels = render_capture(std::move(*prepared), options);
    // Fatal, because the comparison below takes the buffer to hold four bytes for each pixel of
    // the capture size.
    ASSERT_EQ(pixels.size(), std::size_t{kCaptureWidth} * kCaptureHeight * 4);

    const std::filesystem::path reference = std::filesystem::path(HM_TEST_DATA_DIR) / "capture_seed290.png";
    // A relative path, so the picture lands in the directory the test runs in; the failure message
    // prints it in absolute form.
    const std::filesystem::path actual = "capture_seed290.actual.png";
    const std::size_t off = testkit::pixels_off_reference(pixels, kCaptureWidth, kCaptureHeight, reference, actual);
    const std::size_t allowed = testkit::pixels_allowed_off(pixels.size());  // 0.5 %
    EXPECT_LE(off, allowed) << off << " pixels differ by more than 2 from " << reference << "; the picture is in "
                            << std::filesystem::absolute(actual);
}
}  // namespace
}  // namespace hm::app
