// The gauge, work place and removal pages.
#include "hm/app/ui/entity_ui/building_pages.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "hm/core/numeric.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

// Binds nodes of a dialog to gauge, work place and removal pages, then keeps those nodes in step
// with the entity's data. The build functions look the nodes up once and keep them as optionals,
// since a dialog may lack some of them. Each refresh function writes the current EntityPageData
// into the bound nodes, and where the data has nothing for the page it hides the page or leaves it
// as it was. The page_event overloads match a clicked node against the bound controls and return a
// command or a window action for the caller to carry out.
void hide_bar(ui::UiContext& ui, const std::optional<PercentProgress>& bar, bool hidden) {
    if (bar) set_node_hidden(ui, bar->progress, hidden);
}

// An unbound control matches no node, so the click handlers can test their controls in turn
// without checking first that each exists.
bool is_control(const std::optional<ui::NodeId>& control, ui::NodeId node) { return control && *control == node; }

entity_action::Command command(game::Command c) { return entity_action::Command{std::move(c)}; }

// The bar with the label drawn on it, when it has one.
PercentProgress gauge_bar(const ui::UiContext& ui, ui::NodeId progress) {
    PercentProgress bar{progress, std::nullopt};
    // The label is the control's fill node. Its text is read once, at build time, as the pattern:
    // a refresh writes the filled-in text over the same node, so the pattern has to be kept apart
    // from it.
    if (const auto* p = ui::control_as<ui::ProgressControl>(ui.nodes[progress]); p && p->fill && ui.nodes.contains(*p->fill))
        bar.label = PercentLabel{*p->fill, app::static_text(ui, *p->fill)};
    return bar;
}

}  // namespace

// Walks the subtree depth first with its own stack, the start node included, and returns the first
// progress control it pops. Children are pushed in order and popped from the back, so a later
// sibling's subtree is searched before an earlier one's. In a dialog with several bars this order
// decides which one is bound.
std::optional<ui::NodeId> find_first_progress(const ui::UiContext& ui, ui::NodeId start) {
    std::vector<ui::NodeId> stack;
    if (ui.nodes.contains(start)) stack.push_back(start);
    while (!stack.empty()) {
        const ui::NodeId id = stack.back();
        stack.pop_back();
        if (ui::control_as<ui::ProgressControl>(ui.nodes[id])) return id;
        const std::vector<ui::NodeId> children = ui::node_children(ui, id);
        stack.insert(stack.end(), children.begin(), children.end());
    }
    return std::nullopt;
}

// The used space is the sum of count times unit size, divided by the capacity. With a capacity of
// 200, 30 items of size 2 and 10 of size 4 use 100, which gives 0.5. The result is not clamped, so
// an overfull store gives more than 1.
float store_fill(const InventoryView& store, std::span<const game::RawMaterial> materials) {
    // Keeps a store without capacity from dividing by zero; it reads as empty.
    if (store.capacity <= 0) return 0.0f;
    std::int32_t used = 0;
    // An item whose material index lies past the table has no unit size and is left out of the
    // sum.
    for (const game::InventoryItem& item : store.items)
        if (item.material < materials.size())
            used = core::wrapping_add(used, core::wrapping_mul(item.count, materials[item.material].unit_size));
    return static_cast<float>(used) / static_cast<float>(store.capacity);
}

// A capacity page is nothing but its bar, so without one the build fails and create_entity_page
// falls back to an Empty page.
std::optional<StorageCapacityPage> build_storage_capacity_page(const ui::UiContext& ui, ui::NodeId node) {
    const auto progress = find_first_progress(ui, node);
    if (!progress) return std::nullopt;
    return StorageCapacityPage{gauge_bar(ui, *progress)};
}

void refresh_storage_capacity_page(const StorageCapacityPage& page, ui::UiContext& ui, const EntityPageData& data) {
    // Without an inventory the bar keeps its last value rather than dropping to zero.
    if (!data.inventory) return;
    set_percent_progress(ui, page.bar, store_fill(*data.inventory, data.raw_materials));
}

// Unlike the capacity page, this one is built even when no bar is found; the refresh then returns
// early.
AttendancePage build_attendance_page(const ui::UiContext& ui, ui::NodeId node, GaugeMode mode) {
    AttendancePage page;
    page.mode = mode;
    if (const auto progress = find_first_progress(ui, node)) page.bar = gauge_bar(ui, *progress);
    return page;
}

void refresh_attendance_page(const AttendancePage& page, ui::UiContext& ui, const EntityPageData& data) {
    // Attendance and cemetery pages differ only in which pair of counts they read from the data.
    const auto& counts = page.mode == GaugeMode::Attendance ? data.attendance : data.graves;
    if (!counts || !page.bar || !ui.nodes.contains(page.bar->progress)) return;
    const auto [a, b] = *counts;
    // The first count is divided by the second, so 15 of 60 sets the bar to 0.25. A second count
    // of zero gives an empty bar instead of a division by zero.
    ui::set_control_value(ui, page.bar->progress, b > 0 ? static_cast<float>(a) / static_cast<float>(b) : 0.0f);
    if (page.bar->label && ui.nodes.contains(page.bar->label->node)) {
        const std::string values[] = {std::to_string(a), std::to_string(b)};
        ui::set_node_text(ui, page.bar->label->node, fill_template(page.bar->label->pattern, values));
    }
}

WorkPlacePage work_place_page_new(const ui::UiContext& ui, ui::NodeId node) {
    WorkPlacePage page;
    page.node = node;
    // If the slot's node is absent, both texts stay unbound and the refresh skips them.
    page.worker_count = ui.nodes.contains(node) ? bind_templated_text(ui, node, "workPlaceCount") : std::nullopt;
    page.profession_count = ui.nodes.contains(node) ? bind_templated_text(ui, node, "maxCount") : std::nullopt;
    page.worker_up = find_below(ui, node, "workerCountUp");
    page.worker_down = find_below(ui, node, "workerCountDown");
    page.job_up = find_below(ui, node, "jobCountUp");
    page.job_down = find_below(ui, node, "jobCountDown");
    page.worker_button = find_below(ui, node, "workPlaceButton");
    return page;
}

void work_place_page_refresh(const WorkPlacePage& page, ui::UiContext& ui, const EntityPageData& data) {
    // Hiding the page's own node covers the case of an entity that is no work place, so the
    // controls below it need no reset before the early return.
    set_node_hidden(ui, page.node, !data.work_place);
    if (!data.work_place) return;
    const WorkPlaceInfo& w = *data.work_place;
    // A builders' site can have its job count changed whatever its template says; elsewhere the
    // template's flag decides.
    const bool adjustable = w.builder || w.jobs_adjustable != 0;
    set_node_hidden(ui, page.job_up, !adjustable);
    set_node_hidden(ui, page.job_down, !adjustable);
    if (page.worker_count) {
        const std::string values[] = {std::to_string(w.workers.size()), std::to_string(w.worker_limit)};
        set_templated_text(ui, page.worker_count, values);
        const ui::NodeId label = page.worker_count->node;
        // The profession's icon goes on the worker count label only if the image and sprite name
        // are known, the node is a label and the sprite is found. Otherwise the label keeps the
        // icon it has.
        if (w.icon_image && !w.icon_name.empty() && ui.nodes.contains(label))
            if (ui::node_as<ui::LabelNode>(ui.nodes[label]))
                if (const auto sprite = find_named_sprite(ui.resources, *w.icon_image, w.icon_name))
                    ui::node_as<ui::LabelNode>(ui.nodes[label])->icon = *sprite;
    }
    if (page.profession_count) {
        const std::string values[] = {std::to_string(w.profession_count)};
        set_templated_text(ui, page.profession_count, values);
    }
    // These are counts for the whole town, not for this work place: adding needs a laborer to
    // take, removing needs someone in the profession.
    set_node_enabled(ui, page.worker_up, w.laborer_count > 0);
    set_node_enabled(ui, page.worker_down, w.profession_count > 0);
    // Builders have a floor of one and a ceiling of the smaller of their cap and the template's
    // maximum. With a cap of 4 and a maximum of 10 the limit moves between 1 and 4, and at 4 the
    // up button is disabled.
    const std::int32_t minimum = w.builder ? 1 : w.job_minimum;
    const std::int32_t maximum = w.builder ? std::min(w.builder_cap, w.job_maximum) : w.job_maximum;
    set_node_enabled(ui, page.job_up, w.worker_limit < maximum);
    set_node_enabled(ui, page.job_down, w.worker_limit > minimum);
}

// The page is taken by non-const reference because the worker button moves its cursor; the other
// buttons leave it unchanged.
std::optional<EntityWindowAction> page_event(WorkPlacePage& page, const ui::UiContext&, const EntityPageData& data,
                                             ui::NodeId node) {
    if (!data.work_place) return std::nullopt;
    const WorkPlaceInfo& w = *data.work_place;
    if (is_control(page.worker_up, node)) return command(game::command::AddWorker{w.entity});
    if (is_control(page.worker_down, node)) return command(game::command::RemoveWorker{w.entity});
    // The job buttons send a step of plus or minus one, not a new limit.
    if (is_control(page.job_up, node)) return command(game::command::ChangeMaxWorkers{w.entity, 1});
    if (is_control(page.job_down, node)) return command(game::command::ChangeMaxWorkers{w.entity, -1});
    // The empty check also protects the cursor step below: size() - 1 on an empty list would wrap
    // round to a huge value and the cursor would index past the end.
    if (is_control(page.worker_button, node) && !w.workers.empty()) {
        // The cursor steps on from the worker opened last; one left past a
        // list that has shrunk starts again at the first worker.
        page.cursor = page.cursor < w.workers.size() - 1 ? page.cursor + 1 : 0;
        // With three workers and the cursor at 0, successive clicks open the workers at 1, 2, 0
        // and 1.
        return entity_action::OpenCitizen{w.workers[page.cursor]};
    }
    return std::nullopt;
}

RemovalPage removal_page_new(const ui::UiContext& ui, ui::NodeId node) {
    RemovalPage page;
    if (!ui.nodes.contains(node)) return page;
    page.remove_progress = bind_percent_progress(ui, node, "progressRemove");
    page.destruct_progress = bind_percent_progress(ui, node, "progressDestruct");
    page.remove_text = find_below(ui, node, "textRemove");
    page.upgrade_text = find_below(ui, node, "textUpgrade");
    page.damage_text = find_below(ui, node, "textDamage");
    page.fixing_text = find_below(ui, node, "textFixing");
    page.reclaim = find_below(ui, node, "buttonReclaim");
    page.destroy = find_below(ui, node, "buttonDestroy");
    page.rebuild = find_below(ui, node, "buttonRebuild");
    return page;
}

void removal_page_refresh(const RemovalPage& page, ui::UiContext& ui, const EntityPageData& data) {
    // When there is nothing to show, the nodes stay as the last refresh left them.
    if (!data.removal || data.removal->mode == kNoRemoval) return;
    const SiteStateInfo& s = *data.removal;
    if (s.ruined) {
        // site_state_info calls a site ruined in states 6 and 7, so the two buttons can be pressed
        // only in state 7.
        set_node_enabled(ui, page.rebuild, s.state != 6);
        set_node_enabled(ui, page.destroy, s.state != 6);
        set_node_hidden(ui, page.rebuild, false);
        set_node_hidden(ui, page.destroy, false);
        set_node_hidden(ui, page.damage_text, false);
        for (const auto& node : {page.fixing_text, page.remove_text, page.upgrade_text, page.reclaim})
            set_node_hidden(ui, node, true);
        hide_bar(ui, page.remove_progress, true);
        hide_bar(ui, page.destruct_progress, true);
        return;
    }
    set_node_hidden(ui, page.rebuild, true);
    set_node_hidden(ui, page.destroy, true);
    set_node_hidden(ui, page.damage_text, true);
    set_node_hidden(ui, page.reclaim, false);
    // The removal bar shows how full the building's store is, while the destruct bar below shows
    // how much has been taken down.
    if (data.inventory) set_percent_progress(ui, page.remove_progress, store_fill(*data.inventory, data.raw_materials));
    const auto [done, total] = s.progress;
    // For example, 3 of 12 gives 0.25. A total of zero counts as not started and avoids the
    // division.
    const float taken_down = total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total);
    set_percent_progress(ui, page.destruct_progress, taken_down);
    // One bar shows at a time: the store's until some of the building has been taken down, the
    // destruct bar from then on.
    hide_bar(ui, page.remove_progress, taken_down != 0.0f);
    hide_bar(ui, page.destruct_progress, taken_down == 0.0f);
    set_node_hidden(ui, page.fixing_text, !s.fixing);
    // Fixing takes precedence over the mode, so at most one of the three texts is visible.
    set_node_hidden(ui, page.remove_text, s.fixing || s.mode != 0);
    set_node_hidden(ui, page.upgrade_text, s.fixing || s.mode != 1);
}

std::optional<EntityWindowAction> page_event(const RemovalPage& page, const ui::UiContext&,
                                             const EntityPageData& data, ui::NodeId node) {
    if (!data.removal || data.removal->mode == kNoRemoval) return std::nullopt;
    const std::uint64_t entity = data.removal->entity;
    if (is_control(page.reclaim, node)) return command(game::command::CancelDemolition{entity});
    // Rebuild and destroy go out as the same kind of command and differ only in the message they
    // carry.
    if (is_control(page.rebuild, node)) return command(game::command::StateMessage{entity, kRebuildMessage});
    if (is_control(page.destroy, node)) return command(game::command::StateMessage{entity, kDestroyMessage});
    return std::nullopt;
}

}  // namespace hm::app
