// The scheduled agent pass: which entries it serves, the hunt of a waiting
// hunter, and the characters of newborns.
#include <gtest/gtest.h>

#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/passes/agents_pass.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/testkit/town_frame.hpp"
#include "action_levels.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

using test::level;

// Runs the scheduled agent pass and the newborn set-up on a 16-cell town and reads the results
// back from the town's own records. A test edits those records by hand, hands run() a list of due
// entries and looks at what changed: the AI goal for thinking, the action levels and the lodge for
// hunting. The calls into the rest of the game are replaced by small functions with known answers,
// so a goal of 99 or a hunt of the one animal can be traced to its cause.
constexpr std::uint64_t kPrey = 77;
constexpr std::uint64_t kPreyKind = 5;

// The think step leaves its mark in the AI record.
void marking_think(CitizenPass& pass, CitizenIndex c, Micros) { pass.ctx.town.agents.ai_records[c].current_goal = 99; }
// Ignores the position and the radius, so the distance to the animal plays no part in the hunt
// test. An empty store gives no animal.
std::optional<EntityId> first_animal(const CharacterStore& store, Vec3, float) {
    if (store.animals.empty()) return std::nullopt;
    return store.animals.begin()->first;
}

// The table entries are replaced in the constructor, before a test can run the pass. run() makes a
// new context for each call, so what carries over between runs lies in the town.
struct AgentTown {
    TownKit kit{16};
    FrameTables tables;
    AgentTown() {
        kit.hooks() = tables.hooks;
        tables.calls.think_citizen = &marking_think;
        tables.calls.nearest_animal_within = &first_animal;
        kit.town().rules.floats[RuleKey::MaxHunger] = 100.0f;
        kit.town().rules.floats[RuleKey::MaxCold] = 100.0f;
    }
    void run(std::vector<ScheduledAgent> due) {
        TownContext ctx = kit.context();
        update_agents_movement(ctx, tables.calls, due);
    }
};

TEST(AgentPass, ServesCitizensByIdAndSkipsTheRest) {
    AgentTown t;
    const CitizenIndex a = t.kit.add_citizen(3, 3);
    const CitizenIndex dead = t.kit.add_citizen(5, 5);
    const CitizenIndex listed = t.kit.add_citizen(7, 7);
    // Two ways to be gone are kept apart: this citizen has its alive flag cleared but is not on
    // the dead list, while the next one is on the list with its flag still set.
    t.kit.town().citizens[dead].alive = false;
    t.kit.town().dead.push_back({listed, 0});
    // An entry's id is the citizen base plus the index. With three citizens in the town, base + 40
    // names nobody, and the pass must get past it without reading outside the records.
    t.run({{kCitizenAgentBase + a, 1000}, {0x60000000, 1000}, {kCitizenAgentBase + dead, 1000},
           {kCitizenAgentBase + listed, 1000}, {12, 1000}, {kCitizenAgentBase + 40, 1000}});
    const auto& ai = t.kit.town().agents.ai_records;
    // 99 is the mark of marking_think. The 12 expected below is the goal of a record that no think
    // step has touched.
    EXPECT_EQ(ai[a].current_goal, 99u);
    EXPECT_EQ(ai[dead].current_goal, 12u);
    // On the dead list: the life step skips it and it does not think.
    EXPECT_EQ(ai[listed].current_goal, 12u);
}

struct HuntCase {
    const char* name;
    Micros earned;
    std::int32_t tool_uses;
    bool hunts;
    Micros kill_time;
};

// An interval of 1.0 asks for 300,000,000 µs of earned time: one microsecond less leaves the
// hunter waiting, the exact amount lets it hunt. The kill takes 4,000,000 µs with a tool and
// 4,000,000 × 2.5 = 10,000,000 µs without.
TEST(AgentPass, WaitingHunterTakesItsPreyWhenTheLodgeHasEarnedIt) {
    const HuntCase cases[] = {
        {"not yet earned", 299'999'999, 1, false, 0},
        {"with a tool", 300'000'000, 1, true, 4'000'000},
        {"without a tool", 300'000'000, 0, true, 10'000'000},
    };
    for (const HuntCase& k : cases) {
        SCOPED_TRACE(k.name);
        AgentTown t;
        t.kit.town().rules.floats[RuleKey::ToollessFactor] = 2.5f;
        SiteTemplate st;
        st.entity_template = t.kit.building("lodge", 1, 1);
        st.has_hunting = true;
        st.hunting_interval = 1.0f;
        const EntityId lodge = t.kit.place_site(t.kit.add_site_template(st), 12, 12);
        t.kit.town().sites.at(lodge).hunt_time = k.earned;
        const CitizenIndex c = t.kit.add_citizen(3, 3);
        CitizenRecord& r = t.kit.town().agents.citizen_records[c];
        r.tool_uses = k.tool_uses;
        r.capacity = 6;
        r.workplace = lodge;
        // This reference is read again after the run, which holds as long as no character is added
        // in between.
        CharacterRecord& ch = t.kit.town().agents.character_records[c];
        // The hunt is already started but not done, which is the state of a hunter waiting at its
        // lodge.
        ch.actions.levels.push_back(level(true, action::HuntAnimal{lodge, false}));
        Animal prey;
        prey.template_index = kPreyKind;
        prey.character.position = t.kit.centre_of(6, 3);
        t.kit.town().characters.animals.emplace(kPrey, std::move(prey));
        t.kit.town().characters.yields[kPreyKind] = {21, 22};

        t.run({{kCitizenAgentBase + c, 1000}});
        const auto& levels = ch.actions.levels;
        if (!k.hunts) {
            EXPECT_EQ(levels.size(), 1u);
            EXPECT_FALSE(std::get<action::HuntAnimal>(levels[0][0].action).done);
            EXPECT_EQ(t.kit.town().characters.animals.at(kPrey).flags & 0x10u, 0u);
            continue;
        }
        // Walk, kill, remove the animal, create its yields, then the hunt ends.
        ASSERT_EQ(levels.size(), 6u);
        // The last level runs first, so the indices go against the order of events: 5 walks, 4
        // kills, 3 removes the animal, 2 and 1 create the yields, and 0 is the hunt itself.
        EXPECT_TRUE(std::get<action::HuntAnimal>(levels[0][0].action).done);
        const std::int32_t prey_cell = t.kit.cell(6, 3);
        for (std::size_t i : {1u, 2u}) {
            const auto& create = std::get<action::CreateRawMaterial>(levels[i][0].action);
            EXPECT_EQ(create.cell, prey_cell);
            // The batch is the hunter's capacity of 6, set above.
            EXPECT_EQ(create.batch, 6);
            EXPECT_EQ(create.workplace, std::optional<EntityId>(lodge));
            EXPECT_EQ(create.template_index, i == 1 ? 21u : 22u);
        }
        EXPECT_EQ(std::get<action::RemoveAnimal>(levels[3][0].action).entity, kPrey);
        const auto& work = std::get<action::PerformWork>(levels[4][0].action);
        EXPECT_EQ(work.duration, k.kill_time);
        EXPECT_EQ(work.clip, 11);
        const auto& walk = *std::get<std::unique_ptr<action::MoveTo>>(levels[5][0].action);
        EXPECT_EQ(walk.flags, 0xE1F);
        EXPECT_GE(walk.speed_factor, 0.9f);
        EXPECT_LE(walk.speed_factor, 1.1f);
        // The stand is next to the animal, not on the hunter's own cell.
        const std::int32_t stand = world_to_cell_index(16, walk.target.x, walk.target.y);
        EXPECT_NE(stand, t.kit.cell(3, 3));
        // A cell index is row × 16 + column, so 53 gives column 5, row 3 and a distance of 1 from
        // the prey at (6, 3). The hunter's cell (3, 3) would give 3.
        EXPECT_LE(std::abs(stand % 16 - 6) + std::abs(stand / 16 - 3), 2);
        EXPECT_EQ(t.kit.town().characters.animals.at(kPrey).flags & 0x10u, 0x10u);
        // Taking the prey uses up the time the lodge had earned.
        EXPECT_EQ(t.kit.town().sites.at(lodge).hunt_time, 0);
    }
}

TEST(AgentPass, NewbornsGetCharactersInBirthOrder) {
    AgentTown t;
    t.tables.calls.default_carried = {{3, 2, 0}};
    t.tables.calls.default_carry_limit = 8;
    t.kit.town().agents.character_values.values[0] = 0.3f;
    const CitizenIndex mother = t.kit.add_citizen(3, 3);
    // She faces 45° now while turning toward 10°: a newborn takes where she
    // faces now, as its yaw and as its wanted heading.
    t.kit.town().agents.character_records[mother].turn.displayed_yaw = 45.0f;
    t.kit.town().agents.character_records[mother].target_heading = 10.0f;
    Town& town = t.kit.town();
    // The children get a citizen and a citizen record but no character or AI record. Those two
    // lists are one entry long until the calls below extend them, in the order of the indices.
    for (int i = 0; i < 2; ++i) {
        CitizenBase child = town.citizens[mother];
        child.age = 0;
        town.citizens.push_back(child);
        town.agents.citizen_records.push_back({});
    }
    TownContext ctx = t.kit.context();
    add_newborn_character(ctx, t.tables.calls, mother, mother + 1);
    add_newborn_character(ctx, t.tables.calls, mother, mother + 2);
    ASSERT_EQ(town.agents.character_records.size(), 3u);
    ASSERT_EQ(town.agents.ai_records.size(), 3u);
    for (CitizenIndex k : {mother + 1, mother + 2}) {
        const CharacterRecord& ch = town.agents.character_records[k];
        EXPECT_EQ(ch.normal_speed, 0.66f);
        EXPECT_EQ(ch.turn.displayed_yaw, 45.0f);
        EXPECT_EQ(ch.target_heading, 45.0f);
        EXPECT_EQ(ch.radius, 0.3f);
        ASSERT_EQ(ch.animations.layers.size(), 1u);
        EXPECT_EQ(ch.animations.layers[0].clip, 0u);
        EXPECT_EQ(town.agents.ai_records[k], CitizenAIComponent{});
        EXPECT_EQ(town.agents.citizen_records[k].carried, (std::vector<InventoryItem>{{3, 2, 0}}));
        EXPECT_EQ(town.agents.citizen_records[k].capacity, 8);
        ASSERT_GE(ch.tree_slot, 0);
        // The link holds both ways: the character knows its slot, and the slot carries the
        // citizen's index.
        EXPECT_EQ(town.characters.tree.slots[static_cast<std::size_t>(ch.tree_slot)].id, k);
    }
}

}  // namespace
}  // namespace hm::game
