// The agents' rules inside real steps of the kit's town frame with the
// production tables: loitering at a happiness place's spot, the happiness it
// brings, the fire decision of a citizen whose home burns, nomads admitted by
// the pending change command, and commands refused without a trace.
#include <gtest/gtest.h>

#include <bit>

#include "hm/game/agents/behaviour/commands.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/people/immigration/immigration.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/game/work/work_host/work_host.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

constexpr std::uint32_t kLoiterFlag = 0x40000;

// One idle laborer at (6, 8) on a 32 × 32 map who has not loitered for an
// hour; with `tavern`, a tavern at (20, 20) that uses up a unit of ale per
// visit. The happiness rules run every 6 s.
struct TavernTown {
    TownKit kit{32};
    CitizenIndex citizen = 0;
    std::optional<EntityId> tavern{};
    std::uint64_t ale = 0;

    explicit TavernTown(bool with_tavern) {
        Town& town = kit.town();
        kit.add_profession("lt:laborer");
        for (const RuleKey key : {RuleKey::MaxHunger, RuleKey::MaxCold, RuleKey::MaxHealth})
            town.rules.floats[key] = 100.0f;
        testkit::install_walk_animations(kit);
        town.thresholds[10] = 40;  // the loiter range
        town.rules.floats[RuleKey::HappinessPeriod] = 0.02f;
        town.rules.floats[RuleKey::MaxHappiness] = 100.0f;
        ale = kit.add_material("lt:ale", 0x20, 1);
        if (with_tavern) {
            SiteTemplate st;
            st.entity_template = kit.building("lt:tavern", 2, 2);
            town.templates[st.entity_template].use_points = {{0.0f, -2.0f, 0.0f}};
            st.happiness = HappinessSettings{.kind = 1, .radius = 2, .material_mask = 0x20,
                                             .mode = kHappinessConsumesGoods};
            st.storage = StorageDescription{.accepted = 0x20, .amount = 50};
            tavern = kit.place_site(kit.add_site_template(st), 20, 20);
            kit.stock(town.sites.at(*tavern).inventory, ale, 5);
            town.sites.at(*tavern).machine.pending = -1;
            town.happiness_places.push_back(*tavern);
        }
        citizen = kit.add_citizen(6, 8);
        town.agents.ai_records[citizen].since_loiter = 3'600'000'000;
    }
    std::int32_t ale_left() const {
        if (!tavern) return 0;
        const Town& town = const_cast<TownKit&>(kit).town();
        for (const InventoryItem& i : town.inventories[town.sites.at(*tavern).inventory].items)
            if (i.material == ale) return i.count;
        return 0;
    }
};

TEST(AgentsFrame, CitizenLoitersAtTheTavernsSpotAndUsesUpItsAle) {
    TavernTown t(true);
    FrameTables tables;
    Town& town = t.kit.town();
    bool loitered = false;
    for (int i = 0; i < 3000 && !loitered; ++i) {
        testkit::run_town_steps(t.kit, tables, 1);
        loitered = (town.agents.citizen_records[t.citizen].flags & kLoiterFlag) != 0;
    }
    ASSERT_TRUE(loitered);
    EXPECT_EQ(t.ale_left(), 4);
    // It stands round the tavern: its rectangle widened by its radius of 2.
    const Vec3 at = town.agents.character_records[t.citizen].position;
    const std::int32_t cell = world_to_cell_index(32, at.x, at.y);
    EXPECT_GE(cell % 32, 17);
    EXPECT_LE(cell % 32, 24);
    EXPECT_GE(cell / 32, 17);
    EXPECT_LE(cell / 32, 24);
}

TEST(AgentsFrame, AVisitToTheTavernRaisesHappiness) {
    // The same citizen with and without a tavern in town: the visit's mark
    // lifts every happiness period after it.
    TavernTown with(true);
    TavernTown without(false);
    FrameTables a;
    FrameTables b;
    testkit::run_town_steps(with.kit, a, 3000);
    testkit::run_town_steps(without.kit, b, 3000);
    const float up = with.kit.town().agents.citizen_records[with.citizen].happiness;
    const float plain = without.kit.town().agents.citizen_records[without.citizen].happiness;
    EXPECT_NE(with.kit.town().agents.citizen_records[with.citizen].flags & kLoiterFlag, 0u);
    EXPECT_EQ(without.kit.town().agents.citizen_records[without.citizen].flags & kLoiterFlag, 0u);
    EXPECT_GT(up, plain);
}

TEST(AgentsFrame, CitizenWhoseHomeBurnsTurnsToTheFire) {
    // A laborer's home burns; the fire decision offers it the fire work of
    // the town (here the pick-up jobs, put on the fire list).
    for (const bool burning : {true, false}) {
        TownKit kit = testkit::fixture_town(24);
        FrameTables tables;
        Town& town = kit.town();
        const CitizenIndex c = 20;
        const EntityId home = town.professions.residences[2];
        town.agents.citizen_records[c].home = home;
        const PlacedEntity& p = town.placed[home];
        town.fire_fighting.burning_counts.assign(32 * 32, 0);
        if (burning) {
            town.fire_fighting.fire_count = 1;
            town.fire_fighting.burning_counts[static_cast<std::size_t>(kit.cell(p.x + p.w / 2, p.y + p.h / 2))] = 1;
        }
        for (const auto& [id, job] : town.jobs.works)
            if (std::holds_alternative<job::Pickup>(job.kind)) town.jobs.categories[kFireCategory - 1].insert(id);
        bool fire_goal = false;
        for (int i = 0; i < 200 && !fire_goal; ++i) {
            testkit::run_town_steps(kit, tables, 1);
            fire_goal = town.agents.ai_records[c].current_goal == static_cast<std::uint32_t>(GoalKind::RespondToFire);
        }
        EXPECT_EQ(fire_goal, burning);
    }
}

// A town hall whose countdown is up brings a wave of nomads; they walk in
// and wait at the hall.
struct HallTown {
    TownKit kit = testkit::fixture_town(12);
    EntityId hall = 0;

    // They wait all year: no month sends them away.
    HallTown()
        : hall(testkit::add_counting_town_hall(kit, 4, 14, {{0.5f, -2.0f, 0.0f}, {-0.5f, -2.0f, 0.0f}},
                                               NewcomerDescription{.leaving_month = 12})) {}
    std::size_t waiting() const {
        std::size_t n = 0;
        for (const auto& [id, r] : const_cast<TownKit&>(kit).town().characters.nomads) n += r.state == 1 ? 1 : 0;
        return n;
    }
};

TEST(AgentsFrame, WaitingNomadsAreAdmittedByThePendingCommandAndBecomeCitizens) {
    HallTown t;
    FrameTables tables;
    Town& town = t.kit.town();
    // Until every nomad of the wave stands waiting and the hall is ready.
    for (int i = 0; i < 12000; ++i) {
        testkit::run_town_steps(t.kit, tables, 1);
        if (town.sites.at(t.hall).machine.state == state_id(SiteState::NewcomersArrived)) break;
    }
    ASSERT_EQ(town.sites.at(t.hall).machine.state, 17);
    const std::size_t n = t.waiting();
    ASSERT_GE(n, 2u);
    std::vector<Vec3> points;
    for (const EntityId m : town.sites.at(t.hall).immigration->newcomers)
        points.push_back(town.characters.nomads.at(m).character.position);
    const std::size_t before = town.citizens.size();

    town.changes.commands.push_back(command::StateMessage{t.hall, 7});
    testkit::run_town_steps(t.kit, tables, 1);

    EXPECT_EQ(town.citizens.size(), before + n);
    EXPECT_EQ(town.changes.nomads_admitted, static_cast<std::int32_t>(n));
    EXPECT_EQ(t.waiting(), 0u);
    EXPECT_TRUE(town.sites.at(t.hall).immigration->newcomers.empty());
    // A man and his wife first, where the first two nomads stood.
    EXPECT_EQ(town.citizens[before].sex, 1);
    EXPECT_EQ(town.citizens[before + 1].sex, 0);
    EXPECT_EQ(town.citizens[before].spouse, before + 1);
    EXPECT_EQ(town.citizens[before].position, points[0]);
    EXPECT_EQ(town.agents.citizen_records[before].profession, town.profession_settings.laborer);
    // They live on as citizens of the town: they think and act in its steps.
    testkit::run_town_steps(t.kit, tables, 120);
    for (std::size_t k = before; k < town.citizens.size(); ++k) {
        EXPECT_TRUE(town.citizens[k].alive) << k;
        EXPECT_GE(town.agents.character_records[k].tree_slot, 0) << k;
    }
}

// The arrival of a nomad (message 6) is the rules' own: forged by a player
// while a wave walks in, it would count an arrival that did not happen, and
// the hall would admit one nomad fewer. It is refused, and the town goes on
// as the one that never got it.
TEST(AgentsFrame, AForgedArrivalMessageIsRefused) {
    HallTown a;
    HallTown b;
    FrameTables ta;
    FrameTables tb;
    const auto walking = [](HallTown& t) { return t.kit.town().sites.at(t.hall).machine.state == state_id(SiteState::ImmigrationWave); };
    for (int i = 0; i < 600 && !walking(a); ++i) {
        testkit::run_town_steps(a.kit, ta, 1);
        testkit::run_town_steps(b.kit, tb, 1);
    }
    ASSERT_TRUE(walking(a));
    testkit::LogCapture log(kAgentsLogTarget);
    a.kit.town().changes.commands.push_back(command::StateMessage{a.hall, 6});
    testkit::run_town_steps(a.kit, ta, 60);
    testkit::run_town_steps(b.kit, tb, 60);
    EXPECT_NE(log.text().find("state message 6 is not one a player sends"), std::string::npos);
    EXPECT_EQ(a.kit.town().sites.at(a.hall).immigration, b.kit.town().sites.at(b.hall).immigration);
    EXPECT_EQ(testkit::town_digest(a.kit.town(), a.kit.rng()), testkit::town_digest(b.kit.town(), b.kit.rng()));
}

TEST(AgentsFrame, RefusedCommandsLeaveTheTownAsIfNeverSent) {
    // A trading post's control message to a building that is no trading post
    // (nothing happens) and a road on a cell off the map (refused with its
    // reason logged): the town goes on exactly as the one that never got them.
    TownKit a = testkit::fixture_town(12);
    TownKit b = testkit::fixture_town(12);
    FrameTables ta;
    FrameTables tb;
    testkit::run_town_steps(a, ta, 30);
    testkit::run_town_steps(b, tb, 30);
    const EntityId store = a.town().storages.front().placed;
    a.town().changes.commands.push_back(command::Control{store, component_type_id("TradeComponent"), 1});
    a.town().changes.commands.push_back(command::PlanRoad{.cell = 1 << 20, .kind = 0, .ty = 0, .material = std::nullopt});
    testkit::LogCapture log(kAgentsLogTarget);
    testkit::run_town_steps(a, ta, 60);
    testkit::run_town_steps(b, tb, 60);
    EXPECT_EQ(testkit::town_digest(a.town(), a.rng()), testkit::town_digest(b.town(), b.rng()));
    EXPECT_NE(log.text().find("outside the map"), std::string::npos);
}

}  // namespace
}  // namespace hm::game
