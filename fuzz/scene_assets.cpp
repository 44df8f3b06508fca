// Fuzzes the scene assets' checks on what a package hands them: a sky mesh
// whose first range and index data come from the input, and decal geometry
// whose vertex bytes and indices do. Whatever is accepted can be drawn
// without reading past its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hm/app/view/scene_assets.hpp"
#include "hm/core/byte_reader.hpp"
#include "hm/formats/datagen/pkg_writer.hpp"
#include "hm/formats/datagen/world_builders.hpp"
#include "hm/testkit/scene_package.hpp"

namespace {

using namespace hm;

std::uint16_t index_at(const std::vector<std::uint8_t>& bytes, std::size_t i) {
    return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

formats::ResourceIndex package(const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries) {
    datagen::PkgFile pkg;
    for (const auto& [name, bytes] : entries) {
        datagen::add_entry(pkg, formats::pkg_resource_key(app::scene_resource_key(name)), bytes);
    }
    formats::ResourceIndex index;
    auto parsed = formats::pkg_parse_header(datagen::write_package(pkg));
    if (!parsed) std::abort();
    formats::pkg_mount(index, std::move(*parsed));
    return index;
}

// Input: the first range's first index, index count and bone (u32, u32,
// i32), the length of the rigid vertex stream (u16), then its index data.
void sky(core::ByteReader& r) {
    auto first = r.read_u32();
    auto count = r.read_u32();
    auto bone = r.read_i32();
    auto vertex_bytes = r.read_u16();
    if (!first || !count || !bone || !vertex_bytes) return;
    auto mesh = testkit::sky_dome_mesh("Sky.rsc");
    auto& part = mesh.parts[0];
    part.vertices_a.resize(*vertex_bytes, 0);
    part.vertices_b = part.vertices_a;
    auto rest = r.read_bytes(r.remaining());
    part.indices_a.assign(rest->begin(), rest->end());
    part.indices_b = part.indices_a;
    part.ranges[0] = {0, 0, *first, *count, 0, *bone};
    const auto index = package({{"Sky/Mesh.rsc", datagen::make_graphics_mesh(mesh, 1)},
                                {"Sky.rsc", testkit::scene_material_resource("Sky", {{"clear", "Cube.rsc"}})},
                                {"Cube.rsc", testkit::scene_image_resource(testkit::two_colour_cube(1, {1, 2, 3}, {4, 5, 6}))}});
    const auto a = app::load_scene_asset(index, "Sky/Mesh.rsc");
    if (!a) return;
    const std::size_t stride = *bone < 0 ? 32 : 24;
    if (a->index_bytes.size() % 4 != 0 || std::uint64_t{a->index_count} * 2 > a->index_bytes.size()) std::abort();
    for (std::size_t i = 0; i < a->index_count; ++i) {
        if (index_at(a->index_bytes, i) >= a->vertex_bytes.size() / stride) std::abort();
    }
}

// Input: an index count (u16), that many indices, then the vertex bytes.
void decal(core::ByteReader& r) {
    auto n = r.read_u16();
    if (!n) return;
    std::vector<std::uint16_t> indices;
    for (std::uint16_t i = 0; i < *n; ++i) {
        auto v = r.read_u16();
        if (!v) break;
        indices.push_back(*v);
    }
    auto rest = r.read_bytes(r.remaining());
    static const formats::ResourceIndex index = testkit::scene_package();
    app::DecalCache cache;
    const auto d = app::build_scene_decals(index, testkit::kRoadDecal, {rest->begin(), rest->end()}, indices, cache);
    if (!d) return;
    const std::size_t vertices = d->vertex_bytes.size() / app::kDecalVertexBytes;
    if (d->vertex_bytes.size() % app::kDecalVertexBytes != 0 || d->index_bytes.size() % 4 != 0 ||
        d->index_count != indices.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < d->index_count; ++i) {
        if (index_at(d->index_bytes, i) >= vertices) std::abort();
    }
}

}  // namespace

// Input: a mode byte (even: the sky, odd: a decal), then that mode's input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    core::ByteReader r(core::Bytes(data, size));
    auto mode = r.read_u8();
    if (!mode) return 0;
    if (*mode % 2 == 0) {
        sky(r);
    } else {
        decal(r);
    }
    return 0;
}
