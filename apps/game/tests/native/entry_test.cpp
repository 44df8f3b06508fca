// The executable as a user runs it: the version, the options that may stand
// anywhere, the tools' usage stops, the data folder, and the first run on the
// built-in demo data with its save, report and continuation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hm/app/native/demo_data.hpp"
#include "hm/app/native/entry.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/network/tools.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/core/version.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/model/placing.hpp"
#include "hm/sim/persist/achievement_restore.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "hm/testkit/town_frame.hpp"
#include "demo_resources.hpp"

namespace hm::app {
namespace {

namespace fs = std::filesystem;

// The demo town's digest after the first run's 18,000 steps, kept so that
// the release, sanitizer and no-FMA builds are compared with one value. It
// is the digest of the save the run writes (and of that save loaded again).
constexpr std::string_view kKeptDemoDigest = "state aa95f073";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct TempDir {
    fs::path path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "hm_entry_XXXXXX").string();
        path = ::mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Runs the executable of this build folder with the arguments; `env` is put
// before the command ("NAME=value ..."). SDL is given no display (a video
// driver that does not exist) unless `env` names a driver of its own, so
// that a run without a tool word is the headless first run even on a desktop.
Outcome run(const std::vector<std::string>& args, const std::string& env = "") {
    const TempDir io;
    const fs::path out = io.path / "out";
    const fs::path err = io.path / "err";
    std::string command = "SDL_VIDEODRIVER=none " + env + " " + quoted(fs::absolute("hollenmark").string());
    for (const std::string& a : args) command += " " + quoted(a);
    command += " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + " </dev/null";
    const int raw = std::system(command.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(Entry, VersionOnlyAsTheFirstArgument) {
    for (const char* word : {"-V", "--version"}) {
        const Outcome r = run({word, "--sim-digest"});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_EQ(r.out, core::version_banner() + "\n") << word;
        EXPECT_EQ(r.err, "") << word;  // not even the banner's log line
    }
    // Not first: the first argument's tool runs, and the banner is only logged.
    const Outcome later = run({"--net-test", "-V"});
    EXPECT_EQ(later.status, 2);
    EXPECT_EQ(later.out, "");
    EXPECT_TRUE(has(later.err, "info hollenmark: " + core::version_banner())) << later.err;
}

TEST(Entry, RecordingOptions) {
    struct Case {
        std::vector<std::string> args;
        std::string line;  // empty: nothing recorded
    };
    const Case cases[] = {
        {{"--net-test", "--record", "a.rec", "--record-every", "+30"}, "recording to a.rec, a snapshot every 30 updates"},
        {{"--net-test", "--record", "a.rec"}, "recording to a.rec, a snapshot every 0 updates"},
        {{"--net-test", "--record-every", "7", "--record"}, ""},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args, "SPDLOG_LEVEL=debug");
        EXPECT_EQ(r.status, 2);
        if (c.line.empty())
            EXPECT_FALSE(has(r.err, "recording to")) << r.err;
        else
            EXPECT_TRUE(has(r.err, c.line)) << r.err;
    }
    EXPECT_EQ(recording_from_args(std::vector<std::string>{"--record", "x", "--record-every", "21600000"}),
              (session::RecordRequest{"x", 21'600'000}));
    // An interval that is no count, or past a game century, is refused with
    // the usage: taken as 0 it would leave the recording without digests.
    for (const char* every : {"abc", "-5", "1e3", "", "21600001", "18446744073709551616"}) {
        const Outcome r = run({"--net-test", "--record-every", every, "--record", "a.rec"});
        EXPECT_EQ(r.status, 2) << every;
        EXPECT_TRUE(has(r.err, fmt::format("--record-every \"{}\" is not a whole number from 0 to 21600000", every)))
            << r.err;
        EXPECT_TRUE(has(r.err, "--record FILE [--record-every N]\n")) << r.err;
        EXPECT_FALSE(has(r.err, "not built yet")) << r.err;
    }
}

TEST(Entry, ToolUsageStops) {
    for (const auto& [word, usage] : {std::pair{"--net-test", kNetTestUsage}, std::pair{"--lockstep-test", kLockstepTestUsage}}) {
        const Outcome r = run({word, "x"});
        EXPECT_EQ(r.status, 2) << word;
        EXPECT_TRUE(has(r.err, std::string(usage) + "\n")) << r.err;
    }
    const Outcome capture = run({"--capture"});
    EXPECT_EQ(capture.status, 101);
    EXPECT_TRUE(has(capture.err, "--capture OUT.png [OPTIONS]\n")) << capture.err;
    const Outcome bad_seed = run({"--capture", "x.png", "--seed", "-7"});
    EXPECT_EQ(bad_seed.status, 2);
    EXPECT_TRUE(has(bad_seed.err, "--capture: --seed \"-7\" is not a whole number from 0 to 4294967295\n--capture OUT.png [--seed N]"))
        << bad_seed.err;
    const Outcome boot = run({"--boot-capture"});
    EXPECT_EQ(boot.status, 101);
    EXPECT_TRUE(has(boot.err, "--boot-capture OUT.png SECONDS\n")) << boot.err;
}

// A count that is a word, signed, in exponent form or past a game century is
// refused by every tool with its usage and status 2, before any file is read
// (the save named here does not exist); no default stands in for it.
TEST(Entry, WordsWhereCountsBelong) {
    const TempDir dir;
    const std::string save = (dir.path / "none.sav").string();
    const std::string png = (dir.path / "b.png").string();
    const std::string limit = " is not a whole number from 0 to 21600000 (a game century of updates)\n";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--sim-digest", save, "abc"}, "--sim-digest: UPDATES \"abc\"" + limit + "--sim-digest SAVE [UPDATES] [EVERY]\n"},
        {{"--sim-digest", save, "-5"}, "--sim-digest: UPDATES \"-5\"" + limit},
        {{"--sim-digest", save, "1e9"}, "--sim-digest: UPDATES \"1e9\"" + limit},
        {{"--sim-digest", save, "18446744073709551615"}, "--sim-digest: UPDATES \"18446744073709551615\"" + limit},
        {{"--sim-digest", save, "21600001"}, "--sim-digest: UPDATES \"21600001\"" + limit},
        {{"--sim-digest", save, "10", "x"}, "--sim-digest: EVERY \"x\"" + limit},
        {{"--replay", save, save, "4294967295"},
         "--replay: UPDATES \"4294967295\"" + limit + "--replay SAVE RECORDING [UPDATES] [EVERY]\n"},
        {{"--replay", save, save, "10", "ten"}, "--replay: EVERY \"ten\"" + limit},
        {{"--boot-capture", png, "abc"},
         "--boot-capture: SECONDS \"abc\" is not a number of seconds\n--boot-capture OUT.png SECONDS\n"},
        {{"--boot-capture", png, "1e9"}, "--boot-capture: SECONDS 1000000000 is past 360000"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back() << ": " << r.err;
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(png));
    }
}

TEST(Entry, ContinueUsageStops) {
    const TempDir dir;
    const std::string missing = (dir.path / "missing.sav").string();
    const std::string out = (dir.path / "out.sav").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string usage = "--sim-continue SAVE ITERATIONS OUT.sav [WINDATA]\n";
    const auto no_count = [&](const std::string& text) {
        return "--sim-continue: ITERATIONS \"" + text + "\" is not a whole number from 0 to 21600000 (a game century of updates)\n" + usage;
    };
    // Missing arguments stop the program; what is there but cannot be read
    // is refused with the usage and status 2, before the save is read.
    const Case cases[] = {
        {{"--sim-continue"}, 101, usage},
        {{"--sim-continue", missing}, 101, usage},
        {{"--sim-continue", missing, "+120"}, 101, usage},
        {{"--sim-continue", missing, "-5", out}, 2, no_count("-5")},
        {{"--sim-continue", missing, "1e3", out}, 2, no_count("1e3")},
        {{"--sim-continue", missing, "abc", out}, 2, no_count("abc")},
        {{"--sim-continue", missing, "21600001", out}, 2, no_count("21600001")},
        {{"--sim-continue", missing, "4294967295", out}, 2, no_count("4294967295")},
        {{"--sim-continue", missing, "", out}, 2, no_count("")},
        {{"--sim-continue", missing, "+", out}, 2, no_count("+")},
        {{"--sim-continue", missing, "10", dir.path.string()}, 2,
         "--sim-continue: OUT.sav \"" + dir.path.string() + "\" is a folder\n" + usage},
        {{"--sim-continue", missing, "10", out, missing}, 2,
         "--sim-continue: WINDATA \"" + missing + "\" is not a folder\n" + usage},
        {{"--sim-continue", missing, "+120", out}, 101, "read the save: " + missing + ": No such file or directory\n"},
        {{"--sim-continue", missing, "21600000", out}, 101, "read the save: "},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
    // A FIFO named as the save is refused, not waited on.
    const fs::path fifo = dir.path / "fifo.sav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Outcome r = run({"--sim-continue", fifo.string(), "1", out});
    EXPECT_EQ(r.status, 101);
    EXPECT_TRUE(has(r.err, "read the save: ")) << r.err;
}

TEST(DataFolder, FindWindata) {
    const TempDir dir;
    const fs::path folder = dir.path / "WinData";
    const fs::path option_folder = dir.path / "--data";
    const fs::path file = dir.path / "town.sav";
    fs::create_directories(folder);
    fs::create_directories(option_folder);
    std::ofstream(file) << "x";
    struct Case {
        std::vector<std::string> args;
        std::optional<fs::path> found;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{folder.string()}, folder},
        {{"--sim-continue", file.string(), "5", folder.string()}, folder},  // the file is passed over
        {{file.string()}, std::nullopt},
        {{"--record", folder.string()}, folder},  // any option's value
        {{"--data"}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(find_given_windata(c.args), c.found) << c.args.size();
    EXPECT_EQ(find_windata(std::vector<std::string>{}), development_windata());

    // Relative words: a "--" folder is not taken, a one-character "-" folder is.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path);
    fs::create_directories("-");
    EXPECT_EQ(find_given_windata(std::vector<std::string>{"--data", "-"}), fs::path("-"));
    fs::current_path(cwd);
}

TEST(DataFolder, BasePackages) {
    const TempDir dir;
    std::ofstream(dir.path / "data0.pkg") << "zero";
    std::ofstream(dir.path / "data1.pkg") << "one";
    std::ofstream(dir.path / "other.pkg") << "other";
    ASSERT_EQ(::mkfifo((dir.path / "patch1.pkg").c_str(), 0600), 0);  // skipped, not waited on
    const std::vector<BasePackage> packages = read_packages(dir.path);
    ASSERT_EQ(packages.size(), 2u);
    EXPECT_EQ(packages[0].name, "data1.pkg");
    EXPECT_EQ(packages[1].name, "data0.pkg");
    EXPECT_EQ(std::string(packages[1].contents.begin(), packages[1].contents.end()), "zero");
    // Packages that do not read stop the set-up with their name.
    const auto context = headless_context(read_packages(dir.path), dir.path);
    ASSERT_FALSE(context);
    EXPECT_TRUE(context.error().starts_with("data1.pkg: ")) << context.error();
    EXPECT_EQ(headless_context({}, std::nullopt).error(), "no packages");
}

TEST(DataFolder, AFolderWithoutBasePackagesIsNoDemo) {
    const TempDir dir;
    std::ofstream(dir.path / "other.pkg") << "other";
    // Without a display (the first run) and with one (the window).
    struct Case {
        const char* name;
        std::string env;
        bool headless;
    };
    const Case cases[] = {
        {"a driver that does not exist", "SDL_VIDEODRIVER=none", true},
        {"the offscreen driver asked for", "SDL_VIDEODRIVER=offscreen", false},
        // A terminal: SDL would fall back to its offscreen driver by itself,
        // and the game would run unseen.
        {"no display and no driver named",
         "env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + quoted(dir.path.string()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = run({dir.path.string()}, c.env + " HOLLENMARK_USER_DIR=" + quoted((dir.path / "user").string()));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, "No .pkg files found in " + dir.path.string())) << r.err;
        EXPECT_FALSE(has(r.err, "demo")) << r.err;
        EXPECT_EQ(has(r.err, "no display ("), c.headless) << r.err;
        EXPECT_FALSE(fs::exists(dir.path / "user"));
    }
}

// A run without a tool word whose argument names a folder that does not
// exist stops (it once ran the demo and saved it); `--help` prints the usage
// and nothing else runs; a headless first run says nothing of the Wayland
// client's runtime folder.
TEST(Entry, AMissingFolderStopsAndHelpPrintsTheUsage) {
    const TempDir dir;
    const std::string user = " HOLLENMARK_USER_DIR=" + quoted((dir.path / "user").string());
    const std::string missing = (dir.path / "no" / "such" / "folder").string();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{missing}, std::vector<std::string>{"--vanilla", missing},
          std::vector<std::string>{"--record", (dir.path / "r.jsonl").string(), missing}}) {
        SCOPED_TRACE(args.size());
        const Outcome r = run(args, user);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, missing + ": no such folder")) << r.err;
        EXPECT_EQ(r.out, "");
    }
    for (const char* word : {"--help", "-h"}) {
        const Outcome help = run({word}, user);
        EXPECT_EQ(help.status, 0) << word;
        EXPECT_TRUE(help.out.starts_with("usage: hollenmark")) << help.out;
        EXPECT_TRUE(has(help.out, "--sim-continue SAVE ITERATIONS OUT.sav [WINDATA]")) << help.out;
        EXPECT_EQ(help.err, "") << word;
    }
    EXPECT_FALSE(fs::exists(dir.path / "user"));

    const Outcome bare = run({}, "env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR" + user);
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_TRUE(has(bare.err, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)")) << bare.err;
    EXPECT_FALSE(has(bare.err, "XDG_RUNTIME_DIR")) << bare.err;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(FirstRun, TheDemoTownIsMadeRunSavedAndReported) {
    const TempDir dir;
    const std::string env = "HOLLENMARK_USER_DIR=" + quoted(dir.path.string());
    const Outcome r = run({}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "info hollenmark: no display (")) << r.err;  // one line says why there is no window
    EXPECT_TRUE(has(r.err, "running on the built-in demo data; pass the WinData folder")) << r.err;
    for (int k = 1; k <= 10; ++k)
        EXPECT_TRUE(has(r.err, "new town: " + std::to_string(k * 1800) + " of 18000 steps\n")) << k;
    const fs::path save = dir.path / "Save" / "Demo.sav";
    const std::vector<std::string> report = lines_of(r.out);
    ASSERT_GE(report.size(), 3u) << r.out;
    EXPECT_TRUE(report[0].starts_with("update  18000  year 1 tick ")) << report[0];
    EXPECT_TRUE(report[0].ends_with(kKeptDemoDigest)) << report[0];
    EXPECT_TRUE(report[1].starts_with("adults ")) << report[1];
    EXPECT_EQ(report.back(), "saved " + save.string());
    std::size_t stock_lines = 0;
    for (const std::string& line : report) stock_lines += line.starts_with("stock Template\\") ? 1 : 0;
    EXPECT_EQ(stock_lines, 5u) << r.out;

    // The same run writes the same bytes.
    const std::string first = slurp(save);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(run({}, env).status, 0);
    EXPECT_EQ(slurp(save), first);

    // Continued by nothing, the save is the town the run reported.
    const std::string again = (dir.path / "again.sav").string();
    const Outcome kept = run({"--sim-continue", save.string(), "0", again}, env);
    ASSERT_EQ(kept.status, 0) << kept.err;
    const std::vector<std::string> kept_report = lines_of(kept.out);
    ASSERT_FALSE(kept_report.empty());
    EXPECT_TRUE(kept_report[0].ends_with(kKeptDemoDigest)) << kept_report[0];
    EXPECT_EQ(slurp(again), first);

    // The save loads back and continues without a warning: the living town's
    // buildings, piles, works and the citizens' actions all come back.
    const std::string out = (dir.path / "continued.sav").string();
    const Outcome cont = run({"--sim-continue", save.string(), "+600", out}, env);
    ASSERT_EQ(cont.status, 0) << cont.err;
    for (const std::string& line : lines_of(cont.err)) EXPECT_FALSE(has(line, " warning ")) << line;
    EXPECT_TRUE(has(cont.err, "restored 27 works")) << cont.err;
    EXPECT_TRUE(has(cont.err, "600 iterations of " + save.string() + " written to " + out)) << cont.err;
    const std::vector<std::string> continued = lines_of(cont.out);
    ASSERT_FALSE(continued.empty());
    EXPECT_TRUE(continued[0].starts_with("update    600  year 1 tick ")) << continued[0];
    EXPECT_EQ(continued.back(), "saved " + out);
}

std::vector<std::uint8_t> demo_town_save(const formats::ResourceIndex& resources, std::uint64_t steps) {
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = new_town_simulation(resources, params);
    EXPECT_TRUE(game) << game.error();
    run_steps(game->sim, resources, params, steps);
    auto file = new_town_save_file(*game, resources, params);
    EXPECT_TRUE(file) << file.error();
    return *file;
}

// The simulation a save loads back into.
sim::SimState loaded_town(const formats::ResourceIndex& resources, const std::vector<std::uint8_t>& bytes) {
    auto file = sim::parse_save_file(bytes);
    EXPECT_TRUE(file) << file.error().to_string();
    auto loaded = sim::simulation_from_save(resources, *file);
    EXPECT_TRUE(loaded) << loaded.error().to_string();
    return std::move(*loaded);
}

// What the town has made and used of each stock category since it began:
// the production counters start again at every history sample, which keeps
// what they had counted.
struct Books {
    std::map<std::uint64_t, std::int64_t> made;
    std::map<std::uint64_t, std::int64_t> used;
};

Books books_of(const sim::SimState& sim) {
    const game::Town& town = *sim.town;
    Books b;
    for (std::uint64_t c = 0; c < game::kMaterialCategories; ++c) {
        std::int64_t made = town.production_counters.category_production[c];
        const std::size_t series = 10 + 3 * c;
        if (series < sim.history.series.size())
            for (const std::int32_t sample : sim.history.series[series]) made += sample;
        b.made[c] = made;
        b.used[c] = town.statistics.by_category[c];
    }
    return b;
}

// The goods held anywhere by category as the books say they should be now.
std::map<std::uint64_t, std::int64_t> booked(std::map<std::uint64_t, std::int64_t> goods, const Books& start,
                                             const Books& now) {
    for (const auto& [c, n] : now.made) goods[c] += n - start.made.at(c);
    for (const auto& [c, n] : now.used) goods[c] -= n - start.used.at(c);
    std::erase_if(goods, [](const auto& e) { return e.second == 0; });
    return goods;
}

// The demo town's default run, made once for the suite: its save after the
// first run's 18,000 steps, and after 600 more; on the way, every 100 steps,
// what TheDemoTownLives checks. Saving reads the town and leaves it as it
// was, so the run goes on after the first save as a run that never saved.
struct MonthRun {
    struct Check {
        std::uint64_t step = 0;
        std::map<std::uint64_t, std::int64_t> goods;   // held anywhere
        std::map<std::uint64_t, std::int64_t> booked;  // as the books say
    };

    formats::ResourceIndex resources = test_support::demo_resources();
    std::vector<std::uint8_t> month;       // after kNewTownSteps
    std::vector<std::uint8_t> month_on;    // after kNewTownSteps + 600
    std::vector<Check> checks;
    std::vector<game::Vec3> start_positions, end_positions;
    Books start_books, end_books;
    bool carried = false;
    std::set<std::uint32_t> goals;

    MonthRun() {
        sim::NewGameParams params = sim::new_game_params_default();
        params.start_condition = sim::kDefaultStartCondition;
        auto game = new_town_simulation(resources, params);
        EXPECT_TRUE(game) << game.error();
        if (!game) return;
        const auto goods = testkit::goods_by_category(*game->sim.town);
        start_books = books_of(game->sim);
        for (const auto& c : game->sim.town->agents.character_records) start_positions.push_back(c.position);
        for (std::uint64_t done = 0; done < kNewTownSteps; done += 100) {
            run_steps(game->sim, resources, params, 100);
            checks.push_back({done + 100, testkit::goods_by_category(*game->sim.town),
                              booked(goods, start_books, books_of(game->sim))});
            for (const game::CitizenRecord& c : game->sim.town->agents.citizen_records)
                carried = carried || !c.carried.empty();
            for (const game::CitizenAIComponent& ai : game->sim.town->agents.ai_records) goals.insert(ai.current_goal);
        }
        for (const auto& c : game->sim.town->agents.character_records) end_positions.push_back(c.position);
        end_books = books_of(game->sim);
        auto file = new_town_save_file(*game, resources, params);
        EXPECT_TRUE(file) << file.error();
        if (file) month = std::move(*file);
        run_steps(game->sim, resources, params, 600);
        file = new_town_save_file(*game, resources, params);
        EXPECT_TRUE(file) << file.error();
        if (file) month_on = std::move(*file);
    }
};

const MonthRun& month_run() {
    static const MonthRun run;
    return run;
}

// The town saved after 18,000 steps and continued by 600 is the town run for
// 18,600 steps and saved (here continued by 0, so that both went through one
// load and save): the same report, and both saves load back with the same
// calendar, generator and town. The files themselves differ: a continued
// save keeps the object ids of the save it continues, a new one numbers its
// objects afresh.
TEST(FirstRun, AContinuedSaveAgreesWithTheLongerRun) {
    const MonthRun& run = month_run();
    const formats::ResourceIndex& resources = run.resources;
    const auto continued = continue_save(resources, run.month, 600);
    ASSERT_TRUE(continued) << continued.error().error;
    const auto longer = continue_save(resources, run.month_on, 0);
    ASSERT_TRUE(longer) << longer.error().error;
    // The digest is the town's, whatever save it came from.
    TownReport a = continued->report;
    TownReport b = longer->report;
    b.digest.update = 600;
    EXPECT_EQ(format_town_report(a), format_town_report(b));
    sim::SimState x = loaded_town(resources, continued->file);
    const sim::SimState y = loaded_town(resources, longer->file);
    ASSERT_TRUE(x.town && y.town);
    EXPECT_EQ(x.calendar.time, y.calendar.time);
    EXPECT_TRUE(x.rng == y.rng);
    // A save names templates, it does not number them: a loaded town numbers
    // them in the order it meets them, so a town loaded before its first pile
    // of a good numbers that good's template after the citizens' one, and a
    // town loaded with such a pile before. The same templates under the
    // other town's numbers make the same town.
    ASSERT_EQ(x.town->templates.size(), y.town->templates.size());
    for (game::PlacedEntity& p : x.town->placed) {
        const std::string& key = x.town->templates.at(p.template_index).key;
        const auto same = std::find_if(y.town->templates.begin(), y.town->templates.end(),
                                       [&](const game::EntityTemplate& t) { return t.key == key; });
        ASSERT_NE(same, y.town->templates.end()) << key;
        p.template_index = static_cast<std::uint64_t>(same - y.town->templates.begin());
    }
    x.town->templates = y.town->templates;
    EXPECT_EQ(testkit::town_digest(*x.town, x.rng), testkit::town_digest(*y.town, y.rng));
    // Continued by nothing, a save is written as it was read: the new
    // game's and the continued one.
    const std::vector<std::uint8_t>& saved = run.month;
    const auto kept = continue_save(resources, saved, 0);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->file == saved);
    const auto again = continue_save(resources, continued->file, 0);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->file == continued->file);
}

// The time one achievement's only goal, a TimeGoal, has counted in a save.
std::int64_t saved_goal_time(const std::vector<std::uint8_t>& bytes,
                             const std::vector<sim::AchievementDefinition>& definitions) {
    auto file = sim::parse_save_file(bytes);
    EXPECT_TRUE(file);
    if (!file) return -1;
    sim::AchievementTracker tracker = sim::new_goal_progress_table(definitions);
    sim::achievements_restore(tracker, definitions, file->state);
    return tracker.goal_states.at(0).at(0).time;
}

// A continued town counts on from the achievement progress it was saved
// with: the new town's save holds the progress, and the continuation takes
// it back before its steps and writes it on.
TEST(FirstRun, AContinuedTownCountsOnTowardsItsAchievements) {
    datagen::ResourceSet set;
    formats::Goal goal{std::nullopt, "Last a year", formats::TimeGoal{1, false}};
    set.put("Game/Goal/AYear.rsc", testkit::make_goal(goal));
    formats::Achievement achievement;
    achievement.title = "Settled";
    achievement.goals = {"Game\\Goal\\AYear.rsc:resource"};
    set.put("Game/Achievement/Settled.rsc", testkit::make_achievement(achievement));
    set.put(sim::kAchievementListKey, datagen::make_external_list({"Game\\Achievement\\Settled.rsc:resource"}));
    const std::span<const std::uint8_t> demo = demo_package();
    std::vector<BasePackage> packages{{"data0.pkg", std::vector<std::uint8_t>(demo.begin(), demo.end())},
                                      {"data1.pkg", set.package()}};
    auto context = headless_context(std::move(packages), std::nullopt);
    ASSERT_TRUE(context) << context.error();
    const formats::ResourceIndex& resources = *context->resources;
    const std::vector<sim::AchievementDefinition> definitions = sim::achievement_list_load(resources);
    ASSERT_EQ(definitions.size(), 1u);

    const std::vector<std::uint8_t> save = demo_town_save(resources, 1200);
    const std::int64_t saved = saved_goal_time(save, definitions);
    EXPECT_GT(saved, 15'000'000);  // most of the 20 s run
    const auto continued = continue_save(resources, save, 600);
    ASSERT_TRUE(continued) << continued.error().error;
    const std::int64_t later = saved_goal_time(continued->file, definitions);
    EXPECT_GT(later, saved + 5'000'000);  // most of the 10 s more
    EXPECT_LE(later, saved + 10'000'000);
}

// The demo data's achievements load with their goals, and a new demo town
// counts towards them from its first step: its save holds the time goal's
// progress.
TEST(FirstRun, TheDemoTownWorksTowardsTheDemoAchievements) {
    const formats::ResourceIndex resources = test_support::demo_resources();
    const std::vector<sim::AchievementDefinition> definitions = sim::achievement_list_load(resources);
    ASSERT_EQ(definitions.size(), 2u);
    for (const sim::AchievementDefinition& d : definitions) EXPECT_EQ(d.goals.size(), 1u) << d.name;
    const std::int64_t counted = saved_goal_time(demo_town_save(resources, 600), definitions);
    EXPECT_GT(counted, 5'000'000);  // most of the 10 s run
    EXPECT_LE(counted, 10'000'000);
}

// The demo town lives through the default run: its citizens walk, work (the
// town makes goods), eat (it uses food up) and carry, and every 100 steps the
// goods held anywhere are what the town's books say they should be.
TEST(FirstRun, TheDemoTownLives) {
    const MonthRun& run = month_run();
    ASSERT_EQ(run.checks.size(), kNewTownSteps / 100);
    for (const MonthRun::Check& c : run.checks) ASSERT_EQ(c.goods, c.booked) << "step " << c.step;
    const std::vector<game::Vec3>& start = run.start_positions;
    std::size_t moved = 0;
    for (std::size_t k = 0; k < start.size() && k < run.end_positions.size(); ++k) {
        const game::Vec3 p = run.end_positions[k];
        moved += (p.x != start[k].x || p.y != start[k].y) ? 1 : 0;
    }
    EXPECT_GT(moved, start.size() / 2);
    EXPECT_TRUE(run.carried);
    EXPECT_TRUE(run.goals.contains(static_cast<std::uint32_t>(game::GoalKind::Work)));
    EXPECT_TRUE(run.goals.contains(static_cast<std::uint32_t>(game::GoalKind::Eat)));
    const Books& end = run.end_books;
    std::int64_t made = 0;
    for (const auto& [category, count] : end.made) made += count - run.start_books.made.at(category);
    EXPECT_GT(made, 0);
    constexpr std::uint64_t kFoodCategory = 5;
    EXPECT_GT(end.used.at(kFoodCategory) - run.start_books.used.at(kFoodCategory), 0);
}

// The first free rectangle of w × h cells with a free ring around it, on the
// rings around the town's start.
std::optional<sim::CellArea> free_area_near_start(const sim::SimState& s, std::int32_t w, std::int32_t h) {
    const auto [sx, sy] = s.town->start_cell;
    constexpr std::uint32_t kFlat = 1u << 2;
    for (std::int32_t r = 1; r < 16; ++r)
        for (std::int32_t dy = -r; dy <= r; ++dy)
            for (std::int32_t dx = -r; dx <= r; ++dx) {
                if (std::max(std::abs(dx), std::abs(dy)) != r) continue;
                bool free = true;
                for (std::int32_t y = sy + dy - 1; y <= sy + dy + h && free; ++y)
                    for (std::int32_t x = sx + dx - 1; x <= sx + dx + w && free; ++x)
                        free = sim::placement_cell_test(s, kFlat, std::nullopt, x, y);
                if (free) return sim::CellArea{sx + dx, sy + dy, w, h};
            }
    return std::nullopt;
}

// A woodcutter's hut placed in the demo town as a player would place it and
// given two builders is built within the default run: its logs are taken
// from the storehouse to the site, the builders work through its stages, and
// it goes into service. The goods stay what the books say every 100 steps.
TEST(FirstRun, APlacedBuildingIsBuiltWithTheTownsGoods) {
    const formats::ResourceIndex resources = test_support::demo_resources();
    sim::NewGameParams params = sim::new_game_params_default();
    params.start_condition = sim::kDefaultStartCondition;
    auto game = new_town_simulation(resources, params);
    ASSERT_TRUE(game) << game.error();
    sim::SimState& s = game->sim;
    const auto area = free_area_near_start(s, 2, 2);
    ASSERT_TRUE(area);
    const game::EntityId hut = s.town->placed.size();
    ASSERT_TRUE(sim::place_entity_in_rect(s, resources, "Template\\WoodcuttersHut.rsc", *area));
    ASSERT_TRUE(s.town->sites.contains(hut));
    s.town->changes.commands.push_back(game::command::AddWorker{hut});
    s.town->changes.commands.push_back(game::command::AddWorker{hut});
    const std::uint64_t logs = 0;
    const auto logs_stored = [&] {
        std::int64_t n = 0;
        for (const game::StorageListEntry& st : s.town->storages)
            for (const game::InventoryItem& item : s.town->inventories.at(st.inventory).items)
                n += item.material == logs ? item.count : 0;
        return n;
    };
    const std::int64_t logs_before = logs_stored();
    const auto goods = testkit::goods_by_category(*s.town);
    const Books start_books = books_of(s);

    std::vector<std::int8_t> states;
    for (std::uint64_t done = 0; done < kNewTownSteps; done += 100) {
        run_steps(s, resources, params, 100);
        ASSERT_EQ(testkit::goods_by_category(*s.town), booked(goods, start_books, books_of(s)))
            << "step " << done + 100;
        const std::int8_t state = s.town->sites.at(hut).machine.state;
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    // Waiting for its materials (1), building (8), built (2) and at work
    // (13) or idle (14).
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[0], 1);
    EXPECT_EQ(states[1], 8);
    EXPECT_TRUE(states.back() == 2 || states.back() == 13 || states.back() == 14) << int{states.back()};
    EXPECT_GE(s.town->sites.at(hut).build_progress, 4);
    EXPECT_EQ(logs_before - logs_stored(), 4);
}

}  // namespace
}  // namespace hm::app

