// What pointing into the world reads, for the demo data and tests: a
// template's picking table, a box-shaped picking mesh or one that follows a
// drawn model, and the cell marks' texture of eight strips.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/world/mesh.hpp"
#include "hm/formats/world/templates.hpp"

namespace hm::datagen {

// A template's picking table: one row of picking-mesh names per model
// variant, a row's entry per model state (none: nothing to pick there).
std::vector<std::uint8_t> make_picking_table(const std::vector<std::vector<std::optional<std::string>>>& rows);

// A one-part picking mesh: the box from (-hx, -hy, 0) to (hx, hy, height),
// every face wound so that it is hit from outside.
formats::NodeMesh box_picking_mesh(float hx, float hy, float height);

// The cell marks' texture: eight square strips side by side (8 × side by
// side BGRA texels), each a white square whose edge is opaque and whose
// inside fades to a faint wash; strip k draws its edge k + 1 texels wide, so
// the strips tell apart in a picture.
// A one-part picking mesh that follows a drawn model: every triangle of its
// ranges where the model stands at rest (a rigid range at its bone's rest
// pose), each wound so that it is hit from the side its vertex normals face,
// so that a click catches what is drawn. Triangles that name vertices past
// their range, and triangles of no area, are left out.
formats::NodeMesh model_picking_mesh(const formats::GraphicsMesh& model);

// A one-part picking mesh of the box a drawn model stands in (its stored
// lower and upper corners), for a figure whose gaps (between a citizen's
// legs, under the arms) a click should not fall through.
formats::NodeMesh model_box_picking_mesh(const formats::GraphicsMesh& model);

std::vector<std::uint8_t> selection_strips_image(std::uint32_t side = 16);

}  // namespace hm::datagen
