// The selection outline: the highlight of a selected building, field or
// citizen as a silhouette mask and outline edges (from the object's
// highlight mesh under its current pose, or its footprint on the terrain),
// and the "selection" pass that marks the mask in the stencil and draws the
// edges only outside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/gfx/highlight_mesh.hpp"
#include "hm/app/view/camera.hpp"
#include "hm/app/view/highlight_cache.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/gfx/gpu/gpu.hpp"
#include "hm/terrain/model/height_field.hpp"

namespace hm::sim {
struct SimState;
}  // namespace hm::sim

namespace hm::app {

struct GpuRenderer;

inline constexpr std::uint64_t kSelectionUniformBytes = 96;

struct SelectionRenderer {
    gfx::RenderPipeline mask_pipeline;  // "selection mask": the stencil only
    gfx::RenderPipeline edge_pipeline;  // "selection edges"
    gfx::Buffer uniforms;               // "selection camera", 96 bytes
    gfx::BindGroup camera_group;        // "selection camera"
};

// The module "SelectionEdge/Mask", its two pipelines at the scene's sample
// count, and the uniform buffer with its bind group.
SelectionRenderer create_selection_pipelines(gfx::Device& device, std::uint32_t samples);

enum class HighlightKind : std::uint8_t { Entity, Citizen };

// The citizens' template, whose highlight resource outlines every citizen.
inline constexpr std::string_view kCitizenTemplateName = "Template/Citizen.rsc:resource";

// The text before the first ':' with every '\' turned into '/'.
std::string highlight_template_name(std::string_view name);

// The outline and mask of a footprint of w × h cells at (x0, y0) on the
// terrain: 2·(w + h) segments and 2·w·h triangles split as the terrain's
// own cells are. map_size is the town's side in cells; the height field may
// be larger, centred on the town. A footprint wider or deeper than the
// height field's grid gives nothing.
void add_footprint_outline(const terrain::HeightField& heights, std::int32_t map_size, std::int32_t x0,
                           std::int32_t y0, std::int32_t w, std::int32_t h, std::vector<float>& mask,
                           std::vector<float>& edge);

// Appends the highlight of one placed entity or citizen (index into the
// town's lists, which must hold it) to the two lists. Nothing is reported:
// whatever cannot be read leaves the lists shorter. An entity whose
// template has no highlight cell for its model is outlined by its
// footprint; a citizen without one gets nothing.
void build_highlight(HighlightCache& cache, const formats::ResourceIndex& resources, const sim::SimState& sim,
                     const terrain::HeightField& heights, HighlightKind kind, std::uint64_t index,
                     std::vector<float>& mask, std::vector<float>& edge);

// The "selection camera" record: the view-projection, then the camera's
// right axis with 1 / render width, then its up axis with 0.
std::array<std::uint8_t, kSelectionUniformBytes> selection_uniform_bytes(const CameraGlobals& camera,
                                                                         std::uint32_t render_width);

// Records the "selection" pass into the scene's colour and depth views when
// both uploaded lists have vertices and both their buffers exist; returns
// whether it did.
bool draw_selection(GpuRenderer& r, gfx::CommandEncoder& encoder, const CameraGlobals& camera,
                    const gfx::TextureView& colour, const gfx::TextureView& depth);

}  // namespace hm::app
