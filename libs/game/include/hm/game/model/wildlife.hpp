// Animals, herds, nomads and trade boats: the moving characters that are not
// citizens.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "hm/game/model/character.hpp"
#include "hm/game/model/ids.hpp"

namespace hm::game {

enum class AnimalOwnerKind : std::uint8_t { None = 0, Herd = 1, Pasture = 2, Lodge = 3 };

struct Animal {
    std::uint64_t template_index = 0;
    std::uint64_t variant = 0;
    CharacterRecord character{};
    AnimalOwnerKind owner_kind = AnimalOwnerKind::None;
    EntityId owner = 0;
    float growth = 0;
    float health = 0;
    Micros age = 0;
    std::uint8_t state = 0;
    bool removed = false;
};

struct Herd {
    std::uint64_t template_index = 0;
    std::vector<std::uint64_t> animals{};
    Vec3 centre{};
    float radius = 0;
    std::int32_t target_size = 0;
    friend bool operator==(const Herd&, const Herd&) = default;
};

// Parameters of one animal kind.
struct AnimalKind {
    std::uint64_t template_index = 0;
    float speed = 0;
    float flee_distance = 0;
    std::int32_t population = 0;
    bool livestock = false;
    friend bool operator==(const AnimalKind&, const AnimalKind&) = default;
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

struct TradeBoat {
    CharacterRecord character{};
    std::optional<EntityId> dock{};
    std::vector<std::int32_t> route{};
    std::int32_t route_index = 0;
    std::uint8_t state = 0;
};

// The pasture's livestock.
struct PastureRecord {
    std::vector<std::uint64_t> animals{};
    std::int32_t capacity = 0;
    friend bool operator==(const PastureRecord&, const PastureRecord&) = default;
};

}  // namespace hm::game
