// The mod details dialog: one mod's texts and preview, the mods it conflicts
// with, and its resources marked by which of the enabled conflicting mods
// also hold them and whether one of those loads earlier.
#include <algorithm>

#include <fmt/format.h>

#include "hm/app/loops/dialog_utils.hpp"
#include "hm/app/ui/mods/mods.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/document/document.hpp"
#include "hm/ui/tree/placeholders.hpp"

namespace hm::app {

namespace {

// Both list texts start and end with this pair, even when no line stands between them.
constexpr std::string_view kListOpening = "^jl^f0^c0^lb";
constexpr std::string_view kListClosing = "^le";
// The line prefixes: not held by an enabled conflicting mod, held by one
// while another loads earlier, held and this mod loads first.
constexpr std::string_view kLineOwn = "^li^c0";
// The conflict list uses these prefixes in another sense: there kLineWins marks an enabled mod and
// kLineOwn a disabled one.
constexpr std::string_view kLineOverridden = "^li^c2";
constexpr std::string_view kLineWins = "^li^c1";

// The pointer refers into the list's mods, so a Conflict must not outlive a change to that vector.
// The position is the index in the same vector, where a lower index means loading earlier.
struct Conflict {
    const mods::ModPackage* mod = nullptr;
    std::size_t position = 0;
};

// The first mod of each conflicting name, in the mod's own order; names that
// no longer match a mod are left out.
std::vector<Conflict> resolved_conflicts(const mods::ModList& list, std::size_t d) {
    std::vector<Conflict> out;
    for (const std::string& name : list.mods[d].conflicts) {
        const auto it = std::find_if(list.mods.begin(), list.mods.end(),
                                     [&](const mods::ModPackage& m) { return m.name == name; });
        if (it != list.mods.end()) out.push_back({&*it, static_cast<std::size_t>(it - list.mods.begin())});
    }
    return out;
}

// The name "abc" gives WinData\abc.pkm, with a single backslash.
std::string windata_path(std::string_view name) { return fmt::format("WinData\\{}.pkm", name); }

std::string version_text(const mods::ModPackage& mod) {
    return fmt::format("{} ({})", mod.mod_version, format_version_number(mod.game_version));
}

// Expects an id that comes straight from a lookup, since it checks that the id is set but not that
// the node still exists.
void hide(ui::UiContext& ui, std::optional<ui::NodeId> node) {
    if (node) ui.nodes[*node].flags |= ui::kHidden;
}

}  // namespace

// An index past the end gives an empty string, whereas a mod without conflicts gives the opening
// and closing with nothing between.
std::string mod_conflict_list_text(const mods::ModList& list, std::size_t d) {
    if (d >= list.mods.size()) return {};
    std::string text(kListOpening);
    for (const Conflict& c : resolved_conflicts(list, d)) {
        text += c.mod->enabled ? kLineWins : kLineOwn;
        // Titles and paths come from the mod, so they pass through markup_literal, while the fixed
        // markup around them is appended as it is.
        text += ui::markup_literal(c.mod->title);
        text += " ^n[";
        text += ui::markup_literal(windata_path(c.mod->name));
        text += "]^n";
    }
    text += kListClosing;
    return text;
}

// Whether an enabled conflicting mod loads earlier is settled once for the whole mod, not for each
// resource. If this mod is at position 2 and the enabled conflicts are at 0 and 5, a resource held
// by the one at 5 alone still gets the overridden prefix.
std::string mod_resource_list_text(const mods::ModList& list, std::size_t d) {
    if (d >= list.mods.size()) return {};
    std::vector<const mods::ModPackage*> enabled;
    bool earlier = false;
    for (const Conflict& c : resolved_conflicts(list, d)) {
        // A disabled mod affects neither the set that is searched nor the test for an earlier one.
        if (!c.mod->enabled) continue;
        enabled.push_back(c.mod);
        earlier = earlier || c.position < d;
    }
    const std::vector<std::string>& resources = list.mods[d].resources;
    std::string text(kListOpening);
    const std::size_t shown = std::min(resources.size(), kMaxListedResources);
    for (std::size_t i = 0; i < shown; ++i) {
        const std::string& name = resources[i];
        bool found = false;
        // With no enabled conflict, nothing can hold the resource, so the name is not normalized
        // at all.
        if (!enabled.empty()) {
            const std::string key = formats::pkg_normalize_name(name);
            found = std::any_of(enabled.begin(), enabled.end(), [&](const mods::ModPackage* m) {
                // The binary search needs resource_set to be sorted and to hold names in the
                // normalized form of the key. The line below shows the name as the mod spells it.
                return std::binary_search(m->resource_set.begin(), m->resource_set.end(), key);
            });
        }
        text += !found ? kLineOwn : earlier ? kLineOverridden : kLineWins;
        text += ui::markup_literal(name);
        text += "^n";
    }
    // Long lists are cut and the last line gives the rest. If the limit were 100, a mod with 130
    // resources would end with "and 30 more".
    if (shown < resources.size()) {
        text += kLineOwn;
        text += ui::markup_literal(fmt::format("\u2026 and {} more", resources.size() - shown));
        text += "^n";
    }
    text += kListClosing;
    return text;
}

// Returns the root of the opened dialog, which the caller keeps in order to route clicks to it and
// to close it. The index is checked before opening, so a bad one leaves no empty dialog on the
// stack.
std::optional<ui::NodeId> open_mod_details_dialog(ui::UiContext& ui, DialogStack& host, const mods::ModList& list,
                                                  std::size_t d) {
    if (d >= list.mods.size()) return std::nullopt;
    const OpenResult opened = open_modal_dialog(host, ui, kModDetailsDialog);
    if (!opened.opened) return std::nullopt;
    const ui::NodeId root = host.dialogs[opened.index].root;
    const mods::ModPackage& mod = list.mods[d];
    const auto find = [&](std::string_view name) { return ui::find_node_by_name(ui, root, name); };
    // This use of the dialog shows a mod without changing it, so the two editing buttons are
    // hidden.
    hide(ui, find("buttonCreate"));
    hide(ui, find("buttonUpdate"));
    ui::replace_named_text_placeholder(ui, root, "textName", mod.title);
    ui::replace_named_text_placeholder(ui, root, "textAuthor", mod.author);
    ui::replace_named_text_placeholder(ui, root, "textPath", windata_path(mod.name));
    ui::replace_named_text_placeholder(ui, root, "textVersion", version_text(mod));
    ui::replace_named_text_placeholder(ui, root, "textDescription", mod.description);
    show_mod_preview(ui, find("imageIcon"), mod);
    // Asks for the resolved conflicts, not the raw names. A mod whose conflicting names match
    // nothing in the list thus hides the section and does not show an empty list.
    if (resolved_conflicts(list, d).empty()) {
        hide(ui, find("textConflictTitle"));
        hide(ui, find("textConflictList"));
    } else if (const auto conflicts = find("textConflictList")) {
        ui::set_node_text(ui, *conflicts, mod_conflict_list_text(list, d));
    }
    if (const auto resources = find("textResourceList")) ui::set_node_text(ui, *resources, mod_resource_list_text(list, d));
    return root;
}

}  // namespace hm::app
