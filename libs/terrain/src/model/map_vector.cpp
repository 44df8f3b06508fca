// Vector arithmetic on map points; one float operation at a time, in the
// order written, so that every machine makes the same rivers.
#include "hm/terrain/model/map_vector.hpp"

#include <cmath>

namespace hm::terrain {

MapPoint unit_vector(MapPoint v) {
    const float l2 = v.x * v.x + v.y * v.y;
    if (l2 == 0.0f) return v;
    const float inv = 1.0f / std::sqrt(l2);
    return {v.x * inv, v.y * inv};
}

}  // namespace hm::terrain
