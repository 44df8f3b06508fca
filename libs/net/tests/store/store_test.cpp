/*
 * Checks a folder-backed town store from the outside: towns are kept, looked up and fetched
 * through it, then the files on disk and the captured log are compared with what is expected. Each
 * kept town is three files named after its room code, ending in .sav, .update and .keep, and
 * several tests damage, replace or pre-plant these or their temporary forms between two calls. The
 * fixture hands each test a path in the temporary directory that does not exist yet, and clears it
 * afterwards. The text-format and hash checks touch no disk.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "hm/testkit/log_capture.hpp"
#include "hm/net/store.hpp"

namespace hm::net {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exact for comparison. A file that cannot be opened reads as an empty
// string, so a missing file and an empty one look the same here.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// Truncates what was there and writes through a symbolic link. The temporary stream closes at the
// end of the statement, so the bytes are in the file before the next step reads it.
void write_text(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// Lists temporary files by their last suffix, so R.update.new.part counts as well as R.keep.new.
// The folder must exist, because the directory iterator throws otherwise.
std::vector<std::string> leftovers(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const auto name = e.path().filename().string();
        if (name.ends_with(".part") || name.ends_with(".new")) out.push_back(name);
    }
    return out;
}

class Store : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time out of
        // each other's folders.
        root_ = fs::temp_directory_path() /
                fmt::format("hm_store_{}_{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes without creating: tests that need the folder beforehand make it themselves, and
        // others rely on its absence.
        fs::remove_all(root_);
    }
    void TearDown() override {
        // Errors go into a code that is ignored, so a folder that was never created does not make
        // the cleanup throw.
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
        // The link test's second folder is a sibling of the root, so removing the root does not
        // reach it.
        fs::remove_all(root_.string() + "_outside", ec);
    }
    fs::path root_;
    const ByteVec save_{'S', 'A', 'V', 'E'};
};

TEST_F(Store, KeepWritesSaveUpdateAndRecordIntoANewFolder) {
    testkit::LogCapture log("hollenmark_net::store");
    FolderTownStore store(root_ / "a" / "b");
    EXPECT_TRUE(store.keep("ABC123", "pw", "192.0.2.7", save_, 1200));
    EXPECT_EQ(read_text(root_ / "a/b/ABC123.sav"), "SAVE");
    EXPECT_EQ(read_text(root_ / "a/b/ABC123.update"), "1200");
    const auto record = parse_keep_record(read_text(root_ / "a/b/ABC123.keep"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->update, 1200u);
    EXPECT_EQ(record->owner.size(), 16u);
    EXPECT_TRUE(leftovers(root_ / "a/b").empty());
    EXPECT_EQ(store.fetch("ABC123", "pw"), (KeptTownData{save_, 1200}));
    EXPECT_EQ(log.text(), "");
    // Neither the password nor the keeper's address is written as it is.
    const auto text = read_text(root_ / "a/b/ABC123.keep");
    EXPECT_EQ(text.find("pw"), std::string::npos);
    EXPECT_EQ(text.find("192.0.2.7"), std::string::npos);
}

TEST_F(Store, CodesThatCannotBeKept) {
    testkit::LogCapture log("hollenmark_net::store");
    FolderTownStore store(root_);
    // The first code has 17 letters, one more than the 16 accepted at the end of this test; the
    // others are empty or contain a character outside letters and digits.
    for (const std::string code : {"ABCDEFGHIJKLMNOPQ", "", "AB-1", "../x", "a.b"}) {
        EXPECT_FALSE(store.keep(code, "pw", "", save_, 1));
        EXPECT_FALSE(store.fetch(code, "pw")) << code;
        EXPECT_EQ(store.lookup(code, "pw"), KeptHint{}) << code;
    }
    // The store was built on this folder, yet it is still absent: neither constructing the store
    // nor a refused code may create it.
    EXPECT_FALSE(fs::exists(root_));
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(is_keepable_room_code("ABCDEFGHIJKLMNOP"));
}

TEST(StoreText, UpdateNumbers) {
    // The largest accepted number is 2^64 - 1; one more must give no value instead of wrapping to
    // 0. Outer whitespace and a single plus sign are tolerated, inner spaces are not.
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {" 42 \n", 42}, {"+42", 42}, {"0", 0}, {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
        {"4x", std::nullopt}, {"+", std::nullopt}, {"++1", std::nullopt}, {"1 2", std::nullopt}};
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_update_text(text), want) << text;
}

TEST(StoreText, KeepRecordsRoundTripAndRejectDamage) {
    // An empty owner selects the first record format, "keep 1"; the second record has an owner and
    // must survive the round trip too.
    const KeepRecord older{std::string(32, 'a'), std::string(64, 'f'), 77, 0xDEADBEEF, 4, ""};
    const KeepRecord r{std::string(32, 'a'), std::string(64, 'f'), 77, 0xDEADBEEF, 4, "0123456789abcdef"};
    for (const auto& record : {older, r}) EXPECT_EQ(parse_keep_record(format_keep_record(record)), record);
    EXPECT_TRUE(format_keep_record(older).starts_with("keep 1 "));
    auto text = format_keep_record(r);
    // Position 6 is just past "keep " and the version digit, so these swap the version alone.
    // Version 3 is unknown, and version 1 must not carry the owner field that this text still has.
    for (const auto& bad : {text.substr(0, 20), text + " 1", "keep 3" + text.substr(6), "keep 1" + text.substr(6),
                            text.substr(0, text.size() - 2), std::string("")}) {
        EXPECT_FALSE(parse_keep_record(bad)) << bad;
    }
    // Independent reference: the SHA-256 of "abc" from its standard.
    const std::string_view abc = "abc";
    EXPECT_EQ(sha256_hex({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(Store, FetchReadsTheUpdateFileLoosely) {
    FolderTownStore store(root_);
    const std::pair<std::string_view, bool> cases[] = {{"1200", true}, {" 1200 \n", true}, {"+1200", true},
                                                       {"-1", false}, {"", false}, {"12x", false}};
    for (const auto& [text, found] : cases) {
        // Keeping again in each round restores a valid town, so one round's damaged update text
        // cannot affect the next.
        store.keep("T", "pw", "", save_, 1200);
        write_text(root_ / "T.update", text);
        EXPECT_EQ(store.fetch("T", "pw").has_value(), found) << text;
    }
    fs::remove(root_ / "T.update");
    EXPECT_FALSE(store.fetch("T", "pw"));
}

// A stranger who opens a room under a known code neither finds the town nor
// replaces it.
TEST_F(Store, AKeptTownBelongsToTheRoomsPassword) {
    testkit::LogCapture log("hollenmark_net::store");
    FolderTownStore store(root_);
    EXPECT_EQ(store.lookup("R", "secret"), KeptHint{});
    store.keep("R", "secret", "", save_, 600);
    EXPECT_EQ(store.lookup("R", "secret"), (KeptHint{KeptHint::Kind::Found, 600}));
    // A wrong password is told apart from an absent town, but the update number stays 0 instead of
    // showing the real 600.
    EXPECT_EQ(store.lookup("R", "guess"), (KeptHint{KeptHint::Kind::WrongPassword, 0}));
    EXPECT_FALSE(store.fetch("R", "guess"));
    EXPECT_FALSE(store.fetch("R", ""));
    EXPECT_FALSE(store.keep("R", "guess", "", ByteVec{1}, 9));
    EXPECT_EQ(store.fetch("R", "secret"), (KeptTownData{save_, 600}));
    // The whole log is compared, so the refused keep writes exactly one line, and the lookups and
    // fetches before it, including those with a wrong password, write none.
    EXPECT_EQ(log.text(), fmt::format("error keeping room R in {}: the town kept under this code belongs to another room\n",
                                      root_.string()));
    store.keep("R", "secret", "", ByteVec{1}, 1200);
    EXPECT_EQ(store.fetch("R", "secret"), (KeptTownData{ByteVec{1}, 1200}));
}

// A keep stopped at any step, as by a crash, leaves the old town or the new
// one, never neither; the next look at the code tidies what was left.
TEST_F(Store, AKeepStoppedAtAnyStepLeavesTheOldTownOrTheNewOne) {
    const ByteVec next{'N', 'E', 'X', 'T'};
    // Each case names the rename at which the keep stops. Once R.keep.new is in place the new town
    // counts as kept: stopping before it gives the old 600, stopping at any later rename gives the
    // new 1200.
    const struct {
        std::string_view stop_before;
        bool new_town;
    } cases[] = {{"R.keep.new", false}, {"R.sav", true}, {"R.update", true}, {"R.keep", true}};
    for (const auto& c : cases) {
        fs::remove_all(root_);
        FolderTownStore store(root_);
        ASSERT_TRUE(store.keep("R", "pw", "", save_, 600));
        store.crash_before_rename = [&](std::string_view name) { return name == c.stop_before; };
        EXPECT_FALSE(store.keep("R", "pw", "", next, 1200));
        // The hook must be cleared before the lookup, or it could also stop renames made while the
        // interrupted keep is being tidied.
        store.crash_before_rename = nullptr;
        const auto expected = c.new_town ? KeptTownData{next, 1200} : KeptTownData{save_, 600};
        EXPECT_EQ(store.lookup("R", "pw"), (KeptHint{KeptHint::Kind::Found, expected.update})) << c.stop_before;
        EXPECT_EQ(store.fetch("R", "pw"), expected) << c.stop_before;
        EXPECT_TRUE(leftovers(root_).empty()) << c.stop_before;
    }
    // A failed write of the new update number leaves the old town whole.
    testkit::LogCapture log("hollenmark_net::store");
    FolderTownStore store(root_);
    // A directory that is not empty sits under the temporary file's name, so it can neither be
    // opened for writing nor be removed by a plain remove. The root still holds the last round's
    // town, which is why 1200 is expected below.
    fs::create_directories(root_ / "R.update.new.part" / "x");
    EXPECT_FALSE(store.keep("R", "pw", "", ByteVec{9, 9}, 1800));
    EXPECT_NE(log.text().find("error keeping room R in "), std::string::npos);
    EXPECT_EQ(store.fetch("R", "pw"), (KeptTownData{next, 1200}));
}

// A link planted where the store writes or reads is never followed.
TEST_F(Store, PlantedLinksAreNeverFollowed) {
    testkit::LogCapture log("hollenmark_net::store");
    const fs::path outside = root_.string() + "_outside";
    fs::create_directories(root_);
    fs::create_directories(outside);
    write_text(outside / "victim", "untouched");
    for (const auto* name : {"R.sav.part", "R.sav.new.part", "R.update.new.part", "R.keep.new.part"}) {
        fs::create_symlink(outside / "victim", root_ / name);
    }
    FolderTownStore store(root_);
    EXPECT_FALSE(store.keep("R", "pw", "", save_, 600));
    EXPECT_EQ(read_text(outside / "victim"), "untouched");
    EXPECT_NE(log.text().find("R.sav.new.part is not a plain file: refused"), std::string::npos) << log.text();
    EXPECT_FALSE(store.fetch("R", "pw"));

    // A save replaced by a link to a file of the same bytes is not read
    // through it, and the next keep replaces the link, not its target.
    for (const auto& e : fs::directory_iterator(root_)) fs::remove(e.path());
    ASSERT_TRUE(store.keep("R", "pw", "", save_, 600));
    // The target holds the same bytes as the real save, so comparing contents could not reveal the
    // swap; only noticing the link can.
    write_text(outside / "victim", "SAVE");
    fs::remove(root_ / "R.sav");
    fs::create_symlink(outside / "victim", root_ / "R.sav");
    EXPECT_FALSE(store.fetch("R", "pw"));
    ASSERT_TRUE(store.keep("R", "pw", "", ByteVec{'N', 'E', 'W'}, 700));
    EXPECT_EQ(read_text(outside / "victim"), "SAVE");
    EXPECT_FALSE(fs::is_symlink(root_ / "R.sav"));
    EXPECT_EQ(store.fetch("R", "pw"), (KeptTownData{ByteVec{'N', 'E', 'W'}, 700}));
}

// Each keeping address has a share; a full store lets the least recently
// used town go, so an honest keep always finds room.
TEST_F(Store, KeepersHaveSharesAndTheLeastRecentlyUsedTownGoes) {
    FolderTownStore store(root_, StoreLimits{.max_towns = 3, .max_save_bytes = 64, .towns_per_owner = 2});
    // Times start an hour back and advance a minute per keep. The six keeps thus stay at least 55
    // minutes in the past, and a use stamped with the present time is newer than all of them.
    auto age = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this lambda, not
    // the test.
    const auto keep = [&](std::string_view code, std::string_view owner) {
        ASSERT_TRUE(store.keep(code, "pw", owner, save_, 1));
        // Spaced out in time, so that which one was used last is plain.
        fs::last_write_time(root_ / fmt::format("{}.keep", code), age);
        age += std::chrono::minutes(1);
    };
    // A lookup must not count as a use. If it did, checking B and C below would make C newer than
    // D, and D would go instead of C when E arrives.
    const auto kept = [&](std::string_view code) { return store.lookup(code, "pw").kind == KeptHint::Kind::Found; };
    keep("A", "x");
    keep("B", "x");
    keep("C", "x");  // x's third: its oldest, A, goes
    EXPECT_FALSE(kept("A"));
    EXPECT_TRUE(kept("B") && kept("C"));
    keep("D", "y");
    // A fetch counts as a use: B is now the newest.
    ASSERT_TRUE(store.fetch("B", "pw"));
    keep("E", "z");  // the store is full: the least recently used, C, goes
    EXPECT_FALSE(kept("C"));
    EXPECT_TRUE(kept("B") && kept("D") && kept("E"));
    // Replacing a kept town needs no room.
    keep("D", "y");
    EXPECT_TRUE(kept("B") && kept("D") && kept("E"));
}

TEST_F(Store, OneAddressFillingTheStoreLeavesRoomForAnHonestKeep) {
    FolderTownStore store(root_);
    // Different passwords but one address: the share is counted by address, so 64 keeps must leave
    // only that address's share behind.
    for (int i = 0; i < 64; ++i) store.keep(fmt::format("JUNK{}", i), fmt::format("pw{}", i), "198.51.100.9", ByteVec{1}, 1);
    ASSERT_TRUE(store.keep("HONEST", "secret", "203.0.113.4", save_, 600));
    EXPECT_EQ(store.fetch("HONEST", "secret"), (KeptTownData{save_, 600}));
    std::size_t records = 0;
    for (const auto& e : fs::directory_iterator(root_)) records += e.path().extension() == ".keep";
    EXPECT_EQ(records, store.limits().towns_per_owner + 1);
}

TEST_F(Store, AFolderThatCannotBeCreatedIsLogged) {
    testkit::LogCapture log("hollenmark_net::store");
    // A plain file where a parent folder is needed makes creation fail whatever rights the test
    // runs with.
    write_text(root_.string() + "_file", "x");
    FolderTownStore store(root_.string() + "_file/sub");
    EXPECT_FALSE(store.keep("R", "pw", "", save_, 1));
    const auto text = log.text();
    EXPECT_TRUE(text.starts_with(fmt::format("error keeping room R in {}_file/sub: ", root_.string()))) << text;
    // This file lies beside the root, where the fixture's cleanup does not look.
    fs::remove(root_.string() + "_file");
}

TEST_F(Store, WriteFileAtomicallyReplacesAndRefusesLinks) {
    fs::create_directories(root_);
    write_text(root_ / "f", "old");
    write_text(root_ / "f.part", "left by a crash");
    const ByteVec bytes{'n', 'e', 'w'};
    ASSERT_TRUE(write_file_atomically(root_, "f", bytes));
    EXPECT_EQ(read_text(root_ / "f"), "new");
    EXPECT_FALSE(fs::exists(root_ / "f.part"));
    // The folder must already exist; the function does not create it.
    EXPECT_FALSE(write_file_atomically(root_ / "missing", "f", bytes));
    // The planted link points at f, so writing through it would show up as changed text in f.
    fs::create_symlink(root_ / "f", root_ / "g.part");
    EXPECT_FALSE(write_file_atomically(root_, "g", bytes));
    EXPECT_EQ(read_text(root_ / "f"), "new");
}

}  // namespace
}  // namespace hm::net
