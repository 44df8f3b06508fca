// The names and texts that the demo's windows show: written after every
// other part of the data set, so that they name what the others put in.
#include "demo_parts.hpp"

namespace hm::demo {

void put_demo_texts(datagen::ResourceSet&) {}

}  // namespace hm::demo
