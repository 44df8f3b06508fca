// The nature rules on small kit maps, with std::mt19937 predicting every draw:
// the neighbourhood test, the variant, maximum, growth and position draws,
// seeding a new map and its start area, seeds, children, planting, the ends
// of lives and their soil, the end animations, and the growth display.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "hm/core/numeric.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

constexpr std::uint32_t kSeed = 5489;  // the kit's seed

// std::mt19937 drawing as the town's generator does.
struct Oracle {
    std::mt19937 g;
    explicit Oracle(std::uint32_t seed = kSeed) : g(seed) {}
    std::uint32_t next() { return static_cast<std::uint32_t>(g()); }
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : next() % n; }
    std::int32_t tol(std::int32_t a) {
        const std::uint32_t m = static_cast<std::uint32_t>(a) * 2u + 1u;
        return static_cast<std::int32_t>(next() % m - static_cast<std::uint32_t>(a));
    }
    float unit() { return static_cast<float>(next()) * std::bit_cast<float>(0x2F800000u); }
    float unit_tol() {
        float t = static_cast<float>(next()) * std::bit_cast<float>(0xAF800000u);
        t = t + t;
        return t + 1.0f;
    }
    void skip(int n) {
        for (int i = 0; i < n; ++i) (void)next();
    }
};

// The generator has drawn exactly as the oracle.
::testing::AssertionResult in_step(const core::Mt19937& g, Oracle o) {
    core::Mt19937 copy = g;
    for (int i = 0; i < 4; ++i)
        if (core::rand_next_u32(copy) != o.next()) return ::testing::AssertionFailure() << "the draws part";
    return ::testing::AssertionSuccess();
}

Micros micros(float seconds) { return core::sat_f64_to_i64(static_cast<double>(seconds) / 1e-6); }

// A kit map with a growing tree template (a spreading shrub when asked).
struct Wood {
    TownKit kit;
    std::uint64_t tree = 0;
    explicit Wood(std::int32_t width = 16) : kit(width) {
        EntityTemplate t;
        t.key = "n:tree";
        t.natural = true;
        t.has_model = true;
        t.bucket = 2;
        t.map = MapPart{"#\n", 2, true, false};
        t.growth_params = GrowthParams{.maximum_base = 1.0f,
                                       .maximum_tolerance = 0.25f,
                                       .growth_months = 1.0f,
                                       .soil_effect_repeat = -0.1f,
                                       .soil_effect = 0.5f,
                                       .spread_radius = 2,
                                       .seed_months = 1.0f,
                                       .spread_odds = 1,
                                       .seed_min_growth = 0.5f,
                                       .max_neighbours = 8,
                                       .max_same_neighbours = 8,
                                       .drops_seeds = true};
        t.nature.variants = std::vector<NaturalVariant>{{3}, {2}};
        t.nature.random_variant = true;
        t.nature.group = "n:trees";
        t.nature.seeding = SeedingParams{.noise_persistence = 0.5f, .noise_octaves = 0.0f, .noise_scale = 8.0f,
                                         .noise_threshold = 0.5f, .density = 1.0f, .min_height = -10.0f,
                                         .max_height = 10.0f, .min_flatness = 0.9f, .jitter = 0.25f};
        tree = kit.add_template(std::move(t));
    }
    EntityTemplate& t() { return kit.town().templates[tree]; }
    SeedingContext ctx() { return {kit.town(), kit.rng(), kit.heights()}; }
    // A grown individual of the template on (x, y), holding its cell.
    EntityId grown(std::uint64_t tmpl, std::int32_t x, std::int32_t y, float growth = 1.0f) {
        PlacedEntity p;
        p.template_index = tmpl;
        p.bucket = kit.town().templates[tmpl].bucket;
        p.x = x;
        p.y = y;
        p.w = 1;
        p.h = 1;
        p.growth = GrowthState{.maximum = 2.0f, .initial = 1.0f, .growing = 1, .state = GrowthKind::Mortal};
        p.growth_value = growth;
        p.spawn_timers = new_spawn_timers(kit.town().templates[tmpl]);
        SeedingContext c = ctx();
        return add_natural_entity(c, p);
    }
};

// --- The neighbourhood test. ---

TEST(Neighbourhood, CountsOccupiedAndSameGroupCellsInsideTheMap) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int32_t, std::int32_t>> trees;  // same group
        std::vector<std::pair<std::int32_t, std::int32_t>> rocks;  // another group
        std::int32_t x, y, max_neighbours, max_same;
        bool fixed;
        bool allowed;
    };
    const Case cases[] = {
        {"empty", {}, {}, 5, 5, 0, 0, false, true},
        {"one of the same group over the limit", {{4, 4}}, {}, 5, 5, 8, 0, false, false},
        {"one of another group within the same limit", {}, {{4, 4}}, 5, 5, 8, 0, false, true},
        {"occupied at the limit", {{4, 4}}, {{6, 6}}, 5, 5, 2, 8, false, true},
        {"occupied over the limit", {{4, 4}}, {{6, 6}, {5, 6}}, 5, 5, 2, 8, false, false},
        {"the cell itself does not count", {{5, 5}}, {}, 5, 5, 0, 0, false, true},
        {"two away does not count", {{7, 5}}, {}, 5, 5, 0, 0, false, true},
        {"a corner counts only its neighbours on the map", {{1, 0}, {0, 1}, {1, 1}}, {}, 0, 0, 3, 3, false, true},
        {"a fixed template is always allowed", {{4, 4}, {4, 5}}, {}, 5, 5, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        Wood w;
        EntityTemplate rock;
        rock.key = "n:rock";
        rock.natural = true;
        rock.nature.group = "n:rocks";
        const std::uint64_t rock_t = w.kit.add_template(std::move(rock));
        w.t().growth_params->max_neighbours = c.max_neighbours;
        w.t().growth_params->max_same_neighbours = c.max_same;
        if (c.fixed) w.t().growth_params->growth_form = kGrowthFormFixed;
        for (auto [x, y] : c.trees) w.grown(w.tree, x, y);
        for (auto [x, y] : c.rocks) {
            const EntityId e = w.kit.town().placed.size();
            PlacedEntity p;
            p.template_index = rock_t;
            p.x = x;
            p.y = y;
            w.kit.town().placed.push_back(p);
            w.kit.town().town_map.ground_cells[static_cast<std::size_t>(w.kit.cell(x, y))] = {1, e};
        }
        EXPECT_EQ(neighbourhood_allows(w.ctx(), w.tree, c.x, c.y), c.allowed) << c.name;
    }
}

// --- The draws of one individual. ---

TEST(NaturalDraws, VariantAndMaximumDrawInOrder) {
    struct Case {
        const char* name;
        bool variants, random;
        std::int32_t fixed_variant, fixed_model;
        float base;
        bool fixed_form;
        std::uint64_t variant, model;
        int draws;  // 1: variant, 2: maximum
    };
    const Case cases[] = {
        {"drawn variant and maximum", true, true, 0, 1, 1.0f, false, 99, 1, 3},
        {"fixed variant, negative model", true, false, 1, -4, 1.0f, false, 1, 0, 2},
        {"negative fixed variant", true, false, -2, 0, 1.0f, false, 0, 0, 2},
        {"no variants", false, true, 1, 1, 1.0f, false, 0, 0, 2},
        {"no maximum", true, false, 0, 0, 0.0f, false, 0, 0, 0},
        {"fixed form", true, false, 0, 0, 1.0f, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Wood w;
        if (!c.variants) w.t().nature.variants.reset();
        w.t().nature.random_variant = c.random;
        w.t().nature.fixed_variant = c.fixed_variant;
        w.t().nature.fixed_model = c.fixed_model;
        w.t().growth_params->maximum_base = c.base;
        if (c.fixed_form) w.t().growth_params->growth_form = kGrowthFormFixed;
        SeedingContext ctx = w.ctx();
        const VariantDraw d = draw_variant_and_maximum(ctx, w.tree);
        Oracle o;
        const std::uint64_t variant = (c.draws & 1) != 0 ? o.below(2) : c.variant;
        float maximum = c.fixed_form ? 1.0f : -1.0f;
        if ((c.draws & 2) != 0) maximum = o.unit_tol() * 0.25f + 1.0f;
        EXPECT_EQ(d.variant, variant) << c.name;
        EXPECT_EQ(d.model, c.model) << c.name;
        EXPECT_EQ(d.maximum, maximum) << c.name;
        EXPECT_TRUE(in_step(w.kit.rng(), o)) << c.name;
    }
}

TEST(NaturalDraws, GrowthStateAndScaleByForm) {
    Wood w;
    w.t().growth_params->seed_months = 2.0f;
    SeedingContext ctx = w.ctx();
    const NewGrowth n = new_growth_state(ctx, w.tree, 1.6f, 0.75f);
    Oracle o;
    EXPECT_EQ(n.state.timer, micros(o.unit() * 2.0f * 300.0f));
    EXPECT_EQ(n.growth_value, 0.75f * 1.6f);
    EXPECT_EQ(n.state.initial, 1.0f);
    EXPECT_EQ(n.state.maximum, 1.6f);
    EXPECT_EQ(n.state.growing, 1);
    EXPECT_EQ(n.state.state, GrowthKind::Mortal);
    EXPECT_EQ(n.scale, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(in_step(w.kit.rng(), o));

    EXPECT_EQ(growth_scale(kGrowthFormScaled, 0.4f), (std::array<float, 4>{0.4f, 0.4f, 0.4f, 0.4f}));
    EXPECT_EQ(growth_scale(kGrowthFormSpreading, 0.075f), (std::array<float, 4>{0.5f, 0.5f, 0.075f, 1.0f}));
    EXPECT_EQ(growth_scale(kGrowthFormSpreading, 3.0f), (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(growth_scale(kGrowthFormFixed, 0.1f), (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
}

TEST(NaturalDraws, PositionJittersAroundTheCellCentreAtItsFloorHeight) {
    Wood w;
    w.kit.raise(0, 0, 16, 16, 2.5f);
    SeedingContext ctx = w.ctx();
    const NaturalPlace at = natural_position(ctx, w.tree, w.kit.cell(3, 7));
    Oracle o;
    const float dy = o.unit_tol();
    const float dx = o.unit_tol();
    const float yaw = o.unit_tol() * 180.0f;
    const Vec3 c = w.kit.centre_of(3, 7);
    EXPECT_EQ(at.position.x, c.x + dx * 0.25f);
    EXPECT_EQ(at.position.y, c.y + dy * 0.25f);
    EXPECT_FLOAT_EQ(at.position.z, 2.5f);
    EXPECT_EQ(at.yaw, yaw);
}

// --- Seeding a new map. ---

// The draws of one seeded entity of the wood's tree (drawn variant, maximum,
// position, fraction, timer).
struct SeededDraws {
    std::uint64_t variant = 0;
    float maximum = 0, dy = 0, dx = 0, yaw = 0, fraction = 0;
    Micros timer = 0;
};
SeededDraws seeded_draws(Oracle& o) {
    SeededDraws d;
    d.variant = o.below(2);
    d.maximum = o.unit_tol() * 0.25f + 1.0f;
    d.dy = o.unit_tol();
    d.dx = o.unit_tol();
    d.yaw = o.unit_tol() * 180.0f;
    d.fraction = o.unit();
    d.timer = micros(o.unit() * 1.0f * 300.0f);
    return d;
}

TEST(SeedNewMap, NoiseWithoutOctavesIsOneHalfEverywhere) {
    for (const float threshold : {0.5f, 0.51f}) {
        Wood w(4);
        w.t().nature.seeding->noise_threshold = threshold;
        SeedingContext ctx = w.ctx();
        const std::vector<std::uint64_t> list{w.tree};
        const std::uint64_t n = seed_new_map(ctx, list, 0, 0, 0);
        Oracle o;
        o.skip(6 + 2);
        if (threshold > 0.5f) {
            EXPECT_EQ(n, 0u);
            EXPECT_TRUE(in_step(w.kit.rng(), o));
            continue;
        }
        // Every cell is a candidate; the density of 1 takes it unless its
        // neighbours are too many (the limit of 8 never refuses).
        EXPECT_EQ(n, 16u);
        for (std::int32_t cell = 0; cell < 16; ++cell) {
            (void)o.unit();  // the density draw
            const SeededDraws d = seeded_draws(o);
            const PlacedEntity& p = w.kit.town().placed[static_cast<std::size_t>(cell)];
            EXPECT_EQ(p.x, cell % 4);
            EXPECT_EQ(p.y, cell / 4);
            EXPECT_EQ(p.variant, d.variant);
            EXPECT_EQ(p.growth.maximum, d.maximum);
            EXPECT_EQ(p.growth_value, d.fraction * d.maximum);
            EXPECT_EQ(p.growth.timer, d.timer);
            EXPECT_EQ(p.yaw, d.yaw);
            EXPECT_EQ(w.kit.town().town_map.ground_cells[static_cast<std::size_t>(cell)],
                      (CellEntity{1, static_cast<EntityId>(cell)}));
        }
        EXPECT_TRUE(in_step(w.kit.rng(), o));
    }
}

// Cells 1 to 3 of a 2 × 2 map held by a stand-in entity: only cell 0 is
// seeded, but every cell makes its density draw.
void hold_all_but_the_first(Wood& w) {
    for (const std::int32_t held : {1, 2, 3}) w.kit.town().town_map.ground_cells[held] = {1, 0};
    w.kit.town().placed.push_back(PlacedEntity{.template_index = w.tree});
}

// One cell's tests in their order, each at its edge: the density draw, the
// distance from the start centre, the height range and the flatness.
TEST(SeedNewMap, EachCellTestAtItsEdge) {
    // The first density draw of a one-template seeding.
    Oracle first;
    first.skip(8);
    const float draw = first.unit();
    struct Case {
        const char* name;
        void (*set)(Wood&, float draw);
        std::int64_t radius_squared;
        bool taken;
    };
    const Case cases[] = {
        {"a draw equal to the density", [](Wood& w, float d) { w.t().nature.seeding->density = d; }, 0, true},
        {"a draw above the density",
         [](Wood& w, float d) { w.t().nature.seeding->density = std::nextafter(d, 0.0f); }, 0, false},
        {"at the start radius", [](Wood&, float) {}, 1, true},
        {"inside the start radius", [](Wood&, float) {}, 2, false},
        {"at the lowest height", [](Wood& w, float) { w.t().nature.seeding->min_height = 0.0f; }, 0, true},
        {"below the lowest height",
         [](Wood& w, float) { w.t().nature.seeding->min_height = std::nextafter(0.0f, 1.0f); }, 0, false},
        {"at the highest height", [](Wood& w, float) { w.t().nature.seeding->max_height = 0.0f; }, 0, true},
        {"above the highest height",
         [](Wood& w, float) { w.t().nature.seeding->max_height = std::nextafter(0.0f, -1.0f); }, 0, false},
        {"level enough", [](Wood& w, float) { w.t().nature.seeding->min_flatness = 1.0f; }, 0, true},
        {"not level enough",
         [](Wood& w, float) { w.t().nature.seeding->min_flatness = std::nextafter(1.0f, 2.0f); }, 0, false},
    };
    for (const Case& c : cases) {
        Wood w(2);
        hold_all_but_the_first(w);
        c.set(w, draw);
        SeedingContext ctx = w.ctx();
        const std::vector<std::uint64_t> list{w.tree};
        // The start centre at (1, 0): cell (0, 0) lies at squared distance 1.
        const std::uint64_t n = seed_new_map(ctx, list, 1, 0, c.radius_squared);
        EXPECT_EQ(n, c.taken ? 1u : 0u) << c.name;
    }
}

TEST(SeedNewMap, AFixedTemplateHasNoGrowthStateAndDrawsNoTimer) {
    Wood w(2);
    w.t().growth_params->growth_form = kGrowthFormFixed;
    w.t().nature.random_variant = false;
    hold_all_but_the_first(w);
    SeedingContext ctx = w.ctx();
    const std::vector<std::uint64_t> list{w.tree};
    ASSERT_EQ(seed_new_map(ctx, list, 0, 0, 0), 1u);
    const PlacedEntity& p = w.kit.town().placed.back();
    EXPECT_EQ(p.growth.state, GrowthKind::None);
    EXPECT_EQ(p.growth_value, 1.0f);
    EXPECT_EQ(p.scale, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f}));
    Oracle o;
    o.skip(8);
    (void)o.unit();  // density
    o.skip(3);       // position
    o.skip(3);       // the held cells' density draws
    EXPECT_TRUE(in_step(w.kit.rng(), o));
}

// A variant chosen by noise gives way to a drawn one with odds of 0 or 1,
// and a template that asks for clustered variants without a variant list
// takes variant 0 (said once in the log) instead of stopping the game.
TEST(SeedNewMap, ClusteredVariants) {
    struct Case {
        const char* name;
        bool variants;
        std::int32_t odds;
        float threshold;
    };
    const Case cases[] = {
        {"odds 0 always draw", true, 0, 0.0f},
        {"odds 1 always draw", true, 1, 0.0f},
        {"odds 1000 keep the noise's first variant", true, 1000, 0.0f},
        {"no variant at the threshold: variant 0", true, 1000, 0.6f},
        {"no variant list", false, 1000, 0.0f},
    };
    for (const Case& c : cases) {
        Wood w(2);
        w.t().nature.random_variant = false;
        w.t().nature.seeding->cluster_variants = true;
        w.t().nature.seeding->random_variant_odds = c.odds;
        w.t().nature.seeding->variant_threshold = c.threshold;
        if (!c.variants) w.t().nature.variants.reset();
        hold_all_but_the_first(w);
        testkit::LogCapture log("hollenmark::game::nature");
        SeedingContext ctx = w.ctx();
        const std::vector<std::uint64_t> list{w.tree};
        ASSERT_EQ(seed_new_map(ctx, list, 0, 0, 0), 1u) << c.name;
        Oracle o;
        o.skip(6);
        if (c.variants) o.skip(4);  // two variant noises
        o.skip(2);                  // the density noise
        (void)o.unit();             // density
        o.skip(1 + 3 + 2);          // maximum, position, fraction and timer
        std::uint64_t variant = 0;
        if (o.below(static_cast<std::uint32_t>(c.odds)) == 0) variant = o.below(c.variants ? 2u : 0u);
        const std::uint64_t model = o.below(c.variants ? (variant == 0 ? 3u : 2u) : 0u);
        o.skip(3);  // the held cells' density draws
        const PlacedEntity& p = w.kit.town().placed.back();
        EXPECT_EQ(p.variant, variant) << c.name;
        EXPECT_EQ(p.model, model) << c.name;
        EXPECT_TRUE(in_step(w.kit.rng(), o)) << c.name;
        EXPECT_EQ(log.text().find("variant list") != std::string::npos, !c.variants) << c.name;
    }
}

// The first children of a seeded parent: ⌊v / m⌋ + 1 attempts per entry
// whose range holds its growth v, m the child's maximum. A child whose
// maximum is 0 would ask for about 2^63 attempts; they stop at 64 (more than
// the cells within its spread). On a one-cell map every attempt fails after
// its three draws, so the draws count the attempts.
TEST(SeedNewMap, FirstChildrenAreBoundedByTheCellsTheyCanTake) {
    for (const float child_maximum : {1.0f, 0.25f, 0.0f}) {
        Wood w(1);
        w.t().nature.random_variant = false;
        w.t().map->cell_kind = kKindHigh;
        EntityTemplate sapling;
        sapling.key = "n:sapling";
        sapling.natural = true;
        sapling.bucket = 2;
        sapling.growth_params = GrowthParams{.maximum_base = child_maximum, .growth_months = 1.0f,
                                             .spread_radius = 1, .spread_odds = 1, .max_neighbours = 8,
                                             .max_same_neighbours = 8};
        const std::uint64_t child = w.kit.add_template(std::move(sapling));
        w.t().spawn_entries = {{child, 0.0f, 10.0f}};
        w.t().spawn_flags = {1};
        SeedingContext ctx = w.ctx();
        const std::vector<std::uint64_t> list{w.tree};
        ASSERT_EQ(seed_new_map(ctx, list, 5, 5, 0), 1u);
        Oracle o;
        o.skip(8);
        (void)o.unit();  // density
        const float maximum = o.unit_tol() * 0.25f + 1.0f;
        o.skip(3);
        const float v = o.unit() * maximum;
        (void)o.unit();  // timer
        const std::uint64_t attempts =
            child_maximum > 0.0f ? static_cast<std::uint64_t>(v / child_maximum) + 1 : 64;
        EXPECT_EQ(w.kit.town().placed[0].growth_value, v);
        o.skip(static_cast<int>(attempts * 3));
        EXPECT_TRUE(in_step(w.kit.rng(), o)) << child_maximum;
        EXPECT_EQ(w.kit.town().placed.size(), 1u);
    }
}

TEST(SeedStartArea, PlacesEachEntryWithItsDroppedDraws) {
    Wood w(16);
    w.t().nature.variants = std::vector<NaturalVariant>{{3}, {0}};
    w.t().nature.random_variant = true;
    EntityTemplate hall;
    hall.key = "n:hall";
    hall.nature.fixed_footprint = std::array<std::int32_t, 2>{3, 2};
    const std::uint64_t hall_t = w.kit.add_template(std::move(hall));
    const StartEntity entries[] = {
        {.template_index = w.tree, .dx = -2, .dy = 1, .w = 1, .h = 1, .rotation = -90.0f},
        {.template_index = std::nullopt, .dx = 0, .dy = 0},
        {.template_index = hall_t, .dx = 1, .dy = 1, .w = 9, .h = 9, .rotation = 90.0f},
    };
    SeedingContext ctx = w.ctx();
    seed_start_area(ctx, entries, 8, 8);
    ASSERT_EQ(w.kit.town().placed.size(), 2u);
    Oracle o;
    // The tree: the dropped variant and maximum draws, then its variant.
    (void)o.below(2);
    (void)o.unit_tol();
    const std::uint64_t variant = o.below(2);
    const PlacedEntity& tree = w.kit.town().placed[0];
    EXPECT_EQ(tree.variant, variant);
    EXPECT_EQ(tree.model, variant == 0 ? 2u : 0u);
    EXPECT_EQ(tree.x, 6);
    EXPECT_EQ(tree.y, 9);
    EXPECT_EQ(tree.yaw, 270.0f);
    EXPECT_EQ(tree.growth.state, GrowthKind::None);
    EXPECT_EQ(tree.growth_value, 0.0f);
    // Half way between the corner cell and the far corner (one cell on).
    const Vec3 a = w.kit.centre_of(6, 9);
    EXPECT_EQ(tree.position.x, a.x + 0.5f);
    EXPECT_EQ(tree.position.y, a.y + 0.5f);
    // The hall's own fixed size, turned: 2 × 3; no draws of its own.
    const PlacedEntity& h = w.kit.town().placed[1];
    EXPECT_EQ(h.w, 2);
    EXPECT_EQ(h.h, 3);
    EXPECT_EQ(h.yaw, 90.0f);
    EXPECT_TRUE(in_step(w.kit.rng(), o));
}

// --- Seeds, children, planting and ends. ---

// A grown tree on (5, 5) of a 16 map visited once with the time of one seed
// period: one seed attempt, whose draws the oracle follows.
TEST(Spawning, SeedsTakeTheirDrawsInOrder) {
    struct Case {
        const char* name;
        std::int32_t odds;
        bool variants;
        bool at_odds;  // the chance draw equals 1 / odds
        bool placed;
    };
    const Case cases[] = {
        {"every seed with odds 1", 1, true, false, true},
        {"a seed without a variant list is never placed", 1, false, false, false},
        {"a draw above 1 / odds", 4, true, false, false},
    };
    for (const Case& c : cases) {
        Wood w;
        w.t().map->cell_kind = kKindHigh;
        w.t().growth_params->spread_odds = c.odds;
        if (!c.variants) w.t().nature.variants.reset();
        const EntityId tree = w.grown(w.tree, 5, 5, 0.75f);
        w.kit.town().placed[tree].variant = 1;
        w.kit.town().placed[tree].growth.timer = 0;
        core::Scheduler scheduler;
        SeedingContext ctx = w.ctx();
        // Just over one seed period (in single-precision seconds).
        const core::DueItem item{tree, tree, 300'100'000};
        update_spawning(ctx, scheduler, std::span(&item, 1), 0.0f, false, {});
        Oracle o;
        const float chance = o.unit();
        bool placed = false;
        if (!(chance > 1.0f / static_cast<float>(c.odds))) {
            const std::int32_t dx = o.tol(2);
            const std::int32_t dy = o.tol(2);
            if (c.variants) (void)o.below(2);
            const float maximum = o.unit_tol() * 0.25f + 1.0f;
            o.skip(3);
            const Micros timer = micros(o.unit() * 300.0f);
            if (c.variants) {
                const std::uint64_t model = o.below(2);
                placed = true;
                const PlacedEntity& s = w.kit.town().placed.back();
                EXPECT_EQ(s.x, 5 + dx) << c.name;
                EXPECT_EQ(s.y, 5 + dy) << c.name;
                EXPECT_EQ(s.variant, 1u) << c.name;
                EXPECT_EQ(s.model, model) << c.name;
                EXPECT_EQ(s.growth.maximum, maximum) << c.name;
                EXPECT_EQ(s.growth.timer, timer) << c.name;
                EXPECT_EQ(s.growth_value, 0.0f) << c.name;
                // Scheduled under its bucket.
                EXPECT_EQ(scheduler.buckets[2], std::vector<std::uint64_t>{tree + 1}) << c.name;
            }
        }
        EXPECT_EQ(placed, c.placed) << c.name;
        EXPECT_EQ(w.kit.town().placed.size(), placed ? 2u : 1u) << c.name;
        EXPECT_TRUE(in_step(w.kit.rng(), o)) << c.name;
    }
}

TEST(Spawning, ASpawnRangeOnlyAdvancesWhileItHoldsTheGrowth) {
    std::vector<Micros> timers{10, 300'000'000 - 5, 7};
    const SpawnRange ranges[] = {{0.5f, 0.6f, 1.0f}, {0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
    const auto due = advance_spawn_timers(timers, 0.7f, 5, ranges);
    // The first does not hold 0.7; the second reaches exactly one period; the
    // third (a fixed child) has no period and only grows.
    EXPECT_EQ(due, (std::vector<std::pair<std::size_t, std::uint64_t>>{{1, 1}}));
    EXPECT_EQ(timers, (std::vector<Micros>{10, 0, 12}));
}

TEST(Spawning, SoilAfterAnEnd) {
    struct Case {
        std::uint8_t soil;
        float end;
        std::uint8_t want;
    };
    const Case cases[] = {{255, 0.5f, 127}, {0, -0.2f, 51}, {255, 2.0f, 255}, {100, -2.0f, 255}, {200, 0.0f, 0}};
    for (const Case& c : cases) {
        TownMap map = new_town_map(2, std::vector<std::uint8_t>(4, kKindFlat));
        map.soil[1] = c.soil;
        apply_soil_end(map, 1, c.end, 9);
        EXPECT_EQ(map.soil[1], c.want) << int(c.soil) << " " << c.end;
        EXPECT_EQ(map.last_resource[1], (CellEntity{1, 9}));
    }
}

// A removal frees the cell (its kind back from the terrain) and changes the
// soil by the template's repeat or first effect, except for a growth of 0.
TEST(Spawning, RemovalFreesTheCellAndChangesTheSoil) {
    struct Case {
        const char* name;
        float growth;
        bool repeat;
        std::uint8_t soil;
        std::uint8_t want;
    };
    const Case cases[] = {
        {"first of its kind on the cell", 0.5f, false, 255, 63},  // 1 × 1 × (0.5 × 0.5) × 255
        {"again on the cell", 0.5f, true, 0, 12},                 // (0 + 0.5 × 0.1) × 255
        {"no growth", 0.0f, true, 127, 127},
    };
    for (const Case& c : cases) {
        Wood w;
        w.t().map->cell_kind = kKindHigh;
        const EntityId tree = w.grown(w.tree, 3, 3, c.growth);
        const auto cell = static_cast<std::size_t>(w.kit.cell(3, 3));
        TownMap& map = w.kit.town().town_map;
        EXPECT_EQ(cell_kind_of(map.cell_types[cell]), kKindHigh) << c.name;
        map.soil[cell] = c.soil;
        if (c.repeat) map.last_resource[cell] = {1, w.tree};
        SeedingContext ctx = w.ctx();
        remove_natural_entity(ctx, tree);
        remove_natural_entity(ctx, tree);  // a second time: nothing
        EXPECT_EQ(map.soil[cell], c.want) << c.name;
        EXPECT_EQ(map.ground_cells[cell], CellEntity{}) << c.name;
        EXPECT_EQ(cell_kind_of(map.cell_types[cell]), kKindFlat) << c.name;
        EXPECT_EQ(w.kit.town().removed, std::vector<EntityId>{tree}) << c.name;
        EXPECT_EQ(w.kit.town().placed[tree].alive, 0) << c.name;
    }
}

TEST(Spawning, AFixedChildIsNeverPlaced) {
    Wood w;
    EntityTemplate stone;
    stone.key = "n:stone";
    const std::uint64_t stone_t = w.kit.add_template(std::move(stone));
    w.t().spawn_entries = {{stone_t, 0.0f, 1.0f}};
    w.t().spawn_flags = {1};
    const EntityId tree = w.grown(w.tree, 5, 5);
    SeedingContext ctx = w.ctx();
    EXPECT_FALSE(spawn_child(ctx, tree, 0, false, false));
    EXPECT_EQ(spawn_ranges(w.kit.town().templates, w.t())[0].period_months, 0.0f);
    EXPECT_TRUE(in_step(w.kit.rng(), Oracle{}));
}

// Planting draws the variant even without a variant list.
TEST(Spawning, PlantingDrawsInOrder) {
    for (const bool variants : {true, false}) {
        Wood w;
        if (!variants) w.t().nature.variants.reset();
        SeedingContext ctx = w.ctx();
        const EntityId e = plant_natural_resource(ctx, w.tree, w.kit.cell(4, 6));
        Oracle o;
        if (variants) (void)o.below(2);
        const float maximum = o.unit_tol() * 0.25f + 1.0f;
        o.skip(3);
        const Micros timer = micros(o.unit() * 300.0f);
        const std::uint64_t variant = o.below(variants ? 2u : 1u);
        const std::uint64_t model = o.below(variants ? (variant == 0 ? 3u : 2u) : 1u);
        const PlacedEntity& p = w.kit.town().placed[e];
        EXPECT_EQ(p.x, 4);
        EXPECT_EQ(p.y, 6);
        EXPECT_EQ(p.variant, variant);
        EXPECT_EQ(p.model, model);
        EXPECT_EQ(p.growth.maximum, maximum);
        EXPECT_EQ(p.growth.timer, timer);
        EXPECT_EQ(p.growth.state, GrowthKind::Mortal);
        EXPECT_EQ(w.kit.town().town_map.ground_cells[static_cast<std::size_t>(w.kit.cell(4, 6))],
                  (CellEntity{1, e}));
        EXPECT_TRUE(in_step(w.kit.rng(), o)) << variants;
    }
}

// A seed period far shorter than a visit asks for billions of seeds; the
// attempts stop at what the cells around can take.
TEST(Spawning, ATinySeedPeriodMakesABoundedNumberOfAttempts) {
    Wood w(3);
    w.t().map->cell_kind = kKindHigh;
    w.t().growth_params->seed_months = 1e-9f;
    w.t().growth_params->spread_radius = 0;
    w.t().growth_params->spread_odds = 1;
    const EntityId tree = w.grown(w.tree, 1, 1, 0.75f);
    core::Scheduler scheduler;
    SeedingContext ctx = w.ctx();
    const core::DueItem item{tree, tree, 1'000'000'000};
    update_spawning(ctx, scheduler, std::span(&item, 1), 0.0f, false, {});
    // Each attempt: its chance and two offsets; the tree's own cell is no
    // place for a seed.
    Oracle o;
    o.skip(64 * 3);
    EXPECT_TRUE(in_step(w.kit.rng(), o));
}

// --- Growth steps. ---

TEST(PlantGrowth, Steps) {
    struct Case {
        const char* name;
        GrowthParams params;
        GrowthKind kind;
        float maximum;
        float start;
        Micros elapsed;
        float temperature;
        bool suppress;
        float growth;
        GrowthEnd end;
    };
    const GrowthParams plain{.growth_months = 1.0f, .soil_effect = 0.2f};
    GrowthParams warm = plain;
    warm.temperature_sensitive = true;
    warm.best_temperature = 60.0f;
    warm.temperature_range = 20.0f;
    const Micros month = 300'000'000;
    const Case cases[] = {
        {"a month grows it by one", plain, GrowthKind::Mortal, 0, 0.0f, month, 50, false, 1.0f, {}},
        {"half a month at the best temperature", warm, GrowthKind::Mortal, 0, 0.0f, month / 2, 60, false, 0.5f, {}},
        {"half the range off: three quarters", warm, GrowthKind::Mortal, 0, 0.0f, month, 70, false, 0.75f, {}},
        {"32 outside the range: shrinks and dies", warm, GrowthKind::Mortal, 0, 0.5f, month, 32, false, 0.0f,
         {true, 0.2f, 0}},
        {"32.5 outside the range: no growth", warm, GrowthKind::Mortal, 0, 0.5f, month, 32.5f, false, 0.5f, {}},
        {"a persistent plant does not die", warm, GrowthKind::Persistent, 0, 0.5f, month, 32, false, -9.5f, {}},
        {"past the maximum: ends", plain, GrowthKind::Mortal, 0.5f, 0.0f, month, 50, false, 0.0f, {true, 0.2f, 0}},
        {"past the maximum, end held off", plain, GrowthKind::Mortal, 0.5f, 0.0f, month, 50, true, 1.0f, {}},
        {"persistent past the maximum", plain, GrowthKind::Persistent, 0.5f, 0.0f, month, 50, false, 1.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrowthState g{.maximum = c.maximum, .growing = 1, .state = c.kind};
        float growth = c.start;
        EXPECT_EQ(plant_growth_step(g, c.params, growth, c.elapsed, c.temperature, c.suppress), c.end);
        EXPECT_FLOAT_EQ(growth, c.growth);
    }
    // Not growing: nothing changes.
    GrowthState idle{.growing = 0, .state = GrowthKind::Mortal};
    float growth = 0.3f;
    EXPECT_EQ(plant_growth_step(idle, plain, growth, month, 50, false), GrowthEnd{});
    EXPECT_EQ(growth, 0.3f);
    EXPECT_EQ(idle.changed, 0);
}

TEST(PlantGrowth, SeedPeriods) {
    GrowthParams p{.growth_months = 100.0f, .seed_months = 1.0f, .seed_min_growth = 0.5f, .drops_seeds = true};
    GrowthState g{.timer = 100'000'000, .growing = 1, .state = GrowthKind::Mortal};
    float growth = 0.6f;
    // 100 s on the timer and 750 s more: two periods of 300 s, 250 s left.
    EXPECT_EQ(plant_growth_step(g, p, growth, 750'000'000, 50, false).seed_periods, 2u);
    EXPECT_EQ(g.timer, 250'000'000);
    // Below the seeding growth the timer stands still.
    growth = 0.1f;
    EXPECT_EQ(plant_growth_step(g, p, growth, 750'000'000, 50, false).seed_periods, 0u);
    EXPECT_EQ(g.timer, 250'000'000);
    // A period far below the timer's precision used to wear the timer down
    // without end; its periods are counted all the same.
    p.seed_months = 1e-12f;
    growth = 0.6f;
    const GrowthEnd end = plant_growth_step(g, p, growth, 3'600'000'000, 50, false);
    EXPECT_GT(end.seed_periods, 4096u);
}

TEST(PlantGrowth, NoGrowthTimeAndNoTimeLeavesThePlantAlive) {
    // Zero months make the rate infinite; a step of no time must not turn
    // that into not-a-number and a dead plant.
    GrowthParams p{.growth_months = 0.0f};
    GrowthState g{.growing = 1, .state = GrowthKind::Mortal};
    float growth = 0.4f;
    EXPECT_EQ(plant_growth_step(g, p, growth, 0, 50, false), GrowthEnd{});
    EXPECT_FLOAT_EQ(growth, 0.4f);
}

// --- End animations. ---

AnimationClipData fall_clip(bool loops) {
    AnimationClipData c;
    c.duration = 100'000;
    c.loops = loops;
    c.event_frames = {10, 20};
    c.event_names = {"crack", "thud"};
    c.frames.resize(30);
    c.seconds_per_frame = 0.1f / 30.0f;
    c.first_frame = 0;
    c.last_frame = 30;
    return c;
}

TEST(NaturalAnimations, AFallPlaysItsEventsThenTheEntityGoes) {
    Wood w;
    w.t().nature.seeding->fall_on_death = true;
    w.t().nature.variant_clips = {{fall_clip(true), fall_clip(true), fall_clip(false)}, {}};
    w.t().nature.events = {TemplateEvent{"thud", std::vector<std::uint8_t>{'b', 'o', 'o', 'm'}, 1.0f}};
    const EntityId falling = w.grown(w.tree, 2, 2);
    const EntityId short_model = w.grown(w.tree, 6, 6);
    w.kit.town().placed[short_model].variant = 1;
    TownContext town_ctx = w.kit.context();
    end_natural_entity(town_ctx, falling, 0.1f);
    end_natural_entity(town_ctx, short_model, 0.1f);
    EXPECT_EQ(w.kit.town().placed[falling].animation_playing, 1u);
    EXPECT_EQ(w.kit.town().placed[short_model].animation_playing, 0u);
    core::Scheduler scheduler;
    SeedingContext ctx = w.ctx();
    // The one without the clips goes at the next update; the other plays its
    // 0.1 s: "crack" names no record and draws nothing, "thud" draws.
    EXPECT_TRUE(update_natural_animations(ctx, scheduler, 0.06f));
    EXPECT_EQ(w.kit.town().placed[short_model].alive, 0);
    EXPECT_EQ(w.kit.town().placed[falling].alive, 1);
    EXPECT_TRUE(w.kit.town().natural_events.empty());
    EXPECT_TRUE(in_step(w.kit.rng(), Oracle{}));
    EXPECT_TRUE(update_natural_animations(ctx, scheduler, 0.06f));
    EXPECT_EQ(w.kit.town().placed[falling].alive, 0);
    ASSERT_EQ(w.kit.town().natural_events.size(), 1u);
    EXPECT_EQ(w.kit.town().natural_events[0].entity, falling);
    Oracle o;
    (void)o.unit();
    EXPECT_TRUE(in_step(w.kit.rng(), o));
    EXPECT_EQ(scheduler.clock, 2 * micros(0.06f));
    EXPECT_EQ(w.kit.town().removed, (std::vector<EntityId>{short_model, falling}));
    EXPECT_FALSE(update_natural_animations(ctx, scheduler, 0.06f));
}

// --- The growth the models show. ---

TEST(GrowthDisplay, FollowsTheGrowthSmoothly) {
    GrowthParams scaled;
    GrowthState s{.initial = 0.0f, .changed = 1, .state = GrowthKind::Mortal};
    std::array<float, 4> scale{};
    EXPECT_TRUE(smooth_growth_display(s, scaled, 1.0f, scale));
    EXPECT_EQ(s.initial, 0.00999999f);
    EXPECT_EQ(scale, (std::array<float, 4>{0.00999999f, 0.00999999f, 0.00999999f, 0.00999999f}));
    int calls = 1;
    while (s.changed == 1 && calls < 2000) {
        const float before = s.initial;
        smooth_growth_display(s, scaled, 1.0f, scale);
        ++calls;
        if (s.changed == 1) {
            EXPECT_EQ(s.initial, 0.00999999f * 1.0f + 0.99f * before);
        }
    }
    EXPECT_EQ(s.initial, 1.0f);
    EXPECT_EQ(s.changed, 0);
    EXPECT_GT(calls, 500);
    // Caught up: nothing to do.
    EXPECT_FALSE(smooth_growth_display(s, scaled, 1.0f, scale));

    // Above 1 shows as 1; a level and scale already there report no change
    // and stop following.
    GrowthState full{.initial = 1.0f, .changed = 1, .state = GrowthKind::Mortal};
    std::array<float, 4> ones{1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_FALSE(smooth_growth_display(full, scaled, 3.0f, ones));
    EXPECT_EQ(full.changed, 0);

    GrowthParams spreading;
    spreading.growth_form = kGrowthFormSpreading;
    GrowthState level{.initial = 0.075f, .changed = 1, .state = GrowthKind::Mortal};
    std::array<float, 4> sc{};
    EXPECT_TRUE(smooth_growth_display(level, spreading, 0.075f, sc));
    EXPECT_EQ(sc, (std::array<float, 4>{0.5f, 0.5f, 0.075f, 1.0f}));
    EXPECT_EQ(level.changed, 0);
}

}  // namespace
}  // namespace hm::game
