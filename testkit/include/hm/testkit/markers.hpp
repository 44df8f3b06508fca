// Fixtures of the markers over the town: highlight resources written with
// the project's own writers (a geometry builder for their stores, a box
// outline), the town view's test town with sites, status bits, a selected
// site with members and citizens that lack things, and larger towns for
// the benchmarks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/templates.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::testkit {

// One corner of highlight geometry in model units, with its influences
// when it is skinned.
struct HighlightCorner {
    std::array<float, 3> p{};
    std::array<std::uint8_t, 4> bones{};
    std::array<std::uint8_t, 4> weights{255, 0, 0, 0};
};

// Builds a highlight reference store by store: every call adds one
// sub-mesh whose vertices and indices are appended to its store, with the
// coordinates in 1/512 units as the stores keep them.
class HighlightGeometry {
public:
    // Triangles: three corners each.
    HighlightGeometry& rigid_mask(std::span<const std::array<float, 3>> corners, std::uint32_t bone = 0);
    HighlightGeometry& skinned_mask(std::span<const HighlightCorner> corners);
    // Segments, each stored as the six edge vertices of its quad.
    HighlightGeometry& rigid_edges(std::span<const std::pair<std::array<float, 3>, std::array<float, 3>>> segments,
                                   std::uint32_t bone = 0);
    HighlightGeometry& skinned_edges(std::span<const std::pair<HighlightCorner, HighlightCorner>> segments);
    // A sub-mesh record as given, naming whatever its words say.
    HighlightGeometry& mask_sub_mesh(std::int32_t base, std::int32_t first, std::int32_t count, std::uint32_t bone);
    HighlightGeometry& edge_sub_mesh(std::int32_t base, std::int32_t first, std::int32_t count, std::uint32_t bone);
    const formats::HighlightReference& reference() const { return r_; }

private:
    formats::HighlightReference r_;
};

// A box from (-hx, -hy, 0) to (hx, hy, height) following bone 0: its six
// faces as the mask and its twelve edges as the outline.
formats::HighlightReference box_highlight(float hx, float hy, float height);

std::vector<std::uint8_t> highlight_resource_bytes(const formats::HighlightResource& resource);
std::vector<std::uint8_t> highlight_reference_bytes(const formats::HighlightReference& reference);

// The status icon sheet the fixture towns name, and the citizens' one.
inline constexpr const char* kMarkerSheet = "Interface/Icons/Buildings.rsc";
inline constexpr const char* kCitizenSheet = "Interface/Icons/Citizens.rsc";

// The town view's test town (`town_view_state`, 32 cells wide, six trees)
// with more:
// - site templates: 0 icons of world size 0.8 from kMarkerSheet with a
//   model 2.2 high, 1 the same with a model 0.6 high, 2 a field without
//   icons;
// - sites for the house (entity 0), the shed (1) and the storehouse (2),
//   and for four more buildings 10 .. 13, five of them with status bits
//   (workplace flags or home request bits);
// - the selected farm: entity 14 (a house, whose template has a highlight
//   mesh) with three fields 15 .. 17 as its members (parts), the fields
//   without a highlight cell;
// - citizens 0 and 1 with status bits 0b101 and 0b10.
// Entity 0's template (the house) has a highlight cell for variant 0,
// model 0; the shed's template has a highlight resource without cells.
sim::SimState markers_town_state();
inline constexpr std::uint64_t kMarkerFarm = 14;
inline constexpr std::uint64_t kMarkerFirstField = 15;
inline constexpr std::size_t kMarkerFields = 3;

// The town view's package with the highlight resources of the house and
// the shed and the house's box outline.
formats::ResourceIndex markers_town_package();

// A town of `buildings` houses with icons (status bits from their
// workplaces and homes, in a square on a map wide enough for them) and
// `citizens` citizens with status bits; for the benchmarks.
sim::SimState icon_town_state(std::size_t buildings, std::size_t citizens);

// The selected farm of markers_town_state with `members` houses as its
// members, each outlined by its mesh; for the highlight benchmark.
sim::SimState site_with_members_state(std::size_t members);

}  // namespace hm::testkit
