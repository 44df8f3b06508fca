// The mod-hosting service's requests: who asks, the request record and the
// one routine that sends every request, the mapping of a refused answer to an
// error, and the REST side (the API-key check and the download links).
//
// The API key is a secret: it goes only into the "apikey" header of the two
// requests that need it, is never logged nor put into an error text, and a
// request carrying it follows no redirect (libcurl would resend the header to
// wherever the redirect points).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/mods/packages/settings.hpp"
#include "hm/mods/site/error.hpp"
#include "hm/mods/site/transport.hpp"

namespace hm::nexus {

// The game's domain on the service: REST paths, the search filter, nxm links.
inline constexpr std::string_view kGameDomain = "tarrowin";

// The service's API root and the game's numeric id there, as settings
// (section "Mod", keys "NexusApiRoot" and "NexusGameId"; map keys here). The
// release values are the owner's to set; until then the defaults name no
// reachable host.
inline constexpr std::string_view kApiRootKey = "ModNexusApiRoot";
inline constexpr std::string_view kGameIdKey = "ModNexusGameId";
inline constexpr std::string_view kDefaultApiRoot = "https://api.mod-host.invalid";
inline constexpr std::uint32_t kDefaultGameId = 0;

// Who is asking, where, and how the agents reach the network.
struct NexusClient {
    std::string app_name;     // "Hollen-Mark"
    std::string app_version;  // "0.5.0"
    std::string api_root;     // https origin, without a trailing slash
    std::uint32_t game_id = kDefaultGameId;
    mods::ModSiteTransport transport;
};

// The client of the settings: the API root an https address (trailing
// slashes dropped; anything else keeps the default), the game id a decimal
// 32-bit number.
NexusClient make_nexus_client(const mods::SettingsLookup& settings, mods::ModSiteTransport transport);

using NexusHeaders = std::vector<std::pair<std::string, std::string>>;

// One request to the service.
struct NexusRequest {
    std::string url;
    NexusHeaders headers;  // sent in this order
    std::optional<std::string> body;
    std::string method = "GET";
    bool operator==(const NexusRequest&) const = default;
};

// The answer of the API-key check.
struct NexusAccount {
    std::string name;
    bool premium = false;
    bool operator==(const NexusAccount&) const = default;
};

// "Application-Name", "Application-Version", "Accept" and, when a key is
// given (even an empty one), "apikey".
NexusHeaders api_request_headers(const NexusClient& client, const std::optional<std::string>& api_key);

// The REST base: the API root followed by "/v1".
std::string rest_base(const NexusClient& client);

NexusRequest validate_api_key_request(const NexusClient& client, const std::string& api_key);

// A 2xx answer of the key check: its "name" and "is_premium" when an object.
[[nodiscard]] std::expected<NexusAccount, mods::ModSiteError> validate_api_key(std::span<const std::byte> body);

// The download link of one file; an nxm link's key and expiry go into the
// query percent-encoded, so a pasted link cannot add parameters or cut the address.
NexusRequest download_link_request(const NexusClient& client, const std::string& api_key, std::uint32_t mod_id,
                                   std::uint32_t file_id, const std::optional<std::string>& link_key,
                                   const std::optional<std::string>& link_expires);

// The "URI" texts of a 2xx download-link answer, in order; none is an error.
[[nodiscard]] std::expected<std::vector<std::string>, mods::ModSiteError> get_download_links(
    std::span<const std::byte> body);

// Answers larger than this are not read.
inline constexpr std::uint64_t kMaxApiAnswerBytes = std::uint64_t{16} << 20;
// Arrays and objects in an answer nest at most this deep.
inline constexpr std::size_t kMaxAnswerDepth = 512;

// Sends the request on a new agent and gives the body of a 2xx answer. A
// request with an "apikey" header follows no redirect: a 3xx is refused like
// any other status.
[[nodiscard]] std::expected<std::vector<std::byte>, mods::ModSiteError> send_api_request(
    const NexusRequest& request, bool premium_on_403, const mods::ModSiteTransport& transport);

// The error of an answer outside 200..299: NeedsPremium for a 403 when asked,
// else Status with the answer's "message" or the start of its body.
mods::ModSiteError status_error(std::uint16_t code, std::span<const std::byte> body, bool premium_on_403);

// A body as text.
std::string_view body_text(std::span<const std::byte> body);

}  // namespace hm::nexus
