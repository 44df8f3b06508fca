// The pointer as a ray into the world: the entity under it and its
// selection, the selected entity's window kept above it on screen, the path
// tool's target and ribbons, the map cell under it for the tools, a click on
// a minimap image, and the tutorial's test of a placement.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/tools/overlay/overlay.hpp"
#include "hm/app/tools/picking/picking.hpp"
#include "hm/app/view/world.hpp"
#include "hm/gfx/math.hpp"
#include "hm/sim/driver/path_tool.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/terrain/model/height_field.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app {

struct LoopContext;

inline constexpr std::string_view kSelectionLog = "hollenmark::gameplay::input";
// How far the pointer ray looks for the ground.
inline constexpr float kPointerRayLength = 400.0f;

// A map cell: column and row.
struct MapCell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const MapCell&) const = default;
};

// A ray from the camera's eye through the pointer, with a unit direction.
struct PointerRay {
    gfx::Vec3 origin;
    gfx::Vec3 direction;
};

// The world point on the view's projection at screen pixel (x, y) of a
// width × height screen and depth (0 the near plane, 1 the far one). None
// for an empty screen or a projection that cannot be inverted.
std::optional<gfx::Vec3> unproject_pointer(const WorldView& view, std::int32_t width, std::int32_t height,
                                           std::int32_t x, std::int32_t y, float depth);

// The ray from the eye through pixel (x, y).
std::optional<PointerRay> pointer_ray(const WorldView& view, std::int32_t width, std::int32_t height, std::int32_t x,
                                      std::int32_t y);

// What lies under the pointer: the entity whose picking mesh the ray meets
// before the ground, else the occupant of the ground's cell (the cell's
// structure before its ground holder). None without a world view, a town,
// its heights or a screen.
std::optional<PickTarget> pick_under_pointer(GameScreen& screen, const formats::ResourceIndex& resources,
                                             std::int32_t width, std::int32_t height);

// The selection's key in the screen's terms.
EntityKey entity_key_of(const PickTarget& target);

// A click that selects: the entity under the pointer becomes the selection
// and its window opens (select_hit with the entity windows' opener).
void select_entity(GameScreen& screen, LoopContext& ctx);

// Selects `target` as a click on it does (select_hit with the entity
// windows' opener), for whatever else names an entity to select; true when
// `target` is the selection afterwards.
bool select_target(GameScreen& screen, LoopContext& ctx, const PickTarget& target);

// Selects `hit`: nothing for none, without a town, for an index that is not
// a living entity of the town, or against the tutorial's lock (an empty
// select_key forbids every selection, another names the one template that
// may be chosen, compared up to ':' without regard to ASCII case). A new
// selection is logged ("selected placed 3 Template/House.rsc:resource") and,
// when the screen has dialogs, `open_window` opens its window; the selection
// already held does neither. True when the selection changed.
bool select_hit(GameScreen& screen, const std::optional<PickTarget>& hit,
                const std::function<void(const PickTarget&)>& open_window);

// Where the selected entity's window goes: the screen rectangle its box's
// corners in front of the camera cover, or none when no corner is in front or
// the rectangle lies wholly off the screen.
struct ScreenSpan {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
std::optional<ScreenSpan> project_box(const EntityBox& box, const gfx::Mat4& view_projection, std::int32_t width,
                                      std::int32_t height);

// Every update: keeps the selected entity's unpinned windows centred above
// its box on screen; an entity gone off the screen has its window closed
// unless pinned, and the selection cleared when a window closed.
void place_selected_entity_window(GameScreen& screen, LoopContext& ctx);

// The same with the closing of the entity's window handed in: it answers
// whether an unpinned window was closed.
void place_selection_window(GameScreen& screen, const formats::ResourceIndex& resources, ui::UiContext& ui,
                            const std::function<bool(const EntityKey&)>& close_unpinned);

// A click of the path tool: asks for the paths of the entity under the
// pointer (a PathQuery through the command door), selects it and shows them.
void path_tool_click(GameScreen& screen, LoopContext& ctx);

// The path tool's current paths as the world view's overlay: its ribbons,
// then its marked cells; the overlay's texture is loaded while it is missing.
void show_path_tool(GameScreen& screen, const formats::ResourceIndex& resources);

// Six vertices (two triangles) a segment: a ribbon of the segment's half
// width on the ground between the two cells' centres, its texture strip and
// its colour.
std::vector<CellOverlayVertex> path_ribbons(std::span<const sim::PathLine> segments, std::uint32_t map_size,
                                            const terrain::HeightField& heights);

// The map cell under the pointer for the tools: the first point where the
// pointer ray from the near plane reaches the ground (marched in steps of
// 0.5, then 20 halvings), clamped to the map. None without a world view, a
// town or its heights, or when the ray meets no ground before the far plane.
std::optional<MapCell> pointer_cell(const GameScreen& screen, std::int32_t width, std::int32_t height);
std::optional<MapCell> pointer_cell_at(const WorldView& view, const terrain::HeightField& heights,
                                       std::uint32_t map_size, std::int32_t width, std::int32_t height,
                                       std::int32_t x, std::int32_t y);

// A click on a minimap image: the world point (x, y) it stands for, from the
// first image whose rectangle holds the pointer; none elsewhere or without a
// town.
std::optional<std::array<float, 2>> minimap_point(const GameScreen& screen, const ui::UiContext& ui);
// The same against given image rectangles and a map size.
std::optional<std::array<float, 2>> minimap_point_in(std::span<const ui::Rect> images, std::int32_t x,
                                                     std::int32_t y, std::uint32_t map_size);

// The tutorial's test of a placement: true without a restriction; else only
// the footprint that equals the restriction's area at its rotation
// (structure_rotation quarter turns × 90 degrees).
bool tutorial_lock_allows(const std::optional<PlayerRestriction>& lock, const sim::PlacementTool& tool,
                          std::int32_t structure_rotation);

}  // namespace hm::app
