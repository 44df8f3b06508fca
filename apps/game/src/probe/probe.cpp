// The probe's commands and the synthetic inputs they share with the boot
// capture's scripted input.
#include "hm/app/probe/probe.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/game/cursor.hpp"
#include "hm/app/game/frame.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/input.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/app/platform/vanilla.hpp"
#include "hm/app/settings/input_bindings.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/ui/input/events.hpp"
#include "hm/ui/input/keyboard.hpp"
#include "hm/ui/input/pointer.hpp"
#include "hm/ui/text/value_text.hpp"
#include "hm/core/names.hpp"

namespace hm::app {

namespace {

// New dialogs sit at the back of the stack, so walking it backwards makes searches meet the newest
// one first.
std::vector<ui::NodeId> dialog_roots_newest_first(const DialogStack& stack) {
    std::vector<ui::NodeId> roots;
    roots.reserve(stack.dialogs.size());
    for (auto it = stack.dialogs.rbegin(); it != stack.dialogs.rend(); ++it) roots.push_back(it->root);
    return roots;
}

// A query that matches nothing answers with an empty array; only a query that does not parse is an
// error.
ProbeResult probe_ui(AppContext& app, std::uint32_t w, std::uint32_t h, std::string_view arg) {
    const auto query = ui::parse_query(arg);
    if (!query) return std::unexpected(query.error());
    ProbeValue nodes = ProbeValue::array();
    for (const ui::NodeId id : query_open_dialogs(app, w, h, *query)) nodes.push_back(probe_node_state(app, id));
    return nodes;
}

// Clicks just the first enabled match and passes over disabled ones. The two errors at the end
// tell a query that found nothing from one whose matches were all disabled.
ProbeResult probe_click(AppContext& app, std::uint32_t w, std::uint32_t h, std::string_view arg) {
    const auto query = ui::parse_query(arg);
    if (!query) return std::unexpected(query.error());
    const std::vector<ui::NodeId> found = query_open_dialogs(app, w, h, *query);
    for (const ui::NodeId id : found) {
        if (!ui::node_summary(app.ui, id).enabled) continue;
        // The answer is the node as it was before the click changed it.
        ProbeValue before = probe_node_state(app, id);
        click_node_center(app, id);
        return before;
    }
    if (found.empty()) return std::unexpected(fmt::format("click {}: nothing matches", arg));
    return std::unexpected(fmt::format("click {}: {} match, none usable", arg, found.size()));
}

ProbeResult probe_key(AppContext& app, std::string_view arg) {
    const std::size_t blank = arg.find(' ');
    if (blank == std::string_view::npos) return std::unexpected(std::string("key LETTER down|up"));
    const std::string_view letter = arg.substr(0, blank);
    // The size is tested first because a blank at the very start leaves letter empty, and
    // letter[0] must not be read then.
    if (letter.size() != 1 || core::ascii_lower_char(letter[0]) < 'a' || core::ascii_lower_char(letter[0]) > 'z')
        return std::unexpected(fmt::format("key {}: a letter a to z", arg));
    const char lower = core::ascii_lower_char(letter[0]);
    // Counts on the key codes of the letters running in order from KeyA: 'c' gives KeyA + 2.
    const auto code = static_cast<std::uint8_t>(lower - 'a' + static_cast<int>(KeyCode::KeyA));
    const std::string_view action = trim_white_space(arg.substr(blank + 1));
    // Each command sends one half of a key stroke, so a key stays held over the commands between
    // its "down" and its "up".
    if (action == "down") dispatch_key_input(app, kNoUiKey, std::nullopt, code);
    else if (action == "up") dispatch_input_release(app, kDeviceKeyboard, code);
    else return std::unexpected(fmt::format("key {}: down or up", arg));
    return ProbeValue{{"key", std::string(1, lower)}, {"code", code}};
}

// Splits at the first blank and trims both halves, so "3   -4" reads as 3 and -4. Both numbers
// must parse before anything is dispatched.
ProbeResult probe_drag(AppContext& app, std::string_view arg) {
    const std::size_t blank = arg.find(' ');
    if (blank == std::string_view::npos) return std::unexpected(std::string("drag DX DY"));
    const auto dx = ui::read_float_text(trim_white_space(arg.substr(0, blank)));
    const auto dy = ui::read_float_text(trim_white_space(arg.substr(blank + 1)));
    if (!dx || !dy) return std::unexpected(std::string("drag DX DY"));
    dispatch_pointer_drag(app, *dx, *dy);
    return ProbeValue{{"drag", ProbeValue::array({probe_number(*dx), probe_number(*dy)})}};
}

ProbeResult probe_wheel(AppContext& app, std::string_view arg) {
    const auto lines = ui::read_float_text(arg);
    if (!lines) return std::unexpected(fmt::format("wheel {}: a number", arg));
    dispatch_wheel(app, *lines);
    return ProbeValue{{"wheel", probe_number(*lines)}};
}

ProbeResult probe_type(AppContext& app, std::uint32_t w, std::uint32_t h, std::string_view arg) {
    // The first '=' splits, so the text may hold more of them: "name=a=b" types "a=b" into name.
    const std::size_t eq = arg.find('=');
    if (eq == std::string_view::npos) return std::unexpected(std::string("type NAME=TEXT"));
    // Blanks after the '=' are typed.
    const std::string_view text = arg.substr(eq + 1);
    // The one error stands for each way type_into_node can fail: no such control, a click that did
    // not bring the focus to its edit, or text that was not taken.
    if (!type_into_node(app, trim_white_space(arg.substr(0, eq)), text, w, h))
        return std::unexpected(fmt::format("type {}: not found", arg));
    return ProbeValue{{"typed", std::string(text)}};
}

ProbeResult probe_combo(AppContext& app, std::uint32_t w, std::uint32_t h, std::string_view arg) {
    const std::size_t eq = arg.find('=');
    if (eq == std::string_view::npos) return std::unexpected(std::string("combo NAME=ITEM"));
    // Unlike the text of a type command, the item is trimmed, since it is compared with the list's
    // entries and not entered.
    const std::string_view item = trim_white_space(arg.substr(eq + 1));
    // A control that is not a combo and an item missing from its list give this same error.
    if (!select_combo_item_by_text(app, trim_white_space(arg.substr(0, eq)), item, w, h))
        return std::unexpected(fmt::format("combo {}: not found", arg));
    return ProbeValue{{"selected", std::string(item)}};
}

// Opens a dialog of the packages on the current screen, above its others and
// taking the input: how a test shows a dialog that no screen opens itself.
ProbeResult probe_dialog(AppContext& app, std::string_view key) {
    DialogStack* stack = app.screens.current->dialogs();
    if (!stack) return std::unexpected(fmt::format("dialog {}: {} has no dialogs", key, app.screens.current->name()));
    // An empty key is turned away before open_modal_dialog is called.
    if (key.empty() || !open_modal_dialog(*stack, app.ui, key).opened)
        return std::unexpected(fmt::format("dialog {}: cannot be opened", quoted_text(key)));
    return ProbeValue{{"opened", std::string(key)}};
}

ProbeResult probe_state(AppContext& app) {
    ProbeValue dialogs = ProbeValue::array();
    // A screen without a dialog stack reports an empty array, the same as one whose stack is
    // empty. The newest dialog comes first.
    if (const DialogStack* stack = app.screens.current->dialogs()) {
        for (const ui::NodeId root : dialog_roots_newest_first(*stack)) dialogs.push_back(app.ui.nodes[root].source);
    }
    // The cursor the next frame draws for the pointer where it stands.
    const std::int32_t cursor = app.screens.current->cursor(app.ui, app.ui.pointer_x, app.ui.pointer_y);
    // The sign is tested before the cast, as a negative number would turn into a huge index.
    // Numbers outside the table are reported as "Arrow".
    const bool named = cursor >= 0 && static_cast<std::size_t>(cursor) < kCursorNames.size();
    return ProbeValue{{"loop", std::string(app.screens.current->name())},
                      {"dialogs", std::move(dialogs)},
                      {"cursor", named ? std::string(kCursorNames[static_cast<std::size_t>(cursor)]) : std::string("Arrow")},
                      {"quit", app.screens.quit}};
}

ProbeResult probe_script(AppContext& app, std::string_view arg) {
    LoopContext ctx = loop_context(app);
    // The script text goes to the screen unparsed; the screen's false is what makes it an error.
    if (!app.screens.current->script(ctx, arg))
        return std::unexpected(fmt::format("script {}: not taken by {}", arg, app.screens.current->name()));
    return ProbeValue{{"done", std::string(arg)}};
}

// Asks for a reload into a new main menu, as the mod list does; the next
// update carries it out.
ProbeResult probe_reload(AppContext& app, std::string_view arg) {
    if (arg != "menu") return std::unexpected(fmt::format("reload {}: only menu", quoted_text(arg)));
    app.reload = ReloadMenu{};
    return ProbeValue{{"reload", std::string(arg)}};
}

// The screen's own queries: its answer as it stands, or "no town" from a
// screen that answers nothing.
ProbeResult probe_screen(AppContext& app, std::string_view word, std::string_view arg) {
    // A query without an argument carries nullopt, so the screen can tell it from one with a text.
    ProbeQuery query{std::string(word), arg.empty() ? std::nullopt : std::optional<std::string>(arg)};
    LoopContext ctx = loop_context(app);
    ProbeAnswer answer = app.screens.current->probe(ctx, query);
    switch (answer.kind) {
    case ProbeAnswer::Kind::Value: {
        // The screen answers in text, which is parsed here so that it joins the reply as a JSON
        // value instead of a quoted string. Malformed or too deeply nested text becomes an error
        // that names the query.
        auto value = parse_probe_json(answer.text);
        if (!value) return std::unexpected(fmt::format("{}: the screen's answer is no JSON value ({})", word, value.error()));
        // A scripted camera draws the frame: its eye and target are what the
        // picture shows.
        if (word == "camera" && app.camera_override && value->is_object()) {
            // Only eye and target are replaced or added; the other members of the screen's answer
            // stay as they were.
            const CameraOverride& c = *app.camera_override;
            (*value)["eye"] = ProbeValue::array({probe_number(c.eye[0]), probe_number(c.eye[1]), probe_number(c.eye[2])});
            (*value)["target"] =
                ProbeValue::array({probe_number(c.target[0]), probe_number(c.target[1]), probe_number(c.target[2])});
        }
        return std::move(*value);
    }
    case ProbeAnswer::Kind::Error:
        return std::unexpected(std::move(answer.text));
    // Leaves the switch for the "no town" error below it; the other two kinds return on their own.
    case ProbeAnswer::Kind::NotAvailable:
        break;
    }
    return std::unexpected(fmt::format("{}: no town in {}", word, app.screens.current->name()));
}

// The words handed on to the current screen. A new screen query must be added here too, or
// run_command answers that the command is unknown and the screen is never asked.
bool is_screen_query(std::string_view word) {
    return word == "camera" || word == "town" || word == "stock" || word == "animals" || word == "citizens" ||
           word == "buildings" || word == "on_screen" || word == "audio";
}

// Words match exactly, case included. The size goes only to the commands that look up nodes,
// because those lay out the dialogs first.
ProbeResult run_command(AppContext& app, std::uint32_t w, std::uint32_t h, std::string_view line) {
    const auto [word, arg] = split_probe_line(line);
    if (word == "ui") return probe_ui(app, w, h, arg);
    if (word == "click") return probe_click(app, w, h, arg);
    if (word == "key") return probe_key(app, arg);
    if (word == "drag") return probe_drag(app, arg);
    if (word == "wheel") return probe_wheel(app, arg);
    if (word == "type") return probe_type(app, w, h, arg);
    if (word == "combo") return probe_combo(app, w, h, arg);
    if (word == "state") return probe_state(app);
    if (word == "dialog") return probe_dialog(app, arg);
    if (word == "script") return probe_script(app, arg);
    if (word == "reload") return probe_reload(app, arg);
    if (is_screen_query(word)) return probe_screen(app, word, arg);
    return std::unexpected(fmt::format("unknown probe command {}", quoted_text(word)));
}

}  // namespace

// Both views point into line, so they last no longer than its text. "click  a b" gives "click" and
// "a b"; a line with no blank gives an empty second part. Only a space ends the word, not a tab.
std::pair<std::string_view, std::string_view> split_probe_line(std::string_view line) {
    const std::string_view trimmed = trim_white_space(line);
    const std::size_t blank = trimmed.find(' ');
    if (blank == std::string_view::npos) return {trimmed, std::string_view()};
    return {trimmed.substr(0, blank), trim_white_space(trimmed.substr(blank + 1))};
}

// Turns the window's size into the units dialogs are laid out in, from the player's scale setting
// and app.scale_factor together. Each side is converted on its own.
std::pair<std::uint32_t, std::uint32_t> probe_logical_size(const AppContext& app, std::uint32_t width,
                                                           std::uint32_t height) {
    const float scale = ui_scale(app.options.game.ui_scale, app.scale_factor);
    return {logical_side(width, scale), logical_side(height, scale)};
}

// Lays the dialogs out before handing them over, so that rects read afterwards, such as the one
// click_node_center aims at, fit the size given. Null means the current screen has no dialog
// stack.
DialogStack* laid_out_dialogs(AppContext& app, std::uint32_t width, std::uint32_t height) {
    DialogStack* stack = app.screens.current->dialogs();
    if (!stack) return nullptr;
    const auto [w, h] = probe_logical_size(app, width, height);
    layout_screen_dialogs(*stack, app.ui, w, h);
    return stack;
}

// When several open dialogs hold a node of this name, the one in the newest dialog is returned.
std::optional<ui::NodeId> find_in_open_dialogs(AppContext& app, std::string_view name, std::uint32_t width,
                                               std::uint32_t height) {
    const DialogStack* stack = laid_out_dialogs(app, width, height);
    if (!stack) return std::nullopt;
    for (const ui::NodeId root : dialog_roots_newest_first(*stack)) {
        if (const auto id = ui::find_node_by_name(app.ui, root, name)) return id;
    }
    return std::nullopt;
}

std::vector<ui::NodeId> query_open_dialogs(AppContext& app, std::uint32_t width, std::uint32_t height,
                                           std::span<const ui::QueryStep> query) {
    const DialogStack* stack = laid_out_dialogs(app, width, height);
    if (!stack) return {};
    // The roots keep the newest dialog first in the query too, which is what probe_click relies on
    // when it takes the first usable match.
    const std::vector<ui::NodeId> roots = dialog_roots_newest_first(*stack);
    return ui::run_query(app.ui, roots, query);
}

// The node must exist, as it is looked up without a test. The members set at the start are on
// every node; checked, value, caret and the link members appear only where they apply.
ProbeValue probe_node_state(const AppContext& app, ui::NodeId node) {
    const ui::NodeSummary s = ui::node_summary(app.ui, node);
    ProbeValue v{{"name", s.name},
                 {"kind", std::string(s.kind)},
                 {"text", s.text},
                 {"ref", s.source},
                 {"rect", ProbeValue::array({s.rect.left, s.rect.top, s.rect.right, s.rect.bottom})},
                 {"enabled", s.enabled},
                 {"colour", app.ui.nodes[node].colour}};
    if (s.checked) v["checked"] = *s.checked;
    // A value that is not finite shows as null, while a node with no value lacks the member
    // altogether.
    if (s.value) v["value"] = probe_number(*s.value);
    // Whether the caret shows now, as painting draws it: the blink is what a
    // focused edit shows over time.
    if (const auto* edit = ui::control_as<ui::EditControl>(app.ui.nodes[node]))
        v["caret"] = app.ui.focused == node && edit->max_length != 0 && edit->caret_visible;
    if (const auto* doc = ui::control_as<ui::DocumentControl>(app.ui.nodes[node])) {
        const ui::Document& d = doc->document;
        // The index is held against the current links before it is used, so one past the end reads
        // as no link hovered.
        const bool hovered = d.hovered_link && *d.hovered_link < d.links.size();
        // A document has the three link members even when there is nothing to tell: they are null
        // then, not left out.
        v["hovered_link"] = hovered ? ProbeValue(*d.hovered_link) : ProbeValue();
        v["hovered_target"] = hovered ? ProbeValue(d.links[*d.hovered_link].target) : ProbeValue();
        v["link_event"] = ProbeValue();
        // The app keeps a single last link for all documents, so it is shown only on the node it
        // came from.
        if (app.last_link && app.last_link->node == node)
            v["link_event"] = ProbeValue{{"link", app.last_link->link}, {"target", app.last_link->target}};
    }
    return v;
}

// Plays a whole click: the pointer moves, the screen hears of the move, then the button goes down
// and up. The node's rect must be laid out already. Handlers may change the tree, so callers must
// look nodes up again afterwards.
void click_node_center(AppContext& app, ui::NodeId node) {
    const ui::Rect r = app.ui.nodes[node].rect;
    // The sums in 64 bits: edges near the 32-bit limits must not overflow.
    const auto x = static_cast<std::int32_t>((std::int64_t{r.left} + r.right) / 2);
    // The division drops the half: edges 10 and 31 give 20.
    const auto y = static_cast<std::int32_t>((std::int64_t{r.top} + r.bottom) / 2);
    // The move has to come first, because dispatch_pointer_button is given no position. The input
    // root is passed so that the move is judged against the dialog that takes the input.
    if (const DialogStack* stack = app.screens.current->dialogs()) ui::pointer_move(app.ui, x, y, input_root(*stack));
    // With a change of screen already waiting, the current screen is not told of the move; the
    // button calls below are made either way.
    if (!app.screens.pending) {
        LoopContext ctx = loop_context(app);
        // The screen may answer the move with a transition of its own, so its result is applied
        // and not dropped.
        apply_loop_transition(app.screens, app.screens.current->input_event(ctx, PointerMoved{x, y}));
    }
    dispatch_pointer_button(app, true);
    dispatch_pointer_button(app, false);
}

bool select_combo_item_by_text(AppContext& app, std::string_view name, std::string_view item, std::uint32_t width,
                               std::uint32_t height) {
    const auto id = find_in_open_dialogs(app, name, width, height);
    if (!id) return false;
    const auto* combo = ui::control_as<ui::ComboControl>(app.ui.nodes[*id]);
    // The list is a node of its own, known to the combo by id, so it is checked to exist before
    // the lookup.
    if (!combo || !app.ui.nodes.contains(combo->list)) return false;
    const auto* list = ui::node_as<ui::ListNode>(app.ui.nodes[combo->list]);
    if (!list) return false;
    for (std::size_t i = 0; i < list->items.size(); ++i) {
        // Case is ignored for ASCII letters, and the first equal entry wins: with "Low" and "low"
        // in the list, the second cannot be picked.
        if (!core::ascii_iequals(list->items[i], item)) continue;
        // The selection is set before the event is queued, so a handler that reads the combo finds
        // the new item.
        ui::select_combo_item(app.ui, *id, i);
        // The screen hears of the pick as of a player's choice from the list.
        app.ui.events.push_back(ui::selected_event(*id, i));
        // Flushed at once, so the pick does not wait in the queue until after the command has
        // answered.
        flush_ui_events(app);
        return true;
    }
    return false;
}

bool type_into_node(AppContext& app, std::string_view name, std::string_view text, std::uint32_t width,
                    std::uint32_t height) {
    const auto id = find_in_open_dialogs(app, name, width, height);
    if (!id) return false;
    // The focus is gained by a real click, so the control reacts as it would to a player, and
    // whatever the click sets off happens before the typing.
    click_node_center(app, *id);
    // Only the named control's own edit is emptied: a click that left the
    // focus elsewhere (on another dialog's edit, say) must not wipe that.
    const auto focused = app.ui.focused;
    // The click may have left no focus, or focus on a node that is gone, so both are ruled out
    // before the node is looked up.
    if (!focused || !app.ui.nodes.contains(*focused) || !ui::is_descendant_of(app.ui, *id, *focused)) return false;
    if (!ui::control_as<ui::EditControl>(app.ui.nodes[*focused])) return false;
    // Emptied first, so the typed text replaces the old content instead of joining it.
    ui::set_node_text(app.ui, *focused, "");
    return ui::type_text(app.ui, text);
}

// The way in for a probe line. The vanilla test stands before everything else, so in such a run no
// command is even parsed.
ProbeResult probe_command(AppContext& app, std::uint32_t width, std::uint32_t height, std::string_view line) {
    if (vanilla_mode()) return std::unexpected(std::string("vanilla run: the probe is off"));
    // The JSON library throws; its failures become answers like any other.
    try {
        return run_command(app, width, height, line);
    } catch (const ProbeValue::exception& e) {
        // Only the command word is put before the library's message, taken from the line again
        // because run_command's own split is out of scope here.
        return std::unexpected(fmt::format("{}: {}", split_probe_line(line).first, e.what()));
    }
}

}  // namespace hm::app
