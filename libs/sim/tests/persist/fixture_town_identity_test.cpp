// The test kit's 50-citizen fixture town, moved into a simulation with a
// map record made from its terrain, saved as a new game, loaded from a
// package that holds its templates, and saved again: the same bytes.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/frame/town_frame.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/sim/persist/continuity.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/sim/persist/simulation_save.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/fixture_templates.hpp"
#include "hm/testkit/save_builders.hpp"
#include "hm/testkit/town_frame.hpp"
#include "save_difference.hpp"

namespace hm::sim::test::fixture_identity {
namespace {

// Steps the fixture town lives before its save: a new town, and one whose
// citizens walk, carry goods and work, with a death and a building under way.
class FixtureTownSave : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(FixtureTownSave, SavedLoadedAndSavedAgainGivesTheSameBytes) {
    testkit::TownKit kit = testkit::fixture_town(50);
    testkit::complete_kit_town(kit.town());
    testkit::FrameTables tables;
    testkit::run_town_steps(kit, tables, GetParam());

    testkit::ResourceSet set;
    testkit::put_new_game(set, 64);
    set.put("Game/Climate/Fair.rsc", testkit::make_resource("ClimateGenerator", 0, [](testkit::CrsBuilder& b) {
                b.no_ref().str("Fair").boolean(true);
                for (int i = 0; i < 55; ++i) b.f32(1.0f);
            }));
    testkit::put_fixture_town_templates(set, kit.town());
    const formats::ResourceIndex index = set.mount();

    // Moved as a town's construction leaves it: every placed entity under its
    // template's bucket and the citizens in theirs.
    SimState sim;
    sim.terrain = kit.heights();
    sim.rng = kit.rng();
    sim.town = std::move(kit.town());
    schedule_new_entities(sim, 0);
    sync_citizen_schedule(sim);
    // The generated-map record of the kit's terrain: its heights, flat ground.
    MapData map;
    map.size = static_cast<std::int32_t>(sim.terrain->size) - 1;
    map.heights = sim.terrain->heights;
    map.surface.assign(static_cast<std::size_t>(map.size) * static_cast<std::size_t>(map.size) * 4, 0);

    SimStringTables texts(index);
    NewGameSaveInput input;
    input.map = make_generated_map_record(map);
    const auto first = formats::save_write_state(new_game_save_state(sim, index, texts, input));
    ASSERT_TRUE(first) << first.error().to_string();

    const auto file =
        save_write_container_with_record(testkit::make_save_summary(), *first, make_continuity_record(sim));
    ASSERT_TRUE(file);
    auto parsed = parse_save_file(*file);
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    auto loaded = simulation_from_save(index, *parsed);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    ASSERT_TRUE(loaded->town);
    // Every template came back from the package: the same placed entities,
    // sites, piles and citizens.
    EXPECT_EQ(loaded->town->placed.size(), sim.town->placed.size());
    EXPECT_EQ(loaded->town->sites.size(), sim.town->sites.size());
    EXPECT_EQ(loaded->town->piles.size(), sim.town->piles.size());
    EXPECT_EQ(loaded->town->citizens.size(), sim.town->citizens.size());
    // Each site is again a house, a store or a workshop, with its trade.
    for (const auto& [id, site] : sim.town->sites) {
        const auto it = loaded->town->sites.find(id);
        ASSERT_NE(it, loaded->town->sites.end()) << id;
        const game::SiteTemplate& was = sim.town->site_templates.at(site.template_index);
        const game::SiteTemplate& is = loaded->town->site_templates.at(it->second.template_index);
        EXPECT_EQ(is.residence.has_value(), was.residence.has_value()) << id;
        EXPECT_EQ(is.storage.has_value(), was.storage.has_value()) << id;
        EXPECT_EQ(is.consume_produce.has_value(), was.consume_produce.has_value()) << id;
        EXPECT_EQ(is.profession, was.profession) << id;
    }

    const auto second =
        formats::save_write_state(simulation_save(*loaded, index, texts, parsed->state, parsed->state.town_name));
    ASSERT_TRUE(second) << second.error().to_string();
    if (*first != *second) {
        const auto a = formats::save_parse_block_tree(*first);
        const auto b = formats::save_parse_block_tree(*second);
        ASSERT_TRUE(a && b);
        ADD_FAILURE() << "the second save differs:\n" << save_difference(*a, *b);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, FixtureTownSave, ::testing::Values(0, 600));

}  // namespace
}  // namespace hm::sim::test::fixture_identity
