// Arrangement of a control's parts inside its placed rectangle.
#pragma once

#include "hm/ui/layout/layout.hpp"

namespace hm::ui {

// Called by arrange_node right after the control was placed, within the pass.
void arrange_control(UiContext& ctx, NodeId id);

}  // namespace hm::ui
