/*
 * Checks the resource header and the two encodings of references. Type ids are compared with a
 * separate CRC computed by zlib, and header fields are read from bytes that start directly at the
 * magic, without an outer block. References are read inline when the reader has no map, and as ids
 * once a map is attached. The last tests go through whole files and the type guard that decides
 * whether a body runs.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "hm/core/text.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/testkit/crs_builder.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

// Splits each UTF-16 unit into low byte then high byte, so the expected value doesn't depend on
// the host's byte order. A character outside the basic plane contributes two units, or four bytes.
// For the empty name zlib returns 0 whether or not the vector has a buffer.
std::uint32_t zlib_utf16_crc(std::string_view name) {
    std::vector<std::uint8_t> bytes;
    for (auto u : core::utf8_to_utf16(name)) {
        bytes.push_back(static_cast<std::uint8_t>(u));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return static_cast<std::uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(CrsTypeId, EqualsZlibCrcOfUtf16Le) {
    EXPECT_EQ(crs_type_id("abc"), 0xAD957AB0u);
    for (const char* name : {"", "Profession", "CemeteryDescription", "StringTable", "TerrainGenerator",
                             "UIDescription", "GroupDescription", "NameDatabase", "Font", "Achievement",
                             "GraphicsMesh", "Stra\xC3\x9F" "e", "\xF0\x9F\x98\x80"}) {
        EXPECT_EQ(crs_type_id(name), zlib_utf16_crc(name)) << name;
    }
}

// The count is written as given and is not derived from the entries, which lets a test claim more
// entries than it supplies, or a negative number. The fixed words take 16 bytes, so the first
// entry starts at offset 16.
std::vector<std::uint8_t> header_bytes(std::int32_t count, const std::function<void(CrsBuilder&)>& entries) {
    CrsBuilder b;
    b.u32(kResourceMagic).u32(crs_type_id("Profession")).u32(9).i32(count);
    if (entries) entries(b);
    return b.take();
}

TEST(CrsHeader, ReadsFieldsAndStepsOverTheRecord) {
    // Each entry is a name followed by 8 bytes that don't appear in the result; zero and all ones
    // show that their value doesn't matter. The final word 1234 stands for the record, and the
    // position must end up after it.
    auto bytes = header_bytes(2, [](CrsBuilder& b) { b.str("a.rsc").u64(0).str("b.rsc").u64(~0ull).u32(1234); });
    CrsReader r(bytes);
    auto h = crs_read_header(r);
    ASSERT_TRUE(h) << h.error().to_string();
    EXPECT_EQ(h->dependencies, (std::vector<std::string>{"a.rsc", "b.rsc"}));
    EXPECT_EQ(h->type_id, crs_type_id("Profession"));
    EXPECT_EQ(h->second_word, 9u);
    EXPECT_EQ(r.position, bytes.size());
}

TEST(CrsHeader, Errors) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    // One flipped bit is enough to fail the magic check. In the table below, the huge count is
    // accepted as a positive number, and the error comes from the first entry's missing string
    // length at offset 16.
    auto no_magic = header_bytes(0, nullptr);
    no_magic[0] ^= 1;
    // "x.rsc" as an 8-bit string is 4 + 6 bytes: its 8 trailing bytes start at 16 + 10.
    const std::vector<Case> cases = {
        {"empty", {}, "truncated: wanted 4 bytes at 0x0"},
        {"magic", no_magic, "format error: missing resource magic"},
        {"negative", header_bytes(-2, nullptr), "format error: negative count -2"},
        {"no type", {0x1F, 0xA9, 0x12, 0x54, 0, 0}, "truncated: wanted 4 bytes at 0x4"},
        {"cut entry", header_bytes(1, [](CrsBuilder& b) { b.str("x.rsc").u32(0); }),
         "truncated: wanted 8 bytes at 0x1a"},
        {"huge count", header_bytes(0x7FFFFFFF, nullptr), "truncated: wanted 4 bytes at 0x10"},
    };
    for (const auto& c : cases) {
        CrsReader r(c.bytes);
        auto h = crs_read_header(r);
        ASSERT_FALSE(h) << c.name;
        EXPECT_EQ(h.error().to_string(), c.error) << c.name;
    }
    auto empty = header_bytes(0, nullptr);
    CrsReader r(empty);
    auto h = crs_read_header(r);
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->dependencies.empty());
}

TEST(CrsReference, InlineForm) {
    // A presence byte of 0 means no reference, and other values, such as 2 here, mean that a
    // string follows. Length 0x80000001 with a lone NUL is a present but empty name, which must
    // stay distinct from an absent one.
    auto bytes = CrsBuilder().u8(0).u8(1).u32(0x80000001u).u8(0).u8(2).str("Game/X.rsc").u8(5).take();
    CrsReader r(bytes);
    EXPECT_EQ(*crs_read_reference(r), std::nullopt);
    EXPECT_EQ(r.position, 1u);
    EXPECT_EQ(*crs_read_reference(r), std::optional<std::string>(""));
    EXPECT_EQ(*crs_read_reference(r), std::optional<std::string>("Game/X.rsc"));
    auto e = crs_read_reference(r);  // present byte, then no string
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), FormatError::truncated(bytes.size(), 4));
    // The failed read above kept its presence byte consumed, so this one starts at the end of the
    // data and misses a single byte rather than a length word.
    EXPECT_EQ(crs_read_reference(r).error(), FormatError::truncated(bytes.size(), 1));
}

TEST(CrsReference, IdFormThroughTheMap) {
    auto map = std::make_shared<ReferenceMap>();
    // The entry for 0xFFFFFFFF is bait: that id means "absent" and must give nullopt even when the
    // map has a name for it.
    map->names = {{0, "zero"}, {7, "seven"}, {0xFFFFFFFFu, "never"}};
    auto bytes = CrsBuilder().u32(7).u32(0xFFFFFFFFu).u32(3).u16(0).take();
    CrsReader r(bytes);
    r.references = map;
    EXPECT_EQ(*crs_read_reference(r), std::optional<std::string>("seven"));
    EXPECT_EQ(*crs_read_reference(r), std::nullopt);
    // The error names the offset where the id began, 8, although the word has been consumed. The
    // next read therefore starts at 12, where 2 of the 4 bytes it needs are left.
    EXPECT_EQ(crs_read_reference(r).error().to_string(), "format error: unknown reference id 3 at 0x8");
    EXPECT_EQ(crs_read_reference(r).error(), FormatError::truncated(12, 4));
}

TEST(CrsLoadDependencies, IgnoresTheRecordButNotTrailingBytes) {
    testkit::ResourceOptions opts;
    opts.dependencies = {"Game/A.rsc"};
    auto bytes = testkit::make_resource("Profession", 0, [](CrsBuilder& b) { b.u32(0xDEADBEEF); }, opts);
    // Damage the root block's marker: the record is never read.
    auto root = bytes.size() - 4 - 20;
    // The offset is counted from the end because the dependency entry moves the root block. Behind
    // the marker's first byte lie the outer terminator, 4 bytes, and the root block, 12 bytes of
    // frame, 4 of record and 4 of terminator.
    bytes[root] = 0;
    auto h = crs_load_dependencies(bytes);
    ASSERT_TRUE(h) << h.error().to_string();
    EXPECT_EQ(h->dependencies, opts.dependencies);
    EXPECT_EQ(h->type_id, crs_type_id("Profession"));
    bytes.push_back(0);
    EXPECT_EQ(crs_load_dependencies(bytes).error().to_string(), "format error: 1 trailing bytes after resource");
}

TEST(CrsExpectType, NamedTextPrintsEightHexDigits) {
    ResourceHeader h;
    h.type_id = 0x00AB;
    // The body can't fail, so an error must come from the guard, and the value 5 shows that the
    // body ran. It uses neither argument, which is why a default reader without data will do.
    auto body = [](CrsReader&, const ResourceHeader&) -> FormatResult<int> { return 5; };
    CrsReader r;
    EXPECT_EQ(crs_expect_type("GraphicsMesh", body, r, h).error().to_string(),
              "format error: expected GraphicsMesh, found type id 0x000000ab");
    h.type_id = crs_type_id("GraphicsMesh");
    EXPECT_EQ(*crs_expect_type("GraphicsMesh", body, r, h), 5);
}

}  // namespace
}  // namespace hm::formats
