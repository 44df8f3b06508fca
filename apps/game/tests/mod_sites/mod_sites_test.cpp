// The mod browser's workers against a local HTTPS server playing both sites:
// which requests start a thread, the queue of at most eight, the answers of
// each request with the pane's numbers, installs into a temporary data folder,
// pictures, and the browser opening.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "hm/app/mod_sites/mod_sites.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/mods/packages/mod_list.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/mod_package_writer.hpp"
#include "hm/testkit/mod_site_server.hpp"
#include "hm/testkit/peak_memory.hpp"
#include "hm/testkit/picture.hpp"

namespace hm::app {
namespace {

namespace msg = mods::mod_browse_message;
namespace req = mods::mod_site_request;
using testkit::ModSiteServer;
using testkit::site_body;

// Builds a package with the single entry a.txt in memory and hands it back as a string, the form
// that site_body takes and file_text returns. Tests call it again with the same title to get the
// expected bytes, so equal titles have to give equal bytes.
std::string pkm_text(const std::string& title) {
    testkit::ModPkm pkm;
    pkm.title = title;
    pkm.entries = {"a.txt"};
    const std::vector<std::uint8_t> bytes = testkit::write_mod_pkm(pkm);
    return std::string(bytes.begin(), bytes.end());
}

// Reads in binary mode so that the bytes compare exactly. A file that cannot be opened gives an
// empty string, not an exception, and the comparison in the test then fails.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A community list page of n mods from id `first`.
std::string list_page(std::uint32_t first, std::size_t n) {
    std::string out = "[";
    // The comma goes before each row but the first, so list_page(101, 50) holds ids 101 to 150 and
    // n = 0 would give "[]".
    for (std::size_t i = 0; i < n; ++i)
        out += fmt::format("{}{{\"url\": \"m{}\", \"mod_id\": {}, \"title\": \"Mod {}\"}}", i ? "," : "", first + i,
                           first + i, first + i);
    return out + "]";
}

// Waits for the pane's threads to end (they never block for long here).
void wait_idle(const std::shared_ptr<std::atomic<std::size_t>>& running) {
    // Polls for at most 3000 × 10 ms, about 30 seconds. A fatal assertion in a helper leaves only
    // the helper, so the calling test goes on after a failure here.
    for (int i = 0; i < 3000 && running->load() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(running->load(), 0u);
}

// One server lives for the whole suite, while the folder and the clients are made anew for each
// test. Answers set on the server outlast the test that set them, so a test that depends on
// "/v2/graphql" sets that answer itself before its request.
class ModSites : public ::testing::Test {
protected:
    // Registers the answers that several tests share. When the server did not start it returns
    // early, and SetUp then fails each test with the server's own error text.
    static void SetUpTestSuite() {
        server_ = std::make_unique<ModSiteServer>();
        if (!server_->ready()) return;
        ModSiteServer& s = *server_;
        s.answer("/v1/users/validate.json", site_body(R"({"name": "ada", "is_premium": true})"));
        // The address carries an escaped blank and a query with a slash in it, so an install of
        // mod 12 gets the right file name only if it drops the query and decodes "%20".
        s.answer("/v1/games/tarrowin/mods/12/files/34/download_link.json",
                 site_body(fmt::format(R"([{{"URI": "{}"}}])", s.url("/cdn/Harbour%20Docks.pkm?sig=x/y"))));
        // Mod 13 has the same file id but its link is refused with status 403, which the install
        // test expects to come back as NeedsPremium.
        s.answer("/v1/games/tarrowin/mods/13/files/34/download_link.json",
                 site_body(R"({"message": "premium only"})", 403));
        s.answer("/cdn/Harbour%20Docks.pkm", site_body(pkm_text("Harbour")));
        // The community site: a list page, a search of 120 matches, a mod page and its file.
        s.answer("/mods/ajax", site_body(list_page(101, 50)));
        // A search answers with a web page that holds the rows as a script variable, unlike the
        // bare JSON array of "/mods/ajax".
        std::string found = "<html><script>var mods = " + list_page(1, 120) + ";</script></html>";
        s.answer("/search", site_body(found));
        // The page links to "/mods/download/77-mill/1", while the package is answered under
        // "/mods/file/77-mill/1".
        s.answer("/mods/view/77", site_body(R"(<a href="/mods/download/77-mill/1">Download version 1</a>)"));
        testkit::SiteAnswer file = site_body(pkm_text("Mill"));
        // The last part of the file's address is just "1", so the name Mill.pkm that a later test
        // looks for can come only from this header.
        file.headers = {{"Content-Disposition", "attachment; filename=\"Mill.pkm\""}};
        file.chunk = 64;
        s.answer("/mods/file/77-mill/1", file);
        // The process id keeps test processes that run side by side from writing the same picture.
        const auto png = std::filesystem::temp_directory_path() / fmt::format("mod_sites_{}.png", ::getpid());
        // Two opaque pixels of four bytes each, red and then green: 2 × 1 × 4 = 8 bytes. The
        // picture test expects exactly these bytes back after decoding.
        const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255};
        ASSERT_TRUE(testkit::write_picture(png, 2, 1, rgba));
        s.answer("/thumb.png", site_body(file_text(png)));
        std::filesystem::remove(png);
        s.answer("/broken.png", site_body("not a picture"));
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no request is made to a
        // server that is not up.
        ASSERT_TRUE(server_->ready()) << server_->error();
        // Process id and test name together give each test its own folder, so tests running at the
        // same time do not see each other's packages.
        folder_ = std::filesystem::temp_directory_path() /
                  fmt::format("mod_sites_{}_{}", ::getpid(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Whatever an earlier run left under the same name goes first, because several tests
        // compare the folder's whole contents.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // Both sites get the local server as their root, so the paths registered above are the
        // ones the clients ask for.
        const std::map<std::string, std::string> settings{{"ModNexusApiRoot", server_->url("")},
                                                          {"ModTarrowinInfoBaseUrl", server_->url("")}};
        clients_ = mod_site_clients(mods::MapSettingsLookup(settings));
        // Set after the clients are built from the settings, and for both of them, since the same
        // server plays both sites.
        clients_.nexus.transport = clients_.tarrowininfo.transport = server_->transport();
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // With `folder` false the job state gets no data folder at all, which is the case where an
    // install has nowhere to write.
    ModBrowserJobs jobs(mods::ModSite site, std::string key = "", bool folder = true) {
        return new_browser_job_state(site, std::move(key), folder ? std::optional(folder_) : std::nullopt, clients_);
    }
    // The messages of one request, up to its final one.
    static std::vector<mods::ModBrowseMessage> answers(ModBrowserJobs& j) {
        // Collects messages until one that is not Progress arrives, which is taken as the
        // request's final one. Later requests on the same job state rely on this: nothing of the
        // earlier answer is left in the channel to be mistaken for theirs.
        std::vector<mods::ModBrowseMessage> out;
        while (true) {
            // The limit turns an answer that does not come into a failed test instead of a hang.
            // What has arrived up to then is still returned.
            auto got = j.worker.receiver.receive_for(std::chrono::seconds(30));
            if (!got) break;
            // The kind is read before the message is moved into the list, because the moved-from
            // value should not be asked afterwards.
            const bool progress = std::holds_alternative<msg::Progress>(*got);
            out.push_back(std::move(*got));
            if (!progress) break;
        }
        return out;
    }
    // Sends one request and returns its last message, dropping the progress before it. A request
    // that starts nothing fails here through the number 0, and a silent one yields the error "no
    // answer", so callers can always inspect a message.
    static mods::ModBrowseMessage answer(ModBrowserJobs& j, mods::ModSiteRequest request) {
        EXPECT_NE(spawn_mod_browser_worker(j, std::move(request)), 0u);
        auto all = answers(j);
        return all.empty() ? mods::ModBrowseMessage{msg::Error{"no answer"}} : all.back();
    }
    // The fallback text is not empty on purpose of telling two cases apart: a failed picture
    // answers with an error whose text is empty, and that must differ from a message that is no
    // error.
    static std::string error_of(const mods::ModBrowseMessage& m) {
        const auto* e = std::get_if<msg::Error>(&m);
        return e ? e->text : "(not an error)";
    }

    // Held by pointer so that the server starts in SetUpTestSuite and ends in TearDownTestSuite,
    // not during the construction and destruction of the program's globals.
    static std::unique_ptr<ModSiteServer> server_;
    std::filesystem::path folder_;
    ModSiteClients clients_;
};

std::unique_ptr<ModSiteServer> ModSites::server_;

TEST_F(ModSites, KeyCheckStartsAThreadOnlyForTheServiceWithAKey) {
    struct Case {
        mods::ModSite site;
        std::string key;
        mods::ModSiteRequest request;
        bool starts;
    };
    // A key check needs both the Nexus site and a key that is not empty. The last row shows that
    // the key matters to the check only: a search without one still starts.
    const std::vector<Case> cases = {
        {mods::ModSite::TarrowinInfo, "", req::ValidateKey{}, false},
        {mods::ModSite::TarrowinInfo, "key", req::ValidateKey{}, false},
        {mods::ModSite::Nexus, "", req::ValidateKey{}, false},
        {mods::ModSite::Nexus, "key", req::ValidateKey{}, true},
        {mods::ModSite::Nexus, "", req::Search{"", 0, 0}, true},
    };
    for (const Case& c : cases) {
        ModBrowserJobs j = jobs(c.site, c.key);
        std::size_t started = 0;
        // Counts the start and drops the body, so the test covers the decision alone and no
        // request reaches the server.
        j.start_thread = [&](std::function<void()>) -> std::expected<void, std::string> {
            ++started;
            return {};
        };
        // The number 0 stands for "nothing was started", so the returned number and the count of
        // starts have to agree in each case.
        EXPECT_EQ(spawn_mod_browser_worker(j, c.request) != 0, c.starts) << c.key;
        EXPECT_EQ(started, c.starts ? 1u : 0u);
    }
}

TEST_F(ModSites, AtMostEightRunAndTheRestWaitInOrder) {
    ModBrowserJobs j = jobs(mods::ModSite::Nexus);
    // Keeps the thread bodies instead of running them, which lets the test decide when each worker
    // ends and makes the order repeatable.
    std::vector<std::function<void()>> bodies;
    j.start_thread = [&](std::function<void()> body) -> std::expected<void, std::string> {
        bodies.push_back(std::move(body));
        return {};
    };
    // Ten requests for eight places: ids 1 to 8 become bodies, ids 9 and 10 wait.
    for (std::uint32_t id = 1; id <= 10; ++id) spawn_mod_browser_worker(j, req::Preview{server_->url("/broken.png"), id});
    EXPECT_EQ(bodies.size(), kMaxModSiteWorkers);
    EXPECT_EQ(j.waiting.size(), 2u);
    bodies[0]();  // one ends
    // The body that ended has freed one place. Id 9 is taken from the front of the queue, giving
    // nine bodies in all, and id 10 is left waiting.
    start_waiting_mod_site_jobs(j);
    ASSERT_EQ(bodies.size(), 9u);
    EXPECT_EQ(std::get<req::Preview>(j.waiting.front().request).mod_id, 10u);
    drop_waiting_previews(j);
    EXPECT_TRUE(j.waiting.empty());
    // Starts at 1 because body 0 has run already. Each body must run exactly once for the count of
    // running workers to come back to 0.
    for (std::size_t i = 1; i < bodies.size(); ++i) bodies[i]();
    EXPECT_EQ(j.running->load(), 0u);
}

TEST_F(ModSites, AThreadThatCannotStartAnswersWithAnError) {
    ModBrowserJobs j = jobs(mods::ModSite::Nexus);
    // Stands in for a system that refuses a new thread, and gives the reason as text.
    j.start_thread = [](std::function<void()>) -> std::expected<void, std::string> {
        return std::unexpected(std::string("Resource temporarily unavailable"));
    };
    const std::uint64_t number = spawn_mod_browser_worker(j, req::Search{"", 0, 0});
    // No waiting is needed: no thread exists, so the error has to be in the channel by the time
    // the spawn call returns.
    auto got = j.worker.receiver.try_receive();
    ASSERT_TRUE(got);
    const auto& error = std::get<msg::Error>(*got);
    EXPECT_EQ(error.request, number);
    EXPECT_NE(error.text.find("Resource temporarily unavailable"), std::string::npos);
    // The failed start must give its place back. Otherwise eight such failures would use up all
    // places and later requests would wait for good.
    EXPECT_EQ(j.running->load(), 0u);
}

TEST_F(ModSites, ServiceAnswersCarryTheRequestNumber) {
    ModBrowserJobs j = jobs(mods::ModSite::Nexus, "k3y");
    const auto signed_in = answer(j, req::ValidateKey{});
    ASSERT_TRUE(std::holds_alternative<msg::SignedIn>(signed_in)) << error_of(signed_in);
    EXPECT_EQ(std::get<msg::SignedIn>(signed_in).name, "ada");

    server_->answer("/v2/graphql", site_body(R"({"data": {"mods": {"totalCount": 120, "nodes": [{"modId": 12,
        "name": "Harbour", "thumbnailUrl": "https://x/t.png"}]}}})"));
    // Pages count from zero with 50 rows each, so page 1 has to ask for offset 1 × 50 = 50,
    // checked below in the body that was sent.
    const auto results = answer(j, req::Search{"harbour", 1, mods::kSortRecentlyUpdated});
    ASSERT_TRUE(std::holds_alternative<msg::Results>(results)) << error_of(results);
    // The total is the service's own totalCount of 120, although the answer holds a single row.
    EXPECT_EQ(std::get<msg::Results>(results).total, 120u);
    EXPECT_EQ(std::get<msg::Results>(results).request, j.last_request);
    // The last recorded request is the search, because answer() returned only after that search's
    // final message.
    const std::string body = server_->requests().back().body;
    EXPECT_NE(body.find("\"offset\":50"), std::string::npos) << body;

    // Ids the service no longer knows get no row and are not counted.
    server_->answer("/v2/graphql", site_body(R"({"data": {"m12": {"nodes": [{"modId": 12, "name": "Harbour"}]},
        "m99": {"nodes": []}}})"));
    // Two ids are asked for. Id 99 comes back with an empty node list, so both the rows and the
    // total are 1.
    const auto refreshed = answer(j, req::Refresh{{12, 99}});
    ASSERT_TRUE(std::holds_alternative<msg::Results>(refreshed)) << error_of(refreshed);
    EXPECT_EQ(std::get<msg::Results>(refreshed).rows.size(), 1u);
    EXPECT_EQ(std::get<msg::Results>(refreshed).total, 1u);

    // The body is valid JSON, so it is the status that makes the request fail. The status must
    // appear in the text and the error must still carry the request's number.
    server_->answer("/v2/graphql", site_body("{}", 502));
    const auto failed = answer(j, req::Search{"", 0, 0});
    EXPECT_EQ(std::get<msg::Error>(failed).request, j.last_request);
    EXPECT_NE(error_of(failed).find("502"), std::string::npos) << error_of(failed);
}

TEST_F(ModSites, ServiceInstallWritesThePackagesWithProgress) {
    // The install goes through three answers: this list names the main file 34, the link for mod
    // 12 and file 34 gives the address, and that address gives the package.
    server_->answer("/v2/graphql", site_body(R"({"data": {"modFiles": [{"fileId": 34, "category": "MAIN"}]}})"));
    ModBrowserJobs j = jobs(mods::ModSite::Nexus, "k3y");
    spawn_mod_browser_worker(j, req::Install{std::nullopt, 12});
    // Uses answers() and not answer(), because the progress messages before the final one are part
    // of what is checked.
    const auto all = answers(j);
    ASSERT_GE(all.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<msg::Progress>(all.front()));
    const auto* installed = std::get_if<msg::Installed>(&all.back());
    ASSERT_NE(installed, nullptr) << error_of(all.back());
    ASSERT_EQ(installed->packages.size(), 1u);
    // "%20" became a blank and nothing of the query is left.
    EXPECT_EQ(installed->packages[0].name, "Harbour Docks");
    EXPECT_EQ(file_text(folder_ / "Harbour Docks.pkm"), pkm_text("Harbour"));

    // Runs on the same job state as the install before it, whose messages have been read to the
    // end. The file list is the same, and only the link differs: mod 13 is answered with 403.
    const auto premium = answer(j, req::Install{std::nullopt, 13});
    ASSERT_TRUE(std::holds_alternative<msg::NeedsPremium>(premium)) << error_of(premium);
    EXPECT_EQ(std::get<msg::NeedsPremium>(premium).mod_id, 13u);
}

// Every file under the folder with its bytes.
std::map<std::string, std::string> listing(const std::filesystem::path& folder) {
    // Folders are entered too, with an empty text, so one that an install leaves behind shows up
    // as an extra key. The map sorts by path, which makes the order of the directory walk
    // irrelevant.
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        out[entry.path().lexically_relative(folder).string()] = entry.is_regular_file() ? file_text(entry.path()) : "";
    return out;
}

// A ZIP of the given entries, written by Python's zipfile.
std::string python_zip(const std::string& entries) {
    const auto path = std::filesystem::temp_directory_path() / fmt::format("mod_sites_{}.zip", ::getpid());
    // `entries` lands inside a double-quoted shell argument, so it must use single quotes for its
    // Python strings and hold no double quote, dollar sign or backquote.
    const std::string command = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED); " +
                                entries + "; z.close()\" " + path.string();
    // An empty string tells the caller that the archive could not be made, for instance because
    // python3 is not installed.
    if (std::system(command.c_str()) != 0) return {};
    std::string out = file_text(path);
    std::filesystem::remove(path);
    return out;
}

TEST_F(ModSites, HostileDownloadsFailAndLeaveTheFolderAsItWas) {
    server_->answer("/v2/graphql", site_body(R"({"data": {"modFiles": [{"fileId": 34, "category": "MAIN"}]}})"));
    // The data folder two levels down, so that whatever climbs out stays in the test's folder.
    const auto data = folder_ / "home" / "WinData";
    std::filesystem::create_directories(data);
    // The temporary stream closes at the end of this statement, so the file is complete when
    // listing() reads it on the next line.
    std::ofstream(data / "Old.pkm") << "old";
    // Taken from the test's whole folder and not just from `data`, so that a file written above
    // the data folder would be noticed as well.
    const auto before = listing(folder_);
    struct Case {
        std::string what;
        testkit::SiteAnswer file;
        bool fails;
    };
    testkit::SiteAnswer bomb;  // 2 GiB announced
    // The operand has 64 bits because 2 << 30 is 2,147,483,648, one more than a 32-bit int can
    // hold.
    bomb.generated_size = std::uint64_t{2} << 30;
    testkit::SiteAnswer cut = site_body(pkm_text("Cut"));
    cut.send_only = 100;  // the connection ends mid-body
    testkit::SiteAnswer endless = site_body(std::string(4096, 'x'));
    endless.length = "none";
    endless.stall_after = 10;
    // Far longer than the 3 seconds the client is given below, so it is the client's own time
    // limit that ends this case.
    endless.stall_seconds = 30;
    // The case that installs something comes last: `before` is taken once, and its new file would
    // break the comparison of any case after it.
    const std::vector<Case> cases = {
        {"a 2 GiB body", bomb, true},
        {"a 503 answer", site_body("busy", 503), true},
        {"a body cut short", cut, true},
        {"a body that never ends", endless, true},
        {"an entry that climbs out", site_body(python_zip("z.writestr('../../evil.pkm', b'x' * 64)")), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // Each case has its own mod id, 30 to 34, and its own file path, so an answer set for one
        // cannot serve another.
        const std::uint32_t mod = 30 + static_cast<std::uint32_t>(i);
        const std::string file = fmt::format("/cdn/hostile{}.zip", i);
        server_->answer(fmt::format("/v1/games/tarrowin/mods/{}/files/34/download_link.json", mod),
                        site_body(fmt::format(R"([{{"URI": "{}"}}])", server_->url(file))));
        server_->answer(file, c.file);
        // A copy, so that the short time limit does not touch the fixture's clients.
        ModSiteClients clients = clients_;
        clients.nexus.transport.timeout = std::chrono::seconds(3);
        ModBrowserJobs j = new_browser_job_state(mods::ModSite::Nexus, "k3y", data, clients);
        const auto got = answer(j, req::Install{std::nullopt, mod});
        if (c.fails) {
            EXPECT_NE(error_of(got), "(not an error)");
            EXPECT_FALSE(error_of(got).empty());
            EXPECT_EQ(listing(folder_), before);
        } else {
            // The entry's own name is kept, inside the folder.
            ASSERT_TRUE(std::holds_alternative<msg::Installed>(got)) << error_of(got);
            // Exactly one file may be new. The entry was called "../../evil.pkm", and only its
            // last part is used as the name in the data folder.
            auto want = before;
            want["home/WinData/evil.pkm"] = std::string(64, 'x');
            EXPECT_EQ(listing(folder_), want);
        }
    }
}

// A ZIP laid out by hand around one deflate stream made with Python's zlib:
// `block` zero bytes compressed once and repeated `repeat` times, given to
// `count` entries (b0.pkm, b1.pkm, ...) that each declare `declared` bytes.
// Repeating a block of a full flush inflates like one long run, so a stream
// of a few MB can stand for gigabytes.
std::string zeros_zip(int count, std::uint64_t block, int repeat, std::uint64_t declared) {
    const auto path = std::filesystem::temp_directory_path() / fmt::format("mod_sites_{}_zeros.zip", ::getpid());
    const auto script = std::filesystem::temp_directory_path() / fmt::format("mod_sites_{}_zeros.py", ::getpid());
    // Raw deflate without a header lets the stream be cut and joined by hand. A full flush ends on
    // a whole byte and forgets earlier data, so the block can be repeated as it is, and the bytes
    // 03 00 add an empty last block that ends the stream. Both headers of an entry carry
    // `declared`, whatever the stream really holds.
    std::ofstream(script) << R"PY(
import struct, sys, zlib
out, count, block, repeat, declared = sys.argv[1], *map(int, sys.argv[2:])
c = zlib.compressobj(9, zlib.DEFLATED, -15)
data = (c.compress(b"\0" * block) + c.flush(zlib.Z_FULL_FLUSH)) * repeat + b"\x03\x00"
crc = zlib.crc32(b"\0" * block) if repeat == 1 else 0  # a repeated stream is a lie anyway
body, directory = bytearray(), bytearray()
for i in range(count):
    n = b"b%d.pkm" % i
    directory += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(data), declared, len(n),
                             0, 0, 0, 0, 0, len(body)) + n
    body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(data), declared, len(n), 0) + n + data
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(directory), len(body), 0)
open(out, "wb").write(bytes(body + directory + end))
)PY";
    const std::string command =
        fmt::format("python3 {} {} {} {} {} {}", script.string(), path.string(), count, block, repeat, declared);
    // The script has been closed by now, since its stream was a temporary. Both files are removed
    // whether or not Python succeeded, and a failure gives an empty string.
    const bool made = std::system(command.c_str()) == 0;
    std::string out = made ? file_text(path) : std::string();
    std::filesystem::remove(path);
    std::filesystem::remove(script);
    return out;
}

// Every file under the folder with its size.
std::map<std::string, std::uintmax_t> sizes(const std::filesystem::path& folder) {
    // Folders count as size 0 but still have a key, so a folder left behind is noticed like a
    // file.
    std::map<std::string, std::uintmax_t> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        out[entry.path().lexically_relative(folder).string()] = entry.is_regular_file() ? entry.file_size() : 0;
    return out;
}

// Under AddressSanitizer freed blocks wait in a quarantine instead of being
// used again, so an install's peak there measures the checker's churn (twice
// the release figure and more); the release pass holds the bound.
#if defined(HM_TEST_UNDER_SANITIZERS)
constexpr bool kPeakMeasuresTheInstall = false;
#else
// Only the memory bound depends on this constant. The results and the folder's contents are
// checked in both kinds of build.
constexpr bool kPeakMeasuresTheInstall = true;
#endif

TEST_F(ModSites, ArchivesThatExpandAreRefusedOrInstalledInBoundedMemory) {
    const auto data = folder_ / "WinData";
    std::filesystem::create_directories(data);
    std::ofstream(data / "Old.pkm") << "old";
    const auto before = sizes(folder_);
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    struct Case {
        std::string what;
        std::string zip;
        std::string error;  // empty: installed
        // The peak may rise by this many times the download, at most.
        double most_rise;
    };
    // A package of hexadecimal text deflates to about half its size.
    const std::string hex_package =
        python_zip("import random; z.writestr('Big.pkm', random.Random(165).randbytes(4 << 20).hex().encode())");
    // The first archive declares 1000 × 1 MiB, far above 100 times its size, as zeros deflate
    // about a thousandfold. The second declares only 1,000 bytes, which passes that limit, while
    // its stream holds 1536 × 1 MiB = 1.5 GiB, so it has to be stopped during unpacking.
    const std::vector<Case> cases = {
        {"1,000 entries of 1 MiB of zeros", zeros_zip(1000, kMiB, 1, kMiB),
         "unexpected answer from Nexus Mods: the packages of the download expand to more than 100 times its size", 16},
        {"an entry of 1.5 GiB that says 1,000 bytes", zeros_zip(1, kMiB, 1536, 1000),
         "unexpected answer from Nexus Mods: could not unpack b0.pkm: it holds more than the 1000 bytes its header says",
         16},
        // Streamed to its file: the download is all that is held.
        {"a package of 8 MiB", hex_package, "", 1.5},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.zip.empty()) << "python3 is needed";
        // Ids from 60 on keep these links apart from those of mods 30 to 34, which the test before
        // sets on the same server.
        const std::uint32_t mod = 60 + static_cast<std::uint32_t>(i);
        const std::string file = fmt::format("/cdn/expanding{}.zip", i);
        server_->answer(fmt::format("/v1/games/tarrowin/mods/{}/files/34/download_link.json", mod),
                        site_body(fmt::format(R"([{{"URI": "{}"}}])", server_->url(file))));
        server_->answer(file, site_body(c.zip));
        server_->answer("/v2/graphql", site_body(R"({"data": {"modFiles": [{"fileId": 34, "category": "MAIN"}]}})"));
        ModBrowserJobs j = new_browser_job_state(mods::ModSite::Nexus, "k3y", data, clients_);
        // Made after the archive and the answers are in place, so that the memory they already
        // take is not counted as the install's.
        const testkit::PeakMemoryProbe probe;
        const auto got = answer(j, req::Install{std::nullopt, mod});
        // Read right after the answer, before the checks below allocate anything of their own.
        const std::uint64_t rise = probe.rise_bytes();
        if (c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<msg::Installed>(got)) << error_of(got);
            // 4 MiB of random bytes written as hexadecimal digits are 8 MiB of text.
            EXPECT_EQ(std::filesystem::file_size(data / "Big.pkm"), 8 * kMiB);
            // Removing the one new file lets the comparison after the branch hold for installs and
            // refusals alike.
            std::filesystem::remove(data / "Big.pkm");
        } else {
            EXPECT_EQ(error_of(got), c.error);
        }
        EXPECT_EQ(sizes(folder_), before);
        if (probe.available() && kPeakMeasuresTheInstall) {
            // For the 8 MiB package the download is a little over 4 MiB, so 1.5 times that stays
            // below the size of the unpacked package. An install that held the package in memory
            // would go past the bound.
            EXPECT_LE(static_cast<double>(rise), c.most_rise * static_cast<double>(c.zip.size()))
                << rise << " bytes for a download of " << c.zip.size();
        }
    }
}

TEST_F(ModSites, AnInstallWithoutAFolderIsAnErrorAndFetchesNothing) {
    for (const mods::ModSite site : {mods::ModSite::Nexus, mods::ModSite::TarrowinInfo}) {
        ModBrowserJobs j = jobs(site, "k3y", false);
        const std::size_t before = server_->requests().size();
        // Both mods have a package on the server, so the error can come only from the absent
        // folder. The unchanged number of requests shows that this is found out before anything is
        // fetched.
        const auto got = answer(j, req::Install{std::nullopt, site == mods::ModSite::Nexus ? 12u : 77u});
        EXPECT_EQ(error_of(got), "no mods folder to install into");
        EXPECT_EQ(server_->requests().size(), before);
    }
}

TEST_F(ModSites, CommunityListsSearchesAndRefreshes) {
    ModBrowserJobs j = jobs(mods::ModSite::TarrowinInfo);
    const auto page = answer(j, req::Search{"", 2, mods::kSortMostDownloaded});
    ASSERT_TRUE(std::holds_alternative<msg::Results>(page)) << error_of(page);
    EXPECT_EQ(std::get<msg::Results>(page).rows.size(), 50u);
    // Page 2 is the third page and is full: 2 × 50 + 50 = 150 rows so far, plus 50 for a page that
    // may follow.
    EXPECT_EQ(std::get<msg::Results>(page).total, 200u);
    const std::string target = server_->requests().back().target;
    EXPECT_NE(target.find("downloads"), std::string::npos) << target;

    // All 120 matches come in one answer although page 3 is asked for, so a search is not cut into
    // pages and its total is the number of rows.
    const auto found = answer(j, req::Search{"  mill ", 3, 0});
    ASSERT_TRUE(std::holds_alternative<msg::Results>(found)) << error_of(found);
    EXPECT_EQ(std::get<msg::Results>(found).rows.size(), 120u);
    EXPECT_EQ(std::get<msg::Results>(found).total, 120u);

    // A refresh of the community site sends nothing. The rows are made from the ids alone, in the
    // order given, which is why the title is just "mod 9".
    const std::size_t before = server_->requests().size();
    const auto refreshed = answer(j, req::Refresh{{5, 9}});
    EXPECT_EQ(server_->requests().size(), before);
    const auto& rows = std::get<msg::Results>(refreshed).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].title, "mod 9");
    EXPECT_EQ(std::get<msg::Results>(refreshed).total, 2u);
}

TEST_F(ModSites, ListTotalsPromiseOneMorePageWhileFull) {
    struct Case {
        std::uint32_t page;
        std::size_t rows;
        std::uint32_t total;
    };
    // The total is page × 50 + rows, plus 50 when the page is full: page 2 with 20 rows gives 120,
    // page 0 with 50 rows gives 100. For the largest page number the sum does not fit 32 bits and
    // stays at the largest value instead of wrapping.
    for (const Case c : {Case{2, 50, 200}, Case{2, 20, 120}, Case{0, 0, 0}, Case{0, 50, 100},
                         Case{0xFFFFFFFFu, 50, 0xFFFFFFFFu}})
        EXPECT_EQ(list_page_total(c.page, c.rows), c.total) << c.page << " " << c.rows;
}

TEST_F(ModSites, DownloadFileNames) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://cdn/x/Harbour%20Docks%20v2.zip?sig=a/b%20c", "Harbour Docks v2.zip"},
        {"https://cdn/plain.pkm", "plain.pkm"},
        {"name.pkm", "name.pkm"},
        {"https://cdn/dir/", ""},
    };
    // The query has to go before the last slash is looked for: in the first address it holds a
    // slash itself and would otherwise give "b c". An address that ends in a slash has no name, so
    // the result is empty.
    for (const auto& [url, want] : cases) EXPECT_EQ(download_file_name(url), want) << url;
}

TEST_F(ModSites, ClosingThePaneDuringAnInstallStillWrites) {
    std::shared_ptr<std::atomic<std::size_t>> running;
    {
        ModBrowserJobs j = jobs(mods::ModSite::TarrowinInfo);
        // A shared copy of the counter, because the job state is destroyed at the end of the block
        // while its worker may still be busy.
        running = j.running;
        spawn_mod_browser_worker(j, req::Install{std::nullopt, 77});
    }
    // The worker has to end before the file is read, and before TearDown removes the folder it
    // writes into.
    wait_idle(running);
    EXPECT_EQ(file_text(folder_ / "Mill.pkm"), pkm_text("Mill"));
}

TEST_F(ModSites, PicturesDecodeAndFailuresAreSilent) {
    for (const mods::ModSite site : {mods::ModSite::Nexus, mods::ModSite::TarrowinInfo}) {
        ModBrowserJobs j = jobs(site);
        const auto good = answer(j, req::Preview{server_->url("/thumb.png"), 12});
        const auto* picture = std::get_if<msg::Preview>(&good);
        ASSERT_NE(picture, nullptr) << error_of(good);
        EXPECT_EQ(picture->mod_id, 12u);
        EXPECT_EQ(picture->width, 2u);
        EXPECT_EQ(picture->pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
        // One address answers with bytes that are no picture, the other has no answer registered.
        // Both must end in an error with empty text, so the request still gets its final message
        // but there is nothing to show.
        for (const char* bad : {"/broken.png", "/missing.png"})
            EXPECT_EQ(error_of(answer(j, req::Preview{server_->url(bad), 12})), "") << bad;
    }
}

TEST_F(ModSites, BrowserOpensOnlyHttpsWithTheAddressAsOneArgument) {
    const auto script = folder_ / "fake-open";
    const auto out = folder_ / "args";
    {
        // The block closes the stream before the script is used, since Linux refuses to execute a
        // file that is open for writing.
        std::ofstream s(script);
        // printf repeats its format for each argument, so the file holds the number of arguments
        // and then each one, all followed by "|". Writing to a second name and renaming it means
        // the wait below cannot see a half-written file.
        s << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << out.string() << ".tmp && mv " << out.string() << ".tmp "
          << out.string() << "\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    testkit::LogCapture log(kModSitesLog);
    // Another scheme, a local file, text that looks like an option, an address without a host, and
    // one with a line break inside.
    for (const char* refused : {"http://example.com/", "file:///etc/passwd", "-x https://a", "https://", "https://a\nb"})
        EXPECT_FALSE(open_in_browser(refused, script.c_str())) << refused;
    EXPECT_NE(log.text().find("only https addresses are opened"), std::string::npos);
    // Blanks, a semicolon, a dollar sign and quotes would be split or expanded by a shell. The
    // script must get them unchanged as its single argument.
    const std::string url = "https://example.com/a b;rm -rf $HOME?x=1&y='2'";
    ASSERT_TRUE(open_in_browser(url, script.c_str()));
    // The script runs as a process of its own, so its file may appear after the call has returned.
    // The wait is at most 1000 × 10 ms.
    for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(file_text(out), "1|" + url + "|");
    EXPECT_FALSE(open_in_browser("https://example.com/", (folder_ / "missing").c_str()));
}

TEST_F(ModSites, InstalledIdsComeFromTheListsPackagesInOrder) {
    Settings settings;
    settings.entries = {{"NexusMod_b", "7"}, {"NexusMod_a", "3"}, {"NexusMod_c", "0"}, {"NexusMod_d", "-2"},
                        {"NexusMod_e", "x"}, {"TarrowinInfoMod_a", "9"}};
    mods::ModList list;
    for (const char* name : {"b", "a", "c", "d", "e", "f"}) {
        list.mods.emplace_back();
        list.mods.back().name = name;
    }
    // The order is that of the list, b before a, so 7 comes before 3. The values 0, -2 and "x" are
    // no ids and are skipped, as is f, which has no setting.
    EXPECT_EQ(collect_site_mod_ids(settings, "NexusMod_", &list), (std::vector<std::uint32_t>{7, 3}));
    EXPECT_EQ(collect_site_mod_ids(settings, "TarrowinInfoMod_", &list), (std::vector<std::uint32_t>{9}));
    EXPECT_TRUE(collect_site_mod_ids(settings, "NexusMod_", nullptr).empty());
}

}  // namespace
}  // namespace hm::app
