// The in-game toolbar: a tree of entries read from the packages' Toolbar
// resources, shown as a root panel and at most one flyout, each its own
// instance of the toolbar dialog. A click or hot key on an entry gives a
// ToolbarAction, which the game's input handling carries out; the toolbar
// starts no tool and opens no window itself. Each update the game frame
// refreshes the speed text, the entries' enabled states, the flyout's place
// and the keys shown in the tooltips.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/settings/options.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kToolbarDialog = "Dialog/Toolbar.rsc:resource";
inline constexpr std::string_view kToolbarContent = "toolbarContent";

// What an entry does (Toolbar::action).
inline constexpr std::uint32_t kToolbarMenu = 0;
inline constexpr std::uint32_t kToolbarBuild = 1;
inline constexpr std::uint32_t kToolbarUtility = 2;
inline constexpr std::uint32_t kToolbarOptions = 3;
inline constexpr std::uint32_t kToolbarTownInfo = 4;
inline constexpr std::uint32_t kToolbarCamera = 5;
inline constexpr std::uint32_t kToolbarSlower = 6;
inline constexpr std::uint32_t kToolbarPause = 7;
inline constexpr std::uint32_t kToolbarPlay = 8;
inline constexpr std::uint32_t kToolbarFaster = 9;
inline constexpr std::uint32_t kToolbarSpeedText = 10;

// The input actions that a panel hands out as hot keys, by the panel's
// depth: Toolbar0..8 for the root panel, Tool0..9 for the flyout of a
// top-level menu, Camera0..4 for any deeper flyout.
inline constexpr std::int32_t kToolbarKeysFirst = 24;
inline constexpr std::int32_t kToolbarKeysLast = 32;
inline constexpr std::int32_t kToolKeysFirst = 35;
inline constexpr std::int32_t kToolKeysLast = 44;
inline constexpr std::int32_t kCameraKeysFirst = 45;
inline constexpr std::int32_t kCameraKeysLast = 49;

struct ToolbarEntry {
    std::string name;  // the registry's name of the Toolbar resource
    formats::Toolbar record;
    // The "toolbar" object of the target's file: for build and utility
    // entries the source of the texts and icon, and the build limit.
    std::optional<formats::ToolbarDescription> description;
    bool operator==(const ToolbarEntry&) const = default;
};

// What a click or hot key on an entry asks of the game.
struct ToolbarAction {
    struct Slower {
        bool operator==(const Slower&) const = default;
    };
    struct Faster {
        bool operator==(const Faster&) const = default;
    };
    struct Pause {
        bool operator==(const Pause&) const = default;
    };
    struct Play {
        bool operator==(const Play&) const = default;
    };
    // With the entry's target while its check is on; with nothing when the
    // click turned it off (the placement ends).
    struct Build {
        std::optional<std::string> target;
        bool operator==(const Build&) const = default;
    };
    struct Utility {
        std::string target;
        bool operator==(const Utility&) const = default;
    };
    struct Options {
        bool operator==(const Options&) const = default;
    };
    struct TownInfo {
        bool operator==(const TownInfo&) const = default;
    };
    struct Camera {
        std::uint32_t index = 0;
        bool operator==(const Camera&) const = default;
    };
    std::variant<Slower, Faster, Pause, Play, Build, Utility, Options, TownInfo, Camera> kind;
    bool operator==(const ToolbarAction&) const = default;
};

struct ToolbarHotKey {
    bool has = false;
    std::int32_t action = 0;  // an input action index; negative shows no key
    bool operator==(const ToolbarHotKey&) const = default;
};

// One open instance of the toolbar dialog.
struct ToolbarPanel {
    std::optional<std::size_t> parent_entry;  // none for the root panel
    std::optional<ui::NodeId> speed_text;     // the last speed-text entry placed
    std::vector<std::pair<ui::NodeId, std::size_t>> entry_nodes;  // (node, entry index) in display order
    std::vector<ToolbarHotKey> hot_keys;                          // parallel to entry_nodes
    ui::NodeId dialog_root = 0;
};

// The display name of a binding, or of "Unbound" for none: the input
// actions' key_binding_name, handed in until the input module provides it
// to this one directly.
using KeyNameFn = std::function<std::string(ui::UiContext&, const std::optional<KeyBinding>&)>;

struct ToolbarState {
    std::optional<ToolbarPanel> root_panel;
    std::optional<ToolbarPanel> flyout;
    std::vector<ToolbarEntry> entries;
    std::vector<InputBinding> bindings;  // the toolbar's copy of the 50 input actions' bindings
    KeyNameFn key_name;
};

// The town's count of entities made from a template (the game screen's
// count_template_entities). It is asked once per update for every limited
// build entry and every town-info entry with a target, so the answer should
// come from counts taken once per update, not from a walk over the town.
using TemplateCountQuery = std::function<std::int32_t(std::string_view template_ref)>;

// Every registered Toolbar resource, in the registry's order, with the
// toolbar description of its target when that reads; unreadable entries are
// left out. No panel is built; the bindings start as the given defaults.
ToolbarState build_toolbar_contents(const formats::ResourceIndex& resources, const formats::ResourceRegistry& registry,
                                    std::vector<InputBinding> default_bindings, KeyNameFn key_name);

// Copies the application's bindings, then builds the root panel.
void set_toolbar_bindings(ToolbarState& state, ui::UiContext& ui, DialogStack& dialogs,
                          const std::vector<InputBinding>& bindings);

// The visible entries whose parent is the given entry (none: the top
// level), sorted by their order with the program's quicksort, so entries of
// equal order stand in the order that sort leaves them.
std::vector<std::size_t> toolbar_children(const std::vector<ToolbarEntry>& entries,
                                          std::optional<std::size_t> parent);

// Opens a toolbar dialog and fills its "toolbarContent" with the children
// of the parent entry; none when the dialog or its table is missing (a
// dialog that opened without the table stays open).
std::optional<ToolbarPanel> build_toolbar_panel(const ToolbarState& state, ui::UiContext& ui, DialogStack& dialogs,
                                                std::optional<std::size_t> parent);

// A click on the node (or the hot key of the entry whose node it is): the
// action it asks for, if any. A menu entry opens its flyout, or closes it
// when it is the open one.
std::optional<ToolbarAction> toolbar_event(ToolbarState& state, ui::UiContext& ui, DialogStack& dialogs,
                                           ui::NodeId node);

// Closes the flyout if one is open, and unchecks the root panel's checks.
void close_toolbar_flyout(ToolbarState& state, ui::UiContext& ui, DialogStack& dialogs);

// Puts the flyout above the button, centred on it, never past the screen's
// right edge, its bottom on the root panel's top. Needs both panels.
void place_toolbar_flyout(ToolbarState& state, ui::UiContext& ui, ui::NodeId button);

// The per-update refresh: "{steps}x" in the speed text of each panel, and
// every entry's enabled state.
void refresh_toolbar_texts(ToolbarState& state, ui::UiContext& ui, std::int32_t steps_per_update, bool paused,
                           const TemplateCountQuery& count_template_entities);

// Takes the application's bindings when they changed, and then shows the
// new keys on every entry that has a hot key.
void sync_toolbar_bindings(ToolbarState& state, ui::UiContext& ui, const std::vector<InputBinding>& bindings);

// Unchecks the flyout's build entries (a placement ended).
void clear_toolbar_checks(ToolbarState& state, ui::NodeArena& nodes);

// For exactly the node of a build entry with a target and a description
// (the root panel searched first, then the flyout): the target and the
// description.
std::optional<std::pair<std::string, formats::ToolbarDescription>> toolbar_entry_tool(const ToolbarState& state,
                                                                                      ui::NodeId node);

// The text of an action's primary key: none for a negative action, else
// the name of its primary binding, or of "Unbound" when it has none (an
// action beyond the list has none). The alternate binding is never shown.
std::optional<std::string> key_binding_text(ui::UiContext& ui, const std::vector<InputBinding>& bindings,
                                            std::int32_t action, const KeyNameFn& key_name);

}  // namespace hm::app
