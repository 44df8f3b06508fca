// The drag tools at work: preview, highlights, status and apply.
#include "hm/sim/driver/drag_tools.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/path/pathfind/search.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/driver/tools.hpp"
#include "hm/sim/model/bridges.hpp"
#include "hm/sim/model/placing.hpp"

namespace hm::sim {

namespace {

// A rectangle of cells with both corners included, so a single cell has x0 == x1 and a width of 1,
// and loops over it run with <=.
struct Area {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::int32_t width() const { return x1 - x0 + 1; }
    std::int32_t height() const { return y1 - y0 + 1; }
};

// Some functions here dereference sim.town without a test of their own. They may do so because an
// earlier call, directly or through side_of, has already passed this assertion.
const game::Town& drag_tool_town(const SimState& sim) {
    HM_ASSERT(sim.town.has_value(), "a drag tool without a town");
    return *sim.town;
}

std::int32_t side_of(const SimState& sim) { return drag_tool_town(sim).town_map.side(); }

// Tests one coordinate against the side of the map. A cell index has a different range and goes
// through cell_on_map instead.
bool on_map(std::int32_t n, std::int64_t v) { return v >= 0 && v < n; }

// Cells are numbered row by row, so x is the remainder and y the quotient by the side n. The
// corners are sorted, which lets a drag run in any direction: with n = 10, cells 27 (7, 2) and 14
// (4, 1) give x 4 to 7 and y 1 to 2, an area of 4 by 2.
Area area_of(std::int32_t n, std::int32_t a, std::int32_t b) {
    const std::int32_t xa = a % n, ya = a / n, xb = b % n, yb = b / n;
    return {std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb)};
}

// The operands are widened before the multiplication, so the product is not formed in 32 bits.
// There is no range check: a negative coordinate would turn into a huge index, so callers must
// hold coordinates that lie on the map.
std::size_t index_of(std::int32_t n, std::int32_t x, std::int32_t y) {
    return static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * static_cast<std::size_t>(n);
}

// The floor height test of the creating tools: ground within 100 of zero
// that does not face down.
bool ground_ok(const SimState& sim, const terrain::HeightField& heights, std::int32_t x, std::int32_t y) {
    const game::TownMap& map = drag_tool_town(sim).town_map;
    // Only the centre of the cell is sampled, so the cell passes or fails on that one point.
    const game::Vec3 c = cell_centre(map.side(), x, y);
    const game::FloorHeight f = game::floor_height_at(map.floors, map.side(), heights, c.x, c.y);
    return std::fabs(f.height) <= 100.0f && f.normal.z >= 0.0f;
}

// The entity of a cell: the occupant, else the nature-layer entry.
std::optional<game::EntityId> cell_entity(const game::TownMap& map, std::size_t cell) {
    if (map.occupancy[cell].set != 0) return map.occupancy[cell].entity;
    if (map.ground_cells[cell].set != 0) return map.ground_cells[cell].entity;
    return std::nullopt;
}

// An id within the list is not enough: entries can stay in placed with alive at 0, and those are
// to be passed over.
bool counts(const game::Town& town, std::optional<game::EntityId> e) {
    return e && *e < town.placed.size() && town.placed[*e].alive != 0;
}

// The result points into town.sites and must not be kept across changes to that map. Null means no
// entity or an entity without a site.
const game::Site* site_of(const game::Town& town, std::optional<game::EntityId> e) {
    if (!e) return nullptr;
    const auto it = town.sites.find(*e);
    return it == town.sites.end() ? nullptr : &it->second;
}

// A pending state of 0 or more takes precedence over the current one. A machine in state 1 with 4
// pending is judged as 4, and so can be cancelled but not demolished.
std::int8_t machine_state(const game::Site& site) {
    return site.machine.pending >= 0 ? site.machine.pending : site.machine.state;
}
bool stopping_state(std::int8_t s) { return s >= 3 && s <= 5; }

// A marker is known only by its template. The test does not look at alive, so callers run counts
// on the entity first.
bool is_marker(const DragTool& tool, const game::Town& town, std::optional<game::EntityId> e) {
    return tool.marker && e && *e < town.placed.size() && town.placed[*e].template_index == *tool.marker;
}

// A site that may be removed (it has a demolition part) in a machine state
// that a cancel stops (3 to 5) or that a demolition may start from.
bool cancellable(const game::Site* site) {
    return site != nullptr && site->demolition && stopping_state(machine_state(*site));
}
// The exact opposite of cancellable for a site with a demolition part, so a tool that both cancels
// and demolishes queues just one of the two commands for a site.
bool demolishable(const game::Site* site) {
    return site != nullptr && site->demolition && !stopping_state(machine_state(*site));
}
bool has_registered_job(const game::Town& town, const game::Site* site) {
    return site != nullptr && town.jobs.works.contains(site->job);
}

// Needs no entity on the cell. The test of tool.marker also protects apply_removal, which
// dereferences the marker to build the ClearRoad command once this returns true.
bool clears_road(const DragTool& tool, const game::Town& town, std::size_t cell) {
    const game::TownMap& map = town.town_map;
    const std::uint8_t type = map.cell_types[cell];
    return tool.removal.clear && tool.marker &&
           (type == 0 || type == 1 || map.road_types[cell] != game::kNoRoad ||
            town.reserved_cells.contains(static_cast<std::int32_t>(cell)));
}

// Makes paths comparable whatever their slashes and ASCII case: "Roads/Gravel" becomes
// "roads\gravel". Both sides of a comparison have to be folded.
std::string folded_path(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// An entity that covers several cells is met once per cell during a drag, and the same drag may be
// applied again before the queue is emptied. The search keeps one copy of each equal command.
void queue_once(game::Town& town, game::Command command) {
    auto& queue = town.changes.commands;
    if (std::find(queue.begin(), queue.end(), command) == queue.end()) queue.push_back(std::move(command));
}

void add_removal(game::Town& town, game::EntityId e) {
    // The drag tools' removal list is the town's pending re-initialisation
    // list, which the registry sync carries out.
    auto& list = town.changes.reinit_sites;
    if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
}

// Checks the area, notes what it will replace, places the new entity, and only then queues the old
// ones for removal. The yaw follows the longer side: 5 by 3 cells give 0, 3 by 5 give 90.
std::uint8_t apply_area(const DragTool& tool, const AreaToolPart& part, const formats::ResourceIndex& resources,
                        SimState& sim, const terrain::HeightField& heights) {
    // Any of the nonzero codes rejects the drag. This call also asserts that there is a town,
    // which the dereference below relies on.
    if (area_check(part, sim, heights, tool.start, tool.end) != 0) return kDragRejected;
    game::Town& town = *sim.town;
    const std::int32_t n = town.town_map.side();
    const Area a = area_of(n, tool.start, tool.end);
    // The occupants to replace are collected now (the new entity takes their
    // cells) and queued only once the placement has succeeded, so that a
    // rejected drag leaves the town as it was.
    std::vector<game::EntityId> replaced;
    if (part.replaces) {
        for (std::int32_t y = a.y0; y <= a.y1; ++y)
            for (std::int32_t x = a.x0; x <= a.x1; ++x) {
                // An occupant of several cells turns up once for each of them, hence the search
                // before it is added. Occupants of other templates are left alone here, since
                // area_cell_ok has already let them through as overlap.
                const game::CellEntity& holder = town.town_map.occupancy[index_of(n, x, y)];
                if (holder.set == 0 || holder.entity >= town.placed.size()) continue;
                if (town.placed[holder.entity].template_index != *part.replaces) continue;
                if (std::find(replaced.begin(), replaced.end(), holder.entity) == replaced.end())
                    replaced.push_back(holder.entity);
            }
    }
    HM_ASSERT(part.created < town.templates.size(), "a drag tool's template outside the template list");
    // A copy rather than a reference, so that the path does not depend on the template list while
    // the placement changes the town.
    const std::string path = town.templates[part.created].key;
    // The size before the placement is the index of the new entity, provided that it is appended
    // to placed. Setting the yaw below depends on this.
    const std::size_t before = town.placed.size();
    if (!place_entity_in_rect(sim, resources, path, {a.x0, a.y0, a.width(), a.height()})) return kDragRejected;
    game::Town& after = *sim.town;
    // A square area turns like a tall one.
    after.placed[before].yaw = a.height() < a.width() ? 0.0f : 90.0f;
    for (const game::EntityId e : replaced) add_removal(after, e);
    return kDragDone;
}

// Walks the rectangle row by row and applies each of the tool's removal actions to each cell. The
// result is kDragDone even when no cell was affected. The conditions have to stay in step with
// removal_affects, which shows the same outcome in the preview.
std::uint8_t apply_removal(const DragTool& tool, const formats::ResourceIndex& resources, SimState& sim,
                           const terrain::HeightField& heights) {
    const std::int32_t n = side_of(sim);
    const Area a = area_of(n, tool.start, tool.end);
    const std::size_t before = sim.town->placed.size();
    for (std::int32_t y = a.y0; y <= a.y1; ++y)
        for (std::int32_t x = a.x0; x <= a.x1; ++x) {
            const std::size_t cell = index_of(n, x, y);
            // The entity is looked up before a marker is placed on the cell. Looked up afterwards,
            // the new marker could be taken for the occupant and cancelled in the same pass.
            const std::optional<game::EntityId> e = cell_entity(sim.town->town_map, cell);
            const bool p = counts(*sim.town, e);
            // The result is dropped on purpose of the loop: a marker that cannot be placed does
            // not stop the remaining cells.
            if (tool.marker && marker_cell_ok(tool, sim, heights, e, x, y))
                (void)place_entity_at_cell(sim, resources, *tool.marker, x, y);
            game::Town& town = *sim.town;
            if (clears_road(tool, town, cell))
                queue_once(town, game::command::ClearRoad{static_cast<std::int32_t>(cell), *tool.marker});
            if (!p) continue;
            const game::Site* site = site_of(town, e);
            const bool marker = is_marker(tool, town, e);
            // A marker has no machine to stop, so it goes straight to the removal list, while a
            // site in a stopping state is sent a message through the command queue.
            if (tool.removal.cancel) {
                if (marker) {
                    add_removal(town, *e);
                } else if (cancellable(site)) {
                    queue_once(town, game::command::StateMessage{*e, 0});
                }
            }
            if (tool.removal.demolish && !marker && demolishable(site)) queue_once(town, game::command::Demolish{*e});
            // This acts on the town's jobs at once, unlike the commands above, which wait in the
            // queue.
            if (tool.removal.prioritize && has_registered_job(town, site)) game::job_move_to_front(town.jobs, site->job);
        }
    // Counted from the growth of placed, so markers that failed to be placed are not included.
    const std::size_t markers = sim.town->placed.size() - before;
    const auto& log = HM_LOGGER(kDragApplyLog);
    HM_LOG(log, info, "{}: {}×{} cells, {} markers", tool.name, a.width(), a.height(), markers);
    return kDragDone;
}

// Answers for one cell whether apply_removal would do something there, without changing the town.
// The coordinates must lie on the map, because the cell index is used before marker_cell_ok tests
// them.
bool removal_affects(const DragTool& tool, const SimState& sim, const terrain::HeightField& heights, std::int32_t x,
                     std::int32_t y) {
    const game::Town& town = drag_tool_town(sim);
    const std::size_t cell = index_of(town.town_map.side(), x, y);
    const std::optional<game::EntityId> e = cell_entity(town.town_map, cell);
    if (marker_cell_ok(tool, sim, heights, e, x, y)) return true;
    if (clears_road(tool, town, cell)) return true;
    // The marker and road tests come before this line because neither asks for a living entity.
    // Everything below does.
    if (!counts(town, e)) return false;
    const game::Site* site = site_of(town, e);
    const bool marker = is_marker(tool, town, e);
    if (tool.removal.cancel && (marker || cancellable(site))) return true;
    if (tool.removal.demolish && !marker && demolishable(site)) return true;
    return tool.removal.prioritize && has_registered_job(town, site);
}

bool type_in(std::uint32_t mask, std::uint8_t type) { return game::kind_in(mask, type); }

}  // namespace

// True when the drag does not match the rectangle the tool is tied to. Roads compare the two end
// cells, in either order, while other tools compare sorted corners. With width 10 and the
// rectangle (2, 1) to (5, 3), a road must join cells 12 and 35, but an area may also be dragged
// from 15 to 32. Bridges are exempt.
bool restrict_mismatch(const DragTool& tool, std::int32_t width, std::int32_t start, std::int32_t end) {
    if (!tool.restrict_rect || tool.bridge) return false;
    const auto [rx0, ry0, rx1, ry1] = *tool.restrict_rect;
    const std::int64_t w = width;
    if (tool.road) {
        const std::int64_t first = rx0 + std::int64_t{ry0} * w, second = rx1 + std::int64_t{ry1} * w;
        const bool same = (start == first && end == second) || (start == second && end == first);
        return !same;
    }
    const Area a = area_of(width, start, end);
    // The area's corners are sorted and the rectangle's are not, so the rectangle must hold its
    // smaller corner first to match.
    return !(a.x0 == rx0 && a.y0 == ry0 && a.x1 == rx1 && a.y1 == ry1);
}

// Decides whether an area tool may use one cell. It serves both area_check and the preview, so the
// two agree cell by cell.
bool area_cell_ok(const AreaToolPart& part, const SimState& sim, const terrain::HeightField& heights, std::int32_t x,
                  std::int32_t y) {
    const game::Town& town = drag_tool_town(sim);
    const game::TownMap& map = town.town_map;
    const std::int32_t n = map.side();
    // Has to come first, since the tests below index the map's arrays without checks.
    if (!on_map(n, x) || !on_map(n, y)) return false;
    const std::size_t cell = index_of(n, x, y);
    if (!type_in(part.cell_types, map.cell_types[cell])) return false;
    // An occupied cell passes if the tool allows overlap or if the occupant is of the template it
    // replaces. An occupant whose id lies outside placed counts as a refusal.
    if (const game::CellEntity& holder = map.occupancy[cell]; holder.set != 0 && !part.overlap) {
        if (!part.replaces || holder.entity >= town.placed.size() ||
            town.placed[holder.entity].template_index != *part.replaces)
            return false;
    }
    // A cell beyond the end of floor_counts is treated as having no floors.
    if (cell < map.floors.floor_counts.size() && map.floors.floor_counts[cell] != 0) return false;
    return ground_ok(sim, heights, x, y);
}

// Returns 0 if the area fits, 1 if it is too small, 2 if too large and 3 if a cell is refused. Too
// small wins over too large: with limits of 2 to 6 both ways, 1 by 9 gives 1. The sizes are tested
// first, so the cell loop never covers more than the permitted maximum. drag_summary passes these
// codes on.
std::uint8_t area_check(const AreaToolPart& part, const SimState& sim, const terrain::HeightField& heights,
                        std::int32_t start, std::int32_t end) {
    const Area a = area_of(side_of(sim), start, end);
    if (a.width() < part.min_width || a.height() < part.min_height) return 1;
    if (a.width() > part.max_width || a.height() > part.max_height) return 2;
    for (std::int32_t y = a.y0; y <= a.y1; ++y)
        for (std::int32_t x = a.x0; x <= a.x1; ++x)
            if (!area_cell_ok(part, sim, heights, x, y)) return 3;
    return 0;
}

// Finds the cells of a road between two cells, or nothing if an end is unusable or no path exists.
// With loose set, the kinds of the two end cells are admitted along the whole path. The preview
// and the summary ask for that, while apply_drag uses the strict form.
std::optional<std::vector<std::int32_t>> road_cells(bool manhattan, const SimState& sim, std::int32_t start,
                                                    std::int32_t end, bool loose) {
    const game::TownMap& map = drag_tool_town(sim).town_map;
    const std::int32_t n = map.side();
    if (!cell_on_map(n, start) || !cell_on_map(n, end)) return std::nullopt;
    // The search runs from the lower index to the higher, so dragging from 40 to 12 asks for the
    // same path as from 12 to 40. Callers must not take the first cell for the start of the drag.
    const std::int32_t lo = std::min(start, end), hi = std::max(start, end);
    const std::uint8_t ks = game::cell_kind_of(map.cell_types[static_cast<std::size_t>(start)]);
    const std::uint8_t ke = game::cell_kind_of(map.cell_types[static_cast<std::size_t>(end)]);
    // These kinds are refused at either end even when loose is set, since the test comes before
    // the mask is widened.
    for (const std::uint8_t k : {ks, ke})
        if (game::kind_in(game::kRoadlessKindMask, k)) return std::nullopt;
    if (map.occupancy[static_cast<std::size_t>(start)].set != 0 || map.occupancy[static_cast<std::size_t>(end)].set != 0)
        return std::nullopt;
    std::uint32_t mask = kRoadKinds;
    // Each kind is one bit of the mask: ends of kinds 2 and 5 add 4 and 32.
    if (loose) mask |= (1u << ks) | (1u << ke);
    // A searcher of the tool's own: the preview must not touch the town's.
    path::PathSearch search = path::new_path_search(n, map.cell_types);
    std::vector<std::uint8_t> occupied(map.cell_types.size(), 0);
    for (std::size_t i = 0; i < occupied.size(); ++i) occupied[i] = map.occupancy[i].set != 0 ? 1 : 0;
    auto path = path::find_path_with_settings(search, lo, hi, mask, manhattan, occupied);
    if (!path || path->cells.empty()) return std::nullopt;
    // The cells are a member of a local object and would be copied without the explicit move.
    return std::move(path->cells);
}

// Decides whether a removal tool may put a marker on a cell. There must be an entity whose
// template has natural values, and the cell must then pass the limits of the marker's own drag
// description.
bool marker_cell_ok(const DragTool& tool, const SimState& sim, const terrain::HeightField& heights,
                    std::optional<game::EntityId> entity, std::int32_t x, std::int32_t y) {
    if (!entity || !tool.marker_drag || !tool.removal.mark || !tool.marker) return false;
    const game::Town& town = drag_tool_town(sim);
    if (*entity >= town.placed.size()) return false;
    const std::uint64_t t = town.placed[*entity].template_index;
    if (t >= town.templates.size() || !town.templates[t].natural_values) return false;
    // An empty list places no limit on the template. Otherwise the entity's own template must be
    // named in it, compared after folding.
    if (!tool.removal.templates.empty()) {
        const std::string own = folded_path(town.templates[t].key);
        const bool listed = std::any_of(tool.removal.templates.begin(), tool.removal.templates.end(),
                                        [&](const std::string& p) { return folded_path(resource_path_key(p)) == own; });
        if (!listed) return false;
    }
    const formats::CreateDragDescription& d = *tool.marker_drag;
    const game::TownMap& map = town.town_map;
    const std::int32_t n = map.side();
    if (!on_map(n, x) || !on_map(n, y)) return false;
    const std::size_t cell = index_of(n, x, y);
    if (!type_in(d.cell_mask, map.cell_types[cell])) return false;
    // The entity may come from the ground layer, in which case the cell is free. If it is the
    // occupant, the marker's description has to allow occupied cells.
    if (map.occupancy[cell].set != 0 && !d.allow_occupied) return false;
    if (cell < map.floors.floor_counts.size() && map.floors.floor_counts[cell] != 0) return false;
    return ground_ok(sim, heights, x, y);
}

// Returns the reason a drag cannot be used on this map, or nothing if it can. apply_drag asserts
// the same condition on the two cells, so a caller with unchecked input can ask here first.
std::optional<std::string> drag_refusal(const SimState& sim, std::int32_t start, std::int32_t end,
                                        const std::optional<std::array<std::int32_t, 4>>& restrict_rect) {
    const std::int32_t n = side_of(sim);
    for (const std::int32_t cell : {start, end})
        if (!cell_on_map(n, cell))
            return fmt::format("drag cell {} outside the map's {} cells", cell, std::int64_t{n} * n);
    if (restrict_rect) {
        const auto [x0, y0, x1, y1] = *restrict_rect;
        if (!on_map(n, x0) || !on_map(n, y0) || !on_map(n, x1) || !on_map(n, y1))
            return fmt::format("drag restricted to ({}, {}) to ({}, {}) outside the map of {} cells a side", x0, y0,
                               x1, y1, n);
    }
    return std::nullopt;
}

// Carries out the finished drag with the first kind of tool that is set, and treats a tool with
// none of the creating parts as a removal tool. Both ends must lie on the map. A drag that misses
// the restricted rectangle is rejected before anything changes.
std::uint8_t apply_drag(const DragTool& tool, const formats::ResourceIndex& resources, SimState& sim,
                        const terrain::HeightField& heights) {
    const std::int32_t n = side_of(sim);
    HM_ASSERT(cell_on_map(n, tool.start) && cell_on_map(n, tool.end), "a drag outside the map");
    if (restrict_mismatch(tool, n, tool.start, tool.end)) return kDragRejected;
    if (tool.fenced) {
        const auto [sx, sy] = std::pair{tool.start % n, tool.start / n};
        const auto [ex, ey] = std::pair{tool.end % n, tool.end / n};
        const auto placed =
            place_created_entity(sim, resources, tool_base_name(tool.name), {sx, sy}, {ex, ey}, tool.rotation);
        return placed.first ? kDragDone : kDragRejected;
    }
    if (tool.bridge)
        return build_bridge_cells(sim, resources, *tool.bridge, tool.start, tool.end) ? kDragDone : kDragRejected;
    if (tool.road) {
        // The strict search: cells that only the loose preview admitted are not accepted here.
        const auto cells = road_cells(tool.manhattan, sim, tool.start, tool.end, false);
        if (!cells) return kDragRejected;
        auto& queue = sim.town->changes.commands;
        // The road is only queued, one command per cell, and the town map stays as it is for now.
        for (const std::int32_t c : *cells)
            queue.push_back(game::command::PlanRoad{c, static_cast<std::uint8_t>(tool.road->kind ? 1 : 0),
                                                    tool.road->ty, tool.road->material});
        return kDragDone;
    }
    if (tool.area) return apply_area(tool, *tool.area, resources, sim, heights);
    return apply_removal(tool, resources, sim, heights);
}

// Lists the cells to show, each with a flag. For creating tools the flag means that the cell is
// usable, for removal tools that the cell would be affected. Before a drag begins, the hovered
// cell stands for both ends. An end off the map gives an empty list.
std::vector<PreviewCell> drag_tool_cells(const DragTool& tool, const SimState& sim, const terrain::HeightField& heights,
                                         std::int32_t hovered) {
    std::vector<PreviewCell> out;
    const game::Town& town = drag_tool_town(sim);
    const game::TownMap& map = town.town_map;
    const std::int32_t n = map.side();
    const std::int32_t a = tool.dragging ? tool.start : hovered;
    const std::int32_t b = tool.dragging ? tool.end : hovered;
    if (a < 0 || !cell_on_map(n, a) || !cell_on_map(n, b)) return out;
    const auto type_at = [&](std::int32_t x, std::int32_t y) { return map.cell_types[index_of(n, x, y)]; };
    const auto free_at = [&](std::int32_t x, std::int32_t y) { return map.occupancy[index_of(n, x, y)].set == 0; };

    if (tool.bridge) {
        const BridgeTool& br = *tool.bridge;
        const std::uint32_t spans = br.span_kinds | br.preview_bank_kinds;
        const std::uint32_t ends = br.bank_kinds;
        const bool single = a == b;
        const std::int32_t t = single ? a : bridge_far_end(n, a, b);
        const bool possible = bridge_cells_between(sim, br, a, t).valid;
        const Area r = area_of(n, a, t);
        // Taken from the resulting rectangle and not from single, so it also covers a drag whose
        // far end comes out as its start cell.
        const bool one_cell = r.x0 == r.x1 && r.y0 == r.y1;
        for (std::int32_t y = r.y0; y <= r.y1; ++y)
            for (std::int32_t x = r.x0; x <= r.x1; ++x) {
                const std::uint8_t type = type_at(x, y);
                bool flag = false;
                // Along a longer line a cell must be free. A lone cell is also accepted while
                // occupied if it is of a bank kind, and a bank kind is enough for it even where no
                // bridge is possible yet.
                if (possible && type_in(spans, type))
                    flag = one_cell ? (free_at(x, y) || type_in(ends, type)) : free_at(x, y);
                else if (one_cell)
                    flag = type_in(ends, type);
                out.push_back({x, y, flag});
            }
        return out;
    }
    const Area r = area_of(n, a, b);
    if (tool.area) {
        // Only the maximum is tested, so a lone hovered cell can show as usable although
        // area_check would still call the area too small.
        const bool fits = r.width() <= tool.area->max_width && r.height() <= tool.area->max_height;
        for (std::int32_t y = r.y0; y <= r.y1; ++y)
            for (std::int32_t x = r.x0; x <= r.x1; ++x)
                out.push_back({x, y, fits && area_cell_ok(*tool.area, sim, heights, x, y)});
        return out;
    }
    if (tool.fenced) {
        const formats::CreateFencedDescription& d = tool.fenced->description;
        const bool fits = r.width() <= d.max_width && r.height() <= d.max_height;
        for (std::int32_t y = r.y0; y <= r.y1; ++y)
            for (std::int32_t x = r.x0; x <= r.x1; ++x)
                out.push_back({x, y, fits && placement_cell_test(sim, d.cell_mask, tool.fenced->template_index, x, y)});
        return out;
    }
    if (tool.road) {
        auto cells = road_cells(tool.manhattan, sim, a, b, true);
        // A second, wider search gives the user a line to look at where road_cells refuses. It
        // skips the tests on the end cells and admits more kinds.
        if (!cells) {
            const std::uint32_t mask = kRoadPreviewKinds | (1u << game::cell_kind_of(map.cell_types[a])) |
                                       (1u << game::cell_kind_of(map.cell_types[b]));
            path::PathSearch search = path::new_path_search(n, map.cell_types);
            std::vector<std::uint8_t> occupied(map.cell_types.size(), 0);
            for (std::size_t i = 0; i < occupied.size(); ++i) occupied[i] = map.occupancy[i].set != 0 ? 1 : 0;
            auto path = path::find_path_with_settings(search, std::min(a, b), std::max(a, b), mask, tool.manhattan,
                                                      occupied);
            if (path && !path->cells.empty()) cells = std::move(path->cells);
        }
        // With no path at all, only the two ends are shown, both unflagged. If they are the same
        // cell, it is listed twice.
        if (!cells) return {{a % n, a / n, false}, {b % n, b / n, false}};
        for (const std::int32_t c : *cells) {
            const auto i = static_cast<std::size_t>(c);
            // The flag goes by the strict road kinds and by occupancy, so cells that only a wider
            // mask let in are shown as unusable.
            out.push_back({c % n, c / n, type_in(kRoadKinds, map.cell_types[i]) && map.occupancy[i].set == 0});
        }
        return out;
    }
    for (std::int32_t y = r.y0; y <= r.y1; ++y)
        for (std::int32_t x = r.x0; x <= r.x1; ++x) out.push_back({x, y, removal_affects(tool, sim, heights, x, y)});
    return out;
}

// Turns each preview cell into one highlight, in the same order. The flag is read in opposite
// ways: 0xFFFF0000 marks an affected cell of a removal tool, but an unusable cell of a creating
// tool.
std::vector<HighlightCell> drag_cell_marks(const DragTool& tool, const SimState& sim,
                                           const std::vector<PreviewCell>& cells) {
    std::vector<HighlightCell> out;
    out.reserve(cells.size());
    const game::TownMap& map = drag_tool_town(sim).town_map;
    const std::int32_t n = map.side();
    const bool creating = tool.road || tool.area || tool.fenced || tool.bridge;
    for (const PreviewCell& c : cells) {
        if (!creating) {
            out.push_back(c.flag ? HighlightCell{c.x, c.y, 3, 0xFFFF0000u, 0} : HighlightCell{c.x, c.y, 0, 0x8000FF00u, 0});
            continue;
        }
        std::int32_t style = 0;
        if (tool.road) {
            style = 1;
        } else if (tool.bridge && on_map(n, c.x) && on_map(n, c.y)) {
            style = type_in(tool.bridge->span_kinds, map.cell_types[index_of(n, c.x, c.y)]) ? 1 : 0;
        }
        out.push_back({c.x, c.y, style, c.flag ? 0xFF00FF00u : 0xFFFF0000u, 0});
    }
    return out;
}

// Sums up the drag in progress, or returns nothing if none is under way or an end is off the map.
// Code 0 means that the drag is acceptable. The meaning of width, height and count depends on the
// kind of tool.
std::optional<DragStatus> drag_summary(const DragTool& tool, const SimState& sim, const terrain::HeightField& heights) {
    const std::int32_t s = tool.start, e = tool.end;
    if (!tool.dragging || s < 0 || e < 0) return std::nullopt;
    const std::int32_t n = side_of(sim);
    if (!cell_on_map(n, s) || !cell_on_map(n, e)) return std::nullopt;
    const bool m = restrict_mismatch(tool, n, s, e);
    DragStatus out;
    if (tool.bridge) {
        // The line is measured to the adjusted far end, as in the preview, and an invalid line
        // reports a length of 0.
        const BridgeLine line = bridge_cells_between(sim, *tool.bridge, s, bridge_far_end(n, s, e));
        out.code = line.valid ? 0 : 3;
        const std::int32_t length = line.valid ? line.length : 0;
        out.width = out.height = out.count = length;
        out.display = 1;
        return out;
    }
    const Area r = area_of(n, s, e);
    out.width = r.width();
    out.height = r.height();
    if (tool.area) {
        const std::uint8_t v = area_check(*tool.area, sim, heights, s, e);
        // The code from area_check takes precedence, so a mismatch with the restricted rectangle
        // shows only once the area is otherwise fine.
        out.code = v == 0 && m ? 3 : v;
        out.count = 1;
        out.display = 0;
        return out;
    }
    if (tool.fenced) {
        const formats::CreateFencedDescription& d = tool.fenced->description;
        if (out.width < d.min_width || out.height < d.min_height) {
            out.code = 1;
        } else if (out.height > d.max_height || out.width > d.max_width) {
            out.code = 2;
        } else if (m) {
            out.code = 3;
        } else {
            out.code = 0;
            // The break leaves only the inner loop. The test of out.code in the outer condition
            // ends the scan after the first refused cell.
            for (std::int32_t y = r.y0; y <= r.y1 && out.code == 0; ++y)
                for (std::int32_t x = r.x0; x <= r.x1; ++x)
                    if (!placement_cell_test(sim, d.cell_mask, tool.fenced->template_index, x, y)) {
                        out.code = 3;
                        break;
                    }
        }
        // The cells along the border, with the four corners counted once: 5 by 4 gives 2 * 9 - 4 =
        // 14.
        out.count = 2 * (out.width + out.height) - 4;
        out.display = 0;
        return out;
    }
    if (tool.road) {
        // A mismatch skips the path search, whose result would not be used.
        const auto cells = m ? std::nullopt : road_cells(tool.manhattan, sim, s, e, true);
        if (!m && cells) {
            out.code = 0;
            out.width = out.height = out.count = static_cast<std::int32_t>(cells->size());
            out.display = 1;
        } else {
            // Code 3 stands for a mismatch with the restricted rectangle, 1 for a road without a
            // path.
            out.code = m ? 3 : 1;
            out.width = out.height = 0;
            out.count = 1;
            out.display = 2;
        }
        return out;
    }
    // A removal tool can fail only on the restricted rectangle. Cells where it has nothing to do
    // are no error.
    out.code = m ? 3 : 0;
    out.count = 1;
    out.display = 0;
    return out;
}

}  // namespace hm::sim
