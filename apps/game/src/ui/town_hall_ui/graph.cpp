// The town hall's statistics graph.
#include "hm/app/ui/town_hall_ui/graph.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "hm/core/numeric.hpp"
#include "hm/ui/controls/values.hpp"

namespace hm::app {

namespace {

// Turns the town's recorded history into the curves, scale numbers and legend of a statistics
// graph. The time choice picks a range and the graph choice picks one or four history series; each
// series is thinned and padded to the range, and the highest value drawn sets one scale for all
// curves. A key made of the history length and both choices stays on the page, so an unforced call
// with the same key stops before any of this work.
constexpr std::array<GraphRange, 7> kRanges = {{{1, 49, 12},
                                                {1, 97, 24},
                                                {2, 121, 5},
                                                {4, 121, 10},
                                                {8, 151, 25},
                                                {16, 151, 50},
                                                {32, 151, 100}}};
constexpr std::uint64_t kLastGraphType = 22;
// The stock category that each single-series graph type shows.
constexpr std::array<std::size_t, 21> kStockOfType = {5,  0,  1,  2,  3,  9,  4,  6,  7,  8, 10,
                                                      11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
constexpr std::array<std::uint32_t, 4> kSeriesColours = {0xFFFFFF00, 0xFF00FF00, 0xFF8080FF, 0xFFFF0000};

}  // namespace

GraphRange graph_range(std::uint64_t index) { return kRanges[std::min<std::uint64_t>(index, kRanges.size() - 1)]; }

// Types 0 and 1 give four series, which is as many as kSeriesColours can colour. Later types give
// one: type 2 takes stock category 5 and so series 8 + 3 * 5 = 23.
std::vector<std::size_t> graph_type_series(std::uint64_t type) {
    type = std::min(type, kLastGraphType);
    if (type == 0) return {0, 1, 2, 3};
    if (type == 1) return {4, 6, 5, 7};
    return {8 + 3 * kStockOfType[type - 2]};
}

// A short history gets leading zeros, which puts its samples at the end of the curve. With step 2
// and 121 points, 10 samples give 116 zeros and then samples 0, 2, 4, 6 and 8, while 300 samples
// start at 300 - 242 = 58.
std::vector<std::int32_t> graph_points(const std::vector<std::int32_t>& samples, const GraphRange& range) {
    const std::uint64_t n = samples.size();
    std::vector<std::int32_t> points;
    std::uint64_t start = 0;
    if (n / range.step < range.points)
        points.assign(range.points - n / range.step, 0);
    else
        start = n - range.step * range.points;
    for (std::uint64_t i = start; i < n; i += range.step) points.push_back(samples[i]);
    return points;
}

std::int32_t graph_scale(std::int32_t top) {
    const std::int64_t unit = top < 10 ? 1 : top < 100 ? 10 : top < 1000 ? 100 : 1000;
    // Rounds up to a whole unit: 0 gives 5, 37 gives 40 and 1234 gives 2000. The sum is 64-bit
    // because rounding up near the i32 limit can pass it before the clamp below.
    const std::int64_t scale = (std::max<std::int64_t>(top, 5) + unit - 1) / unit * unit;
    return static_cast<std::int32_t>(std::min<std::int64_t>(scale, std::numeric_limits<std::int32_t>::max()));
}

void fill_town_graph(TownHallPage& page, ui::UiContext& ui, const HistorySeries& history, bool force) {
    if (!page.graph || !ui.nodes.contains(*page.graph)) return;
    const std::uint64_t a = std::min<std::uint64_t>(combo_choice(ui, page.time_combo).value_or(0), kRanges.size() - 1);
    const std::uint64_t g = std::min<std::uint64_t>(combo_choice(ui, page.graph_combo).value_or(0), kLastGraphType);
    const std::uint64_t s = history.empty() ? 0 : history.front().size();
    const GraphCache key{true, s, a, g};
    // The key knows the history only by the length of its first series, so samples changed in
    // place are redrawn only with force.
    if (!force && page.graph_cache == key) return;
    page.graph_cache = key;
    const GraphRange range = graph_range(a);
    static const std::vector<std::int32_t> kNoSamples;
    std::vector<ui::GraphSeries> series;
    const std::vector<std::size_t> shown = graph_type_series(g);
    std::int32_t top = 0;
    for (std::size_t j = 0; j < shown.size(); ++j) {
        // A series that the history does not have is drawn as a line of zeros.
        const std::vector<std::int32_t>& samples = shown[j] < history.size() ? history[shown[j]] : kNoSamples;
        ui::GraphSeries curve{kSeriesColours[j], graph_points(samples, range)};
        for (const std::int32_t v : curve.values) top = std::max(top, v);
        series.push_back(std::move(curve));
    }
    const std::int32_t scale = graph_scale(top);
    ui::set_graph_series(ui, *page.graph, static_cast<float>(scale), range.axis, series);
    for (std::size_t j = 0; j < page.scale.size(); ++j)
        if (page.scale[j] && ui.nodes.contains(*page.scale[j])) {
            // Counts down from the full scale: a scale of 40 gives 40, 30, 20, 10 and 0 for j from
            // 0 to 4.
            const float number = static_cast<float>(4 - static_cast<std::int32_t>(j)) * static_cast<float>(scale) * 0.25f;
            ui::set_node_text(ui, *page.scale[j], i32_to_string(core::sat_f32_to_i32(number)));
        }
    for (std::size_t j = 0; j < page.legend.size(); ++j) {
        const auto& label = page.legend[j];
        if (!label || !ui.nodes.contains(*label)) continue;
        if (j >= series.size()) {
            set_node_hidden(ui, *label, true);
            continue;
        }
        ui::set_node_text(ui, *label,
                          ui::string_table_text_at(ui.resources, kGraphKeysTable, static_cast<std::int32_t>(shown[j])));
        if (auto* l = ui::node_as<ui::LabelNode>(ui.nodes[*label])) l->icon_colour = series[j].colour;
        set_node_hidden(ui, *label, false);
    }
}

}  // namespace hm::app
