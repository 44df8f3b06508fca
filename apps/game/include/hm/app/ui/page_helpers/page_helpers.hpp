// What every page of the entity windows binds and fills the same way: texts
// kept with their dialog text as a template, progress bars with a percentage
// label, sibling resources of a template, named sprites, rows of rating
// icons, rebuilt table rows, spinner values and the label of a good.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/economy/raw_material.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// A text or label bound by name, with the text it showed when its page was
// built: the template whose "@0", "@1" ... each refresh fills. Other node
// kinds keep an empty template.
struct TemplatedText {
    ui::NodeId node = 0;
    std::string pattern;
};

// None when no node of that name lies at or below `root`.
std::optional<TemplatedText> bind_templated_text(const ui::UiContext& ui, ui::NodeId root, std::string_view name);

// The template with "@0" standing for values[0], "@1" for values[1] ...,
// in one pass (an inserted value is never scanned again).
std::string fill_template(std::string_view pattern, std::span<const std::string> values);

// Sets the bound node's text from its template; nothing when unbound or gone.
void set_templated_text(ui::UiContext& ui, const std::optional<TemplatedText>& text,
                        std::span<const std::string> values);

// A progress bar bound by name with the label drawn on it: the label's
// template is its text when it is a text or label node, else empty; a bar
// without a label, or a node that is no progress bar, has none.
struct PercentLabel {
    ui::NodeId node = 0;
    std::string pattern;
};
struct PercentProgress {
    ui::NodeId progress = 0;
    std::optional<PercentLabel> label;
};

std::optional<PercentProgress> bind_percent_progress(const ui::UiContext& ui, ui::NodeId root, std::string_view name);

// fraction × 100 + 0.5 in single precision, truncated toward zero and held
// in the signed 32-bit range; not-a-number gives 0.
std::int32_t percent_of(float fraction);

// The bar takes the fraction (held in its range; a value that is not finite
// is ignored) and the label its template with "@0" as the percentage.
void set_percent_progress(ui::UiContext& ui, const std::optional<PercentProgress>& bar, float fraction);

// The reference up to its first ':' (all of it without one), every '\' as
// '/': the name that a suffix such as ":toolbar" turns into a sibling
// resource of the same file.
std::string resource_base_path(std::string_view reference);

// The bytes of "{base}:{suffix}" (a resource reference's sibling), or none
// when the packages do not hold it.
std::optional<std::vector<std::uint8_t>> read_sibling_resource(const formats::ResourceIndex& resources,
                                                               std::string_view reference, std::string_view suffix);

// The bytes a reference names, its '\' read as '/'; none when missing.
std::optional<std::vector<std::uint8_t>> read_named_resource(const formats::ResourceIndex& resources,
                                                             std::string_view reference);

// The first sprite of that exact name in the image resource, loaded for the
// interface once; none when the image does not load or lacks the sprite.
std::optional<ui::UiSprite> find_named_sprite(ui::UiResources& resources, std::string_view image,
                                              std::string_view sprite);

// A found sprite becomes a label's icon or an image's picture; other nodes
// keep theirs.
void show_named_sprite(ui::UiContext& ui, ui::NodeId node, const ui::UiSprite& sprite);

// The row's icons (its children) as whole, half or empty for value out of
// maximum: e = 2N × value ÷ maximum + 0.5 truncated; icon i shows its
// "whole" part when 2i + 1 < e and its "half" part when 2i + 1 = e.
void set_rating_icons(ui::UiContext& ui, std::optional<ui::NodeId> row, float value, float maximum);

// Empties a table and fills `count` rows with new instances of the element
// its first cell was made from; the new rows' nodes. A node that is no
// table, or a table without cells, is left alone and gives none.
std::vector<ui::NodeId> rebuild_table_rows(ui::UiContext& ui, ui::NodeId table, std::size_t count);
// The element a table's rows are made from (its first cell's); none for a
// node that is no table or a table without cells.
std::optional<std::string> table_row_element(const ui::UiContext& ui, ui::NodeId table);
// The same with the rows' element given: a page that keeps its tables'
// elements from when it was built can fill a table that an earlier rebuild
// left without rows.
std::vector<ui::NodeId> rebuild_table_rows(ui::UiContext& ui, ui::NodeId table, std::string_view element,
                                           std::size_t count);

// The spinner's value, held in its numeric edit field's range (the bounds
// taken in either order), shown in the field.
void set_spinner_value(ui::UiContext& ui, ui::NodeId spinner, std::int32_t value);

// The label of a good: the text of its key in its string table and, for a
// label node, the sprite its key names in its icon image; without a
// description the text is empty and the icon goes.
void set_item_label(ui::UiContext& ui, std::optional<ui::NodeId> label,
                    const formats::RawMaterialDescription* description);
// The same for a trade good, whose icon is the sprite its icon name names.
void set_item_label(ui::UiContext& ui, std::optional<ui::NodeId> label, const formats::ValueDescription* description);

// A value control's number as a signed 32-bit integer (truncated toward
// zero, held in range, not-a-number 0): a slider's value, a scroll bar's
// position, a progress bar's value, or the number an edit field's text
// reads as; none for other controls and for an edit text that is no number.
std::optional<std::int32_t> value_control_number(const ui::UiContext& ui, ui::NodeId node);

// Shows or hides a node (bit 0 of its flags); a gone node is left alone.
void set_node_hidden(ui::UiContext& ui, ui::NodeId node, bool hidden);
// The same for a control a page may not have found, and its enabled flag.
void set_node_hidden(ui::UiContext& ui, const std::optional<ui::NodeId>& node, bool hidden);
void set_node_enabled(ui::UiContext& ui, const std::optional<ui::NodeId>& node, bool enabled);
// The first node named name at or below root; none when root is gone.
std::optional<ui::NodeId> find_below(const ui::UiContext& ui, ui::NodeId root, std::string_view name);

// The selected item of a combo with a list (0 while none is selected);
// none for a missing control or one of another kind.
std::optional<std::size_t> combo_choice(const ui::UiContext& ui, const std::optional<ui::NodeId>& combo);

// -1, 0 or +1 as the names of goods sort: as C strings of signed bytes, the
// first difference deciding, a 0 byte (or the end, read as 0) ending it.
std::int32_t compare_c_names(std::string_view a, std::string_view b);

// The text a text or label node shows; empty for other kinds (where
// ui::node_text also reads buttons, edits and combos).
std::string static_text(const ui::UiContext& ui, ui::NodeId node);

}  // namespace hm::app
