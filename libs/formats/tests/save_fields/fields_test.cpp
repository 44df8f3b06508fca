/*
 * Checks the field tree that saves are parsed into: a Fields is an ordered list of named values,
 * and blocks and lists hold further Fields. Each accessor finds its entry by a dotted path and
 * then looks at the kind of the value, so a read of the wrong kind gives the default and a typed
 * write of the wrong kind mostly changes nothing. The last tests cover the debug text and two
 * low-level readers for wide strings and word arrays.
 */
#include <gtest/gtest.h>

#include "hm/formats/save_fields/fields.hpp"
#include "hm/formats/save_fields/value_readers.hpp"
#include "hm/testkit/crs_builder.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

// calendar { time = I64(5) }, town { stock = List[{count = I32(3)}] }, value twice.
Fields sample() {
    // The order matters: FirstOfTwoEqualNamesIsChanged reaches the two "value" entries by index 2
    // and 3. A third "value" lies inside calendar, where a path without a dot must not find it.
    Fields f;
    f.push_back({"calendar", SaveBlock{0, {{"time", std::int64_t{5}}, {"value", std::int32_t{2}}}}});
    Fields element{{"count", std::int32_t{3}}};
    f.push_back({"town", SaveBlock{6, {{"stock", SaveList{{element}}}, {"risk", 0.5f}}}});
    f.push_back({"value", std::int32_t{1}});
    f.push_back({"value", std::int32_t{2}});
    f.push_back({"number", std::int32_t{7}});
    f.push_back({"", std::uint16_t{9}});
    f.push_back({"target", SavePtr{}});
    f.push_back({"home", SavePtr{12}});
    return f;
}

TEST(SaveFields, DottedPathsDescendThroughBlocksOnly) {
    const Fields f = sample();
    struct Case {
        const char* path;
        std::optional<std::string> debug;  // none: not found
    };
    const Case cases[] = {
        {"calendar.time", "I64(5)"},
        {"calendar", "Block(0, Fields([(\"time\", I64(5)), (\"value\", I32(2))]))"},
        {"town.risk", "F32(0.5)"},
        {"town.stock.count", std::nullopt},  // lists are not descended
        {"number.x", std::nullopt},          // a non-block in the middle
        {"calendar.", std::nullopt},         // empty last part
        {"", "U16(9)"},                      // the empty path is one empty part
        {"value", "I32(1)"},                 // the first entry of a name
        {"missing", std::nullopt},
        {"Calendar.time", std::nullopt},  // case-sensitive
    };
    for (const auto& c : cases) {
        // An absent path gives a null pointer rather than an error, so the result is tested before
        // it is printed.
        const SaveValue* v = fields_find_path(f, c.path);
        if (!c.debug) {
            EXPECT_EQ(v, nullptr) << c.path;
        } else {
            ASSERT_NE(v, nullptr) << c.path;
            EXPECT_EQ(save_value_debug(*v), *c.debug) << c.path;
        }
    }
    // A path stops at a list, so the caller takes the list out and searches an element with a new
    // path that starts at that element.
    const auto& element = std::get<SaveList>(*fields_find_path(f, "town.stock")).items.at(0);
    EXPECT_EQ(fields_read_int(element, "count"), 3);
    // The empty path is no shortcut for the root: it looks for an entry with an empty name, which
    // sample() has and an empty Fields lacks.
    EXPECT_EQ(fields_find_path(Fields{}, ""), nullptr);
}

TEST(SaveFields, PtrLookup) {
    const Fields f = sample();
    EXPECT_EQ(fields_get_ptr(f, "home"), 12u);
    // A null pointer, an absent entry and a value of another kind all give nullopt, so a caller
    // cannot tell them apart.
    EXPECT_EQ(fields_get_ptr(f, "target"), std::nullopt);
    EXPECT_EQ(fields_get_ptr(f, "missing"), std::nullopt);
    EXPECT_EQ(fields_get_ptr(f, "number"), std::nullopt);
}

TEST(SaveFields, TypedReadsAcceptOnlyTheirKinds) {
    struct Case {
        SaveValue value;
        std::int32_t as_int;    // fields_read_int with default 99
        std::int32_t as_count;  // fields_read_count with default 99
    };
    // U32 keeps its bits, so 0xFFFFFFFF reads as -1. A count raises negative values to 0, which is
    // why the same U32 gives 0 there. U16 and I64 are refused even though 5 and 3 would fit, and
    // the default 99 comes back.
    const Case cases[] = {
        {std::int8_t{-3}, -3, 0},
        {std::int16_t{-300}, -300, 0},
        {std::int32_t{-7}, -7, 0},
        {std::uint32_t{0xFFFFFFFFu}, -1, 0},
        {SaveExt{42}, 42, 42},
        {std::uint16_t{5}, 99, 99},
        {true, 99, 99},
        {1.0f, 99, 99},
        {std::int64_t{3}, 99, 99},
    };
    for (const auto& c : cases) {
        const Fields f{{"x", c.value}};
        EXPECT_EQ(fields_read_int(f, "x", 99), c.as_int) << save_value_debug(c.value);
        EXPECT_EQ(fields_read_count(f, "x", 99), c.as_count) << save_value_debug(c.value);
    }
    const Fields f{{"t", std::int64_t{-4}}, {"f", 2.5f}, {"b", true}, {"i8", std::int8_t{1}}};
    EXPECT_EQ(fields_read_time(f, "t"), -4);
    // The field exists but holds a float, so the default is returned as for an absent one.
    EXPECT_EQ(fields_read_time(f, "f", 8), 8);
    EXPECT_EQ(fields_read_f32(f, "f"), 2.5f);
    EXPECT_EQ(fields_read_f32(f, "t", 1.5f), 1.5f);
    EXPECT_TRUE(fields_read_bool(f, "b"));
    EXPECT_FALSE(fields_read_bool(f, "i8"));  // only a Bool reads as a bool
    EXPECT_EQ(fields_read_int(f, "missing", 5), 5);
}

TEST(SaveFields, WriteIntKeepsTheKindAndItsWidth) {
    struct Case {
        SaveValue before;
        std::int32_t written;
        SaveValue after;
    };
    // A value too wide for its field keeps its low bits: 300 - 256 = 44 in an I8, and 70,000 -
    // 65,536 = 4,464 in an I16. U16 can be written here although fields_read_int does not read it.
    // Float and bool fields stay as they are.
    const Case cases[] = {
        {std::int8_t{0}, 300, std::int8_t{44}},
        {std::int16_t{0}, 70000, std::int16_t{4464}},
        {std::uint16_t{0}, 300, std::uint16_t{300}},
        {std::int32_t{0}, -5, std::int32_t{-5}},
        {std::uint32_t{0}, -1, std::uint32_t{0xFFFFFFFFu}},
        {SaveExt{1}, 7, SaveExt{7}},
        {0.5f, 3, 0.5f},
        {true, 0, true},
    };
    for (const auto& c : cases) {
        Fields f{{"x", c.before}};
        fields_write_int(f, "x", c.written);
        EXPECT_EQ(f[0].value, c.after) << save_value_debug(c.before);
    }
    Fields f{{"x", std::int32_t{1}}};
    // A write to an unknown name adds no entry.
    fields_write_int(f, "y", 5);
    EXPECT_EQ(f, (Fields{{"x", std::int32_t{1}}}));
}

TEST(SaveFields, FirstOfTwoEqualNamesIsChanged) {
    Fields f = sample();
    fields_write_int(f, "value", 10);
    EXPECT_EQ(f[2].value, SaveValue{std::int32_t{10}});
    // The second entry of the same name keeps its old value, in line with lookups, which also stop
    // at the first.
    EXPECT_EQ(f[3].value, SaveValue{std::int32_t{2}});
}

TEST(SaveFields, OtherTypedWrites) {
    Fields f{{"t", std::int64_t{1}}, {"f", 1.0f}, {"i", std::int32_t{1}}};
    fields_write_time(f, "t", 77);
    // A time written to a float field must leave its kind alone. If it turned the field into an
    // I64, the float write that follows would be refused and the final comparison would fail.
    fields_write_time(f, "f", 77);
    fields_write_f32(f, "f", 0.25f);
    fields_write_f32(f, "i", 0.25f);
    EXPECT_EQ(f, (Fields{{"t", std::int64_t{77}}, {"f", 0.25f}, {"i", std::int32_t{1}}}));
}

TEST(SaveFields, WriteFlagKeepsAMatchingI8) {
    struct Case {
        SaveValue before;
        bool written;
        SaveValue after;
    };
    // An I8 stays as it is when its truth already matches, so 7 remains 7 for true instead of
    // becoming 1. When it does not match, the field turns into a Bool. An I32 turns into a Bool
    // even when it matches.
    const Case cases[] = {
        {std::int8_t{7}, true, std::int8_t{7}},
        {std::int8_t{7}, false, false},
        {std::int8_t{0}, false, std::int8_t{0}},
        {std::int32_t{1}, true, true},
        {false, true, true},
    };
    for (const auto& c : cases) {
        Fields f{{"x", c.before}};
        fields_write_flag(f, "x", c.written);
        EXPECT_EQ(f[0].value, c.after) << save_value_debug(c.before) << " " << c.written;
    }
}

TEST(SaveFields, ReplaceChangesTheKindOrNothing) {
    Fields f = sample();
    // Unlike the typed writes, a replace may change the kind, here from I64 to a string.
    fields_replace(f, "calendar.time", std::string("now"));
    EXPECT_EQ(save_value_debug(*fields_find_path(f, "calendar.time")), "Str(\"now\")");
    const Fields before = f;
    // No entry is created for an unknown last part, even though its parent block exists.
    fields_replace(f, "calendar.missing", SaveList{{Fields{{"a", true}}}});
    EXPECT_EQ(f, before);
}

TEST(SaveFields, DebugText) {
    // Whole floats keep a decimal (1.0), which sets them apart from integers. Quotes, backslashes
    // and newlines in strings are escaped, so the text stays on one line.
    const std::pair<SaveValue, const char*> cases[] = {
        {true, "Bool(true)"},
        {std::int8_t{-3}, "I8(-3)"},
        {std::int16_t{-2}, "I16(-2)"},
        {std::uint16_t{2}, "U16(2)"},
        {std::int32_t{5}, "I32(5)"},
        {std::uint32_t{5}, "U32(5)"},
        {std::int64_t{-9}, "I64(-9)"},
        {0.25f, "F32(0.25)"},
        {std::vector<float>{1.0f, 2.0f}, "F32s([1.0, 2.0])"},
        {std::vector<std::int64_t>{1, -2}, "I64s([1, -2])"},
        {std::vector<std::uint32_t>{}, "U32s([])"},
        {std::string("a\"b\\\n"), "Str(\"a\\\"b\\\\\\n\")"},
        {SaveExt{3}, "Ext(3)"},
        {SavePtr{7}, "Ptr(Some(7))"},
        {SavePtr{}, "Ptr(None)"},
        {SaveList{{Fields{}, Fields{{"a", std::int8_t{1}}}}}, "List([Fields([]), Fields([(\"a\", I8(1))])])"},
        {SaveBlock{3, {}}, "Block(3, Fields([]))"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(save_value_debug(value), text);

    const Fields f{{"a", std::int32_t{1}}, {"b", SaveBlock{2, {{"c", std::int32_t{3}}}}}};
    // The second argument asks for the indented form: four spaces for each level and a comma after
    // the last entry too.
    EXPECT_EQ(fields_debug(f, true),
              "Fields([\n"
              "    (\"a\", I32(1)),\n"
              "    (\"b\", Block(2, Fields([\n"
              "        (\"c\", I32(3)),\n"
              "    ]))),\n"
              "])");
}

TEST(SaveValueReaders, WideStringStopsAtTheFirstZeroUnitAndConsumesAll) {
    auto bytes = CrsBuilder().u32(3).u16('a').u16(0).u16('b').u8(0xEE).take();
    CrsReader r(bytes);
    auto s = crs_read_wide_string(r);
    ASSERT_TRUE(s) << s.error().to_string();
    EXPECT_EQ(*s, "a");
    // 4 bytes of count and 3 x 2 bytes of units make 10. The units behind the zero are skipped as
    // well, so the reader stands on 0xEE, the next field.
    EXPECT_EQ(r.position, 10u);
    // Reading one wide string leaves the reader's own text mode unchanged.
    EXPECT_FALSE(r.wide);

    // A lone high surrogate becomes U+FFFD.
    auto lone = CrsBuilder().u32(2).u16(0xD800).u16('x').take();
    CrsReader r2(lone);
    // EF BF BD is U+FFFD in UTF-8. The unit after the surrogate is kept, not swallowed as its
    // other half.
    EXPECT_EQ(*crs_read_wide_string(r2), "\xEF\xBF\xBDx");
}

TEST(SaveValueReaders, ShortDataIsTruncated) {
    auto three = CrsBuilder().u8(1).u8(0).u8(0).take();
    CrsReader r(three);
    // The length word itself needs 4 bytes at offset 0, and three are there.
    EXPECT_EQ(crs_read_wide_string(r).error(), FormatError::truncated(0, 4));

    // A huge count is refused before anything is allocated.
    auto huge = CrsBuilder().u32(0xFFFFFFFFu).u16('a').take();
    CrsReader r2(huge);
    // The wanted size is computed in 64 bits, 8,589,934,590 bytes; in 32 bits it would wrap round.
    EXPECT_EQ(crs_read_wide_string(r2).error(), FormatError::truncated(4, 2ull * 0xFFFFFFFFu));

    auto words = CrsBuilder().u32(1).u32(2).u8(0).take();
    CrsReader r3(words);
    // Nine bytes hold two whole words and one byte, so the third word fails at offset 8.
    EXPECT_EQ(crs_collect_u32s_i32(r3, 3).error(), FormatError::truncated(8, 4));
    // A new reader starts at offset 0 again. With a count of 2 the odd last byte is not touched
    // and does no harm.
    CrsReader r4(words);
    EXPECT_EQ(*crs_collect_u32s_i32(r4, 2), (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
}  // namespace hm::formats
