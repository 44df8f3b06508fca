// Professions and hiring on a test town: the hiring stages, the draws they
// make (against std::mt19937), limits, enabling and demotion.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "hm/game/layout/town/context.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/work/hiring/hiring.hpp"
#include "town_fakes.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// The town's generator and the Oracle both start from this seed. They have to share it, because
// the tests replay the hiring draws on std::mt19937 and then compare the next number of the two
// generators.
constexpr std::uint32_t kSeed = 5489;

// The members build in order: the kit first, then the professions, then the smithy template, which
// needs the smith's id. Moving smithy above smith would hand over an id that is not set yet.
struct HireTown {
    TownKit kit{32, kSeed};
    std::uint64_t laborer = kit.add_profession("p:laborer");
    std::uint64_t builder = kit.add_profession("p:builder");
    std::uint64_t smith = kit.add_profession("p:smith");
    std::uint64_t smithy = kit.workplace("smithy", 2, 2, smith, 3);

    HireTown() { test::install_fakes(kit); }

    // Placing the site and registering the workplace are two steps, and wp() looks the entity up
    // with at(), so a site that was only placed cannot be used with wp() or employ().
    EntityId workshop(std::int32_t x, std::int32_t y) {
        const EntityId e = kit.place_site(smithy, x, y);
        test::add_workplace(kit, e);
        return e;
    }
    CitizenIndex citizen(std::int32_t x, std::int32_t y, std::uint64_t profession) {
        return kit.add_citizen(x, y, {.profession = profession});
    }
    Workplace& wp(EntityId e) { return kit.town().professions.workplaces.at(e); }
    // Puts a citizen to work in the workplace, both sides in step.
    void employ(CitizenIndex c, EntityId e) {
        // Call this before snapshot_employment, so that the views show the job. No limit is
        // checked here, which lets the limit test put five workers into a place whose default is
        // 0.
        kit.town().agents.citizen_records[c].workplace = e;
        // The trade comes from the workplace and replaces whatever the citizen had; the workplace
        // must have a profession, since the optional is read without a check.
        kit.town().agents.citizen_records[c].profession = *wp(e).profession;
        wp(e).workers.push_back(c);
    }
};

// The draws the rules should have made, replayed on the standard generator.
struct Oracle {
    std::mt19937 g{kSeed};
    // A plain remainder, with no rejection of uneven values, so each call takes exactly one number
    // from the generator. n must not be 0.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(g() % n); }
    template <class T>
    void shuffle(std::vector<T>& list) {
        // Lists of no or one entry cost no draw. Without this return, a single entry would still
        // take a number and put the oracle one step ahead of the town.
        if (list.size() < 2) return;
        // Each position draws from the whole list, not just from the entries still to come, so n
        // entries always take n draws. Narrowing the range as a Fisher-Yates shuffle does would
        // change the resulting order.
        for (std::uint32_t i = 0; i < list.size(); ++i) {
            const std::uint32_t j = below(static_cast<std::uint32_t>(list.size()));
            // Only the swap is skipped when an entry draws its own place; the draw has already
            // been taken and still counts.
            if (j != i) std::swap(list[i], list[j]);
        }
    }
    // The town's generator has made exactly the oracle's draws so far.
    void expect_in_step(core::Mt19937& rng) {
        // Both generators are copied before the peek, so the check takes no draw from either and a
        // test can go on using them. Equal next numbers show that both stand at the same point of
        // the sequence.
        std::mt19937 copy = g;
        core::Mt19937 mine = rng;
        EXPECT_EQ(core::rand_next_u32(mine), copy());
    }
};

TEST(Hiring, PickWorkplaceShufflesInPlaceWithOneDrawPerEntry) {
    HireTown t;
    std::vector<EntityId> made;
    for (int i = 0; i < 5; ++i) made.push_back(t.workshop(2 + 3 * i, 2));
    // A limit of -1 closes a workplace, while 0 would fall back to its default limit. Only the
    // last of the five can be picked, wherever the shuffle puts it.
    for (int i = 0; i < 4; ++i) t.wp(made[i]).limit = -1;  // no room
    TownContext ctx = t.kit.context();
    Oracle o;
    // Copied before the pick, because the pick shuffles the town's own list. The oracle then
    // shuffles the copy with five draws, one for each workshop.
    std::vector<EntityId> expected = t.kit.town().professions.profession_workplaces.at(t.smith);
    o.shuffle(expected);
    const WorkplacePick pick = pick_workplace_with_room(ctx, t.smith);
    EXPECT_EQ(t.kit.town().professions.profession_workplaces.at(t.smith), expected);
    EXPECT_EQ(pick, (WorkplacePick{true, made[4]}));
    o.expect_in_step(t.kit.rng());

    // One workplace: no shuffle, no draw.
    HireTown one;
    const EntityId only = one.workshop(2, 2);
    TownContext c1 = one.kit.context();
    EXPECT_EQ(pick_workplace_with_room(c1, one.smith), (WorkplacePick{true, only}));
    Oracle fresh;
    fresh.expect_in_step(one.kit.rng());
}

// Which stage of hiring picks whom, with the workplace given or not.
TEST(Hiring, StagesPickTheirCandidateInOrder) {
    enum Setup { ColleagueFamily, Nearest, LargestFamily, Anyone, Nobody };
    struct Case {
        const char* name;
        Setup setup;
        bool with_workplace;
        std::optional<int> hired;  // position in the citizen list made by the set-up
        // How often the search shuffles the residence list: 0 if an early stage finds someone, 1
        // once it gets to the family stage. A shuffle of fewer than two homes draws nothing, so
        // Anyone, which adds no home, expects no change to the generator.
        std::uint32_t residence_shuffles;
    };
    const Case cases[] = {
        {"colleague's family beats a nearer laborer", ColleagueFamily, true, 1, 0},
        {"colleague's family without a workplace", ColleagueFamily, false, 1, 0},
        {"nearest laborer with a home", Nearest, true, 2, 0},
        {"largest family when nobody has a colleague", LargestFamily, false, 3, 1},
        {"anyone: the first laborer", Anyone, false, 0, 1},
        {"nobody", Nobody, true, std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HireTown t;
        const EntityId w = t.workshop(20, 20);
        const EntityId far_home = t.kit.place(t.kit.building("far", 1, 1), 1, 1);
        const EntityId near_home = t.kit.place(t.kit.building("near", 1, 1), 21, 23);
        const EntityId big_home = t.kit.place(t.kit.building("big", 1, 1), 10, 10);
        std::vector<CitizenIndex> m;
        switch (c.setup) {
        case ColleagueFamily:
            // The smith m[0] shares the far home with the laborer m[1], while m[2] lives close to
            // the workshop at 20, 20. Position 1 must win, so family goes before distance. The
            // smith has no workplace: the shared trade alone makes a colleague.
            m = {t.citizen(1, 1, t.smith), t.citizen(1, 1, t.laborer), t.citizen(21, 23, t.laborer)};
            test::add_home(t.kit, far_home, {{m[0], m[1]}});
            test::add_home(t.kit, near_home, {{m[2]}});
            break;
        case Nearest:
            // Nobody is a smith, so no family has a colleague. m[0] comes first in the list but
            // has no home and is passed over; m[2] at 21, 23 beats m[1] at 1, 1.
            m = {t.citizen(1, 1, t.laborer), t.citizen(1, 1, t.laborer), t.citizen(21, 23, t.laborer)};
            test::add_home(t.kit, far_home, {{m[1]}});
            test::add_home(t.kit, near_home, {{m[2]}});
            break;
        case LargestFamily:
            // The far home holds two families of one, the big home one family of two. Both houses
            // have two people, so it is the size of the family that decides, and its first member
            // m[3] is taken rather than the homeless m[0].
            m = {t.citizen(1, 1, t.laborer), t.citizen(1, 1, t.laborer), t.citizen(1, 1, t.laborer),
                 t.citizen(10, 10, t.laborer), t.citizen(10, 10, t.laborer)};
            test::add_home(t.kit, far_home, {{m[1]}, {m[2]}});
            test::add_home(t.kit, big_home, {{m[3], m[4]}});
            break;
        case Anyone:
            // With no homes at all, the family and distance stages have nobody to offer, and the
            // first laborer of the town is taken.
            m = {t.citizen(1, 1, t.laborer), t.citizen(1, 1, t.laborer)};
            break;
        case Nobody:
            // The only citizen is already a smith, so there is no laborer to hire and the
            // workplace stays empty.
            m = {t.citizen(1, 1, t.smith)};
            test::add_home(t.kit, far_home, {{m[0]}});
            break;
        }
        TownContext ctx = t.kit.context();
        std::vector<WorkerView> views = snapshot_employment(ctx);
        Oracle o;
        // Taken before hiring, which shuffles the town's list in place; shuffled by the oracle,
        // the copy gives the order to expect afterwards.
        std::vector<EntityId> residences = t.kit.town().professions.residences;
        for (std::uint32_t i = 0; i < c.residence_shuffles; ++i) o.shuffle(residences);
        const std::optional<EntityId> wanted = c.with_workplace ? std::optional<EntityId>(w) : std::nullopt;
        const HireResult r = hire_workers(ctx, views, t.laborer, t.smith, wanted);
        o.expect_in_step(t.kit.rng());
        EXPECT_EQ(t.kit.town().professions.residences, residences);
        ASSERT_EQ(r.hired, c.hired.has_value());
        // Leaves the case before the optional position is read, which is empty when nobody should
        // be hired.
        if (!c.hired) continue;
        const CitizenIndex who = m[static_cast<std::size_t>(*c.hired)];
        EXPECT_EQ(r.citizen, who);
        EXPECT_EQ(views[who].profession, t.smith);
        // Without a given workplace the hired citizen changes trade but gets no place, so both
        // sides are empty here and the workshop's list stays empty too.
        EXPECT_EQ(views[who].workplace, wanted);
        EXPECT_EQ(t.wp(w).workers, c.with_workplace ? std::vector<CitizenIndex>{who} : std::vector<CitizenIndex>{});
    }
}

TEST(Hiring, SetCountIsHeldToTheTownsAdultsAndDrawsNothingWhenMet) {
    HireTown t;
    t.workshop(2, 2);
    t.workshop(6, 2);
    for (int i = 0; i < 3; ++i) t.citizen(1, 1, t.laborer);
    t.citizen(1, 1, t.smith);
    TownContext ctx = t.kit.context();
    std::vector<WorkerView> views = snapshot_employment(ctx);

    // The town already has its one smith, so the command must end before it shuffles anything.
    apply_profession_command(ctx, views, command::SetCount{t.smith, 1});
    Oracle{}.expect_in_step(t.kit.rng());

    // A huge count from a player or a peer hires the three laborers and
    // stops: one loop pass per adult that could still join.
    apply_profession_command(ctx, views, command::SetCount{t.smith, INT_MAX});
    for (const auto& v : views) EXPECT_EQ(v.profession, t.smith);
    // Two workplaces shuffled per pass (two draws) and no residence list to
    // shuffle: the generator is six draws on.
    Oracle o;
    // Three laborers join, one per pass, and each pass shuffles the two workplaces: 3 x 2 = 6
    // draws. Their values do not matter here, only how many were taken.
    for (int i = 0; i < 6; ++i) o.g();
    o.expect_in_step(t.kit.rng());

    // A negative count demotes everyone, like 0.
    apply_profession_command(ctx, views, command::SetCount{t.smith, INT_MIN});
    for (const auto& v : views) {
        EXPECT_EQ(v.profession, t.laborer);
        EXPECT_FALSE(v.workplace);
    }
    // An unknown profession does nothing.
    const auto before = views;
    // The views are compared as a whole, so a change to any citizen's trade or workplace would
    // show.
    apply_profession_command(ctx, views, command::SetCount{99, 5});
    EXPECT_EQ(views, before);
}

TEST(Hiring, WorkerLimitsEndForAnyStoredValue) {
    struct Case {
        const char* name;
        std::int32_t default_limit;
        std::optional<std::int32_t> set;    // set_worker_limit's argument
        std::optional<std::int32_t> delta;  // ChangeMaxWorkers' delta
        // The limit as kept in the workplace, which can differ from the number of workers who
        // stay: a stored 0 with a default of 4 keeps four of the five.
        std::int32_t stored;
        std::size_t staying;
    };
    // Setting and changing treat low values differently. Setting -7 stores 0, so the default of 2
    // applies and three workers leave; a change of -10 from 5 gives -5, which is held at 1, so one
    // worker stays.
    const Case cases[] = {
        {"lower from 5 to 3", 5, 3, {}, 3, 3},
        {"stored 0 means the default", 4, 0, {}, 0, 4},
        {"stored 0 with a default of 0 lets all go", 0, 0, {}, 0, 0},
        {"negative is stored as none", 2, -7, {}, 0, 2},
        {"a huge limit is capped", 5, INT_MAX, {}, kMaxWorkerLimit, 5},
        {"delta to below one keeps one", 5, {}, -10, 1, 1},
        {"delta from the default", 5, {}, -1, 4, 4},
        {"delta past the i32 range saturates and caps", 5, {}, INT_MAX, kMaxWorkerLimit, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HireTown t;
        const EntityId w = t.workshop(2, 2);
        const EntityId other = t.workshop(8, 2);
        t.wp(w).default_limit = c.default_limit;
        // The other smithy has room for all five workers, so everyone who is let go finds a place
        // there, even when the limit falls to 0.
        t.wp(other).default_limit = 10;
        t.wp(other).limit = 10;
        // The citizens are the first in the town, so their indices are 0 to 4 in the order of the
        // worker list; the checks below rely on that.
        for (int i = 0; i < 5; ++i) t.employ(t.citizen(3, 3, t.smith), w);
        TownContext ctx = t.kit.context();
        std::vector<WorkerView> views = snapshot_employment(ctx);
        if (c.set) set_worker_limit(ctx, views, w, *c.set);
        if (c.delta) apply_profession_command(ctx, views, command::ChangeMaxWorkers{w, *c.delta});
        EXPECT_EQ(t.wp(w).limit, c.stored);
        ASSERT_EQ(t.wp(w).workers.size(), c.staying);
        // The first workers went, the rest kept their order; those who went
        // work at the other smithy.
        const std::size_t moved = 5 - c.staying;
        // With a limit of 3, two workers move: citizens 2, 3 and 4 stay in that order, and 0 and 1
        // are at the other smithy.
        for (std::size_t i = 0; i < c.staying; ++i) EXPECT_EQ(t.wp(w).workers[i], moved + i);
        for (std::size_t i = 0; i < moved; ++i) EXPECT_EQ(views[i].workplace, other);
        EXPECT_EQ(t.wp(other).workers.size(), moved);
    }
}

TEST(Hiring, DisablingSendsWorkersToTheMostFreePlacesAndMarksUnstaffed) {
    HireTown t;
    const EntityId w = t.workshop(2, 2);
    const EntityId small = t.workshop(8, 2);
    const EntityId roomy = t.workshop(14, 2);
    // Free places decide: 2 against 6 for the first worker, then 2 against 5 for the second, so
    // both go to the roomy one.
    t.wp(small).limit = 2;
    t.wp(roomy).limit = 6;
    t.employ(t.citizen(3, 3, t.smith), w);
    t.employ(t.citizen(3, 3, t.smith), w);
    TownContext ctx = t.kit.context();
    std::vector<WorkerView> views = snapshot_employment(ctx);
    set_workplace_enabled(ctx, views, w, false, true);
    EXPECT_FALSE(t.wp(w).enabled);
    // Disabled before the workers leave: not marked unstaffed.
    EXPECT_EQ(t.wp(w).flags, bits_of(WorkplaceFlag::DisabledByCause));
    EXPECT_TRUE(t.wp(w).workers.empty());
    EXPECT_EQ(views[0].workplace, roomy);
    EXPECT_EQ(views[1].workplace, roomy);
    EXPECT_EQ(t.wp(roomy).flags & bits_of(WorkplaceFlag::Unstaffed), 0u);

    // An exempt workplace is not marked when its last worker leaves.
    t.kit.town().professions.exempt_workplaces.insert(roomy);
    // Releasing does not look for a new place as disabling does: the small smithy still has room,
    // yet the workers end up without a workplace and keep their trade.
    release_workplace_workers(ctx, views, roomy);
    EXPECT_EQ(t.wp(roomy).flags & bits_of(WorkplaceFlag::Unstaffed), 0u);
    EXPECT_FALSE(views[0].workplace);
    EXPECT_EQ(views[0].profession, t.smith);

    set_workplace_enabled(ctx, views, w, true, false);
    // Compared whole, not by one bit: enabling must clear the cause flag as well as mark the place
    // unstaffed, since its workers have not come back.
    EXPECT_EQ(t.wp(w).flags, bits_of(WorkplaceFlag::Unstaffed));
}

TEST(Hiring, DemotionTakesTheIdleFirstThenTheMostStaffedWorkplace) {
    HireTown t;
    const EntityId a = t.workshop(2, 2);
    const EntityId b = t.workshop(8, 2);
    t.employ(t.citizen(3, 3, t.smith), a);
    t.employ(t.citizen(3, 3, t.smith), b);
    t.employ(t.citizen(3, 3, t.smith), b);
    const CitizenIndex idle = t.citizen(3, 3, t.smith);
    TownContext ctx = t.kit.context();
    std::vector<WorkerView> views = snapshot_employment(ctx);
    // The trades are passed in the same order as for hiring, laborer then smith, although the move
    // now goes from smith to laborer.
    EXPECT_EQ(demote_worker(ctx, views, t.laborer, t.smith), (HireResult{true, idle}));
    EXPECT_EQ(views[idle].profession, t.laborer);
    // Workplace b has two workers against one in a, so it gives one up, and the first in its list,
    // citizen 1, goes.
    EXPECT_EQ(demote_worker(ctx, views, t.laborer, t.smith), (HireResult{true, 1}));
    EXPECT_EQ(t.wp(b).workers, std::vector<CitizenIndex>{2});
    EXPECT_FALSE(views[1].workplace);
    // RemoveWorker names a building but demotes from the profession.
    apply_profession_command(ctx, views, command::RemoveWorker{b});
    // Both workplaces are down to one worker. The command names b, but citizen 0 of workplace a is
    // the one demoted.
    EXPECT_EQ(views[0].profession, t.laborer);
}

// A laborers' work place that is full takes no one on: the add button once
// took its worker out, hiring a laborer "as a laborer" into no place.
TEST(Hiring, AddingToAFullLaborersPlaceChangesNothing) {
    // The place employs the same trade that hiring draws from, so its own worker is also a laborer
    // and could be taken as a candidate. Both the worker and the idle laborer must come through
    // unchanged.
    HireTown t;
    const std::uint64_t yard_template = t.kit.workplace("yard", 2, 2, t.laborer, 1);
    const EntityId yard = t.kit.place_site(yard_template, 2, 2);
    test::add_workplace(t.kit, yard);
    const CitizenIndex worker = t.citizen(3, 3, t.laborer);
    t.employ(worker, yard);
    const CitizenIndex idle = t.citizen(3, 3, t.laborer);
    TownContext ctx = t.kit.context();
    std::vector<WorkerView> views = snapshot_employment(ctx);
    apply_profession_command(ctx, views, command::AddWorker{yard});
    EXPECT_EQ(views[worker].workplace, yard);
    EXPECT_FALSE(views[idle].workplace);
    EXPECT_EQ(t.wp(yard).workers, std::vector<CitizenIndex>{worker});
}

TEST(Hiring, JobOrderProfessionsTakeTheWorkplaceWithTheOldestJob) {
    HireTown t;
    // Turns on the choice by job for the smiths; without it the kept priorities set below would
    // not be what is tested.
    t.kit.town().profession_settings.professions[t.smith].job_order_hiring = true;
    const EntityId a = t.workshop(2, 2);
    const EntityId b = t.workshop(8, 2);
    const EntityId c = t.workshop(14, 2);
    t.kit.town().sites.at(a).kept_priority = 9;
    t.kit.town().sites.at(b).kept_priority = 4;
    t.wp(a).limit = 1;
    const CitizenIndex m = t.citizen(3, 3, t.smith);
    TownContext ctx = t.kit.context();
    // The lower key wins: 4 at b against 9 at a. Choosing does not employ the citizen, so the
    // single place at a is still free for the next call.
    EXPECT_EQ(choose_workplace(ctx, m, t.smith), b);
    t.wp(b).enabled = false;
    // A disabled workplace is left out even though its job has the lowest key, so the next key, 9,
    // decides.
    EXPECT_EQ(choose_workplace(ctx, m, t.smith), a);
    t.wp(a).limit = -1;
    EXPECT_EQ(choose_workplace(ctx, m, t.smith), c);  // no job: the largest key
    // An unknown profession has no workplaces to choose from and gives an empty result.
    EXPECT_EQ(choose_workplace(ctx, m, 42), std::nullopt);
}

}  // namespace
}  // namespace hm::game
