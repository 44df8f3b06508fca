// The options dialog of the demo: its tabs, its key list and prompts, and
// the names of the keys and input actions that the toolbar's tips read too.
#include "demo_parts.hpp"

#include "hm/formats/datagen/options_builders.hpp"

namespace hm::demo {

void put_demo_options(datagen::ResourceSet& set) {
    for (auto& [key, bytes] : datagen::options_dialog_resources()) set.put(key, std::move(bytes));
}

}  // namespace hm::demo
