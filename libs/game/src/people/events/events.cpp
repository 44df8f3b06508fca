// The notification log and the stock statistics with their warnings.
#include "hm/game/people/events/events.hpp"

#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/work/stock/stock.hpp"

namespace hm::game {

// Turns town events into log entries and watches the stock for shortages and full stores.
// push_town_event fills an entry whose color, icon and category are plain lookups on severity and
// kind. snapshot_town_statistics moves the current counts to previous, recounts the stock and
// refills two capacity records; end_step_events later compares both generations in that same
// StockTable and hands back warning kinds 17 to 24. It only returns the kinds, so logging them is
// left to its caller.
std::uint32_t event_color(std::int32_t severity) {
    switch (severity) {
        case 1: return 0xFFFFFF00u;
        case 2: return 0xFF8080FFu;
        case 3: return 0xFFFF6060u;
        case 4: return 0xFFEA7517u;
        default: return 0xFFFFFFFFu;
    }
}

// Kinds 8 to 10, 15, 16 and everything above 31 have no icon and give -1.
std::int32_t event_icon(std::uint32_t kind) {
    if (kind <= 7) return 0;
    switch (kind) {
        case 11: return 1;
        case 12: return 2;
        case 13: return 5;
        case 14: return 8;
        case 25: return 9;
        case 26:
        case 28: return 10;
        case 27:
        case 29: return 11;
        case 30: return 4;
        case 31: return 3;
        default: break;
    }
    if (kind >= 17 && kind <= 22) return 6;
    if (kind == 23 || kind == 24) return 7;
    return -1;
}

std::int32_t event_category(std::uint32_t kind) {
    if (kind == 26 || kind == 28) return 12;
    if (kind == 27 || kind == 29) return 13;
    return -1;
}

void push_town_event(EventLog& log, std::uint32_t kind, std::int32_t severity, std::int32_t cell, std::uint64_t month,
                     std::int32_t year, std::array<std::string, 3> texts, bool alert) {
    TownEvent e;
    e.texts = std::move(texts);
    e.text_index = -1;
    // The older narrow fields stay in step with the log's own.
    e.kind = static_cast<std::int32_t>(kind);
    e.severity = severity;
    // The clamp runs on the unsigned value before the narrowing cast, so a huge month becomes 11
    // instead of a negative number.
    e.month = static_cast<std::int32_t>(month > 11 ? 11 : month);
    e.year = year;
    e.color = event_color(severity);
    e.cell = cell;
    e.icon = event_icon(kind);
    e.category = event_category(kind);
    e.seen = false;
    log.entries.push_back(std::move(e));
    // The caller's alert request counts for these four kinds alone, and the flag is only ever
    // raised here, not lowered.
    if (alert && (kind == 11 || kind == 12 || kind == 30 || kind == 31)) log.alert = true;
}

void snapshot_town_statistics(StockTable& snapshot, const std::vector<Inventory>& inventories,
                              const std::vector<RawMaterial>& materials) {
    // This must come before the recount; otherwise both generations would be equal and
    // end_step_events could never see a fall.
    snapshot.previous = snapshot.count;
    snapshot.count = count_town_stock(materials, inventories);
    std::int32_t general = 0, general_capacity = 0, special = 0, special_capacity = 0;
    for (const Inventory& inv : inventories) {
        if (inv.items.empty()) continue;
        bool has_general = false, has_special = false;
        for (const InventoryItem& item : inv.items) {
            HM_ASSERT(item.material < materials.size(), "inventory material outside the material list");
            const RawMaterial& m = materials[item.material];
            const std::int32_t amount = core::wrapping_mul(item.count, m.unit_size);
            // One matching bit is enough to make a material special; an item is added to exactly
            // one of the two sums.
            if ((m.flags & kSpecialGoodsFlags) != 0) {
                special = core::wrapping_add(special, amount);
                has_special = true;
            } else {
                general = core::wrapping_add(general, amount);
                has_general = true;
            }
        }
        // Capacity is not split: an inventory of capacity 100 holding both sorts adds 100 to each
        // record, while an empty one adds nothing to either.
        if (has_special) special_capacity = core::wrapping_add(special_capacity, inv.capacity);
        if (has_general) general_capacity = core::wrapping_add(general_capacity, inv.capacity);
    }
    snapshot.capacity_records[0].used = general;
    snapshot.capacity_records[0].capacity = general_capacity;
    snapshot.capacity_records[1].used = special;
    snapshot.capacity_records[1].capacity = special_capacity;
}

namespace {

// Runs a timer down; true when it has run out (it then stays at 0).
bool events_run_down(Micros& timer, Micros elapsed) {
    timer = core::saturating_sub(timer, elapsed);
    if (timer > 0) return false;
    timer = 0;
    return true;
}

}  // namespace

std::vector<std::uint32_t> end_step_events(StockTable& snapshot, Micros elapsed) {
    std::vector<std::uint32_t> kinds;
    constexpr std::size_t kWarnedCategories = 6;
    constexpr std::size_t kJoinedCategory = 3;   // counted together with category 9
    constexpr std::size_t kJoinedWith = 9;
    for (std::size_t i = 0; i < kMaterialCategories; ++i) {
        // The timer runs down first, so cooldowns of categories past the warned ones still advance
        // although they never warn.
        if (!events_run_down(snapshot.cooldown[i], elapsed) || i >= kWarnedCategories) continue;
        std::int64_t now = snapshot.count[i], before = snapshot.previous[i], level = snapshot.limit[i];
        if (i == kJoinedCategory) {
            now += snapshot.count[kJoinedWith];
            before += snapshot.previous[kJoinedWith];
            level += snapshot.limit[kJoinedWith];
        }
        const std::int64_t threshold = level / 20;
        // Only a fall through the threshold warns. With a limit of 200 the threshold is 10: 12
        // before and 9 now warns, 9 before and 8 now does not. While the snapshot stays unchanged,
        // the same fall warns again once the cooldown is over.
        if (now < threshold && threshold <= before) {
            kinds.push_back(static_cast<std::uint32_t>(17 + i));
            snapshot.cooldown[i] = kStockWarningInterval;
        }
    }
    for (std::size_t c = 0; c < 2; ++c) {
        CapacityRecord& r = snapshot.capacity_records[c];
        if (!events_run_down(r.cooldown, elapsed)) continue;
        const std::int32_t twentieth = r.capacity / 20;
        // Unlike the stock test this looks at the level alone, so a full store warns again after
        // each cooldown. Capacity 1000 gives 50 * 19 = 950, and 951 used is the first amount to
        // warn. The product is taken in 64 bits.
        if (static_cast<std::int64_t>(twentieth) * 19 < r.used) {
            kinds.push_back(c == 0 ? 23u : 24u);
            r.cooldown = kStockWarningInterval;
        }
    }
    return kinds;
}

}  // namespace hm::game
