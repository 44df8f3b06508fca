// The driver's agent passes over a simulation's town: the slots they fill,
// the step length handed from the shared animations to the animals, the
// animals' sounds joining the step's, templates taken into the sound
// triggers, queued commands carried out and the commute clock advancing.
#include <gtest/gtest.h>

#include "hm/game/model/model.hpp"
#include "hm/sim/agents/agents.hpp"
#include "hm/sim/frame/town_frame.hpp"
#include "hm/testkit/sim_fakes.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::sim {
namespace {

SimState sim_with_town() {
    testkit::TownKit kit = testkit::TownKit::small();
    (void)kit.context();
    SimState sim;
    sim.terrain = kit.heights();
    sim.town = std::move(kit.town());
    return sim;
}

game::AnimationSet hoof_set() {
    game::AnimationClipData c;
    c.duration = 1'000'000;
    c.loops = true;
    c.frames_per_second = 8.0f;
    c.seconds_per_frame = 0.125f;
    c.last_frame = 8;
    c.event_frames = {2};
    c.event_names = {"hoof"};
    for (int i = 0; i < 8; ++i) c.frames.push_back({core::PoseTransform{}});
    game::AnimationSet set;
    set.name = "male";
    set.clips = {c};
    return set;
}

TEST(AgentPasses, FillTheirFiveSlots) {
    SimPasses passes = testkit::fake_passes();
    add_agent_passes(passes);
    EXPECT_EQ(passes.town_registry_sync, &town_registry_sync);
    EXPECT_EQ(passes.shared_animations_update, &agents_shared_animations_update);
    EXPECT_EQ(passes.update_character_sounds, &agents_update_character_sounds);
    EXPECT_EQ(passes.update_animals, &agents_update_animals);
    EXPECT_EQ(passes.update_views, &agents_update_views);
}

TEST(AgentPasses, TheTownStepsAnimalsSoundAndTheCommuteClockRuns) {
    SimState sim = sim_with_town();
    game::Town& town = *sim.town;
    game::EntityTemplate cow;
    cow.sounds = {{"hoof", "Sound/Hoof.wav", 1.0f}};
    town.templates.push_back(cow);
    town.characters.animation_sets["male"] = hoof_set();
    game::Animal& a = town.characters.animals[4];
    a.character.animation_set = 0;
    a.character.animations.layers.push_back({});
    a.character.position = {1.0f, 2.0f, 0.0f};

    agents_shared_animations_update(sim, 300'000);
    agents_update_character_sounds(sim);
    agents_update_animals(sim, -40.0f);  // the temperature is not the step
    EXPECT_EQ(town.town_step, 300'000);
    EXPECT_EQ(town.sound_triggers.triggers.size(), 1u);
    EXPECT_EQ(sim.character_sounds, (std::vector<game::StepEvent>{{{1.0f, 2.0f, 0.0f}, "Sound/Hoof.wav"}}));
    EXPECT_TRUE(town.sound_requests.empty());

    agents_update_views(sim, {}, 16666);
    EXPECT_EQ(town.commute.timer, 16666);
}

TEST(AgentPasses, TheRegistrySyncCarriesOutQueuedCommandsAndRefusesBadOnes) {
    SimState sim = sim_with_town();
    game::Town& town = *sim.town;
    const std::int32_t cell = 5 + 5 * 16;
    town.town_map.road_types[static_cast<std::size_t>(cell)] = 1;
    // A crop and a control message for a building that has neither reach
    // the agent commands, which pass them over.
    // The marker is a template of the town.
    town.templates.resize(9);
    town.changes.commands = {game::command::ClearRoad{-3, 1}, game::command::SetCrop{0, std::nullopt},
                             game::command::Control{0, 12345, 1}, game::command::ClearRoad{cell, 8}};
    town_registry_sync(sim, formats::ResourceIndex{});
    EXPECT_TRUE(town.changes.commands.empty());
    // The sync also takes the cleared road's marker request.
    EXPECT_TRUE(town.changes.cleared_roads.empty());
}

}  // namespace
}  // namespace hm::sim
