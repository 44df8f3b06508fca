#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "hm/testkit/log_capture.hpp"
#include "hm/net/store.hpp"

namespace hm::net {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void write_text(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

class Store : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                fmt::format("hm_store_{}_{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }
    fs::path root_;
    const ByteVec save_{'S', 'A', 'V', 'E'};
};

TEST_F(Store, KeepWritesSaveUpdateAndRecordIntoANewFolder) {
    testkit::LogCapture log("hollenmark_net::store");
    FolderTownStore store(root_ / "a" / "b");
    store.keep("ABC123", "pw", save_, 1200);
    EXPECT_EQ(read_text(root_ / "a/b/ABC123.sav"), "SAVE");
    EXPECT_EQ(read_text(root_ / "a/b/ABC123.update"), "1200");
    EXPECT_TRUE(fs::exists(root_ / "a/b/ABC123.keep"));
    for (const auto& e : fs::directory_iterator(root_ / "a/b")) EXPECT_FALSE(e.path().string().ends_with(".part"));
    EXPECT_EQ(store.fetch("ABC123", "pw"), (KeptTownData{save_, 1200}));
    EXPECT_EQ(log.text(), "");
    // The password is kept only as a salted hash.
    EXPECT_EQ(read_text(root_ / "a/b/ABC123.keep").find("pw"), std::string::npos);
}

TEST_F(Store, CodesThatCannotBeKept) {
    testkit::LogCapture log("hollenmark_net::store");
    FolderTownStore store(root_);
    for (const std::string code : {"ABCDEFGHIJKLMNOPQ", "", "AB-1", "../x", "a.b"}) {
        store.keep(code, "pw", save_, 1);
        EXPECT_FALSE(store.fetch(code, "pw")) << code;
    }
    EXPECT_FALSE(fs::exists(root_));
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(is_keepable_room_code("ABCDEFGHIJKLMNOP"));
}

TEST(StoreText, UpdateNumbers) {
    const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
        {" 42 \n", 42}, {"+42", 42}, {"0", 0}, {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt},
        {"4x", std::nullopt}, {"+", std::nullopt}, {"++1", std::nullopt}, {"1 2", std::nullopt}};
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_update_text(text), want) << text;
}

TEST(StoreText, KeepRecordsRoundTripAndRejectDamage) {
    const KeepRecord r{std::string(32, 'a'), std::string(64, 'f'), 77, 0xDEADBEEF, 4};
    EXPECT_EQ(parse_keep_record(format_keep_record(r)), r);
    auto text = format_keep_record(r);
    for (const auto& bad : {text.substr(0, 20), text + " 1", "keep 2" + text.substr(6), std::string("")}) {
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
        store.keep("T", "pw", save_, 1200);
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
    store.keep("R", "secret", save_, 600);
    EXPECT_FALSE(store.fetch("R", "guess"));
    EXPECT_FALSE(store.fetch("R", ""));
    store.keep("R", "guess", ByteVec{1}, 9);
    EXPECT_EQ(store.fetch("R", "secret"), (KeptTownData{save_, 600}));
    EXPECT_EQ(log.text(), fmt::format("error keeping room R in {}: the town kept under this code belongs to another room\n",
                                      root_.string()));
    store.keep("R", "secret", ByteVec{1}, 1200);
    EXPECT_EQ(store.fetch("R", "secret"), (KeptTownData{ByteVec{1}, 1200}));
}

// The update file failing after the new save was written leaves the old
// update number beside the new save: that pair is never found.
TEST_F(Store, ANewSaveBesideAnOldUpdateIsNotFound) {
    testkit::LogCapture log("hollenmark_net::store");
    FolderTownStore store(root_);
    store.keep("R", "pw", save_, 600);
    fs::create_directories(root_ / "R.update.part");  // makes the next update write fail
    store.keep("R", "pw", ByteVec{9, 9}, 1200);
    EXPECT_EQ(read_text(root_ / "R.sav"), std::string("\x09\x09"));
    EXPECT_EQ(read_text(root_ / "R.update"), "600");
    EXPECT_FALSE(store.fetch("R", "pw"));
    EXPECT_NE(log.text().find("error keeping room R in "), std::string::npos);
}

TEST_F(Store, TheStoreIsBounded) {
    testkit::LogCapture log("hollenmark_net::store");
    FolderTownStore store(root_, StoreLimits{2, 8});
    store.keep("A", "pw", save_, 1);
    store.keep("B", "pw", save_, 1);
    store.keep("C", "pw", save_, 1);
    store.keep("A", "pw", ByteVec(9, 1), 2);
    store.keep("A", "pw", ByteVec(8, 1), 3);
    EXPECT_FALSE(store.fetch("C", "pw"));
    EXPECT_FALSE(fs::exists(root_ / "C.sav"));
    EXPECT_EQ(store.fetch("A", "pw"), (KeptTownData{ByteVec(8, 1), 3}));
    const auto folder = root_.string();
    EXPECT_EQ(log.text(), fmt::format("error keeping room C in {0}: the store is full\n"
                                      "error keeping room A in {0}: the town is too large to keep\n",
                                      folder));
}

TEST_F(Store, AFolderThatCannotBeCreatedIsLogged) {
    testkit::LogCapture log("hollenmark_net::store");
    write_text(root_.string() + "_file", "x");
    FolderTownStore store(root_.string() + "_file/sub");
    store.keep("R", "pw", save_, 1);
    const auto text = log.text();
    EXPECT_TRUE(text.starts_with(fmt::format("error keeping room R in {}_file/sub: ", root_.string()))) << text;
    fs::remove(root_.string() + "_file");
}

TEST_F(Store, WriteFileAtomicallyReplaces) {
    fs::create_directories(root_);
    write_text(root_ / "f", "old");
    const ByteVec bytes{'n', 'e', 'w'};
    ASSERT_TRUE(write_file_atomically(root_, "f", bytes));
    EXPECT_EQ(read_text(root_ / "f"), "new");
    EXPECT_FALSE(fs::exists(root_ / "f.part"));
    EXPECT_FALSE(write_file_atomically(root_ / "missing", "f", bytes));
}

}  // namespace
}  // namespace hm::net
