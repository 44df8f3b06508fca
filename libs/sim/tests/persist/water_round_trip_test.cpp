// The water sources, the wells and the fire fighters' well squares through
// the saver and the loader's water pass: what the save held comes back in
// the next save, and a well registered after the load is still registered
// after a save and a load.
#include <gtest/gtest.h>

#include "complete_objects.hpp"
#include "expect_elements.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/sim/save/save.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::sim::test {
namespace {

// A 20-cell town of four squares (two per row) with wells at (3, 9) and
// (13, 2); the save lists only the first in its squares (the second was
// still being built).
struct WellTown {
    testkit::TownKit kit{20};
    LoadFixture f;
    EntityIdMap entities;

    WellTown() {
        const std::uint64_t well = kit.building("kit:well", 1, 1);
        kit.town().fire_fighting.squares_per_row = 2;
        std::vector<Fields> listed;
        for (const auto& [x, y] : {std::pair{3, 9}, std::pair{13, 2}}) {
            const game::EntityId e = kit.place(well, x, y);
            const auto [object, component] = f.entity(e, "WellComponent");
            entities[object] = e;
            listed.push_back(fields_of({{"entity", SavePtr{component}}}));
        }
        put(f.save.town, "town.wells", list_of(std::move(listed)));
        const auto square = [](std::vector<std::uint32_t> cells) {
            return fields_of({{"count", static_cast<std::int32_t>(cells.size())}, {"values", std::move(cells)}});
        };
        put(f.save.town, "town.values_140", list_of({square({}), square({}), square({3 + 9 * 20}), square({})}));
        put(f.save.town, "town.water_sources",
            list_of({fields_of({{"a", std::int32_t{4}}, {"b", std::int32_t{-2}}}),
                     fields_of({{"a", std::int32_t{7}}, {"b", std::int32_t{0}}})}));
        complete_objects(f.save);
    }
    void load(const LoadedSave& save) {
        kit.town().fire_fighting.wells.assign(4, {});
        TownLoad load(no_resources(), save, f.interning);
        load.entities = entities;
        load_water(load, kit.town());
    }
    LoadedSave save(const LoadedSave& base) {
        SimState sim;
        sim.town.emplace(std::move(kit.town()));
        SaveLink& link = sim.save_link.emplace();
        link.entity_objects.assign(sim.town->placed.size(), std::nullopt);
        for (const auto& [object, e] : entities) link.entity_objects[e] = object;
        LoadedSave out = base;
        (void)town_save(sim, no_resources(), out);
        kit.town() = std::move(*sim.town);
        return out;
    }
    const std::vector<std::vector<std::int32_t>>& squares() { return kit.town().fire_fighting.wells; }
};

TEST(WaterRoundTrip, AWellRegisteredAfterTheLoadIsStillRegisteredAfterASaveAndALoad) {
    WellTown t;
    t.load(t.f.save);
    ASSERT_ELEMENTS(t.squares(), {}, {}, {3 + 9 * 20}, {});
    // The second well is finished and joins its square.
    t.kit.town().fire_fighting.wells[1].push_back(13 + 2 * 20);
    const LoadedSave saved = t.save(t.f.save);

    WellTown again;
    again.load(saved);
    EXPECT_ELEMENTS(again.squares(), {}, {13 + 2 * 20}, {3 + 9 * 20}, {});
}

TEST(WaterRoundTrip, TheWaterSourcesAndWellsTheSaveHeldAreSavedAgain) {
    WellTown t;
    t.load(t.f.save);
    const game::FireFighting& water = t.kit.town().fire_fighting;
    EXPECT_ELEMENTS(water.water_sources, std::pair{4, -2}, std::pair{7, 0});
    ASSERT_EQ(water.well_entities.size(), 2u);
    // Written from an empty town list, so that only the town can fill them.
    LoadedSave base = t.f.save;
    put(base.town, "town.water_sources", list_of({}));
    put(base.town, "town.wells", list_of({}));
    const LoadedSave saved = t.save(base);
    for (const char* path : {"town.water_sources", "town.wells"})
        EXPECT_EQ(*formats::fields_find_path(saved.town, path), *formats::fields_find_path(t.f.save.town, path)) << path;
}

}  // namespace
}  // namespace hm::sim::test
