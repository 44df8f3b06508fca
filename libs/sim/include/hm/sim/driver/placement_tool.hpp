// The placement tool's state as StartTool builds it from a template's
// ":createplaced" object and its map, model and interface objects.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hm/formats/economy/profession.hpp"
#include "hm/formats/economy/site.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/game/model/command.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/driver/path_tool.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::sim {

inline constexpr const char* kPlacementToolLog = "hollenmark_sim::tools::placement_tool";

// A variant's mesh box as the interface reads it: lower then upper corner.
struct ModelBounds {
    bool present = false;
    std::array<float, 6> values{};
    friend bool operator==(const ModelBounds&, const ModelBounds&) = default;
};

struct PlacementTool {
    std::string name{};
    game::PlacementRules rules{};
    formats::ModelDescription models{};
    std::vector<ModelBounds> model_bounds{};  // one per variant
    std::optional<formats::ToolbarDescription> toolbar{};
    std::optional<formats::BuildDescription> build{};
    std::optional<formats::RadiusDescription> radius{};
    std::uint64_t template_index = 0;
    std::uint64_t variant = 0;
    std::optional<game::Rect> rect{};
    std::int32_t free_cell_angle = 0;
    std::array<float, 3> position{};
    bool valid = false;
    friend bool operator==(const PlacementTool&, const PlacementTool&) = default;
};

// None when the template has no ":createplaced" object (a warning when it
// does not parse), no readable ":map" or ":model", or cannot be found.
// Draws the model variant from the simulation's generator; a template
// without variants takes variant 0 and draws nothing.
std::optional<PlacementTool> start_placement_tool(const formats::ResourceIndex& resources, SimState& sim,
                                                  std::string_view name);

// The cells of a footprint of `width` × `height` turned by quarter turns `r`
// (1 and 3 swap the extents) with the pointer at (x, y): the pointer is the
// centre of an odd extent and the cell below the centre line of an even
// one.
game::Rect footprint_rect_at(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y,
                             std::int32_t r);

struct FootprintCell {
    bool placeable = false;
    bool free = false;  // a '.' cell of the footprint: stays walkable
    friend bool operator==(const FootprintCell&, const FootprintCell&) = default;
};

// One cell of the rectangle at `degrees`: its footprint character says
// whether it is free and which mask it takes; it must lie on the map, have
// an allowed type, be unoccupied, have no floor under a solid cell, and
// stand on ground within 1000 of zero that does not face down.
FootprintCell footprint_cell_test(const game::TownMap& map, const terrain::HeightField& heights,
                                  const game::PlacementRules& rules, const game::Rect& rect, std::int32_t degrees,
                                  std::int32_t x, std::int32_t y);
// Every cell placeable, rows from y0 and cells from x0, stopping at the
// first that is not.
bool footprint_rect_valid(const game::TownMap& map, const terrain::HeightField& heights,
                          const game::PlacementRules& rules, const game::Rect& rect, std::int32_t degrees);

// The pointer's test: rect, position and valid of the tool. Column 0 is
// never used; a rectangle reaching past the map clears rect and valid.
// Quarter turns count modulo 4.
void placement_tool_at_cell(PlacementTool& tool, const SimState& sim, const terrain::HeightField& heights,
                            std::optional<std::pair<std::int32_t, std::int32_t>> cell, std::int32_t r);

// One highlight per cell of the rectangle, rows from y0: style 0 solid, 1
// or 2 free (by the sign of the free-cell angle); yellow for "other",
// green when placeable, red when not.
std::vector<HighlightCell> placement_cell_colours(const PlacementTool& tool, const SimState& sim,
                                                  const terrain::HeightField& heights, const game::Rect& rect,
                                                  std::int32_t degrees, bool other);

struct PlacementSearch {
    bool found = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PlacementSearch&, const PlacementSearch&) = default;
};
inline constexpr std::int32_t kSearchFirstRing = 6;
inline constexpr std::int32_t kSearchLastRing = 39;

// The scripts' search for a valid unturned spot on the rings 6 to 39 around
// (a, b): the first whose footprint holds no nature cell (`nature` false) or
// at least one (`nature` true). The tool keeps the last tested spot.
PlacementSearch placement_search(PlacementTool& tool, const SimState& sim, const terrain::HeightField& heights,
                                 std::int32_t a, std::int32_t b, bool nature);

// The Place payload of a valid test; degrees r × 90 within 0 .. 359.
std::optional<Placement> current_tool_state(const PlacementTool& tool, std::int32_t r);

struct PreviewModel {
    std::string model;
    std::array<float, 9> rotation{};  // 3 × 3, column after column
    std::array<float, 3> translation{};
    bool shown = true;
    friend bool operator==(const PreviewModel&, const PreviewModel&) = default;
};
// The drawn variant's last model at the tested spot, turned by r × 90.
std::optional<PreviewModel> tool_preview_model(const PlacementTool& tool, std::int32_t r);

// The 8 corners of the drawn variant's mesh box in world space, under the
// same turn and translation as its preview model (lower corner first, x
// fastest); none without a preview model or a box for the variant.
std::optional<std::array<std::array<float, 3>, 8>> preview_box_corners(const PlacementTool& tool, std::int32_t r);

// Why a Place would harm the town (its template, rectangle, degrees or cells),
// or nothing when it may be applied. Read-only: every peer gets the same
// answer for the same state.
std::optional<std::string> place_refusal(const SimState& sim, const Placement& placement);

// The rules a placement tool of the template takes from its ":createplaced"
// and ":map" objects; none when either is missing or does not parse.
std::optional<game::PlacementRules> template_placement_rules(const formats::ResourceIndex& resources,
                                                             std::string_view name);

// Why a Place from a player, a peer or a recording would harm the town: a
// position that is no point, rules other than its template's own (a template
// without any is placed by no tool), then `place_refusal`.
std::optional<std::string> place_command_refusal(const SimState& sim, const formats::ResourceIndex& resources,
                                                 const Placement& placement);

// Appends the building of a Place checked by `place_refusal`: scheduled,
// its footprint stamped, made a site when its template makes one. Gives its
// placed index.
std::uint64_t place_entity(SimState& sim, const formats::ResourceIndex& resources, const Placement& placement);

}  // namespace hm::sim
