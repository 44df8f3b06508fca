// The shared-animation pass of a town load: the registry from the saved
// entries, and the layers whose shared copy did not come back.
#include <gtest/gtest.h>

#include "hm/game/agents/character/animation.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/testkit/town_kit.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

// A town whose animation set "Animation/Deer.rsc" has one clip, a citizen
// with four shared layers and an animal with one.
struct AnimatedTown {
    testkit::TownKit kit{16};
    LoadFixture f;

    AnimatedTown() {
        game::AnimationSet set;
        set.name = "Animation/Deer.rsc";
        set.clips.resize(1);
        set.clips[0].frames.push_back({core::PoseTransform{}});
        set.clips[0].frames_per_second = 30;
        set.clips[0].duration = 1'000'000;
        kit.town().characters.animation_sets.emplace("deer", set);
        kit.add_citizen(1, 1);
        auto& layers = kit.town().agents.character_records.at(0).animations.layers;
        layers.clear();
        for (const std::uint32_t handle : {game::shared_handle(0, 0), game::shared_handle(1, 0), game::shared_handle(0, 5),
                                           game::shared_handle(9, 0)})
            layers.push_back(game::AnimationLayer{.shared = true, .instance = handle});
        layers.push_back(game::AnimationLayer{.shared = false, .instance = game::shared_handle(9, 0)});
        kit.town().characters.animals[3].character.animations.layers.push_back(
            game::AnimationLayer{.shared = true, .instance = game::shared_handle(1, 0)});
    }
    void run() {
        TownLoad load(no_resources(), f.save, f.interning);
        load_shared_animations(load, kit.town());
    }
    std::vector<bool> shared() {
        std::vector<bool> out;
        for (const auto& l : kit.town().agents.character_records.at(0).animations.layers) out.push_back(l.shared);
        out.push_back(kit.town().characters.animals.at(3).character.animations.layers.at(0).shared);
        return out;
    }
};

TEST(SharedAnimationPass, LayersOfCopiesThatDidNotComeBackPlayUnshared) {
    AnimatedTown t;
    const auto entry = [&](std::int32_t clip) {
        return fields_of({{"group", t.f.ext("Animation/Deer.rsc")}, {"clip", clip}, {"users", std::int32_t{1}},
                          {"instances", list_of({fields_of({{"flag", true}})})}});
    };
    put(t.f.save.animations, "animations.entries", list_of({entry(0), entry(-1)}));
    t.run();
    const auto& entries = t.kit.town().shared_animations.entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].free);
    EXPECT_EQ(entries[0].copies.size(), 1u);
    EXPECT_TRUE(entries[1].free);
    // Copy (0, 0) came back; slot 1 is free, copy 5 and slot 9 never were.
    EXPECT_ELEMENTS(t.shared(), true, false, false, false, false, false);
}

TEST(SharedAnimationPass, ASaveWithoutEntriesLeavesEveryLayer) {
    AnimatedTown t;
    t.f.save.animations.clear();
    t.run();
    EXPECT_TRUE(t.kit.town().shared_animations.entries.empty());
    EXPECT_ELEMENTS(t.shared(), true, true, true, true, false, true);
}

}  // namespace
}  // namespace hm::sim::test
