// Vector arithmetic on map points that the river stages share.
#pragma once

#include "hm/terrain/model/state.hpp"

namespace hm::terrain {

// The unit vector of v (each part times the reciprocal of the length), or v
// itself when it has no length.
MapPoint unit_vector(MapPoint v);

}  // namespace hm::terrain
