// Fire inside the test kit's town frame: a house fire spreads to its
// neighbour, its residents lose their home, and the fighters of a well put
// both fires out; left alone, a fire burns out at its burn time. The per-site
// pass steps the fires, the fighters' job step finds them through the fire
// grid, and their doses arrive as the fire message.
#include <gtest/gtest.h>

#include <algorithm>

#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/nature/fire/fire.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

constexpr Micros kFrameSecond = 1'000'000;

struct FireFrameTown {
    TownKit kit = testkit::fixture_town(8);
    FrameTables tables;
    // 300 s of burning; a spread attempt at once, then every 3 s, which
    // always catches a building it meets; six doses put a fire out.
    FireValues values{.burn_seconds = 0,
                      .burn_periods = 1,
                      .spread_period = 0.01f,
                      .spread_chance = 1,
                      .margin = 1,
                      .steps = 6,
                      .ignition_years = 0,
                      .ignition_factor = 0};
    std::uint64_t house_template = 0;

    Town& town() { return kit.town(); }
    Site& site(EntityId e) { return town().sites.at(e); }

    void make_house_template() {
        SiteTemplate st;
        st.entity_template = kit.building("fx:timber-house", 2, 2);
        // Where the fighters stand to throw their water: a cell's centre on
        // the north side.
        town().templates[st.entity_template].use_points = {{-0.5f, -2.5f, 0.0f}};
        st.machine_kinds = {MachineKind::Build, MachineKind::Residence, MachineKind::Destroy};
        st.residence = ResidenceSettings{1, {1}};
        st.demolition_tag = 0;
        st.has_fire = true;
        st.fire = fire_description(values);
        house_template = kit.add_site_template(std::move(st));
    }
    // A finished house in service whose family is two new citizens.
    EntityId house(std::int32_t x, std::int32_t y, std::vector<CitizenIndex>& residents) {
        const EntityId e = kit.place_site(house_template, x, y);
        site(e).build_progress = 1;
        town().placed[e].stage = 1;
        kit.put_in_state(e, 2);
        ResidenceRecord r = new_residence_record(*town().site_templates[house_template].residence, site(e).inventory);
        for (std::int32_t i = 0; i < 2; ++i) {
            const CitizenIndex c =
                kit.add_citizen(x + i, y + 3, {30.0f, static_cast<std::uint8_t>(i), town().profession_settings.laborer, 10});
            town().agents.citizen_records[c].home = e;
            town().agents.citizen_records[c].home_slot = 0;
            r.families[0].push_back(c);
            residents.push_back(c);
        }
        town().building_records[e] = std::move(r);
        town().professions.residences.push_back(e);
        return e;
    }
    // A well coming into service at (x, y), its two fighters standing by.
    EntityId well(std::int32_t x, std::int32_t y) {
        const std::uint64_t fighter = kit.add_profession("fx:firefighter");
        const std::uint64_t st = kit.workplace("fx:well", 2, 2, fighter, 2);
        SiteTemplate& s = town().site_templates[st];
        s.machine_kinds = {MachineKind::Workplace, MachineKind::Well};
        s.fire_fighting = FireFightingDescription{.flags = 1, .max_fighters = 2};
        // Its water points: the centres of a cell west and a cell north of it.
        town().templates[s.entity_template].use_points = {{-2.5f, -0.5f, 0.0f}, {-0.5f, -2.5f, 0.0f}};
        const EntityId e = kit.place_site(st, x, y);
        site(e).machine.pending = 2;  // the well is finished
        Workplace& w = town().professions.workplaces[e];
        w.profession = fighter;
        w.default_limit = 2;
        for (std::int32_t i = 0; i < 2; ++i) {
            const CitizenIndex c = kit.add_citizen(x - 2 + i, y - 3, {30.0f, static_cast<std::uint8_t>(i), fighter, 10});
            town().agents.citizen_records[c].workplace = e;
            w.workers.push_back(c);
        }
        town().professions.profession_workplaces[fighter].push_back(e);
        return e;
    }
    bool burns(EntityId e) { return site(e).fire && site(e).fire->burn_left != 0; }
    template <class Done>
    std::optional<std::uint64_t> frames_until(Done&& done, std::uint64_t max_frames) {
        for (std::uint64_t i = 1; i <= max_frames; ++i) {
            testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
            if (done()) return i;
        }
        return std::nullopt;
    }
    std::size_t fire_notices() {
        return static_cast<std::size_t>(std::count_if(town().event_requests.begin(), town().event_requests.end(),
                                                      [](const EventRequest& r) { return r.kind == kFireNotice; }));
    }
};

TEST(FireFrame, AHouseFireSpreadsItsResidentsLeaveAndFightersFromAWellPutBothOut) {
    FireFrameTown t;
    t.make_house_template();
    // The fighters take work up to 1000 away at once and search the whole map.
    for (const std::size_t k : {16u, 17u, 19u}) t.town().thresholds[k] = 1000u;
    t.town().fire_search_radius = 64;
    std::vector<CitizenIndex> residents;
    const EntityId a = t.house(26, 25, residents);
    const EntityId b = t.house(28, 25, residents);
    const EntityId well = t.well(22, 30);
    // The well's machine brings it into service: its fire-fighting job.
    testkit::run_town_frame(t.kit, t.tables, 1.0f / 60.0f);
    ASSERT_TRUE(t.town().jobs.works.contains(t.site(well).job));
    ASSERT_TRUE(std::holds_alternative<job::FireWork>(t.town().jobs.works.at(t.site(well).job).kind));

    {
        TownContext ctx = t.kit.context();
        ASSERT_TRUE(ignite_site(ctx, t.town().jobs, a));
    }
    // A's family has lost its home at once.
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(t.town().agents.citizen_records[residents[i]].home, std::nullopt);
    EXPECT_FALSE(t.town().building_records.contains(a));

    // The fire reaches B, whose family leaves it too.
    ASSERT_TRUE(t.frames_until([&] { return t.burns(b); }, 60 * 60));
    for (const CitizenIndex c : residents) EXPECT_EQ(t.town().agents.citizen_records[c].home, std::nullopt);
    EXPECT_EQ(t.town().fire_fighting.fire_count, 2);

    // Both are put out by doses long before their 300 s are up.
    const auto out = t.frames_until([&] { return !t.burns(a) && !t.burns(b); }, 200 * 60);
    ASSERT_TRUE(out.has_value());
    for (const EntityId e : {a, b}) EXPECT_EQ(t.site(e).fire->doses, t.values.steps) << e;
    EXPECT_EQ(t.town().fire_fighting.fire_count, 0);
    EXPECT_TRUE(std::none_of(t.town().fire_fighting.burning_counts.begin(),
                             t.town().fire_fighting.burning_counts.end(), [](std::uint8_t n) { return n != 0; }));
    EXPECT_TRUE(std::none_of(t.town().fire_fighting.fires.begin(), t.town().fire_fighting.fires.end(),
                             [](const FireSlot& s) { return s.in_use; }));
    // One notice for the town's fire, none for the neighbour's.
    EXPECT_EQ(t.fire_notices(), 1u);
    // The fighters go back to other work once nothing burns.
    t.frames_until([] { return false; }, 600);
    EXPECT_TRUE(std::get<job::FireWork>(t.town().jobs.works.at(t.site(well).job).kind).citizens.empty());
}

TEST(FireFrame, LeftAloneAFireBurnsOutAtItsBurnTime) {
    FireFrameTown t;
    t.values.burn_periods = 0;
    t.values.burn_seconds = 20;
    t.values.spread_chance = 0;
    t.make_house_template();
    std::vector<CitizenIndex> residents;
    const EntityId a = t.house(26, 25, residents);
    testkit::run_town_frame(t.kit, t.tables, 1.0f / 60.0f);
    {
        TownContext ctx = t.kit.context();
        ASSERT_TRUE(ignite_site(ctx, t.town().jobs, a));
    }
    ASSERT_EQ(t.site(a).fire->burn_left, 20 * kFrameSecond);
    // The kit's frame hands every site over at every frame: twenty seconds
    // are 1,200 frames of 1/60 s, and the fire ends in the last of them.
    const auto out = t.frames_until([&] { return !t.burns(a); }, 1300);
    ASSERT_TRUE(out.has_value());
    EXPECT_NEAR(static_cast<double>(*out), 1200.0, 1.0);
    EXPECT_EQ(t.site(a).fire->doses, 0);
    EXPECT_EQ(t.town().fire_fighting.fire_count, 0);
    EXPECT_EQ(t.fire_notices(), 1u);
}

}  // namespace
}  // namespace hm::game
