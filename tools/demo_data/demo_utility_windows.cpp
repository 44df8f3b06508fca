// The demo's utility windows: the status bar and the stock limits window,
// with their toolbar entries.
#include "hm/formats/datagen/utility_window_builders.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

// The demo's goods are all of named categories: its status bar lists those.
void put_demo_utility_windows(datagen::ResourceSet& set) {
    datagen::put_utility_windows(set, datagen::StatusStock::Named);
}

void add_demo_utility_entries(std::vector<datagen::ToolbarEntryResource>& entries,
                              std::vector<datagen::ToolbarTargetResource>& targets,
                              std::vector<std::pair<std::string, std::string>>& texts, std::int32_t order) {
    datagen::add_utility_toolbar_entries(entries, targets, texts, order);
}

}  // namespace hm::demo
