// The loiter search with its reused lists against the search as first
// written (new lists of every location, overlay and candidate per search),
// kept here: the same spot and the same draws for many searches that go back
// and forth between a large town and a small one.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "hm/game/agents/behaviour/activities.hpp"
#include "hm/game/agents/behaviour/activity_map.hpp"
#include "hm/game/model/production.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

// Finds a loiter spot with lists built anew in each call, so nothing carries over between searches
// and the result can serve as the expected one. ScatteredTown draws two towns from seeds, and the
// test picks one of them at random for each of 600 searches. It runs this function first, puts the
// kit's generator back, then runs find_loiter_spot on the same input. Both the spot and the
// generator state left behind have to match, so the generator must be saved before the first
// search and restored before the second.
std::optional<LoiterSpot> first_written_loiter_spot(TownContext& ctx, std::int32_t cell, std::optional<EntityId> home,
                                                    std::uint32_t range) {
    constexpr std::int32_t kWindow = 6;
    Town& town = ctx.town;
    TownRegionView view;
    make_town_region_view(ctx, view);
    const std::size_t cells = view.map.cell_types.size();
    const std::size_t placed = town.placed.size();
    std::vector<ActivityLocation> locations(placed);
    std::vector<std::uint8_t> filled(placed, 0);
    const auto fill = [&](EntityId e) {
        // Ids index both lists directly, so one past the end is dropped here. An entity that
        // covers several cells is looked up once, on its first cell.
        if (e >= placed || filled[e] != 0) return;
        locations[e] = town_activity_location(town, e);
        filled[e] = 1;
    };
    std::vector<std::uint64_t> candidates;
    // A place listed twice stays a candidate twice, in list order; only its location is shared.
    for (const EntityId e : town.happiness_places) {
        if (e >= placed) continue;
        candidates.push_back(e);
        fill(e);
    }
    std::optional<std::uint64_t> home_location;
    // A home id past the placed entities counts as no home at all; the test passes 100000 to reach
    // this case.
    if (home && *home < placed) {
        home_location = *home;
        fill(*home);
    }
    const std::int32_t w = view.map.width;
    const std::int32_t cx = cell % w;
    const std::int32_t cy = cell / w;
    // Highest cell index the window can reach, so the overlays need not cover the cells after it.
    // At width 64 and cell (10, 20) it is 16 + 26 * 64 = 1680, giving overlays of 1681 entries.
    // Rows are clamped with the width too, which takes the map as square.
    const std::size_t last = static_cast<std::size_t>(std::min(cx + kWindow, w - 1)) +
                             static_cast<std::size_t>(std::min(cy + kWindow, w - 1)) * static_cast<std::size_t>(w);
    std::vector<LocationOverlay> first(std::min(cells, last + 1));
    std::vector<LocationOverlay> second(first.size());
    const auto overlay = [&](const std::vector<CellEntity>& layer, std::vector<LocationOverlay>& out, std::size_t k) {
        // Skipped cells keep a default overlay. Checking the entity against placed keeps an
        // overlay from naming a location that does not exist.
        if (k >= layer.size() || layer[k].set == 0 || layer[k].entity >= placed) return;
        out[k] = LocationOverlay{true, layer[k].entity};
        fill(layer[k].entity);
    };
    // Near an edge the window shrinks instead of wrapping: column 2 searches columns 0 to 8.
    for (std::int32_t row = std::max(cy - kWindow, 0); row <= std::min(cy + kWindow, w - 1); ++row) {
        for (std::int32_t column = std::max(cx - kWindow, 0); column <= std::min(cx + kWindow, w - 1); ++column) {
            const auto k = static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
            overlay(town.town_map.occupancy, first, k);
            overlay(town.town_map.ground_cells, second, k);
        }
    }
    // The lists are attached after the loops, once every location that an overlay or candidate
    // names is filled in.
    view.map.first = first;
    view.map.second = second;
    view.map.locations = locations;
    view.map.candidates = candidates;
    // Clamped while still unsigned, since a range above the signed maximum could turn negative in
    // the cast.
    const auto limit = static_cast<std::int32_t>(std::min<std::uint32_t>(range, std::numeric_limits<std::int32_t>::max()));
    const TravelCostFn travel{view.map};
    const std::optional<ActivityDestination> found =
        choose_activity_destination(view.map, cell, home_location, limit, ctx.rng, travel);
    if (!found) return std::nullopt;
    LoiterSpot spot;
    if (found->location_present) spot.entity = found->location;
    spot.point = found->position;
    spot.duration = found->duration;
    return spot;
}

// A town with happiness places (some with two doors), houses and sheds
// scattered on it, drawn from the seed.
struct ScatteredTown {
    testkit::TownKit kit;
    std::vector<EntityId> entities{};

    ScatteredTown(std::int32_t width, std::uint32_t seed) : kit(width) {
        core::Mt19937 g = core::rand_seed(seed);
        const auto draw = [&](std::int32_t n) {
            return static_cast<std::int32_t>(core::rand_below(g, static_cast<std::uint32_t>(n)));
        };
        const std::uint64_t tavern = kit.building("tavern", 2, 2);
        kit.town().templates[tavern].use_points = {{0.0f, -2.0f, 0.0f}, {2.0f, 0.0f, 0.0f}};
        kit.town().templates[tavern].use_point_values = {7, 9};
        SiteTemplate st;
        st.entity_template = tavern;
        st.happiness = HappinessSettings{.kind = 1, .radius = 2, .mode = kHappinessWithoutGoods};
        const std::uint64_t tavern_site = kit.add_site_template(st);
        const std::uint64_t house = kit.building("house", 2, 2);
        kit.town().templates[house].use_points = {{0.0f, 2.0f, 0.0f}};
        const std::uint64_t shed = kit.building("shed", 1, 1);
        // Both widths used here, 64 and 40, pass this check, so each town gets its shallow strip;
        // at 64 it starts at column 32.
        if (width > 32) kit.paint(width / 2, 0, width / 2 + 1, width - 1, kKindShallow);
        const std::int32_t count = width / 3;
        for (std::int32_t i = 0; i < count; ++i) {
            // x and y run from 1 to width - 3, 61 at width 64. Each draw is its own statement,
            // which fixes the order of draws and so the town that a seed gives.
            const std::int32_t x = 1 + draw(width - 3);
            const std::int32_t y = 1 + draw(width - 3);
            const std::int32_t kind = draw(4);
            if (kind == 0) {
                const EntityId e = kit.place_site(tavern_site, x, y);
                kit.town().happiness_places.push_back(e);
                entities.push_back(e);
            } else {
                entities.push_back(kit.place(kind == 1 ? shed : house, x, y));
            }
        }
    }
};

TEST(LoiterSearchBuffers, SpotsAndDrawsEqualTheSearchWithNewLists) {
    ScatteredTown large(64, 11);
    ScatteredTown small(40, 12);
    core::Mt19937 g = core::rand_seed(99);
    int with_entity = 0;
    for (int q = 0; q < 600; ++q) {
        // A reference, so each town's generator runs on from one search to the next.
        ScatteredTown& t = core::rand_below(g, 2) == 0 ? large : small;
        const std::int32_t side = t.kit.width();
        const std::int32_t cell = t.kit.cell(static_cast<std::int32_t>(core::rand_below(g, static_cast<std::uint32_t>(side))),
                                             static_cast<std::int32_t>(core::rand_below(g, static_cast<std::uint32_t>(side))));
        // Three values past the entities cover the other homes: with 21 entities, 21 gives the
        // unknown id and 22 or 23 give no home.
        const std::uint32_t h = core::rand_below(g, static_cast<std::uint32_t>(t.entities.size() + 3));
        std::optional<EntityId> home;
        if (h < t.entities.size()) home = t.entities[h];
        if (h == t.entities.size()) home = EntityId{100000};  // past the list
        const std::uint32_t range = core::rand_below(g, 40);
        TownContext ctx = t.kit.context();
        const core::Mt19937 before = t.kit.rng();
        const std::optional<LoiterSpot> expected = first_written_loiter_spot(ctx, cell, home, range);
        const core::Mt19937 expected_rng = t.kit.rng();
        // Without this the second search would start from the state the first one left and draw
        // other numbers.
        t.kit.rng() = before;
        const std::optional<LoiterSpot> got = find_loiter_spot(ctx, cell, home, range);
        ASSERT_EQ(got, expected) << "search " << q;
        // Catches a search that finds the same spot with more or fewer draws, which would shift
        // every later draw in the town.
        ASSERT_EQ(t.kit.rng(), expected_rng) << "search " << q;
        if (got && got->entity) ++with_entity;
    }
    // Keeps the comparison from passing on searches that mostly find no entity.
    EXPECT_GT(with_entity, 100);
}

}  // namespace
}  // namespace hm::game
