// The game screen under the harness, end to end through the boot capture
// driver on the demo data: a new town run at speed 10 answers the town and
// citizens probes as the headless first run does after as many steps; its
// `save` writes a save with a preview that the main menu's `load` brings
// back; the menu refuses the game's commands; tools, rotation and the pause
// menu through script probes; `select citizen 0` with its picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "boot_run.hpp"
#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/sim/base/calendar.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app::boot_test {
namespace automation {
namespace {

// The menu's New and OK: the demo town runs from about 6.5 s, made with the
// default parameters' seed, as the headless first run makes its town.
const std::vector<std::string> kNewTown = {"--press", "buttonNew@4.6", "--press", "buttonOk@4.9"};

std::vector<nlohmann::json> answer_lines(const fs::path& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line, nullptr, false));
    return lines;
}

// The answer lines by their probe command (a repeated command: the last).
std::map<std::string, nlohmann::json> by_command(const std::vector<nlohmann::json>& lines) {
    std::map<std::string, nlohmann::json> out;
    for (const auto& line : lines)
        if (line.is_object() && line.contains("command")) out[line["command"].get<std::string>()] = line;
    return out;
}

std::string home_env(const fs::path& home) {
    return "HOLLENMARK_SEED=290 HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" + shell_quoted(home.string());
}

bool shows_dialog(const nlohmann::json& state, const std::string& part) {
    for (const auto& d : state.value("dialogs", nlohmann::json::array()))
        if (d.is_string() && d.get<std::string>().find(part) != std::string::npos) return true;
    return false;
}

// One boot run of a new town, shared by the tests of this suite: speed 10
// at 6 s; at 20 s the game is paused, so that the probes and the save see
// one town, and saved as "Probe"; then citizen 0 is selected.
struct NewTownRun {
    fs::path home = fs::temp_directory_path() / ("hm_automation_" + std::to_string(::getpid()));
    fs::path picture = fs::absolute("game_select_citizen.png");
    Outcome run;
    std::map<std::string, nlohmann::json> answers;

    NewTownRun() {
        fs::remove_all(home);
        fs::create_directories(home);
        const fs::path probes = home / "probes.jsonl";
        std::vector<std::string> args = {"--boot-capture", picture.string(), "20.3", "--capture-size", "640x360",
                                         "--probe-out", probes.string()};
        args.insert(args.end(), kNewTown.begin(), kNewTown.end());
        const std::vector<std::string> timed = {
            "--script", "speed 10@6",
            "--script", "toggle_pause@20", "--script", "save Probe@20",
            "--probe", "town@20", "--probe", "citizens@20",
            "--probe", "script select citizen 0@20.1", "--probe", "state@20.2",
            "--probe", "ui numberAge@20.2", "--probe", "ui textProfession@20.2",
        };
        args.insert(args.end(), timed.begin(), timed.end());
        run = run_boot(args, home_env(home));
        answers = by_command(answer_lines(probes));
    }
    ~NewTownRun() { fs::remove_all(home); }
    fs::path save() const { return home / "Save" / "Probe.sav"; }
};

class GameAutomationRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { town_ = new NewTownRun(); }
    static void TearDownTestSuite() {
        delete town_;
        town_ = nullptr;
    }
    static NewTownRun& town() { return *town_; }
    static const nlohmann::json& answer(const std::string& command) {
        static const nlohmann::json missing;
        const auto it = town_->answers.find(command);
        return it == town_->answers.end() ? missing : it->second;
    }

private:
    static inline NewTownRun* town_ = nullptr;
};

AppContext demo_app() {
    const std::span<const std::uint8_t> demo = demo_package();
    std::vector<BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())}};
    auto made = headless_context(std::move(packages), std::nullopt);
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    const std::string s = bytes_of(path);
    return {s.begin(), s.end()};
}

// A town's answers to the game screen's queries.
std::map<std::string, nlohmann::json> answers_of(GameScreen& screen, LoopContext& ctx) {
    std::map<std::string, nlohmann::json> out;
    for (const char* word : {"town", "citizens", "buildings", "stock"}) {
        const ProbeAnswer a = screen.probe(ctx, ProbeQuery{word, std::nullopt});
        EXPECT_EQ(a.kind, ProbeAnswer::Kind::Value) << word << ": " << a.text;
        out[word] = nlohmann::json::parse(a.text, nullptr, false);
    }
    return out;
}

bool before(const sim::Calendar& now, const sim::Calendar& until) {
    return now.year < until.year || (now.year == until.year && now.time < until.time);
}

// The headless first run's town (the tools' new town, stepped on its own)
// after as many steps as the calendar says; `crc`, when given, receives its
// state digest.
std::map<std::string, nlohmann::json> first_run_answers(AppContext& app, const sim::Calendar& until,
                                                        std::uint32_t* crc = nullptr) {
    const formats::ResourceIndex& resources = *app.resources;
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = new_town_simulation(resources, params);
    EXPECT_TRUE(game) << game.error();
    if (!game) return {};
    // The boot run's town is younger than its first year: its time in the
    // year counts its steps.
    EXPECT_EQ(until.year, 1);
    run_steps(game->sim, resources, params, static_cast<std::uint64_t>(until.time / sim::step_micros(kStepSeconds)));
    EXPECT_EQ(game->sim.calendar, until);
    if (crc != nullptr) *crc = town_report(game->sim, resources, as_new_game(game->sim, game->map, params), 0).digest.crc;
    auto screen = game_screen_new(params);
    screen->sim = std::move(game->sim);
    LoopContext ctx = loop_context(app);
    return answers_of(*screen, ctx);
}

// The game screen's own town, loaded, entered and updated without a window
// after as many steps as the calendar says: ten steps an update, then one;
// `crc`, when given, receives its state digest.
std::map<std::string, nlohmann::json> game_run_answers(AppContext& app, const sim::Calendar& until,
                                                       std::uint32_t* crc = nullptr) {
    auto screen = game_screen_new(sim::new_game_params_default());
    LoopContext ctx = loop_context(app);
    load_world(*screen, ctx);
    enter_game_session_ui(*screen, ctx);
    screen->autosave.reset();
    const std::int64_t ten_steps = 10 * sim::step_micros(kStepSeconds);
    for (std::uint64_t done = 0; done < kNewTownSteps && before(screen->sim.calendar, until); ++done) {
        const bool far = screen->sim.calendar.year < until.year || until.time - screen->sim.calendar.time >= ten_steps;
        screen->speed_index = far ? 3 : 0;
        (void)game_frame_update(*screen, ctx, kStepSeconds);
    }
    EXPECT_EQ(screen->sim.calendar, until);
    if (crc != nullptr) {
        const auto digest = game_state_digest(*screen, *app.resources, 0);
        EXPECT_TRUE(digest) << digest.error();
        *crc = digest ? digest->crc : 0;
    }
    return answers_of(*screen, ctx);
}

// A new town from the game screen is the headless tools' new town: after a
// few steps of one step an update the two have the same state digest, and
// after ten seconds their citizens are counted and named by the same
// professions (the game screen once set its town without the professions'
// names, and its adults were all "none").
TEST(GameAutomationNewTown, TheGameScreensTownNamesTheProfessionsTheHeadlessRunNames) {
    AppContext app = demo_app();
    sim::Calendar early;
    early.time = 5 * sim::step_micros(kStepSeconds);
    std::uint32_t game_crc = 0;
    std::uint32_t first_crc = 1;
    (void)game_run_answers(app, early, &game_crc);
    (void)first_run_answers(app, early, &first_crc);
    EXPECT_EQ(game_crc, first_crc);

    sim::Calendar until;
    until.time = 600 * sim::step_micros(kStepSeconds);
    const auto game = game_run_answers(app, until);
    const auto first = first_run_answers(app, until);
    ASSERT_TRUE(game.contains("citizens") && first.contains("citizens"));
    EXPECT_EQ(game.at("citizens"), first.at("citizens"));
    const nlohmann::json& by_profession = game.at("citizens")["by_profession"];
    EXPECT_FALSE(by_profession.contains("none")) << by_profession.dump();
    EXPECT_GT(by_profession.value("laborer", 0), 0) << by_profession.dump();
}

TEST_F(GameAutomationRun, TheProbedTownIsTheHeadlessRunsAtTheSameStep) {
    ASSERT_EQ(town().run.status, 0) << town().run.err;
    const nlohmann::json& probed_town = answer("town");
    const nlohmann::json& probed_citizens = answer("citizens");
    ASSERT_TRUE(probed_town.contains("ok")) << probed_town.dump() << town().run.err;
    ASSERT_TRUE(probed_citizens.contains("ok")) << probed_citizens.dump();
    // The pause came with the probes, and the save after them.
    EXPECT_EQ(probed_town["ok"]["paused"], true);

    AppContext app = demo_app();
    const std::vector<std::uint8_t> bytes = file_bytes(town().save());
    auto file = sim::parse_save_file(bytes);
    ASSERT_TRUE(file) << file.error().to_string();
    auto saved = sim::simulation_from_save(*app.resources, file->state);
    ASSERT_TRUE(saved) << saved.error().to_string();
    // At speed 10 the town ran thousands of steps by then.
    EXPECT_GT(saved->calendar.time, 100 * sim::step_micros(kStepSeconds) * 60);

    // The game's own town run without a window gives the same answers.
    auto game = game_run_answers(app, saved->calendar);
    nlohmann::json want_town = game["town"];
    // The town's name is the dialog's own; the pause is the script's.
    want_town["name"] = probed_town["ok"]["name"];
    want_town["paused"] = true;
    EXPECT_EQ(probed_town["ok"], want_town);
    EXPECT_EQ(probed_citizens["ok"], game["citizens"]);
    EXPECT_GT(want_town["population"].get<std::uint64_t>(), 0u);

    // The headless first run counts the same people, buildings and animals.
    auto first = first_run_answers(app, saved->calendar);
    for (const char* key : {"adults", "students", "children", "population", "buildings", "animals", "year", "month"})
        EXPECT_EQ(probed_town["ok"][key], first["town"][key]) << key;
    // And names its citizens' professions as the first run does.
    EXPECT_EQ(probed_citizens["ok"], first["citizens"]);
}

TEST_F(GameAutomationRun, TheSaveHasItsPreviewAndTheMenusLoadBringsItBack) {
    ASSERT_EQ(town().run.status, 0) << town().run.err;
    const std::vector<std::uint8_t> bytes = file_bytes(town().save());
    auto file = sim::parse_save_file(bytes);
    ASSERT_TRUE(file) << town().save() << ": " << (file ? "" : file.error().to_string());
    const formats::SaveSummary& summary = file->summary;
    EXPECT_GT(summary.preview_width, 0);
    EXPECT_GT(summary.preview_height, 0);
    ASSERT_EQ(summary.preview.size(),
              static_cast<std::size_t>(summary.preview_width) * static_cast<std::size_t>(summary.preview_height) * 4);
    // A drawn frame, not an empty picture: some pixel is not black.
    bool drawn = false;
    for (std::size_t i = 0; i + 3 < summary.preview.size() && !drawn; i += 4)
        drawn = summary.preview[i] != 0 || summary.preview[i + 1] != 0 || summary.preview[i + 2] != 0;
    EXPECT_TRUE(drawn);

    // From the main menu: the game's commands are refused, in the probe's
    // words and the harness's warning; the menu's own load starts the game.
    const fs::path probes = town().home / "load.jsonl";
    const std::string load = "load " + town().save().string();
    const Outcome loaded = run_boot(
        {"--boot-capture", (town().home / "load.png").string(), "7.2", "--capture-size", "320x200", "--probe-out",
         probes.string(), "--probe", "script speed 10@4.6", "--probe", "script save Other@4.6", "--probe",
         "town@4.6", "--script", "speed 10@4.6", "--script", load + "@4.7", "--probe", "town@7"},
        home_env(town().home));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const auto lines = answer_lines(probes);
    ASSERT_EQ(lines.size(), 4u) << bytes_of(probes);
    const std::pair<std::string, std::string> refusals[] = {
        {"script speed 10", "script speed 10: not taken by Game/Menu"},
        {"script save Other", "script save Other: not taken by Game/Menu"},
        {"town", "town: no town in Game/Menu"},
    };
    for (std::size_t i = 0; i < std::size(refusals); ++i) {
        EXPECT_EQ(lines[i]["command"], refusals[i].first);
        EXPECT_EQ(lines[i]["error"], refusals[i].second) << lines[i].dump();
    }
    EXPECT_NE(loaded.err.find("--event speed 10: not in a game at 4.6"), std::string::npos) << loaded.err;
    EXPECT_FALSE(fs::exists(town().home / "Save" / "Other.sav"));

    // The loaded town is the saved one: its name, calendar and counts. The
    // loaded game runs some thirty updates before the probe, long enough for
    // a forager to bring in a load, so the stores and the moods are left out.
    ASSERT_TRUE(lines[3].contains("ok")) << lines[3].dump() << loaded.err;
    nlohmann::json want = answer("town").value("ok", nlohmann::json());
    nlohmann::json got = lines[3]["ok"];
    for (const char* moving : {"food", "firewood", "happiness", "health"}) {
        ASSERT_TRUE(want.contains(moving) && got.contains(moving)) << moving;
        want.erase(moving);
        got.erase(moving);
    }
    want["paused"] = false;
    EXPECT_EQ(got, want);
}

// A --record that names the save the script loads, by its name or through a
// link, is refused when the game begins; the save stays whole and loads.
TEST_F(GameAutomationRun, ARecordingNeverOverwritesTheSaveItLoads) {
    ASSERT_EQ(town().run.status, 0) << town().run.err;
    const std::vector<std::uint8_t> bytes = file_bytes(town().save());
    const fs::path save = town().home / "Kept.sav";
    const fs::path link = town().home / "kept-link.sav";
    fs::remove(link);
    fs::copy_file(town().save(), save, fs::copy_options::overwrite_existing);
    fs::create_symlink(save, link);
    for (const fs::path& record : {save, link}) {
        const fs::path probes = town().home / "kept.jsonl";
        const Outcome run = run_boot({"--boot-capture", (town().home / "kept.png").string(), "7.2", "--capture-size",
                                      "320x200", "--probe-out", probes.string(), "--script",
                                      "load " + save.string() + "@4.7", "--probe", "state@7", "--record",
                                      record.string()},
                                     home_env(town().home));
        ASSERT_EQ(run.status, 1) << run.err;  // the game ran, its recording was refused
        const auto lines = answer_lines(probes);
        ASSERT_EQ(lines.size(), 1u) << bytes_of(probes);
        EXPECT_EQ(lines[0]["ok"]["loop"], "Game/Game") << lines[0].dump();
        EXPECT_NE(run.err.find("recording to " + record.string() + ": this run reads that file"), std::string::npos)
            << run.err;
        EXPECT_EQ(file_bytes(save), bytes) << record;
    }
}

TEST_F(GameAutomationRun, SelectCitizenZeroIsTakenAndDrawn) {
    ASSERT_EQ(town().run.status, 0) << town().run.err;
    const nlohmann::json& selected = answer("script select citizen 0");
    EXPECT_EQ(selected.value("ok", nlohmann::json()), (nlohmann::json{{"done", "select citizen 0"}})) << selected.dump();
    const nlohmann::json& state = answer("state");
    ASSERT_TRUE(state.contains("ok")) << state.dump();
    EXPECT_EQ(state["ok"]["loop"], "Game/Game");
    EXPECT_TRUE(shows_dialog(state["ok"], "Toolbar")) << state.dump();
    // The citizen's window opens beside the toolbar.
    EXPECT_TRUE(shows_dialog(state["ok"], "EntityWindow")) << state.dump();
    expect_like_reference(town().picture, "game_select_citizen.png");
}

// The citizen's page shows what the saved town holds of citizen 0: five
// times its age, truncated, and its occupation's text, a profession the
// town's tally counts.
TEST_F(GameAutomationRun, TheCitizensPageShowsItsAgeAndOccupation) {
    ASSERT_EQ(town().run.status, 0) << town().run.err;
    AppContext app = demo_app();
    auto file = sim::parse_save_file(file_bytes(town().save()));
    ASSERT_TRUE(file) << file.error().to_string();
    auto saved = sim::simulation_from_save(*app.resources, file->state);
    ASSERT_TRUE(saved && saved->town) << (saved ? "no town" : saved.error().to_string());
    const game::Town& saved_town = *saved->town;
    ASSERT_FALSE(saved_town.citizens.empty());

    const auto shown = [&](const std::string& probe) {
        const nlohmann::json& found = answer(probe).value("ok", nlohmann::json());
        EXPECT_TRUE(found.is_array() && found.size() == 1) << answer(probe).dump();
        return found.is_array() && !found.empty() ? found[0] : nlohmann::json();
    };
    const nlohmann::json age = shown("ui numberAge");
    EXPECT_EQ(age.value("value", -1.0), std::trunc(saved_town.citizens[0].age * 5.0f)) << age.dump();

    const std::optional<CitizenInfo> info = citizen_occupation(saved_town, 0);
    ASSERT_TRUE(info && info->occupation_key);
    const std::string want = info->occupation_table
                                 ? ui::string_table_text(app.ui.resources, *info->occupation_table, *info->occupation_key)
                                 : *info->occupation_key;
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(shown("ui textProfession").value("text", std::string("?")), want);
    const nlohmann::json& by_profession = answer("citizens")["ok"]["by_profession"];
    if (saved_town.citizens[0].age >= saved_town.household.adult_age) {
        EXPECT_GE(by_profession.value(*info->occupation_key, 0), 1) << by_profession.dump() << " " << *info->occupation_key;
    }
}

// The autosave of a running town, loaded from the main menu: the game goes
// through the loading dialog to the game screen, whose town answers the
// town probe as the saved town does (the values that some thirty updates
// of the loaded game move left out).
TEST(GameAutomationAutosave, TheMenuLoadsTheAutosaveThroughTheLoadingDialog) {
    const fs::path home = fs::temp_directory_path() / ("hm_automation_autosave_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path autosave = home / "Save" / "Auto.sav";
    // An autosave a minute after the game began (the game is up from about 6.5 s).
    std::vector<std::string> args = {"--boot-capture", (home / "run.png").string(), "71.5", "--capture-size",
                                     "320x200", "--setting", "GameAutosaveInterval=0"};
    args.insert(args.end(), kNewTown.begin(), kNewTown.end());
    const Outcome saved = run_boot(args, home_env(home));
    ASSERT_EQ(saved.status, 0) << saved.err;
    ASSERT_TRUE(fs::exists(autosave)) << saved.err;

    // The screen every tenth of a second from the load on, then the town.
    const fs::path probes = home / "load.jsonl";
    std::vector<std::string> load_args = {"--boot-capture", (home / "load.png").string(), "7.2", "--capture-size",
                                          "320x200", "--probe-out", probes.string(),
                                          "--script", "load " + autosave.string() + "@4.7"};
    constexpr int kStates = 23;  // 4.8 … 7.0
    for (int i = 0; i < kStates; ++i) load_args.insert(load_args.end(), {"--probe", fmt::format("state@{:.1f}", 4.8 + 0.1 * i)});
    load_args.insert(load_args.end(), {"--probe", "town@7"});
    const Outcome loaded = run_boot(load_args, home_env(home));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    const auto lines = answer_lines(probes);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kStates + 1)) << bytes_of(probes);
    for (const auto& line : lines) ASSERT_TRUE(line.contains("ok")) << line.dump() << loaded.err;
    // Each screen once, in this order, the menu's last tenths aside.
    std::vector<std::string> screens;
    for (int i = 0; i < kStates; ++i) {
        const std::string loop = lines[static_cast<std::size_t>(i)]["ok"]["loop"].get<std::string>();
        if (screens.empty() || screens.back() != loop) screens.push_back(loop);
    }
    if (!screens.empty() && screens.front() == "Game/Menu") screens.erase(screens.begin());
    EXPECT_EQ(screens, (std::vector<std::string>{"DialogLoaderLoop", "Game/Game"})) << bytes_of(probes);

    // The saved town, loaded here without a window.
    AppContext app = demo_app();
    auto file = sim::parse_save_file(file_bytes(autosave));
    ASSERT_TRUE(file) << file.error().to_string();
    auto screen = game_screen_new(std::make_shared<const sim::SaveFile>(std::move(*file)));
    LoopContext ctx = loop_context(app);
    load_world(*screen, ctx);
    nlohmann::json want = answers_of(*screen, ctx)["town"];
    nlohmann::json got = lines.back()["ok"];
    for (const char* moving : {"food", "firewood", "happiness", "health", "paused"}) {
        ASSERT_TRUE(want.contains(moving) && got.contains(moving)) << moving;
        want.erase(moving);
        got.erase(moving);
    }
    EXPECT_EQ(got, want);
    EXPECT_GT(want["population"].get<std::uint64_t>(), 0u);
    fs::remove_all(home);
}

// Tools, rotation and the pause menu through the probe's script command on
// a running town: each answer, and what the state probe shows after it: the
// dialogs, and the cursor the frame draws (the menu's arrow; over the world
// the hand, the placing cursor with a building tool, the query cursor with
// the path tool; the arrow over the toolbar and while the pause menu is open).
TEST(GameAutomationScripts, ToolRotateAndPauseThroughTheHarness) {
    const fs::path home = fs::temp_directory_path() / ("hm_automation_tools_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path probes = home / "probes.jsonl";
    std::vector<std::string> args = {"--boot-capture", (home / "tools.png").string(), "8", "--capture-size",
                                     "320x200", "--probe-out", probes.string()};
    args.insert(args.end(), kNewTown.begin(), kNewTown.end());
    const std::vector<std::string> timed = {
        "--probe", "state@4.5",
        "--move", "160,60@6.8",
        "--probe", "state@6.9",
        "--probe", "script tool Template\\NoSuchTool.rsc@7",
        "--probe", "script tool Template\\WoodcuttersHut.rsc@7.1",
        "--probe", "script rotate@7.2",
        "--probe", "script rotate@7.3",
        "--probe", "state@7.4",
        "--probe", "script tool Template\\Tools\\Paths.rsc@7.42",
        "--probe", "state@7.44",
        "--move", "20,190@7.46",
        "--probe", "state@7.48",
        "--probe", "script pause@7.5",
        "--probe", "script pause@7.6",
        "--probe", "state@7.7",
    };
    args.insert(args.end(), timed.begin(), timed.end());
    const Outcome run = run_boot(args, home_env(home));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = answer_lines(probes);
    ASSERT_EQ(lines.size(), 13u) << bytes_of(probes);
    const struct {
        const char* command;
        bool taken;
        const char* cursor;  // of a state probe
    } want[] = {
        {"state", true, "Arrow"},
        {"state", true, "Hand"},
        {"script tool Template\\NoSuchTool.rsc", false, nullptr},
        {"script tool Template\\WoodcuttersHut.rsc", true, nullptr},
        {"script rotate", true, nullptr},
        {"script rotate", true, nullptr},
        {"state", true, "Place"},
        {"script tool Template\\Tools\\Paths.rsc", true, nullptr},
        {"state", true, "Query"},
        {"state", true, "Arrow"},
        {"script pause", true, nullptr},
        {"script pause", true, nullptr},  // a second pause: the menu is still open
        {"state", true, "Arrow"},
    };
    for (std::size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(lines[i]["command"], want[i].command) << i;
        EXPECT_EQ(lines[i].contains("ok"), want[i].taken) << lines[i].dump();
        if (want[i].cursor) {
            EXPECT_EQ(lines[i]["ok"]["cursor"], want[i].cursor) << lines[i].dump();
        }
    }
    EXPECT_EQ(lines[0]["ok"]["loop"], "Game/Menu") << lines[0].dump();
    EXPECT_EQ(lines[2]["error"], "script tool Template\\NoSuchTool.rsc: not taken by Game/Game");
    EXPECT_FALSE(shows_dialog(lines[6]["ok"], "Pause")) << lines[6].dump();
    EXPECT_TRUE(shows_dialog(lines[12]["ok"], "Pause")) << lines[12].dump();
    fs::remove_all(home);
}

// The demo town's ambience through the audio probe: two seconds (120
// updates) into the game its rivers, landscape squares, wind and lived-in
// houses have playing voices; once the pause menu's Menu button has left the
// game there is no ambience to answer.
TEST(GameAutomationAudio, TheDemoTownIsHeardUntilTheGameIsLeft) {
    const fs::path home = fs::temp_directory_path() / ("hm_automation_audio_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path probes = home / "probes.jsonl";
    std::vector<std::string> args = {"--boot-capture", (home / "audio.png").string(), "13", "--capture-size",
                                     "320x200", "--probe-out", probes.string()};
    args.insert(args.end(), kNewTown.begin(), kNewTown.end());
    const std::vector<std::string> timed = {"--probe", "audio@8.6",          "--hold",  "Cancel@8.7-8.75",
                                            "--press", "buttonMenu@9",       "--probe", "state@12.9",
                                            "--probe", "audio@12.95"};
    args.insert(args.end(), timed.begin(), timed.end());
    const Outcome run = run_boot(args, home_env(home));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = answer_lines(probes);
    ASSERT_EQ(lines.size(), 3u) << bytes_of(probes);
    const nlohmann::json& heard = lines[0]["ok"];
    ASSERT_TRUE(heard.is_object()) << lines[0].dump();
    for (const char* kind : {"rivers", "regions", "wind"}) EXPECT_GT(heard[kind]["voices"], 0) << kind;
    EXPECT_EQ(heard["slots"]["voices"], 0);  // the demo's first month is clear
    ASSERT_FALSE(heard["entities"].empty());
    for (const auto& voice : heard["entities"]) {
        EXPECT_EQ(voice["entry"], 1) << voice.dump();  // the hearth of a lived-in house
        EXPECT_EQ(voice["gain"], 1.0);
    }
    EXPECT_EQ(lines[1]["ok"]["loop"], "Game/Menu") << lines[1].dump();
    EXPECT_FALSE(lines[2].contains("ok")) << lines[2].dump();
    fs::remove_all(home);
}

// The citizens of the demo town are heard where they are: through the
// audio probe, taken every half second from 20 to 30 seconds into the run
// (the woodcutters are at their trees from about 22), the scene holds
// footsteps of the walkers and work strikes as positioned effects with a
// voice (SDL's dummy driver stands in for a sound card). A spot stays put
// while its sound plays and its citizen moves on, so the place is checked on
// the young ones: each lies where a citizen is.
TEST(GameAutomationAudio, TheCitizensStepsAndWorkAreHeardWhereTheyAre) {
    const fs::path home = fs::temp_directory_path() / ("hm_automation_steps_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path probes = home / "probes.jsonl";
    std::vector<std::string> args = {"--boot-capture", (home / "steps.png").string(), "30.5", "--capture-size",
                                     "320x200", "--probe-out", probes.string()};
    args.insert(args.end(), kNewTown.begin(), kNewTown.end());
    constexpr int kProbes = 20;
    for (int i = 0; i < kProbes; ++i) {
        args.push_back("--probe");
        args.push_back(fmt::format("audio@{:.1f}", 20.0 + 0.5 * i));
    }
    const Outcome run = run_boot(args, "SDL_AUDIODRIVER=dummy " + home_env(home));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = answer_lines(probes);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProbes)) << bytes_of(probes);
    constexpr double kYoung = 0.3;  // seconds: a walker has gone less than half a unit
    std::map<std::string, std::size_t> young, voiced;
    for (const auto& line : lines) {
        ASSERT_TRUE(line.contains("ok")) << line.dump();
        for (const auto& effect : line["ok"]["effects"]) {
            const std::string sound = effect["sound"].get<std::string>();
            const std::string kind = sound == "Audio\\Effects\\Footstep.rsc:resource" ? "footstep"
                                     : sound == "Audio\\Effects\\Chop.rsc:resource"   ? "work"
                                                                                         : sound;
            voiced[kind] += effect["heard"].get<bool>() ? 1 : 0;
            if (effect["age"].get<double>() > kYoung) continue;
            ++young[kind];
            ASSERT_TRUE(effect.contains("nearest_citizen")) << effect.dump();
            EXPECT_LT(effect["nearest_citizen"].get<double>(), 1.0) << effect.dump();
        }
    }
    for (const char* kind : {"footstep", "work"}) {
        EXPECT_GT(young[kind], 0u) << kind;
        EXPECT_GT(voiced[kind], 0u) << kind;
    }
    fs::remove_all(home);
}

// A seed whose map has no flat ground for the start area (6 on the demo
// data), typed into the new-game dialog: OK is refused, the dialog stays
// open and says why, and a seed whose map has room is drawn into the seed
// field; OK then starts a town. The application's seed comes from the clock
// here (HOLLENMARK_SEED would fix every new game's seed), so only what holds
// for any drawn seed is checked.
TEST(GameAutomationNewGame, ASeedWithNoRoomIsRefusedAndAnotherOffered) {
    const fs::path home = fs::temp_directory_path() / ("hm_automation_seed_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path probes = home / "probes.jsonl";
    const std::vector<std::string> args = {
        "--boot-capture", (home / "seed.png").string(), "8.5", "--capture-size", "320x200", "--probe-out",
        probes.string(), "--press", "buttonNew@4.6", "--text", "editSeed=102@4.7", "--press", "buttonOk@4.9",
        "--probe", "state@5", "--probe", "ui textDescription@5", "--probe", "ui editSeed@5",
        "--press", "buttonOk@5.1", "--probe", "town@8.4"};
    const Outcome run = run_boot(args, "env -u HOLLENMARK_SEED HOLLENMARK_MENU_SCENE=0 HOLLENMARK_USER_DIR=" +
                                           shell_quoted(home.string()));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto lines = answer_lines(probes);
    ASSERT_EQ(lines.size(), 4u) << bytes_of(probes);
    for (const auto& line : lines) ASSERT_TRUE(line.contains("ok")) << line.dump() << run.err;
    EXPECT_EQ(lines[0]["ok"]["loop"], "Game/Menu") << lines[0].dump();
    EXPECT_TRUE(shows_dialog(lines[0]["ok"], "NewGame")) << lines[0].dump();
    const std::string said = lines[1]["ok"][0]["text"].get<std::string>();
    const std::string offered = lines[2]["ok"][0]["text"].get<std::string>();
    EXPECT_TRUE(said.starts_with("The map of seed 102 has no flat ground where a town can start.")) << said;
    EXPECT_NE(offered, "102");
    EXPECT_NE(said.find("Seed " + offered + " has room for one: press OK to start there."), std::string::npos)
        << said << " / " << offered;
    EXPECT_TRUE(run.err.find("new game: seed 102: ") != std::string::npos) << run.err;
    EXPECT_GT(lines[3]["ok"].value("population", 0), 0) << lines[3].dump();
    fs::remove_all(home);
}

// One capture of a new game, run on one core with one worker thread on a
// machine busy with other work, and on every core: the menu, the loading
// dialog and the game each answer at the same moments of the capture's
// clock, the town is the same and so is the picture. The world is loaded
// within an update of the loading dialog, so however long the load takes in
// wall time, the scripted input after it meets the game it was timed for.
TEST(GameAutomationLoad, ACaptureAnswersAlikeOnOneCoreAndOnAll) {
    struct Run {
        fs::path home, probes, picture;
        Outcome outcome;
    };
    const auto capture = [](const std::string& name, const std::string& prefix) {
        Run r;
        r.home = fs::temp_directory_path() / ("hm_automation_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(r.home);
        fs::create_directories(r.home);
        r.probes = r.home / "probes.jsonl";
        r.picture = r.home / "load.png";
        std::vector<std::string> args = {"--boot-capture", r.picture.string(), "7.1", "--capture-size", "320x200",
                                         "--probe-out", r.probes.string()};
        args.insert(args.end(), kNewTown.begin(), kNewTown.end());
        for (int i = 0; i <= 20; ++i) args.insert(args.end(), {"--probe", fmt::format("state@{:.1f}", 4.9 + 0.1 * i)});
        args.insert(args.end(), {"--script", "speed 10@6.8", "--probe", "town@7", "--probe", "citizens@7",
                                 "--probe", "camera@7"});
        r.outcome = run_boot(args, home_env(r.home) + prefix);
        return r;
    };
    const Run one = capture("one_core", " HOLLENMARK_THREADS=1 taskset -c 0");
    const Run all = capture("all_cores", "");
    for (const Run* r : {&one, &all}) ASSERT_EQ(r->outcome.status, 0) << r->outcome.err;
    const std::string answers = bytes_of(one.probes);
    EXPECT_EQ(answers, bytes_of(all.probes));
    // Each screen in turn, and the town they both met.
    std::vector<std::string> screens;
    for (const auto& line : answer_lines(one.probes)) {
        if (!line.contains("ok") || !line["ok"].contains("loop")) continue;
        const std::string loop = line["ok"]["loop"].get<std::string>();
        if (screens.empty() || screens.back() != loop) screens.push_back(loop);
    }
    EXPECT_EQ(screens, (std::vector<std::string>{"Game/Menu", "DialogLoaderLoop", "Game/Game"})) << answers;
    EXPECT_NE(answers.find("\"population\":11"), std::string::npos) << answers;
    const auto a = load_png(one.picture);
    const auto b = load_png(all.picture);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->rgba == b->rgba) << testkit::pixels_off(a->rgba, a->width, a->height, *b) << " pixels differ by more than 2";
    for (const Run* r : {&one, &all}) fs::remove_all(r->home);
}

}  // namespace
}  // namespace automation
}  // namespace hm::app::boot_test
