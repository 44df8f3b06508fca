// The keyboard of dialogs: focus and its traversal, list, combo, slider and
// edit keys, hot keys, typed text, the commit of an edit, and the tick that
// blinks the caret and runs animations and wheel scrolling.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

// A Unicode scalar value for a character key, or kNamedKeyBase + n for a
// named key. The application maps platform keys to these codes.
using UiKey = std::uint32_t;
inline constexpr UiKey kNamedKeyBase = 0x110000;
inline constexpr UiKey kKeyTab = kNamedKeyBase + 0;
inline constexpr UiKey kKeyBackTab = kNamedKeyBase + 1;  // Shift+Tab
inline constexpr UiKey kKeyEnter = kNamedKeyBase + 2;
inline constexpr UiKey kKeyEscape = kNamedKeyBase + 3;
inline constexpr UiKey kKeySpace = kNamedKeyBase + 4;
inline constexpr UiKey kKeyLeft = kNamedKeyBase + 5;
inline constexpr UiKey kKeyRight = kNamedKeyBase + 6;
inline constexpr UiKey kKeyUp = kNamedKeyBase + 7;
inline constexpr UiKey kKeyDown = kNamedKeyBase + 8;
inline constexpr UiKey kKeyHome = kNamedKeyBase + 9;
inline constexpr UiKey kKeyEnd = kNamedKeyBase + 10;
inline constexpr UiKey kKeyPageUp = kNamedKeyBase + 11;
inline constexpr UiKey kKeyPageDown = kNamedKeyBase + 12;
inline constexpr UiKey kKeyBackspace = kNamedKeyBase + 13;
inline constexpr UiKey kKeyDelete = kNamedKeyBase + 14;

// Hot-key codes of the named keys that have one (UiNode::hot_key).
inline constexpr std::uint32_t kHotKeySpace = 32;

// A key pressed while root is the topmost dialog layer: true when the
// dialogs took it. Tab and BackTab move the focus; lists, combos, sliders
// and edits take their keys; Enter and Space activate the focused node;
// Escape closes pop-ups; characters and unused Enter, Space and Escape look
// for the node with that hot key.
bool key_event(UiContext& ctx, NodeId root, UiKey key);

// Text typed into the focused edit, character by character: characters the
// edit cannot take are dropped one by one. False when no editable edit has
// the focus.
bool type_text(UiContext& ctx, std::string_view text);

// Finishes an edit: a numeric edit's text becomes its leading whole number
// held in its range; Committed is queued; a focused edit loses the focus.
void commit_edit(UiContext& ctx, NodeId edit);

// The interactive nodes among the input nodes, in their order.
std::vector<NodeId> focusable_nodes(const UiContext& ctx, std::span<const NodeId> inputs);

// Leading white space, an optional sign, then digits up to the first other
// character; held to the i32 range. No digits give 0.
std::int32_t parse_leading_int(std::string_view text);

// One fixed update of dt seconds: wheel scrolling, the focused edit's caret
// blink (0.5 s phases) and every animation's frame.
void tick_ui(UiContext& ctx, float dt);

}  // namespace hm::ui
