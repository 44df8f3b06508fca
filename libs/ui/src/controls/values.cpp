// Control values.
#include "hm/ui/controls/values.hpp"

#include <algorithm>
#include <cmath>

#include "hm/ui/text/value_text.hpp"

namespace hm::ui {
namespace {

// The ordered bounds of a range; a bound that is not a number takes the
// other's value. None when neither is a number.
std::optional<std::pair<float, float>> ordered_range(float a, float b) {
    // After these two substitutions a bound is NaN only if both were, so the single test below
    // covers the pair.
    if (std::isnan(a)) a = b;
    if (std::isnan(b)) b = a;
    if (std::isnan(a)) return std::nullopt;
    return std::pair{std::min(a, b), std::max(a, b)};
}

// The argument order matters for NaN: std::max(lo, v) yields lo when its comparison fails, so a
// NaN v comes out as lo. Needs lo <= hi, which ordered_range provides.
float clamp_into(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

// A numeric edit holds whole numbers: the clamped value is truncated, and a
// truncation that leaves the range (0.7 in [0.5, 2.5]) takes the nearest
// whole number inside it.
float whole_in_range(float v, float lo, float hi) {
    float w = std::trunc(clamp_into(v, lo, hi));
    // A range with no whole number in it, such as [0.2, 0.8], fails the second condition and keeps
    // the truncated 0.
    if (w < lo && std::ceil(lo) <= hi) w = std::ceil(lo);
    // The mirrored case for negative ranges: -0.7 in [-2.5, -0.5] truncates to 0, which is above
    // hi, and becomes -1.
    if (w > hi && std::floor(hi) >= lo) w = std::floor(hi);
    return w;
}

}  // namespace

// Infinite and NaN values are dropped before any control sees them. A control kind without a
// branch here is left unchanged.
void set_control_value(UiContext& ctx, NodeId id, float value) {
    if (!std::isfinite(value)) return;
    UiNode& node = ctx.nodes[id];
    if (auto* slider = control_as<SliderControl>(node)) {
        const auto range = ordered_range(slider->minimum, slider->maximum);
        if (!range) return;
        slider->value = clamp_into(value, range->first, range->second);
        // The label is written from the stored value, so it shows the result of the clamp and not
        // the requested number.
        if (slider->value_label) set_node_text(ctx, *slider->value_label, value_text(slider->value));
    } else if (auto* scroll = control_as<ScrollControl>(node)) {
        scroll->position = clamp_into(value, 0.0f, 1.0f);
    } else if (auto* progress = control_as<ProgressControl>(node)) {
        progress->value = clamp_into(value, 0.0f, 1.0f);
    } else if (auto* edit = control_as<EditControl>(node)) {
        if (edit->numeric) {
            const auto range = ordered_range(edit->range_start, edit->range_end);
            if (!range) return;
            value = whole_in_range(value, range->first, range->second);
        }
        edit->text.text = value_text(value);
        // The caret goes to the end, counted in characters and not bytes; paint_edit turns it back
        // into a byte offset.
        edit->caret = utf8_char_count(edit->text.text);
    }
}

// The index counts cells row by row: with 3 columns, index 7 is row 2, column 1.
void set_table_cell(UiContext& ctx, NodeId table_id, std::size_t index, NodeId cell) {
    auto* table = control_as<TableControl>(ctx.nodes[table_id]);
    if (!table) return;
    // A table without column widths counts as one column, which also keeps the division below from
    // dividing by zero.
    const std::size_t columns = std::max<std::size_t>(table->column_widths.size(), 1);
    const std::size_t row = index / columns;
    const std::size_t column = index % columns;
    if (table->row_heights.size() <= row) table->row_heights.resize(row + 1, 0);
    // Dropping the old entry first keeps one cell per position. The node it named is not released
    // here.
    std::erase_if(table->cells, [&](const TableCell& c) { return c.column == column && c.row == row; });
    table->cells.push_back(TableCell{column, row, cell});
}

void set_spinner_range(UiContext& ctx, NodeId spinner_id, std::int32_t first, std::int32_t second) {
    auto* spinner = control_as<SpinnerControl>(ctx.nodes[spinner_id]);
    if (!spinner || !spinner->edit) return;
    const NodeId edit_id = *spinner->edit;
    if (auto* edit = control_as<EditControl>(ctx.nodes[edit_id])) {
        edit->numeric = true;
        edit->range_start = static_cast<float>(first);
        edit->range_end = static_cast<float>(second);
    }
    spinner = control_as<SpinnerControl>(ctx.nodes[spinner_id]);
    // std::clamp needs ordered bounds, while first and second may come either way round: with 10
    // and 0, a value of 12 becomes 10.
    const std::int32_t clamped = std::clamp(spinner->value, std::min(first, second), std::max(first, second));
    if (clamped == spinner->value) return;
    spinner->value = clamped;
    // Reached only when the clamp changed the value, so a value already in range leaves the edit's
    // text as it was.
    set_node_text(ctx, edit_id, std::to_string(clamped));
}

void set_graph_series(UiContext& ctx, NodeId graph_id, float max_value, std::int32_t sample_count,
                      std::vector<GraphSeries> series) {
    auto* graph = control_as<GraphControl>(ctx.nodes[graph_id]);
    if (!graph) return;
    // sample_count sets the ticks under the graph; the spacing of a curve's points comes from the
    // length of its own values.
    graph->series = std::move(series);
    graph->max_value = max_value;
    graph->sample_count = sample_count;
}

void visit_descendants(UiContext& ctx, NodeId root, const UiSprite& sprite) {
    // An explicit stack replaces recursion, so a deep tree does not use up the call stack. The
    // root is visited too, and the order is of no matter because every image gets the same sprite.
    std::vector<NodeId> stack{root};
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        if (auto* image = node_as<ImageNode>(ctx.nodes[id])) image->sprite = sprite;
        const auto children = node_children(ctx, id);
        stack.insert(stack.end(), children.begin(), children.end());
    }
}

}  // namespace hm::ui
