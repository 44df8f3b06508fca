// The achievement list ("Dialog/Achievement.rsc") and the running
// scenario's goals ("Dialog/Goal.rsc"): two modal dialogs filled from
// resource records. Their callers close them, and mark the earned rows
// with the row records and the completion template kept here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/formats/ui_tutorial/achievement.hpp"
#include "hm/formats/ui_tutorial/goal.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kAchievementDialog = "Dialog/Achievement.rsc:resource";
inline constexpr std::string_view kAchievementRow = "Dialog\\Achievement.rsc:groupAchievement";
inline constexpr std::string_view kGoalDialog = "Dialog/Goal.rsc:resource";
inline constexpr std::string_view kGoalRow = "Dialog\\Goal.rsc:groupGoal";

struct AchievementRow {
    std::optional<ui::NodeId> imageIcon, imageStar, textTitle, textDescription;
};

struct AchievementDialog {
    std::optional<ui::NodeId> buttonOk;
    std::vector<AchievementRow> rows;
    std::optional<ui::NodeId> textComplete;
    // What textComplete held at opening: empty when it is no text or label
    // node, none when it is missing.
    std::optional<std::string> complete_template;
    ui::NodeId root = 0;
};

struct GoalRow {
    std::optional<ui::NodeId> imageComplete, imageFail;
};

struct GoalDialog {
    std::optional<ui::NodeId> buttonOk;
    std::vector<GoalRow> rows;
    ui::NodeId root = 0;
};

// The running scenario as the goal dialog shows it: its title fields and
// its goals.
struct ScenarioGoals {
    formats::Achievement description;
    std::vector<formats::Goal> goals;
};

// One goal's state as the game keeps it: each flag is its bit 0.
struct GoalMark {
    std::uint8_t completed = 0;
    std::uint8_t failed = 0;
};

// A row per achievement (a row that cannot be built leaves its cell empty),
// with its icon, title and description and its star hidden.
std::optional<AchievementDialog> achievement_dialog(ui::UiContext& ui, DialogStack& stack,
                                                    std::span<const formats::Achievement> achievements);

// The colours of a row that is done and one that is not: its text, and its
// frames (the icon and the description).
inline constexpr std::uint32_t kDoneTextColour = 0xFFE0E0E0;
inline constexpr std::uint32_t kOpenTextColour = 0xFF303030;
inline constexpr std::uint32_t kDoneFrameColour = 0xFFC0C0C0;
inline constexpr std::uint32_t kOpenFrameColour = 0xFFB0B0B0;

// Marks row j by done[j] (false past the list's end): its star shown exactly
// when done, its title and frames in their colours; the completion text
// becomes its template with "@0" the percent of rows done, rounded half up
// (0 without rows).
void show_completion_marks(const AchievementDialog& dialog, ui::UiContext& ui, const std::vector<bool>& done);

// The scenario's title and a row per goal marked by its state; without a
// scenario its title is hidden and no goal is listed.
std::optional<GoalDialog> goal_dialog(ui::UiContext& ui, DialogStack& stack, const ScenarioGoals* scenario,
                                      std::span<const GoalMark> states);

}  // namespace hm::app
