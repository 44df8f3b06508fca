// Posting to the town's notification log.
#include "hm/sim/base/events.hpp"

namespace hm::sim {

namespace {

// Appends notifications to the town's log, deriving the colour from the severity and the category
// and icon from the kind. Numbers outside the tables are still logged, with the default colour or
// -1.
std::uint32_t colour_of(std::uint32_t severity) {
    switch (severity) {
        case 1: return 0xFFFFFF00u;
        case 2: return 0xFF8080FFu;
        case 3: return 0xFFFF6060u;
        case 4: return 0xFFEA7517u;
        default: return 0xFFFFFFFFu;
    }
}

// Kinds 8 to 10, 15, 16 and those above 31 have no category. Kind 26 reads entry 26 - 23 = 3 of
// the second table, which is 10.
std::int32_t category_of(std::uint32_t kind) {
    if (kind <= 7) return 0;
    if (kind >= 11 && kind <= 14) {
        constexpr std::int32_t k[] = {1, 2, 5, 8};
        return k[kind - 11];
    }
    if (kind >= 17 && kind <= 22) return 6;
    if (kind >= 23 && kind <= 31) {
        constexpr std::int32_t k[] = {7, 7, 9, 10, 11, 10, 11, 4, 3};
        return k[kind - 23];
    }
    return -1;
}

// Even kinds 26 and 28 take icon 12, odd kinds 27 and 29 take 13.
std::int32_t icon_of(std::uint32_t kind) {
    if (kind >= 26 && kind <= 29) return (kind % 2 == 0) ? 12 : 13;
    return -1;
}

}  // namespace

void push_town_event(EventLog& log, std::uint32_t kind, std::uint32_t severity, std::int32_t cell,
                     std::uint64_t month, std::int32_t year, std::array<std::string, 3> payload, bool alert) {
    TownEvent e;
    e.payload = std::move(payload);
    e.month = month;
    e.kind = kind;
    e.severity = severity;
    e.colour = colour_of(severity);
    e.year = year;
    e.cell = cell;
    e.category = category_of(kind);
    e.icon = icon_of(kind);
    log.entries.push_back(std::move(e));
    // The flag is only raised here, never lowered, so an earlier alert survives later events.
    if (alert && (kind == 11 || kind == 12 || kind == 30 || kind == 31)) log.alert = true;
}

}  // namespace hm::sim
