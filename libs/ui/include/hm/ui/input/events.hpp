// Interface events: what activating a node gives, how an event on a part of
// a composite control becomes the control's event, and how dragged thumbs
// follow the pointer and move the container that owns their bar.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

// UiEvent::kind.
inline constexpr std::uint64_t kEventNone = ~std::uint64_t{0};
inline constexpr std::uint64_t kEventClicked = 0;
inline constexpr std::uint64_t kEventSelected = 1;   // value: row, tab, option or item
inline constexpr std::uint64_t kEventChanged = 2;    // value: a spinner's new value (i32, low bits)
inline constexpr std::uint64_t kEventCommitted = 3;
inline constexpr std::uint64_t kEventLinkActivated = 4;  // value: index into the document's links

// For test output.
inline void PrintTo(const UiEvent& e, std::ostream* os) {
    *os << "{kind " << static_cast<std::int64_t>(e.kind) << ", node " << e.node << ", value " << e.value << "}";
}

inline UiEvent clicked_event(NodeId n) { return {kEventClicked, n, 0}; }
inline UiEvent selected_event(NodeId n, std::uint64_t index) { return {kEventSelected, n, index}; }
inline UiEvent changed_event(NodeId n, std::uint64_t value = 0) { return {kEventChanged, n, value}; }
inline UiEvent committed_event(NodeId n) { return {kEventCommitted, n, 0}; }
inline UiEvent link_event(NodeId n, std::uint64_t link) { return {kEventLinkActivated, n, link}; }

// Sound cues queued in UiContext::sound_cues; the application plays each from
// its sound resource. Other values are silent.
inline constexpr std::uint64_t kCueBeginDrag = 2;
inline constexpr std::uint64_t kCueEndDrag = 3;
inline constexpr std::uint64_t kCueButtonDown = 4;
inline constexpr std::uint64_t kCueButtonUp = 5;
inline constexpr std::uint64_t kCueAlert = 6;
// The sound resource of a cue; none for a silent value.
std::optional<std::string_view> sound_cue_resource(std::uint64_t cue);

// What a click, Enter, Space or a hot key on the node gives: Clicked for an
// INTERACTIVE node, a button or a combo (which opens or closes), Changed for
// a check (which toggles), LinkActivated for a document released over a link
// with the pressed link's target. None for a disabled, hidden or input-off
// node and anything else.
std::optional<UiEvent> activate_node(UiContext& ctx, NodeId id);

// The event as the control that owns its node sees it (a tab button's click
// selects the tab, a combo list's row chooses the item, a spinner's arrow
// steps it), found among the input nodes of root; else e unchanged. May
// change the control, queue ButtonUp and set texts.
UiEvent translate_event(UiContext& ctx, NodeId root, UiEvent e);

// The pointer moved to (x, y) while the button is held on the node: a
// dragging slider or scroll bar follows it within 32 units of its rectangle
// and goes back to where the drag began beyond.
void drag_update(UiContext& ctx, NodeId id, std::int32_t x, std::int32_t y);

// The container whose bar this is (the first in arena order) scrolls to the
// bar's value.
void sync_scroll_from_bar(UiContext& ctx, NodeId bar);

// Both links set and within the links, with byte-equal targets: a release
// may follow the link (one that wraps over two lines counts as one).
bool same_link_target(const Document& document);

}  // namespace hm::ui
