// The save/load dialog's list and view: the order and filtering of the rows,
// the grid, the date texts, the busy phases, corrupt and hostile files in a
// temporary save folder, deleting and saving over exactly the listed file,
// and a save whose write fails.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "hm/formats/save/container.hpp"
#include "save_dialog_fixture.hpp"

namespace hm::app {
namespace save_dialog_testing {
namespace {

using testing::LogCapture;

// A tick is 100 nanoseconds, so ten million of them make one second.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;

// Turns seconds since 1970 into the tick count the rows carry: ticks(1006) is kUnixEpochTicks +
// 10,060,000,000. The seconds are cast before the multiplication, so the product is computed in 64
// unsigned bits.
std::uint64_t ticks(std::int64_t unix_seconds) {
    return kUnixEpochTicks + static_cast<std::uint64_t>(unix_seconds) * kTicksPerSecond;
}

// Builds a row in memory without touching the folder: file("a", 10) has the file name "a.sav", the
// name "a" and a summary named "Town a". `modified` is stored as given, so the small numbers in
// the tables below serve only to order rows. Passing std::nullopt as the status leaves the summary
// out, which is how a file whose summary could not be read looks to the list.
SaveFileRow file(std::string name, std::uint64_t modified, std::optional<std::uint32_t> status = 2u) {
    SaveFileRow row;
    row.file_name = name + ".sav";
    row.name = std::move(name);
    row.modified = modified;
    if (status) {
        // Reads row.name, because `name` was moved from two lines earlier.
        row.summary = testkit::make_save_summary("Town " + row.name);
        row.summary->summary_word = *status;
    }
    return row;
}

// One row as "file_name/status", the new-save row as "(new)".
std::vector<std::string> shown(const std::vector<DialogRow>& rows) {
    std::vector<std::string> out;
    for (const DialogRow& r : rows)
        out.push_back(r.file_name ? fmt::format("{}/{}", *r.file_name, r.status) : "(new)");
    return out;
}

// Each case gives the files in folder order and compares the rows as texts, so one comparison
// checks order, filtering and status together. In the save-mode case the times are 5, 4 and 3:
// "Auto" is dropped although it is the newest, "(new)" comes first, then "auto" at 4 and "AUTO" at
// 3. The match on "Auto" therefore respects letter case.
TEST(SaveDialogRows, OrderFilterAndNewSaveRow) {
    const struct {
        const char* what;
        std::vector<SaveFileRow> files;
        bool save_mode;
        std::vector<std::string> want;
    } cases[] = {
        {"newest first", {file("a", 10), file("b", 30), file("c", 20)}, false, {"b.sav/2", "c.sav/2", "a.sav/2"}},
        {"equal times keep the folder's order",
         {file("a", 10), file("b", 20), file("c", 20), file("d", 20)},
         false,
         {"b.sav/2", "c.sav/2", "d.sav/2", "a.sav/2"}},
        {"load mode keeps the autosave", {file("Auto", 5), file("auto", 4)}, false, {"Auto.sav/2", "auto.sav/2"}},
        {"save mode drops exactly Auto, after the new-save row",
         {file("Auto", 5), file("auto", 4), file("AUTO", 3, 3u)},
         true,
         {"(new)", "auto.sav/2", "AUTO.sav/3"}},
        {"no saves in save mode", {}, true, {"(new)"}},
        {"no saves in load mode", {}, false, {}},
        {"unreadable and status 1 rows", {file("bad", 2, std::nullopt), file("old", 1, 1u)}, false,
         {"bad.sav/0", "old.sav/1"}},
        // Times are unsigned: the largest time is the newest.
        {"the largest time first", {file("a", 1), file("z", ~std::uint64_t{0})}, false, {"z.sav/2", "a.sav/2"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(list_dialog_rows(c.files, c.save_mode)), c.want) << c.what;
    }
}

// Checks what a row takes over from a summary and what it falls back to. A fitting preview and the
// mod entries are carried over unchanged, a preview that does not fit is replaced on its own, and
// a missing summary blanks everything except the file name.
TEST(SaveDialogRows, CorruptRowsAndBadPreviewsAreBlank) {
    SaveFileRow fine = file("fine", 1);
    fine.summary->preview_width = 2;
    fine.summary->preview_height = 1;
    // A preview takes four bytes a pixel, so 2 × 1 pixels need exactly these eight bytes.
    fine.summary->preview = {1, 2, 3, 4, 5, 6, 7, 8};
    fine.summary->entries = {{"Mod", "Mods/Mod.pkg", {1, 2, 3}}};
    const std::vector<DialogRow> good = list_dialog_rows({fine}, false);
    ASSERT_EQ(good.size(), 1u);
    EXPECT_EQ(good[0].summary_name, "Town fine");
    EXPECT_EQ(good[0].width, 2);
    EXPECT_EQ(good[0].preview, fine.summary->preview);
    EXPECT_EQ(good[0].mods, fine.summary->entries);

    // Sizes that claim more (or other) pixels than the bytes hold, or that
    // exceed 1024, give the blank preview instead of a read past the bytes.
    const struct {
        std::int32_t w, h;
        std::size_t bytes;
    } bad[] = {{172, 128, 16}, {1 << 20, 1 << 20, 16}, {-2, -2, 16}, {2048, 1, 2048 * 4}, {2, 2, 15}};
    // Each size fails for its own reason. 172 × 128 needs 88,064 bytes and has 16. 2^20 × 2^20 is
    // 2^40 pixels, which would wrap to 0 in 32 bits. -2 × -2 × 4 is 16 and matches the byte count,
    // so only a check of the sign rejects it. 2048 × 1 also matches its 8,192 bytes and fails on
    // the 1024 limit alone. 2 × 2 needs 16 bytes and is one short.
    for (const auto& b : bad) {
        SaveFileRow f = file("crafted", 1);
        f.summary->preview_width = b.w;
        f.summary->preview_height = b.h;
        // The bytes are filled with 7 so that they cannot be mistaken for the zeros of the blank
        // preview checked below.
        f.summary->preview.assign(b.bytes, 7);
        const DialogRow row = list_dialog_rows({f}, false).at(0);
        EXPECT_EQ(row.width, kBlankPreviewWidth) << b.w << "x" << b.h;
        EXPECT_EQ(row.height, kBlankPreviewHeight);
        EXPECT_EQ(row.preview, std::vector<std::uint8_t>(172 * 128 * 4, 0));
        EXPECT_EQ(row.status, 2u) << "a bad preview alone does not make the save corrupt";
    }

    // Without a summary the status is 0 and the name and mods are empty, but the file name stays:
    // it is what ties the row to its file, for example when deleting it.
    const DialogRow corrupt = list_dialog_rows({file("bad", 1, std::nullopt)}, false).at(0);
    EXPECT_EQ(corrupt.summary_name, "");
    EXPECT_EQ(corrupt.status, 0u);
    EXPECT_TRUE(corrupt.mods.empty());
    EXPECT_EQ(corrupt.preview.size(), 172u * 128 * 4);
    EXPECT_EQ(corrupt.file_name, "bad.sav");
}

// The count is the number of rows rounded up to a multiple of three, with a minimum of six: 7 rows
// give 9 cells, and 200 rows fill 67 grid rows, which is 201 cells.
TEST(SaveDialogGrid, SixCellsUpToSixRowsThenWholeRowsOfThree) {
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 6}, {1, 6}, {6, 6}, {7, 9}, {9, 9}, {10, 12}, {200, 201}};
    for (const auto& [rows, cells] : cases) EXPECT_EQ(save_grid_cells(rows), cells) << rows;
}

// Sets TZ for one test and restores it.
struct TimeZone {
    // Empty when TZ was not set at all. That differs from TZ set to an empty text, so the
    // destructor removes the variable in that case.
    std::optional<std::string> old;
    explicit TimeZone(const char* zone) {
        // The value is copied into a string at once, because the pointer from getenv may no longer
        // be valid after the setenv below.
        if (const char* v = std::getenv("TZ")) old = v;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts the variable back and calls tzset again, since the C library keeps the zone it last
    // read. The zone belongs to the whole process, so without this it would leak into later tests.
    ~TimeZone() {
        if (old) ::setenv("TZ", old->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
};

// The same instant is formatted in several zones. New York is five hours behind UTC in winter and
// four in summer, so 15:05 UTC becomes 10:05 AM and 11:05 AM; Berlin is one and two hours ahead,
// giving 4:05 PM and 5:05 PM. Month, day and hour are written without leading zeros, the minutes
// with two digits.
TEST(SaveDialogDate, LocalTimeWithDaylightSavingOnATwelveHourClock) {
    // 2024-01-07 15:05:00 UTC and 2024-07-07 15:05:00 UTC.
    constexpr std::int64_t kWinter = 1704639900;
    constexpr std::int64_t kSummer = 1720364700;
    const struct {
        const char* zone;
        std::uint64_t t;
        const char* want;
    } cases[] = {
        {"UTC", ticks(kWinter), "1/7/2024 3:05 PM"},
        {"America/New_York", ticks(kWinter), "1/7/2024 10:05 AM"},
        {"America/New_York", ticks(kSummer), "7/7/2024 11:05 AM"},
        {"Europe/Berlin", ticks(kWinter), "1/7/2024 4:05 PM"},
        {"Europe/Berlin", ticks(kSummer), "7/7/2024 5:05 PM"},
        // The hours of 12 on the clock: just after midnight and noon.
        {"UTC", ticks(kWinter - 15 * 3600), "1/7/2024 12:05 AM"},
        {"UTC", ticks(kWinter - 3 * 3600 - 300), "1/7/2024 12:00 PM"},
        {"UTC", ticks(kWinter - 3 * 3600 - 360), "1/7/2024 11:59 AM"},
        // The start of 1970, where earlier times are raised to.
        {"UTC", kUnixEpochTicks, "1/1/1970 12:00 AM"},
        {"America/New_York", kUnixEpochTicks, "12/31/1969 7:00 PM"},
        // The cut-off: its last second before, and from it on nothing.
        {"UTC", kSaveDateCutoff - 1, "12/30/9999 10:00 PM"},
        {"UTC", kSaveDateCutoff, ""},
        {"UTC", ~std::uint64_t{0}, ""},
    };
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so the zone is set before the formatting and restored
        // before the next case.
        TimeZone tz(c.zone);
        EXPECT_EQ(format_save_date(c.t), c.want) << c.zone << " " << c.t;
    }
}

// In a text node both "@0" are replaced by the value, and the "@1" inside the value stays as it
// is, because inserted text is not expanded again. For the button, the value "x" does not appear:
// its label ends up with no text.
TEST_F(SaveDialogFixture, SetLabelValueFillsTextNodesAndEmptiesOtherControls) {
    auto d = open(true);
    ASSERT_TRUE(d);
    ui::set_node_text(ui, *d->textLoading, "@0 and @0");
    set_label_value(ui, d->textLoading, "Farm@1");
    EXPECT_EQ(text(d->textLoading), "Farm@1 and Farm@1");
    // A button forwards to its label.
    set_label_value(ui, d->buttonLoad, "x");
    EXPECT_EQ(text(ui::find_node_by_name(ui, *d->buttonLoad, "buttonLoadLabel")), "");
}

TEST_F(SaveDialogFixture, OpeningListsAfterItsPauseThenShowsTheGrid) {
    // Town0 to Town6 get the times 1000 to 1006, so the list runs opposite to the numbering. Seven
    // is the smallest number of saves that needs more than six cells.
    for (int i = 0; i < 7; ++i) put(fmt::format("Town{}.sav", i), save_bytes(fmt::format("Town {}", i)), 1000 + i);
    auto d = open(true);
    ASSERT_TRUE(d);
    // Within the first 0.75 s the dialog only waits.
    for (int i = 0; i < 40; ++i) save_dialog_refresh(*d, ui, stack, 1.0f / 60);
    // Forty updates of a 60th of a second come to about 0.67 s, so the pause is still running:
    // nothing has been listed, the wait text is visible and even cancelling is off.
    EXPECT_TRUE(d->listed.empty());
    EXPECT_FALSE(hidden(d->textPleaseWait));
    EXPECT_FALSE(enabled(d->buttonCancel));
    settle(*d);
    ASSERT_EQ(d->listed.size(), 7u);
    EXPECT_EQ(d->rows.size(), 7u);
    const auto* table = ui::control_as<ui::TableControl>(ui.nodes[*d->tableSaveList]);
    // Seven rows round up to nine cells, in three grid rows of three.
    EXPECT_EQ(table->cells.size(), 9u);
    EXPECT_EQ(table->row_heights.size(), 3u);
    // Newest first: Town6 in cell 0, with its name and date.
    EXPECT_EQ(text(cell_control(*d, 0, "labelSaveName")), "Town 6");
    {
        TimeZone tz("UTC");
        EXPECT_EQ(text(cell_control(*d, 0, "labelSaveDate")), format_save_date(ticks(1006)));
    }
    EXPECT_TRUE(hidden(cell_control(*d, 0, "imageCorrupt")));
    EXPECT_NE(ui.nodes[*d->rows[0].icon].flags & kReportsClicks, 0u);
    // The preview went into the image cache as red, green, blue, opaque.
    const auto* image = ui::node_as<ui::ImageNode>(ui.nodes[*d->rows[0].icon]);
    ASSERT_TRUE(image && image->sprite);
    // The width of 2 comes from the preview that save_bytes wrote; the blank preview would be 172
    // wide.
    EXPECT_EQ(image->sprite->width, 2);
    // The two empty cells.
    for (const std::size_t cell : {7u, 8u}) {
        // Cells are counted as row × 3 + column, so 7 and 8 are the second and third cell of the
        // last row. They stay in the table with dimmed colours, no text and no selection control.
        EXPECT_EQ(ui.nodes[*cell_control(*d, cell, "borderSave")].colour, kEmptyCellBorder);
        EXPECT_EQ(ui.nodes[*cell_control(*d, cell, "imageSaveIcon")].colour, kEmptyCellIcon);
        EXPECT_TRUE(hidden(cell_control(*d, cell, "selectSave")));
        EXPECT_EQ(text(cell_control(*d, cell, "labelSaveName")), "");
    }
    // Idle: the list page, the first row selected, load and delete enabled.
    EXPECT_EQ(ui::control_as<ui::PageControl>(ui.nodes[*d->mainPage])->current, 1u);
    // `selected` is a zero-based index into the listed rows, here Town6.
    EXPECT_EQ(d->selected, 0);
    EXPECT_TRUE(enabled(d->buttonLoad));
    EXPECT_TRUE(enabled(d->buttonDelete));
    // A row has separate nodes for its selected and normal looks, so selecting it shows one and
    // hides the other.
    EXPECT_FALSE(hidden(d->rows[0].selected));
    EXPECT_TRUE(hidden(d->rows[0].normal));
    EXPECT_TRUE(hidden(d->rows[1].selected));

    // Fewer saves: still six cells.
    for (int i = 1; i < 7; ++i) fs::remove(folder / fmt::format("Town{}.sav", i));
    // Asks for the folder to be read again; settle keeps updating until the flag is cleared. Only
    // Town0 is left by now, and one row still gets the minimum of six cells.
    d->list_pending = true;
    settle(*d);
    EXPECT_EQ(ui::control_as<ui::TableControl>(ui.nodes[*d->tableSaveList])->cells.size(), 6u);
}

// Three files with different troubles, their times chosen to fix the order: one cut short at 300,
// one with status 1 at 200, and a sound one dated before 1970.
TEST_F(SaveDialogFixture, BrokenSavesAreListedCorruptAndCannotBeLoaded) {
    std::vector<std::uint8_t> whole = save_bytes("Whole");
    put("Truncated.sav", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 20), 300);
    put("Old.sav", save_bytes("Old", 1), 200);
    // The time is 365 days before 1970. It is raised to the start of 1970 rather than wrapped into
    // a huge unsigned number, which would have sorted this file first.
    put("Ancient.sav", save_bytes("Ancient"), -3600 * 24 * 365);
    auto d = open(true);
    ASSERT_TRUE(d);
    settle(*d);
    ASSERT_EQ(d->listed.size(), 3u);
    EXPECT_EQ(d->listed[0].file_name, "Truncated.sav");
    EXPECT_EQ(d->listed[1].file_name, "Old.sav");
    // A file from before 1970 counts as made at its start.
    EXPECT_EQ(d->listed[2].modified, kUnixEpochTicks);
    // Status 0 and status 1 are shown alike: the word "Corrupt" in place of the date, the corrupt
    // colour on the icon, no loading, but deleting still allowed.
    for (const std::size_t i : {0u, 1u}) {
        EXPECT_EQ(text(cell_control(*d, i, "labelSaveDate")), "Corrupt") << i;
        EXPECT_EQ(ui.nodes[*d->rows[i].icon].colour, kCorruptIcon) << i;
        d->selected = static_cast<std::int32_t>(i);
        // The test writes `selected` directly, so the button states have to be brought up to date
        // by this call before they are checked.
        set_save_load_mode(*d, ui);
        EXPECT_FALSE(enabled(d->buttonLoad)) << i;
        EXPECT_TRUE(enabled(d->buttonDelete)) << i;
    }
    // The truncated file has no summary to take a name from, while the status 1 file has a
    // readable one and keeps its name beside "Corrupt".
    EXPECT_EQ(text(cell_control(*d, 0, "labelSaveName")), "");
    EXPECT_EQ(text(cell_control(*d, 1, "labelSaveName")), "Old");
}

TEST_F(SaveDialogFixture, AFifoNamedLikeASaveIsNotListedAndBlocksNothing) {
    put("Real.sav", save_bytes("Real"), 100);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A listing that opened it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((folder / "Pipe.sav").c_str(), 0600), 0);
    // A directory with a save's extension must be left out as well: only regular files count.
    fs::create_directory(folder / "Folder.sav");
    auto d = open(true);
    ASSERT_TRUE(d);
    settle(*d);
    EXPECT_EQ(shown(d->listed), std::vector<std::string>{"Real.sav/2"});
}

TEST_F(SaveDialogFixture, ASaveThatFailsToParseOnLoadIsMarkedCorrupt) {
    // The summary reads, the game state does not.
    formats::SaveSummary summary = testkit::make_save_summary("Broken");
    // The container itself is well formed, so the listing reads its summary and gives it status 2.
    // Only the three bytes of game state inside are too short to parse, which shows up when the
    // save is loaded.
    auto bytes = formats::save_write_container(summary, std::vector<std::uint8_t>{1, 2, 3});
    ASSERT_TRUE(bytes);
    put("Broken.sav", *bytes, 100);
    auto d = open(true);
    ASSERT_TRUE(d);
    settle(*d);
    ASSERT_EQ(d->listed.size(), 1u);
    ASSERT_EQ(d->listed[0].status, 2u);
    LogCapture log(kSaveDialogLog);
    // Puts the dialog directly into the loading phase with the bytes already read. The phase time
    // is set so that the single refresh below ends the phase and tries to parse them.
    d->pending_read = *bytes;
    d->phase = kSavePhaseLoading;
    d->phase_time = kSaveSavingSeconds;
    // A failed load hands nothing to the caller. The dialog logs one line, returns to idle and
    // stays open.
    EXPECT_TRUE(std::holds_alternative<save_outcome::Nothing>(save_dialog_refresh(*d, ui, stack, 1.0f / 60)));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].text.starts_with("load: ")) << log.lines()[0].text;
    EXPECT_EQ(d->phase, kSavePhaseIdle);
    // The row listed with status 2 drops to 0, so it now looks and behaves like a save whose
    // summary could not be read.
    EXPECT_EQ(d->listed[0].status, 0u);
    EXPECT_EQ(text(cell_control(*d, 0, "labelSaveDate")), "Corrupt");
    EXPECT_FALSE(enabled(d->buttonLoad));
    EXPECT_TRUE(enabled(d->buttonCancel));
}

TEST_F(SaveDialogFixture, ALoadedSaveIsHandedOverWithItsBytesWhenKept) {
    const std::vector<std::uint8_t> bytes = save_bytes("Kept");
    auto d = open(true);
    ASSERT_TRUE(d);
    settle(*d);
    // Asks the dialog to keep the raw bytes next to the parsed save; they are compared with the
    // input below.
    d->keep_bytes = true;
    d->pending_read = bytes;
    d->phase = kSavePhaseLoading;
    d->phase_time = kSaveSavingSeconds;
    // settle returns the first outcome that is not Nothing, so the Load arrives here as soon as
    // the phase ends.
    const SaveDialogOutcome out = settle(*d);
    const auto* load = std::get_if<save_outcome::Load>(&out);
    ASSERT_TRUE(load && load->save);
    EXPECT_EQ(load->save->summary.name, "Kept");
    EXPECT_EQ(d->kept_bytes, bytes);
    // Handing over the save also closes the dialog: its root is no longer on the stack.
    EXPECT_TRUE(std::none_of(stack.dialogs.begin(), stack.dialogs.end(),
                             [&](const auto& open) { return open.root == d->root; }));
}

// The two names differ only in the case of the extension, which needs a file system that tells
// them apart. Both are listed, and x.SAV is deleted first: it is the older one at index 1, so a
// deletion that rebuilt the name as "x.sav" would hit the wrong file.
TEST_F(SaveDialogFixture, DeletingRemovesOnlyTheListedFileEvenBesideAnotherCase) {
    put("x.sav", save_bytes("lower"), 200);
    put("x.SAV", save_bytes("upper"), 100);
    for (const char* gone : {"x.SAV", "x.sav"}) {
        auto d = open(true);
        ASSERT_TRUE(d);
        settle(*d);
        const auto it = std::find_if(d->listed.begin(), d->listed.end(),
                                     [&](const DialogRow& r) { return r.file_name == gone; });
        ASSERT_NE(it, d->listed.end()) << gone;
        // The position in the list becomes the selection, which is what delete_selected_save works
        // from.
        d->selected = static_cast<std::int32_t>(it - d->listed.begin());
        // The file is gone as soon as this returns, without waiting for the phase that the dialog
        // then shows.
        delete_selected_save(*d);
        EXPECT_FALSE(fs::exists(folder / gone)) << gone;
        settle(*d);
        for (const DialogRow& r : d->listed) EXPECT_NE(r.file_name, gone);
        // Takes this dialog off the stack before the next pass opens another one.
        close_save_dialog(*d, ui, stack);
    }
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SaveDialogFixture, DeletingTheLastSaveLeavesNothingSelected) {
    put("Only.sav", save_bytes("Only"), 100);
    auto d = open(true);
    ASSERT_TRUE(d);
    settle(*d);
    ASSERT_EQ(d->selected, 0);
    delete_selected_save(*d);
    // Deleting, then a listing pause of 0.75 s.
    EXPECT_EQ(d->phase, kSavePhaseDeleting);
    // One refresh moves the dialog from deleting to the waiting phase. The buttons stay off there,
    // so the old selection cannot be used before the folder is listed again.
    save_dialog_refresh(*d, ui, stack, 1.0f / 60);
    EXPECT_EQ(d->phase, kSavePhasePleaseWait);
    EXPECT_FALSE(enabled(d->buttonDelete));
    settle(*d);
    EXPECT_TRUE(d->listed.empty());
    // -1 means that no row is selected, which turns off both buttons that need one.
    EXPECT_EQ(d->selected, -1);
    EXPECT_FALSE(enabled(d->buttonLoad));
    EXPECT_FALSE(enabled(d->buttonDelete));
}

TEST_F(SaveDialogFixture, SavingOverAListedFileNamesThatFile) {
    put("x.SAV", save_bytes("upper"), 100);
    auto d = open(false);
    ASSERT_TRUE(d);
    settle(*d);
    ASSERT_EQ(shown(d->listed), (std::vector<std::string>{"(new)", "x.SAV/2"}));
    // Index 0 is the new-save row, so the listed file is at 1.
    d->selected = 1;
    const SaveDialogOutcome out = save_selected_slot(*d, ui);
    const auto* save = std::get_if<save_outcome::Save>(&out);
    ASSERT_TRUE(save);
    EXPECT_EQ(save->name, "x");
    // The exact file name goes along with the name "x". A caller that built the path from the name
    // alone would create x.sav beside x.SAV instead of replacing it.
    EXPECT_EQ(save->file_name, "x.SAV");
}

TEST_F(SaveDialogFixture, NewSaveNamesAvoidListedSavesAndFilesMadeSince) {
    put("Save0.sav", save_bytes("a"), 100);
    put("Save2.sav", save_bytes("b"), 100);
    auto d = open(false);
    ASSERT_TRUE(d);
    settle(*d);
    // The number counts up from 0 and takes the first gap: 0 is used, 1 is free, although 2 is
    // used as well.
    EXPECT_EQ(new_save_name(*d), "Save1");
    // Made after the list was read, in another letter case: never replaced.
    put("SAVE1.Sav", save_bytes("c"), 100);
    // The list still lacks the new file, so the folder itself is checked too, ignoring letter
    // case. 1 and 2 are now taken, which leaves 3.
    EXPECT_EQ(new_save_name(*d), "Save3");
    d->selected = 0;  // the new-save row
    const SaveDialogOutcome out = save_selected_slot(*d, ui);
    ASSERT_TRUE(std::holds_alternative<save_outcome::Save>(out));
    EXPECT_EQ(std::get<save_outcome::Save>(out).name, "Save3");
    // No file name means that the save goes to a new file rather than over a listed one.
    EXPECT_FALSE(std::get<save_outcome::Save>(out).file_name);
}

// The test plays the caller that writes the file: it takes the Save outcome, lets time pass, then
// reports the result. An empty error means success and closes the dialog; an error text brings the
// list back.
TEST_F(SaveDialogFixture, TheDialogWaitsForTheWriteAndClosesOnlyAfterSuccess) {
    put("Keep.sav", save_bytes("Keep"), 100);
    const struct {
        std::optional<std::string> error;
        bool closes;
    } cases[] = {{std::nullopt, true}, {std::string("/x/Save/Save0.sav: No space left on device"), false}};
    for (const auto& c : cases) {
        auto d = open(false);
        ASSERT_TRUE(d);
        settle(*d);
        d->selected = 0;
        // Copied before saving, to compare with the list after the failure.
        const std::vector<DialogRow> before = d->listed;
        ASSERT_TRUE(std::holds_alternative<save_outcome::Save>(save_selected_slot(*d, ui)));
        // However long the write takes, the dialog keeps saying it saves.
        for (int i = 0; i < 600; ++i)
            ASSERT_TRUE(std::holds_alternative<save_outcome::Nothing>(save_dialog_refresh(*d, ui, stack, 1.0f / 60)));
        // The 600 updates above are ten seconds. Time alone does not end this phase; only the
        // reported result does, and until then cancelling is off.
        EXPECT_FALSE(hidden(d->textSaving));
        EXPECT_FALSE(enabled(d->buttonCancel));
        LogCapture log(kSaveDialogLog);
        save_dialog_save_result(*d, ui, c.error);
        // The higher limit of 400 updates allows about 6.7 seconds for the dialog to finish after
        // the result.
        const SaveDialogOutcome out = settle(*d, 400);
        EXPECT_EQ(std::holds_alternative<save_outcome::Closed>(out), c.closes);
        if (c.closes) continue;
        // The failure was shown and logged, and the list is back unchanged.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].text, "save: " + *c.error);
        EXPECT_EQ(text(d->textSaving), "Save failed: " + *c.error);
        EXPECT_EQ(shown(d->listed), shown(before));
        EXPECT_TRUE(enabled(d->buttonSave));
        EXPECT_EQ(ui::control_as<ui::PageControl>(ui.nodes[*d->mainPage])->current, 1u);
        EXPECT_TRUE(fs::exists(folder / "Keep.sav"));
        // The next save shows the dialog's own saving text again.
        ASSERT_TRUE(std::holds_alternative<save_outcome::Save>(save_selected_slot(*d, ui)));
        EXPECT_NE(text(d->textSaving), "Save failed: " + *c.error);
    }
}

// A folder that cannot be listed counts as an empty one, not as an error. In save mode the
// new-save row is still offered, so a first save remains possible.
TEST_F(SaveDialogFixture, NoSaveFolderGivesAnEmptyList) {
    fs::remove_all(folder);
    EXPECT_TRUE(list_save_files().empty());
    // A file where the folder should be cannot be listed either.
    std::ofstream(folder) << "not a folder";
    EXPECT_TRUE(list_save_files().empty());
    EXPECT_EQ(shown(list_dialog_rows(true)), std::vector<std::string>{"(new)"});
}

}  // namespace
}  // namespace save_dialog_testing
}  // namespace hm::app
