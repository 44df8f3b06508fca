// Character sounds inside the kit's town frame: the citizens' walk clips
// mark a footstep twice a loop; a template names the footstep's sound, and the
// trigger table taken in from the templates turns the footsteps of the
// walking citizens into sound requests at their positions. The chance only
// decides whether a footstep sounds, never how many draws it takes.
#include <gtest/gtest.h>

#include "hm/game/agents/character/sounds.hpp"
#include "hm/testkit/town_frame.hpp"

namespace hm::game {
namespace {

using testkit::FrameTables;
using testkit::TownKit;

constexpr std::uint64_t kFrames = 600;

struct WalkRun {
    std::vector<StepEvent> requests{};
    std::uint64_t digest = 0;
    std::size_t draws = 0;
};

// The fixture town with footsteps, and a template whose sound entries give
// the footstep the chance (none: no template names it).
WalkRun walk(std::optional<float> chance) {
    TownKit kit = testkit::fixture_town(12);
    Town& town = kit.town();
    for (auto& [name, set] : town.characters.animation_sets) {
        for (std::size_t c = 1; c < set.clips.size(); ++c) {
            set.clips[c].event_frames = {5, 20};
            set.clips[c].event_names = {"footstep", "footstep"};
        }
    }
    EntityTemplate noisy;
    noisy.key = "fx:noisy";
    if (chance) noisy.sounds = {{"footstep", "Sound/Step.wav", *chance}, {"footstep", "Sound/Other.wav", 1.0f}};
    kit.add_template(std::move(noisy));
    // What the town step does before its frame.
    sync_sound_triggers(town.sound_triggers, town.templates, town.templates.size());

    auto trace = std::make_shared<core::DrawTrace>();
    kit.rng().trace.attach(trace);
    FrameTables tables;
    testkit::run_town_steps(kit, tables, kFrames);
    return {town.sound_requests, testkit::town_digest(town, kit.rng()), trace->entries.size()};
}

TEST(SoundsFrame, WalkingCitizensSoundTheirFootstepsAndTheChanceNeverChangesTheDraws) {
    const WalkRun always = walk(1.0f);
    const WalkRun never = walk(0.0f);
    const WalkRun silent = walk(std::nullopt);

    ASSERT_FALSE(always.requests.empty());
    for (const StepEvent& r : always.requests) {
        EXPECT_EQ(r.sound, "Sound/Step.wav");  // the first entry naming the event decides
        EXPECT_GE(r.position.x, -16.0f);
        EXPECT_LT(r.position.x, 16.0f);
        EXPECT_GE(r.position.y, -16.0f);
        EXPECT_LT(r.position.y, 16.0f);
    }
    EXPECT_TRUE(never.requests.empty());
    EXPECT_TRUE(silent.requests.empty());
    // A footstep draws once whether it sounds or not: the town goes the same
    // way at any chance. Without a trigger it draws nothing, and the town's
    // generator ends elsewhere.
    EXPECT_EQ(never.digest, always.digest);
    EXPECT_EQ(never.draws, always.draws);
    EXPECT_NE(silent.digest, always.digest);
}

}  // namespace
}  // namespace hm::game
