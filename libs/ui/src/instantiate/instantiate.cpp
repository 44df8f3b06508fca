// Element instantiation: the kind data of every element class, the common
// fields, the recursion guard and the load's node budget.
#include "hm/ui/instantiate/instantiate.hpp"

#include <algorithm>
#include <map>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/ui/document/document.hpp"
#include "hm/ui/text/value_text.hpp"

namespace hm::ui {
namespace {

using formats::CrsReference;

std::shared_ptr<spdlog::logger> log() { return core::logger(kInstantiateLogTarget); }

// Pops the key pushed for the element being built, however the build ends.
class StackEntry {
public:
    StackEntry(UiContext& ctx, std::string key) : ctx_(ctx) { ctx_.instantiation_stack.push_back(std::move(key)); }
    ~StackEntry() { ctx_.instantiation_stack.pop_back(); }
    // Not copyable, because a copy's destructor would pop a second key. The destructor removes
    // whatever is at the back, so entries have to end in the reverse order of their creation,
    // which scoped locals guarantee.
    StackEntry(const StackEntry&) = delete;
    StackEntry& operator=(const StackEntry&) = delete;

private:
    UiContext& ctx_;
};

// An empty result covers an absent reference, a load over its budget and an element that could not
// be built. Callers treat all three alike, as a part that isn't there.
std::optional<NodeId> instantiate_ref(UiContext& ctx, const CrsReference& ref) {
    if (!ref || ctx.load_over_budget) return std::nullopt;
    return instantiate_element(ctx, *ref);
}

// Each present reference that builds, in order; once the load is over its
// budget every further element would be refused, so the list stops.
std::vector<NodeId> instantiate_list(UiContext& ctx, const std::vector<CrsReference>& refs) {
    std::vector<NodeId> out;
    for (const CrsReference& ref : refs) {
        if (ctx.load_over_budget) break;
        // A reference that fails leaves no gap: three references of which the second fails give
        // two ids, the first and the third.
        if (auto id = instantiate_ref(ctx, ref)) out.push_back(*id);
    }
    return out;
}

// The result is an index into ctx.resources.fonts, empty when no font is named or the load yields
// none.
std::optional<std::size_t> font_of(UiContext& ctx, const CrsReference& font) {
    return font ? load_font(ctx.resources, *font) : std::nullopt;
}

// The font that a text element names, for lists and combo pop-ups.
std::optional<std::string> text_element_font(UiContext& ctx, const CrsReference& element) {
    if (!element) return std::nullopt;
    const auto desc = load_group_description(ctx.resources, *element);
    if (!desc) return std::nullopt;
    const auto* text = std::get_if<formats::TextDescription>(&desc->kind);
    if (!text || !text->text.font) return std::nullopt;
    return *text->text.font;
}

// The font and the string table text are looked up here, once, while the node is built; the other
// fields are copied as they stand.
TextBlock text_block_of(UiContext& ctx, const formats::TextPart& t) {
    TextBlock block;
    block.font = font_of(ctx, t.font);
    block.text = string_table_text(ctx.resources, t.string_table, t.text_key);
    block.wrap_width = t.wrap_width;
    block.text_align = t.text_align;
    block.max_width = t.max_width;
    block.wrap = t.wrap;
    block.shadow = t.shadow;
    return block;
}

ButtonNode button_of(UiContext& ctx, const formats::ButtonPart& b) {
    ButtonNode button;
    // A face that can't be built leaves its own slot empty, so the other faces keep their index,
    // unlike in instantiate_list. The faces are built before the label, which fixes the order of
    // their ids.
    for (std::size_t i = 0; i < 4; ++i) button.faces[i] = instantiate_ref(ctx, b.faces[i]);
    button.label = instantiate_ref(ctx, b.label);
    button.label_colours = b.label_colours;
    return button;
}

// The cells of a table, row-major. The template of a cell is the last one in
// list order among the most specific matches; the candidates are indexed
// once, so the cost is the templates plus the cells, not their product.
TableControl table_of(UiContext& ctx, const formats::TableDescription& t) {
    // The clamp comes before the cast: a negative count becomes 0 and gives an empty table, where
    // a direct cast would wrap to a huge size.
    const auto columns = static_cast<std::size_t>(std::clamp(t.columns, 0, kMaxTableColumns));
    const auto rows = static_cast<std::size_t>(std::clamp(t.rows, 0, kMaxTableRows));
    TableControl table;
    table.column_widths.assign(columns, 0);
    table.row_heights.assign(rows, 0);
    table.spacing = t.spacing;

    // Four indexes by how specific a template is: any cell, one column, one row, one exact cell.
    // Each slot holds a position in t.cells, and a later template overwrites an earlier one in the
    // same slot, which is how the last in list order wins.
    std::optional<std::size_t> any_cell;
    std::vector<std::optional<std::size_t>> in_column(columns);
    std::vector<std::optional<std::size_t>> in_row(rows);
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> exact;
    for (std::size_t i = 0; i < t.cells.size(); ++i) {
        const auto& c = t.cells[i];
        const bool col_any = c.column < 0;
        const bool row_any = c.row < 0;
        // A negative column or row means any. Other values must lie inside the clamped table,
        // since they index in_column and in_row below; templates outside it are dropped.
        if (!col_any && static_cast<std::size_t>(c.column) >= columns) continue;
        if (!row_any && static_cast<std::size_t>(c.row) >= rows) continue;
        if (col_any && row_any) {
            any_cell = i;
        } else if (row_any) {
            in_column[static_cast<std::size_t>(c.column)] = i;
        } else if (col_any) {
            in_row[static_cast<std::size_t>(c.row)] = i;
        } else {
            exact[{static_cast<std::size_t>(c.column), static_cast<std::size_t>(c.row)}] = i;
        }
    }
    // Both loops test the budget, so that a large table stops at once rather than trying each
    // remaining cell in vain.
    for (std::size_t r = 0; r < rows && !ctx.load_over_budget; ++r) {
        for (std::size_t c = 0; c < columns && !ctx.load_over_budget; ++c) {
            std::optional<std::size_t> chosen;
            if (!exact.empty()) {
                if (auto it = exact.find({c, r}); it != exact.end()) chosen = it->second;
            }
            if (!chosen) {
                const auto a = in_column[c];
                const auto b = in_row[r];
                // A column match and a row match are equally specific, so the later one in the
                // list wins. If column 2 has template 1 and row 0 has template 4, the cell at
                // column 2, row 0 gets template 4. An exact match has already been taken before
                // this point, and any_cell is tried only after it.
                chosen = a && b ? std::max(*a, *b) : (a ? a : b);
            }
            if (!chosen) chosen = any_cell;
            if (!chosen) continue;
            // The template is built anew for each cell, so one catch-all template in a table of 2
            // columns and 3 rows is built six times. A cell with no template or a failed build
            // gets no entry; this is why each TableCell stores its own column and row.
            if (auto node = instantiate_ref(ctx, t.cells[*chosen].element)) {
                table.cells.push_back(TableCell{c, r, *node});
            }
        }
    }
    return table;
}

// A resource that can't be read and one that can't be parsed both give an empty result, which the
// combo branch of build_kind takes as having no items.
std::optional<formats::StringTable> read_item_table(UiContext& ctx, const std::string& name) {
    auto bytes = read_ui_resource(ctx.resources, name);
    if (!bytes) return std::nullopt;
    auto parsed = formats::crs_parse_named_list(*bytes, "StringTable");
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Wraps a control in ControlNode and then in NodeKind, so that the branches of build_kind can
// return any control type directly.
NodeKind control(ControlKind c) { return ControlNode{std::move(c)}; }

// The kind data of an element, building the elements it refers to in the
// order that fixes their ids.
NodeKind build_kind(UiContext& ctx, const formats::ElementKind& kind) {
    return std::visit(
        core::Overloaded{
            [&](const formats::GroupDescription& d) -> NodeKind {
                (void)d;
                // A group's children are not part of its kind. instantiate_element builds them
                // into node.children once build_kind has returned; the ribbon branch relies on the
                // same step.
                return GroupNode{};
            },
            [&](const formats::PageDescription& d) -> NodeKind {
                PageControl page;
                page.pages = instantiate_list(ctx, d.children);
                // A negative index is raised to 0 before the cast, which would otherwise turn -1
                // into the largest size_t. The radio branch does the same for its selection.
                page.current = static_cast<std::size_t>(std::max(d.current, 0));
                return control(std::move(page));
            },
            [&](const formats::RadioDescription& d) -> NodeKind {
                RadioControl radio;
                radio.options = instantiate_list(ctx, d.children);
                radio.selected = static_cast<std::size_t>(std::max(d.selected, 0));
                return control(std::move(radio));
            },
            [&](const formats::RibbonDescription& d) -> NodeKind {
                return RibbonNode{{}, d.spacing, d.vertical, d.uniform};
            },
            [&](const formats::BorderDescription& d) -> NodeKind {
                BorderNode border;
                // The nine slices keep the order of d.pieces, and each result is stored at its own
                // index, found or not.
                for (std::size_t i = 0; i < 9; ++i) border.slices[i] = find_sprite(ctx.resources, d.sheet, d.pieces[i]);
                return border;
            },
            [&](const formats::ImageDescription& d) -> NodeKind {
                return ImageNode{find_sprite(ctx.resources, d.image.sheet, d.image.sprite), d.image.fixed_width,
                                 d.image.fixed_height};
            },
            [&](const formats::FrustumOutlineDescription& d) -> NodeKind {
                return LinesNode{find_sprite(ctx.resources, d.image.sheet, d.image.sprite),
                                 d.image.fixed_width,
                                 d.image.fixed_height,
                                 {}};
            },
            [&](const formats::AnimatedImageDescription& d) -> NodeKind {
                AnimationNode anim;
                // An explicit frame list takes precedence. Without one, the image's own sprite
                // becomes a single frame.
                if (!d.frames.empty()) {
                    anim.frames = resolve_sprites(ctx.resources, d.image.sheet, d.frames);
                } else {
                    anim.frames.push_back(find_sprite(ctx.resources, d.image.sheet, d.image.sprite));
                }
                anim.fixed_width = d.image.fixed_width;
                anim.fixed_height = d.image.fixed_height;
                anim.frame_rate = d.frame_rate;
                return anim;
            },
            [&](const formats::ButtonDescription& d) -> NodeKind { return button_of(ctx, d.button); },
            [&](const formats::CheckDescription& d) -> NodeKind {
                CheckControl check;
                // The button becomes a node of its own, pushed before the mark is built. The check
                // refers to both by id and is itself pushed later by instantiate_element.
                check.button = make_button_node(ctx, d.button);
                check.mark = instantiate_ref(ctx, d.mark);
                return control(std::move(check));
            },
            [&](const formats::ComboDescription& d) -> NodeKind {
                ComboControl combo;
                combo.button = make_button_node(ctx, d.button);
                // The flags are added to those the new button already has, not put in their place.
                ctx.nodes[combo.button].flags |= kStretchWidth | kStretchHeight;
                set_node_text(ctx, combo.button, "");
                // The combo needs only a font name for its list, so the referenced element is read
                // and not built. If it yields no font, kDefaultListFont is used.
                const std::string font =
                    text_element_font(ctx, d.list_font_element).value_or(std::string(kDefaultListFont));
                combo.list = new_list_node(ctx, font);
                if (d.item_table) {
                    if (auto table = read_item_table(ctx, *d.item_table)) {
                        std::vector<std::string> items;
                        items.reserve(table->entries.size());
                        // Only the texts become items, in the order of the table's entries; the
                        // keys are dropped. Moving the texts out is fine because the table is a
                        // local that ends here. If the table can't be read, the list keeps the
                        // state new_list_node gave it.
                        for (auto& [key, text] : table->entries) items.push_back(std::move(text));
                        set_list_items(ctx, combo.list, std::move(items), {});
                    }
                }
                return control(std::move(combo));
            },
            [&](const formats::TextDescription& d) -> NodeKind { return TextNode{text_block_of(ctx, d.text)}; },
            [&](const formats::LabelDescription& d) -> NodeKind {
                LabelNode label;
                label.text = text_block_of(ctx, d.text);
                label.icon = find_sprite(ctx.resources, d.icon_sheet, d.icon_sprite);
                label.label_align = d.label_align;
                label.icon_placement = d.icon_placement;
                label.min_text_width = d.min_text_width;
                label.gap = d.gap;
                label.icon_width = d.icon_width;
                label.icon_height = d.icon_height;
                return label;
            },
            [&](const formats::ClipRegionDescription& d) -> NodeKind {
                ClipControl clip;
                clip.content = instantiate_ref(ctx, d.content);
                clip.fixed_width = d.fixed_width;
                clip.fixed_height = d.fixed_height;
                return control(std::move(clip));
            },
            [&](const formats::ContainerDescription& d) -> NodeKind {
                ContainerControl box;
                // The content is built before the two bars, and each of the three may end up empty
                // without stopping the others.
                box.content = instantiate_ref(ctx, d.content);
                box.horizontal_bar = instantiate_ref(ctx, d.horizontal_bar);
                box.vertical_bar = instantiate_ref(ctx, d.vertical_bar);
                box.fixed_width = d.fixed_width;
                box.fixed_height = d.fixed_height;
                box.bar_gap = d.bar_gap;
                return control(std::move(box));
            },
            [&](const formats::EditDescription& d) -> NodeKind {
                EditControl edit;
                edit.text.font = font_of(ctx, d.font);
                edit.text.text = d.text;
                // The caret starts after the last character and is counted in characters, not
                // bytes: a text of three characters stored in four bytes of UTF-8 gives 3.
                edit.caret = utf8_char_count(d.text);
                // A limit below 1 means no limit here. The number edit below differs: it raises
                // such a value to 1.
                edit.max_length =
                    d.max_length >= 1 ? static_cast<std::uint64_t>(d.max_length) : EditControl::kUnlimited;
                edit.allowed_chars = d.allowed_chars;
                edit.masked = d.masked;
                return control(std::move(edit));
            },
            [&](const formats::GraphDescription& d) -> NodeKind {
                GraphControl graph;
                graph.sprite = find_sprite(ctx.resources, d.sheet, d.sprite);
                graph.fixed_width = d.fixed_width;
                graph.fixed_height = d.fixed_height;
                graph.tick_length = d.tick_length;
                return control(std::move(graph));
            },
            [&](const formats::LayoutDescription& d) -> NodeKind {
                LayoutControl layout;
                for (const formats::LayoutEntry& e : d.items) {
                    if (ctx.load_over_budget) break;
                    const auto node = instantiate_ref(ctx, e.element);
                    // An entry whose element can't be built is dropped with its anchors and
                    // offsets, so each LayoutItem has a valid node id.
                    if (!node) continue;
                    layout.items.push_back(LayoutItem{e.name, e.horizontal_anchor, e.vertical_anchor, e.horizontal_mode,
                                                      e.vertical_mode, e.horizontal_offset, e.vertical_offset, *node});
                }
                return control(std::move(layout));
            },
            [&](const formats::ListDescription& d) -> NodeKind {
                ListNode list;
                if (const auto font = text_element_font(ctx, d.font_element))
                    list.font = load_font(ctx.resources, *font);
                // A row is the font's line height plus 4, so a line height of 18 gives 22. The sum
                // saturates instead of overflowing, and a list without a font uses 20.
                list.row_height =
                    list.font ? core::saturating_add(ctx.resources.fonts[*list.font].font.line_height, std::int32_t{4})
                              : 20;
                list.highlight = find_sprite(ctx.resources, d.sheet, d.highlight_sprite);
                ClipControl clip;
                // The list is pushed as a node of its own and the element itself becomes the clip
                // around it. Code that starts from the element's id must go through the clip's
                // content to reach the list.
                clip.content = push_node(ctx, make_node(std::move(list)));
                return control(std::move(clip));
            },
            [&](const formats::NumberEditDescription& d) -> NodeKind {
                EditControl edit;
                edit.text.font = font_of(ctx, d.font);
                edit.text.text = std::to_string(d.value);
                edit.numeric = true;
                edit.range_start = static_cast<float>(d.minimum);
                edit.range_end = static_cast<float>(d.maximum);
                edit.max_length = static_cast<std::uint64_t>(std::max(d.max_length, 1));
                // The minus sign can be typed only if the description allows negative numbers.
                edit.allowed_chars = d.allow_negative ? "0123456789-" : "0123456789";
                edit.caret = 1;
                return control(std::move(edit));
            },
            [&](const formats::NumberDescription& d) -> NodeKind {
                EditControl edit;
                edit.text.font = font_of(ctx, d.font);
                // Only the font and the text are set; the caret, length limit and other fields
                // keep the defaults of EditControl, and numeric is not switched on as it is for
                // the number edit above.
                edit.text.text = value_text(d.value);
                return control(std::move(edit));
            },
            [&](const formats::SliderDescription& d) -> NodeKind {
                SliderControl slider;
                slider.sprites = resolve_sprites(ctx.resources, d.sheet, d.sprites);
                slider.value_label = instantiate_ref(ctx, d.value_label);
                slider.minimum = d.minimum;
                slider.maximum = d.maximum;
                // The description gives no starting value, so the slider begins at its minimum.
                slider.value = d.minimum;
                slider.steps = d.steps;
                slider.margin = d.margin;
                slider.label_offset = d.label_offset;
                return control(std::move(slider));
            },
            [&](const formats::SpinnerDescription& d) -> NodeKind {
                SpinnerControl spinner;
                spinner.edit = instantiate_ref(ctx, d.edit);
                spinner.up = instantiate_ref(ctx, d.up);
                spinner.down = instantiate_ref(ctx, d.down);
                spinner.value = d.value;
                return control(std::move(spinner));
            },
            [&](const formats::TabDescription& d) -> NodeKind {
                TabsControl tabs;
                // The three backdrops are stored by position, so one that is absent leaves its
                // slot empty and doesn't shift the others. They are built before any tab, which
                // fixes their place in the id order.
                tabs.backdrops[0] = instantiate_ref(ctx, d.backdrop_1);
                tabs.backdrops[1] = instantiate_ref(ctx, d.backdrop_2);
                tabs.backdrops[2] = instantiate_ref(ctx, d.backdrop_3);
                for (const formats::TabEntry& e : d.entries) {
                    if (ctx.load_over_budget) break;
                    const auto button = instantiate_ref(ctx, e.button);
                    if (!button || !e.page) continue;
                    // A tab is kept only if both its button and its page were built, so both ids
                    // in each pair are valid.
                    if (const auto page = instantiate_ref(ctx, e.page)) tabs.tabs.emplace_back(*button, *page);
                }
                tabs.margin = d.margin;
                return control(std::move(tabs));
            },
            [&](const formats::ProgressDescription& d) -> NodeKind {
                ProgressControl progress;
                progress.sprites = resolve_sprites(ctx.resources, d.sheet, d.sprites);
                progress.fill = instantiate_ref(ctx, d.fill);
                return control(std::move(progress));
            },
            [&](const formats::ScrollDescription& d) -> NodeKind {
                ScrollControl scroll;
                scroll.sprites = resolve_sprites(ctx.resources, d.sheet, d.sprites);
                // Position and visible fraction are fixed starting values that don't come from the
                // description.
                scroll.position = 0;
                scroll.visible_fraction = 0.25f;
                scroll.vertical = d.vertical;
                scroll.margin = d.margin;
                scroll.thumb_colour = d.thumb_colour;
                return control(std::move(scroll));
            },
            [&](const formats::TableDescription& d) -> NodeKind { return control(table_of(ctx, d)); },
            [&](const formats::DocumentTextDescription& d) -> NodeKind {
                return control(DocumentControl{create_document(ctx, d)});
            },
        },
        kind);
}

}  // namespace

// Returns what follows the first colon, or the whole key if there is none: "a:b" gives "b",
// "a:b:c" gives "b:c" and "b" gives "b". The result is a view into key, so the caller's string
// must outlive it.
std::string_view object_name(std::string_view key) {
    const auto colon = key.find(':');
    return colon == std::string_view::npos ? key : key.substr(colon + 1);
}

// For controls that hold their button by id. The faces and the label are built while the argument
// is evaluated, so they exist before the button is pushed.
NodeId make_button_node(UiContext& ctx, const formats::ButtonPart& button) {
    return push_node(ctx, make_node(button_of(ctx, button)));
}

// Builds one element and everything below it by recursion: replace the key, check budget and
// recursion, load the description, build the kind and the children, copy the common fields, then
// push the node. The node is pushed last, so the elements it refers to are already in place when
// it gets its id. An empty result means that nothing was pushed for this element.
std::optional<NodeId> instantiate_element(UiContext& ctx, std::string_view requested) {
    NodeBudgetScope budget(ctx);
    std::string key(requested);

    // Only the innermost map applies, and it is searched by object name, not by the full key. If
    // it maps "icon" to "b:big", a request for "a:icon" builds "b:big", and the node is then named
    // "big". An entry without a value suppresses the element. The replacement is not itself looked
    // up again.
    if (!ctx.reference_maps.empty() && !ctx.reference_maps.back().empty()) {
        const auto& map = ctx.reference_maps.back();
        if (const auto it = map.find(object_name(key)); it != map.end()) {
            if (!it->second) return std::nullopt;
            key = *it->second;
        }
    }

    // Repeated children and tables nested in tables would otherwise let one
    // dialog make billions of nodes.
    if (ctx.load_nodes >= ctx.node_budget) {
        // The flag is set after this test, so only the first refusal is logged. Once set, it also
        // makes instantiate_ref and the list, table, layout and tab loops stop early.
        if (!ctx.load_over_budget) {
            const auto l = log();
            HM_LOG(l, warn, "dialog node budget of {} reached: {} refused", ctx.node_budget, key);
        }
        ctx.load_over_budget = true;
        return std::nullopt;
    }

    const auto& stack = ctx.instantiation_stack;
    // The stack holds only the elements now being built, from the outermost down to the parent of
    // this one. If A contains B and B contains A, the inner A is refused, while A may contain B
    // twice, since the first B is popped before the second starts. The depth limit bounds chains
    // in which no key repeats.
    if (stack.size() >= kMaxInstantiationDepth || std::find(stack.begin(), stack.end(), key) != stack.end()) {
        const auto l = log();
        // The insert succeeds only for a key not yet in the set, so a key that is refused many
        // times is logged once while the set keeps it. A refusal for depth gives the same message.
        if (ctx.load_recursion_warned.insert(key).second) HM_LOG(l, warn, "recursive UI reference: {}", key);
        return std::nullopt;
    }

    // Pushed after the check above, which would otherwise find the element's own key and refuse
    // it. It stays on the stack until the function returns, so it covers the kind, the children
    // and the background, and is also popped when the description fails to load.
    StackEntry entry(ctx, key);
    const auto desc = load_group_description(ctx.resources, key);
    if (!desc) return std::nullopt;

    // The node stays a local until the end, because building its parts adds other nodes to
    // ctx.nodes in the meantime.
    UiNode node;
    node.kind = build_kind(ctx, desc->kind);
    // Only groups and ribbons use node.children; other kinds that refer to elements keep the ids
    // in their own kind data. This runs after build_kind, so changing the order would change the
    // ids.
    if (const auto* group = std::get_if<formats::GroupDescription>(&desc->kind)) {
        node.children = instantiate_list(ctx, group->children);
    } else if (const auto* ribbon = std::get_if<formats::RibbonDescription>(&desc->kind)) {
        node.children = instantiate_list(ctx, ribbon->children);
    }

    const formats::ElementCommon& c = desc->common;
    // Both name and source come from the key after replacement, so find_node_by_name has to be
    // given the replacement's name.
    node.name = std::string(object_name(key));
    node.source = key;
    // The tooltip code depends on this text and the dialog name: tooltip_target passes over nodes
    // whose text is empty, and update_tooltip opens nothing for a node without a dialog.
    node.tooltip_text = string_table_text(ctx.resources, c.string_table, c.text_key);
    node.tooltip_dialog = c.tooltip_dialog;
    node.string_table = c.string_table;
    node.margin_left = c.margin_left;
    node.margin_right = c.margin_right;
    node.margin_top = c.margin_top;
    node.margin_bottom = c.margin_bottom;
    node.min_width = c.min_width;
    node.min_height = c.min_height;
    node.alignment = c.alignment;
    node.flags = c.flags;
    node.colour = c.colour;
    node.cursor = c.cursor;
    // The background is built last of all the parts, and an absent or refused one just leaves the
    // field empty.
    node.background = instantiate_ref(ctx, c.background);
    return push_node(ctx, std::move(node));
}

}  // namespace hm::ui
