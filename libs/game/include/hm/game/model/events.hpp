// What a step reports outward: positioned sounds, and the notices that the
// driver turns into the town's notification log.
#pragma once

#include <array>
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

// The citizens' notice queue, in the order the rules queued them. (The
// building notices are the town's `event_requests`.)
struct NoticeQueues {
    std::vector<CitizenNotice> citizens{};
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
    // The log's own fields: message parameters, the string-table entry (-1:
    // the kind's own), packed colour, the cell pointed at (-1: none), icon
    // and category (-1: none) and whether the player has seen it.
    std::array<std::string, 3> texts{};
    std::int64_t text_index = -1;
    std::uint32_t color = 0xFFFFFFFFu;
    std::int32_t cell = -1;
    std::int32_t icon = -1;
    std::int32_t category = -1;
    bool seen = false;
    // A ready sentence shown in place of the kind's template: the saved text of
    // a loaded entry, or a rule hook's own words. None for pushed events.
    std::optional<std::string> stored_text{};
    // With a stored text: the season and year go in front of it.
    bool dated = false;
    friend bool operator==(const TownEvent&, const TownEvent&) = default;
};

// The town's notification log: entries in push order, the alert flag (read
// and cleared by the interface) and the six notification switches.
struct EventLog {
    std::vector<TownEvent> entries{};
    bool alert = false;
    std::array<bool, 6> notify{false, true, true, true, true, true};
    friend bool operator==(const EventLog&, const EventLog&) = default;
};

}  // namespace hm::game
