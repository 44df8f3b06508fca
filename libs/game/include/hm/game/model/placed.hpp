// One record per entity ever placed in a town: buildings, natural resources,
// start entities. Its index in the town's `placed` list is its identity and is
// never reused; an entity ends by clearing `alive`.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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

// One per placed entity, for activity and target lookups.
struct ViewTarget {
    EntityId entity = 0;
    std::uint64_t template_index = 0;
    Vec3 position{};
    std::int32_t cell = 0;
    bool alive = false;
    friend bool operator==(const ViewTarget&, const ViewTarget&) = default;
};

// The view targets as last collected, kept beside the placed list. An entity
// is present from its placing until it ends and never again, and an ended
// entity's record no longer changes, so a refresh looks again only at the
// entities present at the last one and at those placed since: its cost
// follows the live town, not the ended entries a long game leaves behind.
struct ViewTargetCache {
    std::vector<ViewTarget> targets{};
    std::vector<EntityId> present{};  // ascending
    std::int64_t width = -1;          // the map width the cells were taken at
};

// A pass's view of the kept targets: the first `size()` records, as the
// pass last refreshed them. It holds the town's list by address, so a
// refresh elsewhere that lengthens the list never leaves it dangling.
class ViewTargets {
public:
    ViewTargets() = default;
    ViewTargets(const std::vector<ViewTarget>& list, std::size_t count) : list_(&list), count_(count) {}
    std::size_t size() const { return list_ == nullptr ? 0 : std::min(count_, list_->size()); }
    bool empty() const { return size() == 0; }
    const ViewTarget& operator[](std::size_t i) const { return (*list_)[i]; }
    const ViewTarget* begin() const { return list_ == nullptr ? nullptr : list_->data(); }
    const ViewTarget* end() const { return begin() + size(); }

private:
    const std::vector<ViewTarget>* list_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace hm::game
