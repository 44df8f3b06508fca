// The digest and replay tools as a user runs them: the executable on a demo
// save, its digest lines, a recording made with --record replayed, and the
// tools' stops.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/frame/frame.hpp"
#include "hm/app/gameplay/loading/loading.hpp"
#include "hm/app/gameplay/network/resync.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/app/gameplay/screen/load_world.hpp"
#include "hm/app/gameplay/ui_events/ui_events.hpp"
#include "hm/app/native/digest_tools.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/ui/input/events.hpp"
#include "hm/app/native/headless.hpp"
#include "hm/app/native/town_run.hpp"
#include "hm/core/version.hpp"
#include "hm/session/command_json.hpp"
#include "hm/session/recording.hpp"
#include "hm/sim/driver/commands.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app::digest_tool_tests {
namespace {

namespace fs = std::filesystem;
namespace pc = sim::player_command;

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

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The folder of the suite: the demo save and the files the tests write.
fs::path g_dir;
fs::path g_save;
// The same game with its town taken away: the map and the calendar run on
// and give digest lines as the town does, at a small part of a town's cost
// under the sanitizers, for the tests of which lines a tool prints.
fs::path g_bare_save;

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

class DigestTools : public ::testing::Test {
protected:
    // The demo town a short while after its start, saved as the first run
    // saves it.
    static void SetUpTestSuite() {
        std::string templ = (fs::temp_directory_path() / "hm_digest_tools_XXXXXX").string();
        g_dir = ::mkdtemp(templ.data());
        g_save = g_dir / "Demo.sav";
        auto app = headless_setup(std::vector<std::string>{});
        ASSERT_TRUE(app) << app.error();
        const sim::NewGameParams params = sim::new_game_params_default();
        auto game = new_town_simulation(*app->resources, params);
        ASSERT_TRUE(game) << game.error();
        run_steps(game->sim, *app->resources, params, 60);
        auto file = new_town_save_file(*game, *app->resources, params);
        ASSERT_TRUE(file) << file.error();
        write_file(g_save, *file);
        g_bare_save = g_dir / "Bare.sav";
        game->sim.town.reset();
        auto bare = new_town_save_file(*game, *app->resources, params);
        ASSERT_TRUE(bare) << bare.error();
        write_file(g_bare_save, *bare);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    }

    // The executable of this build folder, with no user folder of its own.
    static Outcome run(const std::vector<std::string>& args) {
        const fs::path out = g_dir / "out";
        const fs::path err = g_dir / "err";
        std::string command = "HOLLENMARK_USER_DIR=" + quoted((g_dir / "user").string()) + " " +
                              quoted(fs::absolute("hollenmark").string());
        for (const std::string& a : args) command += " " + quoted(a);
        command += " >" + quoted(out.string()) + " 2>" + quoted(err.string()) + " </dev/null";
        const int raw = std::system(command.c_str());
        Outcome r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read_text(out);
        r.err = read_text(err);
        return r;
    }

    // The updates that a tool's digest lines name, in order.
    static std::vector<std::uint64_t> digest_updates(const std::string& out) {
        static const std::regex line(R"(update +(\d+)  year \d+ tick +-?\d+  citizens +\d+  state [0-9a-f]{8})");
        std::vector<std::uint64_t> updates;
        for (const std::string& l : lines_of(out)) {
            std::smatch m;
            if (std::regex_match(l, m, line)) updates.push_back(std::stoull(m[1].str()));
        }
        return updates;
    }
};

std::vector<std::uint64_t> every_from(std::uint64_t step, std::uint64_t last) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t u = 0; u <= last; u += step) out.push_back(u);
    return out;
}

TEST_F(DigestTools, SimDigestLinesByUpdatesAndEvery) {
    struct Case {
        std::vector<std::string> numbers;
        std::vector<std::uint64_t> updates;
    };
    const Case cases[] = {
        {{"0"}, {0}},                                // UPDATES 0: one line
        {{"3", "0"}, {0, 1, 2, 3}},                  // EVERY 0 counts as 1
        {{"+5", "+2"}, {0, 2, 4}},                   // one leading plus
        {{"--vanilla"}, every_from(60, 1200)},       // an option in their place: 1200 and 60
        {{"120", "--vanilla"}, {0, 60, 120}},
        // A word, a sign or an empty text is refused (Entry.WordsWhereCountsBelong).
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--sim-digest", g_bare_save.string()};
        args.insert(args.end(), c.numbers.begin(), c.numbers.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(digest_updates(r.out), c.updates) << c.numbers[0];
        EXPECT_EQ(lines_of(r.out).size(), c.updates.size()) << r.out;
        EXPECT_TRUE(has(r.err, "updates in")) << r.err;
    }
}

// Two runs print the same bytes, and the executable prints what the run in
// this process computes for the same save.
TEST_F(DigestTools, SimDigestIsRepeatableAndEqualsTheRunInProcess) {
    const std::vector<std::string> args = {"--sim-digest", g_save.string(), "90", "30"};
    const Outcome first = run(args);
    const Outcome second = run(args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, second.out);
    EXPECT_EQ(digest_updates(first.out), every_from(30, 90));

    auto app = headless_setup(std::vector<std::string>{});
    ASSERT_TRUE(app) << app.error();
    const std::string bytes = read_text(g_save);
    auto digests = run_sim_digest(*app, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                  90, 30);
    ASSERT_TRUE(digests) << digests.error();
    std::string text;
    for (const sim::Digest& d : *digests) text += session::format_digest(d) + "\n";
    EXPECT_EQ(first.out, text);
}

// A recording made with --record replays identical; one flipped crc is found.
TEST_F(DigestTools, ARecordingOfTheGameReplaysIdentical) {
    const fs::path rec = g_dir / "game.jsonl";
    const Outcome made = run({"--sim-digest", g_save.string(), "120", "60", "--record", rec.string(), "--record-every", "30"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(has(made.err, "recording to " + rec.string())) << made.err;
    const std::string text = read_text(rec);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], session::entry_json(session::entry::Start{core::version_banner()}));
    struct stat st{};
    ASSERT_EQ(::stat(rec.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Read back for one player without delay: the commands the run gave,
    // and a digest every 30 updates.
    auto input = session::read_recording_file(text, 1, 0, false);
    ASSERT_TRUE(input) << input.error();
    EXPECT_EQ(std::vector<session::RecordedItem>(input->queues[0].begin(), input->queues[0].end()),
              (std::vector<session::RecordedItem>{{0, sim::PlayerCommand{pc::SetSpeed{3}}},
                                                  {0, sim::PlayerCommand{pc::SetPaused{false}}}}));
    std::vector<std::uint64_t> recorded;
    for (const auto& [u, d] : input->digests) recorded.push_back(u);
    EXPECT_EQ(recorded, every_from(30, 90));

    struct Case {
        std::vector<std::string> extra;
        std::vector<std::uint64_t> printed;
    };
    const Case cases[] = {
        {{}, every_from(30, 90)},                // EVERY 0: only the digests that answer the recording's
        {{"0", "30"}, every_from(30, 90)},       // EVERY equal to the recording's: each once
        {{"150", "50"}, {0, 30, 50, 60, 90, 100, 150}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--replay", g_save.string(), rec.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(digest_updates(r.out), c.printed);
        ASSERT_FALSE(r.out.empty());
        EXPECT_EQ(lines_of(r.out).back(), "identical: 4 recorded digests matched") << r.out;
        EXPECT_TRUE(has(r.err, "replayed in")) << r.err;
    }

    // The crc of the digest at 60 flipped.
    auto flipped = input->digests.at(60);
    const std::string line = session::entry_json(session::entry::Digest{flipped});
    flipped.crc ^= 0x10;
    std::string bad = text;
    bad.replace(bad.find(line), line.size(), session::entry_json(session::entry::Digest{flipped}));
    const fs::path bad_rec = g_dir / "flipped.jsonl";
    write_text(bad_rec, bad);
    const Outcome r = run({"--replay", g_save.string(), bad_rec.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    const auto out = lines_of(r.out);
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[out.size() - 3], "DIFFERENT from the recording");
    EXPECT_EQ(out[out.size() - 2], "  recorded " + session::format_digest(flipped));
    flipped.crc ^= 0x10;
    EXPECT_EQ(out[out.size() - 1], "  replayed " + session::format_digest(flipped));
}

// A recording kept in a string.
class TextSink final : public session::RecordingSink {
public:
    explicit TextSink(std::string& text) : text_(text) {}
    std::expected<void, std::string> write(std::string_view bytes) override {
        text_.append(bytes);
        return {};
    }
    std::expected<void, std::string> flush() override { return {}; }

private:
    std::string& text_;
};

// The suite's save played as the digest tool plays it, with clicks on its
// windows at fixed updates: a category limit and a notification filter from
// the utility windows, and a house renamed in its window. `text`, when
// given, receives the recording (a digest every 30 updates).
std::uint32_t played_with_clicks(AppContext& app, bool clicks, std::string* text) {
    const std::string bytes = read_text(g_save);
    auto file = sim::parse_save_file(core::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(file) << file.error().to_string();
    if (!file) return 0;
    auto screen = check_save_mods(std::make_shared<const sim::SaveFile>(std::move(*file)), app.mods);
    LoopContext ctx = loop_context(app);
    load_world(*screen, ctx);
    enter_game_session_ui(*screen, ctx);
    screen->autosave.reset();
    if (text != nullptr) {
        screen->recording = session::recording_open(std::make_unique<TextSink>(*text), core::version_banner(), 30);
        screen->digest_interval = 30;
    }
    (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::SetSpeed{3}});
    (void)submit_player_command(*screen, *app.resources, sim::PlayerCommand{pc::SetPaused{false}});
    std::optional<std::uint64_t> house;
    for (std::uint64_t e = 0; e < screen->sim.town->placed.size() && !house; ++e)
        if (screen->sim.town->templates[screen->sim.town->placed[e].template_index].key.find("House") != std::string::npos)
            house = e;
    EXPECT_TRUE(house);
    // What the utility windows answer once they are built.
    UtilityAction answer = utility_action::Unhandled{};
    UiEventHooks hooks = game_ui_event_hooks();
    hooks.utility_window_event = [&](GameScreen&, LoopContext&, ui::NodeId, const HudValues&) { return answer; };
    const auto click = [&](UtilityAction a) {
        answer = std::move(a);
        const ui::NodeId title = *ui::find_node_by_name(app.ui, screen->entity_windows.windows.at(0).root, "labelTitle");
        (void)game_ui_event(*screen, ctx, ui::clicked_event(title), hooks);
    };
    for (std::uint32_t i = 1; i <= 90; ++i) {
        if (clicks && i == 10) {
            open_entity_info(screen->entity_windows, app.ui, *screen->dialog_stack, *app.resources, screen->sim,
                             EntityKey{kPlacedEntityKey, house.value_or(0)});
            click(utility_action::SetLimit{5, 12});
        }
        if (clicks && i == 20) click(utility_action::SetNotifyFilter{2, false});
        if (clicks && i == 40) {
            const EntityWindow& w = screen->entity_windows.windows.at(0);
            ui::set_node_text(app.ui, *ui::find_node_by_name(app.ui, w.root, kNameEdit), "Old Mill");
            (void)game_ui_event(*screen, ctx, ui::clicked_event(*ui::find_node_by_name(app.ui, w.root, "buttonClose")));
        }
        (void)game_frame_update(*screen, ctx, kUpdateDt);
    }
    if (clicks) {
        EXPECT_EQ(screen->sim.stock.limit[5], 12u);
        EXPECT_FALSE(screen->sim.event_log.notify[2]);
        EXPECT_EQ(screen->sim.town->entity_names.at(house.value_or(0)), "Old Mill");
    }
    const auto digest = game_state_digest(*screen, *app.resources, 90);
    EXPECT_TRUE(digest) << digest.error();
    return digest ? digest->crc : 0;
}

// Two games fed the same clicks on their windows end with one digest, which
// the clicks changed; the recording of one, replayed, is found identical.
TEST_F(DigestTools, ClicksOnTheWindowsReplayIdentical) {
    auto app = headless_setup(std::vector<std::string>{});
    ASSERT_TRUE(app) << app.error();
    std::string text;
    const std::uint32_t recorded = played_with_clicks(*app, true, &text);
    EXPECT_EQ(played_with_clicks(*app, true, nullptr), recorded);
    EXPECT_NE(played_with_clicks(*app, false, nullptr), recorded);
    auto input = session::read_recording_file(text, 1, 0, false);
    ASSERT_TRUE(input) << input.error();
    std::vector<sim::PlayerCommand> commands;
    for (const session::RecordedItem& item : input->queues[0])
        if (const auto* c = std::get_if<sim::PlayerCommand>(&item.what)) commands.push_back(*c);
    EXPECT_NE(std::ranges::find(commands, sim::PlayerCommand{pc::SetCategoryLimit{5, 12}}), commands.end());
    EXPECT_NE(std::ranges::find(commands, sim::PlayerCommand{pc::SetNotifyFilter{2, false}}), commands.end());
    EXPECT_NE(std::ranges::find_if(commands, [](const sim::PlayerCommand& c) {
                  const auto* r = std::get_if<pc::RenameEntity>(&c);
                  return r != nullptr && r->name == "Old Mill";
              }),
              commands.end());

    const fs::path rec = g_dir / "clicks.jsonl";
    write_text(rec, text);
    const Outcome r = run({"--replay", g_save.string(), rec.string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_FALSE(r.out.empty()) << r.err;
    EXPECT_EQ(lines_of(r.out).back(), "identical: 3 recorded digests matched") << r.out;
}

// Without a digest interval (missing, or 0) the recording holds the start
// line and the commands, and no digest line; --record last, without its
// file, is refused with the usage and nothing is recorded.
TEST_F(DigestTools, RecordingWithoutDigestInterval) {
    const fs::path rec = g_dir / "plain.jsonl";
    for (const std::vector<std::string>& tail : {std::vector<std::string>{"--record", rec.string()},
                                                 std::vector<std::string>{"--record-every", "0", "--record", rec.string()}}) {
        std::vector<std::string> args = {"--sim-digest", g_save.string(), "65", "30"};
        args.insert(args.end(), tail.begin(), tail.end());
        ASSERT_EQ(run(args).status, 0);
        const auto lines = lines_of(read_text(rec));
        ASSERT_EQ(lines.size(), 3u) << read_text(rec);
        EXPECT_TRUE(lines[1].starts_with("{\"command\":")) << lines[1];
        EXPECT_TRUE(lines[2].starts_with("{\"command\":")) << lines[2];
        fs::remove(rec);
    }
    const Outcome last = run({"--sim-digest", g_save.string(), "2", "1", "--record"});
    EXPECT_EQ(last.status, 2);
    EXPECT_TRUE(has(last.err, "hollenmark: --record needs a FILE\n--record FILE [--record-every N]\n")) << last.err;
    EXPECT_EQ(last.out, "");
}

TEST_F(DigestTools, ReplayStops) {
    const std::string start = session::entry_json(session::entry::Start{"x"});
    const fs::path rec = g_dir / "case.jsonl";
    struct Case {
        std::string recording;
        std::vector<std::string> extra;
        int status;
        std::string out;  // the last line, or empty
        std::string err;  // a part of standard error
    };
    const Case cases[] = {
        {start + "\n\n{\"command\":{\"update\":1,", {}, 2, "",
         "--replay: line 3: EOF while parsing a value at line 1 column 23\n"},
        {"\r\n \r\n{\"stop\":1}\r\n", {}, 2, "", "--replay: line 3: unknown variant `stop`"},
        {"", {"5"}, 2, "", "--replay: the recording holds no entries\n"},
        {"\r\n \t\n", {"5"}, 2, "", "--replay: the recording holds no entries\n"},
        {start + "\n", {"5"}, 0, "identical: 0 recorded digests matched", ""},
        {start + "\n" + session::entry_json(session::entry::Command{UINT64_MAX, pc::SetSpeed{1}}) + "\n", {}, 2, "",
         "--replay: line 2: update 18446744073709551615 is beyond the run\n"},
        {session::entry_json(session::entry::MenuPause{(1ull << 32) + 1, true}), {}, 2, "",
         "--replay: line 1: update 4294967297 is beyond the run\n"},
        // 88 bytes that would run for weeks, and one update past a game century.
        {session::entry_json(session::entry::Digest{sim::Digest{4294967295u, 0, 0, 0, 0}}), {}, 2, "",
         "--replay: line 1: update 4294967295 is beyond the run\n"},
        {start + "\n" + session::entry_json(session::entry::Command{21'600'001, pc::SetSpeed{1}}), {}, 2, "",
         "--replay: line 2: update 21600001 is beyond the run\n"},
    };
    for (const Case& c : cases) {
        write_text(rec, c.recording);
        std::vector<std::string> args = {"--replay", g_save.string(), rec.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, c.status) << c.recording << r.err;
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out + "\n");
        } else {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
    }
}

// A small file system of its own, mounted for a test where the test may
// mount one (as root), and filled to its last byte.
class FullDisk {
public:
    explicit FullDisk(const fs::path& at) : at_(at) {
        fs::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~FullDisk() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
        std::error_code ec;
        fs::remove_all(at_, ec);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    bool mounted() const { return mounted_; }
    // Fills what is left with a file of zeros.
    void fill() {
        std::FILE* f = std::fopen((at_ / "filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::vector<char> block(4096, 0);
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

// A run whose recording cannot be written says so and ends with status 1,
// and a recording that failed on the way never takes the place of the file
// that stood where it was to go.
TEST_F(DigestTools, ARecordingThatCannotBeWrittenIsNoSuccess) {
    const Outcome device = run({"--sim-digest", g_bare_save.string(), "3", "1", "--record", "/dev/full"});
    EXPECT_EQ(device.status, 1) << device.err;
    EXPECT_TRUE(has(device.err, "recording to /dev/full: No space left on device; the run is not recorded\n"))
        << device.err;
    EXPECT_EQ(digest_updates(device.out), every_from(1, 3));  // the run itself went on

    FullDisk disk(g_dir / "full");
    if (!disk.mounted()) GTEST_SKIP() << "no file system could be mounted here: the device case stands for it";
    const fs::path kept = g_dir / "full" / "kept.jsonl";
    write_text(kept, "kept\n");
    disk.fill();
    const Outcome full = run({"--sim-digest", g_bare_save.string(), "3", "1", "--record", kept.string(), "--record-every", "1"});
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_TRUE(has(full.err, "recording to " + kept.string() + ": No space left on device")) << full.err;
    EXPECT_EQ(read_text(kept), "kept\n");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(g_dir / "full")) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "kept.jsonl"}));  // no temporary file left behind
}

// Commands a hostile peer or a doctored recording may send: a road planned
// over water and a building whose position lies off its footprint's cells.
// Each is refused with its reason at the simulation's door, and again when a
// recording that holds it is replayed; the town is left as it was.
TEST_F(DigestTools, HostileCommandsAreRefusedAtTheDoorAndInAReplay) {
    auto app = headless_setup(std::vector<std::string>{});
    ASSERT_TRUE(app) << app.error();
    const formats::ResourceIndex& resources = *app->resources;
    // The suite's saved town, loaded as the replay loads it.
    const std::string bytes = read_text(g_save);
    auto file = sim::parse_save_file(core::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(file) << file.error().to_string();
    auto loaded = sim::simulation_from_save(resources, *file);
    ASSERT_TRUE(loaded && loaded->town && loaded->terrain);
    sim::SimState& s = *loaded;
    const game::TownMap& map = s.town->town_map;
    const auto water = std::ranges::find_if(map.cell_types, [](std::uint8_t t) { return game::kind_in(game::kWaterKindMask, t); });
    ASSERT_NE(water, map.cell_types.end());
    const auto water_cell = static_cast<std::int32_t>(water - map.cell_types.begin());

    // A shed as the placement tool places it near the start, then moved ten
    // cells east of its footprint.
    const sim::PlayerCommand start_tool = pc::StartTool{"Template\\Shed.rsc"};
    const auto started = sim::apply_player_command(s, resources, start_tool);
    ASSERT_TRUE(std::holds_alternative<sim::command_result::PlacementToolStarted>(started));
    sim::PlacementTool tool = std::get<sim::command_result::PlacementToolStarted>(started).tool;
    const auto [x, y] = s.town->start_cell;
    const sim::PlacementSearch spot = sim::placement_search(tool, s, *s.terrain, x, y, false);
    ASSERT_TRUE(spot.found);
    sim::placement_tool_at_cell(tool, s, *s.terrain, std::pair{spot.x, spot.y}, 0);
    std::optional<sim::Placement> shed = sim::current_tool_state(tool, 0);
    ASSERT_TRUE(shed);
    shed->position[0] += 10.0f;

    struct Case {
        const char* name;
        sim::PlayerCommand command;
        std::string reason;
    };
    const Case cases[] = {
        {"a road over water", pc::Town{game::Command{game::command::PlanRoad{water_cell, 1, 0, std::nullopt}}},
         fmt::format("cell {} of ground kind {} takes no road", water_cell, game::cell_kind_of(*water))},
        {"a building off its footprint", pc::Place{*shed}, "outside its footprint's cells"},
    };
    // As --sim-digest plays the save (at speed 3 from update 0), with the
    // shed's tool started at update 1.
    const std::string played = session::entry_json(session::entry::Start{core::version_banner()}) + "\n" +
                               session::entry_json(session::entry::Command{0, pc::SetSpeed{3}}) + "\n" +
                               session::entry_json(session::entry::Command{0, pc::SetPaused{false}}) + "\n" +
                               session::entry_json(session::entry::Command{1, start_tool}) + "\n";
    std::string hostile = played;
    std::uint64_t update = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t placed = s.town->placed.size();
        const sim::CommandResult r = sim::apply_player_command(s, resources, c.command);
        ASSERT_TRUE(std::holds_alternative<sim::command_result::Refused>(r));
        EXPECT_TRUE(has(std::get<sim::command_result::Refused>(r).reason, c.reason))
            << std::get<sim::command_result::Refused>(r).reason;
        EXPECT_TRUE(s.town->changes.commands.empty());
        EXPECT_EQ(s.town->placed.size(), placed);
        hostile += session::entry_json(session::entry::Command{update++, c.command}) + "\n";
    }

    // Replayed, each is refused with its reason, and the town runs on as it
    // does without them.
    const fs::path hostile_rec = g_dir / "hostile.jsonl";
    const fs::path played_rec = g_dir / "played.jsonl";
    write_text(hostile_rec, hostile);
    write_text(played_rec, played);
    const Outcome r = run({"--replay", g_save.string(), hostile_rec.string(), "10", "10"});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const Case& c : cases)
        EXPECT_TRUE(has(r.err, "command refused: ") && has(r.err, c.reason)) << c.name << ": " << r.err;
    const Outcome plain = run({"--replay", g_save.string(), played_rec.string(), "10", "10"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(has(plain.err, "command refused")) << plain.err;
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(lines_of(r.out).size(), 3u) << r.out;
}

// The files a tool reads: a FIFO is not waited on, a missing one is named,
// text that is not UTF-8 is no recording, and too few arguments are a usage
// stop; a --record naming the save is refused and the save stays whole.
TEST_F(DigestTools, FilesTheToolsRead) {
    const fs::path fifo = g_dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path latin = g_dir / "latin.jsonl";
    write_text(latin, "{\"start\":{\"engine\":\"\xE9\"}}\n");
    const fs::path empty = g_dir / "empty.jsonl";
    write_text(empty, "");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"--sim-digest"}, 101, std::string(kSimDigestUsage) + "\n"},
        {{"--sim-digest", fifo.string()}, 101, "read the save: " + fifo.string()},
        {{"--sim-digest", (g_dir / "none.sav").string()}, 101, "read the save: " + (g_dir / "none.sav").string()},
        {{"--replay", g_save.string()}, 2, std::string(kReplayUsage) + "\n"},
        {{"--replay", fifo.string(), empty.string()}, 101, "read the save: "},
        {{"--replay", g_save.string(), fifo.string()}, 101, "read the recording: " + fifo.string()},
        {{"--replay", g_save.string(), latin.string()}, 101, "read the recording: " + latin.string() + ": not UTF-8 text"},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
    }

    const std::string before = read_text(g_save);
    // Refused, the recording is lost: the run says so and is no success.
    const Outcome over = run({"--sim-digest", g_save.string(), "2", "1", "--record", g_save.string()});
    EXPECT_EQ(over.status, 1) << over.err;
    EXPECT_TRUE(has(over.err, "recording to " + g_save.string() + ": this run reads that file; the run is not recorded\n"))
        << over.err;
    EXPECT_EQ(read_text(g_save), before);
    const fs::path started = g_dir / "started.jsonl";
    write_text(started, session::entry_json(session::entry::Start{"x"}) + "\n");
    const Outcome replay_over = run({"--replay", g_save.string(), started.string(), "2", "--record", started.string()});
    EXPECT_EQ(replay_over.status, 0) << replay_over.err;
    EXPECT_FALSE(has(replay_over.err, "recording to")) << replay_over.err;  // a replay never records
}

}  // namespace
}  // namespace hm::app::digest_tool_tests
