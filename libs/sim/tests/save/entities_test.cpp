// Placed entities into their map, model, natural-resource, growth and spawn
// components, and the town map into the saved map cells.
#include <bit>
#include <cmath>
#include <cstring>

#include "hm/core/crt.hpp"
#include "hm/sim/save/writers.hpp"
#include "save_fixture.hpp"

namespace hm::sim::save_test {
namespace {

// Places town entities next to saved records, runs the writers over them and checks what the
// records hold afterwards. A test describes an entity, gives it components with w.entity, changes
// stored fields by hand to stand for an older save, and calls w.run() once; what was set before
// that call is the input and what w.at reads after it is the output. Many cases are about what
// must not change: values that the town has no better answer for stay as they were stored. The
// last tests do the same for the map cells.
TEST(SaveEntities, RotationInWholeDegrees) {
    struct Case {
        float degrees;
        std::int32_t saved;
    };
    // The fraction is cut off first, so -0.5 is 0 and not 359. Negative results are then brought
    // into 0 to 359, as with -361, whose remainder -1 becomes 359, while positive ones such as 450
    // aren't wrapped. Values outside the int32 range stop at its limits and NaN gives 0: -3e9
    // becomes -2147483648, whose remainder by 360 is -128, hence 232.
    const Case cases[] = {{-90.0f, 270},  {450.0f, 450}, {-361.0f, 359},           {std::nanf(""), 0},
                          {-1.0f, 359},   {-360.0f, 0},  {-0.5f, 0},               {3e9f, 2147483647},
                          {-3e9f, 232},   {89.9f, 89},   {-2147483648.0f, 232}};
    for (const Case& c : cases) EXPECT_EQ(rotation_whole_degrees(c.degrees), c.saved) << c.degrees;
}

TEST(SaveEntities, MapComponentKeepsATreesRotation) {
    World w;
    w.add_template("Template\\Hut.rsc:resource");
    game::PlacedEntity hut = placed();
    hut.x = 3, hut.y = 4, hut.w = 2, hut.h = 5, hut.yaw = -90.0f;
    const std::uint32_t a = w.entity(hut, {"MapComponent"});
    game::PlacedEntity tree = hut;
    tree.yaw = 45.0f;
    const std::uint32_t b = w.entity(tree, {"MapComponent", "NaturalResourceComponent"});
    // 17 is neither the tree's yaw of 45 nor a value the conversion would give, so finding it
    // after the run shows that an entity with a natural-resource component keeps its stored
    // rotation.
    formats::fields_write_int(w.fields(w.component(b, "MapComponent")), "map.rotation", 17);
    w.run();
    const Fields& map = w.fields(w.component(a, "MapComponent"));
    EXPECT_EQ(formats::fields_read_int(map, "map.x"), 3);
    EXPECT_EQ(formats::fields_read_int(map, "map.h"), 5);
    EXPECT_EQ(formats::fields_read_int(map, "map.rotation"), 270);
    EXPECT_EQ(formats::fields_read_int(w.fields(w.component(b, "MapComponent")), "map.rotation"), 17);
}

// A value of another type is reported with its contents, and an empty vector is returned so that
// the caller's comparison fails in the ordinary way instead of reading through a null pointer.
std::vector<float> f32s(const SaveValue& v) {
    const auto* f = std::get_if<std::vector<float>>(&v);
    EXPECT_NE(f, nullptr) << formats::save_value_debug(v);
    return f != nullptr ? *f : std::vector<float>{};
}

// Compares the bytes, because == takes -0.0 and 0.0 as equal and the tests below depend on that
// sign.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

TEST(SaveEntities, ModelRotationFromYaw) {
    World w;
    w.add_template("Template\\Hut.rsc:resource");
    // The flag marks the template as map oriented; entities of it get no rotation from their yaw.
    const std::uint64_t fixed = w.add_template("Template\\Field.rsc:resource", true);
    game::PlacedEntity e = placed();
    e.position = {1, 2, 3};
    e.yaw = 30.0f;
    e.variant = 2;
    e.model = game::kNoIndex;
    // Loaded from this object, not moved, same yaw: the stored rotation bits
    // stay although they differ from the computed quaternion.
    const std::uint32_t kept = w.entity(e, {"ModelComponent"});
    Fields& kept_model = w.fields(w.component(kept, "ModelComponent"));
    formats::fields_replace(kept_model, "model.position", std::vector<float>{1, 2, 3});
    formats::fields_write_f32(kept_model, "model.yaw", 30.0f);
    // Nines are no rotation that a yaw could give, so they show plainly whether the stored value
    // was kept or computed anew.
    formats::fields_replace(kept_model, "model.rotation", std::vector<float>{9, 9, 9, 9});
    // Moved: a stored four-float position is replaced, the rotation rebuilt.
    const std::uint32_t moved = w.entity(e, {"ModelComponent"});
    Fields& moved_model = w.fields(w.component(moved, "ModelComponent"));
    // The first three floats match the entity's position, but the fourth makes the stored value
    // differ in length. That is enough to count as moved, even with the same yaw.
    formats::fields_replace(moved_model, "model.position", std::vector<float>{1, 2, 3, 4});
    formats::fields_write_f32(moved_model, "model.yaw", 30.0f);
    formats::fields_replace(moved_model, "model.rotation", std::vector<float>{9, 9, 9, 9});
    // Map oriented: identity and yaw 0.
    game::PlacedEntity field = e;
    field.template_index = fixed;
    const std::uint32_t oriented = w.entity(field, {"ModelComponent"});
    w.run();

    EXPECT_TRUE(same_bits(f32s(w.at(w.component(kept, "ModelComponent"), "model.rotation")), {9, 9, 9, 9}));
    const std::uint32_t m = w.component(moved, "ModelComponent");
    EXPECT_EQ(f32s(w.at(m, "model.position")), (std::vector<float>{1, 2, 3}));
    // A quaternion uses half the angle: 30 degrees give 15, about 0.2618 in radians, with a sine
    // near 0.2588 and a cosine near 0.9659.
    const float h = 30.0f * 0.5f * 0.017453292f;
    // The same sine and cosine as in the core library are needed here, because the result is
    // compared bit by bit and another implementation may differ in the last place.
    const float s = core::crt_sinf(h), c = core::crt_cosf(h);
    // The saved form has x, y and z negated, so the unused axes are -0.0 and the turn about z is
    // -s.
    EXPECT_TRUE(same_bits(f32s(w.at(m, "model.rotation")), {-0.0f, -0.0f, -s, c}));
    EXPECT_TRUE(std::signbit(f32s(w.at(m, "model.rotation"))[0]));
    EXPECT_EQ(w.at(m, "model.variant"), SaveValue(std::int16_t{2}));
    // An entity without a model index is saved with -1.
    EXPECT_EQ(w.at(m, "model.mesh"), SaveValue(std::int16_t{-1}));
    const std::uint32_t o = w.component(oriented, "ModelComponent");
    // The identity is written with positive zeros, unlike the negated ones of a computed rotation.
    // The yaw is saved as 0 although the entity's own is 30.
    EXPECT_TRUE(same_bits(f32s(w.at(o, "model.rotation")), {0, 0, 0, 1}));
    EXPECT_EQ(w.at(o, "model.yaw"), SaveValue(0.0f));
}

TEST(SaveEntities, ResourceFlagIsBit21OfWideFlagWordsOnly) {
    struct Case {
        const char* name;
        SaveValue stored;
        std::uint8_t resource;
        SaveValue saved;
    };
    // Bit 21 is 0x200000. It is set or cleared in the 32-bit forms, which keep their stored type
    // and other bits: 5 becomes 0x200005 and back. An int8 or int16 has no such bit and a float is
    // no flag word, so these stay as they are.
    const Case cases[] = {
        {"I32 with the bit, flag clear", std::int32_t{0x200005}, 0, std::int32_t{5}},
        {"U32 without the bit, flag set", std::uint32_t{5}, 1, std::uint32_t{0x200005}},
        {"Ext, flag set", SaveExt{0x10}, 1, SaveExt{0x200010}},
        {"I8, flag set", std::int8_t{5}, 1, std::int8_t{5}},
        {"I16, flag set", std::int16_t{-1}, 1, std::int16_t{-1}},
        {"F32 untouched", 1.5f, 1, 1.5f},
    };
    for (const Case& c : cases) {
        World w;
        w.add_template("Template\\Tree.rsc:resource");
        game::PlacedEntity tree = placed();
        tree.dying = c.resource;
        tree.growth_value = 0.75f;
        const std::uint32_t id = w.entity(tree, {"NaturalResourceComponent"});
        const std::uint32_t natural = w.component(id, "NaturalResourceComponent");
        formats::fields_replace(w.fields(natural), "base.flags", c.stored);
        w.run();
        EXPECT_EQ(w.at(natural, "base.flags"), c.saved) << c.name;
        // The growth value is written in all cases, whatever the type of the flag word.
        EXPECT_EQ(w.at(natural, "natural.value_28"), SaveValue(0.75f)) << c.name;
    }
}

TEST(SaveEntities, GrowthAndSpawnTimers) {
    World w;
    w.add_template("Template\\Tree.rsc:resource");
    game::PlacedEntity grows = placed();
    grows.growth.state = game::GrowthKind::Mortal;
    grows.growth.initial = 0.5f;
    grows.growth.maximum = 2.0f;
    grows.growth.timer = 77;
    grows.spawn_timers = std::vector<game::Micros>{1, 2, 3, 4, 5};
    const std::uint32_t a = w.entity(grows, {"GrowthComponent", "SpawnComponent"});
    game::PlacedEntity still = grows;
    // The copy still has an initial growth of 0.5. If the writer ignored the state, that would
    // replace the 9.0 stored further down.
    still.growth.state = game::GrowthKind::None;
    still.spawn_timers = std::vector<game::Micros>{8, 9};
    const std::uint32_t b = w.entity(still, {"GrowthComponent", "SpawnComponent"});
    // Three stored blocks (one with a field of its own) for five timers; five
    // for two.
    const auto blocks = [&](std::uint32_t entity, std::size_t n) {
        SaveList list;
        // The additional field tells blocks that were updated in place from blocks that were made
        // anew.
        for (std::size_t i = 0; i < n; ++i) list.items.push_back(Fields{{"timer", std::int64_t{-1}}, {"extra", true}});
        formats::fields_replace(w.fields(w.component(entity, "SpawnComponent")), "spawn.timers", std::move(list));
    };
    blocks(a, 3);
    blocks(b, 5);
    formats::fields_write_f32(w.fields(w.component(b, "GrowthComponent")), "growth.growth", 9.0f);
    w.run();

    const std::uint32_t ga = w.component(a, "GrowthComponent");
    EXPECT_EQ(w.at(ga, "growth.growth"), SaveValue(0.5f));
    EXPECT_EQ(w.at(ga, "growth.maximum"), SaveValue(2.0f));
    EXPECT_EQ(w.at(ga, "growth.timer"), SaveValue(std::int64_t{77}));
    EXPECT_EQ(w.at(w.component(b, "GrowthComponent"), "growth.growth"), SaveValue(9.0f));

    const auto& five = items(w.at(w.component(a, "SpawnComponent"), "spawn.timers"));
    ASSERT_EQ(five.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(formats::fields_read_time(five[i], "timer"), std::int64_t(i + 1));
    // The first three blocks were reused and keep their own field beside the timer; the fourth and
    // fifth were added with a timer alone.
    EXPECT_EQ(five[2].size(), 2u);
    EXPECT_EQ(five[3], (Fields{{"timer", std::int64_t{4}}}));
    const auto& two = items(w.at(w.component(b, "SpawnComponent"), "spawn.timers"));
    // Five stored blocks for two timers: the surplus is cut off, so no old timer of -1 remains.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(formats::fields_read_time(two[1], "timer"), 9);
}

TEST(SaveEntities, RecordClassFollowsTheEntitysClass) {
    World w;
    w.add_template("Template\\Hut.rsc:resource");
    game::PlacedEntity e = placed();
    e.bucket = 3;
    w.entity(e, {"MapComponent"}, 0);
    w.run();
    // The record was made in class 0, and the run moves its class to the entity's bucket.
    EXPECT_EQ(w.save.scheduling[0].scheduler_class, 3u);
}

TEST(SaveMapGrid, CellsFromTheTownMap) {
    World w;
    w.add_template("Template\\Hut.rsc:resource");
    const std::uint32_t hut = w.entity(placed(), {"MapComponent"});
    // A gone entity: it has no object.
    game::PlacedEntity gone = placed();
    gone.alive = 0;
    w.unsaved(gone);
    // Four saved cells, each with both references set and a template.
    for (int i = 0; i < 4; ++i) {
        // The two references name ids that the writer wouldn't produce here, and the numbers
        // differ from one another, so a field that was kept can be told from one that was
        // overwritten or swapped.
        w.save.spawners.push_back(formats::SpawnerEntry{SavePtr{500}, SavePtr{501}, 7, 64, 8, 16, 0xAABBCCDD, 0x1122});
    }
    w.save.spawner_tail = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    game::TownMap& map = w.town().town_map;
    map.width = 2;
    map.cell_types = {2, 0x85, 7, 8};
    // In each pair the first number says whether something is there and the second is the entity's
    // index.
    map.occupancy = {{0, 0}, {1, 0}, {1, 1}, {1, 99}};  // none, hut, gone, past the table
    map.ground_cells = {{1, 0}, {0, 0}, {0, 0}, {1, 1}};
    map.clearance = {1, 2, 3, 4};
    map.road_types = {255, 1, 255, 2};
    map.road_variants = {0, 5, 0, 6};
    w.run();

    const auto& cells = w.save.spawners;
    EXPECT_EQ(cells[0].a, SavePtr{});
    EXPECT_EQ(cells[1].a, SavePtr{hut});
    // A cell that names an entity without a saved object, or an index past the table, keeps its
    // stored reference. A null is written just where the map says that nothing is there, as in
    // cell 0.
    EXPECT_EQ(cells[2].a, SavePtr{500});
    EXPECT_EQ(cells[3].a, SavePtr{500});
    EXPECT_EQ(cells[0].b, SavePtr{hut});
    EXPECT_EQ(cells[1].b, SavePtr{});
    EXPECT_EQ(cells[3].b, SavePtr{501});
    // floor, kind, road, road data; the rest as saved.
    EXPECT_EQ(cells[0].word_2, 0x00FF0201u);
    EXPECT_EQ(cells[1].word_2, 0x05018502u);
    for (const auto& c : cells) {
        EXPECT_EQ(c.word_1, 7u);
        EXPECT_EQ(c.value, 64u);
        EXPECT_EQ(c.byte, 8);
        EXPECT_EQ(c.short_1, 16);
        EXPECT_EQ(c.short_2, 0x1122);
    }
    EXPECT_EQ(w.save.spawner_tail, (std::array<std::int16_t, 9>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(SaveMapGrid, MoreSavedCellsThanTheTownMapHasAreLeftAlone) {
    World w;
    for (int i = 0; i < 6; ++i) w.save.spawners.push_back(formats::SpawnerEntry{SavePtr{3}, SavePtr{4}, 0, 0, 0, 0, 0x01020304, 0});
    game::TownMap& map = w.town().town_map;
    map.cell_types = {9, 9};
    // Shorter than the cell types on purpose: each array is applied as far as it reaches, so cell
    // 1 gets a new type but keeps its reference.
    map.occupancy = {{0, 0}};
    w.run();
    EXPECT_EQ(w.save.spawners[0].a, SavePtr{});
    EXPECT_EQ(w.save.spawners[1].a, SavePtr{3});
    // Of 0x01020304 just the second byte changes, from 3 to 9, since the map holds no clearance or
    // road values for this cell.
    EXPECT_EQ(w.save.spawners[1].word_2, 0x01020904u);
    EXPECT_EQ(w.save.spawners[5].word_2, 0x01020304u);
}

}  // namespace
}  // namespace hm::sim::save_test
