// The mod manager's browse tabs: one pane per mod site inside the mod list
// dialog, with its search box, sort and page choices, result rows with their
// pictures and Subscribe buttons, and the dialog's shared progress area.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/mod_sites/mod_sites.hpp"
#include "hm/mods/packages/mod_package.hpp"
#include "hm/mods/site/records.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct Settings;

inline constexpr std::string_view kModBrowseLog = "hollenmark::ui::mod_browse";
inline constexpr std::string_view kModInstallLog = "hollenmark::ui::mod_browse::install";
inline constexpr std::string_view kModBrowserPanel = "Dialog\\Mod.rsc:browser";
inline constexpr std::string_view kModResultRow = "Dialog\\Mod.rsc:searchResultGroup";
// The settings sections of the installed-mod keys: prefix + package name holds the mod id.
inline constexpr std::string_view kNexusModKeyPrefix = "NexusMod_";
inline constexpr std::string_view kTarrowinInfoModKeyPrefix = "TarrowinInfoMod_";
// A site's answer decides how many pages and rows there are; the pane shows
// at most these (the page list and the rows are built in the window thread).
inline constexpr std::uint32_t kMaxResultPages = 2000;
inline constexpr std::size_t kMaxResultRows = 500;
// The community site's name on its browse tab.
inline constexpr std::string_view kTarrowinInfoDomain = "tarrowin.info";
// The service's web site, whose files page a non-Premium account downloads
// from; like its API root, the release address is the owner's to set.
inline constexpr std::string_view kNexusWebSite = "https://www.mod-host.invalid";

// A text node with the text it had when the pane was built: none when the
// node was not found, empty when it is no text node.
struct TemplateText {
    std::optional<ui::NodeId> node;
    std::optional<std::string> template_text;
};

struct ModResultRow {
    std::optional<ui::NodeId> button_subscribe;
    std::optional<ui::NodeId> image_preview;
    mods::ModSearchResult result;
};

struct ModBrowserPane {
    // This pane's browse panel.
    std::optional<ui::NodeId> text_search, button_search, combo_sort, combo_page, button_prev_page, button_next_page,
        table_result, text_result_none, text_result_error, image_working;
    // The dialog's progress area, shared by every pane.
    std::optional<ui::NodeId> group_progress, ribbon_progress, ribbon_update_available, progress_update,
        button_update_reload;
    ModBrowserJobs jobs;
    std::vector<ModResultRow> rows;
    std::string search_text;  // of the last plain search, trimmed
    TemplateText text_update;
    TemplateText text_progress;
    std::uint32_t installing_mod_id = 0;
    std::optional<std::string> installing;  // the title; none while no install runs
    // The numbers of the running install and of the latest search or refresh:
    // answers to older requests change nothing.
    std::uint64_t install_request = 0;
    std::uint64_t query_request = 0;
    std::uint32_t page = 0;
    std::uint32_t pages = 1;
    bool busy = false;
    std::uint8_t sort = 0;     // 0 most downloaded, 1 most recently updated, 2 installed mods
    std::uint8_t premium = 2;  // 0 no, 1 yes, 2 not yet known
    // How the pane opens a web page (open_in_browser).
    std::function<bool(std::string_view url)> open_page = [](std::string_view url) { return open_in_browser(url); };
};

enum class BrowserEventAnswer : std::uint8_t { Handled = 0, ReloadRequested = 1, NotHandled = 2 };

// No pane in vanilla mode (the browse tab and the progress area hidden).
std::vector<ModBrowserPane> open_mod_browser_unless_vanilla(ui::UiContext& ui, ui::NodeId root,
                                                            const Settings& settings,
                                                            const std::optional<std::filesystem::path>& data_folder);
// A tab per source of mod_site_settings, in its order.
std::vector<ModBrowserPane> open_mod_browser(ui::UiContext& ui, ui::NodeId root, const Settings& settings,
                                             const std::optional<std::filesystem::path>& data_folder);

// A click inside the mod dialog, offered to each pane until one takes it.
BrowserEventAnswer mod_browser_event(ModBrowserPane& pane, ui::UiContext& ui, const Settings& settings,
                                     const mods::ModList& list, ui::NodeId node);
// Item k picked in a combo: true when it was this pane's and changed its query.
bool mod_browser_selection_changed(ModBrowserPane& pane, ui::UiContext& ui, const Settings& settings,
                                   const mods::ModList& list, ui::NodeId node, std::uint64_t item);
// The same offered to each pane in turn until one takes it.
bool mod_browser_panes_selection_changed(std::vector<ModBrowserPane>& panes, ui::UiContext& ui,
                                         const Settings& settings, const mods::ModList& list, ui::NodeId node,
                                         std::uint64_t item);
// Starts the pane's current query: its installed mods (sort 2) or a page of the site.
void refresh_installed_mods(ModBrowserPane& pane, ui::UiContext& ui, const Settings& settings,
                            const mods::ModList* list);
// Shows one page of results.
void mod_result_row(ModBrowserPane& pane, ui::UiContext& ui, std::vector<mods::ModSearchResult> rows,
                    std::uint32_t total);
void fill_template_text(ui::UiContext& ui, const TemplateText& text, std::string_view value);
// "first" to "last" in decimal; none when last < first.
std::vector<std::string> page_number_labels(std::uint32_t first, std::uint32_t last);

// A control that was found and is still there; hiding and showing one.
bool browse_node_exists(const ui::UiContext& ui, const std::optional<ui::NodeId>& node);
void set_browse_hidden(ui::UiContext& ui, const std::optional<ui::NodeId>& node, bool hidden);

// The installed-mod key prefix of the pane's site.
std::string_view installed_key_prefix(mods::ModSite site);

}  // namespace hm::app
