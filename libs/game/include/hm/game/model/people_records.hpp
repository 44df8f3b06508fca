// What a building's template says about the people it draws and pleases: the
// immigration settings of a town hall and the happiness part of a source.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/game/model/ids.hpp"

namespace hm::game {

// The immigration settings of a site template (the town hall's).
struct ImmigrationSettings {
    // Entity templates that must each stand as an active building.
    std::vector<std::uint64_t> required_templates{};
    std::uint64_t immigrant_template = 0;  // the character template of every nomad
    float wave_low = 0;                    // the wave size factor is drawn between these
    float wave_high = 0;
    float interval_base = 0;  // the countdown: (base + spread × draw) months
    float interval_spread = 0;
    std::int32_t first_month = 0;  // waves start in months first .. last, both included
    std::int32_t last_month = 11;
    std::int32_t minimum_population = 0;
    std::int32_t leave_month = 0;    // waiting nomads are sent away from this month on
    std::int32_t border_margin = 0;  // cells from the map edge to the spawn line
    friend bool operator==(const ImmigrationSettings&, const ImmigrationSettings&) = default;
};

// Happiness source modes.
inline constexpr std::uint8_t kHappinessWithoutGoods = 0;
inline constexpr std::uint8_t kHappinessConsumesGoods = 1;
inline constexpr std::uint8_t kHappinessNone = 2;

// The happiness part of a site template.
struct HappinessSettings {
    std::int32_t kind = 0;  // area kind; anything above 5, or negative, is put down as 5
    std::optional<std::int32_t> radius{};
    std::uint32_t material_mask = 0;  // flag bits of the goods the source uses
    std::uint8_t staffed = 0;         // bit 0: works only with workers
    std::uint8_t mode = kHappinessNone;
    friend bool operator==(const HappinessSettings&, const HappinessSettings&) = default;
};

}  // namespace hm::game
