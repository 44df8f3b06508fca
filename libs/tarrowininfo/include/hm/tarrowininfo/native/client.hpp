// The community mod-list site's requests: GET only, the program's user agent
// on every one, each body capped as it arrives. They block the calling worker
// thread until the answer is whole and keep no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "hm/core/channel.hpp"
#include "hm/mods/site/records.hpp"
#include "hm/mods/site/transport.hpp"
#include "hm/tarrowininfo/pages/pages.hpp"

namespace hm::tarrowininfo {

// What a worker makes for its calls.
struct TarrowinInfoClient {
    std::string base;  // the site's https origin, without a trailing slash
    std::string host;  // named in the error texts
    std::string user_agent;
    mods::ModSiteTransport transport;
};

TarrowinInfoClient make_tarrowininfo_client(std::string base, mods::ModSiteTransport transport);

// A downloaded file: the name it is unpacked under, and its bytes.
struct SiteFile {
    std::string name;
    std::vector<std::byte> bytes;
};

// A text page (at most kMaxSiteTextBytes), which must be UTF-8.
[[nodiscard]] std::expected<std::string, TarrowinInfoError> fetch_site_text(const TarrowinInfoClient& client,
                                                                            const std::string& url);

// A small file such as a preview picture (at most kMaxSiteFileBytes).
[[nodiscard]] std::expected<std::vector<std::byte>, TarrowinInfoError> fetch_site_bytes(
    const TarrowinInfoClient& client, const std::string& url);

[[nodiscard]] std::expected<std::vector<TarrowinInfoMod>, TarrowinInfoError> fetch_mod_list_page(
    const TarrowinInfoClient& client, std::size_t order, std::string_view section, std::uint32_t start,
    std::uint32_t count);

[[nodiscard]] std::expected<std::vector<TarrowinInfoMod>, TarrowinInfoError> search_site_mods(
    const TarrowinInfoClient& client, std::string_view query);

// The download links of the mod's page; none is the error "no downloads on {page}".
[[nodiscard]] std::expected<std::vector<TarrowinInfoDownload>, TarrowinInfoError> find_mod_downloads(
    const TarrowinInfoClient& client, const TarrowinInfoMod& mod);

// A mod's file (at most the transport's download cap), with a Progress
// message through the channel after every piece; a pane that is gone does
// not stop it. The mod id names a bare package that the answer leaves unnamed.
[[nodiscard]] std::expected<SiteFile, TarrowinInfoError> download_site_file(
    const TarrowinInfoClient& client, const std::string& url, std::uint32_t mod_id,
    const core::Sender<mods::ModBrowseMessage>& progress);

}  // namespace hm::tarrowininfo
