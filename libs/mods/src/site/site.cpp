// The display texts of the mod-site errors, the building of workers and jobs,
// and the transport read from the settings.
#include <fmt/format.h>

#include <charconv>

#include "hm/core/overloaded.hpp"
#include "hm/core/version.hpp"
#include "hm/mods/site/error.hpp"
#include "hm/mods/site/records.hpp"
#include "hm/mods/site/transport.hpp"

namespace hm::mods {

// Each lambda returns a std::string, since std::visit needs one result type for all alternatives.
// There is no catch-all, so an alternative added to the variant needs its text here.
std::string display_text(const ModSiteError& error) {
    namespace e = mod_site_error;
    return std::visit(
        core::Overloaded{
            [](const e::CouldNotReach& c) { return fmt::format("could not reach Nexus Mods: {}", c.text); },
            [](const e::Status& s) { return fmt::format("Nexus Mods answered {}: {}", s.code, s.text); },
            [](const e::Unexpected& u) { return fmt::format("unexpected answer from Nexus Mods: {}", u.text); },
            [](const e::NeedsPremium&) {
                return std::string("this download needs Nexus Mods Premium, or a link from the mod page's "
                                   "\"Mod Manager Download\" button");
            },
            [](const e::ArchiveRefused& a) {
                // The dot is part of the text, so kind comes without one; an empty kind reads "a .
                // archive".
                return fmt::format("a .{} archive cannot be opened here; download it from Nexus Mods and put its "
                                   ".pkm file in the WinData folder",
                                   a.kind);
            },
            [](const e::NoPackage&) { return std::string("the download holds no .pkm mod package"); },
            [](const e::CouldNotInstall& c) { return fmt::format("could not install the mod: {}", c.text); },
        },
        error);
}

// Both ends of the channel stay in the worker: jobs get its sender, and the receiver is where
// their messages come out.
ModBrowserWorker make_mod_browser_worker(ModSite site, std::string api_key,
                                         std::optional<std::filesystem::path> data_folder,
                                         ModSiteTransport transport) {
    auto channel = core::make_channel<ModBrowseMessage>();
    return ModBrowserWorker{std::move(channel.sender), std::move(channel.receiver), std::move(api_key),
                            std::move(data_folder),    site,                        std::move(transport)};
}

// The worker is const and stays as it was, so it can give out many jobs; just the request is moved
// in.
ModSiteJob mod_site_job(const ModBrowserWorker& worker, ModSiteRequest request) {
    return ModSiteJob{worker.sender, worker.api_key, worker.data_folder, std::move(request), worker.site,
                      worker.transport};
}

std::string mod_site_user_agent() {
    return fmt::format("{}/{} (+{})", core::kDisplayName, core::kVersion, kProjectPage);
}

// A setting that is missing or cannot be used leaves the default of ModSiteTransport in place.
ModSiteTransport mod_site_transport(const SettingsLookup& settings) {
    ModSiteTransport out;
    if (const auto ca = settings.find(kSiteCaBundleKey); ca && !ca->empty()) out.ca_bundle = std::string(*ca);
    if (const auto ms = settings.find(kSiteTimeoutKey)) {
        std::uint64_t value = 0;
        // from_chars stops at the first character that is no digit, so end must reach the end of
        // the value: "500ms" is ignored whole, not read as 500.
        const auto [end, ec] = std::from_chars(ms->data(), ms->data() + ms->size(), value);
        // The default timeout is also the longest one allowed, so the setting can only shorten it.
        // Zero is refused below because libcurl takes it as no timeout at all.
        const auto limit = static_cast<std::uint64_t>(out.timeout.count());
        if (ec == std::errc() && end == ms->data() + ms->size() && value >= 1 && value <= limit) {
            out.timeout = std::chrono::milliseconds(value);
        }
    }
    if (const auto plain = settings.find(kSiteLoopbackHttpKey)) out.loopback_http = *plain == "true";
    return out;
}

}  // namespace hm::mods
