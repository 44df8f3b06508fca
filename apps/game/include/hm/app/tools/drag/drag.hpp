// The drag tool's interaction: press, drag and release, or click, move and
// click, over the map; one Drag command when a drag ends, the cell marks,
// the create bar with the drag's size, count, cost and status, and the
// placement sounds.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/app/tools/create_bar/create_bar.hpp"
#include "hm/app/tools/placement/placement.hpp"
#include "hm/formats/economy/site.hpp"
#include "hm/formats/pkg/index.hpp"

namespace hm::app {

struct GameScreen;
struct LoopContext;

// The primary button's events over the map.
enum class DragPointer : std::uint8_t { Down, Moved, Up };

// One pointer event for the active drag tool; nothing without a drag tool,
// a town or a world view. In single play every new end cell and every
// refused move also submits an ApplyQueued (recordings replay them); in a
// lockstep game only the Drag and one ApplyQueued after it are scheduled,
// so that a drag across the map does not flood every peer's turns.
void drag_tool_update(GameScreen& screen, LoopContext& ctx, DragPointer event,
                      const ToolServices& services = game_tool_services());

// Cancel or the secondary button with a drag tool: a drag under way is only
// dropped (the tool stays) and true comes back; otherwise false, and the
// caller cancels the tool.
bool drag_tool_cancel_drag(GameScreen& screen);

// The build cost of a template for its create bar: "{}:build" of its name up
// to the first ':' with '\' turned into '/'; none when missing or malformed.
std::optional<formats::BuildDescription> template_build_cost(const formats::ResourceIndex& resources,
                                                             std::string_view template_name);

// The screen rectangle of a drag from cell index `start` to `end` on a map
// of `width` cells: the four corner cells' centres on the ground, projected.
std::optional<ScreenRect> drag_screen_rect(const GameScreen& screen, std::int32_t start, std::int32_t end,
                                           float screen_width, float screen_height);

}  // namespace hm::app
