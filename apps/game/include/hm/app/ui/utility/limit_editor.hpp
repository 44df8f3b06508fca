// The limit editor: a spinner "editLimit" that shows and sets the town's
// limit of one material category, named by a small limit resource. Utility
// windows carry one per slot; an entity window's limit page is one too.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct LimitBinding {
    std::optional<ui::NodeId> edit{};
    std::uint32_t category = 0;  // 0..20
    bool operator==(const LimitBinding&) const = default;
};

// The "editLimit" spinner below element (its range made 0..999999) and the
// category the limit resource holds, clamped to 0..20; category 0 when the
// resource is missing or unreadable.
LimitBinding bind_limit_editor(ui::UiContext& ui, const formats::ResourceIndex& resources, ui::NodeId element,
                               const std::optional<std::string>& limit_resource);

// A click on the spinner or inside it, while it is a spinner: the category
// and the spinner's value (the number its edit shows, typed or not) held in
// 0..999999.
std::optional<std::pair<std::uint32_t, std::int32_t>> limit_editor_click(const LimitBinding& binding,
                                                                        const ui::UiContext& ui, ui::NodeId node);

// The spinner shows limits[category] held in 0..999999, unless it already
// shows that value or the player is typing into it (the focus lies in it).
void refresh_limit_editor(const LimitBinding& binding, ui::UiContext& ui, std::span<const std::int32_t> limits);

}  // namespace hm::app
