// Loading a scene's models at once: the texture images that the loaded
// models name and the texture cache lacks, read on worker threads, and the
// models' textures then resolved through the cache.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/app/view/models.hpp"
#include "hm/formats/pkg/index.hpp"

namespace hm::app {

// Each name read as an image, in order; a missing or unreadable one is null.
std::vector<SharedImage> load_images_shared(std::span<const std::string> names, const formats::ResourceIndex& index);

// The parallel form: `threads` threads (the caller among them) each take the
// next unclaimed name and keep what they load; the table is filled by name
// index once every thread has been joined.
struct SceneImageSlot {
    bool filled = false;
    SharedImage image;
};
std::vector<SceneImageSlot> par_map_scene_assets(std::span<const std::string> names, const formats::ResourceIndex& index,
                                                 std::size_t threads);
// The images in name order; an unfilled slot stops the program.
std::vector<SharedImage> collect_scene_assets(std::vector<SceneImageSlot> slots);

// Every loaded model's textures resolved through the cache as a model loaded
// with its textures has them; failed loads stay failed, the order stays.
std::vector<std::optional<ModelAsset>> attach_scene_asset_textures(std::vector<std::optional<ModelAsset>> assets,
                                                                   const formats::ResourceIndex& index,
                                                                   TextureCache& cache);

}  // namespace hm::app
