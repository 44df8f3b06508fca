// The mod-hosting service's REST side and the sending of every request. The
// key rides only in its header, redirects never carry it away, and the only
// log line names the request's path and status, never its query or headers.
#include "hm/nexus/api/api.hpp"

#include <fmt/format.h>

#include <charconv>

#include "hm/core/log.hpp"
#include "hm/core/text.hpp"
#include "hm/core/version.hpp"
#include "hm/mods/json/bounded_json.hpp"
#include "hm/mods/site/origin.hpp"
#include "hm/mods/site/utf8.hpp"
#include "hm/mods/web/http.hpp"

namespace hm::nexus {
namespace {

namespace e = mods::mod_site_error;

// The target under which send_api_request writes its log lines; the service test captures the log
// by this same name.
constexpr std::string_view kLogTarget = "hollenmark::platform::nexus";
// Must stay lower case: carries_key lowers each header name and compares it with this text, so a
// capital letter here would never match and keyed requests would follow redirects again.
constexpr std::string_view kKeyHeader = "apikey";
// Characters of a refused answer's body shown, at most.
constexpr std::size_t kShownBodyChars = 200;
// Stands as the reason in the Status error when a keyed request is answered with a 3xx; the
// service test compares the displayed sentence in full.
constexpr std::string_view kRedirectNotFollowed = "a redirect, which a request that carries the API key does not follow";

// The ranges are spelled out so that the result does not depend on a locale. The byte is unsigned,
// so those of 0x80 and above fall outside every range and get encoded.
bool is_unreserved(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
           b == '_' || b == '~';
}

// Percent-encoding of every byte but the unreserved ones.
std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A plain char may be signed; without this cast a byte such as 0xC3 would be negative and
        // its shift would index before the start of kHex.
        const auto b = static_cast<unsigned char>(c);
        if (is_unreserved(b)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // High half first, then low: "&" is 0x26, so 0x26 >> 4 is 2 and 0x26 & 15 is 6, which
            // gives "%26".
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

// Tells send_api_request whether redirects must be switched off. It looks at the header's name
// only, so an empty key counts as a key too.
bool carries_key(const NexusRequest& request) {
    for (const auto& [name, value] : request.headers) {
        if (core::ascii_lower(name) == kKeyHeader) return true;
    }
    return false;
}

// The address without its query or fragment: what a log line may show.
std::string_view loggable_address(std::string_view url) { return url.substr(0, url.find_first_of("?#")); }

// The game id from the settings, or kDefaultGameId unless the whole value is a decimal number that
// fits 32 bits: "77" gives 77, while "-1", "+77" and an empty text give the default.
std::uint32_t game_id_of(const mods::SettingsLookup& settings) {
    const auto value = settings.find(kGameIdKey);
    if (!value) return kDefaultGameId;
    std::uint32_t id = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), id);
    // Both checks are needed: from_chars reads "77x" as 77 without an error and merely stops at
    // the "x", which only the end pointer shows.
    return ec == std::errc() && end == value->data() + value->size() ? id : kDefaultGameId;
}

}  // namespace

// Settings are read once, here, so a changed root or game id takes effect only in a newly made
// client. A root with a trailing slash comes back without it, and one that is not https is
// replaced by the default, as the API test checks.
NexusClient make_nexus_client(const mods::SettingsLookup& settings, mods::ModSiteTransport transport) {
    return NexusClient{std::string(core::kDisplayName), std::string(core::kVersion),
                       mods::https_origin_setting(settings, kApiRootKey, kDefaultApiRoot), game_id_of(settings),
                       std::move(transport)};
}

// The common headers of REST and GraphQL requests, in a fixed order that the tests compare. The
// key goes last and depends on the optional being set, not on its text: an empty key still adds an
// empty header, nullopt adds none.
NexusHeaders api_request_headers(const NexusClient& client, const std::optional<std::string>& api_key) {
    NexusHeaders out = {{"Application-Name", client.app_name},
                        {"Application-Version", client.app_version},
                        {"Accept", "application/json"}};
    if (api_key) out.emplace_back(kKeyHeader, *api_key);
    return out;
}

// The root has no trailing slash of its own, so the parts join with exactly one.
std::string rest_base(const NexusClient& client) { return client.api_root + "/v1"; }

// The key is passed on even when it is empty, so the service, not this code, decides whether it is
// valid. The answer goes to validate_api_key.
NexusRequest validate_api_key_request(const NexusClient& client, const std::string& api_key) {
    return NexusRequest{rest_base(client) + "/users/validate.json", api_request_headers(client, api_key),
                        std::nullopt, "GET"};
}

// A view into the same bytes, not a copy: the body must outlive it and whatever is still reading
// from it.
std::string_view body_text(std::span<const std::byte> body) {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
}

// Only a body that cannot be read as JSON is an error. A missing or mistyped member keeps its
// default, so a returned account may have an empty name and premium false.
std::expected<NexusAccount, mods::ModSiteError> validate_api_key(std::span<const std::byte> body) {
    auto value = mods::read_json(body_text(body), kMaxAnswerDepth);
    if (!value) return std::unexpected(e::Unexpected{std::move(value.error())});
    NexusAccount account;
    // Valid JSON of another kind, such as "[1, 2]", gives the default account.
    if (!value->is_object()) return account;
    if (const auto name = value->find("name"); name != value->end() && name->is_string()) {
        account.name = name->get<std::string>();
    }
    if (const auto premium = value->find("is_premium"); premium != value->end() && premium->is_boolean()) {
        account.premium = premium->get<bool>();
    }
    return account;
}

// Builds the request for a file's download addresses, to be read by get_download_links. The key
// and expiry of a pasted link go into the query, separate from the account's API key, which stays
// in the header.
NexusRequest download_link_request(const NexusClient& client, const std::string& api_key, std::uint32_t mod_id,
                                   std::uint32_t file_id, const std::optional<std::string>& link_key,
                                   const std::optional<std::string>& link_expires) {
    std::string url = fmt::format("{}/games/{}/mods/{}/files/{}/download_link.json", rest_base(client), kGameDomain,
                                  mod_id, file_id);
    // The two belong together: when just one of them is given, it is left out and the address has
    // no query.
    if (link_key && link_expires) {
        // Encoding keeps each value in one piece: a key "a&b" is sent as "key=a%26b", where a bare
        // "&" would begin another parameter.
        url += fmt::format("?key={}&expires={}", percent_encode(*link_key), percent_encode(*link_expires));
    }
    return NexusRequest{std::move(url), api_request_headers(client, api_key), std::nullopt, "GET"};
}

// Collects the "URI" texts in answer order and skips elements that lack one. On success the list
// has at least one entry, so a caller may take the first without checking.
std::expected<std::vector<std::string>, mods::ModSiteError> get_download_links(std::span<const std::byte> body) {
    auto value = mods::read_json(body_text(body), kMaxAnswerDepth);
    if (!value) return std::unexpected(e::Unexpected{std::move(value.error())});
    std::vector<std::string> out;
    if (value->is_array()) {
        for (const mods::SiteJson& element : *value) {
            if (!element.is_object()) continue;
            const auto uri = element.find("URI");
            if (uri != element.end() && uri->is_string()) out.push_back(uri->get<std::string>());
        }
    }
    // An empty array, a body that is not an array and an array without a usable element all end
    // here with the same error.
    if (out.empty()) return std::unexpected(e::Unexpected{"no download links"});
    return out;
}

// Sends one request and sorts the outcome: no answer gives CouldNotReach, a 2xx gives the raw body
// for one of the readers, and other statuses become an error. The premium_on_403 flag is for calls
// where a 403 means that the account lacks premium.
std::expected<std::vector<std::byte>, mods::ModSiteError> send_api_request(const NexusRequest& request,
                                                                           bool premium_on_403,
                                                                           const mods::ModSiteTransport& transport) {
    mods::HttpRequest http;
    http.method = request.method;
    http.url = request.url;
    http.headers = request.headers;
    http.body = request.body;
    http.max_body = kMaxApiAnswerBytes;
    // With no redirects allowed, a 3xx comes back as the answer itself and the key header is not
    // sent on to the new address. Requests without a key keep the default of HttpRequest.
    if (carries_key(request)) http.max_redirects = 0;
    auto answer = mods::http_send(http, transport);
    const auto log = core::logger(kLogTarget);
    if (!answer) {
        // The address is cut at "?" because a download-link query holds the key of the pasted
        // link.
        log->debug("{} {} failed", request.method, loggable_address(request.url));
        return std::unexpected(e::CouldNotReach{std::move(answer.error().text)});
    }
    log->debug("{} {} answered {}", request.method, loggable_address(request.url), answer->status);
    if (answer->status >= 200 && answer->status <= 299) return std::move(answer->body);
    // A redirect's body is no reason: what failed is that it was not followed.
    if (http.max_redirects == 0 && answer->status >= 300 && answer->status <= 399) {
        return std::unexpected(e::Status{answer->status, std::string(kRedirectNotFollowed)});
    }
    // Besides 4xx and 5xx this also takes a 3xx that comes back for a request without the key.
    return std::unexpected(status_error(answer->status, answer->body, premium_on_403));
}

// Turns a refused answer into an error whose text is the "message" of a JSON object, or else the
// start of the raw body. A 403 with the flag set returns first, so the body is not read and its
// message is dropped.
mods::ModSiteError status_error(std::uint16_t code, std::span<const std::byte> body, bool premium_on_403) {
    if (premium_on_403 && code == 403) return e::NeedsPremium{};
    std::string text;
    bool from_message = false;
    if (auto value = mods::read_json(body_text(body), kMaxAnswerDepth); value && value->is_object()) {
        if (const auto message = value->find("message"); message != value->end() && message->is_string()) {
            text = message->get<std::string>();
            // A flag rather than a test for empty text: {"message": ""} is a message and gives an
            // empty reason, not the raw JSON.
            from_message = true;
        }
    }
    // The limit counts characters, so 200 two-byte letters make 400 bytes. Bytes that are not
    // valid UTF-8 are shown as the replacement character.
    if (!from_message) text = mods::lossy_utf8_prefix(body_text(body), kShownBodyChars);
    if (code == 401) return e::Status{code, fmt::format("the API key is not valid ({})", text)};
    return e::Status{code, std::move(text)};
}

}  // namespace hm::nexus
