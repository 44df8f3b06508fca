// A whole recording shared out among players, the line reader's edge cases,
// and the recording file's protections.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "hm/session/recording.hpp"

namespace hm::session {
namespace {

namespace fs = std::filesystem;
namespace pc = sim::player_command;

// Lines are built with entry_json, so the reader is tested on the text the recording code itself
// writes.
std::string command_line(std::uint64_t update, const sim::PlayerCommand& c) {
    return entry_json(entry::Command{update, c});
}
// The values 1, 2 and 3 fill year, elapsed and citizens. The tests vary just the update and the
// checksum.
std::string digest_line(std::uint32_t update, std::uint32_t crc = 0) {
    return entry_json(entry::Digest{{update, 1, 2, 3, crc}});
}

sim::PlayerCommand start_tool(std::string name) { return pc::StartTool{std::move(name)}; }
sim::PlayerCommand place() { return pc::Place{}; }
sim::PlayerCommand drag() { return pc::DragCommand{}; }

// Turns a queue into a vector so that it can be compared with a literal list.
std::vector<RecordedItem> items(const std::deque<RecordedItem>& q) { return {q.begin(), q.end()}; }

TEST(RecordedInput, ThreePlayersShareTheGesturesOut) {
    // StartTool, Place, StartTool, Drag, StartTool, Place at updates 10 to 15.
    const std::vector<sim::PlayerCommand> commands = {start_tool("a"), place(), start_tool("b"),
                                                      drag(),          start_tool("c"), place()};
    // The start line becomes no queue item and does not count for the last update.
    std::string text = entry_json(entry::Start{"engine"}) + "\n";
    for (std::size_t i = 0; i < commands.size(); ++i) text += command_line(10 + i, commands[i]) + "\n";
    // The arguments after the text are the number of players, the input delay and whether menu
    // pauses are kept.
    auto input = read_recording_file(text, 3, 0, false);
    ASSERT_TRUE(input) << input.error();
    ASSERT_EQ(input->queues.size(), 3u);
    // A StartTool opens a gesture, and the commands after it go to the same player until the next
    // StartTool. The gestures are dealt out in turn, so a tool and its placement are not split
    // between players.
    EXPECT_EQ(items(input->queues[0]), (std::vector<RecordedItem>{{10, commands[0]}, {11, commands[1]}}));
    EXPECT_EQ(items(input->queues[1]), (std::vector<RecordedItem>{{12, commands[2]}, {13, commands[3]}}));
    EXPECT_EQ(items(input->queues[2]), (std::vector<RecordedItem>{{14, commands[4]}, {15, commands[5]}}));
    // The last command is at 15; with a delay of 0 the run needs one update more.
    EXPECT_EQ(input->last_update, 16u);

    // Commands before the first StartTool belong to player 0, and the fourth
    // gesture of three players goes round to player 0 again.
    std::string more = command_line(1, place()) + "\n" + text + command_line(20, start_tool("d")) + "\n";
    auto again = read_recording_file(more, 3, 0, false);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->queues[0].front(), (RecordedItem{1, place()}));
    EXPECT_EQ(again->queues[0].back(), (RecordedItem{20, start_tool("d")}));
    // Updates 1, 10, 11 and 20. The start line stands second in this text and is read all the
    // same.
    EXPECT_EQ(again->queues[0].size(), 4u);
}

// The last update is the greater of the last digest's update and the last command's update plus
// the delay plus 1. With a delay of 6, a command at 900 gives 907, which beats a digest at 600 but
// not one at 1200.
TEST(RecordedInput, LastUpdateMenuPausesAndDigests) {
    struct Case {
        std::string name;
        std::string text;
        std::uint32_t players;
        std::uint64_t delay;
        // Whether menu pauses go into player 0's queue. They do not move the last update in either
        // case: a lone pause at 5000 leaves it at 0 but still counts as one item.
        bool keep;
        std::uint64_t last_update;
        std::size_t player0_items;
    };
    const std::string cmd900 = command_line(900, pc::SetSpeed{2}) + "\n";
    const std::string pause = entry_json(entry::MenuPause{950, true}) + "\n";
    const Case cases[] = {
        {"digest after the last command", cmd900 + digest_line(600) + "\n" + digest_line(1200) + "\n", 1, 6, false, 1200, 1},
        {"command after the last digest", cmd900 + digest_line(600) + "\n", 1, 6, false, 907, 1},
        {"menu pause kept for one player", cmd900 + pause, 1, 0, true, 901, 2},
        {"menu pause dropped for several", cmd900 + pause, 3, 0, false, 901, 1},
        {"menu pause moves nothing", entry_json(entry::MenuPause{5000, true}) + "\n", 1, 0, true, 0, 1},
        {"delay saturates", command_line(4, pc::SetSpeed{1}) + "\n", 1, UINT64_MAX, false, UINT64_MAX, 1},
        {"start line alone", entry_json(entry::Start{"x"}) + "\n", 2, 6, false, 0, 0},
        {"nothing at all", "", 2, 6, false, 0, 0},
    };
    for (const Case& c : cases) {
        auto input = read_recording_file(c.text, c.players, c.delay, c.keep);
        ASSERT_TRUE(input) << c.name << ": " << input.error();
        EXPECT_EQ(input->last_update, c.last_update) << c.name;
        // Each player gets a queue even when the recording has nothing to put in it.
        EXPECT_EQ(input->queues.size(), c.players) << c.name;
        EXPECT_EQ(input->queues[0].size(), c.player0_items) << c.name;
    }
    // A later digest of the same update replaces the earlier one.
    auto twice = read_recording_file(digest_line(60, 1) + "\n" + digest_line(60, 2) + "\n", 1, 0, false);
    ASSERT_TRUE(twice);
    ASSERT_EQ(twice->digests.size(), 1u);
    EXPECT_EQ(twice->digests.at(60).crc, 2u);
}

TEST(RecordedInput, LineEndsAndErrorsNameThePhysicalLine) {
    // The same four entries are written twice, once plainly and once with Windows line ends and
    // gaps, and both texts must read alike.
    const std::vector<std::string> lines = {entry_json(entry::Start{"e"}), command_line(3, start_tool("t")),
                                            command_line(4, place()), digest_line(60)};
    std::string plain;
    for (const auto& l : lines) plain += l + "\n";
    // CRLF, blank lines (one of white space) and no final line feed.
    const std::string windows = lines[0] + "\r\n\r\n" + lines[1] + "\r\n \t\r\n" + lines[2] + "\r\n" + lines[3];
    auto a = read_recording_file(plain, 1, 2, false);
    // With a delay of 2 the last command would end the run at 7, so the digest at 60 decides the
    // last update in both readings.
    auto b = read_recording_file(windows, 1, 2, false);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(a->queues, b->queues);
    EXPECT_EQ(a->digests, b->digests);
    EXPECT_EQ(a->last_update, b->last_update);

    const std::string bad = windows + "\r\n{\"digest\":[1,2]}\r\n";  // physical line 7
    struct Case {
        std::string text;
        std::uint32_t players;
        std::string error;
    };
    const Case cases[] = {
        {bad, 1, "line 7: invalid length 2, expected struct Digest with 5 elements at line 1 column 15"},
        {lines[0] + "\n" + command_line(UINT64_MAX, place()) + "\n", 1,
         "line 2: update 18446744073709551615 is beyond the run"},
        // Past a game century, by a command or by a digest's largest update.
        {command_line(21'600'001, place()), 1, "line 1: update 21600001 is beyond the run"},
        {lines[0] + "\n" + digest_line(4294967295u), 3, "line 2: update 4294967295 is beyond the run"},
        {plain, 0, "a recording is shared out among at least one player"},
    };
    for (const Case& c : cases) {
        // The limit of 21600000 is checked against the update as it stands in the line, with the
        // delay at 0 here. A refused line fails the whole recording, and no queues are returned.
        auto r = read_recording_file(c.text, c.players, 0, false);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
    // The whole-recording reader numbers its entries' lines.
    const auto read = read_recording(windows);
    EXPECT_FALSE(read.error);
    EXPECT_EQ(read.lines, (std::vector<std::size_t>{1, 3, 5, 6}));
    // The cap itself is still a run.
    auto at_cap = read_recording_file(command_line(21'600'000, place()), 1, 0, false);
    ASSERT_TRUE(at_cap) << at_cap.error();
    // The limit holds for the recorded update, so the last update may lie one above it.
    EXPECT_EQ(at_cap->last_update, 21'600'001u);
}

// The reader's edge cases, each through one recording line.
TEST(RecordingLineReader, EdgeCases) {
    // A complete set of placement rules, shared by the Place cases so that just the field under
    // test differs between them.
    const std::string rules = R"("rules":{"mask":0,"masks":[],"mask_chars":"","footprint":"","width":0,"height":0,"cell_type":0})";
    // Wraps a command body in a full entry at update 1, and `digest` does the same for a digest
    // body.
    const auto cmd = [](std::string body) { return R"({"command":{"update":1,"command":)" + body + "}}"; };
    const auto digest = [](std::string body) { return R"({"digest":)" + body + "}"; };
    struct Case {
        std::string line;
        std::string error;  // empty: the line reads
    };
    // The cases show which forms are accepted. A record may be an object with its keys in any
    // order, with unknown keys skipped, or an array with every element present. An optional field
    // such as `restrict` may be absent or null, but a value of the wrong type is still an error.
    // SetCrop may leave out a field as an object but not as an array. When several fields are
    // missing, the first in the record's order is named, and a repeated key is refused.
    const Case cases[] = {
        {"", "EOF while parsing a value"},
        {"   \t ", "EOF while parsing a value"},
        {R"({"start":{"engine":"x"}} {"start":{"engine":"x"}})", "trailing characters"},
        {digest(R"({"crc":4,"citizens":3,"elapsed":2,"year":1,"update":60})"), ""},
        {digest(R"({"update":60,"// note":{"a":[1,{"b":null}]},"year":1,"elapsed":2,"citizens":3,"crc":4})"), ""},
        {digest("[60,1,2,3,4]"), ""},
        {digest("[60,1]"), "invalid length 2, expected struct Digest with 5 elements"},
        {digest(R"({"update":60,"year":1,"elapsed":2,"citizens":3})"), "missing field `crc`"},
        {digest(R"({"update":60,"elapsed":2,"citizens":3})"), "missing field `year`"},
        {cmd(R"({"Drag":{"template":"t","start":0,"end":0,"rotation":0,"manhattan":false}})"), ""},
        {cmd(R"({"Drag":{"template":"t","start":0,"end":0,"rotation":0,"restrict":null,"manhattan":false}})"), ""},
        {cmd(R"({"Drag":{"template":"t","start":0,"end":0,"rotation":0,"restrict":{},"manhattan":false}})"),
         "invalid type: map, expected an array of length 4"},
        {cmd(R"({"Drag":5})"), "invalid type: integer `5`, expected struct Drag"},
        {cmd(R"({"Town":{"SetCrop":{"entity":1}}})"), ""},
        {cmd(R"({"Town":{"PlanRoad":{"cell":1,"kind":0,"ty":0}}})"), ""},
        {cmd(R"({"Town":{"SetCrop":[1]}})"), "invalid length 1, expected struct variant Command::SetCrop with 2 elements"},
        {cmd(R"({"SetSpeed":256})"), "invalid value: integer `256`, expected u8"},
        {cmd(R"({"SetSpeed":1.5})"), "invalid type: floating point `1.5`, expected u8"},
        {R"("digest")", "invalid type: unit variant, expected newtype variant"},
        {R"("start")", "invalid type: unit variant, expected struct variant"},
        {cmd(R"({"Town":{"Trade":{"entity":1,"setting":"Swap"}}})"), "invalid type: unit variant, expected tuple variant"},
        {cmd(R"({"SetPaused":true,"SetSpeed":1})"), "expected value"},
        {cmd(R"({"Place":{"template":1,"rect":[0,0,0,0],"position":[1,2,3],"degrees":0,"variant":0,)" + rules + "}}"), ""},
        {cmd(R"({"Place":{"template":1,"rect":[0,0,0,0],"position":[1,2,3],"degrees":0.5,"variant":0,)" + rules + "}}"),
         "invalid type: floating point `0.5`, expected i32"},
        {digest(R"({"update":60,"update":60,"year":1,"elapsed":2,"citizens":3,"crc":4})"), "duplicate field `update`"},
    };
    for (const Case& c : cases) {
        auto e = read_recording_entry(c.line);
        // The lines that should read need no look at their content here; some values are checked
        // after the loop.
        if (c.error.empty()) {
            EXPECT_TRUE(e) << c.line << ": " << e.error();
            continue;
        }
        ASSERT_FALSE(e) << c.line;
        // Cuts the position off, since it depends on the length of each line. An error without a
        // position is compared whole.
        EXPECT_EQ(e.error().substr(0, e.error().find(" at line")), c.error) << c.line;
    }
    // Integers are floats where the record wants them.
    auto placed = read_recording_entry(
        cmd(R"({"Place":{"template":1,"rect":[0,0,0,0],"position":[1,-2,3],"degrees":0,"variant":0,)" + rules + "}}"));
    ASSERT_TRUE(placed) << placed.error();
    // std::get throws if the line was read as another entry or command, which also fails the test.
    const auto& p = std::get<pc::Place>(std::get<entry::Command>(*placed).command);
    EXPECT_EQ(p.placement.position, (std::array<float, 3>{1.0f, -2.0f, 3.0f}));
}

// A value under an unknown key is skipped at any depth without recursion: a
// million levels read on a thread with a 1 MiB stack.
TEST(RecordingLineReader, DeepValueUnderAnExtraKeyIsSkippedOnASmallStack) {
    // With one stack frame per level, a million levels would have about one byte of a 1 MiB stack
    // each, so a recursive reader would overflow it.
    constexpr std::size_t kDepth = 1'000'000;
    // The deep value stands between two wanted fields. The reader must come out of it at the right
    // place to find `paused` afterwards.
    std::string line = R"({"menu_pause":{"update":3,"deep":)";
    line.append(kDepth, '[');
    line.append(kDepth, ']');
    line += R"(,"paused":true}})";
    struct Job {
        const std::string* line;
        // Starts as an error, so the test fails if the thread ends without storing a result.
        std::expected<Entry, std::string> result = std::unexpected(std::string("not run"));
    } job{&line};
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    // The standard thread class has no way to set a stack size, which is why the test uses
    // pthreads directly.
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 1u << 20), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      auto* j = static_cast<Job*>(arg);
                      j->result = read_recording_entry(*j->line);
                      return nullptr;
                  },
                  &job),
              0);
    // The result may be read only after the join. Until then the other thread may still be writing
    // to `job`, which lives on this function's stack.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    ASSERT_TRUE(job.result) << job.result.error();
    EXPECT_EQ(*job.result, Entry(entry::MenuPause{3, true}));
}

// Gives each test a folder of its own and removes it afterwards together with the protections.
class RecordingFileProtection : public testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test programs running at the same time apart.
        dir = fs::temp_directory_path() / fmt::format("hm-records-{}", ::getpid());
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The protected paths outlive a single test within the process, so they are cleared here
        // or they would still apply in the next test.
        clear_recording_protection();
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(RecordingFileProtection, AFileThisRunReadsIsNeverOverwritten) {
    const fs::path save = dir / "town.sav";
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // before it is protected.
    std::ofstream(save) << "the save";
    protect_from_recording(save);
    // By the same name, by another spelling of it, and through a link.
    fs::create_symlink(save, dir / "link.sav");
    // The check has to go by the file and not by its spelling: the second path has an extra "." in
    // it, and the third has another name altogether and reaches the save through a link.
    for (const fs::path& p : {save, dir / "." / "town.sav", dir / "link.sav"}) {
        auto file = create_recording_file(p);
        ASSERT_FALSE(file) << p;
        EXPECT_EQ(file.error(), "this run reads that file");
    }
    std::stringstream kept;
    kept << std::ifstream(save).rdbuf();
    // The refusal must come before the file is opened for writing, because opening it that way
    // would already have emptied it.
    EXPECT_EQ(kept.str(), "the save");

    // Another file is made for its owner alone.
    const fs::path rec = dir / "game.jsonl";
    ASSERT_TRUE(create_recording_file(rec));
    struct stat st{};
    ASSERT_EQ(::stat(rec.c_str(), &st), 0);
    // The mask leaves just the permission bits, and 0600 lets the owner read and write and gives
    // nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Through the slot: a request that names a protected file records nothing,
// and the slot is still emptied.
TEST_F(RecordingFileProtection, TheRequestForAProtectedFileRecordsNothing) {
    const fs::path rec = dir / "replayed.jsonl";
    // Two braces and a line feed make the three bytes expected at the end.
    std::ofstream(rec) << "{}\n";
    protect_from_recording(rec);
    set_record_request(RecordRequest{rec.string(), 60});
    // The request passes through the slot to the same check as a direct call, so a path given by a
    // caller cannot get around the protection.
    EXPECT_FALSE(open_requested_recording("engine"));
    // The failed attempt used the request up. Left in the slot, it would be tried again at the
    // next opening.
    EXPECT_FALSE(take_record_request());
    EXPECT_EQ(fs::file_size(rec), 3u);
}

}  // namespace
}  // namespace hm::session
