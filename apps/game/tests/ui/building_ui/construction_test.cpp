// The construction page on hand-made dialogs: which rows show materials,
// the work and nothing, how the bar sums the three parts, the pause button,
// and the fixed texts written once.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <tuple>
#include <vector>

#include "hm/app/ui/building_ui/construction.hpp"
#include "page_fixture.hpp"

namespace hm::app::construction_tests {
namespace {

using page_fixture::kRowTips;

// Runs the construction page against a dialog built by hand and reads back the texts, bar and
// button a player would see. SiteDialog lays out the clearing row, a chosen number of further
// rows, the bar and the pause button; site_of supplies the numbers. A test makes the dialog, then
// the page from it, then refreshes the page with the site's data. The page has to be kept between
// refreshes, because texts it has written once and the last frame of a finished site carry over.
struct SiteDialog : page_fixture::PageDialog {
    ui::NodeId page = root;
    ui::NodeId bar = 0;
    ui::NodeId bar_label = 0;
    ui::NodeId pause = 0;
    ui::NodeId clearing = 0;
    std::vector<ui::NodeId> labels, totals;

    // The clearing row and `rows` rows of a material or the work.
    explicit SiteDialog(std::size_t rows) {
        const ui::NodeId table = add(page, "storageTable", ui::GroupNode{});
        // The rows share the name "row", and the clearing one goes in ahead of the rows for
        // materials and work. It has a total but no storage label.
        clearing = text(add(table, "row", ui::GroupNode{}), "textTotal", "@0 of @1 cleared");
        for (std::size_t i = 0; i < rows; ++i) {
            const ui::NodeId row = add(table, "row", ui::GroupNode{});
            // "old" marks a label the page has not written: it stays visible on the work row,
            // while a material's name or an emptied row replaces it.
            labels.push_back(label(row, "labelStorage", "old"));
            ui.nodes[labels.back()].string_table = kRowTips;
            totals.push_back(text(row, "textTotal", "@0/@1"));
        }
        std::tie(bar, bar_label) = add_bar(page, "progress", "@0%");
        pause = add(page, "buttonPause", ui::ControlNode{ui::CheckControl{}});
    }
    EntityPageData data(const ConstructionInfo& site) const {
        EntityPageData d = PageDialog::data();
        d.construction = site;
        return d;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        // The separating space is added even for empty texts, so an emptied row reads as " ".
        for (std::size_t i = 0; i < labels.size(); ++i) out.push_back(shown(labels[i]) + " " + shown(totals[i]));
        return out;
    }
    float value() const { return PageDialog::value(bar); }
};

// The numbers give 7 of 12 cleared (12 - 5) and 4 of 20 work. Passing nullopt means a site without
// construction costs, which the page treats differently from a list: its work is not shown or
// summed.
ConstructionInfo site_of(std::optional<std::vector<MaterialDelivery>> materials) {
    ConstructionInfo s;
    s.materials = std::move(materials);
    s.entity = 7;
    s.clearing_total = 12;
    s.clearing_remaining = 5;
    s.work_total = 20;
    s.work_done = 4;
    s.work_place_state = 1;
    return s;
}

// The fields are the material, the amount needed and the amount delivered: {0, 10, 3} shows as
// "Logs 3/10". Together 9 of 20 are delivered.
const std::vector<MaterialDelivery> kThree = {{0, 10, 3}, {1, 6, 6}, {2, 4, 0}};

TEST(ConstructionPage, RowsShowMaterialsThenTheWorkThenNothing) {
    struct Case {
        const char* what;
        std::size_t rows;
        std::optional<std::vector<MaterialDelivery>> materials;
        std::vector<std::string> want;
        // The bar divides the sum of what is done by the sum of what is needed. Five rows give
        // 20/52. With two rows the third material's 4 leave the total, giving 20/48, while the
        // work's 4 of 20 stay in. Without costs only the clearing's 7/12 remains.
        float fraction;
    } cases[] = {
        {"three materials, five rows", 5, kThree,
         {"Logs 3/10", "Stone 6/6", "Planks 0/4", "old 4/20", " "}, (7.0f + 9 + 4) / (12.0f + 20 + 20)},
        {"three materials, two rows: the third and the work are not counted", 2, kThree,
         {"Logs 3/10", "Stone 6/6"}, (7.0f + 9 + 4) / (12.0f + 16 + 20)},
        {"no construction costs: every row emptied, the clearing alone", 3, std::nullopt, {" ", " ", " "},
         7.0f / 12.0f},
    };
    for (const Case& c : cases) {
        SiteDialog d(c.rows);
        ConstructionPage page = construction_page_new(d.ui, d.page);
        construction_ui_refresh(page, d.ui, d.packages(), d.data(site_of(c.materials)));
        EXPECT_EQ(d.rows(), c.want) << c.what;
        EXPECT_FLOAT_EQ(d.value(), c.fraction) << c.what;
        EXPECT_EQ(d.shown(d.clearing), "7 of 12 cleared") << c.what;
        // The expected text goes through percent_of as well, so this checks that label and bar
        // agree, not how the percentage is rounded.
        EXPECT_EQ(d.shown(d.bar_label), std::to_string(percent_of(c.fraction)) + "%") << c.what;
    }
}

TEST(ConstructionPage, AMaterialRowTakesItsLabelsTipAndAnEmptiedRowLosesItsIcon) {
    SiteDialog d(2);
    // Gives the label an icon beforehand, so that the check after the refresh can tell a row left
    // alone from an emptied one.
    ui::node_as<ui::LabelNode>(d.ui.nodes[d.labels[1]])->icon = ui::UiSprite{};
    ConstructionPage page = construction_page_new(d.ui, d.page);
    construction_ui_refresh(page, d.ui, d.packages(), d.data(site_of(std::vector<MaterialDelivery>{{0, 1, 0}})));
    EXPECT_EQ(d.ui.nodes[d.labels[0]].tooltip_text, "Still to bring");
    // Row 1 is the work row: its label is left alone.
    EXPECT_TRUE(ui::node_as<ui::LabelNode>(d.ui.nodes[d.labels[1]])->icon.has_value());
    construction_ui_refresh(page, d.ui, d.packages(), d.data(site_of(std::nullopt)));
    // A new dialog and page meet a site without costs on their first refresh, so the single row is
    // emptied and the icon set here has to go.
    SiteDialog e(1);
    ui::node_as<ui::LabelNode>(e.ui.nodes[e.labels[0]])->icon = ui::UiSprite{};
    ConstructionPage emptied = construction_page_new(e.ui, e.page);
    construction_ui_refresh(emptied, e.ui, e.packages(), e.data(site_of(std::nullopt)));
    EXPECT_FALSE(ui::node_as<ui::LabelNode>(e.ui.nodes[e.labels[0]])->icon.has_value());
}

TEST(ConstructionPage, NothingToClearAndNoMaterialsIsZero) {
    SiteDialog d(1);
    ConstructionPage page = construction_page_new(d.ui, d.page);
    ConstructionInfo site = site_of(std::nullopt);
    // With no materials the work is left out too, so both sums are 0. The page must give 0 here,
    // as a plain float division of 0 by 0 would be NaN and fail the comparison.
    site.clearing_total = site.clearing_remaining = 0;
    construction_ui_refresh(page, d.ui, d.packages(), d.data(site));
    EXPECT_EQ(d.value(), 0.0f);
    EXPECT_EQ(d.shown(d.bar_label), "0%");
    EXPECT_EQ(d.shown(d.clearing), "0 of 0 cleared");
}

// The totals and names are written once; later updates change only the
// amounts, and a finished site's page keeps its last frame.
TEST(ConstructionPage, FixedTextsOnceAndAFinishedSiteKeepsItsFrame) {
    SiteDialog d(3);
    ConstructionPage page = construction_page_new(d.ui, d.page);
    // The first refresh settles the rows: logs with a total of 10, the work with a total of 20,
    // and an emptied third row.
    construction_ui_refresh(page, d.ui, d.packages(), d.data(site_of(std::vector<MaterialDelivery>{{0, 10, 3}})));
    // The logs' need of 99 must not replace the 10 already written. The second material lands on
    // the former work row, so its 5 appear before the old total of 20 and the label still reads
    // "old".
    ConstructionInfo later = site_of(std::vector<MaterialDelivery>{{0, 99, 8}, {1, 5, 5}});
    later.clearing_remaining = 0;
    later.clearing_total = 40;
    construction_ui_refresh(page, d.ui, d.packages(), d.data(later));
    // Row 1 was the work row: the material that came later takes its total.
    EXPECT_EQ(d.rows(), (std::vector<std::string>{"Logs 8/10", "old 5/20", " "}));
    // The cleared amount is new, 40 - 0, but the 12 was fixed by the first refresh.
    EXPECT_EQ(d.shown(d.clearing), "40 of 12 cleared");
    // Work equal to its total marks the site as finished. The refresh below then changes nothing,
    // so the logs stay at 8 although 10 are now delivered.
    later.work_done = later.work_total;
    later.materials->front().delivered = 10;
    construction_ui_refresh(page, d.ui, d.packages(), d.data(later));
    EXPECT_EQ(d.rows(), (std::vector<std::string>{"Logs 8/10", "old 5/20", " "}));
}

// Counts from a save at the ends of the range add as 32-bit sums wrap.
TEST(ConstructionPage, ExtremeCountsWrapInsteadOfOverflowing) {
    SiteDialog d(2);
    ConstructionPage page = construction_page_new(d.ui, d.page);
    ConstructionInfo site = site_of(std::vector<MaterialDelivery>{{0, INT32_MAX, INT32_MAX}});
    // INT32_MIN - 1 wraps to INT32_MAX, which is the cleared amount expected in the text.
    site.clearing_total = INT32_MIN;
    site.clearing_remaining = 1;
    // The work done stays below its total, so the site does not count as finished and the page
    // still updates.
    site.work_done = INT32_MIN;
    site.work_total = INT32_MAX;
    construction_ui_refresh(page, d.ui, d.packages(), d.data(site));
    EXPECT_EQ(d.shown(d.clearing), std::to_string(INT32_MAX) + " of " + std::to_string(INT32_MIN) + " cleared");
    // done: MAX + MAX + MIN = MAX - 1; total: MIN + MAX + MAX = MAX - 1.
    EXPECT_FLOAT_EQ(d.value(), 1.0f);
}

TEST(ConstructionPage, PauseFollowsTheWorkPlaceAndTurnsItOver) {
    struct Case {
        std::uint8_t state;
        bool enabled, ticked;
        // The value the button's command carries, or nothing when a press must send no command.
        std::optional<bool> sends;
    } cases[] = {{0, true, true, true}, {1, true, false, false}, {2, false, false, std::nullopt}};
    // A tick means paused. State 0 is ticked and a press sends true to resume, state 1 is unticked
    // and a press sends false to pause, and state 2 greys the button out and sends nothing.
    for (const Case& c : cases) {
        SiteDialog d(1);
        ConstructionPage page = construction_page_new(d.ui, d.page);
        ConstructionInfo site = site_of(std::nullopt);
        site.work_place_state = c.state;
        construction_ui_refresh(page, d.ui, d.packages(), d.data(site));
        EXPECT_EQ(d.ui.nodes[d.pause].enabled, c.enabled) << int(c.state);
        EXPECT_EQ(ui::control_as<ui::CheckControl>(d.ui.nodes[d.pause])->ticked, c.ticked) << int(c.state);
        const auto action = page_event(page, d.ui, d.data(site), d.pause);
        if (!c.sends) {
            EXPECT_EQ(action, std::nullopt);
            continue;
        }
        // The 7 is the entity set by site_of, so the command is aimed at the site and not at a
        // dialog node.
        EXPECT_EQ(action, EntityWindowAction(entity_action::Command{game::command::SetEnabled{7, *c.sends}}));
        // A press on another node, here the bar, must not toggle the work place.
        EXPECT_EQ(page_event(page, d.ui, d.data(site), d.bar), std::nullopt);
    }
}

}  // namespace
}  // namespace hm::app::construction_tests
