// Putting new entities into the town: the creation tools' placements, the
// cell test of their previews and the placements the town's rules queue.
#include "hm/sim/model/placing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <spdlog/spdlog.h>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/scheduler.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/layout/world/placement.hpp"
#include "hm/sim/model/site_templates.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::sim {

namespace {

// Adds entities to the town, as single cells, rectangles, queued requests or fenced areas with an
// edge building, corners and sides. The usual path checks the target cells, appends a record,
// schedules it, marks the cells it holds and applies a site template if one can be built. An
// entity's id is its index in the placed list, so the append comes before the steps that need the
// id. The scheduler, the occupancy grid and the sites all refer to entities by that id.
constexpr std::string_view kPlacingLog = "hollenmark_sim::town::placing";

void warn(const std::string& text) {
    const auto& log = HM_LOGGER(kPlacingLog);
    HM_LOG(log, warn, "{}", text);
}

game::Town& town_of(SimState& sim) {
    HM_ASSERT(sim.town.has_value(), "placing without a town");
    return *sim.town;
}

// The reference points into the town's template list, so don't keep it across calls that may add
// templates; look the index up again instead.
const game::EntityTemplate& template_at(const game::Town& town, std::uint64_t index) {
    HM_ASSERT(index < town.templates.size(), "template index outside the template list");
    return town.templates[index];
}

// Whether every cell of the rectangle lies on the map; sizes and sums in 64
// bits, so no extent from a request or a drag can wrap.
bool inside_map(std::int32_t width, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
    // The map is square, so both axes are compared with the same width. On a width of 10, x = 8
    // with w = 2 fits because the sum is 10, while w = 3 does not. Empty or negative sizes fail
    // too.
    return w >= 1 && h >= 1 && x >= 0 && y >= 0 && x + w <= width && y + h <= width;
}

// Cells are stored row by row: on a width of 10, column 3 in row 2 is cell 23. The casts would
// turn a negative coordinate into a huge index, so callers check the bounds first.
std::size_t cell_index(std::int32_t width, std::int32_t column, std::int32_t row) {
    return static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
}

// Replaces whatever holder the cells had. The area must already lie on the map, because a column
// past the edge would land in the next row.
void hold_cells(game::Town& town, CellArea area, game::EntityId entity) {
    const std::int32_t width = town.town_map.side();
    for (std::int32_t row = area.y; row < area.y + area.h; ++row)
        for (std::int32_t column = area.x; column < area.x + area.w; ++column)
            town.town_map.occupancy.at(cell_index(width, column, row)) = {1, entity};
}

// A new record as every placement starts it: no growth record, present.
game::PlacedEntity new_record(const game::Town& town, std::uint64_t template_index, CellArea area,
                              game::Vec3 position, float yaw) {
    game::PlacedEntity p;
    p.template_index = template_index;
    p.bucket = template_at(town, template_index).bucket;
    p.x = area.x;
    p.y = area.y;
    p.w = area.w;
    p.h = area.h;
    p.variant = 0;
    // Stays without a model until a later step picks one; part entities and queued placements
    // without a site set it themselves.
    p.model = game::kNoIndex;
    p.position = position;
    p.yaw = yaw;
    p.growth_value = 0;
    p.alive = 1;
    p.dying = 0;
    p.growth.state = game::GrowthKind::None;
    return p;
}

// A negative yaw turned into 0 .. 359; a non-negative one kept.
std::int32_t normalised_yaw(std::int32_t yaw) {
    if (yaw >= 0) return yaw;
    // The remainder keeps the sign in C++, hence the added turn: -90 gives 270, and -360 gives 0
    // rather than 360.
    return static_cast<std::int32_t>((std::int64_t{yaw} % 360 + 360) % 360);
}

game::Vec3 middle_of(std::int32_t width, CellArea area) {
    const game::Vec3 first = cell_centre(width, area.x, area.y);
    const game::Vec3 last = cell_centre(width, area.x + area.w - 1, area.y + area.h - 1);
    // Averaging the first and last cell centres handles odd and even sizes alike. On a width of 8,
    // columns 2 to 4 have centres from -1.5 to 0.5, so the middle is -0.5. The height is left at
    // 0.
    return {(first.x + last.x) * 0.5f, (first.y + last.y) * 0.5f, 0.0f};
}

bool in_area(CellArea a, std::int32_t column, std::int32_t row) {
    // The far edges are exclusive, so an area of zero width or height contains no cell.
    return column >= a.x && column < a.x + a.w && row >= a.y && row < a.y + a.h;
}

PartTemplate intern_part(SimState& sim, const formats::ResourceIndex& resources,
                         const std::optional<std::string>& path) {
    if (!path) return {};
    game::Town& town = town_of(sim);
    // A path that names no template gives the same empty result as an absent path;
    // place_part_entity then skips the part through its found flag.
    const auto index = template_index(resources, *path, town.templates);
    resolve_template_materials(town, resources);
    return index ? PartTemplate{true, *index} : PartTemplate{};
}

}  // namespace

game::Vec3 cell_centre(std::int32_t width, std::int32_t column, std::int32_t row) {
    // The world origin is the middle of the map: on a width of 8, half is 3.5, so column 0 is
    // centred at -3.5 and column 7 at 3.5.
    const float half = static_cast<float>(width / 2) - 0.5f;
    return {static_cast<float>(column) - half, static_cast<float>(row) - half, 0.0f};
}

float ground_z_at(const terrain::HeightField& heights, float x, float y) {
    return game::terrain_height_at(heights, x, y).height;
}

game::EntityId append_placed_entity(SimState& sim, game::PlacedEntity entity) {
    game::Town& town = town_of(sim);
    town.placed.push_back(std::move(entity));
    // The new entity's index is its id. Appending can move the list's storage, so references to
    // placed records don't survive this call.
    return town.placed.size() - 1;
}

void ensure_scheduled(SimState& sim, std::uint64_t id) {
    const core::SchedulerSlot* slot = core::scheduler_slot(sim.scheduler, id);
    // An entity already in a bucket is left alone, so calling this twice does no harm; a slot
    // without a bucket counts as unscheduled.
    if (slot != nullptr && slot->bucket != core::kBucketNone) return;
    const game::Town& town = town_of(sim);
    // Ids from the extra slot base upwards do not stand for placed entities, so they have no
    // record to take a bucket from.
    HM_ASSERT(id < core::kExtraSlotBase && id < town.placed.size(), "an unscheduled id that names no placed entity");
    const auto scheduled = core::schedule_components(sim.scheduler, id, id, town.placed[id].bucket);
    HM_ASSERT(scheduled.has_value(), "a placed entity's scheduler bucket is invalid");
}

void ensure_site_for_placed(SimState& sim, const formats::ResourceIndex& resources, game::EntityId entity) {
    game::Town& town = town_of(sim);
    HM_ASSERT(entity < town.placed.size(), "placed index outside the placed list");
    // When no site can be built for the template, the entity stays as it is.
    if (const auto site = build_site_template(town, resources, town.placed[entity].template_index, sim.resources))
        apply_site_template(town, *site, entity);
}

bool placement_cell_test(const SimState& sim, std::uint32_t kind_mask, std::optional<std::uint64_t> fill,
                         std::int32_t column, std::int32_t row) {
    HM_ASSERT(sim.town.has_value() && sim.terrain.has_value(), "a cell test without a town and a map");
    const game::Town& town = *sim.town;
    const std::int32_t width = town.town_map.side();
    if (column < 0 || row < 0 || column >= width || row >= width) return false;
    const std::size_t cell = cell_index(width, column, row);
    const game::TownMap& map = town.town_map;
    if (!game::kind_in(kind_mask, map.cell_types.at(cell))) return false;
    // An occupied cell passes only if its holder is of the fill template. Without a fill template
    // any holder refuses the cell, as does a holder index beyond the placed list.
    if (const game::CellEntity& holder = map.occupancy.at(cell); holder.set != 0) {
        if (!fill || holder.entity >= town.placed.size() || town.placed[holder.entity].template_index != *fill)
            return false;
    }
    // A cell beyond the end of the floor counts is treated as having no floors.
    if (cell < map.floors.floor_counts.size() && map.floors.floor_counts[cell] != 0) return false;
    const game::Vec3 centre = cell_centre(width, column, row);
    const game::FloorHeight floor = game::floor_height_at(map.floors, width, *sim.terrain, centre.x, centre.y);
    // Ground above the reach of the downward ray (over 100) is a miss with
    // no normal: it is no ground a creation may use either.
    const bool found = floor.normal.x != 0.0f || floor.normal.y != 0.0f || floor.normal.z != 0.0f;
    // The height must lie within -100 to 100, both ends included, and the surface must not face
    // downwards.
    return found && std::fabs(floor.height) <= 100.0f && floor.normal.z >= 0.0f;
}

game::EntityId append_part_entity(SimState& sim, std::uint64_t template_index, CellArea area, std::int32_t yaw,
                                  game::Vec3 position) {
    game::Town& town = town_of(sim);
    game::PlacedEntity p = new_record(town, template_index, area, position, static_cast<float>(yaw));
    const game::EntityTemplate& t = template_at(town, template_index);
    if (t.has_model && t.model) {
        // A negative fixed variant or model becomes 0, since the record's fields are unsigned.
        // Both branches replace the missing model index that new_record sets.
        p.variant = static_cast<std::uint64_t>(std::max(0, t.model->fixed_variant));
        p.model = static_cast<std::uint64_t>(std::max(0, t.model->fixed_model));
    } else {
        p.variant = 0;
        p.model = 0;
    }
    // Part entities are appended and scheduled but hold no cells; in a fenced area the area entity
    // holds them all.
    const game::EntityId e = append_placed_entity(sim, std::move(p));
    ensure_scheduled(sim, e);
    return e;
}

std::optional<game::EntityId> place_part_entity(SimState& sim, PartTemplate part, CellArea area, std::int32_t yaw) {
    if (!part.found) return std::nullopt;
    // The height comes from middle_of and is therefore 0; the edge building, which has its own
    // averaged height, goes through append_part_entity directly.
    const game::Vec3 at = middle_of(town_of(sim).town_map.side(), area);
    return append_part_entity(sim, part.index, area, normalised_yaw(yaw), at);
}

game::EntityId place_entity_at_cell(SimState& sim, const formats::ResourceIndex& resources,
                                    std::uint64_t template_index, std::int32_t column, std::int32_t row) {
    game::Town& town = town_of(sim);
    HM_ASSERT(sim.terrain.has_value(), "placing without a map");
    const std::int32_t width = town.town_map.side();
    HM_ASSERT(inside_map(width, column, row, 1, 1), "a cell outside the map");
    game::Vec3 at = cell_centre(width, column, row);
    at.z = ground_z_at(*sim.terrain, at.x, at.y);
    // The record must be in the list before it is scheduled, because ensure_scheduled reads the
    // bucket from it.
    const game::EntityId e = append_placed_entity(sim, new_record(town, template_index, {column, row, 1, 1}, at, 0.0f));
    ensure_scheduled(sim, e);
    hold_cells(town, {column, row, 1, 1}, e);
    ensure_site_for_placed(sim, resources, e);
    return e;
}

bool place_entity_in_rect(SimState& sim, const formats::ResourceIndex& resources, std::string_view path,
                          CellArea area) {
    game::Town& town = town_of(sim);
    HM_ASSERT(sim.terrain.has_value(), "placing without a map");
    const auto t = template_index(resources, path, town.templates);
    resolve_template_materials(town, resources);
    // An unknown path or a rectangle that leaves the map returns false before anything is placed.
    if (!t) return false;
    const std::int32_t width = town.town_map.side();
    if (!inside_map(width, area.x, area.y, area.w, area.h)) return false;
    // Gives the same middle as middle_of: on a width of 8, x = 2 with w = 3 gives 2 + 1 - 3.5 =
    // -0.5. The ground height is then taken at this one point, not averaged over the area.
    const float half = static_cast<float>(width / 2) - 0.5f;
    game::Vec3 at{static_cast<float>(area.x) + static_cast<float>(area.w - 1) * 0.5f - half,
                  static_cast<float>(area.y) + static_cast<float>(area.h - 1) * 0.5f - half, 0.0f};
    at.z = ground_z_at(*sim.terrain, at.x, at.y);
    const game::EntityId e = append_placed_entity(sim, new_record(town, *t, area, at, 0.0f));
    ensure_scheduled(sim, e);
    hold_cells(town, area, e);
    ensure_site_for_placed(sim, resources, e);
    return true;
}

std::optional<EdgeBuilding> choose_edge_building_rect(const SimState& sim, std::int32_t x0, std::int32_t y0,
                                                      std::int32_t x1, std::int32_t y1,
                                                      std::pair<std::int32_t, std::int32_t> footprint,
                                                      std::int32_t side, const FenceLimits& limits) {
    HM_ASSERT(sim.town.has_value() && sim.terrain.has_value(), "placing without a town and a map");
    // Widened before subtracting so that distant corners can't overflow. The corners are
    // inclusive, hence the + 1, and x0 and y0 must be the smaller ones.
    if (std::int64_t{x1} - x0 + 1 < limits.min_width || std::int64_t{y1} - y0 + 1 < limits.min_height)
        return std::nullopt;
    // Only the lowest two bits count, so side 4 is the same as 0 and -1 the same as 3.
    const std::uint32_t s = static_cast<std::uint32_t>(side) & 3u;
    const bool swapped = (static_cast<std::uint32_t>(side) & 1u) != 0;
    // On odd sides the building is turned a quarter, so its extents trade places: a footprint of 3
    // x 2 covers 2 columns (l) and 3 rows (k).
    const std::int64_t l = swapped ? footprint.second : footprint.first;
    const std::int64_t k = swapped ? footprint.first : footprint.second;
    static constexpr std::array<std::int32_t, 4> kYaws{0, -90, 180, 90};
    // Halves round towards minus infinity.
    const auto half_down = [](std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    std::int64_t cx0 = 0, cx1 = 0, cy0 = 0, cy1 = 0;
    if (limits.centred) {
        // With x0 = 2, x1 = 8 and l = 3 this is 5 - 1 = 4, so the building covers columns 4 to 6,
        // in the middle of the edge.
        const std::int64_t o = half_down(std::int64_t{x0} + x1) - half_down(l);
        const std::int64_t m = half_down(std::int64_t{y0} + y1) - half_down(k);
        // A centred building is one cell deep and lies on the chosen edge; the footprint gives
        // only its length along that edge.
        switch (s) {
            case 0: cx0 = o; cx1 = o + l - 1; cy0 = cy1 = y0; break;
            case 1: cy0 = m; cy1 = m + k - 1; cx0 = cx1 = x0; break;
            case 2: cx0 = o; cx1 = o + l - 1; cy0 = cy1 = y1; break;
            default: cy0 = m; cy1 = m + k - 1; cx0 = cx1 = x1; break;
        }
    } else {
        // Otherwise the building keeps its full footprint and sits in a corner of the area, a
        // different one for each side. For side 0 with x1 = 9 and l = 3 it covers columns 7 to 9.
        switch (s) {
            case 0: cx0 = x1 - l + 1; cx1 = x1; cy0 = y1 - k + 1; cy1 = y1; break;
            case 1: cx0 = x1 - l + 1; cx1 = x1; cy0 = y0; cy1 = y0 + k - 1; break;
            case 2: cx0 = x0; cx1 = x0 + l - 1; cy0 = y0; cy1 = y0 + k - 1; break;
            default: cx0 = x0; cx1 = x0 + l - 1; cy0 = y1 - k + 1; cy1 = y1; break;
        }
    }
    const auto narrow = [](std::int64_t v) {
        // Clamping keeps an oversized footprint at the limit of the range, where a plain cast
        // would wrap it to an unrelated cell.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
    };
    EdgeBuilding out;
    out.area = {narrow(cx0), narrow(cy0), narrow(cx1 - cx0 + 1), narrow(cy1 - cy0 + 1)};
    out.yaw = kYaws[s];
    const game::Town& town = *sim.town;
    const std::int32_t width = town.town_map.side();
    const game::Vec3 first = cell_centre(width, out.area.x, out.area.y);
    const game::Vec3 last = cell_centre(width, narrow(cx1), narrow(cy1));
    out.position = {(first.x + last.x) * 0.5f, (first.y + last.y) * 0.5f, 0.0f};
    // A footprint of zero gives an empty area: the height then stays 0 and the division by the
    // cell count is not reached.
    if (out.area.w >= 1 && out.area.h >= 1) {
        float sum = 0.0f;
        std::int64_t count = 0;
        for (std::int32_t row = out.area.y; row < out.area.y + out.area.h; ++row)
            for (std::int32_t column = out.area.x; column < out.area.x + out.area.w; ++column) {
                const game::Vec3 c = cell_centre(width, column, row);
                // The building stands at the mean floor height of its cells, so on a slope it is
                // level with neither end.
                sum += game::floor_height_at(town.town_map.floors, width, *sim.terrain, c.x, c.y).height;
                ++count;
            }
        out.position.z = sum / static_cast<float>(count);
    }
    return out;
}

std::vector<FenceSegment> lay_fence_side(std::pair<std::int32_t, std::int32_t> start,
                                         std::pair<std::int32_t, std::int32_t> end, CellArea building,
                                         std::int32_t yaw, bool centred) {
    std::vector<FenceSegment> out;
    const auto [sx, sy] = start;
    const auto [ex, ey] = end;
    // An area only two cells wide or high has nothing between its corners, so the end falls before
    // the start and the side gets no pieces.
    if (ex < sx || ey < sy) return out;
    const bool columns = ex > sx;  // the side runs along a row
    const bool rows = ey > sy;     // the side runs along a column
    std::vector<std::pair<std::int32_t, std::int32_t>> cells;
    for (std::int32_t y = sy; y <= ey; ++y)
        for (std::int32_t x = sx; x <= ex; ++x) cells.emplace_back(x, y);
    bool feature_allowed = true;
    // With a centred building, the side that contains any of its cells gets no part 5 at all.
    if (centred)
        for (const auto& [x, y] : cells)
            if (in_area(building, x, y)) feature_allowed = false;
    // The long pieces cover two cells along the side: 2 x 1 for yaw 0, 1 x 2 for the other sides.
    const std::int32_t mw = yaw == 0 ? 2 : 1;
    const std::int32_t mh = yaw == 0 ? 1 : 2;
    bool after_building = false, previous_placed = false, had_fence = false, feature_used = false;
    const std::size_t n = cells.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto [x, y] = cells[i];
        // Cells of the building get no fence. Clearing the flags makes the next free cell an end
        // piece and requires a new long piece before part 5 may appear.
        if (in_area(building, x, y)) {
            after_building = true;
            previous_placed = false;
            had_fence = false;
            continue;
        }
        bool skip_next = false;
        if (after_building && !previous_placed) {
            // The first cell after the building gets the end piece, part 1, in the side's own
            // direction.
            out.push_back({{x, y, 1, 1}, 1, yaw});
        } else {
            const std::int32_t nx = columns ? x + 1 : x;
            const std::int32_t ny = rows ? y + 1 : y;
            const bool next_in_building = in_area(building, nx, ny);
            if (previous_placed && next_in_building) {
                // The last cell before the building gets the same end piece facing the other way:
                // 180 for yaw 0, and -90 for yaw 90.
                out.push_back({{x, y, 1, 1}, 1, yaw != 0 ? -90 : 180});
            } else if (n > 1 && i + 2 >= n) {
                // The last two cells of a side take single pieces, so that a long piece can't run
                // past the end. With 5 cells the long pieces cover 0-1 and 2-3 and cell 4 is
                // single; with 6, cells 4 and 5 are both single.
                out.push_back({{x, y, 1, 1}, 3, yaw});
            } else if (next_in_building) {
                // Reached only when the side's first cell is directly before the building, as
                // nothing has been placed yet.
                out.push_back({{x, y, 1, 1}, 3, yaw});
            } else {
                std::uint64_t part = 4;
                // Part 5 replaces one long piece per side, and only after a part 4. On a side of 8
                // cells without a building the order is 4, 5, 4, then two single pieces.
                if (had_fence && feature_allowed && !feature_used) {
                    part = 5;
                    feature_used = true;
                }
                out.push_back({{x, y, mw, mh}, part, yaw});
                had_fence = true;
                skip_next = n > 1;
            }
        }
        previous_placed = true;
        // The long piece already covers the next cell, which the tests above showed to be outside
        // the building.
        if (skip_next) ++i;
    }
    return out;
}

std::pair<bool, game::EntityId> place_created_entity(SimState& sim, const formats::ResourceIndex& resources,
                                                     std::string_view path, std::pair<std::int32_t, std::int32_t> a,
                                                     std::pair<std::int32_t, std::int32_t> b, std::int32_t side) {
    // The id in a refusal is only a filler, since 0 is also the id of the first placed entity;
    // callers must look at the flag. Every refusal comes before the first append, so a refused
    // creation leaves no entity behind.
    constexpr std::pair<bool, game::EntityId> kRefused{false, 0};
    game::Town& town = town_of(sim);
    HM_ASSERT(sim.terrain.has_value(), "placing without a map");
    // 1, 2. The template and its fenced description with its parts.
    const auto main_template = template_index(resources, path, town.templates);
    resolve_template_materials(town, resources);
    if (!main_template) return kRefused;
    // Copied, because the template list is passed on to further lookups below.
    const std::string key = town.templates[*main_template].key;
    const auto fenced_bytes = read_resource_by_key(resources, replace_resource_suffix(key, ":createfenced"));
    if (!fenced_bytes) return kRefused;
    const auto fenced = formats::parse_create_fenced_description(*fenced_bytes);
    if (!fenced) return kRefused;
    std::vector<PartTemplate> parts;
    // The list keeps the order of the description, and the numbers in FenceSegment index it: 0 is
    // the edge building, 2 the corners, and 1, 3, 4 and 5 the pieces of the sides.
    for (const std::optional<std::string>& part : fenced->fence_parts) parts.push_back(intern_part(sim, resources, part));
    const PartTemplate fill_part = intern_part(sim, resources, fenced->replaces);
    const std::optional<std::uint64_t> fill = fill_part.found ? std::optional(fill_part.index) : std::nullopt;
    // 3. The edge building's footprint.
    if (!fenced->fence_parts[0] || !parts[0].found) return kRefused;
    const auto placed_bytes =
        read_resource_by_key(resources, replace_resource_suffix(town.templates[parts[0].index].key, ":createplaced"));
    if (!placed_bytes) return kRefused;
    const auto placed = formats::parse_create_placed_description(*placed_bytes);
    if (!placed) return kRefused;
    // 4. The area; a corner outside the map is refused before any size is
    // worked out, so no extent can wrap.
    const std::int32_t width = town.town_map.side();
    for (const auto& [column, row] : {a, b})
        if (!inside_map(width, column, row, 1, 1)) return kRefused;
    // The drag may run in either direction, so the corners are sorted here. Both are inclusive:
    // columns 3 to 7 give w = 5.
    const std::int32_t x0 = std::min(a.first, b.first), x1 = std::max(a.first, b.first);
    const std::int32_t y0 = std::min(a.second, b.second), y1 = std::max(a.second, b.second);
    const std::int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    if (w < fenced->min_width || w > fenced->max_width || h < fenced->min_height || h > fenced->max_height)
        return kRefused;
    // 5. Every cell.
    for (std::int32_t row = y0; row <= y1; ++row)
        for (std::int32_t column = x0; column <= x1; ++column)
            if (!placement_cell_test(sim, fenced->cell_mask, fill, column, row)) return kRefused;
    // 6. The edge building.
    const FenceLimits limits{fenced->min_width, fenced->min_height, fenced->centred};
    const auto edge = choose_edge_building_rect(sim, x0, y0, x1, y1, {placed->width, placed->height}, side, limits);
    if (!edge) return kRefused;
    // Side 1 has yaw -90, which is stored as 270 on both the area entity and the edge building.
    const std::int32_t edge_yaw = normalised_yaw(edge->yaw);
    // 7. The area entity.
    const CellArea area{x0, y0, w, h};
    // Appended before its parts, so its id is lower than theirs. It is scheduled only after them,
    // once all the pieces exist.
    const game::EntityId main =
        append_placed_entity(sim, new_record(town, *main_template, area, {}, static_cast<float>(edge_yaw)));
    // 8. Entities of the fill template under the area are set up again, once
    // each.
    if (fill) {
        // This has to run before hold_cells gives the area to the new entity, because the old
        // holders are found through the occupancy grid. The search through the list keeps an
        // entity that covers several cells from being queued twice.
        auto& reinit = town.changes.reinit_sites;
        for (std::int32_t row = y0; row <= y1; ++row)
            for (std::int32_t column = x0; column <= x1; ++column) {
                const game::CellEntity& holder = town.town_map.occupancy.at(cell_index(width, column, row));
                if (holder.set == 0 || holder.entity >= town.placed.size()) continue;
                if (town.placed[holder.entity].template_index != *fill) continue;
                if (std::find(reinit.begin(), reinit.end(), holder.entity) == reinit.end())
                    reinit.push_back(holder.entity);
            }
    }
    // 9. The parts: the edge building, the corners, the sides.
    std::vector<game::EntityId> pieces;
    if (parts[0].found) pieces.push_back(append_part_entity(sim, parts[0].index, edge->area, edge_yaw, edge->position));
    const std::array<std::tuple<std::int32_t, std::int32_t, std::int32_t>, 4> corners{
        {{x0, y0, 90}, {x0, y1, 0}, {x1, y1, -90}, {x1, y0, 180}}};
    for (const auto& [x, y, yaw] : corners) {
        // A corner that the edge building already covers gets no piece.
        if (in_area(edge->area, x, y)) continue;
        if (const auto e = place_part_entity(sim, parts[2], {x, y, 1, 1}, yaw)) pieces.push_back(*e);
    }
    // The sides leave out the corners: x0 = 2 and x1 = 6 give columns 3 to 5. The top and bottom
    // rows use yaw 0, the two columns 90.
    const std::array<std::tuple<std::pair<std::int32_t, std::int32_t>, std::pair<std::int32_t, std::int32_t>,
                                std::int32_t>,
                     4>
        sides{{{{x0 + 1, y0}, {x1 - 1, y0}, 0},
               {{x0 + 1, y1}, {x1 - 1, y1}, 0},
               {{x0, y0 + 1}, {x0, y1 - 1}, 90},
               {{x1, y0 + 1}, {x1, y1 - 1}, 90}}};
    for (const auto& [from, to, yaw] : sides)
        for (const FenceSegment& s : lay_fence_side(from, to, edge->area, yaw, fenced->centred)) {
            // The number of parts comes from the resource, while lay_fence_side can ask for any
            // part up to 5.
            HM_ASSERT(s.part < parts.size(), "fence piece beyond the part list");
            if (const auto e = place_part_entity(sim, parts[s.part], s.area, s.yaw)) pieces.push_back(*e);
        }
    // 10, 11. The area entity holds its cells and becomes a site that knows
    // its parts. Its stage count is the fence's length, and having one marks
    // the site as made of parts (the saved multi-object record).
    ensure_scheduled(sim, main);
    // The area entity takes every cell of the rectangle, including the interior and those under
    // the parts.
    hold_cells(town, area, main);
    ensure_site_for_placed(sim, resources, main);
    if (const auto site = town.sites.find(main); site != town.sites.end()) {
        site->second.parts = std::move(pieces);
        // Counts the border cells with each corner once: 5 x 4 gives 10 + 8 - 4 = 14. The sum is
        // made in 64 bits before it is narrowed.
        site->second.stages = static_cast<std::int32_t>(2 * std::int64_t{w} + 2 * std::int64_t{h} - 4);
    }
    return {true, main};
}

std::optional<game::EntityId> carry_out_placement(SimState& sim, const formats::ResourceIndex& resources,
                                                  const game::SpawnRequest& request) {
    game::Town& town = town_of(sim);
    const game::EntityTemplate& t = template_at(town, request.template_index);
    // The request gives its rectangle by corners (x0, y0, x0 + w, y0 + h).
    const std::int64_t w = std::int64_t{request.cells.x1} - request.cells.x0;
    const std::int64_t h = std::int64_t{request.cells.y1} - request.cells.y0;
    const std::int32_t width = town.town_map.side();
    if (!inside_map(width, request.cells.x0, request.cells.y0, w, h)) {
        warn(fmt::format("{}: placement at ({}, {}) size {} x {} is not on the map; dropped", t.key,
                         request.cells.x0, request.cells.y0, w, h));
        return std::nullopt;
    }
    // Narrowing loses nothing here, as inside_map has limited both sizes to the map's width.
    const CellArea area{request.cells.x0, request.cells.y0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
    game::PlacedEntity p = new_record(town, request.template_index, area, request.position,
                                      static_cast<float>(request.rotation));
    // new_record starts with variant 0, so the requested one is put in afterwards.
    p.variant = request.variant;
    const game::EntityId e = append_placed_entity(sim, std::move(p));
    ensure_scheduled(sim, e);
    // Looked up by index again here, and once more after the site build, rather than through the
    // earlier reference.
    const game::EntityTemplate& tt = template_at(town, request.template_index);
    const std::string mask = tt.map ? tt.map->footprint : std::string();
    // The footprint calls take the last cell, not the end: x = 3 with w = 2 gives x1 = 4.
    const std::int32_t x1 = area.x + area.w - 1, y1 = area.y + area.h - 1;
    const std::int32_t rotation = request.rotation;
    game::stamp_footprint(town.town_map, mask, area.x, area.y, x1, y1, rotation, e);
    // A template with a site gets its setup from there. Without one, the fixed model and the
    // footprint's cell kind are applied here, the latter only if the template's map part is not
    // suppressing.
    if (const auto site = build_site_template(town, resources, request.template_index, sim.resources)) {
        apply_site_template(town, *site, e);
    } else {
        const game::EntityTemplate& again = template_at(town, request.template_index);
        if (again.has_model && again.model)
            town.placed[e].model = static_cast<std::uint64_t>(std::max(0, again.model->fixed_model));
        if (again.map && !again.map->suppressing)
            game::apply_footprint_to_map(town.town_map, {again.map->footprint, again.map->cell_kind}, area.x, area.y,
                                         x1, y1, rotation, e);
    }
    // Set only after a placement was carried out; a dropped request leaves the flag as it was.
    town.entities_changed = true;
    return e;
}

std::optional<game::EntityId> create_cell_entity(SimState& sim, const formats::ResourceIndex& resources,
                                                 std::int32_t cell, std::uint64_t template_index) {
    game::Town& town = town_of(sim);
    const std::int32_t width = town.town_map.side();
    HM_ASSERT(width > 0, "cell creation on a map of no cells");
    // Markers come from players' commands: one that names no template or no
    // cell of this town is dropped here rather than trusted.
    if (template_index >= town.templates.size()) {
        warn(fmt::format("road marker template {} is not a template of the town; dropped", template_index));
        return std::nullopt;
    }
    if (cell < 0 || static_cast<std::size_t>(cell) >= town.town_map.cell_count()) {
        warn(fmt::format("road marker cell {} is not on the map; dropped", cell));
        return std::nullopt;
    }
    // The site is built before anything is appended, so a template without one leaves the town's
    // entities unchanged. place_entity_at_cell differs: it keeps its entity even when no site
    // results.
    const auto site = build_site_template(town, resources, template_index, sim.resources);
    if (!site) return std::nullopt;
    // The reverse of cell_index: on a width of 10, cell 23 is column 3 in row 2.
    const std::int32_t column = cell % width, row = cell / width;
    HM_ASSERT(sim.terrain.has_value(), "placing without a map");
    game::Vec3 at = cell_centre(width, column, row);
    at.z = ground_z_at(*sim.terrain, at.x, at.y);
    const game::EntityId e = append_placed_entity(sim, new_record(town, template_index, {column, row, 1, 1}, at, 0.0f));
    ensure_scheduled(sim, e);
    hold_cells(town, {column, row, 1, 1}, e);
    apply_site_template(town, *site, e);
    return e;
}

}  // namespace hm::sim
