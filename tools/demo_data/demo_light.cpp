// The month-by-month light of the demo climate.
#include "demo_parts.hpp"

namespace hm::demo {

void put_demo_light(datagen::ResourceSet&) {}

}  // namespace hm::demo
