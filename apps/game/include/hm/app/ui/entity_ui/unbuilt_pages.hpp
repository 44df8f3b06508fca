// The page kinds whose pages are not written yet: each holds its place in
// the page variant, and the page factory makes an empty page (with its
// warning) for their controller ids. A kind that lands defines its record in
// its own header, included by pages.hpp, and leaves this list. The lists
// that the game turns picks into commands on (entity_window_list_pick,
// town_hall_list_pick) are already fields here: the record that lands keeps
// them under these names.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/ui/tree/tree.hpp"

namespace hm::app {

// "comboPurchase" picks the post's mode, "comboOrder" its order state.
struct TradePage {
    std::optional<ui::NodeId> purchase_combo;
    std::optional<ui::NodeId> order_combo;
};

}  // namespace hm::app
