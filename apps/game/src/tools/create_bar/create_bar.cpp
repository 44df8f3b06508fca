// The create bar's updates from the tools.
#include "hm/app/tools/create_bar/create_bar.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "hm/app/loops/close_dialog.hpp"
#include "hm/app/ui/building_ui/raw_materials.hpp"
#include "hm/app/ui/page_helpers/page_helpers.hpp"
#include "hm/app/loops/dialog_host.hpp"
#include "hm/core/numeric.hpp"
#include "hm/ui/resources/resources.hpp"
#include "hm/ui/tree/placeholders.hpp"

namespace hm::app {

namespace {

// Every "@0" of the text replaced by `value`, in one pass: a value that
// holds "@0" itself (a name from a mod's table) is not replaced again.
std::string with_value(std::string_view text, std::string value) {
    const ui::PlaceholderArg args[] = {{0, std::move(value)}};
    return ui::fill_placeholders_once(text, args);
}

// An absent id and an id whose node has left the tree both answer false, so a caller may
// dereference the optional and index ui.nodes after a true answer.
bool live(const ui::UiContext& ui, std::optional<ui::NodeId> node) { return node && ui.nodes.contains(*node); }

}  // namespace

// Each returned row keeps its label's text with the "@0" still in it, next to the amount for one
// unit. update_create_bar writes the label again from that pattern whenever the count changes, so
// the pattern must stay unfilled. A missing root gives no rows.
std::vector<CreateBarCostRow> fill_create_bar(ui::UiContext& ui, const formats::ResourceIndex& resources,
                                              ui::NodeId root, const formats::ToolbarDescription& toolbar,
                                              const std::optional<formats::BuildDescription>& build) {
    std::vector<CreateBarCostRow> rows;
    if (!ui.nodes.contains(root)) return rows;
    // The icon keeps the image it has when the node, the sheet, the sprite name or the sprite
    // itself is missing.
    if (const auto icon = find_below(ui, root, "imageIcon"); icon && toolbar.sheet && !toolbar.sprite.empty())
        if (const auto sprite = find_named_sprite(ui.resources, *toolbar.sheet, toolbar.sprite))
            for (std::vector<ui::NodeId> stack{*icon}; !stack.empty();) {
                // This is a walk over the icon node and its descendants with an explicit stack:
                // each image node met on the way gets the sprite, so an icon built from nested
                // nodes changes as a whole.
                const ui::NodeId id = stack.back();
                stack.pop_back();
                // The test must come before the lookup below: an id on the stack may name a node
                // that is not in the tree.
                if (!ui.nodes.contains(id)) continue;
                if (ui::node_as<ui::ImageNode>(ui.nodes[id])) show_named_sprite(ui, id, *sprite);
                for (const ui::NodeId child : ui::node_children(ui, id)) stack.push_back(child);
            }
    if (const auto title = find_below(ui, root, "textTitle"))
        ui::set_node_text(ui, *title, ui::string_table_text(ui.resources, toolbar.string_table, toolbar.title));
    const auto multi = find_below(ui, root, "labelBuildMulti");
    // Hidden first and shown again only at the end, so the early return for a toolbar without a
    // build leaves it hidden.
    set_node_hidden(ui, multi, true);
    // Labels are numbered from 0 without gaps: the search asks for labelBuild0, then labelBuild1,
    // and stops at the first number it can't find. A labelBuild3 without a labelBuild2 would not
    // be used.
    std::vector<ui::NodeId> labels;
    while (const auto label = find_below(ui, root, fmt::format("labelBuild{}", labels.size()))) labels.push_back(*label);
    // Every cost label starts hidden and the loop below shows those it fills. With four labels and
    // two materials, the last two stay hidden.
    for (const ui::NodeId label : labels) set_node_hidden(ui, label, true);
    if (!build) return rows;
    // The shorter list decides: materials beyond the last label are neither shown nor given a row.
    for (std::size_t i = 0; i < labels.size() && i < build->materials.size(); ++i) {
        const formats::BuildMaterial& cost = build->materials[i];
        // Stored unsigned, counted as the rules count: a signed 32-bit amount.
        const auto amount = static_cast<std::int32_t>(cost.count);
        // The pattern has to be read before set_node_text below overwrites it, since the label
        // then holds a number in place of its "@0".
        std::string pattern = app::static_text(ui, labels[i]);
        // An unreadable material or sprite costs only the icon. The amount is still written and
        // the label still shown.
        if (cost.material)
            if (const auto good = read_raw_material(resources, *cost.material); good && good->image && !good->name.empty())
                if (const auto sprite = find_named_sprite(ui.resources, *good->image, good->name))
                    if (auto* l = ui::node_as<ui::LabelNode>(ui.nodes[labels[i]])) l->icon = *sprite;
        // This is the price of one unit; update_create_bar puts the total for the dragged count in
        // its place.
        ui::set_node_text(ui, labels[i], with_value(pattern, std::to_string(amount)));
        set_node_hidden(ui, labels[i], false);
        rows.push_back({std::move(pattern), labels[i], amount});
    }
    if (build->build_multiple) set_node_hidden(ui, multi, false);
    return rows;
}

std::optional<CreateBar> open_create_bar(DialogStack& dialogs, ui::UiContext& ui,
                                         const formats::ResourceIndex& resources,
                                         const formats::ToolbarDescription& toolbar,
                                         const std::optional<formats::BuildDescription>& build) {
    const OpenResult opened = open_dialog(dialogs, ui, kCreateBarDialog);
    // Nothing has been filled at this point, so a dialog that doesn't open leaves the caller
    // without a bar.
    if (!opened.opened) return std::nullopt;
    CreateBar bar;
    bar.root = dialogs.dialogs[opened.index].root;
    bar.cost_rows = fill_create_bar(ui, resources, bar.root, toolbar, build);
    // The label's text is copied before any size is written into it. update_create_bar fills this
    // copy each time, because the label loses its "@0" with the first size.
    if (const auto size = find_below(ui, bar.root, "textSize")) bar.text_size.emplace(*size, app::static_text(ui, *size));
    bar.text_status = find_below(ui, bar.root, "textStatus");
    bar.image_icon = find_below(ui, bar.root, "imageIcon");
    const CreateBarInfo info = create_bar_info_of(toolbar);
    bar.name_key = info.name_key;
    bar.status_keys = info.status_keys;
    bar.group = info.group;
    return bar;
}

// The title's key serves a second time as the name that update_create_bar puts into the status
// messages, and both are looked up in the toolbar's own string table.
CreateBarInfo create_bar_info_of(const formats::ToolbarDescription& toolbar) {
    return CreateBarInfo{toolbar.title, toolbar.names, toolbar.string_table};
}

// The product is formed in 64 bits and then clamped, so a large total stops at the limit instead
// of wrapping: 100000 times 50000 is 5000000000 and shows as 2147483647.
std::string create_bar_cost_text(std::int32_t count, std::int32_t amount) {
    const std::int64_t product = std::int64_t{count} * std::int64_t{amount};
    return fmt::format("{}", std::clamp<std::int64_t>(product, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
}

// An absent size_text leaves the size label as it is, while an empty one clears it. An absent rect
// hides the bar, but the texts and the icon colour are still brought up to date first.
void update_create_bar(CreateBar& bar, ui::UiContext& ui, std::optional<std::string_view> size_text,
                       bool update_costs, std::int32_t count, std::uint64_t status, std::optional<ScreenRect> rect,
                       bool centre_vertically) {
    if (bar.text_size && size_text && ui.nodes.contains(bar.text_size->first)) {
        ui::set_node_text(ui, bar.text_size->first,
                          size_text->empty() ? std::string() : with_value(bar.text_size->second, std::string(*size_text)));
    }
    // last_count is the count the labels were last written for, so an unchanged count costs no
    // text work. With a count of 3, a row of amount 20 shows 60.
    if (update_costs && count != bar.last_count) {
        bar.last_count = count;
        for (const CreateBarCostRow& row : bar.cost_rows)
            if (ui.nodes.contains(row.node))
                ui::set_node_text(ui, row.node, with_value(row.text, create_bar_cost_text(count, row.amount)));
    }
    if (live(ui, bar.text_status)) {
        // The status is an index into the keys; one past their end gives an empty key instead of a
        // read out of range.
        const std::string key = status < bar.status_keys.size() ? bar.status_keys[status] : std::string();
        const std::string message = ui::string_table_text(ui.resources, bar.group, key);
        const std::string name = ui::string_table_text(ui.resources, bar.group, bar.name_key);
        ui::set_node_text(ui, *bar.text_status, with_value(message, name));
        std::uint32_t& flags = ui.nodes[*bar.text_status].flags;
        // The test is on the message before the name goes in, so a status without a message hides
        // its label even when the name has text.
        flags = message.empty() ? (flags | ui::kHidden) : (flags & ~ui::kHidden);
    }
    if (live(ui, bar.image_icon))
        ui.nodes[*bar.image_icon].colour = status == 0 ? kCreateBarIconGood : kCreateBarIconRefused;
    if (!ui.nodes.contains(bar.root)) return;
    ui::UiNode& root = ui.nodes[bar.root];
    // The position is kept while the bar is hidden, so when a rect comes back the bar glides on
    // from its old place.
    if (!rect) {
        root.flags |= ui::kHidden;
        return;
    }
    root.flags &= ~ui::kHidden;
    const auto [x0, y0, x1, y1] = *rect;
    const float cx = (x0 + x1) * 0.5f;
    // Without vertical centring the rect's first y edge is the anchor. Half the bar's height is
    // still taken off below, so the bar straddles that edge.
    const float cy = centre_vertically ? (y0 + y1) * 0.5f : y0;
    const std::int32_t width = root.rect.right - root.rect.left;
    const std::int32_t height = root.rect.bottom - root.rect.top;
    // The bar's middle goes on the anchor: a rect from x 100 to 300 and a bar 120 wide give 200 -
    // 60 = 140. The saturated value is widened to 64 bits so that the subtraction can't overflow.
    const std::array<float, 2> target{static_cast<float>(std::int64_t{core::sat_f32_to_i32(cx)} - width / 2),
                                      static_cast<float>(std::int64_t{core::sat_f32_to_i32(cy)} - height / 2)};
    // Each call moves the bar a quarter of the remaining way: from 100 towards 200 it goes to 125,
    // then to 143.75. The pace follows the number of calls, not time. The first call has no old
    // position and jumps to the target.
    if (bar.has_position) {
        for (std::size_t i = 0; i < 2; ++i) bar.position[i] = target[i] * 0.25f + bar.position[i] * 0.75f;
    } else {
        bar.position = target;
    }
    bar.has_position = true;
    // The clamp applies to the margins alone. bar.position may stay negative, so the smoothing
    // continues from the unclamped value.
    root.margin_left = std::max(0, core::sat_f32_to_i32(bar.position[0]));
    root.margin_top = std::max(0, core::sat_f32_to_i32(bar.position[1]));
}

// The display value picks the size's form: 0 shows both sides, such as "4x3", 1 shows the width
// alone, and other values show no size and leave the cost labels alone.
void show_drag_summary(CreateBar& bar, ui::UiContext& ui, const sim::DragStatus& summary,
                       std::optional<ScreenRect> rect) {
    switch (summary.display) {
        case 0:
            update_create_bar(bar, ui, fmt::format("{}x{}", summary.width, summary.height), true, summary.count,
                              summary.code, rect, true);
            break;
        case 1:
            update_create_bar(bar, ui, fmt::format("{}", summary.width), true, summary.count, summary.code, rect, true);
            break;
        // An empty view still counts as a given size, so the size label is cleared; std::nullopt
        // here would leave the previous size standing.
        default: update_create_bar(bar, ui, std::string_view(), false, summary.count, summary.code, rect, true); break;
    }
}

void close_create_bar(std::optional<CreateBar>& bar, ui::UiContext& ui, DialogStack* dialogs) {
    // The caller's bar is emptied before the dialog closes, so a second call finds nothing to do.
    // Without a dialog stack the bar is just forgotten.
    std::optional<CreateBar> taken = std::exchange(bar, std::nullopt);
    if (taken && dialogs) close_dialog_by_root(*dialogs, ui, taken->root);
}

}  // namespace hm::app
