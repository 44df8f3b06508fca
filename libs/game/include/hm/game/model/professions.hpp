// Professions, workplaces and who works where.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hm/game/model/flag_bits.hpp"
#include "hm/game/model/ids.hpp"

namespace hm::game {

// The status bits of a workplace (`Workplace::flags`).
enum class WorkplaceFlag : std::uint32_t {
    // Switched off by a rule (construction, a missing worker's house) or by
    // the player; either keeps it from hiring.
    DisabledByCause = 0x1,
    DisabledByPlayer = 0x2,
    // Its production limit is reached.
    Stopped = 0x4,
    // Waiting for the goods of its next cycle.
    Waiting = 0x8,
    // Its last worker left.
    Unstaffed = 0x10,
    // Marked for demolition.
    Demolition = 0x20,
};

template <>
inline constexpr bool kFlagEnum<WorkplaceFlag> = true;

struct Workplace {
    std::optional<std::uint64_t> profession{};      // the profession it serves now
    std::optional<std::uint64_t> own_profession{};  // its template's profession
    std::vector<CitizenIndex> workers{};            // in the order they joined
    std::int32_t limit = 0;                         // the player's limit; 0 for none
    std::int32_t default_limit = 0;
    std::uint32_t flags = 0;
    bool enabled = true;
    friend bool operator==(const Workplace&, const Workplace&) = default;
};

struct ProfessionRegistry {
    // Residences in service (`town.residences`); hiring reorders it in place.
    std::vector<EntityId> residences{};
    std::map<EntityId, Workplace> workplaces{};
    // Per profession index, the workplaces serving it, in order.
    std::map<std::uint64_t, std::vector<EntityId>> profession_workplaces{};
    // Workplaces that are not marked unstaffed when their last worker leaves.
    std::set<EntityId> exempt_workplaces{};
    friend bool operator==(const ProfessionRegistry&, const ProfessionRegistry&) = default;
};

struct ProfessionEntry {
    std::string key{};
    // The profession's texts as its resource names them: the display-name and
    // death-text keys, their string table and the icon's sprite sheet.
    std::string name{};
    std::string death_text{};
    std::optional<std::string> string_table{};
    std::optional<std::string> image{};
    bool open = false;             // offered to citizens of other trades
    bool job_order_hiring = false; // takes the workplace whose site holds the oldest job
    float injury_factor = 0;
    float injury_rate = 0;
    std::int32_t carry_limit = 0;
    bool immune_at_work = false;
    friend bool operator==(const ProfessionEntry&, const ProfessionEntry&) = default;
};

// The profession list and the two professions with fixed roles: the first
// whose key ends with ":laborer" and ":builder" (0 when missing).
struct ProfessionSettings {
    std::vector<ProfessionEntry> professions{};
    std::uint64_t laborer = 0;
    std::uint64_t builder = 0;
    friend bool operator==(const ProfessionSettings&, const ProfessionSettings&) = default;
};

// A copy of one citizen's employment, so that the profession rules can work
// while the citizen records are borrowed elsewhere; the caller writes the
// workplace and profession back.
struct WorkerView {
    std::optional<EntityId> workplace{};
    std::optional<EntityId> home{};
    std::uint64_t profession = 0;
    bool adult = false;  // may work: the citizen's `can_work`
    friend bool operator==(const WorkerView&, const WorkerView&) = default;
};

}  // namespace hm::game
