// Shared animation entries and notification log entries of a saved town.
#include <gtest/gtest.h>

#include "hm/sim/load/event_log.hpp"
#include "hm/sim/load/shared_animations.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

// One group, "Animation/Deer.rsc", with two clips.
AnimationGroupMap deer_groups() {
    game::AnimationSet set;
    set.name = "Deer";
    set.clips.resize(2);
    for (auto& clip : set.clips) {
        clip.frames.push_back({core::PoseTransform{}});
        clip.frames_per_second = 30;
        clip.duration = 1'000'000;
    }
    return {{"Animation\\Deer.rsc:resource", set}};
}

Fields instance(SaveValue states) { return fields_of({{"flag", true}, {"states", std::move(states)}}); }

TEST(SharedAnimationEntries, EdgeCases) {
    LoadFixture f;
    const auto groups = deer_groups();
    const SaveExt deer = f.ext("Animation/Deer.rsc");
    const SaveExt unused = f.ext("Animation/Bear.rsc");
    const auto element = [&](SaveValue clip, SaveValue group, std::vector<Fields> instances) {
        return fields_of({{"group", std::move(group)}, {"clip", std::move(clip)}, {"users", std::int32_t{2}},
                          {"instances", list_of(std::move(instances))}});
    };
    const Fields state = fields_of({{"elapsed", std::int64_t{250'000}}, {"speed", 0.5f}});
    const std::vector<Fields> elements{
        element(std::int32_t{1}, deer, {instance(list_of({state, fields_of({{"elapsed", std::int64_t{9}}})}))}),
        element(std::int32_t{-1}, deer, {}),                   // the form of a free slot
        element(std::int32_t{0}, deer,
                {instance(list_of({})), fields_of({{"flag", true}}),
                 instance(list_of({fields_of({{"elapsed", std::int64_t{7}}, {"speed", std::int32_t{3}}})}))}),
        element(std::int32_t{0}, unused, {}),                  // no loaded template plays it
        element(std::int32_t{0}, SaveExt{9999}, {}),           // id not in the table
        element(std::uint32_t{0x80000000u}, deer, {}),         // a U32 above the signed range
        element(std::int32_t{5}, deer, {}),                    // a clip the group lacks
        fields_of({{"group", deer}, {"clip", std::int32_t{0}}, {"instances", std::int32_t{1}}}),
    };
    const auto entries = read_shared_animation_entries(elements, f.save, groups);
    ASSERT_EQ(entries.size(), elements.size());
    std::vector<bool> free;
    for (const auto& e : entries) free.push_back(e.free);
    EXPECT_ELEMENTS(free, false, true, false, true, true, true, true, true);

    const auto& first = entries[0];
    EXPECT_EQ(first.name, "Deer");
    EXPECT_EQ(first.clip_index, 1u);
    EXPECT_EQ(first.users, 2);
    ASSERT_EQ(first.copies.size(), 1u);
    EXPECT_EQ(first.copies[0].time, 250'000);
    EXPECT_EQ(first.copies[0].previous_time, 250'000);
    EXPECT_EQ(first.copies[0].speed, 0.5f);
    EXPECT_EQ(first.clip, groups.begin()->second.clips[1]);
    // Without states, with empty states, and with an I32 speed: elapsed 0
    // or as saved, speed 1.0. The third keeps slot 2 behind the free slot 1.
    const auto& third = entries[2];
    ASSERT_EQ(third.copies.size(), 3u);
    EXPECT_EQ(third.copies[0].time, 0);
    EXPECT_EQ(third.copies[0].speed, 1.0f);
    EXPECT_EQ(third.copies[1].time, 0);
    EXPECT_EQ(third.copies[1].speed, 1.0f);
    EXPECT_EQ(third.copies[2].time, 7);
    EXPECT_EQ(third.copies[2].speed, 1.0f);
}

TEST(EventLogEntries, EdgeCases) {
    const std::vector<Fields> items{
        fields_of({{"color", std::uint32_t{0xFFEA7517u}}, {"text", std::string("A fire")}, {"kind", std::int32_t{4}},
                   {"severity", std::int32_t{2}}, {"cell", std::int32_t{812}}, {"category", std::int32_t{3}},
                   {"icon", std::int32_t{9}}}),
        fields_of({{"kind", std::uint16_t{4}}, {"text", SaveExt{1}}}),
    };
    std::vector<game::TownEvent> log;
    read_event_log_entries(items, log);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].color, 0xFFEA7517u);
    EXPECT_EQ(log[0].stored_text, "A fire");
    EXPECT_EQ(log[0].kind, 4);
    EXPECT_EQ(log[0].severity, 2);
    EXPECT_EQ(log[0].cell, 812);
    EXPECT_EQ(log[0].category, 3);
    EXPECT_EQ(log[0].icon, 9);
    EXPECT_EQ(log[0].texts, (std::array<std::string, 3>{}));
    EXPECT_EQ(log[0].text_index, 0);
    // Without cell and icon both are -1; a U16 kind reads 0; an Ext text is no text.
    EXPECT_EQ(log[1].cell, -1);
    EXPECT_EQ(log[1].icon, -1);
    EXPECT_EQ(log[1].kind, 0);
    EXPECT_EQ(log[1].color, 0u);
    EXPECT_EQ(log[1].category, 0);
    EXPECT_FALSE(log[1].stored_text);

    std::vector<game::TownEvent> empty;
    read_event_log_entries({}, empty);
    EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace hm::sim::test
