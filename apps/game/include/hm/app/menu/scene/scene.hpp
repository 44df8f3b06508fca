// The main menu's background: a small town scene (terrain, placed models,
// decals and the town view's layers) read from a numbered menu scene
// resource and handed to the renderer as one world view, seen by a camera
// that sways slowly about its heading.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/app/view/models.hpp"
#include "hm/app/view/world.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_scene/menu_scene.hpp"
#include "hm/gfx/math.hpp"

namespace hm::app {

inline constexpr std::string_view kMenuSceneLog = "hollenmark::menu::scene";

// "Game/MenuScene/Scene{number}.rsc:resource".
std::string menu_scene_resource(std::uint32_t number);

// Translation · rotation about z · scale of one placement, with cos θ and
// sin θ taken from the half angle (1 - 2s², 2sc).
gfx::Mat4 menu_placement_transform(const formats::PlacedMesh& placed);

// The key placements are grouped by: the mesh index and the sub-index, both
// ordered as signed 16-bit numbers.
struct MenuMeshKey {
    std::int16_t mesh = 0;
    std::int16_t sub = 0;
    auto operator<=>(const MenuMeshKey&) const = default;
};

struct PlacementGroup {
    MenuMeshKey key;
    std::vector<gfx::Mat4> transforms;  // in placement order
};

// Every key of the scene's placements, in key order, with its transforms.
std::vector<PlacementGroup> group_placements(const formats::MenuScene& scene);

// One model to load for a kept key: the mesh's name and max(sub-index, 0).
struct SceneModelJob {
    std::string mesh;
    std::uint64_t sub = 0;
};

// The keys that name a mesh (mesh index not negative, within the name list,
// naming a present entry), in key order, with their jobs.
std::vector<std::pair<PlacementGroup, SceneModelJob>> kept_placement_groups(const formats::MenuScene& scene);

// The model groups of the scene in key order: each distinct model loaded
// once on the worker threads, with the instance matrices of its placements
// and its palettes; a model that does not load is left out with its
// placements.
std::vector<Model> menu_scene_build(const formats::ResourceIndex& resources, const formats::MenuScene& scene);

// The decal layouts that become decals: those of the first list, then of the
// second, that have vertices and indices and name a material.
std::vector<const formats::SceneDecal*> menu_decal_layouts(const formats::MenuScene& scene);

// The decals of the layouts, the extra scene asset (the sky) and the water;
// what does not load stays out of the scene.
SceneGeometryView load_menu_scene_assets(const formats::ResourceIndex& resources, const formats::MenuScene& scene,
                                         const std::optional<std::string>& extra_asset);

// The scene's light: its lighting key (the three colours, the fog values
// and the sun's azimuth and elevation).
LightingKey menu_lighting_key(const formats::MenuScene& scene);

// The scene's light: its key blended with itself, and its season the four
// factors (snow, autumn, leaf loss, rain) the scene stores in front of it.
Lighting menu_scene_lighting(const formats::MenuScene& scene);

// The scene's camera: its target and orbit, sway phase 0, nothing followed.
FollowCamera menu_scene_camera(const formats::MenuScene& scene);

// The whole scene of that number; the error is the package reader's, the
// scene reader's or the terrain's, and nothing built so far is kept.
std::expected<WorldView, std::string> load_menu_scene(const formats::ResourceIndex& resources, std::uint32_t number);

}  // namespace hm::app
