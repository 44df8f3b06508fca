// Entity picking: which building, site or citizen a ray meets first, tested
// against the picking meshes that the data gives per model (simple triangle
// meshes apart from the drawn ones); the same meshes give an entity's box and
// a line-of-sight test.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/pose.hpp"
#include "hm/formats/world/templates.hpp"
#include "hm/game/model/town.hpp"
#include "hm/gfx/math.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::app {

inline constexpr std::string_view kPickingLog = "hollenmark::tools::picking";
// Every citizen's picking mesh comes from this template.
inline constexpr std::string_view kCitizenTemplate = "Template/Citizen.rsc:resource";

// The picking tables by model base name and the meshes by resource name, read
// on first use and kept for the game's life; a failed read is kept as none
// (a null mesh) and never tried again.
struct PickingCache {
    std::map<std::string, std::optional<formats::PickingResource>> tables;
    std::map<std::string, std::shared_ptr<const formats::NodeMesh>> meshes;
};

// What a ray picks: a placed entity (by index, or the site's id for a member
// of a site) or a citizen (by index).
using PickTarget = sim::PathTarget;

// The pose of an entity: its position and a turn of `heading` degrees about
// the vertical axis.
formats::PoseTransform entity_pose(gfx::Vec3 position, float heading_degrees);

// The picking mesh of a placed entity (is_citizen false) or a citizen: the
// table of its model base name, the row of its model variant (a citizen's
// model index) and the entry of its model state (0 for a citizen). None for
// an entity that is not there, a state of none, an index outside the table,
// an empty entry, or a table or mesh that is missing or does not read.
std::shared_ptr<const formats::NodeMesh> picking_shape(PickingCache& cache, const formats::ResourceIndex& resources,
                                                        const game::Town& town, bool is_citizen, std::uint64_t index);

// One world pose per part: the first part stands at the entity's pose; part
// i takes its parent's pose when the parent comes before it, else the
// entity's, composed with its stored local pose.
std::vector<formats::PoseTransform> compose_part_poses(const formats::NodeMesh& mesh,
                                                       const formats::PoseTransform& entity);

// The entity the ray (origin, unit direction) meets first within
// max_distance, or `initial` when it meets none. Placed entities that are
// shown come first in index order, then the active citizens: at an equal
// distance the later one wins. Triangles are hit from their front only.
std::optional<PickTarget> pick_entity(PickingCache& cache, const formats::ResourceIndex& resources,
                                      const game::Town& town, gfx::Vec3 origin, gfx::Vec3 direction,
                                      float max_distance, std::optional<PickTarget> initial);

// A world box: minimum x, y, z, then maximum x, y, z.
struct EntityBox {
    gfx::Vec3 min, max;
    bool operator==(const EntityBox&) const = default;
};

// The box around the entity's picking mesh; without a mesh, a placed
// entity's flat footprint at its height and none for a citizen.
std::optional<EntityBox> entity_bounds(PickingCache& cache, const formats::ResourceIndex& resources,
                                       const game::Town& town, bool is_citizen, std::uint64_t index);

// Whether the segment a..b crosses the placed entity's picking mesh, from
// either side; none when the entity has no mesh. The cinematic camera asks
// it to keep its line of sight clear.
std::optional<bool> segment_hits_entity(PickingCache& cache, const formats::ResourceIndex& resources,
                                        const game::Town& town, std::uint64_t placed, gfx::Vec3 a, gfx::Vec3 b);

// The members of the town's sites: member index → site id. Every entity in a
// site's parts list counts; where two sites list one entity, the later site
// (in id order) wins.
std::map<std::uint64_t, std::uint64_t> build_site_member_map(const game::Town& town);

}  // namespace hm::app
