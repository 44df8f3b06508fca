// The menu scene: its resource names, the placements' grouping, order and
// transforms, the decal layouts, the terrain's failures and the built view.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "hm/app/menu/scene/scene.hpp"
#include "hm/formats/datagen/menu_builders.hpp"
#include "hm/formats/datagen/model_builders.hpp"
#include "hm/formats/datagen/scene_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/scene_package.hpp"

namespace hm::app {
namespace {

using formats::MenuScene;
using formats::PlacedMesh;

// Places a mesh on the x axis, with y and z at 0, so x alone tells placements apart. The angle is
// in degrees, and sub may be negative.
PlacedMesh placed(std::uint16_t mesh, std::int16_t sub, float x = 0, float angle = 0,
                  std::array<float, 3> scale = {1, 1, 1}) {
    return PlacedMesh{x, 0, 0, scale[0], scale[1], scale[2], angle, mesh, sub};
}

// The demo scene's ground, models and materials, with the given scenes
// under their numbers.
std::shared_ptr<formats::ResourceIndex> scene_package(const std::vector<std::pair<std::uint32_t, MenuScene>>& scenes,
                                                      bool with_snow = true) {
    datagen::UiPackageBuilder b;
    for (auto& [key, bytes] : datagen::menu_scene_ground_resources()) b.add(key, std::move(bytes));
    if (!with_snow) {
        // Added under a key the ground resources already use, so this three-layer material takes
        // the place of the one with snow.
        b.add(datagen::kMenuTerrainMaterialKey,
              datagen::material_resource(std::string("Materials/Terrain.rsc"),
                                         {{"grass", "Terrain\\Ground\\grass.rsc"},
                                          {"dirt", "Terrain\\Ground\\dirt.rsc"},
                                          {"rock", "Terrain\\Ground\\rock.rsc"}}));
    }
    for (const auto& [n, scene] : scenes) b.add(menu_scene_resource(n), datagen::make_menu_scene(scene, 0));
    return b.index();
}

TEST(MenuScene, ScenesAreNumberedZeroToNineAndAnyOtherNumberIsTheReadersError) {
    // All ten numbers get the same scene, so a load that fails points at the number or the
    // resource name and not at the scene's content.
    std::vector<std::pair<std::uint32_t, MenuScene>> scenes;
    for (std::uint32_t n = 0; n < 10; ++n) scenes.emplace_back(n, datagen::demo_menu_scene());
    const auto resources = scene_package(scenes);
    for (std::uint32_t n = 0; n < 10; ++n) {
        EXPECT_EQ(menu_scene_resource(n), "Game/MenuScene/Scene" + std::to_string(n) + ".rsc:resource");
        const auto view = load_menu_scene(*resources, n);
        ASSERT_TRUE(view) << n << ": " << view.error();
    }
    // There is no range check with words of its own to expect: number 10 simply names a resource
    // that is not in the package, and the reader's error comes through unchanged.
    const auto missing = load_menu_scene(*resources, 10);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "format error: no such resource: Game/MenuScene/Scene10_resource.crs");
}

TEST(MenuScene, PlacementsOfOneKeyShareAGroupAndTheLogCountsBoth) {
    MenuScene scene = datagen::demo_menu_scene();
    // The first and third placements share the key (0, 0) with another one between them, so
    // grouping has to go by key and not by neighbours: three placements, two groups.
    scene.placed_meshes = {placed(0, 0, 1.0f), placed(1, 0, 2.0f), placed(0, 0, 3.0f)};
    const auto resources = scene_package({{4, scene}});
    testkit::LogCapture log(kMenuSceneLog);
    const auto view = load_menu_scene(*resources, 4);
    ASSERT_TRUE(view) << view.error();
    EXPECT_NE(log.text().find("menu scene 4: 3 placed meshes in 2 groups"), std::string::npos) << log.text();
    ASSERT_TRUE(view->models);
    const std::vector<Model>& models = view->models->models;
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].key.name, datagen::kMenuHouseMesh);
    ASSERT_EQ(models[0].instance_matrices.size(), 2u);
    // Within a group the placements keep their order.
    EXPECT_EQ(models[0].instance_matrices[0].at(0, 3), 1.0f);
    EXPECT_EQ(models[0].instance_matrices[1].at(0, 3), 3.0f);
    EXPECT_EQ(models[1].key.name, datagen::kMenuTreeMesh);
    EXPECT_EQ(models[1].instance_matrices.size(), 1u);
}

TEST(MenuScene, KeysAreOrderedAsSignedNumbersAndOnlyNamedMeshesAreKept) {
    MenuScene scene;
    // 0xFFFF is -1 as a signed 16-bit number and must come first; compared unsigned it would come
    // last. The same goes for sub-index -3, which sorts before 5.
    scene.placed_meshes = {placed(2, 1), placed(0xFFFF, 0), placed(0, 5), placed(0, -3), placed(7, 0), placed(1, 0)};
    scene.mesh_names = {std::string("Models/A.rsc"), std::nullopt, std::string("Models/C.rsc")};
    std::vector<MenuMeshKey> order;
    for (const PlacementGroup& g : group_placements(scene)) order.push_back(g.key);
    const std::vector<MenuMeshKey> want = {{-1, 0}, {0, -3}, {0, 5}, {1, 0}, {2, 1}, {7, 0}};
    EXPECT_EQ(order, want);

    // −1 is no mesh, 1 names an absent entry and 7 lies past the list; a
    // negative sub-index loads as 0.
    const auto kept = kept_placement_groups(scene);
    // Grouping itself drops nothing; this second step removes the groups without a usable mesh
    // name. Of the six keys those with mesh -1, 1 and 7 go and three remain.
    ASSERT_EQ(kept.size(), 3u);
    const struct {
        MenuMeshKey key;
        const char* mesh;
        std::uint64_t sub;
    } cases[] = {{{0, -3}, "Models/A.rsc", 0}, {{0, 5}, "Models/A.rsc", 5}, {{2, 1}, "Models/C.rsc", 1}};
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // The group keeps its own key (0, -3) even though the mesh is loaded with sub-index 0.
        EXPECT_EQ(kept[i].first.key, cases[i].key) << i;
        EXPECT_EQ(kept[i].second.mesh, cases[i].mesh) << i;
        EXPECT_EQ(kept[i].second.sub, cases[i].sub) << i;
    }
}

TEST(MenuScene, PlacementTransforms) {
    // A rotation of 90 degrees turns the x axis into the y axis.
    const gfx::Mat4 turned = menu_placement_transform(PlacedMesh{5, 6, 7, 1, 1, 1, 90, 0, 0});
    // With w = 0 the vector is a direction and ignores the translation; the point with w = 1 below
    // picks it up.
    const gfx::Vec4 x = turned * gfx::Vec4{1, 0, 0, 0};
    // Compared with a tolerance, because the cosine of 90 degrees does not come out as exactly 0
    // in float. The z component is untouched by a turn about z and can be compared exactly.
    EXPECT_NEAR(x.x, 0.0f, 1e-6f);
    EXPECT_NEAR(x.y, 1.0f, 1e-6f);
    EXPECT_EQ(x.z, 0.0f);
    const gfx::Vec4 origin = turned * gfx::Vec4{0, 0, 0, 1};
    EXPECT_EQ(origin.x, 5.0f);
    EXPECT_EQ(origin.y, 6.0f);
    EXPECT_EQ(origin.z, 7.0f);

    // No rotation with scales (2, 3, 4): the diagonal 2, 3, 4, 1 exactly.
    gfx::Mat4 diagonal;
    diagonal.m[0] = 2;
    diagonal.m[5] = 3;
    diagonal.m[10] = 4;
    diagonal.m[15] = 1;
    // Exact equality holds because the sine and cosine of 0 are exactly 0 and 1.
    EXPECT_EQ(menu_placement_transform(PlacedMesh{0, 0, 0, 2, 3, 4, 0, 0, 0}), diagonal);

    // Rotation about z, then scale: the scale stretches the model's own axes.
    const gfx::Mat4 both = menu_placement_transform(PlacedMesh{0, 0, 0, 2, 1, 1, 90, 0, 0});
    const gfx::Vec4 stretched = both * gfx::Vec4{1, 0, 0, 0};
    // The unit x vector is first stretched to (2, 0, 0) and then turned to (0, 2, 0). In the other
    // order it would be turned to (0, 1, 0), where a scale along x has no effect, and y would be
    // 1.
    EXPECT_NEAR(stretched.y, 2.0f, 1e-6f);
}

TEST(MenuScene, ModelsThatDoNotLoadLeaveTheirPlacementsOut) {
    MenuScene scene = datagen::demo_menu_scene();
    scene.mesh_names.push_back(std::string("Models/Menu/Missing.rsc"));
    // Points at the name added above, which no resource in the package answers to.
    scene.placed_meshes.push_back(placed(2, 0));
    const auto resources = scene_package({{0, scene}});
    testkit::LogCapture log(kMenuSceneLog);
    const auto view = load_menu_scene(*resources, 0);
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(view->models->models.size(), 2u);
    // The log counts what was loaded: the added placement and its group are in neither number.
    EXPECT_NE(log.text().find("menu scene 0: 3 placed meshes in 2 groups"), std::string::npos) << log.text();
}

TEST(MenuScene, DecalLayoutsNeedVerticesIndicesAndAMaterial) {
    const auto decal = [](const char* material, std::size_t vertices, std::size_t indices) {
        formats::SceneDecal d;
        if (material) d.material = std::string(material);
        d.vertices.resize(vertices);
        d.indices.resize(indices);
        return d;
    };
    MenuScene scene;
    // Only the first of these is complete; the others lack a material, vertices and indices in
    // turn, so each of the three conditions is tested alone.
    scene.content.decals = {decal("A", 3, 3), decal(nullptr, 3, 3), decal("B", 0, 3), decal("C", 3, 0)};
    scene.content.decals_2 = {decal("D", 4, 6)};
    std::vector<std::string> materials;
    // Taking the material without a check relies on the rule under test, that a layout without one
    // is not returned.
    for (const formats::SceneDecal* d : menu_decal_layouts(scene)) materials.push_back(*d->material);
    EXPECT_EQ(materials, (std::vector<std::string>{"A", "D"}));
}

TEST(MenuScene, TheSceneTakesItsSkyAssetItsWaterAndTheDecalsOfItsLayouts) {
    const formats::ResourceIndex index = testkit::scene_package();
    MenuScene scene;
    scene.content = testkit::scene_world();
    // A layout whose material does not load is left out; the others keep their order.
    formats::SceneDecal missing = scene.content.decals.front();
    missing.material = std::string("Materials/Decals/Missing.rsc");
    // The missing layout stands between the first list and a good one. The result has the first
    // list's three decals and then this last one, so a failed material leaves no gap and does not
    // end the loading.
    scene.content.decals_2 = {missing, scene.content.decals.front()};

    const SceneGeometryView with_sky = load_menu_scene_assets(index, scene, std::string(testkit::kSkyMesh));
    ASSERT_TRUE(with_sky.sky);
    EXPECT_EQ(*with_sky.sky, *load_scene_asset(index, testkit::kSkyMesh));
    std::vector<int> kinds;
    for (const Decal& d : with_sky.decals) kinds.push_back(d.kind);
    EXPECT_EQ(kinds, (std::vector<int>{DecalTiled, DecalBlend, DecalPlain, DecalTiled}));
    // The two road decals share their material's images.
    EXPECT_EQ(with_sky.decals.front().diffuse, with_sky.decals.back().diffuse);

    // The water of the scene's materials, at the level of its points.
    ASSERT_TRUE(with_sky.water);
    EXPECT_EQ(with_sky.water->rivers.size(), 1u);
    EXPECT_EQ(with_sky.water->lakes.size(), 1u);
    EXPECT_EQ(with_sky.water->vertex_bytes.size(), scene.content.water_vertices.size() * kWaterVertexBytes);
    EXPECT_EQ(with_sky.water->height, testkit::kSceneWaterHeight);
    // Only the second water material is missing, yet the scene loses all its water, rivers and
    // lakes alike.
    scene.content.water_material_2 = std::string("Materials/Water/Missing.rsc");
    EXPECT_FALSE(load_menu_scene_assets(index, scene, std::nullopt).water);

    EXPECT_FALSE(load_menu_scene_assets(index, scene, std::nullopt).sky);
    // A sky that does not load counts the same as no sky asked for: the scene still loads, only
    // without it.
    EXPECT_FALSE(load_menu_scene_assets(index, scene, std::string("Models/Sky/Missing.rsc")).sky);
}

TEST(MenuScene, TheTerrainsFailuresAreTheResult) {
    MenuScene short_grid = datagen::demo_menu_scene();
    // 32 cells need 33 * 33 = 1089 heights; this leaves 33 * 32 = 1056.
    short_grid.content.heights.resize(33 * 32);  // a row short of (size + 1)²
    MenuScene negative = datagen::demo_menu_scene();
    // Size -1 would ask for (-1 + 1)² = 0 heights, which the emptied grid has. The count alone
    // would accept it, so the sign needs a check of its own.
    negative.content.size = -1;
    negative.content.heights.clear();
    negative.content.cells.clear();
    MenuScene missing_material = datagen::demo_menu_scene();
    missing_material.content.terrain = std::string("Terrain\\Missing.rsc");
    const struct {
        MenuScene scene;
        bool with_snow;
        std::string error;
    } cases[] = {
        {datagen::demo_menu_scene(), false, "terrain material has no snow"},
        {short_grid, true, "a height grid of 1056 values does not fit a terrain of 32 cells"},
        {negative, true, "terrain size -1 is negative"},
        {missing_material, true, "format error: no such resource: Terrain/Missing_resource.crs"},
    };
    // Unlike a missing model, decal, sky or water, each of these ends the whole load with an
    // error, because the scene has no ground without its terrain.
    for (const auto& c : cases) {
        const auto resources = scene_package({{1, c.scene}}, c.with_snow);
        const auto view = load_menu_scene(*resources, 1);
        ASSERT_FALSE(view) << c.error;
        EXPECT_EQ(view.error(), c.error);
    }
}

TEST(MenuScene, WithoutATerrainMaterialTheDefaultOneIsUsed) {
    MenuScene scene = datagen::demo_menu_scene();
    // An absent name is not an error, while a name that cannot be found is, as the test above
    // shows.
    scene.content.terrain.reset();
    const auto resources = scene_package({{2, scene}});
    const auto view = load_menu_scene(*resources, 2);
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(view->terrain.size, 32u);
    EXPECT_EQ(view->terrain.grass.width, 64u);
    // Heights belong to the corners of the cells, so 32 cells a side have 33 heights a side.
    EXPECT_EQ(view->terrain.heights.size(), 33u * 33u);
}

TEST(MenuScene, TheViewTakesTheScenesCameraAndLight) {
    const MenuScene scene = datagen::demo_menu_scene();
    const auto resources = scene_package({{3, scene}});
    const auto view = load_menu_scene(*resources, 3);
    ASSERT_TRUE(view) << view.error();
    // The camera is a variant; a null pointer here means the view holds another kind of camera.
    const auto* camera = std::get_if<FollowCamera>(&view->camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->x, scene.camera_target.x);
    EXPECT_EQ(camera->y, scene.camera_target.y);
    EXPECT_EQ(camera->z, scene.camera_target.z);
    EXPECT_EQ(camera->heading, scene.camera_orbit.heading);
    EXPECT_EQ(camera->pitch, scene.camera_orbit.pitch);
    EXPECT_EQ(camera->distance, scene.camera_orbit.distance);
    EXPECT_EQ(camera->sway, 0.0f);
    const LightingKey key = menu_lighting_key(scene);
    // Blending a key with itself at 0 gives that key's own light, so the expected value goes
    // through the same conversion as the view's.
    EXPECT_EQ(view->lighting, blend_lighting(key, key, 0.0f));
    EXPECT_EQ(view->lighting.season, (std::array<float, 4>{}));
    // The fog colour (0x8FB0CC) is the sky behind the scene.
    EXPECT_NEAR(view->lighting.fog_colour.x, 0x8F / 255.0f, 1e-6f);
    EXPECT_NEAR(view->lighting.fog_colour.z, 0xCC / 255.0f, 1e-6f);
    EXPECT_NEAR(view->lighting.fog_end, 240.0f, 1e-6f);
}

// The four words in front of the scene's light are its season factors
// (snow, autumn, leaf loss, rain); the rest of the light is its key's.
TEST(MenuScene, TheScenesSeasonComesBeforeItsLight) {
    MenuScene scene = datagen::demo_menu_scene();
    // The words hold the bits of floats, so they are copied bit for bit; a plain conversion would
    // turn 0.5 into the integer 0. The word 0 needs no cast, as its bits are also those of 0.0f.
    scene.lighting_head = {std::bit_cast<std::uint32_t>(0.5f), std::bit_cast<std::uint32_t>(0.25f), 0,
                           std::bit_cast<std::uint32_t>(1.0f)};
    const auto resources = scene_package({{4, scene}});
    const auto view = load_menu_scene(*resources, 4);
    ASSERT_TRUE(view) << view.error();
    EXPECT_EQ(view->lighting.season, (std::array<float, 4>{0.5f, 0.25f, 0.0f, 1.0f}));
    const LightingKey key = menu_lighting_key(scene);
    Lighting rest = view->lighting;
    // With the season cleared the rest can be compared as a whole, which shows that the four words
    // change nothing else in the light.
    rest.season = {};
    EXPECT_EQ(rest, blend_lighting(key, key, 0.0f));
}

}  // namespace
}  // namespace hm::app
