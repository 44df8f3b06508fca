// The room of ended levels and walks: what comes back out is as good as new.
#include <gtest/gtest.h>

#include "hm/game/layout/town/level_room.hpp"
#include "hm/path/pathfind/cell_room.hpp"

namespace hm::game {
namespace {

// A walk given back with every value set, its path and a found path waiting
// to be taken up: the next record equals a new one, with the path's room.
TEST(LevelRoom, AWalkFromTheRoomIsANewWalkWithItsPathRoom) {
    auto walk = new_move_record();
    walk->walk_clip = 3;
    walk->stand_clip = 4;
    walk->path = {1, 2, 3, 4, 5, 6, 7, 8};
    walk->path_index = 2;
    walk->target = Vec3{1.0f, 2.0f, 3.0f};
    walk->flags = 9;
    walk->cost_mode = 2;
    walk->speed_factor = 0.5f;
    walk->following = true;
    walk->pending_path = std::optional<std::vector<std::int32_t>>(std::vector<std::int32_t>{5, 6});
    walk->waiting = true;
    const std::int32_t* room = walk->path.data();
    std::vector<ActionEntry> level;
    level.push_back(ActionEntry{std::move(walk), true});
    give_back_action_level(std::move(level));

    const auto again = new_move_record();
    EXPECT_EQ(*again, action::MoveTo{});
    EXPECT_GE(again->path.capacity(), 8u);
    EXPECT_EQ(again->path.data(), room);
    // The waiting path went to the path room.
    const std::vector<std::int32_t> cells = path::take_path_cells();
    EXPECT_TRUE(cells.empty());
    EXPECT_GE(cells.capacity(), 2u);
}

// A walk whose path grew past a walk's longest is freed, not kept.
TEST(LevelRoom, AWalkWithAnOversizedPathIsNotKept) {
    auto walk = new_move_record();
    walk->path.resize(action::kMaxMovePath + 1);
    std::vector<ActionEntry> level;
    level.push_back(ActionEntry{std::move(walk), false});
    give_back_action_level(std::move(level));
    EXPECT_LE(new_move_record()->path.capacity(), action::kMaxMovePath);
}

// Past the records the room keeps, new ones come too with the room of a
// walk's longest path, so that taking up its first path does not keep the
// found list and leave the path room one list short.
TEST(LevelRoom, EveryWalkRecordHasRoomForTheLongestPath) {
    std::vector<std::unique_ptr<action::MoveTo>> held;
    for (int i = 0; i < 4097; ++i) {
        held.push_back(new_move_record());
        ASSERT_GE(held.back()->path.capacity(), action::kMaxMovePath);
    }
}

// The goods lists of ended consume and pick-up actions go to the item room,
// from which the next action's list comes empty with their room.
TEST(LevelRoom, EndedGoodsListsComeBackEmptyWithTheirRoom) {
    std::vector<ActionEntry> level;
    level.push_back(ActionEntry{action::ConsumeRawMaterial{.inventory = 2, .items = {{1, 2}, {3, 4}}}, true});
    level.push_back(ActionEntry{action::PickupStoredRawMaterial{.storage = 1, .items = {{5, 6}}}, false});
    const MaterialCount* rooms[] = {std::get<action::ConsumeRawMaterial>(level[0].action).items.data(),
                                    std::get<action::PickupStoredRawMaterial>(level[1].action).items.data()};
    give_back_action_level(std::move(level));
    for (int i = 0; i < 2; ++i) {
        const std::vector<MaterialCount> items = take_item_list();
        EXPECT_TRUE(items.empty());
        EXPECT_TRUE(items.data() == rooms[0] || items.data() == rooms[1]);
    }
}

}  // namespace
}  // namespace hm::game
