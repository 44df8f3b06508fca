// The demo town with a player: buildings placed with the placement tool and
// workers hired, all through the one door for player commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "demo_resources.hpp"

namespace hm::app {
namespace {

namespace pc = sim::player_command;
namespace cr = sim::command_result;

// A game year of steps.
constexpr std::uint64_t kPlayerYearSteps = 12 * 18'000;
constexpr std::uint64_t kLogs = 0;

// Places `name` as a player does: the placement tool is started, a free spot
// near the town's start is searched for, and the tool's Place goes through
// the command door. The new building's entity id, or none.
std::optional<game::EntityId> place(sim::SimState& s, const formats::ResourceIndex& resources, const char* name) {
    const sim::CommandResult started = sim::apply_player_command(s, resources, pc::StartTool{name});
    const auto* tool = std::get_if<cr::PlacementToolStarted>(&started);
    if (tool == nullptr) return std::nullopt;
    sim::PlacementTool t = tool->tool;
    const auto [x, y] = s.town->start_cell;
    const sim::PlacementSearch spot = sim::placement_search(t, s, *s.terrain, x, y, false);
    if (!spot.found) return std::nullopt;
    sim::placement_tool_at_cell(t, s, *s.terrain, std::pair{spot.x, spot.y}, 0);
    const std::optional<sim::Placement> placement = sim::current_tool_state(t, 0);
    if (!placement) return std::nullopt;
    const sim::CommandResult placed = sim::apply_player_command(s, resources, pc::Place{*placement});
    const auto* index = std::get_if<cr::Placed>(&placed);
    if (index == nullptr) return std::nullopt;
    return index->index;
}

void hire(sim::SimState& s, const formats::ResourceIndex& resources, game::EntityId building) {
    const sim::CommandResult r =
        sim::apply_player_command(s, resources, pc::Town{game::command::AddWorker{building}});
    EXPECT_FALSE(std::holds_alternative<cr::Refused>(r));
}

std::int64_t stored_goods(const game::Town& town, std::uint64_t material) {
    std::int64_t n = 0;
    for (const game::StorageListEntry& st : town.storages)
        for (const game::InventoryItem& item : town.inventories.at(st.inventory).items)
            n += item.material == material ? item.count : 0;
    return n;
}

bool lived_in(const game::Town& town, game::EntityId house) {
    const auto home = town.building_records.find(house);
    if (home == town.building_records.end()) return false;
    for (const auto& family : home->second.families)
        if (!family.empty()) return true;
    return false;
}

bool in_service(std::int8_t state) { return state == 2 || state == 13 || state == 14; }

// A house and a woodcutter's hut placed, two builders hired for each, and a
// woodcutter once the hut stands: within a game year the house is built and
// a family lives in it, and logs the woodcutter cut reach the storehouse.
TEST(DemoTown, APlayersHouseIsBuiltAndLivedInAndLogsReachTheStorehouse) {
    const formats::ResourceIndex resources = test_support::demo_resources();
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = new_town_simulation(resources, params);
    ASSERT_TRUE(game) << game.error();
    sim::SimState& s = game->sim;

    const std::optional<game::EntityId> house = place(s, resources, "Template\\House.rsc");
    ASSERT_TRUE(house);
    const std::optional<game::EntityId> hut = place(s, resources, "Template\\WoodcuttersHut.rsc");
    ASSERT_TRUE(hut);
    ASSERT_TRUE(s.town->sites.contains(*house));
    ASSERT_TRUE(s.town->sites.contains(*hut));
    for (const game::EntityId b : {*house, *house, *hut, *hut}) hire(s, resources, b);

    bool woodcutter_hired = false;
    bool house_built = false;
    std::int64_t logs_before = 0;
    std::int64_t most_logs = 0;
    for (std::uint64_t done = 0; done < kPlayerYearSteps; done += 100) {
        run_steps(s, resources, params, 100);
        const std::int8_t hut_state = s.town->sites.at(*hut).machine.state;
        if (!woodcutter_hired && in_service(hut_state)) {
            hire(s, resources, *hut);
            woodcutter_hired = true;
            logs_before = stored_goods(*s.town, kLogs);
        }
        house_built = house_built || in_service(s.town->sites.at(*house).machine.state);
        if (woodcutter_hired) most_logs = std::max(most_logs, stored_goods(*s.town, kLogs));
        // Everything looked for has happened: the rest of the year adds nothing.
        if (house_built && most_logs > logs_before && lived_in(*s.town, *house)) break;
    }
    EXPECT_TRUE(house_built);
    const auto home = s.town->building_records.find(*house);
    ASSERT_NE(home, s.town->building_records.end());
    std::size_t residents = 0;
    for (const auto& family : home->second.families) residents += family.size();
    EXPECT_GT(residents, 0u);
    ASSERT_TRUE(woodcutter_hired);
    EXPECT_GT(most_logs, logs_before);
}

// Every new-game seed from 0 to 299 on the demo data settles a town, or is
// refused before the game starts (the new-game dialog's refusal) because its
// map has no flat ground for the start area: never a game on bare ground.
// The seeds players met as empty games are among the refused ones.
TEST(DemoNewGames, EverySeedGivesATownOrTheDialogsRefusal) {
    const formats::ResourceIndex resources = test_support::demo_resources();
    sim::NewGameParams params = sim::new_game_params_default();
    std::vector<std::uint32_t> refused;
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        params.seed = seed;
        auto settled = settle_new_game(resources, params);
        if (!settled) {
            EXPECT_TRUE(settled.error().another_seed_may_settle) << seed << ": " << settled.error().reason;
            EXPECT_NE(settled.error().reason.find("no flat start area"), std::string::npos) << settled.error().reason;
            refused.push_back(seed);
            continue;
        }
        auto game = new_town_simulation(resources, params, std::move(*settled));
        ASSERT_TRUE(game) << seed << ": " << game.error();
        EXPECT_FALSE(game->sim.town->citizens.empty()) << seed;
    }
    for (const std::uint32_t seed : {102u, 106u, 126u, 158u})
        EXPECT_NE(std::find(refused.begin(), refused.end(), seed), refused.end()) << seed;
    EXPECT_LT(refused.size(), 60u);
}

}  // namespace
}  // namespace hm::app
