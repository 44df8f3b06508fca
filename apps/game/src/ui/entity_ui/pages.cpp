// The page factory, and the two page kinds that need nothing but the dialog
// and the entity's status word: the status icons and the page toggle.
#include <fmt/format.h>

#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {

namespace {

using PageMaker = std::optional<EntityWindowPage> (*)(const PageInputs&);

// The optional argument names a resource that holds the show flag. The page itself fails to build
// if its node or the "icons" node below it is missing.
std::optional<EntityWindowPage> make_status_icon_page(const PageInputs& in) {
    StatusIconPage page;
    if (in.argument) {
        const auto bytes = read_named_resource(in.resources, *in.argument);
        // A resource that is missing or cannot be read counts as false, so the icons then follow
        // the status only on the pages that refresh_page names.
        page.show = bytes && read_status_icon_flag(*bytes).value_or(false);
    }
    if (!in.ui.nodes.contains(in.node)) return std::nullopt;
    const auto icons = ui::find_node_by_name(in.ui, in.node, "icons");
    if (!icons) return std::nullopt;
    // The order of the children is significant: the icon at position i stands for status bit i.
    page.icons = ui::node_children(in.ui, *icons);
    return page;
}

std::optional<EntityWindowPage> make_page_toggle_page(const PageInputs& in) {
    PageTogglePage page;
    // Depth first from the page node, a node's first child next.
    std::vector<ui::NodeId> stack;
    if (in.ui.nodes.contains(in.node)) stack.push_back(in.node);
    while (!stack.empty()) {
        const ui::NodeId id = stack.back();
        stack.pop_back();
        // The first check control found ends the search; any further ones are left alone.
        if (ui::control_as<ui::CheckControl>(in.ui.nodes[id])) {
            page.found = true;
            page.check = id;
            break;
        }
        const std::vector<ui::NodeId> children = ui::node_children(in.ui, id);
        // Pushed in reverse so that the first child is on top of the stack and is visited next.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    // Searched from the dialog's root and not from the slot's node, so the page control may sit
    // anywhere in the dialog.
    if (in.ui.nodes.contains(in.root)) page.pages = ui::find_node_by_name(in.ui, in.root, "pages");
    // Resets the dialog to page 0 if it stands on either of the two pages the toggle switches
    // between. A dialog on some other page is left there.
    if (page.pages)
        if (auto* pages = ui::control_as<ui::PageControl>(in.ui.nodes[*page.pages]);
            pages && (pages->current == 0 || pages->current == kToggledPage))
            pages->current = 0;
    // The page is returned even when the check or the page control was not found; its refresh
    // tests for both.
    return page;
}

std::optional<EntityWindowPage> make_resource_limit_page(const PageInputs& in) {
    return ResourceLimitPage{bind_limit_editor(in.ui, in.resources, in.node, in.argument)};
}

std::optional<EntityWindowPage> make_control_page(const PageInputs& in) {
    return control_page_new(in.resources, in.node, in.argument);
}

std::optional<EntityWindowPage> make_upgrade_page(const PageInputs& in) {
    return upgrade_page_new(in.ui, in.resources, in.node, in.argument);
}

std::optional<EntityWindowPage> make_citizen_page(const PageInputs& in) {
    return build_citizen_page(in.ui, in.node, in.root);
}

// An empty result passes straight through, so a dialog without a bar reaches the fallback in
// create_entity_page.
std::optional<EntityWindowPage> make_storage_capacity_page(const PageInputs& in) {
    return build_storage_capacity_page(in.ui, in.node);
}

std::optional<EntityWindowPage> make_work_place_page(const PageInputs& in) {
    return work_place_page_new(in.ui, in.node);
}

std::optional<EntityWindowPage> make_removal_page(const PageInputs& in) { return removal_page_new(in.ui, in.node); }

std::optional<EntityWindowPage> make_attendance_page(const PageInputs& in) {
    return build_attendance_page(in.ui, in.node, GaugeMode::Attendance);
}

// Cemeteries share the attendance page type; only the mode differs, and it makes the refresh read
// the graves.
std::optional<EntityWindowPage> make_cemetery_page(const PageInputs& in) {
    return build_attendance_page(in.ui, in.node, GaugeMode::Cemetery);
}

std::optional<EntityWindowPage> make_nomad_page(const PageInputs& in) { return build_nomad_page(in.ui, in.node); }

std::optional<EntityWindowPage> make_residence_page(const PageInputs& in) {
    return build_residence_page(in.ui, in.node);
}

// The kinds whose constructors take the dialog and the slot's node, or the
// dialog's root.
template <auto Make>
std::optional<EntityWindowPage> from_node(const PageInputs& in) {
    return Make(in.ui, in.node);
}
// The constructor is a template argument, so each use becomes a plain function of its own whose
// address fits PageMaker.
template <auto Make>
std::optional<EntityWindowPage> from_root(const PageInputs& in) {
    return Make(in.ui, in.root);
}

template <auto Make>
std::optional<EntityWindowPage> from_node_and_packages(const PageInputs& in) {
    return Make(in.ui, in.node, in.resources, {});
}

// With the mode as a template argument, one body serves the crop, tree and animal entries of the
// table.
template <std::uint8_t Mode>
std::optional<EntityWindowPage> select_resource_page(const PageInputs& in) {
    return build_select_resource_page(in.ui, Mode, in.node, in.root);
}

// Pairs a controller id with its maker. Ids should be unique in the table, since the lookup stops
// at the first match.
struct PageKind {
    std::uint32_t id;
    PageMaker make;
};

// Every controller id with a page kind, in the order of the kinds.
constexpr PageKind kPageKinds[] = {
    {kCitizenPageId, make_citizen_page},
    {kStoragePageId, from_node_and_packages<build_storage_page>},
    {kStorageCapacityPageId, make_storage_capacity_page},
    {kWorkPlacePageId, make_work_place_page},
    {kConstructionPageId, from_node<construction_page_new>},
    {kStatusIconPageId, make_status_icon_page},
    {kRemovalPageId, make_removal_page},
    {kResourceLimitPageId, make_resource_limit_page},
    {kControlPageId, make_control_page},
    {kProductionPageId, from_node<production_page_new>},
    {kPageTogglePageId, make_page_toggle_page},
    {kAttendancePageId, make_attendance_page},
    {kCemeteryPageId, make_cemetery_page},
    {kConsumeProducePageId, from_root<consume_produce_page_new>},
    {kUpgradePageId, make_upgrade_page},
    {kNomadPageId, make_nomad_page},
    {kResidencePageId, make_residence_page},
    {kTownHallPageId, [](const PageInputs& in) -> std::optional<EntityWindowPage> { return town_hall_page_new(in); }},
    {kTradePageId, from_node<build_trade_page>},
    {kCropFieldPageId, select_resource_page<kSelectCrop>},
    {kOrchardPageId, select_resource_page<kSelectTree>},
    {kPasturePageId, select_resource_page<kSelectAnimal>},
};

}  // namespace

EntityWindowPage create_entity_page(ui::UiContext& ui, const formats::ResourceIndex& resources, std::uint32_t id,
                                    ui::NodeId node, ui::NodeId root, const std::optional<std::string>& argument,
                                    const sim::SimResources* registry) {
    // An empty slot is a valid request, so it returns before the lookup and logs no warning.
    if (id == kEmptyPageId) return Empty{id};
    const PageInputs in{ui, resources, id, node, root, argument, registry};
    for (const PageKind& kind : kPageKinds) {
        if (kind.id != id) continue;
        // A maker that returns nothing leaves the loop through the break, so a known id whose
        // dialog lacks the needed nodes ends in the same warning and Empty page as an id not in
        // the table.
        if (auto page = kind.make(in)) return std::move(*page);
        break;
    }
    const auto& log = HM_LOGGER(kBuildingUiLog);
    HM_LOG(log, warn, "entity controller {:#x}: unknown", id);
    // The Empty page keeps the id it was asked for.
    return Empty{id};
}

void refresh_page(StatusIconPage& page, ui::UiContext& ui, const formats::ResourceIndex&, const EntityPageData& data) {
    // Without the show flag the icons follow the status only on the construction and removal
    // pages; elsewhere they are all hidden.
    const bool follow = page.show || data.pages_value == kConstructionPage || data.pages_value == kRemovalPage;
    for (std::size_t i = 0; i < page.icons.size(); ++i) {
        // The remainder keeps the shift below the 32 bits of the word, so an icon at position 32
        // repeats bit 0. Status bits of 0b101 show icons 0 and 2.
        const bool shown = follow && ((data.status_bits >> (i % 32)) & 1u) != 0;
        set_node_hidden(ui, page.icons[i], !shown);
    }
}

void refresh_page(PageTogglePage& page, ui::UiContext& ui, const formats::ResourceIndex&, const EntityPageData&) {
    // Both nodes are checked again on each refresh, because the ids were stored at build time and
    // indexing needs a node that is still there.
    if (!page.found || !page.pages || !ui.nodes.contains(page.check) || !ui.nodes.contains(*page.pages)) return;
    const auto* pages = ui::control_as<ui::PageControl>(ui.nodes[*page.pages]);
    // The toggle can be used only while the dialog is on one of its two pages; on another page, or
    // if the node is not a page control, it is disabled.
    ui.nodes[page.check].enabled = pages != nullptr && (pages->current == 0 || pages->current == kToggledPage);
}

}  // namespace hm::app
