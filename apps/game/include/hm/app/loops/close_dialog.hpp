// Closing a screen's dialog by its root: how windows that keep only the root
// of their dialog (choosers, message boxes, the achievement and goal lists)
// close it.
#pragma once

#include "hm/app/loops/dialog_host.hpp"

namespace hm::app {

// Closes the open dialog whose root is that node; nothing when none has it.
void close_dialog_by_root(DialogStack& stack, ui::UiContext& ui, ui::NodeId root);

}  // namespace hm::app
