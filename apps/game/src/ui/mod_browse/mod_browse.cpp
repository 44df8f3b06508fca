// The browse panes: built when the mod dialog opens, their clicks, combo
// picks and queries, and the rows of a page of results.
#include "hm/app/ui/mod_browse/mod_browse.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "hm/app/loops/dialog_utils.hpp"
#include "hm/app/platform/vanilla.hpp"
#include "hm/app/settings/settings.hpp"
#include "hm/app/ui/mod_browse/install.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/nexus/nxm/nxm.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/instantiate/instantiate.hpp"

namespace hm::app {

namespace {

namespace req = mods::mod_site_request;

// Does nothing when the control is missing, so a layout that lacks one of the buttons needs no
// check at the call.
void set_browse_enabled(ui::UiContext& ui, const std::optional<ui::NodeId>& node, bool enabled) {
    if (browse_node_exists(ui, node)) ui.nodes[*node].enabled = enabled;
}

// Tests by ancestry, because the clicked node may be a part inside the control rather than the
// control itself. Both ids must still be in the node map before the tree is walked.
bool browse_hit(const ui::UiContext& ui, const std::optional<ui::NodeId>& control, ui::NodeId node) {
    return browse_node_exists(ui, control) && ui.nodes.contains(node) && ui::is_descendant_of(ui, *control, node);
}

// A name that cannot be bound gives an empty TemplateText, which fill_template_text later skips
// because it holds no pattern.
TemplateText bind_browse_template(const ui::UiContext& ui, ui::NodeId root, std::string_view name) {
    const std::optional<TemplatedText> bound = bind_templated_text(ui, root, name);
    if (!bound) return {};
    return TemplateText{bound->node, bound->pattern};
}

// A missing node and a node that is no edit control both read as empty text, so the caller cannot
// tell them from an empty box.
std::string search_box_text(const ui::UiContext& ui, const std::optional<ui::NodeId>& node) {
    if (!browse_node_exists(ui, node)) return {};
    const auto* edit = ui::control_as<ui::EditControl>(ui.nodes[*node]);
    return edit ? edit->text.text : std::string();
}

// Any site other than Nexus gets the label with the Tarrowin domain, so a further kind of site
// needs its own case here.
std::string browse_tab_label(mods::ModSite site) {
    if (site == mods::ModSite::Nexus) return "Browse Nexus Mods";
    return fmt::format("Browse {}", kTarrowinInfoDomain);
}

// The copies of the first tab's button and group for a further source.
std::optional<std::pair<ui::NodeId, ui::NodeId>> browse_tab_copy(ui::UiContext& ui, ui::NodeId button, ui::NodeId group) {
    // The keys are taken as copies before instantiate_element adds nodes to the same map. The
    // copies of the tab are built from these element keys and not from the live nodes, so the
    // browse panel already appended to the first group is not duplicated with it.
    const std::string button_key = ui.nodes[button].source;
    const std::string group_key = ui.nodes[group].source;
    const std::optional<ui::NodeId> new_button = ui::instantiate_element(ui, button_key);
    if (!new_button) return std::nullopt;
    const std::optional<ui::NodeId> new_group = ui::instantiate_element(ui, group_key);
    if (!new_group) return std::nullopt;
    return std::pair{*new_button, *new_group};
}

// Builds the panel of one source, appends it to the tab's group and starts its first jobs. The
// result is empty only when the panel element cannot be instantiated. A named control that is not
// found just leaves its field empty, which the browse helpers accept.
std::optional<ModBrowserPane> open_browse_pane(ui::UiContext& ui, ui::NodeId root, ui::NodeId button, ui::NodeId group,
                                        const ModSiteSource& source, const Settings& settings,
                                        const std::optional<std::filesystem::path>& data_folder) {
    const auto site = static_cast<mods::ModSite>(source.kind);
    if (const auto label = ui::find_node_by_name(ui, button, "labelBrowse")) ui::set_node_text(ui, *label, browse_tab_label(site));
    const std::optional<ui::NodeId> panel = ui::instantiate_element(ui, kModBrowserPanel);
    if (!panel) return std::nullopt;
    ui::append_child(ui, group, *panel);

    ModBrowserPane pane;
    pane.jobs = new_browser_job_state(site, source.key, data_folder,
                                      mod_site_clients(mods::MapSettingsLookup(settings.entries)));
    // Search and result controls are looked up inside this pane's own panel. The progress and
    // update controls are looked up from the dialog root, so panes of the same dialog share those
    // nodes, and hiding or filling them through one pane shows for the others too.
    const auto in_panel = [&](std::string_view name) { return ui::find_node_by_name(ui, *panel, name); };
    const auto in_dialog = [&](std::string_view name) { return ui::find_node_by_name(ui, root, name); };
    pane.text_search = in_panel("textSearch");
    pane.button_search = in_panel("buttonSearch");
    pane.combo_sort = in_panel("comboSort");
    pane.combo_page = in_panel("comboPage");
    pane.button_prev_page = in_panel("buttonPrevPage");
    pane.button_next_page = in_panel("buttonNextPage");
    pane.table_result = in_panel("tableResult");
    pane.text_result_none = in_panel("textResultNone");
    pane.text_result_error = in_panel("textResultError");
    pane.image_working = in_panel("imageWorking");
    pane.group_progress = in_dialog("groupProgress");
    pane.ribbon_progress = in_dialog("ribbonProgress");
    pane.ribbon_update_available = in_dialog("ribbonUpdateAvailable");
    pane.progress_update = in_dialog("progressUpdate");
    pane.button_update_reload = in_dialog("buttonUpdateReload");
    pane.text_update = bind_browse_template(ui, root, "textUpdate");
    pane.text_progress = bind_browse_template(ui, root, "textProgress");

    // These start hidden. The two result texts are hidden again at the start of a query, and
    // mod_result_row decides whether the text for no results appears.
    set_browse_hidden(ui, pane.group_progress, true);
    set_browse_hidden(ui, pane.text_result_none, true);
    set_browse_hidden(ui, pane.text_result_error, true);
    if (browse_node_exists(ui, pane.combo_sort)) ui::select_combo_item(ui, *pane.combo_sort, 0);

    (void)spawn_mod_browser_worker(pane.jobs, req::ValidateKey{});
    // No mod list is at hand while the dialog opens, hence the null pointer. It is passed on to
    // collect_site_mod_ids when the sort is 2, and a search does not use it.
    refresh_installed_mods(pane, ui, settings, nullptr);
    return pane;
}

// A search text that is a "Mod Manager Download" link installs what it names.
void browse_search_clicked(ModBrowserPane& pane, ui::UiContext& ui, const Settings& settings, const mods::ModList& list) {
    // Trimming comes before the prefix test, so a link pasted with spaces or a line break around
    // it is still seen as a link and not sent as search words.
    const std::string text(trim_white_space(search_box_text(ui, pane.text_search)));
    if (text.starts_with("nxm://")) {
        auto link = nexus::parse_nxm_link(text);
        // A link that does not parse ends the click here with a warning in the log. The text is
        // not tried as a search, and the results on show stay as they are.
        if (!link) {
            HM_LOG(HM_LOGGER(kModBrowseLog), warn, "{}", mods::display_text(link.error()));
            return;
        }
        // The id is read into a local first, since the link is moved from in the call below and
        // the order in which arguments are evaluated is not fixed. The link carries no title that
        // is used here, so mod 42 is installed under the title "42".
        const std::uint32_t id = link->mod_id;
        start_mod_install(pane, ui, id, std::to_string(id), std::move(*link));
        return;
    }
    // The text is stored in the pane so that later page and sort changes repeat this search, even
    // if the box has been edited since without a new click. The page goes back to 0 because the
    // old page number belongs to another set of results.
    pane.search_text = text;
    pane.page = 0;
    refresh_installed_mods(pane, ui, settings, &list);
}

}  // namespace

// Covers both a control that was never found and an id whose node has since been released.
// Indexing the node map is done after this test.
bool browse_node_exists(const ui::UiContext& ui, const std::optional<ui::NodeId>& node) {
    return node && ui.nodes.contains(*node);
}

// Changes the hidden bit alone and keeps the node's other flags.
void set_browse_hidden(ui::UiContext& ui, const std::optional<ui::NodeId>& node, bool hidden) {
    if (!browse_node_exists(ui, node)) return;
    std::uint32_t& flags = ui.nodes[*node].flags;
    flags = hidden ? (flags | ui::kHidden) : (flags & ~ui::kHidden);
}

// The prefix selects which settings keys collect_site_mod_ids counts as mods of this site, so it
// must match the prefix used when an installed mod is recorded.
std::string_view installed_key_prefix(mods::ModSite site) {
    return site == mods::ModSite::Nexus ? kNexusModKeyPrefix : kTarrowinInfoModKeyPrefix;
}

// In vanilla mode the browse tab button and the progress group are hidden and no pane is made. The
// empty vector is enough for the event code, whose loops over the panes then do nothing.
std::vector<ModBrowserPane> open_mod_browser_unless_vanilla(ui::UiContext& ui, ui::NodeId root,
                                                            const Settings& settings,
                                                            const std::optional<std::filesystem::path>& data_folder) {
    if (vanilla_mode()) {
        set_browse_hidden(ui, ui::find_node_by_name(ui, root, "buttonBrowse"), true);
        set_browse_hidden(ui, ui::find_node_by_name(ui, root, "groupProgress"), true);
        return {};
    }
    return open_mod_browser(ui, root, settings, data_folder);
}

// Makes up to one pane for each configured source. The first source uses the tab already in the
// dialog and the later ones get copies of it. A source whose tab or panel cannot be built is
// skipped, so an index into the result need not match the index of the source.
std::vector<ModBrowserPane> open_mod_browser(ui::UiContext& ui, ui::NodeId root, const Settings& settings,
                                             const std::optional<std::filesystem::path>& data_folder) {
    const std::vector<ModSiteSource> sources = mod_site_settings(settings);
    const std::optional<ui::NodeId> button = ui::find_node_by_name(ui, root, "buttonBrowse");
    const std::optional<ui::NodeId> group = ui::find_node_by_name(ui, root, "groupBrowse");
    const std::optional<ui::NodeId> tabs = ui::find_node_by_name(ui, root, "tabMod");
    std::vector<ModBrowserPane> panes;
    // Without a source, or without one of the three nodes the tabs need, browsing is hidden as a
    // whole. The button itself may be the missing node, which set_browse_hidden tolerates.
    if (sources.empty() || !button || !group || !tabs) {
        set_browse_hidden(ui, button, true);
        set_browse_hidden(ui, ui::find_node_by_name(ui, root, "groupProgress"), true);
        return panes;
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        ui::NodeId tab_button = *button;
        ui::NodeId tab_group = *group;
        if (i > 0) {
            const auto copy = browse_tab_copy(ui, *button, *group);
            if (!copy) continue;
            std::tie(tab_button, tab_group) = *copy;
            if (ui::control_as<ui::TabsControl>(ui.nodes[*tabs])) ui::add_tab(ui, *tabs, tab_button, tab_group);
        }
        if (auto pane = open_browse_pane(ui, root, tab_button, tab_group, sources[i], settings, data_folder))
            panes.push_back(std::move(*pane));
    }
    return panes;
}

// Offers a click to one pane. NotHandled tells the dialog to try the next pane and then its own
// buttons, while the other two answers end the search for a taker.
BrowserEventAnswer mod_browser_event(ModBrowserPane& pane, ui::UiContext& ui, const Settings& settings,
                                     const mods::ModList& list, ui::NodeId node) {
    if (browse_hit(ui, pane.button_update_reload, node)) return BrowserEventAnswer::ReloadRequested;
    if (browse_hit(ui, pane.button_search, node)) {
        browse_search_clicked(pane, ui, settings, list);
        return BrowserEventAnswer::Handled;
    }
    // The page test is part of the condition, so on page 0 the click starts no query and the
    // counter cannot wrap below zero.
    if (browse_hit(ui, pane.button_prev_page, node) && pane.page > 0) {
        --pane.page;
        refresh_installed_mods(pane, ui, settings, &list);
        return BrowserEventAnswer::Handled;
    }
    // Pages count from 0. With 3 pages the last is page 2, and 2 + 1 < 3 fails, so the click goes
    // no further than the last page.
    if (browse_hit(ui, pane.button_next_page, node) && pane.page + 1 < pane.pages) {
        ++pane.page;
        refresh_installed_mods(pane, ui, settings, &list);
        return BrowserEventAnswer::Handled;
    }
    for (const ModResultRow& row : pane.rows) {
        if (!browse_hit(ui, row.button_subscribe, node)) continue;
        const std::uint32_t id = row.result.mod_id;
        // Passes no link, unlike an install started from the search box. The function returns
        // straight after the call, as one click belongs to one row.
        start_mod_install(pane, ui, id, row.result.title, std::nullopt);
        return BrowserEventAnswer::Handled;
    }
    // Clicks on these controls are claimed without further action, so the dialog does not go on
    // looking for a taker. The picks of the two combos arrive through
    // mod_browser_selection_changed.
    if (browse_hit(ui, pane.combo_sort, node) || browse_hit(ui, pane.combo_page, node) || browse_hit(ui, pane.text_search, node))
        return BrowserEventAnswer::Handled;
    return BrowserEventAnswer::NotHandled;
}

// Returns true when the pick belonged to this pane and started a new query, which lets the caller
// stop at the first pane that took it.
bool mod_browser_selection_changed(ModBrowserPane& pane, ui::UiContext& ui, const Settings& settings,
                                   const mods::ModList& list, ui::NodeId node, std::uint64_t item) {
    if (browse_hit(ui, pane.combo_sort, node)) {
        // The limit is applied before the narrowing cast. A pick of 256 becomes 2, whereas casting
        // first would turn it into 0. Sort 2 stands for the installed mods, as
        // refresh_installed_mods shows.
        pane.sort = static_cast<std::uint8_t>(std::min<std::uint64_t>(item, 2));
        pane.page = 0;
        refresh_installed_mods(pane, ui, settings, &list);
        return true;
    }
    // A pick of the page already on show is no change, so it starts no query.
    if (browse_hit(ui, pane.combo_page, node) && item != pane.page) {
        // Needs pages to be at least 1, which the clamp in mod_result_row provides, because 0 - 1
        // would wrap. With 5 pages, a pick of 9 ends on page 4.
        pane.page = static_cast<std::uint32_t>(std::min<std::uint64_t>(item, pane.pages - 1));
        refresh_installed_mods(pane, ui, settings, &list);
        return true;
    }
    return false;
}

bool mod_browser_panes_selection_changed(std::vector<ModBrowserPane>& panes, ui::UiContext& ui,
                                         const Settings& settings, const mods::ModList& list, ui::NodeId node,
                                         std::uint64_t item) {
    for (ModBrowserPane& pane : panes)
        if (mod_browser_selection_changed(pane, ui, settings, list, node, item)) return true;
    return false;
}

// Starts the query that matches the pane's sort. Sort 2 asks for the installed mods by id, and the
// other sorts run a search with the stored text and page. The rows are not touched here but
// replaced by mod_result_row, which is called directly when there is nothing to ask.
void refresh_installed_mods(ModBrowserPane& pane, ui::UiContext& ui, const Settings& settings,
                            const mods::ModList* list) {
    mods::ModSiteRequest request;
    if (pane.sort == 2) {
        std::vector<std::uint32_t> ids = collect_site_mod_ids(settings, installed_key_prefix(pane.jobs.worker.site), list);
        // Sorting must come first, since std::unique drops only neighbouring duplicates. The ids
        // 7, 3, 7 become 3, 7.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        if (ids.empty()) {
            // Nothing to ask: a later answer of an earlier query must not replace this.
            pane.query_request = pane.jobs.last_request + 1;
            // An empty page with a total of 0 clears the table, ends the busy state and shows the
            // text for no results.
            mod_result_row(pane, ui, {}, 0);
            return;
        }
        request = req::Refresh{std::move(ids)};
    } else {
        request = req::Search{pane.search_text, pane.page,
                              pane.sort == 0 ? mods::kSortMostDownloaded : mods::kSortRecentlyUpdated};
    }
    // Marks the pane as waiting before the job starts and takes down the messages of the previous
    // query. mod_result_row undoes the busy state.
    pane.busy = true;
    set_browse_hidden(ui, pane.image_working, false);
    set_browse_hidden(ui, pane.text_result_none, true);
    set_browse_hidden(ui, pane.text_result_error, true);
    // Remembers the number of the newest query, so that an answer to an earlier one can be told
    // apart from it.
    pane.query_request = spawn_mod_browser_worker(pane.jobs, std::move(request));
}

// Replaces the pane's rows with one page of results and brings the page controls in line with the
// total. The old nodes, the row records and the waiting previews go before new ones are made,
// since they belong together.
void mod_result_row(ModBrowserPane& pane, ui::UiContext& ui, std::vector<mods::ModSearchResult> rows,
                    std::uint32_t total) {
    pane.busy = false;
    set_browse_hidden(ui, pane.image_working, true);
    // Rounds up without adding to the total first, which could overflow. If a page held 20
    // results, a total of 41 would give 2 + 1 = 3 pages, and 40 would give 2.
    const std::uint32_t pages = total / mods::kModSitePageSize + (total % mods::kModSitePageSize != 0);
    // A total of 0 still counts as one page, so pages - 1 is valid and the page combo has an
    // entry.
    pane.pages = std::clamp<std::uint32_t>(pages, 1, kMaxResultPages);
    // The result may have fewer pages than the one asked for before, so the current page is pulled
    // back to the last that exists.
    pane.page = std::min(pane.page, pane.pages - 1);
    if (browse_node_exists(ui, pane.combo_page)) {
        // The labels count from 1 while the selected index counts from 0, so page 0 shows as "1".
        ui::set_list_texts(ui, *pane.combo_page, page_number_labels(1, pane.pages));
        ui::select_combo_item(ui, *pane.combo_page, pane.page);
    }
    set_browse_enabled(ui, pane.button_prev_page, pane.page > 0);
    set_browse_enabled(ui, pane.button_next_page, pane.page + 1 < pane.pages);
    if (browse_node_exists(ui, pane.table_result)) {
        if (auto* table = ui::control_as<ui::TableControl>(ui.nodes[*pane.table_result])) {
            // The cells are moved out and the table is emptied before their nodes are released, so
            // the table never refers to nodes that are gone.
            std::vector<ui::TableCell> cells = std::move(table->cells);
            table->cells.clear();
            table->row_heights.clear();
            for (const ui::TableCell& cell : cells) ui::release_tree(ui, cell.node);
        }
    }
    // The old records hold ids of buttons and images that were just released. Keeping them would
    // let a click or a preview be matched against dead rows.
    pane.rows.clear();
    // Must run before the loop below, which queues the previews of the new rows.
    drop_waiting_previews(pane.jobs);
    set_browse_hidden(ui, pane.text_result_none, !rows.empty());
    for (std::size_t i = 0; i < std::min(rows.size(), kMaxResultRows); ++i) {
        mods::ModSearchResult& result = rows[i];
        const std::optional<ui::NodeId> row = ui::instantiate_element(ui, kModResultRow);
        if (!row) continue;
        if (browse_node_exists(ui, pane.table_result)) ui::set_table_cell(ui, *pane.table_result, i, *row);
        if (const auto title = ui::find_node_by_name(ui, *row, "textModTitle")) {
            // The pattern is bound afresh for this row, because the text node belongs to the newly
            // made element.
            const TemplateText text{title, bind_browse_template(ui, *row, "textModTitle").template_text};
            fill_template_text(ui, text, result.title);
            ui.nodes[*title].tooltip_text = fmt::format("{} (by {})\n{}", result.title, result.author, result.summary);
        }
        set_browse_hidden(ui, ui::find_node_by_name(ui, *row, "buttonUnsubscribe"), true);
        const std::optional<ui::NodeId> image = ui::find_node_by_name(ui, *row, "imageModPreview");
        // The image stays hidden until there is a picture for it. A result without a preview
        // address queues no job and keeps it hidden.
        set_browse_hidden(ui, image, true);
        if (result.preview_url)
            (void)spawn_mod_browser_worker(pane.jobs, req::Preview{*result.preview_url, result.mod_id});
        // The result is moved into the record last, as the lines above still read its title,
        // preview address and id.
        pane.rows.push_back(ModResultRow{ui::find_node_by_name(ui, *row, "buttonSubscribe"), image, std::move(result)});
    }
}

// Fills the stored pattern and not the node's current text, so the same node can be filled again
// with a new value.
void fill_template_text(ui::UiContext& ui, const TemplateText& text, std::string_view value) {
    if (!text.template_text || !browse_node_exists(ui, text.node)) return;
    const std::string values[] = {std::string(value)};
    ui::set_node_text(ui, *text.node, fill_template(*text.template_text, values));
}

// Both ends are included: 1 and 3 give "1", "2", "3", and a first above last gives an empty list.
// The counter is 64 bits wide because a 32-bit one would wrap and loop forever when last is the
// largest 32-bit value.
std::vector<std::string> page_number_labels(std::uint32_t first, std::uint32_t last) {
    std::vector<std::string> out;
    for (std::uint64_t n = first; n <= last; ++n) out.push_back(std::to_string(n));
    return out;
}

}  // namespace hm::app
