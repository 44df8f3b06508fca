// Model assets: meshes, skeletons and materials read from the packages into
// renderer-ready models, their textures through the store's cache, the
// parallel load of a whole list, and the per-update refresh that keeps the
// world view's model store in step with the requests.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/app/view/models.hpp"
#include "hm/formats/pkg/index.hpp"

namespace hm::app {

// Back slashes become forward slashes; ":resource" is appended to a name
// without a colon.
std::string resource_key_of_name(std::string_view name);

// Silent: a missing, unreadable or unparsable image gives null.
SharedImage load_image_by_name(const formats::ResourceIndex& index, const std::optional<std::string>& name);
// Through the cache: a name is read once, found or not.
SharedImage load_texture_cached(const formats::ResourceIndex& index, TextureCache& cache,
                                const std::optional<std::string>& name);
std::vector<SharedImage> resolve_texture_names(const formats::ResourceIndex& index, TextureCache& cache,
                                               std::vector<std::optional<std::string>> names);

// One model's mesh, skeleton and materials; none when the mesh is missing,
// unreadable, unparsable (warned about) or has no mesh. Any thread.
std::optional<ModelAsset> load_model_asset(const formats::ResourceIndex& index, std::string_view name,
                                           const std::optional<std::string>& material_override,
                                           std::uint64_t material_set,
                                           const std::optional<std::vector<formats::PoseTransform>>& load_pose);

// Fills the asset's part textures through the cache (window thread).
void resolve_model_textures(const formats::ResourceIndex& index, TextureCache& cache, ModelAsset& asset);

std::optional<ModelAsset> load_model_with_textures(const formats::ResourceIndex& index, std::string_view name,
                                                   const std::optional<std::string>& material_override,
                                                   std::uint64_t material_set, TextureCache& cache,
                                                   const std::optional<std::vector<formats::PoseTransform>>& load_pose);

// Loads every request on `threads` threads (the caller among them), each
// taking the next unclaimed request; (request index, asset) pairs.
using LoadedAsset = std::pair<std::size_t, std::optional<ModelAsset>>;
std::vector<LoadedAsset> par_map_model_assets(std::span<const ModelRequest> requests,
                                              const formats::ResourceIndex& index, std::size_t threads);
std::vector<LoadedAsset> par_map_model_assets(std::span<const ModelRequest> requests,
                                              const formats::ResourceIndex& index);
// The assets back in request order; every index must be there once.
std::vector<std::optional<ModelAsset>> collect_model_assets(std::vector<LoadedAsset> loaded, std::size_t count);

// A model of a loaded request, with this request's instances; none for a
// failed load. The asset's textures are resolved by the caller.
std::optional<Model> model_from_asset(const ModelRequest& request, std::optional<ModelAsset> asset);

// This refresh's instance matrices and skin palettes.
void build_skin_palettes(Model& model, std::span<const ModelInstance> instances);

// The per-update refresh: known keys take their instances, unnamed models
// lose theirs, new keys are loaded on this thread; the generation grows.
void build_model_assets(ModelStore& store, const formats::ResourceIndex& index, std::span<const ModelRequest> requests);

}  // namespace hm::app
