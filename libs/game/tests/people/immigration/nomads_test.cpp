// Nomads at a town hall: telling the hall once, strolling in the square
// around the arrival point with counted draws, and leaving the world.
#include <gtest/gtest.h>

#include <random>

#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/people/immigration/nomads.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// The town hall's callback stands in as: it lists the hall in the town's
// arrival list.
void fake_hall_callback(TownContext& ctx, EntityId site, std::uint32_t type) {
    if (type == kNomadArrived) ctx.town.immigration_sites.push_back(site);
}

struct NomadTown {
    TownKit kit;
    EntityId hall = 0;
    explicit NomadTown(std::int32_t width = 32) : kit(width) {
        kit.hooks().nomad_site_callback = &fake_hall_callback;
        SiteTemplate st;
        st.entity_template = kit.building("hall", 2, 2);
        hall = kit.place_site(kit.add_site_template(st), 2, 2);
        town().characters.animation_sets["male"] = AnimationSet{.name = "male"};
    }
    Town& town() { return kit.town(); }
    EntityId nomad(std::uint8_t state, Vec3 to, std::optional<EntityId> hall_id) {
        const EntityId id = kit.place(kit.natural("nomad"), 0, 0);
        NomadRecord n;
        n.town_hall = hall_id;
        n.state = state;
        n.to = to;
        n.character.animation_set = 0;
        n.character.tree_slot = character_tree_add(town().characters, kNomadTreeGroup, id, to, 0.4f);
        town().characters.nomads[id] = std::move(n);
        return id;
    }
};

TEST(Nomads, ArrivalTellsTheHallOnceAndIdleOnesLeave) {
    NomadTown t;
    const EntityId arriving = t.nomad(kNomadArriving, {}, t.hall);
    const EntityId walking = t.nomad(kNomadArriving, {}, t.hall);
    t.town().characters.nomads.at(walking).character.actions.levels.emplace_back();  // still walking
    const EntityId orphan = t.nomad(kNomadArriving, {}, std::nullopt);
    const EntityId gone_hall = t.nomad(kNomadArriving, {}, EntityId{999});
    const EntityId leaving = t.nomad(kNomadLeaving, {}, std::nullopt);
    const std::int32_t orphan_slot = t.town().characters.nomads.at(orphan).character.tree_slot;
    TownContext ctx = t.kit.context();
    update_nomads(ctx, 10);

    auto& nomads = t.town().characters.nomads;
    EXPECT_EQ(nomads.at(arriving).state, kNomadWaiting);
    EXPECT_EQ(nomads.at(walking).state, kNomadArriving);
    EXPECT_EQ(t.town().immigration_sites, std::vector<EntityId>{t.hall});
    for (const EntityId id : {orphan, gone_hall, leaving}) {
        EXPECT_FALSE(nomads.contains(id)) << id;
        EXPECT_EQ(t.town().placed[id].alive, 0) << id;
    }
    EXPECT_EQ(t.town().characters.tree.slots.at(static_cast<std::size_t>(orphan_slot)).kind, CharacterKind::Free);
    EXPECT_TRUE(t.town().town_changed);

    update_nomads(ctx, 10);  // told once only
    EXPECT_EQ(t.town().immigration_sites.size(), 1u);
    remove_nomad(ctx, 12345);  // no record: nothing

    // The building rules take a waiting nomad out the same way.
    BuildingRules rules;
    add_nomads_building_rules(rules);
    rules.remove_character(ctx, arriving);
    EXPECT_FALSE(nomads.contains(arriving));
    EXPECT_EQ(t.town().placed[arriving].alive, 0);
}

TEST(Nomads, WaitingNomadStrollsInItsSquareWithCountedDraws) {
    NomadTown t;
    // Only a few cells may take a stroll: cell bytes below 3 inside the
    // square from (8, 8) to (23, 23) around the arrival cell (16, 16).
    t.kit.paint(0, 0, 31, 31, 3);
    t.kit.paint(8, 8, 8, 8, 2);     // the low corner: inside
    t.kit.paint(12, 10, 12, 10, 1); // inside
    t.kit.paint(23, 23, 23, 23, 0); // the high corner: inside
    t.kit.paint(24, 16, 24, 16, 2); // 8 cells to the high side: outside
    t.kit.paint(16, 7, 16, 7, 2);   // 9 cells to the low side: outside
    t.town().town_map.cell_types[static_cast<std::size_t>(t.kit.cell(10, 12))] = 0x22;  // a flag bit: never
    const Vec3 to = t.kit.centre_of(16, 16);
    const EntityId id = t.nomad(kNomadWaiting, to, t.hall);
    NomadRecord& n = t.town().characters.nomads.at(id);
    n.wander_timer = 10;
    TownContext ctx = t.kit.context();

    update_nomads(ctx, 10);  // exactly 0 left: no stroll
    EXPECT_EQ(n.wander_timer, 0);
    EXPECT_TRUE(n.character.actions.levels.empty());
    update_nomads(ctx, 1);   // -1 µs: off it goes

    std::mt19937 g(5489);
    const float wait = 30.0f + 15.0f * (static_cast<float>(g()) * -0x1p-32f * 2.0f + 1.0f);
    const std::int32_t cells[] = {t.kit.cell(8, 8), t.kit.cell(12, 10), t.kit.cell(23, 23)};
    const std::int32_t k = cells[g() % 3];
    const float jz = 0.33f * (static_cast<float>(g()) * -0x1p-32f * 2.0f + 1.0f);
    const float jx = 0.33f * (static_cast<float>(g()) * -0x1p-32f * 2.0f + 1.0f);
    const Vec3 c = t.kit.centre_of(k % 32, k / 32);
    EXPECT_EQ(n.wander_timer, static_cast<Micros>(static_cast<double>(wait) / 0.000001));
    ASSERT_EQ(n.character.actions.levels.size(), 1u);
    const auto& walk = *std::get<std::unique_ptr<action::MoveTo>>(n.character.actions.levels[0][0].action);
    EXPECT_EQ(walk.target, (Vec3{c.x + jx, c.y + jz, c.z}));
    g();  // the walk's speed
    EXPECT_EQ(core::rand_next_u32(t.kit.rng()), g());
}

}  // namespace
}  // namespace hm::game
