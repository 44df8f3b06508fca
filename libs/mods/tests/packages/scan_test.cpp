// The scan of the mod folder: which files are mods, their order, and the
// folder entries that are refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixtures.hpp"
#include "hm/mods/packages/scan.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::mods {
namespace {

namespace fs = std::filesystem;

// Every test works on real files in a temporary folder of its own, so no test sees another's
// entries. The helpers all go through dir_, which is set before the test body runs and removed
// with its contents afterwards.
class ScanFolder : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen letters over the six X's in place, so it needs a writable
        // buffer, and the folder's name is read back from the same string.
        std::string pattern = (fs::temp_directory_path() / "hm_mods_scan_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary: it is closed at the end of this statement, so the bytes are
        // in the file before a scan looks at it.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    static std::string text_of(const ModFile& f) {
        // The buffer takes its length from the listed contents, not from the file now on disk. A
        // failed read gives a text that no test writes, so the comparison fails with a readable
        // message.
        std::vector<std::uint8_t> bytes(f.contents->size());
        if (!f.contents->read(0, bytes)) return "(unreadable)";
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<std::string> scanned_names() {
        std::vector<std::string> names;
        for (const ModFile& f : scan_mod_packages(dir_)) names.push_back(f.name);
        return names;
    }
    fs::path dir_;
};

TEST_F(ScanFolder, PkmFilesInByteOrderOfTheirNames) {
    // Four of these are mods. The ending matches in any case, but ".pkm" has no name before it,
    // "x.pkmx" ends differently and "pkm" has no dot. Only the last ending is cut, so
    // "Foo.bar.pkm" gives "Foo.bar". In byte order B (0x42) and F (0x46) come before a (0x61).
    for (const char* name : {"B.pkm", "a.PKM", "c.txt", "Foo.bar.pkm", ".pkm", "x.pkmx", "d.pKm", "pkm"}) {
        write(name, std::string("bytes of ") + name);
    }
    fs::create_directory(dir_ / "sub.pkm");
    testkit::LogCapture log("hollenmark_mods");
    const std::vector<ModFile> files = scan_mod_packages(dir_);
    std::vector<std::string> names;
    for (const ModFile& f : files) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "Foo.bar", "a", "d"}));
    EXPECT_EQ(text_of(files[0]), "bytes of B.pkm");
    EXPECT_EQ(text_of(files[2]), "bytes of a.PKM");
    // The folder named like a package is passed over with a warning.
    EXPECT_NE(log.text().find("sub.pkm: not a regular file; skipped"), std::string::npos) << log.text();
}

TEST_F(ScanFolder, AScannedFileReadsAsItWasWhenListed) {
    write("Mod.pkm", "as listed");
    const std::vector<ModFile> files = scan_mod_packages(dir_);
    ASSERT_EQ(files.size(), 1u);
    // An install renames a new package onto the old; removing it is the same.
    write("New.pkm", "installed later, and longer");
    // The rename puts another file under the listed name. A scan that kept only the path would now
    // read the longer text, and after the removal below it would find nothing.
    fs::rename(dir_ / "New.pkm", dir_ / "Mod.pkm");
    EXPECT_EQ(text_of(files[0]), "as listed");
    fs::remove(dir_ / "Mod.pkm");
    EXPECT_EQ(text_of(files[0]), "as listed");
}

TEST_F(ScanFolder, AnUnlistableFolderIsEmptyAndSilent) {
    testkit::LogCapture log("hollenmark_mods");
    EXPECT_TRUE(scan_mod_packages(dir_ / "missing").empty());
    write("file.pkm", "x");
    EXPECT_TRUE(scan_mod_packages(dir_ / "file.pkm").empty());
    EXPECT_EQ(log.text(), "");
}

TEST_F(ScanFolder, HostileEntriesAreSkippedWithAWarningEach) {
    write("good.pkm", "good");
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so both
    // must be refused by their type before anything is read.
    ASSERT_EQ(::mkfifo((dir_ / "fifo.pkm").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir_ / "zero.pkm");
    // The target is a good package, so this entry can only be refused for being a link itself.
    fs::create_symlink(dir_ / "good.pkm", dir_ / "link.pkm");
    for (const char* name : {"a=b.pkm", "k[1].pkm", "k]2.pkm", "line\nbreak.pkm", "tab\t.pkm", "bell\x07.pkm",
                             "nel\xC2\x85.pkm", "sep\xE2\x80\xA8.pkm"}) {
        write(name, "x");
    }
    // Over the cap: a sparse file, so the test takes no disk or memory.
    {
        std::ofstream(dir_ / "huge.pkm");
        // One byte over the cap, the smallest size that must be refused.
        fs::resize_file(dir_ / "huge.pkm", kMaxModPackageBytes + 1);
    }
    // Names that are not UTF-8 are dropped without a message.
    write("latin\xE9.pkm", "x");

    testkit::LogCapture log("hollenmark_mods");
    EXPECT_EQ(scanned_names(), std::vector<std::string>{"good"});
    const std::string text = log.text();
    const std::string d = dir_.string();
    for (const std::string& line : {
             d + "/fifo.pkm: not a regular file; skipped",
             d + "/zero.pkm: not a regular file; skipped",
             d + "/link.pkm: not a regular file; skipped",
             d + "/a=b.pkm: the name holds",
             d + "/k[1].pkm: the name holds",
             d + "/k]2.pkm: the name holds",
             d + "/line\\x0abreak.pkm: the name holds",
             d + "/tab\\x09.pkm: the name holds",
             d + "/bell\\x07.pkm: the name holds",
             d + "/nel\\u0085.pkm: the name holds",
             d + "/sep\\u2028.pkm: the name holds",
             d + "/huge.pkm: 1073741825 bytes, over the 1073741824 bytes a mod package may have; skipped",
         }) {
        EXPECT_NE(text.find("warning " + line), std::string::npos) << line << "\n" << text;
    }
    // E9 opens a three-byte sequence in UTF-8 and the dot after it cannot continue one, so that
    // name is malformed. The search is for its plain ASCII part, which would show however the bad
    // byte was printed.
    EXPECT_EQ(text.find("latin"), std::string::npos) << text;
}

TEST_F(ScanFolder, NamesThatDifferOnlyInCaseAreTwoModsWithOneWarning) {
    write("Foo.pkm", "upper");
    write("foo.PKM", "lower");
    write("FOO.pkm", "all");
    write("bar.pkm", "bar");
    testkit::LogCapture log("hollenmark_mods");
    // "bar" sorts between "Foo" and "foo", so names that clash need not be neighbours in the list.
    EXPECT_EQ(scanned_names(), (std::vector<std::string>{"FOO", "Foo", "bar", "foo"}));
    const std::string text = log.text();
    EXPECT_NE(text.find("warning mod names that differ only in case: FOO, Foo, foo;"), std::string::npos) << text;
    // The second search starts one past the first hit: three clashing names must share one
    // warning, not give one for each pair.
    EXPECT_EQ(text.find("warning", text.find("warning") + 1), std::string::npos) << text;
}

TEST(UsableModName, RefusesWhatWouldBreakASettingsLine) {
    for (const char* name : {"Harbour", "Foo.bar", "Über Mod", "a b", "日本", "x-y_z (2)"}) {
        EXPECT_TRUE(is_usable_mod_name(name)) << name;
    }
    // Square brackets are refused at either end, round ones are not. The last two are U+009F, the
    // end of the C1 control characters, and U+2029, the paragraph separator.
    for (const char* name : {"a=b", "[x", "x]", "a\nb", "a\rb", "\x7f", "a\xC2\x9F", "\xE2\x80\xA9"}) {
        EXPECT_FALSE(is_usable_mod_name(name)) << name;
    }
}

}  // namespace
}  // namespace hm::mods
