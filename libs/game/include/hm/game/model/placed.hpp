// One record per entity ever placed in a town: buildings, natural resources,
// start entities. Its index in the town's `placed` list is its identity and is
// never reused; an entity ends by clearing `alive`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hm/game/model/ids.hpp"

namespace hm::game {

enum class GrowthKind : std::uint8_t { Mortal = 0, Persistent = 1, None = 2 };

struct GrowthState {
    Micros timer = 0;
    float maximum = 0;
    float initial = 0;  // the displayed growth, smoothed toward `growth_value`
    std::uint8_t growing = 0;
    std::uint8_t changed = 0;
    GrowthKind state = GrowthKind::None;
    friend bool operator==(const GrowthState&, const GrowthState&) = default;
};

inline constexpr std::uint64_t kNoBucket = 6;

struct PlacedEntity {
    // The entity's own animation: 1 while it runs, with its clip (an
    // animation of the variant's animation group) and clock.
    std::uint64_t animation_playing = 0;
    std::uint64_t clip = 0;
    Micros time = 0;
    Micros previous_time = 0;
    Micros last_step = 0;
    float speed = 1.0f;
    std::optional<std::vector<Micros>> spawn_timers{};
    GrowthState growth{};
    std::uint64_t template_index = 0;  // `template`
    std::uint64_t bucket = kNoBucket;  // the template's scheduler class
    std::int32_t x = 0;                // anchor cell: smallest column and row
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::uint64_t variant = 0;         // also selects the animation group
    std::uint64_t model = kNoIndex;
    std::array<float, 4> scale{1.0f, 1.0f, 1.0f, 1.0f};
    Vec3 position{};                     // world x, y and height z
    float yaw = 0;                     // degrees, counter-clockwise from above
    float growth_value = 0;            // the rules' `size`
    std::uint8_t alive = 1;            // the presence flag
    std::uint8_t dying = 0;            // the removed flag
    std::uint64_t stage = kNoIndex;    // construction stage; none = all ones
    // From the template's placement part, each clamped to 0 or more.
    std::array<std::int32_t, 2> placement_values{};
    // Where visitors walk to; the centre of the anchor cell when absent.
    std::optional<Vec3> access_point{};
    friend bool operator==(const PlacedEntity&, const PlacedEntity&) = default;
};

}  // namespace hm::game
