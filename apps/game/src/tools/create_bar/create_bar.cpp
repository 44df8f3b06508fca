// The create bar's updates from the tools.
#include "hm/app/tools/create_bar/create_bar.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "hm/app/loops/close_dialog.hpp"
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

bool live(const ui::UiContext& ui, std::optional<ui::NodeId> node) { return node && ui.nodes.contains(*node); }

}  // namespace

CreateBarInfo create_bar_info_of(const formats::ToolbarDescription& toolbar) {
    return CreateBarInfo{toolbar.title, toolbar.names, toolbar.string_table};
}

std::string create_bar_cost_text(std::int32_t count, std::int32_t amount) {
    const std::int64_t product = std::int64_t{count} * std::int64_t{amount};
    return fmt::format("{}", std::clamp<std::int64_t>(product, std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max()));
}

void update_create_bar(CreateBar& bar, ui::UiContext& ui, std::optional<std::string_view> size_text,
                       bool update_costs, std::int32_t count, std::uint64_t status, std::optional<ScreenRect> rect,
                       bool centre_vertically) {
    if (bar.text_size && size_text && ui.nodes.contains(bar.text_size->first)) {
        ui::set_node_text(ui, bar.text_size->first,
                          size_text->empty() ? std::string() : with_value(bar.text_size->second, std::string(*size_text)));
    }
    if (update_costs && count != bar.last_count) {
        bar.last_count = count;
        for (const CreateBarCostRow& row : bar.cost_rows)
            if (ui.nodes.contains(row.node))
                ui::set_node_text(ui, row.node, with_value(row.text, create_bar_cost_text(count, row.amount)));
    }
    if (live(ui, bar.text_status)) {
        const std::string key = status < bar.status_keys.size() ? bar.status_keys[status] : std::string();
        const std::string message = ui::string_table_text(ui.resources, bar.group, key);
        const std::string name = ui::string_table_text(ui.resources, bar.group, bar.name_key);
        ui::set_node_text(ui, *bar.text_status, with_value(message, name));
        std::uint32_t& flags = ui.nodes[*bar.text_status].flags;
        flags = message.empty() ? (flags | ui::kHidden) : (flags & ~ui::kHidden);
    }
    if (live(ui, bar.image_icon))
        ui.nodes[*bar.image_icon].colour = status == 0 ? kCreateBarIconGood : kCreateBarIconRefused;
    if (!ui.nodes.contains(bar.root)) return;
    ui::UiNode& root = ui.nodes[bar.root];
    if (!rect) {
        root.flags |= ui::kHidden;
        return;
    }
    root.flags &= ~ui::kHidden;
    const auto [x0, y0, x1, y1] = *rect;
    const float cx = (x0 + x1) * 0.5f;
    const float cy = centre_vertically ? (y0 + y1) * 0.5f : y0;
    const std::int32_t width = root.rect.right - root.rect.left;
    const std::int32_t height = root.rect.bottom - root.rect.top;
    const std::array<float, 2> target{static_cast<float>(std::int64_t{core::sat_f32_to_i32(cx)} - width / 2),
                                      static_cast<float>(std::int64_t{core::sat_f32_to_i32(cy)} - height / 2)};
    if (bar.has_position) {
        for (std::size_t i = 0; i < 2; ++i) bar.position[i] = target[i] * 0.25f + bar.position[i] * 0.75f;
    } else {
        bar.position = target;
    }
    bar.has_position = true;
    root.margin_left = std::max(0, core::sat_f32_to_i32(bar.position[0]));
    root.margin_top = std::max(0, core::sat_f32_to_i32(bar.position[1]));
}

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
        default: update_create_bar(bar, ui, std::string_view(), false, summary.count, summary.code, rect, true); break;
    }
}

void close_create_bar(std::optional<CreateBar>& bar, ui::UiContext& ui, DialogStack* dialogs) {
    std::optional<CreateBar> taken = std::exchange(bar, std::nullopt);
    if (taken && dialogs) close_dialog_by_root(*dialogs, ui, taken->root);
}

}  // namespace hm::app
