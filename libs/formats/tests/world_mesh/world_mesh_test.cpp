// GraphicsMesh in both layouts, buffer block frames, ImageBuffer and MaterialInstance.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/formats/world/material.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/world_builders.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;
using testkit::make_resource;

// A resource's outer block starts at 0x1c, and its marker, size and version word take 4 bytes
// each, so the body begins at 0x1c + 12 = 0x28. Tests that damage or locate a single byte count
// from here.
constexpr std::size_t kMeshBody = 0x28;

using testkit::error_of;
// The offset is where the failed read begins, not where the data ends. It prints in hexadecimal
// while the count is decimal: (100, 21) gives "wanted 100 bytes at 0x15".
std::string mesh_truncated(std::uint64_t wanted, std::size_t at) {
    return fmt::format("truncated: wanted {} bytes at {:#x}", wanted, at);
}

// ---- GraphicsMesh

// Two parts written by hand in either layout, to hold the reader to the
// layout itself rather than to the testkit's writer.
void part_data(CrsBuilder& c, int which) {
    // Section 0 carries one range and fills only the a buffers; section 1 has no ranges and four
    // empty runs. Using both in one mesh shows that the reader starts the second section exactly
    // where the first one ends.
    if (which == 0) {
        // A count of one, then the six words of that range. It covers vertices 0+3 and indices
        // 0+3, which is all that the runs below hold, so it passes the bounds check.
        c.i32(1).u32(0).u32(3).u32(0).u32(3).u32(0).i32(0);
        // Each run is one byte, a length in bytes rather than elements, then the payload. Three
        // 16-bit indices therefore give length 6, and three 24-byte vertices give 72. The leading
        // 9 has no counterpart in the expected record.
        c.u8(9).u32(6).u16(0).u16(1).u16(2);
        c.u8(9).u32(72).bytes(std::vector<std::uint8_t>(72, 0xA0));
        c.u8(9).u32(0).u8(9).u32(0);
    } else {
        c.i32(0).u8(0).u32(0).u8(0).u32(0).u8(0).u32(0).u8(0).u32(0);
    }
    // This word closes both kinds of section and does not reach the record. The reader still has
    // to consume it, or the next section would start 4 bytes early.
    c.u32(0xDEADu);
}

// A block whose content is passed over but whose frame is still checked, as
// SkippedBlockMustBeWellFormed shows. Its 6 payload bytes are part of the offsets computed there,
// so changing them means changing that test.
void skipped(CrsBuilder& c) {
    c.block(3, [](CrsBuilder& s) { s.u32(0xFFFFFFFFu).u8(1).u8(2); });
}

// Version 0 stores each part's data right behind that part's reference. Other versions gather all
// the data in one block at the end of the body. The fields between are written the same way for
// both, so one expected record serves either layout.
std::vector<std::uint8_t> two_part_mesh(std::uint32_t version) {
    return make_resource("GraphicsMesh", version, [=](CrsBuilder& c) {
        // After the name come six floats and three words that the expected record does not
        // mention, then the part count. The count must match the two parts written below.
        c.str("Mesh").f32(9).f32(9).f32(9).f32(9).f32(9).f32(9).u32(1).u32(2).u32(3).i32(2);
        c.f32(50).str("lod0").ref("Mat/A.rsc");
        if (version == 0) {
            skipped(c);
            c.block(0, [](CrsBuilder& d) { part_data(d, 0); });
        }
        c.f32(150).str("lod1").no_ref();
        if (version == 0) {
            skipped(c);
            c.block(0, [](CrsBuilder& d) { part_data(d, 1); });
        }
        c.i32(2).refs({"Mat/A.rsc", std::nullopt}).refs({});
        c.i32(1).str("root").i32(-1).f32(0).f32(0).f32(0.5f).f32(0.8660254f).f32(1).f32(2).f32(3);
        c.f32(0).f32(0).f32(0).f32(1).f32(-1).f32(-2).f32(-3);
        c.f32(-1).f32(-2).f32(-3).f32(1).f32(2).f32(3);
        if (version != 0) {
            // The gathered form has one skipped block for the whole mesh, not one for each part.
            // The data block then opens with a word of its own before the sections, which follow
            // in part order.
            skipped(c);
            c.block(0, [](CrsBuilder& d) {
                d.u32(0x12345678u);
                part_data(d, 0);
                part_data(d, 1);
            });
        }
    });
}

TEST(GraphicsMesh, BothLayoutsGiveOneRecord) {
    GraphicsMesh expected;
    expected.name = "Mesh";
    MeshPart a;
    a.float_1 = 50;
    a.name = "lod0";
    a.reference = "Mat/A.rsc";
    a.ranges = {{0, 3, 0, 3, 0, 0}};
    // Buffers stay as raw bytes in the record, so the indices 0, 1, 2 appear as little-endian
    // pairs.
    a.indices_a = {0, 0, 1, 0, 2, 0};
    a.vertices_a = std::vector<std::uint8_t>(72, 0xA0);
    MeshPart b;
    b.float_1 = 150;
    b.name = "lod1";
    expected.parts = {a, b};
    expected.material_sets = {{"Mat/A.rsc", std::nullopt}, {}};
    expected.bones = {{"root", -1, {0, 0, 0.5f, 0.8660254f}, {1, 2, 3}, {0, 0, 0, 1}, {-1, -2, -3}}};
    expected.vector_1 = {-1, -2, -3};
    expected.vector_2 = {1, 2, 3};
    // Zero selects one layout and any other tested value the second. 0x80000000 is included
    // because it would be negative if the version were compared as a signed number.
    for (std::uint32_t version : {0u, 1u, 0x80000000u}) {
        auto m = parse_graphics_mesh(two_part_mesh(version));
        ASSERT_TRUE(m) << version << ": " << m.error().to_string();
        EXPECT_EQ(*m, expected) << version;
    }
    // The layouts are not interchangeable: the version word decides.
    auto v0 = two_part_mesh(0);
    // The version word sits 8 bytes into the outer block, after marker and size. Setting its low
    // byte to 1 makes the reader look for gathered data where a version 0 body has its first
    // skipped block.
    v0[0x1c + 8] = 1;
    EXPECT_FALSE(parse_graphics_mesh(v0));
}

// The writer and the reader are held against each other here. On its own this would miss a mistake
// shared by both, which is why the hand-written mesh above exists as well.
TEST(GraphicsMesh, TestkitMeshesReadBackInBothLayouts) {
    const GraphicsMesh mesh = testkit::sample_graphics_mesh(3, 4, 5, 6);
    for (std::uint32_t version : {0u, 2u}) {
        auto m = parse_graphics_mesh(testkit::make_graphics_mesh(mesh, version));
        ASSERT_TRUE(m) << m.error().to_string();
        EXPECT_EQ(*m, mesh);
    }
}

// The demo's models from the builders read back, stay small, and wind every
// triangle clockwise seen from outside (its normal's side): the shadow pass
// culls the other winding, so a face wound the wrong way vanishes or
// shadows itself.
TEST(GraphicsMesh, BuiltModelsReadBackSmallAndWoundClockwiseFromOutside) {
    using namespace hm::datagen;
    std::vector<std::pair<std::string, GraphicsMesh>> meshes;
    for (const BuildingStage stage : {BuildingStage::Frame, BuildingStage::Walls, BuildingStage::Finished})
        meshes.emplace_back("building " + std::to_string(static_cast<int>(stage)),
                            building_model_mesh({0.9f, 0.8f, 1.5f, 1.0f, true, true, stage}, "W", "R", "T"));
    meshes.emplace_back("rock", rock_model_mesh(0.4f, 0.5f, "S"));
    for (const bool dress : {false, true})
        meshes.emplace_back(dress ? "woman" : "man", citizen_model_mesh({dress}, {"a", "b", "c", "d", "e"}));
    // Positions are signed 16-bit little-endian values in steps of 1/512: bytes 0x00 0x02 make
    // 512, which is 1.0. The cast to int16_t is what turns 0xFE00 into -512, and so -1.0, instead
    // of 65024.
    const auto i16 = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        return static_cast<float>(static_cast<std::int16_t>(b[at] | b[at + 1] << 8)) / 512.0f;
    };
    for (const auto& [what, mesh] : meshes) {
        auto m = parse_graphics_mesh(testkit::make_graphics_mesh(mesh, 1));
        ASSERT_TRUE(m) << what << ": " << m.error().to_string();
        ASSERT_EQ(m->parts.size(), 1u) << what;
        const MeshPart& part = m->parts[0];
        // A negative selector means that a range draws from the b buffers, which carry bone data.
        // The choice is made once from the first range and used for the whole part, so these
        // models must not mix the two kinds.
        const bool skinned = part.ranges[0].set_selector < 0;
        const auto& vertices = skinned ? part.vertices_b : part.vertices_a;
        const auto& indices = skinned ? part.indices_b : part.indices_a;
        const std::size_t stride = skinned ? kMeshVertexStrideB : kMeshVertexStrideA;
        // A triangle takes three 2-byte indices, hence the division by 6. The limit is 300
        // triangles for a whole model, not for each range.
        EXPECT_LE(indices.size() / 6, 300u) << what;
        for (const MeshRange& r : part.ranges) {
            ASSERT_LE(std::size_t{r.index_start + r.index_count} * 2, indices.size()) << what;
            for (std::uint32_t t = 0; t < r.index_count; t += 3) {
                std::array<std::array<float, 3>, 3> p{};
                std::array<float, 3> n{};
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::size_t at = (r.index_start + t + k) * 2;
                    // Indices are relative to the range's vertex_start, so the start is added
                    // before scaling by the stride. With start 10, index 2 and a 24-byte stride,
                    // the vertex begins at byte 288.
                    const std::size_t v = (r.vertex_start + (indices[at] | indices[at + 1] << 8)) * stride;
                    // Parsing checks ranges against buffer sizes, but an index value can still
                    // lead elsewhere. The assertion has to come before the reads below, since they
                    // index the vector directly.
                    ASSERT_LE(v + stride, vertices.size()) << what;
                    p[k] = {i16(vertices, v), i16(vertices, v + 2), i16(vertices, v + 4)};
                    // Normal bytes map 0 to -1 and 255 to +1. Every corner overwrites n, so the
                    // last corner's normal stands for the whole face in the winding test.
                    for (std::size_t c = 0; c < 3; ++c) n[c] = static_cast<float>(vertices[v + 16 + c]) / 127.5f - 1.0f;
                    if (skinned) {
                        EXPECT_LT(vertices[v + 28], hm::datagen::kCitizenBones) << what;
                    }
                }
                const std::array<float, 3> a{p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
                const std::array<float, 3> b{p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
                // This is the cross product of the two edges, dotted with the normal. Corners
                // (0,0,0), (1,0,0), (0,1,0) with normal (0,0,1) give +1, which is
                // counter-clockwise and fails; swapping the last two gives -1. A triangle without
                // area gives 0 and fails too.
                const float turn = (a[1] * b[2] - a[2] * b[1]) * n[0] + (a[2] * b[0] - a[0] * b[2]) * n[1] +
                                   (a[0] * b[1] - a[1] * b[0]) * n[2];
                EXPECT_LT(turn, 0.0f) << what << ": triangle " << t / 3 << " of range " << r.material;
            }
        }
    }
}

TEST(GraphicsMesh, DataSections) {
    {
        // Span count 0 and four empty runs: 28 bytes.
        CrsBuilder c;
        part_data(c, 1);
        const auto bytes = c.take();
        ASSERT_EQ(bytes.size(), 28u);
        CrsReader r(bytes);
        MeshPart part;
        // The existing range is there to show that reading adds to the part it is given. A caller
        // that reuses a part therefore keeps the old ranges.
        part.ranges = {{1, 1, 1, 1, 1, 1}};
        ASSERT_TRUE(read_mesh_part_data(r, part));
        EXPECT_EQ(part.ranges.size(), 1u);  // appended to, not replaced
        EXPECT_TRUE(part.indices_a.empty() && part.vertices_a.empty() && part.indices_b.empty() &&
                    part.vertices_b.empty());
        EXPECT_TRUE(r.at_end());
    }
    {
        // A run whose length reaches past its block.
        CrsBuilder c;
        // The length claims 100 bytes and 3 follow. The failing read starts after the 12-byte
        // block header, the range count, the run's leading byte and its length: 12 + 4 + 1 + 4 =
        // 21.
        c.block(0, [](CrsBuilder& d) { d.i32(0).u8(0).u32(100).u8(1).u8(2).u8(3); });
        const auto bytes = c.take();
        CrsReader r(bytes);
        MeshPart part;
        EXPECT_EQ(error_of(read_mesh_part_block(r, part)), mesh_truncated(100, 12 + 4 + 1 + 4));
    }
    {
        // A section that leaves bytes in its block.
        CrsBuilder c;
        // The section itself is complete, so the error comes from closing the block. A block
        // reader has to use up its content exactly.
        c.block(0, [](CrsBuilder& d) {
            part_data(d, 1);
            d.u8(0);
        });
        const auto bytes = c.take();
        CrsReader r(bytes);
        MeshPart part;
        EXPECT_EQ(error_of(read_mesh_part_block(r, part)), "format error: block at 0x0 has 1 unread bytes");
    }
    {
        // The number of sections is not stored in the block; it comes from the size of this
        // vector. Two parts with one section make the reader ask for a second range count at the
        // end of the content, 4 bytes before the end of the data, where the terminator sits.
        std::vector<MeshPart> parts(2);
        CrsBuilder c;
        c.block(0, [](CrsBuilder& d) {
            d.u32(0);
            part_data(d, 0);
        });
        const auto bytes = c.take();
        CrsReader r(bytes);
        // The second part's section is missing.
        EXPECT_EQ(error_of(read_mesh_parts_block(r, parts)), mesh_truncated(4, bytes.size() - 4));
    }
    {
        CrsBuilder c;
        // Counts are signed and refused when negative, before they can be used as a size.
        c.i32(-1);
        const auto bytes = c.take();
        CrsReader r(bytes);
        MeshPart part;
        EXPECT_EQ(error_of(read_mesh_part_data(r, part)), "format error: negative count -1");
    }
}

TEST(GraphicsMesh, SkippedBlockMustBeWellFormed) {
    // Mesh part 0's skipped block starts right after its reference.
    const std::size_t skipped_at = kMeshBody + 9 + 24 + 12 + 4 + 4 + 9 + 15;
    auto bad_marker = two_part_mesh(0);
    bad_marker[skipped_at] = 0;
    EXPECT_EQ(error_of(parse_graphics_mesh(bad_marker)),
              fmt::format("format error: expected block marker at {:#x}", skipped_at));
    auto bad_end = two_part_mesh(0);
    // Marker and size take 8 bytes, then the version word and the 6 payload bytes take 10. The
    // byte at +18 is the first of the terminator.
    bad_end[skipped_at + 8 + 10] = 0;
    EXPECT_EQ(error_of(parse_graphics_mesh(bad_end)),
              fmt::format("format error: block at {:#x} lacks terminator", skipped_at));
}

// A drawn range must lie inside its part's buffers.
TEST(GraphicsMesh, RangesAreCheckedAgainstTheirBuffers) {
    struct Case {
        const char* name;
        MeshRange range;
        std::string error;  // empty: parses
    };
    // Buffers a: 10 indices, 4 vertices of 24 bytes; b: 6 indices, 3 vertices of 32 bytes.
    const Case cases[] = {
        {"a whole", {0, 4, 0, 10, 0, 0}, ""},
        {"b whole", {0, 3, 0, 6, 0, -1}, ""},
        {"a indices past", {0, 4, 5, 6, 0, 0}, "mesh part 0 range 0: indices 5+6 exceed the 10 of its buffer"},
        {"a vertices past", {1, 4, 0, 3, 0, 0}, "mesh part 0 range 0: vertices 1+4 exceed the 4 of its buffer"},
        {"b by a's size", {0, 4, 0, 6, 0, -2}, "mesh part 0 range 0: vertices 0+4 exceed the 3 of its buffer"},
        {"b indices past", {0, 3, 0, 7, 0, -1}, "mesh part 0 range 0: indices 0+7 exceed the 6 of its buffer"},
        {"no wrap",
         {0, 1, 0xFFFFFFFFu, 2, 0, 0},
         "mesh part 0 range 0: indices 4294967295+2 exceed the 10 of its buffer"},
        {"no wrap vertices",
         {0xFFFFFFFFu, 2, 0, 1, 0, 0},
         "mesh part 0 range 0: vertices 4294967295+2 exceed the 4 of its buffer"},
        {"draws nothing", {999, 999, 999, 0, 0, 0}, ""},
    };
    for (const auto& c : cases) {
        GraphicsMesh mesh;
        MeshPart part;
        part.ranges = {c.range};
        // Sizes are in bytes and round down to whole elements: 20 bytes are 10 indices, 13 bytes
        // are 6, and 4 * 24 + 23 bytes are still 4 vertices.
        part.indices_a.assign(20, 0);
        part.vertices_a.assign(4 * 24 + 23, 0);  // a partial vertex does not count
        part.indices_b.assign(13, 0);
        part.vertices_b.assign(3 * 32, 0);
        mesh.parts = {part};
        for (std::uint32_t version : {0u, 1u}) {
            auto m = parse_graphics_mesh(testkit::make_graphics_mesh(mesh, version));
            EXPECT_EQ(error_of(m), c.error.empty() ? "ok" : "format error: " + c.error) << c.name;
        }
    }
}

TEST(GraphicsMesh, TypeIsNamedByTheCaller) {
    const auto mesh = two_part_mesh(0);
    EXPECT_EQ(error_of(parse_image_buffer(mesh)),
              fmt::format("format error: expected ImageBuffer, found type id {:#010x}", crs_type_id("GraphicsMesh")));
    // The loader checks the name it is given.
    auto loaded = crs_read_file(mesh, [](CrsReader& r) {
        return load_graphics_mesh_resource(r, "MaterialInstance", crs_read_graphics_mesh_block);
    });
    EXPECT_EQ(error_of(loaded), fmt::format("format error: expected MaterialInstance, found type id {:#010x}",
                                            crs_type_id("GraphicsMesh")));
}

// ---- Buffer block readers

TEST(BufferBlocks, FrameRules) {
    // The smallest valid material body: a reference, no textures and no parameters.
    const auto material = [](CrsBuilder& c) { c.ref("Mat/Base.rsc").i32(0).i32(0); };
    CrsBuilder lead;
    lead.u8(0xEE).u8(0xEE);  // the block starts at 2
    // The block's version is set to the highest value to show that the material reader accepts it.
    lead.block(0xFFFFFFFFu, material);
    const auto bytes = lead.take();
    const std::size_t end = bytes.size();
    {
        CrsReader r(bytes);
        r.position = 2;
        auto m = crs_read_material_instance_block(r);
        ASSERT_TRUE(m) << m.error().to_string();
        EXPECT_EQ(m->material, std::optional<std::string>("Mat/Base.rsc"));
        EXPECT_EQ(r.position, end);
        EXPECT_EQ(r.limit, end);
    }
    {
        CrsReader r(bytes);
        r.position = 2;
        // With the limit one byte short, the block no longer fits in its parent. The error names
        // the stored size, so it is copied from byte 6: block start 2 plus the 4-byte marker.
        r.limit = end - 1;
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + 6, 4);
        EXPECT_EQ(error_of(crs_read_material_instance_block(r)),
                  fmt::format("format error: block at 0x2 (size {}) overruns parent", size));
    }
    {
        CrsBuilder c;
        // An empty body shows the first read of each reader: one byte for a material's optional
        // reference, four for an image's first word. Both fail at 12, just behind the header.
        c.block(0, {});
        const auto empty = c.take();
        CrsReader r(empty);
        EXPECT_EQ(error_of(crs_read_material_instance_block(r)), mesh_truncated(1, 12));
        CrsReader s(empty);
        EXPECT_EQ(error_of(crs_read_image_buffer_block(s)), mesh_truncated(4, 12));
    }
}

// ---- ImageBuffer

std::vector<std::uint8_t> image(std::uint32_t kind, std::uint32_t format,
                                const std::function<void(CrsBuilder&)>& tail) {
    // Ten words and the name come first, 48 bytes in all for "tex"; the tail supplies whatever
    // follows. An empty tail ends the body right there, with no level count.
    return make_resource("ImageBuffer", 0, [&](CrsBuilder& c) {
        c.u32(8).u32(4).u32(0).u32(kind).u32(format).u32(2).u32(11).u32(12).u32(13).u32(14).str("tex");
        if (tail) tail(c);
    });
}

TEST(ImageBufferReader, FormatsAndLevels) {
    // Indexed by the stored number. 1 and 2 share one result, so the stored number cannot be
    // recovered from the parsed format.
    const ImageFormat formats[] = {ImageFormat::Blocks,  ImageFormat::BlocksAlpha, ImageFormat::BlocksAlpha,
                                   ImageFormat::Alpha8,  ImageFormat::Luminance8,  ImageFormat::Bgra8,
                                   ImageFormat::Format6, ImageFormat::Format7};
    const auto levels = [](CrsBuilder& c) { c.i32(2).i32(3).u8(1).u8(2).u8(3).i32(0); };
    for (std::uint32_t stored = 0; stored < 8; ++stored) {
        auto img = parse_image_buffer(image(0, stored, levels));
        ASSERT_TRUE(img) << img.error().to_string();
        EXPECT_EQ(img->format, formats[stored]) << stored;
    }
    auto img = parse_image_buffer(image(3, 5, levels));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 8u);
    EXPECT_EQ(img->height, 4u);
    EXPECT_EQ(img->kind, 3u);
    // The stored word is 2, so any non-zero value has to count as set, not just 1.
    EXPECT_TRUE(img->flag);
    EXPECT_EQ(img->word_1, 11u);
    EXPECT_EQ(img->word_4, 14u);
    EXPECT_EQ(img->name, "tex");
    EXPECT_EQ(img->levels, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}, {}}));

    EXPECT_EQ(error_of(parse_image_buffer(image(0, 8, levels))), "unsupported: image format 8");
    // No levels are written here, yet the format is what gets reported, so it is judged before the
    // level list is read.
    EXPECT_EQ(error_of(parse_image_buffer(image(0, 0xFFFFFFFFu, {}))), "unsupported: image format 4294967295");
    // These kinds end after the name. Even a level count of zero is too much for them and is
    // reported as 4 unread bytes.
    for (std::uint32_t kind : {4u, 5u}) {
        auto none = parse_image_buffer(image(kind, 0, {}));
        ASSERT_TRUE(none) << kind;
        EXPECT_TRUE(none->levels.empty());
        EXPECT_EQ(error_of(parse_image_buffer(image(kind, 0, [](CrsBuilder& c) { c.i32(0); }))),
                  "format error: block at 0x1c has 4 unread bytes");
    }
    const std::size_t levels_at = kMeshBody + 40 + 8;
    EXPECT_EQ(error_of(parse_image_buffer(image(0, 0, [](CrsBuilder& c) { c.i32(1).i32(-1); }))),
              "format error: negative count -1");
    EXPECT_EQ(error_of(parse_image_buffer(image(0, 0, [](CrsBuilder& c) { c.i32(1).i32(5).u8(1); }))),
              mesh_truncated(5, levels_at + 8));
}

TEST(ImageBufferReader, LevelExtents) {
    ImageBuffer img;
    img.width = 256;
    img.height = 64;
    img.levels.resize(3);
    struct Case {
        std::size_t level;
        ImageExtent extent;
    };
    // Each level halves both sides, rounding down but not below 1: level 6 of 256 x 64 is 4 x 1.
    // From level 32 on, a plain shift of a 32-bit value would be undefined in C++, so those levels
    // need their own handling. The level may also lie past the end of the list.
    const Case plain[] = {{0, {256, 64}}, {2, {64, 16}}, {6, {4, 1}},  {8, {1, 1}},
                          {31, {1, 1}},   {32, {1, 1}},  {33, {1, 1}}, {1000, {1, 1}}};
    for (const auto& c : plain) EXPECT_EQ(image_level_extent(img, c.level), c.extent) << c.level;

    // Sides that use the top bit must be shifted as unsigned: 0xFFFFFFFF at level 30 is 3, where a
    // signed shift would give -1.
    img.width = 0x80000000u;
    img.height = 0xFFFFFFFFu;
    EXPECT_EQ(image_level_extent(img, 31), (ImageExtent{1, 1}));
    EXPECT_EQ(image_level_extent(img, 30), (ImageExtent{2, 3}));
    img.width = 0;
    EXPECT_EQ(image_level_extent(img, 0), (ImageExtent{1, 0xFFFFFFFFu}));

    // A cube's levels go face after face.
    ImageBuffer cube;
    cube.width = 16;
    cube.height = 16;
    cube.cube = 1;
    // Twelve levels over six faces leave two for each, so the level within a face is the index
    // modulo 2: 10 gives 0 and full size, 11 gives 1 and half size.
    cube.levels.resize(12);
    EXPECT_EQ(image_level_extent(cube, 0), (ImageExtent{16, 16}));
    EXPECT_EQ(image_level_extent(cube, 1), (ImageExtent{8, 8}));
    EXPECT_EQ(image_level_extent(cube, 10), (ImageExtent{16, 16}));
    EXPECT_EQ(image_level_extent(cube, 11), (ImageExtent{8, 8}));
    cube.levels.resize(4);  // fewer than six: one level per face
    EXPECT_EQ(image_level_extent(cube, 3), (ImageExtent{16, 16}));
}

// ---- MaterialInstance

TEST(MaterialInstanceReader, SlotsAndParameters) {
    auto m = parse_material_instance(make_resource("MaterialInstance", 0, [](CrsBuilder& c) {
        c.ref("Materials/Model.rsc").i32(3).str("diffuse").ref("Tex/House.rsc").str("snow").no_ref();
        c.str("damage").ref("Tex/Burnt.rsc");
        // A parameter is a name and four raw words. They are kept as bit patterns, so 0.5f comes
        // back as 0x3F000000 and 0xFFFFFFFF survives, although it would be a NaN if read as a
        // float.
        c.i32(2).str("tint").u32(1).u32(2).u32(3).u32(4).str("gloss").f32(0.5f).u32(0).u32(0).u32(0xFFFFFFFFu);
    }));
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->material, std::optional<std::string>("Materials/Model.rsc"));
    ASSERT_EQ(m->textures.size(), 3u);
    EXPECT_EQ(m->textures[1], (NamedReference{"snow", std::nullopt}));
    EXPECT_EQ(find_named_reference(m->textures, "diffuse"), std::optional<std::string>("Tex/House.rsc"));
    // Lookup is case-sensitive, and a name that is not found gives no value rather than an error.
    EXPECT_EQ(find_named_reference(m->textures, "Diffuse"), std::nullopt);
    EXPECT_EQ(m->parameters.size(), 2u);
    EXPECT_EQ(m->parameters[1].name, "gloss");
    EXPECT_EQ(m->parameters[1].words, (std::array<std::uint32_t, 4>{0x3F000000u, 0, 0, 0xFFFFFFFFu}));
    EXPECT_EQ(error_of(parse_material_instance(
                  make_resource("MaterialInstance", 0, [](CrsBuilder& c) { c.no_ref().i32(-3); }))),
              "format error: negative count -3");
}

}  // namespace
}  // namespace hm::formats
