// The schema walk of the block-tree reader and writer, on small tables and on
// the registered ones.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/save_schema/defaults.hpp"
#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "../format_error_text.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

// Tables made in the test live in a deque, so pointers into it stay valid.
struct Tables {
    std::deque<std::vector<FieldDescriptor>> arrays;

    // The view points into the stored vector, so it must not outlive this Tables object, and the
    // stored vector must not be resized afterwards.
    FieldTable make(std::vector<FieldDescriptor> v) {
        arrays.push_back(std::move(v));
        return {arrays.back().data(), arrays.back().size()};
    }
};

FieldDescriptor fd(FieldKind kind, std::string_view name = {}) {
    FieldDescriptor d;
    d.kind = kind;
    d.name = name;
    return d;
}
FieldDescriptor fd_by(FieldKind kind, std::string_view name, std::string_view by) {
    FieldDescriptor d = fd(kind, name);
    d.by = by;
    return d;
}
FieldDescriptor fd_count(FieldKind kind, std::string_view name, std::uint32_t count) {
    FieldDescriptor d = fd(kind, name);
    d.count = count;
    return d;
}
// The version is what a block gets when its defaults are built. Reading and writing go by the
// version in the data or in the SaveBlock instead.
FieldDescriptor fd_nested(FieldKind kind, std::string_view name, FieldTable t, std::uint32_t version = 0) {
    FieldDescriptor d = fd(kind, name);
    d.fields = t;
    d.version = version;
    return d;
}
FieldDescriptor fd_if(FieldCondition c, FieldTable t) {
    FieldDescriptor d = fd(FieldKind::If);
    d.condition = c;
    d.fields = t;
    return d;
}

// What a read leaves behind, filled in on failure too, so that tests can look at the cursor's
// state after an error.
struct ReadResult {
    FormatResult<void> status;
    Fields fields;
    SavedObjects objects;
    std::uint64_t position = 0;
    bool wide = false;
};

ReadResult read(FieldTable t, const std::vector<std::uint8_t>& bytes, std::uint32_t version = 0,
                std::uint64_t budget = kSaveTreeMemoryBudget) {
    SaveTreeCursor c(bytes, budget);
    ReadResult out;
    // The status is stored rather than returned early, since the objects, position and wide flag
    // below are wanted for failed reads as well.
    out.status = read_fields(c, t, version, out.fields);
    out.objects = std::move(c.objects);
    out.position = c.reader.position;
    out.wide = c.reader.wide;
    return out;
}

FormatResult<std::vector<std::uint8_t>> write(FieldTable t, const Fields& f, const SavedObjects& objects = {},
                                              bool wide = false, std::uint32_t version = 0) {
    SaveTreeWriter w;
    w.writer.wide = wide;
    // The writer keeps a pointer to the caller's map. The default argument is a temporary that
    // lives until the end of the calling expression, so it outlasts the writing.
    w.objects = &objects;
    HM_CHECK(write_table(w, t, version, f));
    return std::move(w.writer.out);
}

std::vector<std::string> field_names_of(const Fields& f) {
    std::vector<std::string> out;
    for (const auto& e : f) out.emplace_back(e.name);
    return out;
}

TEST(SaveTreeFields, BoolBytesAboveOneAreKeptAsI8) {
    Tables t;
    const FieldTable table = t.make({fd(FieldKind::Bool, "b")});
    for (std::uint8_t byte : {0, 1, 7, 200}) {
        const std::vector<std::uint8_t> bytes{byte};
        auto r = read(table, bytes);
        ASSERT_TRUE(r.status);
        // Just 0 and 1 become a Bool; other bytes keep their value as a signed I8 so that writing
        // gives back the same byte. 200 is expected as I8(-56).
        const std::string want = byte == 0   ? "Bool(false)"
                                 : byte == 1 ? "Bool(true)"
                                             : "I8(" + std::to_string(static_cast<std::int8_t>(byte)) + ")";
        EXPECT_EQ(save_value_debug(r.fields.at(0).value), want);
        EXPECT_EQ(*write(table, r.fields), bytes);
    }
    EXPECT_EQ(*write(table, Fields{{"b", std::int8_t{9}}}), std::vector<std::uint8_t>{9});
}

TEST(SaveTreeFields, CountedArraysTakeTheirCountFromAnEarlierField) {
    Tables t;
    // The counter of w names a field that doesn't exist, which reads as a count of 0 and not as an
    // error.
    const FieldTable table =
        t.make({fd(FieldKind::I32, "n"), fd_by(FieldKind::I32sBy, "v", "n"), fd_by(FieldKind::F32sBy, "w", "missing")});
    struct Case {
        std::int32_t n;
        std::size_t words;
    };
    // A negative count is taken as 0. With n = 2 the fields end at 4 + 4 * 2 = 12, and the extra
    // byte after them must stay unread.
    for (const Case c : {Case{-3, 0}, Case{0, 0}, Case{2, 2}}) {
        CrsBuilder b;
        b.i32(c.n);
        for (std::size_t i = 0; i < c.words; ++i) b.u32(static_cast<std::uint32_t>(i + 10));
        b.u8(0xEE);  // not part of the fields
        const auto bytes = b.take();
        auto r = read(table, bytes);
        ASSERT_TRUE(r.status) << err(r.status.error());
        EXPECT_EQ(r.position, 4 + 4 * c.words);
        EXPECT_EQ(std::get<std::vector<std::uint32_t>>(r.fields[1].value).size(), c.words);
        EXPECT_EQ(r.fields[2].value, SaveValue{std::vector<float>{}});
    }
    // The writer refuses an array whose length its count does not say.
    const Fields wrong{{"n", std::int32_t{3}}, {"v", std::vector<std::uint32_t>{1, 2}}, {"w", std::vector<float>{}}};
    EXPECT_EQ(err(write(table, wrong).error()), "format error: field v holds 2 elements, but n says 3");
    // The writer treats a count of -1 as 0 too, so an empty array agrees with it and the negative
    // value is kept.
    const Fields negative{{"n", std::int32_t{-1}}, {"v", std::vector<std::uint32_t>{}}, {"w", std::vector<float>{}}};
    EXPECT_TRUE(write(table, negative));
}

TEST(SaveTreeFields, FixedArraysHoldExactlyTheirCount) {
    Tables t;
    const FieldTable table = t.make({fd_count(FieldKind::Times, "t", 2), fd_count(FieldKind::F32s, "f", 1)});
    const auto bytes = CrsBuilder().u64(5).u64(6).f32(0.5f).take();
    auto r = read(table, bytes);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(fields_debug(r.fields), "Fields([(\"t\", I64s([5, 6])), (\"f\", F32s([0.5]))])");
    EXPECT_EQ(*write(table, r.fields), bytes);
    // The count of a fixed array lives in the descriptor and not in the data, so the writer has to
    // refuse a vector of another length: its bytes could not be read back.
    Fields short_times = r.fields;
    std::get<std::vector<std::int64_t>>(short_times[0].value).pop_back();
    EXPECT_EQ(err(write(table, short_times).error()), "format error: field t holds 1 elements, expected 2");
    auto truncated = read(table, CrsBuilder().u64(5).u32(1).take());
    // The arguments are the offset and the bytes wanted. The second time starts at 8 with 4 bytes
    // left, so the error names that element and not the start of the array.
    EXPECT_EQ(truncated.status.error(), FormatError::truncated(8, 8));
}

TEST(SaveTreeFields, FlagConditionsLookAtTheListBeingFilled) {
    Tables t;
    const FieldTable inner = t.make({fd(FieldKind::I32, "x")});
    const FieldCondition active{FieldCondition::Kind::Flag, 0, "active"};
    // The two tables differ only in the type of active, which is what decides whether x is read.
    const FieldTable by_i8 = t.make({fd(FieldKind::I8, "active"), fd_if(active, inner)});
    const FieldTable by_i32 = t.make({fd(FieldKind::I32, "active"), fd_if(active, inner)});
    auto r = read(by_i8, CrsBuilder().u8(2).i32(5).take());
    ASSERT_TRUE(r.status);
    EXPECT_EQ(field_names_of(r.fields), (std::vector<std::string>{"active", "x"}));
    // An I32 of 1 is not a flag, so x is skipped and its 4 bytes stay unread. The read still
    // succeeds, because leftover bytes after a plain field list are no error.
    auto r2 = read(by_i32, CrsBuilder().i32(1).i32(5).take());
    ASSERT_TRUE(r2.status);
    EXPECT_EQ(field_names_of(r2.fields), (std::vector<std::string>{"active"}));
}

TEST(SaveTreeFields, Lists) {
    Tables t;
    const FieldTable element = t.make({fd(FieldKind::I8, "v")});
    const FieldTable table = t.make({fd_nested(FieldKind::List, "l", element)});
    auto empty = read(table, CrsBuilder().i32(0).take());
    ASSERT_TRUE(empty.status);
    EXPECT_EQ(save_value_debug(empty.fields[0].value), "List([])");
    // Unlike the count of an I32sBy array, a negative list count is an error.
    EXPECT_EQ(err(read(table, CrsBuilder().i32(-1).take()).status.error()), "format error: negative count -1");
    // More elements than are reserved ahead.
    CrsBuilder big;
    big.i32(100000);
    for (int i = 0; i < 100000; ++i) big.u8(static_cast<std::uint8_t>(i));
    auto r = read(table, big.take());
    ASSERT_TRUE(r.status);
    EXPECT_EQ(std::get<SaveList>(r.fields[0].value).items.size(), 100000u);
    // A count larger than the data fails on the first missing element.
    auto cut = read(table, CrsBuilder().i32(0x7FFFFFFF).u8(1).take());
    // The count takes 4 bytes and the one element a fifth, so the second element wants 1 byte at
    // offset 5. The huge count must not be reserved up front.
    EXPECT_EQ(cut.status.error(), FormatError::truncated(5, 1));
}

TEST(SaveTreeFields, MemoryBudgetBoundsWhatASectionMayBuild) {
    // Elements of one byte each cost far more than their byte in memory, and
    // elements of no bytes cost nothing in the input at all: both run into
    // the budget instead of exhausting memory.
    Tables t;
    const FieldTable one_byte = t.make({fd_nested(FieldKind::List, "l", t.make({fd(FieldKind::Bool, "b")}))});
    const FieldTable no_bytes = t.make({fd_nested(FieldKind::List, "l", t.make({}))});
    CrsBuilder thousand;
    thousand.i32(1000);
    for (int i = 0; i < 1000; ++i) thousand.u8(1);
    const auto thousand_bytes = thousand.take();
    // Small enough that a thousand one-byte elements go over it: 1,004 bytes of input need more
    // than 65,536 bytes of budget, over 65 per element on average.
    const std::uint64_t budget = 64 * 1024;
    struct Case {
        FieldTable table;
        std::vector<std::uint8_t> bytes;
        bool fits;
    };
    // Ten elements fit. The last case asks for 2,147,483,647 elements with only 4 bytes of input,
    // so running out of data can't stop it and the budget has to.
    const Case cases[] = {
        {one_byte, CrsBuilder().i32(10).u8(1).u8(0).u8(1).u8(0).u8(1).u8(0).u8(1).u8(0).u8(1).u8(0).take(), true},
        {one_byte, thousand_bytes, false},
        {no_bytes, CrsBuilder().i32(0x7FFFFFFF).take(), false},
    };
    for (const Case& c : cases) {
        auto r = read(c.table, c.bytes, 0, budget);
        EXPECT_EQ(static_cast<bool>(r.status), c.fits);
        if (!c.fits) {
            // The offset at the end of the message is left open, because it depends on how much
            // memory an element is charged.
            EXPECT_TRUE(err(r.status.error()).starts_with("format error: game state needs more than 65536 bytes of memory at 0x"))
                << err(r.status.error());
        }
    }
    // The default budget reads the thousand elements.
    EXPECT_TRUE(read(one_byte, thousand_bytes).status);
}

TEST(SaveTreeFields, ObjectsBeingReadWhenTheBudgetRunsOutLeaveTheMap) {
    // An object whose fields exhaust the budget is not left half-read in
    // the cursor's map.
    const auto type = schema_registry_find("GoalInstance");
    ASSERT_TRUE(type);
    Tables t;
    const FieldTable table = t.make({fd(FieldKind::Ptr, "p")});
    Fields defaults;
    schema_default_fields(type->table, 0, defaults);
    // The map's key is the index that the pointer p holds; the writer finds the object through it.
    SavedObjects objects{{5, SavedObject{5, 5, type->type_id, type->name, defaults}}};
    auto bytes = write(table, Fields{{"p", SavePtr{5}}}, objects);
    ASSERT_TRUE(bytes) << err(bytes.error());
    // Shows that the same bytes read well with the default budget, so the failure below comes from
    // the budget alone.
    auto whole = read(table, *bytes);
    ASSERT_TRUE(whole.status) << err(whole.status.error());
    EXPECT_EQ(whole.objects, objects);
    auto starved = read(table, *bytes, 0, 256);
    ASSERT_FALSE(starved.status);
    EXPECT_TRUE(err(starved.status.error()).find("needs more than 256 bytes of memory") != std::string::npos)
        << err(starved.status.error());
    EXPECT_TRUE(starved.objects.empty());
    // The same cursor, given room, reads the object in full: nothing of the
    // failed read makes it look read already.
    SaveTreeCursor c(*bytes, 256);
    Fields first;
    EXPECT_FALSE(read_fields(c, table, 0, first));
    // The failed read has moved the cursor and used up its memory, so position, limit and
    // memory_left are put back by hand. The objects map is left as it is, since what the first
    // read left there is the point of the test.
    c.reader.position = 0;
    c.reader.limit = bytes->size();
    c.memory_left = kSaveTreeMemoryBudget;
    Fields second;
    ASSERT_TRUE(read_fields(c, table, 0, second));
    EXPECT_EQ(c.objects, objects);
    EXPECT_EQ(c.reader.position, bytes->size());
}

TEST(SaveTreeFields, RestReadsElementsUpToTheBlocksEnd) {
    // The environment block: its effects are a Rest whose elements are 1
    // byte (inactive) or 9 bytes (active).
    const FieldTable components = save_state_schema(2);
    // A one-entry table over the fifth component of the version 2 list, which is environment.
    const FieldTable environment{&components[4], 1};
    Fields f;
    schema_default_fields(environment, 0, f);
    auto& effects = std::get<SaveList>(*fields_get_path(f, "environment.effects")).items;
    effects.push_back(Fields{{"active", false}});
    effects.push_back(Fields{{"active", true}, {"direction", 1.0f}, {"intensity", 2.0f}});
    // An active byte of 3 is kept as I8 and still counts as set, so this element carries the two
    // floats as well.
    effects.push_back(Fields{{"active", std::int8_t{3}}, {"direction", 3.0f}, {"intensity", 4.0f}});
    auto bytes = write(environment, f);
    ASSERT_TRUE(bytes) << err(bytes.error());
    Fields no_effects;
    schema_default_fields(environment, 0, no_effects);
    // The difference is exactly the elements, 1 + (1 + 4 + 4) + (1 + 4 + 4) = 19 bytes: a Rest
    // stores no count, and the reader has to find its end from the size of the block.
    EXPECT_EQ(bytes->size(), write(environment, no_effects)->size() + 1 + 9 + 9);
    auto r = read(environment, *bytes);
    ASSERT_TRUE(r.status) << err(r.status.error());
    EXPECT_EQ(r.fields, f);
    EXPECT_EQ(r.position, bytes->size());
}

TEST(SaveTreeFields, NestedBlockFraming) {
    Tables t;
    const FieldTable body = t.make({fd(FieldKind::I32, "x")});
    // A block is a marker, a size, a version, the fields and a terminator. The size counts the
    // version and the fields. The pad byte puts the block at offset 1, so the errors below must
    // name its start and not 0.
    const FieldTable table = t.make({fd(FieldKind::I8, "pad"), fd_nested(FieldKind::Block, "b", body, 1)});
    // Size 3 is too small to hold a version.
    auto small = CrsBuilder().u8(0).u32(kBlockMarker).u32(3).u32(0).u32(kBlockTerminator).take();
    EXPECT_EQ(err(read(table, small).status.error()), "format error: block lacks its terminator at 0x1");
    auto no_marker = CrsBuilder().u8(0).u32(1).take();
    EXPECT_EQ(err(read(table, no_marker).status.error()), "format error: expected a block at 0x1");
    // Two bytes where the 4-byte marker should be is a truncation, not a wrong marker.
    EXPECT_EQ(read(table, CrsBuilder().u8(0).u16(1).take()).status.error(), FormatError::truncated(1, 4));
    // Version 2 whose field ends 6 bytes before the terminator.
    CrsBuilder unread;
    // The body is 4 + 4 + 2 = 10 bytes and x uses 4 of them. A block must be read to its end, so
    // the 6 left over are an error, unlike bytes after the outermost fields.
    unread.u8(0).block(2, [](CrsBuilder& c) { c.i32(5).u32(0).u16(0); });
    EXPECT_EQ(err(read(table, unread.take()).status.error()), "format error: block (version 2) has 6 unread bytes at 0x1");
    // The stored version is kept, not the descriptor's.
    CrsBuilder v7;
    v7.u8(0).block(7, [](CrsBuilder& c) { c.i32(5); });
    const auto v7_bytes = v7.take();
    auto r = read(table, v7_bytes);
    ASSERT_TRUE(r.status);
    EXPECT_EQ(save_value_debug(r.fields[1].value), "Block(7, Fields([(\"x\", I32(5))]))");
    // The version in the SaveBlock is what gets written, so a file with version 7 keeps it
    // although the descriptor says 1.
    EXPECT_EQ(*write(table, r.fields), v7_bytes);
    // An empty table gives a 16-byte block.
    const FieldTable empty_block = t.make({fd_nested(FieldKind::Block, "e", FieldTable{}, 4)});
    Fields e;
    schema_default_fields(empty_block, 0, e);
    // With no fields the size is 4, the version alone, and the version comes from the descriptor
    // because the block was built from defaults.
    EXPECT_EQ(*write(empty_block, e), CrsBuilder().u32(kBlockMarker).u32(4).u32(4).u32(kBlockTerminator).take());
}

TEST(SaveTreeFields, StringsAndTheWideFlag) {
    Tables t;
    const FieldTable str = t.make({fd(FieldKind::Str, "s")});
    const FieldTable wstr = t.make({fd(FieldKind::WStr, "s")});
    const Fields abc{{"s", std::string("abc")}};
    // The length counts the closing zero, so "abc" has length 4. With the top bit set the
    // characters are one byte each, otherwise two: 8 bytes against 12 in all.
    const auto narrow = CrsBuilder().u32(0x80000004u).u8('a').u8('b').u8('c').u8(0).take();
    const auto wide = CrsBuilder().u32(4).u16('a').u16('b').u16('c').u16(0).take();
    EXPECT_EQ(*write(str, abc), narrow);
    // The writer's wide flag makes a Str come out in the two-byte form, so a save that was read as
    // wide can be written back alike.
    EXPECT_EQ(*write(str, abc, {}, true), wide);
    EXPECT_EQ(*write(wstr, abc), wide);
    auto r_narrow = read(str, narrow);
    auto r_wide = read(str, wide);
    auto r_wstr = read(wstr, wide);
    EXPECT_EQ(r_narrow.fields, abc);
    EXPECT_EQ(r_wide.fields, abc);
    EXPECT_EQ(r_wstr.fields, abc);
    // Only a Str found in the two-byte form sets the flag. A WStr is written in that form whatever
    // the flag says, so reading one tells nothing about the rest of the save.
    EXPECT_FALSE(r_narrow.wide);
    EXPECT_TRUE(r_wide.wide);
    EXPECT_FALSE(r_wstr.wide);
}

TEST(SaveTreeFields, WriterChecksEveryFieldAgainstItsDescriptor) {
    Tables t;
    const FieldTable later = t.make({fd(FieldKind::I32, "y")});
    // The field y exists from version 3 on, so whether the same list is valid depends on the
    // version of its block.
    const FieldTable body = t.make({fd(FieldKind::I32, "x"), fd_if({FieldCondition::Kind::VersionAtLeast, 3, {}}, later)});
    const FieldTable table = t.make({fd(FieldKind::I32, "x")});
    const FieldTable block = t.make({fd_nested(FieldKind::Block, "b", body, 3)});
    struct Case {
        FieldTable table;
        Fields fields;
        const char* error;
    };
    // Fields are matched to descriptors in order, not searched for by name. A field too many, one
    // too few, one of another name and one of another type each get their own message, and U32(5)
    // is not converted to I32.
    const Case cases[] = {
        {table, {{"x", std::int32_t{1}}, {"z", std::int32_t{2}}}, "format error: field z has no step to write it"},
        {table, {{"x", std::uint32_t{5}}}, "format error: I32(\"x\") cannot write U32(5)"},
        {table, {}, "format error: missing field x"},
        {table, {{"w", std::int32_t{1}}}, "format error: expected field x, found w"},
        // Version 2 has no y: the list's y is left over.
        {block, {{"b", SaveBlock{2, {{"x", std::int32_t{1}}, {"y", std::int32_t{2}}}}}},
         "format error: field y has no step to write it"},
    };
    for (const auto& c : cases) {
        auto r = write(c.table, c.fields);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(err(r.error()), c.error);
    }
    // The list that fails at version 2 above is accepted at version 3, where y has its step.
    EXPECT_TRUE(write(block, {{"b", SaveBlock{3, {{"x", std::int32_t{1}}, {"y", std::int32_t{2}}}}}}));
}

// A FinishTutorialInstance: its goal block, then its tutorial reference.
SavedObject tutorial_object(std::uint32_t index, std::optional<std::uint32_t> next) {
    Fields f = *schema_defaults_for_type("FinishTutorialInstance");
    // An empty next makes the reference that points to nothing.
    fields_replace(f, "tutorial", SavePtr{next});
    // The second index is offset by 1000 so that the two can't be mixed up unnoticed.
    return SavedObject{index, index + 1000, crs_type_id("FinishTutorialInstance"), "FinishTutorialInstance", f};
}

TEST(SaveTreeFields, ObjectsAreWrittenOnceAtTheirFirstReference) {
    Tables t;
    const FieldTable table = t.make({fd(FieldKind::Ptr, "a"), fd(FieldKind::Ptr, "b"), fd(FieldKind::Ptr, "c")});
    SavedObjects objects;
    // Both sides must know the object before its fields are done: the inner reference to 5 is met
    // while 5 is still being written or read, and must come out as a reference and not as another
    // definition.
    objects[5] = tutorial_object(5, 5);  // refers to itself
    const Fields f{{"a", SavePtr{5}}, {"b", SavePtr{5}}, {"c", SavePtr{}}};
    auto bytes = write(table, f, objects);
    ASSERT_TRUE(bytes) << err(bytes.error());
    // Definition: 13 + goal block (12 + 8 + 4) + the 13-byte self reference;
    // then the second reference in 13 bytes and the none reference in 1.
    EXPECT_EQ(bytes->size(), (13u + 24 + 13) + 13 + 1);
    auto r = read(table, *bytes);
    ASSERT_TRUE(r.status) << err(r.status.error());
    EXPECT_EQ(r.fields, f);
    EXPECT_EQ(r.objects, objects);

    // Later references are not compared with the definition.
    auto again = *bytes;
    // The second reference starts at 50; skipping its presence byte and index, 1 + 4, gives offset
    // 55.
    again[13 + 24 + 13 + 5] ^= 0xFF;  // second_index of the second reference
    auto r2 = read(table, again);
    ASSERT_TRUE(r2.status);
    EXPECT_EQ(r2.objects, objects);

    // The pointer names an index that the map lacks, so there are no fields to write.
    EXPECT_EQ(err(write(table, {{"a", SavePtr{6}}, {"b", SavePtr{}}, {"c", SavePtr{}}}, objects).error()),
              "format error: object 6 is not defined");
    SavedObjects unknown;
    // The object is in the map, but its type is not registered, so no table says how to write it.
    unknown[1] = SavedObject{1, 1, 0x12345678u, "Mystery", {}};
    EXPECT_EQ(err(write(table, {{"a", SavePtr{1}}, {"b", SavePtr{}}, {"c", SavePtr{}}}, unknown).error()),
              "unsupported: object type 0x12345678");
}

TEST(SaveTreeFields, ObjectErrorsCarryTheirContextInnermostFirst) {
    Tables t;
    const FieldTable table = t.make({fd(FieldKind::Ptr, "a")});
    const std::uint32_t finish = crs_type_id("FinishTutorialInstance");
    CrsBuilder goal;
    // The body is 8 bytes, which makes the whole block 12 + 8 + 4 = 24 bytes.
    goal.block(0, [](CrsBuilder& c) { c.u32(0xFFFFFFFFu).i32(0); });
    const auto goal_block = goal.take();
    // Outer object 1 at 0, whose tutorial is object 2, cut short in its goal block.
    CrsBuilder b;
    b.u8(1).u32(1).u32(1).u32(finish).bytes(goal_block);
    const std::size_t inner_at = b.size();
    // The inner object starts at 13 + 24 = 37. Its 13-byte header is whole, but only 2 bytes of
    // the goal block's marker follow, so the error is at 37 + 13 = 50, or 0x32.
    b.u8(1).u32(2).u32(2).u32(finish).u16(0);
    auto r = read(table, b.take());
    ASSERT_FALSE(r.status);
    // Each enclosing object adds its context as the error passes outward. The offset it gives is
    // that of the index, one past the presence byte.
    EXPECT_EQ(err(r.status.error()),
              fmt::format("format error: truncated: wanted 4 bytes at {:#x} [in FinishTutorialInstance at {:#x}] "
                          "[in FinishTutorialInstance at 0x1]",
                          inner_at + 13, inner_at + 1));

    // An unknown type passes through the enclosing objects unchanged.
    CrsBuilder u;
    u.u8(1).u32(1).u32(1).u32(finish).bytes(goal_block);
    const std::size_t unknown_at = u.size();
    u.u8(1).u32(0xFFFFFFFFu).u32(0).u32(0xABCDEF01u);
    auto r2 = read(table, u.take());
    ASSERT_FALSE(r2.status);
    // The index is printed as signed, so 0xFFFFFFFF shows as -1. No "[in ...]" is added, although
    // the unknown object sits inside a known one.
    EXPECT_EQ(err(r2.status.error()),
              fmt::format("unsupported: object type 0xabcdef01 (index -1) at {:#x}", unknown_at + 1));
}

TEST(SaveTreeFields, LongChainsOfObjectsDoNotUseTheCallStack) {
    // Each object is defined inside the previous one, 20,000 levels deep: far
    // more than a call per level would fit in a thread's stack.
    constexpr std::uint32_t kDepth = 20000;
    Tables t;
    const FieldTable table = t.make({fd(FieldKind::Ptr, "head")});
    SavedObjects objects;
    for (std::uint32_t i = 1; i <= kDepth; ++i) {
        // Object i refers to i + 1 and the last one to nothing, so writing the head pulls in the
        // whole chain, each definition inside the one before.
        objects[i] = tutorial_object(i, i < kDepth ? std::optional<std::uint32_t>(i + 1) : std::nullopt);
    }
    const Fields f{{"head", SavePtr{1}}};
    auto bytes = write(table, f, objects);
    ASSERT_TRUE(bytes) << err(bytes.error());
    auto r = read(table, *bytes);
    ASSERT_TRUE(r.status) << err(r.status.error());
    EXPECT_EQ(r.objects.size(), kDepth);
    // Besides the depth, this checks that each object gets its own fields back once the one nested
    // in it is finished.
    EXPECT_EQ(r.objects, objects);
}

// The object's defaults with one block replaced by its defaults at version.
Fields with_block_version(std::string_view type, std::string_view block, std::uint32_t version) {
    Fields f = *schema_defaults_for_type(type);
    const auto t = schema_registry_find(type);
    // Looks through Subs, because their blocks lie at the same level as the type's own, but does
    // not go into other blocks, lists or conditions.
    std::function<const FieldDescriptor*(FieldTable)> find = [&](FieldTable table) -> const FieldDescriptor* {
        for (const auto& d : table) {
            if (d.kind == FieldKind::Block && d.name == block) return &d;
            if (d.kind == FieldKind::Sub) {
                if (const auto* found = find(d.fields)) return found;
            }
        }
        return nullptr;
    };
    // The result is used without a check, so the type must be registered and have the named block
    // at its top level.
    const FieldDescriptor* d = find(t->table);
    SaveBlock b{version, {}};
    // The same version goes into the SaveBlock and into the choice of fields. If they differed,
    // the writer would expect other fields than the list holds.
    schema_default_fields(d->fields, version, b.fields);
    fields_replace(f, block, std::move(b));
    return f;
}

TEST(SaveTreeFields, VersionGatesOfTheRegisteredTables) {
    struct Case {
        const char* type;
        const char* block;
        std::uint32_t version;
        std::vector<std::string> names;
    };
    // The versions are picked around the gates: in WorkComponent, old is still there at 2 and gone
    // at 3; in AnimalComponent, population is there at 0 only; in BuildRoad, priority comes in at
    // 1.
    const Case cases[] = {
        {"WorkComponent", "work", 3, {"work_id", "most_workers", "kept_priority"}},
        {"WorkComponent", "work", 2, {"work_id", "old", "most_workers", "kept_priority"}},
        {"WorkComponent", "work", 0, {"work_id", "old"}},
        {"AnimalComponent", "animal", 0, {"timer", "home", "age", "life", "male", "breed", "x", "y", "w", "h", "population"}},
        {"AnimalComponent", "animal", 1, {"timer", "home", "age", "life", "male", "breed", "x", "y", "w", "h"}},
        {"BuildRoad", "work", 0, {"entity", "component", "id", "cell"}},
        {"BuildRoad", "work", 1, {"entity", "component", "id", "cell", "priority"}},
        {"HarvestOrchard", "work", 3, {"entity", "component", "id", "cell", "priority", "patience", "patience_base",
                                        "far_count"}},
    };
    for (const auto& c : cases) {
        const auto type = schema_registry_find(c.type);
        const Fields f = with_block_version(c.type, c.block, c.version);
        auto bytes = write(type->table, f, {});
        ASSERT_TRUE(bytes) << c.type << ": " << err(bytes.error());
        auto r = read(type->table, *bytes);
        ASSERT_TRUE(r.status) << c.type << ": " << err(r.status.error());
        // Names alone would not show a wrong width or order in the data, so the fields must also
        // survive writing and reading.
        EXPECT_EQ(r.fields, f);
        const auto& block = std::get<SaveBlock>(*fields_find_path(r.fields, c.block));
        EXPECT_EQ(field_names_of(block.fields), c.names) << c.type << " " << c.version;
    }
    // The cooldowns of a citizen's AI: 14 below version 5, 16 from 5.
    for (const auto& [version, count] : {std::pair{4u, 14u}, std::pair{5u, 16u}}) {
        const Fields f = with_block_version("CitizenAIComponent", "ai", version);
        EXPECT_EQ(std::get<std::vector<std::int64_t>>(*fields_find_path(f, "ai.cooldowns")).size(), count);
    }
    // A Sub adds no level: the producer's blocks sit beside its own.
    EXPECT_EQ(field_names_of(*schema_defaults_for_type("HuntComponent")),
              (std::vector<std::string>{"base", "controller", "produce", "hunt"}));
    // A path of length 0 takes no bytes.
    const auto move_to = schema_registry_find("MoveTo");
    Fields m = *schema_defaults_for_type("MoveTo");
    const auto zero = write(move_to->table, m);
    // A negative length is written as it is but counts as 0 for the path, so the size doesn't
    // change.
    fields_write_int(m, "move.path_len", -4);
    EXPECT_EQ(write(move_to->table, m)->size(), zero->size());
}

TEST(SaveTreeFields, RootTablesByBlockVersion) {
    // The town block of version 1 holds the legacy rows and none of the later ones.
    const FieldTable town = save_town_table();
    Fields f;
    // Built by hand, because defaults made from the root table would give the block version 6.
    SaveBlock b{1, {}};
    schema_default_fields(town[0].fields, 1, b.fields);
    f.push_back({"town", std::move(b)});
    auto bytes = write(town, f);
    ASSERT_TRUE(bytes);
    auto r = read(town, *bytes);
    ASSERT_TRUE(r.status);
    for (const char* present : {"town.diseases", "town.legacy_counts", "town.legacy_a", "town.legacy_times", "town.legacy_e"}) {
        EXPECT_NE(fields_find_path(r.fields, present), nullptr) << present;
    }
    for (const char* absent : {"town.zones", "town.values_140", "town.stock", "town.capacity_records", "town.trade_value",
                               "town.nomads_admitted"}) {
        EXPECT_EQ(fields_find_path(r.fields, absent), nullptr) << absent;
    }
    // Jobs: thirteen categories below version 3, fourteen from 3.
    const FieldTable jobs{&save_state_schema(2)[0], 1};
    // The version changes only inside the block; the component list stays that of version 2, which
    // shows that the two versions are independent.
    for (const auto& [version, has_14] : {std::pair{2u, false}, std::pair{3u, true}}) {
        Fields j;
        SaveBlock jb{version, {}};
        schema_default_fields(jobs[0].fields, version, jb.fields);
        j.push_back({"jobs", std::move(jb)});
        auto rj = read(jobs, *write(jobs, j));
        ASSERT_TRUE(rj.status);
        EXPECT_NE(fields_find_path(rj.fields, "jobs.category_13"), nullptr);
        EXPECT_EQ(fields_find_path(rj.fields, "jobs.category_14") != nullptr, has_14) << version;
    }
}

}  // namespace
}  // namespace hm::formats
