// The mod list dialog ("Dialog/Mod.rsc"): a row per installed mod to enable
// it, move it in the load order or open its details, the conflict markers,
// and Ok with the reload question ("Dialog/Reload.rsc"); the mod details
// dialog ("Dialog/ModDetails.rsc"); and the package previews they show.
// Edits change the application's ModList at once; Cancel, No and the cancel
// input put the confirmed choices back from the settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/loops/dialog_host.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/app/ui/mod_browse/mod_browse.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/mods/packages/mod_package.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

inline constexpr std::string_view kModListDialog = "Dialog/Mod.rsc:resource";
inline constexpr std::string_view kModRowElement = "Dialog\\Mod.rsc:modLine";
inline constexpr std::string_view kReloadQuestionGame = "Dialog/Reload.rsc:game";
inline constexpr std::string_view kReloadQuestionMenu = "Dialog/Reload.rsc:menu";
inline constexpr std::string_view kModDetailsDialog = "Dialog/ModDetails.rsc:resource";
// The details' resource list stops after this many names, with a closing
// line that counts the rest: a package may hold any number of entries.
inline constexpr std::size_t kMaxListedResources = 4000;

struct ModListRow {
    std::optional<ui::NodeId> image_icon, image_conflict, check_loaded, button_top, button_up, button_down,
        button_details;
    // Each refresh shows the control's own text with "@0" replaced by the value.
    std::optional<TemplatedText> text_name, text_author, text_version, text_description;
    // The list position the row was built for: a row that could not be built
    // leaves a gap, and the others still act on the mod that they show.
    std::size_t position = 0;
};

struct ModListDialog {
    std::optional<ui::NodeId> button_ok, button_cancel;
    bool question_open = false;
    ui::NodeId question_root = 0;
    bool details_open = false;
    ui::NodeId details_root = 0;
    std::vector<ModListRow> rows;  // in list order
    std::vector<ModBrowserPane> panes;
    ui::NodeId root = 0;
    bool game_running = false;
};

// Stay: the dialog stays open. Closed: it closed itself; the host drops it.
// Reload: closed as well, and the host has the packages reloaded with the
// current list.
enum class ModDialogResult : std::uint8_t { Stay = 0, Closed = 1, Reload = 2 };

std::optional<ModListDialog> open_mod_list_dialog(DialogStack& host, ui::UiContext& ui, const mods::ModList& list,
                                                  bool game_running, const Settings& settings,
                                                  const std::optional<std::filesystem::path>& windata);

// Every UI event while the dialog is held: the browse panes take theirs first.
ModDialogResult mod_dialog_event(ModListDialog& dialog, ui::UiContext& ui, DialogStack& host, mods::ModList& list,
                                 const Settings& settings, ui::NodeId node);

// The cancel input: closes the details when they are open (false), else the
// question and the dialog with the edits discarded (true: the host drops it).
bool reload_mod_settings(ModListDialog& dialog, ui::UiContext& ui, DialogStack& host, mods::ModList& list,
                         const Settings& settings);

void fill_mod_list_rows(std::span<const ModListRow> rows, ui::UiContext& ui, std::span<const mods::ModPackage> mods);

// The reload question that Ok opens: the game's or the main menu's.
std::string_view reload_question(bool game_running);

// The details of the mod at position d over the list; the root of the opened
// dialog, none when d is past the end or the resource cannot be opened.
std::optional<ui::NodeId> open_mod_details_dialog(ui::UiContext& ui, DialogStack& host, const mods::ModList& list,
                                                  std::size_t d);

// The two rich-text lists of the details, as their controls get them.
std::string mod_conflict_list_text(const mods::ModList& list, std::size_t d);
std::string mod_resource_list_text(const mods::ModList& list, std::size_t d);

// "mod:{name}:{content id in 8 hex digits}": the package preview's image key.
std::string mod_preview_key(const mods::ModPackage& mod);

// The package's preview on an image node; nothing without a picture or node.
void show_mod_preview(ui::UiContext& ui, std::optional<ui::NodeId> node, const mods::ModPackage& mod);

}  // namespace hm::app
