// A crop field's season, an orchard's planting and picking, and a fishing
// dock switched on and off, each inside the test kit's town frame with the
// production tables and real workers.
//
// The kit's frame runs in January at temperature 0, so the season's start
// and the orchard's summer are set by the test.
#include <gtest/gtest.h>

#include <algorithm>

#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/production/crops/crops.hpp"
#include "hm/game/production/crops/seasons.hpp"
#include "hm/game/production/fishing/fishing.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

struct FarmTown {
    TownKit kit = testkit::fixture_town(8);
    FrameTables tables;
    std::uint64_t farmer = kit.add_profession("fx:farmer");
    std::vector<CitizenIndex> farmers;

    // A building of w × h open cells (the building holds the ground, nothing
    // stands on it) with its workplace and two farmers, its machine idle in
    // state 2.
    EntityId place_farm(SiteTemplate st, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
        std::string open;
        for (std::int32_t r = 0; r < h; ++r) open += std::string(static_cast<std::size_t>(w), '.') + '\n';
        st.entity_template = kit.building("fx:farm" + std::to_string(x), w, h, open);
        st.profession = farmer;
        st.workers = 2;
        const EntityId e = kit.place_site(kit.add_site_template(std::move(st)), x, y);
        for (std::int32_t j = 0; j < h; ++j)
            for (std::int32_t i = 0; i < w; ++i)
                kit.town().town_map.ground_cells[static_cast<std::size_t>(kit.cell(x + i, y + j))] = {1, e};
        Workplace wp;
        wp.profession = farmer;
        wp.default_limit = 2;
        for (std::int32_t i = 0; i < 2; ++i) {
            const CitizenIndex c = kit.add_citizen(x + i, y + h + 1, {30.0f, static_cast<std::uint8_t>(i), farmer, 10});
            kit.town().agents.citizen_records[c].workplace = e;
            wp.workers.push_back(c);
            farmers.push_back(c);
        }
        kit.town().professions.workplaces[e] = wp;
        kit.town().professions.profession_workplaces[farmer].push_back(e);
        put_in_state(e, 2);
        return e;
    }
    void put_in_state(EntityId e, std::int8_t state) { kit.put_in_state(e, state); }
    std::uint64_t pile_template(std::string key, std::uint64_t material) {
        EntityTemplate t;
        t.key = std::move(key);
        t.has_model = true;
        t.raw_material = material;
        t.raw_material_values = {4, 4};
        t.yields = {};
        t.yields[0] = t.yields[1] = 3;
        return kit.add_template(std::move(t));
    }
    std::int64_t stored(std::uint64_t material) {
        std::int64_t n = 0;
        for (const StorageListEntry& s : kit.town().storages)
            for (const InventoryItem& i : kit.town().inventories.at(s.inventory).items)
                if (i.material == material) n += i.count;
        return n;
    }
    // Runs frames until `done` holds (checked after each); false when it
    // never held.
    template <class Done>
    bool run_until(Done&& done, std::uint64_t max_frames, std::vector<std::int8_t>* states = nullptr,
                   EntityId watched = 0) {
        for (std::uint64_t i = 0; i < max_frames; ++i) {
            testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
            if (states != nullptr) {
                const std::int8_t s = kit.town().sites.at(watched).machine.state;
                if (states->empty() || states->back() != s) states->push_back(s);
            }
            if (done()) return true;
        }
        return false;
    }
};

TEST(CropsFrame, ACropFieldGoesThroughItsSeason) {
    FarmTown t;
    Town& town = t.kit.town();
    const std::uint64_t grain = t.kit.add_material("fx:grain", 0x20, 1);
    const std::uint64_t seed = t.kit.add_material("fx:seed", 0x20, 1);
    town.raw_materials[seed].mark_period = 2;
    EntityTemplate seeds;
    seeds.key = "fx:wheat-seed";
    seeds.natural = true;
    seeds.raw_material = seed;
    const std::uint64_t seed_tmpl = t.kit.add_template(std::move(seeds));
    EntityTemplate wheat;
    wheat.key = "fx:wheat";
    wheat.natural = true;
    wheat.has_model = true;
    wheat.growth_params = GrowthParams{.growth_months = 1.0f, .soil_effect = 0.1f};
    // A planted plant holds its cell.
    wheat.map = MapPart{"#\n", kKindFlat, true, false};
    wheat.clearing = ClearingDescription{.name = "cut", .work_time = 2.0f, .tool = 1};
    wheat.yield_template = t.pile_template("fx:pile:grain", grain);
    wheat.natural_template = seed_tmpl;
    const std::uint64_t crop = t.kit.add_template(std::move(wheat));

    SiteTemplate st;
    st.machine_kinds = {MachineKind::ClearArea, MachineKind::Workplace, MachineKind::CropField};
    st.has_crop_field = true;
    st.crop = CropDescription{.tend_fraction = 1.0f, .limit_category = 2};
    const EntityId field = t.place_farm(st, 2, 10, 3, 2);
    CropFieldPart& part = *town.sites.at(field).crop_field;
    part.crop = crop;
    part.flag_48 = 1;

    // Warm in month 1: planting starts.
    {
        TownContext warm = t.kit.context({.temperature = 40.0f, .time_in_year = 310.0f, .year = 1});
        crop_field_check_season(warm, field);
    }
    std::vector<std::int8_t> states;
    const auto cells = [&] { return town.sites.at(field).crop_field->cells; };
    // Planted: every cell has its plant.
    ASSERT_TRUE(t.run_until(
        [&] {
            const auto c = cells();
            return !c.empty() && std::all_of(c.begin(), c.end(), [](const CropFieldCell& x) { return x.plant; });
        },
        20000, &states, field));
    EXPECT_EQ(states.front(), 9);
    // The marks of period 2 over six cells: three marked, shuffled.
    std::int32_t marks = 0;
    for (const CropFieldCell& c : cells()) marks += c.mark;
    EXPECT_EQ(marks, 3);
    for (const CropFieldCell& c : cells()) EXPECT_EQ(town.natural_marks.at(*c.plant), c.mark);

    // Tended until ripe, then harvested: every cell emptied, and the grain
    // carried to the storehouse.
    ASSERT_TRUE(t.run_until(
        [&] {
            const auto c = cells();
            return std::all_of(c.begin(), c.end(), [](const CropFieldCell& x) { return x.state == kCellEmptied; });
        },
        20000, &states, field));
    // Three grain a plant: every plant was tended to full growth before it
    // was cut.
    ASSERT_TRUE(t.run_until([&] { return t.stored(grain) == 6 * 3; }, 40000, &states, field));
    // Planting, growing (tended by the farmers), harvest, then re-cleared
    // and idle again for the next season; the cut plants are gone from the
    // world and from their cells.
    EXPECT_EQ(states, (std::vector<std::int8_t>{9, 10, 11, 2}));
    for (const CropFieldCell& c : cells()) {
        EXPECT_EQ(c.plant, std::nullopt);
        EXPECT_EQ(town.town_map.ground_cells[static_cast<std::size_t>(c.cell)].set, 0u) << c.cell;
    }
    for (EntityId e = 0; e < town.placed.size(); ++e)
        if (town.placed[e].template_index == crop) {
            EXPECT_EQ(town.placed[e].alive, 0) << e;
        }
    EXPECT_EQ(town.jobs.works.count(town.sites.at(field).job), 0u);
    // The next warm season lays the field out again.
    {
        TownContext warm = t.kit.context({.temperature = 40.0f, .time_in_year = 310.0f, .year = 2});
        crop_field_check_season(warm, field);
    }
    ASSERT_TRUE(t.run_until([&] { return town.sites.at(field).machine.state == state_id(SiteState::LayingOut); }, 600, &states, field));
    EXPECT_EQ(states, (std::vector<std::int8_t>{9, 10, 11, 2, 9}));
}

TEST(CropsFrame, AnOrchardIsPlantedAndPicked) {
    FarmTown t;
    Town& town = t.kit.town();
    const std::uint64_t apples = t.kit.add_material("fx:apples", 0x20, 1);
    const std::uint64_t fruit = t.pile_template("fx:pile:apples", apples);
    EntityTemplate tree;
    tree.key = "fx:apple-tree";
    tree.natural = true;
    tree.has_model = true;
    tree.fruit = FruitParams{.fruit_template = fruit, .fruit_months = 1.0f, .best_temperature = 0.0f,
                             .temperature_range = 100.0f};
    tree.clearing = ClearingDescription{.name = "cut", .work_time = 2.0f};
    tree.growth_params = GrowthParams{.growth_months = 1.0f};
    tree.map = MapPart{"#\n", kKindFlat, true, false};
    const std::uint64_t tree_tmpl = t.kit.add_template(std::move(tree));

    SiteTemplate st;
    st.machine_kinds = {MachineKind::Workplace, MachineKind::Orchard};
    st.has_orchard = true;
    st.orchard = OrchardDescription{.column_spacing = 2, .row_spacing = 2, .tend_fraction = 0.5f};
    const EntityId orchard = t.place_farm(st, 2, 10, 4, 3);
    OrchardPart& part = *town.sites.at(orchard).orchard;
    part.tree = tree_tmpl;
    part.flag_48 = 1;
    // Last harvested in an earlier year (the kit's frame is in year 0).
    part.value_4c = 7;

    std::vector<std::int8_t> states;
    const auto trees = [&] { return town.sites.at(orchard).orchard->trees; };
    // The workers plant all four trees (two columns, two rows) and the
    // orchard grows.
    ASSERT_TRUE(t.run_until([&] { return town.sites.at(orchard).machine.state == state_id(SiteState::Growing); }, 20000, &states, orchard));
    ASSERT_EQ(trees().size(), 4u);
    for (const OrchardTree& tr : trees()) {
        EXPECT_EQ(tr.state, kCellPlanted);
        ASSERT_TRUE(tr.tree);
        EXPECT_EQ(town.placed[*tr.tree].template_index, tree_tmpl);
    }
    EXPECT_EQ(states, (std::vector<std::int8_t>{9, 10}));

    // A summer of tending ripened the fruit; the pickers pick every tree and
    // the fruit of the even trees reaches the storehouse.
    for (const OrchardTree& tr : trees()) town.tree_fruit[*tr.tree].ripeness = 1.0f;
    ASSERT_TRUE(t.run_until([&] { return town.sites.at(orchard).machine.state == state_id(SiteState::Harvesting); }, 200, &states, orchard));
    ASSERT_TRUE(t.run_until([&] { return t.stored(apples) == 2 * 4; }, 40000, &states, orchard));
    ASSERT_TRUE(t.run_until([&] { return town.sites.at(orchard).machine.state == state_id(SiteState::Growing); }, 6000, &states, orchard));
    for (const OrchardTree& tr : trees()) {
        EXPECT_TRUE(town.tree_fruit.at(*tr.tree).picked);
        EXPECT_EQ(town.tree_fruit.at(*tr.tree).ripeness, 0.0f);
    }
    // Harvested this year (the frame's year 0): back to growing.
    EXPECT_EQ(town.sites.at(orchard).orchard->value_4c, 0u);
    EXPECT_EQ(states, (std::vector<std::int8_t>{9, 10, 11, 10}));
}

TEST(CropsFrame, AFishingDockWorksAndIdlesThroughItsProductionStates) {
    FarmTown t;
    Town& town = t.kit.town();
    t.kit.paint(0, 12, 7, 15, kKindShallow);
    const std::uint64_t fish = t.kit.add_material("fx:fish", 0x20, 1);
    SiteTemplate st;
    st.machine_kinds = {MachineKind::Workplace, MachineKind::Production};
    st.has_fishing = true;
    st.fishing = FishingDescription{.radius = 2, .fish_template = t.pile_template("fx:pile:fish", fish),
                                    .water_kinds = 1u << kKindShallow};
    st.entity_template = t.kit.building("fx:dock", 2, 2);
    t.kit.town().templates[st.entity_template].use_points = {{0.0f, 1.0f, 0.0f}};
    t.kit.town().templates[st.entity_template].create_points = {{0.0f, -1.0f, 0.0f}};
    const EntityId dock = t.kit.place_site(t.kit.add_site_template(std::move(st)), 2, 10);
    town.sites.at(dock).machine.pending = 2;  // the building is finished
    town.professions.workplaces[dock] = Workplace{.profession = t.farmer, .default_limit = 1};
    const std::int32_t centre = t.kit.cell(3, 11);
    const auto coverage = [&] { return town.town_map.area_counters[static_cast<std::size_t>(centre)][8]; };

    // In service (code 18) the dock starts work (19, 20): its fishing job,
    // its coverage on the water and its fishing value (22).
    ASSERT_TRUE(t.run_until([&] { return town.sites.at(dock).machine.state == state_id(SiteState::Working); }, 10));
    const Site& site = town.sites.at(dock);
    ASSERT_TRUE(town.jobs.works.contains(site.job));
    EXPECT_TRUE(std::holds_alternative<job::FishingWork>(town.jobs.works.at(site.job).kind));
    EXPECT_EQ(site.fishing_marker, 1);
    EXPECT_EQ(coverage(), 1);
    EXPECT_EQ(town.town_map.area_totals[8], 1);
    // Radius 2 round (3, 11), offsets -2 .. 1: 11 cells, of them row 12
    // (columns 2 .. 4) is water.
    EXPECT_FLOAT_EQ(site.fishing_value, 3.0f / (11.0f * 0.5f));
    t.run_until([] { return false; }, 5);

    // The player stops it (14, code 21): no job, no coverage, no hiring.
    TownContext ctx = t.kit.context();
    toggle_production(ctx, town.jobs, dock);
    EXPECT_EQ(site.machine.state, 14);
    EXPECT_FALSE(town.jobs.works.contains(site.job));
    EXPECT_EQ(site.fishing_marker, 0);
    EXPECT_EQ(coverage(), 0);
    EXPECT_FALSE(town.professions.workplaces.at(dock).enabled);
    t.run_until([] { return false; }, 5);
    EXPECT_EQ(site.machine.state, 14);

    // And starts it again: the coverage goes on once more, not twice.
    TownContext again = t.kit.context();
    toggle_production(again, town.jobs, dock);
    EXPECT_EQ(site.machine.state, 13);
    EXPECT_TRUE(town.jobs.works.contains(site.job));
    t.run_until([] { return false; }, 5);
    EXPECT_EQ(coverage(), 1);
    EXPECT_EQ(town.town_map.area_totals[8], 1);
}

}  // namespace
}  // namespace hm::game
