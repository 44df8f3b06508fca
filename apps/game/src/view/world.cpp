// World views, the camera record of a frame and the blended light. Display
// only: platform maths is fine here, since nothing decides the town.
#include "hm/app/view/world.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace hm::app {
namespace {

// Both fields of view switch formula at this aspect, and the two formulas agree there, so resizing
// a window across it causes no jump.
constexpr float kWideAspect = 1.7777778f;  // 16:9
constexpr float kVerticalFov = 40.0f;
constexpr float kNear = 2.0f;
constexpr float kFar = 512.0f;

// Atomic, so views made on different threads still get distinct ids; the first view gets 1.
std::atomic<std::uint64_t> g_next_world_id{1};

// Reads 0xRRGGBB into 0..1 channels and ignores the top byte: 0xFF8000 gives about (1, 0.502, 0).
gfx::Vec3 unpack_colour(std::uint32_t c) {
    return {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>(c & 0xFF) / 255.0f};
}

// Target, eye and far distance of the player's camera.
struct Shot {
    gfx::Vec3 target, eye;
    float far = kFar;
};

// Angles are in degrees. With heading 0, pitch -30 and distance 10 the offset is about (0, 8.66,
// -5), so the eye sits 8.66 behind the target along y and 5 above it. A negative pitch therefore
// looks down.
Shot camera_shot(const CameraState& camera) {
    float h = 0, p = 0, d = 0;
    Shot s;
    if (const auto* o = std::get_if<OrbitCamera>(&camera)) {
        s.target = {o->x, o->y, 0.0f};
        h = o->heading;
        p = o->pitch;
        d = o->distance;
        // Reaches only the far value of the camera record; shot_projection clips at kFar whatever
        // the distance.
        s.far = 4.0f * o->distance + 100.0f;
    } else {
        const auto& f = std::get<FollowCamera>(camera);
        s.target = {f.x, f.y, f.z};
        // The sway is itself an angle, swinging the heading by at most 2 degrees either way: +2 at
        // 0, -2 at 180.
        h = f.heading + 2.0f * std::cos(f.sway * kRadiansPerDegree);
        p = f.pitch;
        d = f.distance;
        s.far = kFar;
    }
    const float hr = h * kRadiansPerDegree, pr = p * kRadiansPerDegree;
    const gfx::Vec3 offset = gfx::Vec3{-std::sin(hr) * std::cos(pr), std::cos(hr) * std::cos(pr), std::sin(pr)} * d;
    s.eye = s.target - offset;
    return s;
}

}  // namespace

WorldView world_view_new(TerrainScene terrain, CameraState camera, Lighting lighting) {
    WorldView v;
    v.terrain = std::move(terrain);
    v.camera = camera;
    v.lighting = lighting;
    v.world_id = g_next_world_id.fetch_add(1);
    return v;
}

// Degrees, for an aspect above zero. Up to 16:9 the angle grows linearly, to 71.1; beyond that its
// half-angle tangent does, so 21:9 gives about 86.3 rather than 93.3. The factor 0.7147571 is the
// tangent of half of 71.1 degrees, which joins the branches.
float horizontal_fov(float aspect) {
    if (aspect <= kWideAspect) return kVerticalFov * aspect;
    return 2.0f * std::atan(0.7147571f * aspect / kWideAspect) * 57.29578f;
}

CameraBasis camera_basis(gfx::Vec3 eye, gfx::Vec3 target) {
    CameraBasis b;
    const gfx::Vec3 d = target - eye;
    const float inv = 1.0f / gfx::length(d);
    // An eye on its target makes the reciprocal infinite; looking along +y then keeps NaN out of
    // the matrices.
    b.forward = (std::isfinite(inv) && inv > 0.0f) ? d * inv : gfx::Vec3{0, 1, 0};
    // Horizontal by construction, so the camera never rolls. Looking straight up or down leaves
    // this zero, and the fallback to +x below still gives a full basis: forward (0, 0, -1) yields
    // up (0, 1, 0).
    const gfx::Vec3 r{b.forward.y, -b.forward.x, 0.0f};
    const float rinv = 1.0f / gfx::length(r);
    b.right = (std::isfinite(rinv) && rinv > 0.0f) ? r * rinv : gfx::Vec3{1, 0, 0};
    b.up = gfx::cross(b.right, b.forward);
    return b;
}

// The basis vectors form the rows, with forward negated, so the eye lands on the origin and a
// target at distance d on z = -d.
gfx::Mat4 view_from_basis(gfx::Vec3 eye, const CameraBasis& b) {
    gfx::Mat4 m;
    m.set_col(0, {b.right.x, b.up.x, -b.forward.x, 0});
    m.set_col(1, {b.right.y, b.up.y, -b.forward.y, 0});
    m.set_col(2, {b.right.z, b.up.z, -b.forward.z, 0});
    m.set_col(3, {-gfx::dot(b.right, eye), -gfx::dot(b.up, eye), gfx::dot(b.forward, eye), 1});
    return m;
}

// Expects view space looking down -z, and near different from far. With near 2 and far 512, z = -2
// maps to depth 0 and z = -512 to depth 1 after the divide by w = -z.
gfx::Mat4 perspective_zero_to_one(float x_scale, float y_scale, float near, float far) {
    gfx::Mat4 m;
    m.set_col(0, {x_scale, 0, 0, 0});
    m.set_col(1, {0, y_scale, 0, 0});
    m.set_col(2, {0, 0, -far / (far - near), -1});
    m.set_col(3, {0, 0, -far * near / (far - near), 0});
    return m;
}

namespace {

gfx::Mat4 shot_projection(const Shot& s, float aspect) {
    // The view is built from the same basis as the camera record, so a camera
    // looking straight down or an eye on its target keeps a finite view.
    const CameraBasis b = camera_basis(s.eye, s.target);
    // Only the horizontal scale follows the aspect; the vertical one stays fixed.
    const float x_scale = 1.0f / std::tan(horizontal_fov(aspect) * kRadiansPerDegree * 0.5f);
    return perspective_zero_to_one(x_scale, kCameraYScale, kNear, kFar) * view_from_basis(s.eye, b);
}

}  // namespace

gfx::Mat4 orbit_camera_projection(const OrbitCamera& camera, float aspect) {
    return shot_projection(camera_shot(CameraState{camera}), aspect);
}

gfx::Mat4 camera_fov_projection(const CameraState& camera, float aspect) {
    if (const auto* o = std::get_if<OrbitCamera>(&camera)) return orbit_camera_projection(*o, aspect);
    return shot_projection(camera_shot(camera), aspect);
}

CameraGlobals camera_view_globals(const WorldView& view, float aspect, float time) {
    CameraGlobals g;
    const Shot s = camera_shot(view.camera);
    // The projection rebuilds this same basis from the same camera, so the record's eye and axes
    // match view_proj.
    const CameraBasis b = camera_basis(s.eye, s.target);
    g.view_proj = camera_fov_projection(view.camera, aspect);
    g.lighting = view.lighting;
    g.eye = s.eye;
    g.far = s.far;
    g.right = b.right;
    g.forward = b.forward;
    g.up = b.up;
    g.time = time;
    g.h_fov = horizontal_fov(aspect);
    g.v_fov = kVerticalFov;
    g.near = kNear;
    return g;
}

CameraGlobals cinematic_view_globals(const WorldView& view, gfx::Vec3 eye, gfx::Vec3 target, float fov, float aspect,
                                     float time) {
    CameraGlobals g;
    // The same two branches as horizontal_fov, but for a caller's vertical angle in degrees. At
    // 16:9 or wider, fov must stay below 101.25, where the horizontal angle reaches 180.
    g.h_fov = aspect <= kWideAspect
                  ? fov * aspect
                  : 2.0f * std::atan(std::tan(fov * kWideAspect * 0.5f * kRadiansPerDegree) * aspect / kWideAspect) / kRadiansPerDegree;
    const CameraBasis b = camera_basis(eye, target);
    const float near = 0.5f;
    g.view_proj = perspective_zero_to_one(1.0f / std::tan(g.h_fov * 0.5f * kRadiansPerDegree),
                                          1.0f / std::tan(fov * 0.5f * kRadiansPerDegree), near, kFar) *
                  view_from_basis(eye, b);
    g.lighting = view.lighting;
    g.eye = eye;
    g.far = kFar;
    g.right = b.right;
    g.forward = b.forward;
    g.up = b.up;
    g.time = time;
    g.v_fov = fov;
    g.near = near;
    return g;
}

Lighting blend_lighting(const LightingKey& a, const LightingKey& b, float t) {
    // Holds the end keys outside 0..1 instead of extrapolating; a NaN passes through.
    const float u = std::min(std::max(t, 0.0f), 1.0f);
    const auto lerp = [u](float x, float y) { return x + (y - x) * u; };
    const auto mix = [u](gfx::Vec3 x, gfx::Vec3 y) { return x * (1.0f - u) + y * u; };
    // Angles blend as plain numbers, without taking the short way round: 350 to 10 passes through
    // 180 at the midpoint.
    const float azimuth = lerp(a.value_4, b.value_4) * kRadiansPerDegree;
    const float elevation = lerp(a.value_5, b.value_5) * kRadiansPerDegree;
    Lighting l;
    // Unit length, and pointing from the sun towards the ground: an elevation of 90 degrees gives
    // about (0, 0, -1).
    l.sun_dir = {std::sin(azimuth) * std::cos(elevation), -std::cos(azimuth) * std::cos(elevation), -std::sin(elevation)};
    // Colours are unpacked before mixing, since blending the packed words would carry between
    // channels.
    l.ambient_colour = mix(unpack_colour(a.word_1), unpack_colour(b.word_1));
    l.light_colour = mix(unpack_colour(a.word_2), unpack_colour(b.word_2));
    l.fog_colour = mix(unpack_colour(a.word_3), unpack_colour(b.word_3));
    l.fog_start = lerp(a.value_1, b.value_1);
    l.fog_end = lerp(a.value_2, b.value_2);
    l.fog_max = lerp(a.value_3, b.value_3);
    l.season = {0, 0, 0, 0};
    return l;
}

}  // namespace hm::app
