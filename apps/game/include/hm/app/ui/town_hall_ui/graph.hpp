// The town hall's statistics graph: one to four curves of the town's history
// over a chosen range, with the vertical scale, its numbers and the legend.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/app/ui/town_hall_ui/pages.hpp"

namespace hm::app {

// The history's series as the graph takes them.
using HistorySeries = std::vector<std::vector<std::int32_t>>;

// One range of the time list: samples per point, points, axis number.
struct GraphRange {
    std::uint64_t step = 1;
    std::uint64_t points = 49;
    std::int32_t axis = 12;
};
GraphRange graph_range(std::uint64_t index);
// The history series that a graph type shows, in legend order.
std::vector<std::size_t> graph_type_series(std::uint64_t type);

// The points of one series over a range: zeros for what the history lacks,
// then every step-th sample.
std::vector<std::int32_t> graph_points(const std::vector<std::int32_t>& samples, const GraphRange& range);
// The scale's top for the largest sample: at least 5, rounded up to its
// grid unit (1, 10, 100 or 1000); computed in 64 bits and held at the i32
// limit for a crafted history.
std::int32_t graph_scale(std::int32_t top);

// Draws the graph unless it was drawn for the same sample count, range and
// type and `force` is not set.
void fill_town_graph(TownHallPage& page, ui::UiContext& ui, const HistorySeries& history, bool force);

}  // namespace hm::app
