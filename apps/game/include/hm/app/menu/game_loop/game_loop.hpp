// The main menu ("Game/Menu"): the hub screen where the boot ends, where a
// reload and a finished game return, and from where every game starts. It
// shows the main menu dialog and the build notice over the swaying
// background scene, plays the menu music (muted while the window has no
// focus), routes its buttons and the dialogs it tracks, and hands every
// started game to a loading dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/game/entry_loaders.hpp"
#include "hm/app/loops/achievement_dialogs.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/save_load.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/app/menu/multiplayer/multiplayer.hpp"
#include "hm/app/menu/new_game/new_game.hpp"
#include "hm/app/ui/mods/mods.hpp"
#include "hm/app/ui/options/options.hpp"
#include "hm/app/ui/scenario_ui/scenario_ui.hpp"
#include "hm/app/view/world.hpp"
#include "hm/core/random.hpp"
#include "hm/formats/names/name_database.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_tutorial/achievement.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kMenuLog = "hollenmark::menu::game_loop";
inline constexpr std::string_view kMainMenuDialog = "Dialog/MainMenu.rsc:resource";
inline constexpr std::string_view kBuildIdDialog = "Dialog/BuildId.rsc:resource";
inline constexpr std::string_view kMenuMusic = "Audio/Music/Menu.rsc:resource";
inline constexpr std::string_view kTownNamesEntry = "Game/Names/Cities_resource.crs";
// Degrees of sway phase per second: one swing every 32 seconds.
inline constexpr float kMenuSwayRate = 11.25f;

// HOLLENMARK_MENU_SCENE as an unsigned 32-bit decimal (one leading "+"
// allowed); none when unset or anything else.
std::optional<std::uint32_t> menu_scene_override();

// The scene build and the effect bank's build: with `workers` of 2 or more
// the bank is built on one scoped worker thread while the calling thread
// builds the scene, both joined before it returns; otherwise one after the
// other, scene first. Gives whether a worker ran.
bool build_scene_and_bank(std::size_t workers, const std::function<void()>& scene, const std::function<void()>& bank);

// The version and build that the main menu's build notice names: the data's
// own release, which the notice's texts were written for. This program's own
// version and commit are in the banner (`-V`) and the log, not on the screen,
// so a picture of the menu is the same for every build.
inline constexpr std::string_view kBuildNoticeVersion = "1.1.3";
inline constexpr std::string_view kBuildNoticeBuild = "181104";

// The build notice's text: every "@0" of the template replaced by the
// version, then every "@1" by the build id.
std::string build_notice_text(std::string_view text, std::string_view version, std::string_view build);

class MenuScreen final : public ScreenLoop {
public:
    std::string_view name() const override { return "Game/Menu"; }
    void load(LoopContext& ctx) override;
    void enter(LoopContext& ctx) override;
    void leave(LoopContext& ctx) override;
    Transition update(LoopContext& ctx, float dt) override;
    Transition ui_event(LoopContext& ctx, const UiPointerEvent& event) override;
    Transition input_event(LoopContext& ctx, const InputEvent& event) override;
    DialogStack* dialogs() override { return open_dialogs ? &*open_dialogs : nullptr; }
    bool script(LoopContext& ctx, std::string_view text) override;
    const WorldView* scene() const override { return scene_view ? &*scene_view : nullptr; }
    std::int32_t cursor(const ui::UiContext&, std::int32_t, std::int32_t) override { return kCursorArrow; }

    // The NewGame dialog: whether it is open, its place in the stack and
    // its combos' row tables.
    NewGameDialog new_game;
    std::optional<DialogStack> open_dialogs;
    std::optional<ScenarioDialog> scenario_dialog;
    std::optional<ModListDialog> mod_dialog;
    std::optional<MultiplayerDialog> multiplayer_dialog;
    std::optional<WorldView> scene_view;
    std::optional<OptionsDialog> options_dialog;
    std::optional<SaveLoadDialog> save_dialog;
    std::optional<AchievementDialog> achievement_dialog;
    std::optional<formats::NameDatabase> town_names;
    std::optional<sim::SaveFile> pending_load;
    std::uint32_t scene_number = 0;
    bool was_unfocused = false;

    // What the new-game flow works on.
    NewGameMenu new_game_menu() { return NewGameMenu{open_dialogs, new_game, town_names}; }
};

// Nothing to do: nothing; closed: the save dialog is dropped; a message:
// dropped; a loaded save: the save dialog is dropped and the save waits in
// `pending_load` for the next update.
void apply_save_dialog_outcome(MenuScreen& menu, SaveDialogOutcome outcome);

// True when the menu has dialogs, `dialog` names one of them, a node called
// `control` lies below its root and the clicked node is that node or lies
// below it. Dialog 0 is the main menu dialog.
bool menu_control_clicked(const MenuScreen& menu, const ui::UiContext& ui, std::size_t dialog, std::string_view control,
                          ui::NodeId node);

// A new main menu, as the boot chain, a reload and a finished game make it.
std::unique_ptr<ScreenLoop> new_menu_screen();

// Makes the boot chain, a reload and a finished game lead to this main menu.
void install_menu_screen();

}  // namespace hm::app
