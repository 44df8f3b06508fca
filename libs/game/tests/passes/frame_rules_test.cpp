// Rules that a fixture town runs inside the kit's town frame, each watched
// through what it leaves in the town after some steps.
#include <gtest/gtest.h>

#include "hm/game/agents/commute/commute.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/people/immigration/immigration.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

// The commute cycle runs after the frames: once its period is up it prices
// the pairs of the homes' cells and then starts its next period.
TEST(TownFrameRules, CommuteCyclePricesTheHomesOnceItsPeriodIsUp) {
    TownKit kit = testkit::fixture_town(12);
    FrameTables tables;
    kit.town().commute.timer = kCommutePeriod - 1;
    testkit::run_town_steps(kit, tables, 1);
    const CommuteState& state = kit.town().commute;
    ASSERT_FALSE(state.pending.empty());
    EXPECT_EQ(state.next, static_cast<std::int32_t>(state.pending.size()) - 1);
    testkit::run_town_steps(kit, tables, 60);
    EXPECT_FALSE(state.costs.empty());
    EXPECT_TRUE(state.pending.empty());
    EXPECT_LT(state.timer, kCommutePeriod);
}

// A finished shed that cost 4 logs, put up beside the fixture town's homes;
// two of the builders move from the construction site to it.
EntityId add_finished_shed(TownKit& kit) {
    Town& town = kit.town();
    constexpr std::uint64_t kLogs = 0, kBuilder = 1;
    SiteTemplate st;
    st.entity_template = kit.building("fx:shed", 2, 2);
    town.templates[st.entity_template].build_points = {{-2.5f, 0.0f, 0.0f}, {2.5f, 0.0f, 0.0f}};
    st.machine_kinds = {MachineKind::Workplace, MachineKind::Build, MachineKind::Destroy};
    st.profession = kBuilder;
    st.workers = 2;
    st.material_needs = {{{4, kLogs}}};
    st.work_per_stage = 3;
    st.stage_counts = {4};
    st.demolition_tag = 0;
    const EntityId shed = kit.place_site(kit.add_site_template(std::move(st)), 28, 26);
    Site& site = town.sites.at(shed);
    site.build_progress = 3;
    town.placed[shed].stage = 3;
    StateMachine& m = site.machine;
    for (std::uint64_t layer = m.kinds.size(); layer-- > 0;) {
        const std::int8_t at = machine_state_position(m.kinds[layer], 2);
        if (at < 0) continue;
        m.index = layer;
        m.state_index = at;
        m.state = 2;
        m.pending = -1;
        break;
    }
    Workplace w;
    w.profession = kBuilder;
    w.default_limit = 2;
    for (const CitizenIndex c : {2u, 3u}) {
        for (auto& [id, other] : town.professions.workplaces) std::erase(other.workers, c);
        town.agents.citizen_records[c].workplace = shed;
        w.workers.push_back(c);
    }
    town.professions.workplaces[shed] = w;
    return shed;
}

// A demolition ordered on a finished shed is worked down by the builders
// inside the town's steps: the shed is marked for removal, the lives pass of
// that step removes it with its workplace, and half of what it cost comes
// back as a pile on its ground.
TEST(TownFrameRules, OrderedDemolitionIsWorkedDownWithItsRefund) {
    TownKit kit = testkit::fixture_town(12);
    FrameTables tables;
    const EntityId shed = add_finished_shed(kit);
    ASSERT_TRUE(kit.town().sites.at(shed).demolition.has_value());
    kit.hooks() = tables.hooks;
    TownContext ctx = kit.context();
    request_demolition(ctx, kit.town().jobs, shed);
    apply_job_queue_changes(kit.town().jobs, ctx);
    ASSERT_EQ(kit.town().sites.at(shed).machine.state, 5);

    std::uint64_t steps = 0;
    while (kit.town().sites.contains(shed) && steps < 6000) {
        testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
        ++steps;
    }
    const Town& town = kit.town();
    ASSERT_FALSE(town.sites.contains(shed));
    EXPECT_FALSE(town.professions.workplaces.contains(shed));
    // Half of the 4 logs it cost, on its ground.
    std::int32_t refunded = 0;
    for (const auto& [id, pile] : town.piles) {
        const PlacedEntity& p = town.placed[id];
        if (pile.material == 0 && p.x >= 28 && p.x < 30 && p.y >= 26 && p.y < 28) refunded += pile.count;
    }
    EXPECT_EQ(refunded, 2);
}

// A town hall whose countdown runs out inside the town's steps brings a wave
// of nomads bound for it.
TEST(TownFrameRules, TownHallBringsAWaveOfNomads) {
    TownKit kit = testkit::fixture_town(12);
    FrameTables tables;
    Town& town = kit.town();
    const EntityId hall = testkit::add_counting_town_hall(kit, 2, 14, {{0.5f, 0.0f, 0.0f}, {-0.5f, 1.0f, 0.0f}});

    testkit::run_town_steps(kit, tables, 2);
    ASSERT_GE(town.characters.nomads.size(), 2u);
    for (const auto& [id, n] : town.characters.nomads) EXPECT_EQ(n.town_hall, hall) << id;
    EXPECT_EQ(town.sites.at(hall).immigration->newcomers.size(), town.characters.nomads.size());

    // They walk: the animals' pass advances them as the citizens' pass does
    // its characters.
    std::map<EntityId, Vec3> start;
    for (const auto& [id, n] : town.characters.nomads) start[id] = n.character.position;
    testkit::run_town_steps(kit, tables, 300);
    std::size_t moved = 0;
    for (const auto& [id, n] : town.characters.nomads)
        if (start.contains(id) && !(n.character.position == start[id])) ++moved;
    EXPECT_GT(moved, 0u);
}

}  // namespace
}  // namespace hm::game
