// Which entity a selection or an entity window stands for.
#pragma once

#include <cstdint>

namespace hm::app {

inline constexpr std::uint8_t kPlacedEntityKey = 0;
inline constexpr std::uint8_t kCitizenKey = 1;

// The key of a selected or windowed entity: kind 0 a placed entity (an index
// into the town's placed list), 1 a citizen (an index into its citizens).
struct EntityKey {
    std::uint8_t kind = kPlacedEntityKey;
    std::uint64_t id = 0;
    bool citizen() const { return kind == kCitizenKey; }
    bool operator==(const EntityKey&) const = default;
};

}  // namespace hm::app
