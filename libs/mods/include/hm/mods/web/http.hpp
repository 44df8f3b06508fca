// The blocking HTTPS client of the mod sites, over libcurl: a new agent for
// every call, one overall time limit, answers of every status returned as
// answers, https only (redirects included), and a cap on every body checked
// as the bytes arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/mods/site/error.hpp"
#include "hm/mods/site/records.hpp"
#include "hm/mods/site/transport.hpp"

namespace hm::mods {

// The largest body of a download: a package at the unpacking's cap, plus one read.
inline constexpr std::uint64_t kMaxDownloadBytes = kMaxModPackageBytes + 65'536;
// The largest body of any other answer (site answers, pictures).
inline constexpr std::uint64_t kMaxFetchBytes = std::uint64_t{16} << 20;
// Redirects followed by a call, at most.
inline constexpr long kMaxRedirects = 10;
// The body buffer's first room when the answer states its length.
inline constexpr std::uint64_t kMaxBodyReserve = std::uint64_t{256} << 20;
// Header bytes of one answer kept, at most; a longer header block fails the call.
inline constexpr std::size_t kMaxAnswerHeaderBytes = 256 * 1024;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Told after every non-empty chunk of the body: the stated length (when the
// answer has a usable "content-length") and the bytes so far.
using HttpProgress = std::function<void(std::optional<std::uint64_t> total, std::uint64_t received)>;

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    HttpHeaders headers;              // sent in this order, after the client's own
    std::optional<std::string> body;  // POST only; none sends an empty body
    std::uint64_t max_body = kMaxFetchBytes;
    long max_redirects = kMaxRedirects;  // 0: a 3xx answer is returned as it is
    // False: the body of an answer outside 200..299 is not read (the answer
    // comes back with its status and an empty body, and no progress).
    bool read_failed_body = true;
};

struct HttpAnswer {
    std::uint16_t status = 0;
    HttpHeaders headers;  // the final answer's, as sent (names as written)
    std::optional<std::uint64_t> total;  // the usable "content-length"
    std::vector<std::byte> body;
};

// A call that got no answer, or whose body could not be read whole: the
// client's description.
struct HttpFailure {
    std::string text;
    bool operator==(const HttpFailure&) const = default;
};

[[nodiscard]] std::expected<HttpAnswer, HttpFailure> http_send(const HttpRequest& request,
                                                               const ModSiteTransport& transport,
                                                               const HttpProgress& progress = {});

// The length an answer states: the value (white space around it dropped) must
// hold only visible ASCII and tabs, and be decimal digits after one optional
// "+", within 64 bits. Anything else is no length.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// The first header of that name (ASCII case ignored).
std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name);

// A mod's file for an install, with a Progress message through the job's
// channel for every chunk; a pane that is gone does not stop it. No headers of
// the program's own.
[[nodiscard]] std::expected<std::vector<std::byte>, ModSiteError> http_download(const std::string& url,
                                                                                const ModSiteJob& job);

// The same without progress, capped at kMaxFetchBytes: pictures of results.
[[nodiscard]] std::expected<std::vector<std::byte>, ModSiteError> http_fetch(const std::string& url,
                                                                             const ModSiteTransport& transport);

// A progress callback that sends Progress through the job's channel (or
// through that sending end); a refused send is ignored.
HttpProgress progress_to(const ModSiteJob& job);
HttpProgress progress_to(const core::Sender<ModBrowseMessage>& sender);

}  // namespace hm::mods
