// The shared page helpers: templated texts, percentage bars, rating icons,
// rebuilt table rows, spinner values, base paths and value controls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace hm::app::page_helper_tests {
namespace {

// Builds throwaway UI contexts and checks each page helper against the nodes it changes. The small
// builders below make one node at a time, push it into the context and hand back its id; a test
// links those ids into a tree, calls the helper, then reads the nodes again. The table-driven
// tests make a new context per case, so no text, flag or value carries over from one row to the
// next. The extra row element registered here is what the table test instantiates by key.
ui::UiContext context() {
    datagen::UiPackageBuilder b;
    datagen::add_standard_ui_assets(b);
    b.element("Dialog\\Rows.rsc:row", formats::TextDescription{});
    return ui::new_ui_context(b.index());
}

// The node is filled in while it is still a local value and only then moved into the context, so
// setup must not expect the node to have an id yet. Children have to be pushed before their
// parent's setup can name them.
template <class Setup>
ui::NodeId add(ui::UiContext& ui, ui::NodeKind kind, Setup&& setup) {
    ui::UiNode n = ui::make_node(std::move(kind));
    setup(n);
    return ui::push_node(ui, std::move(n));
}
ui::NodeId add(ui::UiContext& ui, ui::NodeKind kind) {
    return add(ui, std::move(kind), [](ui::UiNode&) {});
}
ui::NodeId text(ui::UiContext& ui, std::string name, std::string shown) {
    ui::TextNode t;
    t.text.text = std::move(shown);
    return add(ui, std::move(t), [&](ui::UiNode& n) { n.name = std::move(name); });
}
ui::NodeId control(ui::UiContext& ui, ui::ControlKind kind, std::string name = {}) {
    return add(ui, ui::ControlNode{std::move(kind)}, [&](ui::UiNode& n) { n.name = std::move(name); });
}
bool hidden(const ui::UiContext& ui, ui::NodeId id) { return (ui.nodes[id].flags & ui::kHidden) != 0; }

// Each number after @ is an index into the values: with "@1/@0" and {"3", "9"}, @1 takes "9" and
// @0 takes "3", giving "9/3". A placeholder may occur more than once, and a value that itself
// looks like a placeholder is shown as it is.
TEST(TemplatedText, EveryPlaceholderOfTheTemplateTakesItsValue) {
    struct Case {
        const char* pattern;
        std::vector<std::string> values;
        const char* shown;
    } cases[] = {
        {"@0 of @0", {"7"}, "7 of 7"},
        {"no numbers", {"7"}, "no numbers"},
        {"@1/@0", {"3", "9"}, "9/3"},
        {"@0", {"@1"}, "@1"},  // an inserted value is not read again
    };
    for (const Case& c : cases) {
        ui::UiContext ui = context();
        const ui::NodeId root = add(ui, ui::GroupNode{});
        ui.nodes[root].children.push_back(text(ui, "value", c.pattern));
        const auto bound = bind_templated_text(ui, root, "value");
        ASSERT_TRUE(bound);
        // Setting the text twice matters: the first call overwrites the shown text, so the second
        // can only work if the binding kept the pattern. With "7 of 7" as the pattern there would
        // be nothing left to replace.
        set_templated_text(ui, bound, c.values);
        EXPECT_EQ(static_text(ui, bound->node), c.shown) << c.pattern;
        // The template stays what the page was built with.
        set_templated_text(ui, bound, c.values);
        EXPECT_EQ(static_text(ui, bound->node), c.shown) << c.pattern;
    }
    ui::UiContext ui = context();
    // A group without a child of that name gives an empty binding instead of a binding to some
    // other node.
    EXPECT_FALSE(bind_templated_text(ui, add(ui, ui::GroupNode{}), "value"));
}

// Adding the half before truncating makes 0.994 come to 99.9 and so 99, while 0.995 reaches 100.
// NaN is shown as 0%.
TEST(PercentProgress, HalfUpByAddingAHalfAndTruncating) {
    const std::pair<float, const char*> cases[] = {
        {0.994f, "99%"}, {0.995f, "100%"}, {0.0f, "0%"}, {1.25f, "125%"}, {std::nanf(""), "0%"}};
    for (const auto& [fraction, shown] : cases) {
        ui::UiContext ui = context();
        const ui::NodeId label = text(ui, "", "@0%");
        ui::ProgressControl p;
        // The label has an empty name, so the binding has to reach it through the bar's fill link
        // and not by a name search.
        p.fill = label;
        const ui::NodeId bar = control(ui, p, "bar");
        const auto bound = bind_percent_progress(ui, bar, "bar");
        ASSERT_TRUE(bound && bound->label);
        set_percent_progress(ui, bound, fraction);
        EXPECT_EQ(static_text(ui, label), shown) << fraction;
        const float value = ui::control_as<ui::ProgressControl>(ui.nodes[bar])->value;
        // The label and the bar part ways above one: 1.25 reads "125%" while the bar's own value
        // stays within 0 to 1. NaN would fail both comparisons, so these lines also prove that it
        // never reaches the bar.
        EXPECT_GE(value, 0.0f);
        EXPECT_LE(value, 1.0f);
    }
    // Infinity saturates at the largest 32-bit integer, since converting an out-of-range float
    // directly is undefined in C++.
    EXPECT_EQ(percent_of(std::numeric_limits<float>::infinity()), std::numeric_limits<std::int32_t>::max());
}

// The share is counted in half icons. Five icons at 0.5 give 5 halves: two whole, one half, two
// empty. A maximum of zero can't be divided by, so a positive value fills the row and zero leaves
// it empty; a negative value also shows nothing.
TEST(RatingIcons, WholeHalfAndEmptyByTwiceTheIconsTimesTheShare) {
    struct Case {
        std::size_t icons;
        float value, maximum;
        const char* want;  // per icon: W whole, H half, . empty
    } cases[] = {
        {4, 0.75f, 1.0f, "WWW."}, {5, 0.5f, 1.0f, "WWH.."}, {3, 2.0f, 0.0f, "WWW"},
        {3, 0.0f, 0.0f, "..."},   {2, 1.0f, 1.0f, "WW"},    {2, -1.0f, 1.0f, ".."},
    };
    for (const Case& c : cases) {
        ui::UiContext ui = context();
        const ui::NodeId row = add(ui, ui::GroupNode{});
        std::vector<std::pair<ui::NodeId, ui::NodeId>> parts;
        for (std::size_t i = 0; i < c.icons; ++i) {
            const ui::NodeId whole = add(ui, ui::ImageNode{}, [](ui::UiNode& n) { n.name = "whole"; });
            const ui::NodeId half = add(ui, ui::ImageNode{}, [](ui::UiNode& n) { n.name = "half"; });
            const ui::NodeId icon = add(ui, ui::GroupNode{}, [&](ui::UiNode& n) { n.children = {whole, half}; });
            ui.nodes[row].children.push_back(icon);
            parts.emplace_back(whole, half);
        }
        set_rating_icons(ui, row, c.value, c.maximum);
        std::string got;
        // The two images of an icon exclude each other, so both visible at once is recorded as
        // '?', which matches no expected string and fails the case.
        for (const auto& [whole, half] : parts)
            got += !hidden(ui, whole) ? (hidden(ui, half) ? 'W' : '?') : (hidden(ui, half) ? '.' : 'H');
        EXPECT_EQ(got, c.want) << c.value << " of " << c.maximum;
    }
}

TEST(RebuildTableRows, NewRowsOfTheFirstCellsElementAndTheOldOnesReleased) {
    ui::UiContext ui = context();
    // With no cell there is no element to copy, so asking for three rows yields none and leaves
    // the heights empty. A node that isn't a table gives the same empty result.
    const ui::NodeId empty = control(ui, ui::TableControl{{}, {40}, {}, 0});
    EXPECT_TRUE(rebuild_table_rows(ui, empty, 3).empty());
    EXPECT_TRUE(ui::control_as<ui::TableControl>(ui.nodes[empty])->row_heights.empty());
    EXPECT_TRUE(rebuild_table_rows(ui, add(ui, ui::GroupNode{}), 3).empty());

    const auto first = ui::instantiate_element(ui, "Dialog\\Rows.rsc:row");
    ASSERT_TRUE(first);
    // Two columns and one existing cell: three new items fill row 0 with two and row 1 with one,
    // so the item at index 2 lands in column 0 of row 1 and two heights are needed.
    const ui::NodeId table = control(ui, ui::TableControl{{{0, 0, *first}}, {40, 40}, {12}, 0});
    const auto rows = rebuild_table_rows(ui, table, 3);
    ASSERT_EQ(rows.size(), 3u);
    const auto& t = *ui::control_as<ui::TableControl>(ui.nodes[table]);
    ASSERT_EQ(t.cells.size(), 3u);
    EXPECT_EQ(t.cells[2].column, 0u);
    EXPECT_EQ(t.cells[2].row, 1u);
    EXPECT_EQ(t.row_heights.size(), 2u);
    // The old cell's node is gone from the context after the rebuild, so an id kept from before
    // must not be used again.
    EXPECT_FALSE(ui.nodes.contains(*first));
    for (const ui::NodeId row : rows) EXPECT_EQ(ui.nodes[row].source, "Dialog\\Rows.rsc:row");
}

// The first case gives the range backwards, 100 to 0, and 150 still stops at 100. The spinner's
// value and the text of its linked edit must agree after the call.
TEST(SpinnerValue, HeldInTheEditsRangeTakenInEitherOrder) {
    const std::tuple<float, float, std::int32_t, std::int32_t> cases[] = {
        {100.0f, 0.0f, 150, 100}, {0.0f, 100.0f, -5, 0}, {0.0f, 100.0f, 42, 42}};
    for (const auto& [a, b, value, shown] : cases) {
        ui::UiContext ui = context();
        ui::EditControl e;
        e.numeric = true;
        e.range_start = a;
        e.range_end = b;
        const ui::NodeId edit = control(ui, e);
        ui::SpinnerControl s;
        s.edit = edit;
        const ui::NodeId spinner = control(ui, s);
        set_spinner_value(ui, spinner, value);
        EXPECT_EQ(ui::control_as<ui::SpinnerControl>(ui.nodes[spinner])->value, shown);
        EXPECT_EQ(ui::control_as<ui::EditControl>(ui.nodes[edit])->text.text, std::to_string(shown));
    }
}

// Everything from the first colon on is dropped, even when a second colon follows, and a path
// without a colon is kept whole.
TEST(ResourceBasePath, UpToTheFirstColonWithForwardSlashes) {
    EXPECT_EQ(resource_base_path("Template\\Farm.rsc:resource"), "Template/Farm.rsc");
    EXPECT_EQ(resource_base_path("Template\\Sub\\Farm.rsc"), "Template/Sub/Farm.rsc");
    EXPECT_EQ(resource_base_path("Template/Citizen.rsc:resource:x"), "Template/Citizen.rsc");
}

// Truncation goes toward zero on both sides, so "-3.9" gives -3 and not -4. "1e12" is a valid
// number too large for the result and saturates, while "twelve" and a node that is no value
// control give no number at all, which callers can tell apart from 0.
TEST(ValueControlNumber, TruncatedTowardZeroAndNoneForText) {
    ui::UiContext ui = context();
    const auto edit = [&](std::string t) {
        ui::EditControl e;
        e.text.text = std::move(t);
        return control(ui, e);
    };
    ui::SliderControl slider;
    slider.value = 7.9f;
    EXPECT_EQ(value_control_number(ui, edit("12.7")), 12);
    EXPECT_EQ(value_control_number(ui, edit("-3.9")), -3);
    EXPECT_EQ(value_control_number(ui, edit("1e12")), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(value_control_number(ui, edit("twelve")), std::nullopt);
    EXPECT_EQ(value_control_number(ui, control(ui, slider)), 7);
    EXPECT_EQ(value_control_number(ui, add(ui, ui::GroupNode{})), std::nullopt);
}

}  // namespace
}  // namespace hm::app::page_helper_tests
