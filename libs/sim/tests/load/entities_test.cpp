// The entity pass of a town load: templates, placed entities, scheduler
// slots and the entities it cannot place.
#include <gtest/gtest.h>

#include "hm/sim/load/town_load.hpp"
#include "hm/testkit/log_capture.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

// A function-local static, so the reference stays valid after the call and for as long as a
// TownLoad may keep it. The index can stay empty because run() answers template lookups with a
// lambda of its own.
const formats::ResourceIndex& no_packages() {
    static const formats::ResourceIndex index;
    return index;
}

// Templates are made from prototypes by key; a key without one is an empty
// template, a key naming "Missing" cannot be built.
struct EntityPassTown {
    LoadFixture f;
    // Filled through prototype() before run(): the lookup in run() copies a prototype when its key
    // is first asked for, so later changes to the prototype do not reach the template.
    std::map<std::string, game::EntityTemplate> prototypes;
    // Grows during run(); the number handed back for a name is a position in this vector.
    std::vector<game::EntityTemplate> templates;
    std::vector<game::PlacedEntity> placed;
    core::Scheduler scheduler;
    EntityIdMap entities;
    std::map<std::string, std::uint64_t> not_restored;

    // Runs the entity pass over the fixture's save. The pass writes templates, placed entities and
    // scheduler slots straight into the members, while the id map and the counts gather in the
    // local TownLoad and must be copied out before it goes away.
    void run(std::int32_t map_size = 64) {
        TownLoad load(no_packages(), f.save, {});
        load.interning.template_index = [&](std::string_view name) -> std::optional<std::uint64_t> {
            const std::string key = resource_path_key(name);
            // No resource is named "?" or anything with "Missing" in it.
            if (key.find("Missing") != std::string::npos || key.starts_with("?")) return std::nullopt;
            // A key seen before gives its existing index, so several entities with one template
            // share a single entry.
            for (std::size_t i = 0; i < templates.size(); ++i)
                if (templates[i].key == key) return i;
            // The contains() test keeps operator[] from adding an empty prototype for a key that
            // has none.
            game::EntityTemplate t = prototypes.contains(key) ? prototypes[key] : game::EntityTemplate{};
            // Set after the copy, which would otherwise overwrite it. The search above compares
            // this field, so without it a second entity of the same name would add a second
            // template.
            t.key = key;
            templates.push_back(std::move(t));
            return templates.size() - 1;
        };
        load_entities(load, templates, placed, scheduler, map_size);
        entities = load.entities;
        not_restored = load.not_restored;
    }
    // Creates the prototype on first use. The reference stays valid while more prototypes are
    // added, since a std::map does not move its elements.
    game::EntityTemplate& prototype(std::string_view name) { return prototypes[resource_path_key(name)]; }
};

// The fields of a MapComponent: the start cell and the size in cells, one by one unless given.
Fields map_at(std::int32_t x, std::int32_t y, std::int32_t w = 1, std::int32_t h = 1) {
    return fields_of({{"map.x", x}, {"map.y", y}, {"map.w", w}, {"map.h", h}});
}

TEST(EntityPass, NotRestoredEntitiesAreCountedByName) {
    EntityPassTown t;
    t.f.saved_entity(std::nullopt, {{"MapComponent", map_at(1, 1)}});
    // The lambda in run() refuses this name, so the entity is counted with the suffix "(missing)";
    // the entity above, with no template name, is counted as "?" with the same suffix.
    t.f.saved_entity("Template/Missing.rsc", {{"MapComponent", map_at(1, 1)}});
    // The template can be made, but neither this entity nor the next has a MapComponent or another
    // component that places it. Both are counted under the bare name.
    t.f.saved_entity("Template/Idea.rsc", {});
    t.f.saved_entity("Template/Idea.rsc", {{"ModelComponent", Fields{}}});
    // 60 + 5 = 65 runs past the map's edge at 64, although the start cell lies inside.
    t.f.saved_entity("Template/Far.rsc", {{"MapComponent", map_at(60, 3, 5, 1)}});
    t.f.saved_entity("Template/Far.rsc", {{"MapComponent", map_at(-1, 3)}});
    // With height 0 the end is 64 + 0 = 64, which a test of the end alone would accept; the start
    // cell itself has to be below 64.
    t.f.saved_entity("Template/Far.rsc", {{"MapComponent", map_at(3, 64, 0, 0)}});
    // 60 + 4 = 64 ends exactly at the edge, which still fits. This is the one entity placed.
    t.f.saved_entity("Template/Hut.rsc", {{"MapComponent", map_at(60, 60, 4, 4)}});
    t.f.save.entities.push_back(SavePtr{});          // no object at all
    t.f.save.entities.push_back(SavePtr{kNoSuchObject});
    t.run(64);
    // The two references without an object add no count, not even under "?".
    EXPECT_EQ(t.not_restored, (std::map<std::string, std::uint64_t>{{"? (missing)", 1},
                                                                   {"Template/Missing.rsc (missing)", 1},
                                                                   {"Template/Idea.rsc", 2},
                                                                   {"Template/Far.rsc (outside the map)", 3}}));
    ASSERT_EQ(t.placed.size(), 1u);
    // The text follows the map's key order, in which "?" sorts before "T", and not the order in
    // which the entities were met.
    EXPECT_EQ(not_restored_text(t.not_restored),
              "{\"? (missing)\": 1, \"Template/Far.rsc (outside the map)\": 3, \"Template/Idea.rsc\": 2, "
              "\"Template/Missing.rsc (missing)\": 1}");
    // A backslash, a quote and a line break in a name are escaped, so the text stays on one log
    // line with its quotes balanced.
    EXPECT_EQ(not_restored_text({{"a\\b\"c\n", 1}}), "{\"a\\\\b\\\"c\\n\": 1}");
    EXPECT_EQ(not_restored_text({}), "{}");
}

TEST(EntityPass, MapEntitiesTakeTheirSavedPlaceModelAndGrowth) {
    // One saved entity and what must come of it. The loop below adds the place on the map, so a
    // case names just the components it is about.
    struct Case {
        std::string_view name;
        std::uint8_t display_mode;  // 2: the template has no growth parameters
        bool rotate_by_map;
        std::vector<std::pair<std::string_view, Fields>> components;
        // A plain function pointer, to which the generic lambdas below convert because they
        // capture nothing; a check that captures a variable would not compile here.
        void (*check)(const game::PlacedEntity&);
    };
    // Keeps maximum and timer fixed so that the cases differ in the growth value alone.
    const auto growth = [](float g) {
        return fields_of({{"growth.growth", g}, {"growth.maximum", 2.0f}, {"growth.timer", std::int64_t{77}}});
    };
    const std::vector<Case> cases = {
        {"growth display mode 1 at 0.075", 1, false, {{"GrowthComponent", growth(0.075f)}},
         [](const auto& e) {
             // In display mode 1 the third factor is the growth itself. The first two are 0.5 at
             // growth 0.075 and have reached 1 at 0.3, as the next case shows.
             EXPECT_EQ(e.scale, (std::array<float, 4>{0.5f, 0.5f, 0.075f, 1.0f}));
             EXPECT_EQ(e.growth.state, game::GrowthKind::Mortal);
             EXPECT_EQ(e.growth.timer, 77);
             EXPECT_EQ(e.growth.maximum, 2.0f);
             EXPECT_EQ(e.growth.initial, 0.075f);
         }},
        {"growth display mode 1 at 0.3", 1, false, {{"GrowthComponent", growth(0.3f)}},
         [](const auto& e) { EXPECT_EQ(e.scale, (std::array<float, 4>{1.0f, 1.0f, 0.3f, 1.0f})); }},
        {"growth display mode 0", 0, false, {{"GrowthComponent", growth(0.3f)}},
         [](const auto& e) { EXPECT_EQ(e.scale, (std::array<float, 4>{0.3f, 0.3f, 0.3f, 0.3f})); }},
        {"growth display mode 2", 2, false, {{"GrowthComponent", growth(0.3f)}},
         [](const auto& e) { EXPECT_EQ(e.scale, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f})); }},
        {"growth without a maximum: display values, no growth state", 0, false,
         {{"GrowthComponent", fields_of({{"growth.growth", 0.5f}, {"growth.timer", std::int64_t{1}}})}},
         [](const auto& e) {
             EXPECT_EQ(e.scale, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
             // The scale still follows the saved growth of 0.5; it is the missing maximum that
             // leaves the entity without a growth state.
             EXPECT_EQ(e.growth.state, game::GrowthKind::None);
         }},
        {"bit 20 of the natural flags: a persistent growth; bit 21 the resource flag", 0, false,
         {{"GrowthComponent", growth(0.5f)},
          {"NaturalResourceComponent", fields_of({{"base.flags", std::int32_t{0x300000}}})}},
         [](const auto& e) {
             // 0x300000 is 0x100000 (bit 20) plus 0x200000 (bit 21). The same growth fields
             // without these flags give Mortal in the first case.
             EXPECT_EQ(e.growth.state, game::GrowthKind::Persistent);
             EXPECT_EQ(e.dying, 1);
             EXPECT_EQ(e.growth_value, 1.0f);  // natural.value_28 missing
         }},
        {"natural value", 0, false,
         {{"NaturalResourceComponent", fields_of({{"natural.value_28", 0.25f}})}},
         [](const auto& e) { EXPECT_EQ(e.growth_value, 0.25f); }},
        {"five spawn timers on three spawners keep three", 0, false,
         {{"SpawnComponent",
           fields_of({{"spawn.timers", list_of({fields_of({{"timer", std::int64_t{1}}}), fields_of({{"timer", std::int64_t{2}}}),
                                                fields_of({{"timer", std::int64_t{3}}}), fields_of({{"timer", std::int64_t{4}}}),
                                                fields_of({{"timer", std::int64_t{5}}})})}})}},
         [](const auto& e) { EXPECT_EQ(e.spawn_timers, (std::vector<game::Micros>{1, 2, 3})); }},
        {"one spawn timer on three spawners gets two zeros", 0, false,
         {{"SpawnComponent", fields_of({{"spawn.timers", list_of({fields_of({{"timer", std::int64_t{9}}})})}})}},
         [](const auto& e) { EXPECT_EQ(e.spawn_timers, (std::vector<game::Micros>{9, 0, 0})); }},
        {"yaw from the model", 0, false,
         {{"MapComponent", fields_of({{"map.rotation", std::int32_t{90}}})}, {"ModelComponent", fields_of({{"model.yaw", 45.0f}})}},
         [](const auto& e) { EXPECT_EQ(e.yaw, 45.0f); }},
        {"yaw from the map for a template that rotates by the map", 0, true,
         {{"MapComponent", fields_of({{"map.rotation", std::int32_t{90}}})}, {"ModelComponent", fields_of({{"model.yaw", 45.0f}})}},
         [](const auto& e) { EXPECT_EQ(e.yaw, 90.0f); }},
        {"mesh -1 is none, variant below 1 is 0", 0, false,
         {{"ModelComponent", fields_of({{"model.mesh", std::int32_t{-1}}, {"model.variant", std::int32_t{-3}},
                                        {"model.position", std::vector<float>{1, 2, 3}}})}},
         [](const auto& e) {
             // A saved -1 becomes kNoIndex, unlike a mesh field that is absent, which the next
             // case reads as mesh 0. The variant -3 is raised to 0 and does not wrap round to a
             // huge unsigned number.
             EXPECT_EQ(e.model, game::kNoIndex);
             EXPECT_EQ(e.variant, 0u);
             EXPECT_EQ(e.position, (game::Vec3{1, 2, 3}));
         }},
        {"a missing mesh is mesh 0", 0, false, {{"ModelComponent", fields_of({{"model.variant", std::int32_t{2}}})}},
         [](const auto& e) {
             EXPECT_EQ(e.model, 0u);
             EXPECT_EQ(e.variant, 2u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new town for each case, so templates and placed entities of earlier cases cannot leak
        // in.
        EntityPassTown t;
        game::EntityTemplate& proto = t.prototype("Template/Tree.rsc");
        // Mode 2 is never stored: it stands for a prototype whose growth_params stay unset.
        if (c.display_mode != 2) proto.growth_params = game::GrowthParams{.growth_form = c.display_mode};
        proto.fixed_orientation = c.rotate_by_map;
        // Three spawn entries fix the number of restored timers at three: five saved timers are
        // cut to 1, 2, 3 and a single 9 is filled up to 9, 0, 0.
        proto.spawn_entries.resize(3);
        // A copy, because the cases are const and the place is written into the components below.
        auto components = c.components;
        if (std::none_of(components.begin(), components.end(), [](const auto& x) { return x.first == "MapComponent"; }))
            components.push_back({"MapComponent", Fields{}});
        // Adds the place to the case's own MapComponent or to the empty one just appended. Fields
        // already there, such as map.rotation, are kept.
        for (auto& [type, fields] : components) {
            if (type == "MapComponent")
                for (const auto& [k, v] : std::vector<std::pair<std::string_view, std::int32_t>>{
                         {"map.x", 5}, {"map.y", 6}, {"map.w", 2}, {"map.h", 3}})
                    put(fields, k, v);
        }
        t.f.saved_entity("Template/Tree.rsc", components);
        t.run();
        // An ASSERT, since the lines below read placed[0] and must not run on an empty vector.
        ASSERT_EQ(t.placed.size(), 1u);
        const game::PlacedEntity& e = t.placed[0];
        EXPECT_EQ(e.x, 5);
        EXPECT_EQ(e.y, 6);
        EXPECT_EQ(e.w, 2);
        EXPECT_EQ(e.h, 3);
        EXPECT_EQ(e.alive, 1);
        c.check(e);
    }
}

TEST(EntityPass, WildlifeIsPlacedOnTheCellOfItsPosition) {
    EntityPassTown t;
    const auto animal = [&](float x, float y) {
        t.f.saved_entity("Template/Deer.rsc",
                         {{"AnimalComponent", Fields{}}, {"ModelComponent", fields_of({{"model.position", std::vector<float>{x, y, 0}}})}});
    };
    // The map's middle is the origin: with 64 cells, -3.2 + 32 = 28.8 gives cell 28 and 4.9 + 32 =
    // 36.9 gives cell 36.
    animal(-3.2f, 4.9f);
    // Far outside on both axes. Wildlife is moved to the nearest edge cell, 63 and 0, where a map
    // entity would be left out and counted.
    animal(1000.0f, -1000.0f);
    t.f.saved_entity("Template/Boat.rsc", {{"BoatComponent", Fields{}}});
    t.run(64);
    ASSERT_EQ(t.placed.size(), 3u);
    EXPECT_EQ(t.placed[0].x, 28);
    EXPECT_EQ(t.placed[0].y, 36);
    EXPECT_EQ(t.placed[1].x, 63);
    EXPECT_EQ(t.placed[1].y, 0);
    EXPECT_EQ(t.placed[2].x, 32);  // no model: (0, 0, 0)
    for (const auto& e : t.placed) {
        EXPECT_EQ(e.w, 1);
        EXPECT_EQ(e.h, 1);
        // The two animals do have a ModelComponent, but without a mesh: for wildlife that means no
        // model, while a map entity in the same state gets mesh 0.
        EXPECT_EQ(e.model, game::kNoIndex);
        EXPECT_EQ(e.growth_value, 0.0f);
        EXPECT_EQ(e.yaw, 0.0f);
        EXPECT_FALSE(e.spawn_timers);
    }
}

TEST(EntityPass, SchedulerClassesComeFromTheEntrysOwnPosition) {
    EntityPassTown t;
    // The fallback class, which shows up in the last entity alone, the one whose scheduling entry
    // is removed below.
    t.prototype("Template/Hut.rsc").bucket = 2;
    t.f.saved_entity("Template/Hut.rsc", {{"MapComponent", map_at(1, 1)}}, 3);
    // Not placed, but its scheduling entry with class 4 stays in the list. Looking classes up by
    // placed index would give the next hut 4 where its own entry says 1.
    t.f.saved_entity("Template/Missing.rsc", {{"MapComponent", map_at(1, 1)}}, 4);
    t.f.saved_entity("Template/Hut.rsc", {{"MapComponent", map_at(1, 1)}}, 1);
    t.f.saved_entity("Template/Hut.rsc", {{"MapComponent", map_at(1, 1)}}, 9);   // no such class
    t.f.saved_entity("Template/Hut.rsc", {{"MapComponent", map_at(1, 1)}}, 6);
    t.f.saved_entity("Template/Hut.rsc", {{"MapComponent", map_at(1, 1)}}, 0);
    t.f.save.scheduling.pop_back();  // the list ends before the last entity: the template's class
    t.f.save.scheduler_stamp = 5000;
    // Set up before run() so that it catches the warning. The exact text shows that class 9 is
    // counted and class 6, a valid one, is not.
    testkit::LogCapture log("hollenmark_sim::town::load");
    t.run();
    EXPECT_EQ(log.text(), "warning 1 entities scheduled as never visited: their class was outside 0 to 4 and 6\n");
    ASSERT_EQ(t.placed.size(), 5u);
    std::vector<std::uint64_t> classes;
    for (const auto& e : t.placed) classes.push_back(e.bucket);
    // After the skipped entity every entity keeps its own entry's class.
    EXPECT_ELEMENTS(classes, 3, 1, 6, 6, 2);
    // The lists hold placed indices. Entities 2 and 3 have class 6 and appear in none of the lists
    // checked here.
    EXPECT_ELEMENTS(t.scheduler.buckets[3], 0);
    EXPECT_ELEMENTS(t.scheduler.buckets[1], 1);
    EXPECT_ELEMENTS(t.scheduler.buckets[2], 4);
    // An entity that is never visited still has a slot, so slots and placed entities share one
    // index.
    ASSERT_EQ(t.scheduler.slots.size(), 5u);
    EXPECT_EQ(t.scheduler.slots[2].bucket, 6);
    // Slot 2 is the entity whose class 9 was replaced; its last visit is the save's scheduler
    // stamp.
    EXPECT_EQ(t.scheduler.slots[2].last_visit, 5000);
    // The saved ids map to the placed indices.
    EXPECT_EQ(t.entities.size(), 5u);
    // The same index p names the entity, its slot and the value in that slot, for each saved id.
    for (const auto& [id, p] : t.entities) EXPECT_EQ(t.scheduler.slots[p].value, p);
}

}  // namespace
}  // namespace hm::sim::test
