// Drags in the town frame: a road dragged through the Drag command is laid
// by the town's builders.
#include <gtest/gtest.h>

#include "hm/game/roads/roads.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/drag_tools.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::sim::drag_frame_test {
namespace {

namespace pc = player_command;
namespace cr = command_result;

TEST(DragFrame, ADraggedRoadIsBuiltByBuilders) {
    testkit::TownKit kit = testkit::fixture_town(8);
    testkit::FrameTables tables;
    const std::uint64_t builder = kit.town().profession_settings.builder;
    kit.add_citizen(18, 12, {.profession = builder});
    kit.town().profession_settings.professions[builder].job_order_hiring = true;
    const std::uint64_t stone = kit.add_material("fx:stone", 0x1000, 1);
    kit.stock(kit.town().storages.front().inventory, stone, 20);

    // The drag runs on the simulation's town; the frame then runs on the
    // kit's.
    SimState sim;
    sim.town = std::move(kit.town());
    sim.terrain = kit.heights();
    DragTool road;
    road.name = "fx:road";
    road.road = RoadToolPart{.material = stone, .kind = true, .ty = 10};
    tool_map_put(sim.tools, "fx:road", road);
    const Drag drag{"fx:road", kit.cell(22, 14), kit.cell(20, 14), 0, std::nullopt, true};
    ASSERT_EQ(apply_player_command(sim, {}, pc::DragCommand{drag}), CommandResult(cr::Dragged{kDragDone}));
    ASSERT_EQ(sim.town->changes.commands.size(), 3u);
    kit.town() = std::move(*sim.town);

    const auto built = [&] {
        for (std::int32_t x = 20; x <= 22; ++x)
            if (kit.town().town_map.road_variants[static_cast<std::size_t>(kit.cell(x, 14))] != game::kRoadBuilt)
                return false;
        return true;
    };
    bool done = false;
    for (int frame = 0; frame < 12000 && !done; ++frame) {
        testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
        done = built();
    }
    ASSERT_TRUE(done);
    for (std::int32_t x = 20; x <= 22; ++x) {
        const auto i = static_cast<std::size_t>(kit.cell(x, 14));
        EXPECT_EQ(kit.town().town_map.cell_types[i], 10) << x;
        EXPECT_EQ(kit.town().town_map.road_types[i], 1) << x;
    }
}

}  // namespace
}  // namespace hm::sim::drag_frame_test
