// Two pages of a building's window that take their settings from a resource
// named by their slot: a component's switch, whose state follows the town
// and whose press sends `Control`, and an upgrade button that shows the
// target template's icon and asks for the upgrade. Also the flag reader of
// the status-icon page's resource.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct ControlPage {
    ui::NodeId node = 0;
    std::uint32_t index = 0;  // the setting within the component
    std::uint32_t kind = 0;   // the component (CRC-32 of its name)
};

struct UpgradePage {
    std::optional<std::string> target;  // the template, as its resource stores it
    ui::NodeId node = 0;
};

// None without an argument or when its resource cannot be read whole (two
// u32: the setting index, then the component kind).
std::optional<ControlPage> control_page_new(const formats::ResourceIndex& resources, ui::NodeId node,
                                            const std::optional<std::string>& argument);

// Always a page; it has a target when the argument's resource holds one,
// and the page's first child, when an image, shows the target's toolbar icon.
UpgradePage upgrade_page_new(ui::UiContext& ui, const formats::ResourceIndex& resources, ui::NodeId node,
                             const std::optional<std::string>& argument);

// The one flag of a status-icon page's resource; none when it does not parse.
std::optional<bool> read_status_icon_flag(std::span<const std::uint8_t> bytes);

// The switch follows the building: checked with bit 1 of its state (a check
// box only), enabled with bit 0; both clear in a citizen's window.
void refresh_page(ControlPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data);

// A press on the switch or inside it: `Control` for the window's building.
std::optional<EntityWindowAction> page_event(const ControlPage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node);
// A press on the button or inside it, with a target: `Upgrade`.
std::optional<EntityWindowAction> page_event(const UpgradePage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node);

}  // namespace hm::app
