// The game camera's control. Display only: platform maths is fine here, and
// nothing computed here flows back into the town.
#include "hm/app/gameplay/camera/camera.hpp"

#include <algorithm>
#include <cmath>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/settings/input_bindings.hpp"
#include "hm/app/settings/options.hpp"
#include "hm/game/model/town.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {
namespace {

// Degrees to radians: the camera keeps its heading in degrees and only the sine and cosine in
// pan_camera need radians.
constexpr float kRadians = 0.017453292f;
constexpr float kDefaultTilt = 0.75f;

// Action numbers of the keys that steer.
constexpr std::uint32_t action_number(std::string_view name) {
    // The search runs at compile time, so a key's action number follows the order of INPUT_ACTIONS
    // by itself. A name that is not in the table gives the table's size, one past the last index,
    // which the static_assert below can tell from a real action.
    for (std::uint32_t i = 0; i < INPUT_ACTIONS.size(); ++i) {
        if (INPUT_ACTIONS[i].name == name) return i;
    }
    return static_cast<std::uint32_t>(INPUT_ACTIONS.size());
}
constexpr std::uint32_t kRotateLeft = action_number("RotateLeft");
constexpr std::uint32_t kRotateRight = action_number("RotateRight");
constexpr std::uint32_t kForward = action_number("Forward");
constexpr std::uint32_t kBack = action_number("Back");
constexpr std::uint32_t kLeft = action_number("Left");
constexpr std::uint32_t kRight = action_number("Right");
static_assert(kRight < kInputActionCount && kRotateLeft < kInputActionCount);

float clamp_zoom(float z) { return std::clamp(z, kZoomNearest, kZoomFarthest); }

// How far from the map's centre the focus may go: half the map's half-width,
// shrinking to nothing as the distance grows from 100 to 250.
float focus_limit(float distance, std::uint32_t map_size) {
    // With a map size of 512 the limit is 256 * 0.5 = 128 at a distance of 100 or less, 64 at 175,
    // and 0 from 250 on, where the focus is pinned to the centre.
    const float b = (distance - 100.0f) / 150.0f;
    return static_cast<float>(map_size / 2) * 0.5f * std::clamp(1.0f - b, 0.0f, 1.0f);
}

}  // namespace

// Returns the distance the camera is heading for, and repairs the camera on the way, which is why
// it takes it by non-const reference. A goal of 0 means none has been set yet and is seeded from
// the current distance. An infinite distance ends up at one of the two zoom bounds through the
// clamp.
float wanted_zoom(OrbitCamera& camera) {
    if (!std::isfinite(camera.zoom_goal)) camera.zoom_goal = 0.0f;
    if (camera.zoom_goal == 0.0f) camera.zoom_goal = camera.distance;
    // A NaN distance gives a NaN goal: the nearest zoom, which the distance then takes.
    camera.zoom_goal = std::isnan(camera.zoom_goal) ? kZoomNearest : clamp_zoom(camera.zoom_goal);
    if (!std::isfinite(camera.distance)) camera.distance = camera.zoom_goal;
    return camera.zoom_goal;
}

// The tilt as a blend weight from 0 to 1. It leaves the stored value alone; tilt_camera writes the
// cleaned value back with its next step.
float tilt_blend(const OrbitCamera& camera) {
    return std::isnan(camera.tilt) ? kDefaultTilt : std::clamp(camera.tilt, 0.0f, 1.0f);
}

// Null when there is no world view or its camera is of another kind, so callers must test it. The
// pointer reaches into the screen's world view and lasts no longer than the camera held there.
OrbitCamera* steerable_camera(GameScreen& screen) {
    if (!screen.world_view) return nullptr;
    return std::get_if<OrbitCamera>(&screen.world_view->camera);
}

// Only the sign of the wheel movement counts: 3 lines or 0.5 lines both make one step. A positive
// value subtracts kZoomStep from the goal.
void zoom_camera(GameScreen& screen, float lines) {
    OrbitCamera* c = steerable_camera(screen);
    if (c == nullptr || lines == 0.0f || std::isnan(lines)) return;
    zoom_camera_step(screen, lines > 0.0f ? -1 : 1);
}

void zoom_camera_step(GameScreen& screen, int direction) {
    OrbitCamera* c = steerable_camera(screen);
    if (c == nullptr || direction == 0) return;
    const float step = direction > 0 ? kZoomStep : -kZoomStep;
    // Only the goal moves here; steer_camera then brings the distance after it a little on each
    // call. Clamping each step keeps extra wheel turns at a bound from piling up.
    c->zoom_goal = clamp_zoom(wanted_zoom(*c) + step);
}

void tilt_camera(GameScreen& screen, int direction) {
    OrbitCamera* c = steerable_camera(screen);
    if (c == nullptr || direction == 0) return;
    const float step = direction > 0 ? kTiltStep : -kTiltStep;
    // The step starts from tilt_blend rather than the raw field, so a NaN tilt restarts at the
    // default instead of staying NaN.
    c->tilt = std::clamp(tilt_blend(*c) + step, 0.0f, 1.0f);
}

void drag_camera(GameScreen& screen, float dx, float /*dy: the drag only turns*/) {
    OrbitCamera* c = steerable_camera(screen);
    // The heading is a running sum, so a single NaN or infinity added to it could never be taken
    // out again.
    if (c == nullptr || !std::isfinite(dx)) return;
    c->heading += dx * kDragTurn;
}

void pan_camera(OrbitCamera& camera, float dx, float dy, float dt, std::uint32_t map_size) {
    // Without this the normalising below would divide by zero and turn the focus into NaN.
    if (dx == 0.0f && dy == 0.0f) return;
    // A NaN would stay in the focus for the whole game.
    if (!std::isfinite(dx) || !std::isfinite(dy) || !std::isfinite(dt)) return;
    // This has to come before focus_limit: wanted_zoom also replaces a distance that is not
    // finite, and the limit is worked out from that distance.
    const float zoom = wanted_zoom(camera);
    const float a = (zoom - kZoomNearest) / (kZoomFarthest - kZoomNearest);
    const float limit = focus_limit(camera.distance, map_size);
    // Scales the direction to length 1, so a diagonal (1, 1) becomes about (0.71, 0.71) and pans
    // no faster than a straight move.
    const float n = 1.0f / std::sqrt(dx * dx + dy * dy);
    // The weight a is 0 at the nearest zoom and 1 at the farthest, so the speed runs from
    // kPanSpeedNear to kPanSpeedFar.
    const float speed = (1.0f - a) * kPanSpeedNear + kPanSpeedFar * a;
    const float mx = dx * n * speed * dt;
    const float my = dy * n * speed * dt;
    const float s = std::sin(camera.heading * kRadians);
    const float c = std::cos(camera.heading * kRadians);
    // Turns the screen direction into map axes by the heading. At heading 0, right adds to x and
    // forward (dy = -1) adds to y; at 90, right adds to y and forward takes from x.
    camera.x = std::clamp(camera.x + my * s + mx * c, -limit, limit);
    camera.y = std::clamp(camera.y + mx * s - my * c, -limit, limit);
}

void steer_camera(GameScreen& screen, const ui::UiContext& ui, const GameplayOptions& options, float dt) {
    // Only the menu pause stops the steering; screen.paused is not looked at, so the player can
    // still look around a paused town.
    if (screen.menu_paused) return;
    OrbitCamera* c = steerable_camera(screen);
    if (c == nullptr) return;
    const auto held = [&](std::uint32_t action) { return screen.held[action] ? 1.0f : 0.0f; };
    // Holding both turn keys cancels out to no turn.
    if (std::isfinite(dt)) c->heading += (held(kRotateRight) - held(kRotateLeft)) * kKeyTurnSpeed * dt;

    float ex = 0.0f, ey = 0.0f;
    const std::int32_t w = ui.screen_width, h = ui.screen_height;
    if (w > 0 && h > 0 && options.edge_scroll && screen.pointer_inside) {
        const std::int32_t px = screen.pointer_x, py = screen.pointer_y;
        // The pointer must lie inside the window on the high side. This side is tested first, so
        // it wins where a tiny window makes the two bands overlap.
        if (w - kEdgeBandHigh < px && px < w)
            ex = 1.0f;
        else if (px < kEdgeBandLow)
            ex = -1.0f;
        if (h - kEdgeBandHigh < py && py < h)
            ey = 1.0f;
        else if (py < kEdgeBandLow)
            ey = -1.0f;
    }
    // Keys win over the edge.
    const float dx = screen.held[kRight] ? 1.0f : screen.held[kLeft] ? -1.0f : ex;
    // With opposite keys held together, back wins over forward, as right wins over left above.
    const float dy = screen.held[kBack] ? 1.0f : screen.held[kForward] ? -1.0f : ey;
    const std::uint32_t map_size = screen.world_view->terrain.size;
    pan_camera(*c, dx, dy, dt, map_size);

    // A non-zero flag still lets the player turn and pan, but leaves distance and pitch as they
    // are and skips the final clamp.
    if (c->flag != 0) return;
    const float zoom = wanted_zoom(*c);
    // Each call closes a tenth of the gap, whatever dt is: from 100 towards 60 the distance goes
    // to 96, then 92.4.
    c->distance = c->distance * 0.9f + zoom * 0.1f;
    const float a = (zoom - kZoomNearest) / (kZoomFarthest - kZoomNearest);
    const float t = tilt_blend(*c);
    // The tilt picks the pitch at both ends of the zoom range, and the zoom goal then blends
    // between them. At the default tilt of 0.75 these are -70 far and -33.75 near.
    const float far = -65.0f * t - 85.0f * (1.0f - t);
    const float near = -25.0f * t - 60.0f * (1.0f - t);
    c->pitch = c->pitch * 0.9f + (far * a + near * (1.0f - a)) * 0.1f;
    // The distance has just changed, and zooming out shrinks the limit, so the focus is drawn back
    // towards the centre even when nobody pans.
    const float limit = focus_limit(c->distance, map_size);
    c->x = std::clamp(c->x, -limit, limit);
    c->y = std::clamp(c->y, -limit, limit);
}

void centre_camera_on_cell(GameScreen& screen, std::int64_t cell) {
    if (!screen.sim.town || cell < 0) return;
    OrbitCamera* c = steerable_camera(screen);
    if (c == nullptr) return;
    const auto n = static_cast<std::int64_t>(screen.sim.town->town_map.width);
    if (n <= 0) return;
    // Cells are numbered row by row and the focus is measured from the map's centre, so half a
    // cell is kept to hit the cell's middle. On a map 64 wide h is 31.5, and cell 0 gives (-31.5,
    // -31.5). With the camera's flag at 0, steer_camera then clamps this to the focus limit.
    const float h = static_cast<float>(n / 2) - 0.5f;
    c->x = static_cast<float>(cell % n) - h;
    c->y = static_cast<float>(cell / n) - h;
}

// Gives the point in the camera's centred coordinates. An index past the end of its list gives
// none, so a target that outlives its list entry is not read. A target that is not a citizen must
// be a placed entity, or std::get throws.
std::optional<std::pair<float, float>> entity_focus_point(const game::Town& town, const sim::PathTarget& target) {
    if (const auto* citizen = std::get_if<sim::path_target::Citizen>(&target)) {
        if (citizen->index >= town.citizens.size()) return std::nullopt;
        const auto& p = town.citizens[citizen->index].position;
        return std::pair{p.x, p.y};
    }
    const auto index = std::get<sim::path_target::Placed>(target).index;
    if (index >= town.placed.size()) return std::nullopt;
    const game::PlacedEntity& e = town.placed[index];
    const bool footprint = e.template_index < town.templates.size() && town.templates[e.template_index].map.has_value();
    // Without a template map there is no footprint to take the middle of, so the entity's own
    // position serves.
    if (!footprint) return std::pair{e.position.x, e.position.y};
    const float h = static_cast<float>(static_cast<std::int64_t>(town.town_map.width) / 2);
    const auto middle = [h](std::int32_t first, std::int32_t size) {
        const float c = static_cast<float>(first);
        // Equals first + size / 2 - h. On a map 64 wide, an entity at 10 with size 4 gives (14 -
        // 22 - 32) / 2 = -20.
        return ((c + static_cast<float>(size)) + (c - h) - h) * 0.5f;
    };
    return std::pair{middle(e.x, e.w), middle(e.y, e.h)};
}

}  // namespace hm::app
