// The resource-limit page: an entity window's limit editor, a spinner
// "editLimit" bound to one of the town's 21 resource limits, whose slot's
// argument names the limit's resource.
#pragma once

#include <optional>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/app/ui/utility/limit_editor.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct ResourceLimitPage {
    LimitBinding editor;
};

// The spinner follows the page data's resource limits.
void refresh_resource_limit(ResourceLimitPage& page, ui::UiContext& ui, const ResourceLimits& limits);
void refresh_page(ResourceLimitPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data);

// A press on the spinner or inside it, while it is a spinner:
// `SetResourceLimit` with its value held in 0..999999.
std::optional<EntityWindowAction> page_event(const ResourceLimitPage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node);

}  // namespace hm::app
