// The life step of one citizen and the lives pass that settles the deaths of
// a step.
#include <gtest/gtest.h>

#include <bit>

#include "hm/game/passes/citizens.hpp"
#include "hm/game/passes/lives.hpp"
#include "hm/game/people/life/death.hpp"
#include "hm/testkit/town_frame.hpp"
#include "action_levels.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

using test::level;

// A small town with two professions and its own rule values, built anew for each case so that no
// case sees what another left behind. The constructor copies the hooks into the kit, so a test
// that swaps a hook in tables afterwards has to copy them again.
struct LifeTown {
    TownKit kit{16};
    FrameTables tables;
    // Members are initialized in the order they are declared, so kit must stay above the two
    // professions that are added to it.
    std::uint64_t laborer = kit.add_profession("p:laborer");
    std::uint64_t smith = kit.add_profession("p:smith");
    LifeTown() {
        kit.hooks() = tables.hooks;
        auto& rules = kit.town().rules.floats;
        rules[RuleKey::MaxHunger] = 100.0f;
        rules[RuleKey::MaxCold] = 100.0f;
        rules[RuleKey::AdultAge] = 18.0f;
        // At one year per second, a life step of 1'000'000 microseconds adds exactly 1 to the age.
        rules[RuleKey::AgePerSecond] = 1.0f;
    }
};

// The adult speed is set only in the step that crosses the adult age of 18. From 17.5 the step
// reaches 18.5 and the speed becomes 1.0; 30 was past the line already and 10 only reaches 11, so
// both keep 0.8.
TEST(LifeStep, ComingOfAgeGivesTheAdultWalkingSpeed) {
    struct Case {
        float age;
        float speed_after;
    };
    const Case cases[] = {{17.5f, 1.0f}, {30.0f, 0.8f}, {10.0f, 0.8f}};
    for (const Case& k : cases) {
        LifeTown t;
        const CitizenIndex c = t.kit.add_citizen(3, 3, {k.age});
        t.kit.town().agents.character_records[c].normal_speed = 0.8f;
        TownContext ctx = t.kit.context();
        EXPECT_TRUE(citizen_life_step(ctx, t.tables.calls.life, c, 1'000'000).empty());
        EXPECT_EQ(t.kit.town().citizens[c].age, k.age + 1.0f);
        EXPECT_EQ(t.kit.town().agents.character_records[c].normal_speed, k.speed_after) << k.age;
    }
}

// Either sign of death is enough by itself to stop the step: listed is in the dead list but still
// flagged alive, while gone has lost the flag but is not in the list. Both must keep the age of 30
// they were added with.
TEST(LifeStep, SkipsTheDeadAndThoseDiedInTheStep) {
    LifeTown t;
    const CitizenIndex listed = t.kit.add_citizen(3, 3);
    const CitizenIndex gone = t.kit.add_citizen(5, 5);
    t.kit.town().dead.push_back({listed, 0});
    t.kit.town().citizens[gone].alive = false;
    TownContext ctx = t.kit.context();
    for (const CitizenIndex c : {listed, gone}) {
        EXPECT_TRUE(citizen_life_step(ctx, t.tables.calls.life, c, 1'000'000).empty());
        EXPECT_EQ(t.kit.town().citizens[c].age, 30.0f);
    }
}

// Two citizens die in one pass, a laborer and a smith, and only the smith's trade calls for a
// replacement. The dead laborer comes before the spare one, so the pass must also pass over those
// who are dying when it looks for someone to hire.
TEST(LivesPass, DeadAreTakenOutAndTradesReplaced) {
    struct Case {
        const char* name;
        bool laborer_at_hand;
        std::vector<std::int32_t> kinds;  // notices of the pass
    };
    const Case cases[] = {{"replaced", true, {15}}, {"nobody to hire", false, {16}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LifeTown t;
        SiteTemplate st;
        st.entity_template = t.kit.building("forge", 1, 1);
        const EntityId forge = t.kit.place_site(t.kit.add_site_template(st), 10, 10);
        Workplace w;
        w.profession = t.smith;
        w.default_limit = 2;
        const CitizenIndex worker = t.kit.add_citizen(3, 3, {30.0f, 0, t.laborer});
        const CitizenIndex smith = t.kit.add_citizen(5, 5, {30.0f, 0, t.smith});
        const CitizenIndex spare = t.kit.add_citizen(7, 7, {30.0f, 0, t.laborer});
        // With the spare made a smith, the only laborer left is the one in the dead list, so there
        // is nobody to hire.
        if (!k.laborer_at_hand) t.kit.town().agents.citizen_records[spare].profession = t.smith;
        w.workers = {smith};
        Town& town = t.kit.town();
        town.professions.workplaces[forge] = w;
        town.professions.profession_workplaces[t.smith] = {forge};
        town.agents.citizen_records[smith].workplace = forge;
        town.citizens[smith].name = "Ada";
        {
            // One citizens' pass gives the smith a tree slot, which the check below needs before
            // its release can be tested. This context ends with the block; the lives pass gets a
            // new one.
            TownContext ctx = t.kit.context();
            update_citizens(ctx, t.tables.calls, 1.0f / 60.0f);
        }
        CharacterRecord& ch = town.agents.character_records[smith];
        ASSERT_GE(ch.tree_slot, 0);
        // A level and an on_empty entry are left in place so that the checks after the pass can
        // tell that both were cleared.
        ch.actions.levels.push_back(level(true, action::PlayAnimation{0, 5'000'000, 0}));
        ch.actions.on_empty = level(false, action::SendComponentMessage{});
        town.dead = {{worker, 0}, {smith, 2}};
        // Notices already present are skipped by starting the later loop at this count.
        const std::size_t notices = town.notices.citizens.size();
        TownContext ctx = t.kit.context();
        update_lives(ctx, t.tables.calls);

        EXPECT_TRUE(town.dead.empty());
        EXPECT_FALSE(town.citizens[worker].alive);
        EXPECT_FALSE(town.citizens[smith].alive);
        EXPECT_EQ(ch.tree_slot, -1);
        EXPECT_TRUE(ch.actions.levels.empty());
        EXPECT_TRUE(ch.actions.on_empty.empty());
        const Workplace& after = town.professions.workplaces.at(forge);
        EXPECT_EQ(std::count(after.workers.begin(), after.workers.end(), smith), 0);
        std::vector<std::int32_t> kinds;
        for (std::size_t i = notices; i < town.notices.citizens.size(); ++i) {
            const CitizenNotice& n = town.notices.citizens[i];
            // Notices of lower kinds are left out of the comparison, so the pass may add them
            // without failing the test.
            if (n.kind < 15) continue;
            kinds.push_back(n.kind);
            EXPECT_EQ(n.severity, 1);
            // Kind 15 names the citizen who took over the trade, kind 16 the dead one whose trade
            // stayed empty.
            EXPECT_EQ(n.citizen, n.kind == 15 ? spare : smith);
        }
        EXPECT_EQ(kinds, k.kinds);
        if (k.laborer_at_hand) {
            EXPECT_EQ(town.agents.citizen_records[spare].profession, t.smith);
            EXPECT_EQ(town.agents.citizen_records[spare].workplace, std::optional<EntityId>(forge));
        }
    }
}

// What a citizen carried when it died is put down where it fell, a pile of
// each material with its pick-up job, so the town's goods stay where its
// people can reach them; without room around the body it stays in its hands
// (and still on the books).
TEST(LivesPass, WhatTheDeadCarriedIsLeftWhereTheyFell) {
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "open ground" : "no room around the body");
        LifeTown t;
        Town& town = t.kit.town();
        const std::uint64_t logs = t.kit.add_material("kit:logs", 0x800);
        const std::uint64_t berries = t.kit.add_material("kit:berries", 0x20);
        // Each material gets an entity template under the material's own key and tied to it by
        // raw_material, for the piles to be made from.
        for (const std::uint64_t m : {logs, berries}) {
            EntityTemplate pile;
            pile.key = town.raw_materials[m].key;
            pile.has_model = true;
            pile.raw_material = m;
            (void)t.kit.add_template(std::move(pile));
        }
        // Covers the ground around the body at (8, 8), so no pile finds a place.
        if (!room) t.kit.paint(0, 0, 15, 15, kKindHigh);
        const CitizenIndex porter = t.kit.add_citizen(8, 8, {30.0f, 0, t.laborer});
        town.agents.citizen_records[porter].carried = {{logs, 5, 0}, {berries, 3, 0}};
        // Counted while the porter still holds everything. The total must come out the same
        // whether the goods end up in piles or stay in its hands.
        const auto goods = testkit::count_goods(town);
        town.dead = {{porter, 0}};
        TownContext ctx = t.kit.context();
        update_lives(ctx, t.tables.calls);

        EXPECT_EQ(testkit::count_goods(town), goods);
        if (!room) {
            EXPECT_TRUE(town.piles.empty());
            EXPECT_EQ(town.agents.citizen_records[porter].carried.size(), 2u);
            continue;
        }
        EXPECT_TRUE(town.agents.citizen_records[porter].carried.empty());
        ASSERT_EQ(town.piles.size(), 2u);
        std::map<std::uint64_t, std::int32_t> laid;
        for (const auto& [id, pile] : town.piles) {
            // Counts are summed by material, so together with the check for two piles this proves
            // one pile of 5 logs and one of 3 berries.
            laid[pile.material] += pile.count;
            EXPECT_TRUE(town.jobs.works.contains(pile.pickup_job)) << "pile " << id;
            const PlacedEntity& p = town.placed[id];
            // The distance is counted along both axes together: a pile at (9, 9) is 2 away and
            // passes, one at (10, 9) is 3 away and fails.
            EXPECT_LE(std::abs(p.x - 8) + std::abs(p.y - 8), 2) << "pile " << id;
        }
        EXPECT_EQ(laid, (std::map<std::uint64_t, std::int32_t>{{logs, 5}, {berries, 3}}));
    }
}

// Takes the place of the site set-up and records each call in new_sites. It leaves reinit_mark
// alone, so clearing the mark is up to the pass.
void count_reinit(TownContext& ctx, JobRegistry&, EntityId site) { ctx.town.new_sites.push_back(site); }

TEST(LivesPass, MarkedSitesAreSetUpAgainOnceInIdOrder) {
    LifeTown t;
    t.tables.calls.reinit_site = &count_reinit;
    SiteTemplate st;
    st.entity_template = t.kit.building("hut", 1, 1);
    const std::uint64_t tmpl = t.kit.add_site_template(st);
    const EntityId a = t.kit.place_site(tmpl, 2, 2);
    const EntityId b = t.kit.place_site(tmpl, 4, 4);
    const EntityId c = t.kit.place_site(tmpl, 6, 6);
    // The later site is marked first, so the expected order a, c comes from the ids and not from
    // the order of marking.
    t.kit.town().sites.at(c).reinit_mark = 1;
    t.kit.town().sites.at(a).reinit_mark = 1;
    t.kit.town().new_sites.clear();  // placing records the sites as new; only the pass's calls count here
    // Collecting must leave the marks set, since the pass below still has to find them.
    EXPECT_EQ(collect_marked_sites(t.kit.town()), (std::vector<EntityId>{a, c}));
    TownContext ctx = t.kit.context();
    update_lives(ctx, t.tables.calls);
    // The second pass finds no marks left and must add nothing to new_sites.
    update_lives(ctx, t.tables.calls);
    EXPECT_EQ(t.kit.town().new_sites, (std::vector<EntityId>{a, c}));
    EXPECT_EQ(t.kit.town().sites.at(b).reinit_mark, 0);
}

// Who may work is read by the site set-ups and removals of the pass (through
// the employment snapshot); it must be what the step left, not what it was
// when the context was built, whichever of its inputs the step changed.
std::vector<std::uint8_t> g_can_work_seen;

// Keeps a copy of the flags as they stand at the moment of the call; a later call overwrites it.
void note_can_work(TownContext& ctx, JobRegistry&, EntityId) { g_can_work_seen = ctx.can_work; }
void note_can_work_on_removal(TownContext& ctx, EntityId, std::int32_t) { g_can_work_seen = ctx.can_work; }

// In each case the expected flag is the opposite of the one the context was built with, 0 to 1 on
// coming of age and 1 to 0 otherwise, so a pass that used the old flags would fail.
TEST(LivesPass, SiteWorkSeesWhoMayWorkAfterTheStep) {
    enum class Change { ComesOfAge, Barred, Died };
    enum class Reader { SetUp, Removal };
    struct Case {
        const char* name;
        Change change;
        Reader reader;
        std::uint8_t expected;
    };
    const Case cases[] = {{"of age, set-up", Change::ComesOfAge, Reader::SetUp, 1},
                          {"barred, set-up", Change::Barred, Reader::SetUp, 0},
                          {"died, set-up", Change::Died, Reader::SetUp, 0},
                          {"of age, removal", Change::ComesOfAge, Reader::Removal, 1},
                          {"barred, removal", Change::Barred, Reader::Removal, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LifeTown t;
        t.tables.calls.reinit_site = &note_can_work;
        t.tables.hooks.register_happiness_area = &note_can_work_on_removal;
        t.kit.hooks() = t.tables.hooks;
        Town& town = t.kit.town();
        // Thresholds are stored as raw 32-bit words, so the float's bits are copied in rather than
        // its value converted. This working age of 16 is separate from the AdultAge of 18: a
        // citizen of 16.5 may work.
        town.thresholds[0] = std::bit_cast<std::uint32_t>(16.0f);
        SiteTemplate st;
        st.entity_template = t.kit.building("hut", 1, 1);
        const EntityId hut = t.kit.place_site(t.kit.add_site_template(st), 8, 8);
        const CitizenIndex c = t.kit.add_citizen(3, 3, {k.change == Change::ComesOfAge ? 15.5f : 30.0f});
        // The context must be built before the change below, or its flags would already be right
        // and the test would prove nothing.
        TownContext ctx = t.kit.context();
        ASSERT_EQ(ctx.can_work.at(c), k.change == Change::ComesOfAge ? 0 : 1);
        switch (k.change) {
            case Change::ComesOfAge: town.citizens[c].age = 16.5f; break;
            case Change::Barred: town.agents.citizen_records[c].work_flags |= kWorkFlagNoHire; break;
            // Only the flag is cleared and the dead list stays empty, so the flag alone must bar
            // the citizen from work.
            case Change::Died: town.citizens[c].alive = false; break;
        }
        if (k.reader == Reader::SetUp) {
            town.sites.at(hut).reinit_mark = 1;
        } else {
            // The site must also be registered for happiness and listed in happiness_places, so
            // that its removal reaches the hook that takes the copy.
            town.sites.at(hut).remove_pending = true;
            town.sites.at(hut).happiness_registered = true;
            town.happiness_places.push_back(hut);
        }
        // The copy is global and would otherwise still hold the flags of the previous case.
        g_can_work_seen.clear();
        update_lives(ctx, t.tables.calls);
        // Fails if the callback never ran, and keeps the index on the next line within range.
        ASSERT_GT(g_can_work_seen.size(), c);
        EXPECT_EQ(g_can_work_seen[c], k.expected);
    }
}

}  // namespace
}  // namespace hm::game
