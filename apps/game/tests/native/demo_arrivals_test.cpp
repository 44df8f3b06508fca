// Newcomers in the demo town: the start's town hall counts down, a wave of
// nomads comes in from the map's edge and waits at the hall, and the
// player's message at the hall makes them citizens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>
#include <vector>

#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/sim/driver/commands.hpp"

namespace hm::app {
namespace {

// The hall's machine: counting down, the wave waiting.
constexpr std::int8_t kWaveWaits = 17;
constexpr std::int8_t kCountingDown = 15;
constexpr std::uint64_t kStepsPerMonth = 300 * 60;

std::uint64_t living(const game::Town& town) {
    std::uint64_t n = 0;
    for (const game::CitizenBase& c : town.citizens) n += c.alive ? 1 : 0;
    return n;
}

TEST(DemoArrivals, AWaveComesInFromTheEdgeWaitsAtTheHallAndIsTakenIn) {
    const std::span<const std::uint8_t> demo = demo_package();
    auto context =
        headless_context({{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}}, std::nullopt);
    ASSERT_TRUE(context) << context.error();
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = new_town_simulation(*context->resources, params);
    ASSERT_TRUE(game) << game.error();

    const auto hall_of = [&]() -> std::optional<game::EntityId> {
        for (const auto& [id, site] : game->sim.town->sites)
            if (site.immigration) return id;
        return std::nullopt;
    };
    const std::optional<game::EntityId> hall = hall_of();
    ASSERT_TRUE(hall) << "the start puts up no town hall";

    // The first wave is due early in the third month, when the season opens.
    std::uint64_t steps = 0;
    std::size_t most_nomads = 0;
    while (game->sim.town->sites.at(*hall).machine.state != kWaveWaits && steps < 3 * kStepsPerMonth) {
        run_steps(game->sim, *context->resources, params, 600);
        steps += 600;
        most_nomads = std::max(most_nomads, game->sim.town->characters.nomads.size());
    }
    const game::Town& town = *game->sim.town;
    ASSERT_EQ(town.sites.at(*hall).machine.state, kWaveWaits) << "no wave arrived in " << steps << " steps";
    const std::size_t wave = town.sites.at(*hall).immigration->newcomers.size();
    EXPECT_GE(wave, 2u);
    EXPECT_EQ(most_nomads, wave);
    // Each came in from the map's edge (the hall's margin of 10 cells, then
    // up to 10 cells either way) and now waits by the hall.
    const float half = static_cast<float>(town.town_map.width) / 2.0f;
    for (const auto& [id, nomad] : town.characters.nomads) {
        SCOPED_TRACE(id);
        EXPECT_EQ(nomad.state, 1);
        EXPECT_EQ(nomad.town_hall, hall);
        const float from_edge = half - std::max(std::abs(nomad.from.x), std::abs(nomad.from.y));
        EXPECT_LE(from_edge, 20.5f) << nomad.from.x << ", " << nomad.from.y;
        const float from_hall = std::hypot(nomad.character.position.x - nomad.to.x, nomad.character.position.y - nomad.to.y);
        // Within the square that a waiting nomad strolls in around its point.
        EXPECT_LE(from_hall, 8.0f * std::sqrt(2.0f) + 1.0f) << nomad.character.position.x << ", " << nomad.character.position.y;
    }

    const std::uint64_t before = living(town);
    const sim::PlayerCommand take_in = sim::player_command::Town{game::command::StateMessage{*hall, 7}};
    const sim::CommandResult applied = sim::apply_player_command(game->sim, *context->resources, take_in);
    ASSERT_FALSE(std::holds_alternative<sim::command_result::Refused>(applied));
    run_steps(game->sim, *context->resources, params, 1);
    EXPECT_EQ(living(*game->sim.town), before + wave);
    EXPECT_TRUE(game->sim.town->characters.nomads.empty());
    // The hall went back to idle and, the town still allowing it, straight
    // on to counting down to the next wave.
    EXPECT_EQ(game->sim.town->sites.at(*hall).machine.state, kCountingDown);
}

}  // namespace
}  // namespace hm::app
