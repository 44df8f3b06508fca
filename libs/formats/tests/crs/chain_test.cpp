/*
 * Builds whole resource files in memory, parses each in one call and compares the record or the
 * exact error text. A file is an outer block that holds a 16-byte header, any dependency entries
 * and a root block with the record. The error cases start from one good file or a small variant of
 * it, and patched words are placed by offsets computed from that layout, so a change to the
 * framing moves them. Separate tests fix the order of the type check and the parsing of string
 * tables.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hm/formats/crs/chain.hpp"
#include "hm/testkit/crs_builder.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;

// A record with one reference, as the simplest resource types have.
struct OneRef {
    std::optional<std::string> name;
};

// The lambda is the body parser for the root block. It ignores the version passed to it, so a test
// may vary the root version and still reach the same single read.
FormatResult<OneRef> parse_one_ref(Bytes bytes, std::string_view type = "CemeteryDescription") {
    return crs_parse_resource(bytes, type, [](CrsReader& r, std::uint32_t) -> FormatResult<OneRef> {
        HM_TRY(auto ref, crs_read_reference(r));
        return OneRef{std::move(ref)};
    });
}

std::vector<std::uint8_t> cemetery(std::uint32_t root_version = 0, testkit::ResourceOptions opts = {}) {
    return make_resource("CemeteryDescription", root_version, [](CrsBuilder& b) { b.ref("Game/Grave.rsc"); }, opts);
}

// ASSERT_LE returns from this helper alone, so after a bad offset the calling test carries on with
// unpatched bytes. The copy uses host byte order, which matches the file's words on a
// little-endian host.
void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    ASSERT_LE(at + 4, b.size());
    std::memcpy(b.data() + at, &v, 4);
}

TEST(CrsChain, ParsesAnyOuterAndRootVersion) {
    testkit::ResourceOptions opts;
    opts.outer_version = 0xFFFFFFFF;
    opts.dependencies = {"Game/Grave.rsc"};
    auto rec = parse_one_ref(cemetery(12345, opts));
    ASSERT_TRUE(rec) << rec.error().to_string();
    EXPECT_EQ(rec->name, std::optional<std::string>("Game/Grave.rsc"));
}

TEST(CrsChain, ErrorsInTheirOrder) {
    const auto good = cemetery();
    // A block's size word counts the version and the body, but not the marker, the size word
    // itself or the terminator, which makes it 12 less than the file length. The outer terminator
    // therefore starts at 8 + S.
    const std::size_t S = good.size() - 12;
    const std::size_t root = 12 + 16;  // header without dependencies is 16 bytes

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    std::vector<Case> cases;
    cases.push_back({"short file", {0xAA, 0xAA, 0xAA}, "truncated: wanted 4 bytes at 0x0"});
    {
        auto b = good;
        b.push_back(0);
        cases.push_back({"trailing", b, "format error: 1 trailing bytes after resource"});
    }
    {
        // Four zero bytes between the root block and the outer terminator.
        auto b = good;
        b.insert(b.end() - 4, {0, 0, 0, 0});
        // Growing the size by the same 4 bytes keeps the terminator where the frame expects it, so
        // the unread bytes are what fails.
        put_u32(b, 4, static_cast<std::uint32_t>(S + 4));
        cases.push_back({"unread in outer", b, "format error: block at 0x0 has 4 unread bytes"});
    }
    {
        auto b = std::vector<std::uint8_t>(16, 0);
        put_u32(b, 0, kBlockMarker);
        // Size 4 covers the version word and no body. The frame is valid, and the read of the
        // magic at 12 stops at the block's limit although the terminator's bytes lie there.
        put_u32(b, 4, 4);
        put_u32(b, 12, kBlockTerminator);
        cases.push_back({"outer size 4", b, "truncated: wanted 4 bytes at 0xc"});
    }
    {
        auto b = good;
        // A size too small for the 4-byte version gets the same message as one that is too large.
        put_u32(b, 4, 0);
        cases.push_back({"outer size 0", b, "format error: block at 0x0 (size 0) overruns parent"});
    }
    {
        auto b = good;
        put_u32(b, 4, static_cast<std::uint32_t>(S + 1));
        cases.push_back({"outer overrun", b, "format error: block at 0x0 (size " + std::to_string(S + 1) + ") overruns parent"});
    }
    {
        auto b = good;
        put_u32(b, 8 + S, 0);
        cases.push_back({"outer terminator", b, "format error: block at 0x0 lacks terminator"});
    }
    {
        auto b = good;
        put_u32(b, 12, 0);
        cases.push_back({"magic", b, "format error: missing resource magic"});
    }
    {
        auto b = good;
        put_u32(b, root + 4, static_cast<std::uint32_t>(b.size()));
        cases.push_back({"root overrun", b,
                         fmt::format("format error: block at {:#x} (size {}) overruns parent", root, b.size())});
    }
    {
        auto b = make_resource("CemeteryDescription", 0, [](CrsBuilder& c) { c.ref("x").u8(1); });
        cases.push_back({"root unread", b, fmt::format("format error: block at {:#x} has 1 unread bytes", root)});
    }
    {
        // The root body starts at root + 12. A presence byte and a 4-byte length put the text at
        // root + 17, where 5 bytes are asked for and one is left.
        auto b = make_resource("CemeteryDescription", 0, [](CrsBuilder& c) { c.u8(1).u32(0x80000005u).u8('a'); });
        cases.push_back({"body truncated", b, fmt::format("truncated: wanted 5 bytes at {:#x}", root + 17)});
    }
    for (const auto& c : cases) {
        auto rec = parse_one_ref(c.bytes);
        ASSERT_FALSE(rec) << c.name;
        EXPECT_EQ(rec.error().to_string(), c.error) << c.name;
    }
}

TEST(CrsChain, TypeCheckComesBeforeTheRootBlock) {
    auto b = make_resource("Profession", 0, [](CrsBuilder& c) { c.u32(1); });
    // The marker lies at 28, after 12 bytes of outer frame and 16 of header. If the root block
    // were opened first, this damage would be reported in place of the wrong type.
    b[12 + 16] = 0;  // damage the root block's marker
    auto rec = parse_one_ref(b, "HuntDescription");
    ASSERT_FALSE(rec);
    EXPECT_EQ(rec.error().to_string(),
              fmt::format("format error: expected HuntDescription, found {:#010x}", crs_type_id("Profession")));
}

TEST(CrsChain, NamedListReadsStringTables) {
    auto bytes = testkit::make_string_table({{"ok", "OK"}, {"cancel", "Abbrechen"}});
    auto t = crs_parse_named_list(bytes, "StringTable");
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(t->entries, (std::vector<std::pair<std::string, std::string>>{{"ok", "OK"}, {"cancel", "Abbrechen"}}));
    // The message here says "found type id", while the record parser in the test above says
    // "found".
    auto wrong = crs_parse_named_list(bytes, "Font");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().to_string(),
              fmt::format("format error: expected Font, found type id {:#010x}", crs_type_id("StringTable")));
}

}  // namespace
}  // namespace hm::formats
