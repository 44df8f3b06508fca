// The bounded map of started drag tools.
#include "hm/sim/base/tools.hpp"

#include <algorithm>
#include <utility>

namespace hm::sim {

// Keeps started drag tools by name and drops the one started longest ago when a new name would
// exceed the limit. Starting a name again replaces its tool and renews its age without evicting
// another.
void tool_map_put(ToolMap& map, std::string name, DragTool tool) {
    const std::uint64_t started = map.starts++;
    if (auto it = map.entries.find(name); it != map.entries.end()) {
        it->second = ToolMap::Entry{started, std::move(tool)};
        return;
    }
    if (map.entries.size() >= kToolMapLimit) {
        // Start numbers grow with each put, so the smallest is the oldest: of 4, 7 and 5, entry 4
        // goes.
        const auto oldest = std::min_element(map.entries.begin(), map.entries.end(), [](const auto& a, const auto& b) {
            return a.second.started < b.second.started;
        });
        map.entries.erase(oldest);
    }
    map.entries.emplace(std::move(name), ToolMap::Entry{started, std::move(tool)});
}

// The pointer leads into the map and must not be used after a later put has evicted that entry.
const DragTool* tool_map_find(const ToolMap& map, std::string_view name) {
    const auto it = map.entries.find(std::string(name));
    return it == map.entries.end() ? nullptr : &it->second.tool;
}

}  // namespace hm::sim
