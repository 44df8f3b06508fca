// The production and consume/produce pages.
#include "hm/app/ui/building_ui/production.hpp"

#include <cmath>

namespace hm::app {

namespace {

// The description's name doubles as the sprite's name in its image sheet, so both must be present
// for an icon.
std::optional<ui::UiSprite> good_icon(ui::UiResources& ui_resources, const formats::RawMaterialDescription& d) {
    if (!d.image || d.name.empty()) return std::nullopt;
    return find_named_sprite(ui_resources, *d.image, d.name);
}

}  // namespace

ProductionPage production_page_new(const ui::UiContext& ui, ui::NodeId node) {
    ProductionPage page;
    std::optional<ui::NodeId> container;
    // The dialog may use any of these container names; the first one found wins. The assignment
    // inside the condition is intended, and if none is found the container stays empty and the
    // page has no rows.
    for (const char* name : {"production", "production3", "production4"})
        if ((container = find_below(ui, node, name))) break;
    if (!container) return page;
    const std::vector<ui::NodeId> columns = ui::node_children(ui, *container);
    // Only the first two columns are bound, one for each of the two lists production_window shows.
    // A column that is missing just has no rows.
    for (std::size_t c = 0; c < 2 && c < columns.size(); ++c) {
        const std::vector<ui::NodeId> rows = ui::node_children(ui, columns[c]);
        // A column's first child is its heading.
        for (std::size_t r = 1; r < rows.size(); ++r)
            page.columns[c].push_back({find_below(ui, rows[r], "labelStorage"), find_below(ui, rows[r], "numberCount")});
    }
    return page;
}

// Writes the first list into column 0 and the second into column 1 on each refresh. Without lists
// the page keeps what it last showed.
void production_window(ProductionPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                       const EntityPageData& data) {
    if (!data.production_lists) return;
    const MaterialAmounts* lists[] = {&data.production_lists->first, &data.production_lists->second};
    for (std::size_t c = 0; c < 2; ++c) {
        const MaterialAmounts& list = *lists[c];
        // Goods fill the rows by position: a list of two in a column of five rows fills rows 0 and
        // 1 and hides rows 2 to 4. Goods beyond the last row are not shown.
        for (std::size_t k = 0; k < page.columns[c].size(); ++k) {
            const ProductionRow& row = page.columns[c][k];
            if (k >= list.size()) {
                set_node_hidden(ui, row.label, true);
                set_node_hidden(ui, row.number, true);
                continue;
            }
            const auto& [material, amount] = list[k];
            // Points into the page's own cache, so a good's description is read once and not on
            // every refresh. It is null when the index lies outside the goods list or the
            // description cannot be read.
            const formats::RawMaterialDescription* description =
                material < data.raw_materials.size()
                    ? cached_raw_material(page.descriptions, resources, data.raw_materials[material].key)
                    : nullptr;
            if (description && row.label && ui.nodes.contains(*row.label)) {
                show_raw_material(ui, *row.label, *description);
                // Undoes the hiding from an earlier refresh in which the list was too short to
                // reach this row.
                set_node_hidden(ui, row.label, false);
            }
            if (row.number && ui.nodes.contains(*row.number)) {
                ui::set_node_text(ui, *row.number, std::to_string(amount));
                set_node_hidden(ui, row.number, false);
            }
        }
    }
}

void refresh_page(ProductionPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data) {
    production_window(page, ui, resources, data);
}

ConsumeProducePage consume_produce_page_new(const ui::UiContext& ui, ui::NodeId root) {
    ConsumeProducePage page;
    page.remaining = bind_percent_progress(ui, root, "progressRemaining");
    page.product_combo = find_below(ui, root, "comboProduct");
    return page;
}

// Gives one text per recipe in recipe order, because a combo item's position is used as the
// recipe's number when the current one is selected.
std::vector<std::string> product_texts(const std::vector<formats::Recipe>& products,
                                       const std::optional<std::string>& string_table, ui::UiResources& ui_resources) {
    std::vector<std::string> texts;
    texts.reserve(products.size());
    for (const formats::Recipe& p : products) texts.push_back(ui::string_table_text(ui_resources, string_table, p.name));
    return texts;
}

// Gives one entry per recipe, empty when the recipe has no output, the good cannot be read or it
// has no sprite. Skipping such recipes would shift the later icons against the texts from
// product_texts.
std::vector<std::optional<ui::UiSprite>> product_icons(const std::vector<formats::Recipe>& products,
                                                       const formats::ResourceIndex& resources,
                                                       ui::UiResources& ui_resources) {
    std::vector<std::optional<ui::UiSprite>> icons;
    icons.reserve(products.size());
    for (const formats::Recipe& p : products) {
        std::optional<formats::RawMaterialDescription> d;
        if (p.output) d = read_raw_material(resources, *p.output);
        icons.push_back(d ? good_icon(ui_resources, *d) : std::nullopt);
    }
    return icons;
}

void consume_produce_page_refresh(ConsumeProducePage& page, ui::UiContext& ui,
                                  const formats::ResourceIndex& resources, const EntityPageData& data) {
    if (!data.entity_record) return;
    const EntityRecordInfo& record = *data.entity_record;
    if (!page.filled) {
        // Once: a description that cannot be read leaves the dialog's combo.
        page.filled = true;
        // The recipes come from the description stored beside the record's own resource, and each
        // step that fails leaves the combo untouched.
        if (page.product_combo && ui.nodes.contains(*page.product_combo))
            if (const auto bytes = read_sibling_resource(resources, record.name, "consumeproduce"))
                if (const auto d = formats::parse_consume_produce_description(*bytes)) {
                    ui::set_list_texts(ui, *page.product_combo, product_texts(d->recipes, d->string_table, ui.resources),
                                       product_icons(d->recipes, resources, ui.resources));
                    // The items must be set before one can be selected. A negative recipe number
                    // selects the first item; cast directly, -1 would become a huge index.
                    ui::select_combo_item(ui, *page.product_combo, static_cast<std::size_t>(std::max(record.recipe, 0)));
                }
    }
    // The bar shows the part already done: 25 remaining of 100 gives 0.75. Both counts become
    // floats first, since whole-number division would drop the fraction.
    const float fraction = 1.0f - static_cast<float>(record.remaining) / static_cast<float>(record.total);
    set_percent_progress(ui, page.remaining, fraction);
}

void refresh_page(ConsumeProducePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data) {
    consume_produce_page_refresh(page, ui, resources, data);
}

}  // namespace hm::app
