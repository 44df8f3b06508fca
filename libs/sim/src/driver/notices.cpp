// Posting the queued citizen and building notices.
#include "hm/sim/driver/notices.hpp"

#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/people/events/events.hpp"
#include "hm/sim/base/keys.hpp"

namespace hm::sim {

namespace {

// An absent table is handed on as nullopt, which keeps it distinct from a table with an empty
// name. The view points into the caller's string, which outlives the call.
std::string text_of(TextLookup& text, const std::optional<std::string>& table, std::string_view key) {
    return text.text(table ? std::optional<std::string_view>(*table) : std::nullopt, key);
}

// The first match decides: a school copy is a student whatever the age, then anyone below the
// adult age is a child, and only the rest are named by profession. A profession index beyond the
// records gives an empty text.
std::string role_text(SimState& sim, TextLookup& text, const game::CitizenBase& life, const game::CitizenRecord& record) {
    const game::Town& town = *sim.town;
    std::optional<ProfessionRecord> description;
    bool described = false;
    if (life.school_copy) {
        description = profession_by_name(sim, "student");
        described = true;
    } else if (game::rule_value(town.rules, game::RuleKey::AdultAge) > life.age) {  // a NaN age counts as grown
        description = profession_by_name(sim, "child");
        described = true;
    }
    // The flag is separate from the record so that a failed lookup of "student" or "child" ends in
    // an empty text and does not fall through to the citizen's profession.
    if (described) return description ? text_of(text, description->string_table, description->text_key) : std::string();
    // The profession records follow the town's profession order.
    if (record.profession < sim.profession_records.size()) {
        const ProfessionRecord& p = sim.profession_records[record.profession];
        return text_of(text, p.string_table, p.text_key);
    }
    return {};
}

}  // namespace

void post_citizen_notices(SimState& sim, TextLookup& text, bool alert) {
    if (!has_town(sim)) return;
    trace_pass(sim, "post_citizen_notices");
    const std::uint64_t month = calendar_month(sim.calendar.time);
    const std::int32_t year = sim.calendar.year;
    // The queue is swapped for an empty one before the loop, so each notice is handled once,
    // including those skipped below. Without a town the function has already returned.
    std::vector<game::CitizenNotice> notices = std::exchange(sim.town->notices.citizens, {});
    for (const game::CitizenNotice& n : notices) {
        const game::Town& town = *sim.town;
        // A notice may name a citizen index that is no longer in the list; it is dropped without a
        // message. For an index that is in the list, a matching record is required, since
        // role_text reads both.
        if (n.citizen >= town.citizens.size()) continue;
        HM_ASSERT(n.citizen < town.agents.citizen_records.size(), "citizen notice for a citizen without a record");
        const game::CitizenBase& life = town.citizens[n.citizen];
        std::string role = role_text(sim, text, life, town.agents.citizen_records[n.citizen]);
        // A notice without a key still goes out, with an empty third text.
        std::string own = n.key ? text_of(text, n.table, *n.key) : std::string();
        game::push_town_event(sim.event_log, static_cast<std::uint32_t>(n.kind), n.severity, -1, month, year,
                              {life.name, std::move(role), std::move(own)}, alert);
    }
}

// This works like post_citizen_notices, but each event carries the building's title and the map
// cell at its middle, where citizen notices pass -1 for the cell.
void post_building_notices(SimState& sim, const formats::ResourceIndex& resources, TextLookup& text, bool alert) {
    if (!has_town(sim)) return;
    trace_pass(sim, "post_building_notices");
    const std::uint64_t month = calendar_month(sim.calendar.time);
    const std::int32_t year = sim.calendar.year;
    // The rules' building notices: (kind, severity, entity) requests.
    std::vector<game::EventRequest> notices = std::exchange(sim.town->event_requests, {});
    for (const game::EventRequest& n : notices) {
        const game::Town& town = *sim.town;
        if (n.entity >= town.placed.size()) continue;
        const game::PlacedEntity& entity = town.placed[n.entity];
        HM_ASSERT(entity.template_index < town.templates.size(), "placed entity with a template beyond the list");
        // The title stays empty when the toolbar object is missing or cannot be parsed; the event
        // is posted all the same.
        std::string title;
        if (auto bytes = formats::pkg_read_by_key(resources, toolbar_key(town.templates[entity.template_index].key))) {
            if (auto desc = formats::parse_toolbar_description(*bytes)) title = text_of(text, desc->string_table, desc->title);
        }
        // Halves round toward minus infinity; the sum wraps like the stored cell word.
        const std::int32_t cx = core::wrapping_add(entity.x, entity.w >> 1);
        const std::int32_t cy = core::wrapping_add(entity.y, entity.h >> 1);
        const std::int32_t width = static_cast<std::int32_t>(town.town_map.width);
        // Cells are numbered row by row. On a map 100 wide, a building at x 10, y 20 of 4 by 3
        // cells has its middle at (12, 21), which is cell 21 * 100 + 12 = 2112.
        const std::int32_t cell = core::wrapping_add(core::wrapping_mul(cy, width), cx);
        game::push_town_event(sim.event_log, static_cast<std::uint32_t>(n.kind), n.severity, cell, month, year,
                              {std::move(title), {}, {}}, alert);
    }
}

}  // namespace hm::sim
