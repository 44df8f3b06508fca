// The storage page: a building's goods, sorted by name.
#include "hm/app/ui/entity_ui/storage.hpp"

#include <algorithm>
#include <string>

#include "hm/app/ui/building_ui/raw_materials.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace hm::app {

namespace {

// Shows a building's stock as a grid of labels and counts. Building the page replaces the table's
// cells with enough copies of its first cell's element for the registered goods, and records the
// label and number of each copy. Each refresh then collects the goods in stock, sorts them by
// displayed name and writes them into the cells in order, hiding the cells left over. The page
// also holds a cache of material descriptions that refreshes share, and the rows being sorted
// point into that cache.
struct StockRow {
    std::string text;
    const formats::RawMaterialDescription* description = nullptr;
    std::int32_t count = 0;
};

std::optional<ui::NodeId> storage_table(const ui::UiContext& ui, ui::NodeId node) {
    auto table = find_below(ui, node, "storageTable");
    if (!table) table = find_below(ui, node, "storageTable2");
    if (!table || !ui::control_as<ui::TableControl>(ui.nodes[*table])) return std::nullopt;
    return table;
}

}  // namespace

// Bytes are compared as signed values and the text ends at the first zero byte. A letter outside
// ASCII starts with a byte of 0x80 or more in UTF-8, which counts as negative: 0xC3 becomes -61
// and sorts before "A" at 65.
std::strong_ordering compare_display_text(std::string_view a, std::string_view b) {
    for (std::size_t i = 0;; ++i) {
        const auto x = static_cast<std::int8_t>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<std::int8_t>(i < b.size() ? b[i] : 0);
        if (x != y) return x <=> y;
        if (x == 0) return std::strong_ordering::equal;
    }
}

std::optional<StoragePage> build_storage_page(ui::UiContext& ui, ui::NodeId node,
                                              const formats::ResourceIndex& resources,
                                              const sim::SimResources& registry) {
    const auto table = storage_table(ui, node);
    if (!table) return std::nullopt;
    auto* t = ui::control_as<ui::TableControl>(ui.nodes[*table]);
    if (t->cells.empty() || !ui.nodes.contains(t->cells.front().node)) return std::nullopt;
    // The element's name is copied now because the cell it comes from is released below, before
    // the new cells are made from it.
    const std::string element = ui.nodes[t->cells.front().node].source;
    const std::uint64_t columns = std::max<std::uint64_t>(t->column_widths.size(), 1);
    const std::uint64_t goods = sim::mods_raw_materials(registry, resources);
    // Rows are rounded up and never fall below what the layout had. Ten goods in 4 columns give 2
    // full rows plus 1, so 3; a layout with 5 rows keeps 5.
    const std::uint64_t rows = std::max<std::uint64_t>(goods / columns + (goods % columns != 0), t->row_heights.size());
    // The ids are collected and the table emptied first, so that it no longer refers to the old
    // cells when their trees are released.
    std::vector<ui::NodeId> old;
    for (const ui::TableCell& cell : t->cells) old.push_back(cell.node);
    t->cells.clear();
    t->row_heights.clear();
    for (const ui::NodeId id : old)
        if (ui.nodes.contains(id)) ui::release_tree(ui, id);
    StoragePage page;
    for (std::uint64_t j = 0; j < rows * columns; ++j) {
        const auto cell = ui::instantiate_element(ui, element);
        // A cell that could not be made leaves a gap in the table but none in page.cells, so the
        // goods simply go on in the next cell.
        if (!cell) continue;
        ui::set_table_cell(ui, *table, static_cast<std::size_t>(j), *cell);
        page.cells.push_back({find_below(ui, *cell, "labelStorage"), find_below(ui, *cell, "numberCount")});
    }
    return page;
}

void refresh_storage_page(StoragePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                          const EntityPageData& data) {
    if (!data.inventory) return;
    std::vector<StockRow> rows;
    for (const game::InventoryItem& item : data.inventory->items) {
        if (item.count == 0) continue;
        auto it = page.descriptions.find(item.material);
        if (it == page.descriptions.end()) {
            std::optional<formats::RawMaterialDescription> read;
            if (item.material < data.raw_materials.size())
                read = read_raw_material(resources, data.raw_materials[item.material].key);
            // A failed read is cached too, as an empty entry, so a material without a description
            // is looked up once and not again at each refresh.
            it = page.descriptions.emplace(item.material, std::move(read)).first;
        }
        if (!it->second) continue;
        const formats::RawMaterialDescription& d = *it->second;
        rows.push_back({ui::string_table_text(ui.resources, d.string_table, d.name), &d, item.count});
    }
    // The sort is stable, so goods with equal names keep their inventory order and do not swap
    // places between refreshes.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const StockRow& a, const StockRow& b) { return compare_display_text(a.text, b.text) < 0; });
    for (std::size_t j = 0; j < page.cells.size(); ++j) {
        const StorageCell& cell = page.cells[j];
        // Cells past the last good are hidden but kept, ready for when the stock grows. They are
        // shown again below once they have a row.
        if (j >= rows.size()) {
            set_node_hidden(ui, cell.label, true);
            set_node_hidden(ui, cell.number, true);
            continue;
        }
        if (cell.label && ui.nodes.contains(*cell.label)) {
            show_raw_material(ui, *cell.label, *rows[j].description);
            set_node_hidden(ui, cell.label, false);
        }
        if (cell.number && ui.nodes.contains(*cell.number)) {
            ui::set_control_value(ui, *cell.number, static_cast<float>(rows[j].count));
            set_node_hidden(ui, cell.number, false);
        }
    }
}

void refresh_page(StoragePage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                  const EntityPageData& data) {
    refresh_storage_page(page, ui, resources, data);
}

}  // namespace hm::app
