// The answers of a pane's workers, once a frame, and the start of an install.
#include "hm/app/ui/mod_browse/install.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/settings/options.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/nexus/api/api.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace {

namespace msg = mods::mod_browse_message;

// The text goes in as an argument, so braces in it, as in an account name, are not read as format
// fields.
void install_info(std::string_view text) {
    HM_LOG(HM_LOGGER(kModInstallLog), info, "{}", text);
}

// The progress area with its status line showing a whole text and no percentage.
void show_install_status(ModBrowserPane& pane, ui::UiContext& ui, std::string_view text) {
    // The progress ribbon and the update ribbon take turns: showing one goes with hiding the
    // other, here and in start_mod_install and install_landed.
    set_browse_hidden(ui, pane.group_progress, false);
    set_browse_hidden(ui, pane.ribbon_progress, false);
    set_browse_hidden(ui, pane.ribbon_update_available, true);
    if (pane.text_update.template_text && browse_node_exists(ui, pane.text_update.node))
        ui::set_node_text(ui, *pane.text_update.node, std::string(text));
    // A percentage beside a message would be stale. start_mod_install shows it again for the next
    // install.
    if (pane.text_progress.template_text) set_browse_hidden(ui, pane.text_progress.node, true);
}

// A set `installing` is what marks an install as running: start_mod_install refuses while it is
// set, and progress reports are dropped once it is cleared.
void end_mod_install(ModBrowserPane& pane) {
    pane.installing.reset();
    pane.install_request = 0;
}

// Takes the message as mutable because the package list is moved on to the sink at the end.
void install_landed(ModBrowserPane& pane, ui::UiContext& ui, Settings& settings, const InstalledModsSink& installed,
                  msg::Installed& done) {
    end_mod_install(pane);
    // Only packages that landed reach here: the install writes all of them or none.
    const std::string_view prefix = installed_key_prefix(pane.jobs.worker.site);
    for (const mods::ModFile& file : done.packages) {
        // Each package gets its own key holding the mod's id, so mod 42 with two packages leaves
        // two keys with the value "42". A key that cannot be set is logged and the others still
        // follow.
        auto set = settings_set_string(settings, prefix, file.name, std::to_string(done.mod_id));
        if (!set) {
            HM_LOG(HM_LOGGER(kModInstallLog), warn, "the key of {:?} is not kept: {}", file.name, set.error());
        }
    }
    install_info(fmt::format("Nexus Mods: installed mod {}: {} package(s)", done.mod_id, done.packages.size()));
    // Moves the packages away, so it comes after the loop and the log line that read them.
    if (installed) installed(std::move(done.packages));
    set_browse_hidden(ui, pane.ribbon_progress, true);
    set_browse_hidden(ui, pane.ribbon_update_available, false);
}

void preview_arrived(ModBrowserPane& pane, ui::UiContext& ui, msg::Preview& picture) {
    constexpr std::uint32_t kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    // The sizes arrive unsigned and are narrowed to signed 32-bit below; a larger side would turn
    // negative there.
    if (picture.width > kMaxSide || picture.height > kMaxSide) return;
    // The image is named after the mod, as in "modpreview:42", and is added once before the rows
    // are searched, so matching rows share it.
    const std::optional<ui::UiSprite> sprite =
        ui::add_ui_image_pixels(ui.resources, fmt::format("modpreview:{}", picture.mod_id),
                                static_cast<std::int32_t>(picture.width), static_cast<std::int32_t>(picture.height),
                                std::move(picture.pixels));
    for (const ModResultRow& row : pane.rows) {
        // The list may have changed while the picture was loading, so rows are matched by mod id
        // and a picture without a row is not shown.
        if (row.result.mod_id != picture.mod_id || !browse_node_exists(ui, row.image_preview)) continue;
        if (auto* image = ui::node_as<ui::ImageNode>(ui.nodes[*row.image_preview])) image->sprite = sprite;
        set_browse_hidden(ui, row.image_preview, false);
    }
}

void browse_error_arrived(ModBrowserPane& pane, ui::UiContext& ui, const msg::Error& error) {
    if (error.text.empty()) return;
    HM_LOG(HM_LOGGER(kModInstallLog), warn, "Nexus Mods: {}", error.text);
    // The error ends the request it answers, and nothing else.
    if (pane.installing && error.request == pane.install_request) {
        // The install ends before its message is shown, so the user can start another one at once.
        end_mod_install(pane);
        show_install_status(pane, ui, error.text);
    } else if (pane.busy && error.request == pane.query_request) {
        // A failed query ends the busy state and swaps the working image for the error text. An
        // error that answers neither current request is only logged.
        pane.busy = false;
        set_browse_hidden(ui, pane.image_working, true);
        set_browse_hidden(ui, pane.text_result_error, false);
    }
}

}  // namespace

float progress_fraction(std::optional<std::uint64_t> total, std::uint64_t received) {
    // An unannounced total leaves the bar empty, however much has arrived.
    if (!total) return 0.0f;
    // At least 1, so an announced total of 0 does not divide by zero: 5 bytes received then give 5
    // / 1, which is clamped to 1.
    const float whole = static_cast<float>(std::max<std::uint64_t>(*total, 1));
    // A site may send more than it announced (or announce nothing): the bar stops full.
    return std::clamp(static_cast<float>(received) / whole, 0.0f, 1.0f);
}

// The fraction is cut, not rounded: 199 of 200 bytes give 99.
std::uint32_t progress_percentage(std::optional<std::uint64_t> total, std::uint64_t received) {
    return static_cast<std::uint32_t>(progress_fraction(total, received) * 100.0f);
}

// Sends one worker message to its handler. It takes the message by value so that the handlers can
// move rows, pixels and packages out of it, and a message type without a handler here does not
// compile.
void handle_mod_browse_message(ModBrowserPane& pane, ui::UiContext& ui, Settings& settings,
                               const InstalledModsSink& installed, mods::ModBrowseMessage message) {
    std::visit(core::Overloaded{
                   [&](msg::SignedIn& account) {
                       install_info(fmt::format("Nexus Mods: signed in as {} ({})", account.name,
                                        account.premium ? "Premium" : "not Premium"));
                       // start_mod_install sends the user to the files page only when this is 0,
                       // so another value lets an install without a link go ahead.
                       pane.premium = account.premium ? 1 : 0;
                   },
                   [&](msg::Results& results) {
                       // An answer to a query that a newer one replaced is dropped.
                       if (results.request != pane.query_request) return;
                       mod_result_row(pane, ui, std::move(results.rows), results.total);
                   },
                   [&](msg::Progress& progress) {
                       // A report that arrives after the install has ended must not write over the
                       // message shown since.
                       if (!pane.installing) return;
                       fill_template_text(ui, pane.text_progress,
                                          std::to_string(progress_percentage(progress.total, progress.received)));
                       if (browse_node_exists(ui, pane.progress_update))
                           ui::set_control_value(ui, *pane.progress_update,
                                                 progress_fraction(progress.total, progress.received));
                   },
                   [&](msg::Installed& done) { install_landed(pane, ui, settings, installed, done); },
                   [&](msg::NeedsPremium& refused) {
                       // The refused install is over, and the pane remembers the refusal: the next
                       // install without a link goes straight to the files page without asking the
                       // worker.
                       end_mod_install(pane);
                       pane.premium = 0;
                       show_files_page_hint(pane, ui, refused.mod_id);
                   },
                   [&](msg::Preview& picture) { preview_arrived(pane, ui, picture); },
                   [&](msg::Error& error) { browse_error_arrived(pane, ui, error); },
               },
               message);
}

void mod_install_poll(ModBrowserPane& pane, ui::UiContext& ui, Settings& settings, const InstalledModsSink& installed) {
    // The messages are taken out first because skipping a progress report needs a look at the one
    // behind it.
    std::vector<mods::ModBrowseMessage> waiting;
    while (auto got = pane.jobs.worker.receiver.try_receive()) waiting.push_back(std::move(*got));
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        // Of a run of progress reports only the last shows: the bar and the
        // percentage are redrawn once a frame at most.
        const bool progress = std::holds_alternative<msg::Progress>(waiting[i]);
        // Of 10, 20 and then Installed, the 10 is skipped and the 20 is drawn. Only neighbours
        // count, so a report with another message behind it is handled and the order is kept.
        if (progress && i + 1 < waiting.size() && std::holds_alternative<msg::Progress>(waiting[i + 1])) continue;
        // Moving this message out is harmless to the loop, which only looks ahead.
        handle_mod_browse_message(pane, ui, settings, installed, std::move(waiting[i]));
    }
    // Runs on each poll, with or without messages, so waiting jobs do not depend on an answer
    // arriving.
    start_waiting_mod_site_jobs(pane.jobs);
}

void poll_mod_browser_panes(std::vector<ModBrowserPane>& panes, LoopContext& ctx) {
    const std::size_t before = ctx.mods.mods.size();
    // The sink captures the context by reference, so it may be used only during this call.
    const InstalledModsSink sink = [&](std::vector<mods::ModFile> files) { add_installed_mods(ctx.app, std::move(files)); };
    for (ModBrowserPane& pane : panes) mod_install_poll(pane, ctx.ui(), ctx.options.store, sink);
    // The count is compared after all panes have been polled, so several installs in one frame
    // cause one write of the settings.
    if (ctx.mods.mods.size() != before) (void)settings_write_all(ctx.options);  // a failure is logged
}

void mod_install_poll(GameScreen& screen, LoopContext& ctx) {
    // Without an open mod dialog there are no panes to poll.
    if (screen.mod_dialog) poll_mod_browser_panes(screen.mod_dialog->panes, ctx);
}

std::string mod_files_page(std::uint32_t mod_id) {
    return fmt::format("{}/{}/mods/{}?tab=files", kNexusWebSite, nexus::kGameDomain, mod_id);
}

// The way round for accounts that cannot install directly, used when the worker refuses and when
// start_mod_install already knows. The hint is shown whether or not the page could be opened.
void show_files_page_hint(ModBrowserPane& pane, ui::UiContext& ui, std::uint32_t mod_id) {
    if (pane.open_page) (void)pane.open_page(mod_files_page(mod_id));
    show_install_status(pane, ui, "On the page, press Mod Manager Download, then paste the nxm:// link in the search box.");
}

// Checks what can stop an install, sets the progress area to its starting state and hands the work
// to a worker. What follows arrives through mod_install_poll.
void start_mod_install(ModBrowserPane& pane, ui::UiContext& ui, std::uint32_t mod_id, std::string title,
                       std::optional<mods::NxmLink> link) {
    // One install at a time per pane; a second request is dropped, not queued.
    if (pane.installing) return;
    // The key is asked for only when the pane's site is Nexus, and it is checked before the
    // account, as even an install from a link needs it.
    if (pane.jobs.worker.site == mods::ModSite::Nexus && pane.jobs.worker.api_key.empty()) {
        if (pane.open_page) (void)pane.open_page(mod_files_page(mod_id));
        show_install_status(pane, ui, "Installing from Nexus Mods needs your API key: add NexusApiKey to the settings.");
        return;
    }
    // A link lets an account without Premium install, so only a request without one is turned away
    // here.
    if (!link && pane.premium == 0) {
        show_files_page_hint(pane, ui, mod_id);
        return;
    }
    // Set before the worker starts, since progress reports count only while it is set. The title
    // is moved, so the text below reads it from the pane.
    pane.installing = std::move(title);
    pane.installing_mod_id = mod_id;
    set_browse_hidden(ui, pane.group_progress, false);
    set_browse_hidden(ui, pane.ribbon_progress, false);
    set_browse_hidden(ui, pane.ribbon_update_available, true);
    if (pane.text_progress.template_text) set_browse_hidden(ui, pane.text_progress.node, false);
    fill_template_text(ui, pane.text_update, *pane.installing);
    // The number and the bar go back to zero so that the last install's values do not show until
    // the first report.
    fill_template_text(ui, pane.text_progress, "0");
    if (browse_node_exists(ui, pane.progress_update)) ui::set_control_value(ui, *pane.progress_update, 0.0f);
    // The request number is kept so that browse_error_arrived can tell this install's error from a
    // query's. The link is moved here, after its last test above.
    pane.install_request = spawn_mod_browser_worker(pane.jobs, mods::mod_site_request::Install{std::move(link), mod_id});
}

}  // namespace hm::app
