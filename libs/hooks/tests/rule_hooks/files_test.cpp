// The Hooks folder: which files are read and in what order, the fingerprint
// (checked against Python's zlib.crc32 of the same stream), what is left out,
// and a set that stops at its first bad hook.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "fixtures.hpp"
#include "hm/hooks/rule_hooks/hook_set.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::hooks {
namespace {

namespace fs = std::filesystem;
using test::fixture;

// Exercises reading hook files from a folder, fingerprinting them and turning them into hooks,
// each test in a temporary folder of its own that TearDown() removes. Tests write files, call
// load_hooks_dir() and check the returned names and contents, or the log text a LogCapture
// collected. Results of hooks_crc32() are compared with python_crc32(), which builds the byte
// stream separately and needs a Python interpreter on the machine. The last tests hand the loaded
// files to instantiate_rule_hooks().
class HooksFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the six X characters in place, so the string must be writable and dir
        // is set only afterwards.
        std::string tmpl = (fs::temp_directory_path() / "hm-hooks-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // With an error code remove_all() reports a failed removal without throwing, so cleanup
        // cannot fail a test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the next line runs.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void write(const std::string& name, const std::string& text) { write(name, std::vector<std::uint8_t>(text.begin(), text.end())); }

    fs::path dir;
};

std::vector<std::string> names(const std::vector<RuleHookFile>& files) {
    std::vector<std::string> out;
    for (const RuleHookFile& f : files) out.push_back(f.name);
    return out;
}

// The fingerprint stream as its rule states it, through Python's zlib.
std::uint32_t python_crc32(const std::vector<std::pair<std::string, std::string>>& files, const fs::path& scratch) {
    std::string stream;
    for (const auto& [name, contents] : files) {
        stream += name;
        std::uint64_t n = contents.size();
        // The size goes in as eight bytes, lowest first: 70000 is 0x11170 and gives 70 11 01 and
        // five zero bytes.
        for (int i = 0; i < 8; ++i, n >>= 8) stream.push_back(static_cast<char>(n & 0xFF));
        stream += contents;
    }
    std::ofstream(scratch, std::ios::binary) << stream;
    // Debian's interpreter, not a version manager's shim that may stand first on the path.
    const char* python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string command = fmt::format(
        "{} -c 'import sys, zlib; print(zlib.crc32(open(sys.argv[1], \"rb\").read()))' '{}'", python, scratch.string());
    FILE* p = ::popen(command.c_str(), "r");
    EXPECT_NE(p, nullptr);
    unsigned long value = 0;
    EXPECT_EQ(std::fscanf(p, "%lu", &value), 1);
    ::pclose(p);
    return static_cast<std::uint32_t>(value);
}

TEST_F(HooksFolder, ListsWasmFilesInByteOrderAndFingerprintsThem) {
    write("B.wasm", "bee");
    write("a.wasm", "ay");
    write("a.b.wasm", "");
    write("Zebra.wasm", "zz");
    write("apple.wasm", std::string(70000, 'p'));
    write("\xFF" "x.wasm", "odd");
    // The suffix is matched with its case and at the very end of the name, and a bare ".wasm" has
    // no name left. These files are skipped without a log line.
    for (const char* other : {"harvest.WASM", ".wasm", "harvest.wasm.txt", "harvest"}) write(other, "no");
    testkit::LogCapture capture("hollenmark::platform::rule_hooks");
    const std::vector<RuleHookFile> files = load_hooks_dir(dir);
    // The order is that of full file names: "a.b.wasm" precedes "a.wasm" because 'b' is below 'w',
    // although "a" alone would sort before "a.b". The byte 0xFF is not valid UTF-8 and comes back
    // as the replacement character.
    EXPECT_EQ(names(files), (std::vector<std::string>{"B", "Zebra", "a.b", "a", "apple", "\xEF\xBF\xBDx"}));
    EXPECT_EQ(files[0].contents, (std::vector<std::uint8_t>{'b', 'e', 'e'}));
    EXPECT_EQ(capture.text(), "");

    std::vector<std::pair<std::string, std::string>> stream;
    // Uses the names as loaded, without the suffix and with the replacement character, since those
    // are what the fingerprint covers.
    for (const RuleHookFile& f : files) stream.push_back({f.name, std::string(f.contents.begin(), f.contents.end())});
    EXPECT_EQ(hooks_crc32(files), python_crc32(stream, dir / "stream.bin"));
}

TEST_F(HooksFolder, FingerprintFollowsNamesOrderAndContents) {
    const RuleHookFile a{"a", {1, 2, 3}};
    const RuleHookFile b{"b", {4}};
    const RuleHookFile empty{"x", {}};
    const std::vector<RuleHookFile> base{a, b};
    const std::uint32_t crc = hooks_crc32(base);
    EXPECT_EQ(hooks_crc32(std::vector<RuleHookFile>{}), 0u);
    EXPECT_EQ(hooks_crc32(std::vector<RuleHookFile>{a, b}), crc);
    EXPECT_NE(hooks_crc32(std::vector<RuleHookFile>{{"c", {1, 2, 3}}, b}), crc);  // renamed
    // Even an empty file adds its name and eight zero size bytes to the stream.
    EXPECT_NE(hooks_crc32(std::vector<RuleHookFile>{a, b, empty}), crc);          // an empty file added
    EXPECT_NE(hooks_crc32(std::vector<RuleHookFile>{b, a}), crc);                 // reordered
    // Moving a byte from one file to the next changes the sizes in the stream.
    EXPECT_NE(hooks_crc32(std::vector<RuleHookFile>{{"a", {1, 2}}, {"b", {3, 4}}}), crc);
    // Ties the value that the comparisons above share to an independent calculation.
    EXPECT_EQ(python_crc32({{"a", "\x01\x02\x03"}, {"b", "\x04"}}, dir / "stream.bin"), crc);
}

TEST_F(HooksFolder, AnEmptyOrMissingFolderHasNoHooksAndFingerprintZero) {
    EXPECT_TRUE(load_hooks_dir(dir).empty());
    EXPECT_TRUE(load_hooks_dir(dir / "missing").empty());
    EXPECT_EQ(hooks_crc32(load_hooks_dir(dir)), 0u);
}

TEST_F(HooksFolder, PipesDevicesAndHugeFilesAreLeftOutWithALineAndFoldersSilently) {
    write("good.wasm", "ok");
    // Opening a pipe for reading can wait forever for a writer, so the loader has to look at the
    // file type before it opens anything.
    ASSERT_EQ(::mkfifo((dir / "pipe.wasm").c_str(), 0600), 0);
    // The link leads to a device that never reaches an end, so the type that counts is that of the
    // target.
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.wasm").c_str()), 0);
    fs::create_directory(dir / "folder.wasm");
    // Sparse: its size is past the limit without taking the disk.
    {
        std::ofstream(dir / "huge.wasm").put('x');
        fs::resize_file(dir / "huge.wasm", kHookFileBytes + 1);
    }
    // Exactly the limit is still accepted; one byte more, as in huge.wasm, is not.
    write("limit.wasm", std::vector<std::uint8_t>(kHookFileBytes, 7));
    testkit::LogCapture capture("hollenmark::platform::rule_hooks");
    const std::vector<RuleHookFile> files = load_hooks_dir(dir);
    EXPECT_EQ(names(files), (std::vector<std::string>{"good", "limit"}));
    const std::string d = dir.string();
    // Warnings come in file name order, and folder.wasm gets none.
    EXPECT_EQ(capture.text(), fmt::format("warning rule hooks: {0}/huge.wasm is larger than {1} bytes; it is left out\n"
                                          "warning rule hooks: {0}/pipe.wasm is not a regular file; it is left out\n"
                                          "warning rule hooks: {0}/zero.wasm is not a regular file; it is left out\n",
                                          d, kHookFileBytes));
}

TEST_F(HooksFolder, TheFingerprintIsOfTheFilesAloneEvenWhenNoneLoads) {
    write("broken.wasm", "not a module");
    const std::vector<RuleHookFile> files = load_hooks_dir(dir);
    // Loading does not look inside the file, so broken contents are still listed and
    // fingerprinted; only instantiation rejects them.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(hooks_crc32(files), python_crc32({{"broken", "not a module"}}, dir / "stream.bin"));
    EXPECT_FALSE(instantiate_rule_hooks(files).has_value());
}

TEST_F(HooksFolder, UppercaseSortsFirstAndTheFirstBadHookStopsTheSet) {
    write("B.wasm", fixture("tag_b"));
    write("a.wasm", fixture("tag_a"));
    auto hooks = instantiate_rule_hooks(load_hooks_dir(dir));
    // Stops here on failure, because the lines below dereference the result.
    ASSERT_TRUE(hooks.has_value()) << hooks.error();
    ASSERT_EQ(hooks->size(), 2u);
    EXPECT_EQ((*hooks)[0].name, "B");
    EXPECT_EQ((*hooks)[1].name, "a");

    // An invalid a.wasm is tried before a valid b.wasm, and nothing loads.
    fs::remove(dir / "B.wasm");
    write("a.wasm", fixture("api_version_2"));
    write("b.wasm", fixture("tag_b"));
    auto failed = instantiate_rule_hooks(load_hooks_dir(dir));
    ASSERT_FALSE(failed.has_value());
    // The message starts with the hook's name, which shows that a.wasm was the one that stopped
    // the set.
    EXPECT_EQ(failed.error(), "a: made for rule-hook API 2; this game gives API 1");
}

}  // namespace
}  // namespace hm::hooks
