// A new game's save state, and a whole new-game save of a town.
#include <gtest/gtest.h>

#include "../save/fixture_sim.hpp"
#include "hm/formats/save/container.hpp"
#include "hm/formats/save/summary.hpp"
#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/persist/new_game.hpp"
#include "hm/sim/persist/simulation_save.hpp"

namespace hm::sim::save_test {
namespace {

using formats::SaveExt;
using formats::SaveList;

// Checks how a new game's save state is built: from a header and parameters alone, from a
// generated map's data, from a fixture town written out as a container file, and as one digest.
// The headers come from input_of_size, which gives n x n cells a size of 2n and 16 * n * n zeros,
// so n = 3 means size 6 and 144 zeros. Results are looked up by field path or parsed back from the
// written bytes, which tests writer and reader against each other. Saving a town also needs a text
// lookup, and NoTexts fills that role.
NewGameEnvironmentInput input_of_size(std::int32_t n) {
    NewGameEnvironmentInput in;
    in.header.version = 6;
    in.header.size = 2 * n;
    in.header.param_1 = static_cast<std::uint32_t>(n);
    in.header.cells.assign(static_cast<std::size_t>(16 * n * n), 0);
    return in;
}

// The path must name a field that is there and holds a list, since the lookup's result is
// dereferenced at once.
std::size_t list_size(const Fields& fields, std::string_view path) {
    return items(*formats::fields_find_path(fields, path)).size();
}

TEST(NewGameEnvironment, DefaultParameters) {
    NewGameEnvironmentInput in = input_of_size(3);
    in.simulation_value = 240;
    const LoadedSave s = create_new_game_environment(in);
    // Climate, start condition, terrain generator, then Environment.
    EXPECT_EQ(s.references, (std::map<std::uint32_t, std::string>{
                                {1, "Game\\Climate\\Fair.rsc:resource"},
                                {2, "Game\\StartCondition\\Medium.rsc:resource"},
                                {3, "Game\\Terrain\\Valleys.rsc:resource"},
                                {4, "Environment\\Environment.rsc:resource"}}));
    // Words 0 to 2 are the ids of the three references above, and word 5 is the simulation_value
    // of 240 set above. Word 6 is all ones because no scenario is set; EdgeCases sets one and
    // finds it there.
    EXPECT_EQ(s.header, (std::array<std::uint32_t, 8>{1, 2, 3, 290, 0, 240, 0xFFFFFFFFu, 0}));
    EXPECT_EQ(*formats::fields_find_path(s.components, "environment.month"), SaveValue(SaveExt{1}));
    // Despite the field names, climate carries 4, the number the table gives Environment.rsc, and
    // month carries 1, the number of Fair.rsc.
    EXPECT_EQ(*formats::fields_find_path(s.components, "environment.climate"), SaveValue(SaveExt{4}));
    EXPECT_EQ(s.spawner_word, 3u);
    // One spawner per cell, 3 * 3 = 9, so index 8 below is the last. The assertion has to stop the
    // test here, or that index would run past a shorter list.
    ASSERT_EQ(s.spawners.size(), 9u);
    EXPECT_EQ(s.spawners[8].word_1, 0xFFFFFFFFu);
    EXPECT_FALSE(s.spawners[8].a.index);
    EXPECT_EQ(s.spawner_tail, (std::array<std::int16_t, 9>{}));
    // The numbers depend on each other: 0.342 and 0.940 are the sine and cosine of 20 degrees,
    // half of 40, while 19.15 and 16.07 are 25 times the cosine and sine of 40 degrees. Changing
    // the 40 or the 25 means changing the rest.
    EXPECT_EQ(s.camera, (formats::SaveCamera{0.3420201f, 0, 0, 0.9396926f, 0, -19.151112f, 16.069689f, 0, 0, 0, 0,
                                              -40.0f, 25.0f}));
    // 624 words is the full state of an MT19937 generator, here all zero.
    EXPECT_EQ(s.generator_words, std::vector<std::uint32_t>(624, 0));
    EXPECT_EQ(s.class_lists.size(), 5u);
    EXPECT_EQ((std::array<std::uint32_t, 5>{s.scheduler_words[0], s.scheduler_words[1], s.scheduler_words[2],
                                            s.scheduler_words[3], s.scheduler_words[4]}),
              (std::array<std::uint32_t, 5>{50, 15, 8, 5, 2}));
    EXPECT_EQ(s.town_name, "New Settlement");
    // A SaveValue is a variant, so it compares equal only when the stored type matches too: an
    // int32 1 here, a float 0.75 below.
    EXPECT_EQ(*formats::fields_find_path(s.components, "tools.value_34"), SaveValue(std::int32_t{1}));
    EXPECT_EQ(*formats::fields_find_path(s.components, "tools.value_44"), SaveValue(0.75f));
    EXPECT_EQ(list_size(s.components, "tools.points"), 5u);
    // effect_entries is left at its default here, which gives two entries, each holding nothing
    // but a false active flag.
    EXPECT_EQ(items(*formats::fields_find_path(s.components, "environment.effects")),
              std::vector<Fields>(2, Fields{{"active", false}}));
    EXPECT_EQ(list_size(s.town, "town.history"), 71u);
    EXPECT_EQ(list_size(s.town, "town.stock"), 21u);
    EXPECT_EQ(list_size(s.town, "town.capacity_records"), 2u);
    // The state is a whole save: it encodes and reads back the same.
    const auto bytes = formats::save_write_state(s);
    // Must be an ASSERT: the parse below dereferences the result.
    ASSERT_TRUE(bytes) << bytes.error().to_string();
    const auto back = formats::save_parse_block_tree(*bytes);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->references, s.references);
    EXPECT_EQ(back->spawners, s.spawners);
    EXPECT_EQ(back->town, s.town);
}

TEST(NewGameEnvironment, EdgeCases) {
    struct Case {
        const char* name;
        std::int32_t header_n;
        // Becomes town_map_size; when empty, the header's own size decides.
        std::optional<std::int32_t> town_n;
        std::uint32_t effects;
        // The square of the size that decides: 0 gives 0, 3 gives 9, and a town of 4 gives 16
        // although its header says 3.
        std::size_t cells;
    };
    for (const Case& c : {Case{"size 0", 0, std::nullopt, 0, 0}, Case{"size 3", 3, std::nullopt, 2, 9},
                          // The running town's map decides over a header that disagrees.
                          Case{"town of 4, header of 3", 3, 4, 2, 16}}) {
        NewGameEnvironmentInput in = input_of_size(c.header_n);
        in.town_map_size = c.town_n;
        in.effect_entries = c.effects;
        const LoadedSave s = create_new_game_environment(in);
        EXPECT_EQ(s.spawners.size(), c.cells) << c.name;
        EXPECT_EQ(list_size(s.components, "environment.effects"), c.effects) << c.name;
        // The stock list has 21 entries whatever the map size, even with no cells at all.
        EXPECT_EQ(list_size(s.town, "town.stock"), 21u) << c.name;
    }

    // Header names: one equal to a known key once normalised takes its id and
    // stored form; the others are added in field order; an absent one stays absent.
    NewGameEnvironmentInput in = input_of_size(2);
    in.params.start_condition = "Game/StartCondition/Hard.rsc";
    in.params.scenario = 4;
    // Matches the known terrain key once its slashes are turned and the suffix is added, so it
    // uses id 3 again. The lake is then the first new name and gets 4, the absent second material
    // uses up no id, and Environment.rsc moves from 4 to 5.
    in.header.terrain = "Game/Terrain/Valleys.rsc";
    in.header.water_material_1 = "Water/Lake.rsc";
    in.header.water_material_2 = std::nullopt;
    const LoadedSave s = create_new_game_environment(in);
    EXPECT_EQ(s.references.at(2), "Game\\StartCondition\\Hard.rsc:resource");
    EXPECT_EQ(s.map->terrain, "Game\\Terrain\\Valleys.rsc:resource");
    EXPECT_EQ(s.references.at(4), "Water\\Lake.rsc:resource");
    EXPECT_EQ(s.map->water_material_1, "Water\\Lake.rsc:resource");
    EXPECT_EQ(s.map->water_material_2, std::nullopt);
    EXPECT_EQ(s.references.at(5), "Environment\\Environment.rsc:resource");
    EXPECT_EQ(s.header[6], 4u);
}

TEST(GeneratedMapRecord, FromAGeneratedMap) {
    MapData map;
    map.size = 8;
    // A map of size 8 has (8 + 1) * (8 + 1) = 81 heights, one more per side than it has cells. The
    // record keeps them unsigned, so -2 becomes 0xFFFE.
    map.heights.assign(81, -2);
    map.terrain_generator.string_2 = "Terrain/Ground.rsc";
    map.terrain_generator.string_4 = "Water/Sea.rsc";
    // One river with a single point and one with none; the empty one must still get its own list
    // in the record.
    map.rivers = {{{1.5f, 2.0f}}, {}};
    map.water.vertices.push_back({.x = 1, .y = -1});
    map.water.river_ranges.push_back({1, 2, 3, 4});
    const GeneratedMapRecord r = make_generated_map_record(map);
    EXPECT_EQ(r.version, 6u);
    EXPECT_EQ(r.size, 8);
    // For size 8 these are 8 / 2 = 4, 8 * 4 = 32, 32 + 1 = 33, 8 + 1 = 9 and 33 * 33 = 1089.
    EXPECT_EQ((std::array<std::uint32_t, 5>{r.param_1, r.param_2, r.param_3, r.param_4, r.param_5}),
              (std::array<std::uint32_t, 5>{4, 32, 33, 9, 1089}));
    EXPECT_EQ(r.heights, std::vector<std::uint16_t>(81, 0xFFFE));
    // Only the slashes change in this record; the :resource suffix seen in the save state's map is
    // not added here.
    EXPECT_EQ(r.terrain, "Terrain\\Ground.rsc");
    // No name was given for this one, so it is absent rather than an empty text.
    EXPECT_EQ(r.water_material_1, std::nullopt);
    EXPECT_EQ(r.water_material_2, "Water\\Sea.rsc");
    ASSERT_EQ(r.pair_lists.size(), 2u);
    // The points are kept as the bit patterns of their floats: 1.5 is 0x3FC00000 and 2.0 is
    // 0x40000000.
    EXPECT_EQ(r.pair_lists[0], (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x3FC00000u, 0x40000000u}}));
    EXPECT_EQ(r.water_vertices.front()[0], 1);
    // y starts at index 2, and -1 has every bit set, hence 0xFF.
    EXPECT_EQ(r.water_vertices.front()[2], 0xFF);
    EXPECT_EQ(r.water_list_1, (std::vector<std::array<std::uint32_t, 4>>{{1, 2, 3, 4}}));
    EXPECT_TRUE(r.decals.empty());
}

// Answers each key with the key itself, so saving a town needs no text resources and the results
// do not depend on a language.
class NoTexts final : public TextLookup {
public:
    std::string text(std::optional<std::string_view>, std::string_view key) override { return std::string(key); }
    TextAt text_at(std::string_view, std::int32_t) override { return {}; }
};

TEST(NewGameSave, TheFixtureTownAsASaveFile) {
    FixtureSim f;
    // The environment is optional and has to exist before its members are set.
    f.sim.environment.emplace();
    f.sim.environment->tornado_switch = 0;
    f.sim.calendar.year = 3;
    NoTexts texts;
    NewGameSaveInput input;
    input.params.town_name = "Fixton";
    // Five wider than the town on purpose, so that the width checks below can tell which of the
    // two was used.
    input.map = input_of_size(static_cast<std::int32_t>(f.sim.town->town_map.width) + 5).header;
    input.achievements = {{.goals = {{.goal = "Goal/A.rsc", .type_name = "GoalInstance", .value = 1}}, .name = "Ach/One.rsc"}};
    const auto file = new_game_save(f.sim, f.resources, texts, input);
    ASSERT_TRUE(file) << file.error();

    const auto sections = formats::save_parse_container(*file);
    ASSERT_TRUE(sections) << sections.error().to_string();
    // Sections are stored encoded, so each is decoded before its parser sees it.
    const auto summary = formats::save_parse_summary(*formats::save_decode_section(sections->summary));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->name, "Fixton");
    EXPECT_EQ(summary->summary_word, 2u);
    const auto state = formats::save_parse_block_tree(*formats::save_decode_section(sections->game_state));
    ASSERT_TRUE(state) << state.error().to_string();
    EXPECT_EQ(state->town_name, "Fixton");
    // The town map's own width, whatever the header says.
    EXPECT_EQ(state->spawner_word, f.sim.town->town_map.width);
    EXPECT_EQ(state->spawners.size(), f.sim.town->town_map.cell_count());
    EXPECT_EQ(formats::fields_read_int(state->components, "calendar.value"), 3);
    // Agrees with the tornado_switch of 0 set above.
    EXPECT_EQ(state->header[5], 0u);
    // Every live entity and citizen is in the entity index, and the one
    // achievement is there once: one goal, one instance.
    std::size_t live = 0;
    // Placed entities that are no longer alive stay in the list, so its plain size could be too
    // large.
    for (const auto& p : f.sim.town->placed) live += p.alive != 0 ? 1 : 0;
    EXPECT_EQ(state->entities.size(), live + f.sim.town->citizens.size());
    const auto& instances = items(*formats::fields_find_path(state->achievements, "achievements.instances"));
    ASSERT_EQ(instances.size(), 1u);
    std::size_t achievement_objects = 0;
    for (const auto& [id, object] : state->objects)
        achievement_objects += object.type_name == "AchievementInstance" || object.type_name == "GoalInstance" ? 1 : 0;
    EXPECT_EQ(achievement_objects, 2u);
    // Follows the instance pointer into the object table; at() throws if the id has no object
    // there.
    EXPECT_EQ(state->objects.at(*formats::fields_get_ptr(instances[0], "instance")).type_name, "AchievementInstance");
}

}  // namespace
}  // namespace hm::sim::save_test

namespace hm::sim::save_test {
namespace {

// Any change to what the digest covers, or to the fixture's run, changes this value.
constexpr std::uint32_t kKeptDigest = 0xc3df9752;

// The digest of the fixture town after its 600 steps, saved as a new game:
// printed for comparing builds, and kept.
TEST(StateDigest, TheFixtureTownsDigestIsKept) {
    FixtureSim f;
    NoTexts texts;
    NewGameSaveInput input;
    // Here the header agrees with the town's width, unlike in the test above.
    input.map = input_of_size(static_cast<std::int32_t>(f.sim.town->town_map.width)).header;
    const LoadedSave state = new_game_save_state(f.sim, f.resources, texts, input);
    const std::uint32_t digest = state_digest(f.sim, f.resources, texts, state, input.params.town_name);
    // Printed before the check, so the value shows whether or not it matches.
    std::printf("fixture town state digest: %08x\n", digest);
    EXPECT_EQ(digest, kKeptDigest);
}

}  // namespace
}  // namespace hm::sim::save_test
