// The component messages that citizens' actions leave for the town, by the
// component type that receives them: one handler per type, plain function
// pointers so that the citizen pass can deliver to rules that are built apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hm/game/model/character.hpp"
#include "hm/game/model/ids.hpp"

namespace hm::game {

// The pass that delivers the messages; its handlers see the pass's shared
// per-step lists (adult flags, view targets) through it.
struct CitizenPass;

// Component types 0 .. 18.
namespace component {
inline constexpr std::uint8_t kCitizenAI = 0;
inline constexpr std::uint8_t kCitizen = 1;
inline constexpr std::uint8_t kHappiness = 2;
inline constexpr std::uint8_t kBuild = 3;
inline constexpr std::uint8_t kDestroy = 4;
inline constexpr std::uint8_t kFire = 5;
inline constexpr std::uint8_t kCompleteRoad = 6;
inline constexpr std::uint8_t kTask = 7;
inline constexpr std::uint8_t kNaturalResource = 8;
inline constexpr std::uint8_t kPickupRawMaterial = 9;
inline constexpr std::uint8_t kCreateRawMaterial = 10;
inline constexpr std::uint8_t kCreateNaturalResource = 11;
inline constexpr std::uint8_t kRemoveAnimal = 12;
inline constexpr std::uint8_t kCropField = 13;
inline constexpr std::uint8_t kOrchard = 14;
inline constexpr std::uint8_t kPasture = 15;
inline constexpr std::uint8_t kDropOffRawMaterial = 16;
inline constexpr std::uint8_t kQuarry = 17;
inline constexpr std::uint8_t kFishing = 18;
}  // namespace component

inline constexpr std::size_t kComponentTypes = 19;

// Delivers one message of the citizen to the rule that owns its component.
// The pass has already dropped what the type may not carry (a message
// without the entity its type needs).
using MessageHandlerFn = void (*)(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message);

// A type without a handler is a broken invariant when a message of it
// arrives; the fishing type is dropped by the pass and needs none.
struct MessageTable {
    std::array<MessageHandlerFn, kComponentTypes> handlers{};
};

}  // namespace hm::game
