// The step's statistics in a running new town: the stock table against the
// storages, the shortage warnings' cooldown, the history's rhythm and an
// achievement completing once (and never with a mod mounted).
#include <gtest/gtest.h>

#include <array>

#include "hm/game/work/stock/stock.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/model/town_state.hpp"
#include "hm/testkit/new_game_builders.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_frame.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::sim {
namespace {

constexpr float kStatsDt = 1.0f / 60.0f;

class StatsText final : public TextLookup {
public:
    std::string text(std::optional<std::string_view>, std::string_view key) override { return std::string(key); }
    TextAt text_at(std::string_view, std::int32_t) override { return {}; }
};

// The new town of the kit's package with one achievement in the data: a town
// of at least one citizen.
struct StatsGame {
    SimState sim = new_sim_state(290);
    formats::ResourceIndex resources;
    StatsText text;
    explicit StatsGame(bool mod = false) {
        testkit::ResourceSet set;
        testkit::put_new_game(set, 64);
        set.put("Game/Goal/Settled.rsc", testkit::make_goal({std::nullopt, "settled", formats::PopulationGoal{1}}));
        formats::Achievement a;
        a.title = "First Settlers";
        a.goals = {"Game/Goal/Settled.rsc:resource"};
        set.put("Game/Achievement/Settlers.rsc", testkit::make_achievement(a));
        set.put(kAchievementListKey, testkit::make_external_list({"Game/Achievement/Settlers.rsc:resource"}));
        resources = set.mount();
        if (mod) resources.requested_mods = 1;
        const auto map = map_generate(resources, new_game_params_default());
        EXPECT_TRUE(map);
        set_map(sim, *map);
        auto town = assemble_new_town(resources, testkit::kNewGameStartCondition, map->size / 2, *sim.terrain,
                                      sim.rng, sim.scheduler);
        EXPECT_TRUE(town);
        testkit::install_walking_clips(*town);
        set_town(sim, std::move(*town));
        achievements_start(sim, resources, false);
    }
    void iterate() { simulation_iterate(sim, resources, text, new_game_params_default(), 1, kStatsDt, false); }
    std::size_t events_of(std::int32_t kind) const {
        std::size_t n = 0;
        for (const game::TownEvent& e : sim.event_log.entries) n += e.kind == kind ? 1 : 0;
        return n;
    }
};

// The stock of every category, counted over the storages' inventories.
std::array<std::int32_t, game::kMaterialCategories> stock_hand_count(const game::Town& town) {
    std::array<std::int32_t, game::kMaterialCategories> out{};
    for (const game::StorageListEntry& s : town.storages)
        for (const game::InventoryItem& item : town.inventories.at(s.inventory).items)
            if (const auto c = game::stock_category_of_flags(town.raw_materials.at(item.material).flags))
                out[*c] += item.count;
    return out;
}

TEST(StatisticsStep, TwentyThousandStepsOfANewTown) {
    StatsGame g;
    game::Town& town = *g.sim.town;
    ASSERT_FALSE(town.storages.empty());
    // A good of category 2 that no rule uses: the test fills and empties it.
    town.raw_materials.push_back({"Template\\Tools.rsc", 0x1000, 1});
    const std::uint64_t tools = town.raw_materials.size() - 1;
    const std::uint64_t store = town.storages.front().inventory;
    town.inventories[store].items.push_back({tools, 0, 0});
    const std::size_t slot = town.inventories[store].items.size() - 1;
    const auto set_tools = [&](std::int32_t n) { g.sim.town->inventories[store].items[slot].count = n; };
    std::vector<std::uint64_t> shortage_steps, sample_steps;
    std::size_t samples = 0;
    for (std::uint64_t step = 1; step <= 20'000; ++step) {
        // Full at steps 100, 700 and 8'000; empty five steps later: the
        // second emptying comes 10 s after the first warning, the third after
        // its 120 s.
        if (step == 100 || step == 700 || step == 8'000) set_tools(50);
        if (step == 105 || step == 705 || step == 8'005) set_tools(0);
        const std::size_t before = g.events_of(19);
        g.iterate();
        if (g.events_of(19) != before) shortage_steps.push_back(step);
        if (g.sim.history.series[0].size() != samples) {
            samples = g.sim.history.series[0].size();
            sample_steps.push_back(step);
        }
        if (step % 1'000 == 0) {
            ASSERT_EQ(g.sim.stock.count, stock_hand_count(*g.sim.town)) << "step " << step;
        }
    }
    EXPECT_EQ(shortage_steps, (std::vector<std::uint64_t>{105, 8'005}));
    // A sample every 75 s of 16,666 us steps, from the first step of a new
    // state on.
    ASSERT_GE(sample_steps.size(), 3u);
    EXPECT_EQ(std::vector<std::uint64_t>(sample_steps.begin(), sample_steps.begin() + 3),
              (std::vector<std::uint64_t>{1, 4'502, 9'003}));
    EXPECT_EQ(sample_steps.size(), 5u);
    // The achievement completed once, with its notice.
    EXPECT_EQ(g.sim.achievement_tracker.unlocked_before, (std::vector<std::uint8_t>{1}));
    ASSERT_EQ(g.events_of(25), 1u);
    for (const game::TownEvent& e : g.sim.event_log.entries)
        if (e.kind == 25) {
            EXPECT_EQ(e.color, 0xFFEA7517u);
            EXPECT_EQ(e.texts[0], "First Settlers");
        }
}

TEST(StatisticsStep, NoAchievementWithAModMounted) {
    StatsGame g(true);
    for (int i = 0; i < 100; ++i) g.iterate();
    EXPECT_EQ(g.events_of(25), 0u);
    EXPECT_EQ(g.sim.achievement_tracker.unlocked_before, (std::vector<std::uint8_t>{0}));
}

TEST(StatisticsStep, SeveralPlayersHaveNoAchievements) {
    StatsGame g;
    achievements_start(g.sim, g.resources, true);
    for (int i = 0; i < 10; ++i) g.iterate();
    EXPECT_TRUE(g.sim.achievement_definitions.empty());
    EXPECT_EQ(g.events_of(25), 0u);
}

}  // namespace
}  // namespace hm::sim
