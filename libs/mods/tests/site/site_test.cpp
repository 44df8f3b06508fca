// The mod-site records: the errors' display texts, the user agent, the
// transport read from the settings, and a job's share of its pane's channel.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "hm/mods/site/error.hpp"
#include "hm/mods/site/records.hpp"
#include "hm/mods/site/transport.hpp"

namespace hm::mods {
namespace {

namespace e = mod_site_error;

// Each case is built from its own error type and converted to the common ModSiteError, so the
// table also shows which values a text carries. An archive ending is put in as it stands: an empty
// one leaves "a . archive", with no wording of its own.
TEST(ModSiteErrorText, EachCaseAsTheBrowserShowsIt) {
    const struct {
        ModSiteError error;
        const char* text;
    } cases[] = {
        {e::CouldNotReach{"timed out"}, "could not reach Nexus Mods: timed out"},
        {e::Status{401, "the API key is not valid (bad)"}, "Nexus Mods answered 401: the API key is not valid (bad)"},
        {e::Unexpected{"the zip file is damaged: x"}, "unexpected answer from Nexus Mods: the zip file is damaged: x"},
        {e::NeedsPremium{},
         "this download needs Nexus Mods Premium, or a link from the mod page's \"Mod Manager Download\" button"},
        {e::ArchiveRefused{"rar"},
         "a .rar archive cannot be opened here; download it from Nexus Mods and put its .pkm file in the WinData "
         "folder"},
        {e::ArchiveRefused{""},
         "a . archive cannot be opened here; download it from Nexus Mods and put its .pkm file in the WinData folder"},
        {e::NoPackage{}, "the download holds no .pkm mod package"},
    };
    for (const auto& c : cases) EXPECT_EQ(display_text(c.error), c.text);
    EXPECT_EQ(display_text(e::NeedsPremium{}).size(), 99u);
}

TEST(ModSiteIdentity, UserAgentNamesTheProgramAndItsPage) {
    EXPECT_EQ(mod_site_user_agent(), std::string("Hollen-Mark/0.5.0 (+") + std::string(kProjectPage) + ")");
}

TEST(ModSiteTransportSettings, ReadFromTheModSection) {
    const std::map<std::string, std::string> none;
    // With no settings at all the result equals a default-built transport, whose time limit is the
    // 600 seconds checked next.
    EXPECT_EQ(mod_site_transport(MapSettingsLookup(none)), ModSiteTransport{});
    EXPECT_EQ(ModSiteTransport{}.timeout, std::chrono::seconds(600));

    const std::map<std::string, std::string> all = {
        {"ModSiteCaBundle", "/tmp/ca.pem"}, {"ModSiteTimeoutMs", "1500"}, {"ModSiteLoopbackHttp", "true"}};
    const ModSiteTransport t = mod_site_transport(MapSettingsLookup(all));
    EXPECT_EQ(t.ca_bundle, std::optional<std::string>("/tmp/ca.pem"));
    EXPECT_EQ(t.timeout, std::chrono::milliseconds(1500));
    EXPECT_TRUE(t.loopback_http);

    // A time limit may only be shortened, and only by a plain number.
    for (const char* bad : {"0", "-5", "600001", "1e3", " 100", "", "99999999999999999999999"}) {
        // A bad value gives the full default and is not clamped: "600001" is one millisecond over
        // the 600 seconds, "1e3" must not pass as 1, and the longest number does not fit 64 bits.
        // "True" shows that the switch is not turned on by another spelling of "true".
        const std::map<std::string, std::string> one = {{"ModSiteTimeoutMs", bad}, {"ModSiteLoopbackHttp", "True"}};
        const ModSiteTransport got = mod_site_transport(MapSettingsLookup(one));
        EXPECT_EQ(got.timeout, std::chrono::seconds(600)) << bad;
        EXPECT_FALSE(got.loopback_http);
    }
}

// The worker holds the pane's receiving end, and each job made from it gets a sender into that
// same channel.
TEST(ModSiteJobs, AJobSendsThroughItsPanesChannelWithCopiesOfTheRest) {
    ModBrowserWorker worker = make_mod_browser_worker(ModSite::Nexus, "key", std::filesystem::path("/data"));
    {
        const mod_site_request::Search search{"harbour", 2, kSortRecentlyUpdated};
        // The job lives only in this inner block, so its sender is destroyed before the pane reads
        // anything.
        ModSiteJob job = mod_site_job(worker, search);
        EXPECT_EQ(job.api_key, "key");
        EXPECT_EQ(job.data_folder, std::optional<std::filesystem::path>("/data"));
        EXPECT_EQ(job.site, ModSite::Nexus);
        EXPECT_EQ(job.request, ModSiteRequest(search));
        ASSERT_TRUE(job.sender.send(mod_browse_message::Error{"from the worker"}));
    }
    // A message already sent outlives the job that sent it. The next receive must then say Empty,
    // which a pane can tell from a channel that has ended.
    auto got = worker.receiver.try_receive();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(std::get<mod_browse_message::Error>(*got).text, "from the worker");
    // The pane's own sending end keeps the channel open after the job is gone.
    EXPECT_EQ(worker.receiver.try_receive().error(), core::ReceiveStatus::Empty);
}

}  // namespace
}  // namespace hm::mods
