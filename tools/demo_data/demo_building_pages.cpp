// The create bar of the demo's building tools.
#include "hm/formats/datagen/create_bar_builders.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

void put_demo_building_pages(datagen::ResourceSet& set) { datagen::put_create_bar(set); }

}  // namespace hm::demo
