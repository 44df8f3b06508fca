// The resource-limit page: a spinner "editLimit" bound to one of the town's
// 21 resource limits, whose slot's argument names the limit's resource.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct ResourceLimitPage {
    std::optional<ui::NodeId> spinner;
    std::int32_t limit = 0;  // 0..20
};

// The spinner below the page node and the limit index (clamped to 0..20) of
// the argument's resource; index 0 when it cannot be read.
ResourceLimitPage bind_resource_limit_page(const formats::ResourceIndex& resources, const ui::UiContext& ui,
                                           ui::NodeId node, const std::optional<std::string>& argument);

// A press on the spinner or inside it, while it is a spinner:
// `SetResourceLimit` with its value held in 0..999999.
std::optional<EntityWindowAction> page_event(const ResourceLimitPage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node);

}  // namespace hm::app
