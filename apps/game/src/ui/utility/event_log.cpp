// The event log window's binding, clicks and per-update rows.
#include "hm/app/ui/utility/event_log.hpp"

#include <limits>

#include "hm/app/ui/event_notify/event_notify.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"

namespace hm::app {

namespace {

// Shows a scrollable stretch of a town's event list in a fixed set of table rows. open_event_log
// looks the nodes up once and keeps their ids, and event_log_click then either moves scroll_offset
// or hands the caller an action to carry out. refresh_event_log fills the rows from that offset.
// Click and refresh both map a row to an event through event_log_row_event, so they agree as long
// as the list and the offset have not changed in between.
std::optional<ui::NodeId> log_table_cell(const ui::TableControl& table, std::size_t column, std::size_t row) {
    for (const ui::TableCell& cell : table.cells)
        if (cell.column == column && cell.row == row) return cell.node;
    return std::nullopt;
}

// The window keeps node ids that may outlive their nodes, so both ids are looked up before the
// tree is walked.
bool log_holds(const ui::UiContext& ui, const std::optional<ui::NodeId>& control, ui::NodeId node) {
    return control && ui.nodes.contains(*control) && ui.nodes.contains(node) &&
           ui::is_descendant_of(ui, *control, node);
}

}  // namespace

// Rows fill from the bottom, with the last entry in the last row at offset 0. With 10 events and 4
// rows, offset 0 shows entries 6 to 9 and offset 2 shows 4 to 7. With only 2 events, rows 0 and 1
// come to -2 and -1 and stay empty.
std::optional<std::size_t> event_log_row_event(std::size_t count, std::size_t rows, std::int32_t offset,
                                               std::size_t k) {
    // Signed 64-bit arithmetic lets the index go below zero, where std::size_t would wrap to a
    // huge value.
    const std::int64_t index = static_cast<std::int64_t>(count) - static_cast<std::int64_t>(rows) -
                               static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(k);
    if (index < 0 || index >= static_cast<std::int64_t>(count)) return std::nullopt;
    return static_cast<std::size_t>(index);
}

EventLogWindow open_event_log(ui::UiContext& ui, ui::NodeId root, const std::optional<NotifyFilters>& notify_filters) {
    EventLogWindow window;
    if (const auto buttons = find_below(ui, root, "notifybuttons")) {
        window.checks = ui.nodes[*buttons].children;
        for (std::size_t i = 0; i < window.checks.size(); ++i) {
            auto* check = ui::control_as<ui::CheckControl>(ui.nodes[window.checks[i]]);
            if (!check) continue;
            // With kept filters, a check beyond the end of the filter list is unticked. Without
            // them, all checks but the first start ticked.
            if (notify_filters)
                check->ticked = i < notify_filters->size() && (*notify_filters)[i];
            else
                check->ticked = i != 0;
        }
    }
    if (const auto display = find_below(ui, root, "display")) {
        if (const auto* table = ui::control_as<ui::TableControl>(ui.nodes[*display])) {
            for (std::size_t r = 0; r < table->row_heights.size(); ++r) {
                EventLogRow row;
                row.go_to = log_table_cell(*table, 0, r);
                row.text = log_table_cell(*table, 1, r);
                // The template has to be read here, because refresh_event_log overwrites the
                // node's text with the filled result.
                if (row.text) row.pattern = static_text(ui, *row.text);
                window.rows.push_back(std::move(row));
            }
        }
    }
    window.previous = find_below(ui, root, "buttonPrevious");
    window.next = find_below(ui, root, "buttonNext");
    window.bottom = find_below(ui, root, "buttonBottom");
    return window;
}

// Filter checks are tried first, then the go-to cells, then the scroll buttons. An empty result
// means the node belongs to none of them.
std::optional<UtilityAction> event_log_click(EventLogWindow& window, const ui::UiContext& ui, ui::NodeId node,
                                             const game::EventLog& town_events) {
    for (std::size_t i = 0; i < window.checks.size(); ++i) {
        if (!log_holds(ui, window.checks[i], node)) continue;
        const auto* check = ui::control_as<ui::CheckControl>(ui.nodes[window.checks[i]]);
        // The check's position is the filter number, and its ticked state is reported as it stands
        // at the call, not flipped here.
        return utility_action::SetNotifyFilter{static_cast<std::uint32_t>(i), check && check->ticked};
    }
    for (std::size_t k = 0; k < window.rows.size(); ++k) {
        if (!log_holds(ui, window.rows[k].go_to, node)) continue;
        const auto index =
            event_log_row_event(town_events.entries.size(), window.rows.size(), window.scroll_offset, k);
        // A negative cell marks an event with no place to go to. The click on such a row, or on an
        // empty one, is still used up.
        if (index && town_events.entries[*index].cell >= 0)
            return utility_action::GoToCell{town_events.entries[*index].cell};
        return utility_action::Consumed{};
    }
    if (log_holds(ui, window.previous, node)) {
        // Past the oldest event the rows run empty; the count itself stops
        // at the largest offset rather than wrapping.
        if (window.scroll_offset < std::numeric_limits<std::int32_t>::max()) ++window.scroll_offset;
        return utility_action::Consumed{};
    }
    if (log_holds(ui, window.next, node)) {
        // Offsets count back from the last entry, so Next lowers the offset and stops at 0.
        if (window.scroll_offset > 0) --window.scroll_offset;
        return utility_action::Consumed{};
    }
    if (log_holds(ui, window.bottom, node)) {
        window.scroll_offset = 0;
        return utility_action::Consumed{};
    }
    return std::nullopt;
}

// Runs after clicks have moved the offset and writes the result into the nodes. A row without an
// event has its pattern filled with an empty string, so any fixed words in the pattern remain.
void refresh_event_log(const EventLogWindow& window, ui::UiContext& ui, const game::EventLog& events) {
    const std::size_t n = events.entries.size();
    for (std::size_t k = 0; k < window.rows.size(); ++k) {
        const EventLogRow& row = window.rows[k];
        const auto index = event_log_row_event(n, window.rows.size(), window.scroll_offset, k);
        const game::TownEvent* event = index ? &events.entries[*index] : nullptr;
        if (row.text && row.pattern && ui.nodes.contains(*row.text)) {
            const std::string values[] = {event ? season_event_strings(ui.resources, *event) : std::string()};
            const std::string text = fill_template(*row.pattern, values);
            // The text is set only when it differs, which spares unchanged rows a rewrite at each
            // refresh.
            if (static_text(ui, *row.text) != text) ui::set_node_text(ui, *row.text, text);
            if (event) ui.nodes[*row.text].colour = event->color;
        }
        if (row.go_to && ui.nodes.contains(*row.go_to)) set_node_enabled(ui, row.go_to, event && event->cell >= 0);
    }
    // Next and Bottom both lead towards offset 0, so they are enabled only while the window is
    // scrolled away from it.
    const bool scrolled = window.scroll_offset > 0;
    set_node_enabled(ui, window.next, scrolled);
    set_node_enabled(ui, window.bottom, scrolled);
}

}  // namespace hm::app
