// The help window's topics, navigation and history.
#include "hm/app/ui/utility/help.hpp"

#include <algorithm>

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/core/names.hpp"

namespace hm::app {

namespace {

// Runs a help window with a topic list, a document and a Back and Forward history.
// build_help_window reads the topics, binds the controls and starts the history at topic 0.
// help_window_event then turns selections, links and button clicks into moves, saving the scroll
// position of the current entry before each one. Topics are known by their index in window.topics,
// and the combo's items stand in the same order. A topic list that can't be read or parsed leaves
// the window without topics.
std::vector<std::string> read_help_topics(const formats::ResourceIndex& resources) {
    const auto bytes = read_named_resource(resources, kHelpTopicsResource);
    if (!bytes) return {};
    const auto list = formats::parse_external_list(*bytes);
    if (!list) return {};
    std::vector<std::string> topics = list->names;
    for (std::string& t : topics) t = core::slashed_name(t);
    return topics;
}

// The topic name is itself the name of a string table, in which the callers look up Title, Text
// and Topic.
std::string help_topic_text(ui::UiContext& ui, const std::string& topic, std::string_view key) {
    return ui::string_table_text(ui.resources, topic, key);
}

// The first container control below root (by node id) whose content is the
// document or holds it. Searching below the window only keeps closed
// dialogs' nodes out of it.
std::optional<ui::NodeId> find_help_scroller(const ui::UiContext& ui, ui::NodeId root, ui::NodeId document) {
    std::optional<ui::NodeId> found;
    std::vector<ui::NodeId> stack{root};
    while (!stack.empty()) {
        const ui::NodeId id = stack.back();
        stack.pop_back();
        if (!ui.nodes.contains(id)) continue;
        if (const auto* c = ui::control_as<ui::ContainerControl>(ui.nodes[id]))
            if (c->content && ui.nodes.contains(*c->content) && ui::is_descendant_of(ui, *c->content, document))
                if (!found || id < *found) found = id;
        for (const ui::NodeId child : ui::node_children(ui, id)) stack.push_back(child);
    }
    return found;
}

// Without a usable scroller the position reads as 0, so a history entry saved then reopens at the
// top.
std::int32_t help_scroll_of(const HelpWindow& window, const ui::UiContext& ui) {
    if (!window.scroller || !ui.nodes.contains(*window.scroller)) return 0;
    const auto* c = ui::control_as<ui::ContainerControl>(ui.nodes[*window.scroller]);
    return c ? c->scroll_y : 0;
}

void set_help_scroll(const HelpWindow& window, ui::UiContext& ui, std::int32_t position) {
    if (!window.scroller || !ui.nodes.contains(*window.scroller)) return;
    if (auto* c = ui::control_as<ui::ContainerControl>(ui.nodes[*window.scroller])) c->scroll_y = position;
}

// Has to run before the shown topic or history_index changes: it reads the live scroll position
// and stores it in the entry history_index names.
void save_help_position(HelpWindow& window, const ui::UiContext& ui) {
    if (window.history_index < window.history.size())
        window.history[window.history_index].scroll = help_scroll_of(window, ui);
}

// The topic index serves directly as the combo's item index, because build_help_window fills the
// combo from topics in order.
void select_help_topic(const HelpWindow& window, ui::UiContext& ui, std::uint64_t i) {
    if (window.combo && ui.nodes.contains(*window.combo) && i < window.topics.size())
        ui::select_combo_item(ui, *window.combo, static_cast<std::size_t>(i));
}

// Shows an entry already in the history without adding one, unlike help_go_to_topic. The caller
// must have moved history_index first, and at() throws if it lies outside the history.
void restore_help_entry(HelpWindow& window, ui::UiContext& ui) {
    const HelpHistoryEntry entry = window.history.at(window.history_index);
    show_help_topic(window, ui, entry.topic);
    // The position is set after the text, as it was saved for this topic and not for the one shown
    // before.
    set_help_scroll(window, ui, entry.scroll);
    select_help_topic(window, ui, entry.topic);
}

bool is_help_control(const std::optional<ui::NodeId>& control, ui::NodeId node) { return control && *control == node; }

}  // namespace

HelpWindow build_help_window(ui::UiContext& ui, ui::NodeId root, const formats::ResourceIndex& resources) {
    HelpWindow window;
    window.topics = read_help_topics(resources);
    window.document = find_below(ui, root, "documentHelp");
    // The scroller is found through the document it holds, so without a document there is none.
    if (window.document) window.scroller = find_help_scroller(ui, root, *window.document);
    window.combo = find_below(ui, root, "comboTopic");
    if (window.combo) {
        std::vector<std::string> titles;
        titles.reserve(window.topics.size());
        // One title is pushed for each topic, in order. Skipping one would shift the combo's items
        // against the topic indices.
        for (const std::string& topic : window.topics) titles.push_back(help_topic_text(ui, topic, "Title"));
        ui::set_list_texts(ui, *window.combo, std::move(titles));
    }
    window.back = find_below(ui, root, "buttonBack");
    window.forward = find_below(ui, root, "buttonForward");
    if (window.combo && !window.topics.empty()) ui::select_combo_item(ui, *window.combo, 0);
    show_help_topic(window, ui, 0);
    set_help_scroll(window, ui, 0);
    // The history is never left empty here: entry 0 names topic 0 even when there are no topics,
    // in which case show_help_topic ignores the index.
    window.history = {HelpHistoryEntry{0, 0}};
    window.history_index = 0;
    return window;
}

// An index past the topics, or a missing document, leaves the text as it was. Neither the scroll
// position nor the history is touched here.
void show_help_topic(const HelpWindow& window, ui::UiContext& ui, std::uint64_t i) {
    if (i >= window.topics.size() || !window.document || !ui.nodes.contains(*window.document)) return;
    ui::set_node_text(ui, *window.document, help_topic_text(ui, window.topics[i], "Text"));
}

// Opens a topic as a new step, dropping the entries ahead of the current one first. With entries
// A, B, C and index 0, going to D leaves A, D and index 1. The caller must save the old scroll
// position beforehand, because it is reset here.
void help_go_to_topic(HelpWindow& window, ui::UiContext& ui, std::uint64_t i) {
    show_help_topic(window, ui, i);
    set_help_scroll(window, ui, 0);
    if (window.history_index + 1 < window.history.size())
        window.history.resize(static_cast<std::size_t>(window.history_index + 1));
    window.history.push_back(HelpHistoryEntry{i, 0});
    window.history_index = window.history.size() - 1;
}

// Returns true when the event was meant for one of this window's controls, even if nothing moved,
// as with Back on the first entry. Other events return false.
bool help_window_event(HelpWindow& window, ui::UiContext& ui, const ui::UiEvent& event) {
    if (event.kind == ui::kEventSelected && is_help_control(window.combo, event.node)) {
        save_help_position(window, ui);
        help_go_to_topic(window, ui, event.value);
        return true;
    }
    if (event.kind == ui::kEventLinkActivated && is_help_control(window.document, event.node)) {
        std::optional<std::string> target;
        if (ui.nodes.contains(event.node))
            if (const auto* doc = ui::control_as<ui::DocumentControl>(ui.nodes[event.node]))
                if (event.value < doc->document.links.size()) target = doc->document.links[event.value].target;
        if (!target) return true;
        for (std::size_t i = 0; i < window.topics.size(); ++i) {
            // Links are matched against the topic's own Topic string, not its resource name, and
            // the first match wins.
            if (help_topic_text(ui, window.topics[i], "Topic") != *target) continue;
            save_help_position(window, ui);
            select_help_topic(window, ui, i);
            help_go_to_topic(window, ui, i);
            return true;
        }
        return true;  // a link that names no topic goes nowhere
    }
    if (event.kind != ui::kEventClicked) return false;
    // A button that is both is Forward.
    if (is_help_control(window.forward, event.node)) {
        // On the last entry there is nothing ahead, so the click is used up without saving or
        // moving.
        if (window.history_index + 1 >= window.history.size()) return true;
        save_help_position(window, ui);
        ++window.history_index;
        restore_help_entry(window, ui);
        return true;
    }
    if (is_help_control(window.back, event.node)) {
        if (window.history_index == 0) return true;
        save_help_position(window, ui);
        --window.history_index;
        restore_help_entry(window, ui);
        return true;
    }
    return false;
}

// Uses the same bounds as the click handling, so a button is enabled just when pressing it would
// move. Adding 1 to the index, rather than taking 1 from the size, avoids wrapping on an empty
// history.
void refresh_help_buttons(const HelpWindow& window, ui::UiContext& ui) {
    set_node_enabled(ui, window.back, window.history_index > 0);
    set_node_enabled(ui, window.forward, window.history_index + 1 < window.history.size());
}

}  // namespace hm::app
