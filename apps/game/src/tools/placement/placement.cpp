// The game screen's tools and the placement tool's preview.
#include "hm/app/tools/placement/placement.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/app/gfx/model_assets.hpp"
#include "hm/app/view/town_models.hpp"
#include "hm/app/tools/overlay/overlay.hpp"
#include "hm/app/tools/pointer/pointer.hpp"
#include "hm/audio/effects.hpp"
#include "hm/audio/scene.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/sim/driver/placement_tool.hpp"

namespace hm::app {

namespace {

// Keeps the screen's active tool and what it shows in step: the ghost model, the cell marks and
// the create bar. choose_tool clears the old tool, takes the new one out of a command's result and
// ends in placement_preview_update, while cancel_tool leaves the screen without a tool. They share
// state on GameScreen, above all tool, preview_model, create_bar and the world view's overlay
// cells. rebuild_town_model_instances reads the ghost from preview_model, so that field has to be
// set or reset before the rebuild is called.
ToolPreviewModel view_preview(const sim::PreviewModel& p) {
    ToolPreviewModel out;
    out.name = p.model;
    gfx::Mat4& m = out.placement;
    // The nine rotation values are taken three at a time as columns, so column 1 is entries 3 to
    // 5. Their fourth component is 0 and the translation's is 1, which makes the translation move
    // points but not directions.
    for (int c = 0; c < 3; ++c) m.set_col(c, {p.rotation[c * 3], p.rotation[c * 3 + 1], p.rotation[c * 3 + 2], 0.0f});
    m.set_col(3, {p.translation[0], p.translation[1], p.translation[2], 1.0f});
    return out;
}

// A path tool that has made a query takes the selection with it.
void drop_path_tool(GameScreen& screen) {
    const sim::PathTool* old = screen.path_tool();
    if (old == nullptr) return;
    // Read before the assignment below ends the tool. Without a target the selection did not come
    // from this tool and stays.
    if (old->target) screen.selected_entity.reset();
    screen.tool = std::monostate{};
}

}  // namespace

// The table is built once, on the first call. Callers receive it as a parameter instead of calling
// these functions directly, so another table can take its place.
const ToolServices& game_tool_services() {
    static const ToolServices services{
        [](const GameScreen& screen, Cell size) -> std::optional<Cell> {
            const auto cell = pointer_cell(screen, size.first, size.second);
            if (!cell) return std::nullopt;
            return Cell{cell->x, cell->y};
        },
        [](const std::vector<sim::HighlightCell>& marks, std::int32_t map_width, const terrain::HeightField& heights) {
            // A negative width becomes 0 before the unsigned cast; -1 would otherwise turn into
            // 4294967295.
            return build_cell_overlay(marks, static_cast<std::uint32_t>(std::max(map_width, 0)), heights);
        },
        [](const formats::ResourceIndex& resources) { return load_selection_texture(resources); },
        [](DialogStack& dialogs, ui::UiContext& ui, const formats::ResourceIndex& resources,
           const formats::ToolbarDescription& toolbar, const std::optional<formats::BuildDescription>& build) {
            return open_create_bar(dialogs, ui, resources, toolbar, build);
        }};
    return services;
}

// Without resources, or when the name finds no sound, nothing plays and the caller is not told.
void play_tool_sound(LoopContext& ctx, std::string_view name) {
    if (!ctx.resources) return;
    if (audio::SoundRef found = audio::audio_find_sound(ctx.audio.bank, *ctx.resources, name))
        (void)audio::audio_start_voice(ctx.audio.scene, std::move(found), audio::kCategoryUi, 0);
}

// If anything it needs is absent it returns with the model version unchanged, so callers need not
// test for all of it themselves.
void rebuild_town_model_instances(GameScreen& screen, LoopContext& ctx) {
    if (!screen.sim.town || !screen.world_view || !screen.world_view->models || !screen.town_view || !ctx.resources)
        return;
    load_model_resources(*screen.town_view, screen.sim, *ctx.resources);
    std::optional<ToolPreviewModel> preview;
    if (screen.preview_model) preview = view_preview(*screen.preview_model);
    // Hidden town models still go through the build with an empty list. The ghost is added only by
    // build_town_models, so it is hidden with them.
    const std::vector<ModelRequest> requests =
                town_models_shown() ? build_town_models(*screen.town_view, screen.sim, preview) : std::vector<ModelRequest>{};
    build_model_assets(*screen.world_view->models, *ctx.resources, requests);
    // The renderer uploads instances only when this moves: without it a model
    // already loaded keeps the places it had when it was first drawn.
    screen.world_view->model_version = screen.world_view->models->generation;
}

// The result is taken by value so that the started tool can be moved out of it. A result of
// another kind leaves the screen with no tool, which is logged under the given name.
void choose_tool(GameScreen& screen, LoopContext& ctx, std::string_view name, CommandOutcome result,
                 const ToolServices& services) {
    // The path tool that goes takes the selection of its query with it.
    drop_path_tool(screen);
    screen.tool = std::monostate{};
    // A path tool waits here until the old bar and ghost are gone, and only then goes onto the
    // screen.
    std::optional<sim::PathTool> path;
    if (auto* placement = std::get_if<sim::command_result::PlacementToolStarted>(&result))
        screen.tool = std::move(placement->tool);
    else if (auto* drag = std::get_if<sim::command_result::DragToolStarted>(&result))
        screen.tool = std::move(drag->tool);
    else if (auto* started = std::get_if<sim::command_result::PathToolStarted>(&result))
        path = std::move(started->tool);

    if (screen.dialog_stack) {
        ui::UiContext& ui = ctx.ui();
        // The old bar is closed before create_bar can be overwritten, and also when the new tool
        // brings no toolbar.
        close_create_bar(screen.create_bar, ui, &*screen.dialog_stack);
        if (screen.placement_tool() && screen.placement_tool()->toolbar && ctx.resources)
            screen.create_bar = services.open_create_bar(*screen.dialog_stack, ui, *ctx.resources,
                                                         *screen.placement_tool()->toolbar,
                                                         screen.placement_tool()->build);
    }
    // The ghost and cell marks of a placement tool go with it, also when a
    // drag tool takes its place: nothing else would clear them.
    if (!screen.placement_tool() && screen.preview_model && screen.sim.town && screen.world_view) {
        screen.world_view->cell_overlay_cells.clear();
        screen.preview_model.reset();
        rebuild_town_model_instances(screen, ctx);
    }
    if (path) screen.tool = std::move(*path);
    // Tested after the path tool is in place, or each path tool would be logged as missing.
    if (!screen.placement_tool() && !screen.drag_tool() && !screen.path_tool()) {
        const auto& log = HM_LOGGER(kToolsLog);
        HM_LOG(log, info, "{}: no tool for it", name);
    }
    // Shows a new placement tool at the present pointer cell without waiting for a move; with
    // other tools the call returns early.
    placement_preview_update(screen, ctx, services);
}

// Unlike choose_tool it empties the overlay whether or not there was a ghost, so the marks of a
// path query go too.
void cancel_tool(GameScreen& screen, LoopContext& ctx) {
    drop_path_tool(screen);
    screen.tool = std::monostate{};
    if (screen.world_view) screen.world_view->cell_overlay_cells.clear();
    close_create_bar(screen.create_bar, ctx.ui(), screen.dialog_stack ? &*screen.dialog_stack : nullptr);
    if (screen.sim.town && screen.world_view) {
        screen.preview_model.reset();
        rebuild_town_model_instances(screen, ctx);
    }
}

// Joins the cells under the tool with the cells the tutorial asks for. It is empty without a
// placement tool, a town or terrain.
std::vector<sim::HighlightCell> placement_preview_marks(const GameScreen& screen) {
    std::vector<sim::HighlightCell> marks;
    if (!screen.placement_tool() || !screen.sim.town || !screen.sim.terrain) return marks;
    const sim::PlacementTool& tool = *screen.placement_tool();
    const terrain::HeightField& heights = *screen.sim.terrain;
    // structure_rotation counts quarter turns, so 3 is passed as 270. The lock's rotation below is
    // passed on unscaled, as it is in degrees already.
    if (tool.rect)
        marks = sim::placement_cell_colours(tool, screen.sim, heights, *tool.rect, screen.structure_rotation * 90, false);
    const auto& lock = screen.tutorial_tool_lock;
    if (lock && !lock->build_key.empty() && lock->area) {
        const auto& a = *lock->area;
        auto wanted = sim::placement_cell_colours(tool, screen.sim, heights, game::Rect{a[0], a[1], a[2], a[3]},
                                                  lock->rotation.value_or(0), true);
        // Appended without merging, so a cell in both areas is listed twice, the tutorial's entry
        // last.
        marks.insert(marks.end(), wanted.begin(), wanted.end());
    }
    return marks;
}

// No lock allows any place. Under a lock all four edges and the rotation must match exactly; a
// lock without a rotation counts as 0 degrees here.
bool placement_satisfies_restriction(const GameScreen& screen) {
    const auto& lock = screen.tutorial_tool_lock;
    if (!lock) return true;
    if (!screen.placement_tool() || !screen.placement_tool()->rect || !lock->area) return false;
    const game::Rect& r = *screen.placement_tool()->rect;
    const auto& a = *lock->area;
    return r.x0 == a[0] && r.y0 == a[1] && r.x1 == a[2] && r.y1 == a[3] &&
           std::int64_t{screen.structure_rotation} * 90 == lock->rotation.value_or(0);
}

// Gives the bounds as left, top, right, bottom in pixels. A single point at or behind the camera
// plane drops the whole rectangle.
std::optional<ScreenRect> project_screen_rect(const CameraState& camera, std::span<const std::array<float, 3>> points,
                                              float width, float height) {
    if (!(width > 0.0f) || !(height > 0.0f) || points.empty()) return std::nullopt;
    const gfx::Mat4 m = camera_fov_projection(camera, width / height);
    // The bounds start inside out, so the first point sets all four.
    ScreenRect out{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const auto& p : points) {
        const gfx::Vec4 clip = m * gfx::Vec4{p[0], p[1], p[2], 1.0f};
        if (!(clip.w > 0.0f)) return std::nullopt;
        // Maps -1..1 to pixels: at width 800 an x/w of 0.5 gives 600. The y axis is turned round,
        // so at height 600 a y/w of 0.5 gives 150, above the middle.
        const float x = (0.5f * clip.x / clip.w + 0.5f) * width;
        const float y = (0.5f - 0.5f * clip.y / clip.w) * height;
        // A coordinate that is not a number leaves the bounds as they are.
        if (!std::isnan(x)) {
            out[0] = std::min(out[0], x);
            out[2] = std::max(out[2], x);
        }
        if (!std::isnan(y)) {
            out[1] = std::min(out[1], y);
            out[3] = std::max(out[3], y);
        }
    }
    return out;
}

void placement_preview_update(GameScreen& screen, LoopContext& ctx, const ToolServices& services) {
    ui::UiContext& ui = ctx.ui();
    const Cell screen_size{ui.screen_width, ui.screen_height};
    const std::optional<Cell> cell = services.pointer_cell(screen, screen_size);
    if (!screen.sim.town || !screen.placement_tool() || !screen.world_view || !screen.sim.terrain) return;
    sim::PlacementTool& tool = *screen.placement_tool();
    const terrain::HeightField& heights = *screen.sim.terrain;
    // Comes first because the marks, the ghost, the box and the bar below are all worked out from
    // the tool's state.
    sim::placement_tool_at_cell(tool, screen.sim, heights, cell, screen.structure_rotation);

    // A pointer off the map leaves hovered_cell alone, so coming back to the same cell makes no
    // sound.
    if (cell && cell != screen.hovered_cell) {
        screen.hovered_cell = cell;
        if (screen.placement_sound_cooldown <= 0.0f) {
            // Set even when the sound cannot be loaded: a missing sound
            // must not make every later move look for it again at once.
            screen.placement_sound_cooldown = kMoveSoundCooldown;
            play_tool_sound(ctx, kPlacementMoveSound);
        }
    }

    const std::vector<sim::HighlightCell> marks = placement_preview_marks(screen);
    WorldView& view = *screen.world_view;
    view.cell_overlay_cells =
        services.build_cell_overlay(marks, static_cast<std::int32_t>(screen.sim.town->town_map.side()), heights);
    // Loaded at the first marks and then kept; a failed load is tried again at the next update
    // with marks.
    if (!view.cell_overlay_texture && !marks.empty() && ctx.resources)
        view.cell_overlay_texture = services.load_selection_texture(*ctx.resources);

    // The rebuild walks the whole town: only a ghost that changed pays for it.
    std::optional<sim::PreviewModel> ghost = sim::tool_preview_model(tool, screen.structure_rotation);
    if (ghost != screen.preview_model) {
        // Stored before the rebuild, which reads it. An emptied ghost also differs from the old
        // one, so its model is removed the same way.
        screen.preview_model = std::move(ghost);
        if (view.models) rebuild_town_model_instances(screen, ctx);
    }

    std::optional<ScreenRect> rect;
    if (const auto corners = sim::preview_box_corners(tool, screen.structure_rotation))
        rect = project_screen_rect(view.camera, *corners, static_cast<float>(ui.screen_width),
                                   static_cast<float>(ui.screen_height));

    if (screen.create_bar) {
        std::optional<std::string> size;
        // Both edges belong to the rectangle: x0 = 4 and x1 = 6 is 3 cells wide. The sums are
        // 64-bit so that extreme edges cannot overflow.
        if (tool.rect)
            size = fmt::format("{}x{}", std::int64_t{tool.rect->x1} - tool.rect->x0 + 1,
                               std::int64_t{tool.rect->y1} - tool.rect->y0 + 1);
        // The status is 0 only when the place is valid and also meets the tutorial's restriction;
        // either failure gives 1.
        const std::uint64_t status = placement_satisfies_restriction(screen) && tool.valid ? 0 : 1;
        update_create_bar(*screen.create_bar, ui, size ? std::optional<std::string_view>(*size) : std::nullopt, false,
                          screen.create_bar->last_count, status, rect, false);
    }
}

}  // namespace hm::app
