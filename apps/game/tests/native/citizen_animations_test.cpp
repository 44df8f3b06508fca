// The citizens' animation sets from the citizen model: every field of a clip
// comes from its own field of the animation, each variant's group becomes
// the record of that variant, and a town without a citizen model keeps its
// sets.
#include <gtest/gtest.h>

#include "hm/app/native/citizen_animations.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/sim/model/template_parts.hpp"

namespace hm::app {
namespace {

using namespace hm::datagen;

// Every field distinct, so a field taken from its neighbour shows.
formats::Animation odd_animation() {
    formats::Animation a;
    a.name = "chop";
    a.range_start = 3;
    a.range_end = 43;
    a.float_1 = 0.75f;
    a.flag_1 = true;
    a.marker = 13;
    a.word_1 = 4;
    a.flag_2 = true;
    a.audio_events = {{7, "Sound\\Chop.rsc:event"}, {0xFFFFFFFF, std::nullopt}};
    a.float_2 = 25.0f;
    a.float_3 = 0.04f;
    a.bones = 2;
    formats::PoseTransform root;
    root.rotation = {0.5f, 0.0f, 0.0f, 0.5f};
    root.translation = {1.0f, 2.0f, 3.0f};
    a.frames = {{root, formats::PoseTransform{}}, {formats::PoseTransform{}, root}};
    a.wide_word = 1'600'000;
    return a;
}

TEST(CitizenAnimations, AClipTakesEachFieldOfItsAnimation) {
    const game::AnimationClipData c = animation_clip_of(odd_animation());
    EXPECT_EQ(c.duration, 1'600'000);
    EXPECT_TRUE(c.loops);
    EXPECT_EQ(c.loop_start, 13);
    EXPECT_TRUE(c.shared);
    EXPECT_EQ(c.shared_copies, 4);
    EXPECT_EQ(std::tuple(c.first_frame, c.last_frame), std::tuple(3, 43));
    EXPECT_EQ(std::tuple(c.frames_per_second, c.seconds_per_frame), std::tuple(25.0f, 0.04f));
    EXPECT_EQ(c.event_frames, (std::vector<std::int32_t>{7, -1}));
    EXPECT_EQ(c.event_names, (std::vector<std::string>{"Sound\\Chop.rsc:event", ""}));
    ASSERT_EQ(c.frames.size(), 2u);
    const core::PoseTransform root{{0.5f, 0.0f, 0.0f, 0.5f}, {1.0f, 2.0f, 3.0f}};
    EXPECT_EQ(c.frames[0], (std::vector<core::PoseTransform>{root, core::PoseTransform{}}));
    EXPECT_EQ(c.frames[1], (std::vector<core::PoseTransform>{core::PoseTransform{}, root}));

    // An end time past the signed range holds at the longest clip.
    formats::Animation endless = odd_animation();
    endless.wide_word = ~0ull;
    EXPECT_EQ(animation_clip_of(endless).duration, INT64_MAX);
}

TEST(CitizenAnimations, EachVariantsGroupBecomesItsSharedRecord) {
    formats::AnimationGroup group;
    group.float_1 = 0.2f;
    group.animations = {formats::Animation{}, odd_animation()};
    ResourceSet set;
    set.put("Models/Citizen/Male.rsc:animations", make_animation_group(group));
    formats::ModelDescription model;
    // Men, women (a group that is not there), children without any.
    model.variants = {{"Models/Citizen/Male.rsc:animations", {}},
                      {"Models/Citizen/Missing.rsc:animations", {}},
                      {std::nullopt, {}}};
    const formats::ResourceIndex index = set.mount();

    game::Town town;
    town.citizen_animations = sim::load_animation_groups(sim::model_part_of(model).variants, index);
    install_citizen_animations(town);
    const std::string key = "Models\\Citizen\\Male.rsc:animations";
    ASSERT_EQ(town.shared_characters.size(), 3u);
    EXPECT_EQ(town.shared_characters[0], game::SharedCharacter{key});
    EXPECT_EQ(town.shared_characters[1], std::nullopt);
    EXPECT_EQ(town.shared_characters[2], std::nullopt);
    ASSERT_EQ(town.characters.animation_sets.size(), 1u);
    const game::AnimationSet& clips = town.characters.animation_sets.at(key);
    EXPECT_EQ(clips.name, key);
    EXPECT_EQ(clips.default_blend, 0.2f);
    ASSERT_EQ(clips.clips.size(), 2u);
    EXPECT_EQ(clips.clips[1], animation_clip_of(odd_animation()));

    // A town without a citizen model keeps the records it was given.
    game::Town bare;
    bare.shared_characters = {game::SharedCharacter{"kit"}};
    bare.characters.animation_sets["kit"] = game::AnimationSet{"kit"};
    install_citizen_animations(bare);
    EXPECT_EQ(bare.shared_characters, (std::vector<std::optional<game::SharedCharacter>>{game::SharedCharacter{"kit"}}));
    EXPECT_EQ(bare.characters.animation_sets.size(), 1u);
}

}  // namespace
}  // namespace hm::app
