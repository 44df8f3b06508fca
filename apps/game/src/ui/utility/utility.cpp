// Opening, placing, closing, click routing and refresh of the utility windows.
#include "hm/app/ui/utility/utility.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/app/ui/utility/event_log.hpp"
#include "hm/core/log.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/ui_assets/controller_ids.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/formats/ui_assets/ui_description.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// What a controller's binding may read besides its window: the slot's new
// element, the slot itself and the opener's arguments.
struct SlotBinding {
    ui::UiContext& ui;
    const formats::ResourceIndex& resources;
    const formats::UIDescriptionSlot& slot;
    ui::NodeId element = 0;
    // Empty when the window is opened through show_utility_window, which passes no filters. Like
    // the other references here, it refers to an argument of the opener, so a binding must not
    // keep the SlotBinding after its call returns.
    const std::optional<NotifyFilters>& notify_filters;
    std::uint32_t minimap_size = 0;
    const sim::SimResources& registry;
};
using BindController = void (*)(UtilityWindow&, const SlotBinding&);

// Controllers other than the limit editors search the whole window, so a
// later slot of one kind replaces the earlier one.
void bind_status_bar(UtilityWindow& window, const SlotBinding& in) { window.info = info_panel(in.ui, window.root); }

void bind_event_log(UtilityWindow& window, const SlotBinding& in) {
    window.event_log = open_event_log(in.ui, window.root, in.notify_filters);
}

void bind_professions_window_slot(UtilityWindow& window, const SlotBinding& in) {
    window.professions = build_professions_window(in.ui, window.root, in.resources, in.registry);
}

void bind_minimap(UtilityWindow& window, const SlotBinding& in) {
    window.minimap = bind_minimap_window(in.ui, window.root, in.minimap_size);
}

void bind_help(UtilityWindow& window, const SlotBinding& in) {
    window.help = build_help_window(in.ui, window.root, in.resources);
}

// Limit editors search their own element only, so one window can hold one
// per category.
void bind_limit_slot(UtilityWindow& window, const SlotBinding& in) {
    // Appends instead of assigning, so a second limit slot adds an editor beside the first. The
    // slot's parameter goes in with the element because that is what tells two such editors of one
    // window apart.
    window.limit_editors.push_back(bind_limit_editor(in.ui, in.resources, in.element, in.slot.parameter));
}

// Pairs a controller id from a window description with the function that fills the matching field
// of UtilityWindow.
struct Controller {
    std::uint32_t id;
    BindController bind;
};
// Searched from front to back by bind_window_slots. A new controller needs a row here as well as
// its bind function, since an id with no row leaves its element on screen but unbound and is noted
// in the log.
constexpr Controller kControllers[] = {
    {formats::kStatusBarControllerId, bind_status_bar},
    {formats::kResourceLimitPageId, bind_limit_slot},
    {formats::kEventLogControllerId, bind_event_log},
    {formats::kProfessionsControllerId, bind_professions_window_slot},
    {formats::kMinimapControllerId, bind_minimap},
    {formats::kHelpControllerId, bind_help},
};

// Two ids stand for a slot without behaviour. Such a slot still gets its element, and it skips the
// table search so that it is not logged as unimplemented.
bool binds_nothing(std::uint32_t id) { return id == 0 || id == formats::kNoControllerId; }

void warn(std::string_view text) {
    const auto& log = HM_LOGGER(kUtilityLog);
    HM_LOG(log, warn, "{}", text);
}

// A resource that exists but does not parse logs two warnings, the parse error and then the
// general one, because the failed branch falls through to the end. A missing resource logs just
// the second.
std::optional<formats::UIDescription> read_window_description(const formats::ResourceIndex& resources, std::string_view name) {
    const auto bytes = read_sibling_resource(resources, name, "ui");
    if (bytes) {
        auto parsed = formats::parse_u_i_description(*bytes);
        if (parsed) return std::move(*parsed);
        warn(fmt::format("{}: {}", name, parsed.error().to_string()));
    }
    warn(fmt::format("{}: no UIDescription", name));
    return std::nullopt;
}

// Fills the window slot by slot. A slot that fails is skipped and the rest are still bound, so a
// window can open partly filled. window.root must be set before the call, as slots are looked up
// below it.
void bind_window_slots(UtilityWindow& window, ui::UiContext& ui, const formats::ResourceIndex& resources,
                const formats::UIDescription& description, const std::optional<NotifyFilters>& notify_filters,
                std::uint32_t minimap_size, const sim::SimResources& registry) {
    for (const formats::UIDescriptionSlot& slot : description.slots) {
        // Recorded before anything can skip the slot, so close_utility_windows_with_id finds the
        // window even if the slot's node is missing, its element fails or its controller is not in
        // the table.
        window.controller_ids.push_back(slot.controller);
        const auto slot_node = find_below(ui, window.root, slot.slot);
        if (!slot_node) {
            warn(fmt::format("{}: slot {} not found", window.name, slot.slot));
            continue;
        }
        if (!slot.element) continue;
        const auto element = ui::instantiate_element(ui, *slot.element);
        if (!element) continue;
        // The element has to be in the tree before its controller is bound, because bindings that
        // search from window.root would not reach a detached element.
        ui::append_child(ui, *slot_node, *element);
        if (binds_nothing(slot.controller)) continue;
        const auto* controller = std::find_if(std::begin(kControllers), std::end(kControllers),
                                              [&](const Controller& c) { return c.id == slot.controller; });
        if (controller == std::end(kControllers)) {
            const auto& log = HM_LOGGER(kUtilityLog);
            HM_LOG(log, info, "{}: controller {:#010x} not implemented yet", window.name, slot.controller);
            continue;
        }
        controller->bind(window, SlotBinding{ui, resources, slot, *element, notify_filters, minimap_size, registry});
    }
}

// The window's title from the "{}:toolbar" of its resource; any failure
// keeps the dialog's own text.
void set_title(const UtilityWindow& window, ui::UiContext& ui, const formats::ResourceIndex& resources) {
    const auto title = find_below(ui, window.root, "labelTitle");
    if (!title) return;
    const auto bytes = read_sibling_resource(resources, window.name, "toolbar");
    if (!bytes) return;
    const auto toolbar = formats::parse_toolbar_description(*bytes);
    if (!toolbar) return;
    ui::set_node_text(ui, *title, ui::string_table_text(ui.resources, toolbar->string_table, toolbar->title));
}

// Clears the dialog's own alignment and far margins so that the left and top margins alone give
// its position. Negative coordinates are raised to zero here, so (-20, 35) is placed at (0, 35),
// while the pair held in windows.positions stays unclamped.
void place_window(ui::UiContext& ui, ui::NodeId root, std::pair<std::int32_t, std::int32_t> position) {
    ui::UiNode& node = ui.nodes[root];
    node.alignment = 0;
    node.margin_left = std::max(position.first, 0);
    node.margin_right = 0;
    node.margin_top = std::max(position.second, 0);
    node.margin_bottom = 0;
}

// Shared by the closing functions; index must be below windows.open.size(). Indices after it shift
// down by one, which callers that loop have to allow for.
void close_window_at(UtilityWindows& windows, ui::UiContext& ui, DialogStack& dialogs, std::size_t index) {
    // Moved into a local because the root is still needed after the erase. The local also keeps
    // the window's bindings alive until its dialog has been closed. If no dialog has this root any
    // more, just the record is dropped.
    const UtilityWindow window = std::move(windows.open[index]);
    windows.open.erase(windows.open.begin() + static_cast<std::ptrdiff_t>(index));
    if (const auto dialog = dialog_index_of_root(dialogs, window.root)) close_dialog_at(dialogs, ui, *dialog);
}

std::optional<std::size_t> window_named(const UtilityWindows& windows, std::string_view name) {
    for (std::size_t i = 0; i < windows.open.size(); ++i)
        if (windows.open[i].name == name) return i;
    return std::nullopt;
}

}  // namespace

// Works as a toggle: a name that is already open is closed and nothing else happens. Otherwise the
// description names the dialog to open, the dialog's root receives the slots, and the finished
// window is recorded.
void open_utility_window(UtilityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                         const formats::ResourceIndex& resources, std::string_view name,
                         std::optional<NotifyFilters> notify_filters, std::uint32_t minimap_size,
                         const sim::SimResources& registry) {
    if (const auto open = window_named(windows, name)) {
        close_window_at(windows, ui, dialogs, *open);
        return;
    }
    const auto description = read_window_description(resources, name);
    // Tested before the dialog is opened, so a missing or dialogless description leaves the dialog
    // stack untouched.
    if (!description || !description->dialog) return;
    std::string dialog_name = core::slashed_name(*description->dialog);
    const OpenResult opened = open_dialog(dialogs, ui, dialog_name);
    if (!opened.opened) return;
    UtilityWindow window;
    window.name = std::string(name);
    // The index comes from the open_dialog call just above and is used at once, since the stack
    // may change later. From here on the window is identified by its root, not by its place in the
    // stack.
    window.root = dialogs.dialogs[opened.index].root;
    bind_window_slots(window, ui, resources, *description, notify_filters, minimap_size, registry);
    set_title(window, ui, resources);
    // try_emplace keeps a position remembered earlier and inserts (0, 0) just for a name not seen
    // before. This is how show_utility_window can choose the place by storing it ahead of the
    // call.
    const auto position = windows.positions.try_emplace(window.name, 0, 0).first->second;
    place_window(ui, window.root, position);
    windows.open.push_back(std::move(window));
}

// Unlike open_utility_window this never closes a window that is open under the name. It returns
// that window's root and leaves both its place and the remembered position alone, so x and y count
// just for a window that has to be opened.
std::optional<ui::NodeId> show_utility_window(UtilityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                                              const formats::ResourceIndex& resources, std::string_view name,
                                              std::int32_t x, std::int32_t y, std::uint32_t minimap_size,
                                              const sim::SimResources& registry) {
    if (const auto open = window_named(windows, name)) return windows.open[*open].root;
    (void)remember_window_position(windows, name, x, y);
    open_utility_window(windows, ui, dialogs, resources, name, std::nullopt, minimap_size, registry);
    // open_utility_window returns nothing, so a second lookup by name shows whether it succeeded.
    // The position stays remembered even when it did not.
    if (const auto open = window_named(windows, name)) return windows.open[*open].root;
    return std::nullopt;
}

// Stores the position for the next opening and returns the one it replaces, or nullopt for a name
// without one. An open window is not moved by this call.
std::optional<std::pair<std::int32_t, std::int32_t>> remember_window_position(UtilityWindows& windows,
                                                                              std::string_view name, std::int32_t x,
                                                                              std::int32_t y) {
    std::optional<std::pair<std::int32_t, std::int32_t>> previous;
    if (const auto it = windows.positions.find(name); it != windows.positions.end()) {
        previous = it->second;
        it->second = {x, y};
    } else {
        windows.positions.emplace(std::string(name), std::pair{x, y});
    }
    return previous;
}

void close_utility_window(UtilityWindows& windows, ui::UiContext& ui, DialogStack& dialogs, ui::NodeId root) {
    for (std::size_t i = 0; i < windows.open.size(); ++i)
        if (windows.open[i].root == root) {
            close_window_at(windows, ui, dialogs, i);
            return;
        }
}

void close_utility_windows_with_id(UtilityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                                   std::uint32_t id) {
    // The index advances when a window is kept and stays when one is closed, because the next
    // window slides into the freed place. With A and B both matching, A closes at 0, B becomes 0
    // and is tested next.
    for (std::size_t i = 0; i < windows.open.size();) {
        const auto& ids = windows.open[i].controller_ids;
        // ids refers into the window about to be erased, so it must not be read after
        // close_window_at.
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            close_window_at(windows, ui, dialogs, i);
        else
            ++i;
    }
}

bool close_utility_window_at_node(UtilityWindows& windows, ui::UiContext& ui, DialogStack& dialogs, ui::NodeId node) {
    // A node id can outlive its node, for instance when an earlier step removed it. Both the node
    // and the window's root are checked for presence before the tree is walked.
    if (!ui.nodes.contains(node)) return false;
    for (std::size_t i = 0; i < windows.open.size(); ++i) {
        const ui::NodeId root = windows.open[i].root;
        if (ui.nodes.contains(root) && ui::is_descendant_of(ui, root, node)) {
            close_window_at(windows, ui, dialogs, i);
            return true;
        }
    }
    return false;
}

// Offers the event to the help windows in opening order and stops at the first that takes it. The
// result tells the caller whether the event was used up.
bool utility_help_event(UtilityWindows& windows, ui::UiContext& ui, const ui::UiEvent& event) {
    for (UtilityWindow& window : windows.open)
        if (window.help && help_window_event(*window.help, ui, event)) return true;
    return false;
}

std::vector<ui::Rect> minimap_image_rects(const UtilityWindows& windows, const ui::UiContext& ui) {
    // These pointers lead into windows.open and hold just for this call, as opening or closing a
    // window may move its elements.
    std::vector<const MinimapWindow*> minimaps;
    for (const UtilityWindow& window : windows.open)
        if (window.minimap) minimaps.push_back(&*window.minimap);
    return minimap_window_images(minimaps, ui);
}

// Asks one kind of panel in all windows before going on to the next kind, so the order of the
// loops decides which panel wins, not the order of the windows. The result describes what to do;
// selecting the citizen or setting the limit is left to the caller.
UtilityAction utility_window_event(UtilityWindows& windows, const ui::UiContext& ui, ui::NodeId node,
                                   const game::EventLog& town_events, const HudValues& hud) {
    for (UtilityWindow& window : windows.open)
        if (window.info)
            if (const auto citizen = info_panel_click(*window.info, ui, node, hud))
                return utility_action::SelectCitizen{*citizen};
    // Both professions checks look at the same windows. The goto check runs over all of them
    // first, so a click it accepts never reaches the count check.
    for (UtilityWindow& window : windows.open)
        if (window.professions)
            if (auto action = professions_goto_click(*window.professions, ui, node, hud)) return *action;
    for (const UtilityWindow& window : windows.open)
        if (window.professions)
            if (const auto count = professions_click(*window.professions, ui, node, hud)) return *count;
    for (const UtilityWindow& window : windows.open)
        for (const LimitBinding& editor : window.limit_editors)
            if (const auto click = limit_editor_click(editor, ui, node))
                return utility_action::SetLimit{click->first, click->second};
    for (UtilityWindow& window : windows.open)
        if (window.event_log)
            if (auto action = event_log_click(*window.event_log, ui, node, town_events)) return *action;
    return utility_action::Unhandled{};
}

// Brings the bound panels of the open windows up to date with hud. The optional fields are empty
// unless a slot bound them, so a window without controllers passes through unchanged.
void refresh_town_panels(UtilityWindows& windows, ui::UiContext& ui, const HudValues& hud) {
    for (UtilityWindow& window : windows.open) {
        if (window.minimap) refresh_minimap_window(*window.minimap, ui, hud);
        if (window.event_log) refresh_event_log(*window.event_log, ui, hud.town_events);
        if (window.info) status_bar(*window.info, ui, hud);
        if (window.professions) refresh_professions_window(*window.professions, ui, hud);
        if (window.help) refresh_help_buttons(*window.help, ui);
        for (const LimitBinding& editor : window.limit_editors) refresh_limit_editor(editor, ui, hud.limits);
    }
}

}  // namespace hm::app
