// A new game's ambient emitters written into its save.
#include <gtest/gtest.h>

#include "../save/save_fixture.hpp"
#include "hm/sim/persist/ambient.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::sim::save_test {
namespace {

// Each effect's template is one emitter component (its description is the
// effect's own emitter description); the landscape's also has the
// environment component. River and wind play two sounds, the bell two.
formats::ResourceIndex ambience_packages() {
    // Only the sounds differ between the emitters; the builder supplies everything else.
    const auto emitter = [](std::vector<std::optional<std::string>> sounds) {
        return testkit::make_ambient_emitter({.sounds = std::move(sounds)});
    };
    // A component named "X.rsc:ambientemitter" in a template is found as the entry
    // "X_ambientemitter.crs", so both names must change together. The landscape's emitter lists no
    // sounds, and there is no entry for Audio/Missing.rsc, which the test relies on.
    return index_of({
        {"Audio/Effects/RiverEffect_ambient.crs", component_list({"Audio/Effects/RiverEffect.rsc:ambientemitter"})},
        {"Audio/Effects/RiverEffect_ambientemitter.crs", emitter({"Audio/River1.rsc", "Audio/River2.rsc"})},
        {"Audio/Effects/WindEffect_ambient.crs", component_list({"Audio/Effects/WindEffect.rsc:ambientemitter"})},
        {"Audio/Effects/WindEffect_ambientemitter.crs", emitter({"Audio/Wind.rsc", "Audio/Gust.rsc"})},
        {"Audio/Effects/Environment_ambient.crs",
         component_list({"Audio/Effects/Environment.rsc:ambientemitter", "Audio/Effects/Environment.rsc:environment"})},
        {"Audio/Effects/Environment_ambientemitter.crs", emitter({})},
        {"Audio/Effects/Environment_environment.crs", description("AmbientEnvironmentDescription")},
        {"Audio/Bell_ambient.crs", component_list({"Audio/Bell.rsc:ambientemitter"})},
        {"Audio/Bell_ambientemitter.crs", emitter({"Audio/Ding.rsc", "Audio/Dong.rsc"})},
    });
}

// The lookup result is dereferenced unchecked, so the entity must have the component. For the
// entity of the missing template, call find_component_object directly.
const Fields& component_of(const LoadedSave& save, std::uint32_t entity, std::string_view type) {
    return save.objects.at(*find_component_object(save, entity, type)).fields;
}

// Gives one volume per slot in slot order, so comparing the whole vector also checks the number of
// slots.
std::vector<float> volumes(const LoadedSave& save, std::uint32_t entity) {
    std::vector<float> out;
    for (const Fields& slot : items(*formats::fields_find_path(component_of(save, entity, "AmbientEmitterComponent"),
                                                               "emitter.slots")))
        out.push_back(formats::fields_read_f32(slot, "volume"));
    return out;
}

TEST(AmbientEmitters, EveryGroupOfANewGame) {
    const formats::ResourceIndex resources = ambience_packages();
    LoadedSave save = testkit::make_minimal_state();
    AmbienceRecord ambience;
    ambience.rivers = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    ambience.wind = EmitterPosition{0, 0, 10};
    // The second effect has no name but does have a volume, to show that such an entry still gets
    // a slot. The four values differ, so a swapped pair would be noticed.
    ambience.environment = {{.effects = {EffectEntry{"Audio/Birds.rsc", 0.25f}, EffectEntry{std::nullopt, 0.5f}},
                             .values = {1, -2, 3, -4},
                             .position = {5, 5, 0}}};
    // The bell has two sounds but one volume here, which leaves its second slot to the default.
    ambience.named = {{.effect = "Audio/Bell.rsc", .position = {9, 9, 9}, .volumes = {0.5f}},
                      {.effect = "Audio/Missing.rsc", .position = {0, 0, 0}, .volumes = {}}};
    // Returns the entities of the landscape emitters only; 4242 is the due time that their
    // scheduling entries receive.
    const std::vector<std::uint32_t> landscape = save_ambient_emitters(resources, save, ambience, 4242);

    // Three rivers, the wind, the landscape emitter, the bell and an entity
    // of the missing template, which has no components to write.
    ASSERT_EQ(save.entities.size(), 7u);
    // Scheduling entries run parallel to the entities, and both sizes are asserted because fixed
    // positions are used below.
    ASSERT_EQ(save.scheduling.size(), 7u);
    EXPECT_FALSE(find_component_object(save, *save.entities[6].index, "AmbientEmitterComponent"));
    // Entities follow the order of the groups: rivers at 0 to 2, wind at 3, landscape at 4, then
    // the named emitters at 5 and 6. The index inside each pointer is the object id that the
    // component lookups need.
    const std::uint32_t river = *save.entities[0].index;
    const std::uint32_t wind = *save.entities[3].index;
    const std::uint32_t bell = *save.entities[5].index;
    EXPECT_EQ(landscape, std::vector<std::uint32_t>{*save.entities[4].index});
    // Rivers and wind carry no volumes in the record, so each of their two sounds starts at 1.
    EXPECT_EQ(volumes(save, river), (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(volumes(save, wind), (std::vector<float>{1.0f, 1.0f}));
    // The given volume goes to the first slot, and the slot without one gets 1.
    EXPECT_EQ(volumes(save, bell), (std::vector<float>{0.5f, 1.0f}));
    // The second river is checked because its position differs from the first's, which shows that
    // each entity gets its own.
    EXPECT_EQ(*formats::fields_find_path(component_of(save, *save.entities[1].index, "AmbientEmitterComponent"),
                                         "emitter.position"),
              SaveValue(std::vector<float>{4, 5, 6}));
    // The same slots for every river: the effect ids and handle 0.
    EXPECT_EQ(*formats::fields_find_path(component_of(save, river, "AmbientEmitterComponent"), "emitter.slots"),
              *formats::fields_find_path(component_of(save, *save.entities[2].index, "AmbientEmitterComponent"),
                                         "emitter.slots"));
    // Class 6 emitters are in no class list; the landscape's is in class 2
    // with the due time.
    EXPECT_EQ(save.scheduling[0], (formats::SchedulingEntry{0, 0xFFFFFFFFu, 6, 0}));
    // The landscape is entity 4 and stands at position 0 of the list for class 2, which matches
    // the class list checked next.
    EXPECT_EQ(save.scheduling[4], (formats::SchedulingEntry{4, 0, 2, 4242}));
    EXPECT_EQ(save.class_lists[2], std::vector<formats::SavePtr>{save.entities[4]});

    // The environment component sits on the same entity as the landscape's emitter, so the
    // returned id serves for both lookups.
    const Fields& environment = component_of(save, landscape[0], "AmbientEnvironmentComponent");
    EXPECT_EQ(*formats::fields_find_path(environment, "environment.position"), SaveValue(std::vector<float>{5, 5, 0}));
    // The fields take the record's values in order: the second, -2, is value_2c and the fourth,
    // -4, is value_34.
    EXPECT_EQ(formats::fields_read_int(environment, "environment.value_2c"), -2);
    EXPECT_EQ(formats::fields_read_int(environment, "environment.value_34"), -4);
    // The emitter description has no sounds, so these two slots come from the record's effects.
    const auto& slots = items(*formats::fields_find_path(component_of(save, landscape[0], "AmbientEmitterComponent"),
                                                         "emitter.slots"));
    ASSERT_EQ(slots.size(), 2u);
    // An effect without a name is stored as the reference id 0xFFFFFFFF and keeps its volume, so
    // later slots do not move up.
    EXPECT_EQ(*formats::fields_find_path(slots[1], "effect"), SaveValue(formats::SaveExt{0xFFFFFFFFu}));
    EXPECT_EQ(formats::fields_read_f32(slots[1], "volume"), 0.5f);
}

}  // namespace
}  // namespace hm::sim::save_test
