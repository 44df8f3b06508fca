// Bridges: the line test, the pieces of a span and building a bridge.
#include "hm/sim/model/bridges.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/game/work/construction/construction.hpp"
#include "hm/sim/model/placing.hpp"

namespace hm::sim {

namespace {

// Decides whether a bridge can cross between two cells and builds it. build_bridge_cells snaps the
// drag to a straight line, and bridge_cells_between checks that line with walk_line and the full
// width with footprint_free. split_bridge_span then cuts the span into piece lengths. The result
// is one main entity that owns the occupied cells and the site, plus an entity for each piece that
// has a template. The checks come before the first entity is appended, so a refused bridge leaves
// the town unchanged.
constexpr std::string_view kBridgeLogTarget = "hollenmark_sim::town::bridge";

struct Cell {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// What one pass over the line found. first_span stays at (0, 0) when has_span is false, so test
// that flag before using it.
struct Walk {
    BridgeLine line;
    bool has_span = false;
    Cell first_span;  // the first span cell in walk order
    std::int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
};

std::uint8_t kind_at(const game::TownMap& map, std::size_t cell) { return game::cell_kind_of(map.cell_types[cell]); }
// Each bit of the mask stands for one cell kind: mask 12 (binary 1100) accepts kinds 2 and 3. The
// kind must be below 32 for the shift to be defined.
bool has_kind(std::uint32_t mask, std::uint8_t kind) { return ((mask >> kind) & 1u) != 0; }

// The walk of step 1 and 2: near bank, span, far bank, every cell free.
Walk walk_line(const game::Town& town, const BridgeTool& tool, std::int32_t a, std::int32_t b) {
    const game::TownMap& map = town.town_map;
    const std::int32_t w = map.side();
    Walk out;
    // Sorting the ends makes the result independent of the drag's direction. On a map 10 wide,
    // cells 27 and 24 are (7, 2) and (4, 2), and the walk goes from x 4 to 7.
    out.x_min = std::min(a % w, b % w);
    out.x_max = std::max(a % w, b % w);
    out.y_min = std::min(a / w, b / w);
    out.y_max = std::max(a / w, b / w);
    // The phases only move forward, so the line must read bank, span, bank: two bank cells, three
    // span cells and one bank cell give length 3.
    enum class Phase { NearBank, Span, FarBank } phase = Phase::NearBank;
    std::int32_t near = 0, far = 0;
    bool required = false, broken = false;
    for (std::int32_t y = out.y_min; y <= out.y_max; ++y)
        for (std::int32_t x = out.x_min; x <= out.x_max; ++x) {
            const std::size_t cell = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * w;
            const std::uint8_t kind = kind_at(map, cell);
            const bool span = has_kind(tool.span_kinds, kind);
            const bool bank = has_kind(tool.bank_kinds, kind);
            if (span && !out.has_span) {
                out.has_span = true;
                out.first_span = {x, y};
            }
            // An occupied cell spoils the line, on the banks too. The walk goes on regardless, so
            // the length and the first span cell are filled in even for a refused line.
            if (map.occupancy[cell].set != 0) broken = true;
            switch (phase) {
                case Phase::NearBank:
                    // A kind that is in both masks counts as span here, so the line has to start
                    // on a cell that is bank alone.
                    if (bank && !span) {
                        ++near;
                    } else if (span && near > 0) {
                        phase = Phase::Span;
                        ++out.line.length;
                        required = required || has_kind(tool.required_kinds, kind);
                    } else {
                        broken = true;
                    }
                    break;
                case Phase::Span:
                    if (span) {
                        ++out.line.length;
                        required = required || has_kind(tool.required_kinds, kind);
                    } else if (bank) {
                        phase = Phase::FarBank;
                        ++far;
                    } else {
                        broken = true;
                    }
                    break;
                case Phase::FarBank:
                    // Once the far bank is reached, a cell that is not bank ends the hope of a
                    // valid line; a second stretch of water is not bridged.
                    if (bank) ++far; else broken = true;
                    break;
            }
        }
    // At least one span cell must be of a required kind; a line over other span kinds alone is
    // refused.
    out.line.valid = !broken && phase == Phase::FarBank && far > 0 && required;
    return out;
}

// Vertical when the first span cell lies in the rectangle's last column,
// horizontal when in its last row.
bool is_vertical(const Walk& walk) { return walk.first_span.x == walk.x_max; }

bool footprint_free(const game::Town& town, const BridgeTool& tool, const Walk& walk) {
    const game::TownMap& map = town.town_map;
    const std::int32_t w = map.side();
    // On a valid horizontal line the far bank lies to the right of the span, so the first span
    // cell cannot be in the last column; on a vertical line there is just one column.
    const bool vertical = is_vertical(walk);
    // The end is inclusive, so the first cell of the far bank is tested along with the span:
    // length 3 and half width 1 make 4 by 3 cells.
    for (std::int64_t along = 0; along <= walk.line.length; ++along)
        for (std::int64_t across = -std::int64_t{tool.half_width}; across <= tool.half_width; ++across) {
            const std::int64_t x = walk.first_span.x + (vertical ? across : along);
            const std::int64_t y = walk.first_span.y + (vertical ? along : across);
            // The sides can reach past the map's edge, so this must come before the layers are
            // indexed.
            if (x < 0 || y < 0 || x >= w || y >= w) return false;
            const auto cell = static_cast<std::size_t>(x + y * w);
            const std::uint8_t kind = kind_at(map, cell);
            if (map.occupancy[cell].set != 0 || kind < 2 || map.road_types[cell] != game::kNoRoad) return false;
            if (town.changes.planned_roads.contains(static_cast<std::int32_t>(cell))) return false;
            // The middle line has had its kinds checked by walk_line; the cells beside it answer
            // to a mask of their own.
            if (across != 0 && !has_kind(tool.side_kinds, kind)) return false;
        }
    return true;
}

// The midpoint of a run of cells, at height 0; the ground is not sampled.
game::Vec3 mean_of_centres(std::int32_t width, Cell a, Cell b) {
    const game::Vec3 p = cell_centre(width, a.x, a.y);
    const game::Vec3 q = cell_centre(width, b.x, b.y);
    return {(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, 0.0f};
}

// The lengths match what split_bridge_span hands out. Its end pieces have length 0 and take slot
// 0, as would any other length.
std::size_t piece_slot(std::int32_t length) {
    switch (length) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        case 8: return 4;
        default: return 0;
    }
}

}  // namespace

// Keeps the longer axis of the drag and drops the other; a tie goes to the horizontal. At width
// 10, from 22 (2, 2) to 57 (7, 5) is 5 across and 3 down, so the end becomes 27 (7, 2).
std::int32_t bridge_far_end(std::int32_t width, std::int32_t start, std::int32_t end) {
    const std::int32_t x1 = start % width, y1 = start / width;
    const std::int32_t x2 = end % width, y2 = end / width;
    if (std::abs(x2 - x1) < std::abs(y2 - y1)) return x1 + y2 * width;
    return x2 + y1 * width;
}

// Only reads the town. A cell off the map gives an empty line, and the footprint is tested after
// the walk has succeeded because it needs the first span cell.
BridgeLine bridge_cells_between(const SimState& sim, const BridgeTool& tool, std::int32_t a, std::int32_t b) {
    HM_ASSERT(sim.town.has_value(), "a bridge without a town");
    const game::Town& town = *sim.town;
    const std::int32_t w = town.town_map.side();
    if (!cell_on_map(w, a) || !cell_on_map(w, b)) return {};
    Walk walk = walk_line(town, tool, a, b);
    if (walk.line.valid) walk.line.valid = footprint_free(town, tool, walk);
    return walk.line;
}

std::vector<std::int32_t> split_bridge_span(std::int32_t n) {
    // The two end pieces cover one cell each; k is what remains between them and m the piece in
    // the middle.
    const std::int64_t k = std::int64_t{n} - 2;
    const std::int64_t m = k > 7 ? 8 : k > 3 ? 4 : k > 1 ? 2 : n == 3 ? 1 : 0;
    std::vector<std::int32_t> left;
    // Fills the left side from the middle outwards with the largest piece that fits, hence the
    // reversed insertion below. For n = 20, k is 18, m is 8 and r starts at 5, giving 4 then 1;
    // the whole list is 0, 1, 4, 8, 4, 1, 0.
    for (std::int64_t r = k / 2 - m / 2; r > 0;) {
        const std::int64_t piece = r > 7 ? 8 : r > 3 ? 4 : r == 1 ? 1 : 2;
        left.push_back(static_cast<std::int32_t>(piece));
        r -= piece;
    }
    std::vector<std::int32_t> out{0};
    out.insert(out.end(), left.rbegin(), left.rend());
    if (k > 0) out.push_back(static_cast<std::int32_t>(m));
    // The right side is already in list order. An odd remainder ends up here: n = 5 gives 0, 2, 1,
    // 0.
    for (std::int64_t e = k / 2 + m / 2; e < k;) {
        const std::int64_t d = k - e;
        const std::int64_t piece = d > 7 ? 8 : d > 3 ? 4 : d > 1 ? 2 : 1;
        out.push_back(static_cast<std::int32_t>(piece));
        e += piece;
    }
    out.push_back(0);
    return out;
}

void add_floor_mesh(SimState& sim, game::EntityId entity) {
    HM_ASSERT(sim.town.has_value(), "a floor without a town");
    game::Town& town = *sim.town;
    HM_ASSERT(entity < town.placed.size(), "placed index outside the placed list");
    const game::PlacedEntity& p = town.placed[entity];
    HM_ASSERT(p.template_index < town.templates.size(), "template index outside the template list");
    const game::EntityTemplate& t = town.templates[p.template_index];
    game::register_template_floor(town.town_map.floors, town.town_map.side(), entity, p, t);
}

bool build_bridge_cells(SimState& sim, const formats::ResourceIndex& resources, const BridgeTool& tool,
                        std::int32_t start, std::int32_t end) {
    HM_ASSERT(sim.town.has_value(), "a bridge without a town");
    const std::int32_t w = sim.town->town_map.side();
    // Cells come from players' drags: one off the map is refused before any
    // layer is read.
    if (!cell_on_map(w, start) || !cell_on_map(w, end)) return false;
    const std::int32_t far = bridge_far_end(w, start, end);
    const BridgeLine line = bridge_cells_between(sim, tool, start, far);
    if (!line.valid) return false;
    const std::vector<std::int32_t> pieces = split_bridge_span(line.length);
    // The check returned the line alone, so the walk is repeated to get the first span cell and
    // the direction.
    const Walk walk = walk_line(*sim.town, tool, start, far);
    if (!walk.has_span) return false;
    const bool vertical = is_vertical(walk);
    const Cell first = walk.first_span;
    const std::int32_t n = line.length;
    const std::int32_t hw = tool.half_width;
    HM_ASSERT(tool.template_index < sim.town->templates.size(), "bridge template outside the template list");

    // Covers the span at full width without the far bank: a vertical bridge from (10, 4) with half
    // width 1 and length 5 takes x 9, y 4, width 3 and height 5.
    CellArea area = vertical ? CellArea{first.x - hw, first.y, 2 * hw + 1, n} : CellArea{first.x, first.y - hw, n, 2 * hw + 1};
    area.w = std::max(area.w, 1);
    area.h = std::max(area.h, 1);
    game::PlacedEntity main;
    main.template_index = tool.template_index;
    main.bucket = sim.town->templates[tool.template_index].bucket;
    main.x = area.x;
    main.y = area.y;
    main.w = area.w;
    main.h = area.h;
    main.variant = 0;
    // The main entity has no model index; the pieces are placed as entities of their own below.
    main.model = game::kNoIndex;
    const Cell last = vertical ? Cell{first.x, first.y + n - 1} : Cell{first.x + n - 1, first.y};
    main.position = mean_of_centres(w, first, last);
    main.yaw = vertical ? 90.0f : 0.0f;
    main.growth_value = 0.0f;
    main.alive = 1;
    main.dying = 0;
    main.growth.state = game::GrowthKind::None;
    const game::EntityId bridge = append_placed_entity(sim, std::move(main));

    std::vector<game::EntityId> parts;
    std::int64_t cells = 0;
    Cell at = first;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::int32_t length = pieces[i];
        // An end piece has length 0 but still occupies one cell, so the position must advance by
        // one for it.
        const std::int32_t extent = length >= 2 ? length : 1;
        cells += std::max(length, 1);
        // The first piece is turned by half a circle against the rest, so the two ends, which
        // share slot 0, face opposite ways.
        const std::int32_t yaw = vertical ? (i == 0 ? 270 : 90) : (i == 0 ? 180 : 0);
        const std::optional<std::uint64_t>& part = tool.pieces[piece_slot(length)];
        // A slot without a usable template places nothing, yet the position still advances and the
        // other pieces stay where they belong.
        if (part && *part < sim.town->templates.size()) {
            const CellArea piece_area = vertical ? CellArea{at.x, at.y, 1, extent} : CellArea{at.x, at.y, extent, 1};
            const Cell end_cell = vertical ? Cell{at.x, at.y + extent - 1} : Cell{at.x + extent - 1, at.y};
            const game::EntityId e = append_part_entity(sim, *part, piece_area, yaw, mean_of_centres(w, at, end_cell));
            if (sim.town->templates[*part].floor_flag != 0) add_floor_mesh(sim, e);
            parts.push_back(e);
        }
        (vertical ? at.y : at.x) += extent;
    }

    ensure_scheduled(sim, bridge);
    game::Town& town = *sim.town;
    // The whole area points to the main entity, so a look-up on any of its cells finds the bridge
    // and not a single piece.
    for (std::int32_t y = area.y; y < area.y + area.h; ++y)
        for (std::int32_t x = area.x; x < area.x + area.w; ++x)
            town.town_map.occupancy.at(static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * w) = {1, bridge};
    ensure_site_for_placed(sim, resources, bridge);
    if (const auto site = town.sites.find(bridge); site != town.sites.end()) {
        site->second.parts = parts;
        // One stage for each cell the pieces cover: 0, 2, 1, 0 counts as 1 + 2 + 1 + 1 = 5.
        site->second.stages = static_cast<std::int32_t>(cells);
    }

    const auto& log = HM_LOGGER(kBridgeLogTarget);
    // The list is built just for the message, so the level is tested first.
    if (log->should_log(spdlog::level::info)) {
        std::vector<std::int32_t> shown;
        for (const std::int32_t length : pieces) shown.push_back(std::max(length, 1));
        log->info("bridge {} cells from ({}, {}): [{}]", n, first.x, first.y, fmt::join(shown, ", "));
    }
    return true;
}

}  // namespace hm::sim
