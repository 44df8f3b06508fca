// Rule hooks' messages in the town's notification log.
#include "hm/sim/driver/hook_events.hpp"

#include <algorithm>
#include <utility>

#include "hm/game/people/events/events.hpp"

namespace hm::sim {

void post_hook_event(HookTownView& view, std::int32_t level, std::string text) {
    constexpr std::uint32_t kKind = 25;
    game::TownEvent e;
    e.kind = static_cast<std::int32_t>(kKind);
    // A level outside 0 to 4 is pulled to the nearer end before the colour is chosen, so 9 gives
    // severity 4.
    e.severity = std::clamp(level, 0, 4);
    e.color = game::event_color(e.severity);
    // The cap is applied in 64 bits, before the narrowing, so a huge month becomes 11 and cannot
    // wrap.
    e.month = static_cast<std::int32_t>(std::min<std::uint64_t>(view.month, 11));
    e.year = view.year;
    e.cell = -1;
    e.icon = game::event_icon(kKind);
    e.category = game::event_category(kKind);
    e.text_index = -1;
    // With stored text, town_event_text skips the events table, and the dated flag puts season and
    // year in front.
    e.stored_text = std::move(text);
    e.dated = true;
    view.log.entries.push_back(std::move(e));
}

}  // namespace hm::sim
