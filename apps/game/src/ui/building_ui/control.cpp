// The control and upgrade pages and the status-icon flag reader.
#include "hm/app/ui/building_ui/control.hpp"

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/ui_assets/pages.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"

namespace hm::app {

namespace {

// The node pressed, or one inside it, in a dialog that is still there.
bool pressed_in(const ui::UiContext& ui, ui::NodeId control, ui::NodeId node) {
    return ui.nodes.contains(control) && ui.nodes.contains(node) && ui::is_descendant_of(ui, control, node);
}

}  // namespace

// Reads which setting the control stands for from the resource named by the argument. A missing
// argument, resource or record gives no page at all. The variant and id kept here are what
// refresh_page passes to control_state and page_event puts in its command.
std::optional<ControlPage> control_page_new(const formats::ResourceIndex& resources, ui::NodeId node,
                                            const std::optional<std::string>& argument) {
    if (!argument) return std::nullopt;
    const auto bytes = read_named_resource(resources, *argument);
    if (!bytes) return std::nullopt;
    const auto got = formats::crs_read_file(*bytes, formats::read_building_page_resource);
    if (!got) return std::nullopt;
    return ControlPage{node, got->record.state_variant, got->record.state_id};
}

// Always returns a page, but without a target its page_event yields nothing. The target is stored
// before the icon is looked up, so a missing toolbar description or sprite costs only the picture
// and the button still works.
UpgradePage upgrade_page_new(ui::UiContext& ui, const formats::ResourceIndex& resources, ui::NodeId node,
                             const std::optional<std::string>& argument) {
    UpgradePage page{std::nullopt, node};
    if (!argument) return page;
    if (const auto bytes = read_named_resource(resources, *argument)) {
        if (const auto got = formats::crs_read_file(*bytes, formats::crs_read_reference_resource))
            page.target = got->record.toolbar_owner;
    }
    if (!page.target) return page;
    const auto toolbar_bytes = read_sibling_resource(resources, *page.target, "toolbar");
    if (!toolbar_bytes) return page;
    const auto toolbar = formats::parse_toolbar_description(*toolbar_bytes);
    if (!toolbar || !toolbar->sheet || toolbar->sprite.empty() || !ui.nodes.contains(node)) return page;
    // The icon goes on the node's first child, and only if that child is an image node; any other
    // layout keeps what it has.
    const std::vector<ui::NodeId> children = ui::node_children(ui, node);
    if (children.empty() || !ui.nodes.contains(children.front())) return page;
    if (!ui::node_as<ui::ImageNode>(ui.nodes[children.front()])) return page;
    if (const auto sprite = find_named_sprite(ui.resources, *toolbar->sheet, toolbar->sprite))
        show_named_sprite(ui, children.front(), *sprite);
    return page;
}

// An empty result means the resource could not be read, which callers can tell apart from a flag
// that was read as false.
std::optional<bool> read_status_icon_flag(std::span<const std::uint8_t> bytes) {
    const auto got = formats::crs_read_file(bytes, formats::read_flag_resource);
    if (!got) return std::nullopt;
    return got->record.icons_always;
}

void refresh_page(ControlPage& page, ui::UiContext& ui, const formats::ResourceIndex&, const EntityPageData& data) {
    if (!ui.nodes.contains(page.node)) return;
    // Without an entity the state is 0, which leaves the control unticked and disabled. Otherwise
    // control_state packs both answers into one byte, and the two masks below take them apart.
    const std::uint8_t state = data.entity ? control_state(data.sim, *data.entity, page.kind, page.index) : 0;
    ui::UiNode& node = ui.nodes[page.node];
    if (auto* check = ui::control_as<ui::CheckControl>(node)) {
        const bool checked = (state & kControlChecked) != 0;
        if (check->ticked != checked) check->ticked = checked;
    }
    node.enabled = (state & kControlEnabled) != 0;
}

// A press on a child of the control counts as a press on the control. The command names the
// entity, the kind and the index, but not the value wanted, so the receiver has to work out the
// new setting from the current one.
std::optional<EntityWindowAction> page_event(const ControlPage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node) {
    if (!data.entity || !pressed_in(ui, page.node, node)) return std::nullopt;
    // The command carries the setting as the rules number it.
    const auto index = static_cast<std::int32_t>(page.index);
    return entity_action::Command{game::command::Control{*data.entity, page.kind, index}};
}

std::optional<EntityWindowAction> page_event(const UpgradePage& page, const ui::UiContext& ui,
                                             const EntityPageData& data, ui::NodeId node) {
    // All three are needed: a target read when the page was made, an entity to upgrade, and a
    // press within this page's node.
    if (!page.target || !data.entity || !pressed_in(ui, page.node, node)) return std::nullopt;
    return entity_action::Upgrade{*page.target, *data.entity};
}

}  // namespace hm::app
