// The sentence of a notification-log entry, composed from the event templates
// and season names of the string tables, and the log's saved form.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "hm/formats/save_fields/fields.hpp"
#include "hm/game/model/events.hpp"
#include "hm/sim/base/text.hpp"

namespace hm::sim {

inline constexpr const char* kEventsTable = "Dialog/StringTable.rsc:events";
inline constexpr const char* kSeasonsTable = "Dialog/StringTable.rsc:seasons";

// A stored sentence as it is (dated: "{season} {year}: " in front); otherwise
// the kind's template with "@0" to "@4" replaced, in that order, by the
// season, the year and the three payload texts.
std::string town_event_text(TextLookup& text, const game::TownEvent& event);

// One saved entry per event, in log order: color, text, kind, severity,
// cell, category, icon.
std::vector<formats::Fields> event_entries_save(std::span<const game::TownEvent> events, TextLookup& text);

}  // namespace hm::sim
