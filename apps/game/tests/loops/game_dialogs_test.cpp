// The save/load, achievement and goal dialogs on the demo's dialog
// resources: the controls for mode and phase, the confirmation pages'
// texts, the achievement rows and the goal marks.
#include <gtest/gtest.h>

#include "hm/app/loops/achievement_dialogs.hpp"
#include "hm/app/loops/save_load.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/testkit/boot_package.hpp"

namespace hm::app {
namespace game_dialog_tests {

// These tests open a dialog through the function under test, change the record it returns or the
// flags it is given, apply them, and read the result back from the UI nodes. The context holds the
// boot package and the dialog resources, so texts, sprites and pages are found by the same keys
// the dialogs use. Dialogs opened within one test pile up on one shared stack, which is why the
// tests look for the newest one at the back of its modal roots. The helpers take optional node ids
// and record a failure for a missing node themselves.
struct GameDialogTest : ::testing::Test {
    ui::UiContext ui = ui::new_ui_context([] {
        datagen::UiPackageBuilder b = testkit::boot_package_builder();
        for (auto& [key, bytes] : datagen::game_dialog_resources()) b.add(key, std::move(bytes));
        return std::shared_ptr<const formats::ResourceIndex>(b.index());
    }());
    // The stack is made from the context, so it has to be declared after it: members are
    // initialised in the order of declaration.
    DialogStack stack = new_dialog_state(ui);

    // Reads the node's own flag only, so a node under a hidden parent still counts as shown.
    // EXPECT_TRUE does not stop the test, hence the second check before the id is used.
    bool hidden(std::optional<ui::NodeId> node) {
        EXPECT_TRUE(node);
        return node && (ui.nodes[*node].flags & ui::kHidden) != 0;
    }
    bool enabled(std::optional<ui::NodeId> node) {
        EXPECT_TRUE(node);
        return node && ui.nodes[*node].enabled;
    }
    // The empty string comes back only with a failure recorded or from a text that is truly empty,
    // so a missing node cannot pass for an empty one.
    std::string text(std::optional<ui::NodeId> node) {
        EXPECT_TRUE(node);
        if (!node) return {};
        if (const auto* t = ui::node_as<ui::TextNode>(ui.nodes[*node])) return t->text.text;
        ADD_FAILURE() << "no text node";
        return {};
    }
    // Pages count from 0. The tests below find the main page at 0 while the dialog is busy and at
    // 1 once it is idle.
    std::size_t page(std::optional<ui::NodeId> node) {
        EXPECT_TRUE(node);
        return ui::control_as<ui::PageControl>(ui.nodes[*node])->current;
    }
};

// The confirm argument is the opposite of the load mode in both rounds, so the two flags swapped
// inside the dialog would fail the checks on the record.
TEST_F(GameDialogTest, AFreshDialogIsBusyAndShowsItsModesControlsOnly) {
    for (const bool load_mode : {true, false}) {
        auto d = save_load_dialog(ui, stack, load_mode, !load_mode);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->load_mode, load_mode);
        EXPECT_EQ(d->confirm_load, !load_mode);
        EXPECT_EQ(d->phase, kSavePhasePleaseWait);
        EXPECT_TRUE(d->list_pending);
        EXPECT_TRUE(save_load_busy(*d));
        // The second round opens its dialog over the first, and the newest root has to be the last
        // one.
        EXPECT_EQ(stack.modal_roots.back(), d->root);
        // Every control of the resource is found.
        for (const auto node : {d->labelLoad, d->labelSave, d->buttonSave, d->buttonLoad, d->buttonCancel,
                                d->buttonDelete, d->mainPage, d->textLoading, d->textSaving, d->textPleaseWait,
                                d->loadingImage, d->tableSaveList})
            EXPECT_TRUE(node);
        // In load mode the load label and button show and the save pair is hidden; in save mode it
        // is the other way round.
        EXPECT_EQ(hidden(d->labelLoad), !load_mode);
        EXPECT_EQ(hidden(d->buttonLoad), !load_mode);
        EXPECT_EQ(hidden(d->labelSave), load_mode);
        EXPECT_EQ(hidden(d->buttonSave), load_mode);
        // Being disabled is apart from being hidden: the button of the other mode is checked as
        // well.
        for (const auto button : {d->buttonLoad, d->buttonSave, d->buttonCancel, d->buttonDelete})
            EXPECT_FALSE(enabled(button));
        EXPECT_FALSE(hidden(d->textPleaseWait));
        EXPECT_TRUE(hidden(d->textLoading));
        EXPECT_TRUE(hidden(d->textSaving));
        EXPECT_EQ(page(d->mainPage), 0u);
    }
}

TEST_F(GameDialogTest, ThePhasesTextsAndTheIdleButtonsFollowTheRecord) {
    auto d = save_load_dialog(ui, stack, true, false);
    ASSERT_TRUE(d);
    // The three flags give the expected hidden state, not visibility: {true, false, true} means
    // that only the loading text shows.
    const struct {
        std::uint8_t phase;
        bool wait, loading, saving;
    } phases[] = {{kSavePhaseLoading, true, false, true}, {kSavePhaseSaving, true, true, false},
                  {kSavePhasePleaseWait, false, true, true}};
    for (const auto& p : phases) {
        d->phase = p.phase;
        // The angle differs with the phase, so a rotation left over from the round before is
        // noticed. Phase 2, for example, would give 60.
        d->spin_angle = 30.0f * p.phase;
        set_save_load_mode(*d, ui);
        EXPECT_EQ(hidden(d->textPleaseWait), p.wait) << int(p.phase);
        EXPECT_EQ(hidden(d->textLoading), p.loading) << int(p.phase);
        EXPECT_EQ(hidden(d->textSaving), p.saving) << int(p.phase);
        EXPECT_EQ(ui.nodes[*d->loadingImage].rotation, 30.0f * p.phase);
    }
    // Phase 5 while busy for another reason leaves the texts as they were.
    d->phase = 5;
    // list_pending is still set from the opening, which keeps the dialog busy. The table ended
    // with the please-wait phase, so that text is the one still showing.
    set_save_load_mode(*d, ui);
    EXPECT_FALSE(hidden(d->textPleaseWait));

    // Idle: Load and Delete follow the selected entry.
    d->phase = kSavePhaseIdle;
    // The idle phase alone is not enough: the list still marked as pending since the opening has
    // to be cleared as well.
    d->list_pending = false;
    d->rows = {SaveDialogRow{}, SaveDialogRow{}};
    // Four nodes the dialog already has serve as the two looks of two rows, since only their
    // hidden flags matter here.
    const ui::NodeId looks[4] = {*d->textLoading, *d->textSaving, *d->labelLoad, *d->labelSave};
    d->rows[0] = SaveDialogRow{looks[0], looks[1]};
    d->rows[1] = SaveDialogRow{looks[2], looks[3]};
    // The first flag of an entry allows loading and the second deleting, each on its own. A
    // selection outside the entries, such as 1 or -1 with one entry, or 0 with none, disables both
    // buttons.
    const struct {
        std::vector<SaveDialogEntry> saves;
        std::int32_t selected;
        bool load, remove;
    } cases[] = {{{}, 0, false, false},
                 {{{true, true}}, 0, true, true},
                 {{{true, false}}, 0, false, true},
                 {{{false, true}}, 0, true, false},
                 {{{true, true}}, 1, false, false},
                 {{{true, true}}, -1, false, false}};
    for (const auto& c : cases) {
        d->saves = c.saves;
        d->selected = c.selected;
        set_save_load_mode(*d, ui);
        EXPECT_EQ(enabled(d->buttonLoad), c.load) << c.saves.size() << " " << c.selected;
        EXPECT_EQ(enabled(d->buttonDelete), c.remove) << c.saves.size() << " " << c.selected;
        // Save and Cancel do not depend on the selection, so they are enabled even with an empty
        // list.
        EXPECT_TRUE(enabled(d->buttonSave));
        EXPECT_TRUE(enabled(d->buttonCancel));
        EXPECT_EQ(page(d->mainPage), 1u);
    }
    // Row 1 is now the selected one: it shows its second look and hides its first, while row 0
    // does the reverse. The marking goes by the rows, as the last case left only one entry in
    // saves.
    d->selected = 1;
    set_save_load_mode(*d, ui);
    EXPECT_FALSE(hidden(looks[0]));
    EXPECT_TRUE(hidden(looks[1]));
    EXPECT_TRUE(hidden(looks[2]));
    EXPECT_FALSE(hidden(looks[3]));
}

TEST_F(GameDialogTest, AConfirmPageFillsItsTextsInOnePassAndIsPending) {
    auto d = save_load_dialog(ui, stack, true, true);
    ASSERT_TRUE(d);
    // Text n replaces @n. In "Farm@1" the inserted @1 is not replaced by "unused", which a second
    // pass over the result would do. Without a text for it, as in confirmDelete, the placeholder
    // stays.
    const struct {
        const char* page;
        std::vector<std::string> texts;
        std::string want;
    } cases[] = {
        {"confirmSave", {"Riverside"}, "Save over Riverside?"},
        // A name holding a placeholder keeps it.
        {"confirmLoad", {"Farm@1", "unused"}, "Load Farm@1? The running town is lost."},
        {"modsMissing", {"Farm", "Wells", "Mills"}, "Farm needs mods that are missing (Wells, Mills)."},
        {"confirmDelete", {}, "Delete @0 for good?"},
    };
    // The pages open one over another on the same record, so each has to replace the pending
    // confirmation of the one before.
    for (const auto& c : cases) {
        open_save_confirm_page(*d, ui, stack, c.page, {7, 9}, c.texts);
        ASSERT_TRUE(d->pending_confirmation) << c.page;
        EXPECT_EQ(d->pending_confirmation->words, (std::array<std::uint64_t, 2>{7, 9}));
        EXPECT_EQ(d->pending_confirmation->root, stack.modal_roots.back());
        // The question's node is named after its page, as in "confirmSaveQuestion".
        EXPECT_EQ(text(ui::find_node_by_name(ui, d->pending_confirmation->root, std::string(c.page) + "Question")),
                  c.want)
            << c.page;
    }
    // A page the resource lacks leaves the record as it was.
    d->pending_confirmation.reset();
    // The record was emptied first, as the confirmation left by the last case would otherwise hide
    // whether this call set one.
    open_save_confirm_page(*d, ui, stack, "noSuchPage", {1, 2}, {});
    EXPECT_FALSE(d->pending_confirmation);
}

TEST_F(GameDialogTest, TheAchievementListShowsEachAchievementWithItsStarHidden) {
    formats::Achievement with_icon;
    // With a table named, title and description are keys into it: "buttonSave" reads "Save" and
    // "textSaving" reads "Saving".
    with_icon.text_table = std::string(datagen::kGameDialogStringsKey);
    with_icon.title = "buttonSave";
    with_icon.description = "textSaving";
    with_icon.icon_image = std::string(datagen::kInterfaceSheetKey);
    with_icon.icon_sprite = "Tick";
    formats::Achievement without_icon;
    without_icon.title = "Plain";  // no table: the key itself
    const std::vector<formats::Achievement> list = {with_icon, without_icon};
    auto d = achievement_dialog(ui, stack, list);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->buttonOk);
    ASSERT_EQ(d->rows.size(), 2u);
    EXPECT_EQ(text(d->rows[0].textTitle), "Save");
    EXPECT_EQ(text(d->rows[0].textDescription), "Saving");
    EXPECT_EQ(text(d->rows[1].textTitle), "Plain");
    for (const AchievementRow& r : d->rows) EXPECT_TRUE(hidden(r.imageStar));
    const auto sprite_of = [&](std::optional<ui::NodeId> node) {
        return ui::node_as<ui::ImageNode>(ui.nodes[*node])->sprite;
    };
    // Both sprites come from one sheet, so the rows can differ only by the sprite's name.
    const auto tick = ui::find_sprite(ui.resources, std::string(datagen::kInterfaceSheetKey), "Tick");
    const auto icon = ui::find_sprite(ui.resources, std::string(datagen::kInterfaceSheetKey), "Icon");
    EXPECT_EQ(sprite_of(d->rows[0].imageIcon), tick);
    // Without an icon the row keeps its element's own.
    EXPECT_EQ(sprite_of(d->rows[1].imageIcon), icon);
    // The template is kept with its placeholder, ready for the percentage to be filled in later.
    ASSERT_TRUE(d->complete_template);
    EXPECT_EQ(*d->complete_template, "@0% complete");
}

// The percent rounds half up; rows past the flags count as not done; a list
// without rows shows 0.
TEST_F(GameDialogTest, CompletionMarksColourTheRowsAndSumThemUp) {
    struct Case {
        std::size_t rows;
        std::vector<bool> done;
        const char* summary;
    };
    // The first case has six flags for eight rows, so rows 6 and 7 count as open. The second has a
    // flag too many, which must not lift the sum to 133%. One of three gives 33.3, rounded to 33,
    // and the last case must not divide by zero.
    const Case cases[] = {
        {8, {true, false, true, false, false, true}, "38% complete"},  // 3 of 8: 37.5
        {3, {true, true, true, true}, "100% complete"},
        {3, {false, true}, "33% complete"},
        {0, {true}, "0% complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        const std::vector<formats::Achievement> list(c.rows, formats::Achievement{});
        auto d = achievement_dialog(ui, stack, list);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->rows.size(), c.rows);
        show_completion_marks(*d, ui, c.done);
        EXPECT_EQ(text(d->textComplete), c.summary);
        for (std::size_t j = 0; j < c.rows; ++j) {
            const bool done = j < c.done.size() && c.done[j];
            const AchievementRow& r = d->rows[j];
            EXPECT_EQ(hidden(r.imageStar), !done) << j;
            EXPECT_EQ(ui.nodes[*r.textTitle].colour, done ? kDoneTextColour : kOpenTextColour) << j;
            // Icon and description share the frame colours, while the title has text colours of
            // its own.
            for (const auto frame : {r.imageIcon, r.textDescription})
                EXPECT_EQ(ui.nodes[*frame].colour, done ? kDoneFrameColour : kOpenFrameColour) << j;
        }
    }
    // Marking again follows the new flags: the template stays.
    auto d = achievement_dialog(ui, stack, std::vector<formats::Achievement>(2));
    ASSERT_TRUE(d);
    show_completion_marks(*d, ui, {true, true});
    // The second call has to undo the first: row 0 loses its star again. Had the first call filled
    // the template itself, no @0 would be left to turn 100% into 50%.
    show_completion_marks(*d, ui, {false, true});
    EXPECT_EQ(text(d->textComplete), "50% complete");
    EXPECT_FALSE(hidden(d->rows[1].imageStar));
    EXPECT_TRUE(hidden(d->rows[0].imageStar));
}

TEST_F(GameDialogTest, TheGoalDialogMarksItsRowsByTheirStates) {
    // Without a scenario: no title, no goals.
    auto none = goal_dialog(ui, stack, nullptr, {});
    // A null scenario still opens the dialog; its title node exists but is hidden.
    ASSERT_TRUE(none);
    EXPECT_TRUE(hidden(ui::find_node_by_name(ui, none->root, "textScenario")));
    EXPECT_TRUE(none->rows.empty());

    ScenarioGoals scenario;
    scenario.description.title = "Riverside";
    for (const char* key : {"grow", "trade", "survive"}) {
        formats::Goal g;
        g.text = key;
        scenario.goals.push_back(g);
    }
    // The second goal both completed and failed; the flags are read by bit 0.
    const std::vector<GoalMark> states = {{1, 0}, {0x03, 0x11}};
    auto d = goal_dialog(ui, stack, &scenario, states);
    ASSERT_TRUE(d);
    EXPECT_EQ(text(ui::find_node_by_name(ui, d->root, "textScenario")), "Goals of Riverside");
    ASSERT_EQ(d->rows.size(), 3u);
    // 0x03 and 0x11 both have bit 0 set, so the second row shows both marks. The third goal has no
    // state and shows neither.
    const struct {
        bool complete, fail;
    } want[] = {{true, false}, {true, true}, {false, false}};
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(!hidden(d->rows[j].imageComplete), want[j].complete) << j;
        EXPECT_EQ(!hidden(d->rows[j].imageFail), want[j].fail) << j;
    }
    // 2 is not zero but has bit 0 clear, so a plain test for non-zero would wrongly show both
    // marks.
    const std::vector<GoalMark> even = {{2, 2}};
    auto bit0 = goal_dialog(ui, stack, &scenario, even);
    ASSERT_TRUE(bit0);
    EXPECT_TRUE(hidden(bit0->rows[0].imageComplete));
    EXPECT_TRUE(hidden(bit0->rows[0].imageFail));
}

}  // namespace game_dialog_tests
}  // namespace hm::app
