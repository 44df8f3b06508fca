// Placement rules, building models and demolition of the demo data.
#include "demo_parts.hpp"

namespace hm::demo {

void put_demo_placing(datagen::ResourceSet&) {}

}  // namespace hm::demo
