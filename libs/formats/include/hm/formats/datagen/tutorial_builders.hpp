// Writers of tutorial objects and scenarios, in the layouts that their
// readers read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/crs_builder.hpp"
#include "hm/formats/ui_tutorial/achievement.hpp"
#include "hm/formats/ui_tutorial/tutorial.hpp"

namespace hm::datagen {

// The type name of a tutorial object (the image kinds by their sub-kind).
std::string_view tutorial_part_type_name(const formats::TutorialPart& part);
// The base block where the object has one (empty for goals, the image base
// for the derived image kinds), then the body block.
void write_tutorial_blocks(CrsBuilder& b, const formats::TutorialPart& part, std::uint32_t block_version = 0);
std::vector<std::uint8_t> make_tutorial_part(const formats::TutorialPart& part, const ResourceOptions& options = {});

// Goals and achievements: goal_type_name, write_goal_blocks, make_goal,
// write_achievement_body and make_achievement come from
// hm/formats/datagen/achievement_builders.hpp.
void write_scenario_body(CrsBuilder& b, const formats::Scenario& s);
// The achievement block, then the scenario block.
std::vector<std::uint8_t> make_scenario(const formats::Scenario& s);

// A tutorial "{folder}/Tutorial.rsc:resource" of `steps` steps, each step
// naming a camera set-up, a button goal and an image as its three parts
// ("{folder}/StepN", "{folder}/SetupN", "{folder}/GoalN", "{folder}/ImageN").
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> tutorial_resources(std::string_view folder,
                                                                                  int steps);

}  // namespace hm::datagen
