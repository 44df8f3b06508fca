// Sound triggers taken in from templates (first naming wins, later templates
// on the next sync) and the draws and requests of a character's events,
// checked against std::mt19937.
#include <gtest/gtest.h>

#include <random>

#include "hm/game/agents/character/sounds.hpp"

namespace hm::game {
namespace {

// Only the sounds are filled in; the other fields keep their defaults, so the order of the
// templates in the vector is what sets them apart.
EntityTemplate with_sounds(std::vector<SoundEntry> sounds) {
    EntityTemplate t;
    t.sounds = std::move(sounds);
    return t;
}

// The oracle's rand_float: a 32-bit draw times 2^-32.
float oracle_float(std::mt19937& g) { return static_cast<float>(g()) * 0x1p-32f; }

TEST(SoundTriggers, FirstTemplateNamingAnEventDecidesAndLaterTemplatesJoinOnTheNextSync) {
    std::vector<EntityTemplate> templates = {
        with_sounds({{"step", "Sound/Step.wav", 0.5f}, {"chop", std::nullopt, 1.0f}}),
        with_sounds({{"step", "Sound/Other.wav", 1.0f}, {"hammer", "Sound/Hammer.wav", 0.25f}}),
    };
    SoundTriggerTable table;
    // The count of 1 holds the sync to the first template although the vector already has two, so
    // "hammer" must not appear yet.
    sync_sound_triggers(table, templates, 1);
    ASSERT_EQ(table.triggers.size(), 2u);
    EXPECT_EQ(table.templates_seen, 1u);

    templates.push_back(with_sounds({{"splash", "Sound/Splash.wav", 1.0f}}));
    // Raising the count from 1 to 3 brings in the second and third templates. "step" keeps its
    // first sound and chance 0.5, while "hammer" and "splash" are appended in template order.
    sync_sound_triggers(table, templates, templates.size());
    sync_sound_triggers(table, templates, templates.size());  // nothing new
    const std::vector<SoundEntry> expected = {{"step", "Sound/Step.wav", 0.5f},
                                              {"chop", std::nullopt, 1.0f},
                                              {"hammer", "Sound/Hammer.wav", 0.25f},
                                              {"splash", "Sound/Splash.wav", 1.0f}};
    EXPECT_EQ(table.triggers, expected);
    EXPECT_EQ(table.templates_seen, 3u);
}

TEST(SoundTriggers, EachTriggeredEventDrawsOnceAndSoundsWhenItsChanceReachesTheDraw) {
    SoundTriggerTable table;
    // A chance of 1 passes at any draw, since the largest 32-bit draw rounds to exactly 1.0f. A
    // chance of 0 passes only on a draw of exactly 0.
    table.triggers = {{"always", "Sound/A.wav", 1.0f},
                      {"never", "Sound/N.wav", 0.0f},
                      {"silent", std::nullopt, 1.0f},
                      {"half", "Sound/H.wav", 0.5f}};
    const std::vector<std::string> events = {"always", "unknown", "never", "silent", "half", "half", "always"};
    const Vec3 at{1.0f, 2.0f, 3.0f};

    core::Mt19937 rng = core::rand_seed(77);
    std::vector<StepEvent> requests;
    trigger_character_sounds(table, events, at, rng, requests);

    std::mt19937 oracle(77);
    std::vector<StepEvent> expected;
    for (const std::string& e : events) {
        if (e == "unknown") continue;  // no trigger: no draw
        const float r = oracle_float(oracle);
        // The draw is taken before the sound is looked at, so "silent" uses one up and adds no
        // request.
        for (const SoundEntry& t : table.triggers)
            if (t.event == e && t.chance >= r && t.sound) expected.push_back({at, *t.sound});
    }
    EXPECT_EQ(requests, expected);
    // Equal next values show that both generators stand at the same place; one draw too many or
    // too few would shift them apart.
    EXPECT_EQ(core::rand_next_u32(rng), oracle());  // six draws on both sides
    EXPECT_EQ(requests.front().sound, "Sound/A.wav");
    EXPECT_EQ(requests.back().sound, "Sound/A.wav");
}

TEST(SoundTriggers, TheCitizenPassNamesTheMarksOfTheNewestClipAndSoundsIntoTheTown) {
    Town town;
    town.sound_triggers.triggers = {{"step", "Sound/Step.wav", 1.0f}};
    AnimationSet set;
    set.clips.resize(2);
    set.clips[1].event_names = {"clap", "step"};
    CharacterRecord ch;
    ch.position = {4.0f, 5.0f, 6.0f};
    // The newest layer stands first. Clip 0 has no event names, so reading the last layer instead
    // would give no request.
    ch.animations.layers = {AnimationLayer{.clip = 1}, AnimationLayer{.clip = 0}};
    core::Mt19937 rng = core::rand_seed(3);
    const terrain::HeightField heights;
    const RuleHooks hooks;
    TownContext ctx{town, rng, heights, hooks};
    // Mark 0 is "clap", which has no trigger, so only mark 1 draws.
    const std::vector<std::size_t> marks = {0, 1, 7};  // mark 7 has no name
    play_character_sounds(ctx, ch, &set, marks);
    EXPECT_EQ(town.sound_requests, (std::vector<StepEvent>{{{4.0f, 5.0f, 6.0f}, "Sound/Step.wav"}}));
    std::mt19937 oracle(3);
    oracle();  // the one draw of "step"
    EXPECT_EQ(core::rand_next_u32(rng), oracle());

    // Without an animation set the marks have no names to look up, so the single earlier request
    // stays alone.
    play_character_sounds(ctx, ch, nullptr, marks);
    EXPECT_EQ(town.sound_requests.size(), 1u);
}

}  // namespace
}  // namespace hm::game
