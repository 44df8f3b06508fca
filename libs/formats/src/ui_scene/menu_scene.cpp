// Reader of the main menu's scene resource.
#include "hm/formats/ui_scene/menu_scene.hpp"

#include "hm/formats/ui_common/fields.hpp"

namespace hm::formats {
namespace {

// Decodes the menu scene: a name string, the shared scene content, an optional override of that
// content, a pose, placed meshes and lighting. The root version decides which parts are present,
// while the nested blocks have versions of their own. Control runs from parse_menu_scene through
// read_menu_scene_file to read_menu_scene_body, which calls the block readers in stored order. The
// override has to follow the content because it replaces lists already held there.
FormatResult<PlacedMesh> read_placed_mesh(CrsReader& r) {
    PlacedMesh m;
    HM_TRY(m.x, r.read_f32());
    HM_TRY(m.y, r.read_f32());
    HM_TRY(m.z, r.read_f32());
    HM_TRY(m.scale_x, r.read_f32());
    HM_TRY(m.scale_y, r.read_f32());
    HM_TRY(m.scale_z, r.read_f32());
    HM_TRY(m.angle, r.read_f32());
    HM_TRY(m.mesh, r.read_u16());
    HM_TRY(const std::uint16_t variant, r.read_u16());
    // The stored 16 bits are reinterpreted as signed, so 0xFFFF becomes -1 and 0x0002 stays 2.
    m.variant = static_cast<std::int16_t>(variant);
    return m;
}

FormatResult<SceneEntry> read_scene_entry(CrsReader& r) {
    SceneEntry e;
    HM_TRY(e.value_1, r.read_u32());
    HM_TRY(e.value_2, r.read_u32());
    HM_TRY(e.value_3, r.read_u32());
    HM_TRY(e.value_4, r.read_u32());
    HM_TRY(e.value_5, r.read_u32());
    return e;
}

// Holds a decoded override until its whole block has been read, so the scene content is touched
// only after success.
struct Override {
    std::vector<SceneDecal> decals_2;
    std::vector<SceneDecal> decals;
    // Tells a block too old to carry names from one that carries an empty list; only the latter
    // may clear the content's names.
    bool has_names = false;
    std::vector<CrsReference> names;
};

}  // namespace

FormatResult<ScenePose> read_scene_pose_block(CrsReader& r) {
    // The block version is ignored: the pose has one layout, four words, three words, a target
    // vector and three orbit floats.
    return crs_read_block(r, [](CrsReader& b, std::uint32_t) -> FormatResult<ScenePose> {
        ScenePose p;
        HM_TRY(p.pose_a, crs_read_words<4>(b));
        HM_TRY(p.pose_b, crs_read_words<3>(b));
        HM_TRY(p.camera_target, crs_read_vec3(b));
        HM_TRY(p.camera_orbit.heading, b.read_f32());
        HM_TRY(p.camera_orbit.pitch, b.read_f32());
        HM_TRY(p.camera_orbit.distance, b.read_f32());
        return p;
    });
}

FormatResult<void> read_scene_override_block(CrsReader& r, SceneContent& content) {
    // Read whole before anything is replaced, so a failed block leaves the
    // content as it was.
    HM_TRY(Override o, crs_read_block(r, [](CrsReader& b, std::uint32_t w) -> FormatResult<Override> {
        Override o;
        // Both lists use the override block's own version w, not the scene's, and decals_2 is
        // stored ahead of decals.
        HM_TRY(o.decals_2, read_scene_decal_list(b, w));
        HM_TRY(o.decals, read_scene_decal_list(b, w));
        if (w >= 4) {
            HM_TRY(o.names, crs_read_reference_list(b));
            o.has_names = true;
        }
        return o;
    }));
    // Both decal lists are replaced, not appended to, so an empty list in the override removes the
    // decals read earlier.
    content.decals_2 = std::move(o.decals_2);
    content.decals = std::move(o.decals);
    if (o.has_names) content.names = std::move(o.names);
    return {};
}

FormatResult<MenuScene> read_menu_scene_body(CrsReader& r, std::uint32_t version) {
    MenuScene m;
    HM_TRY(m.text_1, crs_read_string(r));
    HM_TRY(m.content, read_scene_content_block(r));
    // Version 0 has no override block. Trying to read one there would consume the pose block that
    // comes next.
    if (version != 0) HM_CHECK(read_scene_override_block(r, m.content));
    HM_TRY(ScenePose pose, read_scene_pose_block(r));
    m.pose_a = pose.pose_a;
    m.pose_b = pose.pose_b;
    m.camera_target = pose.camera_target;
    m.camera_orbit = pose.camera_orbit;
    HM_TRY(const std::uint32_t meshes, crs_read_count(r));
    HM_TRY(m.placed_meshes, crs_collect(r, meshes, read_placed_mesh));
    HM_TRY(m.mesh_names, crs_read_reference_list(r));
    HM_TRY(m.scene_asset, crs_read_reference(r));
    HM_TRY(m.lighting_head, crs_read_words<4>(r));
    HM_TRY(m.light_colour_1, r.read_u32());
    HM_TRY(m.light_colour_2, r.read_u32());
    HM_TRY(m.light_colour_3, r.read_u32());
    HM_TRY(m.light_value_1, r.read_f32());
    HM_TRY(m.light_value_2, r.read_f32());
    HM_TRY(m.light_value_3, r.read_f32());
    HM_TRY(m.sun_azimuth, r.read_f32());
    HM_TRY(m.sun_elevation, r.read_f32());
    // Version 1 ends after the sun angles. From version 2 on, a reference, a word, the entries and
    // their names follow, and for older scenes these members keep their initial state.
    if (version >= 2) {
        HM_TRY(m.reference_2, crs_read_reference(r));
        HM_TRY(m.value_v2, r.read_u32());
        HM_TRY(const std::uint32_t entries, crs_read_count(r));
        HM_TRY(m.entries, crs_collect(r, entries, read_scene_entry));
        HM_TRY(m.entry_names, crs_read_reference_list(r));
    }
    return m;
}

FormatResult<Loaded<MenuScene>> read_menu_scene_file(Bytes bytes) {
    return crs_read_resource_file(bytes, [](CrsReader& r, const ResourceHeader& h) {
        return crs_read_typed_root(r, h, "MenuScene", read_menu_scene_body);
    });
}

FormatResult<MenuScene> parse_menu_scene(Bytes bytes) { return crs_drop_dependencies(read_menu_scene_file(bytes)); }

}  // namespace hm::formats
