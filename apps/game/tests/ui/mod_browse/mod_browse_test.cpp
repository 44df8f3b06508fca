// The browse panes of the mod dialog on the fixture dialog, against a local
// HTTPS server playing both sites: the tabs, the first search, pages, sort,
// links, the install flow with its progress and keys, pictures, and the
// answers of requests that a newer one replaced.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "hm/app/platform/vanilla.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/app/ui/mod_browse/install.hpp"
#include "hm/app/ui/mod_browse/mod_browse.hpp"
#include "hm/app/ui/mods/mods.hpp"
#include "hm/formats/datagen/mod_dialog_builders.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/mod_package_writer.hpp"
#include "hm/testkit/mod_site_server.hpp"
#include "hm/ui/controls/values.hpp"

namespace hm::app {
namespace {

namespace msg = mods::mod_browse_message;
using testkit::ModSiteServer;
using testkit::site_body;

// Writes n nodes separated by commas with consecutive ids: first 1 and n 3 give "Mod 1" to "Mod
// 3". The caller supplies the array brackets. Doubled braces are how fmt writes a literal one.
std::string nodes_json(std::uint32_t first, std::size_t n, bool thumbs = false) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += fmt::format("{}{{\"modId\": {}, \"name\": \"Mod {}\"{}}}", i ? "," : "", first + i, first + i,
                           thumbs ? ", \"thumbnailUrl\": \"https://127.0.0.1:1/t.png\"" : "");
    return out;
}

mods::ModSearchResult result(std::string title, std::uint32_t id, std::optional<std::string> picture = std::nullopt) {
    mods::ModSearchResult r;
    r.title = std::move(title);
    r.mod_id = id;
    r.preview_url = std::move(picture);
    return r;
}

// One server serves the whole suite, while the UI, settings and mod list are new for each test.
// Tests either let the real requests finish with settle(), or stop them with hold_requests() and
// hand the answers to the pane themselves.
class ModBrowse : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = std::make_unique<ModSiteServer>();
        // A server that did not start is not reported here: SetUp asserts it again, so every test
        // fails with the server's own error.
        if (!server_->ready()) return;
        // The answer claims 120 matches but carries three, so the number of pages can be told
        // apart from the number of rows.
        server_->answer("/v2/graphql", site_body(fmt::format(R"({{"data": {{"mods": {{"totalCount": 120, "nodes": [{}]}}}}}})",
                                                             nodes_json(1, 3))));
        server_->answer("/mods/ajax", site_body(R"([{"url": "m", "mod_id": 77, "title": "Mill"}])"));
        server_->answer("/v1/users/validate.json", site_body(R"({"name": "ada", "is_premium": false})"));
    }
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(server_->ready()) << server_->error();
        // Vanilla mode is global to the process, so it is reset before and after each test;
        // otherwise the test that turns it on could leak into the next.
        set_vanilla_mode(false);
        // Both sites' base addresses point at the local server, and its own certificate file makes
        // the HTTPS connection verifiable. The key allows the account check to run.
        settings.entries = {{"ModNexusApiRoot", server_->url("")},
                            {"ModTarrowinInfoBaseUrl", server_->url("")},
                            {"ModSiteCaBundle", server_->ca_file().string()},
                            {"NexusApiKey", "k3y"}};
    }
    void TearDown() override { set_vanilla_mode(false); }

    // The package is built in place because ui is initialised with the fixture. It has to stay
    // declared above stack, which is made from it.
    ui::UiContext ui = ui::new_ui_context([] {
        datagen::UiPackageBuilder b = testkit::boot_package_builder();
        for (auto& [key, bytes] : datagen::mod_dialog_resources()) b.add(key, std::move(bytes));
        return std::shared_ptr<const formats::ResourceIndex>(b.index());
    }());
    DialogStack stack = new_dialog_state(ui);
    Settings settings;
    mods::ModList list;
    std::vector<std::vector<mods::ModFile>> sunk;
    // Stands in for the game's handling of installed mods: each call adds one entry to sunk,
    // holding all packages of that install.
    InstalledModsSink sink = [this](std::vector<mods::ModFile> files) { sunk.push_back(std::move(files)); };

    ModListDialog open() {
        auto d = open_mod_list_dialog(stack, ui, list, false, settings, std::filesystem::temp_directory_path());
        EXPECT_TRUE(d);
        // A failed open gives back an empty dialog, so the test can stop at its own check of the
        // panes without reading an empty optional.
        return d ? std::move(*d) : ModListDialog{};
    }
    // Polls until every request of the pane has answered.
    void settle(ModBrowserPane& pane) {
        // 3000 rounds of 5 ms give up after at least 15 seconds, so a request that hangs fails the
        // test and does not block it.
        for (int i = 0; i < 3000; ++i) {
            mod_install_poll(pane, ui, settings, sink);
            // All three are needed: a request may still run, may wait for a free thread, or may
            // have ended with its answer not yet polled.
            if (pane.jobs.running->load() == 0 && pane.jobs.waiting.empty() && pane.jobs.worker.receiver.size() == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the pane's requests did not end";
    }
    void settle(ModListDialog& d) {
        for (ModBrowserPane& p : d.panes) settle(p);
    }
    // A node that doesn't exist counts as hidden. Expecting false therefore also proves that the
    // node is there, while expecting true does not.
    bool hidden(std::optional<ui::NodeId> node) { return !node || (ui.nodes[*node].flags & ui::kHidden) != 0; }
    bool enabled(std::optional<ui::NodeId> node) { return node && ui.nodes[*node].enabled; }
    // A missing node, or one that isn't text, gives a placeholder that matches no expected text,
    // so the comparison fails with a readable message.
    std::string text(std::optional<ui::NodeId> node) {
        if (!node) return "(none)";
        if (const auto* t = ui::node_as<ui::TextNode>(ui.nodes[*node])) return t->text.text;
        return "(none)";
    }
    std::vector<std::string> page_items(const ModBrowserPane& p) {
        // The page combo keeps its entries in a separate list node, found through combo->list.
        const auto* combo = ui::control_as<ui::ComboControl>(ui.nodes[*p.combo_page]);
        std::vector<std::string> out;
        if (const auto* list_node = ui::node_as<ui::ListNode>(ui.nodes[combo->list]))
            out = list_node->items;
        return out;
    }
    // Sets the text directly and raises no event, so nothing is searched until the search button's
    // event is sent.
    void type(const ModBrowserPane& p, std::string value) {
        auto* edit = ui::control_as<ui::EditControl>(ui.nodes[*p.text_search]);
        edit->text.text = std::move(value);
    }
    // A pane whose threads all seem busy: its requests only queue.
    static void hold_requests(ModBrowserPane& p) {
        // The pane gets a new counter that already stands at the limit, and no thread will lower
        // it. Call this after settle(), because threads still running would count on the old one.
        // Afterwards requests stay in jobs.waiting, where a test can inspect them, and settle()
        // would run into its time limit.
        p.jobs.running = std::make_shared<std::atomic<std::size_t>>(kMaxModSiteWorkers);
    }

    static std::unique_ptr<ModSiteServer> server_;
};

std::unique_ptr<ModSiteServer> ModBrowse::server_;

TEST_F(ModBrowse, OpeningMakesATabPerSiteAndRunsTheFirstSearch) {
    ModListDialog d = open();
    ASSERT_EQ(d.panes.size(), 2u);
    const auto* tabs = ui::control_as<ui::TabsControl>(ui.nodes[*ui::find_node_by_name(ui, d.root, "tabMod")]);
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->tabs.size(), 3u);  // the installed mods, then one per site
    EXPECT_EQ(text(ui::find_node_by_name(ui, tabs->tabs[1].first, "labelBrowse")), "Browse Nexus Mods");
    EXPECT_EQ(text(ui::find_node_by_name(ui, tabs->tabs[2].first, "labelBrowse")), "Browse tarrowin.info");
    EXPECT_TRUE(hidden(d.panes[0].group_progress));
    // Opening has already started the first search, before any poll.
    EXPECT_TRUE(d.panes[0].busy);
    settle(d);
    EXPECT_EQ(d.panes[0].premium, 0);  // the key was checked
    EXPECT_FALSE(d.panes[0].busy);
    ASSERT_EQ(d.panes[0].rows.size(), 3u);
    const auto* table = ui::control_as<ui::TableControl>(ui.nodes[*d.panes[0].table_result]);
    ASSERT_EQ(table->cells.size(), 3u);
    // Cells follow the order of the rows, so index 1 is the second of the three nodes.
    EXPECT_EQ(text(ui::find_node_by_name(ui, table->cells[1].node, "textModTitle")), "Mod 2");
    EXPECT_EQ(page_items(d.panes[0]).size(), 3u);  // 120 matches
    ASSERT_EQ(d.panes[1].rows.size(), 1u);
    EXPECT_EQ(d.panes[1].rows[0].result.title, "Mill");
    EXPECT_EQ(d.panes[1].premium, 2);  // the community site has no account
}

TEST_F(ModBrowse, VanillaAndBothSitesOffHideTheBrowseTab) {
    for (const bool vanilla : {true, false}) {
        SCOPED_TRACE(vanilla);
        set_vanilla_mode(vanilla);
        // Only the second pass turns the sites off by settings. The spaces around the second value
        // check that it is trimmed before it is read.
        if (!vanilla) settings.entries.insert({{"ModBrowseNexus", "false"}, {"ModBrowseTarrowinInfo", " false "}});
        // The server is shared with the other tests, so only the difference counts: opening the
        // dialog must not send a request.
        const std::size_t before = server_->requests().size();
        ModListDialog d = open();
        EXPECT_TRUE(d.panes.empty());
        EXPECT_TRUE(hidden(ui::find_node_by_name(ui, d.root, "buttonBrowse")));
        EXPECT_TRUE(hidden(ui::find_node_by_name(ui, d.root, "groupProgress")));
        EXPECT_EQ(server_->requests().size(), before);
    }
}

TEST_F(ModBrowse, TotalsMakeThePages) {
    ModListDialog d = open();
    settle(d);
    ModBrowserPane& p = d.panes[0];
    struct Case {
        std::uint32_t total;
        std::size_t pages;
    };
    // A page holds 50 results: 50 fit on one, 51 need two. No matches still make one page, and the
    // largest total is capped at kMaxResultPages. That last case also guards the rounding: adding
    // 49 in 32 bits would wrap to 48 and give no pages at all.
    for (const Case c : {Case{0, 1}, Case{50, 1}, Case{51, 2}, Case{0xFFFFFFFFu, kMaxResultPages}}) {
        SCOPED_TRACE(c.total);
        p.page = 0;
        // The rows are empty whatever the total says, which is why the text for no results is
        // expected in each case.
        mod_result_row(p, ui, {}, c.total);
        EXPECT_EQ(p.pages, c.pages);
        EXPECT_EQ(page_items(p).size(), c.pages);
        EXPECT_EQ(page_items(p).front(), "1");
        EXPECT_FALSE(enabled(p.button_prev_page));
        EXPECT_EQ(enabled(p.button_next_page), c.pages > 1);
        EXPECT_FALSE(hidden(p.text_result_none));
    }
}

TEST_F(ModBrowse, SearchBoxLinksInstallAndTextSearches) {
    ModListDialog d = open();
    settle(d);
    ModBrowserPane& p = d.panes[0];
    hold_requests(p);
    struct Case {
        std::string typed;
        bool installs;
        std::string search_text;
    };
    // Spaces around the input are dropped. Only a lower-case nxm: scheme is taken as a link; in
    // capitals the same text is searched for. A link for another game neither installs nor
    // searches.
    const std::vector<Case> cases = {
        {"  nxm://tarrowin/mods/12/files/34?key=a&expires=9  ", true, ""},
        {"NXM://tarrowin/mods/12/files/34?key=a&expires=9", false, "NXM://tarrowin/mods/12/files/34?key=a&expires=9"},
        {"  harbour ", false, "harbour"},
        {"nxm://othergame/mods/1/files/2", false, ""},  // unreadable: only a warning
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Puts the pane back to the same state for each case. Page 1 is chosen so that the return
        // to page 0 after a text search can be seen.
        p.installing.reset();
        p.search_text.clear();
        p.page = 1;
        p.jobs.waiting.clear();
        type(p, c.typed);
        EXPECT_EQ(mod_browser_event(p, ui, settings, list, *p.button_search), BrowserEventAnswer::Handled);
        EXPECT_EQ(p.installing.has_value(), c.installs);
        if (c.installs) {
            // A pasted link carries no title, so the mod's id serves as the name.
            EXPECT_EQ(*p.installing, "12");
            const auto& install = std::get<mods::mod_site_request::Install>(p.jobs.waiting.back().request);
            EXPECT_EQ(install.link->file_id, 34u);
        }
        EXPECT_EQ(p.search_text, c.search_text);
        if (!c.installs && !c.search_text.empty()) {
            EXPECT_EQ(p.page, 0u);
        }
    }
}

TEST_F(ModBrowse, SortAndPagePicks) {
    ModListDialog d = open();
    settle(d);
    ModBrowserPane& p = d.panes[0];
    hold_requests(p);
    // Pages count from 0, so this is the last of the three.
    p.page = 2;
    p.pages = 3;
    // Choosing the page shown does nothing and is left for the next pane.
    const std::uint64_t before = p.jobs.last_request;
    EXPECT_FALSE(mod_browser_selection_changed(p, ui, settings, list, *p.combo_page, 2));
    EXPECT_EQ(p.jobs.last_request, before);
    EXPECT_TRUE(mod_browser_selection_changed(p, ui, settings, list, *p.combo_page, 1));
    EXPECT_EQ(p.page, 1u);
    // Exactly one request was made, and the pane remembers its number as the query whose answer it
    // will accept.
    EXPECT_EQ(p.query_request, before + 1);
    // A new sort starts again at the first page.
    EXPECT_TRUE(mod_browser_selection_changed(p, ui, settings, list, *p.combo_sort, 1));
    EXPECT_EQ(p.page, 0u);
    EXPECT_EQ(std::get<mods::mod_site_request::Search>(p.jobs.waiting.back().request).sort, mods::kSortRecentlyUpdated);
    // The installed view without installed mods shows an empty page at once.
    const std::uint64_t asked = p.jobs.last_request;
    EXPECT_TRUE(mod_browser_selection_changed(p, ui, settings, list, *p.combo_sort, 2));
    // With no installed mods there is nothing to ask the site, so the request number stands still
    // and the pane is not busy.
    EXPECT_EQ(p.jobs.last_request, asked);
    EXPECT_FALSE(p.busy);
    EXPECT_FALSE(hidden(p.text_result_none));
    // The answer of the earlier search no longer replaces it.
    handle_mod_browse_message(p, ui, settings, sink, msg::Results{{result("late", 0)}, 1, asked});
    EXPECT_TRUE(p.rows.empty());
}

TEST_F(ModBrowse, OnlyTheLatestQueryIsShownAndErrorsEndTheirOwnRequest) {
    ModListDialog d = open();
    settle(d);
    ModBrowserPane& p = d.panes[0];
    hold_requests(p);
    type(p, "a");
    mod_browser_event(p, ui, settings, list, *p.button_search);
    // Kept so that the answers can be delivered in the wrong order below.
    const std::uint64_t first = p.query_request;
    type(p, "b");
    mod_browser_event(p, ui, settings, list, *p.button_search);
    const std::uint64_t second = p.query_request;
    // With the account known to allow downloads, the install becomes a request and does not open a
    // web page.
    p.premium = 1;
    start_mod_install(p, ui, 5, "Five", std::nullopt);
    const std::uint64_t install = p.install_request;
    // A real request never has number 0 here: 0 marks errors that belong to no search or install,
    // as for the failed pictures at the end.
    ASSERT_NE(install, 0u);

    // The second answer comes first; the first, late, is dropped.
    handle_mod_browse_message(p, ui, settings, sink, msg::Results{{result("B", 2)}, 1, second});
    handle_mod_browse_message(p, ui, settings, sink, msg::Results{{result("A", 1)}, 1, first});
    ASSERT_EQ(p.rows.size(), 1u);
    EXPECT_EQ(p.rows[0].result.title, "B");

    // A stale search's error touches neither the install nor the page.
    testkit::LogCapture log(kModInstallLog);
    // This error carries the number of a search that was replaced long ago, so it must not be
    // taken for the running install's.
    handle_mod_browse_message(p, ui, settings, sink, msg::Error{"old search failed", first});
    EXPECT_TRUE(p.installing);
    // A new search and the install both run: the install's error ends the install only.
    mod_browser_event(p, ui, settings, list, *p.button_search);
    handle_mod_browse_message(p, ui, settings, sink, msg::Error{"download failed", install});
    EXPECT_FALSE(p.installing);
    // The search started just above has a number of its own and goes on, although the install has
    // failed.
    EXPECT_TRUE(p.busy);
    EXPECT_EQ(text(p.text_update.node), "download failed");
    EXPECT_TRUE(hidden(p.text_progress.node));
    handle_mod_browse_message(p, ui, settings, sink, msg::Error{"search failed", p.query_request});
    EXPECT_FALSE(p.busy);
    EXPECT_FALSE(hidden(p.text_result_error));
    EXPECT_NE(log.text().find("Nexus Mods: download failed"), std::string::npos) << log.text();
    // Failed pictures say nothing.
    handle_mod_browse_message(p, ui, settings, sink, msg::Error{"", 0});
    // An error with an empty text must leave no line in the log that holds only the site's name.
    EXPECT_EQ(log.text().find("Nexus Mods: \n"), std::string::npos);
}

TEST_F(ModBrowse, ProgressIsClampedToTheWholeDownload) {
    struct Case {
        std::optional<std::uint64_t> total;
        std::uint64_t received;
        std::uint32_t percent;
    };
    // An unknown total stays at 0. A total of 0 counts as complete once bytes have arrived, but
    // not before. 50 of 200 gives 25, and 250 of 100 is held at 100. In the last case received ×
    // 100 would overflow 64 bits, yet the answer has to be 100.
    for (const Case c : {Case{std::nullopt, 500, 0}, Case{0, 10, 100}, Case{0, 0, 0}, Case{200, 50, 25},
                         Case{100, 250, 100}, Case{~std::uint64_t{0}, ~std::uint64_t{0}, 100}})
        EXPECT_EQ(progress_percentage(c.total, c.received), c.percent) << c.received;

    ModListDialog d = open();
    settle(d);
    ModBrowserPane& p = d.panes[0];
    hold_requests(p);
    p.premium = 1;
    start_mod_install(p, ui, 5, "Five", std::nullopt);
    EXPECT_EQ(text(p.text_update.node), "Installing Five");
    EXPECT_EQ(text(p.text_progress.node), "0%");
    EXPECT_FALSE(hidden(p.group_progress));
    handle_mod_browse_message(p, ui, settings, sink, msg::Progress{std::nullopt, 4096});
    EXPECT_EQ(text(p.text_progress.node), "0%");
    handle_mod_browse_message(p, ui, settings, sink, msg::Progress{0, 10});
    EXPECT_EQ(text(p.text_progress.node), "100%");
    // The bar takes a fraction from 0 to 1, while the text beside it shows percent.
    EXPECT_EQ(ui::control_as<ui::ProgressControl>(ui.nodes[*p.progress_update])->value, 1.0f);
}

TEST_F(ModBrowse, InstalledPackagesWriteTheirKeysAndReachTheList) {
    ModListDialog d = open();
    settle(d);
    // Both sites go through the same steps; only the prefix of the settings keys differs.
    for (ModBrowserPane* p : {&d.panes[0], &d.panes[1]}) {
        hold_requests(*p);
        p->premium = 1;
        start_mod_install(*p, ui, 42, "Harbour", std::nullopt);
        testkit::LogCapture log(kModInstallLog);
        msg::Installed done;
        done.mod_id = 42;
        // One mod can bring several packages. Each gets its own key under its package name, and
        // both hold the same mod id.
        done.packages = {testkit::mod_file("Harbour", {}), testkit::mod_file("Harbour Maps", {})};
        handle_mod_browse_message(*p, ui, settings, sink, std::move(done));
        const std::string prefix(installed_key_prefix(p->jobs.worker.site));
        EXPECT_EQ(settings.entries.at(prefix + "Harbour"), "42");
        EXPECT_EQ(settings.entries.at(prefix + "Harbour Maps"), "42");
        EXPECT_NE(log.text().find("installed mod 42: 2 package(s)"), std::string::npos);
        EXPECT_FALSE(p->installing);
        EXPECT_TRUE(hidden(p->ribbon_progress));
        // The progress ribbon gives way to the one that offers the reload, which the last step of
        // this test presses.
        EXPECT_FALSE(hidden(p->ribbon_update_available));
    }
    // One call per finished install, not per package: two panes, two entries, each with two
    // packages inside.
    ASSERT_EQ(sunk.size(), 2u);
    EXPECT_EQ(sunk[0][1].name, "Harbour Maps");
    // The installed view asks for the ids whose packages the list holds.
    list.mods.emplace_back();
    // Only this package is in the list, although "Harbour Maps" has a key as well. The refresh
    // therefore asks for 42 once.
    list.mods.back().name = "Harbour";
    ModBrowserPane& p = d.panes[0];
    mod_browser_selection_changed(p, ui, settings, list, *p.combo_sort, 2);
    EXPECT_EQ(std::get<mods::mod_site_request::Refresh>(p.jobs.waiting.back().request).ids,
              (std::vector<std::uint32_t>{42}));
    // Reload closes the dialog with a reload.
    EXPECT_EQ(mod_dialog_event(d, ui, stack, list, settings, *p.button_update_reload), ModDialogResult::Reload);
}

TEST_F(ModBrowse, RefusedDownloadsSendThePlayerToTheFilesPage) {
    ModListDialog d = open();
    settle(d);
    ModBrowserPane& p = d.panes[0];
    hold_requests(p);
    std::vector<std::string> opened;
    // Replaces the opening of a web browser: the address is recorded and success reported.
    p.open_page = [&](std::string_view url) {
        opened.emplace_back(url);
        return true;
    };
    p.premium = 2;  // not known yet: the install is tried
    start_mod_install(p, ui, 12, "Harbour", std::nullopt);
    handle_mod_browse_message(p, ui, settings, sink, msg::NeedsPremium{12});
    // The refusal teaches the pane what kind of account it has: 2 for unknown becomes 0, and later
    // installs skip the attempt.
    EXPECT_EQ(p.premium, 0);
    EXPECT_FALSE(p.installing);
    // Subscribe on another mod now goes to its page at once, without a request.
    const std::uint64_t asked = p.jobs.last_request;
    start_mod_install(p, ui, 13, "Mill", std::nullopt);
    EXPECT_EQ(p.jobs.last_request, asked);
    // The refused mod's page was opened by the answer itself, the second one by start_mod_install
    // without asking the site.
    EXPECT_EQ(opened, (std::vector<std::string>{mod_files_page(12), mod_files_page(13)}));
    EXPECT_EQ(opened[1], "https://www.mod-host.invalid/tarrowin/mods/13?tab=files");
    EXPECT_EQ(text(p.text_update.node),
              "On the page, press Mod Manager Download, then paste the nxm:// link in the search box.");
    // Without a key nothing is downloaded either.
    p.jobs.worker.api_key.clear();
    // A link is passed this time, so it is the missing key alone that stops the install. No new
    // request is queued.
    start_mod_install(p, ui, 14, "Roads", mods::NxmLink{});
    EXPECT_EQ(p.jobs.last_request, asked);
    EXPECT_EQ(text(p.text_update.node),
              "Installing from Nexus Mods needs your API key: add NexusApiKey to the settings.");
}

TEST_F(ModBrowse, TwoRowsOfOneModBothGetItsPicture) {
    ModListDialog d = open();
    settle(d);
    ModBrowserPane& p = d.panes[1];
    hold_requests(p);
    // Set by hand so that the results below, which carry 99, pass as the answer to the current
    // query.
    p.query_request = 99;
    const std::vector<mods::ModSearchResult> rows = {result("A", 7, "https://x/a.png"), result("B", 8),
                                                     result("A again", 7, "https://x/a.png")};
    handle_mod_browse_message(p, ui, settings, sink, msg::Results{rows, 3, 99});
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_EQ(p.jobs.waiting.size(), 2u);  // a picture request per row that has one
    EXPECT_TRUE(hidden(p.rows[0].image_preview));
    // Four bytes for each of the 2 × 2 pixels, for mod 7. The picture is matched by mod id and not
    // by row, so one answer fills both rows.
    handle_mod_browse_message(p, ui, settings, sink, msg::Preview{std::vector<std::uint8_t>(2 * 2 * 4, 200), 7, 2, 2});
    for (std::size_t i : {0u, 2u}) {
        EXPECT_FALSE(hidden(p.rows[i].image_preview));
        EXPECT_TRUE(ui::node_as<ui::ImageNode>(ui.nodes[*p.rows[i].image_preview])->sprite);
    }
    // Mod 8 has no picture, and the one for mod 7 must not end up in its row.
    EXPECT_TRUE(hidden(p.rows[1].image_preview));
    // A newer page drops the pictures still waiting for the old one.
    p.query_request = 100;
    handle_mod_browse_message(p, ui, settings, sink, msg::Results{{}, 0, 100});
    // The two picture requests were still queued, since no thread took them, and they go away with
    // the rows they were meant for.
    EXPECT_TRUE(p.jobs.waiting.empty());
}

TEST(ModBrowsePages, PageLabels) {
    // Both ends are included. A range that runs backwards gives no labels, where an unsigned
    // difference would wrap.
    EXPECT_EQ(page_number_labels(1, 3), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(page_number_labels(2, 1).empty());
}

}  // namespace
}  // namespace hm::app
