// Composing notification sentences and the log's saved entries.
#include "hm/sim/driver/event_text.hpp"

#include <fmt/format.h>

namespace hm::sim {

namespace {

// Every occurrence, left to right; inserted text is not scanned again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

// Stored text wins: it comes back as it is, or behind the season entry and the year when the event
// is dated. Otherwise the events table gives a sentence for the kind, and its placeholders are
// filled in.
std::string town_event_text(TextLookup& text, const game::TownEvent& event) {
    if (event.stored_text) {
        if (!event.dated) return *event.stored_text;
        return fmt::format("{} {}: {}", text_at(text, kSeasonsTable, event.month), event.year, *event.stored_text);
    }
    std::string out = text_at(text, kEventsTable, event.kind);
    const std::string replacements[5] = {text_at(text, kSeasonsTable, event.month), std::to_string(event.year),
                                         event.texts[0], event.texts[1], event.texts[2]};
    // "@0" is the season entry, "@1" the year, and "@2" to "@4" the event's three texts. The
    // passes run in that order, each over the result of the one before.
    for (int i = 0; i < 5; ++i) replace_all(out, fmt::format("@{}", i), replacements[i]);
    return out;
}

// Entries hold the finished sentence, not its parts, so the wording is fixed by the lookup in use
// at the time of saving.
std::vector<formats::Fields> event_entries_save(std::span<const game::TownEvent> events, TextLookup& text) {
    std::vector<formats::Fields> out;
    out.reserve(events.size());
    for (const game::TownEvent& e : events) {
        out.push_back(formats::Fields{
            {"color", e.color},
            {"text", town_event_text(text, e)},
            {"kind", e.kind},
            {"severity", e.severity},
            {"cell", e.cell},
            {"category", e.category},
            {"icon", e.icon},
        });
    }
    return out;
}

}  // namespace hm::sim
