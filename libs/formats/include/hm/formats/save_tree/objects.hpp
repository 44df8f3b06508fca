// New objects in a decoded game state, for things the loaded save did not have.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "hm/formats/save_tree/state.hpp"

namespace hm::formats {

// Adds an object of a registered type with its default fields under the next
// free index (highest index + 1, or 1 when there are none), its second index
// equal to it, and returns the index. None, and the state unchanged, for an
// unregistered type name or when the highest index leaves no next one.
std::optional<std::uint32_t> save_new_object(SavedGameState& state, std::string_view type_name);

}  // namespace hm::formats
