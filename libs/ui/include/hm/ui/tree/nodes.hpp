// The records of the node arena: one UiNode per element (or generated node),
// its kind with the kind's data, and the payloads of the interactive controls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "hm/ui/document/document.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/ui/tree/text_block.hpp"

namespace hm::ui {

// Handed out in creation order and never reused within one UiContext.
using NodeId = std::uint64_t;

// Four edges; right and bottom are exclusive.
struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};
// For test output.
inline void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

// Bits of UiNode::flags that the framework reads; the others are kept as the
// element gives them.
inline constexpr std::uint32_t kHidden = 0x1;
inline constexpr std::uint32_t kStretchWidth = 0x4;
inline constexpr std::uint32_t kStretchHeight = 0x8;
inline constexpr std::uint32_t kScreenHeight = 0x10;
inline constexpr std::uint32_t kScreenWidth = 0x20;
inline constexpr std::uint32_t kInteractive = 0x10000;
inline constexpr std::uint32_t kFaded = 0x40000;
inline constexpr std::uint32_t kInputOff = 0x1000000;

// Button visual states (ButtonNode::state).
inline constexpr std::uint8_t kStateNormal = 0;
inline constexpr std::uint8_t kStateDisabled = 1;
inline constexpr std::uint8_t kStateHovered = 2;
inline constexpr std::uint8_t kStatePressed = 3;

// ---- node kinds ----

struct GroupNode {
    bool operator==(const GroupNode&) const = default;
};
struct RibbonNode {
    std::vector<std::int32_t> cell_sizes;  // one per child position, written by the measure
    std::int32_t spacing = 0;
    bool vertical = false;
    bool uniform = false;
    bool operator==(const RibbonNode&) const = default;
};
// Slots in row order: top-left, top, top-right, left, centre, right,
// bottom-left, bottom, bottom-right.
struct BorderNode {
    std::array<std::optional<UiSprite>, 9> slices;
    bool operator==(const BorderNode&) const = default;
};
struct ImageNode {
    std::optional<UiSprite> sprite;
    std::int32_t fixed_width = 0;
    std::int32_t fixed_height = 0;
    bool operator==(const ImageNode&) const = default;
};
struct AnimationNode {
    std::vector<std::optional<UiSprite>> frames;
    std::int32_t fixed_width = 0;
    std::int32_t fixed_height = 0;
    std::size_t frame = 0;
    double time = 0;  // seconds
    std::int32_t frame_rate = 0;
    bool operator==(const AnimationNode&) const = default;
};
struct ButtonNode {
    std::array<std::optional<NodeId>, 4> faces;  // by state
    std::optional<NodeId> label;
    std::array<std::uint32_t, 4> label_colours{};  // by state; 0 keeps the label's colour
    std::uint8_t state = kStateNormal;
    bool operator==(const ButtonNode&) const = default;
};
struct TextNode {
    TextBlock text;
    bool operator==(const TextNode&) const = default;
};
struct LabelNode {
    TextBlock text;
    std::optional<UiSprite> icon;
    std::int32_t icon_width = 0;
    std::int32_t icon_height = 0;
    std::int32_t icon_placement = 0;  // 0 right of the text, 1 left, 3 above, other below
    std::int32_t min_text_width = 0;
    std::int32_t gap = 0;
    std::uint32_t label_align = 0;  // 0..8: column = value % 3, row = value / 3
    std::uint32_t icon_colour = 0xFFFFFFFF;
    bool operator==(const LabelNode&) const = default;
};
struct ViewportNode {
    bool operator==(const ViewportNode&) const = default;
};
struct ListNode {
    std::optional<std::size_t> selected;
    std::optional<std::size_t> hovered_row;
    std::optional<std::size_t> font;
    std::optional<UiSprite> highlight;
    std::vector<std::string> items;
    std::vector<std::optional<UiSprite>> styles;  // one per item, drawn beside it
    std::vector<TextLayout> row_cache;            // emptied whenever the items change
    std::int32_t scroll = 0;                      // pixel offset of the first shown row
    std::int32_t row_height = 0;
    bool scroll_to_selection = false;
    bool operator==(const ListNode&) const = default;
};
struct LineSegment {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // relative to the node's top-left
    bool operator==(const LineSegment&) const = default;
};
struct LinesNode {
    std::optional<UiSprite> sprite;
    std::int32_t width = 0;  // natural size
    std::int32_t height = 0;
    std::vector<LineSegment> segments;  // filled by the application
    bool operator==(const LinesNode&) const = default;
};
struct PictureNode {
    std::int32_t picture_width = 0;
    std::int32_t picture_height = 0;
    std::uint32_t texture_id = 0;
    bool operator==(const PictureNode&) const = default;
};
struct UnsupportedNode {
    bool operator==(const UnsupportedNode&) const = default;
};

// ---- control payloads ----

struct SliderControl {
    std::optional<NodeId> value_label;
    // 0 left end, 1 track, 2 right end, 3 thumb, 4 thumb under the pointer.
    std::vector<std::optional<UiSprite>> sprites;
    float minimum = 0;
    float maximum = 0;
    float value = 0;
    std::int32_t steps = 0;
    std::int32_t margin = 0;
    std::int32_t label_offset = 0;
    bool thumb_hovered = false;
    bool dragging = false;
    float drag_start_value = 0;
    std::int32_t drag_start_x = 0;
    bool operator==(const SliderControl&) const = default;
};
struct ScrollControl {
    // 0..2 track start, middle, end; 3..5 thumb; 6..8 thumb while hovered.
    std::vector<std::optional<UiSprite>> sprites;
    float position = 0;              // 0..1
    float visible_fraction = 0.25f;  // share of the content in view
    bool vertical = false;
    std::int32_t margin = 0;
    std::uint32_t thumb_colour = 0;
    bool dragging = false;
    float drag_start_position = 0;
    std::int32_t drag_start_coordinate = 0;
    bool operator==(const ScrollControl&) const = default;
};
struct ProgressControl {
    std::optional<NodeId> fill;
    // 0..2 the filled part; 3..5 the background.
    std::vector<std::optional<UiSprite>> sprites;
    float value = 0;  // 0..1
    bool operator==(const ProgressControl&) const = default;
};
struct EditControl {
    static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

    TextBlock text;
    bool numeric = false;
    float range_start = 0;
    float range_end = 0;
    std::uint64_t caret = 0;       // characters before the caret
    std::string allowed_chars;     // empty: every character
    std::uint64_t max_length = 0;  // 0 read-only; kUnlimited without a limit
    bool masked = false;
    bool caret_visible = false;
    float blink_time = 0;
    bool operator==(const EditControl&) const = default;
};
struct GraphSeries {
    std::uint32_t colour = 0;
    std::vector<std::int32_t> values;
    bool operator==(const GraphSeries&) const = default;
};
struct GraphControl {
    std::optional<UiSprite> sprite;  // the line sprite
    std::int32_t fixed_width = 0;
    std::int32_t fixed_height = 0;
    std::int32_t tick_length = 0;
    std::int32_t grid_rows = 4;
    std::vector<GraphSeries> series;
    float max_value = 1.0f;
    std::int32_t sample_count = 12;
    bool operator==(const GraphControl&) const = default;
};
struct TableCell {
    std::size_t column = 0;
    std::size_t row = 0;
    NodeId node = 0;
    bool operator==(const TableCell&) const = default;
};
struct TableControl {
    std::vector<TableCell> cells;             // row-major when built from the element
    std::vector<std::int32_t> column_widths;  // the column count is fixed by the element
    std::vector<std::int32_t> row_heights;
    std::int32_t spacing = 0;
    bool operator==(const TableControl&) const = default;
};
// Whether a cell lies inside the table's column and row lists. A table whose
// element has no columns gets its cells in column 0, outside its list; such
// cells take no part in measure, arrangement, painting or input.
inline bool table_cell_in_range(const TableControl& table, const TableCell& cell) {
    return cell.column < table.column_widths.size() && cell.row < table.row_heights.size();
}

struct LayoutItem {
    std::string name;
    std::string horizontal_anchor;  // another item's name; empty: none
    std::string vertical_anchor;
    std::uint32_t horizontal_mode = 0;  // 1..5
    std::uint32_t vertical_mode = 0;
    std::int32_t horizontal_offset = 0;
    std::int32_t vertical_offset = 0;
    NodeId node = 0;
    bool operator==(const LayoutItem&) const = default;
};
struct LayoutControl {
    std::vector<LayoutItem> items;
    bool operator==(const LayoutControl&) const = default;
};
struct TabsControl {
    // The first lies behind the tab strip, the others behind the page area.
    std::array<std::optional<NodeId>, 3> backdrops;
    std::vector<std::pair<NodeId, NodeId>> tabs;  // (tab button, page)
    std::size_t selected = 0;
    std::int32_t margin = 0;
    std::int32_t strip_height = 0;  // written by the measure
    bool operator==(const TabsControl&) const = default;
};
struct ClipControl {
    std::optional<NodeId> content;
    std::int32_t fixed_width = 0;
    std::int32_t fixed_height = 0;
    std::int32_t scroll_x = 0;
    std::int32_t scroll_y = 0;
    bool operator==(const ClipControl&) const = default;
};
struct ContainerControl {
    std::optional<NodeId> content;
    std::optional<NodeId> horizontal_bar;  // scroll controls
    std::optional<NodeId> vertical_bar;
    std::int32_t fixed_width = 0;
    std::int32_t fixed_height = 0;
    std::int32_t scroll_x = 0;
    std::int32_t scroll_y = 0;
    Rect viewport;  // written by the arrangement
    std::int32_t bar_gap = 0;
    std::int32_t wheel_steps = 0;  // pending wheel steps
    float smooth_scroll_y = 0;
    bool operator==(const ContainerControl&) const = default;
};
struct CheckControl {
    std::optional<NodeId> mark;  // shown only while ticked
    NodeId button = 0;
    bool ticked = false;
    bool operator==(const CheckControl&) const = default;
};
struct ComboControl {
    NodeId button = 0;  // shows the chosen item
    NodeId list = 0;    // the drop-down list node
    bool open = false;
    bool operator==(const ComboControl&) const = default;
};
struct SpinnerControl {
    std::optional<NodeId> edit;
    std::optional<NodeId> up;
    std::optional<NodeId> down;
    std::int32_t value = 0;
    std::int32_t step = 1;  // change per click of up or down
    bool operator==(const SpinnerControl&) const = default;
};
struct PageControl {
    std::vector<NodeId> pages;
    std::size_t current = 0;
    bool operator==(const PageControl&) const = default;
};
struct RadioControl {
    std::vector<NodeId> options;
    std::size_t selected = 0;
    bool operator==(const RadioControl&) const = default;
};
struct DocumentControl {
    Document document;
    bool operator==(const DocumentControl&) const = default;
};

// In this order; the index is what queries and the text dumps name.
using ControlKind = std::variant<SliderControl, ScrollControl, ProgressControl, EditControl, GraphControl, TableControl,
                                 LayoutControl, TabsControl, ClipControl, ContainerControl, CheckControl, ComboControl,
                                 SpinnerControl, PageControl, RadioControl, DocumentControl>;

struct ControlNode {
    ControlKind control;
    bool operator==(const ControlNode&) const = default;
};

using NodeKind = std::variant<GroupNode, RibbonNode, BorderNode, ImageNode, AnimationNode, ButtonNode, TextNode,
                              LabelNode, ViewportNode, ListNode, LinesNode, PictureNode, ControlNode, UnsupportedNode>;

// "group", "ribbon", ... and "slider", "scroll", ... for controls.
std::string_view node_kind_name(const NodeKind& kind);
std::string_view control_kind_name(const ControlKind& kind);

struct UiNode {
    std::string name;    // object name of the element's key
    std::string source;  // the element's key, after replacement
    NodeKind kind;
    std::vector<NodeId> children;
    std::optional<NodeId> background;  // laid out in this node's offered rectangle, drawn first
    std::string tooltip_text;
    std::optional<std::string> tooltip_dialog;
    std::optional<std::string> string_table;
    std::optional<std::string> hot_key_text;
    std::optional<std::pair<std::string, std::string>> tooltip_caption;  // title, description
    std::optional<std::uint32_t> hot_key;
    std::int32_t margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    std::int32_t min_width = 0, min_height = 0;
    std::int32_t width = 0, height = 0;  // measured size
    Rect rect;                           // placed rectangle
    std::uint32_t alignment = 0;         // 3 × 3 anchor: column = value % 3, row = value / 3
    std::uint32_t flags = 0;
    std::uint32_t colour = 0xFFFFFFFF;  // 0xAARRGGBB, multiplied into the subtree
    std::uint32_t cursor = 0;
    float rotation = 0;  // degrees, for images
    std::uint32_t layout_stamp = 0;
    bool enabled = true;
};

// Accessors of a kind's data: null when the node is of another kind.
template <class K>
K* node_as(UiNode& node) {
    return std::get_if<K>(&node.kind);
}
template <class K>
const K* node_as(const UiNode& node) {
    return std::get_if<K>(&node.kind);
}
template <class C>
C* control_as(UiNode& node) {
    auto* c = std::get_if<ControlNode>(&node.kind);
    return c ? std::get_if<C>(&c->control) : nullptr;
}
template <class C>
const C* control_as(const UiNode& node) {
    const auto* c = std::get_if<ControlNode>(&node.kind);
    return c ? std::get_if<C>(&c->control) : nullptr;
}

}  // namespace hm::ui
