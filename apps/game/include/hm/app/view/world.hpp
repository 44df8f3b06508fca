// The world view: what the renderer draws for one screen that shows a world
// (its terrain, camera and light, and the lists the scene view refreshes),
// the camera's two forms and the per-frame camera record made from them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "hm/app/view/camera.hpp"
#include "hm/app/view/markers.hpp"
#include "hm/app/view/models.hpp"
#include "hm/app/view/scene_assets.hpp"
#include "hm/formats/world/image.hpp"
#include "hm/formats/world/material.hpp"
#include "hm/formats/world/weather.hpp"
#include "hm/gfx/math.hpp"
#include "hm/terrain/mesh/mesh.hpp"

namespace hm::app {

// One lighting key of a climate or a menu scene: the environment
// description's monthly entries are these, field for field. word_1 is the
// ambient colour, word_2 the sunlight, word_3 the fog (packed: red in bits
// 16-23, green 8-15, blue 0-7); value_1 the fog start, value_2 the fog end,
// value_3 the largest fog amount, value_4 the sun's azimuth and value_5 its
// elevation, both in degrees.
using LightingKey = formats::EnvironmentMonth;

// The player's camera: looks at the ground point (x, y, 0) from `distance`
// away. Heading 0 looks along +y; a positive heading turns toward -x; a
// negative pitch looks down. Zoom goal, tilt and flag belong to the camera
// control.
struct OrbitCamera {
    float x = 0, y = 0, heading = 0, pitch = -40, distance = 25, zoom_goal = 0, tilt = 0.75f;
    std::uint8_t flag = 0;  // 0 or 1 (1: no easing)
};
// A camera that looks at (x, y, z); its heading swings by ±2 degrees with the sway angle.
struct FollowCamera {
    float x = 0, y = 0, z = 0, heading = 0, pitch = 0, distance = 0, sway = 0;
};
using CameraState = std::variant<OrbitCamera, FollowCamera>;

// The world's terrain as its builder hands it over.
struct TerrainScene {
    std::vector<terrain::TerrainVertex> vertices;  // chunk by chunk, 1,089 each
    std::vector<std::uint16_t> indices;            // shared by every chunk
    std::uint32_t chunk_grid = 0;                  // chunks per side
    std::uint32_t transition_size = 0;             // t: the transition map is t × t
    std::vector<std::uint8_t> transition_texels;   // t × t × 4 bytes, uploaded as Bgra8Unorm
    formats::ImageBuffer grass, dirt, snow, rock;
    std::uint64_t version = 0;
    // Kept with the terrain for drawing and queries.
    formats::MaterialInstance material;
    std::vector<std::int16_t> heights;  // (size + 1)² signed 8.8 heights
    std::uint32_t size = 0;             // cells per side
};

// What the weather and the particle systems put into the view for the
// renderer: each fills its own records.
struct WeatherDraw {
    std::string material;  // the layer's material name, the key of its texture
    std::vector<float> vertices;  // four vertices of eight floats per drop (see the weather renderer)
    std::array<float, 4> fade{};  // near0, near1, far0, far1: the distances of the depth fade
    float box_size = 0;           // the side of the drop box, which is the render tile's
    float half_size = 0;          // half the width of a flake or streak
    float intensity = 0;          // 0 … 1; multiplies the alpha
    bool streaks = false;         // streaks from the previous position (rain) instead of squares (snow)
};
struct ParticleBatch {
    std::string material;  // the key of its images in the particle textures
    bool water = false;    // drawn flat on the ground plane, unlit
    std::vector<float> vertices;  // whole quads: four vertices of 12 floats each
};

struct DecodedImage {
    std::vector<std::uint8_t> pixels;  // RGBA8
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const DecodedImage&) const = default;
};
struct ParticleImages {
    std::optional<DecodedImage> diffuse;
    std::optional<DecodedImage> normal;
};
struct MinimapSource {
    std::uint64_t version = 0;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> pixels;
};

struct WorldView {
    TerrainScene terrain;
    std::vector<float> selection_mask;  // three floats per vertex
    std::vector<float> selection_edge;  // eight floats per vertex
    std::optional<ModelStore> models;
    std::uint64_t model_version = 0;  // the store's generation when it was last refreshed
    std::optional<DecodedImage> cell_overlay_texture;
    CameraState camera;
    std::unordered_map<std::string, std::optional<DecodedImage>> weather_textures;
    std::unordered_map<std::string, ParticleImages> particle_textures;
    Lighting lighting;
    std::vector<StatusIconInstance> status_icons;
    std::vector<CellOverlayVertex> cell_overlay_cells;
    std::vector<WeatherDraw> weather_draws;
    std::vector<ParticleBatch> particle_draws;
    std::optional<SceneGeometryView> scene_geometry;
    std::optional<MinimapSource> minimap_source;
    std::uint64_t world_id = 0;
    std::uint64_t decal_version = 0;
    std::map<std::string, StatusIconSheet> status_icon_images;
};

// A new view with the next world id (the first is 1) and every list empty.
WorldView world_view_new(TerrainScene terrain, CameraState camera, Lighting lighting);

// The horizontal field of view in degrees for a window's aspect: 40 × aspect
// up to 16:9, beyond it the angle whose half-tangent grows with the aspect.
float horizontal_fov(float aspect);

// The player's camera record for the window's aspect.
CameraGlobals camera_view_globals(const WorldView& view, float aspect, float time);

// A scripted shot from eye to target with a vertical field of view in degrees.
CameraGlobals cinematic_view_globals(const WorldView& view, gfx::Vec3 eye, gfx::Vec3 target, float fov, float aspect,
                                     float time);

// The view-projection of the player's camera: a right-handed look-at times a
// perspective with a vertical field of 40 degrees, near 2, far 512, depth 0..1
// (column-major, clip = M × (x, y, z, 1)). An orbit camera goes to
// orbit_camera_projection; a follow camera looks at its raised target with its
// heading swayed by 2 × cos(sway) degrees. The renderer, picking and every
// tool project through this one function.
gfx::Mat4 camera_fov_projection(const CameraState& camera, float aspect);

// The same for an orbit camera: the eye sits `distance` from the ground focus
// at (x + sin h × cos p × d, y − cos h × cos p × d, −sin p × d).
gfx::Mat4 orbit_camera_projection(const OrbitCamera& camera, float aspect);

// The light between two keys at t (clamped to 0..1); the season is zero.
Lighting blend_lighting(const LightingKey& a, const LightingKey& b, float t);

// The camera's frame for looking from eye toward target: the unit forward
// (+y when eye and target coincide), right = forward × up-axis ((1, 0, 0) when
// forward is vertical) and up = right × forward.
struct CameraBasis {
    gfx::Vec3 forward, right, up;
};
CameraBasis camera_basis(gfx::Vec3 eye, gfx::Vec3 target);

// The right-handed view matrix of a basis at an eye.
gfx::Mat4 view_from_basis(gfx::Vec3 eye, const CameraBasis& basis);

// A perspective with the given x and y scales, depth 0 at near and 1 at far.
gfx::Mat4 perspective_zero_to_one(float x_scale, float y_scale, float near, float far);

}  // namespace hm::app
