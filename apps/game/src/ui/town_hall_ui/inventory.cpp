// The town hall's stock and inventory tables, rebuilt from the town every
// update.
#include "hm/app/ui/town_hall_ui/inventory.hpp"

#include <algorithm>
#include <array>

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/sort.hpp"
#include "hm/formats/economy/raw_material.hpp"
#include "hm/sim/base/calendar.hpp"

namespace hm::app {

namespace {

// Fills two tables of the town hall: stock per material category with use and production over
// time, and an inventory of single materials. The stock table turns the calendar into ranges of
// history steps, sums the history over them and adds the town's running counters to this year's
// sums. The inventory table adds up the goods of one kind of place, joins them with labels cached
// on the page, sorts the lines and writes them into rows that already exist. Both read their combo
// choices anew on each call. The label cache and the amounts share the index of the town's raw
// materials, and the labels must be brought up to date before they are joined.
constexpr std::int64_t kStepsPerYear = 48;
constexpr std::array<std::int32_t, 7> kPastYears = {1, 2, 5, 10, 25, 50, 100};
// The site state in which a storage's goods count for the town.
constexpr std::int8_t kWorkingSiteState = 2;
// History series of stock category k: 8 + 3k in stock, 9 + 3k used, 10 + 3k produced.
constexpr std::size_t kUsedSeries = 9;
constexpr std::size_t kProducedSeries = 10;

// Adds to what amounts already holds, so several inventories can be summed by repeated calls.
// Items whose material is outside the list are skipped, and sums wrap instead of overflowing.
void add_holding(std::vector<std::int32_t>& amounts, const game::Inventory& inventory) {
    for (const game::InventoryItem& item : inventory.items)
        if (item.material < amounts.size())
            amounts[item.material] = core::wrapping_add(amounts[item.material], item.count);
}

// The value descriptions of materials not read yet in this window.
void read_new_labels(TownHallPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                     const game::Town& town) {
    // More labels than materials means that the cache belongs to another material list, so
    // everything is read again. Otherwise only the materials added at the end are read.
    if (page.inventory_labels.size() > town.raw_materials.size()) page.inventory_labels.clear();
    for (std::size_t r = page.inventory_labels.size(); r < town.raw_materials.size(); ++r) {
        std::optional<InventoryLabel> label;
        if (const auto bytes = read_sibling_resource(resources, town.raw_materials[r].key, "value"))
            if (const auto value = formats::parse_value_description(*bytes)) {
                label = InventoryLabel{ui::string_table_text(ui.resources, value->string_table, value->name),
                                       value->image, value->icon, std::nullopt};
                if (label->icon_image && !label->icon_sprite.empty())
                    label->icon = find_named_sprite(ui.resources, *label->icon_image, label->icon_sprite);
            }
        // A material without a readable description still gets an empty entry. This keeps label r
        // in step with material r and stops the resource from being read again on the next update.
        page.inventory_labels.push_back(std::move(label));
    }
}

}  // namespace

void town_hall_sort_rows(std::span<InventoryItem> items, InventoryOrder order) {
    if (order == InventoryOrder::ByAmount)
        core::qsort(items, [](const InventoryItem& a, const InventoryItem& b) -> std::int32_t {
            // Larger amounts come first and equal amounts fall back to the name. Comparing instead
            // of subtracting avoids overflow for amounts far apart.
            if (a.amount != b.amount) return a.amount > b.amount ? -1 : 1;
            return compare_c_names(a.name, b.name);
        });
    else
        core::qsort(items,
                    [](const InventoryItem& a, const InventoryItem& b) { return compare_c_names(a.name, b.name); });
}

// Years count from 1 and each takes 48 history steps. In year 3 at step 10 with one past year, now
// is 106, this_year is 96 and the past runs from 48 to 95, the last step before this year. In year
// 1 past_end is -1, which makes the past range empty.
StockPeriods stock_periods(std::int32_t year, float seconds_in_year, std::int32_t past_years) {
    std::int64_t q = core::sat_f32_to_i32(seconds_in_year / kTownHallYearSeconds * static_cast<float>(kStepsPerYear));
    // A time at or beyond the end of the year, or a negative one, counts as the year's first step,
    // so now stays inside the given year.
    if (q < 0 || q >= kStepsPerYear) q = 0;
    const std::int64_t y = year;
    StockPeriods p;
    p.now = kStepsPerYear * (y - 1) + q;
    p.this_year = std::max<std::int64_t>(kStepsPerYear * (y - 1), 0);
    p.past = std::max<std::int64_t>(kStepsPerYear * (y - 1 - past_years), 0);
    p.past_end = kStepsPerYear * y - 49;
    return p;
}

// Both ends are included. The range is cut to the samples that exist, so an unknown series, an
// empty one or a range that ends before it starts gives 0.
std::int32_t history_sum(const game::TownHistory& history, std::size_t series, std::int64_t from, std::int64_t to) {
    if (series >= history.series.size()) return 0;
    const std::vector<std::int32_t>& samples = history.series[series];
    const std::int64_t last = std::min<std::int64_t>(to, static_cast<std::int64_t>(samples.size()) - 1);
    std::int32_t sum = 0;
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i <= last; ++i)
        sum = core::wrapping_add(sum, samples[static_cast<std::size_t>(i)]);
    return sum;
}

std::int32_t past_years_of(const TownHallPage& page, const ui::UiContext& ui) {
    const auto s = combo_choice(ui, page.production_combo);
    // Without a choice the table looks back one year, the same as for the first item.
    return s ? kPastYears[std::min<std::size_t>(*s, kPastYears.size() - 1)] : 1;
}

// Needs sim.town to be set, which town_hall_pages checks before calling.
void refresh_stock_table(const TownHallPage& page, ui::UiContext& ui, const sim::SimState& sim,
                         const TownHallData& data) {
    const std::int32_t n = past_years_of(page, ui);
    for (const auto* header : {&page.used_header, &page.produced_header}) {
        const std::string values[] = {i32_to_string(n)};
        set_templated_text(ui, *header, values);
    }
    const StockPeriods p = stock_periods(sim.calendar.year, sim::calendar_seconds(sim.calendar.time), n);
    static const game::TownHistory kNoHistory{{}, 0};
    const game::TownHistory& history = data.history != nullptr ? *data.history : kNoHistory;
    const game::ProductionCounters& counters = sim.town->production_counters;
    const std::size_t rows = std::min<std::size_t>(page.stock_rows.size(), game::kMaterialCategories);
    for (std::size_t k = 0; k < rows; ++k) {
        const StockTableRow& row = page.stock_rows[k];
        // Each category takes three series in a row, so category 2 reads series 15 for use and 16
        // for production.
        const std::size_t used = kUsedSeries + 3 * k, produced = kProducedSeries + 3 * k;
        set_town_hall_text(ui, row.stock, i32_to_string(data.stock != nullptr ? data.stock->count[k] : 0));
        set_town_hall_text(ui, row.used,
                 i32_to_string(core::wrapping_add(history_sum(history, used, p.this_year, p.now),
                                                  counters.category_usage[k])));
        set_town_hall_text(ui, row.produced,
                 i32_to_string(core::wrapping_add(history_sum(history, produced, p.this_year, p.now),
                                                  counters.category_production[k])));
        set_town_hall_text(ui, row.used_before, i32_to_string(history_sum(history, used, p.past, p.past_end)));
        set_town_hall_text(ui, row.produced_before, i32_to_string(history_sum(history, produced, p.past, p.past_end)));
    }
}

// The result has one amount for each raw material of the town, in the same order, with 0 for
// materials not held. Kind 0 counts storages, kind 1 trading posts, and any other value the
// inventories of the building records.
std::vector<std::int32_t> inventory_amounts(const game::Town& town, std::uint64_t place_kind) {
    std::vector<std::int32_t> amounts(town.raw_materials.size(), 0);
    const auto holding = [&](std::uint64_t inventory) {
        // An inventory index outside the town's list adds nothing.
        if (inventory < town.inventories.size()) add_holding(amounts, town.inventories[inventory]);
    };
    if (place_kind == 0) {
        for (const game::StorageListEntry& e : town.storages) {
            const auto site = town.sites.find(e.placed);
            // Only a site found in another state rules a storage out; a storage without a site
            // entry is still counted.
            if (site != town.sites.end() && site->second.machine.state != kWorkingSiteState) continue;
            holding(e.inventory);
        }
    } else if (place_kind == 1) {
        for (const game::EntityId post : town.trading_posts)
            if (const auto site = town.sites.find(post); site != town.sites.end()) holding(site->second.inventory);
    } else {
        for (const auto& [home, record] : town.building_records) holding(record.inventory);
    }
    return amounts;
}

void refresh_inventory_table(TownHallPage& page, ui::UiContext& ui, const formats::ResourceIndex& resources,
                             const game::Town& town) {
    read_new_labels(page, ui, resources, town);
    const std::vector<std::int32_t> amounts =
        inventory_amounts(town, combo_choice(ui, page.inventory_combo).value_or(0));
    std::vector<InventoryItem> lines;
    lines.reserve(amounts.size());
    for (std::size_t r = 0; r < amounts.size() && r < page.inventory_labels.size(); ++r)
        if (const auto& label = page.inventory_labels[r])
            lines.push_back(InventoryItem{label->name, label->icon_image, label->icon_sprite, amounts[r], label->icon});
    const auto sort = combo_choice(ui, page.sort_combo);
    town_hall_sort_rows(lines, sort == std::optional<std::size_t>(1) ? InventoryOrder::ByAmount : InventoryOrder::ByName);
    for (std::size_t i = 0; i < page.inventory_rows.size(); ++i) {
        const InventoryRow& row = page.inventory_rows[i];
        // Rows past the last line are blanked rather than left alone, since an earlier update may
        // have filled them.
        const InventoryItem* line = i < lines.size() ? &lines[i] : nullptr;
        if (row.item && ui.nodes.contains(*row.item)) {
            if (auto* label = ui::node_as<ui::LabelNode>(ui.nodes[*row.item])) label->icon = line ? line->icon : std::nullopt;
            ui::set_node_text(ui, *row.item, line ? line->name : std::string());
        }
        set_town_hall_text(ui, row.count, line ? i32_to_string(line->amount) : std::string());
    }
}

}  // namespace hm::app
