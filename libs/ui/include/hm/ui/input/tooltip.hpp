// Tooltips: which node's tooltip applies at the pointer, and the tooltip
// dialog opened, filled and placed with its bottom-left corner there.
#pragma once

#include <optional>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

// The tooltip step of pointer_move.
void update_tooltip(UiContext& ctx, NodeId root);

}  // namespace hm::ui
