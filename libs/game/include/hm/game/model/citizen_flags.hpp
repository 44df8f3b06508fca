// The bits of `citizen.flags`: events of a citizen's life that push its
// happiness at every later period. The rules set bits and never clear them.
#pragma once

#include <cstdint>

#include "hm/game/model/flag_bits.hpp"

namespace hm::game {

enum class CitizenFlag : std::uint32_t {
    // Sick, very hungry or very cold.
    Unwell = 0x1,
    // A relative died of old age and got no grave.
    GriefOldAge = 0x2,
    // A home supply or a clothing or tool fetch found nothing.
    WentWithout = 0x4,
    // No rule of the town sets these three; a loaded save may carry them.
    Setback8 = 0x8,
    Setback16 = 0x10,
    // The citizen was homeless when its home search ran.
    Homeless = 0x20,
    // A relative died and got a grave.
    GriefBuried = 0x40,
    // A relative died of another cause and got no grave.
    GriefUnburied = 0x80,
    ChildBorn = 0x100,
    Married = 0x200,
    // Finished school; the loader also reads it as the educated mark.
    Schooled = 0x400,
    NewClothing = 0x800,
    Boost4096 = 0x1000,
    LeftGuardian = 0x2000,
    Ate = 0x10000,
    // Started a job of its own profession.
    OwnProfessionWork = 0x20000,
    Loitered = 0x40000,
};

template <>
inline constexpr bool kFlagEnum<CitizenFlag> = true;

}  // namespace hm::game
