/*
 * Checks the base layer that the simulation's loader, saver and resource lookups stand on, from
 * name keys and calendar arithmetic to saved values, saved entities, string tables and registry
 * overrides. Small builders assemble inputs in memory: packages are written, parsed and mounted as
 * a resource index, and saves are filled object by object. Most cases are tables of an input and
 * its exact result, so that edge cases such as NaN, empty names, missing ids and out-of-range
 * positions stand beside the ordinary ones. Where a result depends on a source that can be
 * replaced, such as the registry, the same call is made before and after the change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <thread>

#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/registry/registry.hpp"
#include "hm/formats/save_schema/paths.hpp"
#include "hm/sim/base/calendar.hpp"
#include "hm/sim/base/collectors.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/base/mods.hpp"
#include "hm/sim/base/new_game.hpp"
#include "hm/sim/base/save_values.hpp"
#include "hm/sim/base/saved.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/text.hpp"
#include "hm/sim/base/transform.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/economy_builders.hpp"
#include "hm/testkit/pkg_writer.hpp"

namespace hm::sim {
namespace {

using formats::Fields;
using formats::SaveBlock;
using formats::SaveExt;
using formats::SaveList;
using formats::SavePtr;
using formats::SaveValue;
using Buf = std::vector<std::uint8_t>;

// Sends the entries through the package writer and the header parser before mounting them, so a
// lookup in a test goes through the same index type as one over a package on disk. The parsed
// package is moved into the index.
formats::ResourceIndex index_of(const std::vector<std::pair<std::string, Buf>>& entries) {
    testkit::PkgFile pkg;
    for (const auto& [name, bytes] : entries) testkit::add_entry(pkg, name, bytes);
    auto p = formats::pkg_parse_header(testkit::write_package(pkg));
    EXPECT_TRUE(p) << p.error().to_string();
    formats::ResourceIndex index;
    formats::pkg_mount(index, std::move(*p));
    return index;
}

// An ExternalList resource holds nothing here but its references, written in the order given; the
// tests below rely on that order coming back.
Buf external_list(const std::vector<std::optional<std::string>>& names) {
    return testkit::make_resource("ExternalList", 0, [&](testkit::CrsBuilder& b) { b.refs(names); });
}

// --- keys, new-game record, calendar -----------------------------------------

TEST(Keys, Table) {
    // The key turns slashes into backslashes and adds ":resource" when the name has no object
    // part; an object part that is already there, such as ":variant", is kept.
    EXPECT_EQ(resource_path_key("Game/Climate/Fair.rsc"), "Game\\Climate\\Fair.rsc:resource");
    EXPECT_EQ(resource_path_key("Template/Market.rsc:variant"), "Template\\Market.rsc:variant");
    // Unlike the path key, the toolbar key leaves the slashes alone and replaces whatever follows
    // the colon, or adds ":toolbar" where there is no colon.
    EXPECT_EQ(toolbar_key("Template/Market.rsc:variant"), "Template/Market.rsc:toolbar");
    EXPECT_EQ(toolbar_key("Template/Well.rsc"), "Template/Well.rsc:toolbar");
    EXPECT_EQ(terrain_resource_path("Valleys"), "Game\\Terrain\\Valleys.rsc");
}

TEST(Keys, ResourceNamesMatch) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    };
    // Case and slash direction are folded, but no other character is: "_" and "-" stay different.
    // A shared beginning is not enough either, as Hut.rsc against Huts.rsc shows.
    const Case cases[] = {
        {"Game/Ach/First.rsc", "game\\ACH\\first.RSC", true},
        {"Game/Ach/First.rsc", "Game/Ach/First.rsc:x", true},  // only the part before ':' counts
        {"Template/Hut.rsc:resource", "template/hut.rsc:other", true},
        {"Template/Hut.rsc", "Template/Huts.rsc", false},
        {"Template/Hut.rsc", "Template/Hut.rs", false},
        {"a_b", "a-b", false},
        {"", "", false},  // an empty name names nothing
        {"Template/Hut.rsc", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(resource_names_match(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST(Keys, ResourceNamesEqual) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    // This is the stricter of the two comparisons: it folds case and slashes in the same way, but
    // the part after the colon must agree too, and a missing one differs from ":resource".
    const Case cases[] = {
        {"Game/Goal/A.rsc:resource", "game\\GOAL\\a.RSC:RESOURCE", true},
        {"Game/Goal/A.rsc", "Game/Goal/A.rsc:resource", false},  // a name with an object is another name
        {"Game/Goal/A.rsc:resource", "Game/Goal/A.rsc:other", false},
        {"Game/Goal/A.rsc", "Game/Goal/A.rsc", true},
        {"", "", false},  // an empty name names nothing
        {"Game/Goal/A.rsc", "", false},
        {"", "Game/Goal/A.rsc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(resource_names_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(NewGame, DefaultsAndSizeChoice) {
    NewGameParams a = new_game_params_default();
    EXPECT_EQ(a.town_name, "New Settlement");
    EXPECT_EQ(a.terrain, "Valleys");
    EXPECT_EQ(a.climate, "Game\\Climate\\Fair.rsc:resource");
    EXPECT_TRUE(a.start_condition.empty());
    EXPECT_EQ(a.start_condition_name, "Medium");
    EXPECT_EQ(a.seed, 290u);
    EXPECT_FALSE(a.scenario);
    NewGameParams b = new_game_params_default();
    EXPECT_EQ(a, b);
    // Changing one record's text must leave the other alone, so each call has to hand out its own
    // copy of the defaults.
    b.town_name += "x";
    EXPECT_EQ(a.town_name, "New Settlement");
    // The second argument is the number of sizes: a choice inside the range is returned as it is,
    // and 7 out of 3 is held at the last index, 2.
    EXPECT_EQ(map_size_choice(1, 3), 1u);
    EXPECT_EQ(map_size_choice(7, 3), 2u);
}

TEST(Calendar, ConversionsTable) {
    // Seconds become whole microseconds. NaN gives 0 and a value too large for 64 bits stops at
    // the maximum, so a bad frame time can't reach an undefined float-to-integer conversion.
    EXPECT_EQ(step_micros(0.016666f), 16666);
    EXPECT_EQ(step_micros(std::nanf("")), 0);
    EXPECT_EQ(step_micros(1e30f), INT64_MAX);
    EXPECT_EQ(steps_micros(0.016666f, 0), 0);
    // The expected value repeats the order of operations: the product is rounded to float first,
    // then widened and divided as a double. Multiplying in double could end on another
    // microsecond.
    EXPECT_EQ(steps_micros(0.016666f, 10), core::sat_f64_to_i64(static_cast<double>(0.016666f * 10.0f) / 0.000001));
    struct Case {
        std::int64_t time;
        std::uint64_t month;
    };
    // A month lasts 300,000,000 microseconds, yet this is not a plain integer division:
    // 299,999,999 already counts as month 1, while 299,990,000 is still month 0. The last
    // microsecond of the year stays in month 11, and a negative time gives month 0.
    const Case months[] = {{0, 0}, {299'990'000, 0}, {300'000'000, 1}, {299'999'999, 1},
                           {3'599'999'999, 11}, {-5, 0}, {1'800'000'000, 6}};
    for (const Case& c : months) EXPECT_EQ(calendar_month(c.time), c.month) << c.time;

    // 3,599,990,000 + 16,666 = 3,600,006,666, which is 6,666 past the year's end. The remainder is
    // carried over instead of the clock restarting at 0, so no time is lost at the turn of the
    // year.
    Calendar cal{3'599'990'000, kYearMicros, 4};
    calendar_advance(cal, 16666);
    EXPECT_EQ(cal, (Calendar{6666, kYearMicros, 5}));
    Calendar twice{0, kYearMicros, 1};
    calendar_advance(twice, 2 * kYearMicros + 5);  // the year moves on once per step
    EXPECT_EQ(twice.year, 2);
    // One year length is taken off, not as many as fit, so after an oversized step the time may
    // still lie beyond the year's end.
    EXPECT_EQ(twice.time, kYearMicros + 5);
}

TEST(Transform, YawTable) {
    const core::Vec3 p{1, 2, 3};
    const Mat4 m0 = model_matrix_yaw(p, {2, 3, 4}, 0);
    // The first index selects the column: the scale lies on the diagonal and the position in the
    // fourth column, m[3].
    EXPECT_EQ(m0, (Mat4{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}}}));
    const Mat4 m90 = model_matrix_yaw(p, {2, 3, 4}, 90);
    // A quarter turn takes the x axis to +y and the y axis to -x, each with its own scale: 2 lands
    // in m[0][1] and -3 in m[1][0]. The comparison has a tolerance because the float sine and
    // cosine don't reach exact zeros.
    EXPECT_NEAR(m90[0][0], 0, 1e-6);
    EXPECT_NEAR(m90[0][1], 2, 1e-6);
    EXPECT_NEAR(m90[1][0], -3, 1e-6);
    EXPECT_NEAR(m90[1][1], 0, 1e-6);
    const Mat4 m360 = model_matrix_yaw(p, {2, 3, 4}, 360);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(m360[c][r], m0[c][r], 1e-6);
    const Mat4 neg = model_matrix_yaw(p, {1, 1, 1}, -90);
    EXPECT_NEAR(neg[0][1], -1, 1e-6);
    // A zero scale empties its own column and leaves the position untouched; nothing divides by
    // the scale.
    const Mat4 flat = model_matrix_yaw(p, {0, 1, 1}, 30);
    EXPECT_EQ(flat[0], (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(flat[3], (std::array<float, 4>{1, 2, 3, 1}));
}

// The transforms only place what is drawn (the saver turns yaws into its own
// quaternions): they take the platform's single-precision sine and cosine,
// as the view's instances always have (a sweep of yaws on which those differ
// from the deterministic ones).
TEST(Transform, BuiltOnThePlatformsSineAndCosine) {
    // Counts the yaws at which the platform's functions and the deterministic ones give different
    // bits.
    int apart = 0;
    for (int i = -2000; i < 2000; ++i) {
        const float yaw = static_cast<float>(i) * 0.37f;
        // The yaw is turned from degrees to radians and halved, since the matrix is built from the
        // half angle. The sweep runs from -740 to 739.63 degrees, a little over two turns each
        // way.
        const float h = yaw * 0.017453292f * 0.5f;
        const float sn = std::sin(h);
        const float cs = std::cos(h);
        const float sn2 = sn + sn;
        const Mat4 m = model_matrix_yaw({0, 0, 0}, {1, 1, 1}, yaw);
        // 1 - 2 sin²(h) is the cosine of the full angle and 2 sin(h) cos(h) its sine. The
        // comparison is exact, so the transform must keep this order of float operations; an
        // equivalent formula with other rounding would fail.
        ASSERT_EQ(m[0][0], 1.0f - sn2 * sn) << yaw;
        ASSERT_EQ(m[0][1], sn2 * cs) << yaw;
        apart += sn != core::crt_sinf(h) || cs != core::crt_cosf(h) ? 1 : 0;
    }
    // If the two families agreed on the whole sweep, the exact comparisons above would not show
    // which of them the transform uses.
    EXPECT_GT(apart, 0);
}

// --- saved values ------------------------------------------------------------

// Every path that the loader or the saver reads or writes names a field of
// the save schema: a misspelt one would be passed over on every save.
TEST(SavedPaths, EveryPathIsInTheSchema) {
    for (const std::string_view path : saved_path::kAll) EXPECT_TRUE(formats::schema_knows_path(path)) << path;
    // The jobs path is completed with a category number when it is used, so the prefix is tried
    // with a one-digit and a two-digit number.
    for (const char* n : {"1", "14"})
        EXPECT_TRUE(formats::schema_knows_path(std::string{saved_path::kJobsCategoryPrefix} + n)) << n;
}

TEST(SaveValues, EqualityTable) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        SaveValue a, b;
        bool eq;
    };
    // Values are equal when they have the same kind and the same content: the integer 5 as I32
    // differs from 5 as U32, and a pointer to nothing differs from a pointer to id 0. Floats
    // compare as numbers, so the two zeros are equal and NaN is not equal to itself. Lists depend
    // on their order and field names, blocks on their version.
    const Case cases[] = {
        {"I32 vs U32", std::int32_t{5}, std::uint32_t{5}, false},
        {"0.0 vs -0.0", 0.0f, -0.0f, true},
        {"NaN", nan, nan, false},
        {"F32s with NaN", std::vector<float>{1, nan}, std::vector<float>{1, nan}, false},
        {"Str", std::string("ab"), std::string("ab"), true},
        {"Ptr none", SavePtr{}, SavePtr{}, true},
        {"Ptr none vs 0", SavePtr{}, SavePtr{0}, false},
        {"Ext", SaveExt{3}, SaveExt{3}, true},
        {"list order", SaveList{{{{"a", std::int32_t{1}}}, {{"a", std::int32_t{2}}}}},
         SaveList{{{{"a", std::int32_t{2}}}, {{"a", std::int32_t{1}}}}}, false},
        {"list field names", SaveList{{{{"a", std::int32_t{1}}}}}, SaveList{{{{"b", std::int32_t{1}}}}}, false},
        {"block version", SaveBlock{1, {}}, SaveBlock{2, {}}, false},
        {"block", SaveBlock{1, {{"x", 0.5f}}}, SaveBlock{1, {{"x", 0.5f}}}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(save_value_eq(c.a, c.b), c.eq) << c.name;
    SaveValue with_nan = SaveList{{{{"v", nan}}}};
    SaveValue copy = with_nan;
    // Even an exact copy differs once a NaN lies somewhere inside it, so such an element can't be
    // recognised as the one stored before.
    EXPECT_FALSE(save_value_eq(with_nan, copy));
}

// Wraps one value as a list element with a single field, so that the ordering tests can tell
// elements apart by that value.
Fields el(SaveValue v) { return Fields{{"value", std::move(v)}}; }

TEST(SaveValues, KeepPreviousOrder) {
    // The value 2 stands at both 1 and 4, and an element without fields stands at 3, to show that
    // the first match wins and that an empty element can be found like any other.
    const std::vector<Fields> previous{el(std::int32_t{1}), el(std::int32_t{2}), el(std::int32_t{3}), Fields{},
                                       el(std::int32_t{2})};
    EXPECT_EQ(find_value_index(previous, el(std::int32_t{2})), 1u);  // first occurrence
    EXPECT_EQ(find_value_index(previous, Fields{}), 3u);
    EXPECT_EQ(find_value_index(previous, el(std::nanf(""))), kNotFound);
    EXPECT_EQ(find_value_index({}, el(std::int32_t{1})), kNotFound);
    EXPECT_EQ(find_value_index(std::vector<Fields>{el(SavePtr{})}, el(SavePtr{})), 0u);
    EXPECT_EQ(find_value_index(std::vector<Fields>{el(SavePtr{4})}, el(SavePtr{5})), kNotFound);

    // [A, B, C] before; [C, X, A] now -> [A, C, X]; [X, Y] stays.
    const std::vector<Fields> abc{el(std::string("A")), el(std::string("B")), el(std::string("C"))};
    // C had place 2, A had place 0 and X had none. The known ones are sorted by their old place
    // and X follows them; B, which is gone, leaves no gap and is not brought back.
    std::vector<Fields> now{el(std::string("C")), el(std::string("X")), el(std::string("A"))};
    keep_previous_list_order(now, abc);
    EXPECT_EQ(now, (std::vector<Fields>{el(std::string("A")), el(std::string("C")), el(std::string("X"))}));
    // Elements without an old place have nothing to be sorted by and must keep the order in which
    // they came.
    std::vector<Fields> fresh{el(std::string("X")), el(std::string("Y"))};
    keep_previous_list_order(fresh, abc);
    EXPECT_EQ(fresh, (std::vector<Fields>{el(std::string("X")), el(std::string("Y"))}));

    const std::uint32_t ids[] = {7, 3, 9};
    // 7 stands at place 0 of the ids and 9 at place 2, while 1 is not among them and goes last.
    // The id 3 has no element and adds none. The ids serve for sorting and are dropped from the
    // result.
    auto sorted = sort_by_previous_ids({{9, el(std::int32_t{90})}, {1, el(std::int32_t{10})}, {7, el(std::int32_t{70})}}, ids);
    EXPECT_EQ(sorted, (std::vector<Fields>{el(std::int32_t{70}), el(std::int32_t{90}), el(std::int32_t{10})}));
}

// The restored generator continues exactly where a reference engine at the
// same point of its sequence stands.
TEST(SaveValues, GeneratorRestoreMatchesTheStandardEngine) {
    // After 1000 draws the generator stands inside its second block of 624 words, so both the
    // words and a position other than zero have to survive the save.
    core::Mt19937 source = core::rand_seed(1234);
    for (int i = 0; i < 1000; ++i) core::rand_next_u32(source);  // position 1000 - 624 = 376
    LoadedSave save;
    generator_save(source, save);
    EXPECT_EQ(save.header[7], 376u);
    ASSERT_EQ(save.generator_words.size(), 624u);

    // The target starts from another seed, so any state that the restore failed to overwrite would
    // show up in the sequence.
    core::Mt19937 g = core::rand_seed(1);
    ASSERT_EQ(generator_restore(g, save), true);
    std::mt19937 ref(1234);
    ref.discard(1000);
    // From position 376 there are 248 words left in the block. 2000 draws therefore run past the
    // end of the words three times, which checks the regenerated blocks as well as the restored
    // one.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(core::rand_next_u32(g), ref()) << i;
}

TEST(SaveValues, GeneratorRestoreRefusals) {
    const core::Mt19937 start = core::rand_seed(5);
    std::vector<std::uint32_t> words(624, 7);
    struct Case {
        const char* name;
        std::size_t count;
        std::uint32_t position;
        std::expected<bool, std::string> want;
    };
    // There are three outcomes: a word count other than 624 is answered with false, a position
    // past 623 with an error that names it, and a valid state with true. A caller has to tell
    // false from an error, since both mean that nothing was restored.
    const Case cases[] = {
        {"623 words", 623, 0, false},
        {"625 words", 625, 0, false},
        {"last word", 624, 623, true},
        {"position 624", 624, 624, std::unexpected("saved generator position 624 out of range (0 to 623)")},
        {"position huge", 624, 0xFFFFFFFFu,
         std::unexpected("saved generator position 4294967295 out of range (0 to 623)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        words.assign(c.count, 7);
        core::Mt19937 g = start;
        auto r = generator_restore(g, words, c.position);
        EXPECT_EQ(r, c.want);
        // The first test rules out the error and the second the plain false; looking at the
        // expected object alone would take the false for a success.
        if (r && *r) {
            EXPECT_EQ(g.index, c.position);
            EXPECT_EQ(g.mt[0], 7u);
            core::rand_next_u32(g);  // the last word, then a regeneration
            EXPECT_EQ(g.index, 0u);
        } else {
            // A refused restore must not leave the generator half written: it still equals its
            // starting state and can go on being used.
            EXPECT_EQ(g, start);
        }
    }
}

// --- saved entity records ----------------------------------------------------

Fields component_list(std::initializer_list<std::uint32_t> ids) {
    // Builds the nesting that the lookup walks: an "entity" block with a "components" list, whose
    // elements each point to an object by id.
    SaveList list;
    for (std::uint32_t id : ids) list.items.push_back(Fields{{"component", SavePtr{id}}});
    return Fields{{"entity", SaveBlock{0, {{"components", list}}}}};
}

// The base shifts all ids, so one small save can be tried with low and with high ids. The first
// entity lists a missing id (base + 99) and two storages, and the second entity has no component
// list at all.
LoadedSave save_with_entities(std::uint32_t base) {
    LoadedSave s;
    auto add = [&](std::uint32_t id, std::string_view type, Fields fields) {
        s.objects[id] = formats::SavedObject{id, id, 0, type, std::move(fields)};
    };
    add(base + 1, "ComponentEntity", component_list({base + 2, base + 99, base + 3, base + 4}));
    add(base + 2, "ModelComponent", {{"tag", std::int32_t{2}}});
    add(base + 3, "StorageComponent", {{"tag", std::int32_t{3}}});
    add(base + 4, "StorageComponent", {{"tag", std::int32_t{4}}});
    add(base + 5, "ComponentEntity", {});
    return s;
}

TEST(SavedRecords, ComponentLookupWithAndWithoutIndex) {
    for (std::uint32_t base : {0u, 100000u}) {
        SCOPED_TRACE(base);
        const LoadedSave s = save_with_entities(base);
        SavedComponents components(s);
        // With ids from 1 the lookup uses an index, and with ids from 100001 it does without one.
        // The checks below are the same for both, as the choice must not change any answer.
        EXPECT_EQ(components.indexed(), base == 0);
        const auto& entity = s.objects.at(base + 1);
        const auto* storage = components.component(entity, "StorageComponent");
        ASSERT_NE(storage, nullptr);
        EXPECT_EQ(storage->index, base + 3);  // the first of two, past a missing id
        // The free function has to arrive at the very same object, not at an equal one: pointers
        // are compared.
        EXPECT_EQ(saved_entity_component(s, entity, "StorageComponent"), storage);
        EXPECT_EQ(components.component(entity, "ModelComponent")->index, base + 2);
        // Component types are compared with their case, unlike resource names.
        EXPECT_EQ(components.component(entity, "storagecomponent"), nullptr);
        EXPECT_EQ(components.component(s.objects.at(base + 5), "ModelComponent"), nullptr);
        const auto list = resolve_component_list(formats::fields_find_path(entity.fields, "entity.components"), s);
        // Four components are listed and the missing one is left out, so three remain; positions
        // in this result need not match positions in the saved list.
        EXPECT_EQ(list.size(), 3u);
    }
}

TEST(SavedRecords, IndexBuiltOnceAcrossThreads) {
    const LoadedSave s = save_with_entities(0);
    SavedComponents components(s);
    std::vector<std::thread> threads;
    // Sized before the threads start, so that each thread writes its own element and the vector
    // never reallocates under them. The lookup object is the one thing they share that may build
    // its index meanwhile.
    std::vector<const formats::SavedObject*> found(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { found[i] = components.component(s.objects.at(1), "ModelComponent"); });
    for (auto& t : threads) t.join();
    for (const auto* f : found) EXPECT_EQ(f, &s.objects.at(2));
}

TEST(SavedRecords, CitizenReferenceAndValuePosition) {
    // The map leads from a saved object id to a citizen number. Id 10 becomes 3; id 11 is not in
    // the map and "child" is not a field of the record, and both give no reference.
    const std::map<std::uint32_t, std::uint64_t> ids{{10, 3}};
    const Fields citizen{{"citizen", SaveBlock{0, {{"spouse", SavePtr{10}}, {"guardian", SavePtr{11}}}}}};
    EXPECT_EQ(citizen_reference(ids, citizen, "spouse"), std::optional<std::uint64_t>(3));
    EXPECT_EQ(citizen_reference(ids, citizen, "guardian"), std::nullopt);
    EXPECT_EQ(citizen_reference(ids, citizen, "child"), std::nullopt);

    // An empty entry can itself be searched for and is found at 1. Of two equal values the first
    // position counts, and an unsigned 4 does not match the signed one.
    const std::vector<std::optional<SaveValue>> list{SaveValue{std::int32_t{4}}, std::nullopt, SaveValue{std::int32_t{4}}};
    EXPECT_EQ(value_position(list, SaveValue{std::int32_t{4}}), std::optional<std::size_t>(0));
    EXPECT_EQ(value_position(list, std::nullopt), std::optional<std::size_t>(1));
    EXPECT_EQ(value_position(list, SaveValue{std::uint32_t{4}}), std::nullopt);
}

TEST(SavedRecords, PreviewImage) {
    // 1720 x 1280 scales by exactly 10: each output pixel reads the centre of
    // a 10 x 10 block, between its pixels 4 and 5.
    {
        const std::uint32_t w = 1720, h = 1280;
        Buf pic(static_cast<std::size_t>(w) * h * 4);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t* p = &pic[(static_cast<std::size_t>(y) * w + x) * 4];
                // The divisions make every 10 x 10 block one colour, so the pixels around its
                // centre agree and the expected output is exact. The largest values, 171 and 127,
                // fit into a byte.
                p[0] = static_cast<std::uint8_t>(x / 10);  // blue-ish channel
                p[1] = static_cast<std::uint8_t>(y / 10);
                p[2] = 200;
                p[3] = 255;
            }
        const Buf out = save_preview_image(pic, w, h);
        // 172 x 128 pixels of 4 bytes are 88,064 bytes.
        ASSERT_EQ(out.size(), 88064u);
        // Output pixel (7, 5) comes from the block whose first channel is 7 and second is 5. The
        // first and third channels change places, so 200 comes first and 7 third; the fourth byte
        // is written as 0 instead of the picture's 255.
        const std::uint8_t* q = &out[(5u * kPreviewWidth + 7u) * 4];
        EXPECT_EQ(q[0], 200);  // bytes 0 and 2 swap
        EXPECT_EQ(q[1], 5);
        EXPECT_EQ(q[2], 7);
        EXPECT_EQ(q[3], 0);
    }
    {
        // 1000 x 1000 is cropped to 1000 x 744 rows, starting at row 128.
        const std::uint32_t w = 1000, h = 1000;
        // The preview's shape is 172 to 128, so a width of 1000 leaves 744 rows, and (1000 - 744)
        // / 2 = 128 rows are cut at the top and at the bottom. The cut rows are given 255 in the
        // second channel, so reading even one of them would show in the output.
        Buf pic(static_cast<std::size_t>(w) * h * 4, 0);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) pic[(static_cast<std::size_t>(y) * w + x) * 4 + 1] = y < 128 || y >= 872 ? 255 : 0;
        const Buf out = save_preview_image(pic, w, h);
        for (std::size_t i = 1; i < out.size(); i += 4) ASSERT_EQ(out[i], 0) << i;
    }
    // A tiny picture clamps every read inside it.
    const Buf one{1, 2, 3, 4};
    const Buf out = save_preview_image(one, 1, 1);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 1);
}

// --- collectors --------------------------------------------------------------

TEST(Collectors, ItemsGoodsAndWords) {
    SaveValue list = SaveList{{{{"n", std::int32_t{1}}}, {{"n", std::string("x")}}, {{"n", std::int32_t{3}}}}};
    // The callback decides by returning nothing: the element with the text is passed over and the
    // others keep their order.
    auto ints = collect_items(&list, [](const Fields& f) -> std::optional<std::int32_t> {
        const SaveValue* v = formats::fields_find_path(f, "n");
        if (v == nullptr || !std::holds_alternative<std::int32_t>(*v)) return std::nullopt;
        return std::get<std::int32_t>(*v);
    });
    EXPECT_EQ(ints, (std::vector<std::int32_t>{1, 3}));
    SaveValue other = std::int32_t{1};
    // A value that is not a list yields no items, though this callback would accept any element.
    EXPECT_TRUE(collect_items(&other, [](const Fields&) { return std::optional<int>(1); }).empty());

    // A good passes through two tables: the external id gives a name here, and intern turns the
    // name into a material number. Id 3 has a name that intern does not know, and id 9 has no
    // name.
    LoadedSave save;
    save.references = {{1, "Game/Wood.rsc"}, {2, "Game/Stone.rsc"}, {3, "Game/Gone.rsc"}};
    auto intern = [](std::string_view name) -> std::optional<std::uint64_t> {
        if (name == "Game/Wood.rsc") return 0;
        if (name == "Game/Stone.rsc") return 1;
        return std::nullopt;
    };
    auto item = [](std::uint32_t ext, std::int32_t count) {
        return Fields{{"material", SaveExt{ext}}, {"count", count}};
    };
    const std::vector<Fields> good{item(2, 5), item(1, 7)};
    // Id 2 is Stone, number 1, and id 1 is Wood, number 0; the saved order of the items is kept,
    // not the order of the numbers.
    EXPECT_EQ(read_goods_list(good, save, intern), (std::vector<GoodsItem>{{1, 5}, {0, 7}}));
    EXPECT_EQ(read_goods_list(std::vector<Fields>{}, save, intern), std::vector<GoodsItem>{});
    // One unreadable item refuses the whole list, even with good items on both sides of it. That
    // is a different answer from the empty list above, which is read as no goods.
    for (const auto& bad : {std::vector<Fields>{item(1, 1), item(9, 1), item(2, 1)},
                            std::vector<Fields>{item(1, 1), item(3, 1)},
                            std::vector<Fields>{Fields{{"material", std::int32_t{1}}}}})
        EXPECT_EQ(read_goods_list(bad, save, intern), std::nullopt);

    const std::optional<std::uint32_t> slots[] = {5, std::nullopt, 9};
    // The position is the base plus the slot's own index. The empty slot is left out but still
    // uses up 11, so 9 gets 12.
    EXPECT_EQ(set_slot_positions(slots, 10),
              (std::vector<std::pair<std::uint32_t, std::uint64_t>>{{5, 10}, {9, 12}}));
    const formats::NamedPoint uses[] = {{"use", 1, 2, 3, 40}, {"use", 0, 0, 0, 7}};
    EXPECT_EQ(use_entry_values(uses), (std::vector<std::uint32_t>{40, 7}));
}

// --- string tables -----------------------------------------------------------

TEST(StringTables, LookupsAndCaching) {
    const auto index = index_of({{"Dialog/StringTable_events.crs",
                                  testkit::make_string_table({{"a", "first"}, {"b", "bee"}, {"a", "second"}})}});
    // The part after the colon selects the file: "StringTable.rsc:events" is read from
    // StringTable_events.crs. The key "a" is in the table twice, and the later text wins.
    SimStringTables tables(index);
    EXPECT_EQ(tables.text("Dialog/StringTable.rsc:events", "a"), "second");
    EXPECT_EQ(tables.text("Dialog/StringTable.rsc:events", "zzz"), "");
    // Without a table, or with one that can't be found, the key itself is returned as the text. A
    // key missing from a table that exists gives an empty text instead.
    EXPECT_EQ(tables.text(std::nullopt, "plain"), "plain");
    EXPECT_EQ(tables.text("Dialog/Missing.rsc:x", "key"), "key");
    EXPECT_EQ(tables.text_at("Dialog/StringTable.rsc:events", 1), (TextAt{"bee", false}));
    // The table has three entries, so 3 is just past the end: the text is empty, but the flag
    // stays false. It is true for a negative position and for a missing table.
    EXPECT_EQ(tables.text_at("Dialog/StringTable.rsc:events", 3), (TextAt{"", false}));
    EXPECT_EQ(tables.text_at("Dialog/StringTable.rsc:events", -1), (TextAt{"", true}));
    EXPECT_EQ(tables.text_at("Dialog/Missing.rsc:x", 0), (TextAt{"", true}));
    for (int i = 0; i < 5; ++i) tables.text("Dialog/StringTable.rsc:events", "b");
    // One read for each of the two table names, however often they were asked for; the failed read
    // of the missing table is remembered too.
    EXPECT_EQ(tables.reads(), 2u);
}

// --- mod resource overrides --------------------------------------------------

Buf profession(std::int32_t order, bool listed) {
    // All professions get the same name, so the order in the list test can come from list_order
    // but not from the name.
    formats::Profession p;
    p.name = "x";
    p.list_order = order;
    p.listed = listed;
    return testkit::make_description(p);
}

formats::ResourceRegistry registry_of(const std::vector<std::pair<std::string, std::string>>& typed) {
    formats::ResourceRegistry r;
    // Entries are filed under the normalized name but keep the spelling they were given, which is
    // what the lists below return.
    for (const auto& [name, type] : typed)
        r.entries[formats::registry_normalize_name(name)] = formats::RegistryEntry{formats::crs_type_id(type), name};
    return r;
}

TEST(Mods, ProfessionList) {
    const auto index = index_of({
        {"Game/Profession/Profession_professionList.crs", external_list({"Game\\P\\Zed.rsc", "Game\\P\\Abe.rsc"})},
        {"Game/P/Zed_resource.crs", profession(1, true)},
        {"Game/P/Abe_resource.crs", profession(5, true)},
        {"Game/P/Hidden_resource.crs", profession(0, false)},
    });
    SimResources resources;
    EXPECT_EQ(mods_profession_list(resources, index), (std::vector<std::string>{"Game\\P\\Zed.rsc", "Game\\P\\Abe.rsc"}));
    // With a registry the professions come from its entries instead of the external list. Hidden
    // is dropped because it is not listed, Missing because it has no resource, and Other because
    // of its type. Zed, with order 1, comes before Abe, with order 5, although Abe is first by
    // name.
    set_registry(resources, std::make_shared<formats::ResourceRegistry>(registry_of({
                                {"Game\\P\\Abe.rsc:resource", "Profession"},
                                {"Game\\P\\Hidden.rsc:resource", "Profession"},
                                {"Game\\P\\Missing.rsc:resource", "Profession"},
                                {"Game\\P\\Zed.rsc:resource", "Profession"},
                                {"Game\\Other.rsc:resource", "ExternalList"},
                            })));
    EXPECT_EQ(mods_profession_list(resources, index),
              (std::vector<std::string>{"Game\\P\\Zed.rsc:resource", "Game\\P\\Abe.rsc:resource"}));
    set_registry(resources, nullptr);
    EXPECT_EQ(mods_profession_list(resources, index).size(), 2u);
}

// The count asks for at least one byte before the suffix: a bare
// "_rawmaterial.crs" (16 bytes) names no material.
TEST(Mods, RawMaterialCount) {
    const auto index = index_of({
        {"Game/Wood_rawmaterial.crs", {1}},
        {"a_rawmaterial.crs", {1}},         // 17 bytes: counted
        {"_rawmaterial.crs", {1}},          // 16 bytes: not counted
        {"Game/Stone_RawMaterial.crs", {1}},
        {"Game/Stone_rawmaterial.crsx", {1}},
    });
    SimResources resources;
    // Wood and "a" are counted. The suffix is compared with its case, so Stone_RawMaterial is not,
    // and ".crsx" does not end in the suffix.
    EXPECT_EQ(mods_raw_materials(resources, index), 2u);
    set_registry(resources, std::make_shared<formats::ResourceRegistry>(registry_of({
                                {"Game\\A.rsc:rawmaterial", "RawMaterialDescription"},
                                {"Game\\B.rsc:rawmaterial", "RawMaterialDescription"},
                                {"Game\\C.rsc:rawmaterial", "RawMaterialDescription"},
                            })));
    // With a registry its entries of the material type are counted, and none of these three needs
    // a file in the package.
    EXPECT_EQ(mods_raw_materials(resources, index), 3u);
}

TEST(Mods, ComponentDescriptions) {
    const auto index = index_of({{"Game/GameResources_resource.crs", external_list({"Game/Comp/Farm.rsc", "Game\\Comp\\Mill.rsc"})}});
    SimResources resources;
    EXPECT_EQ(component_description_list(resources, index),
              (std::vector<std::string>{"Game/Comp/Farm.rsc", "Game\\Comp\\Mill.rsc"}));
    set_registry(resources, std::make_shared<formats::ResourceRegistry>(registry_of({
                                {"GAME\\COMP\\FARM.RSC", "ComponentDescription"},
                                {"Mod\\Comp\\Kiln.rsc", "ComponentDescription"},
                                {"game/comp/mill.rsc", "ComponentDescription"},
                            })));
    // The external list comes first, in its own order and spelling. The registry then adds what is
    // not there yet, compared without regard to case or slashes, so of its three entries Kiln
    // alone is new.
    EXPECT_EQ(component_description_list(resources, index),
              (std::vector<std::string>{"Game/Comp/Farm.rsc", "Game\\Comp\\Mill.rsc", "Mod\\Comp\\Kiln.rsc"}));
}

// Two simulations keep their own registries.
TEST(Mods, RegistryBelongsToTheSimulation) {
    SimState a, b;
    set_registry(a.resources, std::make_shared<formats::ResourceRegistry>(
                                  registry_of({{"Game\\A.rsc:rawmaterial", "RawMaterialDescription"}})));
    // The empty index leaves the registry as the one possible source, so the 0 for the second
    // simulation shows that nothing is shared between them.
    const formats::ResourceIndex empty;
    EXPECT_EQ(mods_raw_materials(a.resources, empty), 1u);
    EXPECT_EQ(mods_raw_materials(b.resources, empty), 0u);
}

}  // namespace
}  // namespace hm::sim
