// Notification log entries of a saved town.
#include "hm/sim/load/event_log.hpp"

namespace hm::sim {

// Appends to out and keeps what is there. Every item gives one event, even with fields missing, so
// the saved order and count are kept.
void read_event_log_entries(SavedItems items, std::vector<game::TownEvent>& out) {
    out.reserve(out.size() + items.size());
    for (const formats::Fields& item : items) {
        game::TownEvent e;
        e.kind = read_int_field(item, "kind");
        e.severity = read_int_field(item, "severity");
        e.color = static_cast<std::uint32_t>(read_int_field(item, "color"));
        // An absent cell reads as -1, because 0 is a real cell of the map.
        e.cell = read_int_field(item, "cell", -1);
        e.category = read_int_field(item, "category");
        e.icon = read_int_field(item, "icon", -1);
        const formats::SaveValue* text = first_field(item, "text");
        // Only a plain string is taken; otherwise stored_text keeps its default.
        if (const auto* s = text != nullptr ? std::get_if<std::string>(text) : nullptr) e.stored_text = *s;
        e.text_index = 0;
        out.push_back(std::move(e));
    }
}

}  // namespace hm::sim
