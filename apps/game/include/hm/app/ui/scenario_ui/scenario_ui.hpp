// The tutorial and scenario list dialogs ("Dialog/Tutorial.rsc",
// "Dialog/Scenario.rsc"): one row per entry of the scenario list whose
// tutorial flag matches, a selection mark per row, and "buttonOk" to start
// the selected entry.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hm/app/game/entry_loaders.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kTutorialDialog = "Dialog/Tutorial.rsc:resource";
inline constexpr std::string_view kScenarioDialog = "Dialog/Scenario.rsc:resource";
inline constexpr std::string_view kScenarioRowElement = "Dialog\\Scenario.rsc:groupAchievement";

struct ScenarioRow {
    std::optional<ui::NodeId> select_mark;
    ui::NodeId row_root = 0;
    std::size_t scenario = 0;  // the entry's place in the whole list
};

struct ScenarioDialog {
    std::vector<ScenarioRow> rows;
    std::optional<ui::NodeId> button_ok;
    std::optional<ui::NodeId> button_cancel;
    ui::NodeId root = 0;
    std::optional<std::size_t> selected;
};

// What a click in the dialog means.
struct ScenarioDialogEvent {
    enum class Kind : std::uint8_t { Nothing, Cancel, Chosen, SelectionChanged };
    Kind kind = Kind::Nothing;
    std::size_t scenario = 0;  // Chosen: the entry's place in the list
};

// Opens the dialog modally and makes a row for each entry whose tutorial
// flag is `tutorials`; none when the dialog cannot be opened.
std::optional<ScenarioDialog> open_scenario_dialog(DialogStack& dialogs, ui::UiContext& ui, std::string_view resource,
                                                   bool tutorials, std::span<const ScenarioEntry> list);

// A click: "buttonCancel", a row (or anything inside it), "buttonOk".
ScenarioDialogEvent scenario_dialog_event(ScenarioDialog& dialog, ui::UiContext& ui, ui::NodeId clicked);

// The selected row's mark shows, the others hide; "buttonOk" is enabled
// exactly while a row is selected.
void refresh_scenario_selection(const ScenarioDialog& dialog, ui::UiContext& ui);

}  // namespace hm::app
