// The operations that the town's pending changes carry out on citizens and
// buildings: a new citizen with all its records, crop choices, control
// messages to a building's components and trading-post settings; and the
// check that refuses commands whose fields do not name anything in the town.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "hm/core/random.hpp"
#include "hm/game/model/command.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/goals.hpp"

namespace hm::game {

inline constexpr const char* kAgentsLogTarget = "hollenmark::game::agents";

// What a new citizen starts with, from the town's defaults.
struct CitizenDefaults {
    std::vector<InventoryItem> carried{};
    std::int32_t carry_limit = 0;
    std::uint64_t profession = 0;
    // The citizen character description: radius, yaw offset and the rest.
    CharacterValues description{};
};

// The town's citizen factory: `new_citizen` with the town's name tables and
// lifespan values, or, when the town has no name tables (no citizen
// template), a copy of the template record with the given sex and without
// the template's spouse, guardian, school and education.
CitizenBase make_town_citizen(TownContext& ctx, const CitizenBase& tmpl, std::uint8_t sex);

// What the town's newcomers start with: no goods, no carrying limit (the
// think step takes the profession's), the laborer profession and the town's
// citizen character description.
CitizenDefaults town_citizen_defaults(const Town& town);

// Appends one citizen to every per-citizen list and returns its index.
// Draws the age and one `rand_below(1)` before the factory's own draws.
CitizenIndex add_citizen(TownContext& ctx, const AgentCommandCalls& calls, const CitizenDefaults& defaults,
                         float age_from, float age_to, Vec3 position, std::uint8_t sex, bool is_child,
                         std::optional<CitizenIndex> guardian);

// The crop choice of a field or orchard: none for "no crop".
void set_field_crop(TownContext& ctx, const AgentCommandCalls& calls, EntityId site,
                    std::optional<std::uint64_t> crop);
void set_orchard_crop(TownContext& ctx, const AgentCommandCalls& calls, EntityId site,
                      std::optional<std::uint64_t> crop);

// CRC-32 of a component name encoded as UTF-16LE.
std::uint32_t component_type_id(std::string_view name);

// A message that needs a call this build has not filled is refused (logged)
// and changes nothing.
void apply_control_message(TownContext& ctx, const AgentCommandCalls& calls, EntityId site, std::uint32_t component,
                           std::int32_t message);
void apply_trade_setting(TownContext& ctx, EntityId site, const TradeSetting& setting);

// Why a command was refused.
struct CommandRefusal {
    std::string reason{};
    friend bool operator==(const CommandRefusal&, const CommandRefusal&) = default;
};

// A command from a player, a peer or a recording names cells, raw materials,
// professions and templates by index. One that names something the town does
// not have, or a state message that only the rules send, is refused with its
// reason logged, before anything changes; a missing building is not refused
// (its command simply has no effect).
std::expected<void, CommandRefusal> check_town_command(const Town& town, const Command& command);

}  // namespace hm::game
