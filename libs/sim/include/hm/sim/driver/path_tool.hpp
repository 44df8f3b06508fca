// The path tool: the commuting ways of the citizens that belong to a chosen
// citizen or building, as cells and steps for the renderer. The caller owns
// the tool's state; a query changes only that state and the generator.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::sim {

// A path longer than this shows only its first cells.
inline constexpr std::size_t kPathToolCellLimit = 2048;

struct PathTool {
    std::optional<PathTarget> target{};
    std::set<std::int32_t> cells{};
    std::set<std::pair<std::int32_t, std::int32_t>> steps{};  // (smaller cell, larger cell)
    friend bool operator==(const PathTool&, const PathTool&) = default;
};

// How the tools hand cells to the renderer.
struct HighlightCell {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t style = 0;
    std::uint32_t colour = 0;  // 0xAARRGGBB
    std::int32_t angle = 0;
    friend bool operator==(const HighlightCell&, const HighlightCell&) = default;
};

struct PathLine {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    std::uint32_t style = 5;
    std::uint32_t colour = 0xFFFCCC4Cu;
    float width = 0.15f;
    friend bool operator==(const PathLine&, const PathLine&) = default;
};

// The same target again changes nothing and draws nothing. Another target
// empties the tool and fills it with the paths from each citizen's home to
// its workplace (a workplace with several spots draws one). The result
// depends only on the tool, the target and the simulation, so peers that
// hold the same tool for a player stay in step.
void path_tool_query(PathTool& tool, SimState& sim, const PathTarget& target);

struct PathHighlights {
    std::vector<HighlightCell> cells{};
    std::vector<PathLine> lines{};
    friend bool operator==(const PathHighlights&, const PathHighlights&) = default;
};
PathHighlights path_tool_highlights(const PathTool& tool, std::int32_t width);

}  // namespace hm::sim
