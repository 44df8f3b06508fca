// The drag tools that the simulation keeps between commands: one record for
// the removal, road, area, fenced and bridge tools, and the map of started
// tools by the name a StartTool gave them. Lockstep peers keep the map
// identical, so its bound is part of the state's rules.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/economy/drag.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/formats/ui_assets/toolbar.hpp"

namespace hm::sim {

// What a bridge template's ":createbridge" object makes of it.
struct BridgeTool {
    // By position: 0 end piece, then the spans of 1, 2, 4 and 8 cells;
    // none where the description names no part or the part is not found.
    std::array<std::optional<std::uint64_t>, 5> pieces{};
    std::uint32_t span_kinds = 0;      // cell kinds a bridge crosses
    std::uint32_t bank_kinds = 0;      // cell kinds it starts and ends on
    std::uint32_t required_kinds = 0;  // one crossed bank cell must have one of these
    std::uint32_t side_kinds = 0;      // kinds allowed beside the centre line
    std::uint32_t preview_bank_kinds = 0;  // further land the preview shows as good
    std::int32_t half_width = 0;
    std::uint64_t template_index = 0;  // `template`: the bridge's main entity
    friend bool operator==(const BridgeTool&, const BridgeTool&) = default;
};

struct RoadToolPart {
    std::optional<std::uint64_t> material{};  // raw-material index
    bool kind = false;
    std::uint8_t ty = 0;  // the cell type the template writes into the map
    friend bool operator==(const RoadToolPart&, const RoadToolPart&) = default;
};

struct AreaToolPart {  // the drag (area) tool's part
    std::optional<std::uint64_t> replaces{};
    std::optional<std::string> replaces_path{};
    std::uint32_t cell_types = 0;
    std::int32_t max_width = 0;
    std::int32_t max_height = 0;
    std::int32_t min_width = 0;
    std::int32_t min_height = 0;
    bool overlap = false;
    std::uint64_t created = 0;  // the tool's own template
    friend bool operator==(const AreaToolPart&, const AreaToolPart&) = default;
};

struct FencedToolPart {
    formats::CreateFencedDescription description{};
    std::optional<std::uint64_t> template_index{};  // of the description's `template` reference
    friend bool operator==(const FencedToolPart&, const FencedToolPart&) = default;
};

struct RemovalSettings {
    std::vector<std::string> templates{};
    std::optional<std::string> marker_path{};
    bool mark = false;
    bool clear = false;
    bool demolish = false;
    bool cancel = false;
    bool prioritize = false;
    friend bool operator==(const RemovalSettings&, const RemovalSettings&) = default;
};

// One record for every drag tool; at most one of road, area, fenced and
// bridge is present, none for a removal tool.
struct DragTool {
    std::optional<std::uint64_t> marker{};
    std::optional<RoadToolPart> road{};
    std::optional<AreaToolPart> area{};  // `drag`
    std::optional<FencedToolPart> fenced{};
    std::string name{};
    RemovalSettings removal{};
    std::optional<formats::ToolbarDescription> toolbar{};
    std::optional<BridgeTool> bridge{};
    std::optional<formats::CreateDragDescription> marker_drag{};
    std::optional<std::array<std::int32_t, 4>> restrict_rect{};
    std::int32_t start = -1;
    std::int32_t end = -1;
    // The interaction of the game screen's drag below: display state that
    // no command carries, so it never reaches another peer or the digest.
    std::int32_t last_cell = -1;  // the last end cell that played the move sound
    std::int32_t rotation = 0;
    bool dragging = false;
    bool click_mode = false;   // released on the start cell: the next press ends the drag
    bool button_held = false;  // the primary button is down
    bool manhattan = true;
    friend bool operator==(const DragTool&, const DragTool&) = default;
};

// The most names the tool map keeps. Names that differ only after ':' start
// the same tool under new names, so without a bound a peer could grow every
// peer's state at will.
inline constexpr std::size_t kToolMapLimit = 64;

// Started drag tools by their exact name. When a new name would pass the
// limit, the entry started longest ago goes; the order of starts is the
// order of commands, which every peer shares.
struct ToolMap {
    struct Entry {
        std::uint64_t started = 0;
        DragTool tool{};
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    std::map<std::string, Entry> entries{};
    std::uint64_t starts = 0;
    friend bool operator==(const ToolMap&, const ToolMap&) = default;
};

// Puts the tool under the name, replacing an entry of that name.
void tool_map_put(ToolMap& map, std::string name, DragTool tool);
// The tool under exactly this name, or null.
const DragTool* tool_map_find(const ToolMap& map, std::string_view name);

}  // namespace hm::sim
