// The town's notification log as the simulation keeps it: events that store a
// kind, a date and payload texts (the sentence is composed when shown), six
// notification switches and the alert flag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hm::sim {

// One entry of the log. The game model's own event record has no payload,
// colour, category or icon, so the log keeps this one.
struct TownEvent {
    std::array<std::string, 3> payload;  // "@2", "@3", "@4" of the template
    std::optional<std::string> stored_text;  // a ready sentence (loaded or posted by a rule hook)
    bool dated = false;  // with a stored text: season and year go in front of it
    std::uint64_t month = 0;  // 0..11
    std::uint32_t kind = 0;
    std::uint32_t severity = 0;
    std::uint32_t colour = 0xFFFFFFFFu;  // ARGB
    std::int32_t year = 0;
    std::int32_t cell = -1;
    std::int32_t category = -1;
    std::int32_t icon = -1;
    bool operator==(const TownEvent&) const = default;
};

struct EventLog {
    std::vector<TownEvent> entries;
    std::array<bool, 6> notify{false, true, true, true, true, true};
    bool alert = false;  // an alerting notice was posted since it was last read
    bool operator==(const EventLog&) const = default;
};

// Appends an event without stored text; colour, category and icon follow
// from the severity and the kind. With alert set, kinds 11, 12, 30 and 31 set
// the log's alert flag.
void push_town_event(EventLog& log, std::uint32_t kind, std::uint32_t severity, std::int32_t cell,
                     std::uint64_t month, std::int32_t year, std::array<std::string, 3> payload, bool alert);

}  // namespace hm::sim
