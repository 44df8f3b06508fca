// The community site's requests over the mod sites' HTTPS client: the user
// agent on each, the site's body caps, statuses outside 200..299 as errors
// without their bodies, and every failure named with the site's host.
#include "hm/tarrowininfo/native/client.hpp"

#include <fmt/format.h>

#include "hm/mods/site/utf8.hpp"
#include "hm/mods/web/http.hpp"

namespace hm::tarrowininfo {
namespace {

namespace e = tarrowininfo_error;

// Failures of the calls below carry `client.host`, which `display_text` puts into its sentence.
// Errors from the page readers get their host from `client.base` through the same `site_host`, so
// both kinds name the site alike.
TarrowinInfoError client_error(const TarrowinInfoClient& client, TarrowinInfoErrorKind kind) {
    return TarrowinInfoError{client.host, std::move(kind)};
}

// Shared by `fetch_site_text`, `fetch_site_bytes` and `download_site_file`, which differ in the
// cap they pass and in what they do with the body. A caller that gets a value can rely on a status
// of 200 to 299; an empty `progress` means no reporting.
std::expected<mods::HttpAnswer, TarrowinInfoError> request(const TarrowinInfoClient& client, const std::string& url,
                                                           std::uint64_t cap, const mods::HttpProgress& progress = {}) {
    mods::HttpRequest get;
    get.url = url;
    get.headers.emplace_back("User-Agent", client.user_agent);
    get.max_body = cap;
    get.read_failed_body = false;
    auto answer = mods::http_send(get, client.transport, progress);
    // No status exists at this point, so the transport's own text is all there is to tell the
    // user.
    if (!answer) return std::unexpected(client_error(client, e::CouldNotReach{std::move(answer.error().text)}));
    if (answer->status < 200 || answer->status > 299) {
        return std::unexpected(client_error(client, e::Status{answer->status}));
    }
    // The answer moves out of one `expected` type into another with a different error type;
    // without the move the whole body would be copied.
    return std::move(*answer);
}

// Where the bytes stop being UTF-8, in the words of a strict decoder.
std::optional<std::string> utf8_fault(std::string_view text) {
    // `at` is a byte index and grows by the length of each valid sequence, so the index in the
    // message counts bytes, not characters.
    for (std::size_t at = 0; at < text.size();) {
        const mods::Utf8Step step = mods::utf8_step(text, at);
        // Tested before `valid`, so a sequence cut off by the end of the text is reported as
        // incomplete rather than as invalid.
        if (step.incomplete) return fmt::format("incomplete utf-8 byte sequence from index {}", at);
        if (!step.valid) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", step.length, at);
        at += step.length;
    }
    return std::nullopt;
}

}  // namespace

TarrowinInfoClient make_tarrowininfo_client(std::string base, mods::ModSiteTransport transport) {
    // The host must be taken before `base` is moved into the client on the next line.
    std::string host = site_host(base);
    return TarrowinInfoClient{std::move(base), std::move(host), mods::mod_site_user_agent(), std::move(transport)};
}

std::expected<std::string, TarrowinInfoError> fetch_site_text(const TarrowinInfoClient& client,
                                                              const std::string& url) {
    auto answer = request(client, url, kMaxSiteTextBytes);
    if (!answer) return std::unexpected(std::move(answer.error()));
    // A byte vector cannot hand its buffer to a string, so the body is copied once here.
    std::string text(reinterpret_cast<const char*>(answer->body.data()), answer->body.size());
    // The check runs before any reader sees the text. A body that arrived whole but is not UTF-8
    // counts as an answer of the wrong shape, not as a failed connection.
    if (auto fault = utf8_fault(text)) return std::unexpected(client_error(client, e::Unexpected{std::move(*fault)}));
    return text;
}

// The body goes back as it came: beyond the status and the cap, the caller has to judge what the
// bytes are.
std::expected<std::vector<std::byte>, TarrowinInfoError> fetch_site_bytes(const TarrowinInfoClient& client,
                                                                          const std::string& url) {
    auto answer = request(client, url, kMaxSiteFileBytes);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return std::move(answer->body);
}

std::expected<std::vector<TarrowinInfoMod>, TarrowinInfoError> fetch_mod_list_page(const TarrowinInfoClient& client,
                                                                                   std::size_t order,
                                                                                   std::string_view section,
                                                                                   std::uint32_t start,
                                                                                   std::uint32_t count) {
    // An `order` past the last key is clamped by `list_order_key`, so it asks for "recent" instead
    // of failing.
    auto body = fetch_site_text(client, mod_list_url(client.base, order, section, start, count));
    if (!body) return std::unexpected(std::move(body.error()));
    // Elements that are no usable record are left out, so a page may hold fewer mods than `count`
    // without being the last one.
    return parse_mod_list_json(*body, client.base);
}

std::expected<std::vector<TarrowinInfoMod>, TarrowinInfoError> search_site_mods(const TarrowinInfoClient& client,
                                                                                std::string_view query) {
    auto page = fetch_site_text(client, search_url(client.base, query));
    if (!page) return std::unexpected(std::move(page.error()));
    // A page without the list marker gives an empty vector, so finding nothing is a success here,
    // not an error.
    return parse_search_page(*page, client.base);
}

std::expected<std::vector<TarrowinInfoDownload>, TarrowinInfoError> find_mod_downloads(
    const TarrowinInfoClient& client, const TarrowinInfoMod& mod) {
    const std::string address = mod_page_url(client.base, mod.url);
    auto page = fetch_site_text(client, address);
    if (!page) return std::unexpected(std::move(page.error()));
    // Links are matched by `mod.mod_id`, while the page is addressed by `mod.url`; both must
    // belong to the same mod or no link is found.
    auto links = parse_download_links(*page, client.base, mod.mod_id);
    if (links.empty()) {
        // `Message` is displayed without the host, which the address in the text already shows.
        return std::unexpected(client_error(client, e::Message{fmt::format("no downloads on {}", address)}));
    }
    return links;
}

std::expected<SiteFile, TarrowinInfoError> download_site_file(const TarrowinInfoClient& client,
                                                              const std::string& url, std::uint32_t mod_id,
                                                              const core::Sender<mods::ModBrowseMessage>& progress) {
    auto answer = request(client, url, mods::kMaxDownloadBytes, mods::progress_to(progress));
    if (!answer) return std::unexpected(std::move(answer.error()));
    std::optional<std::string> disposition;
    // Without the header `disposition` stays empty, and the name is then chosen from the address
    // or the bytes.
    if (const auto value = mods::find_header(answer->headers, "content-disposition")) {
        disposition = content_disposition_file_name(*value);
    }
    // The name must be worked out before the body is moved into the result, because
    // `download_file_name` looks at the bytes.
    std::string name = download_file_name(url, disposition, mod_id, answer->body);
    return SiteFile{std::move(name), std::move(answer->body)};
}

}  // namespace hm::tarrowininfo
