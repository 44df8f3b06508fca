// What a step reports outward: positioned sounds, and the notices that the
// driver turns into the town's notification log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hm/game/model/ids.hpp"

namespace hm::game {

// One sound to be played at a place in the world.
struct StepEvent {
    Vec3 position{};
    std::string sound{};  // the sound effect's resource name
    friend bool operator==(const StepEvent&, const StepEvent&) = default;
};

// A queued notice about a citizen (the life rules' life notice): its own
// text, when it has one, by string table and key.
struct CitizenNotice {
    std::optional<std::string> table{};
    std::optional<std::string> key{};
    CitizenIndex citizen = 0;
    std::int32_t kind = 0;
    std::int32_t severity = 0;  // the notice group, 1 .. 4
    friend bool operator==(const CitizenNotice&, const CitizenNotice&) = default;
};

struct BuildingNotice {
    std::int32_t kind = 0;
    std::int32_t severity = 0;
    EntityId entity = 0;
    friend bool operator==(const BuildingNotice&, const BuildingNotice&) = default;
};

// The two notice queues, in the order the rules queued them.
struct NoticeQueues {
    std::vector<CitizenNotice> citizens{};
    std::vector<BuildingNotice> buildings{};
    friend bool operator==(const NoticeQueues&, const NoticeQueues&) = default;
};

// One line of the town's notification log.
struct TownEvent {
    std::int32_t kind = 0;
    std::int32_t severity = 0;
    std::optional<EntityId> entity{};
    std::optional<CitizenIndex> citizen{};
    std::string text{};
    std::int32_t month = 0;
    std::int32_t year = 0;
    friend bool operator==(const TownEvent&, const TownEvent&) = default;
};

}  // namespace hm::game
