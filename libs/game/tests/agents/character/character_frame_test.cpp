// Walking and animation inside real steps of the kit's town frame with the
// production tables: a citizen sent across the map walks the path round a
// wall, plays and fades its layers (the walk shared through the town's
// registry), fires its clip's events into the sound rule, waits and is told
// so; a walk that is replaced or fails gives every registry user back.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

constexpr std::uint32_t kToldHealed = bits_of(HealthEvent::Treated);  // the citizen's message 3 arrived
constexpr std::int32_t kHealMessage = 3;

// One laborer at (10, 8) on a 32 × 32 map; a wall of high ground fills column
// 16 from row 0 to row 16, so the way east goes round its south end. The
// kit's walk clip (clip 1) has step marks at frames 0 and 15 and, with
// `shared`, is played from the town's registry in four copies; a step always
// makes a sound.
struct WalkTown {
    TownKit kit{32};
    CitizenIndex citizen = 0;

    explicit WalkTown(bool shared) {
        Town& town = kit.town();
        kit.add_profession("wk:laborer");
        for (const RuleKey key : {RuleKey::MaxHunger, RuleKey::MaxCold, RuleKey::MaxHealth})
            town.rules.floats[key] = 100.0f;
        testkit::install_walk_animations(kit);
        for (auto& [name, set] : town.characters.animation_sets) {
            AnimationClipData& walk = set.clips[1];
            walk.shared = shared;
            walk.shared_copies = shared ? 4 : 0;
            walk.event_frames = {0, 15};
            walk.event_names = {"step", "step"};
        }
        town.sound_triggers.triggers.push_back(SoundEntry{"step", "wk:step", 1.0f});
        kit.paint(16, 0, 16, 16, kKindHigh);
        citizen = kit.add_citizen(10, 8);
    }
    CharacterRecord& character() { return kit.town().agents.character_records[citizen]; }
    CitizenRecord& record() { return kit.town().agents.citizen_records[citizen]; }
};

// Every user the registry counts is a shared layer of a character that
// plays from that entry, and every shared layer names a live entry.
void expect_registry_balanced(const Town& town) {
    std::vector<std::int32_t> held(town.shared_animations.entries.size(), 0);
    for (const CharacterRecord& ch : town.agents.character_records) {
        for (const AnimationLayer& layer : ch.animations.layers) {
            if (!layer.shared) continue;
            const std::size_t slot = shared_handle_slot(layer.instance);
            ASSERT_LT(slot, held.size());
            ASSERT_FALSE(town.shared_animations.entries[slot].free);
            ++held[slot];
        }
    }
    for (std::size_t s = 0; s < held.size(); ++s) {
        const SharedAnimationEntry& e = town.shared_animations.entries[s];
        EXPECT_EQ(e.free ? 0 : e.users, held[s]) << "slot " << s;
    }
}

std::int32_t live_users(const Town& town) {
    std::int32_t n = 0;
    for (const SharedAnimationEntry& e : town.shared_animations.entries)
        if (!e.free) n += e.users;
    return n;
}

TEST(CharacterFrame, CitizenWalksRoundTheWallWaitsAndIsTold) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared walk" : "own clock");
        WalkTown t(shared);
        FrameTables tables;
        Town& town = t.kit.town();
        const Vec3 target = t.kit.centre_of(22, 8);
        {
            TownContext ctx = t.kit.context();
            plan_walk_and_wait(ctx, t.citizen, target, kHealMessage, 0.5f);
        }
        const float health = t.record().health;

        std::set<std::int32_t> visited;
        Vec3 last_direction = t.character().direction;
        int facings = 0;
        int walking_frames = 0;
        std::size_t most_layers = 0;
        bool users_seen = false;
        bool told = false;
        Vec3 told_at{};
        int frames = 0;
        for (; frames < 3000 && !told; ++frames) {
            const CharacterRecord& ch = t.character();
            const bool walking = !ch.animations.layers.empty() && ch.animations.layers.front().clip == 1;
            const std::size_t sounds = town.sound_requests.size();
            testkit::run_town_steps(t.kit, tables, 1);
            // Steps sound only while the walk clip is the newest layer.
            if (town.sound_requests.size() > sounds) {
                EXPECT_TRUE(walking) << "frame " << frames;
            }
            walking_frames += walking ? 1 : 0;
            if (!(ch.direction == last_direction)) {
                last_direction = ch.direction;
                // The deterministic arctangent against glibc's.
                const float reference = std::atan2(-ch.direction.x, ch.direction.y) * 57.29578f;
                EXPECT_NEAR(ch.target_heading, reference, 1e-3f);
                ++facings;
            }
            visited.insert(world_to_cell(32, ch.position.x, ch.position.y));
            most_layers = std::max(most_layers, ch.animations.layers.size());
            users_seen = users_seen || live_users(town) > 0;
            expect_registry_balanced(town);
            told = (t.record().health_events & kToldHealed) != 0;
            if (told) told_at = ch.position;
        }
        ASSERT_TRUE(told) << "never arrived and waited";
        // It stood within reach of the point while it waited and was told.
        EXPECT_LT(std::hypot(told_at.x - target.x, told_at.y - target.y), 0.05f);
        EXPECT_FLOAT_EQ(t.record().health, health + 0.5f);
        // The walk went round the wall's south end, about 30 cells at 1.5 a
        // second, and turned at every corner of the path.
        bool round_the_end = false;
        for (const std::int32_t cell : visited) round_the_end = round_the_end || (cell % 32 == 16 && cell / 32 > 16);
        EXPECT_TRUE(round_the_end);
        EXPECT_GT(frames, 900);
        EXPECT_GE(facings, 3);
        // Two steps a second of walking, every one heard.
        const auto heard = static_cast<int>(town.sound_requests.size());
        EXPECT_NEAR(heard, 2 * walking_frames / 60, 2);
        for (const StepEvent& e : town.sound_requests) EXPECT_EQ(e.sound, "wk:step");
        // Layers cross-fade and retire: never more than walk, stand and wait.
        EXPECT_LE(most_layers, 3u);
        EXPECT_EQ(users_seen, shared);
        // The walk's layer faded out long ago: the registry is empty again.
        EXPECT_EQ(live_users(town), 0);
    }
}

TEST(CharacterFrame, ReplacedAndFailedWalksGiveTheirRegistryUsersBack) {
    // A second order half-way replaces the walk; a third, to a cell walled in
    // on every side, fails at its start and aborts the stack. No citizen
    // thinks on its own here: the walker only follows these orders.
    WalkTown t(true);
    FrameTables tables;
    tables.per_step = 0;
    Town& town = t.kit.town();
    t.kit.paint(25, 25, 27, 27, kKindHigh);
    t.kit.paint(26, 26, 26, 26, kKindFlat);
    {
        TownContext ctx = t.kit.context();
        plan_walk_and_wait(ctx, t.citizen, t.kit.centre_of(22, 8), kHealMessage, 0.5f);
    }
    testkit::run_town_steps(t.kit, tables, 200);
    ASSERT_EQ(live_users(town), 1);
    expect_registry_balanced(town);
    {
        TownContext ctx = t.kit.context();
        plan_walk_and_wait(ctx, t.citizen, t.kit.centre_of(4, 20), kHealMessage, 0.5f);
    }
    testkit::run_town_steps(t.kit, tables, 100);
    // Still walking: one user, the same loop going on.
    EXPECT_EQ(live_users(town), 1);
    expect_registry_balanced(town);
    const Vec3 before = t.character().position;
    {
        TownContext ctx = t.kit.context();
        plan_walk_and_wait(ctx, t.citizen, t.kit.centre_of(26, 26), kHealMessage, 0.5f);
    }
    testkit::run_town_steps(t.kit, tables, 1);
    // The failed start aborted the stack and rested the walker: the stand
    // clip is newest and the walk fades.
    const auto& layers = t.character().animations.layers;
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].clip, 0u);
    EXPECT_TRUE(layers[1].shared);
    EXPECT_GT(layers[1].blend, 0);
    EXPECT_TRUE(t.character().actions.levels.empty());
    for (int i = 0; i < 30; ++i) {
        testkit::run_town_steps(t.kit, tables, 1);
        expect_registry_balanced(town);
    }
    // The walk's layer faded out and let go of its entry.
    EXPECT_EQ(layers.size(), 1u);
    EXPECT_EQ(live_users(town), 0);
    EXPECT_EQ(t.record().health_events & kToldHealed, 0u);
    EXPECT_LT(std::hypot(t.character().position.x - before.x, t.character().position.y - before.y), 1.0f);
}

// The rule hooks' player and abort slots filled by the character module (the
// kit's stand-ins otherwise): an order that replaces the walk aborts it
// through the hook, and work pushed on top of the walk pauses it through
// the hook's registry-less player; the walk then goes on and arrives.
TEST(CharacterFrame, HookPlayersPauseAndAbortWalksWithoutLeaks) {
    WalkTown t(true);
    FrameTables tables;
    tables.per_step = 0;
    add_character_rule_hooks(tables.hooks);
    Town& town = t.kit.town();
    const Vec3 target = t.kit.centre_of(22, 8);
    {
        TownContext ctx = t.kit.context();
        plan_walk_and_wait(ctx, t.citizen, t.kit.centre_of(4, 20), kHealMessage, 0.5f);
    }
    testkit::run_town_steps(t.kit, tables, 100);
    ASSERT_EQ(live_users(town), 1);
    {
        t.kit.hooks() = tables.hooks;
        TownContext ctx = t.kit.context();
        plan_walk_and_wait(ctx, t.citizen, target, kHealMessage, 0.5f);
    }
    // The abort rested the walker through the hook before the new walk
    // joined: the old walk's layer fades under the new one.
    const auto& layers = t.character().animations.layers;
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].clip, 0u);
    EXPECT_EQ(layers[1].blend, 100'000);
    testkit::run_town_steps(t.kit, tables, 100);
    expect_registry_balanced(town);
    EXPECT_EQ(live_users(town), 1);
    {
        t.kit.hooks() = tables.hooks;
        TownContext ctx = t.kit.context();
        push_citizen_action(ctx, t.citizen,
                            action::PerformWork{.facing = -1000.0f, .clip = 8, .duration = 300'000});
    }
    const CharacterRecord& ch = t.character();
    ASSERT_FALSE(ch.animations.layers.empty());
    EXPECT_EQ(ch.animations.layers.front().clip, 0u);  // the walk paused
    EXPECT_FALSE(ch.animations.layers.front().shared);
    bool told = false;
    bool stood = false;
    for (int i = 0; i < 3000 && !told; ++i) {
        testkit::run_town_steps(t.kit, tables, 1);
        expect_registry_balanced(town);
        stood = stood || live_users(town) == 0;
        told = (t.record().health_events & kToldHealed) != 0;
    }
    ASSERT_TRUE(told);
    EXPECT_TRUE(stood);  // the paused walk's layer let go while it worked
    EXPECT_LT(std::hypot(ch.position.x - target.x, ch.position.y - target.y), 0.05f);
    // Told after its wait: the walk's layer has faded under the wait's clip
    // and let go of its entry.
    EXPECT_EQ(live_users(town), 0);
    EXPECT_LE(ch.animations.layers.size(), 2u);
}

// The fixture town of fifty citizens with the character module's players
// and abort in the rule hooks and every walk clip shared: its citizens work,
// pause, abort and walk for three thousand steps; no goods appear or vanish
// outside the books, and the registry counts exactly the shared layers.
TEST(CharacterFrame, FixtureTownWithTheHookPlayersKeepsGoodsAndRegistryBalanced) {
    TownKit kit = testkit::fixture_town(50);
    for (auto& [name, set] : kit.town().characters.animation_sets) {
        for (std::size_t c = 1; c < set.clips.size(); ++c) {
            set.clips[c].shared = true;
            set.clips[c].shared_copies = 3;
        }
    }
    FrameTables tables;
    add_character_rule_hooks(tables.hooks);
    const Town& town = kit.town();
    const auto goods = testkit::goods_by_category(town);
    const testkit::GoodsBooks books = testkit::goods_books(town);
    std::int32_t most_users = 0;
    for (int i = 0; i < 3000; ++i) {
        testkit::run_town_frame(kit, tables, 1.0f / 60.0f);
        ASSERT_EQ(testkit::goods_by_category(town), testkit::booked_goods(goods, books, town)) << "step " << i;
        expect_registry_balanced(town);
        most_users = std::max(most_users, live_users(town));
        for (const CharacterRecord& ch : town.agents.character_records) ASSERT_LE(ch.animations.layers.size(), 4u);
    }
    EXPECT_GT(most_users, 5);
    EXPECT_GT(town.statistics.by_category[5], 0);  // the hungry ate
}

}  // namespace
}  // namespace hm::game
