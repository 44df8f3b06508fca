// The demo world's sky and water: the dome over the menu's scene and the
// game's map with its cube of clear and overcast sky, and the materials the
// map's rivers and lakes are drawn with (rippling normals and the sky's
// glints on the water).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/scene_builders.hpp"
#include "hm/formats/datagen/world_builders.hpp"

#include "demo_parts.hpp"
#include "demo_world_images.hpp"

namespace hm::demo {
namespace {

constexpr const char* kSkyMaterial = "Materials/Sky/Sky.rsc";
constexpr const char* kSkyCube = "Textures/Sky/Sky.rsc";
constexpr const char* kRipples = "Textures/Water/Ripples.rsc";
constexpr const char* kSlowRipples = "Textures/Water/SlowRipples.rsc";
constexpr const char* kGlints = "Textures/Water/Glints.rsc";

std::uint8_t channel(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

Texel mix(Texel a, Texel b, float t) {
    return {channel(a[0] + (b[0] - a[0]) * t), channel(a[1] + (b[1] - a[1]) * t), channel(a[2] + (b[2] - a[2]) * t),
            255};
}

// The unit cube around the eye: the sky shader reads each corner's
// direction, so eight corners make the whole dome.
formats::GraphicsMesh sky_dome() {
    std::vector<datagen::RigidVertex> corners;
    for (int i = 0; i < 8; ++i) {
        datagen::RigidVertex v;
        v.position = {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
        corners.push_back(v);
    }
    const std::vector<std::uint16_t> indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                                2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    formats::GraphicsMesh m;
    m.name = std::string(kDemoSkyMesh);
    formats::MeshPart part;
    part.vertices_a = datagen::rigid_vertex_bytes(corners);
    part.indices_a = datagen::index_bytes(indices);
    part.ranges.push_back({0, 8, 0, static_cast<std::uint32_t>(indices.size()), 0, 0});
    m.parts.push_back(std::move(part));
    m.material_sets.push_back({std::string(kSkyMaterial)});
    m.vector_1 = {-1, -1, -1};
    m.vector_2 = {1, 1, 1};
    return m;
}

// The upper half of the cube is the clear sky, pale at the horizon and deep
// blue overhead; the lower half holds the overcast sky mirrored (the shader
// reads it with z negated), grey and a little lighter at the horizon.
Texel sky_colour(float, float, float z) {
    if (z >= 0.0f) return mix({158, 190, 226, 255}, {70, 118, 196, 255}, std::min(1.0f, z * 2.5f));
    return mix({162, 166, 172, 255}, {118, 122, 130, 255}, std::min(1.0f, -z * 1.4f));
}

// A water normal map: the shader reads the ripples' slopes from the green
// and alpha channels. Two crossing waves, in the basic operations only.
datagen::Resource ripples(float a, float b) {
    constexpr float kTurn = 6.2831855f;
    return painted_image(32, [=](std::uint32_t x, std::uint32_t y) {
        const float u = static_cast<float>(x) / 32.0f, v = static_cast<float>(y) / 32.0f;
        const float s = datagen::steady_sin(kTurn * (2.0f * u + a * v));
        const float c = datagen::steady_sin(kTurn * (b * u - 3.0f * v) + kTurn / 4.0f);
        return Texel{128, channel(128.0f + 16.0f * c), 255, channel(128.0f + 16.0f * s)};
    }, "ripples");
}

// The glints on the water: the sky's light reflected, brightest straight up.
Texel glint(float, float, float z) {
    const float up = std::max(0.0f, z);
    const float g = up * up * up * up * 110.0f;
    return {channel(g), channel(g), channel(g * 0.95f), 255};
}

}  // namespace

void put_demo_sky_and_water(datagen::ResourceSet& set) {
    set.put(std::string(kDemoSkyMesh) + ":resource", datagen::make_graphics_mesh(sky_dome(), 1));
    set.put(std::string(kSkyMaterial) + ":resource",
            datagen::material_resource(std::nullopt, {{"clear", std::string(kSkyCube)}}));
    set.put(std::string(kSkyCube) + ":resource", painted_cube(16, sky_colour, "sky"));

    // Rivers ripple along their flow, lakes more slowly; only the first
    // water material's highlights are read.
    set.put(std::string(kRipples) + ":resource", ripples(1.0f, 2.0f));
    set.put(std::string(kSlowRipples) + ":resource", ripples(-2.0f, 1.0f));
    set.put(std::string(kGlints) + ":resource", painted_cube(8, glint, "glints"));
    set.put(std::string(kDemoRiverMaterial) + ":resource",
            datagen::material_resource("Materials/Base/Water.rsc",
                                       {{"water", std::string(kRipples)}, {"highlight", std::string(kGlints)}}));
    set.put(std::string(kDemoLakeMaterial) + ":resource",
            datagen::material_resource("Materials/Base/Water.rsc",
                                       {{"water", std::string(kSlowRipples)}, {"highlight", std::string(kGlints)}}));

    // The menu's scenes under the same sky.
    formats::MenuScene scene = datagen::demo_menu_scene();
    scene.scene_asset = std::string(kDemoSkyMesh);
    // Raised so the top of the picture looks above the dome's horizon: at
    // the menu's 40 degrees of view a steeper camera sees only the sky below
    // it, where the cube holds its overcast half.
    scene.camera_orbit.pitch = -21.0f;
    const datagen::Resource bytes = datagen::make_menu_scene(scene, 0);
    for (int n = 0; n < 10; ++n) set.put("Game/MenuScene/Scene" + std::to_string(n) + ".rsc:resource", bytes);
}

}  // namespace hm::demo
