// Tool start: the drag tools (removal, road, bridge, area, fenced) built from
// a template's creation objects, the path tool's start, and how a Drag
// command's fields enter a copy of a started tool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/tools.hpp"
#include "hm/sim/driver/path_tool.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::sim {

inline constexpr const char* kToolStartLog = "hollenmark_sim::tools::removal_tool::starting";
inline constexpr const char* kBridgeLog = "hollenmark_sim::town::bridge";

// The name cut before its first ':', with every '\' turned into '/'.
std::string tool_base_name(std::string_view name);

// The bytes of "{base}:{object}", or none when the packages lack it.
std::optional<std::vector<std::uint8_t>> read_tool_object(const formats::ResourceIndex& resources,
                                                          std::string_view base, std::string_view object);

// The template of a path interned in the town, followed by the resolution
// of the templates' raw materials; none when it cannot be found.
std::optional<std::uint64_t> intern_tool_template(game::Town& town, const formats::ResourceIndex& resources,
                                                  std::string_view path);

// Each present path interned; absent ones stay absent.
std::vector<std::optional<std::uint64_t>> resolve_template_paths(
    game::Town& town, const formats::ResourceIndex& resources, const std::vector<std::optional<std::string>>& paths);

// None without a ":createbridge" object (a warning when it does not parse)
// or when the template cannot be found.
std::optional<BridgeTool> load_bridge_tool(game::Town& town, const formats::ResourceIndex& resources,
                                           std::string_view path);

// The drag tool of a template, interning what it names; the tool map is
// not touched. Needs a town.
std::optional<DragTool> start_tool(const formats::ResourceIndex& resources, SimState& sim, std::string_view name);

// A fresh path tool when the template has a ":createpath" object.
std::optional<PathTool> start_path_tool(const formats::ResourceIndex& resources, std::string_view name);

// A copy of the tool with the drag's rectangle, cells, rotation and
// Manhattan flag.
DragTool tool_with_drag(const DragTool& tool, const Drag& drag);
// The drag that a tool's fields describe.
Drag drag_of_tool(const DragTool& tool);

}  // namespace hm::sim
