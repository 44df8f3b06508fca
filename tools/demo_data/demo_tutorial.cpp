// The demo's tutorial: five steps through the camera, the speed, a house's
// window and the town's counts, in the tutorial window with its arrow. When
// it is done it hands on the first entry of the scenario list.
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/tutorial_window_builders.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

namespace {

using namespace hm::formats;

constexpr std::uint32_t kForwardAction = 11;  // the input action that moves the camera forward
const std::string kToolbarFile = "Game\\Toolbar\\Toolbar.rsc:";
const std::string kNext = "DialogInstance:TutorialUI:nextButton";
const std::string kQuit = "DialogInstance:TutorialUI:quitButton";

TutorialSetupDialog dialog_setup(std::vector<std::string> enabled, std::string target, std::uint32_t direction) {
    TutorialSetupDialog d;
    d.input_controls = std::move(enabled);
    d.highlight_control = std::move(target);
    d.highlight_dialog = std::string(datagen::kTutorialArrowDialog);
    d.arrow_angle = direction;
    return d;
}

TutorialImage image(std::int32_t column, std::int32_t row, std::string_view element,
                    decltype(TutorialImage::kind) kind) {
    return TutorialImage{TutorialImageBase{column, row, std::string(element)}, std::move(kind)};
}

std::vector<datagen::TutorialStepSource> demo_steps() {
    std::vector<datagen::TutorialStepSource> steps;
    // Welcome: the camera on the middle of the map, the game running, and
    // the keys and the button that the next steps use.
    steps.push_back({"welcomePre", "welcomePost",
                     {TutorialSetupCamera{{28, 28, 36, 36}}, TutorialSetupGameSpeed{1, true},
                      dialog_setup({kNext}, kNext, 90),
                      image(0, 0, datagen::kTutorialKeyElement, TutorialImageInputKey{kForwardAction}),
                      image(1, 0, datagen::kTutorialKeyElement, TutorialImageHotKey{kToolbarFile + "faster"}),
                      image(0, 1, datagen::kTutorialIconElement, TutorialImageToolbarIcon{kToolbarFile + "buildMenu"}),
                      TutorialGoalButton{kNext, false}}});
    // The speed: only the faster button answers, and the arrow points at it.
    steps.push_back({"speedPre", "",
                     {dialog_setup({"ToolbarDialog:faster"}, "ToolbarDialog:faster", 0), TutorialGoalGameSpeed{2}}});
    // A house: only houses may be selected; the arrow stands over the first.
    TutorialSetupDialog over_house = dialog_setup({}, "", 0);
    over_house.highlight_template = datagen::kNewGameHouse;
    TutorialSetupRestrictPlayer select_house;
    select_house.area = {-1, -1, -1, -1};
    select_house.select_template = datagen::kNewGameHouse;
    steps.push_back({"housePre", "housePost",
                     {select_house, over_house,
                      TutorialGoalDialog{"DialogInstance:ResidenceUI", std::string(datagen::kNewGameHouse)}}});
    // The town's counts, its house's window closed.
    TutorialSetupDialog counts = dialog_setup({kNext}, kNext, 90);
    counts.closed_windows = {"DialogInstance:ResidenceUI"};
    TutorialGoalCount citizens;
    citizens.count_kind = 2;
    citizens.target = 1;
    citizens.at_least = true;
    TutorialGoalCount houses;
    houses.count_kind = 0;
    houses.name = datagen::kNewGameHouse;
    houses.target = 1;
    houses.at_least = true;
    steps.push_back({"countsPre", "", {counts, citizens, houses, TutorialGoalButton{kNext, false}}});
    // The end: next ends the tutorial, quit leaves for the main menu.
    steps.push_back({"endPre", "", {dialog_setup({kNext, kQuit}, kQuit, 90), TutorialGoalButton{kNext, false}}});
    return steps;
}

}  // namespace

void put_demo_tutorial(datagen::ResourceSet& set) {
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"welcomePre", "Welcome to Millbrook! These keys move the camera and speed it up."},
        {"welcomePost", "Press Next to go on."},
        {"speedPre", "Press the faster button to run the town at twice the speed."},
        {"housePre", "Click a house to open its window."},
        {"housePost", "Only houses can be selected now."},
        {"countsPre", "Your town has its first citizens and houses. Press Next."},
        {"endPre", "That is all. Next ends the tutorial, Quit leaves for the menu."},
    };
    for (auto& [key, bytes] : datagen::tutorial_window_resources(texts)) set.put(key, std::move(bytes));
    for (auto& [key, bytes] :
         datagen::tutorial_script_resources(kDemoTutorial, demo_steps(), datagen::kTutorialWindow, 0))
        set.put(key, std::move(bytes));
}

}  // namespace hm::demo
