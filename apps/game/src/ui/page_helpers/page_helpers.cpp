// The shared binding and filling of the entity windows' controls.
#include "hm/app/ui/page_helpers/page_helpers.hpp"

#include <algorithm>

#include "hm/core/numeric.hpp"
#include "hm/core/names.hpp"
#include "hm/ui/controls/values.hpp"
#include "hm/ui/text/value_text.hpp"
#include "hm/ui/instantiate/instantiate.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/ui/tree/placeholders.hpp"

namespace hm::app {

// Binds named controls under a window's root and fills them with texts, numbers, sprites and rows.
// The bind functions find a node and keep the text it holds at that moment as a pattern, and the
// setters refill from that pattern, so repeated updates start from the placeholders and not from
// the last result. Controls are kept as node ids, which are checked against the arena before they
// are dereferenced, so a node that has gone makes a call do nothing or return an empty result.
// Table helpers swap a table's rows for fresh instances of an element.
std::string static_text(const ui::UiContext& ui, ui::NodeId node) {
    if (!ui.nodes.contains(node)) return {};
    const ui::UiNode& n = ui.nodes[node];
    if (const auto* text = ui::node_as<ui::TextNode>(n)) return text->text.text;
    if (const auto* label = ui::node_as<ui::LabelNode>(n)) return label->text.text;
    return {};
}

// Bind before the first fill: the pattern is whatever the node shows now, so binding after a fill
// would keep the finished text, with its placeholders already used up.
std::optional<TemplatedText> bind_templated_text(const ui::UiContext& ui, ui::NodeId root, std::string_view name) {
    if (!ui.nodes.contains(root)) return std::nullopt;
    const auto node = ui::find_node_by_name(ui, root, name);
    if (!node) return std::nullopt;
    return TemplatedText{*node, static_text(ui, *node)};
}

// A value's position in the span is the placeholder number it fills, so callers must pass the
// values in the order the pattern numbers them.
std::string fill_template(std::string_view pattern, std::span<const std::string> values) {
    std::vector<ui::PlaceholderArg> args;
    args.reserve(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) args.emplace_back(i, values[i]);
    return ui::fill_placeholders_once(pattern, args);
}

void set_templated_text(ui::UiContext& ui, const std::optional<TemplatedText>& text,
                        std::span<const std::string> values) {
    if (!text || !ui.nodes.contains(text->node)) return;
    ui::set_node_text(ui, text->node, fill_template(text->pattern, values));
}

// A named node that is not a progress control, or has no fill element, still gives a bar, only
// without a label; set_percent_progress then sets just the value.
std::optional<PercentProgress> bind_percent_progress(const ui::UiContext& ui, ui::NodeId root, std::string_view name) {
    if (!ui.nodes.contains(root)) return std::nullopt;
    const auto node = ui::find_node_by_name(ui, root, name);
    if (!node) return std::nullopt;
    PercentProgress bar{*node, std::nullopt};
    // The element drawn on top of a bar is its label.
    if (const auto* progress = ui::control_as<ui::ProgressControl>(ui.nodes[*node]); progress && progress->fill)
        bar.label = PercentLabel{*progress->fill, static_text(ui, *progress->fill)};
    return bar;
}

std::int32_t percent_of(float fraction) { return core::sat_f32_to_i32(fraction * 100.0f + 0.5f); }

// The bar takes the exact fraction while the label takes the rounded percent, so at 0.996 the
// label already reads 100 although the bar is not quite full.
void set_percent_progress(ui::UiContext& ui, const std::optional<PercentProgress>& bar, float fraction) {
    if (!bar || !ui.nodes.contains(bar->progress)) return;
    ui::set_control_value(ui, bar->progress, fraction);
    // The label is a node of its own and is checked separately; losing it does not stop the bar
    // from moving.
    if (!bar->label || !ui.nodes.contains(bar->label->node)) return;
    const std::string percent[] = {std::to_string(percent_of(fraction))};
    ui::set_node_text(ui, bar->label->node, fill_template(bar->label->pattern, percent));
}

// Cuts at the first colon, so "gui:page" goes on as "gui". Without a colon find returns npos and
// substr keeps the whole reference.
std::string resource_base_path(std::string_view reference) {
    return core::slashed_name(reference.substr(0, reference.find(':')));
}

// The name goes through slashed_name before the key is made, so the key comes from the converted
// spelling and not from the caller's.
std::optional<std::vector<std::uint8_t>> read_named_resource(const formats::ResourceIndex& resources,
                                                             std::string_view reference) {
    std::string name = core::slashed_name(reference);
    auto bytes = formats::pkg_read_resource(resources, formats::pkg_resource_key(name));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Swaps everything after the first colon for the suffix: "gui:page" with the suffix "layout" reads
// "gui:layout".
std::optional<std::vector<std::uint8_t>> read_sibling_resource(const formats::ResourceIndex& resources,
                                                               std::string_view reference, std::string_view suffix) {
    std::string name = resource_base_path(reference);
    name += ':';
    name += suffix;
    return read_named_resource(resources, name);
}

std::optional<ui::UiSprite> find_named_sprite(ui::UiResources& resources, std::string_view image,
                                              std::string_view sprite) {
    return ui::find_sprite(resources, std::string(image), sprite);
}

// A label shows the sprite as its icon and an image node as its picture; other kinds of node are
// left unchanged.
void show_named_sprite(ui::UiContext& ui, ui::NodeId node, const ui::UiSprite& sprite) {
    if (!ui.nodes.contains(node)) return;
    ui::UiNode& n = ui.nodes[node];
    if (auto* label = ui::node_as<ui::LabelNode>(n)) label->icon = sprite;
    else if (auto* image = ui::node_as<ui::ImageNode>(n)) image->sprite = sprite;
}

// Reads one number from whichever kind of control the node carries; a scroll control gives its
// position and an edit control its parsed text. A node with none of these controls gives nullopt,
// which callers must keep apart from a real 0.
std::optional<std::int32_t> value_control_number(const ui::UiContext& ui, ui::NodeId node) {
    if (!ui.nodes.contains(node)) return std::nullopt;
    const ui::UiNode& n = ui.nodes[node];
    std::optional<float> value;
    if (const auto* slider = ui::control_as<ui::SliderControl>(n)) value = slider->value;
    else if (const auto* scroll = ui::control_as<ui::ScrollControl>(n)) value = scroll->position;
    else if (const auto* progress = ui::control_as<ui::ProgressControl>(n)) value = progress->value;
    else if (const auto* edit = ui::control_as<ui::EditControl>(n)) value = ui::read_float_text(edit->text.text);
    if (!value) return std::nullopt;
    return core::sat_f32_to_i32(*value);
}

// Changes the kHidden bit alone, so the node's other flags survive both hiding and showing.
void set_node_hidden(ui::UiContext& ui, ui::NodeId node, bool hidden) {
    if (!ui.nodes.contains(node)) return;
    std::uint32_t& flags = ui.nodes[node].flags;
    flags = hidden ? (flags | ui::kHidden) : (flags & ~ui::kHidden);
}

void set_node_hidden(ui::UiContext& ui, const std::optional<ui::NodeId>& node, bool hidden) {
    if (node) set_node_hidden(ui, *node, hidden);
}

void set_node_enabled(ui::UiContext& ui, const std::optional<ui::NodeId>& node, bool enabled) {
    if (node && ui.nodes.contains(*node)) ui.nodes[*node].enabled = enabled;
}

// A missing root and a missing name both come back as nullopt, so the result can go straight to
// the setters that take an optional node.
std::optional<ui::NodeId> find_below(const ui::UiContext& ui, ui::NodeId root, std::string_view name) {
    if (!ui.nodes.contains(root)) return std::nullopt;
    return ui::find_node_by_name(ui, root, name);
}

// Shows a value as a row of icons with half steps. With 5 icons, a value of 3.5 and a maximum of
// 5, count is 10 and e is 7. The icons' marks are 1, 3, 5, 7 and 9: those below 7 show "whole",
// the one equal to 7 shows "half", and the last shows neither.
void set_rating_icons(ui::UiContext& ui, std::optional<ui::NodeId> row, float value, float maximum) {
    if (!row || !ui.nodes.contains(*row)) return;
    const std::vector<ui::NodeId> icons = ui::node_children(ui, *row);
    const float count = 2.0f * static_cast<float>(icons.size());
    const std::int64_t e = core::sat_f32_to_i32(count * (value / maximum) + 0.5f);
    for (std::size_t i = 0; i < icons.size(); ++i) {
        // The odd number is the icon's half step. An even e therefore matches no mark and shows no
        // half icon.
        const std::int64_t mark = 2 * static_cast<std::int64_t>(i) + 1;
        if (const auto whole = ui::find_node_by_name(ui, icons[i], "whole")) set_node_hidden(ui, *whole, !(mark < e));
        if (const auto half = ui::find_node_by_name(ui, icons[i], "half")) set_node_hidden(ui, *half, mark != e);
    }
}

// Gives the element name that the table's first cell was made from. It needs at least one cell, so
// read it before the cells are cleared.
std::optional<std::string> table_row_element(const ui::UiContext& ui, ui::NodeId table) {
    if (!ui.nodes.contains(table)) return std::nullopt;
    const auto* t = ui::control_as<ui::TableControl>(ui.nodes[table]);
    if (!t || t->cells.empty() || !ui.nodes.contains(t->cells.front().node)) return std::nullopt;
    return ui.nodes[t->cells.front().node].source;
}

// Uses the table's own first row as the template. After a rebuild with a count of 0 no row is left
// to copy, and later calls here return nothing; a table that may become empty needs the overload
// that takes the element name.
std::vector<ui::NodeId> rebuild_table_rows(ui::UiContext& ui, ui::NodeId table, std::size_t count) {
    // This is a copy of the name, so it outlives the old rows, which are released before the new
    // ones are made.
    const auto element = table_row_element(ui, table);
    if (!element) return {};
    return rebuild_table_rows(ui, table, *element, count);
}

std::vector<ui::NodeId> rebuild_table_rows(ui::UiContext& ui, ui::NodeId table, std::string_view element,
                                           std::size_t count) {
    std::vector<ui::NodeId> rows;
    if (!ui.nodes.contains(table)) return rows;
    auto* t = ui::control_as<ui::TableControl>(ui.nodes[table]);
    if (!t) return rows;
    std::vector<ui::NodeId> old;
    old.reserve(t->cells.size());
    // The ids are collected first because clearing the cells drops the table's record of them, and
    // the nodes could then no longer be released.
    for (const ui::TableCell& cell : t->cells) old.push_back(cell.node);
    t->cells.clear();
    t->row_heights.clear();
    // The old rows are shown nowhere else: their nodes go back to the arena,
    // so a page that rebuilds its rows every update keeps the arena flat.
    for (const ui::NodeId id : old)
        if (ui.nodes.contains(id)) ui::release_tree(ui, id);
    // Counts placed rows, not attempts, so an element that fails to instantiate leaves no gap: if
    // the second of 3 fails, cells 0 and 1 are filled and two ids are returned.
    std::size_t index = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto row = ui::instantiate_element(ui, element);
        if (!row) continue;
        ui::set_table_cell(ui, table, index++, *row);
        rows.push_back(*row);
    }
    return rows;
}

// Keeps the spinner's number and its edit text in step by writing the same clamped value to both.
// Only a numeric edit control limits the value; without one it is stored as given.
void set_spinner_value(ui::UiContext& ui, ui::NodeId spinner, std::int32_t value) {
    if (!ui.nodes.contains(spinner)) return;
    const auto* s = ui::control_as<ui::SpinnerControl>(ui.nodes[spinner]);
    if (!s) return;
    const std::optional<ui::NodeId> edit = s->edit && ui.nodes.contains(*s->edit) ? s->edit : std::nullopt;
    if (edit)
        if (const auto* e = ui::control_as<ui::EditControl>(ui.nodes[*edit]); e && e->numeric) {
            const std::int32_t a = core::sat_f32_to_i32(e->range_start);
            const std::int32_t b = core::sat_f32_to_i32(e->range_end);
            // The range may be given in either order, while std::clamp needs the lower bound
            // first. A range from 10 to 0 turns 15 into 10.
            value = std::clamp(value, std::min(a, b), std::max(a, b));
        }
    ui::control_as<ui::SpinnerControl>(ui.nodes[spinner])->value = value;
    if (edit) ui::set_node_text(ui, *edit, std::to_string(value));
}

namespace {

// The item's text in its string table and, when it has an image and an icon
// name, that sprite of the image; without an item the label is emptied.
template <class Description>
void put_item_label(ui::UiContext& ui, std::optional<ui::NodeId> label, const Description* description,
                    std::string_view icon_name) {
    if (!label || !ui.nodes.contains(*label)) return;
    std::string text;
    std::optional<ui::UiSprite> icon;
    if (description) {
        text = ui::string_table_text(ui.resources, description->string_table, description->name);
        if (description->image && !icon_name.empty())
            icon = find_named_sprite(ui.resources, *description->image, icon_name);
    }
    // Assigned even when no sprite was found, so a label that is used again does not keep the
    // previous item's icon.
    if (auto* l = ui::node_as<ui::LabelNode>(ui.nodes[*label])) l->icon = icon;
    ui::set_node_text(ui, *label, std::move(text));
}

}  // namespace

// A raw material's name serves twice: as the key of its text and as the name of its sprite.
void set_item_label(ui::UiContext& ui, std::optional<ui::NodeId> label,
                    const formats::RawMaterialDescription* description) {
    put_item_label(ui, label, description, description ? std::string_view(description->name) : std::string_view());
}

// Here the sprite has its own icon name, apart from the name that selects the text; an empty one
// shows the text alone.
void set_item_label(ui::UiContext& ui, std::optional<ui::NodeId> label, const formats::ValueDescription* description) {
    put_item_label(ui, label, description, description ? std::string_view(description->icon) : std::string_view());
}

// A list without a selection counts as choice 0, while nullopt means there is no usable combo or
// list.
std::optional<std::size_t> combo_choice(const ui::UiContext& ui, const std::optional<ui::NodeId>& combo) {
    if (!combo || !ui.nodes.contains(*combo)) return std::nullopt;
    const auto* c = ui::control_as<ui::ComboControl>(ui.nodes[*combo]);
    if (c == nullptr || !ui.nodes.contains(c->list)) return std::nullopt;
    const auto* list = ui::node_as<ui::ListNode>(ui.nodes[c->list]);
    if (list == nullptr) return std::nullopt;
    return list->selected.value_or(0);
}

// Orders names as C strings of signed bytes. Past its end a name reads as 0, so a zero byte inside
// a name also ends it, and bytes from 0x80 up are negative and sort before the end: "a" followed
// by 0xE9 comes before plain "a". Lists sorted with this order need the same comparison for
// lookups.
std::int32_t compare_c_names(std::string_view a, std::string_view b) {
    for (std::size_t i = 0;; ++i) {
        const auto ca = static_cast<std::int8_t>(i < a.size() ? a[i] : '\0');
        const auto cb = static_cast<std::int8_t>(i < b.size() ? b[i] : '\0');
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

}  // namespace hm::app
