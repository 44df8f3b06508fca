// Fuzzes the window settings blob that a save keeps for each building site:
// its entries are decoded and each is applied to a town hall page and a
// trading post page. Every entry must lie inside the input, and a restored
// tab or combo choice inside its control.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "hm/app/ui/entity_ui/state.hpp"
#include "hm/app/ui/town_hall_ui/pages.hpp"
#include "hm/app/ui/trade_ui/trade.hpp"

using namespace hm;

namespace {

ui::NodeId add(ui::UiContext& ui, ui::NodeKind kind) { return ui::push_node(ui, ui::make_node(std::move(kind))); }

ui::NodeId tabs(ui::UiContext& ui, std::size_t count) {
    ui::TabsControl t;
    for (std::size_t i = 0; i < count; ++i) t.tabs.emplace_back(add(ui, ui::GroupNode{}), add(ui, ui::GroupNode{}));
    return add(ui, ui::ControlNode{t});
}

ui::NodeId combo(ui::UiContext& ui, std::size_t items) {
    ui::ListNode list;
    for (std::size_t i = 0; i < items; ++i) list.items.push_back(std::to_string(i));
    ui::ComboControl c;
    c.button = add(ui, ui::TextNode{});
    c.list = add(ui, list);
    return add(ui, ui::ControlNode{c});
}

bool chosen_within(const ui::UiContext& ui, const std::optional<ui::NodeId>& node, std::size_t items) {
    const auto* c = ui::control_as<ui::ComboControl>(ui.nodes[*node]);
    const auto* list = ui::node_as<ui::ListNode>(ui.nodes[c->list]);
    return !list->selected || *list->selected < items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto entries = app::parse_window_settings(bytes);
    if (!entries) return 0;
    ui::UiContext ui = ui::new_ui_context(std::make_shared<formats::ResourceIndex>());
    app::TownHallPage hall;
    hall.tabs = tabs(ui, 5);
    hall.production_combo = combo(ui, 7);
    hall.inventory_combo = combo(ui, 3);
    hall.sort_combo = combo(ui, 2);
    hall.time_combo = combo(ui, 7);
    hall.graph_combo = combo(ui, 13);
    app::TradePage post;
    post.sort_combo = combo(ui, 2);
    post.tabs = tabs(ui, 3);
    for (const app::WindowSettingsEntry& e : *entries) {
        if (!e.state.empty() && (e.state.data() < data || e.state.data() + e.state.size() > data + size)) std::abort();
        app::restore_town_hall_state(hall, ui, e.state);
        app::restore_trade_state(post, ui, e.state);
    }
    if (ui::control_as<ui::TabsControl>(ui.nodes[*hall.tabs])->selected >= 5) std::abort();
    if (ui::control_as<ui::TabsControl>(ui.nodes[*post.tabs])->selected >= 3) std::abort();
    if (!chosen_within(ui, hall.graph_combo, 13) || !chosen_within(ui, post.sort_combo, 2)) std::abort();
    return 0;
}
