// The options dialog: opening it over the options, the video combos' chain,
// its events, and OK/Apply and Cancel against the settings file.
#include "hm/app/ui/options/options.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "hm/app/loops/close_dialog.hpp"
#include "hm/app/loops/dialog_utils.hpp"
#include "hm/core/numeric.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/input/events.hpp"
#include "hm/ui/resources/resources.hpp"

namespace hm::app {

namespace options_detail {

// The dialog's named controls, found under its root when it opens.
struct NamedControl {
    std::string_view name;
    std::optional<ui::NodeId> OptionsDialog::*field;
};
// Each row pairs a node name with a pointer to the member that takes the node's id, so
// open_options_dialog fills them all in one loop. The size is written out: a row more than 31 does
// not compile, while a size left larger than the list would add rows with an empty name and a null
// member pointer.
constexpr std::array<NamedControl, 31> kNamedControls{{
    {"buttonOk", &OptionsDialog::buttonOk},
    {"buttonCancel", &OptionsDialog::buttonCancel},
    {"buttonApply", &OptionsDialog::buttonApply},
    {"sliderUI", &OptionsDialog::sliderUI},
    {"sliderMusic", &OptionsDialog::sliderMusic},
    {"sliderAmbient", &OptionsDialog::sliderAmbient},
    {"sliderEffect", &OptionsDialog::sliderEffect},
    {"comboRenderer", &OptionsDialog::comboRenderer},
    {"comboAdapter", &OptionsDialog::comboAdapter},
    {"comboResolution", &OptionsDialog::comboResolution},
    {"comboRefresh", &OptionsDialog::comboRefresh},
    {"comboAntialias", &OptionsDialog::comboAntialias},
    {"comboFilter", &OptionsDialog::comboFilter},
    {"comboShadowResolution", &OptionsDialog::comboShadowResolution},
    {"comboShadowQuality", &OptionsDialog::comboShadowQuality},
    {"comboReflectionQuality", &OptionsDialog::comboReflectionQuality},
    {"checkFullscreen", &OptionsDialog::checkFullscreen},
    {"checkVSync", &OptionsDialog::checkVSync},
    {"checkSoftwareMouse", &OptionsDialog::checkSoftwareMouse},
    {"checkMouseClip", &OptionsDialog::checkMouseClip},
    {"comboAutosave", &OptionsDialog::comboAutosave},
    {"sliderUIScale", &OptionsDialog::sliderUIScale},
    {"checkStatusIcon", &OptionsDialog::checkStatusIcon},
    {"sliderStatusIcon", &OptionsDialog::sliderStatusIcon},
    {"sliderStatusIconScale", &OptionsDialog::sliderStatusIconScale},
    {"checkShowCelsius", &OptionsDialog::checkShowCelsius},
    {"checkEdgeScroll", &OptionsDialog::checkEdgeScroll},
    {"checkShowWeather", &OptionsDialog::checkShowWeather},
    {"checkAutoslow", &OptionsDialog::checkAutoslow},
    {"checkAutopause", &OptionsDialog::checkAutopause},
    {"tabOptions", &OptionsDialog::tabOptions},
}};

// The ranges of the sliders.
constexpr float kVolumeMin = 0, kVolumeMax = 100;
constexpr float kUiScaleMin = 75, kUiScaleMax = 150;
constexpr float kStatusIconScaleMin = 25, kStatusIconScaleMax = 200;

// Becomes the Cancel button's hot key when the dialog opens.
constexpr std::uint32_t kEscapeHotKey = 27;

// The notice of settings that were not stored: light red, as wide as the
// dialog less a margin on each side (at least the width of a short line).
constexpr std::uint32_t kNoticeColour = 0xFFFF9A8A;
constexpr std::int32_t kNoticeInset = 12;
constexpr std::int32_t kNoticeLeastWidth = 240;

// Null when the dialog has no such control, when its node is gone, or when the node is of another
// kind. The callers below take null to mean that there is nothing to show or read, so a dialog
// with fewer controls still works.
ui::SliderControl* slider_at(ui::UiContext& ui, std::optional<ui::NodeId> id) {
    if (!id || !ui.nodes.contains(*id)) return nullptr;
    return ui::control_as<ui::SliderControl>(ui.nodes[*id]);
}
const ui::SliderControl* slider_at(const ui::UiContext& ui, std::optional<ui::NodeId> id) {
    if (!id || !ui.nodes.contains(*id)) return nullptr;
    return ui::control_as<ui::SliderControl>(ui.nodes[*id]);
}
const ui::CheckControl* check_at(const ui::UiContext& ui, std::optional<ui::NodeId> id) {
    if (!id || !ui.nodes.contains(*id)) return nullptr;
    return ui::control_as<ui::CheckControl>(ui.nodes[*id]);
}
const ui::TabsControl* tabs_at(const ui::UiContext& ui, std::optional<ui::NodeId> id) {
    if (!id || !ui.nodes.contains(*id)) return nullptr;
    return ui::control_as<ui::TabsControl>(ui.nodes[*id]);
}

// Sets the range before the value, so that the slider already has its new bounds when
// set_control_value runs. A slider that is absent is passed over.
void show_slider(ui::UiContext& ui, std::optional<ui::NodeId> id, float minimum, float maximum, std::int32_t value) {
    ui::SliderControl* slider = slider_at(ui, id);
    if (!slider) return;
    slider->minimum = minimum;
    slider->maximum = maximum;
    ui::set_control_value(ui, *id, static_cast<float>(value));
}

void show_check(ui::UiContext& ui, std::optional<ui::NodeId> id, bool on) {
    if (!id || !ui.nodes.contains(*id)) return;
    if (auto* check = ui::control_as<ui::CheckControl>(ui.nodes[*id])) check->ticked = on;
}

// A negative item leaves the combo as it is; the test also keeps the cast to size_t from turning
// -1 into a huge index.
void select_item(ui::UiContext& ui, std::optional<ui::NodeId> combo, std::int64_t item) {
    if (!combo || item < 0 || !ui.nodes.contains(*combo)) return;
    ui::select_combo_item(ui, *combo, static_cast<std::size_t>(item));
}

// A slider's value as the whole number the settings keep: truncated and
// saturated, NaN as 0.
std::optional<std::int32_t> slider_value(const ui::UiContext& ui, std::optional<ui::NodeId> id) {
    const ui::SliderControl* slider = slider_at(ui, id);
    if (!slider) return std::nullopt;
    return core::sat_f32_to_i32(slider->value);
}

// An absent check or slider keeps its setting: a mod's dialog without one
// must not turn full screen off or shrink the interface to its minimum.
void read_check(const ui::UiContext& ui, std::optional<ui::NodeId> id, bool& setting) {
    if (const ui::CheckControl* check = check_at(ui, id)) setting = check->ticked;
}
void read_slider(const ui::UiContext& ui, std::optional<ui::NodeId> id, std::int32_t& setting) {
    if (const auto value = slider_value(ui, id)) setting = *value;
}
// Keeps the setting when the combo is absent or has nothing selected. The item is capped at the
// largest int32 before the cast, so that it cannot come out negative.
void read_combo(const ui::UiContext& ui, std::optional<ui::NodeId> id, std::int32_t& setting) {
    if (const auto item = combo_selection(ui, id)) setting = static_cast<std::int32_t>(std::min<std::size_t>(*item, 0x7FFFFFFF));
}

// The checks and the settings they show and set.
std::array<std::pair<std::optional<ui::NodeId>, bool*>, 10> check_settings(const OptionsDialog& d, GameOptions& o) {
    // The pointers lead into `o`, so the array is of use only while `o` lives. Opening the dialog
    // shows the settings through this table and apply_options reads them back through it, which
    // keeps the two directions in step: a new check needs a row here and not a change in both
    // places.
    return {{
        {d.checkFullscreen, &o.video.fullscreen},
        {d.checkVSync, &o.video.vsync},
        {d.checkSoftwareMouse, &o.input.mouse_display},
        {d.checkMouseClip, &o.input.mouse_clipping},
        {d.checkAutoslow, &o.game.auto_slow},
        {d.checkAutopause, &o.game.auto_pause},
        {d.checkStatusIcon, &o.game.status_icon_enable},
        {d.checkShowCelsius, &o.game.show_celcius},
        {d.checkEdgeScroll, &o.game.edge_scroll},
        {d.checkShowWeather, &o.game.show_weather},
    }};
}

// Gives 0, the first tab, when the dialog has no tabs control.
std::int32_t selected_tab(const ui::UiContext& ui, std::optional<ui::NodeId> id) {
    const ui::TabsControl* tabs = tabs_at(ui, id);
    return tabs ? static_cast<std::int32_t>(std::min<std::size_t>(tabs->selected, 0x7FFFFFFF)) : 0;
}

// Maps a combo's item to an index in the display list: for n = 3 it gives {0, 1, 2}. The adapter,
// mode and refresh combos show their lists whole and in order, so item and index are the same, but
// picks still go through the map as they do for the combos whose items are levels.
std::vector<std::int32_t> positions(std::size_t n) {
    std::vector<std::int32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int32_t>(i);
    return out;
}

// Takes a negative index as 0, so -1 reads the first entry and never wraps to a huge size_t. The
// upper bound is left for the caller to check.
std::size_t walk_index(std::int32_t i) { return static_cast<std::size_t>(std::max(i, 0)); }

// The outputs of the pending adapter (the display list's adapters are what
// the settings call interfaces, their outputs what they call adapters).
const std::vector<DisplayOutput>* pending_outputs(const DisplayList& list, const PendingVideo& p) {
    // Null when the display list has no adapter at that index. The pointer leads into the list
    // itself and holds only as long as the list is not changed.
    const std::size_t i = walk_index(p.interface);
    return i < list.adapters.size() ? &list.adapters[i].outputs : nullptr;
}
// Null when the interface or the adapter is out of range, so callers need only this one test
// before they look at modes.
const std::vector<VideoMode>* pending_modes(const DisplayList& list, const PendingVideo& p) {
    const auto* outputs = pending_outputs(list, p);
    const std::size_t j = walk_index(p.adapter);
    return outputs && j < outputs->size() ? &(*outputs)[j].modes : nullptr;
}

// Compares in 64 bits: a mode's unsigned size and a signed one from the settings would otherwise
// meet in an unsigned comparison, where -1 equals 4294967295.
bool mode_is(const VideoMode& m, std::int64_t width, std::int64_t height) {
    return std::int64_t{m.width} == width && std::int64_t{m.height} == height;
}
// The first mode of the size wins when the list holds the same size twice.
std::optional<std::size_t> mode_of_size(const std::vector<VideoMode>& modes, std::int64_t width, std::int64_t height) {
    for (std::size_t k = 0; k < modes.size(); ++k)
        if (mode_is(modes[k], width, height)) return k;
    return std::nullopt;
}

// Truncates, and takes a denominator below 1 as 1 to avoid dividing by zero: 60000/1000 gives 60,
// 59940/1000 gives 59, and 60/0 gives 60.
std::int32_t whole_hertz(std::int32_t n, std::int32_t d) { return n / std::max(d, 1); }

// Sizes above the largest int32 saturate instead of turning negative.
std::int32_t as_i32(std::uint32_t v) { return static_cast<std::int32_t>(std::min<std::uint32_t>(v, 0x7FFFFFFF)); }

// The display list carries the multisample indices the renderer can use.
bool multisample_usable(const DisplayList& list, std::int32_t index) {
    // The counts are bytes, so an index outside 0 to 255 cannot be among them and is turned down
    // before the search.
    return index >= 0 && index <= 0xFF &&
           std::find(list.multisample_counts.begin(), list.multisample_counts.end(), index) !=
               list.multisample_counts.end();
}

// The cap is applied while the value is still unsigned, so a very large one ends at
// kMaxTextureFilter and not at a negative level.
std::int32_t max_texture_filter(const DisplayList& list) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(list.monitor_extra, kMaxTextureFilter));
}

// Brings the pending size and refresh rate to a pair that the output offers. `modes` must not be
// empty, since the last resort is its first entry. The size falls back from the pending one to the
// monitor's and then to the first mode; the rate falls back from the exact fraction to one of
// equal whole hertz and then to the mode's first rate.
void pick_mode(const DisplayList& list, const std::vector<VideoMode>& modes, PendingVideo& p) {
    std::optional<std::size_t> k = mode_of_size(modes, p.width, p.height);
    // The monitor's size is tried only if the display list says that a monitor is present;
    // otherwise its width and height are not looked at.
    if (!k && list.monitor_present != 0) k = mode_of_size(modes, list.monitor_width, list.monitor_height);
    const VideoMode& mode = modes[k.value_or(0)];
    p.width = as_i32(mode.width);
    p.height = as_i32(mode.height);
    const auto& rates = mode.refresh_rates;
    // A mode without rates leaves the pending rate untouched, as there is nothing to choose from
    // and front() needs an element.
    if (rates.empty()) return;
    const std::pair<std::int32_t, std::int32_t> want{p.refresh_n, p.refresh_d};
    if (std::find(rates.begin(), rates.end(), want) != rates.end()) return;
    // With 60/1 wanted and the rates 59940/1000 and 60000/1000 on offer, neither pair is equal to
    // it; in whole hertz they are 59 and 60, so 60000/1000 is taken.
    const std::int32_t hertz = whole_hertz(p.refresh_n, p.refresh_d);
    auto same = std::find_if(rates.begin(), rates.end(), [&](const auto& r) { return whole_hertz(r.first, r.second) == hertz; });
    const auto& rate = same != rates.end() ? *same : rates.front();
    p.refresh_n = rate.first;
    p.refresh_d = rate.second;
}

// A click may land on a node within a button, such as its caption, so the test is for the
// control's whole subtree and not for the same id.
bool inside(const ui::UiContext& ui, std::optional<ui::NodeId> control, ui::NodeId node) {
    return control && ui.nodes.contains(*control) && ui.nodes.contains(node) &&
           ui::is_descendant_of(ui, *control, node);
}

// The picked item of a video combo, when it lies within the combo's map.
std::optional<std::int32_t> picked(const ui::UiContext& ui, std::optional<ui::NodeId> combo,
                                   const std::vector<std::int32_t>& items) {
    const auto item = combo_selection(ui, combo);
    if (!item || *item >= items.size()) return std::nullopt;
    return items[*item];
}

// Handles a pick in one of the video combos. Each choice limits those after it: the interface its
// adapters, the adapter its modes, the mode its rates. So a branch changes d.pending, sanitizes
// it, and then refills only the combos that depend on the choice. The settings in `options` stay
// as they are until apply_options copies d.pending over.
void video_pick(OptionsDialog& d, ui::UiContext& ui, const GameOptions& options, ui::NodeId node) {
    const DisplayList& list = options.display_list;
    PendingVideo& p = d.pending;
    if (d.comboRenderer && node == *d.comboRenderer) {
        if (const auto v = picked(ui, d.comboRenderer, d.interface_items)) {
            p.interface = *v;
            // Must come before the refill: with adapter 2 pending and a new interface of one
            // output, the adapter goes back to 0 here, and the combos are then filled for an
            // adapter that exists.
            sanitize_video_selection(list, p);
            fill_adapter_combo(d, ui, options);
        }
    } else if (d.comboAdapter && node == *d.comboAdapter) {
        if (const auto v = picked(ui, d.comboAdapter, d.adapter_items)) {
            p.adapter = *v;
            sanitize_video_selection(list, p);
            // The adapter combo is not filled again, as its list depends on the interface alone.
            // The resolution combo fills the refresh combo in its turn.
            fill_multisample_combo(d, ui, options);
            fill_filter_combo(d, ui, max_texture_filter(list));
            fill_resolution_combo(d, ui, options);
        }
    } else if (d.comboResolution && node == *d.comboResolution) {
        const auto v = picked(ui, d.comboResolution, d.mode_items);
        const auto* modes = pending_modes(list, p);
        // The item is checked against the mode list as it is now, since the map was made when the
        // combo was last filled.
        if (v && modes && walk_index(*v) < modes->size()) {
            const VideoMode& mode = (*modes)[walk_index(*v)];
            p.width = as_i32(mode.width);
            p.height = as_i32(mode.height);
            // The new mode may lack the pending rate; sanitizing picks one that it has, so that
            // fill_refresh_combo finds it in the list and selects it.
            sanitize_video_selection(list, p);
            fill_refresh_combo(d, ui, options);
        }
    } else if (d.comboRefresh && node == *d.comboRefresh) {
        // A rate means something only within a mode, so both combos must have a selection: the
        // rate's item indexes the rates of the mode selected in the resolution combo.
        const auto rate = picked(ui, d.comboRefresh, d.refresh_items);
        const auto mode = picked(ui, d.comboResolution, d.mode_items);
        const auto* modes = pending_modes(list, p);
        if (rate && mode && modes && walk_index(*mode) < modes->size()) {
            const auto& rates = (*modes)[walk_index(*mode)].refresh_rates;
            if (walk_index(*rate) < rates.size()) {
                p.refresh_n = rates[walk_index(*rate)].first;
                p.refresh_d = rates[walk_index(*rate)].second;
                sanitize_video_selection(list, p);
            }
        }
    } else if (d.comboAntialias && node == *d.comboAntialias) {
        if (const auto v = picked(ui, d.comboAntialias, d.multisample_items)) {
            // The map holds multisample indices and not positions, so the picked value goes into
            // the pending choice as it is.
            p.multisample = *v;
            sanitize_video_selection(list, p);
        }
    } else if (d.comboFilter && node == *d.comboFilter) {
        if (const auto v = picked(ui, d.comboFilter, d.filter_items)) {
            p.texture_filter = *v;
            sanitize_video_selection(list, p);
        }
    }
}

// Volumes go into `options` while the slider moves, and not on OK like the other sliders. For that
// reason apply_options does not read these four, and Cancel has to read the audio settings back
// from the store.
void volume_drag(const OptionsDialog& d, const ui::UiContext& ui, GameOptions& options, ui::NodeId node) {
    const std::array<std::pair<std::optional<ui::NodeId>, std::int32_t*>, 4> volumes{{
        {d.sliderUI, &options.audio.ui_volume},
        {d.sliderMusic, &options.audio.music_volume},
        {d.sliderAmbient, &options.audio.ambient_volume},
        {d.sliderEffect, &options.audio.effect_volume},
    }};
    for (const auto& [slider, setting] : volumes) {
        if (!slider || node != *slider) continue;
        if (const auto v = slider_value(ui, slider)) *setting = *v;
        // A node is at most one of the sliders, so the search ends at the match, even when no
        // value could be read.
        return;
    }
}

// The prompt lies above the dialog in the stack and goes first. Without an open prompt that call
// does nothing.
void close_options(OptionsDialog& d, ui::UiContext& ui, DialogStack& dialogs) {
    close_key_prompt(d, ui, dialogs);
    close_dialog_by_root(dialogs, ui, d.root);
}

// The node whose children (background and parts too) hold `child`.
std::optional<ui::NodeId> parent_under(const ui::UiContext& ui, ui::NodeId root, ui::NodeId child) {
    // Searches downwards from the root with its own stack of nodes still to be opened. The result
    // is none for the root itself, which is nobody's child here, and that ends the climb in
    // notice_node.
    std::vector<ui::NodeId> open{root};
    while (!open.empty()) {
        const ui::NodeId id = open.back();
        open.pop_back();
        for (const ui::NodeId c : ui::node_children(ui, id)) {
            if (c == child) return id;
            open.push_back(c);
        }
    }
    return std::nullopt;
}

// The font of the dialog's first text, so that the notice reads as its
// captions do.
std::optional<std::size_t> caption_font(const ui::UiContext& ui, ui::NodeId root) {
    std::vector<ui::NodeId> open{root};
    while (!open.empty()) {
        const ui::NodeId id = open.back();
        open.pop_back();
        // A text node without a font of its own does not end the search.
        if (const auto* text = ui::node_as<ui::TextNode>(ui.nodes[id]); text && text->text.font) return text->text.font;
        const std::vector<ui::NodeId> children = ui::node_children(ui, id);
        // The stack gives back the last node pushed, so the children go on in reverse: the first
        // child is then visited next and the texts are met in tree order, which is what makes the
        // result the first one.
        open.insert(open.end(), children.rbegin(), children.rend());
    }
    return std::nullopt;
}

// The notice's node, made the first time: a centred, wrapped text in the
// column that holds the OK button's row, just above that row; in a dialog
// without such a column, at the bottom of its root.
ui::NodeId notice_node(OptionsDialog& d, ui::UiContext& ui) {
    // Reuses the notice from an earlier failure, so that repeated tries do not pile up texts in
    // the dialog.
    if (d.textNotStored && ui.nodes.contains(*d.textNotStored)) return *d.textNotStored;
    ui::TextNode text;
    text.text.font = caption_font(ui, d.root);
    text.text.wrap = true;
    text.text.text_align = 1;
    const ui::Rect& frame = ui.nodes[d.root].rect;
    // A dialog 600 wide gives 600 - 24 = 576; one 250 wide would give 226 and is raised to 240.
    text.text.wrap_width = std::max(frame.right - frame.left - 2 * kNoticeInset, kNoticeLeastWidth);
    ui::UiNode node = ui::make_node(std::move(text));
    node.name = std::string(kNotStoredText);
    node.alignment = 4;  // centred in its cell
    node.colour = kNoticeColour;
    const ui::NodeId id = ui::push_node(ui, std::move(node));
    d.textNotStored = id;
    std::optional<ui::NodeId> child = d.buttonOk;
    // Climbs from the OK button to the nearest vertical ribbon and puts the notice before the
    // child it came from. With a column that holds a row that holds the button, the row is not
    // vertical, so the climb goes on; at the column the child is the row, and the notice lands
    // above it. Without an OK button the loop does not run.
    while (child) {
        const std::optional<ui::NodeId> parent = parent_under(ui, d.root, *child);
        if (!parent) break;
        const auto* ribbon = ui::node_as<ui::RibbonNode>(ui.nodes[*parent]);
        std::vector<ui::NodeId>& children = ui.nodes[*parent].children;
        // parent_under also finds nodes held as background or parts, which are not in `children`.
        // Such a child gives no place to insert at, so the climb goes on.
        const auto at = std::find(children.begin(), children.end(), *child);
        if (ribbon && ribbon->vertical && at != children.end()) {
            children.insert(at, id);
            return id;
        }
        child = parent;
    }
    ui::append_child(ui, d.root, id);
    return id;
}

// Finds the two key cells of each row in the key list. The list's nodes are read in threes: the
// name, the primary key and the alternate key; the pair keeps the last two. A dialog without the
// list gives no rows.
std::vector<std::pair<ui::NodeId, ui::NodeId>> find_key_rows(const ui::UiContext& ui, ui::NodeId root) {
    const auto list = ui::find_node_by_name(ui, root, "inputList");
    if (!list) return {};
    std::vector<ui::NodeId> nodes;
    if (const auto* table = ui::control_as<ui::TableControl>(ui.nodes[*list])) {
        // Sorts a copy, so the table keeps its own order of cells. Row by row and then by column,
        // the cells come out in the same threes as the children of a list that is not a table.
        std::vector<ui::TableCell> cells = table->cells;
        std::stable_sort(cells.begin(), cells.end(), [](const ui::TableCell& a, const ui::TableCell& b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
        for (const ui::TableCell& c : cells) nodes.push_back(c.node);
    } else {
        nodes = ui.nodes[*list].children;
    }
    std::vector<std::pair<ui::NodeId, ui::NodeId>> rows;
    // Nodes left over at the end make no row: seven nodes give the pairs (1, 2) and (4, 5), and
    // node 6 is dropped.
    for (std::size_t k = 0; k + 3 <= nodes.size(); k += 3) rows.emplace_back(nodes[k + 1], nodes[k + 2]);
    return rows;
}

}  // namespace options_detail

// The group is joined to the table's path, so "multiSample" is looked up as
// Dialog/StringTable.rsc:multiSample.
std::string string_table_entry(ui::UiContext& ui, std::string_view group, std::int32_t index) {
    return ui::string_table_text_at(ui.resources, fmt::format("Dialog/StringTable.rsc:{}", group), index);
}

// The selection is kept by the combo's list, a node of its own, so that node is checked as well.
// None stands both for a missing combo and for one with nothing selected; a caller that must tell
// them apart has to look for the node itself, as apply_options does for the autosave combo.
std::optional<std::size_t> combo_selection(const ui::UiContext& ui, std::optional<ui::NodeId> combo) {
    if (!combo || !ui.nodes.contains(*combo)) return std::nullopt;
    const auto* c = ui::control_as<ui::ComboControl>(ui.nodes[*combo]);
    if (!c || !ui.nodes.contains(c->list)) return std::nullopt;
    const auto* list = ui::node_as<ui::ListNode>(ui.nodes[c->list]);
    return list ? list->selected : std::nullopt;
}

// Different rates can share a label, since the hertz are truncated: 59940/1000 and 59/1 both read
// 59. The labels keep the order of the rates, so an item is still told apart by its position.
std::vector<std::string> refresh_rate_labels(const std::vector<std::pair<std::int32_t, std::int32_t>>& rates) {
    std::vector<std::string> out;
    out.reserve(rates.size());
    for (const auto& [n, d] : rates) out.push_back(fmt::format("{}", options_detail::whole_hertz(n, d)));
    return out;
}

// Makes a pending choice fit the display list. It goes from the interface to the adapter to the
// mode, because each index is only valid within the one before it. It runs after each accepted
// pick and when the dialog opens, always before the combos that show the result are filled.
void sanitize_video_selection(const DisplayList& list, PendingVideo& p) {
    using namespace options_detail;
    if (p.interface < 0 || walk_index(p.interface) >= list.adapters.size()) p.interface = 0;
    // Without adapters there are no modes to compare with, so the pending size and rate stay as
    // the settings had them.
    if (list.adapters.empty()) {
        p.adapter = 0;
    } else {
        const auto& outputs = list.adapters[walk_index(p.interface)].outputs;
        if (p.adapter < 0 || walk_index(p.adapter) >= outputs.size()) p.adapter = 0;
        if (!outputs.empty()) {
            const auto& modes = outputs[walk_index(p.adapter)].modes;
            // pick_mode falls back on the first mode, so it must not be called with an empty list.
            if (!modes.empty()) pick_mode(list, modes, p);
        }
    }
    // 0 is the fallback even when the display list does not name it; the combo then has no
    // matching item to select.
    if (!multisample_usable(list, p.multisample)) p.multisample = 0;
    // Only the upper end is limited: -1, the level of the nearest filter, has to stay as it is.
    p.texture_filter = std::min(p.texture_filter, max_texture_filter(list));
}

// Fills the adapter combo and all that hangs on the adapter: the resolutions with their rates, the
// multisample choices and the filters. d.pending must have been sanitized, since its adapter is
// the item selected.
void fill_adapter_combo(OptionsDialog& d, ui::UiContext& ui, const GameOptions& options) {
    using namespace options_detail;
    std::vector<std::string> names;
    if (const auto* outputs = pending_outputs(options.display_list, d.pending))
        for (const DisplayOutput& o : *outputs) names.push_back(o.name);
    // Takes the count before the names are moved into the combo, after which the vector's size can
    // no longer be relied on.
    d.adapter_items = positions(names.size());
    fill_combo_box(ui, d.comboAdapter, std::move(names));
    select_item(ui, d.comboAdapter, d.pending.adapter);
    fill_resolution_combo(d, ui, options);
    fill_multisample_combo(d, ui, options);
    fill_filter_combo(d, ui, max_texture_filter(options.display_list));
}

void fill_resolution_combo(OptionsDialog& d, ui::UiContext& ui, const GameOptions& options) {
    using namespace options_detail;
    const auto* modes = pending_modes(options.display_list, d.pending);
    const std::vector<VideoMode> none;
    // An interface or adapter that is not there shows as an empty combo, and the map is emptied
    // with it, so that no old item can be picked.
    const std::vector<VideoMode>& shown = modes ? *modes : none;
    d.mode_items = positions(shown.size());
    fill_combo_box(ui, d.comboResolution, resolution_labels(shown));
    // Nothing is selected when the pending size is not among the modes, as with an output that
    // lists none.
    if (const auto k = mode_of_size(shown, d.pending.width, d.pending.height))
        select_item(ui, d.comboResolution, static_cast<std::int64_t>(*k));
    fill_refresh_combo(d, ui, options);
}

// Shows the rates of the pending mode, so the pending size has to be settled first; the resolution
// combo calls this at its end for that reason.
void fill_refresh_combo(OptionsDialog& d, ui::UiContext& ui, const GameOptions& options) {
    using namespace options_detail;
    const auto* modes = pending_modes(options.display_list, d.pending);
    std::vector<std::pair<std::int32_t, std::int32_t>> rates;
    if (modes)
        if (const auto k = mode_of_size(*modes, d.pending.width, d.pending.height)) rates = (*modes)[*k].refresh_rates;
    d.refresh_items = positions(rates.size());
    fill_combo_box(ui, d.comboRefresh, refresh_rate_labels(rates));
    // Looks for the exact fraction and not for equal hertz: sanitizing has already moved the
    // pending rate to one of the mode's own, if the mode has rates.
    const std::pair<std::int32_t, std::int32_t> want{d.pending.refresh_n, d.pending.refresh_d};
    if (const auto it = std::find(rates.begin(), rates.end(), want); it != rates.end())
        select_item(ui, d.comboRefresh, it - rates.begin());
}

void fill_multisample_combo(OptionsDialog& d, ui::UiContext& ui, const GameOptions& options) {
    // Works on a copy: sorting and dropping duplicates is for the combo only, and the display list
    // stays as it was.
    std::vector<std::uint8_t> usable = options.display_list.multisample_counts;
    std::sort(usable.begin(), usable.end());
    usable.erase(std::unique(usable.begin(), usable.end()), usable.end());
    std::vector<std::string> labels;
    d.multisample_items.clear();
    const std::string samples = string_table_entry(ui, "multiSample", 1);
    for (const std::uint8_t i : usable) {
        // The index is one less than the number of samples shown: index 3 reads "4x" and the word
        // from the table, while index 0 has a caption of its own.
        labels.push_back(i == 0 ? string_table_entry(ui, "multiSample", 0) : fmt::format("{}x {}", i + 1, samples));
        d.multisample_items.push_back(i);
    }
    fill_combo_box(ui, d.comboAntialias, std::move(labels));
    const auto it = std::find(d.multisample_items.begin(), d.multisample_items.end(), d.pending.multisample);
    if (it != d.multisample_items.end()) options_detail::select_item(ui, d.comboAntialias, it - d.multisample_items.begin());
}

// Fills the filters up to max_level, with d.filter_items holding the level behind each item: -1
// for nearest, 0 for linear, then 1 and the even levels. A max_level of 8 gives {-1, 0, 1, 2, 4,
// 6, 8}, and 0 leaves just the first two.
void fill_filter_combo(OptionsDialog& d, ui::UiContext& ui, std::int32_t max_level) {
    max_level = std::min(max_level, kMaxTextureFilter);
    const std::string nearest = string_table_entry(ui, "textureFilter", 0);
    const std::string linear = string_table_entry(ui, "textureFilter", 1);
    const std::string anisotropic = string_table_entry(ui, "textureFilter", 2);
    std::vector<std::string> labels{nearest, linear};
    d.filter_items = {-1, 0};
    if (max_level > 0) {
        labels.push_back(fmt::format("{} 1x", anisotropic));
        d.filter_items.push_back(1);
    }
    for (std::int32_t a = 2; a <= max_level; a += 2) {
        labels.push_back(fmt::format("{} {}x", anisotropic, a));
        d.filter_items.push_back(a);
    }
    fill_combo_box(ui, d.comboFilter, std::move(labels));
    const std::int32_t v = d.pending.texture_filter;
    // Finds the item of a level without a search. Levels -1, 0 and 1 are items 0, 1 and 2; from 2
    // on the levels go in steps of two, so level 2 is item 1 + 2 = 3 and level 8 is item 4 + 2 =
    // 6. An odd level shows as the even one below it: 5 gives item 4, which is 4x. This must
    // change together with the list built above.
    const std::int64_t item = v >= -1 && v <= 1 ? std::int64_t{v} + 1 : std::int64_t{v >> 1} + 2;
    if (item >= 0 && static_cast<std::size_t>(item) < d.filter_items.size())
        options_detail::select_item(ui, d.comboFilter, item);
}

// Opens the dialog and shows the current settings in it. None is returned when the modal dialog
// did not open, and nothing has then been touched. The controls are looked up first, since the
// filling that follows goes by their ids.
std::optional<OptionsDialog> open_options_dialog(ui::UiContext& ui, GameOptions& options, DialogStack& dialogs) {
    using namespace options_detail;
    const OpenResult opened = open_modal_dialog(dialogs, ui, kOptionsDialog);
    if (!opened.opened) return std::nullopt;
    OptionsDialog d;
    d.root = dialogs.dialogs[opened.index].root;
    d.key_rows = find_key_rows(ui, d.root);
    for (const NamedControl& c : kNamedControls) d.*c.field = ui::find_node_by_name(ui, d.root, c.name);
    if (d.buttonCancel) ui.nodes[*d.buttonCancel].hot_key = kEscapeHotKey;

    const AudioOptions& audio = options.audio;
    show_slider(ui, d.sliderUI, kVolumeMin, kVolumeMax, audio.ui_volume);
    show_slider(ui, d.sliderMusic, kVolumeMin, kVolumeMax, audio.music_volume);
    show_slider(ui, d.sliderAmbient, kVolumeMin, kVolumeMax, audio.ambient_volume);
    show_slider(ui, d.sliderEffect, kVolumeMin, kVolumeMax, audio.effect_volume);
    const GameplayOptions& game = options.game;
    show_slider(ui, d.sliderUIScale, kUiScaleMin, kUiScaleMax, game.ui_scale);
    show_slider(ui, d.sliderStatusIcon, kVolumeMin, kVolumeMax, game.status_icon_opacity);
    show_slider(ui, d.sliderStatusIconScale, kStatusIconScaleMin, kStatusIconScaleMax, game.status_icon_scale);

    const VideoOptions& video = options.video;
    // The values go in by position, so their order must be that of PendingVideo's members. The
    // copy lets the player change the video choice without touching the settings.
    d.pending = PendingVideo{video.refresh_n, video.refresh_d, video.interface, video.adapter,
                             video.width,     video.height,    video.multisample, video.texture_filter};
    // Stored settings may name an adapter or a mode that this machine does not have; they are made
    // to fit before a combo is filled from them.
    sanitize_video_selection(options.display_list, d.pending);
    std::vector<std::string> interfaces;
    for (const DisplayAdapter& a : options.display_list.adapters) interfaces.push_back(a.name);
    d.interface_items = positions(interfaces.size());
    fill_combo_box(ui, d.comboRenderer, std::move(interfaces));
    select_item(ui, d.comboRenderer, d.pending.interface);
    // Fills the remaining video combos that depend on the interface, in their order.
    fill_adapter_combo(d, ui, options);

    // These three combos are not filled here; the setting is itself the number of the item.
    select_item(ui, d.comboShadowResolution, video.shadow_scalar);
    select_item(ui, d.comboShadowQuality, video.shader_detail);
    select_item(ui, d.comboReflectionQuality, video.reflection_detail);
    for (const auto& [check, setting] : check_settings(d, options)) show_check(ui, check, *setting);

    // Needs d.key_rows, which were found above.
    fill_key_binding_list(d, ui, options);

    fill_combo_box(ui, d.comboAutosave, autosave_choice_labels(ui, 0, kAutosaveChoices));
    // A stored value outside the choices selects the nearest end, so the combo always gets a valid
    // item.
    select_item(ui, d.comboAutosave, std::clamp(game.autosave_interval, 0, kAutosaveChoices - 1));

    if (d.tabOptions) {
        if (auto* tabs = ui::control_as<ui::TabsControl>(ui.nodes[*d.tabOptions]))
            if (game.last_option >= 0 && static_cast<std::size_t>(game.last_option) < tabs->tabs.size())
                tabs->selected = static_cast<std::size_t>(game.last_option);
    }
    // The empty state means that no key prompt is open.
    d.rebind = std::monostate{};
    return d;
}

// Sends an event to the part of the dialog it belongs to. True means that the dialog has been
// closed and the caller should let go of `d`; after any other event it stays open.
bool options_event(OptionsDialog& d, ui::UiContext& ui, GameOptions& options, DialogStack& dialogs,
                   const UiPointerEvent& event) {
    using namespace options_detail;
    const ui::NodeId node = static_cast<ui::NodeId>(event.node);
    // While a prompt is open it takes the clicks and all other events are dropped, so nothing in
    // the dialog beneath can change.
    if (!std::holds_alternative<std::monostate>(d.rebind)) {
        if (event.kind == ui::kEventClicked) key_prompt_click(d, ui, options, dialogs, node);
        return false;
    }
    if (event.kind == ui::kEventSelected) {
        video_pick(d, ui, options, node);
        return false;
    }
    if (event.kind == ui::kEventChanged) {
        volume_drag(d, ui, options, node);
        return false;
    }
    if (event.kind != ui::kEventClicked) return false;
    if (inside(ui, d.buttonOk, node)) {
        // Not stored, the dialog stays: the player is told why, and can try
        // again or cancel.
        const auto stored = apply_options(d, ui, options);
        // Also called on success, to hide the notice left by an earlier failed try.
        show_store_result(d, ui, stored);
        if (!stored) return false;
        close_options(d, ui, dialogs);
        return true;
    }
    if (inside(ui, d.buttonCancel, node)) {
        // Volumes and key bindings were changed in `options` as the player went along, so they are
        // read back from the store. The pending video choice simply goes away with the dialog.
        read_input_audio_settings(d.tabOptions, ui, options);
        close_options(d, ui, dialogs);
        return true;
    }
    if (inside(ui, d.buttonApply, node)) {
        // The same as OK, but the dialog stays open whatever the result.
        show_store_result(d, ui, apply_options(d, ui, options));
        return false;
    }
    (void)open_key_prompt(d, ui, options, dialogs, node);
    return false;
}

void show_store_result(OptionsDialog& d, ui::UiContext& ui, const std::expected<void, std::string>& stored) {
    using namespace options_detail;
    // With no notice ever made there is none to hide, so a success does not create one.
    if (stored && !d.textNotStored) return;
    const ui::NodeId id = notice_node(d, ui);
    // The reference is taken after notice_node, which may add a node to ui.nodes.
    ui::UiNode& node = ui.nodes[id];
    if (stored) {
        // The notice is hidden and not removed, so the next failure can use the same node.
        node.flags |= ui::kHidden;
        return;
    }
    node.flags &= ~ui::kHidden;
    ui::set_node_text(ui, id, fmt::format("The settings were not stored: {}", stored.error()));
}

// Copies the dialog's choices into `options` and writes them all to the store. The volumes and key
// bindings are not read here, as they are already in `options`. An error is handed to the caller,
// which shows it.
std::expected<void, std::string> apply_options(const OptionsDialog& d, ui::UiContext& ui, GameOptions& options) {
    using namespace options_detail;
    VideoOptions& video = options.video;
    const PendingVideo& p = d.pending;
    // Has to compare before video.width and video.height are overwritten below. The window takes
    // the new size only when the resolution has changed; otherwise window_width and window_height
    // keep what they had.
    if (p.width != video.width || p.height != video.height) {
        video.window_width = p.width;
        video.window_height = p.height;
    }
    video.interface = p.interface;
    video.adapter = p.adapter;
    video.width = p.width;
    video.height = p.height;
    video.refresh_n = p.refresh_n;
    video.refresh_d = p.refresh_d;
    video.multisample = p.multisample;
    video.texture_filter = p.texture_filter;

    for (const auto& [check, setting] : check_settings(d, options)) read_check(ui, check, *setting);
    GameplayOptions& game = options.game;
    read_slider(ui, d.sliderUIScale, game.ui_scale);
    read_slider(ui, d.sliderStatusIcon, game.status_icon_opacity);
    read_slider(ui, d.sliderStatusIconScale, game.status_icon_scale);

    read_combo(ui, d.comboShadowResolution, video.shadow_scalar);
    read_combo(ui, d.comboShadowQuality, video.shader_detail);
    read_combo(ui, d.comboReflectionQuality, video.reflection_detail);
    // Unlike read_combo, a combo that is there but has nothing selected gives 0, and only an
    // absent one keeps the setting. The item is held to the last choice.
    if (d.comboAutosave && ui.nodes.contains(*d.comboAutosave)) {
        const auto item = combo_selection(ui, d.comboAutosave);
        game.autosave_interval = item ? static_cast<std::int32_t>(std::min<std::size_t>(*item, kAutosaveChoices - 1)) : 0;
    }
    game.last_option = selected_tab(ui, d.tabOptions);

    auto stored = settings_write_all(options);
    // Counted up even when the write failed, since the settings in memory have changed either way.
    // The addition wraps at the end of its range.
    options.revision = core::wrapping_add(options.revision, 1);
    return stored;
}

// Puts the input, key, audio and game settings back to what the store holds. The video settings
// are not read again.
void read_input_audio_settings(std::optional<ui::NodeId> tab_options, const ui::UiContext& ui, GameOptions& options) {
    options.input = settings_read_input(options.store);
    options.bindings = read_input_bindings(options.store);
    options.audio = settings_read_audio(options.store);
    options.game = settings_read_game(options.store);
    // The tab in view replaces the stored one, so that the dialog opens on it next time; it must
    // come after the game settings are read, which would overwrite it.
    options.game.last_option = options_detail::selected_tab(ui, tab_options);
    options.revision = core::wrapping_add(options.revision, 1);
}

}  // namespace hm::app
