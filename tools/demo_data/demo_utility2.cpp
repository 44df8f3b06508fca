// The demo's further utility windows: the event log, the professions, the
// minimap and the help windows, with three help topics.
#include "hm/formats/datagen/utility_window2_builders.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

void put_demo_utility_windows2(datagen::ResourceSet& set) { datagen::put_utility_windows2(set); }

}  // namespace hm::demo
