// The save/load dialog's clicks: selection by the preview only, the four
// buttons, the confirmations and what their yes does, in a temporary save
// folder.
#include <algorithm>

#include "../save_dialog/save_dialog_fixture.hpp"
#include "hm/app/ui/save_actions/save_actions.hpp"

namespace hm::app {
namespace save_dialog_testing {
namespace {

// Drives the dialog through its click handler and checks three things: the returned outcome, the
// dialog's own state and the files in the save folder. A test puts files, opens and settles the
// dialog so that its rows exist, then clicks nodes; when a confirmation is pending, the next click
// has to go to one of its buttons. Reads and relisting finish only when the dialog is settled
// again, so checks placed before that step see the state in between. The mod list is shared by all
// clicks of a test and decides whether a load asks about mods first.
struct SaveActionsTest : SaveDialogFixture {
    mods::ModList mods;

    SaveDialogOutcome click(SaveLoadDialog& d, std::optional<ui::NodeId> node) {
        EXPECT_TRUE(node);
        // A missing node has already failed the expectation above; 0 merely lets the call go on so
        // the test can report further checks.
        return handle_save_confirm(d, ui, stack, mods, node.value_or(0));
    }
    // A button of the pending confirmation.
    std::optional<ui::NodeId> answer(const SaveLoadDialog& d, std::string_view button) {
        // With nothing pending there is no button to find, and the empty result makes the
        // following click fail its expectation.
        if (!d.pending_confirmation) return std::nullopt;
        return ui::find_node_by_name(ui, d.pending_confirmation->root, button);
    }
    // The pending confirmation's question.
    std::string question(const SaveLoadDialog& d) {
        if (!d.pending_confirmation) return "(none)";
        // Each confirmation page names its question node after itself, so the first name found
        // tells which page is up. The page name is put in front of the text, letting a test check
        // both in one comparison.
        for (const char* page : {"confirmSave", "confirmLoad", "confirmDelete", "modsMissing", "modsChanged",
                                 "modsVersion", "modsOutOfDate"})
            if (auto q = ui::find_node_by_name(ui, d.pending_confirmation->root, std::string(page) + "Question"))
                return page + std::string(": ") + text(q);
        return "(unknown)";
    }
    std::optional<SaveLoadDialog> listed(bool load_mode, bool in_game = false) {
        auto d = open(load_mode, in_game);
        if (d) settle(*d);
        return d;
    }
};

// In save mode the list has one entry even with an empty folder, the one for a new save. Nothing
// can be overwritten, so no question is asked and the outcome carries the generated name.
TEST_F(SaveActionsTest, SaveModeWithNoSavesSavesAtOnceAsSave0) {
    auto d = listed(false);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->listed.size(), 1u);
    const SaveDialogOutcome out = click(*d, d->buttonSave);
    ASSERT_TRUE(std::holds_alternative<save_outcome::Save>(out));
    EXPECT_EQ(std::get<save_outcome::Save>(out).name, "Save0");
    EXPECT_FALSE(d->pending_confirmation);
    EXPECT_EQ(d->phase, kSavePhaseSaving);
}

// Farm is row 1 because the new-save entry takes row 0 in save mode. The outcome only names the
// save to write, so the file is still there, unchanged, for the second pass.
TEST_F(SaveActionsTest, SavingOverASaveAsksAndYesSavesUnderItsOwnName) {
    put("Farm.sav", save_bytes("Farm"), 100);
    for (const bool yes : {false, true}) {
        auto d = listed(false);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->listed.size(), 2u);
        click(*d, d->rows[1].icon);
        ASSERT_EQ(d->selected, 1);
        EXPECT_TRUE(std::holds_alternative<save_outcome::Nothing>(click(*d, d->buttonSave)));
        EXPECT_EQ(question(*d), "confirmSave: Save over Farm?");
        // While it asks, the dialog's own controls do nothing.
        EXPECT_TRUE(std::holds_alternative<save_outcome::Nothing>(click(*d, d->buttonCancel)));
        EXPECT_TRUE(std::holds_alternative<save_outcome::Nothing>(click(*d, d->rows[0].icon)));
        EXPECT_EQ(d->selected, 1);
        ASSERT_TRUE(d->pending_confirmation);
        // The root is copied first because answering clears the pending confirmation, and the
        // check below needs the id to prove that the message has left the stack.
        const ui::NodeId message = d->pending_confirmation->root;
        const SaveDialogOutcome out = click(*d, answer(*d, yes ? "buttonYes" : "buttonNo"));
        EXPECT_FALSE(d->pending_confirmation);
        EXPECT_TRUE(std::none_of(stack.dialogs.begin(), stack.dialogs.end(),
                                 [&](const auto& open) { return open.root == message; }));
        if (!yes) {
            // Declined: idle with the same selection.
            EXPECT_TRUE(std::holds_alternative<save_outcome::Nothing>(out));
            EXPECT_EQ(d->selected, 1);
            EXPECT_FALSE(save_load_busy(*d));
            EXPECT_TRUE(enabled(d->buttonSave));
            continue;
        }
        const auto* save = std::get_if<save_outcome::Save>(&out);
        ASSERT_TRUE(save);
        EXPECT_EQ(save->name, "Farm");
        // The file name travels with the title, so saving goes back to the very file that was
        // listed.
        EXPECT_EQ(save->file_name, "Farm.sav");
    }
}

// The file with the larger third argument is listed first, so A is row 0 and already selected when
// the load dialog opens.
TEST_F(SaveActionsTest, OnlyThePreviewSelectsAndOnlyANewSelectionSounds) {
    put("A.sav", save_bytes("A"), 200);
    put("B.sav", save_bytes("B"), 100);
    auto d = listed(true);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->selected, 0);
    // Clearing here keeps cues from opening the dialog out of the count. The later comparison then
    // demands exactly one sound: none for the labels and the border, none for clicking the row
    // that is already selected.
    ui.sound_cues.clear();
    for (const char* label : {"labelSaveName", "labelSaveDate", "borderSave"}) {
        click(*d, cell_control(*d, 1, label));
        EXPECT_EQ(d->selected, 0) << label;
    }
    click(*d, d->rows[0].icon);
    EXPECT_TRUE(ui.sound_cues.empty());
    click(*d, d->rows[1].icon);
    EXPECT_EQ(d->selected, 1);
    EXPECT_EQ(ui.sound_cues, std::vector<std::uint64_t>{kSelectSound});
    EXPECT_FALSE(hidden(d->rows[1].selected));
    EXPECT_TRUE(hidden(d->rows[0].selected));
}

// The two file names differ only in letter case, so a row must keep its exact file name to load
// the right one. Both rows are tried in the menu and in a running game.
TEST_F(SaveActionsTest, LoadingReadsTheListedFileAtOnceInTheMenuAndAsksFirstInAGame) {
    put("x.sav", save_bytes("lower"), 200);
    put("x.SAV", save_bytes("upper"), 100);
    for (const bool in_game : {false, true}) {
        for (const std::int32_t row : {0, 1}) {
            auto d = listed(true, in_game);
            ASSERT_TRUE(d);
            click(*d, d->rows[static_cast<std::size_t>(row)].icon);
            click(*d, d->buttonLoad);
            if (in_game) {
                EXPECT_EQ(question(*d), fmt::format("confirmLoad: Load {}? The running town is lost.",
                                                    row == 0 ? "lower" : "upper"));
                // In a game the read must not start before the yes, because loading gives up the
                // running town. In the menu the same click goes straight to the loading phase.
                EXPECT_FALSE(d->pending_read);
                click(*d, answer(*d, "buttonYes"));
            }
            EXPECT_EQ(d->phase, kSavePhaseLoading);
            // The click only starts the read; the outcome with the loaded save comes from settling
            // the dialog.
            const SaveDialogOutcome out = settle(*d);
            const auto* load = std::get_if<save_outcome::Load>(&out);
            ASSERT_TRUE(load && load->save) << in_game << row;
            // Each row loads its own file.
            EXPECT_EQ(load->save->summary.name, row == 0 ? "lower" : "upper");
        }
    }
}

// The save lists a mod that the fixture's untouched mod list does not have, which brings up the
// question before any read starts.
TEST_F(SaveActionsTest, AMissingModAsksBeforeTheFileIsRead) {
    formats::SaveSummary summary = testkit::make_save_summary("Modded");
    summary.entries = {{"Bridges", "Mods/Bridges.pkg", {7, 1, 1}}};
    put("Modded.sav", testkit::make_save_file(testkit::make_minimal_state(), summary), 100);
    auto d = listed(true);
    ASSERT_TRUE(d);
    click(*d, d->buttonLoad);
    // Twelve characters are exactly "modsMissing:", so the test fixes which page is shown and
    // leaves its wording free.
    EXPECT_EQ(question(*d).substr(0, 12), "modsMissing:");
    EXPECT_FALSE(d->pending_read);
    // No: nothing is read and the dialog is idle.
    click(*d, answer(*d, "buttonNo"));
    EXPECT_FALSE(d->pending_read);
    EXPECT_FALSE(save_load_busy(*d));
    // Yes goes on from the next entry: the file is read.
    click(*d, d->buttonLoad);
    click(*d, answer(*d, "buttonYes"));
    // The loop of questions ends once no entry is left to ask about, and only then is the file
    // read and handed out.
    const SaveDialogOutcome out = settle(*d);
    ASSERT_TRUE(std::holds_alternative<save_outcome::Load>(out));
}

// Drop is picked explicitly, since the first row, Keep, is selected on opening; deleting the wrong
// row would show up at once in the question's text.
TEST_F(SaveActionsTest, DeleteAsksAndYesRemovesTheSelectedFileOnly) {
    put("Keep.sav", save_bytes("Keep"), 200);
    put("Drop.sav", save_bytes("Drop"), 100);
    auto d = listed(true);
    ASSERT_TRUE(d);
    click(*d, d->rows[1].icon);
    click(*d, d->buttonDelete);
    EXPECT_EQ(question(*d), "confirmDelete: Delete Drop for good?");
    // A click beside the message's buttons is swallowed and it stays.
    click(*d, d->buttonLoad);
    ASSERT_TRUE(d->pending_confirmation);
    click(*d, answer(*d, "buttonYes"));
    // The file is gone as soon as yes is handled, before the list is read again. Until then the
    // dialog still counts as busy.
    EXPECT_FALSE(fs::exists(folder / "Drop.sav"));
    EXPECT_TRUE(fs::exists(folder / "Keep.sav"));
    // Busy while it relists: clicks are ignored.
    EXPECT_TRUE(std::holds_alternative<save_outcome::Nothing>(click(*d, d->buttonCancel)));
    // Settling finishes the new listing. The selected row 1 no longer exists in a list of one, so
    // the selection goes back to row 0.
    settle(*d);
    ASSERT_EQ(d->listed.size(), 1u);
    EXPECT_EQ(d->listed[0].file_name, "Keep.sav");
    EXPECT_EQ(d->selected, 0);
}

// The dialog has to be settled first, because a busy one ignores the cancel button. Closing takes
// exactly one entry off the stack.
TEST_F(SaveActionsTest, CancelClosesTheDialog) {
    auto d = listed(true);
    ASSERT_TRUE(d);
    const std::size_t before = stack.dialogs.size();
    EXPECT_TRUE(std::holds_alternative<save_outcome::Closed>(click(*d, d->buttonCancel)));
    EXPECT_EQ(stack.dialogs.size(), before - 1);
}

}  // namespace
}  // namespace save_dialog_testing
}  // namespace hm::app
