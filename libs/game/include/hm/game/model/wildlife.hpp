// Wild animals, herds, habitat populations, livestock, nomads and trade
// boats: the moving characters that are not citizens, and the parameters of
// their kinds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hm/game/model/character.hpp"
#include "hm/game/model/ids.hpp"

namespace hm::game {

enum class WildlifeKind : std::uint8_t { Population = 0, Herd = 1, Animal = 2 };

struct WildlifeEntry {
    WildlifeKind kind = WildlifeKind::Animal;
    std::uint64_t index = 0;  // into populations or herds; none for an animal
    friend bool operator==(const WildlifeEntry&, const WildlifeEntry&) = default;
};

struct PopulationCell {
    std::int32_t capacity = 0;  // 0: uninhabitable
    std::int32_t level = 0;
    std::int32_t level_copy = 0;
    friend bool operator==(const PopulationCell&, const PopulationCell&) = default;
};

struct Population {
    std::vector<PopulationCell> cells{};  // width × width, row-major
    EntityId entity = 0;
    std::uint64_t template_index = 0;
    Micros clock = 0;
    std::int32_t width = 0;
    std::int32_t herd_width = 0;
    std::int32_t cursor = 0;
    friend bool operator==(const Population&, const Population&) = default;
};

struct Herd {
    std::vector<EntityId> animals{};
    EntityId entity = 0;
    std::uint64_t template_index = 0;  // its `HerdParameters`
    std::uint64_t population = 0;
    Micros rest = 0;
    Micros regrow = 0;
    std::int32_t index = 0;   // region within its population
    std::int32_t target = -1; // map cell, -1 for none
    bool moving = false;
    friend bool operator==(const Herd&, const Herd&) = default;
};

enum class LivestockOwnerKind : std::uint64_t { Stray = 0, Pasture = 1, Wild = 2 };

struct LivestockOwner {
    LivestockOwnerKind kind = LivestockOwnerKind::Wild;
    EntityId pasture = 0;
    friend bool operator==(const LivestockOwner&, const LivestockOwner&) = default;
};

struct AnimalArea {
    std::int16_t x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const AnimalArea&, const AnimalArea&) = default;
};

// Animal flag bits.
inline constexpr std::uint32_t kAnimalStopped = 0x100000;
inline constexpr std::uint32_t kAnimalReadyToGiveBirth = 0x200000;
inline constexpr std::uint32_t kAnimalHasHome = 0x400000;
inline constexpr std::uint32_t kAnimalBreeding = 0x800000;
// Set by hunting on its prey; no other rule sets a bit outside 20 .. 23.
inline constexpr std::uint32_t kAnimalHunted = 0x10;

struct Animal {
    std::optional<std::uint64_t> herd{};
    LivestockOwner owner{};
    Micros livestock_timer = 0;
    CharacterRecord character{};
    std::uint64_t template_index = 0;
    Micros timer = 0;
    AnimalArea area{};
    Micros breed = 0;
    std::uint64_t variant = 0;
    std::uint64_t model = 0;
    std::uint32_t flags = 0;
    std::int32_t home = -1;
    float age = 0;
    float life = 0;
    float size = 1.0f;
    bool male = false;
    bool removed = false;
    std::uint8_t state = 0;  // claim bits the order rules keep
};

struct PopulationParameters {
    bool has_herds = false;
    std::uint64_t herd_template = 0;
    std::string name{};
    std::optional<std::string> second_name{};
    std::int32_t cell_size = 0;
    std::int32_t herd_size = 0;
    std::uint32_t counted_types = 0;
    std::uint32_t blocking_types = 0;
    std::int32_t capacity = 0;
    std::int32_t regrowth = 0;
    std::uint32_t unused = 0;
    bool occupied_blocks = false;
    bool resurvey = false;
    friend bool operator==(const PopulationParameters&, const PopulationParameters&) = default;
};

struct HerdParameters {
    std::optional<std::string> name{};
    std::int32_t max_size = 0;
    std::int32_t min_size = 0;
    float rest = 0;         // months
    float rest_spread = 0;  // months
    std::int32_t roam_size = 0;
    float regrow_period = 0;  // months
    std::uint64_t animal_template = 0;
    friend bool operator==(const HerdParameters&, const HerdParameters&) = default;
};

struct AnimalParameters {
    std::vector<std::optional<std::string>> texts{};
    std::int32_t home_size = 0;
    std::int32_t area_per_animal = 0;
    float life = 0;
    float life_spread = 0;
    float maturity = 0;
    float breed_interval = 0;
    std::uint32_t unused = 0;
    float idle_time = 0;  // seconds
    bool turn_when_idle = false;
    std::vector<std::uint64_t> templates{};
    // From the kind's character description: the character-tree radius and
    // the movement values every animal of the kind carries.
    float radius = 0;
    std::array<float, 9> character_values{};
    friend bool operator==(const AnimalParameters&, const AnimalParameters&) = default;
};

struct LivestockParameters {
    std::optional<std::uint64_t> produce_template{};
    float produce_period = 0;  // months
    std::int32_t limit_category = 0;
    friend bool operator==(const LivestockParameters&, const LivestockParameters&) = default;
};

// The livestock of one pasture.
struct PastureLivestock {
    std::optional<std::uint64_t> livestock_template{};  // `pasture.kind`
    std::vector<EntityId> animals{};
    AnimalArea rect{};
    std::int32_t capacity = 0;  // `pasture.value_40`
    std::int32_t produce = 0;   // produce units waiting for the pasture's work
    friend bool operator==(const PastureLivestock&, const PastureLivestock&) = default;
};

// A nomad waiting to be admitted; its own placed entity carries its id.
struct NomadRecord {
    std::optional<EntityId> town_hall{};
    CharacterRecord character{};
    std::uint64_t template_index = 0;
    Micros wander_timer = 0;
    std::uint64_t variant = 0;
    Vec3 from{};
    Vec3 to{};
    std::uint8_t state = 0;  // 0 arriving, 1 waiting, 2 or more leaving
};

}  // namespace hm::game
