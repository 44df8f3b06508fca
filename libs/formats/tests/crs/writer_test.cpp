/*
 * Compares the writer's output byte for byte, then reads a written block back with the reader. The
 * writer appends to one growing buffer, and two settings steer it: a flag for the string form and
 * an optional map of reference ids. A block is opened with a call whose result must be passed to
 * the matching end call, which can fill in the size only after the body is known. Writing a
 * reference can fail; the test for that checks that the buffer stays untouched.
 */
#include <gtest/gtest.h>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/crs/reader.hpp"
#include "hm/formats/crs/writer.hpp"

namespace hm::formats {
namespace {

using B = std::vector<std::uint8_t>;

TEST(CrsWriter, ExactForms) {
    struct Case {
        const char* name;
        std::function<void(CrsWriter&)> write;
        B bytes;
    };
    // Written lengths include the closing NUL, so "ab" has length 3 and an empty string has length
    // 1. The reader drops the NUL again by cutting there. The wide emoji counts two surrogates and
    // the NUL, also 3.
    const std::vector<Case> cases = {
        {"empty narrow", [](CrsWriter& w) { crs_writer_write_string(w, ""); }, {0x01, 0, 0, 0x80, 0}},
        {"empty wide", [](CrsWriter& w) { crs_writer_write_wide_string(w, ""); }, {1, 0, 0, 0, 0, 0}},
        {"narrow", [](CrsWriter& w) { crs_writer_write_string(w, "ab"); }, {3, 0, 0, 0x80, 'a', 'b', 0}},
        {"wide pair", [](CrsWriter& w) { crs_writer_write_wide_string(w, "\xF0\x9F\x98\x80"); },
         {3, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}},
        {"absent ref", [](CrsWriter& w) { (void)crs_writer_write_reference(w, std::nullopt); }, {0}},
        {"absent ref ids",
         [](CrsWriter& w) {
             // An empty map is not the same as no map: its presence alone switches references to
             // ids, and an absent one becomes four FF bytes instead of a single zero.
             w.ids.emplace();
             (void)crs_writer_write_reference(w, std::nullopt);
         },
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"ref id",
         [](CrsWriter& w) {
             // The digits of the id differ so that the expected bytes 4, 3, 2, 1 show the
             // little-endian order.
             w.ids = std::map<std::string, std::uint32_t>{{"x", 0x01020304}};
             (void)crs_writer_write_reference(w, "x");
         },
         {4, 3, 2, 1}},
        {"empty block",
         [](CrsWriter& w) { crs_writer_end_block(w, crs_writer_begin_block(w, 2)); },
         {0xAA, 0xAA, 0xAA, 0xAA, 4, 0, 0, 0, 2, 0, 0, 0, 0xBB, 0xBB, 0xBB, 0xBB}},
    };
    for (const auto& c : cases) {
        CrsWriter w;
        c.write(w);
        EXPECT_EQ(w.out, c.bytes) << c.name;
    }
}

TEST(CrsWriter, NestedBlockSizes) {
    CrsWriter w;
    auto outer = crs_writer_begin_block(w, 0);
    crs_writer_end_block(w, crs_writer_begin_block(w, 0));
    crs_writer_end_block(w, outer);
    ASSERT_EQ(w.out.size(), 32u);
    // The inner block takes 16 bytes in full, marker and terminator included. Together with the
    // outer version word that makes 20.
    EXPECT_EQ(core::load_u32le(w.out.data() + 4), 20u);
}

TEST(CrsWriter, MissingReferenceIdWritesNothing) {
    CrsWriter w;
    // With ids in use, a name that isn't in the map is an error. The lookup must come before the
    // first byte is written, or a failed call would leave half a value behind.
    w.ids.emplace();
    auto e = crs_writer_write_reference(w, "Game/Nope.rsc");
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().to_string(), "format error: no reference id for Game/Nope.rsc");
    EXPECT_TRUE(w.out.empty());
}

// Writes every value kind inside a block in both string forms and with both
// reference forms, and reads them back.
TEST(CrsWriter, RoundTripOfEveryValueKind) {
    const std::vector<std::string> texts = {"", "plain", "Stra\xC3\x9F" "e", "\xF0\x9F\x98\x80 emoji", "\xE2\x82\xAC"};
    // The four combinations matter because strings inside inline references are affected by the
    // string form, while ids are not.
    for (bool wide : {false, true}) {
        for (bool with_ids : {false, true}) {
            CrsWriter w;
            w.wide = wide;
            // Id 0 is an ordinary id and must read back as a name, not as an absent reference.
            if (with_ids) w.ids = std::map<std::string, std::uint32_t>{{"Game/A.rsc", 5}, {"Game/B.rsc", 0}};
            auto at = crs_writer_begin_block(w, 9);
            crs_writer_put_u8(w, 0xFE);
            crs_writer_put_u32(w, 0xCAFEBABE);
            crs_writer_put_i32(w, -42);
            crs_writer_put_f32(w, -1.5f);
            // Sets the highest and the lowest bit, so that a lost half or a swap of the two 32-bit
            // halves would show.
            crs_writer_put_u64(w, 0x8000000000000001ull);
            for (const auto& t : texts) crs_writer_write_string(w, t);
            ASSERT_TRUE(crs_writer_write_reference(w, "Game/A.rsc"));
            ASSERT_TRUE(crs_writer_write_reference(w, std::nullopt));
            ASSERT_TRUE(crs_writer_write_reference(w, "Game/B.rsc"));
            crs_writer_end_block(w, at);

            CrsReader r(w.out);
            if (with_ids) {
                auto map = std::make_shared<ReferenceMap>();
                // The writer maps names to ids and the reader ids to names, so the map is inverted
                // here. This works because the ids are distinct.
                for (const auto& [name, id] : *w.ids) map->names[id] = name;
                r.references = map;
            }
            // EXPECT is used inside the lambda because the ASSERT macros need a function that
            // returns void. Values must be read in the order they were written, since the format
            // carries no tags.
            auto ok = crs_read_block(r, [&](CrsReader& b, std::uint32_t version) -> FormatResult<void> {
                EXPECT_EQ(version, 9u);
                EXPECT_EQ(*crs_read_u8(b), 0xFE);
                EXPECT_EQ(*crs_read_u32(b), 0xCAFEBABEu);
                EXPECT_EQ(*crs_read_i32(b), -42);
                EXPECT_EQ(*crs_read_f32(b), -1.5f);
                EXPECT_EQ(*crs_read_u64(b), 0x8000000000000001ull);
                for (const auto& t : texts) {
                    HM_TRY(auto s, crs_read_string(b));
                    EXPECT_EQ(s, t);
                }
                EXPECT_EQ(*crs_read_reference(b), CrsReference("Game/A.rsc"));
                EXPECT_EQ(*crs_read_reference(b), std::nullopt);
                EXPECT_EQ(*crs_read_reference(b), CrsReference("Game/B.rsc"));
                return {};
            });
            ASSERT_TRUE(ok) << ok.error().to_string();
            EXPECT_EQ(r.position, w.out.size());
            // The reader learned the string form from the data alone, so its flag must agree with
            // the writer's setting.
            EXPECT_EQ(r.wide, wide);
        }
    }
}

}  // namespace
}  // namespace hm::formats
