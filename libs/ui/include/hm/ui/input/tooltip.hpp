// Tooltips: which node's tooltip applies at the pointer, and the tooltip
// dialog opened, filled and placed with its bottom-left corner there.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

// Controller ids of a tooltip dialog's hosts that switch on extra filling.
inline constexpr std::uint32_t kTooltipKeyController = 0x5DD83C93;      // the key-binding text
inline constexpr std::uint32_t kTooltipCaptionController = 0x33E61003;  // title and description

// The node whose tooltip applies at the pointer: of the input nodes under
// it (those of an open combo's list when the pointer is over that list), the
// deepest with a tooltip text that is the last one hit or an ancestor of it.
std::optional<NodeId> tooltip_target(const UiContext& ctx, NodeId root);

// The tooltip step of pointer_move: a new target opens a fresh copy of its
// tooltip dialog (closing the one before), filled with its texts; every move
// places it with its bottom-left corner at the pointer.
void update_tooltip(UiContext& ctx, NodeId root);

// Whether painting shows the tooltip: no button held, and the pointer still
// over the tooltip's target.
bool tooltip_shown(const UiContext& ctx);

}  // namespace hm::ui
