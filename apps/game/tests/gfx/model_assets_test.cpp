// Model assets from the packages: resource keys, meshes cut into parts with
// their materials and textures, the texture cache, skin palettes and rigid
// bones, the parallel load, and the per-update refresh of the model store.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "hm/app/gfx/model_assets.hpp"
#include "hm/formats/world/pose.hpp"
#include "hm/gfx/skin/skin.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/model_builders.hpp"

namespace hm::app::model_asset_tests {
namespace {

using gfx::MaterialClass;
using gfx::Mat4;

// Both names carry no colon, so the loader adds the default suffix: the key of the box is expected
// to be Models/Test/Box.rsc:resource.
constexpr const char* kBox = "Models/Test/Box.rsc";
constexpr const char* kStrip = "Models/Test/Strip.rsc";

// Box.rsc with two material sets (a plain and an alpha-tested material),
// Strip.rsc, a broken mesh, materials and textures.
testkit::ResourcePackage test_package() {
    // The builder takes the half extents in x and y and then the height, so this box spans -1 to 1
    // in x and y and 0 to 2 in z. Its first material set, number 0, is Plain; the set pushed next
    // becomes number 1, Fence.
    auto box = testkit::box_model_mesh(1, 1, 2, "Materials/Plain.rsc");
    box.material_sets.push_back({std::string("Materials/Fence.rsc")});
    testkit::ResourcePackage p;
    p.add_mesh(kBox, box);
    p.add_mesh(kStrip, testkit::skinned_strip_mesh(0.25f, "Materials/Strip.rsc"));
    // The name is present but its four bytes are no mesh, so finding it succeeds and parsing it
    // fails. That is the difference from a name that is not in the package, and the two are
    // reported differently.
    p.add("Models/Test/Broken.rsc", {1, 2, 3, 4});
    p.add("Materials/Plain.rsc", testkit::material_resource("Materials/Base/Model.rsc",
                                                             {{"diffuse", "Textures/Wall.rsc"}, {"snow", std::nullopt}}));
    // The diffuse texture named here is left out of the package on purpose, while the damage
    // texture exists. One load of set 1 therefore covers both a failed and a successful texture
    // read.
    p.add("Materials/Fence.rsc", testkit::material_resource("Materials/AlphaTest/Base.rsc",
                                                             {{"diffuse", "Textures/Missing.rsc"}, {"damage", "Textures/Wall.rsc"}}));
    p.add("Textures/Wall.rsc", testkit::solid_image_resource({200, 100, 50, 255}, 4));
    return p;
}

// The default is a single default-made instance. Passing {} gives an empty list instead, which
// asks for the asset without placing it anywhere.
ModelRequest request(std::string name, std::vector<ModelInstance> instances = {ModelInstance{}}, std::uint64_t set = 0,
                     std::optional<std::string> material_override = std::nullopt) {
    ModelRequest r;
    r.name = std::move(name);
    r.instances = std::move(instances);
    r.material_set = set;
    r.material_override = std::move(material_override);
    return r;
}

TEST(ResourceKeys, SlashesTurnForwardAndAColonMeansAKeyAlready) {
    // Slashes are turned in every case, also when a suffix is already there: the third name keeps
    // its :mesh and still loses its backslashes. A name that is a key already comes back
    // unchanged, so converting twice does no harm.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Models/Sky/SkyMesh.rsc", "Models/Sky/SkyMesh.rsc:resource"},
        {"Models\\Sky\\SkyMesh.rsc", "Models/Sky/SkyMesh.rsc:resource"},
        {"Models\\Sky\\SkyMesh.rsc:mesh", "Models/Sky/SkyMesh.rsc:mesh"},
        {"Models/Sky/SkyMesh.rsc:resource", "Models/Sky/SkyMesh.rsc:resource"},
    };
    for (const auto& [name, key] : cases) EXPECT_EQ(resource_key_of_name(name), key) << name;
}

TEST(ModelAssets, AMeshIsCutIntoPartsWithItsMaterialsClassesAndPaddedIndices) {
    // The package is a temporary that is gone after this statement, so the index has to hold what
    // it needs by itself.
    const auto index = test_package().index();
    const auto box = load_model_asset(index, kBox, std::nullopt, 0, std::nullopt);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->key, "Models/Test/Box.rsc:resource");
    ASSERT_EQ(box->parts.size(), 1u);
    // Six faces of four vertices make 24 rigid vertices of 24 bytes each; two triangles per face
    // make the 36 indices.
    EXPECT_EQ(box->parts[0].vertex_bytes.size(), 24u * 24);
    EXPECT_EQ(box->parts[0].index_count, 36u);
    EXPECT_FALSE(box->parts[0].skinned);
    EXPECT_EQ(box->parts[0].material_class, MaterialClass::Opaque);
    EXPECT_EQ(box->texture_names[0].diffuse, std::optional<std::string>("Textures/Wall.rsc"));
    EXPECT_FALSE(box->texture_names[0].snow);  // a slot without a value
    EXPECT_EQ(box->rigid_bone, std::optional<std::int32_t>(0));
    EXPECT_EQ(box->lod_distances, std::vector<float>{0.0f});
    // The bounds are stored as the three minima followed by the three maxima.
    EXPECT_EQ(box->bounds, (std::array<float, 6>{-1, -1, 0, 1, 1, 2}));

    struct Case {
        std::uint64_t set;
        std::optional<std::string> material_override;
        MaterialClass cls;
    };
    // Set 1 is the alpha-tested fence. Set 9 does not exist, yet the model still loads and counts
    // as opaque. An override wins over the set, so Plain makes set 1 opaque, and an override that
    // cannot be found also ends as opaque instead of failing the load.
    for (const auto& c : {Case{1, std::nullopt, MaterialClass::AlphaTest}, Case{9, std::nullopt, MaterialClass::Opaque},
                          Case{1, "Materials/Plain.rsc", MaterialClass::Opaque},
                          Case{0, "Materials/Nowhere.rsc", MaterialClass::Opaque}}) {
        const auto a = load_model_asset(index, kBox, c.material_override, c.set, std::nullopt);
        ASSERT_TRUE(a) << c.set;
        EXPECT_EQ(a->parts[0].material_class, c.cls) << c.set;
    }
    // The strip has 24 vertices too, but skinned ones take 32 bytes, the extra room holding
    // weights and bone indices. A skinned model has no single bone to follow, so rigid_bone stays
    // empty.
    const auto strip = load_model_asset(index, kStrip, std::nullopt, 0, std::nullopt);
    ASSERT_TRUE(strip);
    EXPECT_TRUE(strip->parts[0].skinned);
    EXPECT_EQ(strip->parts[0].vertex_bytes.size(), 24u * 32);
    EXPECT_FALSE(strip->rigid_bone);
    EXPECT_EQ(strip->skeleton.size(), 2u);
    EXPECT_EQ(strip->rest.size(), 2u);

    // 33 indices take 66 bytes and are stored in 68, the last two zero.
    auto odd = testkit::box_model_mesh(1, 1, 2);
    // The box's own 36 indices take 72 bytes, already a multiple of four, and would not show the
    // padding; 33 is the smaller count of whole triangles that does.
    odd.parts[0].ranges[0].index_count = 33;
    auto p = test_package();
    p.add_mesh("Models/Test/Odd.rsc", odd);
    const auto a = load_model_asset(p.index(), "Models/Test/Odd.rsc", std::nullopt, 0, std::nullopt);
    ASSERT_TRUE(a);
    ASSERT_EQ(a->parts[0].index_bytes.size(), 68u);
    EXPECT_EQ(a->parts[0].index_bytes[66], 0);
    EXPECT_EQ(a->parts[0].index_bytes[67], 0);
}

TEST(ModelAssets, MissingModelsAreSilentAndBrokenOnesWarned) {
    const auto index = test_package().index();
    testkit::LogCapture log("hollenmark::gfx::models::assets");
    EXPECT_FALSE(load_model_asset(index, "Models/Test/Nowhere.rsc", std::nullopt, 0, std::nullopt));
    // The capture gathers text from its creation on, so the silent case has to be checked before
    // the broken model is loaded.
    EXPECT_EQ(log.text(), "");
    EXPECT_FALSE(load_model_asset(index, "Models/Test/Broken.rsc", std::nullopt, 0, std::nullopt));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The reason that follows the name is left open.
    EXPECT_EQ(log.text().rfind("warning Models/Test/Broken.rsc: ", 0), 0u) << log.text();
}

TEST(ModelAssets, TexturesAreReadOncePerCacheAndAFailureIsKept) {
    auto index = test_package().index();
    TextureCache cache;
    // Set 1 is the fence, whose diffuse texture is missing and whose damage texture is the 4 pixel
    // wide wall.
    const auto box = load_model_with_textures(index, kBox, std::nullopt, 1, cache, std::nullopt);
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->parts[0].diffuse);  // Missing.rsc
    ASSERT_TRUE(box->parts[0].damage);
    EXPECT_EQ(box->parts[0].damage->width, 4u);
    EXPECT_FALSE(box->parts[0].ambient_occlusion);
    // The failed name has an entry that holds a null image. The entry is what tells a known
    // failure from a name not tried yet, and it must stay for later loads to skip the read.
    ASSERT_TRUE(cache.contains("Textures/Missing.rsc"));
    EXPECT_FALSE(cache.at("Textures/Missing.rsc"));
    // The same name through a package that now holds it: still absent.
    auto p = test_package();
    p.add("Textures/Missing.rsc", testkit::solid_image_resource({1, 2, 3, 255}));
    index = p.index();
    EXPECT_FALSE(load_texture_cached(index, cache, std::string("Textures/Missing.rsc")));
    // Two models of one texture share the image.
    const auto plain = load_model_with_textures(index, kBox, std::nullopt, 0, cache, std::nullopt);
    ASSERT_TRUE(plain);
    // Shared images compare by pointer, so this proves that both models hold the same object and
    // not merely equal pixels.
    EXPECT_EQ(plain->parts[0].diffuse, box->parts[0].damage);
    EXPECT_FALSE(load_texture_cached(index, cache, std::nullopt));
    // The answer has one entry per name in the same order, null where no name was given, so
    // callers can match the two lists by position.
    const auto listed = resolve_texture_names(index, cache, {std::string("Textures/Wall.rsc"), std::nullopt});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], plain->parts[0].diffuse);
    EXPECT_FALSE(listed[1]);
}

TEST(SkinPalettes, AnInstanceWithoutAFullPoseIsDrawnInTheRestPose) {
    const auto index = test_package().index();
    ModelRequest r = request(kStrip);
    const auto bent = testkit::strip_bent_pose(90);
    // The strip has two bones, so a pose of one transform is incomplete. It must fall back to the
    // rest pose as a whole, exactly like the third instance, which has no pose.
    r.instances = {ModelInstance{std::vector<formats::PoseTransform>{bent[0]}, Mat4::identity()},  // one short
                   ModelInstance{bent, Mat4::identity()}, ModelInstance{std::nullopt, Mat4::identity()}};
    const auto m = model_from_asset(r, load_model_asset(index, kStrip, std::nullopt, 0, std::nullopt));
    ASSERT_TRUE(m);
    // Each instance takes a block of 52 matrices however few bones the skeleton has, so instance i
    // starts at i * 52. The two-boned strip with three instances therefore yields 156.
    ASSERT_EQ(m->skin_palettes.size(), 3u * 52);
    ASSERT_EQ(m->instance_matrices.size(), 3u);
    const auto rest = gfx::build_bone_palette(m->asset.rest);
    for (std::size_t b = 0; b < 52; ++b) {
        EXPECT_EQ(m->skin_palettes[b], rest[b]) << b;
        EXPECT_EQ(m->skin_palettes[2 * 52 + b], rest[b]) << b;
    }
    // The bent tip: its top ring (2 units up) turned a quarter about x at 1 unit.
    const gfx::Vec4 top = m->skin_palettes[52 + 1] * gfx::Vec4{0, 0, 2, 1};
    EXPECT_NEAR(top.y, -1.0f, 1e-5f);
    EXPECT_NEAR(top.z, 1.0f, 1e-5f);
    EXPECT_FALSE(model_from_asset(r, std::nullopt));
}

TEST(SkinPalettes, ARigidModelFollowsItsBoneInThePose) {
    // A box on bone 1 ("tip", one unit up) of the strip's skeleton.
    auto mesh = testkit::box_model_mesh(0.5f, 0.5f, 1);
    mesh.bones = testkit::skinned_strip_mesh().bones;
    // For a rigid range the selector is the number of the bone it hangs on, which the asset
    // reports as rigid_bone. The bones must be taken over first, since the box's own skeleton need
    // not have a bone 1.
    mesh.parts[0].ranges[0].set_selector = 1;
    auto p = test_package();
    p.add_mesh("Models/Test/OnTip.rsc", mesh);
    const auto asset = load_model_asset(p.index(), "Models/Test/OnTip.rsc", std::nullopt, 0, std::nullopt);
    ASSERT_TRUE(asset);
    ASSERT_EQ(asset->rigid_bone, std::optional<std::int32_t>(1));
    // Matrices are stored by columns, so the 1 at element 14 is a move of one unit up: the bone's
    // place in the rest pose.
    EXPECT_EQ(asset->parts[0].rigid, (Mat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1}}));
    ModelRequest r = request("Models/Test/OnTip.rsc");
    const Mat4 placement = [] {
        Mat4 m = Mat4::identity();
        m.m[12] = 10;
        return m;
    }();
    r.instances = {ModelInstance{testkit::strip_bent_pose(90), placement}, ModelInstance{std::nullopt, placement}};
    const auto m = model_from_asset(r, *asset);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->skin_palettes.empty());
    // A point one unit above the bone, as the shader places it.
    const gfx::Vec4 bent = m->instance_matrices[0] * (m->asset.parts[0].rigid * gfx::Vec4{0, 0, 1, 1});
    EXPECT_NEAR(bent.x, 10.0f, 1e-5f);
    EXPECT_NEAR(bent.y, -1.0f, 1e-5f);
    EXPECT_NEAR(bent.z, 1.0f, 1e-5f);
    EXPECT_EQ(m->instance_matrices[1], placement);
}

TEST(ParallelLoad, OneAndEightWorkersGiveTheSameListInRequestOrder) {
    const auto index = test_package().index();
    std::vector<ModelRequest> requests;
    for (int i = 0; i < 24; ++i) {
        // The requests repeat in fours: the box in set 0, the strip, a missing model and the box
        // in set 1. Neighbours differ, so a result put in the wrong place would show in the
        // comparisons below.
        const char* names[] = {kBox, kStrip, "Models/Test/Nowhere.rsc", kBox};
        requests.push_back(request(names[i % 4], {}, static_cast<std::uint64_t>(i % 4 == 3)));
    }
    const auto one = collect_model_assets(par_map_model_assets(requests, index, 1), requests.size());
    const auto eight = collect_model_assets(par_map_model_assets(requests, index, 8), requests.size());
    ASSERT_EQ(one.size(), requests.size());
    EXPECT_EQ(one, eight);
    for (std::size_t i = 0; i < one.size(); ++i) {
        // A missing model leaves an empty entry at its own position. Were it dropped, the models
        // after it would no longer line up with their requests.
        EXPECT_EQ(one[i].has_value(), i % 4 != 2) << i;
        if (one[i]) {
            EXPECT_EQ(one[i]->key, resource_key_of_name(requests[i].name));
        }
    }
    EXPECT_EQ(one[3]->parts[0].material_class, MaterialClass::AlphaTest);
}

TEST(ModelRefresh, KeysLoadOnceAndModelsStayWhenNoLongerNamed) {
    auto index = test_package().index();
    ModelStore store;
    const ModelInstance at{std::nullopt, Mat4::identity()};
    // The two box requests differ only in the material set, which is part of a model's key, so
    // they must not be merged. The two instances in one request, however, stay within one model.
    build_model_assets(store, index, std::vector{request(kBox, {at, at}), request(kBox, {at}, 1), request(kStrip, {at})});
    ASSERT_EQ(store.models.size(), 3u);  // two material sets: two models
    EXPECT_EQ(store.generation, 1u);
    EXPECT_EQ(store.models[0].instance_matrices.size(), 2u);
    EXPECT_EQ(store.models[1].key.material_set, 1u);
    EXPECT_EQ(store.models[2].skin_palettes.size(), 52u);

    // Dropped: kept, without instances.
    build_model_assets(store, index, std::vector{request(kStrip, {at, at})});
    ASSERT_EQ(store.models.size(), 3u);
    EXPECT_TRUE(store.models[0].instance_matrices.empty());
    EXPECT_TRUE(store.models[1].instance_matrices.empty());
    EXPECT_EQ(store.models[2].skin_palettes.size(), 104u);
    EXPECT_EQ(store.generation, 2u);

    // Named again: no load, even from packages that no longer hold it.
    index = formats::ResourceIndex{};
    build_model_assets(store, index, std::vector{request(kBox, {at})});
    ASSERT_EQ(store.models.size(), 3u);
    EXPECT_EQ(store.models[0].instance_matrices.size(), 1u);
    EXPECT_EQ(store.generation, 3u);
}

TEST(ModelRefresh, AFailedLoadIsNotTriedAgainWhileTheStoreLives) {
    const auto index = test_package().index();
    const auto broken = request("Models/Test/Broken.rsc");
    testkit::LogCapture log("hollenmark::gfx::models::assets");
    ModelStore store;
    // The good box is requested beside the broken model to show that one failure does not keep the
    // rest from loading. Three updates must leave one model, one remembered failure and one
    // warning line.
    for (int update = 0; update < 3; ++update) build_model_assets(store, index, std::vector{broken, request(kBox)});
    EXPECT_EQ(store.models.size(), 1u);
    EXPECT_EQ(store.failed.size(), 1u);
    const std::string once = log.text();
    EXPECT_EQ(std::count(once.begin(), once.end(), '\n'), 1) << once;
    // A new store (a new game, a mod reload) tries again.
    ModelStore fresh;
    // The memory of failures belongs to the store, so an empty one warns again. The capture still
    // runs and counts both lines.
    build_model_assets(fresh, index, std::vector{broken});
    const std::string twice = log.text();
    EXPECT_EQ(std::count(twice.begin(), twice.end(), '\n'), 2) << twice;
}

}  // namespace
}  // namespace hm::app::model_asset_tests
