// Player commands: the check that every peer answers alike, then the effect
// of each variant.
#include "hm/sim/driver/commands.hpp"

#include <utility>

#include <fmt/format.h>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/game/agents/behaviour/commands.hpp"
#include "hm/game/people/life/names.hpp"
#include "hm/sim/driver/drag_tools.hpp"
#include "hm/sim/driver/tools.hpp"
#include "hm/sim/model/site_templates.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::sim {

namespace {

namespace pc = player_command;
namespace cr = command_result;
using Check = std::expected<void, std::string>;

constexpr const char* kTownNamesEntry = "Game/Names/Cities_resource.crs";
constexpr std::int32_t kTownNameMin = 5;

Check refuse(std::string reason) { return std::unexpected(std::move(reason)); }

// The limit is in bytes, so a name with multi-byte characters reaches it with fewer characters. A
// name of exactly kMaxCommandName bytes passes.
Check check_name(std::string_view what, const std::string& name) {
    if (name.size() <= kMaxCommandName) return {};
    return refuse(fmt::format("{} of {} bytes is longer than {}", what, name.size(), kMaxCommandName));
}

// Checks the range alone: an entity that is no longer in use still has its slot in the list and
// passes.
Check check_placed(const game::Town& town, std::uint64_t entity) {
    if (entity < town.placed.size()) return {};
    return refuse(fmt::format("entity {} outside the town's {} placed entities", entity, town.placed.size()));
}

// The placed entity a town command acts on; none for the commands that name
// none (SetCount, PlanRoad, ClearRoad).
std::optional<std::uint64_t> command_entity(const game::Command& command) {
    return std::visit(
        [](const auto& c) -> std::optional<std::uint64_t> {
            // Decided at compile time by whether the command type has a member called entity. A
            // new command that stores its entity under another name would get none here and skip
            // the range check in check_town.
            if constexpr (requires { c.entity; }) {
                return c.entity;
            } else {
                return std::nullopt;
            }
        },
        command);
}

// The town rules' check logs its own refusals.
Check check_town(const game::Town& town, const game::Command& command, bool& logged) {
    // A command for an entity the town does not have would be dropped at the
    // sync after its sender was told it went through.
    if (const auto entity = command_entity(command)) {
        if (auto r = check_placed(town, *entity); !r) return r;
    }
    if (const auto* exchange = std::get_if<game::command::Exchange>(&command)) {
        const std::size_t pairs = exchange->sell.size() + exchange->buy.size();
        if (pairs > kMaxExchangePairs)
            return refuse(fmt::format("exchange of {} pairs is longer than {}", pairs, kMaxExchangePairs));
    }
    // Runs after the range and size checks, so the town rules see an entity index that is inside
    // the placed list and an exchange of limited length.
    if (auto r = game::check_town_command(town, command); !r) {
        logged = true;
        return refuse(std::move(r.error().reason));
    }
    return {};
}

// Anything that is not a Placed is taken to be a Citizen; if a third alternative were added,
// std::get would throw for it.
Check check_path_target(const game::Town& town, const PathTarget& target) {
    if (const auto* placed = std::get_if<path_target::Placed>(&target)) return check_placed(town, placed->index);
    const std::uint64_t c = std::get<path_target::Citizen>(target).index;
    if (c < town.citizens.size()) return {};
    return refuse(fmt::format("citizen {} outside the town's {} citizens", c, town.citizens.size()));
}

void log_refusal(const std::string& reason) {
    const auto& log = HM_LOGGER(kCommandLog);
    HM_LOG(log, warn, "command refused: {}", reason);
}

// Tries placement, drag and path in that order, and the first kind that accepts the name is
// started. A name that none accepts gives NoTool, not a refusal.
CommandResult start_tool_command(SimState& sim, const formats::ResourceIndex& resources, const std::string& name) {
    if (!sim.town) return cr::NoTool{};
    if (auto placement = start_placement_tool(resources, sim, name))
        return cr::PlacementToolStarted{std::move(*placement)};
    if (auto drag = start_tool(resources, sim, name)) {
        // A drag tool is also stored under its name because a later DragCommand carries just the
        // name and finds the tool in sim.tools. The store must come before the next line, which
        // moves the tool out.
        tool_map_put(sim.tools, name, *drag);
        return cr::DragToolStarted{std::move(*drag)};
    }
    if (auto path = start_path_tool(resources, name)) return cr::PathToolStarted{std::move(*path)};
    return cr::NoTool{};
}

// Queues the upgrade instead of carrying it out. The template is looked up and its site template
// built before the command is queued, so the queued entry can refer to it by index. If the
// template is not found, nothing is queued and the caller still gets Nothing.
CommandResult upgrade_command(SimState& sim, const formats::ResourceIndex& resources, const pc::Upgrade& c) {
    if (!sim.town) return cr::Nothing{};
    game::Town& town = *sim.town;
    const auto index = template_index(resources, c.template_path, town.templates);
    resolve_template_materials(town, resources);
    if (index) {
        (void)build_site_template(town, resources, *index, sim.resources);
        town.changes.commands.push_back(game::command::Upgrade{c.entity, *index});
    }
    return cr::Nothing{};
}

CommandResult town_name_command(SimState& sim, const formats::ResourceIndex& resources, std::int32_t max_length) {
    const formats::NameDatabase* names = town_names_load(sim, resources);
    if (names == nullptr) return cr::Nothing{};
    // The division comes first and drops the remainder: a max_length of 20 gives 6 * 2 = 12, where
    // 20 * 2 / 3 would give 13. The generator is the simulation's own, so asking for a name can
    // affect what it yields afterwards.
    std::string name = game::generate_name(*names, sim.rng, kTownNameMin, (max_length / 3) * 2);
    // Completes the ending, so "Ashvill" becomes "Ashville". The length test leaves a name that is
    // just "vill" as it is.
    if (name.size() >= 5 && name.ends_with("vill")) name += 'e';
    return cr::TownName{std::move(name)};
}

// Takes the state as const, so asking changes nothing in it. Without a town, most checks that need
// one let the command through, and apply_player_command then does nothing with it. Limits on names
// and numbers hold with or without a town.
Check check_command(const SimState& sim, const formats::ResourceIndex& resources, const PlayerCommand& command,
                    bool& logged) {
    const game::Town* town = sim.town ? &*sim.town : nullptr;
    return std::visit(
        core::Overloaded{
            [&](const pc::Town& c) -> Check { return town ? check_town(*town, c.command, logged) : Check{}; },
            [&](const pc::ApplyQueued&) -> Check { return {}; },
            [&](const pc::Upgrade& c) -> Check {
                if (auto r = check_name("template name", c.template_path); !r) return r;
                return town ? check_placed(*town, c.entity) : Check{};
            },
            [&](const pc::StartTool& c) -> Check { return check_name("template name", c.template_path); },
            [&](const pc::Place& c) -> Check {
                if (!town) return {};
                if (auto reason = place_command_refusal(sim, resources, c.placement)) return refuse(std::move(*reason));
                return {};
            },
            [&](const pc::DragCommand& c) -> Check {
                if (auto r = check_name("template name", c.drag.template_name); !r) return r;
                // Without a town or terrain there is nothing to test the drag against; the apply
                // step requires both before it touches them.
                if (!town || !sim.terrain) return {};
                if (auto reason = drag_refusal(sim, c.drag.start, c.drag.end, c.drag.restrict_rect))
                    return refuse(std::move(*reason));
                return {};
            },
            [&](const pc::PathQuery& c) -> Check { return town ? check_path_target(*town, c.entity) : Check{}; },
            [&](const pc::RandomTownName& c) -> Check {
                if (c.max_length >= kMinTownNameLength && c.max_length <= kMaxTownNameLength) return {};
                return refuse(fmt::format("town name length {} outside {} to {}", c.max_length, kMinTownNameLength,
                                          kMaxTownNameLength));
            },
            [&](const pc::RenameTown& c) -> Check { return check_name("town name", c.name); },
            [&](const pc::SetSpeed&) -> Check { return {}; },
            [&](const pc::SetPaused&) -> Check { return {}; },
            [&](const pc::SetCategoryLimit& c) -> Check {
                const std::size_t categories = sim.stock.limit.size();
                // The apply step indexes sim.stock.limit with this category and tests nothing
                // further, so this comparison is what keeps that write in bounds.
                if (c.category >= categories)
                    return refuse(fmt::format("material category {} outside 0 to {}", c.category, categories - 1));
                // The limit is stored as unsigned: a value of -1 let through here would be kept as
                // 4294967295.
                if (c.value < 0 || c.value > kMaxCategoryLimit)
                    return refuse(fmt::format("limit {} outside 0 to {}", c.value, kMaxCategoryLimit));
                return {};
            },
            [&](const pc::SetNotifyFilter& c) -> Check {
                // Keeps the index that apply_player_command uses on sim.event_log.notify below
                // kNotifyFilterCount.
                if (c.filter < kNotifyFilterCount) return {};
                return refuse(fmt::format("notify filter {} outside 0 to {}", c.filter, kNotifyFilterCount - 1));
            },
            [&](const pc::RenameEntity& c) -> Check {
                if (auto reason = entity_name_refusal(c.name)) return refuse(std::move(*reason));
                return town ? check_placed(*town, c.entity) : Check{};
            },
        },
        command);
}

}  // namespace

// Returns the reason for a refusal, or none if the name may be used. The length is in bytes. An
// empty name is accepted, since RenameEntity uses it to remove a name.
std::optional<std::string> entity_name_refusal(std::string_view name) {
    if (name.size() > kEntityNameLimit)
        return fmt::format("an entity name of {} bytes is longer than {}", name.size(), kEntityNameLimit);
    for (const char ch : name) {
        // Compared as unsigned because char may be signed, and then the bytes of multi-byte
        // characters would be negative and look like control characters. Byte 0xC3 is 195 and
        // passes; a tab, 0x09, is refused.
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F) return fmt::format("an entity name holds the control character {:#04x}", u);
    }
    return std::nullopt;
}

// Gives the same answer as apply_player_command would for the same state, but applies nothing.
std::expected<void, std::string> check_player_command(const SimState& sim, const formats::ResourceIndex& resources,
                                                      const PlayerCommand& command) {
    bool logged = false;
    return check_command(sim, resources, command, logged);
}

CommandResult apply_player_command(SimState& sim, const formats::ResourceIndex& resources,
                                   const PlayerCommand& command, PathTool* path_tool, const SimPasses& passes) {
    bool logged = false;
    // The check is repeated on the state as it is now, because a command accepted earlier may no
    // longer fit. The variants below rely on it for ranges and do not test them again.
    if (auto ok = check_command(sim, resources, command, logged); !ok) {
        // Must come before the return, which moves the reason out of ok.
        if (!logged) log_refusal(ok.error());
        return cr::Refused{std::move(ok.error())};
    }
    return std::visit(
        core::Overloaded{
            [&](const pc::Town& c) -> CommandResult {
                // Queued, not applied: the command waits in the town's changes, in order of
                // arrival.
                if (sim.town) sim.town->changes.commands.push_back(c.command);
                return cr::Nothing{};
            },
            [&](const pc::ApplyQueued& c) -> CommandResult {
                if (!has_town(sim) || !has_map(sim)) return cr::Nothing{};
                // The calendar values and the environment flag are copied into the town before the
                // sync runs, so the sync works with the current ones. The flag is 1 just when
                // there is an environment and its state is 0.
                if (c.with_calendar) {
                    game::Town& town = *sim.town;
                    town.calendar_seconds = calendar_seconds(sim.calendar.time);
                    town.calendar_year = sim.calendar.year;
                    town.environment_flag = sim.environment && sim.environment->state == 0 ? 1 : 0;
                }
                passes.town_registry_sync(sim, resources);
                return cr::Nothing{};
            },
            [&](const pc::Upgrade& c) { return upgrade_command(sim, resources, c); },
            [&](const pc::StartTool& c) { return start_tool_command(sim, resources, c.template_path); },
            // The check has refused every Place that would not fit; without a
            // height grid no Place can be checked, so none is applied.
            [&](const pc::Place& c) -> CommandResult {
                if (!has_town(sim) || !has_map(sim)) return cr::Nothing{};
                return cr::Placed{place_entity(sim, resources, c.placement)};
            },
            [&](const pc::DragCommand& c) -> CommandResult {
                if (!has_town(sim) || !has_map(sim)) return cr::Nothing{};
                // Finds the tool that start_tool_command stored under this name. If none was
                // started, the drag has no effect.
                const DragTool* tool = tool_map_find(sim.tools, c.drag.template_name);
                if (tool == nullptr) return cr::Nothing{};
                // The drag goes into a copy, so the stored tool stays as it was started and can
                // serve the next drag.
                const DragTool copy = tool_with_drag(*tool, c.drag);
                return cr::Dragged{apply_drag(copy, resources, sim, *sim.terrain)};
            },
            [&](const pc::PathQuery& c) -> CommandResult {
                // The answer goes into the caller's path tool, not into the result; a caller
                // without one passes null and the query is skipped.
                if (path_tool != nullptr && sim.town) path_tool_query(*path_tool, sim, c.entity);
                return cr::Nothing{};
            },
            [&](const pc::RandomTownName& c) { return town_name_command(sim, resources, c.max_length); },
            // The game screen handles these itself.
            [&](const pc::RenameTown&) -> CommandResult { return cr::Nothing{}; },
            [&](const pc::SetSpeed&) -> CommandResult { return cr::Nothing{}; },
            [&](const pc::SetPaused&) -> CommandResult { return cr::Nothing{}; },
            [&](const pc::SetCategoryLimit& c) -> CommandResult {
                // The conversion cannot change the value, since the check has limited it to 0 up
                // to kMaxCategoryLimit.
                sim.stock.limit[c.category] = static_cast<std::uint32_t>(c.value);
                return cr::Nothing{};
            },
            [&](const pc::SetNotifyFilter& c) -> CommandResult {
                sim.event_log.notify[c.filter] = c.on;
                return cr::Nothing{};
            },
            [&](const pc::RenameEntity& c) -> CommandResult {
                if (!sim.town) return cr::Nothing{};
                // An empty name removes the entry, so entity_names never gets a blank name from
                // this command.
                if (c.name.empty())
                    sim.town->entity_names.erase(c.entity);
                else
                    sim.town->entity_names[c.entity] = c.name;
                return cr::Nothing{};
            },
        },
        command);
}

// Loads the names on first use and keeps them in sim, so later calls skip the reading and parsing.
// The pointer refers into sim.town_names and is valid while that is left alone. A failure is
// logged and not remembered: the next call tries again.
const formats::NameDatabase* town_names_load(SimState& sim, const formats::ResourceIndex& resources) {
    if (sim.town_names) return &*sim.town_names;
    auto bytes = formats::pkg_read_resource(resources, kTownNamesEntry);
    // A read error is turned into a failed parse result, so one branch below reports both kinds of
    // failure.
    auto names = bytes ? formats::parse_name_database(*bytes) : core::FormatResult<formats::NameDatabase>(
                                                                     std::unexpected(std::move(bytes.error())));
    if (!names) {
        const auto& log = HM_LOGGER(kCommandLog);
        HM_LOG(log, err, "town names: {}", names.error().to_string());
        return nullptr;
    }
    sim.town_names = std::move(*names);
    return &*sim.town_names;
}

}  // namespace hm::sim
