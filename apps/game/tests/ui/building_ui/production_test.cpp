// The production and consume/produce pages on hand-made dialogs: rows shown
// and hidden by the production lists, goods read once per window, the
// products' combo filled once with the recipe chosen, and the cycle's bar.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "hm/app/ui/building_ui/production.hpp"
#include "page_fixture.hpp"

namespace hm::app::production_tests {
namespace {

using page_fixture::kGoods;
using page_fixture::PageDialog;

// Two columns of `rows` rows each under "production", each column with a
// heading first.
struct ProductionDialog : PageDialog {
    std::array<std::vector<std::pair<ui::NodeId, ui::NodeId>>, 2> rows;
    explicit ProductionDialog(std::size_t count) {
        const ui::NodeId container = add(root, "production", ui::GroupNode{});
        for (auto& column : rows) {
            const ui::NodeId c = add(container, "column", ui::GroupNode{});
            text(c, "heading", "Made");
            for (std::size_t i = 0; i < count; ++i) {
                const ui::NodeId row = add(c, "row", ui::GroupNode{});
                column.emplace_back(label(row, "labelStorage", "old"), text(row, "numberCount", "n"));
            }
        }
    }
    // Each row as "name amount", or "-" when both are hidden.
    std::vector<std::string> column(std::size_t c) const {
        std::vector<std::string> out;
        for (const auto& [l, n] : rows[c])
            out.push_back(hidden(l) && hidden(n) ? "-" : shown(l) + " " + shown(n));
        return out;
    }
};

TEST(ProductionPage, RowsFollowTheListsAndHideTheRest) {
    ProductionDialog d(2);
    ProductionPage page = production_page_new(d.ui, d.root);
    EntityPageData data = d.data();
    production_window(page, d.ui, d.packages(), data);
    // Without production data nothing is hidden or changed.
    EXPECT_EQ(d.column(0), (std::vector<std::string>{"old n", "old n"}));
    data.production_lists = {{{0, 12}, {2, -5}, {1, 9}}, {{1, 3}}};
    production_window(page, d.ui, d.packages(), data);
    EXPECT_EQ(d.column(0), (std::vector<std::string>{"Logs 12", "Planks -5"}));
    EXPECT_EQ(d.column(1), (std::vector<std::string>{"Stone 3", "-"}));
}

TEST(ProductionPage, AGoodsDescriptionIsReadOncePerWindow) {
    ProductionDialog d(1);
    ProductionPage page = production_page_new(d.ui, d.root);
    EntityPageData data = d.data();
    data.production_lists = {{{0, 1}}, {{7, 2}}};  // 7: no such good
    production_window(page, d.ui, d.packages(), data);
    ui::set_node_text(d.ui, d.rows[0][0].first, "changed");
    // Without the packages the page still names the good it has read.
    const formats::ResourceIndex none;
    production_window(page, d.ui, none, data);
    EXPECT_EQ(d.column(0), (std::vector<std::string>{"Logs 1"}));
    EXPECT_EQ(d.column(1), (std::vector<std::string>{"old 2"}));
}

// A workshop that saws logs into planks or makes nothing.
std::shared_ptr<formats::ResourceIndex> workshop_package() {
    datagen::UiPackageBuilder b;
    formats::ConsumeProduceDescription d;
    d.string_table = kGoods;
    d.recipes = {{{}, "Template\\planks.rsc:resource", 3, "saw"}, {{}, std::nullopt, 0, "stone"}};
    b.add("Template\\Mill.rsc:consumeproduce", datagen::make_description(d));
    return page_fixture::goods_package(std::move(b));
}

struct WorkshopDialog : PageDialog {
    ui::NodeId combo = 0, bar = 0, bar_label = 0;
    explicit WorkshopDialog(bool with_bar) : PageDialog(workshop_package()) {
        combo = add_combo(root, "comboProduct");
        if (with_bar) std::tie(bar, bar_label) = add_bar(root, "progressRemaining", "@0% done");
    }
    EntityPageData data(std::int32_t recipe, std::int32_t remaining, std::int32_t total) const {
        EntityPageData d = PageDialog::data();
        d.entity_record = EntityRecordInfo{"Template\\Mill.rsc:resource", 4, recipe, remaining, total};
        return d;
    }
};

TEST(ConsumeProducePage, TheCycleOnTheBar) {
    struct Case {
        std::int32_t remaining, total;
        float want;
        const char* label;
    } cases[] = {{30, 120, 0.75f, "75% done"}, {0, 0, 0.4f, "0% done"}};  // 0 of 0: the bar keeps its value
    for (const Case& c : cases) {
        WorkshopDialog d(true);
        ui::control_as<ui::ProgressControl>(d.ui.nodes[d.bar])->value = 0.4f;
        ConsumeProducePage page = consume_produce_page_new(d.ui, d.root);
        consume_produce_page_refresh(page, d.ui, d.packages(), d.data(0, c.remaining, c.total));
        EXPECT_FLOAT_EQ(d.value(d.bar), c.want) << c.total;
        EXPECT_EQ(d.shown(d.bar_label), c.label) << c.total;
    }
}

TEST(ConsumeProducePage, TheProductsAreFilledOnceWithTheRecipeChosen) {
    WorkshopDialog d(false);
    ConsumeProducePage page = consume_produce_page_new(d.ui, d.root);
    consume_produce_page_refresh(page, d.ui, d.packages(), d.PageDialog::data());  // no record yet
    EXPECT_FALSE(page.filled);
    consume_produce_page_refresh(page, d.ui, d.packages(), d.data(-1, 0, 10));
    const ui::ListNode& list = d.list_of(d.combo);
    EXPECT_EQ(list.items, (std::vector<std::string>{"Saw planks", "Stone"}));
    ASSERT_EQ(list.styles.size(), 2u);
    EXPECT_FALSE(list.styles[1].has_value());  // no good, no icon
    EXPECT_EQ(list.selected, 0u);               // a recipe of -1
    // The player's pick stays: the town's recipe is not shown again.
    ui::select_combo_item(d.ui, d.combo, 1);
    consume_produce_page_refresh(page, d.ui, d.packages(), d.data(0, 0, 10));
    EXPECT_EQ(d.list_of(d.combo).selected, 1u);
}

TEST(ConsumeProducePage, AnUnreadableDescriptionLeavesTheCombo) {
    WorkshopDialog d(false);
    ConsumeProducePage page = consume_produce_page_new(d.ui, d.root);
    EntityPageData data = d.data(0, 0, 10);
    data.entity_record->name = "Template\\Other.rsc:resource";
    consume_produce_page_refresh(page, d.ui, d.packages(), data);
    EXPECT_TRUE(page.filled);
    EXPECT_TRUE(d.list_of(d.combo).items.empty());
}

}  // namespace
}  // namespace hm::app::production_tests
