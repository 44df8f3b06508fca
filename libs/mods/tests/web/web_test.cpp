// The mod sites' HTTPS client against a local server whose certificate
// authority only the test trusts: progress and stated lengths, statuses,
// redirects, caps, time-outs and broken answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hm/mods/web/http.hpp"
#include "hm/testkit/mod_site_server.hpp"

namespace hm::mods {
namespace {

using testkit::ModSiteServer;
using testkit::SiteAnswer;
using testkit::site_body;
using Progress = mod_browse_message::Progress;

// The length is passed along, so a zero byte in a body does not cut the text short.
std::string body_text(const std::vector<std::byte>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A body in which a lost, repeated or swapped block shows up. The letter moves on by 7 for each
// byte and by one more every 251 bytes: byte 250 is 'i' (1750 % 26 = 8) and byte 251 is 'q' (1758
// % 26 = 16). The whole repeats after 251 * 26 = 6526 bytes, which does not divide a 64 KiB read.
std::string pattern_body(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return out;
}

// Blanks around the number and a single leading plus are accepted. The largest 64-bit value still
// counts, and one more gives no length where a wrapped sum would give 0. Anything else in the text
// voids all of it: "1,024" is not read as 1.
TEST(ContentLength, OnlyPlainDecimalDigitsAreALength) {
    const struct {
        const char* value;
        std::optional<std::uint64_t> want;
    } cases[] = {
        {"1024", 1024},
        {"+1024", 1024},
        {" 0 ", 0},
        {"\t7", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"1,024", std::nullopt},
        {"-1", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"", std::nullopt},
        {"++1", std::nullopt},
        {"1 024", std::nullopt},
        {"0x10", std::nullopt},
        {"12\x80", std::nullopt},
        {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit one
    };
    for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.want) << c.value;
}

// One server serves the whole suite, so its answers and its record of requests are shared between
// tests. Each test therefore registers paths of its own, and a check on what was sent looks at the
// last request.
class Http : public testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<ModSiteServer>(); }
    static void TearDownTestSuite() { server_.reset(); }
    // A fatal failure here keeps the test body from running, so a server that did not start is
    // reported with its own error and not as a failed download.
    void SetUp() override { ASSERT_TRUE(server_->ready()) << server_->error(); }

    static ModSiteServer& server() { return *server_; }

    // A download through a pane's job, and the Progress messages it sent.
    struct Download {
        std::expected<std::vector<std::byte>, ModSiteError> result;
        std::vector<Progress> progress;
        std::size_t other_messages = 0;
    };
    // Runs the whole download on this thread and reads the channel only afterwards, so it relies
    // on sending never waiting for a reader. The worker has to outlive the call because it owns
    // the receiving end.
    static Download download(const std::string& target, ModSiteTransport transport) {
        ModBrowserWorker worker = make_mod_browser_worker(ModSite::TarrowinInfo, "", std::nullopt, std::move(transport));
        const ModSiteJob job = mod_site_job(worker, mod_site_request::Install{std::nullopt, 1});
        Download out{http_download(server().url(target), job), {}, 0};
        // The worker still holds a sender, so the loop ends because the channel is empty, not
        // because it has closed. Messages of other kinds are counted so that a test can rule them
        // out.
        while (auto message = worker.receiver.try_receive()) {
            if (auto* p = std::get_if<Progress>(&*message)) {
                out.progress.push_back(*p);
            } else {
                ++out.other_messages;
            }
        }
        return out;
    }
    static Download download(const std::string& target) { return download(target, server().transport()); }

    // An unexpected success is recorded as a failure and answered with a default error, because
    // error() may not be called on a result that holds a value.
    static ModSiteError failure_of(const std::expected<std::vector<std::byte>, ModSiteError>& result) {
        EXPECT_FALSE(result.has_value());
        return result ? ModSiteError{} : result.error();
    }

    static std::unique_ptr<ModSiteServer> server_;
};

std::unique_ptr<ModSiteServer> Http::server_;

TEST_F(Http, DownloadSendsProgressForEveryChunkWithTheStatedLength) {
    const std::string body = pattern_body(300'000);
    server().answer("/files/big.zip", site_body(body));
    const Download got = download("/files/big.zip");
    ASSERT_TRUE(got.result.has_value()) << display_text(got.result.error());
    EXPECT_EQ(body_text(*got.result), body);
    // 300,000 bytes in reads of at most 65,536 take at least five (4.6 rounded up).
    ASSERT_GE(got.progress.size(), 5u);  // 64 KiB reads at most
    std::uint64_t before = 0;
    for (const Progress& p : got.progress) {
        EXPECT_EQ(p.total, std::optional<std::uint64_t>(300'000));
        // Strictly more than before: the count is a running total, and no message is sent for a
        // read that brought nothing.
        EXPECT_GT(p.received, before);
        EXPECT_LE(p.received - before, 65'536u);
        before = p.received;
    }
    EXPECT_EQ(got.progress.back().received, 300'000u);
    EXPECT_EQ(got.other_messages, 0u);
    // No headers of the program's own: no user agent, no key.
    const auto requests = server().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, "/files/big.zip");
    EXPECT_TRUE(requests.back().tls);
    EXPECT_FALSE(requests.back().header("User-Agent"));
    EXPECT_FALSE(requests.back().header("apikey"));
}

TEST_F(Http, StatedLengthsAsTheAnswerWritesThem) {
    const struct {
        const char* target;
        const char* length;
        std::size_t body;
        std::optional<std::uint64_t> total;
    } cases[] = {
        {"/len/none", "none", 100'000, std::nullopt},
        {"/len/chunked", "chunked", 100'000, std::nullopt},
        {"/len/plus", "+1024", 1024, 1024},
        {"/len/comma", "1,024", 1024, std::nullopt},
    };
    for (const auto& c : cases) {
        SiteAnswer a = site_body(pattern_body(c.body));
        // Replaces the length that the answer would state by itself, while the body stays as
        // given.
        a.length = c.length;
        server().answer(c.target, a);
        const Download got = download(c.target);
        // Without this check a download that sent no progress would pass the loop below unseen.
        ASSERT_FALSE(got.progress.empty()) << c.target;
        for (const Progress& p : got.progress) EXPECT_EQ(p.total, c.total) << c.target;
        // libcurl reads "1,024" as far as it is a number: the body is cut at
        // 1 byte, and that is all that comes, without a stated total.
        if (std::string_view(c.length) == "1,024") continue;
        ASSERT_TRUE(got.result.has_value()) << c.target << ": " << display_text(got.result.error());
        EXPECT_EQ(got.result->size(), c.body) << c.target;
    }
}

TEST_F(Http, StatusesAndEmptyBodies) {
    // The status alone makes this an error. The text of the body appears neither in the error nor
    // as progress.
    server().answer("/missing.zip", site_body("no such file here", 404));
    const Download missing = download("/missing.zip");
    EXPECT_EQ(failure_of(missing.result), ModSiteError(mod_site_error::Status{404, "the download failed"}));
    EXPECT_EQ(display_text(failure_of(missing.result)), "Nexus Mods answered 404: the download failed");
    EXPECT_TRUE(missing.progress.empty());  // a refused answer's body is not read

    // An empty file is a success without any progress message, so a pane cannot count on getting
    // at least one.
    server().answer("/empty.zip", site_body(""));
    const Download empty = download("/empty.zip");
    ASSERT_TRUE(empty.result.has_value());
    EXPECT_TRUE(empty.result->empty());
    EXPECT_TRUE(empty.progress.empty());

    // A length of "-1" is no HTTP answer at all for libcurl.
    SiteAnswer negative = site_body("abc");
    negative.length = "-1";
    server().answer("/negative.zip", negative);
    EXPECT_TRUE(std::holds_alternative<mod_site_error::CouldNotReach>(failure_of(download("/negative.zip").result)));
}

TEST_F(Http, OnlyTheTestsAuthorityIsTrusted) {
    server().answer("/trusted", site_body("ok"));
    ModSiteTransport system_authorities = server().transport();
    // Without a bundle the system's authorities decide, and they do not know the test's. The
    // handshake fails before there is any HTTP answer, hence CouldNotReach and no Status.
    system_authorities.ca_bundle.reset();
    const auto refused = http_fetch(server().url("/trusted"), system_authorities);
    ASSERT_FALSE(refused.has_value());
    ASSERT_TRUE(std::holds_alternative<mod_site_error::CouldNotReach>(refused.error()));
    EXPECT_NE(display_text(refused.error()).find("could not reach Nexus Mods: "), std::string::npos);
    // The same address works once the authority is given, so the refusal above was about the
    // certificate and not the path.
    EXPECT_TRUE(http_fetch(server().url("/trusted"), server().transport()).has_value());
}

TEST_F(Http, TenRedirectsAreFollowedAndAnEleventhIsRefused) {
    // /chain/N needs exactly N redirects to reach the body at /chain/0, so 10 and 11 are the two
    // sides of the limit.
    server().answer("/chain/0", site_body("the end of the chain"));
    for (int i = 1; i <= 11; ++i) {
        // Absolute and relative locations alike.
        const std::string next = "/chain/" + std::to_string(i - 1);
        // Even steps give a full address and odd ones only a path. Every third is a 301 and the
        // rest are 302: step 6 is a full address with 301, step 7 a path with 302.
        server().redirect("/chain/" + std::to_string(i), i % 2 == 0 ? server().url(next) : next, i % 3 == 0 ? 301 : 302);
    }
    const auto ten = http_fetch(server().url("/chain/10"), server().transport());
    ASSERT_TRUE(ten.has_value()) << display_text(ten.error());
    EXPECT_EQ(body_text(*ten), "the end of the chain");
    const auto eleven = http_fetch(server().url("/chain/11"), server().transport());
    ASSERT_FALSE(eleven.has_value());
    // Running out of redirects is an error of its own kind here; the last 302 is not passed on as
    // a Status.
    EXPECT_TRUE(std::holds_alternative<mod_site_error::CouldNotReach>(eleven.error()));
}

TEST_F(Http, NeitherAFirstAddressNorARedirectMayLeaveHttps) {
    server().answer("/secret", site_body("served over plain HTTP too"));
    server().redirect("/to-plain", server().plain_url("/secret"));
    server().redirect("/to-file", "file:///etc/hostname");
    // A copy that differs only in the switch, so each pair of cases with the same address shows
    // what the switch alone changes.
    ModSiteTransport loopback = server().transport();
    loopback.loopback_http = true;
    const struct {
        std::string url;
        ModSiteTransport transport;
        bool ok;
    } cases[] = {
        {server().url("/to-plain"), server().transport(), false},
        {server().url("/to-plain"), loopback, false},  // redirects stay https-only
        {server().url("/to-file"), server().transport(), false},
        {"file:///etc/hostname", loopback, false},
        {server().plain_url("/secret"), server().transport(), false},
        {server().plain_url("/secret"), loopback, true},  // tests only
        {"http://localhost:" + server().plain_url("").substr(17) + "/secret", loopback, false},
    };
    for (const auto& c : cases) {
        const auto got = http_fetch(c.url, c.transport);
        EXPECT_EQ(got.has_value(), c.ok) << c.url;
        if (!got) {
            EXPECT_TRUE(std::holds_alternative<mod_site_error::CouldNotReach>(got.error())) << c.url;
        }
    }
}

TEST_F(Http, BodiesAreCappedAsTheyArrive) {
    constexpr std::uint64_t kCap = kMaxFetchBytes;
    // The server generates these bodies from a size and a short pattern, so no 16 MiB string has
    // to be built here.
    SiteAnswer at_cap;
    at_cap.generated_size = kCap;
    at_cap.pattern = "pkm!";
    server().answer("/picture/at-cap", at_cap);
    // One byte over the cap, and the header says so: the stated length is enough to refuse it.
    SiteAnswer stated = at_cap;
    stated.generated_size = kCap + 1;
    server().answer("/picture/stated", stated);  // refused by its stated length
    // The same body without a stated length, so only counting the bytes as they arrive can find
    // the excess.
    SiteAnswer unstated = stated;
    unstated.length = "none";
    server().answer("/picture/unstated", unstated);  // refused at the byte past the cap

    // The cap itself is allowed: 16 * 1024 * 1024 = 16,777,216 bytes pass, and one more fails.
    const auto whole = http_fetch(server().url("/picture/at-cap"), server().transport());
    ASSERT_TRUE(whole.has_value()) << display_text(whole.error());
    EXPECT_EQ(whole->size(), kCap);
    for (const char* target : {"/picture/stated", "/picture/unstated"}) {
        const auto got = http_fetch(server().url(target), server().transport());
        ASSERT_FALSE(got.has_value()) << target;
        // Both ways of finding the excess give the same error, so a caller cannot tell them apart
        // and need not.
        EXPECT_EQ(got.error(), ModSiteError(mod_site_error::CouldNotReach{"the download is larger than 16777216 bytes"}))
            << target;
    }
}

TEST_F(Http, AStalledBodyEndsAtTheTimeLimitAndATruncatedOneFails) {
    SiteAnswer stalled = site_body(pattern_body(10'000));
    // The server sends 1000 of the 10,000 bytes and then holds still for 60 seconds. The limit of
    // 1.5 seconds set below is far shorter, so it is the client that ends the call.
    stalled.stall_after = 1000;
    stalled.stall_seconds = 60;
    server().answer("/stalled.zip", stalled);
    ModSiteTransport short_limit = server().transport();
    short_limit.timeout = std::chrono::milliseconds(1500);
    const Download slow = download("/stalled.zip", short_limit);
    EXPECT_TRUE(std::holds_alternative<mod_site_error::CouldNotReach>(failure_of(slow.result)));
    ASSERT_FALSE(slow.progress.empty());  // what arrived before the stall was reported
    // The 1000 bytes may come in one message or several; only the last running total is fixed.
    EXPECT_EQ(slow.progress.back().received, 1000u);

    SiteAnswer truncated = site_body(pattern_body(1000));
    // States 5000 bytes and sends 1000. The short body must come back as an error, or a damaged
    // package would pass for a whole one.
    truncated.length = "5000";
    server().answer("/truncated.zip", truncated);
    EXPECT_TRUE(std::holds_alternative<mod_site_error::CouldNotReach>(failure_of(download("/truncated.zip").result)));
}

TEST_F(Http, SendCarriesHeadersInOrderAndGivesEveryAnswer) {
    // http_send hands back any status as an answer with its body, where http_download turned a 404
    // into an error. The caller has to look at the status itself.
    server().answer("/api/refused", site_body(R"({"message":"no"})", 500));
    SiteAnswer file = site_body("PK");
    file.headers = {{"Content-Disposition", "attachment; filename=\"Town Mod.pkm\""}};
    server().answer("/api/file", file);
    server().redirect("/api/moved", "/api/file");

    HttpRequest post;
    post.method = "POST";
    post.url = server().url("/api/refused");
    // The empty key is there on purpose. libcurl takes a header line with nothing after its colon
    // as an order to leave that header out, so an empty value needs special handling to reach the
    // server.
    post.headers = {{"Application-Name", "Hollen-Mark"}, {"Accept", "application/json"}, {"apikey", ""}};
    post.body = R"({"query":"q"})";
    const auto refused = http_send(post, server().transport());
    ASSERT_TRUE(refused.has_value()) << refused.error().text;
    EXPECT_EQ(refused->status, 500);
    EXPECT_EQ(body_text(refused->body), R"({"message":"no"})");
    const auto sent = server().requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.body, R"({"query":"q"})");
    std::vector<std::string> names;
    for (const auto& [name, value] : sent.headers) names.push_back(name);
    // The three must stand side by side in the order given. Where they start is left open, since
    // the client may send headers of its own around them.
    const auto at = std::find(names.begin(), names.end(), "Application-Name");
    ASSERT_LE(at + 3, names.end());
    EXPECT_EQ(std::vector<std::string>(at, at + 3), (std::vector<std::string>{"Application-Name", "Accept", "apikey"}));
    EXPECT_EQ(sent.header("apikey"), std::optional<std::string>(""));

    HttpRequest get;
    get.url = server().url("/api/file");
    const auto answered = http_send(get, server().transport());
    ASSERT_TRUE(answered.has_value());
    // Asked for in lower case although the server wrote capitals: header names match in any case.
    EXPECT_EQ(find_header(answered->headers, "content-disposition"),
              std::optional<std::string_view>("attachment; filename=\"Town Mod.pkm\""));
    EXPECT_EQ(answered->total, std::optional<std::uint64_t>(2));

    // Without redirects a 3xx is the answer.
    get.url = server().url("/api/moved");
    // With no redirects allowed, the 302 comes back as a plain answer and its location stays as
    // the server wrote it, a bare path. This differs from a chain that is too long, which fails.
    get.max_redirects = 0;
    const auto moved = http_send(get, server().transport());
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->status, 302);
    EXPECT_EQ(find_header(moved->headers, "location"), std::optional<std::string_view>("/api/file"));
}

TEST_F(Http, AHugeHeaderBlockFailsTheCall) {
    SiteAnswer a = site_body("x");
    // The values alone come to 300 * 1000 = 300,000 bytes, and the names add more. No single
    // header is extreme, so it is the sum that has to fail the call, although the body is one
    // byte.
    for (int i = 0; i < 300; ++i) a.headers.emplace_back("X-Filler-" + std::to_string(i), std::string(1000, 'f'));
    server().answer("/headers", a);
    const auto got = http_fetch(server().url("/headers"), server().transport());
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(std::holds_alternative<mod_site_error::CouldNotReach>(got.error()));
}

TEST_F(Http, ADownloadGoesOnWhenThePaneIsGone) {
    server().answer("/orphan.zip", site_body(pattern_body(200'000)));
    ModBrowserWorker worker = make_mod_browser_worker(ModSite::Nexus, "", std::nullopt, server().transport());
    const ModSiteJob job = mod_site_job(worker, mod_site_request::Install{std::nullopt, 1});
    // Closed before the download starts, so every progress message fails to send. At 200,000 bytes
    // there are at least four reads, and none of those failures may stop the transfer or shorten
    // its result.
    worker.receiver.close();
    const auto got = http_download(server().url("/orphan.zip"), job);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), 200'000u);
}

}  // namespace
}  // namespace hm::mods
