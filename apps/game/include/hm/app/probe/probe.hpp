// The probe: one command line at a time from the automation harness, each
// answered with a JSON value or an error message. Commands inspect the open
// dialogs, the current screen and its town, or act through the same input
// dispatchers as a player, so screens cannot tell the probe from real input.
// Also here: the synthetic clicks, combo choices and typing that the boot
// capture's scripted input uses directly.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/app/probe/json.hpp"
#include "hm/ui/query/query.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct AppContext;
struct DialogStack;

// A value, or the failure's message.
using ProbeResult = std::expected<ProbeValue, std::string>;

// The command word up to the first blank and the argument text after it,
// each trimmed of Unicode white space.
std::pair<std::string_view, std::string_view> split_probe_line(std::string_view line);

// The frame in UI units: each side divided by the UI scale (the Game
// section's UIScale times the window's scale factor, at least 0.25), rounded
// with halves away from zero and held to the unsigned 32-bit range.
std::pair<std::uint32_t, std::uint32_t> probe_logical_size(const AppContext& app, std::uint32_t width,
                                                           std::uint32_t height);

// The current screen's dialog stack laid out at the logical size of the
// frame; none for a screen without dialogs.
DialogStack* laid_out_dialogs(AppContext& app, std::uint32_t width, std::uint32_t height);

// The first node of that name (byte for byte) in the open dialogs, searched
// from the most recently opened back, after laying them out.
std::optional<ui::NodeId> find_in_open_dialogs(AppContext& app, std::string_view name, std::uint32_t width,
                                               std::uint32_t height);

// The nodes that the query selects in the open dialogs (their roots from the
// most recently opened back), after laying them out.
std::vector<ui::NodeId> query_open_dialogs(AppContext& app, std::uint32_t width, std::uint32_t height,
                                           std::span<const ui::QueryStep> query);

// The node's summary object: name, kind, text, ref, rect, enabled, and
// checked (check boxes), caret (edits: whether their caret shows now) and
// value (when the node has one) where they apply;
// a document adds hovered_link and hovered_target (null with no link under
// the pointer) and link_event, the last link that a click on it followed
// ({"link", "target"}, or null).
ProbeValue probe_node_state(const AppContext& app, ui::NodeId node);

// A click at the centre of the node's rectangle (UI units): the pointer
// moves there for the dialogs and the screen, then the left button goes
// down and up through the dispatcher. The remembered window position of the
// pointer stays as it was.
void click_node_center(AppContext& app, ui::NodeId node);

// The item whose text equals `item` (ASCII letters without case) chosen in
// the combo box of that name and handed to the screen as a pick from the
// list, as a player's choice is; false when there is no such combo or item.
bool select_combo_item_by_text(AppContext& app, std::string_view name, std::string_view item, std::uint32_t width,
                               std::uint32_t height);

// The named control clicked, then, when that gave the focus to it or to a
// node below it, its text replaced by `text` through the focused edit. False
// when the node is missing, the click focused anything else (an edit of
// another dialog keeps its text) or the focused node takes no text.
bool type_into_node(AppContext& app, std::string_view name, std::string_view text, std::uint32_t width,
                    std::uint32_t height);

// One command line against the live application (the frame's size in
// pixels for layout). Never stops the program: every failure is an answer.
ProbeResult probe_command(AppContext& app, std::uint32_t width, std::uint32_t height, std::string_view line);

}  // namespace hm::app
