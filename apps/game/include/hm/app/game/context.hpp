// The application context: the one owner of everything that outlives a
// screen (the dialog node arena first, then the audio, the mods, the options,
// the mounted packages and their registry, the screens, the frame captures
// and the application's own generator), and the borrowed view of it that
// every screen operation receives.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "hm/app/audio/system.hpp"
#include "hm/app/game/cursor.hpp"
#include "hm/app/game/global_data.hpp"
#include "hm/app/game/mods.hpp"
#include "hm/app/gfx/capture.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/app/settings/options.hpp"
#include "hm/core/random.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/mods.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::sim {
struct SaveFile;
}  // namespace hm::sim

namespace hm::app {

// A package handed in whole: its file name and its bytes.
struct PackageFile {
    std::string name;
    std::vector<std::uint8_t> contents;
};

struct ReloadNone {};
struct ReloadMenu {};
struct ReloadGame {
    std::vector<std::uint8_t> save;  // the running town, saved into memory
};
using ReloadRequest = std::variant<ReloadNone, ReloadMenu, ReloadGame>;

// The last link of a document that a click followed, as the automation
// harness reads it back: the node, the link's index and its target.
struct LinkActivation {
    ui::NodeId node = 0;
    std::uint64_t link = 0;
    std::string target;
    bool operator==(const LinkActivation&) const = default;
};

// The scripted camera of a capture run, used in place of the screen's own.
struct CameraOverride {
    std::array<float, 3> eye{};
    std::array<float, 3> target{};
    float fov = 40.0f;  // degrees
};

struct AppContext {
    ui::UiContext ui;  // first: every dialog operation takes the context as its UI
    AudioSystem audio;
    ModList mods;
    GameOptions options;
    std::vector<CursorImage> cursor_images;  // filled by the first frame with a software cursor
    std::optional<std::filesystem::path> windata;
    std::optional<GlobalGameData> global;  // none until "Game/Global" has run
    ReloadRequest reload;
    std::optional<CameraOverride> camera_override;
    Screens screens;
    std::optional<SaveCapture> save_capture;
    std::optional<SaveCapture> screenshot_capture;
    // Shared within the window thread: screens and dialogs may keep clones.
    std::shared_ptr<const formats::ResourceIndex> resources;
    // The registry handle, as the simulation takes it (set_registry).
    sim::SimResources registry;
    std::size_t base_package_count = 0;
    std::optional<std::pair<std::int32_t, std::int32_t>> pointer;  // window pixels
    std::optional<LinkActivation> last_link;
    core::Mt19937 rng;
    float scale_factor = 1.0f;
    bool ui_replaced = false;
    bool unfocused = false;
};

// The context as a screen operation borrows it.
struct LoopContext {
    const std::shared_ptr<const formats::ResourceIndex>& resources;
    AppContext& app;  // its ui head is the dialog operations' UI
    AudioSystem& audio;
    std::optional<GlobalGameData>& global;
    core::Mt19937& rng;
    GameOptions& options;
    const sim::SimResources& registry;
    ModList& mods;
    ReloadRequest& reload;
    const std::optional<std::filesystem::path>& windata;
    bool unfocused = false;

    ui::UiContext& ui() { return app.ui; }
};

inline LoopContext loop_context(AppContext& app) {
    return LoopContext{app.resources, app,      app.audio,  app.global, app.rng,    app.options,
                       app.registry,  app.mods, app.reload, app.windata, app.unfocused};
}

// HOLLENMARK_SEED when it is an unsigned 32-bit decimal (one optional leading
// "+"), else the low 32 bits of the milliseconds since 1970 (0 before it).
std::uint32_t app_seed();
// The decimal form alone: none for anything else (empty, blanks, a sign
// other than one leading "+", a value past 4294967295).
std::optional<std::uint32_t> parse_app_seed(std::string_view text);

// Builds the context: the base packages mounted in order ("{name}: {error}"
// for one that does not read, "no packages" when none gives a name), the mod
// list from the mod files and the settings, the enabled mods mounted, the
// registry handed to the simulation, the UI over the packages, the audio with
// the options' volumes, the generator seeded, and the boot chain (the
// "Game/Global" loader, the splash for 2 s, the loading dialog for 0.5 s,
// the main menu) as the screens.
std::expected<AppContext, std::string> app_context_new(std::vector<PackageFile> packages,
                                                       std::vector<ModFile> mod_files,
                                                       std::optional<std::filesystem::path> windata,
                                                       GameOptions options);

// Mounts the enabled mods from the last to the first with the mod rule,
// clears the list's changed flag and builds the registry from the base list
// and one list per enabled mod.
formats::ResourceRegistry mount_enabled_mods(formats::ResourceIndex& index, ModList& mods);

// The boot chain's screens from the inside out, around a given last screen.
std::unique_ptr<ScreenLoop> boot_chain(std::unique_ptr<ScreenLoop> last);

// The main menu: what the boot chain, a reload and a finished game lead to.
// The menu lives above this module, so the program installs its maker at
// start (install_menu_screen); without one, as in the tests of the modules
// below the menu, it is a screen named "Game/Menu" that shows nothing, stays,
// and says once that no menu was installed.
using ScreenMaker = std::unique_ptr<ScreenLoop> (*)();
void set_menu_screen_maker(ScreenMaker maker);
std::unique_ptr<ScreenLoop> make_menu_screen();

// A game screen resumed from a parsed save, against the mod list now
// mounted. The game lives above this module, so the program installs its
// maker at start (install_game_loading); without one a reload of a game
// leads to the main menu.
using SavedGameMaker = std::unique_ptr<ScreenLoop> (*)(std::shared_ptr<const sim::SaveFile> save,
                                                        const ModList& mods);
void set_saved_game_maker(SavedGameMaker maker);

// What a refused reload does with the screen it was to lead to.
enum class RefusedNext : std::uint8_t {
    Drop,  // a new main menu stays current, without its load step
    // The screen goes on over the packages still mounted: a game resumed
    // from memory has no other copy, its old screen being gone.
    Keep,
};

// Reloads the packages with the mod choices now in the list and leads, past
// "Game/Global" and the loading dialog, into `next`: the choices written to
// the settings, the mods rescanned when the data folder is known, the screens
// and the UI replaced, and, when nothing else holds the packages, the index
// cut back to the base packages, the enabled mods remounted and the registry
// rebuilt. Otherwise "the packages are still in use; the mods are not
// reloaded", and `on_refusal` says what becomes of `next`.
void mod_reload_into_screen(AppContext& ctx, std::unique_ptr<ScreenLoop> next,
                            RefusedNext on_refusal = RefusedNext::Drop);

// Merges packages the installer has just installed into the mod list ("added
// {} mods"); they are mounted at the next reload. A package whose name would
// not read back as a settings key is refused with one warning.
void add_installed_mods(AppContext& ctx, std::vector<ModFile> installed);

// The dt of every fixed update: 0.016666 as a 32-bit float, not 1/60. The
// window loop and the boot driver pass it to app_update, and the headless
// digest and replay runs step their games with it: a float a hair off gives
// the same calendar at one step an update, but another elapsed time to the
// achievements at two or more, and the replay drifts from the game it plays.
inline constexpr float kUpdateDt = 0.016666f;

// One fixed update of the application: the screens, then a reload that was
// asked for (taken, whatever it is), then the four audio volumes copied from
// the options.
void app_update(AppContext& ctx, float dt);

}  // namespace hm::app
