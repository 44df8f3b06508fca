// The create bar: the small window that floats next to a structure being
// placed or an area being dragged, with the template's icon, name, cost,
// size and the reason it cannot be built there. A building tool opens and
// fills it; the tools keep it up to date here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/economy/site.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/sim/driver/drag_tools.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct DialogStack;

inline constexpr std::string_view kCreateBarDialog = "Dialog/CreateBar.rsc:resource";

// What a template's tool gives the bar: the string-table keys of its name
// and of its status messages by status index, and their table.
struct CreateBarInfo {
    std::string name_key;
    std::vector<std::string> status_keys;
    std::optional<std::string> group;
    bool operator==(const CreateBarInfo&) const = default;
};

// The bar data of a template's toolbar description: its title names it, its
// list of names holds the status keys.
CreateBarInfo create_bar_info_of(const formats::ToolbarDescription& toolbar);

// One cost of the bar: its text with an "@0" for the amount, its node, and
// the amount a single unit costs.
struct CreateBarCostRow {
    std::string text;
    ui::NodeId node = 0;
    std::int32_t amount = 0;
};

struct CreateBar {
    std::optional<ui::NodeId> text_status;  // "textStatus"
    std::optional<ui::NodeId> image_icon;   // "imageIcon"
    std::vector<std::string> status_keys;
    std::string name_key;
    std::vector<CreateBarCostRow> cost_rows;
    std::optional<std::string> group;
    std::optional<std::pair<ui::NodeId, std::string>> text_size;  // "textSize" and its text at opening
    ui::NodeId root = 0;
    bool has_position = false;
    std::array<float, 2> position{};
    std::int32_t last_count = 1;
};

// Opens "Dialog/CreateBar.rsc:resource" and fills it from the building's
// descriptions; none when the dialog cannot be opened.
std::optional<CreateBar> open_create_bar(DialogStack& dialogs, ui::UiContext& ui,
                                         const formats::ResourceIndex& resources,
                                         const formats::ToolbarDescription& toolbar,
                                         const std::optional<formats::BuildDescription>& build);

// The building's icon ("imageIcon" and the images below it), its title
// ("textTitle") and its costs in "labelBuild0", "labelBuild1" ... (up to the
// first number without a label; the labels beyond the costs stay hidden),
// each with its good's icon and "@0" the amount; "labelBuildMulti" shows for
// a building that may be placed many at once. The cost rows, in order.
std::vector<CreateBarCostRow> fill_create_bar(ui::UiContext& ui, const formats::ResourceIndex& resources,
                                              ui::NodeId root, const formats::ToolbarDescription& toolbar,
                                              const std::optional<formats::BuildDescription>& build);

// A rectangle on the screen in pixels: x0, y0, x1, y1.
using ScreenRect = std::array<float, 4>;

inline constexpr std::uint32_t kCreateBarIconGood = 0xFFFFFFFF;
inline constexpr std::uint32_t kCreateBarIconRefused = 0xFFFF0000;

// The decimal text of count × amount: computed in 64 bits and held to the
// 32-bit range, since a large fenced drag times a mod's cost overflows 32.
std::string create_bar_cost_text(std::int32_t count, std::int32_t amount);

// One update of the bar from a tool: the size text (none keeps it, empty
// clears it), the cost rows for a new count when `update_costs`, the status
// message of `status` (with the template's name for its "@0") and the
// icon's tint, and the position: a quarter of the way from the last one to
// the rectangle's centre (or its top edge unless `centre_vertically`), never
// left of or above the screen. No rectangle hides the bar.
void update_create_bar(CreateBar& bar, ui::UiContext& ui, std::optional<std::string_view> size_text,
                       bool update_costs, std::int32_t count, std::uint64_t status, std::optional<ScreenRect> rect,
                       bool centre_vertically);

// The drag tool's update: "WxH" for an area (display 0), the length for a
// line (1), and neither size nor costs for anything else.
void show_drag_summary(CreateBar& bar, ui::UiContext& ui, const sim::DragStatus& summary,
                       std::optional<ScreenRect> rect);

// Takes the bar out of `bar` and closes its dialog when the screen has its
// dialogs.
void close_create_bar(std::optional<CreateBar>& bar, ui::UiContext& ui, DialogStack* dialogs);

}  // namespace hm::app
