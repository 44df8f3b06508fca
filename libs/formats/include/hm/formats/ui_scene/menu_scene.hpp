// The main menu's 3-D background scene: scene content, placed meshes, one
// further scene asset, the camera and the lighting.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/ui_scene/scene_content.hpp"

namespace hm::formats {

struct PlacedMesh {
    float x = 0, y = 0, z = 0;
    float scale_x = 0, scale_y = 0, scale_z = 0;
    float angle = 0;  // degrees about the z axis
    std::uint16_t mesh = 0;  // index into mesh_names
    std::int16_t variant = 0;
    bool operator==(const PlacedMesh&) const = default;
};

struct SceneEntry {
    std::uint32_t value_1 = 0, value_2 = 0, value_3 = 0, value_4 = 0, value_5 = 0;
    bool operator==(const SceneEntry&) const = default;
};

struct CameraOrbit {
    float heading = 0;  // degrees
    float pitch = 0;    // degrees
    float distance = 0;
    bool operator==(const CameraOrbit&) const = default;
};

struct MenuScene {
    std::string text_1;
    SceneContent content;
    std::array<std::uint32_t, 4> pose_a{};
    std::array<std::uint32_t, 3> pose_b{};
    CrsVec3 camera_target;
    CameraOrbit camera_orbit;
    std::vector<PlacedMesh> placed_meshes;
    std::vector<CrsReference> mesh_names;
    CrsReference scene_asset;
    std::array<std::uint32_t, 4> lighting_head{};
    std::uint32_t light_colour_1 = 0, light_colour_2 = 0, light_colour_3 = 0;
    float light_value_1 = 0, light_value_2 = 0, light_value_3 = 0;
    float sun_azimuth = 0;    // degrees
    float sun_elevation = 0;  // degrees
    CrsReference reference_2;  // from root version 2
    std::uint32_t value_v2 = 0;
    std::vector<SceneEntry> entries;
    std::vector<CrsReference> entry_names;
    bool operator==(const MenuScene&) const = default;
};

// The pose block: exactly 52 bytes of body.
struct ScenePose {
    std::array<std::uint32_t, 4> pose_a{};
    std::array<std::uint32_t, 3> pose_b{};
    CrsVec3 camera_target;
    CameraOrbit camera_orbit;
};
FormatResult<ScenePose> read_scene_pose_block(CrsReader& r);

// The decal override block: its own version W governs the body, which
// replaces content.decals_2, content.decals and (W >= 4) content.names.
FormatResult<void> read_scene_override_block(CrsReader& r, SceneContent& content);

// The root body of a menu scene of root version V.
FormatResult<MenuScene> read_menu_scene_body(CrsReader& r, std::uint32_t version);

// Whole file; the type check reads "expected MenuScene, found {:#010x}".
FormatResult<Loaded<MenuScene>> read_menu_scene_file(Bytes bytes);
FormatResult<MenuScene> parse_menu_scene(Bytes bytes);

}  // namespace hm::formats
