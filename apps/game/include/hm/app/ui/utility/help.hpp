// The help window: help topics (each a string table of its own with its
// "Title", its rich "Text" and the "Topic" name links use) picked from a
// combo box or followed by links, with a Back and Forward history that
// returns to each page where it was scrolled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/ui/input/events.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kHelpTopicsResource = "Game/Help/HelpTopics.rsc:resource";

struct HelpHistoryEntry {
    std::uint64_t topic = 0;
    std::int32_t scroll = 0;
    bool operator==(const HelpHistoryEntry&) const = default;
};

struct HelpWindow {
    std::optional<ui::NodeId> combo;     // "comboTopic"
    std::optional<ui::NodeId> document;  // "documentHelp"
    // The container below the window that scrolls the document.
    std::optional<ui::NodeId> scroller;
    std::optional<ui::NodeId> back, forward;
    std::vector<std::string> topics;  // each topic's string table, '\' read as '/'
    std::vector<HelpHistoryEntry> history;
    std::uint64_t history_index = 0;
};

// Lists the topics in the combo and shows the first.
HelpWindow build_help_window(ui::UiContext& ui, ui::NodeId root, const formats::ResourceIndex& resources);

// A topic picked in the combo, a link followed in the document, Back or
// Forward: true when the event was the window's.
bool help_window_event(HelpWindow& window, ui::UiContext& ui, const ui::UiEvent& event);

// The document shows topic i; nothing for an index that names no topic.
void show_help_topic(const HelpWindow& window, ui::UiContext& ui, std::uint64_t i);

// Shows topic i from its top as the newest page of the history, dropping
// the pages after the current one.
void help_go_to_topic(HelpWindow& window, ui::UiContext& ui, std::uint64_t i);

// Back is offered when an older page exists, Forward when a newer one does.
void refresh_help_buttons(const HelpWindow& window, ui::UiContext& ui);

}  // namespace hm::app
