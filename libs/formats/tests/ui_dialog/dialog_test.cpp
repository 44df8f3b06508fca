/*
 * Checks the dialog reader against records written by the testkit and against bytes laid out by
 * hand. sample_dialog fills the fields for the round trips, while smallest_dialog gives a file
 * whose offsets are all fixed, which the failure cases then patch in place. The same type name is
 * passed to the reader that the file was written with, because the reader compares it with the
 * type id in the header. The last test goes below the whole-file functions, where the header has
 * to be read before the root.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_dialog/dialog.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "../loader_expect.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;

// Lists hold both present and absent references, and one host has an empty last string, so
// dropping an absent or empty entry changes the record.
Dialog sample_dialog() {
    Dialog d;
    d.value_1 = 0xDEADBEEF;
    d.root = "Dialog\\Options.rsc:root";
    d.backdrop_sheet = "Dialog\\SpriteSheet.rsc:resource";
    d.backdrop_sprite = "backdrop";
    d.value_2 = 2;
    d.references = {{"Dialog\\Other.rsc:button", "buttonOk"}, {std::nullopt, "buttonCancel"}};
    d.reference_list_1 = {"Dialog\\A.rsc:a", std::nullopt};
    d.hosts = {{0x12345678, "Dialog\\Mod.rsc:modLine", std::nullopt, "listMods"}, {7, std::nullopt, "Game/P.rsc", ""}};
    d.names = {std::nullopt, "Dialog\\Names.rsc:x"};
    d.value_3 = 3;
    return d;
}

// Patches four bytes in the host's byte order, which must be little-endian to match the file.
// memcpy allows any alignment; the caller must keep at + 4 within the buffer.
void dialog_put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

TEST(Dialog, ReadsBackWithDependenciesInOrder) {
    testkit::ResourceOptions opts;
    opts.dependencies = {"Dialog/SpriteSheet.rsc", "Font/FontSmall.rsc"};
    // An extreme outer version must not affect the result.
    opts.outer_version = 0xFFFFFFFF;
    Dialog d = sample_dialog();
    // The arrow, U+2192, does not fit in one byte, so the 8-bit form can carry it only as a
    // sequence of several bytes.
    d.backdrop_sprite = "hintergr\u00fcnd \u2192";
    // Both string forms, 8-bit and 16-bit, read alike.
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        opts.wide = wide;
        const auto bytes = testkit::make_dialog(d, opts);
        // This call returns the dependencies beside the record; parse_dialog returns the record
        // alone, and both must agree.
        auto loaded = read_dialog_file(bytes, "Dialog");
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        EXPECT_EQ(loaded->record, d);
        EXPECT_EQ(loaded->dependencies, opts.dependencies);
        auto parsed = parse_dialog(bytes, "Dialog");
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, d);
    }
}

// The smallest dialog, laid out by hand: no dependencies, every reference
// absent, an empty sprite name of length 0 and four empty lists.
std::vector<std::uint8_t> smallest_dialog(std::uint32_t root_version) {
    return make_resource("Dialog", root_version, [](CrsBuilder& b) {
        b.u32(0).u8(0).u8(0).i32(0).u32(0).i32(0).i32(0).i32(0).i32(0).u32(0);
    });
}

// The body is 34 bytes, so the root block is 12 + 34 + 4 = 50, and with 28 bytes before it and 4
// after it the file is 82. The stored lengths leave out the 12-byte header: 82 - 12 = 70 and 34 +
// 4 = 38.
TEST(Dialog, SmallestDialogIs82Bytes) {
    EXPECT_EQ(crs_type_id("Dialog"), 0x4FCC106Bu);
    // The root block's version is not examined, so the largest value reads like 0.
    for (std::uint32_t version : {0u, 1u, 0xFFFFFFFFu}) {
        const auto bytes = smallest_dialog(version);
        ASSERT_EQ(bytes.size(), 82u);
        EXPECT_EQ(core::load_u32le(bytes.data() + 4), 70u);
        EXPECT_EQ(core::load_u32le(bytes.data() + 28 + 4), 38u);
        auto d = parse_dialog(bytes, "Dialog");
        ASSERT_TRUE(d) << d.error().to_string();
        EXPECT_EQ(*d, Dialog{});
    }
}

TEST(Dialog, AbsentEntriesStayAndAnyPresenceByteNamesAKey) {
    auto bytes = make_resource("Dialog", 0, [](CrsBuilder& b) {
        b.u32(0).u8(2).str("Dialog\\Root.rsc:root").u8(0).i32(0).u32(0);
        // The reference is absent but its text is stored, and the entry is kept with both facts.
        b.i32(1).u8(0).str("textTitle");
        b.i32(0).i32(0);
        // Only the middle one of three names is present, marked by 0xFF. The absent ones hold
        // their places, so the positions in the list stay as stored.
        b.i32(3).u8(0).u8(0xFF).str("Dialog\\N.rsc:n").u8(0);
        b.u32(0);
    });
    auto d = parse_dialog(bytes, "Dialog");
    ASSERT_TRUE(d) << d.error().to_string();
    EXPECT_EQ(d->root, CrsReference("Dialog\\Root.rsc:root"));
    EXPECT_EQ(d->references, (std::vector<ReferenceEntry>{{std::nullopt, "textTitle"}}));
    EXPECT_EQ(d->names, (std::vector<CrsReference>{std::nullopt, "Dialog\\N.rsc:n", std::nullopt}));
}

TEST(Dialog, Failures) {
    const auto good = smallest_dialog(0);
    // Start of the root body: outer block header 12, header fields 16, root block header 12, which
    // is 40 in all.
    const std::size_t body = 12 + 16 + 12;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        FormatError error;
    };
    std::vector<Case> cases;
    // The body is empty, yet the error names the type, so the type is checked before any field is
    // read.
    cases.push_back({"other type", testkit::make_resource("Toolbar", 0, {}),
                     FormatError::format(fmt::format("expected Dialog, found type id {:#010x}", crs_type_id("Toolbar")))});
    {
        auto b = good;
        dialog_put_u32(b, 12, 0x5412A91E);
        cases.push_back({"magic", b, FormatError::format("missing resource magic")});
    }
    {
        auto b = good;
        b.push_back(0);
        cases.push_back({"trailing", b, FormatError::format("1 trailing bytes after resource")});
    }
    {
        // A dependency name with 7 bytes after it before the outer terminator.
        CrsBuilder c;
        // The name takes 4 + 3 + 1 = 8 bytes, which puts the next read at 28 + 8 = 36. It wants 8
        // bytes and finds 7.
        const auto outer = c.begin_block(0);
        c.u32(kResourceMagic).u32(crs_type_id("Dialog")).u32(0).i32(1).str("dep");
        c.bytes(std::vector<std::uint8_t>(7, 0));
        c.end_block(outer);
        cases.push_back({"dependency tail", c.take(), FormatError::truncated(12 + 16 + 8, 8)});
    }
    // Each of the five counts negative in turn.
    const std::pair<const char*, std::size_t> counts[] = {{"dependencies", 24},
                                                          {"references", body + 4 + 1 + 1 + 4 + 4},
                                                          {"reference list", body + 4 + 1 + 1 + 4 + 4 + 4},
                                                          {"hosts", body + 4 + 1 + 1 + 4 + 4 + 8},
                                                          {"names", body + 4 + 1 + 1 + 4 + 4 + 12}};
    // Every list in the smallest dialog is empty, so the last four counts stand side by side at
    // 54, 58, 62 and 66. Each pass patches a fresh copy, so only one count is negative at a time.
    for (const auto& [name, at] : counts) {
        auto b = good;
        dialog_put_u32(b, at, static_cast<std::uint32_t>(-3));
        cases.push_back({name, b, FormatError::format("negative count -3")});
    }
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto got = parse_dialog(k.bytes, "Dialog");
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), k.error) << got.error().to_string();
    }
}

TEST(Dialog, LoaderAndTypedRootReader) {
    const auto bytes = testkit::make_dialog(sample_dialog());
    expect_loader_reads(bytes, [](CrsReader& r) { return load_dialog_resource("Dialog", r); }, sample_dialog());
    // The same dialog bytes are read as two types. The reader is made anew in each pass because
    // reading the header moves it; the root reader then continues from there and takes the type id
    // from the header.
    for (const std::string_view type : {"Dialog", "Font"}) {
        CrsReader r = testkit::resource_reader(bytes);
        auto header = crs_read_header_fields(r);
        ASSERT_TRUE(header);
        auto root = read_dialog_root(type, r, *header);
        if (type == "Dialog") {
            EXPECT_EQ(root, sample_dialog());
        } else {
            EXPECT_EQ(root.error().message, fmt::format("expected Font, found type id {:#010x}", crs_type_id("Dialog")));
        }
    }
}

}  // namespace
}  // namespace hm::formats
