// GraphicsMesh: a model's geometry in parts, each with draw ranges and two
// vertex streams, plus material sets and the skeleton's bones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/world/vectors.hpp"

namespace hm::formats {

inline constexpr std::uint32_t kMeshVertexStrideA = 24;  // unskinned vertices
inline constexpr std::uint32_t kMeshVertexStrideB = 32;  // skinned vertices

struct MeshRange {
    std::uint32_t vertex_start = 0;  // first vertex in its vertex buffer
    std::uint32_t vertex_count = 0;
    std::uint32_t index_start = 0;  // first 16-bit index
    std::uint32_t index_count = 0;  // 0: nothing to draw
    std::uint32_t material = 0;     // index into the chosen material set
    std::int32_t set_selector = 0;  // negative: indices_b and vertices_b
    bool operator==(const MeshRange&) const = default;
};

// One part; the geometry (ranges and the four buffers) comes from its data
// section, which stands after the part's header or after the whole mesh.
struct MeshPart {
    float float_1 = 0;
    std::string name;
    CrsReference reference;  // the part's MaterialInstance
    std::vector<MeshRange> ranges;
    std::vector<std::uint8_t> indices_a;
    std::vector<std::uint8_t> vertices_a;
    std::vector<std::uint8_t> indices_b;
    std::vector<std::uint8_t> vertices_b;
    bool operator==(const MeshPart&) const = default;
};

// Both rotations are stored with x, y and z of the opposite sign to the
// PoseTransform convention.
struct MeshBone {
    std::string name;
    std::int32_t parent = -1;  // negative, or not below the bone's own index: a root
    Vec4f local_rotation{};
    Vec3f local_translation{};
    Vec4f offset_rotation{};
    Vec3f offset_translation{};
    bool operator==(const MeshBone&) const = default;
};

struct GraphicsMesh {
    std::string name;
    std::vector<MeshPart> parts;
    std::vector<std::vector<CrsReference>> material_sets;
    std::vector<MeshBone> bones;
    Vec3f vector_1{};  // the model's box: lower corner
    Vec3f vector_2{};  // upper corner
    bool operator==(const GraphicsMesh&) const = default;
};

// One data section into part: span entries appended to ranges, the four byte
// runs into the buffers, then a closing word that is dropped.
FormatResult<void> read_mesh_part_data(CrsReader& r, MeshPart& part);
// A stepped-over word, then one data section per part in order.
FormatResult<void> read_mesh_parts_data(CrsReader& r, std::vector<MeshPart>& parts);
// The same inside one block each.
FormatResult<void> read_mesh_part_block(CrsReader& r, MeshPart& part);
FormatResult<void> read_mesh_parts_block(CrsReader& r, std::vector<MeshPart>& parts);

// The body of the root block; version 0 puts each part's geometry after its
// header, any other version all geometry after the rest of the mesh. Fails
// when a range that draws runs past its part's buffers.
FormatResult<GraphicsMesh> read_graphics_mesh_body(CrsReader& r, std::uint32_t version);
FormatResult<GraphicsMesh> crs_read_graphics_mesh_block(CrsReader& r);

using GraphicsMeshBlockReader = FormatResult<GraphicsMesh> (*)(CrsReader&);
// The loader: the reader at offset 12; the type check with type_name, then
// block_reader on the root block.
FormatResult<Loaded<GraphicsMesh>> load_graphics_mesh_resource(CrsReader& r, std::string_view type_name,
                                                               GraphicsMeshBlockReader block_reader);

FormatResult<GraphicsMesh> parse_graphics_mesh(Bytes bytes);

}  // namespace hm::formats
