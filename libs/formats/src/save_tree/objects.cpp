// New objects with default fields under the next free index.
#include "hm/formats/save_tree/objects.hpp"

#include "hm/formats/save_schema/defaults.hpp"

namespace hm::formats {

std::optional<std::uint32_t> save_new_object(SavedGameState& state, std::string_view type_name) {
    const auto type = schema_registry_find(type_name);
    if (!type) return std::nullopt;
    std::uint32_t index = 1;
    if (!state.objects.empty()) {
        const std::uint32_t highest = state.objects.rbegin()->first;
        // The next index would wrap to 0.
        if (highest == 0xFFFFFFFFu) return std::nullopt;
        index = highest + 1;
    }
    Fields fields = *schema_registered_defaults(type->type_id);
    state.objects.emplace(index, SavedObject{index, index, type->type_id, type->name, std::move(fields)});
    return index;
}

}  // namespace hm::formats
