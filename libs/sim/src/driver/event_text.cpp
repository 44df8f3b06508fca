// Composing notification sentences and the log's saved entries.
#include "hm/sim/driver/event_text.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

namespace hm::sim {

namespace {

std::int32_t index_of(std::uint64_t v) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// Every occurrence, left to right; inserted text is not scanned again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

std::string town_event_text(TextLookup& text, const TownEvent& event) {
    if (event.stored_text) {
        if (!event.dated) return *event.stored_text;
        return fmt::format("{} {}: {}", text_at(text, kSeasonsTable, index_of(event.month)), event.year,
                           *event.stored_text);
    }
    std::string out = text_at(text, kEventsTable, index_of(event.kind));
    const std::string replacements[5] = {text_at(text, kSeasonsTable, index_of(event.month)),
                                         std::to_string(event.year), event.payload[0], event.payload[1],
                                         event.payload[2]};
    for (int i = 0; i < 5; ++i) replace_all(out, fmt::format("@{}", i), replacements[i]);
    return out;
}

std::vector<formats::Fields> event_entries_save(std::span<const TownEvent> events, TextLookup& text) {
    std::vector<formats::Fields> out;
    out.reserve(events.size());
    for (const TownEvent& e : events) {
        out.push_back(formats::Fields{
            {"color", e.colour},
            {"text", town_event_text(text, e)},
            {"kind", static_cast<std::int32_t>(e.kind)},
            {"severity", static_cast<std::int32_t>(e.severity)},
            {"cell", e.cell},
            {"category", e.category},
            {"icon", e.icon},
        });
    }
    return out;
}

}  // namespace hm::sim
