// The tutorial's windows and scripts as the demo and the tests use them,
// written with the project's own writers: the tutorial window (a utility
// window whose dialog holds "preText", "imageTable", "postText",
// "nextButton" and "quitButton"), the arrow window ("arrow" over a hidden
// "glowGroup"), the two elements that image rows are made of, and a script
// of steps, each step a resource of its own naming its parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/ui_tutorial/tutorial.hpp"

namespace hm::datagen {

inline constexpr std::string_view kTutorialWindow = "Game\\UI\\TutorialUI.rsc:resource";
inline constexpr std::string_view kTutorialWindowDialogKey = "Dialog/TutorialUI.rsc:resource";
inline constexpr std::string_view kTutorialArrowDialog = "Dialog\\TutorialArrow.rsc:resource";
inline constexpr std::string_view kTutorialStringsKey = "Dialog\\StringTable.rsc:tutorial";
// An image row with a key's name beside a key cap, and one with an icon.
inline constexpr std::string_view kTutorialKeyElement = "Dialog\\TutorialUI.rsc:keyImage";
inline constexpr std::string_view kTutorialIconElement = "Dialog\\TutorialUI.rsc:iconImage";

// The windows, elements and the window's own texts ("next", "quit", the
// title); `texts` adds the steps' texts to the same table.
std::vector<std::pair<std::string, Resource>> tutorial_window_resources(
    std::vector<std::pair<std::string, std::string>> texts = {});

// One step: its two text keys (in the tutorial table) and its setups,
// goals and images in any order.
struct TutorialStepSource {
    std::string pre_text;
    std::string post_text;
    std::vector<formats::TutorialPart> parts;
};
// The tutorial `name` ("Folder\\Name.rsc:resource") with its steps as
// "Folder\\Name.rsc:stepN" and their parts as "Folder\\Name.rsc:stepN.M",
// shown in `window` and handing on `next_scenario` when done.
std::vector<std::pair<std::string, Resource>> tutorial_script_resources(std::string_view name,
                                                                        const std::vector<TutorialStepSource>& steps,
                                                                        std::string_view window,
                                                                        std::int32_t next_scenario);

}  // namespace hm::datagen
