// Companion resources of entity templates that are found by key rather than
// by type: the node mesh of structure floors, and the picking and highlight
// shapes. Their root blocks are read without a type check.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/world/vectors.hpp"

namespace hm::formats {

struct NodeTriangle {
    std::array<std::uint16_t, 3> corners{};  // indices into the node's vertices
    std::array<std::uint16_t, 3> second_triple{};
    bool operator==(const NodeTriangle&) const = default;
};

struct MeshNode {
    std::string name;
    std::int32_t parent = -1;
    // Quaternion x, y, z, w as stored: x, y and z have the opposite sign to
    // the PoseTransform convention.
    Vec4f rotation{};
    Vec3f translation{};
    Vec3f vector_2{};
    Vec3f vector_3{};
    std::vector<Vec3f> vertices;  // in the node's space
    std::vector<Vec3f> vectors;
    std::vector<NodeTriangle> triangles;  // every corner names one of vertices
    std::vector<std::array<std::uint16_t, 2>> index_pairs;
    bool operator==(const MeshNode&) const = default;
};

struct NodeMesh {
    std::string string_1;
    std::string string_2;
    bool flag = false;
    std::vector<MeshNode> nodes;
    bool operator==(const NodeMesh&) const = default;
};

// Groups of references chosen by two indices (group, then entry); a none entry
// keeps its place.
using ReferenceGroups = std::vector<std::vector<CrsReference>>;

struct PickingResource {
    ReferenceGroups groups;
    CrsReference reference;
    bool flag = false;
    bool operator==(const PickingResource&) const = default;
};

struct HighlightResource {
    ReferenceGroups groups;  // entries name HighlightReference resources
    CrsReference reference_1;
    CrsReference reference_2;
    bool operator==(const HighlightResource&) const = default;
};

struct HighlightReference {
    std::array<CrsReference, 5> references;
    std::vector<std::array<std::uint32_t, 6>> ranges_1;
    std::vector<std::array<std::uint32_t, 6>> ranges_2;
    std::array<std::vector<std::uint8_t>, 8> buffers;
    Vec3f vector_1{};
    Vec3f vector_2{};
    bool operator==(const HighlightReference&) const = default;
};

FormatResult<NodeMesh> read_node_mesh_body(CrsReader& r);
FormatResult<PickingResource> read_picking_body(CrsReader& r);
FormatResult<HighlightResource> read_highlight_body(CrsReader& r);
FormatResult<HighlightReference> read_highlight_reference_body(CrsReader& r);

// Untyped root readers: one block around the body, whatever the type id.
FormatResult<NodeMesh> read_template_root(CrsReader& r);
FormatResult<PickingResource> read_picking_root(CrsReader& r);
FormatResult<HighlightResource> read_highlight_root(CrsReader& r);
FormatResult<HighlightReference> read_highlight_reference_root(CrsReader& r);

FormatResult<NodeMesh> parse_template_resource(Bytes bytes);
FormatResult<PickingResource> parse_picking_resource(Bytes bytes);
FormatResult<HighlightResource> parse_highlight_resource(Bytes bytes);
FormatResult<HighlightReference> parse_highlight_reference(Bytes bytes);

}  // namespace hm::formats
