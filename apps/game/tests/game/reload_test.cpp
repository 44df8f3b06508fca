// The reload of the packages with a changed mod selection: the request taken
// by the update, the settings written, the mods rescanned and remounted, the
// chain into the next screen, and the refusals.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../platform/test_support.hpp"
#include "hm/app/game/context.hpp"
#include "hm/app/game/global_data.hpp"
#include "hm/core/byte_writer.hpp"
#include "hm/formats/datagen/block_stream.hpp"
#include "hm/formats/datagen/boot_builders.hpp"
#include "hm/formats/datagen/pkg_writer.hpp"
#include "hm/testkit/boot_package.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/peak_memory.hpp"

namespace hm::app {
namespace {

using datagen::UiPackageBuilder;
using testing::TempDir;

// Searched for as a substring of the resource keys, so the rest of the key's spelling does not
// matter here.
constexpr std::string_view kTerrainList = "TerrainList";

// The boot package, open to replacement by mods.
std::vector<std::uint8_t> base_package() {
    datagen::PkgFile file = testkit::boot_package_builder().package();
    file.replaceable = true;
    return datagen::write_package(file);
}

// A mod whose terrain list names one terrain of its own.
std::vector<std::uint8_t> terrain_mod(std::string_view title, std::string_view terrain) {
    // The mod consists of two resources that must agree: the terrain list and the terrain it
    // names. With "Hills" the list says Game\Terrain\Hills.rsc:resource, while the entry is stored
    // as Game/Terrain/Hills.rsc:resource. The slashes differ but the name has to be the same.
    UiPackageBuilder b;
    datagen::GlobalLists lists;
    lists.terrains = {fmt::format("Game\\Terrain\\{}.rsc:resource", terrain)};
    // Of the generated list resources only the terrain list goes into the mod. The other lists
    // were left at their defaults above and would otherwise be packed along with it.
    for (auto& [key, bytes] : datagen::global_list_resources(lists))
        if (key.find(kTerrainList) != std::string::npos) b.add(key, std::move(bytes));
    b.add(fmt::format("Game/Terrain/{}.rsc:resource", terrain), testkit::make_test_terrain(terrain));
    datagen::PkgFile file = b.package();
    file.packed_version = 0x01000400;
    file.version_number = 1;
    // The title goes into the package header and is separate from the mod's name, which comes from
    // the file: the reload logs "Hill country (Hills.pkm)", while the settings say
    // ModEnabled_Hills.
    file.name = std::string(title);
    return datagen::write_package(file);
}

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Binary mode keeps the bytes as they are on every platform. The stream closes on return, so
    // the file is complete before a scan reads it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A data folder with the mods "Hills" and "Marsh", neither enabled.
struct ModFolder {
    // The tests declare the folder before the context, so the context is destroyed first and the
    // files outlast it.
    TempDir dir;
    ModFolder() {
        write_file(dir.path() / "Hills.pkm", terrain_mod("Hill country", "Hills"));
        write_file(dir.path() / "Marsh.pkm", terrain_mod("Marshes", "Marsh"));
    }
};

AppContext context_over(const std::optional<std::filesystem::path>& windata, std::vector<ModFile> files = {}) {
    // With a folder the mods come from scanning it and the `files` argument is overwritten.
    // Without one the given files are used and the context never learns where they came from,
    // which decides whether a reload can rescan.
    if (windata) files = scan_mod_packages(*windata);
    auto ctx = app_context_new({{"data0.pkg", base_package()}}, std::move(files), windata, GameOptions{});
    // The streamed text is evaluated only when the check fails, so error() is not asked of a
    // context that was built.
    EXPECT_TRUE(ctx) << ctx.error();
    return std::move(*ctx);
}

// Updates until the current screen is the named one; false after 1000.
bool run_until(AppContext& app, std::string_view screen) {
    // The name is checked before each update, so a screen that is already current returns true
    // with no update made. A reload requested from the menu is therefore not carried out by
    // waiting for the menu alone.
    for (int i = 0; i < 1000; ++i) {
        if (app.screens.current->name() == screen) return true;
        app_update(app, kUpdateDt);
    }
    return false;
}

std::string first_terrain(const AppContext& app) {
    // Missing global data and an empty terrain list give the same "(none)", so callers can compare
    // names without checking first.
    return app.global && !app.global->terrains.empty() ? app.global->terrains[0].name : std::string("(none)");
}

void enable(AppContext& app, std::string_view name, bool on) {
    // Changes only the list in memory; mounting and the settings file follow with the next reload.
    // A name that matches no mod changes nothing and reports nothing.
    for (ModPackage& mod : app.mods.mods)
        if (mod.name == name) mod.enabled = on;
}

// A screen that names itself, for the next screen of a game request.
class NamedScreen final : public ScreenLoop {
public:
    explicit NamedScreen(std::string name) : name_(std::move(name)) {}
    // The view points into name_, so it is valid only as long as the screen lives.
    std::string_view name() const override { return name_; }
    Transition update(LoopContext&, float) override { return Transition::stay(); }
    std::int32_t cursor(const ui::UiContext&, std::int32_t, std::int32_t) override { return kCursorArrow; }

private:
    std::string name_;
};

// Three reloads run on one context: Hills switched on, the same choice repeated, then Hills
// switched off. Each starts from the state the last one left.
TEST(Reload, AMenuRequestRemountsTheChosenModsAndDisablingRestoresTheBase) {
    ModFolder folder;
    AppContext app = context_over(folder.dir.path());
    ASSERT_TRUE(run_until(app, "Game/Menu"));
    ASSERT_EQ(app.mods.mods.size(), 2u);
    EXPECT_EQ(first_terrain(app), "Valleys");

    // Opened after the boot, so the boot's own lines stay out. It then spans the three reloads,
    // which is why the last check looks for "0 mods", a text the earlier two do not produce.
    testkit::LogCapture log(kGameLog);
    enable(app, "Hills", true);
    // Guarantees that the list holds something, so finding it empty afterwards shows that the
    // reload cleared it.
    app.cursor_images.push_back(CursorImage{});
    app.reload = ReloadMenu{};
    app_update(app, kUpdateDt);
    // Carried out within the update that took it.
    EXPECT_TRUE(std::holds_alternative<ReloadNone>(app.reload));
    EXPECT_EQ(app.screens.current->name(), "Game/Global");
    // The reload drops the global data, and it is back once the menu is reached. That is why the
    // terrain is compared only after run_until.
    EXPECT_FALSE(app.global);
    EXPECT_TRUE(app.ui_replaced);
    EXPECT_TRUE(app.cursor_images.empty());
    // The base package plus Hills; Marsh is listed but not enabled, so it is not mounted.
    EXPECT_EQ(app.resources->packages.size(), 2u);
    EXPECT_NE(log.text().find("info mod Hill country (Hills.pkm): "), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("info reloaded with 1 mods\n"), std::string::npos) << log.text();
    ASSERT_TRUE(run_until(app, "Game/Menu"));
    EXPECT_EQ(first_terrain(app), "Hills");
    const std::string settings = settings_file_text(app.options.store).text;
    // The four lines must stand next to each other. The disabled Marsh is written too, with its
    // own index, so the order of the mods is kept as well as the choice.
    EXPECT_NE(settings.find("ModEnabled_Hills=true\nModEnabled_Marsh=false\nModIndex_Hills=0\nModIndex_Marsh=1\n"),
              std::string::npos)
        << settings;

    // The same choices again write the same file.
    app.reload = ReloadMenu{};
    // The current screen is still the menu here, so waiting for it directly would return before
    // the reload had run. Reaching Game/Global first proves that it was carried out.
    ASSERT_TRUE(run_until(app, "Game/Global"));
    ASSERT_TRUE(run_until(app, "Game/Menu"));
    EXPECT_EQ(settings_file_text(app.options.store).text, settings);
    EXPECT_EQ(first_terrain(app), "Hills");

    enable(app, "Hills", false);
    app.reload = ReloadMenu{};
    app_update(app, kUpdateDt);
    EXPECT_EQ(app.resources->packages.size(), 1u);
    EXPECT_NE(log.text().find("info reloaded with 0 mods\n"), std::string::npos);
    ASSERT_TRUE(run_until(app, "Game/Menu"));
    EXPECT_EQ(first_terrain(app), "Valleys");
}

TEST(Reload, TheDataFolderIsRescannedOnlyWhenKnown) {
    ModFolder folder;
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known);
        // Both contexts start with the same two mods. They differ only in whether the folder
        // itself is passed on.
        AppContext app = known ? context_over(folder.dir.path())
                               : context_over(std::nullopt, scan_mod_packages(folder.dir.path()));
        // Written after the context took its list, so only a rescan during the reload can find it:
        // three mods with the folder known, two without.
        write_file(folder.dir.path() / "Later.pkm", terrain_mod("Later", "Later"));
        enable(app, "Marsh", true);
        app.reload = ReloadMenu{};
        app_update(app, kUpdateDt);
        ASSERT_EQ(app.mods.mods.size(), known ? 3u : 2u);
        // The choice made before the reload survives the rescan.
        EXPECT_TRUE(app.mods.mods[1].enabled);
        // Sorted by name, Later would take index 1, between Hills and Marsh. Marsh staying there
        // shows that the new mod does not push it from its place.
        EXPECT_EQ(app.mods.mods[1].name, "Marsh");
        ASSERT_TRUE(run_until(app, "Game/Menu"));
        EXPECT_EQ(first_terrain(app), "Marsh");
        // Both passes share the folder. Left behind, this file would be in the second pass's first
        // scan and give three mods where two are expected.
        std::filesystem::remove(folder.dir.path() / "Later.pkm");
    }
}

TEST(Reload, AModThatNoLongerParsesIsSkippedAndTheOthersMounted) {
    ModFolder folder;
    // No folder is given, so the reload works from the list it holds, including the bytes replaced
    // below, and does not read Hills.pkm again.
    AppContext app = context_over(std::nullopt, scan_mod_packages(folder.dir.path()));
    enable(app, "Hills", true);
    enable(app, "Marsh", true);
    // Eight bytes of 0xEE are no package. The first mod is the broken one, so the test also shows
    // that mounting goes on after a failure.
    app.mods.mods[0].data = formats::memory_package_source(std::vector<std::uint8_t>(8, 0xEE));
    testkit::LogCapture log(kGameLog);
    app.reload = ReloadMenu{};
    app_update(app, kUpdateDt);
    EXPECT_NE(log.text().find("warning Hills.pkm: "), std::string::npos) << log.text();
    // The base and Marsh: the broken mod costs only its own place.
    EXPECT_EQ(app.resources->packages.size(), 2u);
    ASSERT_TRUE(run_until(app, "Game/Menu"));
    EXPECT_EQ(first_terrain(app), "Marsh");
}

TEST(Reload, AHeldIndexRefusesTheReload) {
    // The unary plus turns the lambda, which captures nothing, into a plain function pointer. If
    // the junk save were accepted, the screen "Resumed" would appear instead of the expected menu.
    set_saved_game_maker(+[](std::shared_ptr<const sim::SaveFile>, const ModList&) -> std::unique_ptr<ScreenLoop> {
        return std::make_unique<NamedScreen>("Resumed");
    });
    ModFolder folder;
    struct Case {
        const char* what;
        ReloadRequest request;
        std::string_view lands_on;
    };
    // Bytes that do not read back as a save.
    const std::vector<std::uint8_t> junk{1, 2, 3};
    for (const bool held : {false, true}) {
        for (const Case& c : {Case{"menu", ReloadMenu{}, "Game/Menu"}, Case{"junk game", ReloadGame{junk}, "Game/Menu"}}) {
            SCOPED_TRACE(::testing::Message() << c.what << (held ? " held" : ""));
            // A fresh context for each of the four combinations, since a reload leaves mounted
            // mods and changed screens behind.
            AppContext app = context_over(folder.dir.path());
            ASSERT_TRUE(run_until(app, "Game/Menu"));
            enable(app, "Hills", true);
            // Copying the shared pointer makes a second owner of the packages. That alone decides
            // between refusal and reload; with null the context stays the sole owner as far as
            // this test goes.
            std::shared_ptr<const formats::ResourceIndex> clone = held ? app.resources : nullptr;
            testkit::LogCapture log(kGameLog);
            app.reload = c.request;
            app_update(app, kUpdateDt);
            // The unreadable save is reported whether or not the packages are held. It does not
            // stop the mods: with nothing held, the junk case still mounts Hills and ends in the
            // menu.
            if (std::holds_alternative<ReloadGame>(c.request)) {
                EXPECT_NE(log.text().find("error reload: the game saved to memory does not read back: "),
                          std::string::npos)
                    << log.text();
            }
            const bool refused = log.text().find("error the packages are still in use; the mods are not reloaded\n") !=
                                 std::string::npos;
            EXPECT_EQ(refused, held) << log.text();
            if (held) {
                // The menu shows at once, on the packages as they were.
                EXPECT_EQ(app.screens.current->name(), c.lands_on);
                EXPECT_EQ(app.resources, clone);
                EXPECT_EQ(app.resources->packages.size(), 1u);
                // A refusal is not a complete no-op: the packages and the UI flag stay as they
                // were, but the global data is gone.
                EXPECT_FALSE(app.global);
                EXPECT_FALSE(app.ui_replaced);
            } else {
                EXPECT_EQ(app.screens.current->name(), "Game/Global");
                ASSERT_TRUE(run_until(app, c.lands_on));
                EXPECT_EQ(first_terrain(app), "Hills");
            }
        }
    }
    // The maker is set for the whole process, so it is cleared here to keep later tests from
    // getting "Resumed" screens.
    set_saved_game_maker(nullptr);
}

TEST(Reload, InstalledModsWithUnusableNamesAreRefused) {
    AppContext app = context_over(std::nullopt);
    testkit::LogCapture log(kGameLog);
    // Adding nothing must also log nothing; the exact comparison of the log at the end relies on
    // it.
    add_installed_mods(app, {});
    EXPECT_EQ(log.text(), "");
    const auto bytes = formats::memory_package_source({});
    const Settings before = app.options.store;
    // Mod names become part of settings lines such as ModEnabled_Hills=true, where an equals sign
    // or a line break would split the key or the line. The padded and the empty name are refused
    // as well, and neither settings nor mod list may change.
    add_installed_mods(app, {ModFile{"a=b", bytes}, ModFile{"padded ", bytes}, ModFile{"two\nlines", bytes}, ModFile{"", bytes}});
    EXPECT_EQ(app.options.store.entries, before.entries);
    EXPECT_TRUE(app.mods.mods.empty());
    // One line each, a line break shown escaped.
    EXPECT_EQ(log.text(),
              "warning an installed mod's name is not usable: \"a=b\"\n"
              "warning an installed mod's name is not usable: \"padded \"\n"
              "warning an installed mod's name is not usable: \"two\\nlines\"\n"
              "warning an installed mod's name is not usable: \"\"\n");
}

// A mod whose one entry, Mods/Body{index}.str, is `body` bytes of a hole in a
// sparse file: only its header and table of contents take room.
void write_sparse_mod(const std::filesystem::path& path, std::uint32_t index, std::uint32_t body) {
    datagen::PkgFile file;
    file.packed_version = 0x01000400;
    file.name = fmt::format("Mod {}", index);
    file.entries.push_back({fmt::format("Mods/Body{}.str", index), {}, datagen::EntryStorage::Raw});
    // Offset and size of the entry: it starts right after the four-byte head. The entry itself
    // carries no bytes, so the size in the table comes from here.
    const std::pair<std::uint32_t, std::uint32_t> at[] = {{4, body}};
    const std::vector<std::uint8_t> stream = datagen::make_block_stream(datagen::write_toc(file, at));
    std::vector<std::uint8_t> head;
    // The low bits give the offset of the table. For a body of 4,096 bytes that is 4 + 4096 =
    // 4100, the same position the seek below goes to; the two must change together.
    core::append_u32le(head, 0x80000000u | (4 + body));
    std::vector<std::uint8_t> toc;
    core::append_u32le(toc, static_cast<std::uint32_t>(stream.size()));
    toc.insert(toc.end(), stream.begin(), stream.end());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // Seeking past the end and writing there leaves the body unwritten, and it reads back as
    // zeros.
    out.seekp(4 + body);
    out.write(reinterpret_cast<const char*>(toc.data()), static_cast<std::streamsize>(toc.size()));
}

TEST(Reload, ABootWithAThousandModsReadsTheirTablesAndNotTheirBodies) {
    constexpr std::uint32_t kMods = 1000;
    ::rlimit open_files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &open_files), 0);
    // One descriptor for each mod and 100 to spare for whatever else the process has open.
    if (open_files.rlim_max < kMods + 100) GTEST_SKIP() << "the scan keeps every package open";
    // Built once, ahead of the measurements, so that the work of building it counts in neither of
    // them.
    const std::vector<std::uint8_t> base = base_package();
    // The peak's rise while the folder is scanned and every mod mounted, as a
    // boot does.
    const auto boot_rise = [&](std::uint32_t body) -> std::uint64_t {
        TempDir dir;
        GameOptions options;
        for (std::uint32_t i = 0; i < kMods; ++i) {
            write_sparse_mod(dir.path() / fmt::format("Mod{:04}.pkm", i), i, body);
            // The key must match the file's stem, padding included: mod 7 is Mod0007.pkm and
            // ModEnabled_Mod0007. Otherwise the mod would be scanned but not mounted.
            options.store.entries[fmt::format("ModEnabled_Mod{:04}", i)] = "true";
        }
        // Started after the files are written and read before the checks below, so neither making
        // the mods nor reading a body counts towards the rise.
        const testkit::PeakMemoryProbe probe;
        auto ctx = app_context_new({{"data0.pkg", base}}, scan_mod_packages(dir.path()), dir.path(), options);
        const std::uint64_t rise = probe.rise_bytes();
        // ASSERT macros return without a value and cannot be used in a lambda that returns a
        // number, hence the check followed by an early return.
        EXPECT_TRUE(ctx) << ctx.error();
        if (!ctx) return 0;
        EXPECT_EQ(ctx->resources->packages.size(), 1 + kMods);
        EXPECT_EQ(enabled_mod_names(ctx->mods).size(), kMods);
        // A body is read from its file when it is asked for.
        const auto read = formats::pkg_read_resource(*ctx->resources, "Mods/Body7.str");
        EXPECT_TRUE(read && read->size() == body);
        return rise;
    };
    const std::uint64_t small = boot_rise(4 << 10);
    const std::uint64_t large = boot_rise(1 << 20);  // 1,000 MiB of bodies in all
    // By now both boots and their checks have run; only the two limits on memory are skipped where
    // the peak cannot be reset.
    if (!testkit::reset_peak_memory()) GTEST_SKIP() << "the peak memory cannot be measured here";
    // Bodies grow from about 4 MiB in all to 1,000 MiB, yet the rise may grow by 4 MiB at most.
    // Holding just five of the large bodies would already exceed that.
    EXPECT_LE(large, small + (std::uint64_t{4} << 20)) << small << " bytes with bodies of 4 KiB";
    // A fixed ceiling as well, because a cost that is the same for both body sizes would pass the
    // comparison. It allows roughly 65 KiB for each mod.
    EXPECT_LT(large, std::uint64_t{64} << 20);
}

}  // namespace
}  // namespace hm::app
