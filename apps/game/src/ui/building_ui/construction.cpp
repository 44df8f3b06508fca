// The construction page: what a site still needs, summed on one bar.
#include "hm/app/ui/building_ui/construction.hpp"

#include <string>

#include "hm/app/ui/building_ui/raw_materials.hpp"
#include "hm/core/numeric.hpp"

namespace hm::app {

namespace {

// Values fill the template's numbered placeholders in order, the first going to "@0". The span
// only borrows the list's backing array, which lasts as long as the call, so nothing may hold on
// to it afterwards.
void fill_site_text(ui::UiContext& ui, const std::optional<TemplatedText>& text, std::initializer_list<std::string> values) {
    set_templated_text(ui, text, std::span<const std::string>(values.begin(), values.size()));
}

// The template with "@1" fixed to a total, keeping its "@0" for the amounts.
void fix_total(std::optional<TemplatedText>& text, std::int32_t total) {
    if (!text) return;
    // Handing "@0" in as its own value carries that placeholder through the substitution: with a
    // total of 120, a pattern like "@0/@1" becomes "@0/120", and later fills need only the amount.
    const std::string values[] = {"@0", std::to_string(total)};
    text->pattern = fill_template(text->pattern, values);
}

// Blanks a row that has neither a material nor the work total to show. The total and the label are
// checked separately, so a missing total node does not keep the label's text and icon from being
// cleared.
void empty_row(ui::UiContext& ui, const ConstructionRow& row) {
    if (row.total && ui.nodes.contains(row.total->node)) ui::set_node_text(ui, row.total->node, "");
    if (!row.label || !ui.nodes.contains(*row.label)) return;
    ui::set_node_text(ui, *row.label, "");
    if (auto* label = ui::node_as<ui::LabelNode>(ui.nodes[*row.label])) label->icon.reset();
}

void show_material(ui::UiContext& ui, const ConstructionRow& row, const formats::ResourceIndex& resources,
                   const EntityPageData& data, std::uint64_t material) {
    // The material is an index into the page data's list of goods, so an index equal to the list's
    // size is already out of range and leaves the label alone.
    if (!row.label || !ui.nodes.contains(*row.label) || material >= data.raw_materials.size()) return;
    const auto description = read_raw_material(resources, data.raw_materials[material].key);
    if (!description) return;
    show_raw_material(ui, *row.label, *description);
    // The tooltip comes from the label node's own string table, whereas show_raw_material takes
    // the good's name from the table its description gives.
    const std::optional<std::string> own_table = ui.nodes[*row.label].string_table;
    ui.nodes[*row.label].tooltip_text = ui::string_table_text(ui.resources, own_table, "ResourceTip");
}

// The fixed parts: the totals, the materials' names and icons, the switch.
void first_fill(ConstructionPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                const EntityPageData& data, const ConstructionInfo& site) {
    if (page.pause_button && ui.nodes.contains(*page.pause_button)) {
        ui::UiNode& button = ui.nodes[*page.pause_button];
        // State 2 disables the button and leaves its tick as it was; otherwise the tick means
        // state 0. page_event ignores presses in state 2 as well.
        if (site.work_place_state == 2) button.enabled = false;
        else if (auto* check = ui::control_as<ui::CheckControl>(button)) check->ticked = site.work_place_state == 0;
    }
    if (page.clearing_total) fill_site_text(ui, page.clearing_total, {"0", std::to_string(site.clearing_total)});
    const std::size_t n = site.materials ? site.materials->size() : 0;
    // Rows match materials by position, with the building work in the row right after them: for
    // three materials, rows 0 to 2 hold deliveries, row 3 the work, and the rest are blanked. A
    // site without a material list has no work row, so all its rows are blanked.
    for (std::size_t i = 0; i < page.rows.size(); ++i) {
        ConstructionRow& row = page.rows[i];
        if (i < n) {
            const MaterialDelivery& m = (*site.materials)[i];
            if (row.total) fill_site_text(ui, row.total, {"@0", std::to_string(m.required)});
            show_material(ui, row, resources, data, m.material);
        } else if (site.materials && i == n) {
            if (row.total) fill_site_text(ui, row.total, {"@0", std::to_string(site.work_total)});
        } else {
            empty_row(ui, row);
        }
        // From now on the row's template is what it shows: "@0" and its total.
        if (row.total) row.total->pattern = static_text(ui, row.total->node);
    }
    // After this the clearing text takes a single value, which is all construction_ui_refresh
    // passes.
    fix_total(page.clearing_total, site.clearing_total);
}

}  // namespace

// Makes one entry for each child from skip onwards, even when its label or total is not found, so
// that an entry's position still matches the position of its material.
std::vector<ConstructionRow> construction_rows(std::size_t skip, const std::vector<ui::NodeId>& row_nodes,
                                               const ui::UiContext& ui) {
    std::vector<ConstructionRow> rows;
    for (std::size_t i = skip; i < row_nodes.size(); ++i)
        rows.push_back({find_below(ui, row_nodes[i], "labelStorage"), bind_templated_text(ui, row_nodes[i], "textTotal")});
    return rows;
}

ConstructionPage construction_page_new(const ui::UiContext& ui, ui::NodeId node) {
    ConstructionPage page;
    if (const auto table = find_below(ui, node, "storageTable")) {
        const std::vector<ui::NodeId> rows = ui::node_children(ui, *table);
        if (!rows.empty()) {
            // The table's first child is the clearing row; the material rows start at the second,
            // hence the skip of 1 below. An empty table leaves both unset.
            page.clearing_total = bind_templated_text(ui, rows.front(), "textTotal");
            page.rows = construction_rows(1, rows, ui);
        }
    }
    page.progress = bind_percent_progress(ui, node, "progress");
    page.pause_button = find_below(ui, node, "buttonPause");
    return page;
}

// Fills the fixed parts once, then updates the amounts and the bar, which weighs clearing,
// deliveries and work as one sum. With 15 of 20 cleared, 30 of 40 delivered and 10 of 60 worked,
// the bar gets 55 / 120, about 0.46.
void construction_ui_refresh(ConstructionPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                             const EntityPageData& data) {
    if (!data.construction) return;
    const ConstructionInfo& site = *data.construction;
    // first_fill must run only once, because it replaces the templates with ones whose totals are
    // already written in. The pause button's state is also set only there.
    if (!page.filled) {
        page.filled = true;
        first_fill(page, ui, resources, data, site);
    }
    // When the work is complete, the amounts and the bar are no longer updated. A site without a
    // material list never leaves here.
    if (site.materials && site.work_done >= site.work_total) return;
    // Counts from a save may be anything: they wrap as 32-bit sums do.
    using core::wrapping_add;
    const std::int32_t cleared = core::wrapping_sub(site.clearing_total, site.clearing_remaining);
    fill_site_text(ui, page.clearing_total, {std::to_string(cleared)});
    std::int32_t done = cleared;
    std::int32_t total = site.clearing_total;
    if (site.materials) {
        const std::size_t n = site.materials->size();
        std::int32_t delivered = 0;
        std::int32_t required = 0;
        // Stops at the shorter of the two lists, so a material without a row is left out of the
        // delivered and the required sum alike.
        for (std::size_t i = 0; i < n && i < page.rows.size(); ++i) {
            const MaterialDelivery& m = (*site.materials)[i];
            fill_site_text(ui, page.rows[i].total, {std::to_string(m.delivered)});
            delivered = wrapping_add(delivered, m.delivered);
            required = wrapping_add(required, m.required);
        }
        // The work row exists only if the table has a row to spare after the materials; the work
        // counts towards the bar either way.
        if (n < page.rows.size()) fill_site_text(ui, page.rows[n].total, {std::to_string(site.work_done)});
        done = wrapping_add(wrapping_add(done, delivered), site.work_done);
        total = wrapping_add(wrapping_add(total, required), site.work_total);
    }
    // A site with nothing to do has a total of 0 and shows an empty bar instead of dividing by
    // zero.
    const float fraction = total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total);
    set_percent_progress(ui, page.progress, fraction);
}

void refresh_page(ConstructionPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data) {
    construction_ui_refresh(page, ui, resources, data);
}

// Turns a press on the pause button into a command that flips the site's setting. The pressed node
// must be the button itself, and a site in state 2 gives no command.
std::optional<EntityWindowAction> page_event(const ConstructionPage& page, const ui::UiContext&,
                                             const EntityPageData& data, ui::NodeId node) {
    if (!data.construction || data.construction->work_place_state == 2) return std::nullopt;
    if (!page.pause_button || node != *page.pause_button) return std::nullopt;
    // State 1 counts as enabled and sends false; state 0, shown as ticked, sends true.
    const bool enabled = data.construction->work_place_state == 1;
    return entity_action::Command{game::command::SetEnabled{data.construction->entity, !enabled}};
}

}  // namespace hm::app
