// The character turning, the names of passed animation events, stopping an
// animal, and the citizen and building views.
#include <gtest/gtest.h>

#include "hm/game/agents/character/actions.hpp"
#include "hm/game/agents/views/agent_views.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::game {
namespace {

using testkit::TownKit;

// Checks what is derived from the records of characters, citizens and buildings, on small inputs
// built by hand. The turning and animation tests work on bare records without a town, while the
// view tests fill a small town and compare the views built from it. Turning and event lookup
// change the record they are given, and the building views are kept between calls, so the order of
// calls matters in those tests.
TEST(CharacterTurn, TurnsTheShortWayAndSnapsWhenClose) {
    struct Case {
        float base, displayed, target, smoothing, expected;
    };
    // Smoothing is the share of the gap that remains after the call. From 0 to 90 with 0.75 a
    // quarter is covered, giving 22.5; from 170 to -170 the short way is 20 degrees, so 0.5 gives
    // 180.
    const Case cases[] = {
        {0.0f, 10.0f, 10.05f, 0.5f, 10.05f},     // within 0.1 degree: snaps
        {0.0f, 170.0f, -170.0f, 0.5f, 180.0f},   // through 180, not back through 0
        {0.0f, 170.0f, -170.0f, 0.0f, -170.0f},  // a whole turn past 180 wraps
        {0.0f, 0.0f, 90.0f, 0.75f, 22.5f},
        {30.0f, 30.0f, 90.0f, 0.0f, 120.0f},     // the target is relative to the base
    };
    for (const Case& c : cases) {
        CharacterTurn t{c.base, c.displayed, c.target, c.smoothing};
        turn_character(t);
        EXPECT_FLOAT_EQ(t.displayed_yaw, c.expected) << c.displayed << " -> " << c.target;
    }
}

// Eight frames of 0.125 s, named events at frames 0, 2 and 4.
AnimationSet stepping_set() {
    AnimationClipData c;
    // In microseconds: 8 frames of 0.125 s make one second.
    c.duration = 1'000'000;
    c.loops = true;
    c.frames_per_second = 8.0f;
    c.seconds_per_frame = 0.125f;
    c.last_frame = 8;
    // At 0.125 s a frame these marks lie at 0, 0.25 and 0.5 s.
    c.event_frames = {0, 2, 4};
    c.event_names = {"step", "step2"};  // the third mark has no name
    for (int i = 0; i < 8; ++i) c.frames.push_back({core::PoseTransform{}});
    AnimationSet set;
    set.name = "walker";
    set.clips = {c};
    return set;
}

TEST(AnimationEvents, NamesTheMarksOfTheNewestClipPassedInTheStep) {
    const AnimationSet set = stepping_set();
    SharedAnimations registry;
    CharacterRecord ch;
    ch.animations.layers.push_back({});
    // The layer starts at 0, so a step of 0.3 s passes the marks at 0 and 0.25 s. The call also
    // moves the layer on, which is why the next one, with the same arguments, covers 0.3 to 0.6 s.
    EXPECT_EQ(passed_animation_events(ch, registry, &set, 0.3f), (std::vector<std::string>{"step", "step2"}));
    EXPECT_EQ(passed_animation_events(ch, registry, &set, 0.3f), std::vector<std::string>{});  // the mark at 0.5 s has no name

    CharacterRecord other_clip;
    // The set holds clip 0 alone, so index 3 names no clip and must give no events.
    other_clip.animations.layers.push_back({.clip = 3});
    EXPECT_TRUE(passed_animation_events(other_clip, registry, &set, 0.3f).empty());
    CharacterRecord no_set;
    no_set.animations.layers.push_back({});
    EXPECT_TRUE(passed_animation_events(no_set, registry, nullptr, 0.3f).empty());
}

TEST(CitizenViews, WorkerFlagNeedsPresenceAgeAndNoSchool) {
    TownKit kit = TownKit::small();
    Town& town = kit.town();
    town.rules.floats[RuleKey::AdultAge] = 16.0f;
    struct Case {
        float age;
        bool alive, school;
        std::uint8_t worker;
    };
    // Each row after the first breaks one condition: just under the adult age, not alive, at
    // school. An age of exactly 16 counts as adult.
    const Case cases[] = {{16.0f, true, false, 1}, {15.9f, true, false, 0}, {40.0f, false, false, 0}, {40.0f, true, true, 0}};
    for (const Case& c : cases) {
        const CitizenIndex i = kit.add_citizen(1, 1, {.age = c.age});
        town.citizens[i].alive = c.alive;
        if (c.school) town.agents.citizen_records[i].school = 3;
        town.agents.citizen_records[i].workplace = 9;
        town.agents.citizen_records[i].job = 12;
    }
    const std::vector<CitizenView> views = citizen_views(town);
    // The citizen who is not alive still gets a view, so views and cases share their index.
    ASSERT_EQ(views.size(), std::size(cases));
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_EQ(views[i].flag, cases[i].worker) << i;
        EXPECT_EQ(views[i].workplace, std::optional<EntityId>(9));
        EXPECT_EQ(views[i].job, 12u);
    }
    // One flag for four citizens: the given value passes through unchanged instead of becoming 0
    // or 1, and a citizen past the end of the flags reads 0.
    const std::vector<std::uint8_t> flags = {7};
    const std::vector<CitizenView> flagged = citizen_views_with_flags(town, flags);
    EXPECT_EQ(flagged[0].flag, 7);
    EXPECT_EQ(flagged[3].flag, 0);
}

TEST(BuildingViews, HappinessComesFromTheSiteTemplateAndViewsAreRebuiltOnlyOnANewCount) {
    TownKit kit = TownKit::small();
    Town& town = kit.town();
    const std::uint64_t chapel = kit.workplace("chapel", 2, 2, 0);
    const std::uint64_t inn = kit.workplace("inn", 2, 2, 0);
    const std::uint64_t shed = kit.workplace("shed", 2, 2, 0);
    // Kind 2 is expected to show as happiness 1 with the mask as its value, while kind 5 below
    // shows as 0 although its site is registered too.
    town.site_templates[chapel].happiness = HappinessSettings{.kind = 2, .material_mask = 0x40};
    town.site_templates[inn].happiness = HappinessSettings{.kind = 5, .material_mask = 0x80};
    const EntityId a = kit.place_site(chapel, 1, 1);
    const EntityId b = kit.place_site(inn, 4, 4);
    const EntityId c = kit.place_site(shed, 8, 8);
    town.sites[a].happiness_registered = true;
    town.sites[b].happiness_registered = true;
    const std::uint64_t tree = kit.natural("tree");
    const EntityId d = kit.place(tree, 12, 12);
    town.placed[d].alive = 0;

    std::vector<BuildingView> views = building_views(town);
    ASSERT_EQ(views.size(), 4u);
    // Views are indexed by entity id, so an entity that is off the map keeps its place in the
    // list.
    EXPECT_EQ(views[a].happiness, 1);
    EXPECT_EQ(views[a].happiness_value, 0x40);
    EXPECT_EQ(views[b].happiness, 0);  // kind 5 gives no happiness
    EXPECT_EQ(views[c].happiness, 0);
    // Without happiness settings the value is the template's own index.
    EXPECT_EQ(views[c].happiness_value, static_cast<std::int32_t>(shed));
    EXPECT_EQ(views[c].on_map, 1);
    EXPECT_EQ(views[c].footprint, (CellRect{8, 8, 2, 2}));
    EXPECT_EQ(views[d].on_map, 0);
    EXPECT_EQ(views[d].alive, 0);

    views[a].happiness_value = -1;  // a mark that a rebuild would undo
    // The count is still four, so the marked view must survive the call.
    refresh_building_views(views, town);
    EXPECT_EQ(views[a].happiness_value, -1);
    // A fifth entity changes the count, and the next refresh rebuilds the older views as well,
    // bringing back 0x40.
    kit.place(tree, 14, 14);
    refresh_building_views(views, town);
    EXPECT_EQ(views.size(), 5u);
    EXPECT_EQ(views[a].happiness_value, 0x40);
}

}  // namespace
}  // namespace hm::game
