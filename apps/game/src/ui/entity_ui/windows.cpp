// Opening, refreshing, clicking and closing the entity windows.
#include "hm/app/ui/entity_ui/windows.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/formats/ui_assets/ui_description.hpp"
#include "hm/game/model/town.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/ui/text/shaping.hpp"

namespace hm::app {

namespace {

// Manages the list of open entity windows, from the click that opens one to the command a click
// inside it gives. Opening finds the entity's UI description, opens its dialog, binds a page for
// each slot with a controller, restores saved choices and then refreshes. Refreshes and clicks
// reach the pages through a variant visit, which picks the overload for the page's type. Each
// window is tied to its dialog by the root node, and dialogs can close on their own, so the
// functions check the root before relying on it. Closing goes through remove_window, which decides
// what is kept.
template <class Page>
concept Refreshed = requires(Page& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                             const EntityPageData& data) { refresh_page(page, ui, resources, data); };
// The exact return type is required, so a page_event overload that returns something else is not
// an error: its page simply counts as one that answers no clicks.
template <class Page>
concept Answering = requires(Page& page, const ui::UiContext& ui, const EntityPageData& data, ui::NodeId node) {
    { page_event(page, ui, data, node) } -> std::same_as<std::optional<EntityWindowAction>>;
};

// A page type without a refresh_page overload is skipped at compile time, so a new page type needs
// no change here. The overload must be declared in a header this file includes, or the page
// silently stays unrefreshed.
void refresh_one_page(EntityWindowPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                      const EntityPageData& data) {
    std::visit(
        [&](auto& p) {
            if constexpr (Refreshed<std::decay_t<decltype(p)>>) refresh_page(p, ui, resources, data);
        },
        page);
}

std::optional<EntityWindowAction> ask_page(EntityWindowPage& page, const ui::UiContext& ui,
                                           const EntityPageData& data, ui::NodeId node) {
    // The lambda's return type is spelled out because its two branches return different types, an
    // optional action and nullopt.
    return std::visit(
        [&](auto& p) -> std::optional<EntityWindowAction> {
            if constexpr (Answering<std::decay_t<decltype(p)>>)
                return page_event(p, ui, data, node);
            else
                return std::nullopt;
        },
        page);
}

bool dialog_shown(const ui::UiContext& ui, const EntityWindow& window) { return ui.nodes.contains(window.root); }

// Both nodes are checked for existence first, as a click can refer to a node that has since been
// removed.
bool window_holds(const ui::UiContext& ui, const EntityWindow& window, ui::NodeId node) {
    return dialog_shown(ui, window) && ui.nodes.contains(node) && ui::is_descendant_of(ui, window.root, node);
}

// Takes the window at `index` out of the list, keeping its settings when
// asked, and closes its dialog when the dialog host still shows it.
EntityWindow remove_window(EntityWindows& windows, ui::UiContext& ui, DialogStack& dialogs, std::size_t index,
                           bool keep_settings) {
    // The window is moved out before the erase, which shifts the later windows down by one.
    // References and indexes into the list taken earlier are no longer valid after this call.
    EntityWindow window = std::move(windows.windows[index]);
    windows.windows.erase(windows.windows.begin() + static_cast<std::ptrdiff_t>(index));
    const auto dialog = dialog_index_of_root(dialogs, window.root);
    // State and rename are read from the dialog's controls, so this must come before the dialog is
    // closed below. If the dialog is already gone there is nothing to read, and nothing is kept.
    if (keep_settings && dialog) {
        if (auto kept = save_entity_window_state(window, ui)) windows.kept.push_back(std::move(*kept));
        if (auto rename = entity_window_rename(window, ui)) windows.pending_renames.push_back(std::move(*rename));
    }
    if (dialog) close_dialog_at(dialogs, ui, *dialog);
    return window;
}

// Windows whose dialog was closed by other means are forgotten.
void forget_closed_windows(EntityWindows& windows, const DialogStack& dialogs) {
    std::erase_if(windows.windows,
                  [&](const EntityWindow& w) { return !dialog_index_of_root(dialogs, w.root).has_value(); });
}

// A citizen's id counts into the town's citizens and another entity's id into the placed list, so
// the kind is tested before the id is used as an index. An id or template index out of range gives
// no name, and then no window opens.
std::optional<std::string> template_name_of(const sim::SimState& sim, const EntityKey& key) {
    if (key.citizen()) return std::string(kCitizenTemplate);
    if (!sim.town || key.id >= sim.town->placed.size()) return std::nullopt;
    const std::uint64_t t = sim.town->placed[key.id].template_index;
    if (t >= sim.town->templates.size()) return std::nullopt;
    return sim.town->templates[t].key;
}

// A citizen's title is the person's name; for a placed entity it comes from the toolbar
// description beside its template. If any of the lookups fails the title is empty, and the window
// opens all the same.
std::string window_title(ui::UiContext& ui, const formats::ResourceIndex& resources, const sim::SimState& sim,
                         const EntityKey& key, const std::string& template_name) {
    if (key.citizen()) {
        if (!sim.town || key.id >= sim.town->citizens.size()) return {};
        return sim.town->citizens[key.id].name;
    }
    const auto bytes = read_sibling_resource(resources, template_name, "toolbar");
    if (!bytes) return {};
    const auto toolbar = formats::parse_toolbar_description(*bytes);
    if (!toolbar) return {};
    return ui::string_table_text(ui.resources, toolbar->string_table, toolbar->title);
}

void log_warning(std::string_view target, std::string_view text) {
    const auto log = core::logger(target);
    HM_LOG(log, warn, "{}", text);
}

// Binds the description's slots into the new window, in order.
void bind_slots(EntityWindow& window, ui::UiContext& ui, const formats::ResourceIndex& resources,
                const formats::UIDescription& description, const std::string& base, const sim::SimResources& registry) {
    // A slot may bring an element, a controller, or both. An element is put into the slot's node,
    // as a new tab if that node is a tabs control and otherwise as a child. A slot without either
    // is passed over.
    for (const formats::UIDescriptionSlot& slot : description.slots) {
        const auto slot_node = ui::find_node_by_name(ui, window.root, slot.slot);
        if (!slot_node) {
            log_warning(kEntityUiLog, fmt::format("{}: missing slot {}", base, slot.slot));
            continue;
        }
        std::optional<ui::NodeId> element;
        if (slot.element) element = ui::instantiate_element(ui, *slot.element);
        if (element) {
            if (ui::control_as<ui::TabsControl>(ui.nodes[*slot_node])) {
                std::optional<ui::NodeId> label;
                if (slot.tab_label) label = ui::instantiate_element(ui, *slot.tab_label);
                if (label)
                    ui::add_tab(ui, *slot_node, *label, *element);
                else
                    log_warning(kEntityUiLog, fmt::format("{}: tab {} has no label", base, slot.slot));
            } else {
                ui::append_child(ui, *slot_node, *element);
            }
        } else if (slot.controller == 0) {
            continue;
        }
        // A controller without an element of its own works on the whole window, so its page looks
        // its controls up from the root.
        const ui::NodeId page_node = element.value_or(window.root);
        if (slot.controller != 0) {
            // The ids and pages are pushed together and so share their indexes. Saving and
            // restoring rely on this to pair each page with its controller id.
            window.page_ids.push_back(slot.controller);
            window.pages.push_back(create_entity_page(ui, resources, slot.controller, page_node, window.root,
                                                      slot.parameter, &registry));
        }
        window.slots.push_back(EntityWindowSlot{slot, page_node});
    }
}

// A placed entity's window with an "editName" edit shows the name the
// player gave it (empty while it has none).
void bind_name_edit(EntityWindow& window, ui::UiContext& ui, const sim::SimState& sim) {
    // Citizens take their names from the town's citizen list and cannot be renamed here, so
    // name_edit stays unset and entity_window_rename later gives nothing for them.
    if (window.key.citizen()) return;
    const auto edit = ui::find_node_by_name(ui, window.root, kNameEdit);
    if (!edit || !ui::control_as<ui::EditControl>(ui.nodes[*edit])) return;
    window.name_edit = *edit;
    std::string name;
    if (sim.town)
        if (const auto it = sim.town->entity_names.find(window.key.id); it != sim.town->entity_names.end())
            name = it->second;
    ui::set_node_text(ui, *edit, std::move(name));
}

}  // namespace

// Reads the name the player typed when the window closes. The text is returned even if it is
// unchanged or empty, as no comparison with the earlier name is made here.
std::optional<EntityRename> entity_window_rename(const EntityWindow& window, const ui::UiContext& ui) {
    if (window.key.citizen() || !window.name_edit || !ui.nodes.contains(*window.name_edit)) return std::nullopt;
    const auto* edit = ui::control_as<ui::EditControl>(ui.nodes[*window.name_edit]);
    if (edit == nullptr) return std::nullopt;
    // The edit holds no more than its length; a text put in past it (by a
    // script) is not the player's.
    if (const std::size_t n = ui::utf8_char_count(edit->text.text); n > edit->max_length) {
        log_warning(kEntityUiLog, fmt::format("rename of entity {} refused: {} characters, the edit holds {}",
                                              window.key.id, n, edit->max_length));
        return std::nullopt;
    }
    return EntityRename{window.key, edit->text.text};
}

void close_other_entity_windows(EntityWindows& windows, const EntityKey& key, ui::UiContext& ui,
                                DialogStack& dialogs) {
    // The index moves on only past windows that stay, because a removal brings the next window to
    // the same index. With A, B and C open, B pinned and C asked for, A is removed at 0, B is then
    // seen at 0 and C at 1.
    for (std::size_t i = 0; i < windows.windows.size();) {
        const EntityWindow& w = windows.windows[i];
        if (w.pinned || w.key == key) {
            ++i;
            continue;
        }
        (void)remove_window(windows, ui, dialogs, i, true);
    }
}

void open_entity_info(EntityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                      const formats::ResourceIndex& resources, const sim::SimState& sim, const EntityKey& key) {
    // This has to come first: a window whose dialog was closed elsewhere would otherwise count as
    // open below, and the entity could not be opened again.
    forget_closed_windows(windows, dialogs);
    const bool open = std::any_of(windows.windows.begin(), windows.windows.end(),
                                  [&](const EntityWindow& w) { return w.key == key; });
    // The other unpinned windows close even when this entity's window is already open, or when no
    // window can be made for it further down.
    close_other_entity_windows(windows, key, ui, dialogs);
    if (open) return;
    const auto template_name = template_name_of(sim, key);
    if (!template_name) return;
    const std::string base = resource_base_path(*template_name);
    std::optional<formats::UIDescription> description;
    if (const auto bytes = read_sibling_resource(resources, *template_name, "ui"))
        if (auto parsed = formats::parse_u_i_description(*bytes)) description = std::move(*parsed);
    if (!description) {
        const auto& log = HM_LOGGER(kEntityUiLog);
        HM_LOG(log, info, "{}: selected entity has no UIDescription", base);
        return;
    }
    if (!description->dialog) return;
    const OpenResult opened = open_dialog(dialogs, ui, *description->dialog);
    if (!opened.opened) return;
    EntityWindow window;
    window.key = key;
    window.root = dialogs.dialogs[opened.index].root;
    // A negative size from the description becomes 0, which save_entity_window_state takes as a
    // window without settings.
    window.settings_size = static_cast<std::uint64_t>(std::max(description->state_size, 0));
    // The window still opens when its size is over the limit. With the size set to 0 it just saves
    // no settings on closing.
    if (window.settings_size > kMaxWindowSettingsSize) {
        log_warning(kEntityUiLog, fmt::format("{}: window settings of {} bytes refused (at most {}); the window "
                                              "keeps none",
                                              base, window.settings_size, kMaxWindowSettingsSize));
        window.settings_size = 0;
    }
    window.default_page = description->default_page;
    // Binding comes before restoring, since the saved entries are matched against the page ids and
    // applied to the controls created here.
    bind_slots(window, ui, resources, *description, base, sim.resources);
    if (!key.citizen() && sim.town)
        if (const auto site = sim.town->sites.find(key.id); site != sim.town->sites.end())
            restore_entity_window_state(window, ui, site->second.view_bytes);
    if (const auto title = ui::find_node_by_name(ui, window.root, "labelTitle"))
        ui::set_node_text(ui, *title, window_title(ui, resources, sim, key, *template_name));
    window.pages_node = ui::find_node_by_name(ui, window.root, "pages");
    bind_name_edit(window, ui, sim);
    // The count is taken before the window is moved into the list, because the local object must
    // not be read after that.
    const std::size_t controllers = window.slots.size();
    windows.windows.push_back(std::move(window));
    // Fills the new window at once. The call goes over the whole list with default limits, an
    // empty town name and no history, so content that depends on these waits for a later refresh
    // with real values.
    refresh_entity_windows(windows, ui, resources, sim, ResourceLimits{}, "", std::nullopt);
    const auto& log = HM_LOGGER(kEntityUiLog);
    HM_LOG(log, debug, "entity host has {} controllers", controllers);
}

void refresh_entity_windows(EntityWindows& windows, ui::UiContext& ui, const formats::ResourceIndex& resources,
                            const sim::SimState& sim, const ResourceLimits& limits, std::string_view town_name,
                            std::optional<TownHallHistory> history) {
    for (EntityWindow& window : windows.windows) {
        if (!dialog_shown(ui, window)) continue;
        // A window without a page control passes 0 to its pages as the page value.
        std::int32_t pages_value = 0;
        if (window.pages_node && ui.nodes.contains(*window.pages_node))
            if (auto* pages = ui::control_as<ui::PageControl>(ui.nodes[*window.pages_node])) {
                const std::int32_t current = static_cast<std::int32_t>(std::min<std::size_t>(pages->current, INT32_MAX));
                // The choice is made before the data is gathered, because the gathered data
                // depends on the page chosen. A negative choice falls back to page 0.
                const std::int32_t chosen = choose_entity_page(sim, window.key, window.default_page, current);
                pages->current = static_cast<std::size_t>(std::max(chosen, 0));
                pages_value = static_cast<std::int32_t>(std::min<std::size_t>(pages->current, INT32_MAX));
            }
        // Gathered once per window, so all of its pages show the same moment of the simulation.
        const EntityPageData data = gather_entity_page_data(sim, window.key, pages_value, limits, town_name, history);
        for (EntityWindowPage& page : window.pages) refresh_one_page(page, ui, resources, data);
    }
}

std::optional<EntityWindowAction> entity_window_event(EntityWindows& windows, const ui::UiContext& ui,
                                                      const sim::SimState& sim, ui::NodeId node) {
    for (EntityWindow& window : windows.windows) {
        // Only the window that holds the clicked node is asked. The search ends there even if none
        // of its pages has an answer.
        if (!window_holds(ui, window, node)) continue;
        if (window.key.citizen()) return std::nullopt;
        const EntityPageData data = gather_entity_event_data(sim, window.key.id);
        // Pages are asked in the order their slots were bound, and the first one with an action
        // wins.
        for (EntityWindowPage& page : window.pages)
            if (auto action = ask_page(page, ui, data, node)) return action;
        return std::nullopt;
    }
    return std::nullopt;
}

// Closes without keeping anything: the settings and a typed name are dropped, unlike in the two
// closing functions below. A pinned window is closed as well.
bool close_entity_window(EntityWindows& windows, ui::UiContext& ui, DialogStack& dialogs, const EntityKey& key) {
    const auto it = std::find_if(windows.windows.begin(), windows.windows.end(),
                                 [&](const EntityWindow& w) { return w.key == key; });
    if (it == windows.windows.end()) return false;
    (void)remove_window(windows, ui, dialogs, static_cast<std::size_t>(it - windows.windows.begin()), false);
    return true;
}

// Finds the window from a node inside it, such as its close button, and closes it pinned or not.
// Settings and name are kept, and the key tells the caller which entity it was.
std::optional<EntityKey> close_entity_window_at_node(EntityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                                                     ui::NodeId node) {
    const auto it = std::find_if(windows.windows.begin(), windows.windows.end(),
                                 [&](const EntityWindow& w) { return window_holds(ui, w, node); });
    if (it == windows.windows.end()) return std::nullopt;
    return remove_window(windows, ui, dialogs, static_cast<std::size_t>(it - windows.windows.begin()), true).key;
}

// A pinned window stays open and gives false, the same answer as when there is no window for the
// key.
bool close_unpinned_entity_window(EntityWindows& windows, ui::UiContext& ui, DialogStack& dialogs,
                                  const EntityKey& key) {
    const auto it = std::find_if(windows.windows.begin(), windows.windows.end(),
                                 [&](const EntityWindow& w) { return w.key == key && !w.pinned; });
    if (it == windows.windows.end()) return false;
    (void)remove_window(windows, ui, dialogs, static_cast<std::size_t>(it - windows.windows.begin()), true);
    return true;
}

// Sets the flag and brings the tick box in line with it. The flag is set even when the dialog is
// gone or has no tick box, and it is the flag that the closing functions look at.
void set_entity_window_pinned(EntityWindow& window, ui::UiContext& ui, bool pinned) {
    window.pinned = pinned;
    if (!ui.nodes.contains(window.root)) return;
    if (const auto pin = ui::find_node_by_name(ui, window.root, "checkPin"))
        if (auto* check = ui::control_as<ui::CheckControl>(ui.nodes[*pin])) check->ticked = pinned;
}

// Translates the actions that change the simulation. Actions such as OpenCitizen and OpenEntity
// only concern the windows, so they give nothing here and the caller has to handle them itself.
std::optional<sim::PlayerCommand> player_command_of(const EntityWindowAction& action) {
    if (const auto* c = std::get_if<entity_action::Command>(&action))
        return sim::PlayerCommand{sim::player_command::Town{c->command}};
    if (const auto* l = std::get_if<entity_action::SetResourceLimit>(&action))
        return sim::PlayerCommand{sim::player_command::SetCategoryLimit{l->index, l->value}};
    if (const auto* u = std::get_if<entity_action::Upgrade>(&action))
        return sim::PlayerCommand{sim::player_command::Upgrade{u->entity, u->template_name}};
    return std::nullopt;
}

}  // namespace hm::app
