// A sound effect of one variant that names no samples, for data sets that
// have sounds to name but none to play yet: its voices play silent.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/formats/datagen/sound_builders.hpp"

namespace hm::datagen {

// Heard out to `radius`, at full level within a quarter of it.
inline std::vector<std::uint8_t> make_silent_sound_effect(float radius) {
    formats::SoundEffect e;
    e.radius = radius;
    e.inner_radius = radius / 4.0f;
    e.groups.push_back(formats::SoundGroup{0, {formats::SoundVariant{std::nullopt, 0, 0, 0x3F800000}}});
    return make_sound_effect(e);
}

}  // namespace hm::datagen
