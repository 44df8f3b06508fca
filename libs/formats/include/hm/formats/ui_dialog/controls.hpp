// Element resources of dialogs: one element per compiled resource, read into
// a ControlDescription. Every element starts with the common block; its class
// (chosen by the header's type id among 28 names) adds one or two class blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

// ---- the members every element has ----

struct ElementCommon {
    std::int32_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    std::int32_t min_width = 0, min_height = 0;
    std::uint32_t alignment = 0;  // anchor 0..8 in the parent
    std::uint32_t flags = 0;
    std::uint32_t colour = 0;     // 0xAARRGGBB, multiplied into what the element draws
    std::uint32_t cursor = 0;
    CrsReference background;
    CrsReference tooltip_dialog;
    CrsReference string_table;
    std::string text_key;
    bool operator==(const ElementCommon&) const = default;
};

// ---- parts shared by several classes ----

struct ImagePart {
    CrsReference sheet;
    std::string sprite;
    std::int32_t fixed_width = 0;   // 0 or below: the sprite's width
    std::int32_t fixed_height = 0;  // 0 or below: the sprite's height
    bool operator==(const ImagePart&) const = default;
};

// Visual states indexing faces and label_colours.
enum class ButtonState : std::uint8_t { Normal = 0, Disabled = 1, Hover = 2, Pressed = 3 };

struct ButtonPart {
    std::array<CrsReference, 4> faces;          // by ButtonState
    CrsReference label;
    std::array<std::uint32_t, 4> label_colours{};  // by ButtonState; 0 keeps the label's colour
    bool operator==(const ButtonPart&) const = default;
};

struct TextPart {
    CrsReference font;
    CrsReference string_table;
    std::string text_key;
    bool shadow = false;
    bool wrap = false;
    std::int32_t wrap_width = 0;
    std::int32_t text_align = 0;  // 0 left, 1 centred, 2 right
    std::int32_t max_width = 0;   // above 0: shortened with "..."
    bool operator==(const TextPart&) const = default;
};

// ---- the 28 classes ----

struct GroupDescription {
    std::vector<CrsReference> children;
    bool operator==(const GroupDescription&) const = default;
};
struct PageDescription {
    std::vector<CrsReference> children;
    std::int32_t current = 0;  // stored as read; a user treats negative as 0
    bool operator==(const PageDescription&) const = default;
};
struct RadioDescription {
    std::vector<CrsReference> children;
    std::int32_t selected = 0;
    bool operator==(const RadioDescription&) const = default;
};
struct RibbonDescription {
    bool vertical = false;
    bool uniform = false;
    std::int32_t spacing = 0;
    std::vector<CrsReference> children;
    bool operator==(const RibbonDescription&) const = default;
};
struct BorderDescription {
    CrsReference sheet;
    // Row order: top-left, top, top-right, left, centre, right, bottom-left,
    // bottom, bottom-right; empty gives no piece.
    std::array<std::string, 9> pieces;
    bool operator==(const BorderDescription&) const = default;
};
struct ImageDescription {
    ImagePart image;
    bool operator==(const ImageDescription&) const = default;
};
struct FrustumOutlineDescription {
    ImagePart image;
    bool operator==(const FrustumOutlineDescription&) const = default;
};
struct AnimatedImageDescription {
    ImagePart image;
    std::vector<std::string> frames;  // none: image.sprite is the one frame
    std::int32_t frame_rate = 0;
    bool operator==(const AnimatedImageDescription&) const = default;
};
struct ButtonDescription {
    ButtonPart button;
    bool operator==(const ButtonDescription&) const = default;
};
struct CheckDescription {
    ButtonPart button;
    CrsReference mark;
    bool operator==(const CheckDescription&) const = default;
};
struct ComboDescription {
    ButtonPart button;
    CrsReference reference_1;
    CrsReference list_font_element;
    CrsReference item_table;
    bool operator==(const ComboDescription&) const = default;
};
struct TextDescription {
    TextPart text;
    bool operator==(const TextDescription&) const = default;
};
struct LabelDescription {
    TextPart text;
    CrsReference icon_sheet;
    std::string icon_sprite;
    std::uint32_t label_align = 0;     // 0..8: column = value % 3, row = value / 3
    std::int32_t icon_placement = 0;   // 0 right, 1 left, 3 above, other below
    std::int32_t min_text_width = 0;
    std::int32_t gap = 0;
    std::int32_t icon_width = 0;
    std::int32_t icon_height = 0;
    bool operator==(const LabelDescription&) const = default;
};
struct ClipRegionDescription {
    std::int32_t fixed_width = 0;
    std::int32_t fixed_height = 0;
    CrsReference content;
    bool operator==(const ClipRegionDescription&) const = default;
};
struct ContainerDescription {
    std::int32_t fixed_width = 0;
    std::int32_t fixed_height = 0;
    std::int32_t bar_gap = 0;
    CrsReference horizontal_bar;
    CrsReference vertical_bar;
    CrsReference content;
    bool option_1 = false;
    bool option_2 = false;
    bool operator==(const ContainerDescription&) const = default;
};
struct EditDescription {
    CrsReference font;
    std::string text;  // shown as stored, not a string-table key
    std::int32_t max_length = 0;  // 0 or below: unlimited
    bool masked = false;
    std::string allowed_chars;    // empty: every character
    bool operator==(const EditDescription&) const = default;
};
struct GraphDescription {
    std::int32_t fixed_width = 0;
    std::int32_t fixed_height = 0;
    std::int32_t tick_length = 0;
    std::uint32_t value_4 = 0;
    CrsReference sheet;
    std::string sprite;
    bool operator==(const GraphDescription&) const = default;
};
struct LayoutEntry {
    CrsReference element;
    std::string name;
    std::string horizontal_anchor;  // empty: none
    std::string vertical_anchor;
    std::uint32_t horizontal_mode = 0;
    std::uint32_t vertical_mode = 0;
    std::int32_t horizontal_offset = 0;
    std::int32_t vertical_offset = 0;
    bool option = false;
    bool operator==(const LayoutEntry&) const = default;
};
struct LayoutDescription {
    std::vector<LayoutEntry> items;
    bool operator==(const LayoutDescription&) const = default;
};
struct ListDescription {
    CrsReference font_element;
    CrsReference reference_2;
    CrsReference sheet;
    std::string highlight_sprite;
    std::uint32_t value_1 = 0;
    std::uint32_t value_2 = 0;
    bool operator==(const ListDescription&) const = default;
};
struct NumberEditDescription {
    CrsReference font;
    std::int32_t value = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t max_length = 0;  // below 1 counts as 1
    bool allow_negative = false;
    bool operator==(const NumberEditDescription&) const = default;
};
struct NumberDescription {
    CrsReference font;
    std::uint32_t value_1 = 0;
    std::uint32_t value_2 = 0;
    float value = 0;
    bool flag = false;
    bool operator==(const NumberDescription&) const = default;
};
struct SliderDescription {
    CrsReference value_label;
    CrsReference sheet;
    // Left end of the track, track, right end, thumb, thumb under the pointer.
    std::array<std::string, 5> sprites;
    std::int32_t label_offset = 0;
    std::int32_t margin = 0;
    float minimum = 0;
    float maximum = 0;
    std::int32_t steps = 0;
    bool operator==(const SliderDescription&) const = default;
};
struct SpinnerDescription {
    CrsReference edit;
    CrsReference up;
    CrsReference down;
    std::int32_t value = 0;
    bool operator==(const SpinnerDescription&) const = default;
};
struct TabEntry {
    CrsReference button;
    CrsReference page;
    bool operator==(const TabEntry&) const = default;
};
struct TabDescription {
    CrsReference backdrop_1;
    CrsReference backdrop_2;
    CrsReference backdrop_3;
    CrsReference reference_4;
    std::array<std::string, 3> strings;
    std::int32_t margin = 0;
    std::vector<TabEntry> entries;
    bool operator==(const TabDescription&) const = default;
};
struct ProgressDescription {
    std::uint32_t value_1 = 0;
    CrsReference sheet;
    // Filled part start, middle, end; background start, middle, end.
    std::array<std::string, 6> sprites;
    CrsReference fill;
    bool operator==(const ProgressDescription&) const = default;
};
struct ScrollDescription {
    CrsReference sheet;
    // Track start, middle, end; thumb ×3; thumb under the pointer ×3.
    std::array<std::string, 9> sprites;
    bool vertical = false;
    std::int32_t margin = 0;
    std::uint32_t thumb_colour = 0;
    std::uint32_t value_4 = 0;
    bool operator==(const ScrollDescription&) const = default;
};
struct TableCellTemplate {
    std::int32_t column = 0;  // negative: every column
    std::int32_t row = 0;     // negative: every row
    CrsReference element;
    bool operator==(const TableCellTemplate&) const = default;
};
struct TableDescription {
    std::int32_t columns = 0;  // stored as read; users clamp
    std::int32_t rows = 0;
    std::int32_t spacing = 0;
    std::vector<TableCellTemplate> cells;
    bool operator==(const TableDescription&) const = default;
};
struct DocumentTextDescription {
    CrsReference string_table;
    std::string text_key;
    CrsReference sprite_sheet;
    std::vector<std::string> bullet_sprites;
    std::string underline_sprite;
    std::uint32_t link_colour = 0;
    std::uint32_t hover_link_colour = 0;
    std::uint32_t pressed_link_colour = 0;
    std::int32_t indent = 0;
    std::int32_t width = 0;  // below 1 counts as 1
    std::vector<CrsReference> fonts;
    std::vector<CrsReference> sheets;
    std::vector<std::uint32_t> colours;
    CrsReference capture_list;
    bool operator==(const DocumentTextDescription&) const = default;
};

// The variant index is the class's place in this list.
using ElementKind =
    std::variant<GroupDescription, PageDescription, RadioDescription, RibbonDescription, BorderDescription,
                 ImageDescription, FrustumOutlineDescription, AnimatedImageDescription, ButtonDescription,
                 CheckDescription, ComboDescription, TextDescription, LabelDescription, ClipRegionDescription,
                 ContainerDescription, EditDescription, GraphDescription, LayoutDescription, ListDescription,
                 NumberEditDescription, NumberDescription, SliderDescription, SpinnerDescription, TabDescription,
                 ProgressDescription, ScrollDescription, TableDescription, DocumentTextDescription>;

struct ControlDescription {
    ElementCommon common;
    ElementKind kind;
    std::string_view class_name;  // one of the 28 type names (static text)
    bool operator==(const ControlDescription&) const = default;
};

// The 28 class names in the order in which a type id is matched against them
// (which differs from the variant order at FrustumOutline/AnimatedImage).
std::span<const std::string_view> element_class_names();

// ---- readers ----

// Whole file; the header's type id chooses the class ("type id {:#010x} is
// not an element" when it names none).
FormatResult<Loaded<ControlDescription>> read_element_file(Bytes bytes);
FormatResult<ControlDescription> parse_group_description(Bytes bytes);

// The loader: the resource header, then read_element_root with its type id.
FormatResult<Loaded<ControlDescription>> load_element_resource(CrsReader& r);
// After the header: the class whose name's CRC equals type_id.
FormatResult<ControlDescription> read_element_root(CrsReader& r, std::uint32_t type_id);
// The common block and the class's blocks ("element class {}" for a name
// that is none of the 28).
FormatResult<ControlDescription> read_element_class(std::string_view class_name, CrsReader& r);

// Block bodies: each takes the reader at the body's start with the limit at
// the block's terminator.
FormatResult<ElementCommon> read_element_common(CrsReader& r);
FormatResult<std::vector<CrsReference>> read_group_body(CrsReader& r);
FormatResult<std::int32_t> read_selection_body(CrsReader& r);
FormatResult<CrsReference> read_check_body(CrsReader& r);
FormatResult<RibbonDescription> read_ribbon_body(CrsReader& r);
FormatResult<BorderDescription> read_border_body(CrsReader& r);
FormatResult<ImagePart> read_image_body(CrsReader& r);
FormatResult<AnimatedImageDescription> read_animation_body(CrsReader& r, ImagePart image);
FormatResult<ButtonPart> read_button_body(CrsReader& r);
FormatResult<ComboDescription> read_combo_body(CrsReader& r, ButtonPart button);
FormatResult<TextPart> read_text_body(CrsReader& r);
FormatResult<LabelDescription> read_label_body(CrsReader& r, TextPart text);
FormatResult<ClipRegionDescription> read_clip_region_body(CrsReader& r);
FormatResult<ContainerDescription> read_container_body(CrsReader& r);
FormatResult<EditDescription> read_edit_body(CrsReader& r);
FormatResult<GraphDescription> read_graph_body(CrsReader& r);
FormatResult<LayoutDescription> read_layout_body(CrsReader& r);
FormatResult<ListDescription> read_list_body(CrsReader& r);
FormatResult<NumberEditDescription> read_number_edit_body(CrsReader& r);
FormatResult<NumberDescription> read_number_body(CrsReader& r);
FormatResult<SliderDescription> read_slider_body(CrsReader& r);
FormatResult<SpinnerDescription> read_spinner_body(CrsReader& r);
FormatResult<TabDescription> read_tab_body(CrsReader& r);
FormatResult<ProgressDescription> read_progress_body(CrsReader& r);
FormatResult<ScrollDescription> read_scroll_body(CrsReader& r);
FormatResult<TableDescription> read_table_body(CrsReader& r);
FormatResult<DocumentTextDescription> read_document_text_body(CrsReader& r);

// List entries of the layout, tab and table bodies.
FormatResult<LayoutEntry> read_layout_entry(CrsReader& r);
FormatResult<TabEntry> read_tab_entry(CrsReader& r);
FormatResult<TableCellTemplate> read_table_cell(CrsReader& r);

}  // namespace hm::formats
