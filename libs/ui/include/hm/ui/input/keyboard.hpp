// The keyboard of dialogs: focus and its traversal, list, combo, slider and
// edit keys, hot keys, typed text, the commit of an edit, and the tick that
// blinks the caret and runs animations and wheel scrolling.
#pragma once

#include <cstdint>
#include <string_view>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

// Finishes an edit: a numeric edit's text becomes its leading whole number
// held in its range; Committed is queued; a focused edit loses the focus.
void commit_edit(UiContext& ctx, NodeId edit);

// Leading white space, an optional sign, then digits up to the first other
// character; held to the i32 range. No digits give 0.
std::int32_t parse_leading_int(std::string_view text);

}  // namespace hm::ui
