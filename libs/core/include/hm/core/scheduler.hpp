// The component scheduler: spreads the periodic work of a town's components
// over the steps. Each registered slot sits in one of five buckets; each step
// visits a bounded number of every bucket's members in round-robin order and
// hands each the time since its own last visit.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace hm::core {

inline constexpr std::size_t kSchedulerBuckets = 5;
// Registered but never visited.
inline constexpr std::int64_t kBucketUnvisited = 6;
// A filler or placeholder slot: no registration at all.
inline constexpr std::int64_t kBucketNone = -1;
// Ids from here name the extra slots (characters and the loader's own owners).
inline constexpr std::uint64_t kExtraSlotBase = 0x40000000u;
// Positions examined per step, buckets 0 to 4.
inline constexpr std::array<std::uint64_t, kSchedulerBuckets> kBucketLimits{50, 15, 8, 5, 2};

// The one error text of registration: a bucket outside 0..4 and 6 comes from
// a template or a save, so it is refused rather than trusted.
inline constexpr const char* kInvalidBucket = "invalid component-description bucket";

struct SchedulerSlot {
    std::uint64_t value = 0;           // what a visit hands out (the owner)
    std::int64_t bucket = kBucketNone;  // 0..4, 6, or -1 (no slot)
    std::uint64_t position = 0;         // index of the id in its bucket list; 0 outside a list
    std::int64_t last_visit = 0;        // clock at registration or last visit
    bool active = false;
    bool operator==(const SchedulerSlot&) const = default;
};

// One member that a bucket visit found due.
struct DueItem {
    std::uint64_t id = 0;
    std::uint64_t value = 0;
    std::int64_t elapsed = 0;  // microseconds since its previous visit
    bool operator==(const DueItem&) const = default;
};

// (value, elapsed) of every member served since the list was last emptied.
struct VisitRecord {
    std::uint64_t value = 0;
    std::int64_t elapsed = 0;
    bool operator==(const VisitRecord&) const = default;
};

// Also called the component scheduler; buckets are also called classes (the
// saved scheduler block's `class_lists`).
struct Scheduler {
    std::vector<SchedulerSlot> slots;        // ids below kExtraSlotBase
    std::vector<SchedulerSlot> extra_slots;  // id - kExtraSlotBase
    std::array<std::vector<std::uint64_t>, kSchedulerBuckets> buckets;
    std::vector<VisitRecord> visited;
    std::int64_t clock = 0;  // microseconds of simulated time
    std::array<std::uint64_t, kSchedulerBuckets> cursors{};
    bool operator==(const Scheduler&) const = default;
};

// The slot an id names, or null when the id lies outside its table.
const SchedulerSlot* scheduler_slot(const Scheduler& s, std::uint64_t id);
SchedulerSlot* scheduler_slot(Scheduler& s, std::uint64_t id);

// Registers slot `id` (a placed-entity index, below kExtraSlotBase) with the
// given value and bucket and gives back id. Filler slots below id are added
// as needed. Registering an id that already sits in a bucket list first takes
// it out of that list, so no id is ever listed twice. An invalid bucket
// leaves the scheduler unchanged; an id in the extra range is a broken
// invariant (placed-entity indices never get there).
std::expected<std::uint64_t, std::string> schedule_components(Scheduler& s, std::uint64_t id, std::uint64_t value,
                                                              std::uint64_t bucket);

// Appends a new slot with the given owner and gives back its id (the old
// length of the slot list). The town loader's registration.
std::expected<std::uint64_t, std::string> scheduler_add(Scheduler& s, std::uint64_t owner, std::int64_t bucket);

// Takes an active slot out of its bucket list (the list's last member moves
// into its place) and marks it inactive; the slot itself stays. An id outside
// both tables is a broken invariant.
void unschedule_components(Scheduler& s, std::uint64_t id);

// One step's visit of bucket 0..4 (elsewhere called the scheduler's batch or
// tick): at most the bucket's limit of positions are
// examined from the cursor on; every active member whose last visit is older
// than the clock is stamped and returned (and noted in `visited`).
std::vector<DueItem> run_bucket(Scheduler& s, std::size_t bucket);
// The same into `out`, which is cleared first (a caller keeps its room).
void run_bucket(Scheduler& s, std::size_t bucket, std::vector<DueItem>& out);

// run_bucket for each bucket of [first, end), in bucket order.
std::vector<std::vector<DueItem>> collect_due_lists(Scheduler& s, std::size_t first, std::size_t end);

// For each listed bucket number, a copy of that due list (empty beyond the lists).
std::vector<std::vector<DueItem>> copy_due_lists(std::span<const std::size_t> buckets,
                                                 std::span<const std::vector<DueItem>> due);

// Ids of the bucket lists, in bucket and list order, that are placed-entity
// ids below placed_count for which is_dead(id) holds. Never character ids.
template <class IsDead>
std::vector<std::uint64_t> collect_dead_bucket_ids(const Scheduler& s, std::uint64_t placed_count, IsDead&& is_dead) {
    std::vector<std::uint64_t> out;
    for (const auto& list : s.buckets)
        for (std::uint64_t id : list)
            if (id < kExtraSlotBase && id < placed_count && is_dead(id)) out.push_back(id);
    return out;
}

// The ids that name a live slot: an entity slot within the table that is not
// a placeholder, or an extra slot within its table. Order kept.
std::vector<std::uint64_t> live_slot_ids(std::span<const std::uint64_t> ids, const Scheduler& s);

// Appends one extra slot (a character's) with the given value in the bucket
// (0..4 or 6) and gives back its id, kExtraSlotBase + its position. Extra
// slots are never reused. An invalid bucket leaves the scheduler unchanged.
std::expected<std::uint64_t, std::string> schedule_extra_slot(Scheduler& s, std::uint64_t value,
                                                              std::int64_t bucket);

// Appends one extra slot per offset of [start, end), owner base + offset, in
// bucket 2, and gives back the new ids in order.
std::vector<std::uint64_t> add_extra_slots(Scheduler& s, std::uint64_t base, std::uint64_t start, std::uint64_t end);

// What a save remembers of one slot.
struct SavedSlot {
    std::uint64_t id = 0;
    std::int64_t bucket = kBucketUnvisited;
    std::int64_t last_visit = 0;
    bool operator==(const SavedSlot&) const = default;
};

// Merges a saved schedule into the one that loading built: each bucket becomes
// the saved order's live ids, then the current members that the save does not
// mention, in their current order. Cursors are taken as saved; each saved
// slot gets its saved last visit, and one that ends in no list is unvisited
// (bucket 6). An id is listed at most once: a repeat in the saved lists (a
// damaged save) keeps its first place only.
void restore_scheduler(Scheduler& s, const std::array<std::vector<std::uint64_t>, kSchedulerBuckets>& saved_buckets,
                       const std::array<std::uint64_t, kSchedulerBuckets>& saved_cursors,
                       std::span<const SavedSlot> saved_slots);

}  // namespace hm::core
