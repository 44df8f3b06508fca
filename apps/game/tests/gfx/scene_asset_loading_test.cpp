// Loading a scene's models at once: texture images on worker threads against
// the sequential load, and the models' textures attached through the cache
// as a model loaded with its textures has them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hm/app/gfx/model_assets.hpp"
#include "hm/app/gfx/scene_asset_loading.hpp"
#include "hm/testkit/model_builders.hpp"

namespace hm::app::scene_loading_tests {
namespace {

TEST(SceneImages, OneThousandNamesOnOneAndEightThreadsGiveTheSequentialList) {
    testkit::ResourcePackage p;
    for (int i = 0; i < 10; ++i) {
        p.add("Textures/T" + std::to_string(i) + ".rsc",
              testkit::solid_image_resource({static_cast<std::uint8_t>(i), 0, 0, 255}, 2));
    }
    const auto index = p.index();
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) names.push_back("Textures\\T" + std::to_string(i % 13) + ".rsc");  // 10..12 missing
    const auto sequential = load_images_shared(names, index);
    ASSERT_EQ(sequential.size(), 1000u);
    ASSERT_TRUE(sequential[9]);
    EXPECT_EQ(sequential[9]->levels[0][2], 9);  // red, stored as BGRA
    EXPECT_FALSE(sequential[10]);
    for (std::size_t threads : {1u, 8u}) {
        const auto parallel = collect_scene_assets(par_map_scene_assets(names, index, threads));
        ASSERT_EQ(parallel.size(), sequential.size()) << threads;
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_EQ(bool(parallel[i]), bool(sequential[i])) << threads << " threads, name " << i;
            if (parallel[i]) {
                EXPECT_EQ(*parallel[i], *sequential[i]) << threads << " threads, name " << i;
            }
        }
    }
}

TEST(SceneImagesDeathTest, AnUnfilledSlotStopsTheProgram) {
    std::vector<SceneImageSlot> slots(2);
    slots[0].filled = true;
    EXPECT_EXIT(collect_scene_assets(slots), ::testing::ExitedWithCode(1),
                "scene image loading: a name came back without a result");
}

// Models loaded on worker threads get their textures afterwards, through the
// one cache: the same as loading each with its textures, failed loads kept
// in their place.
TEST(SceneAssetTextures, AttachedAsALoadWithTexturesHasThemInTheListsOrder) {
    testkit::ResourcePackage p;
    p.add_mesh("Models/A.rsc", testkit::box_model_mesh(1, 1, 2, "Materials/Wall.rsc"));
    p.add_mesh("Models/B.rsc", testkit::box_model_mesh(2, 2, 1, "Materials/Roof.rsc"));
    p.add("Materials/Wall.rsc",
          testkit::material_resource("Materials/Base/Model.rsc", {{"diffuse", "Textures/Wall.rsc"}, {"snow", "Textures/Snow.rsc"}}));
    p.add("Materials/Roof.rsc",
          testkit::material_resource("Materials/Base/Model.rsc", {{"diffuse", "Textures/Wall.rsc"}, {"damage", "Textures/Gone.rsc"}}));
    p.add("Textures/Wall.rsc", testkit::solid_image_resource({200, 100, 50, 255}));
    p.add("Textures/Snow.rsc", testkit::solid_image_resource({250, 250, 250, 255}));
    const auto index = p.index();

    std::vector<std::optional<ModelAsset>> loaded = {load_model_asset(index, "Models/A.rsc", std::nullopt, 0, std::nullopt),
                                                     std::nullopt,
                                                     load_model_asset(index, "Models/B.rsc", std::nullopt, 0, std::nullopt)};
    ASSERT_TRUE(loaded[0] && loaded[2]);
    EXPECT_FALSE(loaded[0]->parts[0].diffuse);
    TextureCache cache;
    const auto attached = attach_scene_asset_textures(std::move(loaded), index, cache);
    ASSERT_EQ(attached.size(), 3u);
    EXPECT_FALSE(attached[1]);
    ASSERT_TRUE(attached[0] && attached[2]);
    EXPECT_TRUE(attached[0]->parts[0].diffuse);
    EXPECT_EQ(attached[0]->parts[0].diffuse, attached[2]->parts[0].diffuse);  // one image for both
    EXPECT_TRUE(attached[0]->parts[0].snow);
    EXPECT_FALSE(attached[2]->parts[0].damage);
    EXPECT_TRUE(cache.contains("Textures/Gone.rsc"));  // failed, and kept as such
    EXPECT_EQ(*attached[0], load_model_with_textures(index, "Models/A.rsc", std::nullopt, 0, cache, std::nullopt));
    EXPECT_EQ(*attached[2], load_model_with_textures(index, "Models/B.rsc", std::nullopt, 0, cache, std::nullopt));
}

}  // namespace
}  // namespace hm::app::scene_loading_tests
