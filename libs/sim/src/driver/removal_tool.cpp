// Tool start: which drag tool a template's creation objects make, what the
// tool holds, and the path tool's start.
#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/formats/world/generators.hpp"
#include "hm/sim/driver/tools.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/sim/model/site_templates.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::sim {

namespace {

// Turns a tool's resource name into the state that a drag tool holds. start_tool looks for
// creation objects in a fixed order (removal, road, bridge, area, fenced), and the first usable
// one decides the kind. The builders intern the templates they need in the town, so a start may
// change the town even when it yields no tool. The last two functions carry the drag's state into
// a tool and back out.
void warn_parse(const char* target, std::string_view name, const core::FormatError& error) {
    const auto log = core::logger(target);
    HM_LOG(log, warn, "{}: {}", name, error.to_string());
}

// A missing toolbar object and one that does not parse give the same empty result without a log
// line; the tool then starts with no toolbar.
std::optional<formats::ToolbarDescription> read_toolbar(const formats::ResourceIndex& resources,
                                                        std::string_view base) {
    const auto bytes = read_tool_object(resources, base, "toolbar");
    if (!bytes) return std::nullopt;
    auto toolbar = formats::parse_toolbar_description(*bytes);
    if (!toolbar) return std::nullopt;
    return std::move(*toolbar);
}

// Empty both when there is no reference and when its template is not found. Callers that must tell
// the two apart also keep the path, as marker_path and replaces_path do.
std::optional<std::uint64_t> intern_reference(game::Town& town, const formats::ResourceIndex& resources,
                                              const std::optional<std::string>& reference) {
    if (!reference) return std::nullopt;
    return intern_tool_template(town, resources, *reference);
}

std::optional<DragTool> removal_tool(const formats::ResourceIndex& resources, game::Town& town,
                                     std::string_view name, const std::vector<std::uint8_t>& bytes) {
    auto d = formats::parse_create_removal_description(bytes);
    if (!d) {
        warn_parse(kToolStartLog, name, d.error());
        return std::nullopt;
    }
    DragTool tool;
    tool.marker = intern_reference(town, resources, d->marker);
    // Tests the path and not the resolved index, so the marker's createdrag is read even if its
    // template was not found. One that does not parse is dropped silently and the tool still
    // starts.
    if (d->marker) {
        if (const auto drag = read_tool_object(resources, tool_base_name(*d->marker), "createdrag")) {
            if (auto parsed = formats::parse_create_drag_description(*drag)) tool.marker_drag = std::move(*parsed);
        }
    }
    tool.toolbar = read_toolbar(resources, tool_base_name(name));
    // Needs a resolved marker. The result is dropped on purpose: the call is made for its effect
    // on the town, and a failure does not stop the tool.
    if (d->clear_roads && tool.marker) (void)build_site_template(town, resources, *tool.marker);
    tool.name = std::string(name);
    // The strings are moved out of the description here, so any use of d->marker has to stay above
    // this point.
    tool.removal = RemovalSettings{
        .templates = std::move(d->resource_filter),
        .marker_path = std::move(d->marker),
        .mark = d->mark_resources,
        .clear = d->clear_roads,
        .demolish = d->demolish,
        .cancel = d->cancel,
        .prioritize = d->cancel_jobs,
    };
    return tool;
}

std::optional<DragTool> road_tool(const formats::ResourceIndex& resources, game::Town& town, std::string_view name,
                                  std::string_view base, const std::vector<std::uint8_t>& bytes) {
    auto d = formats::parse_create_road_description(bytes);
    if (!d) {
        warn_parse(kToolStartLog, name, d.error());
        return std::nullopt;
    }
    // The road's own template must resolve or the tool does not start, though its index is not
    // kept.
    if (!intern_tool_template(town, resources, base)) return std::nullopt;
    RoadToolPart road;
    if (const auto map = read_tool_object(resources, base, "map")) {
        // Only the low byte of the word is kept: 0x0103 gives 3. With no readable map object,
        // road.ty keeps its default.
        if (const auto m = formats::parse_map_description(*map)) road.ty = static_cast<std::uint8_t>(m->word_1 & 0xFFu);
    }
    if (d->material) road.material = raw_material_index(resources, town.raw_materials, *d->material);
    road.kind = d->road_kind != 0;
    DragTool tool;
    tool.road = road;
    tool.toolbar = read_toolbar(resources, base);
    tool.name = std::string(name);
    return tool;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_tool_object(const formats::ResourceIndex& resources,
                                                          std::string_view base, std::string_view object) {
    // Base "a/b" with object "map" asks for "a/b:map".
    return read_resource_slash_path(resources, fmt::format("{}:{}", base, object));
}

// Cuts at the first colon and turns backslashes round: "roads\dirt:createroad" becomes
// "roads/dirt". A name without a colon is kept whole, since find then returns npos.
std::string tool_base_name(std::string_view name) {
    std::string base(name.substr(0, name.find(':')));
    std::replace(base.begin(), base.end(), '\\', '/');
    return base;
}

std::optional<std::uint64_t> intern_tool_template(game::Town& town, const formats::ResourceIndex& resources,
                                                  std::string_view path) {
    // The path's own object suffix does not name the template's resource.
    const auto index = template_index(resources, tool_base_name(path), town.templates);
    // Comes after the lookup so that a template it has just added gets its materials resolved too.
    // It runs even when the lookup found nothing.
    resolve_template_materials(town, resources);
    return index;
}

// Gives one entry for each path, in the same order. An absent path or an unknown template leaves
// an empty entry and is not skipped, because load_bridge_tool copies the pieces by position.
std::vector<std::optional<std::uint64_t>> resolve_template_paths(
    game::Town& town, const formats::ResourceIndex& resources, const std::vector<std::optional<std::string>>& paths) {
    std::vector<std::optional<std::uint64_t>> out;
    out.reserve(paths.size());
    for (const auto& path : paths) out.push_back(path ? intern_tool_template(town, resources, *path) : std::nullopt);
    return out;
}

std::optional<BridgeTool> load_bridge_tool(game::Town& town, const formats::ResourceIndex& resources,
                                           std::string_view path) {
    const std::string base = tool_base_name(path);
    const auto bytes = read_tool_object(resources, base, "createbridge");
    // No log line here: start_tool calls this for tools of other kinds too, so a missing object is
    // an ordinary answer.
    if (!bytes) return std::nullopt;
    auto d = formats::parse_create_bridge_description(*bytes);
    if (!d) {
        warn_parse(kBridgeLog, path, d.error());
        return std::nullopt;
    }
    const auto index = intern_tool_template(town, resources, base);
    if (!index) return std::nullopt;
    BridgeTool tool;
    const std::vector<std::optional<std::string>> parts(d->bridge_parts.begin(), d->bridge_parts.end());
    const auto pieces = resolve_template_paths(town, resources, parts);
    // The copy writes into elements that already exist, so tool.pieces must have room for every
    // entry of bridge_parts.
    std::copy(pieces.begin(), pieces.end(), tool.pieces.begin());
    tool.span_kinds = d->span_cell_mask;
    tool.bank_kinds = d->bank_cell_mask;
    tool.required_kinds = d->end_cell_mask;
    tool.side_kinds = d->side_cell_mask;
    tool.preview_bank_kinds = d->extra_bank_mask;
    tool.half_width = d->half_width;
    tool.template_index = *index;
    return tool;
}

std::optional<DragTool> start_tool(const formats::ResourceIndex& resources, SimState& sim, std::string_view name) {
    if (!sim.town) return std::nullopt;
    game::Town& town = *sim.town;
    const std::string base = tool_base_name(name);

    if (const auto bytes = read_tool_object(resources, base, "createremoval"))
        return removal_tool(resources, town, name, *bytes);
    if (const auto bytes = read_tool_object(resources, base, "createroad"))
        return road_tool(resources, town, name, base, *bytes);
    // An empty result does not end the start: the area and fenced kinds below are still tried.
    if (auto bridge = load_bridge_tool(town, resources, name)) {
        DragTool tool;
        tool.bridge = std::move(*bridge);
        tool.toolbar = read_toolbar(resources, base);
        tool.name = std::string(name);
        return tool;
    }

    auto toolbar = read_toolbar(resources, base);
    // Both remaining kinds need the tool's own template to resolve, but only the area part stores
    // its index, as the template to create.
    const auto own = intern_tool_template(town, resources, base);
    if (!own) return std::nullopt;
    DragTool tool;
    tool.name = std::string(name);
    tool.toolbar = std::move(toolbar);
    if (const auto bytes = read_tool_object(resources, base, "createdrag")) {
        auto d = formats::parse_create_drag_description(*bytes);
        if (!d) {
            warn_parse(kToolStartLog, name, d.error());
            return std::nullopt;
        }
        tool.area = AreaToolPart{
            .replaces = intern_reference(town, resources, d->replaces),
            .replaces_path = d->replaces,
            .cell_types = d->cell_mask,
            .max_width = d->max_width,
            .max_height = d->max_height,
            .min_width = d->min_width,
            .min_height = d->min_height,
            .overlap = d->allow_occupied,
            .created = *own,
        };
        return tool;
    }
    if (const auto bytes = read_tool_object(resources, base, "createfenced")) {
        auto d = formats::parse_create_fenced_description(*bytes);
        if (!d) {
            warn_parse(kToolStartLog, name, d.error());
            return std::nullopt;
        }
        // Must come before the next line, which moves the whole description away, replaces
        // included.
        const auto fenced_template = intern_reference(town, resources, d->replaces);
        tool.fenced = FencedToolPart{std::move(*d), fenced_template};
        return tool;
    }
    return std::nullopt;
}

// Only the presence of the createpath object counts. Its content is not parsed here, and the tool
// begins in its default state.
std::optional<PathTool> start_path_tool(const formats::ResourceIndex& resources, std::string_view name) {
    if (!read_tool_object(resources, tool_base_name(name), "createpath")) return std::nullopt;
    return PathTool{};
}

// Works on a copy, so the tool passed in is untouched. The name in the drag is not taken over; the
// tool keeps its own.
DragTool tool_with_drag(const DragTool& tool, const Drag& drag) {
    DragTool out = tool;
    out.restrict_rect = drag.restrict_rect;
    out.start = drag.start;
    out.end = drag.end;
    out.rotation = drag.rotation;
    out.manhattan = drag.manhattan;
    return out;
}

Drag drag_of_tool(const DragTool& tool) {
    // Filled by position in Drag's member order, which is not the order of the assignments above:
    // restrict_rect comes fifth here.
    return Drag{tool.name, tool.start, tool.end, tool.rotation, tool.restrict_rect, tool.manhattan};
}

}  // namespace hm::sim
