/*
 * Checks how the platform code finds its folders, reads and writes files, and measures frame
 * times. Most tests walk a table of cases and put the row's index or text in the failure message,
 * so a failing row can be told from the others. Folder and profiler settings come through a
 * ScopedEnv made before the call, and expected log lines through a LogCapture on the exact log
 * target. The write tests work in a TempDir and list it afterwards to show that no extra file
 * stays behind. Synthetic frames go through frame(), which hands the times in, so hitch and
 * profile texts can be compared digit by digit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include "hm/app/platform/files.hpp"
#include "hm/app/platform/folders.hpp"
#include "hm/app/platform/perf.hpp"
#include "test_support.hpp"

namespace hm::app {
namespace {

using testing::LogCapture;
using testing::LogLine;
using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

using testing::bytes_of;

// ---------------------------------------------------------------- folders

TEST(Folders, FromTheEnvironment) {
    using Opt = std::optional<std::string>;
    struct Case {
        std::vector<ScopedEnv::Var> env;
        Opt config;
        Opt documents;
        Opt user;
    };
    // Relative values are not treated alike: a relative XDG_DOCUMENTS_DIR falls back to the folder
    // under HOME, while a relative HOLLENMARK_USER_DIR is kept as it stands. With HOME unset or
    // relative, and nothing else set, all three answers are empty.
    const std::vector<Case> cases = {
        {{{"HOME", "/h"}}, "/h/.config", "/h/Documents", "/h/Documents/Tarrowin"},
        {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DOCUMENTS_DIR", "/docs"}},
         "/cfg",
         "/docs",
         "/docs/Tarrowin"},
        // Empty and relative XDG values are ignored.
        {{{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DOCUMENTS_DIR", "rel/docs"}},
         "/h/.config",
         "/h/Documents",
         "/h/Documents/Tarrowin"},
        {{{"HOME", "/h"}, {"HOLLENMARK_USER_DIR", "/u"}}, "/h/.config", "/h/Documents", "/u"},
        {{{"HOME", "/h"}, {"HOLLENMARK_USER_DIR", "rel/u"}}, "/h/.config", "/h/Documents", "rel/u"},
        // Set to the empty text: no user folder at all.
        {{{"HOME", "/h"}, {"HOLLENMARK_USER_DIR", ""}}, "/h/.config", "/h/Documents", std::nullopt},
        // Not UTF-8: as if unset.
        {{{"HOME", "/h"}, {"HOLLENMARK_USER_DIR", "/u\xff"}}, "/h/.config", "/h/Documents", "/h/Documents/Tarrowin"},
        {{}, std::nullopt, std::nullopt, std::nullopt},
        {{{"HOME", "relative"}}, std::nullopt, std::nullopt, std::nullopt},
    };
    // Comparing text is stricter than comparing paths: "/h//x" and "/h/x" are equal as paths but
    // not as strings.
    auto as_text = [](const std::optional<fs::path>& p) { return p ? Opt(p->string()) : std::nullopt; };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Made inside the loop, so one row's variables are restored before the next row sets its
        // own.
        ScopedEnv env(cases[i].env);
        EXPECT_EQ(as_text(config_home()), cases[i].config) << i;
        EXPECT_EQ(as_text(documents_dir()), cases[i].documents) << i;
        EXPECT_EQ(as_text(user_dir()), cases[i].user) << i;
    }
}

// A user folder named in bytes that are not UTF-8 is not used, and one
// warning line says where the saves go instead.
TEST(Folders, AUserFolderThatIsNotUtf8IsNamedInAWarning) {
    // The byte 0xfe occurs in no valid UTF-8 text, so the value is bad whatever stands around it.
    ScopedEnv env({{"HOME", "/h"}, {"HOLLENMARK_USER_DIR", "/saves\xfe"}});
    LogCapture log("hollenmark::platform::folders");
    EXPECT_EQ(user_dir(), fs::path("/h/Documents/Tarrowin"));
    // The second call must give the same folder without adding a line, as the expected log holds
    // one warning for both calls. The value differs from the bad one in the table above, so a
    // plain once-per-process flag would leave this log empty when both tests run together.
    EXPECT_EQ(user_dir(), fs::path("/h/Documents/Tarrowin"));
    const std::vector<LogLine> want = {
        {spdlog::level::warn, "HOLLENMARK_USER_DIR is not UTF-8 text and is not used; the user folder is "
                              "/h/Documents/Tarrowin"}};
    EXPECT_EQ(log.lines(), want);
}

TEST(Folders, DocumentsFromUserDirsFile) {
    // The desktop's user-dirs.dirs in the configuration folder, as the shell
    // would read it; the environment variable still comes first.
    using Opt = std::optional<std::string>;
    struct Case {
        std::string file;
        Opt documents;
        Opt warning;  // after "<file>: "
    };
    const std::string refused = "XDG_DOCUMENTS_DIR is not used: ";
    // In the third row the shell quoting is undone: \" becomes a quote and \$ a plain dollar sign,
    // so "$c" is not expanded. When the key is set twice, the later line wins. $HOMEWORK is read
    // as one whole variable name, not as $HOME followed by WORK. A file without the key and a
    // refused value both give /h/Documents, but only the refused value logs a warning.
    const std::vector<Case> cases = {
        {"# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         "/h/Dokumente", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"/data/My Docs\"  # a comment\n", "/data/My Docs", std::nullopt},
        {"  XDG_DOCUMENTS_DIR=\"$HOME/a \\\"b\\\" \\$c\"", "/h/a \"b\" $c", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/old\"\nXDG_DOCUMENTS_DIR=\"$HOME/new\"\n", "/h/new", std::nullopt},
        // "$HOME" alone turns the folder off: the home folder itself.
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/h", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/h", std::nullopt},
        {"XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/h/Documents", std::nullopt},
        // Values the convention does not allow fall back, with a warning.
        {"XDG_DOCUMENTS_DIR=\"Documents\"\n", "/h/Documents", refused + "the value is neither absolute nor under $HOME"},
        {"XDG_DOCUMENTS_DIR=$HOME/Documents\n", "/h/Documents", refused + "the value is not in double quotes"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/$USER\"\n", "/h/Documents",
         refused + "the value asks the shell for an expansion other than $HOME"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", "/h/Documents",
         refused + "the value asks the shell for an expansion other than $HOME"},
        {"XDG_DOCUMENTS_DIR=\"/x/`id`\"\n", "/h/Documents",
         refused + "the value asks the shell for an expansion other than $HOME"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/../../etc\"\n", "/h/Documents", refused + "the value leaves $HOME through \"..\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/x\n", "/h/Documents", refused + "the value lacks its closing quote"},
        {"XDG_DOCUMENTS_DIR=\"/x\"; rm -rf ~\n", "/h/Documents", refused + "text follows the quoted value"},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        // The configuration folder is the temporary one, so the file written below is the one
        // found. Nothing creates /h or the folders under it, so the answer must not depend on
        // their existence.
        ScopedEnv env({{"HOME", "/h"}, {"XDG_CONFIG_HOME", tmp.path().string()}});
        const fs::path file = tmp.path() / "user-dirs.dirs";
        testing::write_text(file, c.file);
        LogCapture log("hollenmark::platform::folders");
        const auto docs = documents_dir();
        EXPECT_EQ(docs ? Opt(docs->string()) : std::nullopt, c.documents) << c.file;
        std::vector<LogLine> want;
        // The folder's name changes with each run, so the expected text is built here. Rows
        // without a warning leave the list empty, which makes a stray warning for a good file fail
        // as well.
        if (c.warning) want.push_back({spdlog::level::warn, file.string() + ": " + *c.warning});
        EXPECT_EQ(log.lines(), want) << c.file;
    }
    // The file holds a valid value here, so /env can only win by precedence and not because the
    // file was refused.
    TempDir tmp;
    testing::write_text(tmp.path() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    ScopedEnv env({{"HOME", "/h"}, {"XDG_CONFIG_HOME", tmp.path().string()}, {"XDG_DOCUMENTS_DIR", "/env"}});
    EXPECT_EQ(documents_dir(), fs::path("/env"));
}

// ---------------------------------------------------------------- files

TEST(AtomicWrite, ReplacesWholeFileWithItsModeAndLeavesNoTemporaryFile) {
    TempDir tmp;
    const fs::path target = tmp.path() / "settings.txt";
    // The old text is longer than the new, so writing over it without cutting it off would leave a
    // tail. Its mode is set to 0644 while the write asks for 0600, which shows that the mode comes
    // from the argument and not from the file replaced.
    testing::write_text(target, "old contents that are longer than the new ones\n");
    ::chmod(target.c_str(), 0644);

    ASSERT_TRUE(write_file_atomic(target, bytes_of("new\n"), 0600));
    EXPECT_EQ(testing::read_text(target), "new\n");
    EXPECT_EQ(testing::file_mode(target), 0600u);
    EXPECT_EQ(testing::folder_names(tmp.path()), std::vector<std::string>{"settings.txt"});

    auto read = read_whole_file(target);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), "new\n");
    // Comparing with std::errc goes by error condition, so a system error code that means the same
    // also matches.
    EXPECT_EQ(read_whole_file(tmp.path() / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST(AtomicWrite, FollowsSymbolicLinkToTheFileItNames) {
    TempDir tmp;
    const fs::path real = tmp.path() / "real.txt";
    const fs::path link = tmp.path() / "link.txt";
    testing::write_text(real, "old");
    fs::create_symlink(real, link);
    // Renaming a new file onto the link itself would turn the link into a plain file and leave
    // "old" in real.txt. The two checks below rule out both.
    ASSERT_TRUE(write_file_atomic(link, bytes_of("new"), 0600));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(testing::read_text(real), "new");
}

TEST(AtomicWrite, MissingFolderIsAnErrorAndCreatesNothing) {
    TempDir tmp;
    // Only write_text() makes missing parent folders. The function under test must report the
    // missing folder, and the empty listing shows that it did not create it.
    auto r = write_file_atomic(tmp.path() / "absent" / "f.txt", bytes_of("x"), 0600);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
    EXPECT_TRUE(testing::folder_names(tmp.path()).empty());
}

TEST(AtomicWrite, WriteThatFailsHalfWayKeepsTheOldFile) {
    TempDir tmp;
    const fs::path target = tmp.path() / "save.sav";
    testing::write_text(target, "the previous save");
    const std::string big(4096, 'n');
    // A default value here means success, so the failure check below cannot pass unless the write
    // really ran and failed.
    std::expected<void, std::error_code> r;
    {
        // With 4096 bytes to write and a limit of 1000, the write cannot complete. The limit holds
        // for the whole process, so the block ends before the checks, which read files and may
        // make the test framework write its own output.
        testing::FileSizeLimit limit(1000);
        r = write_file_atomic(target, bytes_of(big), 0666);
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::errc::file_too_large);
    EXPECT_EQ(testing::read_text(target), "the previous save");
    EXPECT_EQ(testing::folder_names(tmp.path()), std::vector<std::string>{"save.sav"});
}

TEST(AtomicWrite, LongestFileNameStillWrites) {
    // The temporary name must fit the system's limit whenever the real one does.
    TempDir tmp;
    // The second name has a two-byte character where a temporary name cuts it.
    const std::vector<std::string> names = {std::string(251, 'n') + ".sav",
                                            std::string(63, 'n') + "\xc3\xa9" + std::string(180, 'e') + ".sav"};
    // The first name is 251 + 4 = 255 bytes, the usual Linux limit for one name, so adding even
    // one byte to it would fail. In the second, the two-byte character fills bytes 64 and 65, so a
    // cut after 64 bytes would split it and leave a name that some file systems refuse.
    for (const std::string& name : names) {
        const fs::path target = tmp.path() / name;
        auto r = write_file_atomic(target, bytes_of("x"), 0600);
        ASSERT_TRUE(r) << r.error().message();
        EXPECT_EQ(testing::read_text(target), "x");
        fs::remove(target);
        EXPECT_TRUE(testing::folder_names(tmp.path()).empty());
    }
}

TEST(RegularFileRead, RefusesWhatIsNotARegularFileAndBoundsTheSize) {
    TempDir tmp;
    const fs::path file = tmp.path() / "f";
    testing::write_text(file, "12345678");
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that did not
    // guard against this would hang the test.
    ASSERT_EQ(::mkfifo((tmp.path() / "fifo").c_str(), 0600), 0);
    // /dev/zero never reaches an end. Links are followed: "link" is read because its target is a
    // regular file, and "zero" is refused because its target is a device.
    fs::create_symlink("/dev/zero", tmp.path() / "zero");
    fs::create_symlink(file, tmp.path() / "link");
    fs::create_directory(tmp.path() / "dir");
    const std::error_code not_regular = make_error_code(FileError::NotRegular);
    EXPECT_EQ(not_regular.message(), "not a regular file");
    struct Case {
        std::string name;
        std::uint64_t max;
        std::expected<std::string, std::error_code> want;
    };
    // The limit is inclusive: the eight bytes of "f" pass with a maximum of 8 and fail with 7.
    const std::vector<Case> cases = {
        {"f", 8, "12345678"},
        {"link", 100, "12345678"},
        {"f", 7, std::unexpected(std::make_error_code(std::errc::file_too_large))},
        {"fifo", 100, std::unexpected(not_regular)},
        {"zero", 100, std::unexpected(not_regular)},
        {"dir", 100, std::unexpected(not_regular)},
        {"missing", 100, std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory))},
    };
    for (const Case& c : cases) {
        auto r = read_regular_file(tmp.path() / c.name, c.max);
        // Turning the bytes into text lets one comparison cover both outcomes. Unlike a comparison
        // with std::errc, this one is between two error codes and also compares their categories,
        // so the errors for "missing" and for the size limit must come in the generic category.
        const std::expected<std::string, std::error_code> got =
            r ? std::expected<std::string, std::error_code>(std::string(r->begin(), r->end()))
              : std::unexpected(r.error());
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// ---------------------------------------------------------------- profiler

TEST(Percentiles, TotalOrderAndRounding) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(percentiles({}), (Percentiles{0, 0, 0}));
    const std::vector<double> three = {3, 1, 2};
    // The results fit the index round(p * (n - 1)) into the sorted values. For 1, 2, 3 the median
    // is at round(1.0) = 1, which is 2, and p95 is at round(1.9) = 2, which is 3.
    EXPECT_EQ(percentiles(three), (Percentiles{2, 3, 3}));
    // Index round(0.5) is 1: halves round away from zero.
    const std::vector<double> two = {2, 1};
    EXPECT_EQ(percentiles(two).p50, 2);

    std::vector<double> many(600);
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<double>(i);
    std::shuffle(many.begin(), many.end(), std::mt19937(3));
    // Here 0.5 * 599 = 299.5 rounds up to 300, and 0.95 * 599 = 569.05 rounds to 569. Each value
    // equals its own sorted index, so the numbers show directly which index was used.
    EXPECT_EQ(percentiles(many), (Percentiles{300, 569, 599}));

    // Negative zero sorts before positive zero, giving -0, -0, +0. The two compare equal with ==,
    // so the checks must look at the sign bit.
    const std::vector<double> zeros = {0.0, -0.0, -0.0};
    const Percentiles z = percentiles(zeros);
    EXPECT_TRUE(std::signbit(z.p50));
    EXPECT_FALSE(std::signbit(z.max));

    // NaN sorts after every number, giving 1, 2, NaN. Ordering by a plain < would break the rules
    // of std::sort, as every comparison with NaN is false.
    const std::vector<double> with_nan = {nan, 1, 2};
    const Percentiles n = percentiles(with_nan);
    EXPECT_EQ(n.p50, 2);
    EXPECT_TRUE(std::isnan(n.max));
}

TEST(Profiler, ModeFromEnvironment) {
    struct Case {
        std::optional<std::string> value;
        bool enabled;
        bool report;
    };
    // Only the exact lower-case "hitches" turns the report off; "HITCHES" counts as any other text
    // and turns everything on. When profiling is off, report still reads true, so it says nothing
    // without enabled.
    const Case cases[] = {{std::nullopt, false, true}, {"0", false, true},      {"hitches", true, false},
                          {"1", true, true},           {"yes", true, true},     {"", true, true},
                          {"HITCHES", true, true},     {"\xff", false, true}};
    for (const Case& c : cases) {
        ScopedEnv env({{"HOLLENMARK_PROFILE", c.value}});
        const FrameProfiler p = profile_from_env();
        EXPECT_EQ(p.enabled, c.enabled) << c.value.value_or("(unset)");
        EXPECT_EQ(p.report, c.report) << c.value.value_or("(unset)");
    }
}

using SpanTimes = std::vector<std::pair<std::string_view, double>>;

// One synthetic frame: begins at 0 so that its length is exactly `ms`.
void frame(FrameProfiler& p, double ms, const SpanTimes& spans = {}) {
    profiler_frame_begin(p, 0.0);
    // Spans are added between begin and end so that they belong to this frame. The names are
    // string views, and the tests pass literals, which live long enough.
    for (const auto& [name, t] : spans) profiler_span_add(p, name, t);
    profiler_frame_end(p, ms);
}

FrameProfiler profiler(bool report) {
    FrameProfiler p;
    p.enabled = true;
    p.report = report;
    return p;
}

std::vector<std::string> texts(const std::vector<LogLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

TEST(Profiler, HitchRule) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> history;  // (frames, ms)
        double last;
        std::vector<std::string> logged;
    };
    // The row of 30 after 14 is a hitch because 30 exceeds 2 * 14 = 28, while after 16 it stays
    // below 32. The median covers earlier frames only, and 60 of them are needed. In the last row
    // 39 is under twice the recent median of 20, but against the first 60 frames alone, with a
    // median of 5, it would be reported.
    const std::vector<Case> cases = {
        {"over 25 and twice the median", {{60, 16.7}}, 40.0, {"hitch: frame 61 took 40.0 ms (median 16.7): "}},
        {"30 after 14", {{60, 14.0}}, 30.0, {"hitch: frame 61 took 30.0 ms (median 14.0): "}},
        {"30 after 16 is under twice the median", {{60, 16.0}}, 30.0, {}},
        {"under 25 never", {{60, 1.0}}, 24.9, {}},
        {"the 60th frame has only 59 of history", {{59, 5.0}}, 100.0, {}},
        {"the 61st can be one", {{59, 5.0}, {1, 100.0}}, 100.0, {"hitch: frame 61 took 100.0 ms (median 5.0): "}},
        {"history slides over 120 frames", {{60, 5.0}, {120, 20.0}}, 39.0, {}},
    };
    for (const Case& c : cases) {
        LogCapture log("hollenmark::platform::perf");
        FrameProfiler p = profiler(true);
        for (const auto& [n, ms] : c.history) {
            for (int i = 0; i < n; ++i) frame(p, ms);
        }
        frame(p, c.last);
        EXPECT_EQ(texts(log.lines()), c.logged) << c.what;
        // No row reaches 600 frames, where the hitch count starts again from 0, so the counter can
        // be compared with the log.
        EXPECT_EQ(p.hitches, c.logged.size()) << c.what;
        for (const auto& l : log.lines()) EXPECT_EQ(l.level, spdlog::level::warn);
    }
}

TEST(Profiler, HitchLineNamesTheLongestSpans) {
    struct Case {
        SpanTimes spans;
        std::string listed;
    };
    // Spans are listed longest first, with ties in name order: "a" comes before "b" at 2.0
    // although it was added later. At most six appear, so "a" is dropped from the seven. Spans of
    // 0.4 and 0.5 ms are left out, which can leave nothing after the colon.
    const std::vector<Case> cases = {
        {{{"audio", 0.4}, {"draw", 30.0}, {"update", 9.0}}, "draw 30.0, update 9.0"},
        {{{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}, {"e", 5}, {"f", 6}, {"g", 7}},
         "g 7.0, f 6.0, e 5.0, d 4.0, c 3.0, b 2.0"},
        {{{"b", 2}, {"c", 3}, {"a", 2}}, "c 3.0, a 2.0, b 2.0"},
        {{{"draw", 0.5}}, ""},
    };
    for (const Case& c : cases) {
        LogCapture log("hollenmark::platform::perf");
        FrameProfiler p = profiler(false);
        // Spans of earlier frames must not leak into the hitch frame.
        for (int i = 0; i < 60; ++i) frame(p, 10.0, {{"draw", 5.0}, {"update", 2.0}});
        frame(p, 50.0, c.spans);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].text, "hitch: frame 61 took 50.0 ms (median 10.0): " + c.listed);
    }
}

TEST(Profiler, ProfileEverySixHundredFramesUnlessOnlyHitches) {
    for (const char* mode : {"1", "hitches"}) {
        ScopedEnv env({{"HOLLENMARK_PROFILE", mode}});
        const bool report = std::string_view(mode) == "1";
        LogCapture log("hollenmark::platform::perf");
        FrameProfiler p = profile_from_env();
        // Over the 600 frames "busy" gets 3 * 600 = 1800 calls, "tick" 300 and "sparse" 299. The
        // slow frame at i = 100 is number 101; its index is even, so it has no "tick" span.
        for (int i = 0; i < 600; ++i) {
            SpanTimes spans = {{"busy", 1.0}, {"busy", 1.0}, {"busy", 1.0}};
            if (i % 2 == 1) spans.push_back({"tick", 2.0});
            if (i < 299) spans.push_back({"sparse", 4.0});
            if (i == 0) spans.push_back({"rare", 0.01});
            frame(p, i == 100 ? 50.0 : 10.0, spans);
        }
        std::vector<std::string> expected = {"hitch: frame 101 took 50.0 ms (median 10.0): sparse 4.0, busy 3.0"};
        // Percentiles are taken over the time per frame, with 0 for frames that lack the span.
        // "sparse" has 301 zeros, so index 300 is still 0.00, while "tick" has 300 zeros and index
        // 300 is already 2.00. The three calls of "busy" add up to 3.00. "sparse" comes first
        // despite its median of 0, and "rare" gets no line.
        if (report) {
            expected.push_back("profile: 600 frames, frame p50 10.0 p95 10.0 max 50.0 ms, 1 hitches");
            expected.push_back("  sparse                       p50   0.00  p95   4.00  max    4.00 ms  (299 calls)");
            expected.push_back("  busy                         p50   3.00  p95   3.00  max    3.00 ms  (1800 calls)");
            expected.push_back("  tick                         p50   2.00  p95   2.00  max    2.00 ms  (300 calls)");
        }
        EXPECT_EQ(texts(log.lines()), expected) << mode;
        EXPECT_EQ(p.hitches, 0u);
        EXPECT_TRUE(p.frames.empty());
        // The names survive the end of a period while their counts go back to zero. A name without
        // calls in the next period gets no line in its profile.
        EXPECT_EQ(p.spans.size(), 4u);
        EXPECT_EQ(p.spans.at("busy").calls, 0u);

        // The next period again covers exactly 600 frames and counts hitches afresh.
        log.clear();
        for (int i = 0; i < 599; ++i) frame(p, 10.0);
        EXPECT_TRUE(log.lines().empty());
        frame(p, 10.0);
        if (report) {
            EXPECT_EQ(texts(log.lines()),
                      std::vector<std::string>{"profile: 600 frames, frame p50 10.0 p95 10.0 max 10.0 ms, 0 hitches"});
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
        // Unlike the hitch count, the frame count runs on across periods: 600 + 600.
        EXPECT_EQ(p.frame_count, 1200u);
    }
}

TEST(Profiler, OffMeasuresAndLogsNothing) {
    ScopedEnv env({{"HOLLENMARK_PROFILE", "0"}});
    LogCapture log("hollenmark::platform::perf");
    FrameProfiler p = profile_from_env();
    // With profiling on, i = 60 would be a hitch after 60 frames of 10 ms, and 700 frames would
    // pass the mark for a profile. Neither may leave a trace here.
    for (int i = 0; i < 700; ++i) frame(p, i % 61 == 60 ? 100.0 : 10.0);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(p.frame_count, 0u);
    EXPECT_TRUE(p.recent.empty());
    // An end without a begin is no frame either.
    FrameProfiler on = profiler(true);
    profiler_frame_end(on, 5.0);
    EXPECT_EQ(on.frame_count, 0u);
}

// The per-thread profiler is made on the thread's first use, so each case
// runs on a new thread.
template <class F>
void on_new_thread(F f) {
    // Joining at once means that the caller's ScopedEnv outlives the thread, and that the
    // environment is not changed while the thread reads it.
    std::thread(f).join();
}

TEST(Profiler, ThreadProfilerFillsTheSimulationHookOnItsFirstFrame) {
    ScopedEnv env({{"HOLLENMARK_PROFILE", "hitches"}});
    on_new_thread([] {
        EXPECT_FALSE(core::profiler_hook_slot());
        perf_frame_begin();
        ASSERT_TRUE(core::profiler_hook_slot());
        {
            // Both scopes close before frame_hitch_check() ends the frame, so their times fall
            // into it. The nested scope counts as a call of its own.
            core::ProfileScope sim("sim.iterate");
            { core::ProfileScope town("sim.town"); }
        }
        const PerfSpan draw = perf_span_start("draw");
        EXPECT_TRUE(draw.active);
        end_perf_span(draw);
        frame_hitch_check();

        // Must be asked on this same thread, since another thread would get a profiler of its own.
        const FrameProfiler& p = thread_frame_profiler();
        EXPECT_EQ(p.frame_count, 1u);
        for (const char* name : {"sim.iterate", "sim.town", "draw"}) {
            ASSERT_TRUE(p.spans.contains(name)) << name;
            EXPECT_EQ(p.spans.at(name).calls, 1u) << name;
            EXPECT_EQ(p.spans.at(name).samples.size(), 1u) << name;
        }
        // The first frame filled the slot and nothing since has emptied it, so the test does so
        // before the thread ends.
        core::profiler_hook_slot() = nullptr;
    });

    // Stacked on the first ScopedEnv, which is still alive. Locals are destroyed in reverse order,
    // so "hitches" comes back first and then the value from before the test.
    ScopedEnv off({{"HOLLENMARK_PROFILE", std::nullopt}});
    on_new_thread([] {
        perf_frame_begin();
        EXPECT_FALSE(core::profiler_hook_slot());
        EXPECT_FALSE(perf_span_start("draw").active);
        frame_hitch_check();
        EXPECT_FALSE(perf_enabled());
        EXPECT_EQ(thread_frame_profiler().frame_count, 0u);
    });
}

}  // namespace
}  // namespace hm::app
