// The follow window's dialog, written with the project's own writers: the
// demo data set and the tests' packages are made with it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::datagen {

inline constexpr std::string_view kFollowDialogKey = "Dialog/Follow.rsc:resource";
inline constexpr std::string_view kFollowStringsKey = "Dialog\\StringTable.rsc:follow";
inline constexpr std::string_view kCitizenActionsKey = "Dialog\\StringTable.rsc:citizenActions";

// The citizen action texts, in action-index order.
std::vector<std::pair<std::string, std::string>> citizen_action_texts();

// "Dialog/Follow.rsc": a centred column of the text "textFollow" ("Following
// @0, @1"), the text "textAction" and the button "buttonClose" with its
// label; the string tables "follow" and "citizenActions".
std::vector<std::pair<std::string, Resource>> follow_dialog_resources();

UiPackageBuilder& add_follow_dialog(UiPackageBuilder& b);
void put_demo_follow_dialog(ResourceSet& set);

}  // namespace hm::datagen
