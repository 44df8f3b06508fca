// The layout pass: a measure pass that gives every node of a subtree its size,
// then an arrange pass that places it in the rectangle it is offered. It keeps
// no dirty state; a generation stamp measures each node once per pass.
#pragma once

#include <cstdint>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Size&) const = default;
};

// Raises layout_generation, stepping over 0.
void next_layout_generation(UiContext& ctx);

// One complete pass over root's subtree in the rectangle offered. A root
// group is aligned in it by its size; any other root is arranged in it.
void relayout_subtree(UiContext& ctx, NodeId root, Rect offered);
void measure_node(UiContext& ctx, NodeId id);
void arrange_node(UiContext& ctx, NodeId id, Rect offered);
// Places one node in a rectangle by its margins, stretch flags and alignment;
// extra flags count for this placement only.
void place_node(UiContext& ctx, NodeId id, Rect offered, std::uint32_t extra_flags);
// The size a parent reserves: margins and minimum, or the screen's size.
Size outer_size(UiContext& ctx, NodeId id);

// Shapes a block into its layout, shortened with "..." to max_width when it
// does not wrap. A block whose inputs are those of its current layout keeps it.
void fit_text(const UiResources& res, TextBlock& block);

}  // namespace hm::ui
