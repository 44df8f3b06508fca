// Closing a dialog by its root.
#include "hm/app/loops/close_dialog.hpp"

namespace hm::app {

void close_dialog_by_root(DialogStack& stack, ui::UiContext& ui, ui::NodeId root) {
    if (const auto index = dialog_index_of_root(stack, root)) close_dialog_at(stack, ui, *index);
}

}  // namespace hm::app
