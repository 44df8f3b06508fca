/*
 * Checks how a whole saved game state is written to bytes and parsed back, and which states and
 * byte sequences are refused. Tests start mostly from a minimal state, change it, write it, and
 * compare the parsed result or the exact error text. Where a single section matters, the offsets
 * of a written root are worked out by stepping from block to block, and a section can then be
 * swapped for hand-built bytes. Such offsets hold only for the bytes they were computed from, so
 * they must be taken again after a rewrite or a swap that changes a length.
 */
#include <gtest/gtest.h>

#include <functional>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/writer.hpp"
#include "hm/formats/save_schema/defaults.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/save_builders.hpp"
#include "../format_error_text.hpp"

namespace hm::formats {
namespace {

using testkit::add_save_entity;
using testkit::make_minimal_state;
using testkit::make_state_bytes;

// The size word sits after the four marker bytes. It counts the body and the four terminator
// bytes, but not the 12-byte header.
std::uint32_t block_size(const std::vector<std::uint8_t>& b, std::size_t at) { return core::load_u32le(b.data() + at + 4); }
// Gives the offset just past the terminator, where a following block would start. An empty list
// block has size 8, a zero count plus the terminator, so it spans 12 + 8 = 20 bytes.
std::size_t block_end(const std::vector<std::uint8_t>& b, std::size_t at) { return at + 12 + block_size(b, at); }

// Where each member of a written root starts, found by stepping over frames
// and fixed widths (a root object of none and 8-bit town names assumed).
struct RootLayout {
    // Sections lie in this order, and each one ends where the next starts. The last offset is that
    // of the root's terminator, not the end of the bytes.
    std::size_t references, next_index, header, town_name, achievements, animations, retained, camera, scheduler, map,
        town, spawner, components, end;
};

// The version must be the one the bytes were written with, since it decides the header length. An
// error there would shift the offsets of all later sections.
RootLayout layout(const std::vector<std::uint8_t>& b, std::uint32_t version) {
    RootLayout l{};
    l.references = 12;
    l.next_index = block_end(b, l.references);
    l.header = block_end(b, l.next_index);
    // Version 0 has 6 words, versions 1 and 2 have 7, and from 3 on there are 8. The 624 generator
    // words follow them directly.
    const std::size_t words = 6 + (version >= 1) + (version >= 3);
    l.town_name = l.header + 4 * words + 4 * 624;
    // The top bit of the length word is not part of the length and is masked off. Taking the rest
    // as a byte count is right only for 8-bit names.
    const std::size_t name_bytes = core::load_u32le(b.data() + l.town_name) & 0x7FFFFFFFu;
    l.achievements = l.town_name + 4 + name_bytes + 1 + 1;  // name, flag byte, root object none
    l.animations = block_end(b, l.achievements);
    l.retained = block_end(b, l.animations);
    l.camera = block_end(b, l.retained);
    l.scheduler = block_end(b, l.camera);
    l.map = block_end(b, l.scheduler);
    l.town = block_end(b, l.map);
    l.spawner = block_end(b, l.town);
    l.components = block_end(b, l.spawner);
    // Correct only while nothing follows the root in the buffer.
    l.end = b.size() - 4;
    return l;
}

// Replaces bytes [from, to) of a section and fixes the root's size word.
std::vector<std::uint8_t> splice(std::vector<std::uint8_t> b, std::size_t from, std::size_t to,
                                 const std::vector<std::uint8_t>& with) {
    // Works on its own copy, so the caller's bytes stay usable. With from equal to to, nothing is
    // erased and the call is a pure insertion.
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(from), with.begin(), with.end());
    // The 12 header bytes are not counted in the size, which is stored low byte first at offset 4.
    // Only the root is fixed up: the inserted bytes must already carry correct sizes for their own
    // blocks.
    const std::uint32_t size = static_cast<std::uint32_t>(b.size() - 12);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    return b;
}

// The state as it reads back after writing: the next-index block is rebuilt.
SavedGameState normalised(SavedGameState s, const SavedGameState& read) {
    // Taking the block from the parsed state removes it from the comparison; its content is
    // checked separately by the next-index test.
    s.next_index_block = read.next_index_block;
    return s;
}

TEST(SaveRoot, WrittenStatesReadBackEqual) {
    // Versions 0 to 3 cover the steps at which header words and the event log come in, and 7 lies
    // beyond them.
    for (std::uint32_t version : {0u, 1u, 2u, 3u, 7u}) {
        for (bool wide : {false, true}) {
            SavedGameState s = make_minimal_state(version);
            s.wide_strings = wide;
            // The first letter is outside ASCII, so both string widths have to convert it and not
            // just copy bytes.
            s.town_name = "Östhaven";
            // A real entity gives the root object and the spawner a pointer that resolves; the
            // spawner's second pointer stays null to cover that form too.
            const std::uint32_t e = add_save_entity(s, {"CitizenComponent", "ModelComponent"}, 2);
            s.root_object = SavePtr{e};
            s.spawners.push_back({SavePtr{e}, SavePtr{}, 1, 2, 3, -4, 5, -6});
            s.spawner_tail[8] = -1;
            s.scheduler_words[9] = 99;
            const auto bytes = make_state_bytes(s);
            auto read = save_parse_block_tree(bytes);
            ASSERT_TRUE(read) << version << ": " << err(read.error());
            EXPECT_EQ(*read, normalised(s, *read)) << version << " wide " << wide;
            EXPECT_EQ(read->wide_strings, wide);
            // And the bytes are a fixed point.
            EXPECT_EQ(make_state_bytes(*read), bytes);
        }
    }
}

TEST(SaveRoot, HeaderWordsAndComponentsFollowTheRootVersion) {
    // Subtracting the sizes of neighbouring versions cancels what they share and leaves just the
    // added fields.
    auto size_of = [](std::uint32_t v) { return make_state_bytes(make_minimal_state(v)).size(); };
    EXPECT_EQ(size_of(1) - size_of(0), 4u);  // word 6
    EXPECT_EQ(size_of(3) - size_of(2), 4u);  // word 7
    // Version 2 adds the event log block: six flags and an empty list.
    EXPECT_EQ(size_of(2) - size_of(1), 16u + 6 + 4);
    auto read = save_parse_block_tree(make_state_bytes(make_minimal_state(1)));
    ASSERT_TRUE(read);
    // Below version 2 the event log is absent from the parsed components, not present with default
    // values.
    EXPECT_EQ(read->components.size(), 5u);
    EXPECT_EQ(fields_find_path(read->components, "event_log"), nullptr);
}

TEST(SaveRoot, NextIndexIsPastTheHighestObjectAndWhatTheSavePromised) {
    // The block is a 12-byte header, one word and a 4-byte terminator, 20 bytes in all, so the
    // index is at offset 12.
    auto next_written = [](const SavedGameState& s) {
        const auto bytes = make_state_bytes(s);
        auto read = save_parse_block_tree(bytes);
        EXPECT_TRUE(read);
        EXPECT_EQ(read->next_index_block.size(), 20u);
        return core::load_u32le(read->next_index_block.data() + 12);
    };
    // Builds the block as a loaded save would have left it in the state, with the given promise.
    auto with_retained = [](std::uint32_t word) {
        testkit::CrsBuilder b;
        b.block(3, [&](testkit::CrsBuilder& c) { c.u32(word); });
        return b.take();
    };
    SavedGameState s = make_minimal_state();
    EXPECT_EQ(next_written(s), 0u);
    // The new objects get indices 1 to 40, so the next free one is 41. A promise of 100 is higher
    // and is kept, while a promise of 7 is raised to 41. Lowering the number could hand out an
    // index the save had already passed.
    for (int i = 0; i < 40; ++i) save_new_object(s, "TutorialInstance");
    s.next_index_block = with_retained(100);
    EXPECT_EQ(next_written(s), 100u);
    s.next_index_block = with_retained(7);
    EXPECT_EQ(next_written(s), 41u);
}

TEST(SaveRoot, HighestObjectIndexThatLeavesNoNextIsRefused) {
    SavedGameState s = make_minimal_state();
    // One past this index does not fit in 32 bits and would wrap to 0. Both the writer and the
    // object creator must refuse, and the latter must leave the object map as it was.
    s.objects[0xFFFFFFFFu] = SavedObject{0xFFFFFFFFu, 0xFFFFFFFFu, crs_type_id("TutorialInstance"),
                                         "TutorialInstance", *schema_defaults_for_type("TutorialInstance")};
    auto bytes = save_write_state(s);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(err(bytes.error()), "format error: object index 4294967295 leaves no next free index");
    EXPECT_EQ(save_new_object(s, "TutorialInstance"), std::nullopt);
    EXPECT_EQ(s.objects.size(), 1u);
}

TEST(SaveRoot, RepeatedReferenceIdKeepsItsLastName) {
    SavedGameState s = make_minimal_state();
    s.map->names.clear();  // the map then names no more than the ids below
    auto bytes = make_state_bytes(s);
    const RootLayout l = layout(bytes, s.version);
    testkit::CrsBuilder refs;
    refs.block(0, [&](testkit::CrsBuilder& c) {
        // Three entries come on top of the regular ones: id 50 twice, and an early id 2 that the
        // regular entry later overrides. The count must include the repeats because it counts
        // entries, not distinct ids.
        c.i32(static_cast<std::int32_t>(s.references.size()) + 3);
        c.u32(50).str("first").u32(2).str("early");
        for (const auto& [id, name] : s.references) c.u32(id).str(name);
        c.u32(50).str("last");
    });
    auto read = save_parse_block_tree(splice(bytes, l.references, l.next_index, refs.take()));
    ASSERT_TRUE(read) << err(read.error());
    EXPECT_EQ(read->references.at(50), "last");
    EXPECT_EQ(read->references.at(2), s.references.at(2));
    // Written back: each id once, ascending.
    const auto again = make_state_bytes(*read);
    const auto back = save_parse_block_tree(again);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->references, read->references);
    // Offset 24 is past the root header and the reference block's header, so it holds the entry
    // count; the first id follows at 28.
    EXPECT_EQ(core::load_u32le(again.data() + 24), static_cast<std::uint32_t>(read->references.size()));
    EXPECT_EQ(core::load_u32le(again.data() + 28), 1u);
}

TEST(SaveRoot, EmptyAnimationsAreWrittenAsTheEmptyBlock) {
    SavedGameState s = make_minimal_state();
    s.animations.clear();
    const auto bytes = make_state_bytes(s);
    const RootLayout l = layout(bytes, s.version);
    // Marker, size 8, version 0, a zero count and the terminator.
    const std::vector<std::uint8_t> empty = {0xAA, 0xAA, 0xAA, 0xAA, 8, 0, 0, 0, 0,    0,    0,    0,
                                             0,    0,    0,    0,    0xBB, 0xBB, 0xBB, 0xBB};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + l.animations, bytes.begin() + l.retained), empty);
    auto read = save_parse_block_tree(bytes);
    ASSERT_TRUE(read);
    // The cleared list does not come back empty: it holds one block whose entries list is empty.
    EXPECT_EQ(save_value_debug(read->animations.at(0).value), "Block(0, Fields([(\"entries\", List([]))]))");
}

TEST(SaveRoot, DefaultRetainedBlock) {
    SavedGameState s = make_minimal_state();
    // With no retained block in the state, the writer supplies a default one.
    s.retained_block.clear();
    const auto bytes = make_state_bytes(s);
    const RootLayout l = layout(bytes, s.version);
    // Header, count, 4096 records of 40 bytes, five single bytes and the terminator: 163865 bytes
    // in total.
    ASSERT_EQ(l.camera - l.retained, 12u + 4 + 4096 * 40 + 5 + 4);
    const std::uint8_t* body = bytes.data() + l.retained + 12;
    EXPECT_EQ(core::load_u32le(body), 4096u);
    // Offsets 16 and 32 lie inside the first record, after the count word.
    EXPECT_EQ(core::load_u32le(body + 4 + 16), 0xFFFFFFFFu);        // i32 -1
    EXPECT_EQ(core::load_u32le(body + 4 + 32), 0x3F800000u);        // f32 1.0
    EXPECT_EQ(std::vector<std::uint8_t>(body + 4 + 4096 * 40, body + 4 + 4096 * 40 + 5),
              (std::vector<std::uint8_t>{0, 0, 1, 1, 1}));
    auto read = save_parse_block_tree(bytes);
    ASSERT_TRUE(read);
    // The state keeps the block whole, with its header and terminator, so its length equals the
    // section's.
    EXPECT_EQ(read->retained_block.size(), l.camera - l.retained);
}

TEST(SaveRoot, SchedulerHoldsOneEntryPerEntity) {
    SavedGameState s = make_minimal_state();
    // The loop variable is also the entity's class, so classes 0, 1 and 2 get one entity each.
    for (std::uint32_t c = 0; c < 3; ++c) add_save_entity(s, {"ModelComponent"}, c);
    const auto bytes = make_state_bytes(s);
    const RootLayout l = layout(bytes, s.version);
    // Stamp, the entity list (3 references), five class lists, ten words and
    // three entries of 20 bytes: nothing after them.
    ASSERT_EQ(core::load_u32le(bytes.data() + l.scheduler + 12 + 8), 3u);
    auto read = save_parse_block_tree(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->scheduling.size(), 3u);
    EXPECT_EQ(read->class_lists[2].size(), 1u);
    // The map starts where the scheduler block ends, so stepping back over the terminator and one
    // 20-byte entry finds the last entry. This works only if nothing follows the entries, which
    // the class check confirms.
    const std::size_t third = l.map - 4 - 20;
    EXPECT_EQ(core::load_u32le(bytes.data() + third + 8), 2u);  // the third entry's class
}

TEST(SaveRoot, OldSpawnerEntriesDropTheirExtraShort) {
    SavedGameState s = make_minimal_state();
    const auto bytes = make_state_bytes(s);
    const RootLayout l = layout(bytes, s.version);
    testkit::CrsBuilder old;
    old.block(2, [](testkit::CrsBuilder& c) {
        c.u32(77).i32(1);
        // Two null pointers of one byte each, then the fields in order. 0xDEAD is the short that
        // newer versions lack; if it were not skipped, the 9 and 10 after it would be misread.
        c.u8(0).u8(0).u32(5).u64(6).u8(7).u16(8).u16(0xDEAD).u32(9).u16(10);
        for (int i = 0; i < 9; ++i) c.u16(static_cast<std::uint16_t>(i));
    });
    const auto old_block = old.take();
    auto read = save_parse_block_tree(splice(bytes, l.spawner, l.components, old_block));
    ASSERT_TRUE(read) << err(read.error());
    ASSERT_EQ(read->spawners.size(), 1u);
    // The values run from 5 to 10 without a gap, so the extra short has left no trace.
    EXPECT_EQ(read->spawners[0], (SpawnerEntry{SavePtr{}, SavePtr{}, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(read->spawner_word, 77u);
    EXPECT_EQ(read->spawner_tail[8], 8);
    const auto again = make_state_bytes(*read);
    const RootLayout l2 = layout(again, s.version);
    // The rewritten block is version 4 and holds the same single entry, so it is shorter by
    // exactly the two dropped bytes.
    EXPECT_EQ(l2.components - l2.spawner + 2, old_block.size());
    EXPECT_EQ(core::load_u32le(again.data() + l2.spawner + 8), 4u);
}

TEST(SaveRoot, WriterRefusesStatesThatWouldReadBackWrong) {
    struct Case {
        const char* name;
        std::function<void(SavedGameState&)> change;
        const char* error;
    };
    // Each change breaks one rule of the minimal state. A map of size 4 needs 4 * 4 * 4 = 64 cell
    // bytes, so removing one leaves 63. Values exist only from map version 4, and header word 7
    // only from root version 3; the writer refuses to drop such data silently. Pointers and names
    // must resolve, and a field's value must have the type its schema names.
    const Case cases[] = {
        {"no camera", [](SavedGameState& s) { s.camera.reset(); }, "format error: no camera"},
        {"no map", [](SavedGameState& s) { s.map.reset(); }, "format error: no terrain"},
        {"old map", [](SavedGameState& s) { s.map->version = 2; },
         "format error: writing a MapComponent below version 3 is not supported"},
        {"generator", [](SavedGameState& s) { s.generator_words.pop_back(); },
         "format error: generator_words holds 623 words, expected 624"},
        {"class lists", [](SavedGameState& s) { s.class_lists.pop_back(); },
         "format error: class_lists holds 4 lists, expected 5"},
        {"scheduling", [](SavedGameState& s) { s.scheduling.push_back({}); },
         "format error: scheduling holds 1 entries for 0 entities"},
        {"cells", [](SavedGameState& s) { s.map->cells.pop_back(); },
         "format error: map cells hold 63 bytes, but a map of size 4 has 64"},
        {"values", [](SavedGameState& s) { s.map->version = 3; },
         "format error: map of version 3 cannot hold 2 values"},
        {"unknown name", [](SavedGameState& s) { s.map->terrain = "Terrain/Other.rsc:resource"; },
         "format error: no reference id for Terrain/Other.rsc:resource"},
        {"retained", [](SavedGameState& s) { s.retained_block.pop_back(); },
         "format error: retained block of 24 bytes is not one whole block"},
        {"root object", [](SavedGameState& s) { s.root_object = SavePtr{12}; },
         "format error: object 12 is not defined"},
        {"header word", [](SavedGameState& s) { s.version = 2; },
         "format error: header word 7 is 7, but a root of version 2 does not hold it"},
        {"town field", [](SavedGameState& s) { fields_replace(s.town, "town.visitor_risk", std::int32_t{1}); },
         "format error: F32(\"visitor_risk\") cannot write I32(1)"},
    };
    for (const auto& c : cases) {
        // A fresh state for every case keeps one change from hiding behind the error of another.
        SavedGameState s = make_minimal_state();
        c.change(s);
        auto bytes = save_write_state(s);
        ASSERT_FALSE(bytes) << c.name;
        EXPECT_EQ(err(bytes.error()), c.error) << c.name;
    }
}

TEST(SaveRoot, ParseErrorsOfTheRootFrame) {
    const auto good = make_state_bytes(make_minimal_state());
    // Three bytes cannot hold even the first 4-byte word, so the error names offset 0 and a need
    // of 4.
    EXPECT_EQ(save_parse_block_tree(std::vector<std::uint8_t>{0xAA, 0xAA, 0xAA}).error(), FormatError::truncated(0, 4));
    auto not_block = good;
    not_block[0] = 0;
    EXPECT_EQ(err(save_parse_block_tree(not_block).error()), "format error: expected a block at 0x0");
    auto cut = good;
    // Losing one byte leaves the size word pointing past the data, which is reported as a missing
    // terminator.
    cut.pop_back();
    EXPECT_EQ(err(save_parse_block_tree(cut).error()), "format error: block lacks its terminator at 0x0");
    // Bytes after the root are not examined.
    auto longer = good;
    longer.insert(longer.end(), {1, 2, 3});
    EXPECT_TRUE(save_parse_block_tree(longer));
    // A root whose body leaves bytes unread.
    const RootLayout l = layout(good, 3);
    // The six bytes go in just before the root's terminator and its size grows with them. The
    // frame is therefore valid, and only the check for unread bytes can object.
    auto extra = splice(good, l.end, l.end, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(err(save_parse_block_tree(extra).error()), "format error: block (version 3) has 6 unread bytes at 0x0");
    // The memory budget covers the whole section.
    auto starved = save_parse_block_tree(good, 1000);
    ASSERT_FALSE(starved);
    // Only the start of the message is compared, as the offset at which the budget runs out is
    // left open.
    EXPECT_TRUE(err(starved.error()).starts_with("format error: game state needs more than 1000 bytes of memory at 0x"))
        << err(starved.error());
}

TEST(SaveRoot, NestedBlockEndingOnTheEnclosingTerminatorIsRefused) {
    // The components' last block grows by 4 bytes so that its terminator
    // word is the root's own: its end passes the root's body.
    auto bytes = make_state_bytes(make_minimal_state());
    const RootLayout l = layout(bytes, 3);
    // Walks the component blocks until one ends at the root's terminator; that is the last one.
    std::size_t last = l.components;
    while (block_end(bytes, last) < l.end) last = block_end(bytes, last);
    // The enlarged block now ends at l.end + 4 and finds a valid terminator there, so looking at
    // the marker alone would accept it. The limit check against the enclosing body has to catch
    // it. The root's own size word stays unchanged.
    const std::uint32_t size = block_size(bytes, last) + 4;
    for (int i = 0; i < 4; ++i) bytes[last + 4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    auto read = save_parse_block_tree(bytes);
    ASSERT_FALSE(read);
    EXPECT_EQ(err(read.error()),
              fmt::format("format error: limit {:#x} outside {:#x}..{:#x}", l.end + 4, last + 12, l.end));
}

TEST(SaveNewObject, NextIndexAndDefaults) {
    SavedGameState s;
    // Numbering starts at 1 in an empty state.
    EXPECT_EQ(save_new_object(s, "GoalInstance"), 1u);
    s.objects.clear();
    // Indices 3, 9 and 12 leave gaps, which are not filled: the new object gets the highest index
    // plus one, 13.
    for (std::uint32_t i : {3u, 9u, 12u}) s.objects[i] = SavedObject{i, i, 0, "x", {}};
    EXPECT_EQ(save_new_object(s, "GoalInstance"), 13u);
    const SavedObject& o = s.objects.at(13);
    EXPECT_EQ(o.second_index, 13u);
    EXPECT_EQ(o.type_id, crs_type_id("GoalInstance"));
    EXPECT_EQ(o.type_name, "GoalInstance");
    EXPECT_EQ(o.fields, *schema_defaults_for_type("GoalInstance"));
    // An unknown type has no defaults to start from, so nothing is added and the count stays at
    // three old objects and one new.
    EXPECT_EQ(save_new_object(s, "NoSuchType"), std::nullopt);
    EXPECT_EQ(s.objects.size(), 4u);
}

}  // namespace
}  // namespace hm::formats
