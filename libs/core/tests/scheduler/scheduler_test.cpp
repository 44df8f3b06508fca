/*
 * Checks a scheduler that spreads slots over five visited buckets and hands out the members that
 * are due. Slots live in two tables, entities by plain id and extra slots by ids from
 * kExtraSlotBase up, and each slot records its bucket and its position there, which must always
 * match the bucket lists. Registering fills these, a run visits a bucket from its cursor and
 * updates the last visit times, and a restore merges saved lists into what loading built. Bucket 6
 * is accepted too but has no list. Hand-worked tables cover the rules, and random operations are
 * compared with plain models that search instead of keeping positions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "hm/core/scheduler.hpp"

namespace hm::core {
namespace {

using Ids = std::vector<std::uint64_t>;
// An id of X + n means entry n of the extra table; lower ids index the entity slots directly.
constexpr std::uint64_t X = kExtraSlotBase;

// Every listed id's slot names that place, and no id is listed twice.
void expect_consistent(const Scheduler& s) {
    // Lists and slots hold the same facts twice, and removal relies on the stored position, so a
    // mismatch here would later take the wrong member out. The function returns void because the
    // ASSERT macros need that.
    std::set<std::uint64_t> seen;
    for (std::size_t b = 0; b < kSchedulerBuckets; ++b) {
        for (std::uint64_t i = 0; i < s.buckets[b].size(); ++i) {
            const std::uint64_t id = s.buckets[b][i];
            ASSERT_TRUE(seen.insert(id).second) << "id " << id << " listed twice";
            const SchedulerSlot* slot = scheduler_slot(s, id);
            ASSERT_NE(slot, nullptr) << id;
            EXPECT_EQ(slot->bucket, static_cast<std::int64_t>(b)) << id;
            EXPECT_EQ(slot->position, i) << id;
        }
    }
}

Ids ids_of(const std::vector<DueItem>& due) {
    Ids out;
    for (const DueItem& d : due) out.push_back(d.id);
    return out;
}

// Ids and values are both 0 to members - 1 and the last visit is at clock 0. EXPECT is used
// because ASSERT cannot return from a function with a result.
Scheduler with_bucket(std::uint64_t members, std::uint64_t bucket) {
    Scheduler s;
    for (std::uint64_t id = 0; id < members; ++id) EXPECT_TRUE(schedule_components(s, id, id, bucket));
    return s;
}

TEST(Scheduler, RegistrationTable) {
    struct Case {
        const char* name;
        std::uint64_t id;
        std::uint64_t bucket;
        bool ok;
        std::size_t slots;
        Ids list;  // of the bucket, when 0..4
    };
    const Case cases[] = {
        {"id 3 in bucket 1", 3, 1, true, 4, {3}},
        {"id 10 in bucket 0", 10, 0, true, 11, {10}},
        {"bucket 6", 2, 6, true, 3, {}},
        {"bucket 5", 2, 5, false, 0, {}},
        {"bucket 7", 2, 7, false, 0, {}},
        {"bucket all ones", 2, ~0ull, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler s;
        // A clock other than 0 shows that new slots, fillers included, start with the current time
        // as their last visit.
        s.clock = 77;
        auto r = schedule_components(s, c.id, 900 + c.id, c.bucket);
        ASSERT_EQ(r.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(r.error(), "invalid component-description bucket");
            // A refused bucket must leave no trace: no slot, no filler and no changed list.
            Scheduler empty;
            empty.clock = 77;
            EXPECT_EQ(s, empty);
            continue;
        }
        EXPECT_EQ(*r, c.id);
        ASSERT_EQ(s.slots.size(), c.slots);
        // Ids below the new one that had no slot become inactive fillers. They carry the value of
        // the registration that created them and belong to no bucket.
        for (std::uint64_t i = 0; i < c.id; ++i) {
            EXPECT_EQ(s.slots[i], (SchedulerSlot{900 + c.id, kBucketNone, 0, 77, false})) << i;
        }
        EXPECT_EQ(s.slots[c.id], (SchedulerSlot{900 + c.id, static_cast<std::int64_t>(c.bucket), 0, 77, true}));
        for (std::size_t b = 0; b < kSchedulerBuckets; ++b) EXPECT_EQ(s.buckets[b], b == c.bucket ? c.list : Ids{});
        expect_consistent(s);
    }
}

TEST(Scheduler, RegisteringAgainReplacesWithoutADuplicate) {
    struct Case {
        const char* name;
        std::uint64_t first, second;
        Ids b0, b1;
    };
    // Slot 1 goes to `first`, then 2 to bucket 0 and 3 to bucket 1.
    const Case cases[] = {
        {"same bucket", 1, 1, {2}, {3, 1}},
        {"other bucket", 1, 0, {2, 1}, {3}},
        {"to bucket 6", 1, 6, {2}, {3}},
        {"from bucket 6", 6, 1, {2}, {3, 1}},
    };
    // In the first case bucket 1 is 1 3. Registering 1 again takes it out, 3 moves into the gap,
    // and 1 is appended, which gives 3 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler s;
        ASSERT_TRUE(schedule_components(s, 1, 10, c.first));
        ASSERT_TRUE(schedule_components(s, 2, 20, 0));
        ASSERT_TRUE(schedule_components(s, 3, 30, 1));
        s.clock = 5;
        ASSERT_TRUE(schedule_components(s, 1, 11, c.second));
        EXPECT_EQ(s.slots.size(), 4u);
        EXPECT_EQ(s.slots[1].value, 11u);
        EXPECT_EQ(s.slots[1].last_visit, 5);
        EXPECT_TRUE(s.slots[1].active);
        EXPECT_EQ(s.buckets[0], c.b0);
        EXPECT_EQ(s.buckets[1], c.b1);
        expect_consistent(s);
    }
}

TEST(Scheduler, AddAppendsSlots) {
    Scheduler s;
    s.clock = 9;
    // The new id is the table size before the call, so the ids run 0, 1, 2; the refused calls
    // below must use up none.
    EXPECT_EQ(scheduler_add(s, 40, 2), 0u);
    EXPECT_EQ(scheduler_add(s, 41, 6), 1u);
    EXPECT_EQ(scheduler_add(s, 42, 2), 2u);
    EXPECT_EQ(scheduler_add(s, 43, 5).error(), "invalid component-description bucket");
    EXPECT_EQ(scheduler_add(s, 43, -1).error(), "invalid component-description bucket");
    EXPECT_EQ(s.buckets[2], (Ids{0, 2}));
    EXPECT_EQ(s.slots[1], (SchedulerSlot{41, 6, 0, 9, true}));
    EXPECT_EQ(s.slots.size(), 3u);
    expect_consistent(s);
}

TEST(Scheduler, UnscheduleTable) {
    struct Case {
        const char* name;
        std::uint64_t id;
        Ids list;
    };
    // Bucket 0 holds 0 1 2 3; slot 4 is bucket 6.
    const Case cases[] = {
        {"last member only shrinks", 3, {0, 1, 2}},
        {"first member takes the last", 0, {3, 1, 2}},
        {"middle member", 1, {0, 3, 2}},
        {"bucket 6 only clears active", 4, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler s = with_bucket(4, 0);
        ASSERT_TRUE(schedule_components(s, 4, 4, 6));
        unschedule_components(s, c.id);
        EXPECT_EQ(s.buckets[0], c.list);
        EXPECT_FALSE(s.slots[c.id].active);
        EXPECT_EQ(s.slots.size(), 5u);
        expect_consistent(s);
        // Unscheduling again changes nothing.
        const Scheduler before = s;
        // The place the id once had may now belong to another member, so a second removal must not
        // touch the list.
        unschedule_components(s, c.id);
        EXPECT_EQ(s, before);
    }
}

TEST(Scheduler, SmallBucketVisitsEveryMemberOncePerStep) {
    Scheduler s = with_bucket(3, 3);  // limit 5
    s.clock = 100;
    // The limit is above the member count, so the visit stops after one round and the cursor comes
    // back to 0.
    EXPECT_EQ(ids_of(run_bucket(s, 3)), (Ids{0, 1, 2}));
    EXPECT_EQ(s.cursors[3], 0u);
    s.clock = 150;
    auto due = run_bucket(s, 3);
    ASSERT_EQ(due.size(), 3u);
    // A due item holds id, value and the time since the last visit, here 150 - 100 = 50.
    EXPECT_EQ(due[0], (DueItem{0, 0, 50}));
    // The visit records add up over both runs, three from each.
    EXPECT_EQ(s.visited.size(), 6u);
    EXPECT_EQ(s.visited.back(), (VisitRecord{2, 50}));
}

TEST(Scheduler, LargeBucketServesInRoundRobin) {
    Scheduler s = with_bucket(20, 1);  // limit 15
    s.clock = 10;
    EXPECT_EQ(ids_of(run_bucket(s, 1)), (Ids{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    s.clock = 20;
    // The first run stopped at position 15, so this one takes 15 to 19 and wraps to 0 to 9, again
    // 15 in total.
    EXPECT_EQ(ids_of(run_bucket(s, 1)), (Ids{15, 16, 17, 18, 19, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    s.clock = 30;
    auto third = run_bucket(s, 1);
    ASSERT_FALSE(third.empty());
    // The cursor is now at 10. Id 10 was last visited at clock 10, so at clock 30 it gets 20.
    EXPECT_EQ(third[0], (DueItem{10, 10, 20}));  // two steps' time
}

TEST(Scheduler, VisitSkipsWhatIsNotDue) {
    Scheduler s = with_bucket(3, 0);
    EXPECT_TRUE(run_bucket(s, 0).empty());  // registered at this clock
    s.clock = 1;
    s.slots[1].active = false;              // in the list but inactive
    EXPECT_EQ(ids_of(run_bucket(s, 0)), (Ids{0, 2}));
    EXPECT_TRUE(run_bucket(s, 4).empty());  // empty bucket
    Scheduler filler;
    ASSERT_TRUE(schedule_components(filler, 10, 10, 0));
    filler.clock = 5;
    // Ids 0 to 9 are fillers without a bucket, so they never come up in a visit.
    EXPECT_EQ(ids_of(run_bucket(filler, 0)), (Ids{10}));
    // A last visit far in the future (a damaged save) is simply not due.
    s.slots[0].last_visit = INT64_MAX;
    // INT64_MIN - INT64_MAX does not fit in 64 bits and would wrap to 1, which looks like time
    // gone by, so the result has to be no visit even then.
    s.clock = INT64_MIN;
    s.slots[2].last_visit = INT64_MAX;
    EXPECT_TRUE(run_bucket(s, 0).empty());
}

TEST(Scheduler, CollectAndCopyDueLists) {
    Scheduler s;
    ASSERT_TRUE(schedule_components(s, 0, 7, 0));
    ASSERT_TRUE(schedule_components(s, 1, 8, 4));
    s.clock = 3;
    // Entry b of the result belongs to bucket b, and buckets without due members keep an empty
    // list so that the numbers still match.
    auto due = collect_due_lists(s, 0, 5);
    ASSERT_EQ(due.size(), 5u);
    EXPECT_EQ(due[0], (std::vector<DueItem>{{0, 7, 3}}));
    EXPECT_EQ(due[4], (std::vector<DueItem>{{1, 8, 3}}));
    // The copies follow the order asked for, and 9, which has no list, gives an empty one.
    const std::size_t wanted[] = {4, 9, 0};
    auto copies = copy_due_lists(wanted, due);
    EXPECT_EQ(copies, (std::vector<std::vector<DueItem>>{due[4], {}, due[0]}));
}

TEST(Scheduler, DeadBucketIds) {
    Scheduler s = with_bucket(4, 2);
    add_extra_slots(s, 0, 0, 1);
    const std::vector<bool> alive{true, false, true, false};
    // The predicate indexes a vector of four entries, so it must not be called with the extra id
    // X, which is also in bucket 2.
    auto dead = collect_dead_bucket_ids(s, 3, [&](std::uint64_t id) { return !alive[id]; });
    EXPECT_EQ(dead, (Ids{1}));  // 3 lies beyond the placed count, the extra slot is a character
}

TEST(Scheduler, LiveSlotIdsAndExtraSlots) {
    Scheduler s;
    ASSERT_TRUE(schedule_components(s, 2, 2, 6));  // 0 and 1 are fillers
    s.clock = 4;
    EXPECT_TRUE(add_extra_slots(s, 100, 3, 3).empty());
    // The arguments are a base value and a half-open range: 0 to 2 makes values 100 and 101. The
    // slot ids go on from the end of the extra table, so the later range 5 to 7 gets X + 2 and X +
    // 3 with values 105 and 106.
    EXPECT_EQ(add_extra_slots(s, 100, 0, 2), (Ids{X, X + 1}));
    EXPECT_EQ(add_extra_slots(s, 100, 5, 7), (Ids{X + 2, X + 3}));
    EXPECT_EQ(s.buckets[2], (Ids{X, X + 1, X + 2, X + 3}));
    EXPECT_EQ(s.extra_slots[3], (SchedulerSlot{106, 2, 3, 4, true}));
    // Of these, 0 and 1 are fillers, 3 and X + 4 lie past the ends of their tables, and 2 counts
    // as live although bucket 6 has no list.
    const Ids probe{0, 2, 3, X + 3, X + 4, 1};
    EXPECT_EQ(live_slot_ids(probe, s), (Ids{2, X + 3}));
    expect_consistent(s);
    unschedule_components(s, X);
    EXPECT_EQ(s.buckets[2], (Ids{X + 3, X + 1, X + 2}));
    expect_consistent(s);
}

// A character's slot goes into the extra table, whatever the entity slots
// hold, and leaves its bucket like any other.
TEST(Scheduler, ExtraSlotOfACharacter) {
    Scheduler s;
    ASSERT_TRUE(schedule_components(s, 1, 1, 1));
    s.clock = 9;
    // The returned id names the new slot, while X + 7 is just the value stored in it.
    EXPECT_EQ(schedule_extra_slot(s, X + 7, 1).value(), X);
    EXPECT_EQ(schedule_extra_slot(s, X + 8, 6).value(), X + 1);
    EXPECT_EQ(schedule_extra_slot(s, X + 9, 5).error(), kInvalidBucket);
    EXPECT_EQ(s.slots.size(), 2u);
    EXPECT_EQ(s.extra_slots.size(), 2u);
    EXPECT_EQ(s.buckets[1], (Ids{1, X}));
    EXPECT_EQ(s.extra_slots[0], (SchedulerSlot{X + 7, 1, 1, 9, true}));
    // Without a list there is no place to name, so a bucket 6 slot keeps position 0.
    EXPECT_EQ(s.extra_slots[1], (SchedulerSlot{X + 8, 6, 0, 9, true}));
    expect_consistent(s);
    unschedule_components(s, X);
    EXPECT_EQ(s.buckets[1], (Ids{1}));
    expect_consistent(s);
}

struct RestoreCase {
    const char* name;
    std::array<Ids, 5> saved;
    std::vector<SavedSlot> slots;
    std::array<Ids, 5> want;
};

// Loading built: bucket 0 = 0 1 2, bucket 1 = 3 4, slot 5 a filler
// (placeholder), slot 6 in bucket 6, extra slot X in bucket 2.
Scheduler loaded() {
    Scheduler s;
    for (std::uint64_t id : {0, 1, 2}) EXPECT_TRUE(schedule_components(s, id, id, 0));
    for (std::uint64_t id : {3, 4}) EXPECT_TRUE(schedule_components(s, id, id, 1));
    EXPECT_TRUE(schedule_components(s, 6, 6, 6));
    add_extra_slots(s, 50, 0, 1);
    return s;
}

TEST(Scheduler, RestoreMergeTable) {
    // Merging goes by these rules: valid saved ids come first in saved order, then the members the
    // save does not mention, in their present order. In the case of invalid ids, 9 and X + 7 are
    // past the tables and 5 is a filler, so just 1 is left in front of 0 2.
    const RestoreCase cases[] = {
        {"save mentions nothing", {}, {}, {Ids{0, 1, 2}, Ids{3, 4}, Ids{X}, Ids{}, Ids{}}},
        {"saved order first, then the rest",
         {Ids{2, 0}, Ids{}, Ids{}, Ids{}, Ids{}},
         {},
         {Ids{2, 0, 1}, Ids{3, 4}, Ids{X}, Ids{}, Ids{}}},
        {"a mentioned id moves bucket",
         {Ids{}, Ids{}, Ids{}, Ids{1}, Ids{}},
         {},
         {Ids{0, 2}, Ids{3, 4}, Ids{X}, Ids{1}, Ids{}}},
        {"invalid saved ids are dropped",
         {Ids{9, 5, 1, X + 7}, Ids{}, Ids{}, Ids{}, Ids{}},
         {},
         {Ids{1, 0, 2}, Ids{3, 4}, Ids{X}, Ids{}, Ids{}}},
        {"a bucket-6 slot can be listed",
         {Ids{}, Ids{6}, Ids{}, Ids{}, Ids{}},
         {},
         {Ids{0, 1, 2}, Ids{6, 3, 4}, Ids{X}, Ids{}, Ids{}}},
        {"only a slot triple takes it out of its bucket",
         {},
         {{3, 1, 40}},
         {Ids{0, 1, 2}, Ids{4}, Ids{X}, Ids{}, Ids{}}},
        {"a repeated id keeps its first place",
         {Ids{1, 1}, Ids{1, 3}, Ids{}, Ids{}, Ids{}},
         {},
         {Ids{1, 0, 2}, Ids{3, 4}, Ids{X}, Ids{}, Ids{}}},
        {"extra slots restore too",
         {Ids{X}, Ids{}, Ids{}, Ids{}, Ids{}},
         {{X, 0, 12}},
         {Ids{X, 0, 1, 2}, Ids{3, 4}, Ids{}, Ids{}, Ids{}}},
    };
    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scheduler s = loaded();
        // A cursor is stored as saved, even 7 for a shorter bucket; a visit deals with it when it
        // starts.
        const std::array<std::uint64_t, 5> cursors{7, 1, 0, 0, 3};
        restore_scheduler(s, c.saved, cursors, c.slots);
        for (std::size_t b = 0; b < 5; ++b) EXPECT_EQ(s.buckets[b], c.want[b]) << "bucket " << b;
        EXPECT_EQ(s.cursors, cursors);
        expect_consistent(s);
        for (const SavedSlot& saved : c.slots) EXPECT_EQ(scheduler_slot(s, saved.id)->last_visit, saved.last_visit);
    }
}

TEST(Scheduler, RestoredSlotOutsideEveryListIsUnvisited) {
    Scheduler s = loaded();
    // The first triple names a real slot that no saved list holds, the second a filler, and the
    // third an id past the table, which must not make the table grow. The bucket number inside a
    // triple puts the slot into no list.
    const std::vector<SavedSlot> slots{{3, 1, 40}, {5, 0, 1}, {99, 0, 1}};
    restore_scheduler(s, {}, {}, slots);
    EXPECT_EQ(s.slots[3].bucket, kBucketUnvisited);
    EXPECT_EQ(s.slots[3].last_visit, 40);
    EXPECT_EQ(s.slots[5].bucket, kBucketNone);  // a placeholder stays one
    EXPECT_EQ(s.slots.size(), 7u);
    // The clock is far past the other last visits, so the active members come due and a leftover
    // entry for slot 3 would show.
    s.clock = 1000;
    for (std::size_t b = 0; b < 5; ++b)
        for (const DueItem& d : run_bucket(s, b)) EXPECT_NE(d.id, 3u);
}

TEST(Scheduler, CursorBeyondTheBucketStartsAtZero) {
    Scheduler s = loaded();
    restore_scheduler(s, {}, {7, 0, 0, 0, 0}, {});
    s.clock = 1;
    EXPECT_EQ(ids_of(run_bucket(s, 0)), (Ids{0, 1, 2}));
}

// A plain model: bucket membership by search, no positions kept.
struct Model {
    struct Slot {
        std::uint64_t value = 0;
        std::int64_t bucket = kBucketNone;
        std::int64_t last = 0;
        bool active = false;
    };
    std::vector<Slot> slots;
    std::array<Ids, 5> lists;
    std::array<std::uint64_t, 5> cursors{};
    std::int64_t clock = 0;

    // Fills the gap with the last member, as the scheduler does, because the lists are compared in
    // exact order. When the id is itself the last, the copy changes nothing and the pop removes
    // it.
    void drop(std::uint64_t id) {
        for (auto& l : lists) {
            auto it = std::find(l.begin(), l.end(), id);
            if (it != l.end()) {
                *it = l.back();
                l.pop_back();
            }
        }
    }
    void schedule(std::uint64_t id, std::uint64_t value, std::int64_t bucket) {
        // Fillers take the value and clock of the call that made them.
        if (slots.size() <= id) slots.resize(id + 1, Slot{value, kBucketNone, clock, false});
        // Dropping comes before the append, so an id registered again in the same bucket moves to
        // its end.
        drop(id);
        slots[id] = Slot{value, bucket, clock, true};
        if (bucket < 5) lists[static_cast<std::size_t>(bucket)].push_back(id);
    }
    void unschedule(std::uint64_t id) {
        // An inactive slot has already left its list, so there is nothing to drop.
        if (slots[id].active) drop(id);
        slots[id].active = false;
    }
    std::vector<DueItem> visit(std::size_t b) {
        std::vector<DueItem> out;
        const Ids& l = lists[b];
        if (l.empty()) return out;
        // Removals can shorten a list below its cursor; the visit then starts at 0.
        std::uint64_t p = cursors[b] < l.size() ? cursors[b] : 0;
        // The smaller of size and limit keeps a short bucket from being gone round twice in one
        // visit.
        for (std::uint64_t k = 0; k < std::min<std::uint64_t>(l.size(), kBucketLimits[b]); ++k) {
            Slot& s = slots[l[p]];
            if (clock - s.last > 0 && s.active) {
                out.push_back({l[p], s.value, clock - s.last});
                s.last = clock;
            }
            // The position moves on past members that are not due as well, and they still count
            // towards the limit.
            p = (p + 1) % l.size();
        }
        cursors[b] = p;
        return out;
    }
};

// Random operation sequences from std::mt19937, against the plain model.
TEST(Scheduler, AgreesWithAPlainModel) {
    for (std::uint32_t seed : {1u, 2u, 3u, 5489u}) {
        std::mt19937 rng(seed);
        Scheduler s;
        Model m;
        for (int step = 0; step < 3000; ++step) {
            // Half of the steps register, a fifth remove and the rest move the clock and visit. 60
            // ids over 3000 steps make repeated registration and removal common.
            const std::uint32_t op = rng() % 10;
            if (op < 5) {
                const std::uint64_t id = rng() % 60;
                const std::int64_t bucket = static_cast<std::int64_t>(rng() % 6);
                // Bucket 5 is invalid, so that draw stands for bucket 6 and each registration is
                // accepted.
                const std::int64_t b = bucket == 5 ? 6 : bucket;
                ASSERT_TRUE(schedule_components(s, id, id + 1000, static_cast<std::uint64_t>(b)));
                m.schedule(id, id + 1000, b);
            } else if (op < 7) {
                if (s.slots.empty()) continue;
                const std::uint64_t id = rng() % s.slots.size();
                unschedule_components(s, id);
                m.unschedule(id);
            } else {
                // An advance of 0 is possible, and then members visited at this clock must not be
                // due again.
                const std::int64_t dt = rng() % 3;
                s.clock += dt;
                m.clock += dt;
                for (std::size_t b = 0; b < 5; ++b) ASSERT_EQ(run_bucket(s, b), m.visit(b)) << seed << " " << step;
            }
            for (std::size_t b = 0; b < 5; ++b) {
                Ids a = s.buckets[b], c = m.lists[b];
                ASSERT_EQ(a, c) << "seed " << seed << " step " << step << " bucket " << b;
            }
        }
        expect_consistent(s);
    }
}

// The restore merge written plainly: lists searched instead of sets, the
// "listed once" rule by search over what is already placed.
void model_restore(Scheduler& s, const std::array<Ids, 5>& saved, const std::array<std::uint64_t, 5>& cursors,
                   const std::vector<SavedSlot>& slots) {
    // An entity id must have a slot that is no filler; an extra id just has to lie inside its
    // table.
    auto valid = [&](std::uint64_t id) {
        if (id < X) return id < s.slots.size() && s.slots[id].bucket != kBucketNone;
        return id - X < s.extra_slots.size();
    };
    // Ids from lists and from triples count as mentioned, so a bucket does not keep a member that
    // the save puts elsewhere or leaves out of the lists. This has to be complete before the
    // merge, since a later bucket may claim an id from an earlier one.
    Ids mentioned;
    for (const Ids& l : saved) mentioned.insert(mentioned.end(), l.begin(), l.end());
    for (const SavedSlot& slot : slots) mentioned.push_back(slot.id);
    auto contains = [](const Ids& l, std::uint64_t id) { return std::find(l.begin(), l.end(), id) != l.end(); };
    std::array<Ids, 5> lists;
    Ids placed;
    for (std::size_t b = 0; b < 5; ++b) {
        for (std::uint64_t id : saved[b])
            if (valid(id) && !contains(placed, id)) lists[b].push_back(id), placed.push_back(id);
        for (std::uint64_t id : s.buckets[b])
            if (!contains(mentioned, id) && !contains(placed, id)) lists[b].push_back(id), placed.push_back(id);
    }
    // Slots are renumbered from the merged lists, including members that stayed in their bucket
    // but moved to another place.
    for (std::size_t b = 0; b < 5; ++b)
        for (std::uint64_t i = 0; i < lists[b].size(); ++i) {
            scheduler_slot(s, lists[b][i])->bucket = static_cast<std::int64_t>(b);
            scheduler_slot(s, lists[b][i])->position = i;
        }
    s.buckets = lists;
    s.cursors = cursors;
    for (const SavedSlot& slot : slots) {
        if (!valid(slot.id)) continue;
        scheduler_slot(s, slot.id)->last_visit = slot.last_visit;
        // A valid slot with a triple but no place in a list is marked as unvisited, with its
        // position cleared so that the stale one does not remain.
        if (!contains(placed, slot.id)) {
            scheduler_slot(s, slot.id)->bucket = kBucketUnvisited;
            scheduler_slot(s, slot.id)->position = 0;
        }
    }
}

// Random loaded schedules and random saved schedules (with unknown, repeated
// and placeholder ids), every draw from std::mt19937, against the plain merge.
TEST(Scheduler, RestoreAgreesWithAPlainMerge) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 300; ++round) {
        Scheduler s;
        const std::uint32_t ops = rng() % 40;
        for (std::uint32_t k = 0; k < ops; ++k) {
            const std::uint32_t op = rng() % 4;
            if (op < 2) {
                const std::uint64_t b = rng() % 6;
                ASSERT_TRUE(schedule_components(s, rng() % 30, k, b == 5 ? 6 : b));
            } else if (op == 2) {
                add_extra_slots(s, 1000, 0, rng() % 3);
            } else if (!s.slots.empty()) {
                unschedule_components(s, rng() % s.slots.size());
            }
        }
        s.clock = rng() % 100;
        auto any_id = [&]() -> std::uint64_t {
            // The tables hold at most 30 entity slots, so ids up to 34 include some without a
            // slot, and a quarter of the ids aim at the extra table.
            return rng() % 4 == 0 ? X + rng() % 6 : rng() % 35;  // some beyond either table
        };
        std::array<Ids, 5> saved;
        for (Ids& l : saved)
            for (std::uint32_t n = rng() % 6; n > 0; --n) l.push_back(any_id());
        std::vector<SavedSlot> slots;
        for (std::uint32_t n = rng() % 8; n > 0; --n) {
            const std::uint64_t b = rng() % 6;
            slots.push_back(SavedSlot{any_id(), static_cast<std::int64_t>(b == 5 ? 6 : b),
                                      static_cast<std::int64_t>(rng() % 1000)});
        }
        const std::array<std::uint64_t, 5> cursors{rng() % 8, rng() % 8, rng() % 8, rng() % 8, rng() % 8};
        // The copy is taken before either merge, so both start from the same state.
        Scheduler want = s;
        model_restore(want, saved, cursors, slots);
        restore_scheduler(s, saved, cursors, slots);
        // The whole records are compared: slots, lists, cursors and the rest, not just the list
        // order.
        ASSERT_EQ(s, want) << "round " << round;
        expect_consistent(s);
        s.clock += 50;
        for (std::size_t b = 0; b < 5; ++b) run_bucket(s, b);  // visits stay inside the tables
    }
}

}  // namespace
}  // namespace hm::core
