// Building the application context, its boot chain and the fixed update.
#include "hm/app/game/context.hpp"

#include <atomic>
#include <chrono>

#include "hm/app/loops/loaders.hpp"
#include "hm/core/env.hpp"
#include "hm/core/log.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/core/unbuilt.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/mods/packages/mod_list.hpp"
#include "hm/mods/packages/scan.hpp"
#include "hm/sim/persist/sim_load.hpp"

namespace hm::app {

namespace {

constexpr float kSplashSeconds = 2.0f;
constexpr float kLoadingSeconds = 0.5f;
constexpr std::string_view kSplashDialog = "Dialog/CorvelForge.rsc:resource";
constexpr std::string_view kLoadingDialog = "Dialog/Loading.rsc:resource";

// The main menu's place in the chain where no menu was installed.
class MenuStandIn final : public ScreenLoop {
public:
    std::string_view name() const override { return "Game/Menu"; }
    void enter(LoopContext&) override {
        static std::atomic<bool> seen{false};
        core::note_unbuilt(seen, "the main menu screen (none installed)");
    }
    Transition update(LoopContext&, float) override { return Transition::stay(); }
    std::int32_t cursor(const ui::UiContext&, std::int32_t, std::int32_t) override { return kCursorArrow; }
};

}  // namespace

// Reads a decimal seed with at most one leading plus: "+42" gives 42 and "4294967295" the largest
// value. Empty text, a lone "+", "-1", blanks and "4294967296" give nothing.
std::optional<std::uint32_t> parse_app_seed(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit value can't overflow however long the text is.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// A SEED variable that is unset or does not parse falls through to the clock, without a message.
std::uint32_t app_seed() {
    const core::EnvValue env = core::program_env_var("SEED");
    if (const std::string* text = core::env_text(env))
        if (const auto seed = parse_app_seed(*text)) return *seed;
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // Only the low 32 bits of the milliseconds are kept, as they change from one start to the
    // next; a clock set before the epoch gives 0.
    return ms < 0 ? 0u : static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) & 0xFFFFFFFFull);
}

// Mounts the enabled mods over the packages already in the index, then builds the registry from
// the result. The order matters: the registry is built from the index, so the mods must be in it
// by then. A mod that does not parse is logged and skipped, and the rest still mount.
formats::ResourceRegistry mount_enabled_mods(formats::ResourceIndex& index, ModList& mods) {
    mods.changed = false;
    const auto& log = HM_LOGGER(kGameLog);
    for (const ModPackage* mod : enabled_mods_last_first(mods)) {
        // The mounted package shares the mod's file: its table is read again,
        // its entries when a resource is asked for.
        auto parsed = formats::pkg_parse_source(mod->data);
        if (!parsed) {
            HM_LOG(log, warn, "{}.pkm: {}", mod->name, parsed.error().to_string());
            continue;
        }
        HM_LOG(log, info, "mod {} ({}.pkm): {} files", mod->title, mod->name, parsed->entries.size());
        formats::pkg_mount_override(index, std::move(*parsed));
    }
    const std::vector<std::string> names = enabled_mod_names(mods);
    const std::vector<std::string> lists = formats::registry_collect_lists(names);
    return formats::registry_build(index, lists);
}

namespace {
std::atomic<ScreenMaker> g_menu_maker{nullptr};
}  // namespace

void set_menu_screen_maker(ScreenMaker maker) { g_menu_maker.store(maker); }

std::unique_ptr<ScreenLoop> make_menu_screen() {
    // The pointer is loaded once, so the one tested is the one called, even if another thread
    // installs a maker in between.
    if (const ScreenMaker maker = g_menu_maker.load()) return maker();
    return std::make_unique<MenuStandIn>();
}

// Built from back to front, because each loader owns the screen that follows it. It runs the other
// way round: global data, splash, loading dialog, then `last`.
std::unique_ptr<ScreenLoop> boot_chain(std::unique_ptr<ScreenLoop> last) {
    auto loading = std::make_unique<DialogLoaderLoop>(std::string(kLoadingDialog), std::move(last), kLoadingSeconds);
    auto splash = std::make_unique<DialogLoaderLoop>(std::string(kSplashDialog), std::move(loading), kSplashSeconds);
    return std::make_unique<LoaderLoop>("Game/Global", LoaderJob(&global_data_job), std::move(splash));
}

// A base package that does not parse, or an index left without names, ends the start with an error
// text, while a faulty mod is only skipped.
std::expected<AppContext, std::string> app_context_new(std::vector<PackageFile> packages,
                                                       std::vector<ModFile> mod_files,
                                                       std::optional<std::filesystem::path> windata,
                                                       GameOptions options) {
    auto index = std::make_shared<formats::ResourceIndex>();
    for (PackageFile& p : packages) {
        auto parsed = formats::pkg_parse_header(std::move(p.contents));
        if (!parsed) return std::unexpected(fmt::format("{}: {}", p.name, parsed.error().to_string()));
        formats::pkg_mount(*index, std::move(*parsed));
    }
    packages.clear();
    if (index->names.empty()) return std::unexpected(std::string("no packages"));
    // Counted before the mods are mounted: a reload cuts the index back to this number of
    // packages, so a later count would keep the old mods in it.
    const std::size_t base_count = index->packages.size();

    // Reads the stored choices, so it must come before options is moved into the context.
    ModList mods = load_enabled_mods(mod_files, options.store);
    mod_files.clear();
    auto registry = std::make_shared<const formats::ResourceRegistry>(mount_enabled_mods(*index, mods));
    sim::SimResources sim_registry;
    (void)sim::set_registry(sim_registry, std::move(registry));
    // The index is complete from here on and is shared as const; only a reload changes it again,
    // once nobody else holds it.
    std::shared_ptr<const formats::ResourceIndex> resources = std::move(index);

    // The members are initialised in the order written, so the UI gets its share of resources
    // before the pointer is moved into the context further down.
    AppContext ctx{
        .ui = ui::new_ui_context(resources),
        .audio = audio_new(),
        .mods = std::move(mods),
        .options = std::move(options),
        .cursor_images = {},
        .windata = std::move(windata),
        .global = std::nullopt,
        .reload = ReloadNone{},
        .camera_override = std::nullopt,
        .screens = new_screens(boot_chain(make_menu_screen())),
        .save_capture = std::nullopt,
        .screenshot_capture = std::nullopt,
        .resources = std::move(resources),
        .registry = std::move(sim_registry),
        .base_package_count = base_count,
        .pointer = std::nullopt,
        .last_link = std::nullopt,
        .rng = core::rand_seed(app_seed()),
        .scale_factor = 1.0f,
        .ui_replaced = false,
        .unfocused = false,
    };
    // Taken from the context, since the local options were moved into it above.
    audio_copy_volumes(ctx.audio, ctx.options.audio);
    return ctx;
}

namespace {
std::atomic<SavedGameMaker> g_saved_game_maker{nullptr};

// The loader of the global data, then the loading dialog, then `next`: the
// boot chain without its splash.
std::unique_ptr<ScreenLoop> reload_chain(std::unique_ptr<ScreenLoop> next) {
    auto loading = std::make_unique<DialogLoaderLoop>(std::string(kLoadingDialog), std::move(next), kLoadingSeconds);
    return std::make_unique<LoaderLoop>("Game/Global", LoaderJob(&global_data_job), std::move(loading));
}

// The choices as keys of the settings store, then every option, then the file.
void record_mod_choices(GameOptions& options, const ModList& mods) {
    for (const ModPackage& mod : mods.mods) {
        // The scan and the installer refuse names that would not read back as
        // a key; a refusal here would still leave the store as it was.
        (void)settings_set_bool(options.store, "ModEnabled_", mod.name, mod.enabled);
        (void)settings_set_int(options.store, "ModIndex_", mod.name, mod.load_index);
    }
    (void)settings_write_all(options);  // a failure is logged
}

// The game of a Game request, or why there is none.
std::unique_ptr<ScreenLoop> resumed_game(std::vector<std::uint8_t> bytes, const ModList& mods) {
    // The save is parsed and the maker looked up before the reload begins, so a failure is known
    // while the current packages are still in place. A null result sends the caller to the menu.
    const auto& log = HM_LOGGER(kGameLog);
    auto parsed = sim::parse_save_file(bytes);
    bytes = {};
    if (!parsed) {
        HM_LOG(log, err, "reload: the game saved to memory does not read back: {}", parsed.error().to_string());
        return nullptr;
    }
    const SavedGameMaker maker = g_saved_game_maker.load();
    if (!maker) {
        HM_LOG(log, err, "reload: no game screen was installed");
        return nullptr;
    }
    return maker(std::make_shared<const sim::SaveFile>(std::move(*parsed)), mods);
}
}  // namespace

void set_saved_game_maker(SavedGameMaker maker) { g_saved_game_maker.store(maker); }

// Replaces the mounted mods and then shows `next`. The choices are written first, the holders of
// the old packages are let go, and only then is the index rebuilt in place. If someone else still
// holds the index, nothing in it is touched and on_refusal decides whether `next` is shown.
void mod_reload_into_screen(AppContext& ctx, std::unique_ptr<ScreenLoop> next, RefusedNext on_refusal) {
    const auto& log = HM_LOGGER(kGameLog);
    record_mod_choices(ctx.options, ctx.mods);
    // The scan builds a new list and takes the choices from the store, so they must have been
    // recorded just before. Without a windata path the list in memory is used as it is.
    if (ctx.windata) ctx.mods = load_enabled_mods(scan_mod_packages(*ctx.windata), ctx.options.store);

    // The screens, the global data and the UI are this thread's holders of the
    // packages: they go first, so that the count below sees only the others.
    ctx.screens = new_screens(make_menu_screen());
    ctx.global.reset();
    // An empty index takes the place of the real one, so that neither the UI nor the context keeps
    // a reference to the old packages. Both ways out of this function replace it again.
    auto placeholder = std::make_shared<const formats::ResourceIndex>();
    ctx.ui = ui::new_ui_context(placeholder);
    std::shared_ptr<const formats::ResourceIndex> old = std::exchange(ctx.resources, std::move(placeholder));

    // A count of 1 means `old` is the last reference. A job that still holds the packages makes it
    // 2 or more, and changing the index then would pull data from under that job.
    if (old.use_count() != 1) {
        HM_LOG(log, err, "the packages are still in use; the mods are not reloaded");
        ctx.resources = std::move(old);
        ctx.ui = ui::new_ui_context(ctx.resources);
        // With Keep, `next` goes on through the loaders, because the global data was dropped
        // above. Otherwise `next` is discarded and the menu put in place earlier stays.
        if (on_refusal == RefusedNext::Keep && next) {
            HM_LOG(log, warn, "the mods were not changed: the game goes on with the packages it had");
            ctx.screens = new_screens(reload_chain(std::move(next)));
        }
        return;
    }

    // The sole owner: the index may be changed in place, its packages kept.
    auto index = std::const_pointer_cast<formats::ResourceIndex>(std::move(old));
    // Cuts the former mods off the end: with 3 base packages and 2 mods, 5 packages become 3
    // before the new mods are mounted.
    formats::pkg_truncate(*index, ctx.base_package_count);
    auto registry = std::make_shared<const formats::ResourceRegistry>(mount_enabled_mods(*index, ctx.mods));
    (void)sim::set_registry(ctx.registry, std::move(registry));
    ctx.resources = std::move(index);
    ctx.ui = ui::new_ui_context(ctx.resources);
    // Cleared so that no image made from the former packages is used with the new ones.
    ctx.cursor_images.clear();
    ctx.ui_replaced = true;
    ctx.screens = new_screens(reload_chain(std::move(next)));
    HM_LOG(log, info, "reloaded with {} mods", enabled_mod_names(ctx.mods).size());
}

// Only the list in memory grows here; the packages in use stay as they are until a reload mounts
// the mods.
void add_installed_mods(AppContext& ctx, std::vector<ModFile> installed) {
    if (installed.empty()) return;
    const auto& log = HM_LOGGER(kGameLog);
    std::erase_if(installed, [&](const ModFile& file) {
        // A key cut at "=" or a line break, or trimmed of its blanks when read
        // back, would not be the mod's: the settings file would lose it.
        const bool usable = !file.name.empty() && mods::is_usable_mod_name(file.name) &&
                            trim_white_space(file.name) == file.name;
        if (usable) return false;
        HM_LOG(log, warn, "an installed mod's name is not usable: {:?}", file.name);
        return true;
    });
    // Checked again, as the filter may have refused every file.
    if (installed.empty()) return;
    mods::merge_installed_mods(ctx.mods, installed, mods::MapSettingsLookup(ctx.options.store.entries));
    HM_LOG(log, info, "added {} mods", installed.size());
}

// Runs the current screen, then carries out a reload it may have asked for. The reload waits until
// loop_update has returned, because it destroys the screens, and the one asking would still be
// running.
void app_update(AppContext& ctx, float dt) {
    LoopContext loop = loop_context(ctx);
    loop_update(ctx.screens, loop, dt);
    // Taking the request out also clears it, so a reload runs once and is not repeated at the next
    // update.
    ReloadRequest request = std::exchange(ctx.reload, ReloadNone{});
    if (std::holds_alternative<ReloadMenu>(request)) {
        mod_reload_into_screen(ctx, make_menu_screen());
    } else if (auto* game = std::get_if<ReloadGame>(&request)) {
        // If the saved game can't be rebuilt, the reload still takes place but ends in the menu.
        // If it can, Keep lets the game go on even when the packages can't be changed.
        std::unique_ptr<ScreenLoop> next = resumed_game(std::move(game->save), ctx.mods);
        if (next) mod_reload_into_screen(ctx, std::move(next), RefusedNext::Keep);
        else mod_reload_into_screen(ctx, make_menu_screen());
    }
    // Comes last, so that a volume changed by the screen during this update reaches the scene in
    // the same update.
    audio_copy_volumes(ctx.audio, ctx.options.audio);
}

}  // namespace hm::app
