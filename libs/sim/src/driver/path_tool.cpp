// The path tool's query: the commuting ways of the chosen citizens, found
// with the search settings of this tool alone, and the highlights they give.
#include "hm/sim/driver/path_tool.hpp"

#include <algorithm>
#include <utility>

#include "hm/core/overloaded.hpp"
#include "hm/game/agents/behaviour/activity_map.hpp"
#include "hm/game/agents/character/activity.hpp"
#include "hm/game/agents/views/path_sync.hpp"
#include "hm/path/pathfind/grid.hpp"
#include "hm/path/pathfind/search.hpp"

namespace hm::sim {

namespace {

// These replace the searcher's own costs position by position for the length of one tool_search,
// so the searcher's list needs room for all eleven.
constexpr std::array<std::int32_t, 11> kPathKindCosts{3, 3, 4, 8, 16, 16, 16, 16, 16, 3, 4};

// A citizen target gives that citizen alone. A placed target gives its workers first and then the
// members of its families; nothing is filtered, so someone found in both lists is returned twice.
std::vector<game::CitizenIndex> collect_citizens(const game::Town& town, const PathTarget& target) {
    std::vector<game::CitizenIndex> out;
    std::visit(core::Overloaded{
                   [&](const path_target::Citizen& c) { out.push_back(c.index); },
                   [&](const path_target::Placed& p) {
                       const auto& workplaces = town.professions.workplaces;
                       // Workers count only when the workplace has a profession. The building
                       // record is looked up independently, so one building can add both workers
                       // and residents.
                       if (const auto w = workplaces.find(p.index); w != workplaces.end() && w->second.profession)
                           out.insert(out.end(), w->second.workers.begin(), w->second.workers.end());
                       if (const auto r = town.building_records.find(p.index); r != town.building_records.end()) {
                           for (const auto& family : r->second.families)
                               out.insert(out.end(), family.begin(), family.end());
                       }
                   },
               },
               target);
    return out;
}

bool same_target(const std::optional<PathTarget>& a, const PathTarget& b) { return a && *a == b; }

// The search with the tool's settings; the searcher's own settings are as
// before afterwards.
std::optional<path::CellPath> tool_search(game::Town& town, std::int32_t from, std::int32_t to) {
    game::Agents& agents = town.agents;
    path::PathSearch& search = agents.path_finder;
    const std::size_t cells = town.town_map.cell_types.size();
    // A negative width becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned side. The test below relies on the same cast: a negative cell turns huge and is
    // refused as beyond the map.
    const auto side = static_cast<std::size_t>(std::max(search.width, 0));
    const std::size_t grid = side * side;
    // A map the path maps have not been laid over yet has no way.
    if (grid == 0 || grid != cells || static_cast<std::size_t>(from) >= cells || static_cast<std::size_t>(to) >= cells)
        return std::nullopt;
    // Declared outside the branch because the span may point into it until the search is done. A
    // region list shorter than the map is copied and filled up with zeros, so that there is an
    // entry for each cell.
    std::vector<std::uint16_t> blank;
    std::span<const std::uint16_t> regions = agents.regions;
    if (regions.size() < cells) {
        blank.assign(cells, 0);
        std::copy(agents.regions.begin(), agents.regions.end(), blank.begin());
        regions = blank;
    }
    // The searcher belongs to the town's agents, so the four settings changed here are kept and
    // put back once the search returns, whether or not it found a way. A new setting changed below
    // needs the same treatment.
    const auto saved_costs = search.kind_costs;
    const bool saved_diagonal = search.diagonal;
    const bool saved_manhattan = search.manhattan;
    const bool saved_occupied = search.occupied_blocks;
    std::copy(kPathKindCosts.begin(), kPathKindCosts.end(), search.kind_costs.begin());
    search.diagonal = true;
    search.manhattan = false;
    search.occupied_blocks = false;
    auto found = path::find_path(search, town.town_map.cell_types, regions, path::kWalkableKinds, from, to);
    search.kind_costs = saved_costs;
    search.diagonal = saved_diagonal;
    search.manhattan = saved_manhattan;
    search.occupied_blocks = saved_occupied;
    return found;
}

}  // namespace

// Asking again for the same target keeps the earlier result and takes nothing from the
// simulation's generator. A new target clears the old cells and steps before anything else can end
// the query.
void path_tool_query(PathTool& tool, SimState& sim, const PathTarget& target) {
    if (same_target(tool.target, target)) return;
    tool.target = target;
    tool.cells.clear();
    tool.steps.clear();
    if (!sim.town) return;
    game::Town& town = *sim.town;

    game::RegionMap map;
    map.cell_types = town.town_map.cell_types;
    map.width = town.town_map.side();
    // The ends for all citizens are chosen before the first search, so the picks that use sim.rng
    // follow the order of the citizens and do not depend on how the searches turn out.
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
    for (const game::CitizenIndex c : collect_citizens(town, target)) {
        if (c >= town.agents.citizen_records.size()) continue;
        const game::CitizenRecord& record = town.agents.citizen_records[c];
        // Someone without both a home and a workplace has no commute to show.
        if (!record.home || !record.workplace) continue;
        const std::int32_t from = game::activity_cell(map, game::town_activity_location(town, *record.home));
        const std::int32_t to =
            game::activity_pick_cell(map, game::town_activity_location(town, *record.workplace), sim.rng);
        pairs.emplace_back(from, to);
    }
    for (const auto& [from, to] : pairs) {
        // A negative end means that no cell was found for that activity.
        if (from < 0 || to < 0) continue;
        // tool_search gives up when the searcher's grid and the town map differ in size, so the
        // path maps are brought up to date first.
        game::sync_path_map(town.agents, town.town_map);
        const auto found = tool_search(town, from, to);
        if (!found) continue;
        const std::size_t n = std::min(found->cells.size(), kPathToolCellLimit);
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t cell = found->cells[i];
            tool.cells.insert(cell);
            // Each step joins a cell to the one before, so the first cell has none: a way over 5,
            // 6, 16 gives the steps (5, 6) and (6, 16).
            if (i > 0) {
                const std::int32_t previous = found->cells[i - 1];
                // The smaller cell goes first, so a stretch walked in either direction gives the
                // same pair.
                tool.steps.emplace(std::min(previous, cell), std::max(previous, cell));
            }
        }
    }
}

PathHighlights path_tool_highlights(const PathTool& tool, std::int32_t width) {
    PathHighlights out;
    // The width is a divisor below, so zero has to be turned away here.
    if (width <= 0) return out;
    for (const auto& [a, b] : tool.steps) {
        PathLine line;
        // The remainder is the column and the quotient the row: with a width of 100, cell 2112 is
        // column 12, row 21.
        line.x0 = a % width;
        line.y0 = a / width;
        line.x1 = b % width;
        line.y1 = b / width;
        out.lines.push_back(line);
    }
    for (const std::int32_t c : tool.cells)
        out.cells.push_back(HighlightCell{c % width, c / width, 4, 0xFFFCCC4Cu, 0});
    return out;
}

}  // namespace hm::sim
