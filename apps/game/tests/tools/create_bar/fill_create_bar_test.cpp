// Opening and filling the create bar from a building's descriptions: the
// demo's dialog for the opening, hand-made dialogs for the cost labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/tools/create_bar/create_bar.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/datagen/create_bar_builders.hpp"
#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

namespace hm::app::fill_create_bar_tests {
namespace {

// The package stores its string table under this key and the building's description names it, so
// both must use the same constant for "mill" and "blocked" to be found.
constexpr const char* kTexts = "Dialog\\StringTable.rsc:tools";

std::shared_ptr<formats::ResourceIndex> bar_package() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    for (auto& [key, bytes] : datagen::create_bar_resources()) b.add(key, std::move(bytes));
    b.string_table(kTexts, {{"mill", "Sawmill"}, {"blocked", "@0 cannot stand here"}});
    // The costs name the good as "Template\\Logs.rsc:resource", while its picture is described
    // under ":rawmaterial" of the same file. Filling a label has to get from the one key to the
    // other, then to the sprite on the sheet.
    formats::RawMaterialDescription logs;
    logs.image = std::string(datagen::kInterfaceSheetKey);
    logs.name = "Tick";  // a sprite the standard sheet has
    b.add("Template\\Logs.rsc:rawmaterial", datagen::make_description(logs));
    return b.index();
}

// The title and the names are keys of the string table, not texts: "mill" is shown as "Sawmill".
// The names become the bar's status keys, with the empty one at status 0.
formats::ToolbarDescription mill() {
    formats::ToolbarDescription t;
    t.sheet = std::string(datagen::kInterfaceSheetKey);
    t.sprite = "Icon";
    t.string_table = kTexts;
    t.title = "mill";
    t.names = {"", "blocked"};
    return t;
}

// The last argument marks a building placed many at a time, for which the extra note is shown.
formats::BuildDescription costs(std::vector<formats::BuildMaterial> m, bool multiple = false) {
    return formats::BuildDescription{std::move(m), 4, multiple};
}

// A hand-made dialog root with cost labels, for numberings that the demo's dialog does not have.
// The context is declared before the root because the root's initialiser already pushes a node
// into it.
struct Labels {
    ui::UiContext ui = ui::new_ui_context(bar_package());
    ui::NodeId root = ui::push_node(ui, ui::make_node(ui::GroupNode{}));
    std::vector<ui::NodeId> labels;
    ui::NodeId multi = 0;

    // Labels of the given numbers, each "@0 x".
    explicit Labels(std::vector<int> numbers, std::string pattern = "@0 x") {
        for (const int n : numbers) {
            ui::LabelNode l;
            l.text.text = pattern;
            // The name carries the number by which the label is found, so leaving a number out of
            // the list makes a gap in the dialog.
            labels.push_back(add("labelBuild" + std::to_string(n), l));
        }
        multi = add("labelBuildMulti", ui::TextNode{});
    }
    ui::NodeId add(std::string name, ui::NodeKind kind) {
        ui::UiNode node = ui::make_node(std::move(kind));
        node.name = std::move(name);
        const ui::NodeId id = ui::push_node(ui, std::move(node));
        // The node must hang under the root, where fill_create_bar starts its search.
        ui.nodes[root].children.push_back(id);
        return id;
    }
    bool hidden(ui::NodeId id) const { return (ui.nodes[id].flags & ui::kHidden) != 0; }
    // Each label as its text, or "-" while hidden.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const ui::NodeId l : labels)
            out.push_back(hidden(l) ? "-" : std::get<ui::LabelNode>(ui.nodes[l].kind).text.text);
        return out;
    }
    std::vector<CreateBarCostRow> fill(const std::optional<formats::BuildDescription>& build) {
        return fill_create_bar(ui, *ui.resources.packages, root, mill(), build);
    }
};

TEST(FillCreateBar, CostLabelsInOrderUpToTheFirstMissingNumber) {
    // One cost with a good and one without; both must fill a label.
    const formats::BuildMaterial logs{5, "Template\\Logs.rsc:resource"}, bare{2, std::nullopt};
    struct Case {
        const char* what;
        std::vector<int> numbers;
        std::optional<formats::BuildDescription> build;
        std::vector<std::string> want;
        std::size_t rows;
    } cases[] = {
        {"two costs, four labels", {0, 1, 2, 3}, costs({logs, bare}), {"5 x", "2 x", "-", "-"}, 2},
        {"no label 1: only label 0 is used, label 2 is left alone", {0, 2}, costs({logs, bare}), {"5 x", "@0 x"}, 1},
        {"no build description", {0, 1}, std::nullopt, {"-", "-"}, 0},
    };
    // Labels past the last cost are hidden, but the search ends at the first missing number: with
    // 0 and 2, label 2 is never reached and stays visible with "@0 x", and the second cost gets no
    // row.
    for (const Case& c : cases) {
        Labels d(c.numbers);
        const std::vector<CreateBarCostRow> rows = d.fill(c.build);
        EXPECT_EQ(d.shown(), c.want) << c.what;
        ASSERT_EQ(rows.size(), c.rows) << c.what;
        if (!rows.empty()) {
            // The row keeps the unfilled pattern, not "5 x", so that later counts can be filled in
            // again.
            EXPECT_EQ(rows[0].text, "@0 x");
            EXPECT_EQ(rows[0].node, d.labels[0]);
            EXPECT_EQ(rows[0].amount, 5);
        }
        EXPECT_TRUE(d.hidden(d.multi)) << c.what;
    }
}

TEST(FillCreateBar, AGoodsIconTheAmountTwiceAndTheNoteForMany) {
    Labels d({0, 1}, "@0 (@0)");
    ui::UiSprite old;
    // The odd width marks the old icon, so the checks can tell a kept icon from a replaced one.
    old.width = 99;
    std::get<ui::LabelNode>(d.ui.nodes[d.labels[1]].kind).icon = old;
    d.fill(costs({{5, "Template\\Logs.rsc:resource"}, {2, std::nullopt}}, true));
    EXPECT_EQ(d.shown(), (std::vector<std::string>{"5 (5)", "2 (2)"}));
    const auto& with_good = std::get<ui::LabelNode>(d.ui.nodes[d.labels[0]].kind).icon;
    ASSERT_TRUE(with_good);
    EXPECT_NE(with_good->width, 99);
    // A cost without a good keeps the label's icon.
    EXPECT_EQ(std::get<ui::LabelNode>(d.ui.nodes[d.labels[1]].kind).icon->width, 99);
    // The note is visible here because the costs were made with the multiple flag; without it, or
    // without a build description, it is hidden.
    EXPECT_FALSE(d.hidden(d.multi));
}

TEST(OpenCreateBar, OpensTheDialogWithTheBuildingsTitleAndCosts) {
    ui::UiContext ui = ui::new_ui_context(bar_package());
    DialogStack dialogs = new_dialog_state(ui);
    const auto bar = open_create_bar(dialogs, ui, *ui.resources.packages, mill(),
                                     costs({{5, "Template\\Logs.rsc:resource"}, {2, std::nullopt}}));
    ASSERT_TRUE(bar);
    ASSERT_EQ(dialogs.dialogs.size(), 1u);
    // The bar refers to the dialog on the stack and has no node tree of its own.
    EXPECT_EQ(bar->root, dialogs.dialogs[0].root);
    ASSERT_EQ(bar->cost_rows.size(), 2u);
    EXPECT_EQ(static_text(ui, bar->cost_rows[1].node), "2");
    const auto title = ui::find_node_by_name(ui, bar->root, "textTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(static_text(ui, *title), "Sawmill");
    EXPECT_TRUE(bar->text_status && bar->image_icon && bar->text_size);
    // The size line keeps its template beside the node, ready for the first update.
    EXPECT_EQ(bar->text_size->second, "Size @0");
    EXPECT_EQ(bar->status_keys, mill().names);
    EXPECT_EQ(bar->group, mill().string_table);
    // A fresh bar starts with the cost of one building and without a position, so the first update
    // places it directly instead of easing it in from a corner.
    EXPECT_EQ(bar->last_count, 1);
    EXPECT_FALSE(bar->has_position);
    // The icon takes the building's sprite.
    EXPECT_EQ(std::get<ui::ImageNode>(ui.nodes[*bar->image_icon].kind).sprite,
              ui::find_sprite(ui.resources, std::string(datagen::kInterfaceSheetKey), "Icon"));
    // A package without the dialog gives no bar.
    ui::UiContext bare = ui::new_ui_context(datagen::UiPackageBuilder{}.index());
    // The empty package has no dialog to open, and the caller gets an empty result to test for.
    DialogStack none = new_dialog_state(bare);
    EXPECT_FALSE(open_create_bar(none, bare, *bare.resources.packages, mill(), std::nullopt));
}

}  // namespace
}  // namespace hm::app::fill_create_bar_tests
