// Roads: plans and their jobs, clearing back to the cell as it was, the road
// mark kept paired, completion, and the builder's order.
#include <gtest/gtest.h>

#include "../jobs/job_town.hpp"
#include "road_cell.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/work/roads/roads.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

using CellState = test::RoadCell;

// A cell past the end of road_marks reads as mark 0, so a state taken before marks were stored for
// the cell can equal one whose mark was counted back down to 0.
CellState state_of(const Town& town, std::int32_t cell) { return test::road_cell(town, cell); }

TEST(Roads, PlanningAndClearingRestoresTheCellExactly) {
    // The floor type decides whether a plan counts a mark: type 0 stays at 0, while 2 and 10 go to
    // 1. Clearing has to undo both cases, so each type gets a fresh town.
    for (const std::uint8_t type : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{10}}) {
        TownKit kit = TownKit::small();
        const std::int32_t cell = kit.cell(4, 4);
        set_cell_type(kit.town().town_map, cell, type);
        TownContext ctx = kit.context();
        JobRegistry& reg = kit.town().jobs;
        const CellState before = state_of(kit.town(), cell);
        plan_road(ctx, reg, cell, 3, 12, std::nullopt);
        const CellState planned = state_of(kit.town(), cell);
        EXPECT_EQ(planned.kind, 3);
        EXPECT_EQ(planned.built, kRoadPlanned);
        EXPECT_TRUE(planned.has_job);
        EXPECT_EQ(planned.mark, type > 1 ? 1 : 0);
        ASSERT_EQ(reg.works.size(), 1u);
        const Job& job = reg.works.begin()->second;
        // Besides the new floor 12, the job holds the cell's earlier road kind and floor type,
        // which the plan or its completion overwrites on the map.
        EXPECT_EQ(std::get<job::BuildRoad>(job.kind), (job::BuildRoad{std::nullopt, std::nullopt, cell, 12, kNoRoad, 0, type}));
        EXPECT_TRUE(reg.categories[12].contains(job.id));

        EXPECT_FALSE(clear_road(ctx, reg, cell));
        EXPECT_EQ(state_of(kit.town(), cell), before) << int{type};
        EXPECT_TRUE(reg.works.empty());
        // This counter is not put back by clearing: the plan adds one and the clear adds one,
        // giving 2.
        EXPECT_EQ(kit.town().town_map.road_changes, 2);
    }
}

TEST(Roads, ALowerKindReplacesAPlanAndAnEqualOneDoesNot) {
    TownKit kit = TownKit::small();
    const std::int32_t cell = kit.cell(5, 5);
    TownContext ctx = kit.context();
    JobRegistry& reg = kit.town().jobs;
    plan_road(ctx, reg, cell, 3, 12, std::nullopt);
    const JobId first = kit.town().reserved_cells.at(cell);
    // Only the floor differs here, 13 instead of 12, so keeping the first job shows that the kind
    // decides and not the floor.
    plan_road(ctx, reg, cell, 3, 13, std::nullopt);
    EXPECT_EQ(kit.town().reserved_cells.at(cell), first);
    plan_road(ctx, reg, cell, 2, 13, std::nullopt);
    const JobId second = kit.town().reserved_cells.at(cell);
    EXPECT_NE(second, first);
    EXPECT_FALSE(reg.works.contains(first));
    // The old plan was cleared first: the new job remembers the bare cell,
    // and the mark was counted once.
    EXPECT_EQ(std::get<job::BuildRoad>(reg.works.at(second).kind).old_kind, kNoRoad);
    // The mark goes 0 to 1 with the first plan, back to 0 when it is cleared, and to 1 with the
    // second; without the clear in between it would reach 2.
    EXPECT_EQ(state_of(kit.town(), cell).mark, 1);
}

TEST(Roads, CompletionAndRemovalKeepTheMarkPaired) {
    TownKit kit = TownKit::small();
    const std::int32_t cell = kit.cell(6, 6);
    TownContext ctx = kit.context();
    JobRegistry& reg = kit.town().jobs;
    plan_road(ctx, reg, cell, 3, 12, std::nullopt);
    // Completion is called directly, with no builder or order, and must still end the cell's job.
    complete_road(ctx, cell, kRoadBuilt, 12);
    EXPECT_EQ(state_of(kit.town(), cell), (CellState{12, 3, kRoadBuilt, 1, false}));
    // The rectangle's far edge is exclusive: cell (6, 6) alone is {6, 6, 7, 7}.
    EXPECT_EQ(kit.town().road_views, (std::vector<CellRect>{{6, 6, 7, 7}}));
    // Taking the road away undoes its mark.
    complete_road(ctx, cell, kRoadBuilt, kRoadRemoval);
    EXPECT_EQ(state_of(kit.town(), cell), (CellState{2, kNoRoad, 0, 0, false}));
    // Removing the road from the same cell leaves a single redraw entry.
    EXPECT_EQ(kit.town().road_views.size(), 1u);
    // A removal on a cell that never counted a plan stays at zero and the
    // cell keeps taking piles.
    complete_road(ctx, cell, kRoadBuilt, kRoadRemoval);
    // The mark is an unsigned byte, so counting down from 0 would wrap to 255.
    EXPECT_EQ(state_of(kit.town(), cell).mark, 0);
    // Clearing a cell without road or job levels it.
    set_cell_type(kit.town().town_map, cell, 10);
    EXPECT_FALSE(clear_road(ctx, reg, cell));
    EXPECT_EQ(state_of(kit.town(), cell).type, 2);
}

TEST(Roads, BuilderFetchesTheMaterialFirst) {
    TownKit kit = TownKit::small();
    const std::uint64_t stone = kit.add_material("stone", 0x20, 2);
    const EntityId store = kit.place_storage(10, 10, 2, 2);
    const std::uint64_t inv = kit.town().storages.back().inventory;
    kit.stock(inv, stone, 9);
    const CitizenIndex c = kit.add_citizen(2, 2);  // capacity 10: 5 units of size 2
    TownContext ctx = kit.context();
    Job job;
    job.id = 8;
    const Vec3 stand = kit.centre_of(4, 4);
    order_build_road(ctx, c, job, stand, kit.cell(4, 4), 12, stone, RoadSource{inv, kit.centre_of(9, 10), store});
    // The full load of 5 out of the 9 in stock is reserved when the order is given, before the
    // builder takes a step.
    EXPECT_EQ(kit.town().inventories[inv].items.front().reserved, 5);
    const auto& levels = kit.town().agents.character_records[c].actions.levels;
    std::vector<std::size_t> run_order;
    // The action levels are a stack whose last level runs first, so they are read from the back.
    // Only the variant index of each level's first entry is kept, which compares the kinds of
    // action but not their contents.
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) run_order.push_back(it->front().action.index());
    const std::vector<std::size_t> want{
        CharacterAction(std::in_place_type<std::unique_ptr<action::MoveTo>>).index(),
        CharacterAction(action::PerformWork{}).index(),
        CharacterAction(action::PickupStoredRawMaterial{}).index(),
        CharacterAction(action::PerformWork{}).index(),
        CharacterAction(action::ShowTool{}).index(),
        CharacterAction(std::in_place_type<std::unique_ptr<action::MoveTo>>).index(),
        CharacterAction(action::PerformWork{}).index(),
        CharacterAction(action::ConsumeRawMaterial{}).index(),
        CharacterAction(action::ShowTool{}).index(),
        CharacterAction(action::CompleteRoad{}).index(),
        CharacterAction(action::CompleteTask{}).index(),
    };
    EXPECT_EQ(run_order, want);
    // Counted from the front, level 1 runs next to last and level 0 last, so the road is completed
    // before the task is.
    EXPECT_EQ(std::get<action::CompleteRoad>(levels[1].front().action),
              (action::CompleteRoad{.cell = kit.cell(4, 4), .ty = 12, .built = kRoadBuilt}));
    // The 8 is the id given to the job above, carried through to the closing action.
    EXPECT_EQ(std::get<action::CompleteTask>(levels.front().front().action), (action::CompleteTask{8, 1}));
}

}  // namespace
}  // namespace hm::game
