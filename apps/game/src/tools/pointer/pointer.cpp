// The pointer ray and what the game does with it: picking, selection, the
// selected entity's window, the path tool, the cell under the pointer and
// minimap clicks.
#include "hm/app/tools/pointer/pointer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/ui/entity_ui/windows.hpp"
#include "hm/app/ui/utility/utility.hpp"
#include "hm/core/log.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/text.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::app {

namespace {

// The selection's window: opened when the screen shows dialogs.
void open_selection_window(GameScreen& screen, LoopContext& ctx, const PickTarget& target) {
    // Without dialogs or a town no window opens, but the caller's selection stands.
    if (!screen.dialog_stack || !screen.sim.town) return;
    open_entity_info(screen.entity_windows, ctx.ui(), *screen.dialog_stack, *ctx.resources, screen.sim,
                          entity_key_of(target));
}
bool close_selection_window(GameScreen& screen, LoopContext& ctx, const EntityKey& key) {
    // False tells place_selection_window that nothing was closed, so it keeps the selection.
    if (!screen.dialog_stack) return false;
    return close_unpinned_entity_window(screen.entity_windows, ctx.ui(), *screen.dialog_stack, key);
}
// The inverse of a 4 × 4 matrix, in double precision; none when singular.
std::optional<gfx::Mat4> inverse(const gfx::Mat4& m) {
    // Fills inv with the matrix of cofactors, then divides by the determinant. The sums subtract
    // products of three entries, where float would lose more digits. The formula holds for row and
    // column storage alike, because the inverse of a transpose is the transpose of the inverse.
    std::array<double, 16> a{};
    for (std::size_t i = 0; i < 16; ++i) a[i] = m.m[i];
    std::array<double, 16> inv{};
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Reuses four finished cofactors, so it must follow them: the first four stored entries times
    // inv[0], inv[4], inv[8] and inv[12].
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // Only an exact zero, an infinity or a NaN is refused; a tiny determinant still gives a
    // result.
    if (det == 0.0 || !std::isfinite(det)) return std::nullopt;
    gfx::Mat4 out;
    for (std::size_t i = 0; i < 16; ++i) out.m[i] = static_cast<float>(inv[i] / det);
    return out;
}

float aspect_of(std::int32_t width, std::int32_t height) {
    // The height must not be 0. unproject_pointer tests both sizes first, pointer_ray calls this
    // only after that test has passed, and place_selection_window raises them to at least 1.
    return static_cast<float>(width) / static_cast<float>(height);
}

std::string fold_base(std::string_view name) {
    // Keeps what stands before the first colon, in lower case: "Well:2" becomes "well". Without a
    // colon, find returns npos and substr keeps the whole name.
    return core::ascii_lower(name.substr(0, name.find(':')));
}

// The shared empty field stands in when there is no terrain, so the returned reference is valid in
// both cases.
const terrain::HeightField& heights_of(const GameScreen& screen) {
    static const terrain::HeightField kNone;
    return screen.sim.terrain ? *screen.sim.terrain : kNone;
}

std::uint32_t map_size_of(const game::Town& town) {
    // Capped so that the size still fits when it is cast to a signed 32-bit number, as
    // show_path_tool does.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(town.town_map.width, INT32_MAX));
}

// The occupant that the town's cell grids record on a cell: the structure
// before the ground's holder.
std::optional<PickTarget> cell_occupant(const game::Town& town, std::int64_t x, std::int64_t y) {
    // The map is treated as a square, its width serving for both axes. Cells are stored row by
    // row: at width 100, x = 3 and y = 2 is cell 203.
    const std::int64_t size = town.town_map.width;
    if (x < 0 || y < 0 || x >= size || y >= size) return std::nullopt;
    const auto cell = static_cast<std::size_t>(x + y * size);
    // The size test is separate from the map bounds because a grid may hold fewer cells than the
    // map.
    for (const auto* grid : {&town.town_map.occupancy, &town.town_map.ground_cells})
        if (cell < grid->size() && (*grid)[cell].set != 0) return sim::path_target::Placed{(*grid)[cell].entity};
    return std::nullopt;
}

// Also checks that the index is in range. template_name indexes the placed entities without a
// test, so this has to pass first.
bool living(const game::Town& town, const PickTarget& target) {
    if (const auto* p = std::get_if<sim::path_target::Placed>(&target))
        return p->index < town.placed.size() && town.placed[p->index].alive != 0;
    const auto& c = std::get<sim::path_target::Citizen>(target);
    return c.index < town.citizens.size() && town.citizens[c.index].alive;
}

std::string template_name(const game::Town& town, const PickTarget& target) {
    // Citizens all share one template name, so a tutorial lock can ask for a citizen but not for a
    // particular one.
    if (std::holds_alternative<sim::path_target::Citizen>(target)) return std::string(kCitizenTemplate);
    const game::PlacedEntity& p = town.placed[std::get<sim::path_target::Placed>(target).index];
    return p.template_index < town.templates.size() ? town.templates[p.template_index].key : std::string();
}

std::array<std::uint8_t, 4> colour_bytes(std::uint32_t colour) {
    // Reorders a colour with alpha in the top byte to red, green, blue, alpha: 0x80FF4020 becomes
    // 255, 64, 32, 128.
    return {static_cast<std::uint8_t>((colour >> 16) & 0xFF), static_cast<std::uint8_t>((colour >> 8) & 0xFF),
            static_cast<std::uint8_t>(colour & 0xFF), static_cast<std::uint8_t>(colour >> 24)};
}

}  // namespace

// Turns a pixel and a depth back into a world point by running the camera projection in reverse.
// Callers here pass depth 0 for the near end of the ray and 1 for the far end.
std::optional<gfx::Vec3> unproject_pointer(const WorldView& view, std::int32_t width, std::int32_t height,
                                           std::int32_t x, std::int32_t y, float depth) {
    if (width < 1 || height < 1) return std::nullopt;
    const auto inv = inverse(camera_fov_projection(view.camera, aspect_of(width, height)));
    if (!inv) return std::nullopt;
    // Pixels become -1..1, with y turned round because pixel rows count downwards. At 800 by 600
    // the pixel (600, 150) gives 0.5 and 0.5, the reverse of the formulas in project_box.
    const float nx = 2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f;
    const float ny = 1.0f - 2.0f * static_cast<float>(y) / static_cast<float>(height);
    const gfx::Vec4 p = *inv * gfx::Vec4{nx, ny, depth, 1.0f};
    // The division by w undoes the perspective, so a zero or non-finite w has no point to give.
    if (p.w == 0.0f || !std::isfinite(p.w)) return std::nullopt;
    return gfx::Vec3{p.x / p.w, p.y / p.w, p.z / p.w};
}

// The ray runs from the camera's eye through the pointer's place on the far plane.
std::optional<PointerRay> pointer_ray(const WorldView& view, std::int32_t width, std::int32_t height, std::int32_t x,
                                      std::int32_t y) {
    const auto far = unproject_pointer(view, width, height, x, y, 1.0f);
    if (!far) return std::nullopt;
    const gfx::Vec3 eye = camera_view_globals(view, aspect_of(width, height), 0.0f).eye;
    const gfx::Vec3 d = *far - eye;
    const float length = gfx::length(d);
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length > 0.0f) || !std::isfinite(length)) return std::nullopt;
    // The direction has length 1, so a distance along the ray is in world units and can be
    // compared with kPointerRayLength.
    return PointerRay{eye, d * (1.0f / length)};
}

// Casts the pointer ray against the ground first, then against the entities with the ground hit as
// a limit. Without terrain, or when the ray misses it, the full ray length applies and no
// candidate is given.
std::optional<PickTarget> pick_under_pointer(GameScreen& screen, const formats::ResourceIndex& resources,
                                             std::int32_t width, std::int32_t height) {
    if (!screen.world_view || !screen.sim.town) return std::nullopt;
    const auto ray = pointer_ray(*screen.world_view, width, height, screen.pointer_x, screen.pointer_y);
    if (!ray) return std::nullopt;
    const game::Town& town = *screen.sim.town;
    float max_distance = kPointerRayLength;
    std::optional<PickTarget> initial;
    if (screen.sim.terrain) {
        const terrain::TerrainRayHit hit =
            terrain::raycast_terrain(*screen.sim.terrain, {ray->origin.x, ray->origin.y, ray->origin.z},
                                     {ray->direction.x, ray->direction.y, ray->direction.z}, kPointerRayLength);
        if (hit.hit) {
            // Nothing beyond the ground hit should be picked, so the search ends there.
            max_distance = hit.distance;
            // World coordinates have their origin in the middle of the map. At width 100 the half
            // is 50, so a world x of -12 falls in column 38.
            const auto half = static_cast<float>(town.town_map.width / 2);
            // Offers the cell's recorded occupant as the starting candidate; a point off the map
            // offers none.
            initial = cell_occupant(town, core::sat_f32_to_i32(hit.point.x + half),
                                    core::sat_f32_to_i32(hit.point.y + half));
        }
    }
    return pick_entity(screen.picking_cache, resources, town, ray->origin, ray->direction, max_distance, initial);
}

// Placed entities and citizens are numbered separately, so the kind, 0 or 1, keeps equal indices
// apart. place_selection_window relies on 1 meaning a citizen.
EntityKey entity_key_of(const PickTarget& target) {
    if (const auto* p = std::get_if<sim::path_target::Placed>(&target)) return EntityKey{0, p->index};
    return EntityKey{1, std::get<sim::path_target::Citizen>(target).index};
}

// Clicking on nothing leaves the present selection as it is, because select_hit returns early
// without a hit.
void select_entity(GameScreen& screen, LoopContext& ctx) {
    const auto hit = pick_under_pointer(screen, *ctx.resources, ctx.ui().screen_width, ctx.ui().screen_height);
    select_hit(screen, hit, [&](const PickTarget& target) { open_selection_window(screen, ctx, target); });
}

bool select_target(GameScreen& screen, LoopContext& ctx, const PickTarget& target) {
    select_hit(screen, target, [&](const PickTarget& t) { open_selection_window(screen, ctx, t); });
    // Compares the selection itself instead of passing on select_hit's result, which is false for
    // a target that was already selected. Here such a target counts as success.
    return screen.selected_entity == entity_key_of(target);
}

// Returns true only when the selection changes. The tests run in a fixed order: the target must be
// living before its name is looked up, and the name is needed for the tutorial lock.
bool select_hit(GameScreen& screen, const std::optional<PickTarget>& hit,
                const std::function<void(const PickTarget&)>& open_window) {
    if (!hit || !screen.sim.town) return false;
    const game::Town& town = *screen.sim.town;
    // An index from the cell grids may name an entity that has ended.
    if (!living(town, *hit)) return false;
    const std::string name = template_name(town, *hit);
    if (screen.tutorial_tool_lock) {
        const std::string& key = screen.tutorial_tool_lock->select_key;
        // Under a lock an empty key forbids every selection. Otherwise only the part before the
        // colon counts, so a key of "well:1" also accepts "Well:2".
        if (key.empty() || fold_base(name) != fold_base(key)) return false;
    }
    const EntityKey key = entity_key_of(*hit);
    // A second click on the selected entity stops here, so its window is not opened again.
    if (screen.selected_entity == key) return false;
    screen.selected_entity = key;
    const auto& log = HM_LOGGER(kSelectionLog);
    HM_LOG(log, info, "selected {} {} {}", key.kind == 0 ? "placed" : "citizen", key.id, name);
    // Runs after selected_entity is set, so the callback already sees the new selection.
    if (screen.dialog_stack) open_window(*hit);
    return true;
}

// Finds the pixel span of a box from its eight corners. Corners behind the camera are left out one
// by one, so a box partly behind it still has a span. The span is not cut to the screen, so its
// edges may lie outside.
std::optional<ScreenSpan> project_box(const EntityBox& box, const gfx::Mat4& view_projection, std::int32_t width,
                                      std::int32_t height) {
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    ScreenSpan span{kInf, kInf, -kInf, -kInf};
    bool any = false;
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of the corner number picks min or max on one axis: 5 has bits 1 and 4 set,
        // which is max x, min y, max z.
        const gfx::Vec4 p{(corner & 1) != 0 ? box.max.x : box.min.x, (corner & 2) != 0 ? box.max.y : box.min.y,
                          (corner & 4) != 0 ? box.max.z : box.min.z, 1.0f};
        const gfx::Vec4 clip = view_projection * p;
        // Dividing by a w that is zero or negative would throw the point to infinity or mirror it.
        if (!(clip.w > 0.0f)) continue;
        const float sx = (0.5f * clip.x / clip.w + 0.5f) * w;
        const float sy = (0.5f - 0.5f * clip.y / clip.w) * h;
        span = {std::min(span.min_x, sx), std::min(span.min_y, sy), std::max(span.max_x, sx), std::max(span.max_y, sy)};
        any = true;
    }
    // A span counts as off the screen only when it lies wholly past one edge; one that just
    // touches the edge is kept.
    if (!any || span.min_x > w || span.max_x < 0.0f || span.min_y > h || span.max_y < 0.0f) return std::nullopt;
    return span;
}

void place_selected_entity_window(GameScreen& screen, LoopContext& ctx) {
    place_selection_window(screen, *ctx.resources, ctx.ui(),
                           [&](const EntityKey& key) { return close_selection_window(screen, ctx, key); });
}

// Moves the selected entity's unpinned window above the entity, and closes it once the entity
// leaves the view. Closing is passed in as a function, so this part needs no LoopContext.
void place_selection_window(GameScreen& screen, const formats::ResourceIndex& resources, ui::UiContext& ui,
                            const std::function<bool(const EntityKey&)>& close_unpinned) {
    if (!screen.sim.town || !screen.selected_entity || !screen.world_view) return;
    const EntityKey key = *screen.selected_entity;
    const auto box = entity_bounds(screen.picking_cache, resources, *screen.sim.town, key.kind == 1, key.id);
    // An entity without bounds leaves both its window and the selection untouched.
    if (!box) return;
    const std::int32_t width = std::max(ui.screen_width, 1), height = std::max(ui.screen_height, 1);
    const auto span = project_box(*box, camera_fov_projection(screen.world_view->camera, aspect_of(width, height)),
                                  width, height);
    if (!span) {
        // The selection goes only together with a window that was really closed; if none was, the
        // entity stays selected while out of view.
        if (close_unpinned(key)) screen.selected_entity.reset();
        return;
    }
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // Centres on the visible part: at width 800 a span from -100 to 300 gives (0 + 300) / 2 = 150.
    // max_x needs no lower limit, since project_box gives no span that ends left of 0.
    const std::int32_t centre =
        core::sat_f32_to_i32((std::min(std::max(span->min_x, 0.0f), w) + std::min(span->max_x, w)) / 2.0f);
    const std::int32_t top = core::sat_f32_to_i32(std::min(std::max(span->min_y, 0.0f), h));
    for (const EntityWindow& window : screen.entity_windows.windows) {
        // Pinned windows keep their place, and a window whose root node is gone is skipped before
        // the lookup below.
        if (!(window.key == key) || window.pinned || !ui.nodes.contains(window.root)) continue;
        ui::UiNode& root = ui.nodes[window.root];
        // The window asks for its place from the screen's top-left corner.
        root.alignment = 0;
        // Centres the window and sets its lower edge on the entity's top. With centre 150 and
        // width 200 the margin is 50; a negative margin becomes 0, so the window does not start
        // off the left or top edge.
        root.margin_left = std::max<std::int32_t>(centre - root.width / 2, 0);
        root.margin_top = std::max<std::int32_t>(top - root.height, 0);
        root.margin_right = 0;
        root.margin_bottom = 0;
    }
}

// Sends the clicked entity to the path tool as a query command, then shows the answer. A click
// that hits nothing leaves the earlier result on display.
void path_tool_click(GameScreen& screen, LoopContext& ctx) {
    const auto hit = pick_under_pointer(screen, *ctx.resources, ctx.ui().screen_width, ctx.ui().screen_height);
    if (!hit || !screen.path_tool() || !screen.sim.town) return;
    submit_player_command(screen, *ctx.resources, sim::PlayerCommand{sim::player_command::PathQuery{*hit}});
    // Tested again because the command acts on the same screen, and the tool or the town may be
    // gone once it has run.
    if (!screen.path_tool() || !screen.sim.town) return;
    // Set directly and not through select_hit, so no window opens. drop_path_tool clears it again
    // when a tool with a target goes.
    screen.selected_entity = entity_key_of(*hit);
    show_path_tool(screen, *ctx.resources);
}

// Rebuilds the whole overlay from the tool's highlights, replacing whatever cells it held before.
void show_path_tool(GameScreen& screen, const formats::ResourceIndex& resources) {
    if (!screen.path_tool() || !screen.sim.town || !screen.world_view) return;
    const std::uint32_t size = map_size_of(*screen.sim.town);
    const sim::PathHighlights shown =
        sim::path_tool_highlights(*screen.path_tool(), static_cast<std::int32_t>(size));
    const terrain::HeightField& heights = heights_of(screen);
    // Ribbons and cell marks share one vertex list and one texture, so the cells are appended
    // behind the ribbons.
    std::vector<CellOverlayVertex> vertices = path_ribbons(shown.lines, size, heights);
    const std::vector<CellOverlayVertex> cells = build_cell_overlay(shown.cells, size, heights);
    vertices.insert(vertices.end(), cells.begin(), cells.end());
    screen.world_view->cell_overlay_cells = std::move(vertices);
    if (!screen.world_view->cell_overlay_texture)
        screen.world_view->cell_overlay_texture = load_selection_texture(resources);
}

// Makes each segment a flat strip of two triangles, six vertices in all. The ground height is read
// only at the two ends, so the strip runs straight between them.
std::vector<CellOverlayVertex> path_ribbons(std::span<const sim::PathLine> segments, std::uint32_t map_size,
                                            const terrain::HeightField& heights) {
    std::vector<CellOverlayVertex> out;
    out.reserve(segments.size() * 6);
    // Moves cell numbers to world coordinates at the middle of the cell. At map size 100 the shift
    // is 49.5, so cell 0 lies at -49.5, half a cell inside the map's edge at -50.
    const float shift = static_cast<float>(map_size / 2) - 0.5f;
    for (const sim::PathLine& s : segments) {
        const float fx = static_cast<float>(s.x0) - shift, fy = static_cast<float>(s.y0) - shift;
        const float tx = static_cast<float>(s.x1) - shift, ty = static_cast<float>(s.y1) - shift;
        const gfx::Vec3 from{fx, fy, overlay_ground_height(heights, fx, fy)};
        const gfx::Vec3 to{tx, ty, overlay_ground_height(heights, tx, ty)};
        const gfx::Vec3 d = to - from;
        const float length = gfx::length(d);
        const float n = 1.0f / length;
        gfx::Vec3 side{0.0f, -0.0f, 0.0f};
        // The offset is at right angles to the segment in the ground plane and goes to both sides,
        // so a level strip is twice s.width wide. From (0, 0) to (4, 0) with width 0.5 it is (0,
        // 0.5). A segment without length keeps a zero offset, and its triangles have no area.
        if (length != 0.0f && std::isnormal(n)) side = {-d.y * n * s.width, d.x * n * s.width, 0.0f};
        const auto strip = static_cast<float>(s.style);
        const std::array<std::uint8_t, 4> tint = colour_bytes(s.colour);
        const auto vertex = [&](gfx::Vec3 p, float a, float b) {
            // The texture is split across into eight strips and the style picks one: style 3
            // covers 0.375 to 0.5. The other coordinate runs from 0 at the start of the segment to
            // 1 at its end.
            out.push_back(CellOverlayVertex{{p.x, p.y, p.z}, {(a + strip) * 0.125f, b}, tint});
        };
        // Both triangles share the diagonal from this corner to the opposite side of the far end,
        // so together they cover the strip without a gap.
        vertex(from + side, 0, 0);
        vertex(to - side, 1, 1);
        vertex(from - side, 1, 0);
        vertex(from + side, 0, 0);
        vertex(to + side, 0, 1);
        vertex(to - side, 1, 1);
    }
    return out;
}

std::optional<MapCell> pointer_cell(const GameScreen& screen, std::int32_t width, std::int32_t height) {
    if (!screen.world_view || !screen.sim.town || !screen.sim.terrain) return std::nullopt;
    return pointer_cell_at(*screen.world_view, *screen.sim.terrain, map_size_of(*screen.sim.town), width, height,
                           screen.pointer_x, screen.pointer_y);
}

// Walks the pointer's ray from near to far until it meets the ground, narrows down the meeting
// point and turns it into a cell. It gives none when the ray never gets down to the ground.
std::optional<MapCell> pointer_cell_at(const WorldView& view, const terrain::HeightField& heights,
                                       std::uint32_t map_size, std::int32_t width, std::int32_t height,
                                       std::int32_t x, std::int32_t y) {
    // An empty map has no cell to give, and map_size - 1 below would wrap round.
    if (map_size == 0) return std::nullopt;
    const auto near = unproject_pointer(view, width, height, x, y, 0.0f);
    const auto far = unproject_pointer(view, width, height, x, y, 1.0f);
    if (!near || !far) return std::nullopt;
    const gfx::Vec3 span = *far - *near;
    const float length = gfx::length(span);
    if (!(length > 0.0f) || !std::isfinite(length)) return std::nullopt;
    const gfx::Vec3 m = span * (1.0f / length);
    const auto at = [&](float s) { return *near + m * s; };
    const auto below = [&](float s) {
        const gfx::Vec3 p = at(s);
        // Where the field has no ground, height 0 stands in, so a ray past the map's edge can
        // still land and be clamped to an edge cell.
        return p.z <= ground_below(heights, p.x, p.y).value_or(0.0f);
    };
    float hit = 0.0f;
    bool found = false;
    // Steps half a unit at a time and stops at the first sample at or under the ground, so a near
    // slope wins over the ground behind it.
    for (float s = 0.0f; s <= length; s += 0.5f) {
        if (below(s)) {
            hit = s;
            found = true;
            break;
        }
    }
    if (!found) return std::nullopt;
    // The previous sample was still above the ground, so the crossing lies between the two. A hit
    // at the very start has no earlier sample, and both ends stay 0.
    float above = std::max(hit - 0.5f, 0.0f);
    // Each round halves the gap; twenty rounds bring 0.5 below a millionth. hit moves only to
    // points at or under the ground, so it can be used as the result.
    for (int i = 0; i < 20; ++i) {
        const float mid = (above + hit) / 2.0f;
        (below(mid) ? hit : above) = mid;
    }
    const gfx::Vec3 p = at(hit);
    const auto half = static_cast<float>(map_size / 2);
    const auto last = static_cast<std::int32_t>(std::min<std::uint32_t>(map_size - 1, INT32_MAX));
    // A point on or past the edge goes to the nearest cell: at map size 100 a world x of 50 gives
    // 100, which becomes 99.
    return MapCell{std::clamp(core::sat_f32_to_i32(p.x + half), 0, last),
                   std::clamp(core::sat_f32_to_i32(p.y + half), 0, last)};
}

// Gives the world point under the pointer when it is over a minimap image, and none anywhere else.
std::optional<std::array<float, 2>> minimap_point(const GameScreen& screen, const ui::UiContext& ui) {
    if (!screen.sim.town) return std::nullopt;
    const std::vector<ui::Rect> images = minimap_image_rects(screen.utility_windows, ui);
    return minimap_point_in(images, screen.pointer_x, screen.pointer_y, map_size_of(*screen.sim.town));
}

std::optional<std::array<float, 2>> minimap_point_in(std::span<const ui::Rect> images, std::int32_t x,
                                                     std::int32_t y, std::uint32_t map_size) {
    for (const ui::Rect& r : images) {
        // The right and bottom edges are outside the image. A match is therefore at least one
        // pixel wide, and the division by w below cannot be by zero.
        if (!(r.left <= x && x < r.right && r.top <= y && y < r.bottom)) continue;
        const std::int64_t w = std::int64_t{r.right} - r.left;
        const std::int64_t h = std::int64_t{r.bottom} - r.top;
        // The width sets the scale for both axes. A map of 100 on an image 200 pixels wide gives
        // 0.5 per pixel, so a pointer 150 pixels from the left edge is at (150 - 100) * 0.5 = 25.
        const auto scale = static_cast<float>(map_size) / static_cast<float>(w);
        // Measured from the middle of the image, where the world's origin lies. y is subtracted
        // because pixels count downwards and world y grows upwards on the minimap.
        return std::array<float, 2>{static_cast<float>(std::int64_t{x} - r.left - w / 2) * scale,
                                    static_cast<float>(h / 2 + r.top - std::int64_t{y}) * scale};
    }
    return std::nullopt;
}

// Without a lock every placement passes. Under one, the tool needs a rectangle and the lock both
// an area and a rotation; if any is absent the answer is no.
bool tutorial_lock_allows(const std::optional<PlayerRestriction>& lock, const sim::PlacementTool& tool,
                          std::int32_t structure_rotation) {
    if (!lock) return true;
    if (!tool.rect || !lock->area || !lock->rotation) return false;
    const auto& a = *lock->area;
    const game::Rect& r = *tool.rect;
    // The edges must be equal, not merely inside the area. Quarter turns are compared as degrees,
    // so 2 matches 180, and the 64-bit product cannot overflow.
    return r.x0 == a[0] && r.y0 == a[1] && r.x1 == a[2] && r.y1 == a[3] &&
           std::int64_t{structure_rotation} * 90 == *lock->rotation;
}

}  // namespace hm::app
