// The application context: its packages, seed and mods, the boot chain on
// the test kit's boot package, the global game data and the update.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hm/app/game/context.hpp"
#include "hm/app/game/global_data.hpp"
#include "hm/app/loops/loaders.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/log_capture.hpp"

namespace hm::app {
namespace {

using datagen::UiPackageBuilder;

// Slightly less than a sixtieth of a second, so 120 steps stay just short of 2 seconds and 30 just
// short of 0.5. The update counts below depend on it.
constexpr float kDt = 0.016666f;

// The context over these packages with default options.
std::expected<AppContext, std::string> new_context(std::vector<PackageFile> packages) {
    // No mod files and no data directory are passed. Failures come back as the error string, which
    // the tests on bad packages read.
    GameOptions options;
    return app_context_new(std::move(packages), {}, std::nullopt, std::move(options));
}


// The file name matters beyond this helper: an error in a package is reported with its name in
// front.
std::vector<PackageFile> boot_packages(const UiPackageBuilder& b = testkit::boot_package_builder()) {
    return {{"data0.pkg", testkit::package_bytes(b)}};
}

// For tests that need a working context. EXPECT is used because ASSERT returns without a value and
// cannot stand in a function that returns one.
AppContext boot_context(const UiPackageBuilder& b = testkit::boot_package_builder()) {
    auto ctx = new_context(boot_packages(b));
    EXPECT_TRUE(ctx) << ctx.error();
    return std::move(*ctx);
}

// Sets HOLLENMARK_SEED for one scope.
class SeedVariable {
public:
    // Null removes the variable, while an empty string sets it to nothing; the tests use the
    // latter as an unusable value. The object must be alive when the context is made, since the
    // seed is taken then.
    explicit SeedVariable(const char* value) {
        if (value) ::setenv("HOLLENMARK_SEED", value, 1);
        else ::unsetenv("HOLLENMARK_SEED");
    }
    // Clears the variable and does not put back an earlier value, so later tests start without
    // one.
    ~SeedVariable() { ::unsetenv("HOLLENMARK_SEED"); }
};

// ---- the context ----

TEST(AppContext, TheSeedVariableParsesAsAnUnsigned32BitDecimal) {
    // One leading plus sign and then decimal digits, with no blank on either side. The limit is on
    // the value and not on the length: twenty digits that amount to 7 are accepted, while
    // 4294967296, one above the largest 32-bit value, is refused.
    const struct {
        const char* text;
        std::optional<std::uint32_t> want;
    } cases[] = {
        {"+42", 42u},       {"42", 42u},          {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
        {"-1", std::nullopt}, {"42 ", std::nullopt}, {" 42", std::nullopt},      {"", std::nullopt},
        {"+", std::nullopt},  {"++1", std::nullopt}, {"0", 0u},                  {"00000000000000000007", 7u},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_app_seed(c.text), c.want) << '"' << c.text << '"';
}

TEST(AppContext, TheGeneratorStartsFromTheSeedVariable) {
    for (const char* text : {"+42", "4294967295"}) {
        const SeedVariable seed(text);
        AppContext a = boot_context();
        AppContext b = boot_context();
        // Both texts in this loop parse, so the result can be dereferenced directly.
        const core::Mt19937 want = core::rand_seed(*parse_app_seed(text));
        EXPECT_EQ(a.rng.mt, want.mt) << text;
        // Comparing the index as well as the state shows that building the context has not drawn a
        // number from the generator.
        EXPECT_EQ(a.rng.index, want.index);
        EXPECT_EQ(a.rng.mt, b.rng.mt);
    }
    // Unusable values fall back to the clock: never the seed that a lax
    // reading of their digits would give.
    const struct {
        const char* text;
        // What a careless parser would make of the text: 4294967296 wraps to 0, -1 wraps to
        // 4294967295, and "42 " stops at the blank.
        std::uint32_t lax;
    } unusable[] = {{"4294967296", 0u}, {"-1", 4294967295u}, {"42 ", 42u}, {"", 0u}};
    for (const auto& c : unusable) {
        const SeedVariable seed(c.text);
        const AppContext a = boot_context();
        EXPECT_NE(a.rng.mt, core::rand_seed(c.lax).mt) << c.text;
    }
}

TEST(AppContext, PackagesThatGiveNoNameAreNoPackages) {
    const auto none = new_context({});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "no packages");
    // A well-formed package without entries. It reads without error but adds no names, so it
    // counts the same as passing no package at all.
    std::vector<PackageFile> empty{{"data1.pkg", datagen::write_package(datagen::PkgFile{})}};
    const auto nameless = new_context(std::move(empty));
    ASSERT_FALSE(nameless);
    EXPECT_EQ(nameless.error(), "no packages");
}

TEST(AppContext, OneBadPackageFailsTheWholeContextByName) {
    std::vector<PackageFile> packages = boot_packages();
    // Three bytes that are no package, placed between a good one and an empty one. The good
    // package does not save the context, and the error must name this file.
    packages.push_back({"patch1.pkg", {1, 2, 3}});
    packages.push_back({"data1.pkg", datagen::write_package(datagen::PkgFile{})});
    const auto ctx = new_context(std::move(packages));
    ASSERT_FALSE(ctx);
    EXPECT_TRUE(ctx.error().starts_with("patch1.pkg: ")) << ctx.error();
}

TEST(AppContext, StartsAsTheDataModelSays) {
    GameOptions options;
    options.audio.music_volume = 35;
    // The raw entry must survive in the store as text, separately from the typed option fields.
    options.store.entries["GameUIScale"] = "150";
    auto made = app_context_new(boot_packages(), {}, std::filesystem::path("/nowhere/WinData"), std::move(options));
    ASSERT_TRUE(made) << made.error();
    AppContext& ctx = *made;
    // Counts the packages passed in as base packages, apart from any that mods would add.
    EXPECT_EQ(ctx.base_package_count, 1u);
    EXPECT_EQ(ctx.resources->packages.size(), 1u);  // no mod files: the base packages alone
    ASSERT_TRUE(ctx.registry.registry);
    EXPECT_TRUE(ctx.registry.registry->entries.empty());  // no base resource list in this package
    EXPECT_TRUE(ctx.mods.mods.empty());
    EXPECT_FALSE(ctx.mods.changed);
    // No interface node has been made yet: dialogs are opened when a screen is entered, not when
    // the context is built.
    EXPECT_EQ(ctx.ui.nodes.next_id(), 0u);
    EXPECT_EQ(ctx.ui.screen_width, 1280);
    EXPECT_EQ(ctx.ui.screen_height, 720);
    EXPECT_EQ(ctx.options.store.entries.at("GameUIScale"), "150");
    EXPECT_EQ(ctx.windata, std::filesystem::path("/nowhere/WinData"));
    EXPECT_FALSE(ctx.global);
    EXPECT_TRUE(std::holds_alternative<ReloadNone>(ctx.reload));
    EXPECT_FALSE(ctx.camera_override);
    // The first screen is already current but has not been entered, which is why started is still
    // false below.
    EXPECT_EQ(ctx.screens.current->name(), "Game/Global");
    EXPECT_FALSE(ctx.screens.pending);
    // Fully faded at the start, so the first frames are covered until the fade-in brings the level
    // down.
    EXPECT_EQ(ctx.screens.fade_level, 1.0f);
    EXPECT_EQ(ctx.screens.fade_direction, 0.0f);
    EXPECT_FALSE(ctx.screens.started);
    EXPECT_FALSE(ctx.pointer);
    EXPECT_EQ(ctx.scale_factor, 1.0f);
    EXPECT_TRUE(ctx.cursor_images.empty());
}

// ---- the boot chain ----

// Passes every operation on to the screen it wraps and counts enter, leave
// and update.
struct Counts {
    // switch_update is the number of the update, counted from 1, in which the screen asked to
    // switch; 0 means it never did.
    int enters = 0, leaves = 0, updates = 0, switch_update = 0;
};
class Spy final : public ScreenLoop {
public:
    // The counts are held by reference because the screen chain owns the spy and drops it after a
    // switch, while the test reads the totals at the end.
    Spy(std::unique_ptr<ScreenLoop> inner, Counts& counts) : inner_(std::move(inner)), counts_(counts) {}
    std::string_view name() const override { return inner_->name(); }
    void load(LoopContext& ctx) override { inner_->load(ctx); }
    void enter(LoopContext& ctx) override {
        ++counts_.enters;
        inner_->enter(ctx);
    }
    void leave(LoopContext& ctx) override {
        ++counts_.leaves;
        inner_->leave(ctx);
    }
    Transition update(LoopContext& ctx, float dt) override {
        // Counted before the inner update runs, so a switch asked for in the first update is
        // recorded as 1.
        ++counts_.updates;
        Transition t = inner_->update(ctx, dt);
        if (t.kind == Transition::Kind::Switch) counts_.switch_update = counts_.updates;
        return t;
    }
    // Must be forwarded, since the frame and the loop reach the wrapped screen's dialogs only
    // through this call.
    DialogStack* dialogs() override { return inner_->dialogs(); }

private:
    std::unique_ptr<ScreenLoop> inner_;
    Counts& counts_;
};

TEST(BootChain, EachScreenOnceWithItsMinimumTimesInSteps) {
    AppContext app = boot_context();
    Counts global, splash, loading, menu;
    // The chain is built from its end: each loader takes ownership of the screen that follows it,
    // so the menu must exist before the loading screen, and that before the splash.
    auto menu_screen = std::make_unique<Spy>(make_menu_screen(), menu);
    auto loading_screen = std::make_unique<Spy>(
        std::make_unique<DialogLoaderLoop>("Dialog/Loading.rsc:resource", std::move(menu_screen), 0.5f), loading);
    auto splash_screen = std::make_unique<Spy>(
        std::make_unique<DialogLoaderLoop>("Dialog/CorvelForge.rsc:resource", std::move(loading_screen), 2.0f),
        splash);
    // Replaces the context's own chain before any update, so none of the original screens is ever
    // entered.
    app.screens = new_screens(std::make_unique<Spy>(
        std::make_unique<LoaderLoop>("Game/Global", LoaderJob(&global_data_job), std::move(splash_screen)), global));

    // Started before the first update so that the first switch is captured.
    testkit::LogCapture log(kLoopsLog);
    int updates = 0;
    while (app.screens.current->name() != "Game/Menu") {
        app_update(app, kDt);
        // Stops a chain that never reaches the menu from looping forever.
        ASSERT_LT(++updates, 1000);
    }
    // Further updates at the menu, to show that it is entered once, is not left and keeps being
    // updated.
    for (int i = 0; i < 100; ++i) app_update(app, kDt);

    EXPECT_EQ(global.switch_update, 1);
    // The minimum of 2 seconds: 120 steps of 0.016666 make 1.99992, which is still short, so the
    // switch comes in update 121.
    EXPECT_EQ(splash.switch_update, 121);
    // In the same way, 30 steps make 0.49998 of the 0.5 seconds, and the 31st passes it.
    EXPECT_EQ(loading.switch_update, 31);
    for (const Counts* c : {&global, &splash, &loading}) {
        EXPECT_EQ(c->enters, 1);
        EXPECT_EQ(c->leaves, 1);
    }
    EXPECT_EQ(menu.enters, 1);
    EXPECT_EQ(menu.leaves, 0);
    EXPECT_GT(menu.updates, 0);
    const std::string text = log.text();
    // Both dialog loaders log under one class name, so these two lines pick out the first and the
    // last switch of the chain.
    EXPECT_NE(text.find("info Game/Global -> DialogLoaderLoop\n"), std::string::npos) << text;
    EXPECT_NE(text.find("info DialogLoaderLoop -> Game/Menu\n"), std::string::npos) << text;
    // Set by the job of the first loader; the dialog loaders after it do not load game data.
    ASSERT_TRUE(app.global);
    EXPECT_EQ(app.global->climates.size(), 2u);
    // The loaders gave their dialogs' nodes back when they were left.
    EXPECT_EQ(app.ui.nodes.live_count(), 0u);
}

TEST(BootChain, TheContextsOwnChainReachesTheMenu) {
    AppContext app = boot_context();
    testkit::LogCapture log(kLoadersLog);
    int updates = 0;
    // Counts whole frames including fades, unlike the test above, which counts the updates within
    // each screen.
    while (app.screens.current->name() != "Game/Menu") {
        app_update(app, kDt);
        ASSERT_LT(++updates, 1000);
    }
    // The loader switches on the first update and its fade-out has one
    // step to climb back; the splash's 121 updates hold its fade-in, then
    // 16 updates fade it out; the loading dialog's 31, then 16 more.
    EXPECT_EQ(updates, 2 + 121 + 16 + 31 + 16);
    EXPECT_NE(log.text().find("showing Dialog/CorvelForge.rsc:resource"), std::string::npos);
    EXPECT_NE(log.text().find("showing Dialog/Loading.rsc:resource"), std::string::npos);
}

TEST(AppUpdate, CopiesTheAudioVolumesAndTakesTheReloadRequest) {
    AppContext app = boot_context();
    // Changed after the context was made, so the new volumes can reach the audio scene only
    // through the update.
    app.options.audio.ui_volume = 20;
    app.options.audio.music_volume = 30;
    app.reload = ReloadMenu{};
    app_update(app, kDt);
    EXPECT_EQ(app.audio.scene.volumes[audio::kCategoryUi], 20u);
    EXPECT_EQ(app.audio.scene.volumes[audio::kCategoryMusic], 30u);
    // The update takes the request and leaves ReloadNone, so one request is acted on once.
    EXPECT_TRUE(std::holds_alternative<ReloadNone>(app.reload));
}

// ---- global game data ----

TEST(GlobalData, ResourceStems) {
    // The part after the last separator of either kind, up to the first colon, less one ending
    // .rsc. From a/b.rsc.rsc:x:y this leaves b.rsc.rsc and then b.rsc; a name without that ending
    // is kept whole.
    EXPECT_EQ(name_without_final_rsc("Game/Terrain/Valleys.rsc:resource"), "Valleys");
    EXPECT_EQ(name_without_final_rsc("Game\\Climate\\Fair.rsc:resource"), "Fair");
    EXPECT_EQ(name_without_final_rsc("Plain.rsc"), "Plain");
    EXPECT_EQ(name_without_final_rsc("a/b.rsc.rsc:x:y"), "b.rsc");
    EXPECT_EQ(name_without_final_rsc("NoExtension:resource"), "NoExtension");
}

TEST(GlobalData, TheListsInTheirOrder) {
    AppContext app = boot_context();
    // Called directly on the resources, without running the boot chain.
    const auto data = load_global_game_data(*app.resources);
    ASSERT_TRUE(data) << data.error();
    ASSERT_EQ(data->climates.size(), 2u);
    // Fair before Cold is not alphabetical, so sorting the list would show here.
    EXPECT_EQ(data->climates[0].name, "Fair");
    EXPECT_EQ(data->climates[1].name, "Cold");
    // The flag differs between the two climates and so ties each description to its own name.
    EXPECT_TRUE(data->climates[0].description.flag);
    EXPECT_FALSE(data->climates[1].description.flag);
    ASSERT_EQ(data->start_conditions.size(), 1u);
    EXPECT_EQ(data->start_conditions[0].name, "Medium");
    ASSERT_EQ(data->terrains.size(), 1u);
    EXPECT_EQ(data->terrains[0].name, "Valleys");
    // Two sources that happen to agree: the entry's name is the stem of its key, the description's
    // name is read from the terrain itself. The case of equal stems below tells them apart.
    EXPECT_EQ(data->terrains[0].description.name, "Valleys");
}

TEST(GlobalData, EdgeCasesOfTheLists) {
    // Builds a context on the boot package with its global lists replaced. Adding a key again
    // overrides the earlier resource, so empty lists here really remove the boot package's
    // climates and terrains.
    const auto with_lists = [](datagen::GlobalLists lists, std::vector<std::pair<std::string, std::string>> terrains) {
        UiPackageBuilder b = testkit::boot_package_builder();
        // The loop keeps the returned container alive, so the bytes can be moved out of it.
        for (auto& [key, bytes] : datagen::global_list_resources(lists)) b.add(key, std::move(bytes));
        for (const auto& [key, name] : terrains) b.add(key, testkit::make_test_terrain(name));
        return boot_context(b);
    };
    {
        // Lists that name nothing load as empty lists.
        AppContext app = with_lists({}, {});
        const auto data = load_global_game_data(*app.resources);
        ASSERT_TRUE(data) << data.error();
        EXPECT_TRUE(data->climates.empty());
        EXPECT_TRUE(data->terrains.empty());
    }
    {
        // A missing climate ends the load with its read error; a broken
        // start-condition list after it is never read.
        datagen::GlobalLists lists;
        // The first climate exists and the second does not, so the failure comes after part of the
        // list has loaded; the result is still an error and not a shorter list.
        lists.climates = {"Game\\Climate\\Fair.rsc:resource", "Game\\Climate\\Gone.rsc:resource"};
        AppContext app = with_lists(lists, {});
        const auto data = load_global_game_data(*app.resources);
        ASSERT_FALSE(data);
        // The message gives the name in the form it was looked up, with .rsc:resource turned into
        // _resource.crs and the backslashes kept.
        EXPECT_EQ(data.error(), "no such resource: Game\\Climate\\Gone_resource.crs");
    }
    {
        // Two entries with one stem keep the list's order.
        datagen::GlobalLists lists;
        lists.terrains = {"Game\\A\\Valleys.rsc:resource", "Game\\B\\Valleys.rsc:resource"};
        // The terrains carry different names inside, the only way to tell the two entries apart
        // once both are called Valleys.
        AppContext app = with_lists(lists, {{"Game/A/Valleys.rsc:resource", "First"},
                                            {"Game/B/Valleys.rsc:resource", "Second"}});
        const auto data = load_global_game_data(*app.resources);
        ASSERT_TRUE(data) << data.error();
        ASSERT_EQ(data->terrains.size(), 2u);
        EXPECT_EQ(data->terrains[0].name, "Valleys");
        EXPECT_EQ(data->terrains[0].description.name, "First");
        EXPECT_EQ(data->terrains[1].name, "Valleys");
        EXPECT_EQ(data->terrains[1].description.name, "Second");
    }
}

TEST(GlobalData, AFailedJobIsLoggedAndKeepsWhatWasThere) {
    UiPackageBuilder b = testkit::boot_package_builder();
    datagen::GlobalLists lists;
    // Names a terrain that is not in the package, which makes the load fail.
    lists.terrains = {"Game\\Terrain\\Gone.rsc:resource"};
    for (auto& [key, bytes] : datagen::global_list_resources(lists)) b.add(key, std::move(bytes));
    AppContext app = boot_context(b);
    // Data from an earlier load, with one recognisable climate, to show what a failed load does to
    // it.
    app.global = GlobalGameData{};
    app.global->climates.push_back({"Kept", {}, {}});
    testkit::LogCapture log(kGameLog);
    LoopContext ctx = loop_context(app);
    // The job returns nothing, so its failure can be seen only in the log and in the state it
    // leaves behind.
    global_data_job(ctx);
    EXPECT_NE(log.text().find("error global game data: no such resource: Game\\Terrain\\Gone_resource.crs"),
              std::string::npos)
        << log.text();
    ASSERT_TRUE(app.global);
    // The old data is neither cleared nor half replaced. The lists in this package name no
    // climate, so a partial result stored anyway would have no element 0.
    EXPECT_EQ(app.global->climates.at(0).name, "Kept");
}

}  // namespace
}  // namespace hm::app
