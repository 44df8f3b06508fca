// Building nodes from dialog elements: one node (or a small subtree) per
// element, its children, parts and background built first (post-order ids).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hm/ui/tree/tree.hpp"

namespace hm::ui {

inline constexpr std::string_view kInstantiateLogTarget = "hollenmark_ui::instantiate";
inline constexpr std::size_t kMaxInstantiationDepth = 128;
inline constexpr std::int32_t kMaxTableColumns = 256;
inline constexpr std::int32_t kMaxTableRows = 4096;
inline constexpr std::string_view kDefaultListFont = "Font\\FontSmall.rsc:resource";

// None when the element is left out by the innermost reference map, is on its
// own instantiation path (or 128 deep), cannot be read, or would take the
// current load past its node budget.
std::optional<NodeId> instantiate_element(UiContext& ctx, std::string_view key);

// The button of a check or combo element, from its embedded button members.
NodeId make_button_node(UiContext& ctx, const formats::ButtonPart& button);

// The text after the first colon; a key without one is its own object name.
std::string_view object_name(std::string_view key);

}  // namespace hm::ui
