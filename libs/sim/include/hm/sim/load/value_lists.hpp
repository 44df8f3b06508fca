// Saved lists of plain values: timers, points, per-slot flags and states,
// small integer records and a trading post's merchants. A filtered list keeps
// only the items that gave a value; a per-item list has one entry per item,
// the default where an item gave none.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hm/game/model/site.hpp"
#include "hm/sim/load/ref_lists.hpp"

namespace hm::sim {

// Filtered: the first field `timer` of each item when it is an I64
// (`spawn.timers`).
std::vector<game::Micros> read_spawn_timers(SavedItems items);
// Filtered: `point` by path, an F32s of exactly three (`boat.route`).
std::vector<game::Vec3> route_point_list(SavedItems items);
// Filtered: the first field `point`, an F32s of exactly three
// (`terraform.points`).
std::vector<game::Vec3> terraform_point_list(SavedItems items);
// Per item, 0 or 1: the flag `done` (`build.occupied`, an area job's cells).
std::vector<std::uint8_t> done_flag_list(SavedItems items);
// Per item: the low 8 bits of the integer `state` (`consume.points`).
std::vector<std::uint8_t> state_list(SavedItems items);
// Per item: the integer `value` (`fishing.values`, `gather.stored`, ...).
std::vector<std::int32_t> value_list(SavedItems items);
// Filtered: the first field `page` when it is an I8 (`ui.pages`).
std::vector<std::int8_t> page_list(SavedItems items);
// Per item: integers `a`, `b` (`town.water_sources`).
std::vector<std::pair<std::int32_t, std::int32_t>> read_water_sources(SavedItems items);
// Per item: integers `a`, `b`, `c` (`population.cells`).
std::vector<std::array<std::int32_t, 3>> read_population_cells(SavedItems items);
// Per item: integers `value_0`, `value_4`, `value_8` (`trade.orders`).
std::vector<std::array<std::int32_t, 3>> read_trade_orders(SavedItems items);
// Per item: the first field `values` when it is a U32s, else empty
// (`town.values_140`).
std::vector<std::vector<std::uint32_t>> read_well_squares(SavedItems items);

// One entry of `trade.merchants`: its name, its materials as positions in the
// raw-material kind list, and its `value_18`.
struct MerchantEntry {
    std::string name;
    std::vector<std::uint64_t> materials;
    std::int32_t value_18 = 0;
    bool operator==(const MerchantEntry&) const = default;
};
std::vector<MerchantEntry> read_merchants(SavedItems items, const LoadedSave& save, const LoadInterning& interning);

// The entities standing on the cells of every crop field, by site in id order
// and by cell in field order; an entity on several cells is listed each time.
std::vector<game::EntityId> collect_crop_plants(const std::map<game::EntityId, game::Site>& sites);

}  // namespace hm::sim
