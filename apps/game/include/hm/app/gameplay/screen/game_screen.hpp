// The game screen ("Game/Game"): the record of one running game (its town,
// session, recording, saving, windows, tools, input, views and sounds), how a
// screen is made for a new or a saved game, and its screen operations.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hm/app/audio/music.hpp"
#include "hm/app/gameplay/assets/scene_assets.hpp"
#include "hm/app/gameplay/decals/decal_state.hpp"
#include "hm/app/gameplay/follow/follow_window.hpp"
#include "hm/app/gameplay/network/online_state.hpp"
#include "hm/app/gameplay/refresh/refresh_state.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/map_params_dialog.hpp"
#include "hm/app/loops/save_load.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/app/saves/autosave.hpp"
#include "hm/app/settings/input_bindings.hpp"
#include "hm/app/tools/create_bar/create_bar.hpp"
#include "hm/app/tools/picking/picking.hpp"
#include "hm/app/ui/entity_ui/entity_key.hpp"
#include "hm/app/ui/entity_ui/pages.hpp"
#include "hm/app/ui/entity_ui/state.hpp"
#include "hm/app/ui/event_notify/event_notify.hpp"
#include "hm/app/ui/mods/mods.hpp"
#include "hm/app/ui/options/options.hpp"
#include "hm/app/ui/toolbar/toolbar.hpp"
#include "hm/app/ui/utility/event_log.hpp"
#include "hm/app/ui/utility/help.hpp"
#include "hm/app/ui/utility/limit_editor.hpp"
#include "hm/app/ui/utility/minimap.hpp"
#include "hm/app/ui/utility/professions.hpp"
#include "hm/app/ui/utility/status_bar.hpp"
#include "hm/app/view/highlight_cache.hpp"
#include "hm/app/view/town_models.hpp"
#include "hm/app/view/weather.hpp"
#include "hm/app/view/world.hpp"
#include "hm/formats/ui_assets/ui_description.hpp"
#include "hm/formats/ui_tutorial/goal.hpp"
#include "hm/formats/world/weather.hpp"
#include "hm/sim/base/achievements.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/tools.hpp"
#include "hm/sim/driver/path_tool.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/sim_load.hpp"
#include "hm/sim/player_command.hpp"
#include "hm/session/lockstep.hpp"
#include "hm/session/recording.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::app {

inline constexpr std::string_view kGameScreenName = "Game/Game";

// Where a save goes: a named save of the save folder, or a file path.
struct SaveToStore {
    std::string name;
    bool operator==(const SaveToStore&) const = default;
};
struct SaveToFile {
    std::string path;
    bool operator==(const SaveToFile&) const = default;
};
using SaveTarget = std::variant<SaveToStore, SaveToFile>;

// A pending save, served once the frame drawing has handed over its preview.
struct SaveRequest {
    SaveTarget target;
    std::optional<std::string> title;
    std::optional<std::vector<std::uint8_t>> snapshot;
    std::uint64_t waited = 0;  // updates spent waiting for the snapshot
};

// The minimap handed over with the snapshot.
struct SaveMinimap {
    std::uint32_t size = 0;
    std::vector<std::uint32_t> pixels;
};

// The game screen's tool: none, or the one of the kind the player chose.
using ActiveTool = std::variant<std::monostate, sim::PlacementTool, sim::DragTool, sim::PathTool>;

// How the last served save request ended: the target and none when it was
// written, else the error text. The save dialog and the probes read it.
struct SaveOutcome {
    SaveTarget target;
    std::optional<std::string> error;
};

// One weather layer as loading builds it: the parsed weather and the seed
// its view is made with (entry index + 32423).
struct WeatherLayer {
    formats::Weather weather;
    std::uint32_t seed = 0;
};
inline constexpr std::uint32_t kWeatherSeedBase = 32423;

// The restriction that a tutorial puts on the player's tools.
struct PlayerRestriction {
    std::string build_key{};   // the template resource key the tutorial keeps active
    std::string select_key{};  // the one template that may be selected; empty: none
    std::vector<std::string> templates{};
    std::optional<std::array<std::int32_t, 4>> area{};
    std::optional<std::int32_t> rotation{};
};

// The records of the windows, tools, tutorial and scenario that later parts
// of the game fill in. Each keeps the fields the frame reads today.
// An open utility window: its dialog and the controllers its description's
// slots bound (at most one of each kind but the limit editors).
struct UtilityWindow {
    std::string name;  // the window's reference, as it was opened (with what follows its ':')
    ui::NodeId root = 0;
    std::optional<InfoPanel> info{};
    std::optional<EventLogWindow> event_log{};
    std::optional<MinimapWindow> minimap{};
    std::optional<HelpWindow> help{};
    std::optional<ProfessionsWindow> professions{};
    std::vector<LimitBinding> limit_editors{};  // in slot order
    // The controller id of every slot, bound or not, in slot order.
    std::vector<std::uint32_t> controller_ids{};
};
struct UtilityWindows {
    std::vector<UtilityWindow> open{};  // in opening order; names are unique
    // Where each window was last put, so that it reopens there; never
    // forgotten.
    std::map<std::string, std::pair<std::int32_t, std::int32_t>, std::less<>> positions{};
};
// A slot of the window's description that bound a node: the slot and the
// node its page works on.
struct EntityWindowSlot {
    formats::UIDescriptionSlot slot;
    ui::NodeId node = 0;
};
// The window of a selected building, field or citizen: its dialog, made
// from the entity template's window description, and one page per slot with
// a controller id.
struct EntityWindow {
    EntityKey key;
    std::vector<std::uint32_t> page_ids;  // the controller id of each page, parallel to `pages`
    ui::NodeId root = 0;                  // the window dialog's root node
    bool pinned = false;                  // stays open when its entity is deselected or leaves the screen
    std::optional<std::pair<std::int32_t, std::int32_t>> position{};  // where it was last dragged
    std::optional<ui::NodeId> pages_node{};  // the dialog's "pages" control
    std::vector<EntityWindowSlot> slots{};
    std::vector<EntityWindowPage> pages{};
    std::uint64_t settings_size = 0;  // of the kept settings; 0 keeps none
    std::int32_t default_page = 0;    // of "pages" while the entity is in no special state
    // A placed entity's "editName", where the player types the entity's name.
    std::optional<ui::NodeId> name_edit{};
};
// A window moved by its title bar: an entity window (found by its root) or a
// utility window by its name.
struct EntityWindowDrag {
    bool operator==(const EntityWindowDrag&) const = default;
};
using WindowDragTarget = std::variant<EntityWindowDrag, std::string>;
struct WindowDrag {
    WindowDragTarget target;
    ui::NodeId node = 0;  // the dialog root that moves
    std::int32_t press_x = 0, press_y = 0;
    std::int32_t grab_x = 0, grab_y = 0;  // the press minus the root's layout corner
    bool moved = false;                   // the window has started to follow the pointer
};
struct EntityRename {
    EntityKey key;
    std::string name;
    bool operator==(const EntityRename&) const = default;
};
struct EntityWindows {
    std::vector<EntityWindow> windows;  // in opening order
    std::vector<EntityRename> pending_renames;
    // The settings of windows closed since the game last took them.
    std::vector<KeptWindowState> kept{};
};
struct LoadedTutorial;
struct TutorialState {
    // The tutorial window's controls, found once when it opened.
    struct Window {
        ui::NodeId root = 0;
        std::optional<ui::NodeId> pre_text{}, post_text{}, image_table{}, next_button{};
    };
    enum class TargetKind : std::uint8_t { None, Node, Entity };
    // The bouncing arrow's window and what it points at (a node id or a
    // placed-entity index).
    struct Pointer {
        ui::NodeId window_root = 0;
        std::optional<ui::NodeId> arrow{};
        TargetKind target_kind = TargetKind::None;
        std::uint64_t target = 0;
        std::int32_t direction = 0;  // degrees: 90, 180, 270, anything else 0
        float time = 0.0f;           // seconds since the window opened
    };
    std::string resource;
    std::uint64_t step = 0;
    bool started = false;
    std::vector<ui::NodeId> clicked_nodes{};  // clicks (and hot keys) the step's goals look for
    std::optional<ui::NodeId> quit_button{};  // the tutorial window's, while it is open
    std::optional<Window> window{};           // none until the window opened
    std::optional<Pointer> pointer{};
    // The steps, read from `resource` when the tutorial first needs them.
    std::shared_ptr<const LoadedTutorial> script{};
};
// A scenario's goal as its goal lists give it: the goal's reference and
// the goal itself.
struct ScenarioGoal {
    std::string reference;
    formats::Goal goal;
};
struct ScenarioState {
    std::uint64_t index = 0;
    std::string name;
    std::vector<ScenarioGoal> goals;
    std::vector<sim::GoalState> states;  // one per goal
    bool done = false;
    // The scenario's title: the key of its description's title and the table
    // it is looked up in. The goal window and the notice that ends the
    // scenario show it.
    std::optional<std::string> title_table;
    std::string title_key;
};

// The one pop-up that the pause menu may have open above it: the
// achievements, the scenario's goals, or the map parameters with the town's
// name.
namespace game_popup {
struct Achievements {
    std::optional<ui::NodeId> close;
    ui::NodeId root = 0;
    bool operator==(const Achievements&) const = default;
};
struct Goal {
    std::optional<ui::NodeId> close;
    ui::NodeId root = 0;
    bool operator==(const Goal&) const = default;
};
using MapParams = MapParamsDialog;
}  // namespace game_popup
using GamePopup = std::variant<game_popup::Achievements, game_popup::Goal, game_popup::MapParams>;

// A sound of one simulation step.
struct StepSound {
    float x = 0.0f, z = 0.0f;
    float parameter = 0.0f;
    std::string name;
};

struct GameScreen final : ScreenLoop {
    // Game and town.
    sim::NewGameParams start;
    sim::SimState sim;
    // The number of the current update (`update` is the screen operation's name).
    std::uint64_t update_count = 0;

    // Session.
    // Present exactly while the game plays with others.
    std::optional<OnlineState> online;
    std::optional<session::Lockstep> lockstep;
    // The update whose network duties ran last: they run once per update.
    std::optional<std::uint64_t> last_duty_update;
    std::uint8_t local_slot = 0;
    std::map<std::uint8_t, std::string> remote_tools;
    // Other players' path tools by slot; the local player's is never here.
    std::map<std::uint8_t, sim::PathTool> remote_path_tools;
    bool applying_remote_commands = false;
    std::optional<session::Recording> recording;
    std::uint64_t digest_interval = 0;
    bool replaying = false;
    // The game's content moved into a game reloaded from a shared save: it
    // never runs again and is dropped when the screen switch completes.
    bool moved_out = false;

    // Flow control.
    std::uint8_t speed_index = 0;
    bool paused = false;
    bool menu_paused = false;
    std::optional<ui::NodeId> pause_menu;

    // Saving and loading.
    std::optional<SaveRequest> save_request;
    SaveMinimap save_minimap;
    std::optional<AutosaveTimer> autosave;
    std::optional<SaveLoadDialog> save_dialog;
    std::optional<SaveOutcome> last_save;
    ScreenshotRequest screenshot_request = ScreenshotRequest::None;

    // Windows and tools.
    // The screen's dialog stack (`dialogs` is the screen operation's name).
    std::optional<DialogStack> dialog_stack;
    std::optional<ToolbarState> toolbar;
    UtilityWindows utility_windows;
    EntityWindows entity_windows;
    std::optional<EventNotifyState> event_popups;
    std::optional<OptionsDialog> options_dialog;
    std::optional<TutorialState> tutorial;
    std::optional<ScenarioState> scenario;
    // Set by this update's tutorial pass once its last step is done; the
    // scenario goals read it.
    bool tutorial_finished = false;
    bool next_scenario_requested = false;
    std::uint64_t next_scenario_index = 0;
    std::optional<PlayerRestriction> tutorial_tool_lock;
    // The active tool, set by choose_tool only. The path tool is the one
    // PathQuery commands act on.
    ActiveTool tool;
    sim::PlacementTool* placement_tool() { return std::get_if<sim::PlacementTool>(&tool); }
    const sim::PlacementTool* placement_tool() const { return std::get_if<sim::PlacementTool>(&tool); }
    sim::DragTool* drag_tool() { return std::get_if<sim::DragTool>(&tool); }
    const sim::DragTool* drag_tool() const { return std::get_if<sim::DragTool>(&tool); }
    sim::PathTool* path_tool() { return std::get_if<sim::PathTool>(&tool); }
    const sim::PathTool* path_tool() const { return std::get_if<sim::PathTool>(&tool); }
    std::optional<CreateBar> create_bar;
    // The ghost model last put into the town's model instances.
    std::optional<sim::PreviewModel> preview_model;
    std::optional<GamePopup> popup;
    std::int32_t structure_rotation = 0;  // quarter turns, 0..3
    std::optional<FollowWindow> follow;
    std::optional<EntityKey> selected_entity;
    PickingCache picking_cache;
    std::vector<std::uint64_t> trade_held_entities;
    std::optional<ModListDialog> mod_dialog;

    // Input.
    std::array<bool, kInputActionCount> held{};
    std::optional<WindowDrag> window_drag;
    std::int32_t pointer_x = 0, pointer_y = 0;
    bool pointer_inside = false;
    float aspect = 1.0f;
    bool show_celsius = false;
    float placement_sound_cooldown = 0.0f;
    // The map cell under the pointer at the last preview that found one.
    std::optional<std::pair<std::int32_t, std::int32_t>> hovered_cell;

    // Loading.
    SharedSave loaded_save;
    // A new game's map as the check of its seed generated it: the load takes
    // it instead of generating it again.
    std::optional<sim::MapData> settled_map;
    std::optional<sim::GeneratedMapRecord> generated_map;
    std::vector<std::vector<terrain::MapPoint>> rivers;
    std::array<std::optional<std::string>, 2> road_decals;  // stone road, dirt road
    std::vector<SharedDecalDescription> decal_cache;  // one per entity template
    std::map<std::uint64_t, RadiusEntry> radius_cache;  // by template index
    std::optional<DecalKey> decal_key;                  // the inputs of the last decal rebuild
    DecalCache decal_materials;                         // decal materials and images, read once
    std::vector<std::string> tools_to_restart;
    bool from_scenario_save = false;
    // The region entities a new game registered, in key order.
    std::vector<std::uint64_t> map_regions;

    // View and sound.
    std::optional<WorldView> world_view;
    std::optional<TownViewCache> town_view;
    std::vector<formats::ReferencePair> weather_sounds;
    std::vector<std::optional<WeatherLayer>> weather_layers;
    std::vector<std::optional<WeatherView>> weather_views;  // one per layer, made from it
    std::vector<StepSound> step_sounds;
    std::optional<MusicPlaylist> music;
    bool models_changed = false;
    std::set<std::string> sprite_sheet_failures;  // sheets that did not load, each logged once
    ParticleView particles;
    std::optional<Ambience> ambience;  // made at the first audio update with a town
    HighlightCache selection_marks;     // what the selection outline has read
    float mood = 0.0f;

    std::string_view name() const override { return kGameScreenName; }
    void load(LoopContext& ctx) override;
    void enter(LoopContext& ctx) override;
    void leave(LoopContext&) override {}
    Transition update(LoopContext& ctx, float dt) override;
    Transition ui_event(LoopContext& ctx, const UiPointerEvent& event) override;
    Transition input_event(LoopContext& ctx, const InputEvent& event) override;
    DialogStack* dialogs() override { return dialog_stack ? &*dialog_stack : nullptr; }
    const WorldView* scene() const override { return world_view ? &*world_view : nullptr; }
    const sim::SimState* town() const override { return sim.town ? &sim : nullptr; }
    bool script(LoopContext& ctx, std::string_view line) override;
    ProbeAnswer probe(LoopContext& ctx, const ProbeQuery& query) override;
    ScreenshotRequest take_screenshot_request() override;
    std::int32_t cursor(const ui::UiContext& ui, std::int32_t x, std::int32_t y) override;
    bool wants_snapshot() override;
    void take_snapshot(std::vector<std::uint8_t> preview,
                       std::optional<std::pair<std::uint32_t, std::vector<std::uint32_t>>> minimap) override;
};

// The cursor for the pointer at (x, y): the dialogs' own over a control that
// takes the pointer and whenever the pause menu is open (the arrow where they
// name none), else the cursor of the tool in hand: Place for a placing or
// dragging tool, Query for the path tool, Hand with none.
std::int32_t game_screen_cursor(const GameScreen& screen, const ui::UiContext& ui, std::int32_t x, std::int32_t y);

// A screen for a new game: the parameters kept, the simulation's generator
// seeded with the game's seed, no town yet.
std::unique_ptr<GameScreen> game_screen_new(sim::NewGameParams params);
// A screen for a saved game: the parameters taken from the save, which the
// screen keeps for its whole life.
std::unique_ptr<GameScreen> game_screen_new(SharedSave save);

}  // namespace hm::app
