// Saved, read back with the town loader's readers, and saved again.
#include "hm/game/character/animation.hpp"
#include "hm/sim/load/shared_animations.hpp"
#include "hm/testkit/save_builders.hpp"
#include "save_fixture.hpp"

namespace hm::sim::save_test {
namespace {

// A looping deer with a walk clip of two moving frames, played by two
// copies at once.
game::AnimationSet deer_set() {
    game::AnimationSet set;
    set.name = "Animation/Deer.rsc";
    set.clips.resize(2);
    for (auto& clip : set.clips) {
        clip.frames.push_back({core::PoseTransform{{0, 0, 0, 1}, {0, 0, 0}}});
        clip.frames.push_back({core::PoseTransform{{0, 0.6f, 0, 0.8f}, {1, 2, 3}}});
        clip.frames_per_second = 2;
        clip.duration = 1'000'000;
        clip.loops = true;
        clip.shared_copies = 2;
    }
    return set;
}

const std::vector<Fields>& saved_entries(const LoadedSave& save) {
    return items(*formats::fields_find_path(save.animations, "animations.entries"));
}

TEST(SharedAnimationRoundTrip, SavedLoadedAndSavedAgainIsByteIdenticalAndOneStepRebuildsEachInstance) {
    const game::AnimationSet set = deer_set();
    World first;
    game::SharedAnimations& registry = first.town().shared_animations;
    game::shared_animation_acquire(registry, set.name, 1, set);
    game::shared_animation_acquire(registry, set.name, 0, set);
    // A slot given back: a new acquire would fill it.
    registry.entries.push_back(game::SharedAnimationEntry{.free = true});
    game::shared_animations_update(registry, 300'000);
    first.run();
    // A save the game wrote earlier carries blend pairs and a set flag on its
    // instances; a reused element keeps them.
    for (Fields& entry : std::get<SaveList>(*formats::fields_get_path(first.save.animations, "animations.entries")).items) {
        SaveValue* instances = formats::fields_get_path(entry, "instances");
        for (Fields& instance : std::get<SaveList>(*instances).items) {
            *formats::fields_get_path(instance, "flag") = true;
            *formats::fields_get_path(instance, "pairs") =
                SaveList{{Fields{{"rotation", std::vector<float>{0, 0, 0, 1}}, {"translation", std::vector<float>{7, 8, 9}},
                                  {"rotation_2", std::vector<float>{0, 0, 0, 1}}, {"translation_2", std::vector<float>{4, 5, 6}}}}};
        }
    }
    const std::vector<std::uint8_t> bytes = testkit::make_state_bytes(first.save);

    // Loaded: the entries read back into a town's registry.
    World loaded;
    loaded.save = first.save;
    const AnimationGroupMap groups{{resource_path_key(set.name), set}};
    game::shared_animations_restore(loaded.town().shared_animations,
                                    read_shared_animation_entries(saved_entries(first.save), first.save, groups));
    ASSERT_EQ(loaded.town().shared_animations.entries.size(), 3u);
    EXPECT_TRUE(loaded.town().shared_animations.entries[2].free);
    loaded.run();
    EXPECT_EQ(testkit::make_state_bytes(loaded.save), bytes);

    // One step on: every instance is rebuilt, its clip started afresh at the
    // new time, its pairs carried over.
    World stepped;
    stepped.save = first.save;
    stepped.town().shared_animations = loaded.town().shared_animations;
    game::shared_animations_update(stepped.town().shared_animations, 33'333);
    stepped.run();
    const auto& before = saved_entries(first.save);
    const auto& after = saved_entries(stepped.save);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2], before[2]);
    for (const std::size_t e : {0u, 1u}) {
        const auto& old_instances = items(*formats::fields_find_path(before[e], "instances"));
        const auto& new_instances = items(*formats::fields_find_path(after[e], "instances"));
        ASSERT_EQ(new_instances.size(), 2u) << e;
        for (std::size_t k = 0; k < new_instances.size(); ++k) {
            const Fields& state = items(*formats::fields_find_path(new_instances[k], "states")).front();
            const auto& copy = stepped.town().shared_animations.entries[e].copies[k];
            EXPECT_EQ(*formats::fields_find_path(state, "elapsed"), SaveValue(copy.time)) << e << k;
            EXPECT_NE(*formats::fields_find_path(state, "elapsed"),
                      *formats::fields_find_path(items(*formats::fields_find_path(old_instances[k], "states")).front(),
                                                 "elapsed"));
            EXPECT_EQ(*formats::fields_find_path(state, "blend"), SaveValue(std::int64_t{0}));
            EXPECT_EQ(*formats::fields_find_path(state, "left"), SaveValue(std::int64_t{0}));
            EXPECT_EQ(*formats::fields_find_path(state, "instance"), SaveValue(std::int32_t{-1}));
            EXPECT_EQ(*formats::fields_find_path(state, "started"), SaveValue(true));
            EXPECT_EQ(*formats::fields_find_path(new_instances[k], "flag"), SaveValue(false));
            EXPECT_EQ(*formats::fields_find_path(new_instances[k], "pairs"),
                      *formats::fields_find_path(old_instances[k], "pairs"));
        }
    }
}

}  // namespace
}  // namespace hm::sim::save_test
