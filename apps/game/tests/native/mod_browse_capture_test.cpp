// The mod manager's browse tab through the boot capture driver on the demo
// data, against a local HTTPS server playing both mod sites: search, a page,
// Subscribe, the progress to 100, Reload, and the installed mod in the list
// with its key in the settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "boot_run.hpp"
#include "hm/app/native/demo_data.hpp"
#include "hm/testkit/mod_package_writer.hpp"
#include "hm/testkit/mod_site_server.hpp"
#include "hm/testkit/picture.hpp"

namespace hm::app::boot_test {
namespace {

using testkit::site_body;

// Each test starts the real game executable on a throwaway folder and steers it only by timed
// inputs on the command line. Before that, the fixture registers the canned site answers and
// writes a settings file that points the game at the local server, so the server must be up first.
// The game leaves its probe answers, its settings and any installed package in that folder, and
// the tests read them back once the process has ended. Answers are matched to probes by position,
// so adding or moving a probe shifts the indices checked below.
std::string mod_nodes(std::uint32_t first, std::size_t n, const std::string& thumb) {
    std::string out;
    // The comma goes before each node but the first, so the result fits between the brackets of a
    // JSON array: first 1 and n 4 give ids 1 to 4.
    for (std::size_t i = 0; i < n; ++i)
        out += fmt::format(R"({}{{"modId": {}, "name": "Harbour {}", "author": "Demo", "thumbnailUrl": "{}"}})",
                           i ? "," : "", first + i, first + i, thumb);
    return out;
}

struct ModBrowseRun : ::testing::Test {
    // The process id keeps test processes running side by side apart. The paths below are built
    // from this member, so it has to stay declared before them.
    fs::path home = fs::temp_directory_path() / ("hm_boot_browse_" + std::to_string(::getpid()));
    fs::path windata = home / "WinData";
    fs::path settings = home / "settings.txt";
    fs::path probes = home / "probes.jsonl";
    testkit::ModSiteServer server;

    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(server.ready()) << server.error();
        fs::create_directories(windata);
        std::ofstream(windata / "data0.pkg", std::ios::binary)
            .write(reinterpret_cast<const char*>(demo_package().data()), static_cast<std::streamsize>(demo_package().size()));
        const fs::path png = home / "thumb.png";
        std::vector<std::uint8_t> rgba;
        // The largest values are 31 * 8 = 248 and 23 * 10 = 230, so the gradient fits a byte
        // without wrapping.
        for (std::uint32_t y = 0; y < 24; ++y)
            for (std::uint32_t x = 0; x < 32; ++x)
                rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 8), 90, static_cast<std::uint8_t>(y * 10), 255});
        ASSERT_TRUE(testkit::write_picture(png, 32, 24, rgba));
        server.answer("/thumb.png", site_body(bytes_of(png)));
        fs::remove(png);
        server.answer("/v1/users/validate.json", site_body(R"({"name": "ada", "is_premium": true})"));
        // One body holds both the mod list and the file list, since both are asked for at this
        // path.
        server.answer("/v2/graphql", site_body(fmt::format(
                                         R"({{"data": {{"mods": {{"totalCount": 120, "nodes": [{}]}},
                                             "modFiles": [{{"fileId": 34, "category": "MAIN"}}]}}}})",
                                         mod_nodes(1, 4, server.url("/thumb.png")))));
        // The path joins mod id 1 and file id 34 from the answer above, and its URI leads to the
        // package below; change them together.
        server.answer("/v1/games/tarrowin/mods/1/files/34/download_link.json",
                      site_body(fmt::format(R"([{{"URI": "{}"}}])", server.url("/cdn/Harbour.pkm"))));
        testkit::ModPkm pkm;
        pkm.title = "Harbour from the site";
        pkm.author = "Demo";
        pkm.entries = {"Harbour/Quay.rsc"};
        const std::vector<std::uint8_t> bytes = testkit::write_mod_pkm(pkm);
        testkit::SiteAnswer file = site_body(std::string(bytes.begin(), bytes.end()));
        // A slow download, so that the probes see its progress.
        file.chunk = bytes.size() / 6 + 1;
        // The + 1 in the chunk size keeps it above zero and the pieces to six at most: 600 bytes
        // would go as five of 101 and one of 95.
        file.delay_ms = 300;
        server.answer("/cdn/Harbour.pkm", file);
        server.answer("/mods/ajax", site_body(R"([{"url": "mill", "mod_id": 77, "title": "Mill"}])"));
        // Both sites share one server and differ only by path. The temporary stream closes at the
        // end of the statement, so the file is complete before the game starts.
        std::ofstream(settings) << "ModNexusApiRoot=" << server.url("") << "\nModTarrowinInfoBaseUrl=" << server.url("")
                                << "\nModSiteCaBundle=" << server.ca_file().string() << "\nNexusApiKey=k3y\n";
    }
    void TearDown() override { fs::remove_all(home); }

    // The inputs go between the fixed options and the data folder, which comes last. Their @ times
    // must fall before `seconds`, when the picture is taken.
    Outcome run(const fs::path& out, const char* seconds, std::vector<std::string> inputs) {
        std::vector<std::string> args = {"--boot-capture", out.string(), seconds, "--capture-size", "640x480",
                                         "--realtime", "--store-settings", "--probe-out", probes.string()};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.push_back(windata.string());
        return run_boot(args, "HOLLENMARK_MENU_SCENE=0 HOLLENMARK_SETTINGS=" + shell_quoted(settings.string()));
    }
    std::vector<std::string> answers() {
        std::istringstream lines(bytes_of(probes));
        std::vector<std::string> out;
        for (std::string line; std::getline(lines, line);) out.push_back(line);
        return out;
    }
};

// The second page of a search, with the sites' pictures on its rows.
TEST_F(ModBrowseRun, AResultPageLooksAsItsReference) {
    const fs::path out = fs::absolute("mod_browse_results.png");
    const Outcome r = run(out, "6.4",
                          {"--press", "buttonMod@4.4", "--press", "buttonBrowse@4.6", "--text", "textSearch=harbour@4.8",
                           "--press", "buttonSearch@4.9", "--press", "buttonNextPage@5.4", "--probe", "ui comboPage@6.0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("cannot load dialog"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not found at"), std::string::npos) << r.err;
    const std::vector<std::string> got = answers();
    ASSERT_EQ(got.size(), 1u) << bytes_of(probes) << r.err;
    // The canned rows are the same for either page, so the page box is what tells that the page
    // turned.
    EXPECT_NE(got[0].find("\"text\":\"2\""), std::string::npos) << got[0];
    expect_like_reference(out, "mod_browse_results.png");
}

TEST_F(ModBrowseRun, SubscribeShowsTheProgressAndReloadAddsTheMod) {
    const fs::path out = fs::absolute("mod_browse_reload.png");
    // Only mod 1 has a download link among the answers, so the Subscribe pressed here has to be
    // that of the first node.
    std::vector<std::string> inputs = {"--press", "buttonMod@4.4", "--press", "buttonBrowse@4.6",
                                       "--press", "buttonSubscribe@5.4"};
    for (const char* t : {"5.8", "6.2", "6.6", "7.0", "7.4", "7.8"})
        inputs.insert(inputs.end(), {"--probe", std::string("ui textProgress@") + t});
    // These two probes follow the six of the progress text, and so become answers 6 and 7.
    inputs.insert(inputs.end(), {"--probe", "ui buttonUpdateReload@8.6", "--press", "buttonUpdateReload@8.8",
                                 "--press", "buttonMod@12.0", "--probe", "ui textModName@12.4"});
    const Outcome r = run(out, "12.6", inputs);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> got = answers();
    ASSERT_EQ(got.size(), 8u) << bytes_of(probes) << r.err;
    // While the download runs the percentage only grows, and never passes 100.
    int last = 0;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = got[i].find("\"text\":\"");
        if (at == std::string::npos) continue;  // hidden: not started or already done
        // The 8 is the length of the marker searched for above. atoi stops at the first character
        // that is no digit, so "50%" would give 50.
        const int percent = std::atoi(got[i].c_str() + at + 8);
        EXPECT_GE(percent, last) << got[i];
        EXPECT_LE(percent, 100) << got[i];
        last = percent;
    }
    EXPECT_NE(got[6].find("\"text\":\"Reload\""), std::string::npos) << got[6];
    // This title is stored in the package itself, while the site calls the mod "Harbour 1", so
    // finding it shows that the downloaded file was read.
    EXPECT_NE(got[7].find("Harbour from the site"), std::string::npos) << got[7];
    EXPECT_TRUE(fs::exists(windata / "Harbour.pkm"));
    // The key takes the package's file name without its extension, and the value is the site's mod
    // id.
    EXPECT_NE(bytes_of(settings).find("NexusMod_Harbour=1\n"), std::string::npos) << bytes_of(settings);
    EXPECT_NE(r.err.find("installed mod 1: 1 package(s)"), std::string::npos) << r.err;
    // The picture lies outside `home`, so TearDown would leave it behind.
    fs::remove(out);
}

}  // namespace
}  // namespace hm::app::boot_test
