// The storage page on a table made from dialog elements: how many cells it
// makes, which goods it shows in which order, and the order of names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hm/app/ui/entity_ui/storage.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace hm::app::storage_tests {
namespace {

// Used both as the string table's key and in each good's description, which is how a good's name
// becomes the text shown.
constexpr const char* kNames = "Dialog\\StringTable.rsc:storeNames";
constexpr const char* kTable = "Dialog\\Store.rsc:table";
// Ten goods: five named as the sorting cases need, five more unnamed.
const std::vector<std::string> kShown = {"wood", "Wood", "Stones", "Stone", "\xC3\x96lkraut"};

// The columns and rows are those of the table's description, before the page adds the rows it
// needs for the goods.
std::shared_ptr<formats::ResourceIndex> store_package(std::int32_t columns, std::int32_t rows) {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    std::vector<std::pair<std::string, std::string>> names;
    for (std::size_t i = 0; i < 10; ++i) {
        formats::RawMaterialDescription d;
        d.string_table = kNames;
        // d.name is the key into the string table, not the shown text: "good3" leads to "Stone",
        // while goods 5 to 9 all lead to "Other".
        d.name = "good" + std::to_string(i);
        names.emplace_back(d.name, i < kShown.size() ? kShown[i] : "Other");
        // Descriptions sit under ":rawmaterial", while the goods in Store carry the ":resource"
        // key of the same file.
        b.add("Template\\good" + std::to_string(i) + ".rsc:rawmaterial", datagen::make_description(d));
    }
    b.string_table(kNames, names);
    // Gives every kind of element the same common settings, so a caller supplies only what
    // differs.
    const auto element = [&](const std::string& key, formats::ElementKind kind) {
        formats::ControlDescription c;
        c.common = datagen::ui_common();
        c.kind = std::move(kind);
        b.add(key, datagen::make_element(c));
    };
    element("Dialog\\Store.rsc:labelStorage", formats::LabelDescription{});
    element("Dialog\\Store.rsc:numberCount", formats::NumberDescription{});
    // Each cell is a group of a label and a number, the two controls the page keeps for every
    // cell.
    element("Dialog\\Store.rsc:cell",
            formats::GroupDescription{{"Dialog\\Store.rsc:labelStorage", "Dialog\\Store.rsc:numberCount"}});
    formats::TableDescription table;
    table.columns = columns;
    table.rows = rows;
    table.cells = {formats::TableCellTemplate{-1, -1, "Dialog\\Store.rsc:cell"}};
    element(kTable, table);
    return b.index();
}

struct Store {
    ui::UiContext ui;
    ui::NodeId page;
    ui::NodeId table = 0;
    std::vector<game::RawMaterial> goods;
    sim::SimState sim;
    std::vector<game::InventoryItem> items;

    // The context must exist before the page's node is pushed into it, so ui has to stay declared
    // ahead of page.
    explicit Store(std::int32_t columns = 2, std::int32_t rows = 1)
        : ui(ui::new_ui_context(store_package(columns, rows))), page(ui::push_node(ui, ui::make_node(ui::GroupNode{}))) {
        table = *ui::instantiate_element(ui, kTable);
        // build_storage_page finds the table by this name under the page's node; with another name
        // it returns nothing, as the first test checks at its end.
        ui.nodes[table].name = "storageTable";
        ui.nodes[page].children.push_back(table);
        for (std::size_t i = 0; i < 10; ++i) goods.push_back({.key = "Template\\good" + std::to_string(i) + ".rsc:resource"});
    }
    // Built anew at each call, so a test changes items and then refreshes with data() to bring the
    // page up to date.
    EntityPageData data() const {
        EntityPageData d{sim};
        d.raw_materials = goods;
        d.inventory = InventoryView{items, 100};
        return d;
    }
    const ui::TableControl& cells() const { return *ui::control_as<ui::TableControl>(ui.nodes[table]); }
    // The shown cells as "name count".
    std::vector<std::string> shown(const StoragePage& page) const {
        std::vector<std::string> out;
        for (const StorageCell& cell : page.cells) {
            // The page has more cells than stocked goods, and the unused ones are hidden rather
            // than removed. The rest are listed in cell order, which is the order on screen.
            if ((ui.nodes[*cell.label].flags & ui::kHidden) != 0) continue;
            out.push_back(static_text(ui, *cell.label) + " " + std::to_string(*value_control_number(ui, *cell.number)));
        }
        return out;
    }
};

TEST(StoragePage, CellsForEveryGoodInWholeRowsAndNeverFewerRows) {
    struct Case {
        // Ten goods in 3 columns need 4 rows, giving 12 cells. A table that already has 5 rows
        // keeps them, giving 15, and a single column needs 10.
        std::int32_t columns, rows;
        std::size_t want_rows;
    } cases[] = {{3, 1, 4}, {3, 5, 5}, {1, 1, 10}};
    for (const Case& c : cases) {
        Store s(c.columns, c.rows);
        const auto page = build_storage_page(s.ui, s.page, *s.ui.resources.packages);
        ASSERT_TRUE(page) << c.columns;
        const std::size_t columns = std::max(c.columns, 1);
        EXPECT_EQ(page->cells.size(), c.want_rows * columns) << c.columns << "x" << c.rows;
        EXPECT_EQ(s.cells().row_heights.size(), c.want_rows) << c.columns << "x" << c.rows;
        // The last cell lies past the tenth good in the wider tables, yet it must have its
        // controls too.
        EXPECT_TRUE(page->cells.back().label && page->cells.back().number);
    }
    Store s;
    ui::UiNode& node = s.ui.nodes[s.table];
    node.name = "other";
    EXPECT_FALSE(build_storage_page(s.ui, s.page, *s.ui.resources.packages));
}

TEST(StoragePage, StockedGoodsSortedByName) {
    Store s;
    auto page = *build_storage_page(s.ui, s.page, *s.ui.resources.packages);
    refresh_storage_page(page, s.ui, *s.ui.resources.packages, s.data());
    // Refreshing without items has to hide every cell, since building the page made them all.
    EXPECT_TRUE(s.shown(page).empty());  // an empty store
    // Goods 0..4 by their names, good 5 with none left, 42 without a
    // description.
    s.items = {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {4, 5, 0}, {5, 0, 0}, {42, 7, 0}};
    refresh_storage_page(page, s.ui, *s.ui.resources.packages, s.data());
    // Good i has i + 1 in stock, so the number shows which good landed in a cell. Good 5 drops out
    // for its count of 0 and 42 for its missing description.
    const std::vector<std::string> want = {kShown[4] + " 5", "Stone 4", "Stones 3", "Wood 2", "wood 1"};
    EXPECT_EQ(s.shown(page), want);
    // Read once: the missing one is not looked for again, the others come
    // from the page without the packages.
    ASSERT_TRUE(page.descriptions.contains(42));
    // The entry is present but empty, which records that the lookup failed.
    EXPECT_FALSE(page.descriptions.at(42));
    const formats::ResourceIndex none;
    // An index without any resources gives the same result, so names must come from what the page
    // remembers.
    refresh_storage_page(page, s.ui, none, s.data());
    EXPECT_EQ(s.shown(page), want);
}

TEST(StoragePage, ADescriptionWithoutAnImageLeavesTheIcon) {
    Store s;
    auto page = *build_storage_page(s.ui, s.page, *s.ui.resources.packages);
    // The only stocked good lands in the first cell, so an icon placed there by hand shows whether
    // the refresh clears it. The goods' descriptions name no image.
    ui::node_as<ui::LabelNode>(s.ui.nodes[*page.cells[0].label])->icon = ui::UiSprite{};
    s.items = {{1, 9, 0}};
    refresh_storage_page(page, s.ui, *s.ui.resources.packages, s.data());
    EXPECT_EQ(s.shown(page), (std::vector<std::string>{"Wood 9"}));
    EXPECT_TRUE(ui::node_as<ui::LabelNode>(s.ui.nodes[*page.cells[0].label])->icon.has_value());
}

TEST(CompareDisplayText, SignedBytesAndPrefixesFirst) {
    using std::string_view_literals::operator""sv;
    // Bytes compare as signed values: 0xC3 is -61 and comes before "A" at 65, and capitals come
    // before small letters. A zero byte ends the text, so "ab\0z" counts as "ab", a prefix of
    // "abc". The sv suffix keeps the bytes after the zero in the view.
    const std::pair<std::string_view, std::string_view> before[] = {
        {"Wood", "wood"}, {"Stone", "Stones"}, {"\xC3\x96l", "A"}, {"Z", "a"}, {"", "a"}, {"ab\0z"sv, "abc"}};
    for (const auto& [a, b] : before) {
        EXPECT_EQ(compare_display_text(a, b), std::strong_ordering::less) << a << " " << b;
        // The swapped pair must give the opposite answer, as sorting relies on a consistent order.
        EXPECT_EQ(compare_display_text(b, a), std::strong_ordering::greater) << a << " " << b;
    }
    // Only the bytes after the zero differ, so the two are equal although their lengths are not.
    EXPECT_EQ(compare_display_text("ab\0x"sv, "ab"), std::strong_ordering::equal);
}

}  // namespace
}  // namespace hm::app::storage_tests
