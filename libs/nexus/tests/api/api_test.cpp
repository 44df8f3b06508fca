// The service's REST side without the network: headers, the key check's and
// download links' answers, refused answers, and the download-link address
// with a pasted link's key in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hm/nexus/api/api.hpp"

namespace hm::nexus {
namespace {

namespace e = mods::mod_site_error;

// Only views the text, so the string behind it must live until the reader returns.
std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text)); }

// The transport is empty: this client is for building requests, not for sending them.
NexusClient test_client() {
    return NexusClient{"Hollen-Mark", "0.5.0", "https://api.example", 4321, {}};
}

// Comparing whole header lists pins the order as well as the values. An empty key must still
// produce its header, which tells it apart from no key at all.
TEST(ApiHeaders, InOrderAndTheKeyOnlyWhenGiven) {
    const NexusHeaders base = {
        {"Application-Name", "Hollen-Mark"}, {"Application-Version", "0.5.0"}, {"Accept", "application/json"}};
    EXPECT_EQ(api_request_headers(test_client(), std::nullopt), base);
    NexusHeaders with_empty_key = base;
    with_empty_key.emplace_back("apikey", "");
    EXPECT_EQ(validate_api_key_request(test_client(), "").headers, with_empty_key);
    EXPECT_EQ(validate_api_key_request(test_client(), "").url, "https://api.example/v1/users/validate.json");
}

TEST(ApiClient, SettingsNameTheRootAndTheGame) {
    // The slash at the end of the root must be gone afterwards, or the paths added to it would
    // begin with two.
    const std::map<std::string, std::string> entries{{"ModNexusApiRoot", "https://127.0.0.1:9/"}, {"ModNexusGameId", "77"}};
    const NexusClient client = make_nexus_client(mods::MapSettingsLookup(entries), {});
    EXPECT_EQ(client.api_root, "https://127.0.0.1:9");
    EXPECT_EQ(client.game_id, 77u);
    EXPECT_EQ(client.app_name, "Hollen-Mark");
    EXPECT_EQ(client.app_version, "0.5.0");
    // Each value is unusable for its own reason: the root is not https, and a minus sign is no
    // part of an unsigned number. Both must fall back to the defaults without an error.
    const std::map<std::string, std::string> bad{{"ModNexusApiRoot", "http://plain.example"}, {"ModNexusGameId", "-1"}};
    const NexusClient fallback = make_nexus_client(mods::MapSettingsLookup(bad), {});
    EXPECT_EQ(fallback.api_root, kDefaultApiRoot);
    EXPECT_EQ(fallback.game_id, kDefaultGameId);
}

TEST(DownloadLinkRequest, ALinksKeyAndExpiryAreEncoded) {
    const auto plain = download_link_request(test_client(), "secret", 12, 34, std::nullopt, std::nullopt);
    EXPECT_EQ(plain.url, "https://api.example/v1/games/tarrowin/mods/12/files/34/download_link.json");
    // Taking the last header also checks that the key comes after the common ones.
    EXPECT_EQ(plain.headers.back(), (std::pair<std::string, std::string>{"apikey", "secret"}));
    EXPECT_EQ(plain.method, "GET");
    EXPECT_EQ(plain.body, std::nullopt);
    // The key holds the characters that would break a query if sent bare: "&" would begin a
    // user_id parameter and "#" would cut off the expiry as a fragment. The expiry has the four
    // unreserved marks, which must come through unchanged.
    const auto linked =
        download_link_request(test_client(), "secret", 12, 34, std::string("a&user_id=9#x y"), std::string("17~.-_"));
    EXPECT_EQ(linked.url,
              "https://api.example/v1/games/tarrowin/mods/12/files/34/download_link.json"
              "?key=a%26user_id%3D9%23x%20y&expires=17~.-_");
}

TEST(ValidateApiKey, AccountFromAnObjectAndEmptyOtherwise) {
    EXPECT_EQ(validate_api_key(bytes_of(R"({"name": "ada", "is_premium": true, "key": "x"})")),
              (NexusAccount{"ada", true}));
    // Members of the wrong type count as missing: neither the number nor the text "yes" is
    // converted.
    EXPECT_EQ(validate_api_key(bytes_of(R"({"name": 5, "is_premium": "yes"})")), (NexusAccount{"", false}));
    EXPECT_EQ(validate_api_key(bytes_of("[1, 2]")), NexusAccount{});
    // Text that is not JSON is the one case that gives an error instead of an account.
    const auto broken = validate_api_key(bytes_of("{"));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(std::holds_alternative<e::Unexpected>(broken.error()));
}

TEST(GetDownloadLinks, TheUriTextsInOrder) {
    // The element without a "URI" and the one with a number are skipped; the others keep their
    // order.
    EXPECT_EQ(get_download_links(bytes_of(R"([{"name": "x"}, {"URI": "u1"}, {"URI": 5}, {"URI": "u2"}])")),
              (std::vector<std::string>{"u1", "u2"}));
    // An empty array, an object outside an array, and an array whose element is no object: all
    // valid JSON, yet without a link.
    for (const char* body : {"[]", R"({"URI": "u"})", "[[\"u\"]]"}) {
        EXPECT_EQ(get_download_links(bytes_of(body)),
                  std::unexpected(mods::ModSiteError(e::Unexpected{"no download links"})))
            << body;
    }
}

TEST(StatusError, MessageOrTheBodysStart) {
    // Longer than the 200 characters shown, so the cut is visible.
    const std::string long_body(300, 'x');
    // The cases follow the branches of status_error. A message that is not a text falls back to
    // the raw body; in the 502 case the stray byte and the unfinished character at the end each
    // become one replacement character (EF BF BD); a 403 means premium only with the flag set; and
    // an empty message stays empty.
    const struct {
        std::uint16_t code;
        std::string body;
        bool premium_on_403;
        mods::ModSiteError want;
    } cases[] = {
        {401, R"({"message": "Please provide a valid API Key"})", false,
         e::Status{401, "the API key is not valid (Please provide a valid API Key)"}},
        {401, "denied", false, e::Status{401, "the API key is not valid (denied)"}},
        {500, long_body, false, e::Status{500, std::string(200, 'x')}},
        {500, R"({"message": 5})", false, e::Status{500, R"({"message": 5})"}},
        {502, "bad \xFF gate\xE2\x82", false, e::Status{502, "bad \xEF\xBF\xBD gate\xEF\xBF\xBD"}},
        {403, R"({"message": "no"})", false, e::Status{403, "no"}},
        {403, R"({"message": "no"})", true, e::NeedsPremium{}},
        {404, R"({"message": ""})", true, e::Status{404, ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_error(c.code, bytes_of(c.body), c.premium_on_403), c.want) << c.code << " " << c.body;
    }
    // Characters, not bytes, are counted.
    std::string accents;
    // 250 letters of two bytes each. Cut at 200 characters this leaves 400 bytes; a limit in bytes
    // would leave 200.
    for (int i = 0; i < 250; ++i) accents += "\xC3\xA9";
    const auto shown = status_error(500, bytes_of(accents), false);
    EXPECT_EQ(std::get<e::Status>(shown).text.size(), 400u);
}

// Checks the nesting limit from both sides: far beyond it the reader must return an error that
// names the limit, and exactly at it the answer must still be read.
TEST(AnswerNesting, DeepAnswersAreRefusedBeforeAnyMemberIsRead) {
    // About 16.8 million opening brackets, never closed. The error asserted below is about depth,
    // so the limit must strike before the missing ends are noticed.
    const std::string deep(std::size_t{16} << 20, '[');
    const auto got = get_download_links(bytes_of(deep));
    ASSERT_FALSE(got);
    const auto* u = std::get_if<e::Unexpected>(&got.error());
    ASSERT_NE(u, nullptr);
    EXPECT_NE(u->text.find("deeper than 512"), std::string::npos) << u->text;
    // Nested exactly as deep as allowed. It must pass the parser and fail only later, for having
    // no links, which shows that the limit itself is still accepted.
    const std::string fits = std::string(kMaxAnswerDepth, '[') + std::string(kMaxAnswerDepth, ']');
    EXPECT_EQ(get_download_links(bytes_of(fits)),
              std::unexpected(mods::ModSiteError(e::Unexpected{"no download links"})));
}

}  // namespace
}  // namespace hm::nexus
