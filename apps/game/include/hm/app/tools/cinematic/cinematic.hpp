// The cinematic camera of capture runs: keyframed flights and shots that
// follow a citizen, an animal or a boat with a framing rig that keeps a clear
// line of sight past buildings and stays above the ground. The boot driver
// builds one from its options and asks it for a shot every frame.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/app/tools/picking/picking.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::app {

struct WorldView;

inline constexpr std::string_view kCinematicLog = "hollenmark::view::cinematic";

// From (X, Y, Z) to (X, Y, Z), at SECONDS.
struct CameraMove {
    std::array<float, 3> from{};
    std::array<float, 3> to{};
    float time = 0;
    bool operator==(const CameraMove&) const = default;
};

enum class FollowKind : std::uint8_t { Citizen, Profession, Boat, Animal };

// A shot that follows SUBJECT from START, until END when given, and what it
// has found and smoothed so far.
struct CameraFollow {
    std::string subject;  // as given, for the log
    float start = 0;
    std::optional<float> end;
    FollowKind kind = FollowKind::Citizen;
    std::string profession;  // part of the profession's name, for that kind
    std::uint64_t ordinal = 0;
    // Running state: the subject once found, its smoothed position and
    // heading (degrees), and the smoothed rise and pull scale of the framing.
    std::optional<std::uint64_t> entity;
    bool has_position = false;
    std::array<float, 3> position{};
    float heading = 0;
    float rise = 0;
    float pull = 1;
    bool operator==(const CameraFollow&) const = default;
};

// Behind the subject, above it, sideways, the aim point in front of it and
// its height.
inline constexpr std::array<float, 5> kDefaultRig{4.0f, 2.6f, 0.8f, 8.0f, 1.0f};
inline constexpr float kDefaultCameraFov = 40.0f;
inline constexpr float kDefaultCameraSmoothing = 0.6f;

// A mesh's box in its own space.
struct MeshBox {
    std::array<float, 3> min{}, max{};
};

struct CinematicCamera {
    std::vector<CameraMove> moves;  // by time
    std::vector<CameraFollow> follows;
    std::array<float, 5> rig = kDefaultRig;
    float fov = kDefaultCameraFov;
    float smoothing = kDefaultCameraSmoothing;
    bool clear_view = true;
    // The clearance meshes' boxes by mesh name for the whole run (none: the
    // mesh did not read), and the picking meshes of the line-of-sight test.
    std::map<std::string, std::optional<MeshBox>> mesh_boxes;
    PickingCache picking;
};

// Where a frame looks from and at.
struct CinematicShot {
    std::array<float, 3> eye{};
    std::array<float, 3> target{};
    float fov = kDefaultCameraFov;
    bool operator==(const CinematicShot&) const = default;
};

// The shot at `time` (seconds of the run; `dt` the frame's step): the first
// active follow shot that has seen its subject, else the keyframes; none
// before the first keyframe. `sim` is the running simulation (none outside a
// game) and `scene` the world whose height grid keeps the eye above ground.
std::optional<CinematicShot> cinematic_camera_update(CinematicCamera& camera, float time, float dt,
                                                     const sim::SimState* sim, const WorldView* scene,
                                                     const formats::ResourceIndex& resources);

// The keyframes' eye and target at t: eased on the first and last segment
// and interpolated with a uniform Catmull-Rom spline whose missing outer
// points are mirrored; none without keyframes or before the first.
std::optional<CameraMove> keyframe_shot(const std::vector<CameraMove>& moves, float t);

// The uniform Catmull-Rom spline through p0..p3 at u (0 at p1, 1 at p2).
std::array<float, 3> catmull_rom(const std::array<float, 3>& p0, const std::array<float, 3>& p1,
                                 const std::array<float, 3>& p2, const std::array<float, 3>& p3, float u);

// `heading` moved toward `target` by `amount` (0..1) along the shorter arc,
// in degrees.
float turn_toward(float heading, float target, float amount);

// The eye's height kept at least 0.5 above the terrain vertex nearest to it
// (heights of a size × size grid in 1/256 units, the world's centre at the
// grid's middle); an eye off the grid takes the nearest edge vertex.
float eye_above_ground(std::array<float, 3> eye, const std::vector<std::int16_t>& heights, std::uint32_t size);

}  // namespace hm::app
