// The community site's client against a local HTTPS server playing the site
// with recorded pages: the requests it sends, the records, links and files it
// gives, and the answers it refuses.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "hm/mods/install/install.hpp"
#include "hm/tarrowininfo/native/client.hpp"
#include "hm/testkit/mod_package_writer.hpp"
#include "hm/testkit/mod_site_server.hpp"
#include "hm/testkit/unpacked_in_memory.hpp"

namespace hm::tarrowininfo {
namespace {

namespace e = tarrowininfo_error;
using testkit::ModSiteServer;
using testkit::site_body;
using Progress = mods::mod_browse_message::Progress;

// One server runs for the whole suite and answers fixed paths with recorded or generated bodies,
// while each test gets its own client built from that server's address and transport. A test calls
// the list, search, link or download functions and compares the result with the recorded page, or
// the server's last request with the expected address. The bytes of the sample package are kept
// beside the server, so downloads and progress counts can be checked against them. Changing a
// recorded page therefore means changing the expectations of the tests that read it.
constexpr std::string_view kListPage = R"([
  {"url": "harbour", "mod_id": 42, "title": "Harbour &amp; Docks", "author": "Ada", "info": "Boats",
   "version": "1.2", "created": "2024-05-01", "thumb": "/thumbs/42.png", "downloads": "1,204", "rating": 87},
  {"url": "", "mod_id": 43},
  {"url": "mill", "mod_id": "44", "downloads": 10}
])";

// The second record has id 0 and must be dropped. The script goes on after the array, so the
// reader has to stop at the end of the first JSON value.
constexpr std::string_view kSearchPage = R"(<!DOCTYPE html><html><head><script>
var mods = [{"url": "harbour", "mod_id": 42, "title": "Harbour"}, {"url": "x", "mod_id": 0}];
var pages = 1;
</script></head><body>results</body></html>)";

// Link 3 appears twice to show that repeats are given once, and the last version holds an entity
// that has to be unescaped.
constexpr std::string_view kModPage = R"(<html><body><h1>Harbour</h1>
<a href="/mods/download/42-harbour/3">Download version 1.2</a>
<a href="/mods/download/42-harbour/4">Download version 1.1 (bare)</a>
<a href="/mods/download/42-harbour/3">Download version 1.2</a>
<a href="/mods/download/42-zip/5">Download version 1.0 &amp; maps</a>
</body></html>)";

// A small mod package of that title.
std::vector<std::uint8_t> pkm_of(std::string title) {
    testkit::ModPkm pkm;
    pkm.title = std::move(title);
    pkm.entries = {"a.txt"};
    return testkit::write_mod_pkm(pkm);
}

std::string text_of(std::span<const std::byte> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string error_text(const TarrowinInfoError& error) { return display_text(error); }

// A ZIP of the given entries, written by Python's zipfile (an independent writer).
std::string python_zip(const std::string& script_entries) {
    // The process id keeps test programs running at the same time from sharing the file. Within
    // one process the path is the same on each call.
    const auto path = std::filesystem::temp_directory_path() / ("tarrowininfo_" + std::to_string(::getpid()) + ".zip");
    // The script sits inside double quotes for the shell, so the entries must use Python's single
    // quotes and no character the shell expands there.
    const std::string command = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',"
                                "zipfile.ZIP_DEFLATED); " +
                                script_entries + "; z.close()\" " + path.string();
    // An empty string is the result when the command fails, for example when python3 is not
    // installed.
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return out;
}

class Client : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<ModSiteServer>();
        // A void static setup has no way to stop the tests itself, so it leaves early and SetUp
        // reports the server's error for each test.
        if (!server_->ready()) return;
        ModSiteServer& s = *server_;
        s.answer("/mods/ajax", site_body(std::string(kListPage)));
        s.answer("/search", site_body(std::string(kSearchPage)));
        s.answer("/mods/view/harbour", site_body(std::string(kModPage)));
        s.answer("/mods/view/empty", site_body("<html>nothing to download</html>"));
        const std::vector<std::uint8_t> pkm = pkm_of("Harbour");
        pkm_ = std::string(pkm.begin(), pkm.end());
        // This answer names its file in a header, and that name wins over the last piece of the
        // address.
        testkit::SiteAnswer named = site_body(pkm_);
        named.headers = {{"Content-Disposition", "attachment; filename=\"Harbour Docks.pkm\""}};
        s.answer("/mods/file/42-harbour/3", named);
        // No stated length and 64-byte chunks: the client cannot know the total and receives the
        // body in pieces. With no file name either, the package is named for its mod, 42.pkm.
        testkit::SiteAnswer unnamed = site_body(pkm_);
        unnamed.length = "none";
        unnamed.chunk = 64;
        s.answer("/mods/file/42-harbour/4", unnamed);
        // The entry lies in a folder inside the ZIP, to show that the unpacked package keeps only
        // its own name.
        s.answer("/mods/file/42-zip/5", site_body(python_zip("z.writestr('Maps/Harbour Maps.pkm', b'maps' * 100)")));
        testkit::SiteAnswer big_text;
        // One byte over the text limit. The plain ASCII pattern is valid UTF-8, so size is the
        // only ground for refusal.
        big_text.generated_size = kMaxSiteTextBytes + 1;
        big_text.pattern = "a";
        s.answer("/big.html", big_text);
        testkit::SiteAnswer big_picture;
        big_picture.generated_size = kMaxSiteFileBytes + 1;
        s.answer("/big.png", big_picture);
        testkit::SiteAnswer picture;
        // Exactly the limit, which must still be accepted, as the counterpart of the picture one
        // byte larger.
        picture.generated_size = kMaxSiteFileBytes;
        s.answer("/thumbs/42.png", picture);
        // E9 opens a three-byte UTF-8 sequence, but the exclamation mark after it cannot continue
        // one, so the text is invalid in the middle.
        s.answer("/latin1.html", site_body("caf\xE9!"));
        // E2 82 are the first two bytes of a three-byte character, so here the text ends too early
        // instead of holding a wrong byte.
        s.answer("/cut.html", site_body("ok \xE2\x82"));
    }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use client_
        // without checking it.
        ASSERT_TRUE(server_->ready()) << server_->error();
        client_ = make_tarrowininfo_client(server_->url(""), server_->transport());
    }

    static std::unique_ptr<ModSiteServer> server_;
    static std::string pkm_;
    TarrowinInfoClient client_;
};

std::unique_ptr<ModSiteServer> Client::server_;
std::string Client::pkm_;

TEST_F(Client, ListPageAsksForItsOrderAndGivesUsableRecords) {
    const auto mods = fetch_mod_list_page(client_, list_order_of_sort(mods::kSortMostDownloaded), "", 50, 50);
    ASSERT_TRUE(mods) << error_text(mods.error());
    // Three records are recorded, and the one with an empty url is dropped. The third stays
    // although its id is a string and most of its fields are absent.
    ASSERT_EQ(mods->size(), 2u);
    const TarrowinInfoMod& m = (*mods)[0];
    EXPECT_EQ(m.title, "Harbour & Docks");
    // The recorded thumb is a bare path, which the reader joins to the site's base.
    EXPECT_EQ(m.thumb, server_->url("/thumbs/42.png"));
    EXPECT_EQ(m.downloads, 1204u);
    EXPECT_EQ(m.rating, 87u);
    EXPECT_EQ((*mods)[1].mod_id, 44u);
    // The empty section is still sent as a parameter. The two 50s are the start and the count, in
    // that order.
    EXPECT_EQ(server_->requests().back().target, "/mods/ajax?action=mods&start=50&count=50&section=&sort=downloads");
}

TEST_F(Client, SearchReadsTheEmbeddedList) {
    const auto mods = search_site_mods(client_, "  harbour docks ");
    ASSERT_TRUE(mods) << error_text(mods.error());
    ASSERT_EQ(mods->size(), 1u);
    EXPECT_EQ((*mods)[0].url, "harbour");
    EXPECT_EQ(server_->requests().back().target, "/search?query=harbour+docks");
}

TEST_F(Client, LinksOfAModPageAndTheirDownloads) {
    const auto links = find_mod_downloads(client_, placeholder_mod(42));
    ASSERT_FALSE(links) << "the placeholder's url is the id, whose page is not recorded";
    // The message names the host without the server's port.
    EXPECT_EQ(error_text(links.error()), "127.0.0.1 answered 404");

    TarrowinInfoMod harbour = placeholder_mod(42);
    // The url picks the page to fetch, while the id, still 42, picks which links on it belong to
    // the mod.
    harbour.url = "harbour";
    const auto found = find_mod_downloads(client_, harbour);
    ASSERT_TRUE(found) << error_text(found.error());
    // The page's /mods/download/ paths come back as /mods/file/ addresses, in page order, with the
    // second link to 3 left out.
    const std::vector<TarrowinInfoDownload> want = {
        {"1.2", server_->url("/mods/file/42-harbour/3")},
        {"1.1 (bare)", server_->url("/mods/file/42-harbour/4")},
        {"1.0 & maps", server_->url("/mods/file/42-zip/5")},
    };
    EXPECT_EQ(*found, want);

    // Each file unpacks under the name its download gives it.
    const struct {
        std::size_t link;
        // Taken from the header in the first case, from the mod's id in the second, and from the
        // end of the address in the third, which is a ZIP.
        std::string name;
        std::string package;
    } files[] = {
        {0, "Harbour Docks.pkm", "Harbour Docks.pkm"},
        {1, "42.pkm", "42.pkm"},
        {2, "5", "Harbour Maps.pkm"},
    };
    for (const auto& f : files) {
        // The download needs a sender for its progress messages. They stay unread here.
        auto worker = mods::make_mod_browser_worker(mods::ModSite::TarrowinInfo, "", std::nullopt);
        const auto file = download_site_file(client_, (*found)[f.link].url, 42, worker.sender);
        ASSERT_TRUE(file) << error_text(file.error());
        EXPECT_EQ(file->name, f.name);
        testkit::UnpackedInMemory unpacked;
        const auto packages = mods::extract_pkm_from_archive(file->name, file->bytes, unpacked);
        ASSERT_TRUE(packages) << mods::display_text(packages.error());
        ASSERT_EQ(unpacked.packages.size(), 1u);
        EXPECT_EQ(unpacked.packages[0].name, f.package);
        // Only the first two links serve the sample package; the ZIP's entry holds other bytes.
        if (f.link < 2) {
            EXPECT_EQ(text_of(unpacked.packages[0].bytes), pkm_);
        }
    }
}

TEST_F(Client, ProgressCarriesTheTotalOnlyWhenTheAnswerStatesIt) {
    for (const bool stated : {true, false}) {
        auto worker = mods::make_mod_browser_worker(mods::ModSite::TarrowinInfo, "", std::nullopt);
        const std::string url = server_->url(stated ? "/mods/file/42-harbour/3" : "/mods/file/42-harbour/4");
        const auto file = download_site_file(client_, url, 42, worker.sender);
        ASSERT_TRUE(file) << error_text(file.error());
        std::vector<Progress> progress;
        // The download has returned by now, so its messages are already queued and the loop ends
        // when none is left. Other kinds of message are passed over.
        while (auto message = worker.receiver.try_receive()) {
            if (auto* p = std::get_if<Progress>(&*message)) progress.push_back(*p);
        }
        ASSERT_FALSE(progress.empty());
        // Whatever the number of messages, the last must count the complete body.
        EXPECT_EQ(progress.back().received, pkm_.size());
        for (const Progress& p : progress) {
            EXPECT_EQ(p.total, stated ? std::optional<std::uint64_t>(pkm_.size()) : std::nullopt);
        }
        // The 64-byte chunks must show up as more than one message. The answer with a stated
        // length is not held to that.
        if (!stated) {
            EXPECT_GT(progress.size(), 1u);
        }
    }
}

TEST_F(Client, AModPageWithoutLinksNamesItself) {
    TarrowinInfoMod empty = placeholder_mod(7);
    empty.url = "empty";
    const auto links = find_mod_downloads(client_, empty);
    ASSERT_FALSE(links);
    // The whole error value is compared, so both its kind and the full address of the page must
    // match.
    EXPECT_EQ(links.error().kind, TarrowinInfoErrorKind(e::Message{"no downloads on " + server_->url("/mods/view/empty")}));
}

TEST_F(Client, RefusedAnswers) {
    const auto big_text = fetch_site_text(client_, server_->url("/big.html"));
    ASSERT_FALSE(big_text);
    // Going over the size limit is reported as a failed transfer, not as an unexpected answer.
    EXPECT_TRUE(std::holds_alternative<e::CouldNotReach>(big_text.error().kind)) << error_text(big_text.error());

    const auto big_picture = fetch_site_bytes(client_, server_->url("/big.png"));
    ASSERT_FALSE(big_picture);
    EXPECT_EQ(error_text(big_picture.error()),
              fmt::format("could not reach 127.0.0.1: the download is larger than {} bytes", kMaxSiteFileBytes));
    const auto picture = fetch_site_bytes(client_, server_->url("/thumbs/42.png"));
    ASSERT_TRUE(picture) << error_text(picture.error());
    EXPECT_EQ(picture->size(), kMaxSiteFileBytes);

    const auto latin1 = fetch_site_text(client_, server_->url("/latin1.html"));
    ASSERT_FALSE(latin1);
    // The bytes of "caf" are at 0 to 2, so the wrong byte is at index 3.
    EXPECT_EQ(error_text(latin1.error()),
              "unexpected answer from 127.0.0.1: invalid utf-8 sequence of 1 bytes from index 3");
    const auto cut = fetch_site_text(client_, server_->url("/cut.html"));
    ASSERT_FALSE(cut);
    EXPECT_EQ(error_text(cut.error()),
              "unexpected answer from 127.0.0.1: incomplete utf-8 byte sequence from index 3");

    // A base with a path puts the search under /nowhere, where nothing is recorded, so the 404
    // must arrive as a Status error.
    const auto missing = search_site_mods(make_tarrowininfo_client(server_->url("/nowhere"), server_->transport()), "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, TarrowinInfoErrorKind(e::Status{404}));
}

TEST_F(Client, EveryRequestCarriesTheUserAgent) {
    (void)search_site_mods(client_, "ua");
    (void)fetch_site_bytes(client_, server_->url("/thumbs/42.png"));
    const auto requests = server_->requests();
    // The two calls above leave requests to check even when this test runs alone; an empty list
    // would let the loop pass without testing anything.
    ASSERT_FALSE(requests.empty());
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "GET") << r.target;
        EXPECT_EQ(r.header("User-Agent"), mods::mod_site_user_agent()) << r.target;
    }
}

}  // namespace
}  // namespace hm::tarrowininfo
