// The decoded game-state section of a saved town: the root block's fixed
// members in file order, the field lists of the schema-driven tables and the
// object graph.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/save_schema/schema.hpp"
#include "hm/formats/ui_scene/scene_content.hpp"

namespace hm::formats {

// The terrain map of a saved town is a scene content block: size, header
// words (param_1..5), values_a (heights), resource_a (terrain), cells,
// records_16 (water_vertices), values_b (water_indices), resource_b and
// resource_c (the water materials), quads_a and quads_b (the water lists),
// pair_lists, placed (decals), words (values) and resources (names).
using MapComponent = SceneContent;

// One per entity of the scheduler block.
struct SchedulingEntry {
    std::uint32_t word_1 = 0;
    std::uint32_t word_2 = 0;
    std::uint32_t scheduler_class = 0;  // 0 to 4; anything else means none
    std::uint64_t value = 0;
    bool operator==(const SchedulingEntry&) const = default;
};

struct SpawnerEntry {
    SavePtr a;
    SavePtr b;
    std::uint32_t word_1 = 0;
    std::uint64_t value = 0;
    std::uint8_t byte = 0;
    std::int16_t short_1 = 0;  // blocks of version 2 and below hold a further i16 here, dropped
    std::uint32_t word_2 = 0;
    std::int16_t short_2 = 0;
    bool operator==(const SpawnerEntry&) const = default;
};

// The camera: a rotation of four values, then three triples.
using SaveCamera = std::array<float, 13>;

struct SavedGameState {
    std::uint32_t version = 0;  // of the root block; gates header words and the component list
    std::map<std::uint32_t, std::string> references;  // reference id -> resource name
    // The next-index block as read, marker to terminator; rebuilt on writing.
    std::vector<std::uint8_t> next_index_block;
    // Words 1 to 3: reference ids (climate, start condition, terrain
    // generator); word 6 exists from version 1, word 7 from version 3; word 8
    // is the generator's position.
    std::array<std::uint32_t, 8> header{};
    std::vector<std::uint32_t> generator_words;  // exactly 624
    std::string town_name;
    bool root_flag = false;
    SavePtr root_object;
    Fields achievements;
    Fields animations;
    std::vector<std::uint8_t> retained_block;  // marker to terminator; empty: the default block is written
    std::optional<SaveCamera> camera;
    std::uint32_t scheduler_version = 0;
    std::uint64_t scheduler_stamp = 0;
    std::vector<SavePtr> entities;
    std::vector<std::vector<SavePtr>> class_lists;  // exactly five
    std::array<std::uint32_t, 10> scheduler_words{};
    std::vector<SchedulingEntry> scheduling;  // one per entity
    std::optional<MapComponent> map;
    Fields town;
    std::uint32_t spawner_word = 0;
    std::vector<SpawnerEntry> spawners;
    std::array<std::int16_t, 9> spawner_tail{};
    Fields components;  // the blocks of save_state_schema(version)
    SavedObjects objects;
    bool wide_strings = false;  // some string of the section was 16-bit; the writer then writes all so
    bool operator==(const SavedGameState&) const = default;
};

inline constexpr std::size_t kGeneratorWords = 624;
inline constexpr std::size_t kClassLists = 5;

}  // namespace hm::formats
