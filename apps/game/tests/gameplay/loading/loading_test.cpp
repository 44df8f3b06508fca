// Loading a saved game: the four outcomes of the save/load dialog, the
// loading dialogs drawn from the application's generator, the warning about
// mods that are not loaded, and the mods check before a file is read.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "../../platform/test_support.hpp"
#include "../game_support.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/app/saves/save_store.hpp"
#include "hm/app/ui/pause_menu/pause_menu.hpp"
#include "hm/core/random.hpp"
#include "hm/session/recording.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app::loading_tests {
namespace {

using namespace game_support;
using formats::SaveSummaryEntry;
using testing::TempDir;

// Writes a fresh demo game to bytes and parses them back, so tests hold what a load from disk
// would give them. The entries become the mods and hooks the save lists. The title "Demo" is the
// name the log checks further down look for.
SharedSave demo_save(AppContext& app, std::vector<SaveSummaryEntry> entries = {}) {
    auto screen = demo_game(app);
    auto bytes = save_game(*screen, *app.resources, {}, entries, "Demo", std::nullopt);
    EXPECT_TRUE(bytes);
    auto file = sim::parse_save_file(*bytes);
    EXPECT_TRUE(file) << file.error().to_string();
    return std::make_shared<const sim::SaveFile>(std::move(*file));
}

// Gives nullptr both when the transition is no switch and when the next loop is of another type,
// so one null check in the caller covers both. The pointer is borrowed from t.next and is valid
// only while the transition lives.
const DialogLoaderLoop* loader_of(const Transition& t) {
    if (t.kind != Transition::Kind::Switch) return nullptr;
    return dynamic_cast<const DialogLoaderLoop*>(t.next.get());
}

TEST(LoadGame, NothingClosedAndSaveStayOnTheScreen) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    screen->save_dialog = SaveLoadDialog{};
    // Nothing.
    EXPECT_EQ(load_game(*screen, ctx, save_outcome::Nothing{}).kind, Transition::Kind::Stay);
    EXPECT_TRUE(screen->save_dialog);
    EXPECT_FALSE(screen->save_request);
    // Save(name) replaces a waiting request and its snapshot.
    screen->save_request = SaveRequest{SaveToStore{"Auto"}, "Autosave", std::vector<std::uint8_t>{1}};
    EXPECT_EQ(load_game(*screen, ctx, save_outcome::Save{"Save3"}).kind, Transition::Kind::Stay);
    ASSERT_TRUE(screen->save_request);
    EXPECT_EQ(screen->save_request->target, SaveTarget{SaveToStore{"Save3"}});
    EXPECT_FALSE(screen->save_request->title);
    EXPECT_FALSE(screen->save_request->snapshot);
    // The new request came without a snapshot, so the screen must ask for one again. The byte held
    // by the replaced "Auto" request must not end up under the new name.
    EXPECT_TRUE(screen->wants_snapshot());
    EXPECT_TRUE(screen->save_dialog);
    // Closed.
    EXPECT_EQ(load_game(*screen, ctx, save_outcome::Closed{}).kind, Transition::Kind::Stay);
    EXPECT_FALSE(screen->save_dialog);
}

TEST(LoadGame, ALoadClosesThePauseMenuUnmutesAndSwitchesBehindALoadingDialog) {
    AppContext app = demo_context();
    const SharedSave save = demo_save(app);
    auto screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    screen->dialog_stack = new_dialog_state(app.ui);
    screen->pause_menu = open_pause_menu(app.ui, *screen->dialog_stack, app.audio, false, 0);
    ASSERT_TRUE(screen->pause_menu);
    // Proves that a channel is muted before the load. Without this, the unmuted check after the
    // load could pass on a scene that was never muted.
    ASSERT_TRUE(app.audio.scene.muted[2]);
    screen->save_dialog = SaveLoadDialog{};
    // Seeded after both demo games are built, so nothing they may have drawn can shift the number
    // that picks the dialog.
    app.rng = core::rand_seed(42);
    const core::Mt19937 town_rng = screen->sim.rng;

    testkit::LogCapture log(kSavingLog);
    Transition t = load_game(*screen, ctx, save_outcome::Load{save});
    const DialogLoaderLoop* loader = loader_of(t);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->name(), "DialogLoaderLoop");
    // The first number below 12 drawn from seed 42 is 6, hence gameLoad6.
    EXPECT_EQ(loader->resource(), "Dialog/Loading.rsc:gameLoad6");
    EXPECT_NE(log.text().find("info loading Demo"), std::string::npos) << log.text();
    EXPECT_FALSE(screen->save_dialog);
    EXPECT_FALSE(screen->pause_menu);
    EXPECT_TRUE(screen->dialog_stack->dialogs.empty());
    for (std::size_t c = 2; c <= 4; ++c) EXPECT_FALSE(app.audio.scene.muted[c]) << c;
    // One draw of the application's generator; the town's is untouched.
    core::Mt19937 want = core::rand_seed(42);
    (void)core::rand_below(want, 12);
    // Compares the whole generator state rather than the drawn number, so a second, unused draw in
    // load_game would also fail here.
    EXPECT_EQ(app.rng, want);
    EXPECT_EQ(screen->sim.rng, town_rng);
}

TEST(LoadGame, TheTwelveLoadingDialogsComeFromTheApplicationsGenerator) {
    AppContext app = demo_context();
    const SharedSave save = demo_save(app);
    LoopContext ctx = loop_context(app);
    app.rng = core::rand_seed(42);
    // A twin of app.rng with the same seed. It is advanced by one draw per load, so it predicts
    // each dialog number as long as load_game also draws exactly once.
    core::Mt19937 want = core::rand_seed(42);
    std::set<std::string> seen;
    // Stops as soon as all twelve names have turned up. The limit of 200 ends the loop if some
    // number is never drawn, and the size check below then fails.
    for (int i = 0; i < 200 && seen.size() < 12; ++i) {
        GameScreen screen;
        Transition t = load_game(screen, ctx, save_outcome::Load{save});
        const DialogLoaderLoop* loader = loader_of(t);
        ASSERT_NE(loader, nullptr);
        EXPECT_EQ(loader->resource(), fmt::format("Dialog/Loading.rsc:gameLoad{}", core::rand_below(want, 12)));
        seen.insert(loader->resource());
    }
    EXPECT_EQ(seen.size(), 12u);
    // The set sorts by text, so gameLoad0 comes first, with gameLoad10 and gameLoad11 right after
    // gameLoad1. Twelve different names starting at 0 mean the numbers run from 0 to 11.
    EXPECT_EQ(*seen.begin(), "Dialog/Loading.rsc:gameLoad0");
}

// The name is the bare package name, without folder or extension: "Rivers" here is what a save
// lists as "WinData\\Rivers.pkm". The tests match on that name, then on the check and version
// values.
mods::ModPackage package(std::string name, std::uint32_t check, std::uint32_t version, bool enabled = true) {
    mods::ModPackage m;
    m.name = std::move(name);
    m.title = m.name + " title";
    m.content_id = check;
    m.mod_version = version;
    m.game_version = 0x01000400;
    m.enabled = enabled;
    return m;
}

SaveSummaryEntry package_entry(std::string file, std::uint32_t check, std::uint32_t version,
                               std::uint32_t target = 0x01000400) {
    // A braced list is evaluated from left to right, so the title is built from file before file
    // is moved away; swapping the two would leave the title without its name. The inner triple is
    // check, target, version, which is not the order of the parameters.
    return SaveSummaryEntry{"Mod " + file, std::move(file), {check, target, version}};
}

TEST(CheckSaveMods, WarnsOnlyAboutWhatIsNotLoaded) {
    AppContext app = demo_context();
    const auto hook = SaveSummaryEntry{"Rule hook: x", "Hooks/x.wasm", {0xCBF43926u, 0, 0}};
    const auto other_hook = SaveSummaryEntry{"Rule hook: y", "Hooks/y.wasm", {0x1234u, 0, 0}};
    mods::ModList list;
    // "Off" is in the list but disabled. For this warning that counts as not loaded, although
    // load_selected_save, tested below, does not ask about such a package.
    list.mods = {package("Rivers", 7, 1), package("Off", 8, 1, false)};
    struct Case {
        const char* what;
        std::vector<SaveSummaryEntry> entries;
        std::vector<SaveSummaryEntry> installed_hooks;
        std::string warning;  // empty: none
    };
    // In the last case Gone is absent from the list and Rivers has check 9 against the listed 7,
    // so both are named. The hook in the same save is installed and stays out of the warning.
    const Case cases[] = {
        {"no mods", {}, {}, ""},
        {"a loaded package", {package_entry("WinData\\rivers.PKM", 7, 1)}, {}, ""},
        {"hooks only, not installed", {hook, other_hook}, {}, "[\"Rule hook: x\", \"Rule hook: y\"]"},
        {"hooks only, installed", {hook}, {hook}, ""},
        {"a hook listed without packages, another installed", {hook}, {other_hook}, "[\"Rule hook: x\"]"},
        {"a present but disabled package", {package_entry("WinData\\Off.pkm", 8, 1)}, {hook},
         "[\"Mod WinData\\Off.pkm\"]"},
        {"a missing and a changed package",
         {package_entry("WinData\\Gone.pkm", 1, 1), package_entry("WinData\\Rivers.pkm", 9, 1), hook},
         {hook},
         "[\"Mod WinData\\Gone.pkm\", \"Mod WinData\\Rivers.pkm\"]"},
    };
    for (const Case& c : cases) {
        const SharedSave save = demo_save(app, c.entries);
        testkit::LogCapture log(kGameplayLog);
        auto screen = check_save_mods(save, list, c.installed_hooks);
        // A screen comes back in every case: missing mods lead to a warning in the log, not to a
        // refused load.
        ASSERT_NE(screen, nullptr);
        // Shared pointers compare by address, so the screen must hold this very save and not a
        // copy of it.
        EXPECT_EQ(screen->loaded_save, save) << c.what;
        EXPECT_EQ(screen->start.town_name, sim::game_snapshot(save->state).town_name) << c.what;
        if (c.warning.empty()) {
            EXPECT_EQ(log.text().find("saved with mods"), std::string::npos) << c.what << ": " << log.text();
        } else {
            EXPECT_NE(log.text().find("warning Demo was saved with mods, which are not loaded: " + c.warning),
                      std::string::npos)
                << c.what << ": " << log.text();
        }
    }
}

TEST(CheckSaveMods, TheNewScreenRunsOnTheSavedCalendar) {
    AppContext app = demo_context();
    auto screen = demo_game(app);
    LoopContext ctx = loop_context(app);
    screen->speed_index = 3;
    // Sixty frames at 1/60 s give the town a second of running before it is saved, so a match
    // below says more than two untouched towns being equal.
    for (int i = 0; i < 60; ++i) (void)game_frame_update(*screen, ctx, 1.0f / 60.0f);
    auto bytes = save_game(*screen, *app.resources, {}, {}, std::nullopt, std::nullopt);
    ASSERT_TRUE(bytes);
    auto file = sim::parse_save_file(*bytes);
    ASSERT_TRUE(file);
    auto loaded = check_save_mods(std::make_shared<const sim::SaveFile>(std::move(*file)), app.mods, {});
    // Checked straight after check_save_mods, with no load_world or enter in between: the calendar
    // and the generator must already be in place on the new screen.
    EXPECT_EQ(loaded->sim.calendar, screen->sim.calendar);
    EXPECT_EQ(loaded->sim.rng, screen->sim.rng);
}

TEST(ModsMessages, ArgumentsAndVersionTextFillInOnePass) {
    const SaveSummaryEntry entry{"Name @1", "WinData\\A.pkm", {1, 0x010203FEu, 17}};
    const auto args = mods_message_args(entry);
    EXPECT_EQ(args[0], "Name @1");
    EXPECT_EQ(args[1], "WinData\\A.pkm");
    // The text joins the third number, 17, with the second as a version: 0x010203FE gives 1.2.3
    // from its upper three bytes, and the last byte FE adds the B. In the next check the last byte
    // is 00 and no letter follows.
    EXPECT_EQ(args[2], "17 (1.2.3B)");
    EXPECT_EQ(mods_message_args(SaveSummaryEntry{"n", "f", {0, 0x01000400, 2}})[2], "2 (1.0.4)");
    // A name that holds a placeholder is not filled again.
    EXPECT_EQ(fill_mods_message("@0 from @1 (@2)", args), "Name @1 from WinData\\A.pkm (17 (1.2.3B))");
    struct Case {
        std::uint8_t status;
        std::optional<std::string_view> key;
    };
    // Status 0 needs no message. Status 9 has no text of its own and falls back to modsMissing.
    const Case cases[] = {{0, std::nullopt},  {1, "modsMissing"},   {2, "modsOutOfDate"},
                          {3, "modsVersion"}, {4, "modsChanged"},   {9, "modsMissing"}};
    for (const Case& c : cases) EXPECT_EQ(mods_message_key(c.status), c.key) << int(c.status);
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    // Binary mode keeps the bytes as given on every platform. The stream closes when the function
    // returns, so the file is complete before a test reads it.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(LoadSelectedSave, EachMismatchAsksOnceInListOrderThenTheRowsOwnFileIsRead) {
    TempDir dir;
    const auto file = dir.path() / "x.SAV";
    // The two files hold different texts, so the bytes read at the end tell which of them was
    // opened.
    write_file(file, "upper");
    write_file(dir.path() / "x.sav", "lower");
    mods::ModList list;
    list.mods = {package("Rivers", 7, 1), package("Sky", 5, 2), package("Off", 8, 1, false)};
    const auto hook = SaveSummaryEntry{"Rule hook: gone", "Hooks/gone.wasm", {1, 0, 0}};
    struct Ask {
        std::size_t start;
        std::string key;
        // Index of the entry to go on from, one past the entry the question is about.
        std::size_t resume;
    };
    struct Case {
        const char* what;
        std::vector<SaveSummaryEntry> mods;
        std::vector<Ask> asks;  // in order; then the file is read
    };
    // In the last case A at index 0 is missing, so the resume index is 1. From there the hook at 1
    // is passed over, Rivers at 2 matches, and B at 3 is missing, giving resume 4. That equals the
    // list's size, so the next call reads the file. For the age check, 0x010003FF is the last
    // value below 0x01000400, which is 1.0.4.
    const Case cases[] = {
        {"no mods", {}, {}},
        {"hooks only, not installed", {hook, hook}, {}},
        {"letter case of the file name", {package_entry("WinData/rIVERS.pkm", 7, 1)}, {}},
        {"a disabled but present package", {package_entry("WinData\\Off.pkm", 8, 1)}, {}},
        {"made for 1.0.4", {package_entry("WinData\\Sky.pkm", 5, 2, 0x01000400)}, {}},
        {"made before 1.0.4", {package_entry("WinData\\Sky.pkm", 5, 2, 0x010003FF)}, {{0, "modsOutOfDate", 1}}},
        {"another version", {package_entry("WinData\\Sky.pkm", 5, 3)}, {{0, "modsVersion", 1}}},
        {"a changed package", {package_entry("WinData\\Sky.pkm", 6, 2)}, {{0, "modsChanged", 1}}},
        {"two missing packages",
         {package_entry("WinData\\A.pkm", 1, 1), hook, package_entry("WinData\\Rivers.pkm", 7, 1),
          package_entry("B.pkm", 1, 1)},
         {{0, "modsMissing", 1}, {1, "modsMissing", 4}}},
    };
    for (const Case& c : cases) {
        const SelectedSaveRow row{file, c.mods};
        std::size_t start = 0;
        for (const Ask& a : c.asks) {
            // Checks the table itself: each question must start where the one before it resumed.
            ASSERT_EQ(start, a.start) << c.what;
            const LoadStep step = load_selected_save(&row, list, start);
            const auto* ask = std::get_if<load_step::Ask>(&step);
            ASSERT_NE(ask, nullptr) << c.what;
            EXPECT_EQ(ask->key, a.key) << c.what;
            EXPECT_EQ(ask->resume, a.resume) << c.what;
            // The message must describe the entry just before the resume index. In the last case
            // the second question resumes at 4 and so takes its words from entry 3, B.pkm.
            EXPECT_EQ(ask->args, mods_message_args(c.mods[a.resume - 1])) << c.what;
            start = ask->resume;  // the player answers yes
        }
        // With every question answered, or none to ask, the same call now gives the read step.
        const LoadStep step = load_selected_save(&row, list, start);
        const auto* read = std::get_if<load_step::Read>(&step);
        ASSERT_NE(read, nullptr) << c.what;
        ASSERT_TRUE(read->bytes) << c.what << ": " << read->bytes.error();
        // The listed file itself, not the "x.sav" beside it.
        EXPECT_EQ(*read->bytes, bytes_of("upper")) << c.what;
    }
}

TEST(LoadSelectedSave, NoRowOrTheNewSaveRowDoesNothingAndAnUnreadableFileIsReported) {
    TempDir dir;
    mods::ModList list;
    EXPECT_TRUE(std::holds_alternative<load_step::Nothing>(load_selected_save(nullptr, list, 0)));
    // A row without a file is the one for a new save, so there is nothing to load.
    const SelectedSaveRow new_row{std::nullopt, {}};
    EXPECT_TRUE(std::holds_alternative<load_step::Nothing>(load_selected_save(&new_row, list, 0)));
    const SelectedSaveRow gone{dir.path() / "gone.sav", {}};
    const LoadStep step = load_selected_save(&gone, list, 0);
    const auto* read = std::get_if<load_step::Read>(&step);
    ASSERT_NE(read, nullptr);
    ASSERT_FALSE(read->bytes);
    // rfind with position 0 matches only at the very start, so this asks whether the error begins
    // with the path and a colon. The reason after it is left open.
    EXPECT_EQ(read->bytes.error().rfind((dir.path() / "gone.sav").string() + ": ", 0), 0u) << read->bytes.error();
    // A folder named like a save is refused, not read.
    std::filesystem::create_directory(dir.path() / "folder.sav");
    const SelectedSaveRow folder{dir.path() / "folder.sav", {}};
    const LoadStep refused = load_selected_save(&folder, list, 0);
    // std::get throws on any other alternative, so the folder must still give a read step, one
    // that carries an error instead of bytes.
    ASSERT_FALSE(std::get<load_step::Read>(refused).bytes);
}

// A save being loaded, from the Load dialog's row or by its name, is never
// the file a --record writes over, whether the read succeeds or not.
TEST(LoadSelectedSave, TheSaveBeingLoadedIsKeptFromARecording) {
    TempDir dir;
    // Points the user folder at the temporary one, so that read_save_file("Named") finds
    // Save/Named.sav there.
    testing::ScopedEnv env({{"HOLLENMARK_USER_DIR", dir.path().string()}});
    std::filesystem::create_directories(dir.path() / "Save");
    const auto listed = dir.path() / "Save" / "Listed.sav";
    const auto named = dir.path() / "Save" / "Named.sav";
    write_file(listed, "listed");
    write_file(named, "named");
    mods::ModList list;
    const SelectedSaveRow row{listed, {}}, gone{dir.path() / "gone.sav", {}};
    const struct {
        const char* what;
        std::function<void()> load;
        std::filesystem::path file;
    } cases[] = {
        {"the dialog's row", [&] { (void)load_selected_save(&row, list, 0); }, listed},
        {"a row whose file is gone", [&] { (void)load_selected_save(&gone, list, 0); }, gone.file.value()},
        {"a save by its name", [] { (void)read_save_file("Named"); }, named},
    };
    for (const auto& c : cases) {
        // The protected paths outlast a single load. Clearing them before each case makes sure the
        // refusal comes from this load and not from an earlier one.
        session::clear_recording_protection();
        c.load();
        // For the missing gone.sav the refusal shows that the path is protected even though the
        // read failed.
        const auto refused = session::create_recording_file(c.file);
        ASSERT_FALSE(refused) << c.what;
        EXPECT_EQ(refused.error(), "this run reads that file") << c.what;
    }
    // Cleared once more so that later tests in the same program can create recordings freely.
    session::clear_recording_protection();
    // A refused recording must also leave the file's contents alone, not empty it first and then
    // fail.
    EXPECT_EQ(testing::read_text(listed), "listed");
    EXPECT_EQ(testing::read_text(named), "named");
}

// A game saved into memory for a reload comes back as the town a load of
// those bytes gives, both after the reload and when a held index refuses it (the old screen is gone:
// the saved bytes are all that is left of the game).
TEST(ReloadGame, TheTownComesBackWhetherTheReloadIsDoneOrRefused) {
    install_game_loading();
    // Digest from the previous round, so that the refused reload is compared with the completed
    // one as well as with its own save.
    std::optional<sim::Digest> reloaded;
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held);
        AppContext app = demo_context();
        std::vector<std::uint8_t> bytes;
        std::expected<sim::Digest, std::string> before;
        {
            // The screen lives only inside this block. After it, the bytes are all that remains of
            // the game, as in a real reload.
            auto screen = demo_game(app);
            LoopContext ctx = loop_context(app);
            screen->speed_index = 3;
            for (int i = 0; i < 30; ++i) (void)game_frame_update(*screen, ctx, kUpdateDt);
            auto saved = save_game(*screen, *app.resources, {}, {}, std::nullopt, std::nullopt);
            ASSERT_TRUE(saved);
            bytes = std::move(*saved);
        }
        {
            // The town as a load of those bytes gives it.
            auto file = sim::parse_save_file(bytes);
            ASSERT_TRUE(file);
            auto loaded = check_save_mods(std::make_shared<const sim::SaveFile>(std::move(*file)), app.mods, {});
            LoopContext ctx = loop_context(app);
            load_world(*loaded, ctx, JobThreads{1});
            // Entered as the loading screens leave a game: its achievements
            // taken up from the save, which the digest holds.
            loaded->enter(ctx);
            // Taken before the bytes are moved into the reload request. It is the state that both
            // rounds must come back to.
            before = game_state_digest(*loaded, *app.resources, 0);
            ASSERT_TRUE(before) << before.error();
        }
        // A second owner of the resource index makes the reload find the packages in use and
        // refuse. In the other round the pointer is empty and holds nothing.
        std::shared_ptr<const formats::ResourceIndex> clone = held ? app.resources : nullptr;
        testkit::LogCapture log(kGameLog);
        app.reload = ReloadGame{std::move(bytes)};
        app_update(app, kUpdateDt);
        EXPECT_EQ(app.screens.current->name(), "Game/Global");
        // Compared with held instead of true, so the message must appear when the index is held
        // and must be absent when it is not.
        EXPECT_EQ(log.text().find("error the packages are still in use") != std::string::npos, held) << log.text();
        EXPECT_EQ(log.text().find("warning the mods were not changed") != std::string::npos, held) << log.text();
        GameScreen* game = nullptr;
        // The loading screens need several updates to reach the game. The limit turns a load that
        // never finishes into a failed check instead of a hang.
        for (int i = 0; i < 1000 && !game; ++i) {
            app_update(app, kUpdateDt);
            game = dynamic_cast<GameScreen*>(app.screens.current.get());
        }
        ASSERT_NE(game, nullptr);
        ASSERT_NE(game->town(), nullptr);
        const auto after = game_state_digest(*game, *app.resources, 0);
        ASSERT_TRUE(after) << after.error();
        EXPECT_EQ(*after, *before);
        if (reloaded) {
            EXPECT_EQ(*after, *reloaded);
        }
        reloaded = *after;
    }
    // The saved game maker is a program-wide setting, so it is emptied here to keep it from
    // reaching later tests.
    set_saved_game_maker(nullptr);
}

}  // namespace
}  // namespace hm::app::loading_tests
