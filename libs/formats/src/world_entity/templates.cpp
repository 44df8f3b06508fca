// Readers of the node mesh, picking and highlight resources.
#include "hm/formats/world/templates.hpp"

#include "hm/formats/world/root.hpp"

namespace hm::formats {
namespace {

FormatResult<std::vector<Vec3f>> read_vec3_list(CrsReader& r) {
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    return crs_collect(r, n, crs_read_vec3_alt);
}

// N is part of the type and no count is stored: read_u16s<3> takes 6 bytes and read_u16s<2> takes
// 4.
template <std::size_t N>
FormatResult<std::array<std::uint16_t, N>> read_u16s(CrsReader& r) {
    std::array<std::uint16_t, N> out{};
    for (auto& v : out) {
        HM_TRY(v, r.read_u16());
    }
    return out;
}

// Reads one node in stored order. The four lists at the end each have a count of their own, so the
// place of a later list depends on the length of the ones before it.
FormatResult<MeshNode> read_node(CrsReader& r) {
    MeshNode n;
    HM_TRY(n.name, crs_read_string(r));
    HM_TRY(n.parent, r.read_i32());
    HM_TRY(n.rotation, crs_read_vec4(r));
    HM_TRY(n.translation, crs_read_vec3_alt(r));
    HM_TRY(n.vector_2, crs_read_vec3_alt(r));
    HM_TRY(n.vector_3, crs_read_vec3_alt(r));
    HM_TRY(n.vertices, read_vec3_list(r));
    HM_TRY(n.vectors, read_vec3_list(r));
    HM_TRY(const std::uint32_t triangles, crs_read_count(r));
    HM_TRY(n.triangles, crs_collect(r, triangles, [](CrsReader& c) -> FormatResult<NodeTriangle> {
               NodeTriangle t;
               // Two triples of u16 make 12 bytes a triangle. Only this first triple is compared
               // with the vertex count in check_corners.
               HM_TRY(t.corners, read_u16s<3>(c));
               HM_TRY(t.second_triple, read_u16s<3>(c));
               return t;
           }));
    HM_TRY(const std::uint32_t pairs, crs_read_count(r));
    HM_TRY(n.index_pairs, crs_collect(r, pairs, read_u16s<2>));
    return n;
}

// The floor builder indexes vertices with the corners directly, so a corner
// past the node's vertices would read outside them.
FormatResult<void> check_corners(const NodeMesh& mesh) {
    for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
        const MeshNode& node = mesh.nodes[i];
        for (std::size_t t = 0; t < node.triangles.size(); ++t) {
            for (const std::uint16_t corner : node.triangles[t].corners) {
                // Corners count from zero within their own node: with 4 vertices, 0 to 3 pass and
                // 4 is an error. A node without vertices fails on its first triangle, while a node
                // without triangles passes.
                if (corner >= node.vertices.size()) {
                    return core::format_error("node {} triangle {} uses vertex {} but the node has {} vertices", i, t,
                                              corner, node.vertices.size());
                }
            }
        }
    }
    return {};
}

// The outer count is read here and crs_read_reference_list reads each group. The picking and
// highlight bodies both start with this structure.
FormatResult<ReferenceGroups> read_groups(CrsReader& r) {
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    return crs_collect(r, n, crs_read_reference_list);
}

// Each entry is six u32 words, 24 bytes, kept as stored without a check of their values.
FormatResult<std::vector<std::array<std::uint32_t, 6>>> read_ranges(CrsReader& r) {
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    return crs_collect(r, n, [](CrsReader& c) -> FormatResult<std::array<std::uint32_t, 6>> {
        std::array<std::uint32_t, 6> out{};
        for (auto& v : out) {
            HM_TRY(v, c.read_u32());
        }
        return out;
    });
}

}  // namespace

FormatResult<NodeMesh> read_node_mesh_body(CrsReader& r) {
    NodeMesh m;
    HM_TRY(m.string_1, crs_read_string(r));
    HM_TRY(m.string_2, crs_read_string(r));
    HM_TRY(m.flag, crs_read_bool(r));
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    HM_TRY(m.nodes, crs_collect(r, n, read_node));
    // Runs once all nodes are complete, and a failure rejects the whole mesh. Code that gets a
    // NodeMesh from here can therefore index a node's vertices with its corners.
    HM_CHECK(check_corners(m));
    return m;
}

FormatResult<PickingResource> read_picking_body(CrsReader& r) {
    PickingResource p;
    HM_TRY(p.groups, read_groups(r));
    HM_TRY(p.reference, crs_read_reference(r));
    HM_TRY(p.flag, crs_read_bool(r));
    return p;
}

FormatResult<HighlightResource> read_highlight_body(CrsReader& r) {
    HighlightResource h;
    HM_TRY(h.groups, read_groups(r));
    HM_TRY(h.reference_1, crs_read_reference(r));
    HM_TRY(h.reference_2, crs_read_reference(r));
    return h;
}

FormatResult<HighlightReference> read_highlight_reference_body(CrsReader& r) {
    HighlightReference h;
    // The number of references is the size of the array in HighlightReference, not a stored count.
    // Changing that size would change how many are read and shift everything after them.
    for (auto& ref : h.references) {
        HM_TRY(ref, crs_read_reference(r));
    }
    HM_TRY(h.ranges_1, read_ranges(r));
    HM_TRY(h.ranges_2, read_ranges(r));
    for (auto& buffer : h.buffers) {
        // One byte in front of each buffer's length is passed over without being looked at.
        // Without the skip the length would be read one byte early.
        HM_CHECK(r.skip(1));
        HM_TRY(const std::uint32_t n, crs_read_count(r));
        HM_TRY(const Bytes bytes, r.read_bytes(n));
        // Copies the bytes into storage the record owns. An empty run leaves an empty buffer.
        buffer.assign(bytes.begin(), bytes.end());
    }
    HM_TRY(h.vector_1, crs_read_vec3_alt(r));
    HM_TRY(h.vector_2, crs_read_vec3_alt(r));
    return h;
}

// The root readers of this group take no header, so they can't check a type name; parse_untyped
// below adapts them for parsing whole resources.
FormatResult<NodeMesh> read_template_root(CrsReader& r) { return world_untyped_root(r, read_node_mesh_body); }
FormatResult<PickingResource> read_picking_root(CrsReader& r) { return world_untyped_root(r, read_picking_body); }
FormatResult<HighlightResource> read_highlight_root(CrsReader& r) { return world_untyped_root(r, read_highlight_body); }
FormatResult<HighlightReference> read_highlight_reference_root(CrsReader& r) {
    return world_untyped_root(r, read_highlight_reference_body);
}

namespace {

// crs_parse_resource_typed calls back with a reader and a header, while the root readers here take
// only a reader. The lambda bridges the two by dropping the header. It holds root by reference,
// which is enough because the callback is used within this call.
template <class Root>
auto parse_untyped(Bytes bytes, Root&& root) {
    return crs_parse_resource_typed(bytes, [&](CrsReader& r, const ResourceHeader&) { return root(r); });
}

}  // namespace

FormatResult<NodeMesh> parse_template_resource(Bytes bytes) { return parse_untyped(bytes, read_template_root); }
FormatResult<PickingResource> parse_picking_resource(Bytes bytes) { return parse_untyped(bytes, read_picking_root); }
FormatResult<HighlightResource> parse_highlight_resource(Bytes bytes) {
    return parse_untyped(bytes, read_highlight_root);
}
FormatResult<HighlightReference> parse_highlight_reference(Bytes bytes) {
    return parse_untyped(bytes, read_highlight_reference_root);
}

}  // namespace hm::formats
