// The demo town's arrivals.
#include "demo_parts.hpp"

namespace hm::demo {

void put_demo_arrivals(datagen::ResourceSet&) {}

}  // namespace hm::demo
