// Slot positions and use-entry values for the loader and the saver.
#include "hm/sim/base/collectors.hpp"

namespace hm::sim {

// Turns optional slot ids into pairs of id and position, and extracts the w values of use entries.
// An empty slot yields no pair but still uses up its position: ids 7, none, 9 with start 4 give
// (7, 4) and (9, 6).
std::vector<std::pair<std::uint32_t, std::uint64_t>> set_slot_positions(
    std::span<const std::optional<std::uint32_t>> ids, std::uint64_t start) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> out;
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (ids[k]) out.emplace_back(*ids[k], start + k);
    return out;
}

std::vector<std::uint32_t> use_entry_values(std::span<const formats::NamedPoint> entries) {
    std::vector<std::uint32_t> out;
    out.reserve(entries.size());
    for (const formats::NamedPoint& e : entries) out.push_back(e.w);
    return out;
}

}  // namespace hm::sim
