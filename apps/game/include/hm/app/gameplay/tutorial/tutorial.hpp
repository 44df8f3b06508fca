// The tutorial inside a running game: its window, its steps with their setups
// (camera, speed, what the player may do, which controls answer) and their
// goals (a click, a count, an open window, a speed), one pass per update.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/tutorial/highlight.hpp"
#include "hm/app/ui/entity_ui/entity_key.hpp"
#include "hm/formats/ui_tutorial/tutorial.hpp"
#include "hm/game/model/town.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct GameScreen;
struct LoadedTutorial;

inline constexpr std::string_view kTutorialLog = "hollenmark::gameplay::tutorial";
// The tutorial window's width: it stands at the screen's right edge.
inline constexpr std::int32_t kTutorialWindowWidth = 464;
// An image's column or row beyond this is refused: the table would grow
// one entry per column and row up to it.
inline constexpr std::int32_t kMaxTutorialImageCell = 256;

// Starts the named tutorial on the running game (saving forbidden and the
// disasters off, as a scenario's tutorial has them); false when the name is
// not a readable tutorial. The window opens at once when it can.
bool start_tutorial(GameScreen& screen, LoopContext& ctx, std::string_view resource);

// Says once, naming the tutorial, what of its script the pass cannot use:
// images beyond the bound and count goals of an unknown kind.
void warn_unusable_tutorial_parts(const LoadedTutorial& script, std::string_view name);

// Opens the tutorial window when it is not open yet; a window that cannot be
// opened is tried again next update.
void show_tutorial_step(GameScreen& screen, LoopContext& ctx);
// Begins the current step: its setups in list order, its texts and images.
void tutorial_step(GameScreen& screen, LoopContext& ctx);
// One update of the tutorial: the window opened or the step begun, the
// locks and the arrow renewed, the goals checked, the step ended and the
// next begun; sets the screen's tutorial_finished.
void advance_tutorial(GameScreen& screen, LoopContext& ctx, float dt = kUpdateDt);

// Where the window stands: width − 464, or 0 on a screen that narrow.
std::int32_t tutorial_window_x(std::int32_t screen_width);
// The camera's focus for an area of cells on a map `map_size` cells wide;
// none when x0 or y0 is negative.
std::optional<std::pair<float, float>> tutorial_area_focus(const formats::TutorialArea& area, std::uint32_t map_size);
// The table cell of an image: negative counts as 0; none beyond the bound.
std::optional<std::pair<std::size_t, std::size_t>> tutorial_image_cell(std::int32_t column, std::int32_t row);

// A template or resource name as the tutorial compares them: the text before
// its first ':', ASCII letters lower-cased.
std::string tutorial_normalised(std::string_view name);
// The template name of a windowed or selected entity ("" for one the town
// does not hold).
std::string tutorial_entity_template(const GameScreen& screen, const EntityKey& key);
// The placed entity that is the (skip + 1)-th existing one of the template,
// in index order (skip ≤ 0 passes none).
std::optional<std::uint64_t> nth_placed_of_template(const game::Town& town, std::string_view name, std::int32_t skip);

// The number a count goal compares; 0 without a town, and 0 with one
// warning for a kind outside 0..10.
std::int64_t tutorial_count(const GameScreen& screen, const ui::UiContext& ui, const formats::TutorialGoalCount& goal);
// Whether one goal is met in this update.
bool tutorial_goal_met(const GameScreen& screen, const ui::UiContext& ui, const formats::TutorialPart& goal);

}  // namespace hm::app
