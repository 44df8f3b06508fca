// The options dialog: video mode and quality, the four volumes, mouse,
// interface scale, status icons, autosave interval, game rules and the key
// list. Volumes and keys change the options record while the dialog is open;
// everything else waits for OK or Apply, which store the settings file.
// Cancel reads back what was stored. The main menu and the game screen each
// hold one while it is open.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/loops/screens.hpp"
#include "hm/app/settings/options.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kOptionsDialog = "Dialog/Options.rsc:resource";
inline constexpr std::string_view kKeyPromptDialog = "Dialog/Options.rsc:inputBind";
inline constexpr std::string_view kKeyTakenDialog = "Dialog/Options.rsc:inputBound";
// The name of the text that says the settings were not stored, and why.
inline constexpr std::string_view kNotStoredText = "textNotStored";

// The key list starts at this action: the pointer axes and the wheel before
// it cannot be rebound.
inline constexpr std::size_t kFirstListedAction = 5;
// The autosave combo's items: entries 0 to 8 of "autoSave".
inline constexpr std::int32_t kAutosaveChoices = 9;
// The texture filter levels the combo offers stop here, whatever the
// display list claims: the renderer's anisotropy goes no higher.
inline constexpr std::int32_t kMaxTextureFilter = 16;

// The key prompt of the key list: waiting for a key or button (armed from the
// owner's first update after it opened), or asking whether to take the key
// from the action that holds it.
namespace rebind_prompt {
struct PressKey {
    bool armed = false;
    ui::NodeId root = 0;
    std::size_t row = 0;
    std::size_t slot = 0;  // 0 primary, 1 alternate
    bool operator==(const PressKey&) const = default;
};
struct KeyTaken {
    KeyBinding key;
    ui::NodeId root = 0;
    std::size_t row = 0;
    std::size_t slot = 0;
    std::size_t holder = 0;  // the action that has the key
    bool operator==(const KeyTaken&) const = default;
};
}  // namespace rebind_prompt
using RebindPrompt = std::variant<std::monostate, rebind_prompt::PressKey, rebind_prompt::KeyTaken>;

// The video choices waiting for OK or Apply.
struct PendingVideo {
    std::int32_t refresh_n = 0;
    std::int32_t refresh_d = 0;
    std::int32_t interface = 0;  // an adapter of the display list
    std::int32_t adapter = 0;    // an output of that adapter
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t multisample = 0;
    std::int32_t texture_filter = 0;
    bool operator==(const PendingVideo&) const = default;
};

struct OptionsDialog {
    std::optional<ui::NodeId> buttonOk, buttonCancel, buttonApply;
    std::optional<ui::NodeId> sliderUI, sliderMusic, sliderAmbient, sliderEffect;
    std::optional<ui::NodeId> comboRenderer, comboAdapter, comboResolution, comboRefresh, comboAntialias, comboFilter;
    std::optional<ui::NodeId> comboShadowResolution, comboShadowQuality, comboReflectionQuality;
    std::optional<ui::NodeId> checkFullscreen, checkVSync, checkSoftwareMouse, checkMouseClip;
    std::optional<ui::NodeId> comboAutosave, sliderUIScale, checkStatusIcon, sliderStatusIcon, sliderStatusIconScale;
    std::optional<ui::NodeId> checkShowCelsius, checkEdgeScroll, checkShowWeather, checkAutoslow, checkAutopause;
    std::optional<ui::NodeId> tabOptions;
    // Per row of the key list: (primary key cell, alternate key cell).
    std::vector<std::pair<ui::NodeId, ui::NodeId>> key_rows;
    // What each item of a video combo stands for, by item position.
    std::vector<std::int32_t> interface_items, adapter_items, mode_items, refresh_items, multisample_items,
        filter_items;
    RebindPrompt rebind;
    ui::NodeId root = 0;
    PendingVideo pending;
    // The notice that the settings were not stored, once a store failed.
    std::optional<ui::NodeId> textNotStored;
};

// ---- the dialog ----

// Opens the dialog as the modal dialog on top and shows the options; none
// when it cannot be opened (the dialog host logs it).
std::optional<OptionsDialog> open_options_dialog(ui::UiContext& ui, GameOptions& options, DialogStack& dialogs);

// A click, pick or drag while the dialog is open; true when it closed (the
// owner then drops the state).
bool options_event(OptionsDialog& dialog, ui::UiContext& ui, GameOptions& options, DialogStack& dialogs,
                   const UiPointerEvent& event);

// OK and Apply: the pending and shown values into the options, the settings
// file stored, the options' revision moved. The store's failure is given back
// (settings_write_all).
[[nodiscard]] std::expected<void, std::string> apply_options(const OptionsDialog& dialog, ui::UiContext& ui,
                                                             GameOptions& options);

// After OK or Apply: a store that failed shows "The settings were not stored:
// {reason}" in the dialog (the text kNotStoredText, made above the row of
// the OK button the first time), and stays until a store succeeds. OK that
// could not store keeps the dialog open.
void show_store_result(OptionsDialog& dialog, ui::UiContext& ui, const std::expected<void, std::string>& stored);

// Cancel: the input flags, bindings, volumes and game section read back from
// the stored settings (the shown tab kept as the last one); revision moved.
void read_input_audio_settings(std::optional<ui::NodeId> tab_options, const ui::UiContext& ui, GameOptions& options);

// Holds the pending video choice to what the display list offers.
void sanitize_video_selection(const DisplayList& list, PendingVideo& pending);

// ---- the video combos ----

void fill_adapter_combo(OptionsDialog& dialog, ui::UiContext& ui, const GameOptions& options);
void fill_resolution_combo(OptionsDialog& dialog, ui::UiContext& ui, const GameOptions& options);
void fill_refresh_combo(OptionsDialog& dialog, ui::UiContext& ui, const GameOptions& options);
void fill_multisample_combo(OptionsDialog& dialog, ui::UiContext& ui, const GameOptions& options);
void fill_filter_combo(OptionsDialog& dialog, ui::UiContext& ui, std::int32_t max_level);

// Each rate as the decimal of N / max(D, 1).
std::vector<std::string> refresh_rate_labels(const std::vector<std::pair<std::int32_t, std::int32_t>>& rates);

// The selected item of the combo's list; none for no combo or no selection.
std::optional<std::size_t> combo_selection(const ui::UiContext& ui, std::optional<ui::NodeId> combo);

// Entry index of "Dialog/StringTable.rsc:" + group, read on each call; empty
// when the group or the entry is missing.
std::string string_table_entry(ui::UiContext& ui, std::string_view group, std::int32_t index);

// ---- the key list (rebind.cpp) ----

// The action names and both key texts of every row.
void fill_key_binding_list(const OptionsDialog& dialog, ui::UiContext& ui, const GameOptions& options);

// A click on a key cell with no prompt open: the key prompt for that cell.
// False when the node lies in no key cell.
bool open_key_prompt(OptionsDialog& dialog, ui::UiContext& ui, const GameOptions& options, DialogStack& dialogs,
                     ui::NodeId node);

// A click while a prompt is open: its confirm or dismiss buttons act,
// anything else is ignored.
void key_prompt_click(OptionsDialog& dialog, ui::UiContext& ui, GameOptions& options, DialogStack& dialogs,
                      ui::NodeId node);

// A released key or mouse button while the dialog is open.
void capture_rebind_key(OptionsDialog& dialog, ui::UiContext& ui, GameOptions& options, DialogStack& dialogs,
                        std::uint8_t device, std::uint8_t code);

// The Cancel input while the dialog is open; true when the dialog closed.
bool options_cancel_input(OptionsDialog& dialog, ui::UiContext& ui, GameOptions& options, DialogStack& dialogs);

// The owner's update: a waiting key prompt takes releases from now on.
void arm_key_prompt(OptionsDialog& dialog);

// Closes the open prompt's dialog, if any; the state becomes none.
void close_key_prompt(OptionsDialog& dialog, ui::UiContext& ui, DialogStack& dialogs);

}  // namespace hm::app
