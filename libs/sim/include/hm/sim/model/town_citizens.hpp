// A new town's first citizens, household by household, and its starting
// stock: the raw materials, one inventory and storage record per storing
// start entity, and the start condition's stock groups spread over the
// general storages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/formats/names/name_database.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/game/model/town.hpp"

namespace hm::sim {

// The six numbers of the citizen template's ":citizen" object (keys 80, 84,
// 56, 60, 68 and 280); none when the object is missing or does not parse.
std::optional<game::HouseholdParameters> load_household_parameters(const formats::ResourceIndex& resources,
                                                                   std::string_view citizen_template);

// The name list "Game/Names/{name}_resource.crs" (an entry name, not a key).
std::optional<formats::NameDatabase> load_name_database(const formats::ResourceIndex& resources,
                                                        std::string_view name);

struct TownCitizens {
    std::vector<game::CitizenBase> citizens;
    game::HouseholdParameters household;
};

// The founding families at the start point; without the citizen description
// or either name list, no citizens (with a warning) and the default
// parameters.
TownCitizens create_town_citizens(const formats::ResourceIndex& resources, const formats::MapGenerator& start,
                                  game::Vec3 start_point, core::Mt19937& rng);

struct StartingStock {
    std::vector<game::RawMaterial> raw_materials;
    std::vector<game::Inventory> inventories;
    std::vector<game::StorageListEntry> storages;
};

// The stock groups' masks and the start condition's amounts of them.
inline constexpr std::array<std::uint32_t, 7> kStockGroupMasks{0x400, 0x800, 0x1000, 0x200, 0x20, 0x40, 0x4000};

// The raw materials of the start condition, a storage record and an inventory
// per storing entity placed so far, and the starting stock in the general
// storages (those without a market radius).
StartingStock create_starting_stock(const formats::ResourceIndex& resources, const formats::MapGenerator& start,
                                    const std::vector<game::PlacedEntity>& placed,
                                    const std::vector<game::EntityTemplate>& templates);

}  // namespace hm::sim
