// What a tutorial step points the player at: control references resolved to
// dialog nodes across the toolbar, the tutorial window, the utility windows
// and the entity windows; the locking of every open dialog but the controls
// a step allows; the bouncing arrow window; and the tutorial window's next
// and quit buttons, shown only while the step lets them be used.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/ui_tutorial/tutorial.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct GameScreen;
struct LoopContext;

// The instance name by which a control reference names the tutorial window.
inline constexpr std::string_view kTutorialInstance = "TutorialUI";
// The arrow's bounce in pixels; it swings once every 2 s.
inline constexpr float kPointerBounce = 8.0f;

// A window instance's id: the CRC-32 of its name in UTF-16LE, as resource
// type ids are made.
std::uint32_t tutorial_name_hash(std::string_view name);

// A control reference, "ToolbarDialog:<control>" or
// "DialogInstance:<instance>[:<control>[:<template>]]", resolved to its node;
// none for any other form or when nothing matches.
std::optional<ui::NodeId> tutorial_highlight(const GameScreen& screen, const ui::UiContext& ui,
                                             std::string_view reference);

// The nodes of the step's enabled controls that resolve, in list order.
std::vector<ui::NodeId> enabled_controls(const GameScreen& screen, const ui::UiContext& ui,
                                         const formats::TutorialSetupDialog& setup);

// Input off on a node and everything below it, or cleared there.
void set_node_input_off(ui::UiContext& ui, ui::NodeId node, bool on);

// Every open dialog takes no input but the step's enabled controls.
void lock_dialogs_for_step(GameScreen& screen, ui::UiContext& ui, const formats::TutorialSetupDialog& setup);
// Every open dialog takes input again.
void unlock_tutorial_dialogs(GameScreen& screen, ui::UiContext& ui);

// Finds the step's arrow target and opens, retargets or closes the arrow
// window; per update it only follows a target that came or changed.
void place_tutorial_pointer(GameScreen& screen, ui::UiContext& ui, const formats::TutorialSetupDialog& setup,
                            bool per_update);
// Closes the arrow window, if one is open.
void close_tutorial_pointer(GameScreen& screen, ui::UiContext& ui);

// The bounce after `time` seconds: sin(time × π) × 8 pixels.
float pointer_bounce(float time);
// Where the arrow window goes beside a control's rectangle for a direction
// (90, 180, 270, any other as 0), the arrow sprite's width and the bounce.
std::pair<float, float> pointer_beside(std::int32_t direction, const ui::Rect& target, float w, float bounce);
// Moves the arrow after dt seconds: beside its control, or above its
// building as the camera shows it (hidden behind the camera).
void animate_tutorial_pointer(GameScreen& screen, ui::UiContext& ui, float dt);

// The tutorial window's "nextButton" and "quitButton": hidden while locked
// or disabled, shown and taking input otherwise.
void refresh_tutorial_buttons(GameScreen& screen, LoopContext& ctx);

}  // namespace hm::app
