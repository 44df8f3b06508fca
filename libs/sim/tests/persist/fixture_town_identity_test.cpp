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

namespace hm::sim::test::fixture_identity {
namespace {

// The paths where two field lists differ, at most `limit` of them.
void differences(const std::string& at, const formats::Fields& a, const formats::Fields& b,
                 std::vector<std::string>& out, std::size_t limit) {
    for (std::size_t i = 0; i < std::max(a.size(), b.size()) && out.size() < limit; ++i) {
        if (i < a.size() && i < b.size() && a[i] == b[i]) continue;
        if (i >= a.size() || i >= b.size() || a[i].name != b[i].name) {
            out.push_back(at + ": the fields differ");
            return;
        }
        const std::string path = at + "." + std::string(a[i].name);
        const auto* la = std::get_if<formats::SaveList>(&a[i].value);
        const auto* lb = std::get_if<formats::SaveList>(&b[i].value);
        const auto* ba = std::get_if<formats::SaveBlock>(&a[i].value);
        const auto* bb = std::get_if<formats::SaveBlock>(&b[i].value);
        if (la != nullptr && lb != nullptr && la->items.size() == lb->items.size()) {
            for (std::size_t k = 0; k < la->items.size(); ++k)
                differences(path + "[" + std::to_string(k) + "]", la->items[k], lb->items[k], out, limit);
        } else if (ba != nullptr && bb != nullptr) {
            differences(path, ba->fields, bb->fields, out, limit);
        } else {
            out.push_back(path + ": " + formats::save_value_debug(a[i].value).substr(0, 200) + " against " +
                          formats::save_value_debug(b[i].value).substr(0, 200));
        }
    }
}

// Where two saved states differ, for a readable failure.
std::string save_difference(const LoadedSave& a, const LoadedSave& b) {
    constexpr std::size_t kLimit = 20;
    std::vector<std::string> out;
    if (a.header != b.header) out.push_back("header");
    if (a.references != b.references) out.push_back("references");
    if (a.scheduling != b.scheduling) out.push_back("scheduling");
    if (a.entities != b.entities) out.push_back("entities");
    if (a.map != b.map || a.spawners != b.spawners) out.push_back("map");
    differences("town", a.town, b.town, out, kLimit);
    differences("components", a.components, b.components, out, kLimit);
    differences("achievements", a.achievements, b.achievements, out, kLimit);
    for (const auto& [id, object] : a.objects) {
        const auto it = b.objects.find(id);
        if (it == b.objects.end() || it->second.type_name != object.type_name) {
            out.push_back("object " + std::to_string(id) + " (" + std::string(object.type_name) + ")");
            continue;
        }
        differences(std::string(object.type_name) + " " + std::to_string(id), object.fields, it->second.fields, out,
                    kLimit);
    }
    if (a.objects.size() != b.objects.size()) out.push_back("object count");
    std::string text;
    for (const std::string& line : out) text += line + "\n";
    return text;
}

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
