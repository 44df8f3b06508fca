/*
 * Checks the scene content block and the menu scene around it, mostly by writing a record and
 * comparing what is read back. The version stored with each block decides which fields exist, so
 * the sample builders fill only what that version stores and leave the rest at their defaults.
 * read_block handles a content block on its own, with offsets counted from its first byte, while
 * parse_menu_scene reads a whole file in which the content is followed by an optional override
 * block, the pose block and the mesh and light fields. Hand-written blocks supply the cuts,
 * negative counts and old layouts.
 */
#include <gtest/gtest.h>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_scene/menu_scene.hpp"
#include "hm/formats/ui_scene/scene_content.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;

// The seed changes the material, the first value and the vertex bytes, so decals that are swapped
// or mixed up compare unequal.
SceneDecal sample_decal(std::uint32_t version, std::uint32_t seed) {
    SceneDecal d;
    d.material = "Decal/Road.rsc:material" + std::to_string(seed);
    d.value_1 = seed + 1;
    d.value_2 = 2;
    d.value_3 = 3;
    d.value_4 = 4;
    d.value_5 = 0xFFFFFFFF;
    d.byte_1 = 0xC7;
    d.value_6 = 6;
    // A flag is kept both as a truth value and as the byte read, so both must be set for the
    // comparison to hold.
    d.flag_1 = true, d.flag_1_byte = 1;
    d.value_7 = 7;
    d.value_8 = 8;
    d.value_9 = 9;
    d.value_10 = 10;
    d.value_11 = 11;
    d.flag_2 = true, d.flag_2_byte = 1;
    // The third flag exists from version 2, and vertices and indices from version 1. Filling them
    // for an older version would make the record differ from what comes back.
    if (version >= 2) d.flag_3 = true, d.flag_3_byte = 1;
    if (version >= 1) {
        DecalVertex v{};
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(i + seed);
        d.vertices = {v, v};
        d.indices = {0, 1, 0xFFFF};
    }
    return d;
}

// A content record holding what version V stores, every list non-empty.
SceneContent sample_content(std::uint32_t version) {
    SceneContent c;
    c.version = version;
    c.size = 2;
    c.param_1 = 1;
    c.param_2 = 2;
    c.param_3 = 3;
    c.param_4 = 4;
    c.param_5 = 0x80000000u;
    // Nine heights are (2 + 1)² for size 2, but the file stores their count, so the reader does
    // not rely on that.
    c.heights = {0, 256, 0xFFFF, 7, 8, 9, 10, 11, 12};
    c.terrain = "Terrain\\Terrain.rsc:resource";
    // The cells are stored without a count and must be 4 × size² bytes, here 4 × 2² = 16.
    for (int i = 0; i < 16; ++i) c.cells.push_back(static_cast<std::uint8_t>(0xF0 + i));
    WaterVertex wv{};
    for (std::size_t i = 0; i < wv.size(); ++i) wv[i] = static_cast<std::uint8_t>(3 * i);
    c.water_vertices = {wv, wv, wv};
    c.water_indices = {0, 1, 2};
    c.water_material_1 = "Water/Water.rsc:a";
    c.water_material_2 = std::nullopt;
    c.water_list_1 = {{1, 2, 3, 4}};
    c.water_list_2 = {{5, 6, 7, 8}, {9, 10, 11, 12}};
    // The second inner list is empty on purpose: it must come back as an empty list and not
    // vanish.
    c.pair_lists = {{{1, 2}, {3, 4}}, {}};
    c.decals = {sample_decal(version, 1), sample_decal(version, 2)};
    // Values are stored from version 4 and names from version 6, the same limits that empty_tail
    // uses.
    if (version >= 4) c.values = {40, 41};
    if (version >= 6) c.names = {"Game/A.rsc", std::nullopt};
    return c;
}

std::vector<std::uint8_t> content_block(const SceneContent& c) {
    CrsBuilder b;
    testkit::write_scene_content_block(b, c);
    return b.take();
}

// A successful read must end exactly at the end of the block; a field missed in the reader would
// otherwise show only in the fields after it.
FormatResult<SceneContent> read_block(const std::vector<std::uint8_t>& bytes) {
    CrsReader r(bytes);
    auto c = read_scene_content_block(r);
    if (c) {
        EXPECT_EQ(r.position, bytes.size());
    }
    return c;
}

// A content block written by hand: fn writes the body after the fixed head
// (size, params, heights, terrain, cells) of a size-0 scene.
std::vector<std::uint8_t> content_with(std::uint32_t version, const std::function<void(CrsBuilder&)>& fn,
                                       std::int32_t size = 0) {
    CrsBuilder b;
    b.block(version, [&](CrsBuilder& x) {
        // After the 12-byte block header this head takes 4 + 20 + 4 + 1 = 29 bytes, so fn writes
        // from offset 41. The cells would start there; for size 0 the water mesh does. With
        // another size, fn has to write the cells first.
        x.i32(size).u32(0).u32(0).u32(0).u32(0).u32(0).i32(0).no_ref();
        fn(x);
    });
    return b.take();
}

// Everything after the water mesh of a content block of version V, empty.
void empty_tail(CrsBuilder& b, std::uint32_t version) {
    // Two absent materials and the empty counts of both water lists, the pair lists and the
    // decals: 18 bytes. Later versions add one empty count each at 4 and 6.
    b.no_ref().no_ref().i32(0).i32(0).i32(0).i32(0);
    if (version >= 4) b.i32(0);
    if (version >= 6) b.i32(0);
}

TEST(SceneContent, EveryVersionReadsBackWhatWasWritten) {
    // Version 7 is included to show that a version above the last known change reads like 6.
    for (std::uint32_t v = 0; v <= 7; ++v) {
        SCOPED_TRACE(v);
        const auto c = sample_content(v);
        auto got = read_block(content_block(c));
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, c);
        // The second decal list is filled only from a menu scene's override block, so a content
        // block on its own leaves it empty.
        EXPECT_TRUE(got->decals_2.empty());
    }
}

TEST(SceneContent, CellRunFollowsSizeAndIsTestedWholeIn64Bits) {
    struct Case {
        std::int32_t size;
        std::uint64_t cell_bytes;  // what the run must hold
    };
    // A size of -5 must give no cells. Squaring it first would ask for 4 × 25 = 100 bytes that the
    // block does not hold.
    for (const Case& k : {Case{0, 0}, Case{-5, 0}, Case{1, 4}, Case{3, 36}}) {
        SCOPED_TRACE(k.size);
        const auto bytes = content_with(3, [&](CrsBuilder& b) {
            b.bytes(std::vector<std::uint8_t>(k.cell_bytes, 0x5A));
            b.i32(0).i32(0);
            empty_tail(b, 3);
        }, k.size);
        auto got = read_block(bytes);
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(got->cells.size(), k.cell_bytes);
    }
    // 4 × 65536² is 0 in 32-bit arithmetic and 4 × (2^31 − 1)² is near 2^64:
    // both must be wanted whole, before anything is copied.
    const std::uint64_t cells_at = 12 + 4 + 20 + 4 + 1;
    for (std::int32_t size : {65536, 0x7FFFFFFF}) {
        SCOPED_TRACE(size);
        const auto bytes = content_with(3, [&](CrsBuilder& b) { b.i32(0).i32(0); empty_tail(b, 3); }, size);
        // The side is widened before multiplying. For 65536 the wanted run is 17179869184 bytes,
        // and for the largest size it still fits in 64 bits. The block holds almost nothing, so
        // the error shows that the full length was compared with what is left.
        const std::uint64_t side = static_cast<std::uint64_t>(size);
        EXPECT_EQ(read_block(bytes).error(), FormatError::truncated(cells_at, 4 * side * side));
    }
}

TEST(SceneContent, OldWaterRunsKeepWholeRecordsAndSkipTheRest) {
    // Version 2: 35 bytes of vertex data give two vertices, 5 bytes of index
    // data give two indices.
    std::vector<std::uint8_t> vertex_run(35);
    // Each byte equals its own position, so the second vertex must run from 16 to 31.
    for (std::size_t i = 0; i < vertex_run.size(); ++i) vertex_run[i] = static_cast<std::uint8_t>(i);
    const auto bytes = content_with(2, [&](CrsBuilder& b) {
        // Before version 3 a run is a leading byte, a length in bytes and then the data. 35 bytes
        // are two vertices of 16 with 3 left over.
        b.u8(9).i32(35).bytes(vertex_run);
        // Five bytes are two 16-bit indices and a spare 0xEE. It has to be skipped as well, or the
        // material after it would be read one byte too early.
        b.u8(9).i32(5).u8(0x34).u8(0x12).u8(0x78).u8(0x56).u8(0xEE);
        empty_tail(b, 2);
    });
    auto got = read_block(bytes);
    ASSERT_TRUE(got) << got.error().to_string();
    ASSERT_EQ(got->water_vertices.size(), 2u);
    EXPECT_EQ(got->water_vertices[1][0], 16);
    EXPECT_EQ(got->water_vertices[1][15], 31);
    EXPECT_EQ(got->water_indices, (std::vector<std::uint16_t>{0x1234, 0x5678}));
}

TEST(SceneContent, TruncationAndNegativeCounts) {
    const std::uint64_t water_at = 12 + 4 + 20 + 4 + 1;  // size 0: no cells
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        FormatError error;
    };
    // Offsets start from water_at, which is 41. Vertices are wanted one at a time, so the second
    // fails at 41 + 4 + 16 = 61 with 15 of 16 bytes present. Indices and heights are wanted as one
    // run, so their errors give the whole length, 6 and 10 bytes, at the start of the run.
    std::vector<Case> cases;
    cases.push_back({"version 3 vertex cut short",
                     content_with(3, [](CrsBuilder& b) { b.i32(2).bytes(std::vector<std::uint8_t>(16 + 15, 0)); }),
                     FormatError::truncated(water_at + 4 + 16, 16)});
    cases.push_back({"index run tested whole",
                     content_with(3, [](CrsBuilder& b) { b.i32(0).i32(3).u16(1).u16(2); }),
                     FormatError::truncated(water_at + 8, 6)});
    cases.push_back({"negative vertex count",
                     content_with(3, [](CrsBuilder& b) { b.i32(-1); }),
                     FormatError::format("negative count -1")});
    cases.push_back({"negative old vertex byte count",
                     content_with(1, [](CrsBuilder& b) { b.u8(0).i32(-16); }),
                     FormatError::format("negative count -16")});
    cases.push_back({"negative inner pair count",
                     content_with(3, [](CrsBuilder& b) {
                         // Two pair lists are announced. The first is empty and passes; the second
                         // has the negative count, so the check must apply to the inner lists too.
                         b.i32(0).i32(0).no_ref().no_ref().i32(0).i32(0).i32(2).i32(0).i32(-3);
                     }),
                     FormatError::format("negative count -3")});
    cases.push_back({"negative decal count",
                     content_with(3, [](CrsBuilder& b) { b.i32(0).i32(0).no_ref().no_ref().i32(0).i32(0).i32(0).i32(-2); }),
                     FormatError::format("negative count -2")});
    // The block is labelled version 4 but ends like version 3, so the count of values is wanted at
    // 41 + 8 + 2 + 16 = 67, where the body ends.
    cases.push_back({"version 4 lacks values",
                     content_with(4, [](CrsBuilder& b) { b.i32(0).i32(0); empty_tail(b, 3); }),
                     FormatError::truncated(water_at + 8 + 2 + 16, 4)});
    cases.push_back({"heights run tested whole",
                     [] {
                         CrsBuilder b;
                         b.block(3, [](CrsBuilder& x) { x.i32(0).u32(0).u32(0).u32(0).u32(0).u32(0).i32(5).u16(1); });
                         return b.take();
                     }(),
                     FormatError::truncated(12 + 4 + 20 + 4, 10)});
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto got = read_block(k.bytes);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), k.error) << got.error().to_string();
    }
}

TEST(SceneContent, VersionsDecideTheOptionalTails) {
    // A decal of version 0 is its 47 packed bytes after the material, version 1
    // adds the vertex and index counts, 2 the third flag.
    for (const auto& [version, decal_bytes] : std::vector<std::pair<std::uint32_t, std::size_t>>{
             {0, 47}, {1, 55}, {2, 56}, {6, 56}}) {
        SCOPED_TRACE(version);
        // A version 0 decal has no vertices or indices, so when written as version 1 it gains just
        // two zero counts, 8 bytes, and as version 2 one more byte for the flag.
        const SceneDecal d = sample_decal(0, 0);
        CrsBuilder one;
        testkit::write_scene_decal(one, d, version);
        const auto bytes = one.take();
        // Before the packed bytes come the presence byte, the 4-byte length, and the name with its
        // NUL.
        EXPECT_EQ(bytes.size(), 1 + 4 + d.material->size() + 1 + decal_bytes);  // 8-bit name with its NUL
        CrsReader r(bytes);
        auto got = read_scene_decal(r, version);
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(r.position, bytes.size());
    }
    // An empty content block holds values from version 4 and names from 6.
    for (std::uint32_t version = 0; version <= 7; ++version) {
        SCOPED_TRACE(version);
        const auto bytes = content_with(version, [&](CrsBuilder& b) {
            // The empty water mesh differs in form: two record counts from version 3, but a
            // leading byte and a byte length for each run before that.
            if (version >= 3) {
                b.i32(0).i32(0);
            } else {
                b.u8(0).i32(0).u8(0).i32(0);
            }
            b.no_ref().no_ref().i32(0).i32(0).i32(0).i32(0);
            // One entry in each optional list is enough to show whether the reader looked for it.
            // If it did not, the unread bytes would make the block fail.
            if (version >= 4) b.i32(1).u32(99);
            if (version >= 6) b.i32(1).ref("Game/N.rsc");
        });
        auto got = read_block(bytes);
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(got->values.size(), version >= 4 ? 1u : 0u);
        EXPECT_EQ(got->names.size(), version >= 6 ? 1u : 0u);
        EXPECT_EQ(got->version, version);
    }
}

// The two versions are independent: the first is that of the menu scene's root and decides the
// override and the late fields, the second is that of the content block inside it.
MenuScene sample_scene(std::uint32_t version, std::uint32_t content_version) {
    MenuScene m;
    m.text_1 = "menu";
    m.content = sample_content(content_version);
    m.pose_a = {1, 2, 3, 4};
    m.pose_b = {5, 6, 7};
    m.camera_target = {10.5f, -2.0f, 3.25f};
    m.camera_orbit = {45.0f, 30.0f, 120.0f};
    m.placed_meshes = {{1, 2, 3, 1, 1, 1, 90, 0, -1}, {4, 5, 6, 2, 2, 2, 0, 2, 7}};
    m.mesh_names = {"Model/Tree.rsc:resource", std::nullopt};
    m.scene_asset = "Model/Sky.rsc:resource";
    m.lighting_head = {0x3F800000, 0, 0, 0x3F800000};
    m.light_colour_1 = 0x00FFEEDD;
    m.light_colour_2 = 0x00102030;
    m.light_colour_3 = 0x00405060;
    m.light_value_1 = 0.5f;
    m.light_value_2 = 0.25f;
    m.light_value_3 = 1.0f;
    m.sun_azimuth = 135.0f;
    m.sun_elevation = 40.0f;
    // Root version 0 has no override block, so it leaves the second decal list empty.
    if (version != 0) m.content.decals_2 = {sample_decal(4, 9)};
    if (version >= 2) {
        m.reference_2 = "Game/Ref.rsc";
        m.value_v2 = 77;
        m.entries = {{1, 2, 3, 4, 5}};
        m.entry_names = {std::nullopt, "Game/E.rsc"};
    }
    return m;
}

TEST(MenuScene, EveryRootVersionReadsBackWhatWasWritten) {
    // Version 9 stands for those above 2, which must read with the same fields as 2.
    for (std::uint32_t v : {0u, 1u, 2u, 9u}) {
        SCOPED_TRACE(v);
        const auto m = sample_scene(v, 6);
        auto got = parse_menu_scene(testkit::make_menu_scene(m, v));
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, m);
    }
}

TEST(MenuScene, OverrideBlockReplacesTheContentLists) {
    // The content block holds its own decals and names; the override's lists
    // replace them (names only from override version 4), even when empty.
    const SceneContent stored = sample_content(6);
    // These names differ from the stored ones, so the comparison shows which of the two lists
    // survived.
    const std::vector<CrsReference> new_names{"Game/New.rsc"};
    struct Case {
        std::uint32_t override_version;
        std::vector<SceneDecal> decals;
        std::vector<CrsReference> names;  // what the record ends with
    };
    // With override version 3 the decals are emptied but the stored names stay. Version 4 replaces
    // the names, and version 5 replaces them with an empty list, which must win over the stored
    // ones.
    for (const Case& k : {Case{3, {}, stored.names}, Case{4, {}, new_names},
                          Case{5, {sample_decal(5, 4)}, {}}}) {
        SCOPED_TRACE(k.override_version);
        MenuScene m = sample_scene(1, 6);
        m.content.decals_2 = {sample_decal(k.override_version, 3)};
        // The record m is what reading must produce. The content block is written from stored
        // instead, while the decals and names in m go into the override block.
        m.content.decals = k.decals;
        m.content.names = k.names;
        auto got = parse_menu_scene(testkit::make_menu_scene(m, 1, k.override_version, &stored));
        ASSERT_TRUE(got) << got.error().to_string();
        EXPECT_EQ(*got, m);
    }
}

TEST(MenuScene, VersionZeroHasNoOverrideAndNoLaterFields) {
    // The content has version 3, below that of values and names, so neither tail is present in
    // either part.
    const MenuScene m = sample_scene(0, 3);
    auto bytes = testkit::make_menu_scene(m, 0);
    auto got = parse_menu_scene(bytes);
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_TRUE(got->content.decals_2.empty());
    EXPECT_FALSE(got->reference_2);
    EXPECT_TRUE(got->entries.empty());
    EXPECT_TRUE(got->entry_names.empty());
    // The same bytes labelled version 1 take the pose block for the override
    // block, and the 52-byte pose body is not a pair of decal lists.
    const std::size_t root_version_at = 12 + 16 + 8;
    // The root block starts at 28 with its marker and length, so its version is at 36. The word is
    // little-endian and was 0, so setting its first byte makes it 1.
    bytes[root_version_at] = 1;
    EXPECT_FALSE(parse_menu_scene(bytes));
}

TEST(MenuScene, Failures) {
    const MenuScene m = sample_scene(0, 0);
    // Builds the smallest version 0 menu scene with a pose block of any chosen length; everything
    // outside that block stays valid.
    const auto pose_with = [&](std::size_t body_bytes) {
        return make_resource("MenuScene", 0, [&](CrsBuilder& b) {
            b.str("");
            testkit::write_scene_content_block(b, m.content);
            b.block(0, [&](CrsBuilder& x) { x.bytes(std::vector<std::uint8_t>(body_bytes, 0)); });
            // After the pose come two empty mesh lists and an absent asset. The twelve words below
            // are the lighting: a head of four, three colours, three values and the two sun
            // angles.
            b.i32(0).i32(0).no_ref();
            for (int i = 0; i < 12; ++i) b.u32(0);
        });
    };
    const std::size_t pose_at = 12 + 16 + 12 + 5 + content_block(m.content).size();  // "" is a length and a NUL
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    std::vector<Case> cases;
    // The pose is thirteen 4-byte numbers: four, then three groups of three, 52 bytes. An empty
    // error string marks the case that must succeed, which shows that the hand-made file is valid
    // before its variants are judged.
    cases.push_back({"pose of 52 bytes", pose_with(52), ""});
    // With 48 bytes twelve numbers are read and the thirteenth is wanted at the end of the body.
    cases.push_back({"pose of 48 bytes", pose_with(48),
                     FormatError::truncated(pose_at + 12 + 48, 4).to_string()});
    // All thirteen numbers are read and 4 bytes remain, so the error gives the start of the block
    // and not the position of the spare bytes.
    cases.push_back({"pose of 56 bytes", pose_with(56),
                     fmt::format("format error: block at {:#x} has 4 unread bytes", pose_at)});
    cases.push_back({"negative mesh count", [&] {
                         auto b = pose_with(52);
                         // Skips the pose block's header, body and 4 closing bytes to reach the
                         // first mesh count. The bytes FE FF FF FF are -2 in little-endian order.
                         const std::size_t count_at = pose_at + 12 + 52 + 4;
                         b[count_at] = 0xFE;
                         b[count_at + 1] = b[count_at + 2] = b[count_at + 3] = 0xFF;
                         return b;
                     }(),
                     "format error: negative count -2"});
    cases.push_back({"other type", make_resource("Toolbar", 0, {}),
                     fmt::format("format error: expected MenuScene, found {:#010x}", crs_type_id("Toolbar"))});
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto got = parse_menu_scene(k.bytes);
        if (k.error.empty()) {
            EXPECT_TRUE(got) << got.error().to_string();
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().to_string(), k.error);
        }
    }
}

TEST(MenuScene, PlacedMeshIndexIsStoredUnchecked) {
    MenuScene m = sample_scene(2, 6);
    // There are two mesh names, so valid indices are 0 and 1 and this one is 2. The reader keeps
    // it as stored, which leaves the range check to whoever looks up the name.
    m.placed_meshes = {{0, 0, 0, 1, 1, 1, 0, static_cast<std::uint16_t>(m.mesh_names.size()), -3}};
    auto got = parse_menu_scene(testkit::make_menu_scene(m, 2));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->placed_meshes, m.placed_meshes);
}

}  // namespace
}  // namespace hm::formats
