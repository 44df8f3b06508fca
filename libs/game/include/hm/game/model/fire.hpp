// The records of a building's fire (`FireComponent`) and of a farm site's
// blight (`DiseaseComponent`).
#pragma once

#include <cstdint>

#include "hm/game/model/ids.hpp"

namespace hm::game {

// A site that can burn. It burns while `burn_left` is not 0.
struct FireState {
    Micros burn_left = 0;               // `fire.burn`
    Micros spread_timer = 0;            // `fire.spread`: towards the next spread attempt
    Micros since_check = 0;             // since the last ignition check; not saved
    std::int32_t doses = 0;             // `fire.buckets`: extinguishing doses received
    std::int32_t doses_at_spread = 0;   // `fire.value_2c`: doses at the last spread attempt
    friend bool operator==(const FireState&, const FireState&) = default;
};

// What a site grows: a template, or nothing.
struct CropIdentity {
    bool present = false;
    std::uint64_t template_index = 0;
    // Two absent identities are the same whatever their template word.
    bool same_as(const CropIdentity& o) const {
        return present == o.present && (!present || template_index == o.template_index);
    }
    friend bool operator==(const CropIdentity&, const CropIdentity&) = default;
};

// A farm site's blight. Infected while `infection` is above 0.
struct BlightState {
    CropIdentity identity{};            // what grew when it last healed; not saved
    Micros check_clock = 0;             // `disease.time_28`
    Micros infection = 0;               // `disease.time_30`
    Micros kill_clock = 0;              // `disease.time_38`
    Micros spread_clock = 0;            // `disease.time_40`
    std::uint8_t livestock = 0;         // `disease.value_48`: a pasture, which loses animals
    friend bool operator==(const BlightState&, const BlightState&) = default;
};

}  // namespace hm::game
