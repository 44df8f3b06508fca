// Writers of scene content blocks and menu scenes.
#include "hm/formats/datagen/scene_builders.hpp"

#include <cmath>

namespace hm::datagen {

using namespace hm::formats;

// Helpers of this file only; named apart from those of the other writers,
// which share its translation unit in a unity build.
namespace scene_parts {

// Copies a fixed-size record byte for byte, with no length in front; the size N is part of the
// type, so the caller supplies any count.
template <std::size_t N>
void put_record(CrsBuilder& b, const std::array<std::uint8_t, N>& rec) {
    b.bytes(rec);
}

// Writes bare values with no count. Its callers put the count or the byte length in front
// themselves, and in differing forms, so that can't move in here.
void put_u16s(CrsBuilder& b, const std::vector<std::uint16_t>& v) {
    for (auto x : v) b.u16(x);
}

void put_word_records(CrsBuilder& b, const std::vector<std::array<std::uint32_t, 4>>& list) {
    b.list(list, [](CrsBuilder& c, const std::array<std::uint32_t, 4>& w) {
        for (auto x : w) c.u32(x);
    });
}

// Passes the version on to write_scene_decal, since the decal's layout depends on it.
void put_decals(CrsBuilder& b, const std::vector<SceneDecal>& list, std::uint32_t version) {
    b.list(list, [version](CrsBuilder& c, const SceneDecal& d) { write_scene_decal(c, d, version); });
}

}  // namespace scene_parts

// The layout grows with the version: 0 stops after flag_2, 1 adds the vertices and indices, 2 adds
// flag_3 as well. The order of the calls is the stored order.
void write_scene_decal(CrsBuilder& b, const SceneDecal& d, std::uint32_t version) {
    b.ref(d.material).u32(d.value_1).u32(d.value_2).u32(d.value_3).u32(d.value_4).u32(d.value_5);
    b.u8(d.byte_1).u32(d.value_6).u8(formats::scene_flag_byte(d.flag_1, d.flag_1_byte));
    b.u32(d.value_7).u32(d.value_8).u32(d.value_9).u32(d.value_10).u32(d.value_11).u8(formats::scene_flag_byte(d.flag_2, d.flag_2_byte));
    // The version 2 flag goes before the version 1 geometry, so these two tests can't be swapped
    // into ascending order.
    if (version >= 2) b.u8(formats::scene_flag_byte(d.flag_3, d.flag_3_byte));
    if (version >= 1) {
        b.list(d.vertices, [](CrsBuilder& c, const DecalVertex& v) { scene_parts::put_record(c, v); });
        // Counts single indices, not triangles: two triangles write 6, then six 16-bit values.
        b.i32(static_cast<std::int32_t>(d.indices.size()));
        scene_parts::put_u16s(b, d.indices);
    }
}

void write_scene_content_body(CrsBuilder& b, const SceneContent& c) {
    b.i32(c.size).u32(c.param_1).u32(c.param_2).u32(c.param_3).u32(c.param_4).u32(c.param_5);
    // The count is the length of the vector itself and is not worked out from c.size.
    b.i32(static_cast<std::int32_t>(c.heights.size()));
    scene_parts::put_u16s(b, c.heights);
    b.ref(c.terrain);
    b.bytes(c.cells);
    // From version 3 the water data is counted in elements. Older versions store a zero byte and
    // then a length in bytes for both arrays.
    if (c.version >= 3) {
        b.list(c.water_vertices, [](CrsBuilder& x, const WaterVertex& v) { scene_parts::put_record(x, v); });
        b.i32(static_cast<std::int32_t>(c.water_indices.size()));
        scene_parts::put_u16s(b, c.water_indices);
    } else {
        // Byte lengths, at 16 per vertex record and 2 per index: 4 vertices write 64 and 6 indices
        // write 12. The factor 16 has to match the size of WaterVertex.
        b.u8(0).i32(static_cast<std::int32_t>(c.water_vertices.size() * 16));
        for (const auto& v : c.water_vertices) scene_parts::put_record(b, v);
        b.u8(0).i32(static_cast<std::int32_t>(c.water_indices.size() * 2));
        scene_parts::put_u16s(b, c.water_indices);
    }
    b.ref(c.water_material_1).ref(c.water_material_2);
    scene_parts::put_word_records(b, c.water_list_1);
    scene_parts::put_word_records(b, c.water_list_2);
    b.list(c.pair_lists, [](CrsBuilder& x, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& l) {
        x.list(l, [](CrsBuilder& y, const std::pair<std::uint32_t, std::uint32_t>& p) { y.u32(p.first).u32(p.second); });
    });
    // Decals follow the version of the content around them, so content of version 0 stores them
    // without geometry.
    scene_parts::put_decals(b, c.decals, c.version);
    // The two additions build on each other: version 5 writes the values but no names, version 6
    // writes both.
    if (c.version >= 4) b.list(c.values, [](CrsBuilder& x, std::uint32_t v) { x.u32(v); });
    if (c.version >= 6) b.refs(c.names);
}

void write_scene_content_block(CrsBuilder& b, const SceneContent& c) {
    b.block(c.version, [&](CrsBuilder& x) { write_scene_content_body(x, c); });
}

// stored_content may be null, and m.content is then stored. When given, it replaces just the
// content block; the override block still takes its decals and names from m.content, so the two
// can differ.
void write_menu_scene_body(CrsBuilder& b, const MenuScene& m, std::uint32_t version, std::uint32_t override_version,
                           const SceneContent* stored_content) {
    b.str(m.text_1);
    write_scene_content_block(b, stored_content ? *stored_content : m.content);
    if (version != 0) {
        // Left out at version 0, where override_version has no effect. Otherwise override_version
        // sets the decal layout here, whatever version the content block has.
        b.block(override_version, [&](CrsBuilder& x) {
            scene_parts::put_decals(x, m.content.decals_2, override_version);
            scene_parts::put_decals(x, m.content.decals, override_version);
            // Names start at version 4 in this block, but at version 6 in the content body.
            if (override_version >= 4) x.refs(m.content.names);
        });
    }
    b.block(0, [&](CrsBuilder& x) {
        for (auto w : m.pose_a) x.u32(w);
        for (auto w : m.pose_b) x.u32(w);
        x.vec3(m.camera_target.x, m.camera_target.y, m.camera_target.z);
        x.f32(m.camera_orbit.heading).f32(m.camera_orbit.pitch).f32(m.camera_orbit.distance);
    });
    b.list(m.placed_meshes, [](CrsBuilder& x, const PlacedMesh& p) {
        x.f32(p.x).f32(p.y).f32(p.z).f32(p.scale_x).f32(p.scale_y).f32(p.scale_z).f32(p.angle);
        // The cast keeps the low 16 bits, so a signed variant of -1 is stored as 65535.
        x.u16(p.mesh).u16(static_cast<std::uint16_t>(p.variant));
    });
    b.refs(m.mesh_names).ref(m.scene_asset);
    for (auto w : m.lighting_head) b.u32(w);
    b.u32(m.light_colour_1).u32(m.light_colour_2).u32(m.light_colour_3);
    b.f32(m.light_value_1).f32(m.light_value_2).f32(m.light_value_3).f32(m.sun_azimuth).f32(m.sun_elevation);
    // Version 1 has the override block but not this tail; version 2 and later have both.
    if (version >= 2) {
        b.ref(m.reference_2).u32(m.value_v2);
        b.list(m.entries, [](CrsBuilder& x, const SceneEntry& e) {
            x.u32(e.value_1).u32(e.value_2).u32(e.value_3).u32(e.value_4).u32(e.value_5);
        });
        b.refs(m.entry_names);
    }
}

std::vector<std::uint8_t> make_menu_scene(const MenuScene& m, std::uint32_t version, std::uint32_t override_version,
                                          const SceneContent* stored_content) {
    return make_resource("MenuScene", version, [&](CrsBuilder& b) {
        write_menu_scene_body(b, m, version, override_version, stored_content);
    });
}

// Unit vector from the cube's centre through the middle of a texel. Faces 0 to 5 are +X, -X, +Y,
// -Y, +Z, -Z, and any other number is treated as 5. The side must be above zero, as it is a
// divisor.
std::array<float, 3> cube_texel_direction(int face, std::uint32_t s, std::uint32_t t, std::uint32_t side) {
    // The half moves the sample to the texel's middle. With side 4, s = 0 gives 2 * 0.5 / 4 - 1 =
    // -0.75 and s = 3 gives 0.75, so the cube's edges at -1 and 1 are not reached.
    const float sc = 2.0f * (static_cast<float>(s) + 0.5f) / static_cast<float>(side) - 1.0f;
    const float tc = 2.0f * (static_cast<float>(t) + 0.5f) / static_cast<float>(side) - 1.0f;
    std::array<float, 3> d{};
    switch (face) {
        case 0: d = {1, -tc, -sc}; break;
        case 1: d = {-1, -tc, sc}; break;
        case 2: d = {sc, 1, tc}; break;
        case 3: d = {sc, -1, -tc}; break;
        case 4: d = {sc, -tc, 1}; break;
        default: d = {-sc, -tc, -1}; break;
    }
    // One component is 1 or -1 on every face, so the length is at least 1 and the divisions below
    // can't be by zero.
    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return {d[0] / l, d[1] / l, d[2] / l};
}

}  // namespace hm::datagen
