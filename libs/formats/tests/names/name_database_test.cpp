/*
 * Checks the reader of name databases: a table of letter transitions, the starting indices into
 * it, a pool of NUL-terminated strings and the offsets that pick names from the pool. The tests
 * fill a plain struct, write it out as a resource and parse it back, then compare either the
 * record or the exact error. Much of the work is on the order of the checks and on the offsets in
 * the errors, since a resource with two faults must report a fixed one of them. The last test also
 * drives the root reader by hand, without the function that parses a whole file.
 */
#include <gtest/gtest.h>

#include <string>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/names/name_database.hpp"
#include "hm/testkit/crs_builder.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

// The four tables of the resource in the order they are stored. Nothing is validated here, so a
// test can write tables that contradict each other.
struct Body {
    std::vector<NameTransition> transitions;
    std::vector<std::uint16_t> starts;
    std::string pool;
    std::vector<std::uint32_t> offsets;

    // Each table is preceded by its 32-bit element count. A transition takes 9 bytes: four of
    // context, one flag and a 32-bit follower mask.
    void write(CrsBuilder& b) const {
        b.i32(static_cast<std::int32_t>(transitions.size()));
        for (const auto& t : transitions) {
            for (auto c : t.context) b.u8(c);
            b.u8(t.can_end).u32(t.followers);
        }
        b.i32(static_cast<std::int32_t>(starts.size()));
        for (auto s : starts) b.u16(s);
        b.i32(static_cast<std::int32_t>(pool.size()));
        b.bytes({reinterpret_cast<const std::uint8_t*>(pool.data()), pool.size()});
        b.i32(static_cast<std::int32_t>(offsets.size()));
        for (auto o : offsets) b.u32(o);
    }
    std::vector<std::uint8_t> resource() const {
        return testkit::make_resource("NameDatabase", 5, [&](CrsBuilder& b) { write(b); });
    }
};

// The parameter is an array of exactly five chars, four context bytes and the closing NUL, so a
// literal of another length does not compile.
NameTransition tr(const char (&ctx)[5], std::uint8_t can_end, std::uint32_t followers) {
    return {{static_cast<std::uint8_t>(ctx[0]), static_cast<std::uint8_t>(ctx[1]), static_cast<std::uint8_t>(ctx[2]),
             static_cast<std::uint8_t>(ctx[3])},
            can_end,
            followers};
}

TEST(NameDatabase, RepeatedOffsetsIntoALongNameAreRefusedNotCopiedWithoutBound) {
    // 2,000 offsets to one 20,000-byte name would copy 40 MB out of a 20 kB pool.
    Body body;
    body.pool = std::string(20000, 'a') + std::string(1, '\0');
    // Equal offsets give equal names, which count as sorted, so the order check cannot be what
    // refuses this body.
    body.offsets.assign(2000, 0);
    auto db = parse_name_database(body.resource());
    ASSERT_FALSE(db);
    // 180000 is nine names of 20000 bytes: the total is checked as names are added, and the read
    // stops at the ninth offset instead of the two-thousandth.
    EXPECT_EQ(db.error().to_string(),
              "format error: NameDatabase names take 180000 bytes, more than their pool of 20001 can hold");
}

TEST(NameDatabase, ParsesTheWholeRecord) {
    // Names may share pool bytes and need not lie in offset order.
    const Body body{{tr("abba", 1, 0x4000001), tr("bbaa", 0, 0x3FFFFFF)},
                    {1, 0},
                    std::string("Zed\0Abe\0", 8),
                    {4, 0, 1, 1}};
    auto db = parse_name_database(body.resource());
    ASSERT_TRUE(db) << db.error().to_string();
    EXPECT_EQ(db->transitions, body.transitions);
    EXPECT_EQ(db->starts, (std::vector<std::uint16_t>{1, 0}));
    EXPECT_EQ(db->pool, (std::vector<std::uint8_t>{'Z', 'e', 'd', 0, 'A', 'b', 'e', 0}));
    EXPECT_EQ(db->offsets, (std::vector<std::uint32_t>{4, 0, 1, 1}));
    // Offset 4 gives "Abe", 0 gives "Zed", and 1 starts inside "Zed" and gives "ed", twice. The
    // order is by byte value, where capitals come before small letters.
    EXPECT_EQ(db->names, (std::vector<std::string>{"Abe", "Zed", "ed", "ed"}));

    // A default body writes four zero counts and no elements, which is a valid, empty database.
    auto empty = parse_name_database(Body{}.resource());
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_EQ(*empty, NameDatabase{});
}

TEST(NameDatabase, ContentErrors) {
    struct Case {
        std::string name;
        Body body;
        std::string error;
    };
    const std::string pool("a\0b\0", 4);
    // The first two rows part at the pool's size: offset 5 lies beyond the 4 bytes, while offset 4
    // passes that test and then finds no NUL. In the row with the context byte 0x80 the literal is
    // split because a hex escape would otherwise take in the "c" that follows.
    const std::vector<Case> cases = {
        {"offset past pool", {{}, {}, pool, {5}}, "name offset 0x5 exceeds string pool size 4"},
        {"offset at pool end", {{}, {}, pool, {4}}, "name at offset 0x4 is not NUL terminated"},
        {"empty pool", {{}, {}, "", {0}}, "name at offset 0x0 is not NUL terminated"},
        {"no NUL", {{}, {}, "abc", {1}}, "name at offset 0x1 is not NUL terminated"},
        {"not UTF-8", {{}, {}, std::string("x\xC3\0", 3), {0}}, "name at 0x0 is not UTF-8"},
        {"context byte", {{tr("ab\x80" "c", 0, 1)}, {}, "", {}}, "NameDatabase contains an invalid transition entry"},
        {"followers bit 27", {{tr("abcd", 0, 0x8000000)}, {}, "", {}},
         "NameDatabase contains an invalid transition entry"},
        {"start index", {{tr("abcd", 0, 1)}, {0, 1}, "", {}}, "NameDatabase starting index exceeds transition table"},
        // Both faults: the transitions are checked first.
        {"start index and transition", {{tr("abcd", 0, 0x8000000)}, {1}, "", {}},
         "NameDatabase contains an invalid transition entry"},
        {"unsorted", {{}, {}, pool, {2, 0}}, "NameDatabase name offsets are not sorted by name"},
        // The sort check runs after the start check.
        {"unsorted and start", {{}, {0}, pool, {2, 0}}, "NameDatabase starting index exceeds transition table"},
    };
    for (const Case& c : cases) {
        auto db = parse_name_database(c.body.resource());
        ASSERT_FALSE(db) << c.name;
        EXPECT_EQ(db.error(), FormatError::format(c.error)) << c.name << ": " << db.error().to_string();
    }
    // Equal neighbours and an end-only transition are fine.
    auto ok = parse_name_database(Body{{tr("abcd", 1, 0x4000000)}, {0}, pool, {0, 0, 2}}.resource());
    // The mask 0x4000000 has bit 26 set, the highest one accepted, as the table above refuses bit
    // 27. The offsets 0, 0, 2 name "a", "a", "b".
    ASSERT_TRUE(ok) << ok.error().to_string();
}

TEST(NameDatabase, TruncationAndCounts) {
    struct Case {
        std::string name;
        std::function<void(CrsBuilder&)> body;
        FormatError error;
    };
    // The root block's body starts at 12 (outer frame) + 16 (header) + 12 (block head) = 0x28.
    const std::vector<Case> cases = {
        {"negative transitions", [](CrsBuilder& b) { b.i32(-1); }, FormatError::format("negative count -1")},
        {"short transition", [](CrsBuilder& b) { b.i32(1).u32(0x61616161); }, FormatError::truncated(0x30, 1)},
        {"short followers", [](CrsBuilder& b) { b.i32(1).u32(0x61616161).u8(0).u8(1); },
         FormatError::truncated(0x31, 4)},
        {"short start", [](CrsBuilder& b) { b.i32(0).i32(1).u8(0); }, FormatError::truncated(0x30, 2)},
        {"short pool", [](CrsBuilder& b) { b.i32(0).i32(0).i32(3).u8(0); }, FormatError::truncated(0x34, 3)},
        {"short offsets", [](CrsBuilder& b) { b.i32(0).i32(0).i32(2).u8('a').u8(0).i32(2).u32(0); },
         FormatError::truncated(0x3e, 4)},
        {"huge count", [](CrsBuilder& b) { b.i32(0x7FFFFFFF); }, FormatError::truncated(0x2c, 4)},
    };
    for (const Case& c : cases) {
        auto db = parse_name_database(testkit::make_resource("NameDatabase", 0, c.body));
        ASSERT_FALSE(db) << c.name;
        EXPECT_EQ(db.error(), c.error) << c.name << ": " << db.error().to_string();
    }
    // All four tables are empty and one byte is left over. Errors of this kind give the offset of
    // the block's head, 12 + 16 = 0x1c, not that of the stray byte.
    auto extra = parse_name_database(testkit::make_resource("NameDatabase", 0, [](CrsBuilder& b) {
        b.i32(0).i32(0).i32(0).i32(0).u8(9);
    }));
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error().message, "block at 0x1c has 1 unread bytes");
}

TEST(NameDatabase, TheRootReaderChecksTheType) {
    // The body is a valid empty database, so the type name is the one thing that can be refused.
    auto bytes = testkit::make_resource("Weather", 0, [](CrsBuilder& b) { Body{}.write(b); });
    auto db = parse_name_database(bytes);
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error().message, fmt::format("expected NameDatabase, found 0x{:08x}", crs_type_id("Weather")));

    // The root reader on its own, at the root block after a header.
    const auto good = Body{{}, {}, std::string("Aa\0", 3), {0}}.resource();
    // The reader is set up by hand: 12 bytes of outer frame are skipped and the 4 bytes of the
    // outer terminator are kept out of reach. Reading the header first moves the position to the
    // root block, where the root reader expects it.
    CrsReader r(good);
    r.position = 12;
    r.limit = good.size() - 4;
    auto header = crs_read_header_fields(r);
    ASSERT_TRUE(header);
    auto root = read_name_database_root(r, *header);
    ASSERT_TRUE(root) << root.error().to_string();
    EXPECT_EQ(root->names, std::vector<std::string>{"Aa"});
    // The root reader must use up the block completely and stop right before the terminator.
    EXPECT_EQ(r.position, r.limit);
}

}  // namespace
}  // namespace hm::formats
