// Entity picking against the picking meshes: the caches, the part poses, the
// ray and segment tests and the boxes.
#include "hm/app/tools/picking/picking.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "hm/app/view/camera.hpp"
#include "hm/core/log.hpp"
#include "hm/core/names.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {

namespace {


gfx::Vec3 to_gfx(const formats::Vec3f& v) { return {v[0], v[1], v[2]}; }
formats::Vec3f to_f(gfx::Vec3 v) { return {v.x, v.y, v.z}; }

// The name up to its first ':', with backslashes as slashes.
std::string base_name(std::string_view name) {
    return core::slashed_name(name.substr(0, name.find(':')));
}

// A mesh entry names a resource file; its object is "resource" unless the
// entry names one.
std::string mesh_key(std::string_view name) {
    // "props\cart" becomes "props/cart:resource", while a name that already has a ':' gets only
    // its slashes changed.
    std::string key = core::slashed_name(name);
    if (key.find(':') == std::string::npos) key += ":resource";
    return key;
}

// Meshes come from packages and mods: a triangle that names a vertex past
// its part, or a part (after the first) that names itself as its parent,
// is left out, and the mesh says so once, when it is read.
bool part_usable(const formats::NodeMesh& mesh, std::size_t i) {
    // Part 0 is exempt because compose_part_poses gives it the entity's pose without looking at
    // its parent.
    return i == 0 || mesh.nodes[i].parent != static_cast<std::int64_t>(i);
}
bool triangle_usable(const formats::MeshNode& part, const formats::NodeTriangle& t) {
    return std::all_of(t.corners.begin(), t.corners.end(), [&](std::uint16_t c) { return c < part.vertices.size(); });
}

// This only counts. The mesh keeps its faulty parts and triangles, so code that reads it has to
// repeat these tests before it uses an index.
void warn_faults(std::string_view name, const formats::NodeMesh& mesh) {
    std::size_t triangles = 0, parts = 0;
    for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
        if (!part_usable(mesh, i)) ++parts;
        for (const auto& t : mesh.nodes[i].triangles)
            if (!triangle_usable(mesh.nodes[i], t)) ++triangles;
    }
    if (triangles == 0 && parts == 0) return;
    const auto& log = HM_LOGGER(kPickingLog);
    HM_LOG(log, warn, "picking mesh {}: {} triangles name vertices past their part and {} parts name themselves as parent; "
                  "they are left out",
                  name, triangles, parts);
}

const formats::PickingResource* picking_table(PickingCache& cache, const formats::ResourceIndex& resources,
                                              const std::string& base) {
    auto it = cache.tables.find(base);
    if (it == cache.tables.end()) {
        std::optional<formats::PickingResource> table;
        if (auto bytes = formats::pkg_read_by_key(resources, base + ":picking")) {
            if (auto parsed = formats::parse_picking_resource(*bytes)) table = std::move(*parsed);
        }
        // A failed read is stored too, as an empty optional, so a missing or broken table is
        // looked for once and not at each pick.
        it = cache.tables.emplace(base, std::move(table)).first;
    }
    // The pointer leads into the cache's own entry and must not be used after that entry is gone.
    return it->second ? &*it->second : nullptr;
}

std::shared_ptr<const formats::NodeMesh> picking_mesh(PickingCache& cache, const formats::ResourceIndex& resources,
                                                      const std::string& name) {
    auto it = cache.meshes.find(name);
    if (it == cache.meshes.end()) {
        std::shared_ptr<const formats::NodeMesh> mesh;
        if (auto bytes = formats::pkg_read_by_key(resources, mesh_key(name))) {
            if (auto parsed = formats::parse_template_resource(*bytes)) {
                // The check has to run before the next line, which moves the contents out.
                warn_faults(name, *parsed);
                mesh = std::make_shared<const formats::NodeMesh>(std::move(*parsed));
            }
        }
        // Null is stored for a mesh that can't be read, which keeps later picks from trying again.
        // The key is the name as given, not the completed resource key.
        it = cache.meshes.emplace(name, std::move(mesh)).first;
    }
    return it->second;
}

// The inverse of a part's world pose, for taking a ray into the part's frame:
// p ↦ q*·(p − t)·q / |q|⁴, the exact inverse of p ↦ q·p·q* + t.
struct InversePose {
    formats::PoseTransform conjugate;
    float scale = 1.0f;
    gfx::Vec3 translation;

    explicit InversePose(const formats::PoseTransform& pose) {
        const auto& q = pose.rotation;
        // Negating the vector part gives the conjugate, which undoes the rotation; the scale below
        // makes up for a quaternion that isn't of unit length.
        conjugate.rotation = {-q[0], -q[1], -q[2], q[3]};
        const float n = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        // Here n is |q|², so 1 / n² is the 1 / |q|⁴ of the formula. With n = 2 the pose doubles
        // lengths and its conjugate doubles them again, and the scale of 1/4 puts that right. An
        // all-zero quaternion keeps a scale of 1 instead of dividing by zero.
        scale = n > 0.0f ? 1.0f / (n * n) : 1.0f;
        translation = to_gfx(pose.translation);
    }
    // For directions, which a translation must not touch.
    gfx::Vec3 vector(gfx::Vec3 v) const { return to_gfx(formats::pose_transform_point(conjugate, to_f(v))) * scale; }
    // The translation is taken off before the rotation is undone, the opposite order to the pose
    // itself.
    gfx::Vec3 point(gfx::Vec3 p) const { return vector(p - translation); }
};

// The ray test of one triangle seen from its front: the distance along the
// ray, or none.
std::optional<float> front_hit(gfx::Vec3 p0, gfx::Vec3 p1, gfx::Vec3 p2, gfx::Vec3 o, gfx::Vec3 d) {
    // This is the Möller–Trumbore test with its division left to the end: u and v are compared
    // with det instead of 1, which holds because det must be positive.
    const gfx::Vec3 e1 = p1 - p0;
    const gfx::Vec3 e2 = p2 - p0;
    const gfx::Vec3 h = gfx::cross(d, e2);
    const float det = gfx::dot(e1, h);
    const gfx::Vec3 s = o - p0;
    const float u = gfx::dot(s, h);
    const gfx::Vec3 q = gfx::cross(s, e1);
    const float v = gfx::dot(d, q);
    // A triangle seen from behind or edge-on has a det of 0 or less and is no hit. Written as a
    // negated "all hold", the test also turns away NaN values, for which each comparison is false.
    if (!(det > 0.0f && u >= 0.0f && v >= 0.0f && u <= det && u + v <= det)) return std::nullopt;
    // The distance may be negative for a triangle behind the origin; ray_on_mesh sorts those out.
    return gfx::dot(e2, q) / det;
}

// Every front hit of the ray on the mesh within [0, best]: best falls to the
// nearest; true when any hit counted.
bool ray_on_mesh(const formats::NodeMesh& mesh, const formats::PoseTransform& pose, gfx::Vec3 origin,
                 gfx::Vec3 direction, float& best) {
    // There is one pose for each part, unusable ones included, so poses and nodes share the index
    // i.
    const auto poses = compose_part_poses(mesh, pose);
    bool hit = false;
    for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
        if (!part_usable(mesh, i)) continue;
        const formats::MeshNode& part = mesh.nodes[i];
        const InversePose inverse(poses[i]);
        // The ray goes into the part's frame once, which saves transforming each vertex. The
        // direction isn't normalised again: origin and direction pass through the same mapping, so
        // a distance along the ray means the same in each part and can be compared with best.
        const gfx::Vec3 o = inverse.point(origin);
        const gfx::Vec3 d = inverse.vector(direction);
        for (const formats::NodeTriangle& t : part.triangles) {
            if (!triangle_usable(part, t)) continue;
            const auto at = front_hit(to_gfx(part.vertices[t.corners[0]]), to_gfx(part.vertices[t.corners[1]]),
                                      to_gfx(part.vertices[t.corners[2]]), o, d);
            // At equal distance the later triangle counts as a hit too, so a hit at exactly the
            // limit is accepted. On a miss best is unchanged.
            if (at && *at >= 0.0f && *at <= best) {
                best = *at;
                hit = true;
            }
        }
    }
    return hit;
}

std::optional<formats::PoseTransform> pose_of(const game::Town& town, bool is_citizen, std::uint64_t index) {
    if (is_citizen) {
        if (index >= town.citizens.size()) return std::nullopt;
        const auto& records = town.agents.character_records;
        // A citizen without a character record is placed with a heading of 0 instead of being left
        // out.
        const float heading = index < records.size() ? records[index].turn.displayed_yaw : 0.0f;
        const auto& at = town.citizens[index].position;
        return entity_pose({at.x, at.y, at.z}, heading);
    }
    if (index >= town.placed.size()) return std::nullopt;
    const game::PlacedEntity& p = town.placed[index];
    return entity_pose({p.position.x, p.position.y, p.position.z}, p.yaw);
}

}  // namespace

formats::PoseTransform entity_pose(gfx::Vec3 position, float heading_degrees) {
    const float h = heading_degrees * kRadiansPerDegree;
    // The rotation is about the z axis, stored as x, y, z, w with half the angle: 90 degrees gives
    // about 0.707 for both z and w.
    return {{0.0f, 0.0f, std::sin(h / 2.0f), std::cos(h / 2.0f)}, {position.x, position.y, position.z}};
}

// The shape is found in two steps: the template's picking table gives a mesh name by row and
// entry, and that name leads to the mesh. Null means the entity has no usable shape, whether from
// a bad index, a missing table or an empty entry.
std::shared_ptr<const formats::NodeMesh> picking_shape(PickingCache& cache, const formats::ResourceIndex& resources,
                                                        const game::Town& town, bool is_citizen, std::uint64_t index) {
    std::string name;
    std::uint64_t row = 0, entry = 0;
    if (is_citizen) {
        if (index >= town.citizens.size()) return nullptr;
        name = base_name(kCitizenTemplate);
        // The last bit is flipped: a sex of 0 reads row 1 and a sex of 1 reads row 0. Citizens use
        // entry 0 of their row.
        row = town.citizens[index].sex ^ 1u;
    } else {
        if (index >= town.placed.size()) return nullptr;
        const game::PlacedEntity& p = town.placed[index];
        if (p.template_index >= town.templates.size() || p.model == game::kNoIndex) return nullptr;
        name = base_name(town.templates[p.template_index].key);
        row = p.variant;
        entry = p.model;
    }
    const formats::PickingResource* table = picking_table(cache, resources, name);
    // The table comes from a resource, so the row and the entry are checked against its real
    // sizes; rows may differ in length.
    if (table == nullptr || row >= table->groups.size() || entry >= table->groups[row].size()) return nullptr;
    const auto& mesh_name = table->groups[row][entry];
    if (!mesh_name || mesh_name->empty()) return nullptr;
    return picking_mesh(cache, resources, *mesh_name);
}

// The result has one world pose per part, at the part's own index. Callers depend on that match
// when they skip unusable parts.
std::vector<formats::PoseTransform> compose_part_poses(const formats::NodeMesh& mesh,
                                                       const formats::PoseTransform& entity) {
    std::vector<formats::PoseTransform> out;
    out.reserve(mesh.nodes.size());
    for (std::size_t i = 0; i < mesh.nodes.size(); ++i) {
        if (i == 0) {
            out.push_back(entity);
            continue;
        }
        const formats::MeshNode& part = mesh.nodes[i];
        // A parent must come earlier in the list, since only the poses before i exist in out. A
        // negative, later or self-naming parent is replaced by the entity's own pose.
        const bool has_parent = part.parent >= 0 && static_cast<std::uint64_t>(part.parent) < i;
        const formats::PoseTransform& parent = has_parent ? out[static_cast<std::size_t>(part.parent)] : entity;
        // The part's rotation is conjugated before it is composed, so the mesh holds it in the
        // opposite sense to a PoseTransform.
        const formats::PoseTransform local{{-part.rotation[0], -part.rotation[1], -part.rotation[2], part.rotation[3]},
                                           part.translation};
        out.push_back(formats::pose_compose(parent, local));
    }
    return out;
}

// Both loops share best, which starts at max_distance and shrinks with each hit, so the last
// result written is the nearest. The initial target survives only when nothing is hit within
// max_distance.
std::optional<PickTarget> pick_entity(PickingCache& cache, const formats::ResourceIndex& resources,
                                      const game::Town& town, gfx::Vec3 origin, gfx::Vec3 direction,
                                      float max_distance, std::optional<PickTarget> initial) {
    const auto members = build_site_member_map(town);
    float best = max_distance;
    std::optional<PickTarget> result = std::move(initial);
    for (std::uint64_t i = 0; i < town.placed.size(); ++i) {
        if (town.placed[i].alive != 1) continue;
        const auto mesh = picking_shape(cache, resources, town, false, i);
        // The pose surely has a value here, because i is below the size of the list.
        if (!mesh || !ray_on_mesh(*mesh, *pose_of(town, false, i), origin, direction, best)) continue;
        // A hit on a part of a building site is reported as the site itself, by its id.
        const auto site = members.find(i);
        result = sim::path_target::Placed{site != members.end() ? site->second : i};
    }
    for (std::uint64_t i = 0; i < town.citizens.size(); ++i) {
        if (!town.citizens[i].alive) continue;
        const auto mesh = picking_shape(cache, resources, town, true, i);
        if (!mesh || !ray_on_mesh(*mesh, *pose_of(town, true, i), origin, direction, best)) continue;
        // Since an equal distance counts as a hit, a citizen at exactly the distance of a placed
        // entity wins over it.
        result = sim::path_target::Citizen{i};
    }
    return result;
}

// The box holds the mesh's vertices in world space, aligned to the axes, so it changes with the
// entity's heading.
std::optional<EntityBox> entity_bounds(PickingCache& cache, const formats::ResourceIndex& resources,
                                       const game::Town& town, bool is_citizen, std::uint64_t index) {
    const auto pose = pose_of(town, is_citizen, index);
    if (!pose) return std::nullopt;
    if (const auto mesh = picking_shape(cache, resources, town, is_citizen, index)) {
        constexpr float kInf = std::numeric_limits<float>::infinity();
        // The box starts inside out, so the first vertex sets both corners.
        EntityBox box{{kInf, kInf, kInf}, {-kInf, -kInf, -kInf}};
        const auto poses = compose_part_poses(*mesh, *pose);
        for (std::size_t i = 0; i < mesh->nodes.size(); ++i) {
            if (!part_usable(*mesh, i)) continue;
            for (const formats::Vec3f& v : mesh->nodes[i].vertices) {
                const gfx::Vec3 w = to_gfx(formats::pose_transform_point(poses[i], v));
                box.min = {std::min(box.min.x, w.x), std::min(box.min.y, w.y), std::min(box.min.z, w.z)};
                box.max = {std::max(box.max.x, w.x), std::max(box.max.y, w.y), std::max(box.max.z, w.z)};
            }
        }
        // A mesh without vertices in its usable parts leaves the box inside out, and then there
        // are no bounds.
        if (box.max.x >= box.min.x) return box;
        return std::nullopt;
    }
    // Only placed entities have a footprint to fall back on. It is flat and ignores the yaw: a w
    // of 4 and an h of 2 at (10, 10) give 8 to 12 by 9 to 11, with both corners at the entity's z.
    if (is_citizen) return std::nullopt;
    const game::PlacedEntity& p = town.placed[index];
    const float hw = 0.5f * static_cast<float>(p.w), hh = 0.5f * static_cast<float>(p.h);
    return EntityBox{{p.position.x - hw, p.position.y - hh, p.position.z},
                     {p.position.x + hw, p.position.y + hh, p.position.z}};
}

// No value means that the entity has no picking mesh to test, which differs from false, a tested
// segment that hits nothing.
std::optional<bool> segment_hits_entity(PickingCache& cache, const formats::ResourceIndex& resources,
                                        const game::Town& town, std::uint64_t placed, gfx::Vec3 a, gfx::Vec3 b) {
    const auto mesh = picking_shape(cache, resources, town, false, placed);
    if (!mesh) return std::nullopt;
    const gfx::Vec3 d = b - a;
    const float squared = gfx::dot(d, d);
    // Two equal points have no direction; leaving here avoids the division by a length of 0 below.
    if (squared == 0.0f) return false;
    const float length = std::sqrt(squared);
    const gfx::Vec3 unit = d * (1.0f / length);
    const formats::PoseTransform pose = *pose_of(town, false, placed);
    // Each direction needs its own limit, because ray_on_mesh lowers the one it is given.
    float forward = length, backward = length;
    // Only front faces count, so the segment is tried from both ends. If a lies inside a closed
    // mesh and b outside, the ray from a meets a back face, and the ray from b finds the hit.
    return ray_on_mesh(*mesh, pose, a, unit, forward) || ray_on_mesh(*mesh, pose, b, -unit, backward);
}

// The map leads from a part's id to its site's id, the reverse of the town's own lists. A part
// listed by several sites goes to the last one visited.
std::map<std::uint64_t, std::uint64_t> build_site_member_map(const game::Town& town) {
    std::map<std::uint64_t, std::uint64_t> out;
    for (const auto& [id, site] : town.sites)
        for (const game::EntityId member : site.parts) out[member] = id;
    return out;
}

}  // namespace hm::app
