// Measurement of control nodes and the relative layout's item rectangles.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "hm/ui/layout/layout.hpp"

namespace hm::ui {

// The content size of a control node, its payload updated (table column
// widths and row heights, the tab strip height). Called by measure_node.
Size measure_control(UiContext& ctx, NodeId id);

// One rectangle per item, relative to the layout's top-left corner.
std::vector<Rect> resolve_layout_items(UiContext& ctx, std::span<const LayoutItem> items);

// The sum plus spacing × (entries above 0 − 1); no spacing for one or none.
std::int32_t sum_with_spacing(std::span<const std::int32_t> values, std::int32_t spacing);

}  // namespace hm::ui
