// The event log window: the town's notifications in a fixed table of rows,
// newest at the bottom, scrolled back by its buttons; a row whose event
// points at a map cell offers a button that looks there; six check boxes
// set which kinds of events raise notifications (the log lists them all).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/ui/utility/utility.hpp"
#include "hm/game/model/events.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct EventLogRow {
    std::optional<ui::NodeId> text;      // the row's cell of column 1
    std::optional<std::string> pattern;  // its text in the dialog; empty for other node kinds
    std::optional<ui::NodeId> go_to;     // the row's cell of column 0
};

struct EventLogWindow {
    std::vector<ui::NodeId> checks;  // the children of "notifybuttons"; child i is filter i
    std::vector<EventLogRow> rows;   // one per row of the "display" table, top to bottom
    std::optional<ui::NodeId> previous, next, bottom;
    // How many entries the view is scrolled back from the newest.
    std::int32_t scroll_offset = 0;
};

// The event that row k of `rows` shows with `count` events in the log, the
// view `offset` entries back from the newest; none for an empty row.
std::optional<std::size_t> event_log_row_event(std::size_t count, std::size_t rows, std::int32_t offset,
                                               std::size_t k);

// Binds the controls below root and sets the check boxes from the town's
// filters; without them (a tutorial step's window) the first box is
// cleared and the others ticked.
EventLogWindow open_event_log(ui::UiContext& ui, ui::NodeId root, const std::optional<NotifyFilters>& notify_filters);

// A click on a check box, a row's button or a scroll button; none for any
// other node.
std::optional<UtilityAction> event_log_click(EventLogWindow& window, const ui::UiContext& ui, ui::NodeId node,
                                             const game::EventLog& town_events);

// The rows from the log at the window's scroll offset, each event's text in
// its own colour, and the buttons that only make sense with a view to
// return to or a cell to look at.
void refresh_event_log(const EventLogWindow& window, ui::UiContext& ui, const game::EventLog& events);

}  // namespace hm::app
