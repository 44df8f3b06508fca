// The parameters of a town created from nothing, shared by the new-game flow,
// map generation, the simulation's construction and the new-game save.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hm::sim {

struct NewGameParams {
    std::optional<std::uint64_t> scenario;  // index in the scenario list; none for a free game
    std::string town_name = "New Settlement";
    std::string terrain = "Valleys";  // short name of the terrain generator
    std::string climate_name = "Fair";  // shown only
    std::string climate = "Game\\Climate\\Fair.rsc:resource";
    std::string start_condition_name = "Medium";  // shown only
    std::string start_condition;  // resource key; empty when none was chosen
    std::uint64_t size = 0;       // index among the generator's sizes
    std::uint32_t seed = 290;     // of the map and of the simulation's generator
    bool disasters = true;
    bool operator==(const NewGameParams&) const = default;
};

NewGameParams new_game_params_default();

// The entry of a generator's size list that `size` picks: an index beyond the
// list picks the last size. count must not be 0.
std::uint64_t map_size_choice(std::uint64_t size, std::uint64_t count);

}  // namespace hm::sim
