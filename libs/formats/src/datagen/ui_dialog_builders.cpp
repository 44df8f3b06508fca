// Writers of dialog and element resources.
#include <array>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/datagen/ui_builders.hpp"

#include "hm/core/overloaded.hpp"

namespace hm::datagen {

using namespace hm::formats;

namespace {

using core::Overloaded;

// N comes from the type of the array and is not written by this helper, so the number of strings
// is fixed by the field's declaration. Resizing such an array changes the layout of each block
// that uses it.
template <std::size_t N>
void put_strings(CrsBuilder& b, const std::array<std::string, N>& set) {
    for (const auto& s : set) b.str(s);
}

// Shared by the image, frustum outline and animated image kinds, so a field added or moved here
// alters the blocks of all three.
void put_image(CrsBuilder& b, const ImagePart& p) {
    b.ref(p.sheet).str(p.sprite).i32(p.fixed_width).i32(p.fixed_height);
}

// Shared by the button, check and combo kinds. Faces and label colours go out as bare runs with no
// count before them, so a reader has to know both array sizes beforehand.
void put_button(CrsBuilder& b, const ButtonPart& p) {
    for (const auto& f : p.faces) b.ref(f);
    b.ref(p.label);
    for (auto c : p.label_colours) b.u32(c);
}

// Shared by the text and label kinds, which both use it as the whole body of their first block
// after the common one.
void put_text(CrsBuilder& b, const TextPart& p) {
    b.ref(p.font).ref(p.string_table).str(p.text_key).boolean(p.shadow).boolean(p.wrap);
    b.i32(p.wrap_width).i32(p.text_align).i32(p.max_width);
}

// Indexed by the position of the alternative held in ElementKind, so the entries must stand in the
// variant's order: index 0 gives "GroupDescription", index 8 "ButtonDescription". The spelling
// matters as well, because make_element derives the resource's type id from it. With the size
// fixed at 28, a dropped entry still compiles and leaves an empty name at the end.
constexpr std::array<std::string_view, 28> kVariantNames{
    "GroupDescription",     "PageDescription",       "RadioDescription",      "RibbonDescription",
    "BorderDescription",    "ImageDescription",      "FrustumOutlineDescription", "AnimatedImageDescription",
    "ButtonDescription",    "CheckDescription",      "ComboDescription",      "TextDescription",
    "LabelDescription",     "ClipRegionDescription", "ContainerDescription",  "EditDescription",
    "GraphDescription",     "LayoutDescription",     "ListDescription",       "NumberEditDescription",
    "NumberDescription",    "SliderDescription",     "SpinnerDescription",    "TabDescription",
    "ProgressDescription",  "ScrollDescription",     "TableDescription",      "DocumentTextDescription",
};

}  // namespace

// The order of the calls is the layout: no field is tagged with its name, so swapping two calls
// gives a different body even where the types agree. make_dialog wraps this body into a resource.
void write_dialog_body(CrsBuilder& b, const Dialog& d) {
    b.u32(d.value_1).ref(d.root).ref(d.backdrop_sheet).str(d.backdrop_sprite).u32(d.value_2);
    // The replacement goes before the name here, whereas a host entry further down ends with its
    // string.
    b.list(d.references, [](CrsBuilder& x, const ReferenceEntry& e) { x.ref(e.replacement).str(e.name); });
    b.refs(d.reference_list_1);
    b.list(d.hosts, [](CrsBuilder& x, const ControllerHostEntry& e) {
        x.u32(e.controller).ref(e.element).ref(e.parameter).str(e.host);
    });
    b.refs(d.names).u32(d.value_3);
}

// The body is passed as a callback that captures the dialog by reference, so nothing of it is
// copied for the call.
std::vector<std::uint8_t> make_dialog(const Dialog& d, const ResourceOptions& options) {
    return make_resource("Dialog", 0, [&](CrsBuilder& b) { write_dialog_body(b, d); }, options);
}

// The bounds-checked at() throws std::out_of_range for an index of 28 or more. That covers a
// variant left without a value, whose index is std::variant_npos.
std::string_view element_variant_name(std::size_t variant_index) { return kVariantNames.at(variant_index); }

// The part that is the same for each kind of element. It is written as a block of its own, so the
// blocks of a kind hold only what is particular to it.
void write_element_common(CrsBuilder& b, const ElementCommon& c) {
    b.i32(c.margin_left).i32(c.margin_right).i32(c.margin_top).i32(c.margin_bottom);
    b.i32(c.min_width).i32(c.min_height).u32(c.alignment).u32(c.flags).u32(c.colour).u32(c.cursor);
    b.ref(c.background).ref(c.tooltip_dialog).ref(c.string_table).str(c.text_key);
}

// Writes the common block first and then one or two blocks for the kind, all with the same version
// v. A check, for example, gives three blocks: the common fields, the button part, and the
// reference to its mark. The split into blocks is part of the layout, so two blocks must not be
// joined even if their fields would follow each other in the same order.
void write_element_blocks(CrsBuilder& b, const ControlDescription& d, std::uint32_t v) {
    b.block(v, [&](CrsBuilder& x) { write_element_common(x, d.common); });
    // Binds the version once, so that no handler below can give its block a different one.
    const auto blk = [&](const std::function<void(CrsBuilder&)>& body) { b.block(v, body); };
    // There is no catch-all handler, so a kind added to ElementKind needs a handler here as well
    // as a name at the matching place in kVariantNames.
    std::visit(
        Overloaded{
            [&](const GroupDescription& k) { blk([&](CrsBuilder& x) { x.refs(k.children); }); },
            [&](const PageDescription& k) {
                // Children and current page go into separate blocks, with the children first. The
                // radio kind below has the same shape, with its selected index in the second
                // block.
                blk([&](CrsBuilder& x) { x.refs(k.children); });
                blk([&](CrsBuilder& x) { x.i32(k.current); });
            },
            [&](const RadioDescription& k) {
                blk([&](CrsBuilder& x) { x.refs(k.children); });
                blk([&](CrsBuilder& x) { x.i32(k.selected); });
            },
            [&](const RibbonDescription& k) {
                // Unlike the page and radio kinds, a ribbon keeps its settings and children in one
                // block, and the children come last.
                blk([&](CrsBuilder& x) { x.boolean(k.vertical).boolean(k.uniform).i32(k.spacing).refs(k.children); });
            },
            [&](const BorderDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.ref(k.sheet);
                    put_strings(x, k.pieces);
                });
            },
            [&](const ImageDescription& k) { blk([&](CrsBuilder& x) { put_image(x, k.image); }); },
            [&](const FrustumOutlineDescription& k) { blk([&](CrsBuilder& x) { put_image(x, k.image); }); },
            [&](const AnimatedImageDescription& k) {
                // The first block has the same content as that of a plain image; the frame names
                // and their rate follow in a second one.
                blk([&](CrsBuilder& x) { put_image(x, k.image); });
                blk([&](CrsBuilder& x) { x.strings(k.frames).i32(k.frame_rate); });
            },
            [&](const ButtonDescription& k) { blk([&](CrsBuilder& x) { put_button(x, k.button); }); },
            [&](const CheckDescription& k) {
                // The button part fills a block exactly as it does for a plain button, and what
                // the check adds comes after it. The combo kind is built the same way.
                blk([&](CrsBuilder& x) { put_button(x, k.button); });
                blk([&](CrsBuilder& x) { x.ref(k.mark); });
            },
            [&](const ComboDescription& k) {
                blk([&](CrsBuilder& x) { put_button(x, k.button); });
                blk([&](CrsBuilder& x) { x.ref(k.reference_1).ref(k.list_font_element).ref(k.item_table); });
            },
            [&](const TextDescription& k) { blk([&](CrsBuilder& x) { put_text(x, k.text); }); },
            [&](const LabelDescription& k) {
                // The first block matches that of a text element; the icon and its spacing are
                // kept apart in the second.
                blk([&](CrsBuilder& x) { put_text(x, k.text); });
                blk([&](CrsBuilder& x) {
                    x.ref(k.icon_sheet).str(k.icon_sprite).u32(k.label_align).i32(k.icon_placement);
                    x.i32(k.min_text_width).i32(k.gap).i32(k.icon_width).i32(k.icon_height);
                });
            },
            [&](const ClipRegionDescription& k) {
                blk([&](CrsBuilder& x) { x.i32(k.fixed_width).i32(k.fixed_height).ref(k.content); });
            },
            [&](const ContainerDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.i32(k.fixed_width).i32(k.fixed_height).i32(k.bar_gap);
                    x.ref(k.horizontal_bar).ref(k.vertical_bar).ref(k.content).boolean(k.option_1).boolean(k.option_2);
                });
            },
            [&](const EditDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.ref(k.font).str(k.text).i32(k.max_length).boolean(k.masked).str(k.allowed_chars);
                });
            },
            [&](const GraphDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.i32(k.fixed_width).i32(k.fixed_height).i32(k.tick_length).u32(k.value_4).ref(k.sheet).str(k.sprite);
                });
            },
            [&](const LayoutDescription& k) {
                blk([&](CrsBuilder& x) {
                    // The list calls the inner lambda for the entries, and that lambda must write
                    // through its own parameter y, not through the outer x.
                    x.list(k.items, [](CrsBuilder& y, const LayoutEntry& e) {
                        y.ref(e.element).str(e.name).str(e.horizontal_anchor).str(e.vertical_anchor);
                        y.u32(e.horizontal_mode).u32(e.vertical_mode).i32(e.horizontal_offset).i32(e.vertical_offset);
                        y.boolean(e.option);
                    });
                });
            },
            [&](const ListDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.ref(k.font_element).ref(k.reference_2).ref(k.sheet).str(k.highlight_sprite);
                    x.u32(k.value_1).u32(k.value_2);
                });
            },
            [&](const NumberEditDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.ref(k.font).i32(k.value).i32(k.minimum).i32(k.maximum).i32(k.max_length).boolean(k.allow_negative);
                });
            },
            [&](const NumberDescription& k) {
                blk([&](CrsBuilder& x) { x.ref(k.font).u32(k.value_1).u32(k.value_2).f32(k.value).boolean(k.flag); });
            },
            [&](const SliderDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.ref(k.value_label).ref(k.sheet);
                    // The sprite names sit between the sheet and the numbers without a count, so
                    // the size of k.sprites decides where label_offset begins.
                    put_strings(x, k.sprites);
                    x.i32(k.label_offset).i32(k.margin).f32(k.minimum).f32(k.maximum).i32(k.steps);
                });
            },
            [&](const SpinnerDescription& k) {
                blk([&](CrsBuilder& x) { x.ref(k.edit).ref(k.up).ref(k.down).i32(k.value); });
            },
            [&](const TabDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.ref(k.backdrop_1).ref(k.backdrop_2).ref(k.backdrop_3).ref(k.reference_4);
                    // As with the sprites of a slider, the strings carry no count, while the
                    // entries after the margin go through list().
                    put_strings(x, k.strings);
                    x.i32(k.margin);
                    x.list(k.entries, [](CrsBuilder& y, const TabEntry& e) { y.ref(e.button).ref(e.page); });
                });
            },
            [&](const ProgressDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.u32(k.value_1).ref(k.sheet);
                    put_strings(x, k.sprites);
                    x.ref(k.fill);
                });
            },
            [&](const ScrollDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.ref(k.sheet);
                    put_strings(x, k.sprites);
                    x.boolean(k.vertical).i32(k.margin).u32(k.thumb_colour).u32(k.value_4);
                });
            },
            [&](const TableDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.i32(k.columns).i32(k.rows).i32(k.spacing);
                    // Column and row are written as signed numbers, which lets a cell carry row
                    // -1, as the cells of the event log's table do.
                    x.list(k.cells, [](CrsBuilder& y, const TableCellTemplate& c) {
                        y.i32(c.column).i32(c.row).ref(c.element);
                    });
                });
            },
            [&](const DocumentTextDescription& k) {
                blk([&](CrsBuilder& x) {
                    x.ref(k.string_table).str(k.text_key).ref(k.sprite_sheet).strings(k.bullet_sprites);
                    x.str(k.underline_sprite).u32(k.link_colour).u32(k.hover_link_colour).u32(k.pressed_link_colour);
                    x.i32(k.indent).i32(k.width).refs(k.fonts).refs(k.sheets);
                    // The colours are plain integers, not references or strings, so they go
                    // through list() with a writer for a single value.
                    x.list(k.colours, [](CrsBuilder& y, std::uint32_t c) { y.u32(c); });
                    x.ref(k.capture_list);
                });
            },
        },
        d.kind);
}

// The type id is derived from the kind the description holds at run time: index 8 gives
// "ButtonDescription", whose id goes to the resource. Name and blocks both come from d.kind, so
// they cannot disagree as long as kVariantNames follows the variant's order. The block version
// applies to each block, the common one included.
std::vector<std::uint8_t> make_element(const ControlDescription& d, const ResourceOptions& options,
                                       std::uint32_t block_version) {
    return make_resource_with_type_id(crs_type_id(element_variant_name(d.kind.index())),
                                      [&](CrsBuilder& b) { write_element_blocks(b, d, block_version); }, options);
}

// Takes both parts by value and moves them into the description, so a caller can hand over
// temporaries without a copy. Options and block version are left at their defaults; a caller that
// needs others has to use make_element.
std::vector<std::uint8_t> element_of(ElementKind kind, ElementCommon common) {
    ControlDescription d;
    d.common = std::move(common);
    d.kind = std::move(kind);
    return make_element(d);
}

}  // namespace hm::datagen
