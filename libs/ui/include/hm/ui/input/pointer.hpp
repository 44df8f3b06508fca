// Pointer input: hit testing, hover and press tracking, button looks, thumb
// drags, caret placement by click, wheel scrolling and the cursor lookup.
// The application calls in with the root of the topmost dialog layer and
// delivers the queued events and sound cues after each button change, key
// and taken wheel turn.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/ui/input/events.hpp"
#include "hm/ui/input/input_nodes.hpp"

namespace hm::ui {

// Interface units of one wheel line.
inline constexpr std::int32_t kWheelLineUnits = 40;

// The interactive node at the point: the last hit among children (or a
// control's active parts) first, the node itself last. Hidden and disabled
// subtrees are never hit; clip regions and container viewports narrow the
// clip; checks and combos are hit as a whole; a document only over a link.
std::optional<NodeId> hit_test(const UiContext& ctx, NodeId id, std::int32_t x, std::int32_t y,
                               const std::optional<Rect>& clip = std::nullopt);

// Hover, drags, slider thumb hover, button looks, list row and link hover
// marks, and the tooltip.
void pointer_move(UiContext& ctx, std::int32_t x, std::int32_t y, NodeId root);

// The left button went down or up. A press focuses and presses the hovered
// node (committing an edit it leaves), selects list rows, pages or grabs
// slider and scroll thumbs and places the caret; a release over the pressed
// node activates it. The event is for the screen at once; others are queued.
std::optional<UiEvent> pointer_update(UiContext& ctx, bool down, NodeId root);

// delta in interface units, positive towards the top. The smallest
// container under the pointer scrolls smoothly, else a hovered list scrolls
// by delta. False: not taken, the screen gets the wheel.
bool pointer_wheel(UiContext& ctx, std::int32_t delta);

// The cursor of the deepest node at the point: the last containing child
// wins, hidden children aside.
std::uint32_t cursor_at_point(const UiContext& ctx, NodeId id, std::int32_t x, std::int32_t y);

Rect slider_thumb_rect(const UiNode& slider);
Rect scroll_thumb_rect(const UiNode& scroll);

// One fixed update of smooth wheel scrolling of every container.
void step_container_scroll(UiContext& ctx);

// Every button's state (and the buttons of checks and combos): disabled,
// hovered or focused, pressed while held, or normal.
void update_button_states(UiContext& ctx);

}  // namespace hm::ui
