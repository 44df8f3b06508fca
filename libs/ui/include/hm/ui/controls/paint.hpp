// Painting of control nodes: sliders, scroll and progress bars, edit fields,
// graphs, clipping regions and containers, combos, and the walk into parts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/ui/draw/draw.hpp"

namespace hm::ui {

// The control's own items, then those of its active parts.
void paint_control(const UiContext& ctx, NodeId id, std::uint32_t colour, const Clip& clip, std::vector<DrawItem>& out);

// A bar stretched along an axis (0 horizontal, 1 vertical) from up to three
// slots: the ends keep their natural size, the middle stretches.
void draw_three_slice(std::vector<DrawItem>& out, std::span<const std::optional<UiSprite>> slots, std::size_t count,
                      const Rect& rect, std::uint32_t colour, const Clip& clip, int axis);

// The pixels of a line from (x0, y0), its end point left out: one item for a
// line along an axis, else one 1 × 1 item per point. Points outside bound
// would be cut by any clip within it, so they are not made: a line of any
// length costs at most the pixels that bound holds. The colour is used as it is.
void draw_line(const std::optional<UiSprite>& sprite, const Clip& clip, const Rect& bound, std::vector<DrawItem>& out,
               std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t colour);

// A copy of the block with a new text, shaped without wrap, left-aligned.
TextBlock reshape_text_block(const TextBlock& block, const UiContext& ctx, std::string text);

}  // namespace hm::ui
