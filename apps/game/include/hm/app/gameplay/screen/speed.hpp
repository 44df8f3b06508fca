// The game's four speeds as steps of the town per update.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace hm::app {

// Steps per update by speed index 0..3; an index beyond the table runs 10.
inline constexpr std::array<std::uint32_t, 4> kStepsPerSpeed = {1, 2, 5, 10};

inline std::uint32_t steps_per_update(std::uint8_t speed_index) {
    return kStepsPerSpeed[std::min<std::size_t>(speed_index, kStepsPerSpeed.size() - 1)];
}

}  // namespace hm::app
