// What the building rules (callbacks, season cycles, construction and
// demolition) need of the production, trade and people rules built apart:
// plain function pointers that the production wiring fills and that tests
// fill with recording stand-ins. An empty slot that a rule reaches is a
// broken invariant.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/ids.hpp"

namespace hm::game {

struct TownContext;

// A crop field's cells by state: all of them, those in state 1 (planted) and
// those in state 2 (done).
struct CropFieldCounts {
    std::int32_t cells = 0;
    std::int32_t planted = 0;
    std::int32_t done = 0;
    friend bool operator==(const CropFieldCounts&, const CropFieldCounts&) = default;
};

struct BuildingRules {
    // Crop fields: the cell counts, and the mean ripeness of the planted
    // cells (0 for a field without cells).
    CropFieldCounts (*crop_field_recount)(TownContext& ctx, EntityId field) = nullptr;
    float (*crop_field_ripeness)(TownContext& ctx, EntityId field) = nullptr;
    // An orchard's ripeness. Its tree records are refreshed through the
    // production calls' `orchard_tree_state`.
    float (*orchard_tree_factor)(TownContext& ctx, EntityId orchard) = nullptr;
    // The fence cells of a pasture, in order.
    std::vector<std::int32_t> (*pasture_collect_cells)(TownContext& ctx, EntityId pasture) = nullptr;
    // Whether the town is ready for newcomers at this immigration building.
    bool (*immigration_ready)(TownContext& ctx, EntityId building) = nullptr;
    // Takes a newcomer's character out of the character store.
    void (*remove_character)(TownContext& ctx, EntityId character) = nullptr;
};

}  // namespace hm::game
