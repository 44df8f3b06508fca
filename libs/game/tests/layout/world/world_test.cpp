// The town map's cells, floor heights, footprints and terraforming.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/layout/world/placement.hpp"
#include "hm/game/layout/world/quarry.hpp"
#include "hm/game/layout/world/terraform.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

std::size_t at(const TownMap& m, std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * m.width;
}

// A deck over world x0..x1 × y0..y1 rising linearly from z0 at x0 to z1 at x1,
// facing up.
FloorStructure deck(float x0, float y0, float x1, float y1, float z0, float z1) {
    FloorStructure s;
    s.triangles.push_back({{Vec3{x0, y0, z0}, Vec3{x1, y0, z1}, Vec3{x1, y1, z1}}});
    s.triangles.push_back({{Vec3{x0, y0, z0}, Vec3{x1, y1, z1}, Vec3{x0, y1, z0}}});
    return s;
}

void cover(TownMap& m, EntityId id, FloorStructure s, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    s.cell_x = x;
    s.cell_y = y;
    s.cell_w = w;
    s.cell_h = h;
    for (std::int32_t cy = y; cy < y + h; ++cy)
        for (std::int32_t cx = x; cx < x + w; ++cx) ++m.floors.floor_counts[at(m, cx, cy)];
    m.floors.floor_structures[id] = std::move(s);
}

TEST(TownMap, NewMapLayersAndFirstStamp) {
    const TownMap m = new_town_map(4, std::vector<std::uint8_t>(16, 2), 7);
    EXPECT_EQ(m.width, 4u);
    EXPECT_EQ(m.type_stamp, 7u);
    EXPECT_EQ(m.next_stamp, 8u);
    EXPECT_EQ(m.road_types, std::vector<std::uint8_t>(16, kNoRoad));
    EXPECT_EQ(m.road_variants, std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(m.clearance, std::vector<std::uint8_t>(16, 0));
    EXPECT_EQ(m.floors.floor_counts.size(), 16u);
    EXPECT_EQ(m.occupancy.size(), 16u);
    EXPECT_TRUE(m.changed_cells.empty());
}

TEST(TownMap, KindChangesQueueOnlyWalkabilityCrossings) {
    TownMap m = new_town_map(4, std::vector<std::uint8_t>(16, 2));
    const auto s0 = m.type_stamp;
    set_cell_type(m, 5, kKindLow);
    EXPECT_TRUE(m.changed_cells.empty());
    EXPECT_GT(m.type_stamp, s0);
    const auto s1 = m.type_stamp;
    set_cell_type(m, 5, kKindHigh);
    EXPECT_EQ(m.changed_cells, std::vector<std::int32_t>{5});
    EXPECT_GT(m.type_stamp, s1);
    // Only the low five bits decide walkability: 0x22 is kind 2.
    set_cell_type(m, 6, 0x22);
    EXPECT_EQ(m.changed_cells, std::vector<std::int32_t>{5});
    set_cell_type(m, 7, kKindShallow);
    EXPECT_EQ(m.changed_cells, (std::vector<std::int32_t>{5, 7}));
}

struct FloorCase {
    const char* name;
    float deck_z0, deck_z1;
    std::uint8_t count;   // floor count of the probed cell
    bool bounds_miss;
    float want_height;
    bool want_deck_normal;
};

TEST(FloorHeight, DecksOverTheTerrain) {
    const FloorCase cases[] = {
        {"open ground", 0.0f, 0.0f, 0, false, 0.0f, false},
        {"deck half a unit up", 0.5f, 0.5f, 1, false, 0.5f, true},
        {"deck above the ray's start", 60.0f, 60.0f, 1, false, 0.0f, false},
        {"deck at terrain height", 0.0f, 0.0f, 1, false, 0.0f, false},
        {"floor count 0 ignores the deck", 0.5f, 0.5f, 0, false, 0.0f, false},
        {"bounds that miss skip the deck", 0.5f, 0.5f, 1, true, 0.0f, false},
        {"sloped deck", 0.5f, 1.5f, 1, false, 1.0f, true},
    };
    for (const FloorCase& c : cases) {
        SCOPED_TRACE(c.name);
        TownKit kit = TownKit::small();
        TownMap& m = kit.town().town_map;
        // Cells 7 and 8 of row 8 lie at world x -1..1, y 0..1.
        FloorStructure s = deck(-1.0f, 0.0f, 1.0f, 1.0f, c.deck_z0, c.deck_z1);
        m.floors.floor_structures[3] = s;
        m.floors.floor_counts[at(m, 8, 8)] = c.count;
        if (c.bounds_miss) m.floors.floor_bounds[3] = {5.0f, 5.0f, 6.0f, 6.0f};
        else m.floors.floor_bounds[3] = {-1.0f, 0.0f, 1.0f, 1.0f};
        const FloorHeight f = floor_height_at(m.floors, 16, kit.heights(), 0.0f, 0.5f);
        EXPECT_FLOAT_EQ(f.height, c.want_height);
        if (c.want_deck_normal) {
            const float slope = (c.deck_z1 - c.deck_z0) / 2.0f;
            const float len = std::sqrt(slope * slope + 1.0f);
            EXPECT_NEAR(f.normal.x, -slope / len, 1e-6);
            EXPECT_NEAR(f.normal.z, 1.0f / len, 1e-6);
        } else {
            EXPECT_EQ(f.normal, (Vec3{0.0f, 0.0f, 1.0f}));
        }
    }
}

TEST(FloorHeight, NearestDeckOfManyAndAPlacedStructure) {
    TownKit kit = TownKit::small();
    TownMap& m = kit.town().town_map;
    cover(m, 1, deck(-2.0f, -2.0f, 2.0f, 2.0f, 0.5f, 0.5f), 6, 6, 4, 4);
    cover(m, 2, deck(-2.0f, -2.0f, 2.0f, 2.0f, 1.25f, 1.25f), 6, 6, 4, 4);
    EXPECT_FLOAT_EQ(floor_height_at(m.floors, 16, kit.heights(), 0.25f, 0.25f).height, 1.25f);

    // A deck laid in its own frame, turned a quarter about the vertical and
    // lifted by 2: its local x span becomes the world's y span.
    TownKit other = TownKit::small();
    TownMap& m2 = other.town().town_map;
    FloorStructure s = deck(0.0f, -0.5f, 3.0f, 0.5f, 0.0f, 0.0f);
    const float h = std::sqrt(0.5f);
    s.rotation = {0.0f, 0.0f, h, h};
    s.translation = {0.0f, 0.0f, 2.0f};
    cover(m2, 9, std::move(s), 0, 0, 16, 16);
    const auto height_at = [&](float x, float y) { return floor_height_at(m2.floors, 16, other.heights(), x, y).height; };
    // World (0, -2) is structure point (2, 0), on the deck; (0, 2) is
    // (-2, 0), off it.
    EXPECT_EQ(height_at(0.0f, -2.0f), 2.0f);
    EXPECT_EQ(height_at(0.0f, 2.0f), 0.0f);
    EXPECT_EQ(height_at(2.0f, 0.0f), 0.0f);
    const Vec3 n = floor_height_at(m2.floors, 16, other.heights(), 0.0f, -2.0f).normal;
    EXPECT_NEAR(n.x, 0.0f, 1e-6);
    EXPECT_NEAR(n.y, 0.0f, 1e-6);
    EXPECT_NEAR(n.z, 1.0f, 1e-6);
}

TEST(FloorHeight, TerrainMissGivesZeroAndZeroNormal) {
    terrain::HeightField below;
    below.size = 17;
    below.heights.assign(17 * 17, static_cast<std::int16_t>(-30000));  // far below the ray's reach
    const TownFloors floors{std::vector<std::uint8_t>(256, 0), {}, {}};
    const FloorHeight f = floor_height_at(floors, 16, below, 0.0f, 0.0f);
    EXPECT_EQ(f, FloorHeight{});
}

// The walker's height-only path against the full floor query, bit for bit,
// on rough terrain (odd and even cells, steep steps, heights out of the ray's
// reach), with overlapping, turned and sloped decks, over points on cell
// borders and diagonals, off the map and not a number.
TEST(FloorHeight, HeightOnlyMatchesTheFullQueryBitForBit) {
    core::Mt19937 rng = core::rand_seed(77);
    const auto uniform = [&](float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(core::rand_below(rng, 1u << 20)) / static_cast<float>(1u << 20);
    };
    std::size_t compared = 0;
    std::size_t on_decks = 0;
    for (int town = 0; town < 9; ++town) {
        TownKit kit = TownKit::small();
        terrain::HeightField& field = kit.heights();
        // Most towns have the map's own grid (width + 1 points); others a
        // grid whose middle is not the map's, where the walker's path cannot
        // take the map's truncation for the terrain's.
        if (town % 3 == 1) field.size = 33;
        if (town % 3 == 2) field.size = 10;
        field.heights.resize(static_cast<std::size_t>(field.size) * field.size);
        for (std::int16_t& h : field.heights) {
            const std::uint32_t pick = core::rand_below(rng, 10);
            h = pick == 0   ? static_cast<std::int16_t>(-30000)
                : pick == 1 ? static_cast<std::int16_t>(core::rand_below(rng, 4000))
                            : static_cast<std::int16_t>(static_cast<std::int32_t>(core::rand_below(rng, 1024)) - 512);
        }
        TownMap& m = kit.town().town_map;
        for (EntityId id = 1; id <= static_cast<EntityId>(town % 6); ++id) {
            FloorStructure d = deck(uniform(-6, 0), uniform(-6, 0), uniform(0, 6), uniform(0, 6), uniform(-1, 3),
                                    uniform(-1, 3));
            const float angle = uniform(-1.5f, 1.5f);
            d.rotation = {0.0f, 0.0f, std::sin(angle), std::cos(angle)};
            d.translation = {uniform(-2, 2), uniform(-2, 2), uniform(-0.5f, 1.5f)};
            cover(m, id, std::move(d), 2 + static_cast<std::int32_t>(id), 3, 9, 10);
            if (id % 2 == 0) m.floors.floor_bounds[id] = {uniform(-6, 0), uniform(-6, 0), uniform(0, 6), uniform(0, 6)};
        }
        std::vector<std::pair<float, float>> points;
        for (int i = 0; i < 3000; ++i) points.emplace_back(uniform(-9, 9), uniform(-9, 9));
        for (float x = -9.0f; x <= 9.0f; x += 0.5f)
            for (float y = -9.0f; y <= 9.0f; y += 0.25f) points.emplace_back(x, y);
        for (float t = -8.0f; t <= 8.0f; t += 0.125f) {
            points.emplace_back(t, t);
            points.emplace_back(t, -t);
            points.emplace_back(t + 0.00005f, t - 0.00005f);
        }
        // Just off the grid's low edges the truncated cell is the first one
        // and the point lies outside its triangles: the terrain's tolerance
        // decides whether it is caught.
        const auto edge = static_cast<float>((static_cast<std::int64_t>(field.size) - 1) / 2);
        for (const float d : {0.00001f, 0.00005f, 0.00009f, 0.0002f}) {
            for (float t = -edge; t <= edge; t += 0.25f) {
                points.emplace_back(-edge - d, t);
                points.emplace_back(t, -edge - d);
            }
        }
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        for (const float far : {40.0f, -40.0f, 1e30f, inf, -inf, nan}) {
            points.emplace_back(far, 0.5f);
            points.emplace_back(0.5f, far);
        }
        for (const auto& [x, y] : points) {
            const FloorHeight full = floor_height_at(m.floors, 16, field, x, y);
            const float only = floor_height_only(m.floors, 16, field, x, y);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(only), std::bit_cast<std::uint32_t>(full.height))
                << "town " << town << " at (" << x << ", " << y << ")";
            ++compared;
            if (full.height != terrain_height_at(field, x, y).height) ++on_decks;
        }
    }
    EXPECT_GT(compared, 20000u);
    // The decks decided a good share of the points, not only the terrain.
    EXPECT_GT(on_decks, 1000u);
}

// A walker keeps the ground height it found only while everything it came
// from stays: each corner of its cell raised under it while it stands, a
// deck laid over the cell, a step to another point and back, and a grid of
// another size each give what the plain query gives.
TEST(FloorHeight, KeptGroundFollowsChangesUnderAStandingWalker) {
    TownKit kit = TownKit::small();
    terrain::HeightField& field = kit.heights();
    TownMap& m = kit.town().town_map;
    const std::int32_t width = kit.width();
    for (std::size_t i = 0; i < field.heights.size(); ++i) field.heights[i] = static_cast<std::int16_t>(37 * (i % 11));
    GroundSample kept;
    float last = 0.0f;
    const auto look = [&](float x, float y) {
        const auto half = static_cast<float>(width / 2);
        const float got = floor_height_only(m.floors, width, field, x, y, core::sat_f32_to_i32(x + half),
                                            core::sat_f32_to_i32(y + half), kept);
        const float plain = floor_height_only(m.floors, width, field, x, y);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(plain)) << x << ", " << y;
        last = got;
    };
    // Both triangles of an even and of an odd cell.
    for (const auto& [x, y] : {std::pair{1.3f, -2.6f}, std::pair{1.8f, -2.1f}, std::pair{2.3f, -2.6f},
                               std::pair{2.8f, -2.1f}}) {
        SCOPED_TRACE(testing::Message() << "walker at " << x << ", " << y);
        look(x, y);
        const auto size = static_cast<std::int64_t>(field.size);
        const std::int64_t column = core::sat_f32_to_i32(x + static_cast<float>(width / 2));
        const std::int64_t row = core::sat_f32_to_i32(y + static_cast<float>(width / 2));
        std::size_t moved = 0;
        for (const std::int64_t corner : {column + row * size, column + 1 + row * size, column + (row + 1) * size,
                                          column + 1 + (row + 1) * size}) {
            const float before = last;
            field.heights[static_cast<std::size_t>(corner)] += 300;
            look(x, y);
            if (last != before) ++moved;
        }
        // The triangle under the point rests on three of the four corners.
        EXPECT_EQ(moved, 3u);
    }
    look(5.5f, 5.5f);
    look(1.3f, -2.6f);
    const float on_ground = last;
    cover(m, 1, deck(-1, -4, 4, 0, 20, 20), 7, 4, 5, 4);
    look(1.3f, -2.6f);
    EXPECT_EQ(last, 20.0f);
    EXPECT_NE(last, on_ground);
    m.floors = TownFloors{.floor_counts = std::vector<std::uint8_t>(m.floors.floor_counts.size(), 0)};
    look(1.3f, -2.6f);
    EXPECT_EQ(last, on_ground);
    field.size = 10;
    field.heights.resize(100, 0);
    look(1.3f, -2.6f);
}

TEST(FlatSpot, CentreRingsAndNone) {
    {
        TownKit kit(32);
        const auto spot = find_flat_spot(kit.town().town_map.cell_types, 32, 4);
        EXPECT_EQ(spot, (std::pair<std::int32_t, std::int32_t>{16, 16}));
    }
    {
        // Water at the centre: distance 0 fails, the 8 directions at distance
        // 3 all still cover it, the first of 16 at distance 6 clears it.
        TownKit kit(32);
        kit.paint(16, 16, 16, 16, kKindShallow);
        const auto spot = find_flat_spot(kit.town().town_map.cell_types, 32, 4);
        EXPECT_EQ(spot, (std::pair<std::int32_t, std::int32_t>{22, 16}));
    }
    {
        // Only the whole byte 2 counts as flat.
        TownKit kit(32);
        kit.paint(0, 0, 31, 31, 0x22);
        EXPECT_FALSE(find_flat_spot(kit.town().town_map.cell_types, 32, 4));
    }
    {
        // No disc fits anywhere: the search ends once its rings leave the map.
        TownKit kit(32);
        kit.paint(0, 0, 31, 31, kKindShallow);
        EXPECT_FALSE(find_flat_spot(kit.town().town_map.cell_types, 32, 2));
    }
    {
        // A radius below 2 has no step: only the centre is a candidate.
        TownKit kit(16);
        EXPECT_EQ(find_flat_spot(kit.town().town_map.cell_types, 16, 1), (std::pair<std::int32_t, std::int32_t>{8, 8}));
        kit.paint(8, 7, 8, 7, kKindShallow);
        EXPECT_FALSE(find_flat_spot(kit.town().town_map.cell_types, 16, 1));
        EXPECT_EQ(find_flat_spot(kit.town().town_map.cell_types, 16, 0), (std::pair<std::int32_t, std::int32_t>{8, 8}));
    }
    {
        // A disc wider than the map, or an absurd radius; a disc that does
        // not fit beside the map's edge anywhere.
        TownKit kit(16);
        EXPECT_FALSE(find_flat_spot(kit.town().town_map.cell_types, 16, 16));
        EXPECT_FALSE(find_flat_spot(kit.town().town_map.cell_types, 16, std::numeric_limits<std::int32_t>::max()));
        TownKit small(8);
        EXPECT_FALSE(find_flat_spot(small.town().town_map.cell_types, 8, 5));
    }
    {
        // A negative radius asks for no cell: the centre, on any ground.
        TownKit kit(32);
        kit.paint(0, 0, 31, 31, kKindShallow);
        EXPECT_EQ(find_flat_spot(kit.town().town_map.cell_types, 32, -1),
                  (std::pair<std::int32_t, std::int32_t>{16, 16}));
        for (const std::int32_t r : {0, 8}) EXPECT_FALSE(find_flat_spot(kit.town().town_map.cell_types, 32, r)) << r;
    }
}

TEST(Footprint, MaskPositionsOfTheFourRotations) {
    // A 3 × 2 rectangle at (10, 20): W1 = 2, H1 = 1.
    struct Case {
        std::int32_t rotation, x, y;
        std::int64_t want;
    };
    const Case cases[] = {
        {0, 10, 21, 0},  {0, 11, 21, 1},  {0, 12, 20, 6},  {0, 10, 20, 4},
        {90, 10, 20, 0}, {90, 10, 21, 1}, {90, 12, 20, 6}, {90, 11, 21, 4},
        {180, 12, 20, 0}, {180, 11, 20, 1}, {180, 10, 21, 6},
        {270, 12, 21, 0}, {270, 12, 20, 1}, {270, 10, 21, 6},
        {45, 11, 21, 1},  // any other turn counts as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        EXPECT_EQ(footprint_mask_position(c.x, c.y, 10, 20, 12, 21, c.rotation), c.want);
    }
}

TEST(Footprint, StampWritesOccupancyAndClearance) {
    // First mask row (the top row, y = y1) has a gap in its middle.
    const std::string mask = "x.x\nxxx\n";
    {
        TownKit kit = TownKit::small();
        TownMap& m = kit.town().town_map;
        stamp_footprint(m, mask, 2, 3, 4, 4, 0, 7);
        EXPECT_EQ(m.occupancy[at(m, 3, 4)].set, 0u);
        EXPECT_EQ(m.clearance[at(m, 3, 4)], 1);
        EXPECT_EQ(m.occupancy[at(m, 3, 3)], (CellEntity{1, 7}));
        EXPECT_EQ(m.occupancy[at(m, 2, 4)], (CellEntity{1, 7}));
        stamp_footprint(m, mask, 2, 3, 4, 4, 0, 7);
        EXPECT_EQ(m.clearance[at(m, 3, 4)], 2);
    }
    {
        TownKit kit = TownKit::small();
        TownMap& m = kit.town().town_map;
        stamp_footprint(m, mask, 2, 3, 4, 4, 180, 7);
        EXPECT_EQ(m.clearance[at(m, 3, 3)], 1);
        EXPECT_EQ(m.occupancy[at(m, 3, 3)].set, 0u);
        EXPECT_EQ(m.clearance[at(m, 3, 4)], 0);
    }
    {
        // Past the mask's end the cells count as ".".
        TownKit kit = TownKit::small();
        TownMap& m = kit.town().town_map;
        stamp_footprint(m, "xxx\n", 2, 3, 4, 4, 0, 7);
        EXPECT_EQ(m.occupancy[at(m, 2, 4)].set, 1u);
        EXPECT_EQ(m.occupancy[at(m, 2, 3)].set, 0u);
        EXPECT_EQ(m.clearance[at(m, 2, 3)], 1);
        // An empty mask is a full rectangle; an empty rectangle changes nothing.
        stamp_footprint(m, "", 6, 6, 7, 7, 0, 8);
        EXPECT_EQ(m.occupancy[at(m, 7, 7)], (CellEntity{1, 8}));
        const TownMap before = m;
        stamp_footprint(m, "", 9, 9, 8, 9, 0, 9);
        EXPECT_EQ(m, before);
    }
}

TEST(Footprint, FreeCellsKeepANeighboursBuildingAndClearanceStopsAt255) {
    TownKit kit = TownKit::small();
    TownMap& m = kit.town().town_map;
    stamp_footprint(m, "", 3, 4, 3, 4, 0, 5);
    // Entity 6's gap lies on entity 5's cell.
    stamp_footprint(m, "x.x\n", 2, 4, 4, 4, 0, 6);
    EXPECT_EQ(m.occupancy[at(m, 3, 4)], (CellEntity{1, 5}));
    EXPECT_EQ(m.clearance[at(m, 3, 4)], 1);
    // Its own earlier hold on a cell it now leaves free is given up.
    stamp_footprint(m, "xxx\n", 8, 8, 10, 8, 0, 6);
    stamp_footprint(m, "x.x\n", 8, 8, 10, 8, 0, 6);
    EXPECT_EQ(m.occupancy[at(m, 9, 8)], (CellEntity{0, 6}));

    for (int i = 0; i < 300; ++i) stamp_footprint(m, ".\n", 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(m.clearance[at(m, 0, 0)], 255);
}

TEST(Footprint, CellFitsTestsKindOccupancyClearanceAndGround) {
    TownKit kit = TownKit::small();
    kit.raise(10, 10, 11, 11, 2.0f);
    TownMap& m = kit.town().town_map;
    m.occupancy[at(m, 4, 4)] = {1, 3};
    m.clearance[at(m, 5, 5)] = 1;
    const CellFitRules base{.kinds = 1u << kKindFlat, .min_normal_z = 0.9f, .tolerance = 0.1f};
    struct Case {
        const char* name;
        std::int32_t x, y;
        CellFitRules rules;
        bool want;
    };
    CellFitRules allow_occupied = base;
    allow_occupied.allow_occupied = true;
    CellFitRules ignore_all = allow_occupied;
    ignore_all.ignore_clearance = true;
    CellFitRules other_kind = base;
    other_kind.kinds = 1u << kKindLow;
    CellFitRules high = base;
    high.reference_height = 2.0f;
    const Case cases[] = {
        {"free flat cell", 1, 1, base, true},
        {"outside the map", -1, 1, base, false},
        {"outside on the far side", 16, 1, base, false},
        {"kind not allowed", 1, 1, other_kind, false},
        {"occupied", 4, 4, base, false},
        {"occupied, allowed", 4, 4, allow_occupied, true},
        {"held clear, occupied allowed", 5, 5, allow_occupied, false},
        {"held clear, ignored", 5, 5, ignore_all, true},
        {"too steep at the hill's foot", 10, 10, base, false},
        {"wrong height", 12, 12, high, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(footprint_cell_fits(m, kit.heights(), c.x, c.y, c.rules), c.want);
    }
}

TEST(GroundStamp, KindsAndGroundRecordsUnderAFootprint) {
    TownKit kit = TownKit::small();
    TownMap& m = kit.town().town_map;
    // Rows from the top: "_#." then "x" and the end of the mask.
    apply_footprint_to_map(m, {"_#.\nx", 9}, 2, 2, 4, 3, 0, 11);
    EXPECT_EQ(m.cell_types[at(m, 2, 3)], kKindFlat);
    EXPECT_EQ(m.cell_types[at(m, 3, 3)], 9);
    EXPECT_EQ(m.cell_types[at(m, 4, 3)], kKindFlat);
    EXPECT_EQ(m.ground_cells[at(m, 2, 3)], (CellEntity{1, 11}));
    EXPECT_EQ(m.ground_cells[at(m, 3, 3)], (CellEntity{1, 11}));
    EXPECT_EQ(m.ground_cells[at(m, 4, 3)], (CellEntity{0, 11}));
    EXPECT_EQ(m.ground_cells[at(m, 2, 2)], (CellEntity{1, 11}));
    EXPECT_EQ(m.ground_cells[at(m, 3, 2)], (CellEntity{0, 11}));
    EXPECT_TRUE(m.changed_cells.empty());

    // No mask: every cell takes the kind; 2 → 5 crosses the walkable line.
    apply_footprint_to_map(m, {"", kKindSteep}, 6, 6, 6, 7, 0, 12);
    EXPECT_EQ(m.cell_types[at(m, 6, 7)], kKindSteep);
    EXPECT_EQ(m.ground_cells[at(m, 6, 6)], (CellEntity{1, 12}));
    EXPECT_EQ(m.changed_cells, (std::vector<std::int32_t>{static_cast<std::int32_t>(at(m, 6, 6)),
                                                           static_cast<std::int32_t>(at(m, 6, 7))}));

    // A gap over another entity's ground leaves that entity's record.
    apply_footprint_to_map(m, {".x\n", 2}, 6, 6, 7, 6, 0, 13);
    EXPECT_EQ(m.ground_cells[at(m, 6, 6)], (CellEntity{1, 12}));
    EXPECT_EQ(m.ground_cells[at(m, 7, 6)], (CellEntity{1, 13}));
}

TEST(GroundStamp, SteepCellsHeightsAndAreas) {
    TownKit kit = TownKit::small();
    // A ridge under cell (5, 5): its grid corners rise steeply on one side.
    kit.raise(6, 5, 6, 6, 3.0f);
    TownMap& m = kit.town().town_map;
    mark_steep_cells(m, kit.heights(), 21, 4, 4, 3, 3);
    EXPECT_EQ(m.cell_types[at(m, 5, 5)], kKindSteep);
    EXPECT_EQ(m.ground_cells[at(m, 5, 5)], (CellEntity{1, 21}));
    EXPECT_EQ(m.cell_types[at(m, 4, 4)], kKindFlat);
    EXPECT_EQ(m.ground_cells[at(m, 4, 4)], (CellEntity{}));

    const std::vector<Vec3> points{{-8.0f, -8.0f, 1.5f}, {100.0f, 0.0f, 1.0f}};
    const std::vector<std::int32_t> cells{3};
    EXPECT_TRUE(set_heights_and_mark_cells(m, kit.heights(), points, cells));
    EXPECT_EQ(kit.heights().heights[0], 384);
    EXPECT_EQ(m.cell_types[3], kKindLow);
    EXPECT_FALSE(set_heights_and_mark_cells(m, kit.heights(), {}, {}));

    map_area_add(m, 4, 8, 8, 0, 3);
    EXPECT_EQ(m.area_counters[at(m, 8, 8)][4], 3);
    EXPECT_EQ(m.area_counters[at(m, 9, 8)][4], 0);
    map_area_add(m, 4, 0, 0, 1, -5);
    EXPECT_EQ(m.area_counters[at(m, 0, 0)][4], 251);
    EXPECT_EQ(m.area_counters[at(m, 1, 1)][4], 0);  // outside the radius
    EXPECT_EQ(m.area_totals[4], -2);
}

TEST(Terraform, RowsRectAndPoints) {
    TownKit kit = TownKit::small();
    TownMap& m = kit.town().town_map;
    kit.paint(2, 2, 3, 2, kKindLow).paint(2, 3, 2, 3, 0x2A);
    std::vector<std::int32_t> changed;
    terraform_rows(m, 2, 2, 2, 2, changed);
    EXPECT_EQ(changed, (std::vector<std::int32_t>{static_cast<std::int32_t>(at(m, 2, 2)),
                                                  static_cast<std::int32_t>(at(m, 3, 2))}));
    EXPECT_EQ(m.cell_types[at(m, 2, 2)], kKindHigh);
    EXPECT_EQ(m.cell_types[at(m, 2, 3)], 0x2A);  // the whole byte must be 10
    EXPECT_EQ(m.changed_cells.size(), 2u);
    terraform_rows(m, 2, 2, 0, 5, changed);
    EXPECT_EQ(changed.size(), 2u);

    kit.raise(4, 4, 4, 4, 1.0f);
    EXPECT_TRUE(terraform_rect(kit.heights(), 16, 3, 3, 5, 5));
    EXPECT_EQ(kit.heights().heights[4 + 4 * 17], 0);
    EXPECT_FALSE(terraform_rect(kit.heights(), 16, 3, 3, 5, 5));

    // Raise to 1.0 at world (0.25 - 0.25, ...) = cell (8, 8).
    const std::vector<Vec3> points{{-0.25f, -0.25f, 1.0f}};
    std::vector<Vec3> raised;
    TerraformMove move{.kinds = 1u << kKindFlat, .raise = true};
    EXPECT_TRUE(terraform_apply(m, kit.heights(), points, move, raised));
    EXPECT_EQ(kit.heights().heights[8 + 8 * 17], 256);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0], (Vec3{0.0f, 0.0f, 0.0f}));
    // The ground there is now as high as the point: nothing more to raise.
    raised.clear();
    EXPECT_FALSE(terraform_apply(m, kit.heights(), points, move, raised));
    EXPECT_TRUE(raised.empty());
    // Lowering below it works and records nothing.
    const std::vector<Vec3> low{{-0.25f, -0.25f, -0.5f}};
    move.raise = false;
    EXPECT_TRUE(terraform_apply(m, kit.heights(), low, move, raised));
    EXPECT_EQ(kit.heights().heights[8 + 8 * 17], -128);
    EXPECT_TRUE(raised.empty());
    // A turn of 90 degrees and a shift move the point; a kind outside the
    // mask skips it; an empty list does nothing.
    const std::vector<Vec3> turned{{0.0f, 2.0f, 2.0f}};  // turns to (-2, 0)
    move = {.kinds = 1u << kKindFlat, .degrees = 90.0f, .shift = {-0.25f, -0.25f, 0.0f}, .raise = true};
    EXPECT_TRUE(terraform_apply(m, kit.heights(), turned, move, raised));
    EXPECT_EQ(kit.heights().heights[6 + 8 * 17], 512);
    move.kinds = 1u << kKindLow;
    EXPECT_FALSE(terraform_apply(m, kit.heights(), turned, move, raised));
    EXPECT_FALSE(terraform_apply(m, kit.heights(), {}, move, raised));
}

// A 5 × 5 grid (its middle m = 2) under one dig point at a time: where the
// turned point lands, what height it writes, and whether that is a change.
TEST(Quarry, DigPointsTurnedSetAndFloored) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vec3 point;
        Vec3 position{};
        float yaw = 0;
        float floor = kNaN;
        std::int32_t column = -1, row = -1;  // -1: nothing written
        std::int16_t height = 0;
    };
    const Case cases[] = {
        // Heights a little above whole numbers: the turn may round z by an
        // ulp, which must not cross a step of 1/256.
        {"unturned", {1, 0, 1.001f}, {}, 0, kNaN, 3, 2, 256},
        {"a quarter turn takes +x to +y", {1, 0, 1.001f}, {}, 90, kNaN, 2, 3, 256},
        {"a half turn", {1, 0, 1.001f}, {}, 180, kNaN, 1, 2, 256},
        {"moved with the entity", {0, 0, 0}, {1, 1, 0.5f}, 0, kNaN, 3, 3, 128},
        {"below the floor writes the floor", {0, 0, -2}, {}, 0, -1, 2, 2, -256},
        {"at the floor writes the floor", {0, 0, -1}, {}, 0, -1, 2, 2, -256},
        {"above the floor stays", {0, 0, 0.5f}, {}, 0, -1, 2, 2, 128},
        {"no floor", {0, 0, -2}, {}, 0, kNaN, 2, 2, -512},
        {"too high saturates, no pit", {0, 0, 200}, {}, 0, kNaN, 2, 2, 32767},
        {"too deep saturates", {0, 0, -200}, {}, 0, kNaN, 2, 2, -32768},
        {"off the grid's right", {3, 0, 1}, {}, 0, kNaN},
        // -0.75 truncates to row 0, which is on the grid; -1.75 is not.
        {"a row truncated onto the grid", {0, -2.75f, 1}, {}, 0, kNaN, 2, 0, 256},
        {"off the grid's top", {0, -3.75f, 1}, {}, 0, kNaN},
        {"an infinite position", {0, 0, 1}, {std::numeric_limits<float>::infinity(), 0, 0}, 0, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terrain::HeightField grid{std::vector<std::int16_t>(25, 0), 5};
        const std::vector<Vec3> points{c.point};
        const bool changed = quarry_terrain(grid, points, c.position, c.yaw, c.floor);
        std::vector<std::int16_t> want(25, 0);
        if (c.column >= 0) want[static_cast<std::size_t>(c.column + c.row * 5)] = c.height;
        EXPECT_EQ(grid.heights, want);
        EXPECT_EQ(changed, want != std::vector<std::int16_t>(25, 0));
        // The same dig again changes nothing.
        EXPECT_FALSE(quarry_terrain(grid, points, c.position, c.yaw, c.floor));
        EXPECT_EQ(grid.heights, want);
    }
    terrain::HeightField grid{std::vector<std::int16_t>(25, 7), 5};
    EXPECT_FALSE(quarry_terrain(grid, {}, {}, 0, kNaN));
    // Several points write in order: the later of two on one height wins.
    const std::vector<Vec3> two{{0, 0, 1}, {0.1f, 0.1f, 2}};
    EXPECT_TRUE(quarry_terrain(grid, two, {}, 0, kNaN));
    EXPECT_EQ(grid.heights[12], 512);
    // A height that is not a number writes 0; the full product of the turn
    // carries it into x and y too, which cast to column and row 0.
    const std::vector<Vec3> nan_point{{0, 0, kNaN}};
    EXPECT_TRUE(quarry_terrain(grid, nan_point, {}, 0, kNaN));
    EXPECT_EQ(grid.heights[0], 0);
    EXPECT_EQ(grid.heights[12], 512);
}

}  // namespace
}  // namespace hm::game
