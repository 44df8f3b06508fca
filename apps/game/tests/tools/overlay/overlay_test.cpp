// The cell overlay: where a mark's corners lie and how they sit on the
// ground, its texture coordinates and colour, and the overlay's texture.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hm/app/tools/overlay/overlay.hpp"
#include "hm/testkit/model_builders.hpp"
#include "hm/testkit/scene_package.hpp"

namespace hm::app::overlay_tests {
namespace {

// A grid of (cells + 1)² points whose height rises by `slope` per column.
terrain::HeightField slope(std::uint32_t cells, float per_column) {
    terrain::HeightField f;
    f.size = cells + 1;
    for (std::uint32_t y = 0; y < f.size; ++y)
        for (std::uint32_t x = 0; x < f.size; ++x)
            f.heights.push_back(static_cast<std::int16_t>(static_cast<float>(x) * per_column * 256.0f));
    return f;
}

CellMark mark(std::int32_t x, std::int32_t y, std::int32_t strip = 0, std::uint32_t colour = 0xFFFFFFFF,
              std::int32_t angle = 0) {
    return CellMark{x, y, strip, colour, angle};
}

TEST(CellOverlay, CornersSpanTheirCellAroundTheMapCentreAndAlternateTheirDiagonal) {
    struct Case {
        std::uint32_t width;
        CellMark cell;
        std::array<std::array<float, 2>, 6> want;
    };
    const Case cases[] = {
        // Even x + y: the first triangle closes at (0, 1), the second starts at (1, 0).
        {256, mark(0, 0), {{{-128, -128}, {-128, -127}, {-127, -128}, {-127, -128}, {-128, -127}, {-127, -127}}}},
        // Odd x + y: split along the other diagonal.
        {256, mark(1, 0), {{{-127, -128}, {-126, -127}, {-126, -128}, {-127, -128}, {-127, -127}, {-126, -127}}}},
        {256, mark(255, 255), {{{127, 127}, {127, 128}, {128, 127}, {128, 127}, {127, 128}, {128, 128}}}},
        // An odd width halves in integers.
        {5, mark(0, 1), {{{-2, -1}, {-1, 0}, {-1, -1}, {-2, -1}, {-2, 0}, {-1, 0}}}},
    };
    const terrain::HeightField flat = slope(256, 0.0f);
    for (const Case& c : cases) {
        const auto v = build_cell_overlay(std::span(&c.cell, 1), c.width, flat);
        ASSERT_EQ(v.size(), 6u);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(v[i].p[0], c.want[i][0]) << c.cell.x << "," << c.cell.y << " corner " << i;
            EXPECT_EQ(v[i].p[1], c.want[i][1]) << c.cell.x << "," << c.cell.y << " corner " << i;
        }
    }
}

TEST(CellOverlay, CornersSitJustAboveTheGroundAndNeverReadPastTheGrid) {
    // Four cells a side, the ground rising one unit per column: grid column
    // i stands at world x = i − 2 with height i.
    const terrain::HeightField ground = slope(4, 1.0f);
    struct Case {
        CellMark cell;
        std::size_t corner;
        float want_z;
    };
    const Case cases[] = {
        {mark(0, 0), 0, 0.02f},  // grid column 0
        {mark(1, 2), 2, 2.02f},  // corner (2, 2): column 2
        {mark(3, 0), 2, 4.02f},  // the map's last column: its edge cell's height
        {mark(3, 3), 5, 4.02f},  // the last row and column together
        {mark(6, 0), 0, 0.02f},  // off the map: a miss, the lift alone
        {mark(-3, 0), 0, 0.02f},
    };
    for (const Case& c : cases) {
        const auto v = build_cell_overlay(std::span(&c.cell, 1), 4, ground);
        ASSERT_EQ(v.size(), 6u);
        EXPECT_NEAR(v[c.corner].p[2], c.want_z, 1e-5f) << c.cell.x << "," << c.cell.y << " corner " << c.corner;
    }
    // A grid without a cell gives the lift alone.
    const CellMark one = mark(0, 0);
    EXPECT_EQ(build_cell_overlay(std::span(&one, 1), 4, terrain::HeightField{{0}, 1})[0].p[2], 0.02f);
    EXPECT_EQ(build_cell_overlay(std::span(&one, 1), 4, terrain::HeightField{})[0].p[2], 0.02f);
}

TEST(CellOverlay, TheStripAndAngleChooseTheTextureAndTheColourBytesGoOutAsRgba) {
    const terrain::HeightField flat = slope(8, 0.0f);
    struct Case {
        std::int32_t strip, angle;
        std::size_t corner;
        float u, v;
    };
    const Case cases[] = {
        {0, 0, 0, 0.0f, 0.0f},        // corner (0, 0)
        {0, 0, 5, 0.125f, 1.0f},      // corner (1, 1)
        {3, 0, 2, 0.5f, 0.0f},        // corner (1, 0) of strip 3
        {5, 90, 0, 0.625f, 1.0f},     // a quarter turn: corner (0, 0) takes u = k / 8, v = 1
        {7, 180, 0, 1.0f, 1.0f},      // a half turn
    };
    for (const Case& c : cases) {
        const CellMark m = mark(2, 2, c.strip, 0x80FF0000, c.angle);
        const auto v = build_cell_overlay(std::span(&m, 1), 8, flat);
        ASSERT_EQ(v.size(), 6u);
        EXPECT_NEAR(v[c.corner].uv[0], c.u, 1e-6f) << c.strip << " " << c.angle;
        EXPECT_NEAR(v[c.corner].uv[1], c.v, 1e-6f) << c.strip << " " << c.angle;
        for (const auto& corner : v) EXPECT_EQ(corner.tint, (std::array<std::uint8_t, 4>{0xFF, 0x00, 0x00, 0x80}));
    }
    EXPECT_TRUE(build_cell_overlay({}, 8, flat).empty());
    // Marks keep their order, six vertices each.
    const std::vector<CellMark> two{mark(0, 0, 0, 0x01020304), mark(1, 1, 0, 0x05060708)};
    const auto both = build_cell_overlay(two, 8, flat);
    ASSERT_EQ(both.size(), 12u);
    EXPECT_EQ(both[0].tint, (std::array<std::uint8_t, 4>{2, 3, 4, 1}));
    EXPECT_EQ(both[11].tint, (std::array<std::uint8_t, 4>{6, 7, 8, 5}));
}

TEST(SelectionTexture, IsTheMaterialsDiffuseImageAsRgbaOrNone) {
    const std::vector<std::uint8_t> texels{10, 20, 30, 255, 40, 50, 60, 128};
    const auto image = testkit::scene_image_resource(testkit::rgba_image(2, 1, texels));
    formats::ImageBuffer no_levels = testkit::rgba_image(2, 1, texels);
    no_levels.levels.clear();
    const auto with = [&](std::vector<testkit::MaterialSlot> slots, bool with_image = true) {
        testkit::ResourcePackage p;
        p.add(kSelectionTexture, testkit::scene_material_resource(std::nullopt, slots));
        if (with_image) p.add("Textures/Selection.rsc", image);
        p.add("Textures/Empty.rsc", testkit::scene_image_resource(no_levels));
        return p.index();
    };
    // A backslash in the image's name reads as a slash.
    const auto got = load_selection_texture(with({{"normal", std::nullopt}, {"diffuse", "Textures\\Selection.rsc"}}));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width, 2u);
    EXPECT_EQ(got->height, 1u);
    EXPECT_EQ(got->pixels, texels);

    EXPECT_FALSE(load_selection_texture(testkit::ResourcePackage{}.index()));                       // no material
    EXPECT_FALSE(load_selection_texture(with({{"normal", "Textures/Selection.rsc"}})));             // no diffuse
    EXPECT_FALSE(load_selection_texture(with({{"diffuse", std::nullopt}})));                        // names nothing
    EXPECT_FALSE(load_selection_texture(with({{"diffuse", "Textures/Selection.rsc"}}, false)));     // no image
    EXPECT_FALSE(load_selection_texture(with({{"diffuse", "Textures/Empty.rsc"}})));                // no level
}

}  // namespace
}  // namespace hm::app::overlay_tests
