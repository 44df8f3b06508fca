// Goods held by buildings and carried by citizens, the town's storage list and
// its raw-material table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/economy/common.hpp"
#include "hm/game/model/flag_bits.hpp"
#include "hm/game/model/ids.hpp"

namespace hm::game {

// One material in an inventory; the free amount is count − reserved.
struct InventoryItem {
    std::uint64_t material = 0;
    std::int32_t count = 0;
    std::int32_t reserved = 0;
    friend bool operator==(const InventoryItem&, const InventoryItem&) = default;
};

struct Inventory {
    std::vector<InventoryItem> items{};
    std::int32_t capacity = 0;     // in unit-size terms
    std::uint32_t accepts = 0;     // material flag bits it takes; 0 for none
    friend bool operator==(const Inventory&, const Inventory&) = default;
};

// A place searched when goods are stored or fetched.
struct StorageListEntry {
    float market_radius = 0;
    EntityId placed = 0;
    std::uint64_t inventory = 0;
    std::int32_t location = 0;  // the storage location value
    friend bool operator==(const StorageListEntry&, const StorageListEntry&) = default;
};

// A change to the storage list, queued for the frame to carry out.
struct StorageListEvent {
    EntityId placed = 0;
    bool added = false;
    friend bool operator==(const StorageListEvent&, const StorageListEvent&) = default;
};

using formats::MaterialFlag;

template <>
inline constexpr bool kFlagEnum<MaterialFlag> = true;

struct RawMaterial {
    std::string key{};
    std::uint32_t flags = 0;       // the material's class bits (`MaterialFlag`)
    std::int32_t unit_size = 1;    // storage units one item takes
    std::uint8_t preferred = 0;    // chosen first for a need
    std::int32_t tool_uses = 0;    // uses a citizen gets from one unit of a tool
    // A crop of this material marks every n-th cell of its field (0: none).
    std::int32_t mark_period = 0;
    friend bool operator==(const RawMaterial&, const RawMaterial&) = default;
};

// A material's flag word maps to a category 0 .. 20; the statistics keep one
// counter per category.
inline constexpr std::size_t kMaterialCategories = 21;

enum class NeedClass : std::uint8_t { Food = 0, Fuel = 1, Tools = 2, Medicine = 3, Clothing = 4 };

}  // namespace hm::game
