// The drag tools at work: what a drag from one cell to another would do
// (preview cells, highlights, status line) and what it does to the town when
// the Drag command arrives (apply). Previews and status only read the town.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/town_map.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/tools.hpp"
#include "hm/sim/driver/path_tool.hpp"

namespace hm::sim {

inline constexpr const char* kDragApplyLog = "hollenmark_sim::tools::removal_tool::applying";

// Apply results: the drag was carried out, or rejected with nothing changed.
inline constexpr std::uint8_t kDragDone = 1;
inline constexpr std::uint8_t kDragRejected = 2;

// Road kinds a road may be laid on, and those its preview may cross.
using game::kRoadKinds;
inline constexpr std::uint32_t kRoadPreviewKinds = 0xFF7;

struct PreviewCell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool flag = false;  // usable (creating kinds) or affected (removal)
    friend bool operator==(const PreviewCell&, const PreviewCell&) = default;
};

struct DragStatus {
    std::uint8_t code = 0;  // 0 accepted, 1 too small or no road, 2 too large, 3 blocked or not as restricted
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t count = 0;
    std::uint8_t display = 0;  // 0 width × height, 1 count, 2 nothing
    friend bool operator==(const DragStatus&, const DragStatus&) = default;
};

// Whether the drag's ends (road) or rectangle (other kinds) differ from the
// tool's `restrict`; a tool without one, or a bridge, never mismatches.
bool restrict_mismatch(const DragTool& tool, std::int32_t width, std::int32_t start, std::int32_t end);

// 1 too small, 2 too large, 3 a cell that fails `area_cell_ok`, else 0.
std::uint8_t area_check(const AreaToolPart& part, const SimState& sim, const terrain::HeightField& heights,
                        std::int32_t start, std::int32_t end);
bool area_cell_ok(const AreaToolPart& part, const SimState& sim, const terrain::HeightField& heights, std::int32_t x,
                  std::int32_t y);

// The cells of a road between the two ends, from the smaller cell index to
// the larger; none when an end is water, steep or built on, or no way
// exists over road ground (with the ends' own kinds when `loose`).
std::optional<std::vector<std::int32_t>> road_cells(bool manhattan, const SimState& sim, std::int32_t start,
                                                    std::int32_t end, bool loose);

// Whether the removal tool would put a marker on the cell of entity
// `entity` (a natural resource the tool's list takes).
bool marker_cell_ok(const DragTool& tool, const SimState& sim, const terrain::HeightField& heights,
                    std::optional<game::EntityId> entity, std::int32_t x, std::int32_t y);

// Why a Drag would read outside the map, or nothing. Read-only.
std::optional<std::string> drag_refusal(const SimState& sim, std::int32_t start, std::int32_t end,
                                        const std::optional<std::array<std::int32_t, 4>>& restrict_rect);

// Carries out a copy of a started tool holding the drag's fields; the cells
// must lie on the map (see `drag_refusal`). Gives kDragDone or
// kDragRejected.
std::uint8_t apply_drag(const DragTool& tool, const formats::ResourceIndex& resources, SimState& sim,
                        const terrain::HeightField& heights);

// The cells the drag covers: from `start` to `end` while dragging, as the
// tool's kind lays them, else the hovered cell; none for a negative cell.
std::vector<PreviewCell> drag_tool_cells(const DragTool& tool, const SimState& sim, const terrain::HeightField& heights,
                                         std::int32_t hovered);
// The marks shown on those cells.
std::vector<HighlightCell> drag_cell_marks(const DragTool& tool, const SimState& sim,
                                           const std::vector<PreviewCell>& cells);
// The create bar's summary of a drag under way.
std::optional<DragStatus> drag_summary(const DragTool& tool, const SimState& sim, const terrain::HeightField& heights);

}  // namespace hm::sim
