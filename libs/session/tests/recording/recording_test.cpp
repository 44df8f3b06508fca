/*
 * Checks that session entries survive the trip from values to lines of JSON, through a sink or a
 * real file, and back through the reader with exact error texts. A shared list of entries with
 * their expected lines feeds the codec, cut-line, file and Python tests, so a change to that list
 * reaches them all. The writer tests put a sink in memory behind a recording, while the file tests
 * watch what stands on disk before and after the recording closes. Failure, protection and request
 * state outlives a single call, so tests that touch it clear it or use it up. The last two tests
 * hand the output to Python as a second opinion and are skipped where Python with NumPy does not
 * run.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/resource.h>
#include <unistd.h>

#include "hm/session/json_codec.hpp"
#include "hm/session/recording.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::session {
namespace {

namespace fs = std::filesystem;
namespace cmd = game::command;
namespace pc = sim::player_command;

// Keeps what is written; can be told to fail some writes or flushes.
class MemorySink final : public RecordingSink {
public:
    // The string is borrowed, not owned. It must outlive the sink, which is why the tests declare
    // it before the recording that takes the sink over.
    explicit MemorySink(std::string* text) : text_(text) {}
    std::expected<void, std::string> write(std::string_view bytes) override {
        // Counted before the failure check, so a refused write shows up in the total as well.
        ++writes;
        if (fail_writes > 0) {
            --fail_writes;
            // A failing write may still leave part of the line behind.
            text_->append(bytes.substr(0, bytes.size() / 2));
            // The same words the system uses for a full disk, so the caller sees an ordinary error
            // string.
            return std::unexpected("No space left on device");
        }
        text_->append(bytes);
        return {};
    }
    std::expected<void, std::string> flush() override {
        ++flushes;
        return {};
    }
    int writes = 0;
    int flushes = 0;
    // How many of the coming writes to refuse. Each refusal takes one off, so writes work again
    // once it reaches zero.
    int fail_writes = 0;

private:
    std::string* text_;
};

// The position holds fractions that are exact in binary and a negative zero, whose sign has to
// survive in the text as -0.0. Fields not set here keep their defaults and still appear in the
// expected line.
sim::Placement placement() {
    sim::Placement p;
    p.template_index = 3;
    p.rect = {0, 1, 2, 3};
    p.position = {1.0f, 0.5f, -0.0f};
    p.rules.masks = {7};
    return p;
}

struct EntryCase {
    Entry entry;
    std::string line;
};

std::vector<EntryCase> every_entry() {
    return {
        {entry::Start{"Hollen-Mark More 0.5.0-abc1234"}, R"({"start":{"engine":"Hollen-Mark More 0.5.0-abc1234"}})"},
        {entry::Command{0, pc::SetPaused{true}}, R"({"command":{"update":0,"command":{"SetPaused":true}}})"},
        {entry::Command{18446744073709551615ull, pc::Town{cmd::SetCrop{1, std::nullopt}}},
         R"({"command":{"update":18446744073709551615,"command":{"Town":{"SetCrop":{"entity":1,"crop":null}}}}})"},
        {entry::Command{12, pc::Place{placement()}},
         R"({"command":{"update":12,"command":{"Place":{"template":3,"rect":{"x0":0,"y0":1,"x1":2,"y1":3},)"
         R"("position":[1.0,0.5,-0.0],"degrees":0,"variant":0,"rules":{"mask":0,"masks":[7],"mask_chars":"",)"
         R"("footprint":"","width":0,"height":0,"cell_type":0}}}}})"},
        {entry::MenuPause{41, false}, R"({"menu_pause":{"update":41,"paused":false}})"},
        {entry::Digest{{600, 2, 36000000, 12, 0x89ABCDEF}},
         R"({"digest":{"update":600,"year":2,"elapsed":36000000,"citizens":12,"crc":2309737967}})"},
    };
}

TEST(RecordingEntry, EveryKindIsWrittenAndReadBack) {
    // Both directions are compared with the fixed line, so a mistake that the writer and the
    // reader share cannot cancel itself out.
    for (const auto& c : every_entry()) {
        EXPECT_EQ(entry_json(c.entry), c.line);
        auto back = read_recording_entry(c.line);
        ASSERT_TRUE(back) << c.line << ": " << back.error();
        EXPECT_EQ(*back, c.entry);
    }
}

TEST(RecordingEntry, ReaderMessages) {
    // Columns count from 1 and mostly name the last character read. In the first case the value
    // 1.0 fills columns 22 to 24, so the message says 24. In the second, 4294967296 is one more
    // than a u32 holds and its ten digits end at column 30. For trailing characters the column is
    // that of the first surplus character: the first object ends at 24, a blank follows, and the
    // second object opens at 26.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"command":{"update":1.0,"command":{"SetPaused":true}}})",
         "invalid type: floating point `1.0`, expected u64 at line 1 column 24"},
        {R"({"digest":{"update":4294967296,"year":0,"elapsed":0,"citizens":0,"crc":0}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 30"},
        {R"({"stop":{}})", "unknown variant `stop`, expected one of `start`, `command`, `menu_pause`, `digest` at line 1 column 7"},
        // a bare variant name has a place, as the whole line or inside a record
        {R"("start")", "invalid type: unit variant, expected struct variant at line 1 column 7"},
        {R"("digest")", "invalid type: unit variant, expected newtype variant at line 1 column 8"},
        {R"({"command":{"update":1,"command":"SetPaused"}})",
         "invalid type: unit variant, expected newtype variant at line 1 column 45"},
        {R"({"menu_pause":[1]})", "invalid length 1, expected struct variant Entry::MenuPause with 2 elements at line 1 column 17"},
        {R"({"start":5})", "invalid type: integer `5`, expected struct variant Entry::Start at line 1 column 10"},
        {R"({"digest":[]})", "invalid length 0, expected struct Digest with 5 elements at line 1 column 12"},
        {R"({"start":{"engine":"x"}} {"start":{"engine":"y"}})", "trailing characters at line 1 column 26"},
        {R"({"menu_pause":{"update":1}})", "missing field `paused` at line 1 column 26"},
        {R"({"start":{"engine":"x"},"digest":{}})", "expected value at line 1 column 23"},
    };
    for (const auto& [line, message] : cases) {
        auto e = read_recording_entry(line);
        ASSERT_FALSE(e) << line;
        EXPECT_EQ(e.error(), message) << line;
    }
    // An extra key in a body is skipped.
    auto e = read_recording_entry(R"({"menu_pause":{"paused":true,"why":{"a":[1,2]},"update":3}})");
    // The keys also stand in the opposite order to the one the writer uses, so the reader must
    // match them by name.
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(*e, Entry(entry::MenuPause{3, true}));
}

TEST(RecordingWriter, OneFlushedLinePerEntry) {
    std::string text;
    auto sink = std::make_unique<MemorySink>(&text);
    // Ownership moves into the recording on the next line. This plain pointer keeps the counters
    // within reach and is valid only while the recording holds the sink.
    auto* s = sink.get();
    // Opening writes the start line by itself, which makes it the first of the four writes and
    // flushes counted below.
    auto rec = recording_open(std::move(sink), "Hollen-Mark More 0.5.0-abc1234", 3);
    recording_write_command(rec, 5, pc::RenameTown{"Oakby"});
    // The digest is written because it is asked for here; the caller is the one to check whether a
    // digest is due.
    recording_write_digest(rec, {6, 1, 2, 3, 4});
    // The helper takes the number of the next update and records the one before it, so 7 becomes 6
    // in the expected text.
    recording_write_entry(rec, menu_pause_entry(7, true));
    EXPECT_EQ(text,
              "{\"start\":{\"engine\":\"Hollen-Mark More 0.5.0-abc1234\"}}\n"
              "{\"command\":{\"update\":5,\"command\":{\"RenameTown\":{\"name\":\"Oakby\"}}}}\n"
              "{\"digest\":{\"update\":6,\"year\":1,\"elapsed\":2,\"citizens\":3,\"crc\":4}}\n"
              "{\"menu_pause\":{\"update\":6,\"paused\":true}}\n");
    EXPECT_EQ(s->writes, 4);
    EXPECT_EQ(s->flushes, 4);
}

TEST(RecordingWriter, DigestIntervalAndMenuPauseBeforeTheFirstUpdate) {
    // No sink is needed, because deciding whether a digest is due looks at the interval and the
    // update number and writes nothing.
    Recording every3{nullptr, 3};
    Recording never{nullptr, 0};
    std::vector<std::uint64_t> due;
    for (std::uint64_t u = 0; u < 10; ++u) {
        // With interval 3 the updates 0, 3, 6 and 9 are due, so the very first update counts.
        // Interval 0 turns digests off and must not end in a division by zero.
        if (recording_digest_due(every3, u)) due.push_back(u);
        EXPECT_FALSE(recording_digest_due(never, u));
    }
    EXPECT_EQ(due, (std::vector<std::uint64_t>{0, 3, 6, 9}));
    // Before the first update there is no earlier one to name, so 0 stays 0 instead of wrapping
    // round to the largest unsigned number. An argument of 1 gives 0 as well.
    EXPECT_EQ(menu_pause_entry(0, true), Entry(entry::MenuPause{0, true}));
    EXPECT_EQ(menu_pause_entry(1, false), Entry(entry::MenuPause{0, false}));
}

// A failed write leaves a cut line behind; the recording goes on, and a
// reader keeps every entry before the broken line and names it.
// A device is written as it is; a write it refuses is kept as the
// process's recording failure, which the program's exit tells of.
TEST(RecordingWriter, AFailureIsKeptForTheExit) {
    // The failure is kept for the whole process, so one left by an earlier test in the same run
    // would be mistaken for this one.
    clear_recording_failure();
    {
        // On Linux this device opens normally and refuses every write for lack of space, so
        // creation succeeds and the trouble starts with the first line.
        auto sink = create_recording_file("/dev/full");
        ASSERT_TRUE(sink) << sink.error();
        auto rec = recording_open(std::move(*sink), "e", 0);
        // The start line written during opening has already failed, so the flag is set before any
        // entry is added.
        EXPECT_TRUE(rec.failed);
    }
    // The kept text joins the target's path and the system's reason, and it is still there after
    // the recording is gone.
    EXPECT_EQ(recording_failure(), "recording to /dev/full: No space left on device");
    clear_recording_failure();
    EXPECT_FALSE(recording_failure());
}

// A recording that lost a line is lost whole (its file is never put in
// place): nothing more is written after the first failure.
TEST(RecordingWriter, AfterAFailedWriteNothingMoreIsWritten) {
    std::string text;
    auto sink = std::make_unique<MemorySink>(&text);
    auto* s = sink.get();
    auto rec = recording_open(std::move(sink), "e", 0);
    recording_write_command(rec, 1, pc::SetSpeed{2});
    // Only one write is set to fail. A fourth write would therefore succeed if it were tried, and
    // the count of three proves that the recording stopped by itself: the start line, speed 2, and
    // the refused speed 3.
    s->fail_writes = 1;
    recording_write_command(rec, 2, pc::SetSpeed{3});
    recording_write_command(rec, 3, pc::SetSpeed{1});
    EXPECT_EQ(s->writes, 3);
    EXPECT_TRUE(rec.failed);
    // The text now holds two whole lines and half of a third. The reader hands back the two and
    // drops the fragment.
    const auto read = read_recording(text);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[1], Entry(entry::Command{1, pc::SetSpeed{2}}));
}

TEST(RecordingReader, LineEndsBlankLinesAndLineNumbers) {
    const std::string start = R"({"start":{"engine":"e"}})";
    const std::string pause = R"({"menu_pause":{"update":1,"paused":true}})";
    const std::vector<Entry> want = {entry::Start{"e"}, entry::MenuPause{1, true}};
    // The four texts use plain line ends, carriage return pairs, no line end after the last entry,
    // and blank lines in between. The blank lines include one made of a no-break space and an
    // ideographic space, so blank is wider than ASCII white space.
    for (const std::string& text : {
             start + "\n" + pause + "\n",
             start + "\r\n" + pause + "\r\n",
             start + "\n" + pause,
             "\n" + start + "\n  \t\n\r\n\xC2\xA0\xE3\x80\x80\n" + pause + "\n\n",
         }) {
        const auto read = read_recording(text);
        EXPECT_FALSE(read.error) << *read.error;
        EXPECT_EQ(read.entries, want);
    }
    // Blank lines produce no entry but still count. The empty line is 1, the start entry 2, two
    // blanks are 3 and 4, and the broken line is 5. The valid line after it is not returned,
    // because reading ends at the first error.
    const auto read = read_recording("\n" + start + "\n\n   \n" + pause + " x\n" + pause + "\n");
    EXPECT_EQ(read.entries, std::vector<Entry>{entry::Start{"e"}});
    EXPECT_EQ(read.error, "line 5: trailing characters at line 1 column 43");
    EXPECT_EQ(read_recording(start + "\n\"start\"\n").error, "line 2: invalid type: unit variant, expected struct variant at line 1 column 7");
    EXPECT_EQ(read_recording("{\"begin\":{}}").error,
              "line 1: unknown variant `begin`, expected one of `start`, `command`, `menu_pause`, `digest` at line 1 column 8");
    // An empty recording is no error; it simply has no entries.
    EXPECT_TRUE(read_recording("").entries.empty());
    EXPECT_FALSE(read_recording("").error);
}

// A crash in the middle of a write leaves the last line cut short: every
// whole line before it is still read, and the cut line is named.
TEST(RecordingReader, CutLastLineKeepsEverythingBefore) {
    std::string text;
    for (const auto& c : every_entry()) text += c.line + "\n";
    const auto whole = read_recording(text);
    ASSERT_FALSE(whole.error) << *whole.error;
    ASSERT_EQ(whole.entries.size(), every_entry().size());
    const std::string last = every_entry().back().line;
    // The cut stops one short of the full length, so at least the opening brace is left. Removing
    // the whole line would leave a sound, shorter recording with no error to find.
    for (std::size_t cut = 1; cut < last.size(); ++cut) {
        // The extra 1 takes off the final newline, and the cut then counts characters of the last
        // line itself.
        const auto read = read_recording(text.substr(0, text.size() - 1 - cut));
        ASSERT_EQ(read.entries.size(), whole.entries.size() - 1) << cut;
        EXPECT_EQ(read.entries, std::vector<Entry>(whole.entries.begin(), whole.entries.end() - 1));
        ASSERT_TRUE(read.error);
        EXPECT_TRUE(read.error->starts_with("line 6: EOF while parsing")) << *read.error;
    }
}

// A scratch folder that lives as long as the object. The name comes from the process id and the
// running test, so it can be made only inside a test, and two alive at once in the same test would
// share one folder.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("hm_recording_test_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left, since the tests count the
        // files in the folder.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Reads raw bytes without changing line ends. A file that cannot be opened gives an empty string,
// so comparing with a known text fails instead of stopping the test.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(RecordingFile, WrittenThroughTheFileAndReadBack) {
    TempDir dir;
    const auto path = (dir.path / "game.rec").string();
    {
        // The stream is a temporary that closes at the end of the statement, so the old contents
        // are on disk before the recording is created.
        std::ofstream(path) << "old contents that the new recording replaces\n";
        auto file = create_recording_file(path);
        ASSERT_TRUE(file) << file.error();
        auto rec = recording_open(std::move(*file), "engine", 0);
        for (const auto& c : every_entry()) recording_write_entry(rec, c.entry);
        // Each line is flushed, into a file beside the target: the target
        // keeps what it held until the recording closes whole.
        std::vector<std::string> beside;
        // The working file is found by being the one that is not the target, so the test does not
        // depend on how it is named.
        for (const auto& e : fs::directory_iterator(dir.path))
            if (e.path() != path) beside.push_back(slurp(e.path()));
        ASSERT_EQ(beside.size(), 1u);
        // Read while the recording is still open, so the last line can only be here if it was
        // flushed.
        EXPECT_TRUE(beside[0].ends_with(every_entry().back().line + "\n"));
        EXPECT_EQ(slurp(path), "old contents that the new recording replaces\n");
    }
    // Leaving the block closed the recording. One file remains, which means the working file took
    // the target's place and was not copied and left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
    const auto read = read_recording(slurp(path));
    ASSERT_FALSE(read.error) << *read.error;
    // One more than the list, because opening the recording adds its own start entry ahead of the
    // one in the list.
    ASSERT_EQ(read.entries.size(), every_entry().size() + 1);
    EXPECT_EQ(read.entries[0], Entry(entry::Start{"engine"}));
    for (std::size_t i = 0; i < every_entry().size(); ++i) EXPECT_EQ(read.entries[i + 1], every_entry()[i].entry);

    // Missing parent folders are not created, and the error comes at creation instead of waiting
    // for the first write.
    auto missing = create_recording_file((dir.path / "no" / "such" / "folder.rec").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory");
}

// A recording that cannot be written whole (a full disk), or whose file the
// run went on to load, leaves the file that stood there as it was, with no
// fragment beside it, and says why in the log.
TEST(RecordingFile, AFailedRecordingLeavesTheOldFile) {
    struct Case {
        std::string name;
        bool full_disk;
        std::string reason;
    };
    for (const Case& c : {Case{"full disk", true, "File too large"},
                          Case{"loaded while recording", false, "this run reads that file"}}) {
        // Made anew in each round, so the second case starts without files from the first.
        TempDir dir;
        const fs::path path = dir.path / "game.rec";
        std::ofstream(path) << "the old recording\n";
        testkit::LogCapture log("hollenmark::gameplay::recording");
        {
            auto file = create_recording_file(path);
            ASSERT_TRUE(file) << file.error();
            auto rec = recording_open(std::move(*file), "engine", 0);
            struct rlimit old{};
            // A write beyond the size limit raises this signal, which ends the process by default.
            // Ignored, the write returns an error instead, and that gives the expected text about
            // a file too large.
            const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &old);
            if (c.full_disk) {
                // Only the soft limit is lowered. The hard limit stays as it was, so the old value
                // can be set again afterwards without special rights.
                struct rlimit lower = old;
                // The start line already takes 30 bytes and the first entry below needs 54, so 64
                // is passed at once.
                lower.rlim_cur = 64;
                ::setrlimit(RLIMIT_FSIZE, &lower);
            }
            for (int i = 0; i < 20; ++i)
                for (const auto& e : every_entry()) recording_write_entry(rec, e.entry);
            // Here each write succeeds. Marking the path as read by this run has to come before
            // the close, because closing is the step that would replace the old file.
            if (!c.full_disk) protect_from_recording(path);
            // Closed by hand while the lowered limit still holds, and before the limit and the
            // signal handler are put back for the rest of the process.
            rec.writer.reset();
            ::setrlimit(RLIMIT_FSIZE, &old);
            ::signal(SIGXFSZ, old_handler);
        }
        // Protection outlasts the recording, so it is lifted before the next case and later tests.
        clear_recording_protection();
        EXPECT_EQ(slurp(path), "the old recording\n") << c.name;
        // Only the old file is left, so the working file was removed as well.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << c.name;
        EXPECT_NE(log.text().find("recording to " + path.string() + ": " + c.reason + "; the file is left as it was"),
                  std::string::npos)
            << c.name << ": " << log.text();
    }
}

TEST(RecordRequest, FromTheCommandLine) {
    using Args = std::vector<std::string_view>;
    // A path is what makes a request; an interval alone gives none. Options may come in either
    // order with others between them. The interval takes digits with an optional plus sign. A
    // missing, empty, signed negative, padded or non-numeric value becomes 0 and the request still
    // stands. So does 18446744073709551616, one more than 64 bits hold, while the number just
    // below it is kept.
    const std::vector<std::pair<Args, std::optional<RecordRequest>>> cases = {
        {{}, std::nullopt},
        {{"--record"}, std::nullopt},
        {{"--record-every", "5"}, std::nullopt},
        {{"--record", "a.rec"}, RecordRequest{"a.rec", 0}},
        {{"--vanilla", "--record", "a.rec", "--record-every", "3"}, RecordRequest{"a.rec", 3}},
        {{"--record-every", "+600", "--sim-digest", "x.sav", "--record", "b"}, RecordRequest{"b", 600}},
        {{"--record", "a", "--record-every"}, RecordRequest{"a", 0}},
        {{"--record", "a", "--record-every", ""}, RecordRequest{"a", 0}},
        {{"--record", "a", "--record-every", "ten"}, RecordRequest{"a", 0}},
        {{"--record", "a", "--record-every", "-3"}, RecordRequest{"a", 0}},
        {{"--record", "a", "--record-every", "+"}, RecordRequest{"a", 0}},
        {{"--record", "a", "--record-every", " 3"}, RecordRequest{"a", 0}},
        {{"--record", "a", "--record-every", "18446744073709551615"}, RecordRequest{"a", 18446744073709551615ull}},
        {{"--record", "a", "--record-every", "18446744073709551616"}, RecordRequest{"a", 0}},
    };
    for (const auto& [args, want] : cases) {
        EXPECT_EQ(record_request_from_args(args), want) << (args.empty() ? "" : args[0]);
    }
}

// The first game entered takes the request, whether or not its file can be
// made; a later game records nothing.
TEST(RecordRequest, FirstGameTakesTheSlot) {
    TempDir dir;
    const std::string path = (dir.path / "first.rec").string();
    // The views point into the path string, so it has to stay alive while the arguments are read.
    const std::vector<std::string_view> args = {"--record", path, "--record-every", "2"};
    install_record_request(args);
    auto rec = open_requested_recording("Hollen-Mark More 0.5.0-x");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->digest_interval, 2u);
    // The first call emptied the slot, so a second game gets nothing even though the first
    // recording is still open.
    EXPECT_FALSE(open_requested_recording("again"));
    // The file appears under its own name only when the recording closes, so this must happen
    // before it is read.
    rec.reset();
    EXPECT_EQ(slurp(path), "{\"start\":{\"engine\":\"Hollen-Mark More 0.5.0-x\"}}\n");

    set_record_request(RecordRequest{(dir.path / "missing" / "x.rec").string(), 0});
    // Opening fails because the folder does not exist, but the request is used up all the same, as
    // the empty slot on the next line shows.
    EXPECT_FALSE(open_requested_recording("e"));
    EXPECT_FALSE(take_record_request());
}

// ---- the independent reference: Python's json module and NumPy ----

// Debian's python3 with NumPy, or none.
std::optional<std::string> python_with_numpy() {
    for (const char* p : {"/usr/bin/python3", "python3"}) {
        // The probe imports both modules and throws its output away, so exit status 0 means that
        // the interpreter exists and NumPy loads.
        const std::string probe = std::string(p) + " -c \"import json, numpy\" >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return std::string(p);
    }
    return std::nullopt;
}

// Each path is put in single quotes so that blanks do not split it. Errors go to the same file as
// normal output, which lets a failed assertion show Python's traceback. The result is the status
// from the shell, and 0 means success.
int run_python(const std::string& python, const fs::path& script, const std::vector<fs::path>& files,
               const fs::path& out) {
    std::string command = python + " '" + script.string() + "'";
    for (const auto& f : files) command += " '" + f.string() + "'";
    command += " >'" + out.string() + "' 2>&1";
    return std::system(command.c_str());
}

// Random commands: every variant, random numbers, strings with quotes,
// escapes, control characters, non-ASCII text and broken UTF-8.
class CommandMaker {
public:
    // All choices are drawn from this one generator, so a fixed seed lets a failing run of the
    // same build be repeated.
    explicit CommandMaker(std::uint32_t seed) : rng_(seed) {}

    sim::PlayerCommand command() {
        // The bound must match the number of branches. The default stands for the last value, 10,
        // so a new command needs both a case and a larger bound.
        switch (below(11)) {
            case 0: return pc::Town{town()};
            case 1: return pc::ApplyQueued{coin()};
            case 2: return pc::Upgrade{u64(), text()};
            case 3: return pc::StartTool{text()};
            case 4: {
                // Each position part is a multiple of one eighth below 512 in size, such as 4095 /
                // 8 = 511.875. That is exact in single and double precision alike, so Python,
                // which reads doubles, prints no extra digits.
                sim::Placement p;
                p.template_index = u64();
                p.rect = {i32(), i32(), i32(), i32()};
                // Positions that Python writes with the same digits.
                for (auto& c : p.position) c = static_cast<float>(i32() % 4096) / 8.0f;
                p.degrees = i32();
                p.variant = u64();
                p.rules = {static_cast<std::uint32_t>(rng_()), {}, text(), text(), i32(), i32(), static_cast<std::uint8_t>(rng_())};
                for (unsigned i = below(4); i > 0; --i) p.rules.masks.push_back(static_cast<std::uint32_t>(rng_()));
                return pc::Place{p};
            }
            case 5: {
                sim::Drag d{text(), i32(), i32(), i32(), std::nullopt, coin()};
                if (coin()) d.restrict_rect = std::array<std::int32_t, 4>{i32(), i32(), i32(), i32()};
                return pc::DragCommand{d};
            }
            case 6:
                return pc::PathQuery{coin() ? sim::PathTarget{sim::path_target::Placed{u64()}}
                                            : sim::PathTarget{sim::path_target::Citizen{u64()}}};
            case 7: return pc::RandomTownName{i32()};
            case 8: return pc::RenameTown{text()};
            case 9: return pc::SetSpeed{static_cast<std::uint8_t>(rng_())};
            default: return pc::SetPaused{coin()};
        }
    }

    // Half the numbers fill all 64 bits and half lie below 100, so long and short digit strings
    // both occur. The first draw is widened before the shift, or its bits would be lost.
    std::uint64_t u64() { return coin() ? (std::uint64_t{rng_()} << 32 | rng_()) : below(100); }
    std::int32_t i32() { return static_cast<std::int32_t>(coin() ? rng_() : below(200)) - (coin() ? 100 : 0); }

private:
    // The bound must not be zero. The slight unevenness of the remainder does not matter for test
    // data.
    unsigned below(unsigned n) { return rng_() % n; }
    bool coin() { return rng_() & 1; }
    std::optional<std::uint64_t> opt() { return coin() ? std::optional(u64()) : std::nullopt; }

    std::string text() {
        // The NUL piece is built by count, because a plain literal would end at the NUL and be
        // empty. The last byte groups are not valid UTF-8: a byte that never occurs in it, a lead
        // byte without its follower, and an encoded surrogate.
        static const std::vector<std::string> pieces = {"a", "Game/Tool/Road", "\"", "\\", "/", "\t", "\n", "\r",
                                                        "\b", "\f", std::string(1, '\0'), "\x01", "\x1f", "\x7f",
                                                        "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF",
                                                        "\xC3", "\xED\xA0\x80", " ", ":object"};
        std::string s;
        // Up to five pieces are joined, so the empty string turns up too.
        for (unsigned i = below(6); i > 0; --i) s += pieces[below(static_cast<unsigned>(pieces.size()))];
        return s;
    }

    game::Command town() {
        namespace ts = game::trade_setting;
        // As in the outer switch, the default is the last value, 17, and the bound has to grow
        // along with the cases.
        switch (below(18)) {
            case 0: return cmd::SetCount{u64(), i32()};
            case 1: return cmd::AddWorker{u64()};
            case 2: return cmd::RemoveWorker{u64()};
            case 3: return cmd::ChangeMaxWorkers{u64(), i32()};
            case 4: return cmd::SetEnabled{u64(), coin()};
            case 5: return cmd::SetCrop{u64(), opt()};
            case 6: return cmd::FieldAction{u64(), i32()};
            case 7: return cmd::SetLimit{u64(), i32()};
            case 8: return cmd::Demolish{u64()};
            case 9: return cmd::CancelDemolition{u64()};
            case 10: return cmd::PlanRoad{i32(), static_cast<std::uint8_t>(rng_()), static_cast<std::uint8_t>(rng_()), opt()};
            case 11: return cmd::ClearRoad{i32(), u64()};
            case 12: return cmd::StateMessage{u64(), i32()};
            case 13: return cmd::Control{u64(), static_cast<std::uint32_t>(rng_()), i32()};
            case 14: return cmd::SetRecipe{u64(), i32()};
            case 15: return cmd::Upgrade{u64(), u64()};
            case 16: {
                cmd::Exchange e{u64(), {}, {}};
                // Each list gets zero to two pairs, so empty arrays are written as well.
                for (unsigned i = below(3); i > 0; --i) e.sell.emplace_back(u64(), i32());
                for (unsigned i = below(3); i > 0; --i) e.buy.emplace_back(u64(), i32());
                return e;
            }
            default: {
                // All seven settings are built, using up their random draws, before one is picked.
                // The bound of the pick must equal the length of this array.
                const game::TradeSetting settings[] = {ts::Keep{u64(), i32()}, ts::Swap{u64(), u64()},
                                                       ts::Automatic{u64(), i32()}, ts::Mode{i32()},
                                                       ts::OrderState{i32()}, ts::Order{u64(), coin()},
                                                       ts::Held{coin()}};
                return cmd::Trade{u64(), settings[below(7)]};
            }
        }
    }

    std::mt19937 rng_;
};

// Every line the writer makes is JSON that Python's json module reads, and
// Python writes the value it read back as the very same line.
TEST(PythonReference, EveryWrittenLineIsJsonThatPythonWritesTheSame) {
    const auto python = python_with_numpy();
    if (!python) GTEST_SKIP() << "python3 with numpy not found";
    TempDir dir;
    std::string text;
    // The quotes inside the engine text make the start line need escaping too.
    auto rec = recording_open(std::make_unique<MemorySink>(&text), "Hollen-Mark More 0.5.0-\"x\"", 7);
    for (const auto& c : every_entry()) recording_write_entry(rec, c.entry);
    CommandMaker maker(2024);
    for (int i = 0; i < 20000; ++i) {
        recording_write_command(rec, maker.u64(), maker.command());
        // These extra entries mix other kinds in between the commands. With the start line, the 6
        // listed entries, 20000 commands, 400 digests and 286 pauses, the text has 20693 lines.
        if (i % 50 == 0) recording_write_digest(rec, {static_cast<std::uint32_t>(maker.u64()), 1, maker.i32(), maker.u64(), 7});
        if (i % 70 == 0) recording_write_entry(rec, menu_pause_entry(maker.u64(), i % 140 == 0));
    }
    std::ofstream(dir.path / "lines.jsonl", std::ios::binary) << text;
    // The script decodes strictly, so a single byte of broken UTF-8 in the output would stop it.
    // Python dictionaries keep key order and drop repeated keys, so a duplicate key shows up as a
    // difference. Differing lines are only counted and the script still ends with status 0, which
    // is why its printed totals must be checked as well.
    std::ofstream(dir.path / "check.py") << R"(import json, sys
text = open(sys.argv[1], encoding="utf-8", newline="").read()
assert text.endswith("\n")
lines = text.split("\n")[:-1]
bad = 0
for line in lines:
    value = json.loads(line)
    again = json.dumps(value, ensure_ascii=False, separators=(",", ":"), allow_nan=False)
    if len(value) != 1 or again != line:
        bad += 1
        if bad < 5:
            print("differs:", repr(line), repr(again))
print(len(lines), bad)
)";
    ASSERT_EQ(run_python(*python, dir.path / "check.py", {dir.path / "lines.jsonl"}, dir.path / "out.txt"), 0)
        << slurp(dir.path / "out.txt");
    // Newlines inside strings are escaped, so each raw newline ends exactly one entry and the
    // count can be compared with the reader's.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(slurp(dir.path / "out.txt"), std::to_string(lines) + " 0\n");
    // And our own reader takes every one of them back.
    const auto read = read_recording(text);
    EXPECT_FALSE(read.error) << *read.error;
    EXPECT_EQ(read.entries.size(), lines);
}

// Float text has the digits of NumPy's float32 repr (the shortest digits that
// read back to the same single-precision value) for a million random floats,
// and Python reads each text back to the same float.
TEST(PythonReference, FloatDigitsEqualNumpyFloat32Repr) {
    const auto python = python_with_numpy();
    if (!python) GTEST_SKIP() << "python3 with numpy not found";
    TempDir dir;
    std::mt19937 rng(1109);
    // The fixed patterns cover both zeros, the smallest and largest subnormal, the smallest
    // normal, the largest finite value of each sign, infinity and NaN. Random patterns would
    // seldom hit these.
    std::vector<std::uint32_t> bits = {0x00000000u, 0x80000000u, 0x3F800000u, 0x3F000000u, 0x55118000u /* 1e13 */,
                                       0x00000001u, 0x007FFFFFu, 0x00800000u, 0x7F7FFFFFu, 0xFF7FFFFFu,
                                       0x7F800000u, 0x7FC00000u, 0x358637BDu /* 1e-6 */};
    while (bits.size() < 1000000) bits.push_back(static_cast<std::uint32_t>(rng()));
    std::string texts;
    for (auto b : bits) {
        // Working from bit patterns reaches any float, including infinities and NaNs, for which
        // the script expects the text null.
        json::write_f32(texts, std::bit_cast<float>(b));
        texts += '\n';
    }
    {
        std::ofstream out(dir.path / "bits.bin", std::ios::binary);
        for (auto b : bits) {
            // The bytes are laid out by hand, lowest first, to match the little-endian type the
            // script names, whatever the order of the machine.
            const unsigned char le[4] = {static_cast<unsigned char>(b), static_cast<unsigned char>(b >> 8),
                                         static_cast<unsigned char>(b >> 16), static_cast<unsigned char>(b >> 24)};
            out.write(reinterpret_cast<const char*>(le), 4);
        }
    }
    std::ofstream(dir.path / "floats.txt", std::ios::binary) << texts;
    // Two checks run on each finite number: its text must read back to the same bits, and its
    // digits must match NumPy's. Notation may differ: 1e+13 and 10000000000000.0 both reduce to no
    // sign, digit 1 and place 14. The sign is kept apart so that the two zeros stay different.
    // Some NumPy releases wrap the printed number in its type name, which is stripped first.
    std::ofstream(dir.path / "check.py") << R"(import json, sys
import numpy as np

def digits(text):
    # (sign, significant digits, exponent of the first one): the same for
    # "1e+13" and "10000000000000.0", different for different digits.
    sign = text.startswith("-")
    mantissa, _, exponent = text.lstrip("-").partition("e")
    whole, _, fraction = mantissa.partition(".")
    all_digits = whole + fraction
    stripped = all_digits.lstrip("0")
    lead = len(whole) - (len(all_digits) - len(stripped)) + int(exponent or 0)
    return sign, stripped.rstrip("0"), lead if stripped else 0

bits = np.fromfile(sys.argv[1], dtype="<u4")
values = bits.view("<f4")
texts = open(sys.argv[2], encoding="ascii").read().split("\n")[:-1]
assert len(texts) == len(values)
read = json.loads("[" + ",".join(texts) + "]")
back = np.array([float("nan") if x is None else x for x in read], dtype="<f8").astype("<f4")
finite = np.isfinite(values)
bad = int(np.count_nonzero(finite & (back.view("<u4") != bits)))
for v, t in zip(values, texts):
    if not np.isfinite(v):
        ok = t == "null"
    else:
        r = repr(v)
        if r.startswith("np.float32("):
            r = r[len("np.float32("):-1]
        ok = t == r or digits(t) == digits(r)
    if not ok:
        bad += 1
        if bad < 5:
            print("differs:", t, r)
print(len(texts), bad)
)";
    ASSERT_EQ(run_python(*python, dir.path / "check.py", {dir.path / "bits.bin", dir.path / "floats.txt"},
                         dir.path / "out.txt"),
              0)
        << slurp(dir.path / "out.txt");
    // The first number shows that no text was skipped, and the zero that neither check found a
    // difference.
    EXPECT_EQ(slurp(dir.path / "out.txt"), std::to_string(bits.size()) + " 0\n");
}

}  // namespace
}  // namespace hm::session
