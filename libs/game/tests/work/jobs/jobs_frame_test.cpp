// Jobs inside the town's steps: a road job planned by a command, taken by a
// builder, finished and removed; the same job cleared while its builder
// fetches or carries the stone, with everything the builder held given back;
// and the log piles' pick-up jobs carried off one by one. After every step the
// registry names only live jobs, the job-change queue is empty (the frame
// stops otherwise) and every worker a job lists still carries it out.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "hm/core/overloaded.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/jobs/release.hpp"
#include "hm/game/work/roads/roads.hpp"
#include "hm/game/work/work_host/work_host.hpp"
#include "hm/testkit/town_frame.hpp"
#include "job_town.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

// The citizens a live job lists as its workers, and the claimer of a pile.
std::vector<CitizenIndex> listed_workers(const Town& town, const Job& job) {
    std::vector<CitizenIndex> out;
    const auto slots = [&](const std::vector<WorkerSlot>& list) {
        for (const auto& [on, c] : list)
            if (on) out.push_back(c);
    };
    std::visit(core::Overloaded{
                   [&](const job::Pickup&) {
                       const auto pile = town.piles.find(job.entity);
                       if (pile != town.piles.end() && pile->second.claimer) out.push_back(*pile->second.claimer);
                   },
                   [&](const job::ConsumeProduce& j) { slots(j.citizens); },
                   [&](const job::FishingWork& j) { slots(j.citizens); },
                   [&](const job::BuildRoad& j) {
                       if (j.builder) out.push_back(*j.builder);
                   },
                   [&](const job::LocationWork& j) {
                       if (j.citizen) out.push_back(*j.citizen);
                   },
                   [&](const auto& j) {
                       if constexpr (requires { j.citizens.contains(CitizenIndex{}); })
                           out.insert(out.end(), j.citizens.begin(), j.citizens.end());
                   },
               },
               job.kind);
    return out;
}

// Workers that a job lists but that no longer carry it out, pile claims
// without a live job and pick-up jobs without their pile: what the releases
// and removals should have given back or taken away.
std::vector<std::string> stale_claims(TownKit& kit) {
    const TownContext ctx = kit.context();
    const Town& town = kit.town();
    std::vector<std::string> out;
    for (const auto& [id, job] : town.jobs.works) {
        for (const CitizenIndex c : listed_workers(town, job))
            if (!citizen_works_on(ctx, c, id))
                out.push_back("job " + std::to_string(id) + " lists citizen " + std::to_string(c));
        if (std::holds_alternative<job::Pickup>(job.kind) && !town.piles.contains(job.entity))
            out.push_back("pick-up job " + std::to_string(id) + " outlives its pile");
    }
    for (const auto& [entity, pile] : town.piles)
        if (pile.claimer && !town.jobs.works.contains(pile.pickup_job))
            out.push_back("pile " + std::to_string(entity) + " claimed for a gone job");
    return out;
}

// Whether any citizen's order still reports a task of the job.
bool someone_works_on(TownKit& kit, JobId id) {
    const TownContext ctx = kit.context();
    for (CitizenIndex c = 0; c < kit.town().agents.character_records.size(); ++c)
        if (citizen_works_on(ctx, c, id)) return true;
    return false;
}

// The fixture town with stone in its storehouse for a road, planned on an
// open cell by the player's command, and a builder of no site of his own
// who takes any builders' job (the site's builders are kept busy at their
// hut).
struct RoadTown {
    TownKit kit = testkit::fixture_town(8);
    FrameTables tables;
    std::uint64_t stone = kit.add_material("fx:stone", 0x800, 1);
    std::uint64_t store = kit.town().storages.front().inventory;
    std::int32_t cell = kit.cell(28, 14);
    std::uint64_t frames = 0;

    RoadTown() {
        kit.stock(store, stone, 20);
        auto& settings = kit.town().profession_settings;
        settings.professions[settings.builder].job_order_hiring = true;
        kit.add_citizen(27, 15, {.age = 30.0f, .sex = 1, .profession = settings.builder, .capacity = 10});
    }

    const InventoryItem& stored_stone() {
        for (const InventoryItem& i : kit.town().inventories.at(store).items)
            if (i.material == stone) return i;
        throw std::logic_error("no stone in the storehouse");
    }
    std::int64_t stone_anywhere() { return testkit::count_goods(kit.town())[stone]; }
    std::int32_t carried_stone(CitizenIndex c) {
        for (const InventoryItem& i : kit.town().agents.citizen_records.at(c).carried)
            if (i.material == stone) return i.count;
        return 0;
    }
    const job::BuildRoad* road(JobId id) {
        const auto it = kit.town().jobs.works.find(id);
        return it == kit.town().jobs.works.end() ? nullptr : &std::get<job::BuildRoad>(it->second.kind);
    }

    // The plan arrives as a command and is carried out by the step's pending
    // changes; the new job's id.
    JobId plan() {
        kit.town().changes.commands.push_back(command::PlanRoad{.cell = cell, .kind = 3, .ty = 12, .material = stone});
        step();
        return kit.town().reserved_cells.at(cell);
    }
    // One frame, then the checks that hold after every step.
    void step() {
        testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
        ++frames;
        test::expect_indices_consistent(kit.town().jobs);
        EXPECT_EQ(stale_claims(kit), std::vector<std::string>{}) << "frame " << frames;
    }
    template <class Done>
    bool run_until(Done&& done, std::uint64_t max_frames) {
        for (std::uint64_t i = 0; i < max_frames && !::testing::Test::HasFailure(); ++i) {
            step();
            if (done()) return true;
        }
        return false;
    }
};

TEST(JobsFrame, ARoadJobIsAddedTakenFinishedAndRemoved) {
    RoadTown t;
    Town& town = t.kit.town();
    const std::int64_t stone_before = t.stone_anywhere();
    const JobId id = t.plan();
    ASSERT_TRUE(town.jobs.works.contains(id));
    EXPECT_TRUE(town.jobs.categories[kBuildersCategory - 1].contains(id));
    EXPECT_TRUE(town.jobs.by_profession.at(town.profession_settings.builder).contains(id));

    ASSERT_TRUE(t.run_until([&] { return t.road(id) != nullptr && t.road(id)->builder.has_value(); }, 20000));
    const CitizenIndex builder = *t.road(id)->builder;
    // The builder booked his load in the storehouse.
    EXPECT_GT(t.stored_stone().reserved, 0);

    // The task reported done finishes the road job: it leaves the registry.
    ASSERT_TRUE(t.run_until([&] { return !town.jobs.works.contains(id); }, 20000));
    EXPECT_EQ(town.town_map.road_variants[static_cast<std::size_t>(t.cell)], kRoadBuilt);
    EXPECT_EQ(town.town_map.cell_types[static_cast<std::size_t>(t.cell)], 12);
    EXPECT_FALSE(town.reserved_cells.contains(t.cell));
    for (const auto& set : town.jobs.categories) EXPECT_FALSE(set.contains(id));
    EXPECT_FALSE(someone_works_on(t.kit, id));
    // One stone of his load of ten went into the road; the rest is in his
    // hands, and nothing stays booked.
    EXPECT_EQ(t.carried_stone(builder), 9);
    EXPECT_EQ(t.stone_anywhere(), stone_before - 1);
    EXPECT_EQ(t.stored_stone().reserved, 0);
}

// The player clears the planned road while its builder is on his way: the
// job goes with the pending change, the builder's order is cancelled and
// what he held is given back at once, and no stone is lost.
TEST(JobsFrame, ARoadClearedMidWorkReleasesItsBuilderAndHisStone) {
    struct Case {
        const char* phase;
        bool carrying;  // the builder has taken the stone out of the store
    };
    for (const Case& c : {Case{"on the way to the store", false}, Case{"carrying the stone", true}}) {
        SCOPED_TRACE(c.phase);
        RoadTown t;
        Town& town = t.kit.town();
        const std::int64_t stone_before = t.stone_anywhere();
        const JobId id = t.plan();
        ASSERT_TRUE(t.run_until(
            [&] {
                const job::BuildRoad* r = t.road(id);
                return r != nullptr && r->builder &&
                       (c.carrying ? t.carried_stone(*r->builder) > 0 : t.stored_stone().reserved > 0);
            },
            20000));
        const CitizenIndex builder = *t.road(id)->builder;
        ASSERT_TRUE(someone_works_on(t.kit, id));
        const std::int32_t in_hand = t.carried_stone(builder);
        EXPECT_EQ(in_hand > 0, c.carrying);

        town.changes.commands.push_back(command::ClearRoad{.cell = t.cell, .marker = 0});
        t.step();
        EXPECT_FALSE(town.jobs.works.contains(id));
        for (const auto& set : town.jobs.categories) EXPECT_FALSE(set.contains(id));
        EXPECT_FALSE(someone_works_on(t.kit, id));
        EXPECT_FALSE(town.reserved_cells.contains(t.cell));
        EXPECT_EQ(town.town_map.road_types[static_cast<std::size_t>(t.cell)], kNoRoad);
        // The booking in the store is given back; a load already taken stays
        // in the builder's hands.
        EXPECT_EQ(t.stored_stone().reserved, 0);
        EXPECT_EQ(t.carried_stone(builder), in_hand);
        EXPECT_EQ(t.stone_anywhere(), stone_before);

        // The town lives on without the road: no stone is used for it.
        t.run_until([] { return false; }, 600);
        EXPECT_NE(town.town_map.road_variants[static_cast<std::size_t>(t.cell)], kRoadBuilt);
        EXPECT_EQ(t.stone_anywhere(), stone_before);
    }
}

// The fixture's log piles wait with their pick-up jobs; laborers claim them,
// pick them up and carry them in, and each pile's job goes with its pile
// (so do the plank piles the sawmill puts down meanwhile).
TEST(JobsFrame, PileJobsAreClaimedAndGoWithTheirPiles) {
    RoadTown t;
    Town& town = t.kit.town();
    std::vector<EntityId> logs;
    std::vector<JobId> pile_jobs;
    for (const auto& [entity, pile] : town.piles) {
        ASSERT_TRUE(town.jobs.works.contains(pile.pickup_job));
        logs.push_back(entity);
        pile_jobs.push_back(pile.pickup_job);
    }
    ASSERT_EQ(pile_jobs.size(), 12u);
    const auto goods = testkit::goods_by_category(town);
    const testkit::GoodsBooks books = testkit::goods_books(town);

    bool claimed = false;
    ASSERT_TRUE(t.run_until(
        [&] {
            for (const auto& [entity, pile] : town.piles) claimed = claimed || pile.claimer.has_value();
            EXPECT_EQ(testkit::goods_by_category(town), testkit::booked_goods(goods, books, town));
            return std::none_of(logs.begin(), logs.end(), [&](EntityId e) { return town.piles.contains(e); });
        },
        20000));
    EXPECT_TRUE(claimed);
    for (const JobId id : pile_jobs) {
        EXPECT_FALSE(town.jobs.works.contains(id)) << id;
        EXPECT_FALSE(someone_works_on(t.kit, id)) << id;
    }
}

}  // namespace
}  // namespace hm::game
