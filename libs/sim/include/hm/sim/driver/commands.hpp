// The one door through which players, peers, recordings and scripts change a
// town: a player command checked, then applied between two steps.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "hm/formats/names/name_database.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/sim/base/passes.hpp"
#include "hm/sim/driver/step.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/base/tools.hpp"
#include "hm/sim/driver/path_tool.hpp"
#include "hm/sim/driver/placement_tool.hpp"
#include "hm/sim/player_command.hpp"

namespace hm::sim {

inline constexpr const char* kCommandLog = "hollenmark_sim::command";

// Bounds on what a command may carry. Names are template paths; longer ones
// name nothing in any package.
inline constexpr std::size_t kMaxCommandName = 1024;
inline constexpr std::size_t kMaxExchangePairs = 1024;
// The name generator's upper length is (max_length ÷ 3) × 2, which it
// accepts from 9 to 127.
inline constexpr std::int32_t kMinTownNameLength = 15;
inline constexpr std::int32_t kMaxTownNameLength = 191;
// The town's production limit of a material category lies in 0..this.
inline constexpr std::int32_t kMaxCategoryLimit = 999999;
inline constexpr std::uint32_t kNotifyFilterCount = 6;
// The longest name a placed entity may take, in bytes: the windows' name
// edits hold fewer characters. A longer one, from a peer or a recording,
// is refused, as is one with a control character.
inline constexpr std::size_t kEntityNameLimit = 127;

namespace command_result {
struct DragToolStarted {
    DragTool tool;
    friend bool operator==(const DragToolStarted&, const DragToolStarted&) = default;
};
struct PlacementToolStarted {
    PlacementTool tool;
    friend bool operator==(const PlacementToolStarted&, const PlacementToolStarted&) = default;
};
struct PathToolStarted {
    PathTool tool;
    friend bool operator==(const PathToolStarted&, const PathToolStarted&) = default;
};
struct NoTool {
    friend bool operator==(const NoTool&, const NoTool&) = default;
};
struct Placed {
    std::uint64_t index = 0;
    friend bool operator==(const Placed&, const Placed&) = default;
};
struct Dragged {
    std::uint8_t result = 0;  // 1 carried out, 2 rejected
    friend bool operator==(const Dragged&, const Dragged&) = default;
};
struct TownName {
    std::string name;
    friend bool operator==(const TownName&, const TownName&) = default;
};
struct Nothing {
    friend bool operator==(const Nothing&, const Nothing&) = default;
};
// The command was malformed for this town and changed nothing.
struct Refused {
    std::string reason;
    friend bool operator==(const Refused&, const Refused&) = default;
};
}  // namespace command_result

using CommandResult =
    std::variant<command_result::DragToolStarted, command_result::PlacementToolStarted,
                 command_result::PathToolStarted, command_result::NoTool, command_result::Placed,
                 command_result::Dragged, command_result::TownName, command_result::Nothing,
                 command_result::Refused>;

// The check that runs before anything is applied: the same answer on every
// peer for the same state and command. Indices, cells and rectangles are
// checked against the town's lists and map, texts and lists against their
// bounds; a town command's entity against the placed entities; a Place against
// its template's own placement rules (read from `resources`). A command that
// needs a town or a map the simulation lacks is not refused here: it is
// dropped when applied.
std::expected<void, std::string> check_player_command(const SimState& sim, const formats::ResourceIndex& resources,
                                                      const PlayerCommand& command);

// Applies one command between two steps. A refused command is logged at warn
// level and leaves the town, the generator, the queues and the tools as they
// were. `path_tool` is the caller's path tool, used by PathQuery only.
// `ApplyQueued` runs the registry sync of `passes`.
CommandResult apply_player_command(SimState& sim, const formats::ResourceIndex& resources,
                                   const PlayerCommand& command, PathTool* path_tool = nullptr,
                                   const SimPasses& passes = production_passes());

// Why a text cannot be an entity's name (too long, or a control character);
// none when it can. The same answer on every peer.
std::optional<std::string> entity_name_refusal(std::string_view name);

// The town-name list, read on first use and kept; none (logged) when it
// cannot be read, and the next call tries again.
const formats::NameDatabase* town_names_load(SimState& sim, const formats::ResourceIndex& resources);

}  // namespace hm::sim
