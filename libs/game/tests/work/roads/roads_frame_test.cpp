// Roads inside the kit's town frame: the player's road commands go through
// the town's pending changes, a builder of the fixture town finds the road
// job through the work host, fetches the material from the storehouse,
// builds and completes the cell; a removal built the same way and a plan
// cleared while its builder is on the way both leave the cell as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "road_cell.hpp"
#include "hm/game/work/roads/roads.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

// A road's floor: a kind of cell the citizens walk on.
constexpr std::uint8_t kRoadFloor = 10;

// The fixture town with one more builder, who has no workplace and so takes
// any builders' job; the builders take jobs by the job order.
struct RoadFrameTown {
    TownKit kit = testkit::fixture_town(8);
    FrameTables tables;
    std::uint64_t builder = kit.town().profession_settings.builder;
    CitizenIndex own_builder = kit.add_citizen(18, 12, {.profession = builder});
    std::uint64_t store_inventory = kit.town().storages.front().inventory;
    // The road material, which nothing else in the town uses.
    std::uint64_t stone = kit.add_material("fx:stone", 0x1000, 1);

    RoadFrameTown() {
        kit.town().profession_settings.professions[builder].job_order_hiring = true;
        kit.stock(store_inventory, stone, 20);
    }

    void command(Command c) { kit.town().changes.commands.push_back(std::move(c)); }
    const job::BuildRoad* road_job(std::int32_t cell) {
        const auto id = kit.town().reserved_cells.find(cell);
        if (id == kit.town().reserved_cells.end()) return nullptr;
        const auto job = kit.town().jobs.works.find(id->second);
        return job == kit.town().jobs.works.end() ? nullptr : std::get_if<job::BuildRoad>(&job->second.kind);
    }
    std::size_t road_jobs() {
        return static_cast<std::size_t>(std::count_if(kit.town().jobs.works.begin(), kit.town().jobs.works.end(),
                                                      [](const auto& e) {
                                                          return std::holds_alternative<job::BuildRoad>(e.second.kind);
                                                      }));
    }
    std::int32_t stone_reserved() {
        std::int32_t n = 0;
        for (const InventoryItem& i : kit.town().inventories.at(store_inventory).items)
            if (i.material == stone) n += i.reserved;
        return n;
    }
    std::int64_t stones() { return testkit::count_goods(kit.town())[stone]; }
    // Runs frames until `done` holds, checking after each that the goods
    // agree with the town's books; false when it never held.
    template <class Done>
    bool run_until(Done&& done, std::uint64_t max_frames) {
        const auto goods = testkit::goods_by_category(kit.town());
        const testkit::GoodsBooks books = testkit::goods_books(kit.town());
        for (std::uint64_t i = 0; i < max_frames; ++i) {
            testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
            EXPECT_EQ(testkit::goods_by_category(kit.town()), testkit::booked_goods(goods, books, kit.town()))
                << "frame " << i;
            if (done()) return true;
        }
        return false;
    }
};

TEST(RoadsFrame, ABuilderLaysARoadAndItsRemovalLeavesTheCellAsItWas) {
    RoadFrameTown t;
    const std::int32_t cell = t.kit.cell(20, 14);
    const test::RoadCell before = test::road_cell(t.kit.town(), cell);
    ASSERT_EQ(before, (test::RoadCell{2, kNoRoad, 0, 0, false}));
    const std::int64_t stone_at_start = t.stones();

    // A road of kind 3 that needs a stone.
    t.command(command::PlanRoad{cell, 3, kRoadFloor, t.stone});
    std::optional<CitizenIndex> builder;
    ASSERT_TRUE(t.run_until(
        [&] {
            if (const job::BuildRoad* j = t.road_job(cell); j != nullptr && j->builder) builder = j->builder;
            return t.kit.town().town_map.road_variants[static_cast<std::size_t>(cell)] == kRoadBuilt;
        },
        6000));
    ASSERT_TRUE(builder.has_value()) << "the road was built without a builder's claim";
    EXPECT_EQ(t.kit.town().agents.citizen_records[*builder].profession, t.builder);
    // Built: the floor is the road's, the plan's mark stays with the road,
    // the job is done and gone, the cell's look is to be redrawn, one stone
    // was used.
    EXPECT_EQ(test::road_cell(t.kit.town(), cell), (test::RoadCell{kRoadFloor, 3, kRoadBuilt, 1, false}));
    EXPECT_EQ(t.road_jobs(), 0u);
    EXPECT_EQ(t.kit.town().road_views, (std::vector<CellRect>{{20, 14, 21, 14 + 1}}));
    EXPECT_EQ(t.stones(), stone_at_start - 1);

    // A removal is a road of floor type 2 and a lower kind, built the same
    // way; it counts the mark down that the first plan counted up.
    t.command(command::PlanRoad{cell, 2, kRoadRemoval, std::nullopt});
    ASSERT_TRUE(t.run_until(
        [&] { return t.kit.town().town_map.road_types[static_cast<std::size_t>(cell)] == kNoRoad; }, 6000));
    EXPECT_EQ(test::road_cell(t.kit.town(), cell), before);
    EXPECT_EQ(t.road_jobs(), 0u);
    EXPECT_EQ(t.kit.town().road_views.size(), 1u);
    EXPECT_EQ(t.stones(), stone_at_start - 1);
}

TEST(RoadsFrame, AClearedPlanLeavesTheCellAsItWasAndLetsItsBuilderGo) {
    RoadFrameTown t;
    const std::int32_t cell = t.kit.cell(20, 16);
    const test::RoadCell before = test::road_cell(t.kit.town(), cell);
    const std::int64_t stone_at_start = t.stones();
    t.command(command::PlanRoad{cell, 3, kRoadFloor, t.stone});

    // Until a builder has claimed the job and is on its way: it reserved the
    // stone it fetches.
    std::optional<CitizenIndex> builder;
    ASSERT_TRUE(t.run_until(
        [&] {
            if (const job::BuildRoad* j = t.road_job(cell); j != nullptr && j->builder) builder = j->builder;
            return builder.has_value();
        },
        6000));
    const JobId job = t.kit.town().reserved_cells.at(cell);
    EXPECT_EQ(t.kit.town().agents.citizen_records[*builder].job, job);
    EXPECT_GT(t.stone_reserved(), 0);
    const std::uint8_t planned_mark = test::road_cell(t.kit.town(), cell).mark;
    EXPECT_EQ(planned_mark, 1);

    t.command(command::ClearRoad{cell, 0});
    ASSERT_TRUE(t.run_until([] { return true; }, 1));
    EXPECT_EQ(test::road_cell(t.kit.town(), cell), before);
    EXPECT_FALSE(t.kit.town().jobs.works.contains(job));
    // The plan was laid on a bare cell: nothing shows a road that the pending
    // changes would keep.
    EXPECT_TRUE(t.kit.town().changes.cleared_roads.empty());
    // The builder's order is cancelled with its reservation.
    EXPECT_EQ(t.stone_reserved(), 0);
    for (const auto& level : t.kit.town().agents.character_records[*builder].actions.levels)
        for (const ActionEntry& e : level)
            if (const auto* task = std::get_if<action::CompleteTask>(&e.action)) {
                EXPECT_NE(task->job, job);
            }

    // The cell stays as it was while the town goes on; no stone was used.
    ASSERT_FALSE(t.run_until([&] { return test::road_cell(t.kit.town(), cell) != before; }, 600));
    EXPECT_EQ(t.stones(), stone_at_start);
}

}  // namespace
}  // namespace hm::game
