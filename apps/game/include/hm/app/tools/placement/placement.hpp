// The game screen's tools: the StartTool answer taken over as the active
// tool (choose_tool), the active tool dropped (cancel_tool), and the
// placement tool's preview under the pointer: footprint, cell marks, the
// ghost model, the create bar and the move sound.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/app/gameplay/commands/commands.hpp"
#include "hm/app/tools/create_bar/create_bar.hpp"
#include "hm/app/view/markers.hpp"
#include "hm/app/view/world.hpp"
#include "hm/formats/economy/site.hpp"
#include "hm/sim/driver/path_tool.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::app {

struct GameScreen;
struct LoopContext;
struct DialogStack;

inline constexpr std::string_view kToolsLog = "hollenmark::gameplay::tools";

using Cell = std::pair<std::int32_t, std::int32_t>;

// What the tools take from the picking and the entity windows, passed in
// so that tests can name the hovered cell and see the marks and the bar.
struct ToolServices {
    // The map cell under the pointer for a screen of (width, height).
    std::function<std::optional<Cell>(const GameScreen&, Cell)> pointer_cell;
    // The overlay vertices of the marks on a map of that width.
    std::function<std::vector<CellOverlayVertex>(const std::vector<sim::HighlightCell>&, std::int32_t,
                                                 const terrain::HeightField&)>
        build_cell_overlay;
    std::function<std::optional<DecodedImage>(const formats::ResourceIndex&)> load_selection_texture;
    std::function<std::optional<CreateBar>(DialogStack&, ui::UiContext&, const formats::ResourceIndex&,
                                           const formats::ToolbarDescription&,
                                           const std::optional<formats::BuildDescription>&)>
        open_create_bar;
};

// The game's own services.
const ToolServices& game_tool_services();

// Makes a StartTool's result the active tool: the placement and drag slots
// emptied, the result moved into its slot (a path tool only when no other
// tool came), an open create bar closed and a new one opened for a
// placement tool with bar data, the selection cleared when a path tool that
// had made a query goes, "{}: no tool for it" when nothing came, and a
// preview. Results other than tool starts are dropped.
void choose_tool(GameScreen& screen, LoopContext& ctx, std::string_view name, CommandOutcome result,
                 const ToolServices& services = game_tool_services());

// Drops the active tool, its marks, its create bar and its ghost; the
// selection goes with a path tool that had made a query.
void cancel_tool(GameScreen& screen, LoopContext& ctx);

// Refreshes the placement tool's preview at the cell under the pointer.
// Nothing without a town, a placement tool and a world view.
void placement_preview_update(GameScreen& screen, LoopContext& ctx,
                              const ToolServices& services = game_tool_services());

// The cell marks of the preview: the footprint's, then those of the
// placement a tutorial asks for.
std::vector<sim::HighlightCell> placement_preview_marks(const GameScreen& screen);

// Whether the placement tool's footprint and the rotation are the ones the
// tutorial's restriction asks for (always, without a restriction).
bool placement_satisfies_restriction(const GameScreen& screen);

// The screen rectangle of 3-D points for a screen of width × height: none
// when a point lies behind the camera or the screen has no area.
std::optional<ScreenRect> project_screen_rect(const CameraState& camera, std::span<const std::array<float, 3>> points,
                                              float width, float height);

// Rebuilds the town's model instances with the current ghost, when the view
// has its model store.
void rebuild_town_model_instances(GameScreen& screen, LoopContext& ctx);

// Plays an interface sound once; a sound that cannot be loaded plays nothing.
void play_tool_sound(LoopContext& ctx, std::string_view name);

}  // namespace hm::app
