// Whole saved towns: read, write and read again give the same field tree, on
// saves of the testkit and on a save made by an independent generator
// (data/make_minimal_save.py, committed with its output data/minimal.sav).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "hm/formats/save/container.hpp"
#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/testkit/save_builders.hpp"
#include "../format_error_text.hpp"

namespace hm::formats {
namespace {

// A file that cannot be opened gives an empty vector, not an error, so the caller has to test for
// that.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct LoadedSaveFile {
    SaveSummary summary;
    SavedGameState state;
};

// The container is decoded first because both parsers work on decoded sections, not on the bytes
// of the file.
FormatResult<LoadedSaveFile> load(Bytes file) {
    HM_TRY(SaveDecoded decoded, save_read_full(file));
    HM_TRY(SavedGameState state, save_parse_block_tree(decoded.game_state));
    HM_TRY(SaveSummary summary, save_parse_summary(decoded.summary));
    return LoadedSaveFile{std::move(summary), std::move(state)};
}

// Writes a loaded save back into a file and loads that; the trees must be
// the same, the next-index block apart (it is rebuilt), and writing again
// must give the same bytes.
void expect_round_trip(const LoadedSaveFile& first) {
    // The ASSERT macros return from this function only, so a caller carries on after a failure
    // here. They also need the function to return void.
    auto state_bytes = save_write_state(first.state);
    ASSERT_TRUE(state_bytes) << err(state_bytes.error());
    auto file = save_write_container(first.summary, *state_bytes);
    ASSERT_TRUE(file) << err(file.error());
    auto second = load(*file);
    ASSERT_TRUE(second) << err(second.error());
    EXPECT_EQ(second->summary, first.summary);
    SavedGameState expected = first.state;
    // The block is taken from the second load, which leaves each other field of the state to be
    // compared.
    expected.next_index_block = second->state.next_index_block;
    EXPECT_EQ(second->state, expected);
    // Compared with the bytes of the first write, not with the file first loaded, whose next-index
    // block may differ from the rebuilt one.
    EXPECT_EQ(*save_write_state(second->state), *state_bytes);
}

TEST(SaveRoundTrip, IndependentlyGeneratedSave) {
    const auto file = read_file(std::string(HM_TEST_DATA_DIR) + "/minimal.sav");
    // Stops here when the data file was not found, which would otherwise show up as a puzzling
    // decode error.
    ASSERT_FALSE(file.empty());
    auto loaded = load(file);
    ASSERT_TRUE(loaded) << err(loaded.error());
    const SavedGameState& s = loaded->state;

    EXPECT_EQ(loaded->summary.name, "Riverford");
    EXPECT_EQ(loaded->summary.preview.size(), 8u);
    ASSERT_EQ(loaded->summary.entries.size(), 1u);
    EXPECT_EQ(loaded->summary.entries[0].path, "Hooks/rain.wasm");
    EXPECT_EQ(loaded->summary.entries[0].values[0], 0xC0FFEEu);

    EXPECT_EQ(s.version, 3u);
    EXPECT_EQ(s.town_name, "Riverford");
    EXPECT_EQ(s.references.at(9), "Template/Tree.rsc:resource");
    EXPECT_EQ(s.header[7], 624u);
    // The last word follows the rule i * 7 + 1, here 4,362. at() throws when fewer words were
    // read, so this also checks that the block was read to its end.
    EXPECT_EQ(s.generator_words.at(623), 623u * 7 + 1);
    EXPECT_TRUE(s.root_flag);
    EXPECT_FALSE(s.wide_strings);
    // The objects, found by the type ids that the generator took from zlib.
    ASSERT_EQ(s.objects.size(), 4u);
    // Objects are looked up by their id, not by position: the four ids run from 1 to 4, and
    // SavePtr values such as the root object use the same numbers.
    EXPECT_EQ(s.objects.at(1).type_name, "ComponentEntity");
    EXPECT_EQ(s.objects.at(2).type_name, "MapComponent");
    EXPECT_EQ(s.objects.at(3).type_name, "AchievementInstance");
    EXPECT_EQ(s.objects.at(4).type_name, "GoalInstance");
    EXPECT_EQ(s.root_object, SavePtr{1});
    // The link from the component back to its entity, object 1, is stored as an ordinary pointer
    // field under a dotted path.
    EXPECT_EQ(fields_get_ptr(s.objects.at(2).fields, "base.entity"), 1u);
    EXPECT_EQ(fields_read_int(s.objects.at(2).fields, "map.rotation"), 90);
    EXPECT_EQ(fields_read_int(s.objects.at(4).fields, "goal.value"), 3);
    EXPECT_EQ(s.entities, std::vector<SavePtr>{SavePtr{1}});
    EXPECT_EQ(s.class_lists.at(0), std::vector<SavePtr>{SavePtr{1}});
    EXPECT_EQ(s.scheduling.at(0).value, 99u);
    EXPECT_EQ(s.retained_block.size(), 16u + 600);
    // The camera and the map are optional, so each is asserted before it is dereferenced.
    ASSERT_TRUE(s.camera);
    EXPECT_EQ((*s.camera)[12], 100.0f);
    ASSERT_TRUE(s.map);
    EXPECT_EQ(s.map->size, 2);
    EXPECT_EQ(s.map->cells.size(), 16u);
    EXPECT_EQ(s.map->terrain, CrsReference("Game/Terrain/Valleys.rsc:resource"));
    EXPECT_EQ(s.map->names, std::vector<CrsReference>{CrsReference("Template/Tree.rsc:resource")});
    // 0.25 has an exact binary form, so the float can be compared with ==.
    EXPECT_EQ(fields_read_f32(s.town, "town.visitor_risk"), 0.25f);
    EXPECT_EQ(fields_read_int(s.town, "town.nomads_admitted"), 3);
    EXPECT_EQ(s.spawner_tail[8], -8);
    EXPECT_EQ(fields_read_time(s.components, "calendar.time"), 3600000);
    // std::get throws when the value is of another kind, so this line checks that the entries are
    // a list as well as fetching them.
    const auto& entries = std::get<SaveList>(*fields_find_path(s.components, "event_log.entries")).items;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(*fields_find_path(entries[0], "text"), SaveValue{std::string("A house is built")});
    EXPECT_EQ(std::get<SaveList>(*fields_find_path(s.components, "environment.effects")).items.size(), 2u);
    const std::vector<std::uint32_t> image = {0xFF000000u, 0xFFFFFFFFu};
    // Comparing whole SaveValues checks the kind too: the same numbers stored as another kind
    // would not be equal.
    EXPECT_EQ(*fields_find_path(s.components, "minimap.image_28"), SaveValue{image});

    expect_round_trip(*loaded);
}

TEST(SaveRoundTrip, TestkitSaves) {
    struct Case {
        const char* name;
        SavedGameState state;
    };
    // The wide case is built in steps, a version 2 state first, then the string form and an entity
    // with three components, so that wide strings meet more than the bare minimum.
    SavedGameState wide = testkit::make_minimal_state(2);
    wide.wide_strings = true;
    testkit::add_save_entity(wide, {"CitizenComponent", "HuntComponent", "WorkComponent"}, 3);
    const Case cases[] = {
        {"minimal", testkit::make_minimal_state()},
        {"version 0", testkit::make_minimal_state(0)},
        {"wide", wide},
        {"town", testkit::make_large_state(40)},
    };
    for (const auto& c : cases) {
        // Names the case in each failure message of this round, including those raised inside
        // expect_round_trip.
        SCOPED_TRACE(c.name);
        const auto file = testkit::make_save_file(c.state);
        auto loaded = load(file);
        ASSERT_TRUE(loaded) << err(loaded.error());
        // This compares the loaded state with the one built in memory. The round trip below cannot
        // do that: a field dropped on every read would be absent from both of its trees.
        SavedGameState expected = c.state;
        expected.next_index_block = loaded->state.next_index_block;
        EXPECT_EQ(loaded->state, expected);
        expect_round_trip(*loaded);
    }
}

}  // namespace
}  // namespace hm::formats
