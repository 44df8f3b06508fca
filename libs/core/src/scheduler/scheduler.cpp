// Registration, visits and the restore merge of the component scheduler.
#include "hm/core/scheduler.hpp"

#include <algorithm>
#include <unordered_set>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"

namespace hm::core {

namespace {

// Accepts a real bucket or kBucketUnvisited, which has no list. kBucketNone is meant for filler
// slots and is not a value callers may pass.
bool valid_bucket(std::int64_t b) { return (b >= 0 && b < static_cast<std::int64_t>(kSchedulerBuckets)) || b == kBucketUnvisited; }

// True when the slot's id really sits at its recorded place in a bucket list.
// The lists never hold an id twice, so this is the membership test.
bool listed(const Scheduler& s, const SchedulerSlot& slot, std::uint64_t id) {
    // Unscheduling leaves the old bucket and position in the slot, so they may be stale: the place
    // can be past the end or hold another id by now. Only the comparison with the list settles it.
    if (slot.bucket < 0 || slot.bucket >= static_cast<std::int64_t>(kSchedulerBuckets)) return false;
    const auto& list = s.buckets[static_cast<std::size_t>(slot.bucket)];
    return slot.position < list.size() && list[slot.position] == id;
}

// Swap-removes the id at `position` of bucket `b` and fixes the moved id's slot.
void remove_from_bucket(Scheduler& s, std::size_t b, std::uint64_t position) {
    auto& list = s.buckets[b];
    HM_ASSERT(position < list.size(), "scheduler slot position beyond its bucket list");
    const std::uint64_t last = list.back();
    list[position] = last;
    list.pop_back();
    // When the removed id was itself the last one, nothing moved and no slot needs a new position.
    if (position < list.size()) {
        SchedulerSlot* moved = scheduler_slot(s, last);
        HM_ASSERT(moved != nullptr, "scheduler bucket lists an id without a slot");
        moved->position = position;
    }
}

// Appends the id and returns its position for the slot. Unvisited ids join no list, so their
// position is a plain 0.
std::uint64_t join_bucket(Scheduler& s, std::int64_t bucket, std::uint64_t id) {
    if (bucket == kBucketUnvisited) return 0;
    auto& list = s.buckets[static_cast<std::size_t>(bucket)];
    list.push_back(id);
    return list.size() - 1;
}

}  // namespace

// Ids below kExtraSlotBase index `slots`, those from it on index `extra_slots` after subtracting
// the base. An id past the end of its table gives nullptr.
const SchedulerSlot* scheduler_slot(const Scheduler& s, std::uint64_t id) {
    if (id < kExtraSlotBase) return id < s.slots.size() ? &s.slots[id] : nullptr;
    const std::uint64_t i = id - kExtraSlotBase;
    return i < s.extra_slots.size() ? &s.extra_slots[i] : nullptr;
}

SchedulerSlot* scheduler_slot(Scheduler& s, std::uint64_t id) {
    return const_cast<SchedulerSlot*>(scheduler_slot(static_cast<const Scheduler&>(s), id));
}

// Schedules under an id the caller chose, replacing what that slot held. The steps are ordered:
// fill the table up to id, take the id off its old list, then join the new one, so that no list
// holds it twice.
std::expected<std::uint64_t, std::string> schedule_components(Scheduler& s, std::uint64_t id, std::uint64_t value,
                                                              std::uint64_t bucket) {
    // The unsigned comparison comes first so that a huge value is refused before it is converted
    // to a signed one.
    if (bucket > static_cast<std::uint64_t>(kBucketUnvisited) || !valid_bucket(static_cast<std::int64_t>(bucket)))
        return std::unexpected(std::string(kInvalidBucket));
    HM_ASSERT(id < kExtraSlotBase, "placed-entity scheduler id in the extra slot range");
    const auto b = static_cast<std::int64_t>(bucket);
    while (s.slots.size() < id) s.slots.push_back(SchedulerSlot{value, kBucketNone, 0, s.clock, false});
    if (id < s.slots.size() && listed(s, s.slots[id], id))
        remove_from_bucket(s, static_cast<std::size_t>(s.slots[id].bucket), s.slots[id].position);
    const SchedulerSlot slot{value, b, join_bucket(s, b, id), s.clock, true};
    if (id < s.slots.size()) s.slots[id] = slot;
    else s.slots.push_back(slot);
    return id;
}

// The new id is the next index of `slots`, so the slot must be pushed before anything else looks
// the id up.
std::expected<std::uint64_t, std::string> scheduler_add(Scheduler& s, std::uint64_t owner, std::int64_t bucket) {
    if (!valid_bucket(bucket)) return std::unexpected(std::string(kInvalidBucket));
    const std::uint64_t id = s.slots.size();
    HM_ASSERT(id < kExtraSlotBase, "scheduler slot list reached the extra slot range");
    const std::uint64_t position = join_bucket(s, bucket, id);
    s.slots.push_back(SchedulerSlot{owner, bucket, position, s.clock, true});
    return id;
}

// The slot stays in its table, as ids are indices and removing it would shift the later ones. A
// second call finds it inactive and leaves the lists alone.
void unschedule_components(Scheduler& s, std::uint64_t id) {
    SchedulerSlot* slot = scheduler_slot(s, id);
    HM_ASSERT(slot != nullptr, "unscheduling an id outside the scheduler's tables");
    if (slot->active && slot->bucket >= 0 && slot->bucket < static_cast<std::int64_t>(kSchedulerBuckets))
        remove_from_bucket(s, static_cast<std::size_t>(slot->bucket), slot->position);
    slot->active = false;
}

std::vector<DueItem> run_bucket(Scheduler& s, std::size_t bucket) {
    std::vector<DueItem> out;
    run_bucket(s, bucket, out);
    return out;
}

// Visits at most kBucketLimits[bucket] ids, going round the list from the saved cursor. With 5
// ids, a limit of 3 and the cursor at 4 it visits places 4, 0 and 1 and leaves the cursor at 2.
void run_bucket(Scheduler& s, std::size_t bucket, std::vector<DueItem>& out) {
    HM_ASSERT(bucket < kSchedulerBuckets, "scheduler bucket above 4");
    out.clear();
    const auto& list = s.buckets[bucket];
    const std::uint64_t n = list.size();
    if (n == 0) return;
    // Capped at the list's length so that one call never visits a place twice.
    const std::uint64_t count = std::min(n, kBucketLimits[bucket]);
    // The list may have shrunk, or the cursor may come from a save; one beyond the end starts
    // again at 0.
    std::uint64_t p = s.cursors[bucket] < n ? s.cursors[bucket] : 0;
    out.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t id = list[p];
        SchedulerSlot* slot = scheduler_slot(s, id);
        HM_ASSERT(slot != nullptr, "scheduler bucket lists an id without a slot");
        // A saved last visit can be any 64-bit value; saturate instead of overflowing.
        const std::int64_t elapsed = saturating_sub(s.clock, slot->last_visit);
        // A slot already visited at this clock is not due, nor is an inactive one, which a
        // restored list may contain. The cursor moves past both all the same.
        if (elapsed > 0 && slot->active) {
            slot->last_visit = s.clock;
            out.push_back(DueItem{id, slot->value, elapsed});
            s.visited.push_back(VisitRecord{slot->value, elapsed});
        }
        p = p + 1 == n ? 0 : p + 1;
    }
    s.cursors[bucket] = p;
}

// Entry 0 of the result belongs to bucket `first`. Each run moves that bucket's cursor and visit
// times, so a second call at the same clock does not report the same items again.
std::vector<std::vector<DueItem>> collect_due_lists(Scheduler& s, std::size_t first, std::size_t end) {
    std::vector<std::vector<DueItem>> out;
    for (std::size_t b = first; b < end; ++b) out.push_back(run_bucket(s, b));
    return out;
}

std::vector<std::vector<DueItem>> copy_due_lists(std::span<const std::size_t> buckets,
                                                 std::span<const std::vector<DueItem>> due) {
    std::vector<std::vector<DueItem>> out;
    out.reserve(buckets.size());
    // An unknown bucket gives an empty list, so the result still has one entry for each requested
    // bucket, in the same order.
    for (std::size_t b : buckets) out.push_back(b < due.size() ? due[b] : std::vector<DueItem>{});
    return out;
}

// Keeps the order and any repeats of `ids`. An inactive slot still passes; only ids outside the
// tables and filler slots drop out.
std::vector<std::uint64_t> live_slot_ids(std::span<const std::uint64_t> ids, const Scheduler& s) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t id : ids) {
        if (id < kExtraSlotBase) {
            if (id < s.slots.size() && s.slots[id].bucket != kBucketNone) out.push_back(id);
        } else if (id - kExtraSlotBase < s.extra_slots.size()) {
            out.push_back(id);
        }
    }
    return out;
}

std::expected<std::uint64_t, std::string> schedule_extra_slot(Scheduler& s, std::uint64_t value,
                                                              std::int64_t bucket) {
    if (!valid_bucket(bucket)) return std::unexpected(std::string(kInvalidBucket));
    const std::uint64_t id = kExtraSlotBase + s.extra_slots.size();
    const std::uint64_t position = join_bucket(s, bucket, id);
    s.extra_slots.push_back(SchedulerSlot{value, bucket, position, s.clock, true});
    return id;
}

// Adds one slot in bucket 2 for each i in [start, end), with value base + i: base 100, start 2 and
// end 4 give the values 102 and 103. An empty range adds nothing.
std::vector<std::uint64_t> add_extra_slots(Scheduler& s, std::uint64_t base, std::uint64_t start, std::uint64_t end) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t i = start; i < end; ++i) {
        const std::uint64_t id = kExtraSlotBase + s.extra_slots.size();
        const std::uint64_t position = s.buckets[2].size();
        s.buckets[2].push_back(id);
        s.extra_slots.push_back(SchedulerSlot{base + i, 2, position, s.clock, true});
        out.push_back(id);
    }
    return out;
}

// Saved lists come first in their saved order, followed by the ids the save does not mention, in
// their present order. Values and active flags of the slots stay as they are.
void restore_scheduler(Scheduler& s, const std::array<std::vector<std::uint64_t>, kSchedulerBuckets>& saved_buckets,
                       const std::array<std::uint64_t, kSchedulerBuckets>& saved_cursors,
                       std::span<const SavedSlot> saved_slots) {
    // Lookups only: every order below comes from the lists.
    std::unordered_set<std::uint64_t> mentioned;
    for (const auto& list : saved_buckets) mentioned.insert(list.begin(), list.end());
    for (const SavedSlot& slot : saved_slots) mentioned.insert(slot.id);

    std::unordered_set<std::uint64_t> placed;
    std::array<std::vector<std::uint64_t>, kSchedulerBuckets> lists;
    for (std::size_t b = 0; b < kSchedulerBuckets; ++b) {
        // The first place an id turns up wins, so a repeat within a list or in a later bucket is
        // dropped.
        for (std::uint64_t id : live_slot_ids(saved_buckets[b], s))
            if (placed.insert(id).second) lists[b].push_back(id);
        // An id the save mentions is not kept at its present place, even if the save only has a
        // slot record for it.
        for (std::uint64_t id : s.buckets[b])
            if (!mentioned.contains(id) && placed.insert(id).second) lists[b].push_back(id);
    }
    // Positions are written only once the lists are complete, as membership tests need slot and
    // list to agree.
    for (std::size_t b = 0; b < kSchedulerBuckets; ++b) {
        for (std::uint64_t i = 0; i < lists[b].size(); ++i) {
            SchedulerSlot* slot = scheduler_slot(s, lists[b][i]);
            slot->bucket = static_cast<std::int64_t>(b);
            slot->position = i;
        }
    }
    s.buckets = std::move(lists);
    s.cursors = saved_cursors;
    for (const SavedSlot& saved : saved_slots) {
        if (live_slot_ids(std::span(&saved.id, 1), s).empty()) continue;
        SchedulerSlot* slot = scheduler_slot(s, saved.id);
        slot->last_visit = saved.last_visit;
        // The save knows this slot but lists it in no bucket, so it is marked unvisited rather
        // than pointing at a place it no longer has.
        if (!placed.contains(saved.id)) {
            slot->bucket = kBucketUnvisited;
            slot->position = 0;
        }
    }
}

}  // namespace hm::core
