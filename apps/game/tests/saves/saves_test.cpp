/*
 * Checks how saved towns are named, written, listed and deleted, and when the autosave timer asks
 * for a save. The save tests point the user folder at a temporary directory through the
 * environment, then compare the returned paths, the files on disk and the captured log lines. The
 * environment has to be set before the store is called, because that is where its folder comes
 * from. The autosave tests open the indicator on a fake dialog and step its timer at sixty updates
 * a second; the fake records what is hidden or turned, so no real interface is needed.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "../platform/test_support.hpp"
#include "hm/app/saves/autosave.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/formats/save/container.hpp"

namespace hm::app {
namespace {

using testing::LogCapture;
using testing::LogLine;
using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono;

// The logger that the tests capture. Deleting and listing return no error to their caller, so
// their failures can be checked only through its lines.
constexpr std::string_view kStoreLog = "hollenmark::saves::save_store::native";

// A saved-town file whose summary carries the name.
std::string save_bytes(const std::string& town) {
    formats::SaveSummary summary;
    summary.name = town;
    // The state is just four bytes, as the listing reads only the summary. A failure aborts
    // because the function returns a string and cannot use the ASSERT macros.
    const std::uint8_t state[] = {1, 2, 3, 4};
    auto bytes = formats::save_write_container(summary, state);
    if (!bytes) std::abort();
    return std::string(bytes->begin(), bytes->end());
}

// What the summary reader says of bytes that are not a saved town.
std::string summary_error(std::string_view bytes) {
    // The wanted log text is taken from the summary reader itself, so the listing test checks that
    // the reader's message is passed on without fixing its wording.
    auto r = formats::save_read_summary(testing::bytes_of(bytes));
    return r ? "(no error)" : r.error().to_string();
}

std::string path_text(const std::expected<fs::path, std::string>& p) { return p ? p->string() : "error: " + p.error(); }

TEST(SavePaths, FromTheUserFolder) {
    TempDir tmp;
    const std::string user = tmp.path().string();
    {
        ScopedEnv env({{"HOLLENMARK_USER_DIR", user}});
        EXPECT_EQ(save_dir(), tmp.path() / "Save");
        EXPECT_EQ(path_text(save_file_path("Town")), user + "/Save/Town.sav");
        // The extension is appended and does not replace what follows the last dot. Thus "a.b"
        // gives "a.b.sav", and a name that ends in two dots gives three dots before "sav".
        EXPECT_EQ(path_text(save_file_path("a.b")), user + "/Save/a.b.sav");
        EXPECT_EQ(path_text(save_file_path("Harbour Town ..")), user + "/Save/Harbour Town ...sav");
        EXPECT_EQ(path_text(save_file_path("Ålborg")), user + "/Save/Ålborg.sav");
    }
    {
        // With only HOME set, the folder lies under Documents. The block above has ended by then,
        // so its variable no longer takes precedence.
        ScopedEnv env({{"HOME", user}});
        EXPECT_EQ(path_text(save_file_path("Town")), user + "/Documents/Tarrowin/Save/Town.sav");
    }
    // Two ways to have no folder: the user variable is set but empty, which does not fall back to
    // HOME, or neither variable is set. Reading and writing then return an error, the list is
    // empty, and deleting does nothing and logs nothing.
    for (const auto& vars : {std::vector<ScopedEnv::Var>{{"HOLLENMARK_USER_DIR", ""}, {"HOME", user}},
                             std::vector<ScopedEnv::Var>{}}) {
        ScopedEnv env(vars);
        EXPECT_FALSE(save_dir());
        EXPECT_EQ(path_text(save_file_path("Town")), "error: no save folder");
        EXPECT_EQ(read_save_file("Town").error(), "no save folder");
        EXPECT_EQ(write_save_file("Town", testing::bytes_of("x")).error(), "no save folder");
        EXPECT_TRUE(list_saves().empty());
        LogCapture log(kStoreLog);
        delete_save("Town");
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(SavePaths, NamesThatWouldLeaveTheSaveFolderAreRefused) {
    TempDir tmp;
    // The user folder is a level below the temporary directory on purpose. From user/Save, the
    // name "../../victim" would lead exactly to the file outside.
    ScopedEnv env({{"HOLLENMARK_USER_DIR", (tmp.path() / "user").string()}});
    const fs::path outside = tmp.path() / "victim.sav";
    testing::write_text(outside, "precious");
    // Both kinds of slash count as separators, so the rule does not depend on the platform. The
    // absolute path is the outside file's own with the four characters ".sav" cut off. The NUL
    // case needs its explicit length of 3, or the string would end at "x". Control characters are
    // shown as \x00 or \x0a, which keeps the message on one line.
    const std::pair<std::string, std::string> cases[] = {
        {"", "invalid save name \"\": it is empty"},
        {".", "invalid save name \".\": it names a folder"},
        {"..", "invalid save name \"..\": it names a folder"},
        {"../victim", "invalid save name \"../victim\": it holds a path separator"},
        {"../../victim", "invalid save name \"../../victim\": it holds a path separator"},
        {outside.string().substr(0, outside.string().size() - 4),
         "invalid save name \"" + (tmp.path() / "victim").string() + "\": it holds a path separator"},
        {"a/b", "invalid save name \"a/b\": it holds a path separator"},
        {"..\\victim", "invalid save name \"..\\victim\": it holds a path separator"},
        {std::string("x\0y", 3), "invalid save name \"x\\x00y\": it holds a NUL character"},
        {"a\nb/c", "invalid save name \"a\\x0ab/c\": it holds a path separator"},
    };
    // Path, read, write and delete must all refuse a name with the same message. Delete has no
    // return value, so its message is looked for in the log, at error level.
    for (const auto& [name, message] : cases) {
        EXPECT_EQ(path_text(save_file_path(name)), "error: " + message);
        EXPECT_EQ(read_save_file(name).error(), message);
        EXPECT_EQ(write_save_file(name, testing::bytes_of("overwritten")).error(), message);
        LogCapture log(kStoreLog);
        delete_save(name);
        EXPECT_EQ(log.lines(), (std::vector<LogLine>{{spdlog::level::err, message}}));
    }
    EXPECT_EQ(testing::read_text(outside), "precious");
    // The user folder itself is absent, so a refused write does not even create the directories.
    EXPECT_EQ(testing::folder_names(tmp.path()), (std::vector<std::string>{"victim.sav"}));
}

TEST(SaveFiles, WriteReadReplaceAndDelete) {
    TempDir tmp;
    ScopedEnv env({{"HOLLENMARK_USER_DIR", (tmp.path() / "user").string()}});
    const fs::path file = tmp.path() / "user" / "Save" / "Town.sav";

    ASSERT_TRUE(write_save_file("Town", testing::bytes_of("first version, longer")));
    // The second text is shorter than the first. If the old bytes were overwritten in place, the
    // end of "first version, longer" would still follow "second".
    ASSERT_TRUE(write_save_file("Town", testing::bytes_of("second")));
    auto bytes = read_save_file("Town");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "second");
    // Town.sav has to be alone in the folder, so a write may leave no helper file behind.
    EXPECT_EQ(testing::folder_names(file.parent_path()), std::vector<std::string>{"Town.sav"});

    // A write that fails part way leaves the previous save whole.
    {
        const std::string big(8192, 'x');
        std::expected<void, std::string> r;
        {
            // The limit of 1024 bytes makes a write of 8192 fail after it has started. It covers
            // only the inner block, so the checks that follow run without it; the result is
            // declared outside to outlive it.
            testing::FileSizeLimit limit(1024);
            r = write_save_file("Town", testing::bytes_of(big));
        }
        EXPECT_EQ(r.error(), file.string() + ": File too large");
        EXPECT_EQ(testing::read_text(file), "second");
        EXPECT_EQ(testing::folder_names(file.parent_path()), std::vector<std::string>{"Town.sav"});
    }

    LogCapture log(kStoreLog);
    delete_save("Town");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(log.lines().empty());
    // Deleting a save that is already gone is logged as an error with the system's message, while
    // the successful delete before it logs nothing.
    delete_save("Town");
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{spdlog::level::err, file.string() + ": No such file or directory"}}));
    EXPECT_EQ(read_save_file("Town").error(), file.string() + ": No such file or directory");
}

TEST(SaveList, ListsSaveFilesWithTheirSummaries) {
    TempDir tmp;
    ScopedEnv env({{"HOLLENMARK_USER_DIR", tmp.path().string()}});
    const fs::path dir = tmp.path() / "Save";
    // The extension is matched without regard to case, and only the last one counts, so "Town.SAV"
    // is a save and "Town.sav.bak" is not. A file named just ".sav" and a name that is not UTF-8
    // are left out although their content is valid. Empty and broken files are still listed, only
    // without a summary.
    const std::map<std::string, std::string> files = {
        {"Town.SAV", save_bytes("upper-case extension")},
        {"a.b.sav", save_bytes("two dots")},
        {"Empty.sav", ""},
        {"Broken.sav", "not a save"},
        {"Old.sav", save_bytes("from 1960")},
        {"Town.sav.bak", save_bytes("backup")},
        {"Town.savx", save_bytes("other")},
        {".sav", save_bytes("no name")},
        {"\xff\xfe.sav", save_bytes("not UTF-8")},
    };
    for (const auto& [name, text] : files) testing::write_text(dir / name, text);
    // Only regular files are saves: a folder, a FIFO (which would block the
    // read) and a link to an endless device are left out; a link to a save is
    // listed.
    fs::create_directory(dir / "Folder.sav");
    ASSERT_EQ(::mkfifo((dir / "Fifo.sav").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "Zero.sav");
    fs::create_symlink(dir / "a.b.sav", dir / "Linked.sav");
    // A time before 1970 is negative on the system clock. The listing is expected to give the
    // epoch itself for it, as checked below for entry 3.
    fs::last_write_time(dir / "Old.sav", file_clock::from_sys(sys_seconds{sys_days{1960y / January / 1}}));
    const auto recent = file_clock::from_sys(sys_seconds{sys_days{2024y / March / 5} + 12h});
    fs::last_write_time(dir / "Town.SAV", recent);

    LogCapture log(kStoreLog);
    auto list = list_saves();
    // A folder is read in no fixed order, so the list is sorted by name before it is compared.
    // Capitals sort before small letters, which puts "a.b" last.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

    struct Expected {
        std::string name;
        std::optional<std::string> summary;
    };
    const std::vector<Expected> expected = {
        {"Broken", std::nullopt}, {"Empty", std::nullopt},          {"Linked", "two dots"},
        {"Old", "from 1960"},     {"Town", "upper-case extension"}, {"a.b", "two dots"},
    };
    // The sizes have to agree before the loop and the fixed indexes 3 and 4 below touch the
    // entries.
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, expected[i].name);
        const auto town = list[i].summary ? std::optional(list[i].summary->name) : std::nullopt;
        EXPECT_EQ(town, expected[i].summary) << list[i].name;
    }
    EXPECT_EQ(list[3].modified, system_clock::time_point{});
    EXPECT_EQ(list[4].modified, time_point_cast<system_clock::duration>(file_clock::to_sys(recent)));

    std::vector<LogLine> warnings = log.lines();
    std::sort(warnings.begin(), warnings.end(), [](const auto& a, const auto& b) { return a.text < b.text; });
    // Exactly two warnings are expected, so the entries that are left out, such as the folder, the
    // FIFO and the device link, must be skipped without a word.
    EXPECT_EQ(warnings, (std::vector<LogLine>{
                            {spdlog::level::warn, (dir / "Broken.sav").string() + ": " + summary_error("not a save")},
                            {spdlog::level::warn, (dir / "Empty.sav").string() + ": " + summary_error("")},
                        }));
    // Loading such a file by its name is refused instead of blocking.
    EXPECT_EQ(read_save_file("Fifo").error(), (dir / "Fifo.sav").string() + ": not a regular file");
    EXPECT_EQ(read_save_file("Zero").error(), (dir / "Zero.sav").string() + ": not a regular file");
}

TEST(SaveList, ListingErrorIsDroppedSilently) {
    LogCapture log(kStoreLog);
    // Stands for a folder entry that could not be read. It is built by hand, since such a failure
    // is hard to bring about on a real disk.
    const SaveFolderEntry failed = std::unexpected(std::make_error_code(std::errc::permission_denied));
    EXPECT_FALSE(read_save_summary(failed));
    EXPECT_TRUE(log.lines().empty());
}

// ---------------------------------------------------------------- autosave

TEST(Autosave, IntervalTable) {
    // Settings 0 to 7 stand for 1, 5, 10, 15, 20, 30, 45 and 60 minutes, given in seconds. Setting
    // 8 and negative values mean off, with an interval of 0; the lowest 32-bit number is there to
    // show that no negative value is used as an index.
    const std::pair<std::int32_t, AutosaveInterval> cases[] = {
        {0, {true, 60.0f}},   {1, {true, 300.0f}},   {2, {true, 600.0f}},  {3, {true, 900.0f}},
        {4, {true, 1200.0f}}, {5, {true, 1800.0f}}, {6, {true, 2700.0f}}, {7, {true, 3600.0f}},
        {8, {false, 0.0f}},   {-1, {false, 0.0f}},  {std::numeric_limits<std::int32_t>::min(), {false, 0.0f}},
    };
    for (const auto& [setting, expected] : cases) EXPECT_EQ(autosave_interval(setting), expected) << setting;
}

// A dialog of named nodes under root 1 that records what is done to them.
struct FakeDialog {
    // Set to false, this makes the opening function return nothing, as for a dialog that cannot be
    // loaded.
    bool opens = true;
    std::map<std::string, DialogNodeId> nodes;
    std::vector<std::string> opened;
    // A node appears in these maps only after a call for it. Comparing a whole map therefore also
    // shows that no other node was touched.
    std::map<DialogNodeId, bool> hidden;
    std::map<DialogNodeId, float> rotation;

    AutosaveDialogOps ops() {
        // The functions are matched by position: open, find, hide, rotate. They hold a pointer to
        // this object, so it must outlive and stay in place for as long as they are used.
        return {
            [this](std::string_view res) -> std::optional<DialogNodeId> {
                opened.emplace_back(res);
                if (!opens) return std::nullopt;
                return 1;
            },
            [this](DialogNodeId root, std::string_view name) -> std::optional<DialogNodeId> {
                auto it = nodes.find(std::string(name));
                // A lookup under any root but 1 fails, so the code under test has to pass on the
                // id that opening returned.
                if (root != 1 || it == nodes.end()) return std::nullopt;
                return it->second;
            },
            [this](DialogNodeId node, bool h) { hidden[node] = h; },
            [this](DialogNodeId node, float deg) { rotation[node] = deg; },
        };
    }
};

TEST(Autosave, OpenHidesBothImagesAndStartsTheTimer) {
    FakeDialog d;
    d.nodes = {{"savingImage", 7}, {"animatedImage", 9}};
    // Setting 1 is five minutes, so both the interval and the remaining time start at 300 seconds.
    // Only the saving image gets a rotation; the animated image is hidden but not turned.
    const auto ind = open_autosave_dialog(d.ops(), 1);
    ASSERT_TRUE(ind);
    EXPECT_EQ(d.opened, std::vector<std::string>{"Dialog/AutoSave.rsc:resource"});
    EXPECT_EQ(ind->saving_image, 7u);
    EXPECT_EQ(ind->animated_image, 9u);
    EXPECT_TRUE(ind->enabled);
    EXPECT_EQ(ind->interval, 300.0f);
    EXPECT_EQ(ind->remaining, 300.0f);
    EXPECT_EQ(ind->angle, 0.0f);
    EXPECT_EQ(ind->shown_for, 0.0f);
    EXPECT_EQ(ind->interval_index, 1u);
    EXPECT_EQ(d.hidden, (std::map<DialogNodeId, bool>{{7, true}, {9, true}}));
    EXPECT_EQ(d.rotation, (std::map<DialogNodeId, float>{{7, 0.0f}}));
}

TEST(Autosave, MissingControlOrDialog) {
    FakeDialog partial;
    partial.nodes = {{"savingImage", 7}};
    // Opening succeeds with one image missing: its id is empty and the other image is still
    // hidden. The setting -1 turns the timer off and is stored as an unsigned index, which makes
    // it 0xFFFFFFFF.
    const auto ind = open_autosave_dialog(partial.ops(), -1);
    ASSERT_TRUE(ind);
    EXPECT_EQ(ind->animated_image, std::nullopt);
    EXPECT_FALSE(ind->enabled);
    EXPECT_EQ(ind->interval, 0.0f);
    EXPECT_EQ(ind->interval_index, 0xFFFFFFFFu);
    EXPECT_EQ(partial.hidden, (std::map<DialogNodeId, bool>{{7, true}}));

    FakeDialog broken;
    broken.opens = false;
    EXPECT_FALSE(open_autosave_dialog(broken.ops(), 1));
}

// A timer opened on the fake dialog with both images, at the setting.
struct TickRig {
    FakeDialog dialog;
    AutosaveTimer timer;
    explicit TickRig(std::int32_t setting) {
        dialog.nodes = {{"savingImage", 7}, {"animatedImage", 9}};
        // The fake opens by default, so the result holds a value here. The dialog is declared
        // before the timer and filled first, since opening looks up both nodes.
        timer = *open_autosave_dialog(dialog.ops(), setting);
    }
    AutosaveNodeOps ops() {
        return {[this](DialogNodeId n, bool h) { dialog.hidden[n] = h; },
                [this](DialogNodeId n, float d) { dialog.rotation[n] = d; }};
    }
    bool tick(std::int32_t setting, bool allowed = true, bool notice = false) {
        // Each step is a sixtieth of a second. The setting is passed on every call because the
        // timer compares it with the one it has stored.
        return autosave_tick(timer, ops(), 1.0f / 60.0f, setting, allowed, notice);
    }
    // Ticks until one is due; the number of the tick that was (0: none within `limit`).
    std::uint64_t ticks_to_due(std::int32_t setting, std::uint64_t limit, bool allowed = true) {
        // Counting starts at 1 on each call, but the timer keeps its state, so a second call
        // measures the time to the next autosave.
        for (std::uint64_t i = 1; i <= limit; ++i)
            if (tick(setting, allowed)) return i;
        return 0;
    }
};

TEST(AutosaveTick, TheFirstAutosaveOfTheOneMinuteIntervalIsTheUpdate3601) {
    TickRig rig(0);
    // Sixty seconds are 3600 steps of 1/60, and the save falls due one step after that. The exact
    // number is fixed here because the float sum and the comparison with zero decide it.
    EXPECT_EQ(rig.ticks_to_due(0, 10'000), 3601u);
    EXPECT_EQ(rig.dialog.hidden, (std::map<DialogNodeId, bool>{{7, false}, {9, false}}));
    // The next one about a minute later.
    const std::uint64_t next = rig.ticks_to_due(0, 10'000);
    // The second round is allowed a step either way, as single-precision rounding may shift it.
    EXPECT_GE(next, 3599u);
    EXPECT_LE(next, 3601u);
}

TEST(AutosaveTick, AChangedSettingRestartsTheCountdown) {
    struct Case {
        std::int32_t from, to;
        bool enabled;
        float remaining;
    };
    // The -1 in the row for setting 8 is only a filler: the remaining time is compared just for
    // rows that leave the timer on.
    const Case cases[] = {{1, 0, true, 60.0f}, {2, 8, false, -1.0f}, {7, 2, true, 600.0f}};
    for (const Case& c : cases) {
        TickRig rig(c.from);
        // Ten seconds pass first, so a countdown that merely went on would be told apart from one
        // that started anew.
        for (int i = 0; i < 600; ++i) rig.tick(c.from);
        rig.tick(c.to);
        EXPECT_EQ(rig.timer.enabled, c.enabled) << c.to;
        EXPECT_EQ(rig.timer.interval_index, static_cast<std::uint32_t>(c.to));
        if (c.enabled) {
            // The step that notices the change also counts, so from the full new interval one
            // sixtieth is already gone.
            EXPECT_EQ(rig.timer.remaining, c.remaining - 1.0f / 60.0f) << c.to;
        }
    }
    // Off, then 2: a fresh ten minutes.
    TickRig rig(0);
    rig.tick(8);
    // The 5000 steps are more than the 3601 that setting 0 would need, so the silence shows that
    // the timer is really off.
    EXPECT_EQ(rig.ticks_to_due(8, 5000), 0u);
    rig.tick(2);
    EXPECT_EQ(rig.timer.remaining, 600.0f - 1.0f / 60.0f);
}

TEST(AutosaveTick, ASkippedAutosaveWaitsAWholeIntervalAndTheIndicatorStaysHidden) {
    TickRig rig(0);
    // The due step is the 3601st, and with saving not allowed it reports nothing. The countdown
    // still starts again, as the remaining time above 59.9 shows, so the save is not made up as
    // soon as it is allowed.
    EXPECT_EQ(rig.ticks_to_due(0, 3601, false), 0u);  // the pause menu was open
    EXPECT_EQ(rig.dialog.hidden, (std::map<DialogNodeId, bool>{{7, true}, {9, true}}));
    EXPECT_GT(rig.timer.remaining, 59.9f);
    EXPECT_GE(rig.ticks_to_due(0, 10'000), 3599u);
}

TEST(AutosaveTick, TheIndicatorShowsForASecondWhileTheSpinnerTurns90Degrees) {
    TickRig rig(0);
    ASSERT_EQ(rig.ticks_to_due(0, 10'000), 3601u);
    // The angle is noted at the due step, since the spinner need not start from zero.
    const float angle = rig.timer.angle;
    for (int i = 0; i < 59; ++i) rig.tick(0);
    EXPECT_FALSE(rig.dialog.hidden[7]);
    rig.tick(0);
    float turned = rig.timer.angle - angle;
    // The angle wraps at 360, so the difference can be negative: from 300 to 30 gives -270, and
    // adding 360 yields the true 90.
    if (turned < 0) turned += 360.0f;
    EXPECT_NEAR(turned, 90.0f, 0.01f);
    // Sixty updates of 1/60 s in single precision may leave a hair of the second.
    if (!rig.dialog.hidden[7]) rig.tick(0);
    EXPECT_TRUE(rig.dialog.hidden[7]);
    EXPECT_TRUE(rig.dialog.hidden[9]);
    // The angle handed to the saving image must be the timer's current one, not that of an earlier
    // step.
    EXPECT_EQ(rig.dialog.rotation[7], rig.timer.angle);
}

TEST(AutosaveTick, TheSavingNoticeShowsTheIndicatorAndStartsNoAutosave) {
    TickRig rig(0);
    bool due = false;
    // The 3700 steps go past the 3601st, where a save would be due without the notice. The
    // indicator is visible at the end all the same, so the notice alone shows it.
    for (int i = 0; i < 3700; ++i) due = due || rig.tick(0, true, true);
    EXPECT_FALSE(due);
    EXPECT_EQ(rig.dialog.hidden, (std::map<DialogNodeId, bool>{{7, false}, {9, false}}));
    // A broken frame time does not hang the spinner.
    autosave_tick(rig.timer, rig.ops(), std::numeric_limits<float>::infinity(), 0, true, false);
    // With an infinite step the angle must stay a finite number; otherwise each later rotation
    // would be computed from infinity or NaN.
    EXPECT_TRUE(std::isfinite(rig.timer.angle));
}

}  // namespace
}  // namespace hm::app
