// The terrain map block: what the writer emits reads back through the scene
// content reader with the state's reference table.
#include <gtest/gtest.h>

#include "hm/formats/save_tree/writer.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/save_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

// The reader takes this table as it stands and the writer an inverted copy, so a name must appear
// under one id only for a reference to survive the round trip.
const std::map<std::uint32_t, std::string> kNames = {{1, "Terrain/Terrain.rsc:resource"},
                                                      {2, "Material/Water.rsc:resource"},
                                                      {3, "Material/Foam.rsc:resource"},
                                                      {4, "Material/Road.rsc:resource"},
                                                      {5, "Template/Tree.rsc:resource"}};

// The writer's name-to-id table is an optional, which has to be engaged by the plain emplace()
// before entries can go in through the arrow.
CrsWriter writer_with_ids() {
    CrsWriter w;
    w.ids.emplace();
    for (const auto& [id, name] : kNames) w.ids->emplace(name, id);
    return w;
}

// Parses one block and also demands that the reader stops exactly at the end of the bytes, so a
// field the reader forgets shows up as an error and not as a silently shorter read.
FormatResult<MapComponent> read_back(const std::vector<std::uint8_t>& bytes) {
    CrsReader r(bytes);
    auto refs = std::make_shared<ReferenceMap>();
    refs->names = kNames;
    r.references = refs;
    HM_TRY(MapComponent m, read_scene_content_block(r));
    if (r.position != bytes.size()) return core::format_error("block not read to its end");
    return m;
}

// A failed write is reported with EXPECT because ASSERT cannot be used in a function that returns
// a value; the bytes written so far are still returned.
std::vector<std::uint8_t> written(const MapComponent& m) {
    CrsWriter w = writer_with_ids();
    auto ok = write_map_component(w, m);
    EXPECT_TRUE(ok) << ok.error().to_string();
    return w.out;
}

TEST(SaveMap, WrittenMapsReadBackEqual) {
    // 3 is the lowest version the writer accepts, and the layout gains fields at 4 and again at 6.
    for (std::uint32_t version : {3u, 4u, 5u, 6u, 9u}) {
        const MapComponent m = testkit::make_save_map(5, version);
        auto back = read_back(written(m));
        ASSERT_TRUE(back) << version << ": " << back.error().to_string();
        EXPECT_EQ(*back, m) << version;
    }
}

TEST(SaveMap, LayoutByVersionAndSize) {
    // Heights are emptied and the optional lists cut to one element, so the difference between two
    // sizes shows only the field under test.
    auto size_of = [](std::int32_t size, std::uint32_t version) {
        MapComponent m = testkit::make_save_map(size, version);
        m.heights.clear();
        m.values = version >= 4 ? std::vector<std::uint32_t>{7} : std::vector<std::uint32_t>{};
        m.names = version >= 6 ? std::vector<CrsReference>{CrsReference("Template/Tree.rsc:resource")}
                               : std::vector<CrsReference>{};
        return written(m).size();
    };
    // Cells take four bytes each in a square grid: 64 * 64 * 4 = 16384 bytes, against none for
    // size 0.
    EXPECT_EQ(size_of(64, 6) - size_of(0, 6), 64u * 64 * 4);
    EXPECT_EQ(size_of(4, 4) - size_of(4, 3), 4u + 4);  // the words
    EXPECT_EQ(size_of(4, 6) - size_of(4, 4), 4u + 4);  // the resource names
    // A resource reference is its id; none is all ones.
    MapComponent m = testkit::make_save_map(0, 3);
    m.terrain.reset();
    const auto bytes = written(m);
    // Block header, six leading words, the heights count and two bytes per height; a map of size 0
    // has no cells to add.
    const std::size_t terrain_at = 12 + 24 + 4 + 2 * m.heights.size();
    EXPECT_EQ(core::load_u32le(bytes.data() + terrain_at), 0xFFFFFFFFu);
    m.terrain = "Material/Road.rsc:resource";
    EXPECT_EQ(core::load_u32le(written(m).data() + terrain_at), 4u);
}

TEST(SaveMap, OldTwoListFormReadsButIsNotWritten) {
    // Version 2: a skipped byte and byte runs for the water mesh; 35 bytes
    // make two vertices, 5 bytes two indices.
    CrsBuilder b;
    b.block(2, [](CrsBuilder& c) {
        c.i32(0).u32(1).u32(2).u32(3).u32(4).u32(5);
        c.i32(0);         // heights
        c.u32(0xFFFFFFFFu);  // terrain: none
        // The values equal their positions, so the second vertex starting with 16 shows a stride
        // of 16 bytes; the 3 bytes left of 35 are dropped.
        c.u8(9).i32(35);
        for (int i = 0; i < 35; ++i) c.u8(static_cast<std::uint8_t>(i));
        // Two shorts use 4 of the 5 bytes, and the odd last one is ignored.
        c.u8(9).i32(5).u16(7).u16(8).u8(1);
        c.u32(0xFFFFFFFFu).u32(0xFFFFFFFFu);
        c.i32(0).i32(0).i32(0);  // water lists, pair lists
        c.i32(1);                // one decal of version 2
        c.u32(4).u32(1).u32(2).u32(3).u32(4).u32(5).u8(5).u32(6).u8(5);
        c.u32(7).u32(8).u32(9).u32(10).u32(11).u8(0).u8(1).i32(0).i32(0);
    });
    auto m = read_back(b.take());
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->version, 2u);
    ASSERT_EQ(m->water_vertices.size(), 2u);
    EXPECT_EQ(m->water_vertices[1][0], 16);
    EXPECT_EQ(m->water_indices, (std::vector<std::uint16_t>{7, 8}));
    ASSERT_EQ(m->decals.size(), 1u);
    EXPECT_EQ(m->decals[0].material, CrsReference("Material/Road.rsc:resource"));
    EXPECT_TRUE(m->decals[0].flag_1);
    EXPECT_TRUE(m->decals[0].flag_3);
    CrsWriter w = writer_with_ids();
    auto refused = write_map_component(w, *m);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "format error: writing a MapComponent below version 3 is not supported");
    // The version is checked before the block is opened, so a refusal leaves the output untouched.
    EXPECT_TRUE(w.out.empty());
}

TEST(SaveMap, DecalFlagBytesAreWrittenAsReadWhileUnchanged) {
    struct Case {
        std::uint8_t read;
        bool set;
        std::uint8_t written;
    };
    // A byte that still agrees with the flag is kept, so 5 stays 5. Once they disagree the flag
    // wins and is written as plain 0 or 1.
    for (const Case& c : {Case{5, true, 5}, Case{5, false, 0}, Case{0, true, 1}, Case{0, false, 0}, Case{1, true, 1}}) {
        MapComponent m = testkit::make_save_map(2, 3);
        m.decals[0].flag_1 = c.read != 0, m.decals[0].flag_1_byte = c.read;
        auto first = read_back(written(m));
        ASSERT_TRUE(first) << first.error().to_string();
        EXPECT_EQ(first->decals[0].flag_1_byte, c.read);
        // Only the flag changes here; the remembered byte keeps its old value, which is the
        // conflict the writer has to settle.
        first->decals[0].flag_1 = c.set;
        auto second = read_back(written(*first));
        ASSERT_TRUE(second) << second.error().to_string();
        EXPECT_EQ(second->decals[0].flag_1_byte, c.written) << int(c.read) << " " << c.set;
        EXPECT_EQ(second->decals[0].flag_1, c.set);
    }
}

TEST(SaveMap, CellRunIsSizedIn64BitsBeforeAnythingIsCopied) {
    CrsBuilder b;
    b.block(6, [](CrsBuilder& c) {
        // In 32 bits, 4 * 0x7FFFFFFF * 0x7FFFFFFF wraps to 4, exactly the four bytes that follow,
        // and the block would pass. In 64 bits the product fits and the run is found truncated at
        // offset 44, after the header and 32 bytes of fields.
        c.i32(0x7FFFFFFF).u32(0).u32(0).u32(0).u32(0).u32(0).i32(0).u32(0xFFFFFFFFu);
        c.u32(0);
    });
    auto m = read_back(b.take());
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), FormatError::truncated(12 + 32, 4ull * 0x7FFFFFFFull * 0x7FFFFFFFull));
}

}  // namespace
}  // namespace hm::formats
