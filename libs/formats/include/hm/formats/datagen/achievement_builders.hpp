// Writers of goals and achievements: each writes the record in the layout
// that its reader reads. The demo data's achievement list and the tests'
// fixtures are made with them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/ui_tutorial/achievement.hpp"
#include "hm/formats/ui_tutorial/goal.hpp"

namespace hm::datagen {

// The resource type of a goal of this kind ("TimeGoal", ...).
std::string_view goal_type_name(const formats::GoalKind& kind);
// The text block, then the kind's block.
void write_goal_blocks(CrsBuilder& b, const formats::Goal& g);
std::vector<std::uint8_t> make_goal(const formats::Goal& g);

void write_achievement_body(CrsBuilder& b, const formats::Achievement& a);
std::vector<std::uint8_t> make_achievement(const formats::Achievement& a);

}  // namespace hm::datagen
