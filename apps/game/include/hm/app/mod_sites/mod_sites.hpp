// The mod browser never waits on a mod site: each request of a pane runs on a
// worker thread of its own, calls the site's client and sends one answer back
// through the pane's channel (downloads send their progress before it). A
// pane runs at most kMaxModSiteWorkers threads; further requests wait in its
// queue until one ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/mods/packages/mod_list.hpp"
#include "hm/mods/packages/settings.hpp"
#include "hm/mods/site/records.hpp"
#include "hm/nexus/api/api.hpp"
#include "hm/tarrowininfo/native/client.hpp"

namespace hm::app {

struct Settings;

inline constexpr std::string_view kModSitesLog = "hollenmark::platform::nexus";
inline constexpr std::size_t kMaxModSiteWorkers = 8;

// Where a pane's workers go: both sites' clients as the settings name them.
struct ModSiteClients {
    nexus::NexusClient nexus;
    tarrowininfo::TarrowinInfoClient tarrowininfo;
};
ModSiteClients mod_site_clients(const mods::SettingsLookup& settings);

// Runs the body on a new detached thread; the system's text when it cannot.
using ThreadStarter = std::function<std::expected<void, std::string>(std::function<void()> body)>;
std::expected<void, std::string> start_detached_thread(std::function<void()> body);

// The worker side of one browser pane.
struct ModBrowserJobs {
    mods::ModBrowserWorker worker;
    ModSiteClients clients;
    std::deque<mods::ModSiteJob> waiting;
    // Threads of this pane still running; each thread lowers it as it ends,
    // also after the pane is gone.
    std::shared_ptr<std::atomic<std::size_t>> running = std::make_shared<std::atomic<std::size_t>>(0);
    std::uint64_t last_request = 0;
    ThreadStarter start_thread = start_detached_thread;
};

// A pane's worker state: a new unbounded channel, the key, the data folder,
// the site, and the clients.
ModBrowserJobs new_browser_job_state(mods::ModSite site, std::string api_key,
                                     std::optional<std::filesystem::path> data_folder, ModSiteClients clients);

// Queues the request under the pane's next number and starts what may run.
// ValidateKey is dropped (0) unless the site is the mod-hosting service and
// the key is not empty. A thread that cannot start answers with an Error.
std::uint64_t spawn_mod_browser_worker(ModBrowserJobs& jobs, mods::ModSiteRequest request);

// Starts waiting requests while fewer than kMaxModSiteWorkers run; the pane
// calls it every frame.
void start_waiting_mod_site_jobs(ModBrowserJobs& jobs);

// Pictures asked for rows that a newer page replaced are not fetched.
void drop_waiting_previews(ModBrowserJobs& jobs);

// The body of a worker thread: the request to its site, the answer (with the
// job's number) through the job's sending end; dropped when the pane is gone.
void run_mod_site_request(const ModSiteClients& clients, mods::ModSiteJob job);

// One request to the mod-hosting service. Never given a Preview.
mods::ModBrowseMessage nexus_request(const nexus::NexusClient& client, const mods::ModSiteJob& job);
// One request to the community site.
mods::ModBrowseMessage tarrowininfo_request(const tarrowininfo::TarrowinInfoClient& client,
                                            const mods::ModSiteJob& job);
// A result's picture decoded to RGBA; every failure is an Error without text.
mods::ModBrowseMessage fetch_mod_preview(const ModSiteClients& clients, const mods::ModSiteJob& job,
                                         std::uint32_t mod_id, const std::string& url);

// A download's file name from its address: before the first "?", after the
// last "/", each "%20" a blank.
std::string download_file_name(std::string_view url);

// The community list's total: one more page is promised while pages come back full.
std::uint32_t list_page_total(std::uint32_t page, std::size_t rows);

// Opens an https address in the user's browser (the program, "xdg-open" by
// default, with the address as its one argument, not waited for). Anything
// else is refused with a warning; false when nothing was started.
bool open_in_browser(std::string_view url, const char* program = "xdg-open");

// The installed-mod keys of one site: for every package of the list in order,
// the id stored under prefix + name when above 0. None without a list.
std::vector<std::uint32_t> collect_site_mod_ids(const Settings& settings, std::string_view prefix,
                                                const mods::ModList* list);

}  // namespace hm::app
