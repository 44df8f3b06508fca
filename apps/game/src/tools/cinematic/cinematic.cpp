// The cinematic camera: keyframes eased and splined, follow shots smoothed
// and framed clear of the buildings around their subject.
#include "hm/app/tools/cinematic/cinematic.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "hm/app/view/camera.hpp"
#include "hm/app/view/scene_assets.hpp"
#include "hm/app/view/world.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/world/mesh.hpp"

namespace hm::app {

namespace {

using P3 = std::array<float, 3>;

constexpr float kSubjectHeight = 1.2f;  // the probe target above the subject
// Horizontal distance from the subject to a building's position, not to its walls.
constexpr float kClearanceRadius = 40.0f;

P3 lerp3(const P3& a, const P3& b, float u) {
    return {a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u, a[2] + (b[2] - a[2]) * u};
}

// The point as far beyond at as other lies before it: at 4 and other 6 give 2.
P3 mirrored(const P3& at, const P3& other) {
    return {2 * at[0] - other[0], 2 * at[1] - other[1], 2 * at[2] - other[2]};
}

// One building near the subject: how world points reach its mesh's space
// (the model matrix undone: position, turn, scale) and the mesh's box.
struct Obstacle {
    // Index into town.placed, which the picking test needs to find the same building again.
    std::uint64_t entity = 0;
    P3 position{};
    float cos_yaw = 1, sin_yaw = 0;
    P3 inverse_scale{1, 1, 1};
    MeshBox box;

    // Undoes the move, then the turn, then the scale; another order would give wrong points. With
    // the building at the origin, turned 90 degrees and scaled by 2, world point (0, 2, 0) becomes
    // (1, 0, 0). The mapping keeps straight lines straight, so converting a segment's two ends is
    // enough.
    P3 local(const P3& p) const {
        const float x = p[0] - position[0], y = p[1] - position[1], z = p[2] - position[2];
        return {(cos_yaw * x + sin_yaw * y) * inverse_scale[0], (-sin_yaw * x + cos_yaw * y) * inverse_scale[1],
                z * inverse_scale[2]};
    }
};

// Failures are cached as an empty box too, so a mesh that is missing or does not parse is not
// tried again on each update.
const std::optional<MeshBox>& mesh_box(CinematicCamera& camera, const formats::ResourceIndex& resources,
                                       const std::string& name) {
    auto found = camera.mesh_boxes.find(name);
    if (found != camera.mesh_boxes.end()) return found->second;
    std::optional<MeshBox> box;
    if (auto bytes = formats::pkg_read_by_key(resources, scene_resource_key(name))) {
        if (auto mesh = formats::parse_graphics_mesh(*bytes)) {
            box = MeshBox{mesh->vector_1, mesh->vector_2};
        }
    }
    return camera.mesh_boxes.emplace(name, box).first->second;
}

std::vector<Obstacle> clearance_list(CinematicCamera& camera, const game::Town& town,
                                     const formats::ResourceIndex& resources, const P3& subject) {
    std::vector<Obstacle> out;
    for (std::size_t i = 0; i < town.placed.size(); ++i) {
        const game::PlacedEntity& p = town.placed[i];
        if (p.alive == 0 || p.dying != 0) continue;
        const float dx = p.position.x - subject[0], dy = p.position.y - subject[1];
        // Written as a negated test so that a NaN distance skips the building.
        if (!(dx * dx + dy * dy <= kClearanceRadius * kClearanceRadius)) continue;
        // The template, variant and model numbers are each checked against their lists before use;
        // a building without a usable model name simply does not obstruct.
        if (p.template_index >= town.templates.size()) continue;
        const auto& model = town.templates[p.template_index].model;
        if (!model || p.variant >= model->variants.size()) continue;
        const auto& names = model->variants[p.variant].models;
        if (p.model >= names.size() || !names[p.model]) continue;
        // The reciprocals are taken below, so scales near zero or NaN are left out. Negative
        // scales pass, since only the size is tested.
        if (!(std::fabs(p.scale[0]) >= 0.001f && std::fabs(p.scale[1]) >= 0.001f && std::fabs(p.scale[2]) >= 0.001f))
            continue;
        // Looked up last because the first request for a mesh reads and parses it; distant or
        // invalid buildings never cost that.
        const auto& box = mesh_box(camera, resources, *names[p.model]);
        if (!box) continue;
        const float h = p.yaw * kRadiansPerDegree;
        out.push_back(Obstacle{i,
                               {p.position.x, p.position.y, p.position.z},
                               std::cos(h),
                               std::sin(h),
                               {1.0f / p.scale[0], 1.0f / p.scale[1], 1.0f / p.scale[2]},
                               *box});
    }
    return out;
}

bool inside(const MeshBox& box, const P3& p) {
    for (int k = 0; k < 3; ++k)
        if (!(p[k] >= box.min[k] && p[k] <= box.max[k])) return false;
    return true;
}

// Whether the segment a..b meets the box (both in the box's space).
bool segment_meets_box(const MeshBox& box, const P3& a, const P3& b) {
    // t0 to t1 is the part of the segment, as fractions of its length, that lies within the axes
    // handled so far. From x = -1 to x = 3 against a box from 0 to 1, it narrows to 0.25 to 0.5.
    float t0 = 0, t1 = 1;
    for (int k = 0; k < 3; ++k) {
        const float d = b[k] - a[k];
        // A segment nearly parallel to this axis would divide by almost zero; it either lies
        // between the two faces throughout or misses the box.
        if (std::fabs(d) < 1e-6f) {
            if (a[k] < box.min[k] || a[k] > box.max[k]) return false;
            continue;
        }
        float near = (box.min[k] - a[k]) / d, far = (box.max[k] - a[k]) / d;
        if (near > far) std::swap(near, far);
        t0 = std::max(t0, near);
        t1 = std::min(t1, far);
        // Only a strict crossing is a miss, so a segment that just touches the box counts as
        // meeting it.
        if (t0 > t1) return false;
    }
    return true;
}

// Holds references only, so the town, the resources and the obstacle list must outlive it.
struct Clearance {
    CinematicCamera& camera;
    const game::Town& town;
    const formats::ResourceIndex& resources;
    const std::vector<Obstacle>& obstacles;

    // The order of the ends matters: a is the subject's side and b the eye, and the fallback below
    // treats them differently. The box test comes first to spare the picking test for buildings
    // the line does not come near.
    bool blocked(const P3& a, const P3& b) const {
        for (const Obstacle& o : obstacles) {
            const P3 la = o.local(a), lb = o.local(b);
            if (!segment_meets_box(o.box, la, lb)) continue;
            // Takes world points, not the local ones. A result with a value settles this building
            // either way; an empty one means the box must decide.
            const auto hit = segment_hits_entity(camera.picking, resources, town, o.entity, {a[0], a[1], a[2]},
                                                 {b[0], b[1], b[2]});
            if (hit) {
                if (*hit) return true;
                continue;
            }
            // No picking data: the box stands in, except round a subject
            // inside it, where only a small box that holds the eye too blocks.
            if (!inside(o.box, la)) return true;
            // The footprint is measured in the mesh's own units, before scaling; 100 is, for
            // example, 10 by 10.
            const float area = (o.box.max[0] - o.box.min[0]) * (o.box.max[1] - o.box.min[1]);
            if (area <= 100.0f && inside(o.box, lb)) return true;
        }
        return false;
    }

    // The pull scale and the lift that give a clear line from t to the eye
    // at offset d.
    std::pair<float, float> probe(const P3& t, const P3& d) const {
        const auto eye = [&](float scale, float lift) {
            return P3{t[0] + d[0] * scale, t[1] + d[1] * scale, t[2] + d[2] * scale + lift};
        };
        // Pulling in is preferred to lifting. The scale goes from 1.0 down to 0.45 in steps of
        // 0.05, and 0.4 is tried afterwards.
        for (int j = 0; j < 12; ++j) {
            const float scale = 1.0f - 0.05f * static_cast<float>(j);
            if (!blocked(t, eye(scale, 0))) return {scale, 0.0f};
        }
        if (!blocked(t, eye(0.4f, 0))) return {0.4f, 0.0f};
        // Lifts run from 0.25 to 8 units at the full distance, the smallest clear one winning.
        for (int k = 1; k <= 32; ++k) {
            const float lift = 0.25f * static_cast<float>(k);
            if (!blocked(t, eye(1.0f, lift))) return {1.0f, lift};
        }
        // With no clear line found, the shot keeps its plain framing.
        return {1.0f, 0.0f};
    }
};

struct SubjectPlace {
    P3 position;
    float heading;
};

// The key is an index into town.citizens for the first two kinds and a map key for boats and
// animals. No result means the subject is gone, and the caller then keeps its last position.
std::optional<SubjectPlace> read_subject(const game::Town& town, FollowKind kind, std::uint64_t key) {
    switch (kind) {
    case FollowKind::Citizen:
    case FollowKind::Profession: {
        if (key >= town.citizens.size() || !town.citizens[key].alive) return std::nullopt;
        const auto& c = town.citizens[key];
        const auto& motions = town.agents.character_records;
        // The motion records are a separate list that may be shorter than the citizens, hence the
        // check and the heading of 0.
        const float heading = key < motions.size() ? motions[key].turn.displayed_yaw : 0.0f;
        return SubjectPlace{{c.position.x, c.position.y, c.position.z}, heading};
    }
    case FollowKind::Boat: {
        const auto found = town.characters.boats.find(key);
        if (found == town.characters.boats.end()) return std::nullopt;
        const auto& c = found->second.character;
        return SubjectPlace{{c.position.x, c.position.y, c.position.z}, c.turn.displayed_yaw};
    }
    case FollowKind::Animal: {
        const auto found = town.characters.animals.find(key);
        if (found == town.characters.animals.end() || found->second.removed) return std::nullopt;
        const auto& c = found->second.character;
        return SubjectPlace{{c.position.x, c.position.y, c.position.z}, c.turn.displayed_yaw};
    }
    }
    return std::nullopt;
}

// The ordinal counts from zero among the subjects that match, so 2 picks the third. A profession
// matches when its name contains the wanted text. The caller must have checked that sim.town is
// set.
std::optional<std::uint64_t> find_subject(const sim::SimState& sim, const CameraFollow& follow) {
    const game::Town& town = *sim.town;
    std::uint64_t seen = 0;
    switch (follow.kind) {
    case FollowKind::Citizen:
    case FollowKind::Profession: {
        const auto& records = town.agents.citizen_records;
        for (std::size_t i = 0; i < town.citizens.size(); ++i) {
            if (!town.citizens[i].alive) continue;
            if (follow.kind == FollowKind::Profession) {
                if (i >= records.size()) continue;
                const std::uint64_t p = records[i].profession;
                if (p >= sim.profession_records.size() ||
                    sim.profession_records[p].name.find(follow.profession) == std::string::npos)
                    continue;
            }
            if (seen++ == follow.ordinal) return i;
        }
        return std::nullopt;
    }
    case FollowKind::Boat:
        for (const auto& [key, boat] : town.characters.boats)
            if (seen++ == follow.ordinal) return key;
        return std::nullopt;
    case FollowKind::Animal:
        for (const auto& [key, animal] : town.characters.animals) {
            if (animal.removed) continue;
            if (seen++ == follow.ordinal) return key;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Moves each shot's subject state on; the first active one with a position.
CameraFollow* advance_follows(CinematicCamera& camera, float time, float fast, float slow, const sim::SimState* sim) {
    const auto& log = HM_LOGGER(kCinematicLog);
    const game::Town* town = sim != nullptr && sim->town ? &*sim->town : nullptr;
    CameraFollow* used = nullptr;
    for (CameraFollow& f : camera.follows) {
        const float end = f.end.value_or(std::numeric_limits<float>::infinity());
        // The start is included and the end is not, so back-to-back shots do not overlap.
        if (!(f.start <= time && time < end)) continue;
        // The search repeats on each active update until something matches; after that the shot
        // stays with that subject and never looks for another.
        if (town != nullptr && !f.entity) {
            f.entity = find_subject(*sim, f);
            if (f.entity) HM_LOG(log, info, "--camera-follow {}: found at {} s (key {})", f.subject, time, *f.entity);
        }
        if (town != nullptr && f.entity) {
            if (const auto place = read_subject(*town, f.kind, *f.entity)) {
                HM_LOG(log, debug, "--camera-follow {} at {} s: {} heading {}", f.subject, time,
                               fmt::format("{}, {}, {}", place->position[0], place->position[1], place->position[2]),
                               place->heading);
                // The first sighting is taken as it is; smoothing from the unset position would
                // sweep the camera across the map.
                if (!f.has_position) {
                    f.position = place->position;
                    f.heading = place->heading;
                    f.has_position = true;
                } else {
                    // fast and slow are the shares of the old value to keep, so one minus them is
                    // the share of the gap to close.
                    f.position = lerp3(f.position, place->position, 1.0f - fast);
                    f.heading = turn_toward(f.heading, place->heading, 1.0f - slow);
                }
            }
        }
        // No early return here: the other active shots must go on tracking, so that they are
        // already settled if they take over. Among the active shots, list order decides.
        if (used == nullptr && f.has_position) used = &f;
    }
    return used;
}

CinematicShot follow_shot(CinematicCamera& camera, CameraFollow& f, float time, float dt, const sim::SimState* sim,
                          const WorldView* scene, const formats::ResourceIndex& resources) {
    const auto [pull, rise, side, ahead, look] = camera.rig;
    // Forward is (-s, c): heading 0 faces +y and heading 90 faces -x.
    const float theta = f.heading * kRadiansPerDegree;
    const float s = std::sin(theta), c = std::cos(theta);
    const P3& S = f.position;
    const P3 target{S[0], S[1], S[2] + kSubjectHeight};
    // Offset from target to eye. Since target already sits kSubjectHeight above the subject, that
    // height is taken off here, and at full pull the eye ends exactly rise above the subject.
    const P3 d{pull * s + side * c, -pull * c + side * s, rise - kSubjectHeight};

    float scale = 1.0f, lift = 0.0f;
    if (camera.clear_view && sim != nullptr && sim->town) {
        const std::vector<Obstacle> obstacles = clearance_list(camera, *sim->town, resources, S);
        const Clearance clear{camera, *sim->town, resources, obstacles};
        const auto [scale0, lift0] = clear.probe(target, d);
        // The second probe starts three units ahead of the subject, so the camera begins to react
        // before the subject gets there. The tighter pull and the higher lift of the two are used.
        const auto [scale1, lift1] = clear.probe({S[0] - 3 * s, S[1] + 3 * c, S[2] + kSubjectHeight}, d);
        scale = scale1 < scale0 ? scale1 : scale0;
        lift = std::max(lift0, lift1);
    }
    const auto& log = HM_LOGGER(kCinematicLog);
    HM_LOG(log, debug, "--camera-follow pull {} rise {} at {} s", scale, lift, time);

    const float fast_time = std::max(0.25f * camera.smoothing, 0.001f);
    const float slow_time = std::max(camera.smoothing, 0.001f);
    // Moves that clear an obstruction take 0.15 of the usual time, and the way back is slow. With
    // smoothing 2, rising uses 0.075 and sinking 0.5; pulling in uses 0.3 and easing out 2.
    const float rise_time = lift > f.rise ? fast_time * 0.15f : fast_time;
    const float pull_time = scale < f.pull ? slow_time * 0.15f : slow_time;
    // f.rise and f.pull carry over to the next update. The exponential step closes the same share
    // of the gap over a given time however that time is cut into frames.
    f.rise += (lift - f.rise) * (1.0f - std::exp(-dt / rise_time));
    f.pull += (scale - f.pull) * (1.0f - std::exp(-dt / pull_time));

    CinematicShot shot;
    shot.fov = camera.fov;
    shot.eye = {S[0] + d[0] * f.pull, S[1] + d[1] * f.pull, S[2] + kSubjectHeight + d[2] * f.pull + f.rise};
    // Applied last and to the shot only, so a bump in the terrain does not feed into the smoothed
    // rise.
    if (scene != nullptr) shot.eye[2] = eye_above_ground(shot.eye, scene->terrain.heights, scene->terrain.size);
    shot.target = {S[0] - ahead * s, S[1] + ahead * c, S[2] + look};
    return shot;
}

}  // namespace

// The curve runs from p1 at u = 0 to p2 at u = 1; p0 and p3 only shape the direction in which it
// leaves and arrives.
P3 catmull_rom(const P3& p0, const P3& p1, const P3& p2, const P3& p3, float u) {
    const float u2 = u * u, u3 = u2 * u;
    P3 out{};
    for (int k = 0; k < 3; ++k) {
        out[k] = 0.5f * ((-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * u3 + (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * u2 +
                         (p2[k] - p0[k]) * u + 2 * p1[k]);
    }
    return out;
}

float turn_toward(float heading, float target, float amount) {
    // Finds the shorter way round, from -180 up to 180. From 350 to 10 this is 200, less 180
    // below, so +20; with amount 0.5 the result is 360. The result is not wrapped, which the sine
    // and cosine do not mind.
    float d = std::fmod(target - heading + 540.0f, 360.0f);
    // fmod keeps the sign of its input, so a heading that has wound far past the target needs this
    // shift.
    if (d < 0) d += 360.0f;
    d -= 180.0f;
    return heading + d * amount;
}

float eye_above_ground(P3 eye, const std::vector<std::int16_t>& heights, std::uint32_t size) {
    const std::size_t row = std::size_t{size} + 1;
    // The grid has one more vertex than cells per side; if the heights do not fit that, the eye is
    // left alone.
    if (size == 0 || heights.size() != row * row) return eye[2];
    const float half = static_cast<float>(size / 2);
    // Saturating: a NaN or far eye lands on the grid's edge, never on an
    // undefined conversion.
    const auto vertex = [&](float v) -> std::size_t {
        // World 0 is the middle of the grid: with size 4, a coordinate of 1.4 becomes 3.4 and
        // picks vertex 3.
        const float r = std::round(v + half);
        if (!(r > 0.0f)) return 0;
        if (r >= static_cast<float>(size)) return size;
        return static_cast<std::size_t>(r);
    };
    // Heights are stored in 1/256 units, so 512 means 2, and the eye must stay at least 0.5 above
    // that.
    const float h = static_cast<float>(heights[vertex(eye[1]) * row + vertex(eye[0])]) / 256.0f + 0.5f;
    return h > eye[2] ? h : eye[2];
}

// The moves must be sorted by time. Before the first there is no shot, and from the last one on
// its framing is held.
std::optional<CameraMove> keyframe_shot(const std::vector<CameraMove>& moves, float t) {
    if (moves.empty() || t < moves.front().time) return std::nullopt;
    if (moves.size() == 1 || t >= moves.back().time) return moves.back();
    std::size_t i = 0;
    while (i + 2 < moves.size() && !(t < moves[i + 1].time)) ++i;
    const CameraMove& a = moves[i];
    const CameraMove& b = moves[i + 1];
    // For times 0, 2 and 5, t = 3 falls in the second pair with u = 1/3. The lower bound on the
    // divisor covers two keyframes at the same time.
    float u = std::clamp((t - a.time) / std::max(b.time - a.time, 1e-6f), 0.0f, 1.0f);
    const bool first = i == 0, last = i + 2 == moves.size();
    // Eases only at the ends of the whole path. A lone pair starts and stops at rest; otherwise
    // the first pair starts at rest and the last one ends at rest, both with slope 1 where they
    // join the unEased middle.
    if (first && last) u = u * u * (3 - 2 * u);
    else if (first) u = u * u * (2 - u);
    else if (last) u = u + u * u - u * u * u;
    const auto spline = [&](P3 CameraMove::*point) {
        const P3& p1 = a.*point;
        const P3& p2 = b.*point;
        // The end pairs lack an outer neighbour, so one is made by reflecting the inner point.
        const P3 p0 = first ? mirrored(p1, p2) : moves[i - 1].*point;
        const P3 p3 = last ? mirrored(p2, p1) : moves[i + 2].*point;
        return catmull_rom(p0, p1, p2, p3, u);
    };
    return CameraMove{spline(&CameraMove::from), spline(&CameraMove::to), t};
}

std::optional<CinematicShot> cinematic_camera_update(CinematicCamera& camera, float time, float dt,
                                                     const sim::SimState* sim, const WorldView* scene,
                                                     const formats::ResourceIndex& resources) {
    // With smoothing 2 and dt 0.1, fast is about 0.82 and slow about 0.95, so position closes 18
    // percent of its gap and heading 5. The floor of 0.001 prevents a division by zero.
    const float fast = std::exp(-dt / std::max(0.25f * camera.smoothing, 0.001f));
    const float slow = std::exp(-dt / std::max(camera.smoothing, 0.001f));
    // A follow shot takes precedence over keyframes, but only once its subject has been seen;
    // until then the keyframes are used, and with neither there is no shot.
    if (CameraFollow* f = advance_follows(camera, time, fast, slow, sim))
        return follow_shot(camera, *f, time, dt, sim, scene, resources);
    const auto move = keyframe_shot(camera.moves, time);
    if (!move) return std::nullopt;
    return CinematicShot{move->from, move->to, camera.fov};
}

}  // namespace hm::app
