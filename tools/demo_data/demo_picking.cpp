// Picking shapes and the cell marks' texture of the demo data.
#include "demo_parts.hpp"

namespace hm::demo {

void put_demo_picking(datagen::ResourceSet&) {}

}  // namespace hm::demo
