// The citizens' per-citizen records and the town's path maps, as the citizen
// passes work on them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "hm/game/model/agent_views.hpp"
#include "hm/game/model/character.hpp"
#include "hm/game/model/citizen.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/path/pathfind/search.hpp"
#include "hm/path/sectors/sector_map.hpp"

namespace hm::game {

// A profession the citizen template names: (found, profession index).
struct ProfessionLink {
    bool found = false;
    std::uint64_t index = 0;
    friend bool operator==(const ProfessionLink&, const ProfessionLink&) = default;
};

struct Disease {
    std::string name{};
    std::array<std::string, 2> texts{};
    std::vector<float> values{};
    friend bool operator==(const Disease&, const Disease&) = default;
};

struct Agents {
    std::array<ProfessionLink, 3> citizen_professions{};
    std::map<std::uint32_t, float> citizen_values_f32{};
    std::map<std::uint32_t, std::int32_t> citizen_values_i32{};
    // One of each per citizen, in citizen order.
    std::vector<CharacterRecord> character_records{};
    std::vector<CitizenAIComponent> ai_records{};
    std::vector<CitizenRecord> citizen_records{};
    std::vector<CitizenIndex> order{};
    std::vector<Disease> diseases{};
    std::pair<std::int32_t, std::int32_t> storage_values{};
    // The path maps of the town's cells, kept in step with the town map by
    // the path-map sync.
    path::SectorMap sector_map{};
    path::PathSearch path_finder{};
    std::vector<std::uint16_t> regions{};
    std::vector<std::uint8_t> cells{};  // copy of the cell-kind bytes
    CharacterValues character_values{};
    // The sound events that the citizens' animations name.
    std::vector<SoundEntry> anim_audio_events{};
    std::uint64_t map_stamp = 0;
    std::uint64_t changed_cells_seen = 0;
    std::array<std::uint32_t, 2> counters{};
};

}  // namespace hm::game
