// The drag tool's interaction over the map.
#include "hm/app/tools/drag/drag.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "hm/app/game/context.hpp"
#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/gameplay/screen/game_screen.hpp"
#include "hm/core/numeric.hpp"
#include "hm/app/settings/input_bindings.hpp"
#include "hm/sim/driver/drag_tools.hpp"
#include "hm/terrain/query/ray.hpp"

namespace hm::app {

namespace {

// The held flag of the PathMethod action, by its place in the action table.
constexpr std::size_t kPathMethod = [] {
    std::size_t i = 0;
    while (i < INPUT_ACTIONS.size() && INPUT_ACTIONS[i].name != "PathMethod") ++i;
    return i;
}();
// The search above runs to the end of the table when no entry has the name, so renaming the action
// stops the build here instead of giving a bad index into the held flags.
static_assert(kPathMethod < kInputActionCount, "the action table names PathMethod");

// Refused is an error found here, before any command is sent. Code carries the simulation's
// answer, and play() chooses between the thunk and the error sound by it.
enum class Sound : std::uint8_t { None, Move, Refused, Code };

struct Feedback {
    Sound sound = Sound::None;
    std::uint8_t code = 0;  // with Sound::Code: the simulation's answer
};

void apply_queued(GameScreen& screen, LoopContext& ctx) {
    (void)submit_player_command(screen, *ctx.resources, sim::PlayerCommand{sim::player_command::ApplyQueued{false}});
}

// Ends the drag with one Drag command. In single play the answer comes at
// once and a thunk or an error follows; a lockstep turn answers later,
// where the session plays the sound.
Feedback submit_drag(GameScreen& screen, LoopContext& ctx) {
    const sim::DragTool& tool = *screen.drag_tool();
    sim::Drag drag{tool.name, tool.start, tool.end, tool.rotation, tool.restrict_rect, tool.manhattan};
    // Read before the command goes out, so the choice below rests on the state in which the drag
    // was submitted.
    const bool scheduled = commands_scheduled(screen);
    const CommandOutcome outcome = submit_player_command(screen, *ctx.resources, sim::PlayerCommand{sim::player_command::DragCommand{std::move(drag)}});
    Feedback out;
    if (const auto* dragged = std::get_if<sim::command_result::Dragged>(&outcome)) {
        // A result of 0 is treated like a plain move of the pointer, with its quiet, rate-limited
        // sound. Other results go to play() as codes.
        out = dragged->result == 0 ? Feedback{Sound::Move, 0} : Feedback{Sound::Code, dragged->result};
        apply_queued(screen, ctx);
    } else if (scheduled) {
        // The town's pending changes are processed once, in the Drag's turn.
        apply_queued(screen, ctx);
    }
    // Without an immediate answer this is still Sound::None, so play() stays silent.
    return out;
}

// Cells are numbered row by row on a square map, so one width bounds both coordinates: with width
// 128, cell (5, 2) is 5 + 128 * 2 = 261. No cell, or one off the map, gives -1, which the drag
// code tests with m >= 0.
std::int32_t cell_index(const std::optional<Cell>& cell, std::int64_t width) {
    if (!cell || cell->first < 0 || cell->second < 0 || cell->first >= width || cell->second >= width) return -1;
    return static_cast<std::int32_t>(cell->first + width * cell->second);
}

// This brings the preview cells, the overlay and the create bar in line with the tool's present
// state. It runs after each handled pointer event, and m may be -1 here.
void refresh(GameScreen& screen, LoopContext& ctx, std::int32_t m, const ToolServices& services) {
    if (!screen.drag_tool() || !screen.sim.town || !screen.world_view || !screen.sim.terrain) return;
    const sim::DragTool& tool = *screen.drag_tool();
    const terrain::HeightField& heights = *screen.sim.terrain;
    const std::int32_t width = static_cast<std::int32_t>(screen.sim.town->town_map.side());
    ui::UiContext& ui = ctx.ui();

    const std::vector<sim::PreviewCell> cells = sim::drag_tool_cells(tool, screen.sim, heights, m);
    const std::vector<sim::HighlightCell> marks = sim::drag_cell_marks(tool, screen.sim, cells);
    WorldView& view = *screen.world_view;
    view.cell_overlay_cells = services.build_cell_overlay(marks, width, heights);
    // The texture is fetched at the first refresh that has something to mark, then kept in the
    // view. While the view has none, later refreshes with marks try again.
    if (!view.cell_overlay_texture && !marks.empty() && ctx.resources)
        view.cell_overlay_texture = services.load_selection_texture(*ctx.resources);

    const std::optional<sim::DragStatus> summary = sim::drag_summary(tool, screen.sim, heights);
    // The bar exists only while a drag runs with both ends on the map. When any of these
    // conditions fails, the branch below closes it, which is also how a finished or cancelled drag
    // loses its bar.
    if (summary && tool.dragging && tool.start >= 0 && tool.end >= 0) {
        if (!screen.create_bar && tool.toolbar && screen.dialog_stack && ctx.resources) {
            // The cost is read once, when the bar opens.
            screen.create_bar = services.open_create_bar(*screen.dialog_stack, ui, *ctx.resources,
                                                         *tool.toolbar,
                                                         template_build_cost(*ctx.resources, tool.name));
        }
        // An empty rect is passed on as it is: the bar then hides but stays open.
        const std::optional<ScreenRect> rect = drag_screen_rect(
            screen, tool.start, tool.end, static_cast<float>(ui.screen_width), static_cast<float>(ui.screen_height));
        // Tested again because opening may have failed just above.
        if (screen.create_bar) show_drag_summary(*screen.create_bar, ui, *summary, rect);
    } else {
        close_create_bar(screen.create_bar, ui, screen.dialog_stack ? &*screen.dialog_stack : nullptr);
    }
}

void play(GameScreen& screen, LoopContext& ctx, Feedback feedback) {
    switch (feedback.sound) {
        case Sound::None: return;
        case Sound::Move:
            // A move within the cooldown is dropped, not delayed, and doesn't extend the cooldown.
            // The thunk and error sounds pass by this limit.
            if (screen.placement_sound_cooldown > 0.0f) return;
            screen.placement_sound_cooldown = kMoveSoundCooldown;
            play_tool_sound(ctx, kPlacementMoveSound);
            return;
        case Sound::Code:
            play_tool_sound(ctx, feedback.code == sim::kDragDone ? kPlacementThunkSound : kPlacementErrorSound);
            return;
        case Sound::Refused: play_tool_sound(ctx, kPlacementErrorSound); return;
    }
}

}  // namespace

// The cost is found by the template's file: "houses\small:main" becomes "houses/small:build". A
// missing or unreadable description gives none, and fill_create_bar then leaves all cost labels
// hidden.
std::optional<formats::BuildDescription> template_build_cost(const formats::ResourceIndex& resources,
                                                             std::string_view template_name) {
    // Without a ':' find gives npos, and substr then takes the whole name.
    std::string key(template_name.substr(0, template_name.find(':')));
    for (char& c : key)
        if (c == '\\') c = '/';
    key += ":build";
    const auto bytes = formats::pkg_read_by_key(resources, key);
    if (!bytes) return std::nullopt;
    auto parsed = formats::parse_build_description(*bytes);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Start and end are cell indices as cell_index makes them. The four corner cells of the drag are
// placed on the ground and projected together, which gives the create bar the area to centre on.
std::optional<ScreenRect> drag_screen_rect(const GameScreen& screen, std::int32_t start, std::int32_t end,
                                           float screen_width, float screen_height) {
    if (!screen.sim.town || !screen.sim.terrain || !screen.world_view || start < 0 || end < 0) return std::nullopt;
    const std::int32_t width = static_cast<std::int32_t>(screen.sim.town->town_map.side());
    if (width <= 0) return std::nullopt;
    const terrain::HeightField& heights = *screen.sim.terrain;
    // Cells are placed by their centres around the middle of the map: with width 128 the offset is
    // 63.5, so cell 0 lies at -63.5 and cell 127 at 63.5.
    const float offset = static_cast<float>(width / 2) - 0.5f;
    // This leads from world coordinates back to the height grid: with 129 points per side it is
    // 64, and x = -63.5 gives 0.5, inside grid cell 0.
    const float mid = static_cast<float>((heights.size - 1) / 2);
    // The reverse of cell_index: with width 128, index 261 gives column 5 and row 2.
    const std::int32_t sx = start % width, sy = start / width, ex = end % width, ey = end / width;
    // The ends may lie in any order. For a drag along one row or on one cell some corners
    // coincide, which does no harm to a bounding area.
    const std::array<std::pair<std::int32_t, std::int32_t>, 4> corners{{{sx, sy}, {sx, ey}, {ex, sy}, {ex, ey}}};
    std::array<std::array<float, 3>, 4> points{};
    for (std::size_t i = 0; i < 4; ++i) {
        const float x = static_cast<float>(corners[i].first) - offset;
        const float y = static_cast<float>(corners[i].second) - offset;
        float z = 0.0f;
        if (heights.size >= 1) {
            const float ground = terrain::ground_height_below_cell(heights, core::sat_f32_to_i32(x + mid),
                                                                   core::sat_f32_to_i32(y + mid), x, y);
            // A NaN height means no ground was found there; the corner then stays at height 0 so
            // that it can't spoil the projection.
            if (!std::isnan(ground)) z = ground;
        }
        points[i] = {x, y, z};
    }
    return project_screen_rect(screen.world_view->camera, points, std::max(screen_width, 1.0f),
                               std::max(screen_height, 1.0f));
}

// True tells the caller that a drag was really running. The create bar isn't closed here; the next
// refresh does that, since dragging is then false. A button still held doesn't resume the drag:
// that takes a new press.
bool drag_tool_cancel_drag(GameScreen& screen) {
    if (!screen.drag_tool() || !screen.drag_tool()->dragging) return false;
    screen.drag_tool()->dragging = false;
    screen.drag_tool()->click_mode = false;
    return true;
}

void drag_tool_update(GameScreen& screen, LoopContext& ctx, DragPointer event, const ToolServices& services) {
    if (!screen.drag_tool() || !screen.sim.town || !screen.world_view || !ctx.resources) return;
    sim::DragTool& tool = *screen.drag_tool();
    // These three are copied again at each event, so a change of rotation, tutorial lock or path
    // key in the middle of a drag reaches both the preview and the final command.
    tool.rotation = screen.structure_rotation;
    tool.restrict_rect = screen.tutorial_tool_lock ? screen.tutorial_tool_lock->area : std::nullopt;
    tool.manhattan = !screen.held[kPathMethod];
    ui::UiContext& ui = ctx.ui();
    const std::int32_t m = cell_index(services.pointer_cell(screen, Cell{ui.screen_width, ui.screen_height}),
                                      screen.sim.town->town_map.side());

    Feedback feedback;
    bool submitted = false;
    // tool.end must already be set, because submit_drag sends the tool's fields as they stand. The
    // answer replaces any move sound chosen earlier in the same event.
    const auto end_drag = [&] {
        tool.dragging = false;
        feedback = submit_drag(screen, ctx);
        submitted = true;
    };
    // One sound for each newly entered cell. It is called with m on the map only, so last_cell
    // survives a trip off the map, and coming back to the same cell is silent.
    const auto moved_to = [&](bool with_sound) {
        if (m != tool.last_cell) {
            tool.last_cell = m;
            if (with_sound) feedback.sound = Sound::Move;
        }
    };
    // A drag that ends where it began turns into click-move-click; one that
    // ends on the map is carried out, one that ends off it is refused.
    const auto release_or_click = [&] {
        // Equality is tested before the pointer's cell. Pressing on cell 40 and releasing there
        // gives click mode; pressing on 40, moving to 42 and releasing sends the drag from 40 to
        // 42. A refused release leaves dragging set, so the drag can still be finished.
        if (tool.start == tool.end)
            tool.click_mode = true;
        else if (m >= 0)
            end_drag();
        else
            feedback.sound = Sound::Refused;
    };
    switch (event) {
        case DragPointer::Moved:
            if (!tool.dragging) break;
            if (m >= 0) {
                // The end moves only while the pointer is on the map, so it keeps the last valid
                // cell when the pointer leaves.
                tool.end = m;
                moved_to(true);
            }
            // With the button held, or between the two clicks of click mode, a move only stretches
            // the drag.
            if (tool.click_mode || tool.button_held) break;
            // The button was released off the map: the first move back ends it.
            release_or_click();
            break;
        case DragPointer::Down:
            tool.button_held = true;
            if (!tool.dragging) {
                // A press off the map stores -1 in both ends and starts nothing.
                tool.start = tool.end = m;
                if (m >= 0) {
                    tool.dragging = true;
                    tool.click_mode = false;
                    moved_to(true);
                }
            } else if (tool.click_mode) {
                // This is the second click of click mode. It ends the drag in both cases, so off
                // the map the drag is given up, unlike a release there, which leaves it open.
                tool.dragging = false;
                tool.click_mode = false;
                if (m >= 0) {
                    tool.end = m;
                    end_drag();
                } else {
                    feedback.sound = Sound::Refused;
                }
            }
            break;
        case DragPointer::Up:
            tool.button_held = false;
            // The release that follows the second click arrives when the drag is already over and
            // has nothing left to do.
            if (!tool.dragging || tool.click_mode) break;
            if (m >= 0) {
                tool.end = m;
                // Silent, because the release brings its own feedback through release_or_click.
                moved_to(false);
            }
            release_or_click();
            break;
    }
    // submit_drag has already applied the queued changes for a submitted drag. For a plain move or
    // a refusal it is done here, but not when commands are scheduled for a turn.
    if (!submitted && (feedback.sound == Sound::Move || feedback.sound == Sound::Refused) && !commands_scheduled(screen))
        apply_queued(screen, ctx);
    // The refresh comes after the commands, so the preview and the bar's summary are worked out
    // from the town as they left it.
    refresh(screen, ctx, m, services);
    play(screen, ctx, feedback);
}

}  // namespace hm::app
