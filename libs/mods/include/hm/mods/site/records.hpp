// The records that pass between a mod browser pane, the worker threads that
// serve it and the two site clients, and the program's identity towards the
// sites. A pane and its workers share nothing but a channel of messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hm/core/channel.hpp"
#include "hm/mods/packages/mod_package.hpp"
#include "hm/mods/site/transport.hpp"

namespace hm::mods {

// The site a pane browses; the values are the panes' own numbers.
enum class ModSite : std::uint8_t { Nexus = 0, TarrowinInfo = 1 };

// Sort codes of a search, as the panes send them.
inline constexpr std::uint8_t kSortMostDownloaded = 0;
inline constexpr std::uint8_t kSortRecentlyUpdated = 2;

// Results come 50 to a page.
inline constexpr std::uint32_t kModSitePageSize = 50;

// A parsed "Mod Manager Download" link of the mod-hosting service.
struct NxmLink {
    std::string game;  // lower case
    std::uint32_t mod_id = 0;
    std::uint32_t file_id = 0;
    std::string key;      // as the link carries it
    std::string expires;  // as the link carries it; never read as a number
    std::optional<std::string> user_id;
    bool operator==(const NxmLink&) const = default;
};

namespace mod_site_request {
// Check the API key (mod-hosting service only).
struct ValidateKey {
    bool operator==(const ValidateKey&) const = default;
};
// One page of mods.
struct Search {
    std::string text;
    std::uint32_t page = 0;  // from 0
    std::uint8_t sort = kSortMostDownloaded;
    bool operator==(const Search&) const = default;
};
// The current records of the installed mods.
struct Refresh {
    std::vector<std::uint32_t> ids;  // ascending, without repeats
    bool operator==(const Refresh&) const = default;
};
// Download one mod and install its packages.
struct Install {
    std::optional<NxmLink> link;
    std::uint32_t mod_id = 0;
    bool operator==(const Install&) const = default;
};
// Fetch and decode one result's picture.
struct Preview {
    std::string url;
    std::uint32_t mod_id = 0;
    bool operator==(const Preview&) const = default;
};
}  // namespace mod_site_request

using ModSiteRequest = std::variant<mod_site_request::ValidateKey, mod_site_request::Search, mod_site_request::Refresh,
                                    mod_site_request::Install, mod_site_request::Preview>;

// One mod as a site reports it.
struct ModSearchResult {
    std::string title;
    std::string author;
    std::string summary;
    std::string version;
    std::string updated;
    std::optional<std::string> preview_url;
    std::uint64_t downloads = 0;
    std::uint64_t endorsements = 0;
    std::uint32_t mod_id = 0;
    bool operator==(const ModSearchResult&) const = default;
};

namespace mod_browse_message {
struct SignedIn {
    std::string name;
    bool premium = false;
};
struct Results {
    std::vector<ModSearchResult> rows;
    std::uint32_t total = 0;  // the number of matches
    std::uint64_t request = 0;  // the pane's number of the request answered
};
// One chunk of a download arrived.
struct Progress {
    std::optional<std::uint64_t> total;  // the download's length when the answer states it
    std::uint64_t received = 0;
    bool operator==(const Progress&) const = default;
};
struct Installed {
    std::vector<ModFile> packages;  // name without ".pkm", and the installed file
    std::uint32_t mod_id = 0;
};
struct NeedsPremium {
    std::uint32_t mod_id = 0;
};
struct Preview {
    std::vector<std::uint8_t> pixels;  // RGBA, top row first
    std::uint32_t mod_id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// An empty text means there is nothing to show.
struct Error {
    std::string text;
    std::uint64_t request = 0;  // the pane's number of the request that failed
};
}  // namespace mod_browse_message

using ModBrowseMessage =
    std::variant<mod_browse_message::SignedIn, mod_browse_message::Results, mod_browse_message::Progress,
                 mod_browse_message::Installed, mod_browse_message::NeedsPremium, mod_browse_message::Preview,
                 mod_browse_message::Error>;

// The worker part of one browser pane.
struct ModBrowserWorker {
    core::Sender<ModBrowseMessage> sender;
    core::Receiver<ModBrowseMessage> receiver;
    std::string api_key;                             // empty when there is none
    std::optional<std::filesystem::path> data_folder;  // where installs write; none: nothing is written
    ModSite site = ModSite::Nexus;
    ModSiteTransport transport;
};

// A worker with a new unbounded channel.
ModBrowserWorker make_mod_browser_worker(ModSite site, std::string api_key,
                                         std::optional<std::filesystem::path> data_folder,
                                         ModSiteTransport transport = {});

// What one worker thread owns.
struct ModSiteJob {
    core::Sender<ModBrowseMessage> sender;  // a clone of the pane's
    std::string api_key;
    std::optional<std::filesystem::path> data_folder;
    ModSiteRequest request;
    ModSite site = ModSite::Nexus;
    ModSiteTransport transport;
    // The pane numbers its requests, so that an answer says which one it ends.
    std::uint64_t request_number = 0;
};

// The job of one request: a clone of the worker's sending end and copies of the rest.
ModSiteJob mod_site_job(const ModBrowserWorker& worker, ModSiteRequest request);

// The address of the project's page, named in the user agent.
inline constexpr std::string_view kProjectPage = "https://hollen-mark.invalid/";

// "Hollen-Mark/0.5.0 (+<project page>)": the user agent towards the community
// site. Requests to the mod-hosting service carry none of the program's own.
std::string mod_site_user_agent();

}  // namespace hm::mods
