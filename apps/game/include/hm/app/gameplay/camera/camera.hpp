// The game camera's control: the per-update steering (turning, panning by
// keys or at the window's edge, and the easing of distance and pitch toward
// the wanted zoom), the single-event rules (wheel, zoom and tilt keys, the
// middle-button drag) and the jumps to a cell or an entity. Display only: the
// camera's values never reach the town.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "hm/app/view/world.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::game {
struct Town;
}  // namespace hm::game
namespace hm::ui {
struct UiContext;
}  // namespace hm::ui

namespace hm::app {

struct GameScreen;
struct GameplayOptions;

inline constexpr float kZoomStep = 5.0f;
inline constexpr float kZoomNearest = 20.0f;
inline constexpr float kZoomFarthest = 130.0f;
inline constexpr float kTiltStep = 0.125f;
inline constexpr float kDragTurn = -0.2f;     // degrees of heading per unit of horizontal drag
inline constexpr float kKeyTurnSpeed = 90.0f;  // degrees per second
inline constexpr float kPanSpeedNear = 12.0f;  // units per second at the nearest zoom
inline constexpr float kPanSpeedFar = 70.0f;   // at the farthest
inline constexpr std::int32_t kEdgeBandLow = 4;   // from the left and top edges
inline constexpr std::int32_t kEdgeBandHigh = 5;  // from the right and bottom edges

// The wanted zoom, fixed in the camera: 0 takes the current distance; the
// result is held to 20..130 (a saved game may hold anything, and a value out
// there would keep the camera far away for the whole game); a non-finite zoom
// counts as 0, and a non-finite distance takes the wanted zoom.
float wanted_zoom(OrbitCamera& camera);

// The tilt blend as the rules read it: held to 0..1, the default 0.75 when
// it is not a number.
float tilt_blend(const OrbitCamera& camera);

// The camera the player may steer: the world view's orbit camera, none
// without a world view or in the follow form.
OrbitCamera* steerable_camera(GameScreen& screen);

// The wheel: one zoom step toward the camera for lines > 0, away for lines
// < 0, nothing for 0 or a non-finite count.
void zoom_camera(GameScreen& screen, float lines);
// The zoom keys: ZoomIn is direction −1 (closer), ZoomOut +1.
void zoom_camera_step(GameScreen& screen, int direction);
// The tilt keys: PitchUp is +1, PitchDown −1; the blend stays in 0..1.
void tilt_camera(GameScreen& screen, int direction);
// The middle-button drag turns the camera; a non-finite drag is ignored.
void drag_camera(GameScreen& screen, float dx, float dy);

// Moves the focus by the direction (dx, dy) (screen right and down) at the
// zoom's pan speed for dt seconds, turned by the heading, and holds it inside
// the part of the map that the distance allows. A diagonal is no faster than
// a straight move; a zero direction or a non-finite step changes nothing.
void pan_camera(OrbitCamera& camera, float dx, float dy, float dt, std::uint32_t map_size);

// The per-update step: turning by the rotate keys, panning by the move keys
// or the pointer at the window's edge, and in the normal mode the easing of
// distance and pitch. Nothing while the pause menu pauses the game.
void steer_camera(GameScreen& screen, const ui::UiContext& ui, const GameplayOptions& options, float dt);

// The focus on a cell's centre (x + W × y of a map W cells wide); nothing
// without a town, a world view, or in the follow form, or for a negative cell.
void centre_camera_on_cell(GameScreen& screen, std::int64_t cell);

// Where the camera looks to show an entity: a citizen's position, a placed
// entity's stored position, or the middle of its footprint when its template
// marks the ground. None for an index the town does not hold.
std::optional<std::pair<float, float>> entity_focus_point(const game::Town& town, const sim::PathTarget& target);

}  // namespace hm::app
