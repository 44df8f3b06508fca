// The nodes that take input, in the order that focus, hot keys, wheel
// targets and painting's pop-ups walk them.
#pragma once

#include <vector>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

// A node with INTERACTIVE, a button or list, a slider, scroll, check or
// combo, an edit that is not read-only, or a document with a link.
bool is_interactive(const UiNode& node);

// The nodes through which input and painting descend into a control: the
// shown tab page, backdrops and tab buttons; a check's button and its mark
// while ticked; a combo's button and its list while open; a page control's
// current page; for the rest their parts (table cells inside the table).
std::vector<NodeId> active_parts(const UiNode& control);

// Pre-order from root: a hidden or disabled node is skipped with its subtree;
// a node with INPUT_OFF is not listed but its subtree is walked. Buttons have
// no input children; controls descend into their active parts.
void collect_input_nodes(const UiContext& ctx, NodeId root, std::vector<NodeId>& out);

}  // namespace hm::ui
