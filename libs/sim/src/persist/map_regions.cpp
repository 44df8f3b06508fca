// The map's regions of a town.
#include "hm/sim/persist/map_regions.hpp"

#include <algorithm>
#include <string>

#include "hm/formats/world/generators.hpp"
#include "hm/sim/model/map_setup.hpp"
#include "hm/sim/persist/new_game.hpp"

namespace hm::sim {

namespace {
constexpr std::int32_t kDefaultRegionSize = 16;
}  // namespace

// Reads the start condition's generator and takes the region size from it. A resource that can't
// be read or parsed is not an error here: the caller gets 16 instead, so the regions can still be
// counted.
std::int32_t start_region_size(const formats::ResourceIndex& resources, std::string_view start_condition) {
    std::string key(start_condition);
    std::replace(key.begin(), key.end(), '\\', '/');
    auto bytes = formats::pkg_read_by_key(resources, resource_path_default_suffix(key));
    if (!bytes) return kDefaultRegionSize;
    auto record = formats::parse_map_generator(*bytes);
    if (!record) return kDefaultRegionSize;
    // The region size is the record's ambience count.
    return record->ambience_count < 2 ? 1 : record->ambience_count;
}

// Divides rounding up, so a partly covered last region still counts. With regions of 16, a width
// of 32 gives (32 + 15) / 16 = 2 and a width of 33 gives 48 / 16 = 3. A region size below 1 is
// taken as 1, which keeps the division from meeting zero.
std::uint64_t map_regions_per_side(std::int32_t width, std::int32_t region_size) {
    if (width <= 0) return 0;
    const auto w = static_cast<std::uint64_t>(width);
    const auto k = static_cast<std::uint64_t>(std::max(region_size, 1));
    return (w + k - 1) / k;
}

std::vector<std::uint64_t> register_map_regions(core::Scheduler& scheduler, std::uint64_t count) {
    return core::add_extra_slots(scheduler, kRegionKeyBase, 0, count);
}

std::vector<std::uint64_t> register_town_regions(const formats::ResourceIndex& resources, core::Scheduler& scheduler,
                                                 std::int32_t width, std::string_view start_condition) {
    const std::uint64_t q =
        map_regions_per_side(width, start_region_size(resources, start_condition.empty() ? kDefaultStartCondition
                                                                                         : start_condition));
    // The regions form a square: a width of 33 with regions of 16 registers 3 * 3 = 9 slots.
    return register_map_regions(scheduler, q * q);
}

}  // namespace hm::sim
