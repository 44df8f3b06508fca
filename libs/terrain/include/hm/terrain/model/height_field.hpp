// The terrain heights on their own, for the town's records that hold them
// without the generator's state and data.
#pragma once

#include <cstdint>
#include <vector>

namespace hm::terrain {

// The terrain heights that the simulation, the path finder and the renderer
// read: size × size signed 8.8 values, row-major; size = grid_cells + 1.
struct HeightField {
    std::vector<std::int16_t> heights;
    std::uint32_t size = 0;
    bool operator==(const HeightField&) const = default;
};

}  // namespace hm::terrain
