// The tutorial and scenario list dialogs: their rows by the tutorial flag,
// selection by any part of a row, and the choice naming the entry's place
// in the whole list.
#include <gtest/gtest.h>

#include "hm/app/ui/scenario_ui/scenario_ui.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/save_dialog_builders.hpp"
#include "hm/testkit/boot_package.hpp"

namespace hm::app {
namespace {

// The title is copied into `name` first and then moved into the achievement. The description
// therefore reads it back from there, because the parameter no longer holds it.
ScenarioEntry entry(std::string title, bool tutorial) {
    ScenarioEntry e;
    e.name = title;
    e.scenario.achievement.title = std::move(title);
    e.scenario.achievement.description = "about " + e.scenario.achievement.title;
    e.scenario.tutorial = tutorial;
    return e;
}

// The members are initialised in the order they are declared, and `stack` is built from `ui`, so
// `ui` has to come first. The package is the boot package with the save dialog resources added.
struct ScenarioDialogTest : ::testing::Test {
    ui::UiContext ui = ui::new_ui_context([] {
        datagen::UiPackageBuilder b = testkit::boot_package_builder();
        for (auto& [key, bytes] : datagen::save_dialog_resources()) b.add(key, std::move(bytes));
        return std::shared_ptr<const formats::ResourceIndex>(b.index());
    }());
    DialogStack stack = new_dialog_state(ui);
    // Tutorials at places 0 and 3.
    std::vector<ScenarioEntry> list = {entry("First", true), entry("River", false), entry("Hills", false),
                                       entry("Harvest", true)};

    // A missing node counts as not hidden, so expecting true here also proves that the node
    // exists.
    bool hidden(std::optional<ui::NodeId> node) { return node && (ui.nodes[*node].flags & ui::kHidden) != 0; }
    // Searches below the given row only, since the rows use the same control names. "(none)"
    // stands for a missing node as well as for one that is not text.
    std::string text(ui::NodeId row, std::string_view name) {
        const auto node = ui::find_node_by_name(ui, row, name);
        const auto* t = node ? ui::node_as<ui::TextNode>(ui.nodes[*node]) : nullptr;
        return t ? t->text.text : "(none)";
    }
};

// Both dialogs are filled from the same four entries: tutorials take places 0 and 3, scenarios 1
// and 2. The first dialog is still open when the second one opens, so the newest root is expected
// at the back of the modal list.
TEST_F(ScenarioDialogTest, RowsFollowTheTutorialFlagInListOrder) {
    const struct {
        std::string_view resource;
        bool tutorials;
        std::vector<std::size_t> entries;
        std::vector<std::string> titles;
    } cases[] = {{kTutorialDialog, true, {0, 3}, {"First", "Harvest"}},
                 {kScenarioDialog, false, {1, 2}, {"River", "Hills"}}};
    for (const auto& c : cases) {
        auto d = open_scenario_dialog(stack, ui, c.resource, c.tutorials, list);
        ASSERT_TRUE(d) << c.resource;
        EXPECT_EQ(stack.modal_roots.back(), d->root);
        ASSERT_EQ(d->rows.size(), c.entries.size());
        for (std::size_t i = 0; i < d->rows.size(); ++i) {
            // A row remembers the place in the whole list, not its place among the rows shown.
            EXPECT_EQ(d->rows[i].scenario, c.entries[i]);
            EXPECT_EQ(text(d->rows[i].row_root, "textTitle"), c.titles[i]);
            EXPECT_EQ(text(d->rows[i].row_root, "textDescription"), "about " + c.titles[i]);
            EXPECT_TRUE(hidden(d->rows[i].select_mark));
        }
        // Nothing is selected at the start, and Ok stays off until something is.
        EXPECT_FALSE(d->selected);
        EXPECT_FALSE(ui.nodes[*d->button_ok].enabled);
    }
}

// Follows one choice through the events. The handler only reports what happened and leaves the
// dialog open, which is why the same dialog can still be asked about Cancel after Chosen.
TEST_F(ScenarioDialogTest, TheSecondTutorialRowChoosesTheFourthEntry) {
    auto d = open_scenario_dialog(stack, ui, kTutorialDialog, true, list);
    ASSERT_TRUE(d);
    // Ok before a selection does nothing.
    EXPECT_EQ(scenario_dialog_event(*d, ui, *d->button_ok).kind, ScenarioDialogEvent::Kind::Nothing);
    // The title inside the row selects the row.
    const auto title = ui::find_node_by_name(ui, d->rows[1].row_root, "textTitle");
    ASSERT_TRUE(title);
    EXPECT_EQ(scenario_dialog_event(*d, ui, *title).kind, ScenarioDialogEvent::Kind::SelectionChanged);
    // This index counts the dialog's rows, while the choice below counts the whole list: row 1
    // holds "Harvest", which is entry 3.
    EXPECT_EQ(d->selected, 1u);
    EXPECT_FALSE(hidden(d->rows[1].select_mark));
    EXPECT_TRUE(hidden(d->rows[0].select_mark));
    EXPECT_TRUE(ui.nodes[*d->button_ok].enabled);
    const ScenarioDialogEvent chosen = scenario_dialog_event(*d, ui, *d->button_ok);
    EXPECT_EQ(chosen.kind, ScenarioDialogEvent::Kind::Chosen);
    EXPECT_EQ(chosen.scenario, 3u);
    EXPECT_EQ(scenario_dialog_event(*d, ui, *d->button_cancel).kind, ScenarioDialogEvent::Kind::Cancel);
    // A node that is neither a button nor part of a row, here the dialog's root, gives no event.
    EXPECT_EQ(scenario_dialog_event(*d, ui, d->root).kind, ScenarioDialogEvent::Kind::Nothing);
}

TEST_F(ScenarioDialogTest, NoTutorialsGiveAnEmptyDialogWhoseOkStaysOff) {
    // The list has entries but none with the tutorial flag, so the dialog opens with no rows
    // instead of failing to open.
    const std::vector<ScenarioEntry> only = {entry("River", false)};
    auto d = open_scenario_dialog(stack, ui, kTutorialDialog, true, only);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->rows.empty());
    EXPECT_FALSE(ui.nodes[*d->button_ok].enabled);
    // The event is sent straight to the handler, past the disabled button, and still chooses
    // nothing because no row is selected.
    EXPECT_EQ(scenario_dialog_event(*d, ui, *d->button_ok).kind, ScenarioDialogEvent::Kind::Nothing);
    // A dialog that is not in the package opens nothing.
    EXPECT_FALSE(open_scenario_dialog(stack, ui, "Dialog/Missing.rsc:resource", true, list));
}

}  // namespace
}  // namespace hm::app
