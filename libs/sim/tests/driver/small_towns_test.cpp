// Small kit towns run by the simulation's own step, each showing one thing
// that a town needs to live: goods left in piles are carried into the
// storehouse by the town's laborers, a house a player places gets builders
// and is built, and the town hall keeps to the months of its waves by the
// calendar.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hm/formats/economy/placed.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/economy/site.hpp"
#include "hm/formats/economy/storage.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/nature/site_pass/site_pass.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/sim_town.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_frame.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::sim {
namespace {

using game::EntityId;

std::int32_t held(const game::Town& town, std::uint64_t inventory, std::uint64_t material) {
    std::int32_t n = 0;
    for (const game::InventoryItem& item : town.inventories.at(inventory).items)
        if (item.material == material) n += item.count;
    return n;
}

// A pile of logs some cells from a storehouse, and laborers standing
// between them. The pile is filed for pick-up as a producer files its
// output; from then on only the town's own step runs.
TEST(SmallTowns, APilesGoodsReachTheStorehouse) {
    const struct {
        const char* what;
        std::int32_t laborers;
        std::int32_t count;
        std::int32_t pile_x;
    } cases[] = {
        {"one laborer, a pile within his load", 1, 5, 12},
        {"two laborers, a pile of a full load", 2, 10, 12},
        {"one laborer, a pile on the map's last column", 1, 5, 15},
        // Ten in the hands at a time: three trips, the pile smaller after each.
        {"one laborer, a pile of two and a half loads", 1, 25, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::TownKit kit(16);
        const std::uint64_t laborer = kit.add_profession("st:laborer");
        kit.town().profession_settings.professions[laborer].job_order_hiring = true;
        testkit::install_walk_animations(kit);
        testkit::set_fixture_needs(kit);
        const std::uint64_t logs = kit.add_material("st:logs", 0x800, 1);
        const EntityId store = kit.place_storage(1, 1, 3, 3, 500);
        const std::uint64_t store_inventory = kit.town().sites.at(store).inventory;
        for (std::int32_t i = 0; i < c.laborers; ++i) kit.add_citizen(6 + i, 6, {30.0f, 0, laborer, 10});
        const EntityId pile = kit.place_pile(logs, c.count, c.pile_x, 12);
        kit.town().new_piles.push_back(pile);
        for (auto& [id, s] : kit.town().sites) s.machine.pending = -1;
        {
            game::TownContext ctx = kit.context();
            game::queue_pickup_jobs(ctx, kit.town().jobs);
            game::apply_job_queue_changes(kit.town().jobs, ctx);
        }
        SimState sim = testkit::sim_from_kit(kit);
        const testkit::GoodsBooks books = testkit::goods_books(*sim.town);
        const auto goods = testkit::goods_by_category(*sim.town);

        // Two game minutes are ample for a few trips across 16 cells.
        for (int step = 0; step < 2 * 60 * 60 && sim.town->piles.contains(pile); ++step) {
            simulation_step(sim, formats::ResourceIndex{}, 1.0f / 60.0f, production_passes());
            ASSERT_EQ(testkit::goods_by_category(*sim.town), testkit::booked_goods(goods, books, *sim.town))
                << "step " << step;
        }
        EXPECT_FALSE(sim.town->piles.contains(pile)) << "the pile was never taken away";
        // Whatever a laborer still carries is on its way in.
        for (int step = 0; step < 60 * 60 && held(*sim.town, store_inventory, logs) < c.count; ++step)
            simulation_step(sim, formats::ResourceIndex{}, 1.0f / 60.0f, production_passes());
        EXPECT_EQ(held(*sim.town, store_inventory, logs), c.count);
    }
}

namespace pc = player_command;
namespace cr = command_result;

constexpr const char* kHouse = "Template/House.rsc";

// A house as builders put it up: its ground cleared first, a workplace with
// no profession of its own (builders while it is built, no one after), two
// places where builders stand, and a home for a family. Without the
// workplace part the same house has nobody to hire and nobody to build it.
formats::ResourceIndex house_resources(bool workplace) {
    testkit::ResourceSet set;
    formats::PointList points;
    points.action_points = {{"build", -2.0f, 0, 0, 0}, {"build", 2.0f, 0, 0, 0}};
    const std::string points_key = std::string(kHouse) + ":points";
    set.put(points_key, testkit::make_point_list(points));
    constexpr std::uint32_t kFlat = 1u << 2;
    std::vector<testkit::TemplateObject> parts = {
        {"cleararea", testkit::make_description(formats::ClearAreaDescription{})},
        {"map", testkit::make_map_description({2, "xx\nxx\n", true, false, false, 0})},
        {"createplaced", testkit::make_description(formats::CreatePlacedDescription{kFlat, {}, "", 2, 2, 0, {}})},
        {"model", testkit::make_model_description(formats::ModelDescription{})},
        {"interact", testkit::make_interact_description({points_key})},
        {"workplace", testkit::make_description(formats::WorkPlaceDescription{})},
        {"build", testkit::make_description(formats::BuildDescription{{}, 3, false})},
        {"residence", testkit::make_description(formats::ResidenceDescription{1, 4, 0, 0})}};
    if (!workplace) std::erase_if(parts, [](const testkit::TemplateObject& o) { return o.kind == "workplace"; });
    testkit::put_template(set, kHouse, game::kSiteBucket, parts);
    return set.mount();
}

// The house placed as a player places it: the tool started by name, put on
// a cell, and its Place sent through the command door.
std::optional<EntityId> place_house(SimState& sim, const formats::ResourceIndex& resources) {
    const CommandResult started = apply_player_command(sim, resources, pc::StartTool{kHouse});
    const auto* tool = std::get_if<cr::PlacementToolStarted>(&started);
    if (tool == nullptr) return std::nullopt;
    PlacementTool t = tool->tool;
    placement_tool_at_cell(t, sim, *sim.terrain, std::pair{8, 8}, 0);
    const std::optional<Placement> placement = current_tool_state(t, 0);
    if (!placement) return std::nullopt;
    const CommandResult placed = apply_player_command(sim, resources, pc::Place{*placement});
    const auto* index = std::get_if<cr::Placed>(&placed);
    if (index == nullptr) return std::nullopt;
    return index->index;
}

// Two laborers and no one else; the player places a house and asks twice for
// a worker at it. A house whose template carries a workplace gets both as
// builders and stands within minutes; one without gets none and stays a
// site.
TEST(SmallTowns, APlacedHouseGetsBuildersAndIsBuilt) {
    constexpr std::int8_t kInService = 2;
    const struct {
        const char* what;
        bool workplace;
        std::size_t builders;
        bool built;
    } cases[] = {
        {"a house with a workplace part", true, 2, true},
        {"a house without one", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const formats::ResourceIndex resources = house_resources(c.workplace);
        testkit::TownKit kit(16);
        const std::uint64_t laborer = kit.add_profession("st:laborer");
        const std::uint64_t builder = kit.add_profession("st:builder");
        testkit::install_walk_animations(kit);
        testkit::set_fixture_needs(kit);
        for (std::int32_t i = 0; i < 2; ++i) kit.add_citizen(3 + i, 3, {30.0f, static_cast<std::uint8_t>(i), laborer, 10});
        // The regions that builders and their places must share.
        kit.refresh_paths();
        SimState sim = testkit::sim_from_kit(kit);

        const std::optional<EntityId> house = place_house(sim, resources);
        ASSERT_TRUE(house);
        for (int i = 0; i < 2; ++i)
            EXPECT_FALSE(std::holds_alternative<cr::Refused>(
                apply_player_command(sim, resources, pc::Town{game::command::AddWorker{*house}})));

        std::size_t most_builders = 0;
        bool built = false;
        // Half a game minute is enough for two builders; three are ample.
        for (int step = 0; step < 3 * 60 * 60 && !built; ++step) {
            simulation_step(sim, resources, 1.0f / 60.0f, production_passes());
            std::size_t builders = 0;
            for (const game::CitizenRecord& r : sim.town->agents.citizen_records)
                builders += r.workplace == house && r.profession == builder ? 1 : 0;
            most_builders = std::max(most_builders, builders);
            built = sim.town->sites.at(*house).machine.state == kInService;
        }
        EXPECT_EQ(most_builders, c.builders);
        EXPECT_EQ(built, c.built);
    }
}

constexpr std::int64_t kMonthMicros = 300'000'000;

// A kit town of two laborers and a town hall whose countdown is up, with
// waves allowed in the third and fourth months only and newcomers sent away
// from the eighth on.
struct HallTown {
    testkit::TownKit kit{16};
    EntityId hall = 0;
    HallTown() {
        const std::uint64_t laborer = kit.add_profession("st:laborer");
        testkit::install_walk_animations(kit);
        for (std::int32_t i = 0; i < 2; ++i) kit.add_citizen(6 + i, 6, {30.0f, static_cast<std::uint8_t>(i), laborer, 10});
        hall = testkit::add_counting_town_hall(kit, 2, 10, {{0.0f, -2.0f, 0.0f}},
                                               game::NewcomerDescription{.leaving_month = 7});
        game::SiteTemplate& st = kit.town().site_templates[kit.town().sites.at(hall).template_index];
        st.immigration->first_month = 2;
        st.immigration->last_month = 3;
        // The regions that a wave's spawn cell must share with the hall.
        kit.refresh_paths();
    }
};

void run_seconds(SimState& sim, int seconds) {
    for (int step = 0; step < seconds * 60; ++step)
        simulation_step(sim, formats::ResourceIndex{}, 1.0f / 60.0f, production_passes());
}

// The site pass reads the month off the calendar.
TEST(SmallTowns, ATownHallSendsForNewcomersOnlyInItsMonths) {
    const struct {
        std::int32_t month;
        bool wave;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {11, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month);
        HallTown t;
        SimState sim = testkit::sim_from_kit(t.kit);
        // Halfway into the month; ten seconds are enough for a wave to start.
        sim.calendar.time = c.month * kMonthMicros + kMonthMicros / 2;
        run_seconds(sim, 10);
        EXPECT_EQ(!sim.town->characters.nomads.empty(), c.wave);
    }
}

// A wave that came in the third month waits at the hall until the month the
// newcomers leave in; then they walk off and the hall starts over.
TEST(SmallTowns, NewcomersNobodyTakesInLeaveInTheirMonth) {
    constexpr std::int8_t kWaveWaits = 17;
    const struct {
        std::int32_t month;
        bool sent_away;
    } cases[] = {{3, false}, {6, false}, {7, true}, {11, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.month);
        HallTown t;
        SimState sim = testkit::sim_from_kit(t.kit);
        sim.calendar.time = 2 * kMonthMicros + kMonthMicros / 2;
        run_seconds(sim, 10);
        ASSERT_EQ(sim.town->sites.at(t.hall).machine.state, kWaveWaits);
        const std::size_t wave = sim.town->characters.nomads.size();
        ASSERT_GE(wave, 2u);
        sim.calendar.time = c.month * kMonthMicros + kMonthMicros / 2;
        run_seconds(sim, 10);
        EXPECT_EQ(sim.town->sites.at(t.hall).machine.state != kWaveWaits, c.sent_away);
        std::size_t leaving = 0;
        for (const auto& [id, nomad] : sim.town->characters.nomads) leaving += nomad.state >= 2 ? 1 : 0;
        // Those sent away walk back to where they came from, or are gone.
        EXPECT_EQ(leaving + (wave - sim.town->characters.nomads.size()), c.sent_away ? wave : 0u);
    }
}

}  // namespace
}  // namespace hm::sim
