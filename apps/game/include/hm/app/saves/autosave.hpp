// The autosave indicator: the small dialog that shows while a game autosaves,
// and the table that turns the AutosaveInterval setting into a time.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace hm::app {

using DialogNodeId = std::uint32_t;

// Minutes between autosaves for the settings 0 to 7.
inline constexpr std::array<float, 8> kAutosaveIntervalMinutes = {1.0f, 5.0f, 10.0f, 15.0f,
                                                                  20.0f, 30.0f, 45.0f, 60.0f};

struct AutosaveInterval {
    bool enabled = false;
    float seconds = 0.0f;  // 0 when off
    bool operator==(const AutosaveInterval&) const = default;
};

// The setting taken as unsigned: above 7, negative values included, is off.
AutosaveInterval autosave_interval(std::int32_t setting);

// The autosave timer of a game: its countdown and its indicator dialog.
struct AutosaveIndicator {
    std::optional<DialogNodeId> saving_image;    // control "savingImage"
    std::optional<DialogNodeId> animated_image;  // control "animatedImage"
    bool enabled = false;
    float interval = 0.0f;   // seconds between autosaves
    float remaining = 0.0f;  // seconds to the next one
    float angle = 0.0f;      // degrees; the saving image's rotation
    std::uint32_t interval_index = 0;  // the setting the two times came from
    float shown_for = 0.0f;  // seconds the indicator still shows after an autosave
};

// What opening the indicator needs of the dialog framework and the screen's
// dialog host, given by the game screen.
struct AutosaveDialogOps {
    // Opens a dialog resource; the id of its root node, or none when it fails.
    std::function<std::optional<DialogNodeId>(std::string_view resource)> open;
    // The first node below `root` with that name, depth first.
    std::function<std::optional<DialogNodeId>(DialogNodeId root, std::string_view name)> find;
    std::function<void(DialogNodeId node, bool hidden)> set_hidden;
    std::function<void(DialogNodeId node, float degrees)> set_rotation;
};

inline constexpr std::string_view kAutosaveDialog = "Dialog/AutoSave.rsc:resource";

// Opens the indicator with both images hidden; none when the dialog does not
// open, and that game then runs without autosave.
std::optional<AutosaveIndicator> open_autosave_dialog(const AutosaveDialogOps& ops, std::int32_t setting);

// The autosave timer is the indicator record: it counts down and drives the
// indicator.
using AutosaveTimer = AutosaveIndicator;

// What one tick does to the indicator's nodes.
struct AutosaveNodeOps {
    std::function<void(DialogNodeId node, bool hidden)> set_hidden;
    std::function<void(DialogNodeId node, float degrees)> set_rotation;
};

// Advances the timer by dt: a changed setting restarts the countdown with
// its full interval (8 or more: off); the spinner turns 90 degrees a second;
// when the countdown runs out the next interval starts, and the autosave is
// due when it is allowed, no saving notice shows and the indicator is not
// showing already (it then shows for 1 s). The indicator shows while the
// saving notice does or its time lasts. True when an autosave is due now.
bool autosave_tick(AutosaveTimer& timer, const AutosaveNodeOps& ops, float dt, std::int32_t setting, bool allowed,
                   bool saving_notice);

}  // namespace hm::app
