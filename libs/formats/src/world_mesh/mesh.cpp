// Reader of GraphicsMesh and its part data sections, in both layouts.
#include "hm/formats/world/mesh.hpp"

#include "hm/formats/world/root.hpp"

namespace hm::formats {
namespace {

// The length counts bytes, not elements, and follows one byte that is passed over. A run of length
// 6 therefore consumes 1 + 4 + 6 = 11 bytes.
FormatResult<std::vector<std::uint8_t>> read_byte_run(CrsReader& r) {
    HM_CHECK(r.skip(1));
    HM_TRY(const std::uint32_t n, r.read_u32());
    HM_TRY(const Bytes bytes, r.read_bytes(n));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Six four-byte fields, 24 bytes. The selector is read as signed because check_ranges goes by its
// sign.
FormatResult<MeshRange> read_range(CrsReader& r) {
    MeshRange s;
    HM_TRY(s.vertex_start, r.read_u32());
    HM_TRY(s.vertex_count, r.read_u32());
    HM_TRY(s.index_start, r.read_u32());
    HM_TRY(s.index_count, r.read_u32());
    HM_TRY(s.material, r.read_u32());
    HM_TRY(s.set_selector, r.read_i32());
    return s;
}

// Both rotations are kept as stored; the pose code conjugates them through pose_from_stored before
// use.
FormatResult<MeshBone> read_bone(CrsReader& r) {
    MeshBone b;
    HM_TRY(b.name, crs_read_string(r));
    HM_TRY(b.parent, r.read_i32());
    HM_TRY(b.local_rotation, crs_read_vec4(r));
    HM_TRY(b.local_translation, crs_read_vec3_alt(r));
    HM_TRY(b.offset_rotation, crs_read_vec4(r));
    HM_TRY(b.offset_translation, crs_read_vec3_alt(r));
    return b;
}

// A drawn range is cut out of its part's buffers by the renderer and the
// highlight builder; one that runs past them would read outside the data.
// Ranges that draw nothing are skipped by every user, so they go unchecked.
FormatResult<void> check_ranges(const std::vector<MeshPart>& parts) {
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const MeshPart& part = parts[p];
        for (std::size_t i = 0; i < part.ranges.size(); ++i) {
            const MeshRange& s = part.ranges[i];
            if (s.index_count == 0) continue;
            // A negative selector takes the b buffers, zero or above the a buffers. The two vertex
            // buffers have different strides, so buffer and stride must be picked by the same
            // test.
            const bool b = s.set_selector < 0;
            // An index is two bytes, so 12 bytes hold 6 indices; an odd last byte is not counted.
            const std::uint64_t indices = (b ? part.indices_b : part.indices_a).size() / 2;
            const std::uint64_t vertices =
                (b ? part.vertices_b : part.vertices_a).size() / (b ? kMeshVertexStrideB : kMeshVertexStrideA);
            // The sum is made in 64 bits, since 4294967295 + 2 would wrap to 1 in 32 bits and
            // pass. A range may end exactly at the limit: 3+3 fits a buffer of 6.
            if (std::uint64_t{s.index_start} + s.index_count > indices) {
                return core::format_error("mesh part {} range {}: indices {}+{} exceed the {} of its buffer", p, i,
                                          s.index_start, s.index_count, indices);
            }
            if (std::uint64_t{s.vertex_start} + s.vertex_count > vertices) {
                return core::format_error("mesh part {} range {}: vertices {}+{} exceed the {} of its buffer", p, i,
                                          s.vertex_start, s.vertex_count, vertices);
            }
        }
    }
    return {};
}

}  // namespace

// Fills a part made by the caller instead of returning one, because in one layout the parts are
// read long before their data.
FormatResult<void> read_mesh_part_data(CrsReader& r, MeshPart& part) {
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    for (std::uint32_t i = 0; i < n; ++i) {
        HM_TRY(MeshRange s, read_range(r));
        part.ranges.push_back(s);
    }
    HM_TRY(part.indices_a, read_byte_run(r));
    HM_TRY(part.vertices_a, read_byte_run(r));
    HM_TRY(part.indices_b, read_byte_run(r));
    HM_TRY(part.vertices_b, read_byte_run(r));
    // The closing word is read and dropped. Where parts follow each other in one block, it has to
    // be consumed for the next part's range count to be found.
    HM_CHECK(r.read_u32());
    return {};
}

FormatResult<void> read_mesh_parts_data(CrsReader& r, std::vector<MeshPart>& parts) {
    // The leading word is read but not used: how many parts follow, and in which order, comes from
    // the vector the caller has already filled.
    HM_CHECK(r.read_u32());
    for (MeshPart& part : parts) {
        HM_CHECK(read_mesh_part_data(r, part));
    }
    return {};
}

FormatResult<void> read_mesh_part_block(CrsReader& r, MeshPart& part) {
    return crs_read_block(r, [&](CrsReader& b, std::uint32_t) { return read_mesh_part_data(b, part); });
}

FormatResult<void> read_mesh_parts_block(CrsReader& r, std::vector<MeshPart>& parts) {
    return crs_read_block(r, [&](CrsReader& b, std::uint32_t) { return read_mesh_parts_data(b, parts); });
}

FormatResult<GraphicsMesh> read_graphics_mesh_body(CrsReader& r, std::uint32_t version) {
    GraphicsMesh m;
    HM_TRY(m.name, crs_read_string(r));
    HM_CHECK(crs_read_box(r));  // bounds, superseded by the two vectors at the end
    HM_CHECK(r.skip(12));
    HM_TRY(const std::uint32_t part_count, crs_read_count(r));
    for (std::uint32_t i = 0; i < part_count; ++i) {
        MeshPart part;
        HM_TRY(part.float_1, r.read_f32());
        HM_TRY(part.name, crs_read_string(r));
        HM_TRY(part.reference, crs_read_reference(r));
        // Version 0 stores the data right after each part's description: one block that is skipped
        // whole, then the block with the ranges and buffers. Other versions leave the part empty
        // here and fill it after the bones.
        if (version == 0) {
            HM_CHECK(crs_skip_block(r));
            HM_CHECK(read_mesh_part_block(r, part));
        }
        m.parts.push_back(std::move(part));
    }
    HM_TRY(const std::uint32_t set_count, crs_read_count(r));
    HM_TRY(m.material_sets, crs_collect(r, set_count, crs_read_reference_list));
    HM_TRY(const std::uint32_t bone_count, crs_read_count(r));
    HM_TRY(m.bones, crs_collect(r, bone_count, read_bone));
    HM_TRY(m.vector_1, crs_read_vec3_alt(r));
    HM_TRY(m.vector_2, crs_read_vec3_alt(r));
    // In this layout a single block holds the data of all parts, again behind a block that is
    // skipped. It relies on m.parts being complete and in stored order.
    if (version != 0) {
        HM_CHECK(crs_skip_block(r));
        HM_CHECK(read_mesh_parts_block(r, m.parts));
    }
    // Both layouts have filled their buffers by now. An earlier check would find empty buffers in
    // the second layout and so reject every range that draws something.
    HM_CHECK(check_ranges(m.parts));
    return m;
}

// The body reader already has the shape of the block callback, so the u32 that crs_read_block
// passes arrives as its version.
FormatResult<GraphicsMesh> crs_read_graphics_mesh_block(CrsReader& r) {
    return crs_read_block(r, read_graphics_mesh_body);
}

FormatResult<Loaded<GraphicsMesh>> load_graphics_mesh_resource(CrsReader& r, std::string_view type_name,
                                                               GraphicsMeshBlockReader block_reader) {
    return crs_load_resource(r, [&](CrsReader& c, const ResourceHeader& header) {
        return crs_expect_type(
            type_name, [&](CrsReader& b, const ResourceHeader&) { return block_reader(b); }, c, header);
    });
}

FormatResult<GraphicsMesh> parse_graphics_mesh(Bytes bytes) {
    return world_record(crs_read_file(bytes, [](CrsReader& r) {
        return load_graphics_mesh_resource(r, "GraphicsMesh", crs_read_graphics_mesh_block);
    }));
}

}  // namespace hm::formats
