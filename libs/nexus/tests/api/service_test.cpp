// The service's client against a local HTTPS server with recorded answers:
// each request as the server logs it (headers in order, the key only where it
// belongs), the answers read, and the key kept out of redirects, error texts
// and log lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hm/nexus/api/api.hpp"
#include "hm/nexus/graphql/queries.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/mod_site_server.hpp"

namespace hm::nexus {
namespace {

namespace e = mods::mod_site_error;
using testkit::ModSiteServer;
using testkit::site_body;

// A distinctive text that no recorded answer contains, so finding it in an error or a log line
// means that it came from the request.
constexpr std::string_view kKey = "k3y-s3cr3t-0123456789";

// The tests share one server, whose list of requests keeps growing. Each test therefore notes the
// count before it starts and looks only at what came after, which keeps it independent of the
// order in which the tests run.
class Service : public testing::Test {
protected:
    // Runs once, before the first test. The answers are fixed by path: file 34 has a link, 35 is
    // refused with a 403 and 36 redirects.
    static void SetUpTestSuite() {
        server_ = std::make_unique<ModSiteServer>();
        // A server that did not start is reported by SetUp, which fails each test with the
        // server's own error.
        if (!server_->ready()) return;
        ModSiteServer& s = *server_;
        s.answer("/v1/users/validate.json", site_body(R"({"name": "ada", "is_premium": false})"));
        s.answer("/v1/games/tarrowin/mods/12/files/34/download_link.json",
                 site_body(R"([{"name": "CDN", "URI": "https://cdn.example/a.zip"}])"));
        s.answer("/v1/games/tarrowin/mods/12/files/35/download_link.json",
                 site_body(R"({"message": "You don't have permission to get download links"})", 403));
        s.redirect("/v1/games/tarrowin/mods/12/files/36/download_link.json", "/elsewhere");
        // A usable link on purpose: if the client did follow the redirect, the call would succeed
        // and the test would notice.
        s.answer("/elsewhere", site_body(R"([{"URI": "https://cdn.example/b.zip"}])"));
        // Every GraphQL query goes to the same path, so one answer serves all three: "mods" for
        // the search, "modFiles" for the file list and the alias "m12" for the installed mods.
        // Each reader picks its own member and ignores the others.
        s.answer("/v2/graphql", site_body(R"({"data": {"mods": {"totalCount": 1, "nodes": [{"modId": 12,
            "name": "Harbour"}]}, "modFiles": [{"fileId": 34, "category": "MAIN"}],
            "m12": {"nodes": [{"modId": 12, "name": "Harbour", "version": "2"}]}}})"));
    }
    // Ends the server with the suite instead of leaving it to the destruction of statics at exit.
    static void TearDownTestSuite() { server_.reset(); }
    // Makes a fresh client for each test through make_nexus_client, so the settings path is
    // exercised too.
    void SetUp() override {
        ASSERT_TRUE(server_->ready()) << server_->error();
        const std::map<std::string, std::string> settings{{"ModNexusApiRoot", server_->url("")}, {"ModNexusGameId", "4321"}};
        client_ = make_nexus_client(mods::MapSettingsLookup(settings), server_->transport());
    }

    // The requests the server got since `from`.
    static std::vector<testkit::SiteRequest> requests_since(std::size_t from) {
        // Clamping the start keeps the first iterator from passing the end when fewer requests are
        // there than expected.
        auto all = server_->requests();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    static std::unique_ptr<ModSiteServer> server_;
    NexusClient client_;
};

std::unique_ptr<ModSiteServer> Service::server_;

// The names of the headers the client chose, in the order sent (libcurl's own Host left out).
std::vector<std::string> client_headers(const testkit::SiteRequest& r) {
    std::vector<std::string> out;
    for (const auto& [name, value] : r.headers) {
        // Content-Length is left out as well as Host, which leaves the headers that
        // api_request_headers and graphql_post set.
        if (name != "Host" && name != "Content-Length") out.push_back(name);
    }
    return out;
}

// Runs the search, the file list and the installed-mods check through building, sending and
// reading, then looks at what the server received.
TEST_F(Service, GraphqlQueriesCarryNoKey) {
    const std::size_t before = server_->requests().size();
    const auto search = send_api_request(search_mods(client_, "harbour", mods::kSortMostDownloaded, 0, 50), false,
                                         client_.transport);
    ASSERT_TRUE(search) << mods::display_text(search.error());
    const auto page = read_search_answer(*search);
    ASSERT_TRUE(page) << mods::display_text(page.error());
    EXPECT_EQ(page->results.at(0).title, "Harbour");

    const auto files = send_api_request(list_mod_files(client_, 12), false, client_.transport);
    ASSERT_TRUE(files);
    // The recorded answer has a single MAIN file, so the choice must be 34.
    EXPECT_EQ(choose_install_file(*read_files_answer(*files))->file_id, 34u);

    // The same ids build the query and read its answer, as the aliases require.
    const std::vector<std::uint32_t> ids = {12};
    const auto check = send_api_request(check_installed_mods(client_, ids), false, client_.transport);
    ASSERT_TRUE(check);
    const auto data = read_graphql_data(*check);
    ASSERT_TRUE(data);
    EXPECT_EQ(read_installed_mods_answer(*data, ids).at(0).version, "2");

    // Exactly three requests also means that nothing was sent twice or redirected.
    const auto requests = requests_since(before);
    ASSERT_EQ(requests.size(), 3u);
    const std::vector<std::string> order = {"Application-Name", "Application-Version", "Accept", "Content-Type"};
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/v2/graphql");
        EXPECT_EQ(client_headers(r), order);
        EXPECT_EQ(r.header("apikey"), std::nullopt);
    }
    // The second request is the file list. Building it again and comparing shows that the body
    // arrived unchanged.
    EXPECT_EQ(requests[1].body, *list_mod_files(client_, 12).body);
}

// The counterpart for the REST calls: both requests must be GETs with the key as their last
// header.
TEST_F(Service, KeyCheckAndDownloadLinkCarryTheKeyLast) {
    const std::size_t before = server_->requests().size();
    const auto account = send_api_request(validate_api_key_request(client_, std::string(kKey)), false,
                                          client_.transport);
    ASSERT_TRUE(account) << mods::display_text(account.error());
    EXPECT_EQ(validate_api_key(*account), (NexusAccount{"ada", false}));
    // The "&" in the link's key must reach the server encoded. The premium flag is set but makes
    // no difference, since the answer is a 200.
    const auto link = send_api_request(download_link_request(client_, std::string(kKey), 12, 34, "a&b", "99"), true,
                                       client_.transport);
    ASSERT_TRUE(link) << mods::display_text(link.error());
    EXPECT_EQ(get_download_links(*link), (std::vector<std::string>{"https://cdn.example/a.zip"}));

    const auto requests = requests_since(before);
    ASSERT_EQ(requests.size(), 2u);
    // Without a body there is no Content-Type, so the key directly follows the common headers.
    const std::vector<std::string> order = {"Application-Name", "Application-Version", "Accept", "apikey"};
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(client_headers(r), order);
        EXPECT_EQ(r.header("apikey"), std::string(kKey));
    }
    EXPECT_EQ(requests[1].target, "/v1/games/tarrowin/mods/12/files/34/download_link.json?key=a%26b&expires=99");
}

TEST_F(Service, RefusedLinksAndRedirectsKeepTheKeyHome) {
    // Must exist before the first request, so that the lines of every call below are captured.
    testkit::LogCapture log("hollenmark::platform::nexus");
    const std::size_t before = server_->requests().size();
    // File 35 answers 403 with a message, but with the flag set the result is NeedsPremium and the
    // message is dropped. The two empty braces mean no link key and no expiry.
    const auto premium = send_api_request(download_link_request(client_, std::string(kKey), 12, 35, {}, {}), true,
                                          client_.transport);
    EXPECT_EQ(premium, std::unexpected(mods::ModSiteError(e::NeedsPremium{})));

    // File 36 answers 302. The flag concerns only a 403, so the result must be a Status with the
    // fixed redirect reason.
    const auto moved = send_api_request(download_link_request(client_, std::string(kKey), 12, 36, {}, {}), true,
                                        client_.transport);
    ASSERT_FALSE(moved);
    const auto* status = std::get_if<e::Status>(&moved.error());
    ASSERT_NE(status, nullptr) << mods::display_text(moved.error());
    EXPECT_EQ(status->code, 302);
    EXPECT_EQ(mods::display_text(moved.error()),
              "Nexus Mods answered 302: a redirect, which a request that carries the API key does not follow");
    // Checks on the server's side as well that the redirect was not followed, so the key did not
    // travel to the second address.
    for (const auto& r : requests_since(before)) EXPECT_NE(r.target, "/elsewhere");

    // Nothing is expected to listen on port 1 of this machine, so the connection fails and the
    // text comes from the transport. The game id of 0 plays no part in the key check.
    const auto unreachable = send_api_request(
        validate_api_key_request(NexusClient{"Hollen-Mark", "0.5.0", "https://127.0.0.1:1", 0, client_.transport},
                                 std::string(kKey)),
        false, client_.transport);
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(mods::display_text(unreachable.error()).find(kKey), std::string::npos);
    EXPECT_EQ(mods::display_text(moved.error()).find(kKey), std::string::npos);
    const std::string lines = log.text();
    // Proves first that the lines were captured; on an empty log the search for the key below
    // would pass without showing anything.
    EXPECT_NE(lines.find("download_link.json answered 302"), std::string::npos) << lines;
    EXPECT_EQ(lines.find(kKey), std::string::npos) << lines;
}

}  // namespace
}  // namespace hm::nexus
