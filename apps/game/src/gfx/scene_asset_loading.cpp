// A scene's texture images on worker threads and its models' textures
// through the cache.
#include "hm/app/gfx/scene_asset_loading.hpp"

#include <utility>

#include "hm/app/gfx/model_assets.hpp"
#include "hm/app/gfx/stop.hpp"
#include "hm/core/par.hpp"

namespace hm::app {

// Loads scene images by name, either one after another on the calling thread or spread over worker
// threads, and gives loaded models their textures. The threaded path runs in two steps: one call
// fills a slot for each name, and a second unwraps the slots into a plain list in the order of the
// names. A failed parallel run or a slot filled twice or not at all stops the program.
std::vector<SharedImage> load_images_shared(std::span<const std::string> names, const formats::ResourceIndex& index) {
    std::vector<SharedImage> out;
    out.reserve(names.size());
    for (const auto& n : names) out.push_back(load_image_by_name(index, n));
    return out;
}

std::vector<SceneImageSlot> par_map_scene_assets(std::span<const std::string> names, const formats::ResourceIndex& index,
                                                 std::size_t threads) {
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Each result carries its index, so its slot does not depend on the order in which the results
    // are listed.
    auto loaded = core::par_map_items_with(threads, std::span<const std::size_t>(order), [&](std::size_t i) {
        return std::pair<std::size_t, SharedImage>{i, load_image_by_name(index, names[i])};
    });
    if (!loaded) stop_program("scene image loading", loaded.error().message);
    std::vector<SceneImageSlot> slots(names.size());
    for (auto& [i, image] : *loaded) {
        // The range test comes first because it guards the read of slots[i].
        if (i >= slots.size() || slots[i].filled) stop_program("scene image loading", "a name came back twice or out of range");
        slots[i] = {true, std::move(image)};
    }
    return slots;
}

std::vector<SharedImage> collect_scene_assets(std::vector<SceneImageSlot> slots) {
    std::vector<SharedImage> out;
    out.reserve(slots.size());
    for (auto& s : slots) {
        if (!s.filled) stop_program("scene image loading", "a name came back without a result");
        out.push_back(std::move(s.image));
    }
    return out;
}

std::vector<std::optional<ModelAsset>> attach_scene_asset_textures(std::vector<std::optional<ModelAsset>> assets,
                                                                   const formats::ResourceIndex& index,
                                                                   TextureCache& cache) {
    for (auto& a : assets) {
        // Empty entries keep their place, so positions in the list still match the input.
        if (a) resolve_model_textures(index, cache, *a);
    }
    return assets;
}

}  // namespace hm::app
