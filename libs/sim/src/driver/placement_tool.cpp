// The placement tool's start: footprint rules from the ":createplaced" and
// ":map" objects, the model variant drawn, and the interface's objects.
#include "hm/sim/driver/placement_tool.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/formats/world/mesh.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/layout/world/placement.hpp"
#include "hm/sim/driver/tools.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/placing.hpp"

namespace hm::sim {

namespace {

// A missing object and one that does not parse both end as nullopt, so the caller cannot tell them
// apart. The return type is taken from the parser's own value type, which lets one template serve
// every description.
template <class Parse>
auto template_parse_or_none(const formats::ResourceIndex& resources, std::string_view base, std::string_view object,
                   Parse parse) -> std::optional<typename std::invoke_result_t<Parse, formats::Bytes>::value_type> {
    const auto bytes = read_tool_object(resources, base, object);
    if (!bytes) return std::nullopt;
    auto parsed = parse(*bytes);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// The bounds come from the variant's last mesh, the same one tool_preview_model shows. Any failure
// returns default bounds. The first vector fills values 0 to 2 and the second 3 to 5, the layout
// preview_box_corners picks from.
ModelBounds variant_bounds(const formats::ResourceIndex& resources, const formats::ModelVariant& variant) {
    if (variant.meshes.empty() || !variant.meshes.back()) return {};
    const auto bytes = read_resource_slash_path(resources, tool_base_name(*variant.meshes.back()) + ":resource");
    if (!bytes) return {};
    const auto mesh = formats::parse_graphics_mesh(*bytes);
    if (!mesh) return {};
    return ModelBounds{true,
                       {mesh->vector_1[0], mesh->vector_1[1], mesh->vector_1[2], mesh->vector_2[0], mesh->vector_2[1],
                        mesh->vector_2[2]}};
}

// Lower and upper bound of an extent n around p: p is the centre of an odd
// extent and the cell below the centre line of an even one. 64 bits, so no
// pointer or extent can wrap.
std::pair<std::int64_t, std::int64_t> extent_around(std::int64_t p, std::int64_t n) {
    // For p = 10, an extent of 3 covers 9 to 11, and an extent of 4 covers 9 to 12, one cell more
    // above than below.
    if (n % 2 != 0) return {p - (n - 1) / 2, p + (n - 1) / 2};
    return {p - n / 2 + 1, p + n / 2};
}

// Values outside the 32-bit range stop at its ends and do not wrap.
std::int32_t clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The remainder of a negative number is negative in C++, so 4 is added and the remainder taken
// again: -1 becomes 3 and 5 becomes 1.
std::int32_t quarter_turns(std::int32_t r) { return static_cast<std::int32_t>(((std::int64_t{r} % 4) + 4) % 4); }

// Without a town the side is 0, which makes test_spot refuse every spot before it touches the
// town.
std::int32_t map_side(const SimState& sim) { return sim.town ? sim.town->town_map.side() : 0; }

// Rect and position of a spot; valid at `degrees` when the rectangle lies
// on the map with column 0 unused, else rect absent.
void test_spot(PlacementTool& tool, const SimState& sim, const terrain::HeightField& heights, std::int64_t x0,
               std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int32_t degrees) {
    // The bounds are compared while still in 64 bits; only a rectangle known to lie on the map is
    // narrowed to a Rect.
    const std::int64_t n = map_side(sim);
    if (x0 < 1 || x0 >= n || y0 < 0 || y0 >= n || x1 >= n || y1 < 0 || y1 >= n) {
        tool.rect.reset();
        tool.valid = false;
        return;
    }
    const game::Rect rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                          static_cast<std::int32_t>(y1)};
    // The rectangle and position are kept even when the cells refuse the building, so a spot can
    // have a rect and still be invalid. The preview needs only the rect, while current_tool_state
    // asks for both.
    tool.rect = rect;
    const game::Vec3 a = cell_centre(static_cast<std::int32_t>(n), rect.x0, rect.y0);
    const game::Vec3 b = cell_centre(static_cast<std::int32_t>(n), rect.x1, rect.y1);
    // The midpoint between the centres of the two corner cells: the centre of a cell for an odd
    // extent, the border between two cells for an even one.
    tool.position = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, 0.0f};
    tool.valid = footprint_rect_valid(sim.town->town_map, heights, tool.rules, rect, degrees);
}

bool on_map(std::int64_t n, std::int64_t v) { return v >= 0 && v < n; }

// Both descriptions are taken by value so that their strings and lists can be moved out; a caller
// that still needs one afterwards passes a copy. Only the low byte of the map's word becomes the
// cell type.
game::PlacementRules placement_rules_of(formats::CreatePlacedDescription placed, formats::MapDescription map) {
    return game::PlacementRules{
        .mask = placed.mask,
        .masks = std::move(placed.masks),
        .mask_chars = std::move(placed.mask_chars),
        .footprint = std::move(map.string_1),
        .width = placed.width,
        .height = placed.height,
        .cell_type = static_cast<std::uint8_t>(map.word_1 & 0xFFu),
    };
}

}  // namespace

// Both objects are required. start_placement_tool builds its rules through the same
// placement_rules_of, so the result can be compared with a tool's rules, as place_command_refusal
// does.
std::optional<game::PlacementRules> template_placement_rules(const formats::ResourceIndex& resources,
                                                             std::string_view name) {
    const std::string base = tool_base_name(name);
    auto placed = template_parse_or_none(resources, base, "createplaced", formats::parse_create_placed_description);
    if (!placed) return std::nullopt;
    auto map = template_parse_or_none(resources, base, "map", formats::parse_map_description);
    if (!map) return std::nullopt;
    return placement_rules_of(std::move(*placed), std::move(*map));
}

// The placing, map and model objects and a template index in the town are required; toolbar, build
// and radius may be absent. The variant is drawn after the last exit that can fail, so that draw
// is not spent on a failed start.
std::optional<PlacementTool> start_placement_tool(const formats::ResourceIndex& resources, SimState& sim,
                                                  std::string_view name) {
    if (!sim.town) return std::nullopt;
    const std::string base = tool_base_name(name);
    // Read here and not through template_parse_or_none, because a description that does not parse
    // is logged while a missing one is passed over silently.
    const auto placed_bytes = read_tool_object(resources, base, "createplaced");
    if (!placed_bytes) return std::nullopt;
    auto placed = formats::parse_create_placed_description(*placed_bytes);
    if (!placed) {
        const auto& log = HM_LOGGER(kPlacementToolLog);
        HM_LOG(log, warn, "{}: {}", name, placed.error().to_string());
        return std::nullopt;
    }
    auto map = template_parse_or_none(resources, base, "map", formats::parse_map_description);
    if (!map) return std::nullopt;
    auto models = template_parse_or_none(resources, base, "model", formats::parse_model_description);
    if (!models) return std::nullopt;
    const auto index = intern_tool_template(*sim.town, resources, base);
    if (!index) return std::nullopt;

    PlacementTool tool;
    tool.name = std::string(name);
    // No variants: variant 0, and `rand_below(0)` takes nothing from the
    // generator.
    const auto variants = static_cast<std::uint32_t>(std::min<std::size_t>(models->variants.size(), UINT32_MAX));
    // The draw is made once per tool. The preview and the finished Placement both use this
    // variant, so what is shown is what gets built.
    tool.variant = core::rand_below(sim.rng, variants);
    tool.toolbar = template_parse_or_none(resources, base, "toolbar", formats::parse_toolbar_description);
    tool.build = template_parse_or_none(resources, base, "build", formats::parse_build_description);
    tool.model_bounds.reserve(models->variants.size());
    // One entry is added for each variant, even when its mesh cannot be read, so that tool.variant
    // indexes both the models and their bounds. This has to run before the models are moved into
    // the tool.
    for (const formats::ModelVariant& v : models->variants) tool.model_bounds.push_back(variant_bounds(resources, v));
    // The placing description is copied and not moved, since its free-cell angle is still read
    // below.
    tool.rules = placement_rules_of(*placed, std::move(*map));
    tool.radius = template_parse_or_none(resources, base, "radius", formats::parse_radius_description);
    tool.models = std::move(*models);
    tool.template_index = *index;
    tool.free_cell_angle = placed->free_cell_angle;
    return tool;
}

// Here r has to be 0 to 3 already, as it is not reduced. Turns 1 and 3 swap the sides: a 2 by 3
// footprint at (10, 10) with r = 1 covers x 9 to 11 and y 10 to 11.
game::Rect footprint_rect_at(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y,
                             std::int32_t r) {
    const bool turned = r == 1 || r == 3;
    const auto [x0, x1] = extent_around(x, turned ? height : width);
    const auto [y0, y1] = extent_around(y, turned ? width : height);
    return {clamp32(x0), clamp32(y0), clamp32(x1), clamp32(y1)};
}

// Two answers come back: free tells whether the footprint has '.' at this cell, and placeable is
// set only after kind, occupancy, floors and height have all been passed. The early returns leave
// free in place, so the colouring can use it for refused cells too.
FootprintCell footprint_cell_test(const game::TownMap& map, const terrain::HeightField& heights,
                                  const game::PlacementRules& rules, const game::Rect& rect, std::int32_t degrees,
                                  std::int32_t x, std::int32_t y) {
    FootprintCell out;
    const std::int64_t g = game::footprint_mask_position(x, y, rect.x0, rect.y0, rect.x1, rect.y1, degrees);
    // The position can be negative or lie beyond the string, so both ends are checked before it is
    // used as an index. The mask characters have a length of their own and get their own check.
    const bool inside_footprint = g >= 0 && static_cast<std::uint64_t>(g) < rules.footprint.size();
    out.free = inside_footprint && rules.footprint[static_cast<std::size_t>(g)] == '.';
    std::uint32_t allowed = rules.mask;
    if (!rules.masks.empty() && g >= 0 && static_cast<std::uint64_t>(g) < rules.mask_chars.size()) {
        // The digit picks the mask: '2' selects masks[2]. The subtraction wraps in 8 bits, so a
        // character below '0' becomes large ('/' gives 255) and normally fails the size test,
        // which leaves the general mask in force.
        const auto k = static_cast<std::uint8_t>(static_cast<std::uint8_t>(rules.mask_chars[static_cast<std::size_t>(g)]) -
                                                 static_cast<std::uint8_t>('0'));
        if (k < rules.masks.size()) allowed = rules.masks[k];
    }
    const std::int32_t n = map.side();
    // This has to come before the cell index is formed, since the map's lists are read with it
    // without further checks.
    if (!on_map(n, x) || !on_map(n, y)) return out;
    const std::size_t cell = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * static_cast<std::size_t>(n);
    if (!game::kind_in(allowed, map.cell_types[cell])) return out;
    if (map.occupancy[cell].set != 0) return out;
    // Cells marked '.' may lie where there is already a floor; the other cells may not. A cell
    // beyond the end of the floor counts is taken as having none.
    if (!out.free && cell < map.floors.floor_counts.size() && map.floors.floor_counts[cell] != 0) return out;
    const game::Vec3 centre = cell_centre(n, x, y);
    const game::FloorHeight floor = game::floor_height_at(map.floors, n, heights, centre.x, centre.y);
    // A height that is NaN fails the comparison, so such a cell is refused. The normal may be
    // level but must not point down.
    out.placeable = std::fabs(floor.height) <= 1000.0f && floor.normal.z >= 0.0f;
    return out;
}

// One refused cell refuses the whole rectangle. The counters are 64 bits wide so that a bound at
// the 32-bit maximum still ends the loop. A rectangle with its ends reversed has no cells and
// passes, so place_refusal checks the order of the ends first.
bool footprint_rect_valid(const game::TownMap& map, const terrain::HeightField& heights,
                          const game::PlacementRules& rules, const game::Rect& rect, std::int32_t degrees) {
    for (std::int64_t y = rect.y0; y <= rect.y1; ++y)
        for (std::int64_t x = rect.x0; x <= rect.x1; ++x)
            if (!footprint_cell_test(map, heights, rules, rect, degrees, static_cast<std::int32_t>(x),
                                     static_cast<std::int32_t>(y))
                     .placeable)
                return false;
    return true;
}

// Without a cell or a town the earlier spot is cleared, so a stale rectangle cannot be placed.
// Otherwise the footprint is laid around the cell and test_spot fills in rect, position and
// validity.
void placement_tool_at_cell(PlacementTool& tool, const SimState& sim, const terrain::HeightField& heights,
                            std::optional<std::pair<std::int32_t, std::int32_t>> cell, std::int32_t r) {
    if (!cell || !sim.town) {
        tool.rect.reset();
        tool.valid = false;
        return;
    }
    // Any r is accepted: -1 becomes 3 turns, which is tested as 270 degrees.
    const std::int32_t turns = quarter_turns(r);
    const bool turned = turns == 1 || turns == 3;
    const auto [x0, x1] = extent_around(cell->first, turned ? tool.rules.height : tool.rules.width);
    const auto [y0, y1] = extent_around(cell->second, turned ? tool.rules.width : tool.rules.height);
    test_spot(tool, sim, heights, x0, y0, x1, y1, turns * 90);
}

std::vector<HighlightCell> placement_cell_colours(const PlacementTool& tool, const SimState& sim,
                                                  const terrain::HeightField& heights, const game::Rect& rect,
                                                  std::int32_t degrees, bool other) {
    std::vector<HighlightCell> out;
    if (!sim.town) return out;
    // The angle turns with the building, and the sum wraps because neither part is limited here.
    const std::int32_t angle = core::wrapping_add(degrees, tool.free_cell_angle);
    for (std::int64_t y = rect.y0; y <= rect.y1; ++y)
        for (std::int64_t x = rect.x0; x <= rect.x1; ++x) {
            const auto cx = static_cast<std::int32_t>(x), cy = static_cast<std::int32_t>(y);
            const FootprintCell c = footprint_cell_test(sim.town->town_map, heights, tool.rules, rect, degrees, cx, cy);
            // Cells that are not free get style 0. For free cells, the sign of the tool's
            // free-cell angle chooses between the other two styles.
            const std::int32_t style = !c.free ? 0 : (tool.free_cell_angle < 0 ? 1 : 2);
            // With other set, the cells share one colour whatever their test says; the test is
            // still needed for the style.
            const std::uint32_t colour = other ? 0xFFFFFF00u : (c.placeable ? 0xFF00FF00u : 0xFFFF0000u);
            out.push_back({cx, cy, style, colour, angle});
        }
    return out;
}

// Tries spots in growing square rings around (a, b), unturned, and stops at the first one that
// suits. The tool itself is moved to each spot tested: after a success it stands on the result,
// and after a failure on the last spot tested, so found has to be checked.
PlacementSearch placement_search(PlacementTool& tool, const SimState& sim, const terrain::HeightField& heights,
                                 std::int32_t a, std::int32_t b, bool nature) {
    PlacementSearch out;
    if (!sim.town) return out;
    const game::TownMap& map = sim.town->town_map;
    const std::int64_t n = map.side();
    for (std::int64_t w = kSearchFirstRing; w <= kSearchLastRing; ++w) {
        for (std::int64_t k = -w; k <= w; ++k) {
            const auto [y0, y1] = extent_around(std::int64_t{b} + k, tool.rules.height);
            if (!on_map(n, y0) || !on_map(n, y1)) continue;
            const bool full_row = k == -w || k == w;
            // The first and last rows of a ring are walked in full, the rows between only at their
            // two ends. For w = 2 that is 5 + 5 + 3 * 2 = 16 spots, so the cells of inner rings
            // are not tried again.
            const std::int64_t step = full_row ? 1 : 2 * w;
            for (std::int64_t i = -w; i <= w; i += step) {
                const auto [x0, x1] = extent_around(std::int64_t{a} + i, tool.rules.width);
                // The same bounds as in test_spot, where column 0 is unused.
                if (x0 < 1 || x1 >= n) continue;
                // Written for each candidate, before its test, so x and y mean a result only
                // together with found.
                out.x = clamp32(std::int64_t{a} + i);
                out.y = clamp32(std::int64_t{b} + k);
                test_spot(tool, sim, heights, x0, y0, x1, y1, 0);
                if (!tool.valid) continue;
                std::int64_t count = 0;
                for (std::int64_t y = y0; y <= y1; ++y)
                    for (std::int64_t x = x0; x <= x1; ++x)
                        if (map.ground_cells[static_cast<std::size_t>(x + y * n)].set != 0) ++count;
                // Without nature, no cell under the footprint may have its ground cell set; with
                // nature, at least one must. A count of 0 is therefore accepted for false and
                // passed over for true.
                if ((count == 0) != nature) {
                    out.found = true;
                    return out;
                }
            }
        }
    }
    return out;
}

// Only a valid spot gives a Placement. The rect was laid out for a certain turn, so r has to match
// the one given to placement_tool_at_cell; otherwise the sides of a footprint that is not square
// fail the size check in place_refusal.
std::optional<Placement> current_tool_state(const PlacementTool& tool, std::int32_t r) {
    if (!tool.rect || !tool.valid) return std::nullopt;
    Placement p;
    p.template_index = tool.template_index;
    p.rect = *tool.rect;
    p.position = tool.position;
    p.degrees = quarter_turns(r) * 90;
    p.variant = tool.variant;
    p.rules = tool.rules;
    return p;
}

// Validity is not asked for, so the model is also shown on a spot that refuses it. It is absent
// when there is no rect, no such variant, or no last mesh.
std::optional<PreviewModel> tool_preview_model(const PlacementTool& tool, std::int32_t r) {
    if (!tool.rect || tool.variant >= tool.models.variants.size()) return std::nullopt;
    const formats::ModelVariant& v = tool.models.variants[tool.variant];
    if (v.meshes.empty() || !v.meshes.back()) return std::nullopt;
    // The half-angle quaternion about z, written out as its matrix.
    const float half = static_cast<float>(quarter_turns(r) * 90) * 0.5f * 0.017453292f;
    const float qz = core::crt_sinf(half), qw = core::crt_cosf(half);
    // For one quarter turn both half-angle values are about 0.7071, so c comes out near 0 and s
    // near 1.
    const float c = 1.0f - 2.0f * (qz * qz);
    const float s = 2.0f * (qw * qz);
    PreviewModel out;
    out.model = *v.meshes.back();
    // The matrix is stored column by column, which is how preview_box_corners reads it. One
    // quarter turn takes (x, y) to (-y, x).
    out.rotation = {c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f};
    out.translation = tool.position;
    return out;
}

std::optional<std::array<std::array<float, 3>, 8>> preview_box_corners(const PlacementTool& tool, std::int32_t r) {
    const auto preview = tool_preview_model(tool, r);
    if (!preview || tool.variant >= tool.model_bounds.size() || !tool.model_bounds[tool.variant].present)
        return std::nullopt;
    const auto& b = tool.model_bounds[tool.variant].values;
    const auto& m = preview->rotation;
    const auto& t = preview->translation;
    std::array<std::array<float, 3>, 8> out{};
    for (std::size_t i = 0; i < 8; ++i) {
        // The three low bits of i choose the lower or upper bound on x, y and z. Corner 5, binary
        // 101, takes values 3, 1 and 5: upper x, lower y, upper z.
        const float x = b[(i & 1) ? 3 : 0], y = b[(i & 2) ? 4 : 1], z = b[(i & 4) ? 5 : 2];
        out[i] = {m[0] * x + m[3] * y + m[6] * z + t[0], m[1] * x + m[4] * y + m[7] * z + t[1],
                  m[2] * x + m[5] * y + m[8] * z + t[2]};
    }
    return out;
}

// Returns the reason a placement cannot be made, or nothing when it can. The town must exist. The
// order matters: the rectangle is known to be on the map and the right way round before its size
// is measured and its cells are visited.
std::optional<std::string> place_refusal(const SimState& sim, const Placement& p) {
    const game::Town& town = *sim.town;
    if (p.template_index >= town.templates.size())
        return fmt::format("template {} outside the town's {} templates", p.template_index, town.templates.size());
    if (p.degrees != 0 && p.degrees != 90 && p.degrees != 180 && p.degrees != 270)
        return fmt::format("placement at {} degrees", p.degrees);
    const std::int64_t n = town.town_map.side();
    const game::Rect& r = p.rect;
    if (!on_map(n, r.x0) || !on_map(n, r.y0) || !on_map(n, r.x1) || !on_map(n, r.y1) || r.x1 < r.x0 || r.y1 < r.y0)
        return fmt::format("placement rectangle ({}, {}) to ({}, {}) outside the map of {} cells a side", r.x0, r.y0,
                           r.x1, r.y1, n);
    const bool turned = p.degrees == 90 || p.degrees == 270;
    const std::int64_t w = std::int64_t{r.x1} - r.x0 + 1, h = std::int64_t{r.y1} - r.y0 + 1;
    // A 2 by 3 footprint has to cover 2 by 3 cells at 0 and 180 degrees, and 3 by 2 at 90 and 270.
    if (w != (turned ? p.rules.height : p.rules.width) || h != (turned ? p.rules.width : p.rules.height))
        return fmt::format("placement rectangle of {} x {} cells does not fit a {} x {} footprint at {} degrees", w, h,
                           p.rules.width, p.rules.height, p.degrees);
    // The cell test needs the height field, so without terrain the checks above decide alone.
    if (!sim.terrain) return std::nullopt;
    if (!footprint_rect_valid(town.town_map, *sim.terrain, p.rules, r, p.degrees))
        return fmt::format("placement at ({}, {}) on cells that do not take it", r.x0, r.y0);
    return std::nullopt;
}

// The stricter check for a placement that arrives as a command: it adds tests on the position and
// the rules to those of place_refusal, which relies on the rules carried in the placement itself.
std::optional<std::string> place_command_refusal(const SimState& sim, const formats::ResourceIndex& resources,
                                                 const Placement& p) {
    const game::Town& town = *sim.town;
    // This comes first because NaN compares false with everything and would slip through the range
    // test at the end.
    if (!std::isfinite(p.position[0]) || !std::isfinite(p.position[1]) || !std::isfinite(p.position[2]))
        return fmt::format("placement position ({}, {}, {}) is not a point of the map", p.position[0], p.position[1],
                           p.position[2]);
    // place_refusal makes the same test, but the template's key is read before that call.
    if (p.template_index >= town.templates.size())
        return fmt::format("template {} outside the town's {} templates", p.template_index, town.templates.size());
    // The footprint, its size and the ground it takes are the template's, as
    // the placement tool read them; a sender's own would put a building
    // where the data never lets one stand.
    const std::string& key = town.templates[p.template_index].key;
    const auto rules = template_placement_rules(resources, key);
    if (!rules) return fmt::format("template {} has no placement rules", key);
    if (p.rules != *rules) return fmt::format("placement rules that are not those of template {}", key);
    if (auto refusal = place_refusal(sim, p)) return refusal;
    // The model stands at the position and the footprint takes the rect's
    // cells: a position off those cells would show a building where its
    // cells are not.
    const auto half = static_cast<double>(town.town_map.side() / 2);
    // Map positions count from the middle, cells from a corner. With a side of 100, a position of
    // -37.5 gives 12.5 and so column 12. Floor is needed because a cast would turn -0.5 into
    // column 0.
    const double column = std::floor(static_cast<double>(p.position[0]) + half);
    const double row = std::floor(static_cast<double>(p.position[1]) + half);
    if (column < p.rect.x0 || column > p.rect.x1 || row < p.rect.y0 || row > p.rect.y1)
        return fmt::format("placement position ({}, {}) outside its footprint's cells ({}, {}) to ({}, {})",
                           p.position[0], p.position[1], p.rect.x0, p.rect.y0, p.rect.x1, p.rect.y1);
    return std::nullopt;
}

// Builds the entity and enters it in the town. Only the template index is asserted here, so the
// refusal checks belong before this call. The id from append_placed_entity is needed by each step
// after it, which is why appending comes first.
std::uint64_t place_entity(SimState& sim, const formats::ResourceIndex& resources, const Placement& placement) {
    game::Town& town = *sim.town;
    HM_ASSERT(placement.template_index < town.templates.size(), "placing a template the town does not have");
    game::PlacedEntity p;
    p.template_index = placement.template_index;
    p.bucket = town.templates[placement.template_index].bucket;
    p.x = placement.rect.x0;
    p.y = placement.rect.y0;
    // Both ends of the rect belong to the footprint, hence the 1: columns 9 to 12 make a width of
    // 4.
    p.w = placement.rect.x1 - placement.rect.x0 + 1;
    p.h = placement.rect.y1 - placement.rect.y0 + 1;
    p.variant = placement.variant;
    p.model = game::kNoIndex;
    p.scale = {1.0f, 1.0f, 1.0f, 1.0f};
    p.position = {placement.position[0], placement.position[1], placement.position[2]};
    // The yaw is held in degrees, not radians.
    p.yaw = static_cast<float>(placement.degrees);
    p.growth_value = 0.0f;
    p.alive = 1;
    p.dying = 0;
    const game::EntityId e = append_placed_entity(sim, std::move(p));
    ensure_scheduled(sim, e);
    const game::Rect& r = placement.rect;
    // Uses the footprint and the turn that the cells were tested with; other values here would
    // mark cells that were not checked.
    game::stamp_footprint(town.town_map, placement.rules.footprint, r.x0, r.y0, r.x1, r.y1, placement.degrees, e);
    ensure_site_for_placed(sim, resources, e);
    return e;
}

}  // namespace hm::sim
