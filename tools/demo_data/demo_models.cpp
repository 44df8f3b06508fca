// The models of the demo town: its buildings, trees, bushes and citizens.
#include "demo_parts.hpp"

namespace hm::demo {

void put_demo_models(datagen::ResourceSet&) {}

}  // namespace hm::demo
