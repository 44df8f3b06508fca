// The mod browser's workers: the queue of a pane's requests, the threads that
// run them, the two sites' requests, pictures, and the browser opening.
#include "hm/app/mod_sites/mod_sites.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "hm/app/settings/settings.hpp"
#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/mods/install/install.hpp"
#include "hm/mods/preview/preview.hpp"
#include "hm/mods/web/http.hpp"
#include "hm/nexus/graphql/queries.hpp"
#include "hm/tarrowininfo/pages/pages.hpp"

// Runs a browser pane's requests on threads of their own. An accepted request becomes a numbered
// job in a queue, and start_waiting_mod_site_jobs gives jobs to detached threads up to a limit.
// Each worker has the site's handler turn the outcome, good or bad, into a message and sends it
// through the job's sender. A finished worker lowers the shared count but starts nothing, so
// start_waiting_mod_site_jobs must be called again to move the rest of the queue. Opening web
// pages and collecting mod ids stand apart from the queue.
extern char** environ;

namespace hm::app {

namespace {

namespace msg = mods::mod_browse_message;
namespace req = mods::mod_site_request;
namespace site_error = mods::mod_site_error;

// The text is passed as an argument, not as the format, so braces in an address or an error are
// printed as they are.
void site_warn(std::string_view text) {
    HM_LOG(HM_LOGGER(kModSitesLog), warn, "{}", text);
}

msg::Error site_error_answer(const mods::ModSiteError& error) { return msg::Error{mods::display_text(error)}; }

// Steps 5 to 7 of either site's install: the packages of the download,
// unpacked straight into the data folder and moved into place all or nothing,
// as the mod list's files.
mods::ModBrowseMessage install_download(const mods::ModSiteJob& job, std::uint32_t mod_id,
                                        std::string_view file_name, std::span<const std::byte> bytes) {
    // The folder was checked before the download; it is the data folder of the pane.
    auto installed = mods::install_download(*job.data_folder, file_name, bytes);
    if (!installed) return site_error_answer(installed.error());
    return msg::Installed{std::move(*installed), mod_id};
}

// Nothing is fetched for an install that has nowhere to go.
std::optional<msg::Error> no_install_folder(const mods::ModSiteJob& job) {
    if (job.data_folder) return std::nullopt;
    return msg::Error{"no mods folder to install into"};
}

// Finds the file in one of two ways, then follows a common path. A given link brings the file id
// with its key and expiry; otherwise the mod's files are listed and one is chosen, and key and
// expiry stay empty. Each step that fails returns its own message, so nothing reaches the data
// folder before the whole download has arrived.
mods::ModBrowseMessage nexus_install(const nexus::NexusClient& client, const mods::ModSiteJob& job,
                                     const req::Install& install) {
    if (auto error = no_install_folder(job)) return *error;
    std::uint32_t file_id = 0;
    std::optional<std::string> link_key, link_expires;
    if (install.link) {
        file_id = install.link->file_id;
        link_key = install.link->key;
        link_expires = install.link->expires;
    } else {
        auto answer = nexus::send_api_request(nexus::list_mod_files(client, install.mod_id), false, client.transport);
        if (!answer) return site_error_answer(answer.error());
        auto files = nexus::read_files_answer(*answer);
        if (!files) return site_error_answer(files.error());
        const std::optional<nexus::NexusModFile> chosen = nexus::choose_install_file(*files);
        if (!chosen) return site_error_answer(site_error::NoPackage{});
        file_id = chosen->file_id;
    }
    auto link_answer = nexus::send_api_request(
        nexus::download_link_request(client, job.api_key, install.mod_id, file_id, link_key, link_expires), true,
        client.transport);
    if (!link_answer) {
        // Kept apart from the other errors: it has its own message, which carries the mod's id
        // instead of an error text.
        if (std::holds_alternative<site_error::NeedsPremium>(link_answer.error()))
            return msg::NeedsPremium{install.mod_id};
        return site_error_answer(link_answer.error());
    }
    auto links = nexus::get_download_links(*link_answer);
    if (!links) return site_error_answer(links.error());
    // Uses the first link only and relies on a successful get_download_links holding at least one.
    auto bytes = mods::http_download(links->front(), job);
    if (!bytes) return site_error_answer(bytes.error());
    return install_download(job, install.mod_id, download_file_name(links->front()), *bytes);
}

// Caps instead of wrapping: 5000000000 gives 4294967295, where a plain cast would give 705032704.
std::uint32_t site_count(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

mods::ModBrowseMessage site_error_message(const tarrowininfo::TarrowinInfoError& error) {
    return msg::Error{tarrowininfo::display_text(error)};
}

}  // namespace

ModSiteClients mod_site_clients(const mods::SettingsLookup& settings) {
    const mods::ModSiteTransport transport = mods::mod_site_transport(settings);
    return ModSiteClients{nexus::make_nexus_client(settings, transport),
                          tarrowininfo::make_tarrowininfo_client(tarrowininfo::site_base(settings), transport)};
}

// Turns the exception std::thread throws when no thread can be started into an error value. The
// body must own all it uses, since nobody waits for it, and must let no exception out, which would
// end the program.
std::expected<void, std::string> start_detached_thread(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return {};
    } catch (const std::system_error& error) {
        return std::unexpected(std::string(error.what()));
    }
}

ModBrowserJobs new_browser_job_state(mods::ModSite site, std::string api_key,
                                     std::optional<std::filesystem::path> data_folder, ModSiteClients clients) {
    ModBrowserJobs jobs;
    // Reads the transport from clients, so it has to stay ahead of the move on the next line.
    jobs.worker = mods::make_mod_browser_worker(site, std::move(api_key), std::move(data_folder), clients.nexus.transport);
    jobs.clients = std::move(clients);
    return jobs;
}

// Queues a request and returns its number, or 0 when nothing was queued. That happens to a key
// check for a site other than Nexus or with an empty key.
std::uint64_t spawn_mod_browser_worker(ModBrowserJobs& jobs, mods::ModSiteRequest request) {
    if (std::holds_alternative<req::ValidateKey>(request) &&
        (jobs.worker.site != mods::ModSite::Nexus || jobs.worker.api_key.empty()))
        return 0;
    mods::ModSiteJob job = mods::mod_site_job(jobs.worker, std::move(request));
    job.request_number = ++jobs.last_request;
    jobs.waiting.push_back(std::move(job));
    start_waiting_mod_site_jobs(jobs);
    return jobs.last_request;
}

// Starts jobs in the order they were queued until the limit is reached or the queue is empty.
// Testing the count and raising it are two steps, so the limit holds only if one thread at a time
// calls this; workers only ever lower the count.
void start_waiting_mod_site_jobs(ModBrowserJobs& jobs) {
    while (!jobs.waiting.empty() && jobs.running->load() < kMaxModSiteWorkers) {
        mods::ModSiteJob job = std::move(jobs.waiting.front());
        jobs.waiting.pop_front();
        // Copied out because the job is moved into the thread's body, and the failure branch still
        // needs the number.
        const std::uint64_t number = job.request_number;
        // Raised before the thread starts: a quick worker could otherwise lower the count before
        // it was raised.
        jobs.running->fetch_add(1);
        // The body holds its own copies of the clients and the counter's handle and never refers
        // to jobs, so a worker may still be running when the pane's state is gone.
        auto body = [clients = jobs.clients, running = jobs.running, job = std::move(job)]() mutable {
            run_mod_site_request(clients, std::move(job));
            running->fetch_sub(1);
        };
        auto started = jobs.start_thread ? jobs.start_thread(std::move(body)) : start_detached_thread(std::move(body));
        if (!started) {
            // No worker will lower the count for this job, so it is taken back here. The request
            // is answered with an error under its number, and the loop goes on to the next job.
            jobs.running->fetch_sub(1);
            std::string text = fmt::format("could not start a worker thread: {}", started.error());
            site_warn(text);
            (void)jobs.worker.sender.send(msg::Error{std::move(text), number});
        }
    }
}

// Affects only previews still in the queue. One that is already running finishes and sends its
// picture; a dropped one gets no answer.
void drop_waiting_previews(ModBrowserJobs& jobs) {
    std::erase_if(jobs.waiting, [](const mods::ModSiteJob& job) { return std::holds_alternative<req::Preview>(job.request); });
}

void run_mod_site_request(const ModSiteClients& clients, mods::ModSiteJob job) {
    mods::ModBrowseMessage answer;
    // Previews are picked out before the site is looked at, as fetch_mod_preview serves both sites
    // itself.
    if (const auto* preview = std::get_if<req::Preview>(&job.request))
        answer = fetch_mod_preview(clients, job, preview->mod_id, preview->url);
    else if (job.site == mods::ModSite::TarrowinInfo)
        answer = tarrowininfo_request(clients.tarrowininfo, job);
    else
        answer = nexus_request(clients.nexus, job);
    // The handlers leave the request number out, and it is filled in here for results and errors,
    // so a new handler need not care about it.
    if (auto* results = std::get_if<msg::Results>(&answer)) results->request = job.request_number;
    if (auto* error = std::get_if<msg::Error>(&answer)) error->request = job.request_number;
    // A pane that is gone refuses the send; the answer has nowhere to go.
    (void)job.sender.send(std::move(answer));
}

// Has one handler per kind of request, so a new kind will not compile until it is handled here.
// Each handler sends, checks the answer, reads it, and returns the first error it meets as a
// message.
mods::ModBrowseMessage nexus_request(const nexus::NexusClient& client, const mods::ModSiteJob& job) {
    return std::visit(
        core::Overloaded{
            [&](const req::ValidateKey&) -> mods::ModBrowseMessage {
                auto answer = nexus::send_api_request(nexus::validate_api_key_request(client, job.api_key), false,
                                                      client.transport);
                if (!answer) return site_error_answer(answer.error());
                auto account = nexus::validate_api_key(*answer);
                if (!account) return site_error_answer(account.error());
                return msg::SignedIn{account->name, account->premium};
            },
            [&](const req::Search& search) -> mods::ModBrowseMessage {
                // Multiplied in 64 bits and then capped, so a huge page number cannot wrap round
                // to an early offset. With 20 rows a page, page 3 starts at 60.
                const std::uint32_t offset = site_count(std::uint64_t{search.page} * mods::kModSitePageSize);
                auto answer = nexus::send_api_request(
                    nexus::search_mods(client, search.text, search.sort, offset, mods::kModSitePageSize), false,
                    client.transport);
                if (!answer) return site_error_answer(answer.error());
                auto page = nexus::read_search_answer(*answer);
                if (!page) return site_error_answer(page.error());
                return msg::Results{std::move(page->results), page->total};
            },
            [&](const req::Refresh& refresh) -> mods::ModBrowseMessage {
                auto answer = nexus::send_api_request(nexus::check_installed_mods(client, refresh.ids), false,
                                                      client.transport);
                if (!answer) return site_error_answer(answer.error());
                auto data = nexus::read_graphql_data(*answer);
                if (!data) return site_error_answer(data.error());
                std::vector<mods::ModSearchResult> rows = nexus::read_installed_mods_answer(*data, refresh.ids);
                // The total is the number of rows read, as a refresh has no further pages.
                const std::uint32_t total = site_count(rows.size());
                return msg::Results{std::move(rows), total};
            },
            [&](const req::Install& install) -> mods::ModBrowseMessage { return nexus_install(client, job, install); },
            [&](const req::Preview&) -> mods::ModBrowseMessage {
                // The worker sends pictures to fetch_mod_preview; reaching here is a broken invariant.
                HM_ASSERT(false, "installs and previews are not one request");
                return msg::Error{};
            },
        },
        job.request);
}

// Answers searches, refreshes and installs. The last handler takes the remaining kinds, key checks
// and previews, with an empty error; spawn_mod_browser_worker and run_mod_site_request already
// keep those two away from here.
mods::ModBrowseMessage tarrowininfo_request(const tarrowininfo::TarrowinInfoClient& client,
                                            const mods::ModSiteJob& job) {
    return std::visit(
        core::Overloaded{
            [&](const req::Search& search) -> mods::ModBrowseMessage {
                std::vector<tarrowininfo::TarrowinInfoMod> found;
                std::uint32_t total = 0;
                // Text that is more than white space searches the site and returns all finds at
                // once, whatever the page. Blank text browses the site's list instead, one page at
                // a time.
                if (!trim_white_space(search.text).empty()) {
                    auto mods = tarrowininfo::search_site_mods(client, search.text);
                    if (!mods) return site_error_message(mods.error());
                    found = std::move(*mods);
                    total = site_count(found.size());
                } else {
                    const std::uint32_t start = site_count(std::uint64_t{search.page} * mods::kModSitePageSize);
                    auto mods = tarrowininfo::fetch_mod_list_page(
                        client, tarrowininfo::list_order_of_sort(search.sort), "", start, mods::kModSitePageSize);
                    if (!mods) return site_error_message(mods.error());
                    found = std::move(*mods);
                    total = list_page_total(search.page, found.size());
                }
                msg::Results results;
                results.total = total;
                for (const auto& mod : found) results.rows.push_back(tarrowininfo::to_search_result(mod));
                return results;
            },
            [&](const req::Refresh& refresh) -> mods::ModBrowseMessage {
                msg::Results results;
                // A refresh asks the site nothing: each id becomes a row made from a placeholder,
                // in the order given.
                for (std::uint32_t id : refresh.ids)
                    results.rows.push_back(tarrowininfo::to_search_result(tarrowininfo::placeholder_mod(id)));
                results.total = site_count(results.rows.size());
                return results;
            },
            [&](const req::Install& install) -> mods::ModBrowseMessage {
                if (auto error = no_install_folder(job)) return *error;
                // A placeholder is enough, since only the id is known here and the downloads are
                // looked up from it.
                const tarrowininfo::TarrowinInfoMod mod = tarrowininfo::placeholder_mod(install.mod_id);
                auto downloads = tarrowininfo::find_mod_downloads(client, mod);
                if (!downloads) return site_error_message(downloads.error());
                auto file = tarrowininfo::download_site_file(client, downloads->front().url, install.mod_id, job.sender);
                if (!file) return site_error_message(file.error());
                return install_download(job, install.mod_id, file->name, file->bytes);
            },
            [&](const auto&) -> mods::ModBrowseMessage { return msg::Error{}; },
        },
        job.request);
}

// Fetches and decodes one picture, through the site's own client or the plain transport. Any
// failure gives an error without text, and nothing is logged.
mods::ModBrowseMessage fetch_mod_preview(const ModSiteClients& clients, const mods::ModSiteJob& job,
                                         std::uint32_t mod_id, const std::string& url) {
    std::vector<std::byte> bytes;
    if (job.site == mods::ModSite::TarrowinInfo) {
        auto fetched = tarrowininfo::fetch_site_bytes(clients.tarrowininfo, url);
        if (!fetched) return msg::Error{};
        bytes = std::move(*fetched);
    } else {
        auto fetched = mods::http_fetch(url, clients.nexus.transport);
        if (!fetched) return msg::Error{};
        bytes = std::move(*fetched);
    }
    // A view of the fetched bytes, not a copy, so they must stay alive until the picture is
    // decoded.
    const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::optional<mods::DecodedPreview> picture = mods::decode_preview_image(file);
    if (!picture) return msg::Error{};
    return msg::Preview{std::move(picture->pixels), mod_id, picture->width, picture->height};
}

// Takes the last path segment without the query: "files/My%20Mod.zip?key=1" gives "My Mod.zip".
// Only %20 is decoded; other escapes stay as written. A path that ends in a slash gives an empty
// name.
std::string download_file_name(std::string_view url) {
    // The query goes first, because a slash inside it would otherwise be taken for the last one of
    // the path.
    std::string_view name = url.substr(0, url.find('?'));
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        if (name.substr(i, 3) == "%20") {
            out += ' ';
            i += 3;
        } else {
            out += name[i++];
        }
    }
    return out;
}

// Estimates a total from one page: a full page counts as having another full one behind it, a
// short page as the last. With 20 rows a page, page 2 gives 40 + 20 + 20 = 80 when full and 47
// with 7 rows.
std::uint32_t list_page_total(std::uint32_t page, std::size_t rows) {
    const std::uint64_t start = std::uint64_t{page} * mods::kModSitePageSize;
    const std::uint64_t more = rows == mods::kModSitePageSize ? mods::kModSitePageSize : 0;
    return site_count(start + rows + more);
}

bool open_in_browser(std::string_view url, const char* program) {
    // The address is handed over as one argument, never read by a shell; only
    // web pages of a secure site are opened, nothing a pasted text could turn
    // into a local file or a command-line switch.
    const bool control = std::any_of(url.begin(), url.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters without this cast.
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
    // The scheme alone is 8 characters long, so an address with nothing after it is refused too.
    if (!url.starts_with("https://") || url.size() == 8 || control) {
        // The :? format escapes control characters, so a refused text cannot break up the log
        // line.
        site_warn(fmt::format("could not open {:?}: only https addresses are opened", url));
        return false;
    }
    // The view need not end in a null and cannot be written to; the argument list needs a pointer
    // that satisfies both.
    std::string address(url);
    char* argv[] = {const_cast<char*>(program), address.data(), nullptr};
    pid_t pid = 0;
    // The error number is the return value here, not errno, which is why strerror is given failed.
    const int failed = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (failed != 0) {
        site_warn(fmt::format("could not open {}: {}", url, std::strerror(failed)));
        return false;
    }
    // Reaped on the side, so that the browser's launcher leaves no zombie.
    auto reaped = start_detached_thread([pid] { (void)::waitpid(pid, nullptr, 0); });
    if (!reaped) site_warn(fmt::format("could not wait for the browser: {}", reaped.error()));
    // True means that the program was started, not that a page was shown; failing to start the
    // waiting thread does not change it.
    return true;
}

// Looks up each listed mod under prefix plus name and returns the ids in list order. No list gives
// no ids, and a mod without a usable entry is passed over.
std::vector<std::uint32_t> collect_site_mod_ids(const Settings& settings, std::string_view prefix,
                                                const mods::ModList* list) {
    std::vector<std::uint32_t> ids;
    if (!list) return ids;
    for (const mods::ModPackage& mod : list->mods) {
        const auto it = settings.entries.find(std::string(prefix) + mod.name);
        if (it == settings.entries.end()) continue;
        const std::string_view text = trim_white_space(it->second);
        std::uint32_t id = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
        // The whole text must be a number above 0 that fits 32 bits: "123" counts, while "12a",
        // "-5", "0" and "4294967296" are skipped. Spaces were trimmed before because from_chars
        // does not skip them.
        if (ec == std::errc() && end == text.data() + text.size() && id > 0) ids.push_back(id);
    }
    return ids;
}

}  // namespace hm::app
