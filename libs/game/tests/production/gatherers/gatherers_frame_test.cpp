// Gatherers living in the test kit's town frame with the production tables:
// a forester raises saplings that grow and fells them into logs that reach
// the storehouse, a herbalist gathers only grown plants, and the goods agree
// with the town's books after every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "hm/game/production/gatherers/gatherers.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

struct GatherTown {
    TownKit kit{20};
    FrameTables tables;
    std::uint64_t laborer = kit.add_profession("gx:laborer");
    std::uint64_t gatherer = kit.add_profession("gx:gatherer");
    std::uint64_t logs = kit.add_material("gx:logs", 0x800, 1);
    std::uint64_t herbs = kit.add_material("gx:herbs", 0x800, 1);
    EntityId store = kit.place_storage(2, 2, 2, 2, 100);
    std::map<std::uint64_t, std::int64_t> goods_at_start;
    testkit::GoodsBooks books_at_start;

    GatherTown() {
        testkit::install_walk_animations(kit);
        testkit::set_fixture_needs(kit);
        kit.town().profession_settings.laborer = laborer;
        kit.town().profession_settings.professions[laborer].job_order_hiring = true;
        for (std::int32_t i = 0; i < 2; ++i) kit.add_citizen(4 + i, 6, {30.0f, 0, laborer, 10});
        goods_at_start = testkit::goods_by_category(kit.town());
        books_at_start = testkit::goods_books(kit.town());
    }
    // The pile a clearing leaves: 3 units of the material, counted as made
    // in the town's books.
    std::uint64_t pile_template(std::string key, std::uint64_t material) {
        EntityTemplate t;
        t.key = std::move(key);
        t.has_model = true;
        t.raw_material = material;
        t.raw_material_values = {1, 4};
        std::fill(t.yields.begin(), t.yields.end(), 3);
        return kit.add_template(std::move(t));
    }
    // A natural template that holds the ground of its cell and can be
    // cleared into a pile of the material; it grows by 1 in `months` (none:
    // it does not grow).
    std::uint64_t natural(std::string key, std::uint64_t material, std::optional<float> months) {
        EntityTemplate t;
        t.key = key;
        t.natural = true;
        t.has_model = true;
        t.bucket = 2;
        t.map = MapPart{"#\n", kKindFlat, true, false};
        if (months)
            t.growth_params = GrowthParams{.maximum_base = 1.5f, .growth_months = *months, .max_neighbours = 8,
                                           .max_same_neighbours = 8};
        t.nature.variants = std::vector<NaturalVariant>{{1}};
        t.clearing = ClearingDescription{.name = key, .work_time = 1.0f, .tool = 1};
        t.yield_template = pile_template(key + ":pile", material);
        return kit.add_template(std::move(t));
    }
    // A 2 × 2 lodge at (x, y) with a work radius, in service, and one worker
    // of the gatherers' trade standing below it.
    EntityId lodge(SiteTemplate st, std::int32_t x, std::int32_t y) {
        st.entity_template = kit.building("gx:lodge" + std::to_string(x), 2, 2);
        st.machine_kinds = {MachineKind::Workplace, MachineKind::Production};
        st.profession = gatherer;
        st.workers = 1;
        const EntityId e = kit.place_site(kit.add_site_template(std::move(st)), x, y);
        kit.town().sites.at(e).machine.pending = 2;  // the building is finished
        const CitizenIndex c = kit.add_citizen(x, y + 3, {30.0f, 1, gatherer, 10});
        kit.town().agents.citizen_records[c].workplace = e;
        kit.town().professions.workplaces[e] = Workplace{.profession = gatherer, .workers = {c}, .default_limit = 1};
        kit.town().professions.profession_workplaces[gatherer].push_back(e);
        return e;
    }
    std::int64_t stored(std::uint64_t material) {
        std::int64_t n = 0;
        for (const InventoryItem& i : kit.town().inventories.at(kit.town().sites.at(store).inventory).items)
            if (i.material == material) n += i.count;
        return n;
    }
    std::vector<EntityId> living(std::uint64_t t) {
        std::vector<EntityId> out;
        for (EntityId e = 0; e < kit.town().placed.size(); ++e)
            if (kit.town().placed[e].template_index == t && kit.town().placed[e].alive != 0) out.push_back(e);
        return out;
    }
    // Frames until `done` holds, the goods checked against the books after
    // each one; false when it never held.
    template <class Done>
    bool run_until(Done&& done, std::uint64_t max_frames) {
        for (std::uint64_t i = 0; i < max_frames; ++i) {
            testkit::run_town_frame(kit, tables, 1.0f / 30.0f);
            EXPECT_EQ(testkit::goods_by_category(kit.town()),
                      testkit::booked_goods(goods_at_start, books_at_start, kit.town()))
                << "frame " << tables.steps;
            if (::testing::Test::HasFailure()) return false;
            if (done()) return true;
        }
        return false;
    }
};

TEST(GatherersFrame, AForesterPlantsSaplingsAndFellsThemWhenGrown) {
    GatherTown t;
    Town& town = t.kit.town();
    // Grows by 1 in a twentieth of a month (15 s).
    const std::uint64_t tree = t.natural("gx:tree", t.logs, 0.05f);
    SiteTemplate st;
    st.has_forester = true;
    st.forester = std::pair{tree, 6u};
    st.radius = 3;
    const EntityId lodge = t.lodge(std::move(st), 12, 12);
    for (ProductionLimit& l : town.production_limits) l = {0, 1000};

    // The lodge comes into service with its forester job, plant and cut on.
    ASSERT_TRUE(t.run_until([&] { return town.sites.at(lodge).machine.state == state_id(SiteState::Working); }, 20));
    const Site& site = town.sites.at(lodge);
    ASSERT_TRUE(town.jobs.works.contains(site.job));
    EXPECT_TRUE(std::holds_alternative<job::ForesterWork>(town.jobs.works.at(site.job).kind));
    EXPECT_EQ(site.forester_plant, 1);
    EXPECT_TRUE(site.forester_cut);

    // Saplings appear within the radius and grow.
    ASSERT_TRUE(t.run_until([&] { return !t.living(tree).empty(); }, 3000));
    const EntityId sapling = t.living(tree).front();
    const PlacedEntity& p = town.placed[sapling];
    EXPECT_LE(std::abs(p.x - 13), 3);
    EXPECT_LE(std::abs(p.y - 13), 3);
    EXPECT_LT(p.growth_value, 1.0f);
    ASSERT_TRUE(t.run_until([&] { return town.placed[sapling].growth_value >= 1.0f; }, 6000));

    // Grown trees are felled, and their logs reach the storehouse.
    ASSERT_TRUE(t.run_until([&] { return t.stored(t.logs) >= 3; }, 20000));
    std::size_t felled = 0;
    for (EntityId e = 0; e < town.placed.size(); ++e)
        if (town.placed[e].template_index == tree && town.placed[e].alive == 0) ++felled;
    EXPECT_GE(felled, 1u);
    // The town after this life is kept: equal in every build.
    EXPECT_EQ(testkit::town_digest(town, t.kit.rng()), 5413227193573564644u);
}

TEST(GatherersFrame, AHerbalistGathersOnlyGrownPlants) {
    GatherTown t;
    Town& town = t.kit.town();
    // Plants that do not grow: grown ones and young ones stay as they are.
    const std::uint64_t herb = t.natural("gx:herb", t.herbs, std::nullopt);
    SiteTemplate st;
    st.has_herbalist = true;
    st.herb_templates = std::vector<std::uint64_t>{herb};
    st.herbalist_value = 6;
    st.radius = 3;
    const EntityId lodge = t.lodge(std::move(st), 12, 12);
    for (ProductionLimit& l : town.production_limits) l = {0, 1000};
    std::vector<EntityId> grown, young;
    for (std::int32_t y = 11; y <= 15; ++y)
        for (std::int32_t x = 10; x <= 15; ++x) {
            if (x >= 12 && x <= 13 && y >= 12 && y <= 13) continue;
            const EntityId e = t.kit.place(herb, x, y);
            town.town_map.occupancy[static_cast<std::size_t>(t.kit.cell(x, y))] = {};
            const bool ripe = (x + y) % 2 == 0;
            town.placed[e].growth_value = ripe ? 1.0f : 0.5f;
            (ripe ? grown : young).push_back(e);
        }
    ASSERT_TRUE(t.run_until([&] { return town.sites.at(lodge).machine.state == state_id(SiteState::Working); }, 20));
    ASSERT_TRUE(t.run_until([&] { return t.stored(t.herbs) >= 6; }, 20000));
    std::size_t gathered = 0;
    for (const EntityId e : grown) gathered += town.placed[e].alive == 0 ? 1 : 0;
    EXPECT_GE(gathered, 2u);
    for (const EntityId e : young) EXPECT_NE(town.placed[e].alive, 0) << "a young plant was gathered";
}

// A dock of radius 0 on the shore counts no water: its fishing value is 0,
// its fisher catches nothing, and no pile or not-a-number comes of it.
TEST(GatherersFrame, ARadiusZeroDockFishesNothing) {
    GatherTown t;
    Town& town = t.kit.town();
    t.kit.paint(0, 14, 19, 19, kKindShallow);
    const std::uint64_t fish = t.kit.add_material("gx:fish", 0x800, 1);
    SiteTemplate st;
    st.has_fishing = true;
    st.fishing = FishingDescription{.radius = 0, .fish_template = t.pile_template("gx:pile:fish", fish),
                                    .water_kinds = 1u << kKindShallow, .category = 6};
    const EntityId dock = t.lodge(std::move(st), 8, 12);
    town.templates[town.placed[dock].template_index].use_points = {{0.0f, 1.0f, 0.0f}};
    town.templates[town.placed[dock].template_index].create_points = {{0.0f, -1.0f, 0.0f}};
    for (ProductionLimit& l : town.production_limits) l = {0, 1000};
    const std::size_t piles = town.piles.size();
    ASSERT_TRUE(t.run_until([&] { return town.sites.at(dock).machine.state == state_id(SiteState::Working); }, 20));
    EXPECT_EQ(town.sites.at(dock).fishing_value, 0.0f);
    t.run_until([] { return false; }, 3000);
    EXPECT_FALSE(::testing::Test::HasFailure());
    EXPECT_EQ(town.sites.at(dock).fishing_value, 0.0f);
    EXPECT_EQ(town.piles.size(), piles);
    EXPECT_EQ(testkit::count_goods(town)[fish], 0);
    for (const CharacterRecord& ch : town.agents.character_records)
        for (const auto& level : ch.actions.levels)
            for (const ActionEntry& e : level)
                if (const auto* create = std::get_if<action::CreateRawMaterial>(&e.action)) {
                    EXPECT_FALSE(std::isnan(create->factor));
                }
}

}  // namespace
}  // namespace hm::game
