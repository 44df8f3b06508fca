// The record of the follow window: the small dialog that says whom the
// camera follows and what they are doing, and the citizen window that
// started the follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "hm/ui/tree/nodes.hpp"

namespace hm::app {

struct FollowWindow {
    std::optional<ui::NodeId> button_close;  // "buttonClose"
    std::optional<ui::NodeId> text_action;   // "textAction"
    // "textFollow" with the text it had when the dialog opened: its template
    // (empty when the node bears no text).
    std::optional<std::pair<ui::NodeId, std::string>> text_follow;
    std::uint64_t citizen = 0;     // index into the town's citizens
    ui::NodeId citizen_window = 0;  // root of the citizen's entity window
    ui::NodeId root = 0;            // root of the follow dialog
    bool operator==(const FollowWindow&) const = default;
};

}  // namespace hm::app
