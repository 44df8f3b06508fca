/*
 * Checks the point, cell and ray queries on height fields small enough to work out by hand. Two
 * helpers turn a formula or a constant into a field, whose raw 16-bit heights are 256ths of a
 * world unit. World (0, 0) lies on the middle grid point, so a field of 9 points spans -4 to 4.
 * The larger tests walk tables of named cases and print the name on failure; the last one expects
 * the process to die.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "hm/terrain/query/query.hpp"

namespace hm::terrain {
namespace {

// Appends row after row with x running fastest, so point (x, y) lands at index x + y * size, the
// layout the queries read. The function h gets grid coordinates, not world ones, and returns the
// raw height.
HeightField field(std::uint32_t size, const std::function<std::int16_t(std::int32_t, std::int32_t)>& h) {
    HeightField f;
    f.size = size;
    for (std::int32_t y = 0; y < static_cast<std::int32_t>(size); ++y) {
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(size); ++x) f.heights.push_back(h(x, y));
    }
    return f;
}

HeightField flat(std::uint32_t size, std::int16_t raw) {
    return field(size, [=](std::int32_t, std::int32_t) { return raw; });
}

// Divide the raw values by 256 for the ground height: -384 is -1.5 and still class 8, -256 is -1
// and class 7, 192 is 0.75 and class 2, 256 is 1 and class 10, 512 is 2 and class 6. Neighbouring
// cases bracket the heights where the class changes.
TEST(Query, GroundClasses) {
    struct Case {
        std::string name;
        HeightField f;
        std::uint8_t want;
    };
    // Cell (3, 4) of an 8-wide map: centre at world (-0.5, 0.5), over grid cell (3, 4).
    const Case cases[] = {
        {"deep", flat(9, -512), 8},
        {"deep at -1.5", flat(9, -384), 8},
        {"shallow", flat(9, -256), 7},
        {"flat at exactly -0.25", flat(9, -64), 2},
        {"flat at 0", flat(9, 0), 2},
        {"flat at 0.75", flat(9, 192), 2},
        {"flat but higher", flat(9, 256), 10},
        {"low", flat(9, 448), 10},
        {"high", flat(9, 512), 6},
        {"ground above the ray's start", flat(9, 30720), 10},
        // A slope of 1 through -0.25 at the centre: not flat enough for 2.
        {"steep at -0.25", field(9, [](std::int32_t x, std::int32_t) { return std::int16_t(256 * (x - 4) + 64); }), 10},
    };
    // The cell index is x + width * y, here 3 + 8 * 4 = 35. The width is 8 because 9 grid points
    // bound 8 cells.
    for (const Case& c : cases) EXPECT_EQ(tile_class_at(c.f, 8, 3 + 8 * 4), c.want) << c.name;
}

TEST(Query, NormalsUseClampedNeighbours) {
    const HeightField ramp = field(5, [](std::int32_t x, std::int32_t) { return std::int16_t(256 * x); });
    // The neighbours in x have heights 1 and 3, so the normal before scaling is (1 - 3, 0, 2), of
    // length sqrt 8.
    const Vec3 inner = height_normal_at(ramp, 2, 2);
    EXPECT_FLOAT_EQ(inner.x, -2.0f / std::sqrt(8.0f));
    EXPECT_FLOAT_EQ(inner.y, 0.0f);
    EXPECT_FLOAT_EQ(inner.z, 2.0f / std::sqrt(8.0f));
    // At the border the missing neighbour is the point itself: one-sided.
    const Vec3 edge = height_normal_at(ramp, 0, 4);
    EXPECT_FLOAT_EQ(edge.x, -1.0f / std::sqrt(5.0f));
    EXPECT_FLOAT_EQ(edge.z, 2.0f / std::sqrt(5.0f));
    EXPECT_EQ(height_normal_at(flat(3, 77), 1, 1), (Vec3{0.0f, 0.0f, 1.0f}));
    // Both axes clamp separately: (-5, 99) reads point (0, 4) and (99, -5) reads point (4, 0).
    EXPECT_EQ(height_at(ramp, -5, 99), 0);
    EXPECT_EQ(height_at(ramp, 99, -5), 4 * 256);
}

TEST(Query, RayAgainstOneCell) {
    const HeightField f = flat(5, 256);  // height 1, grid point (i, j) at world (i - 2, j - 2)
    const Vec3 down{0.0f, 0.0f, -1.0f};
    struct Case {
        std::string name;
        std::int64_t x, y;
        Vec3 origin, direction;
        float limit;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {"straight down", 1, 1, {-0.7f, -0.6f, 100.0f}, down, 200.0f, true, 99.0f},
        {"odd cell", 2, 1, {0.3f, -0.9f, 10.0f}, down, 200.0f, true, 9.0f},
        {"beyond the limit", 1, 1, {-0.7f, -0.6f, 100.0f}, down, 50.0f, false, 0.0f},
        {"from below", 1, 1, {-0.7f, -0.6f, -5.0f}, {0.0f, 0.0f, 1.0f}, 200.0f, false, 0.0f},
        {"beside the cell", 1, 1, {1.5f, 1.5f, 10.0f}, down, 200.0f, false, 0.0f},
        // Straight down on the split diagonal of an even cell.
        {"on the diagonal", 1, 1, {-0.5f, -0.5f, 10.0f}, down, 200.0f, true, 9.0f},
        // The corner shared by all of the cell's triangles.
        {"on a corner", 1, 1, {-1.0f, -1.0f, 10.0f}, down, 200.0f, true, 9.0f},
    };
    for (const Case& c : cases) {
        // Tests the named cell alone, without searching its neighbours, which is why the ray
        // beside the cell misses although the ground there is just as high. Direction comes before
        // origin; both are Vec3, so a swap would still compile.
        const RayHit r = ray_hit_cell(f, c.x, c.y, c.direction, c.origin, c.limit);
        EXPECT_EQ(r.hit, c.hit) << c.name;
        if (c.hit) {
            EXPECT_FLOAT_EQ(r.distance, c.distance) << c.name;
            EXPECT_EQ(r.normal, (Vec3{0.0f, 0.0f, 1.0f})) << c.name;
        }
    }
}

TEST(Query, RaycastFindsTheNearestHit) {
    // Flat at 0 with a raised band from world x = 2 on, 2 high.
    const HeightField f = field(17, [](std::int32_t x, std::int32_t) { return std::int16_t(x >= 10 ? 512 : 0); });
    const float r2 = std::sqrt(2.0f);
    struct Case {
        std::string name;
        Vec3 origin, direction;
        float limit;
        bool hit;
        Vec3 point;
    };
    // The ray from x = -6 falls along z = 4 - x and meets the lip of the band at x = 2, z = 2. The
    // level ray at z = 1 meets the slope z = 2 * (x - 1), which joins grid columns 9 and 10, at x
    // = 1.5.
    const Case cases[] = {
        {"down", {-3.0f, 1.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, 20.0f, true, {-3.0f, 1.0f, 0.0f}},
        {"slanted", {-10.0f, 0.0f, 10.0f}, {1.0f / r2, 0.0f, -1.0f / r2}, 30.0f, true, {0.0f, 0.0f, 0.0f}},
        {"onto the ledge first", {-6.0f, 0.0f, 10.0f}, {1.0f / r2, 0.0f, -1.0f / r2}, 30.0f, true, {2.0f, 0.0f, 2.0f}},
        {"into the slope", {-7.0f, 0.5f, 1.0f}, {1.0f, 0.0f, 0.0f}, 30.0f, true, {1.5f, 0.5f, 1.0f}},
        {"too short", {-3.0f, 1.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, 9.0f, false, {}},
        {"up and away", {-3.0f, 1.0f, 10.0f}, {0.0f, 0.0f, 1.0f}, 100.0f, false, {}},
        // Only the edge cells are tested for a ray off the map, and it misses them.
        {"off the map", {50.0f, 50.0f, 10.0f}, {0.0f, 0.0f, -1.0f}, 20.0f, false, {}},
    };
    for (const Case& c : cases) {
        const TerrainRayHit r = raycast_terrain(f, c.origin, c.direction, c.limit);
        EXPECT_EQ(r.hit, c.hit) << c.name;
        if (c.hit) {
            EXPECT_NEAR(r.point.x, c.point.x, 1e-4f) << c.name;
            EXPECT_NEAR(r.point.y, c.point.y, 1e-4f) << c.name;
            EXPECT_NEAR(r.point.z, c.point.z, 1e-4f) << c.name;
        }
    }
    EXPECT_FALSE(raycast_terrain(flat(1, 0), {0, 0, 1}, {0, 0, -1}, 5.0f).hit) << "no cells";
}

TEST(QueryDeathTest, EmptyFieldIsABrokenInvariant) {
    // With size 0 there is no point to clamp to, so the query must stop with this message instead
    // of returning a height.
    EXPECT_DEATH(height_at(HeightField{}, 0, 0), "height field without grid points");
}

}  // namespace
}  // namespace hm::terrain
