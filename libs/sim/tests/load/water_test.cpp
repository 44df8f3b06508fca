// The water pass of a town load: the fire fighters' squares of well cells,
// from the saved squares or from the wells.
#include <gtest/gtest.h>

#include "hm/sim/load/town_load.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/town_kit.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

// A 20-cell town: two squares per row, four in all; the last four columns
// and rows belong to no full square. Wells at (3, 9), (17, 2) and (-1, 5),
// listed in `town.wells` with a well that did not come back.
struct WaterTown {
    testkit::TownKit kit{20};
    LoadFixture f;
    EntityIdMap entities;
    std::uint64_t well = kit.building("kit:well", 1, 1);

    WaterTown() {
        kit.town().fire_fighting.squares_per_row = 2;
        kit.town().fire_fighting.wells.assign(4, {});
        kit.town().fire_fighting.wells[3] = {99};
        std::vector<Fields> listed;
        for (const auto& [x, y] : {std::pair{3, 9}, std::pair{17, 2}, std::pair{0, 5}}) {
            const game::EntityId e = kit.place(well, x, y);
            const auto [object, component] = f.entity(e, "WellComponent");
            entities[object] = e;
            listed.push_back(fields_of({{"entity", SavePtr{component}}}));
        }
        kit.town().placed.back().x = -1;
        listed.push_back(fields_of({{"entity", SavePtr{kNoSuchObject}}}));
        put(f.save.town, "town.wells", list_of(std::move(listed)));
    }
    std::string run() {
        testkit::LogCapture log("hollenmark_sim::town::load::water");
        TownLoad load(no_resources(), f.save, f.interning);
        load.entities = entities;
        load_water(load, kit.town());
        return log.text();
    }
    const std::vector<std::vector<std::int32_t>>& squares() { return kit.town().fire_fighting.wells; }
};

Fields square(std::vector<std::uint32_t> values) {
    return fields_of({{"count", static_cast<std::int32_t>(values.size())}, {"values", std::move(values)}});
}

TEST(WaterPass, SavedSquaresOfCellsAndComplementedWells) {
    WaterTown t;
    // Cells, a cell off the map, the first well by its complement, the well
    // that did not come back, one past the list and one off the map.
    put(t.f.save.town, "town.values_140",
        list_of({square({5, 400, ~0u}), square({}), square({~3u, ~7u, ~2u}), fields_of({{"count", std::int32_t{1}}})}));
    const std::string log = t.run();
    EXPECT_ELEMENTS(t.squares(), {5, 3 + 9 * 20}, {}, {}, {});
    EXPECT_EQ(log, "warning well squares: 4 entries dropped that name no well on the map\n");
}

TEST(WaterPass, WithoutUsableSquaresTheWellsJoinTheirSquares) {
    for (const bool one_short : {false, true}) {
        WaterTown t;
        if (one_short) put(t.f.save.town, "town.values_140", list_of({square({5}), square({5}), square({5})}));
        EXPECT_EQ(t.run(), "") << one_short;
        // (3, 9) joins square 2; (17, 2) lies past the last full square of
        // its row and (-1, 5) off the map: they join none.
        EXPECT_ELEMENTS(t.squares(), {}, {}, {3 + 9 * 20}, {99}) << one_short;
    }
}

}  // namespace
}  // namespace hm::sim::test
