// Professions, workplaces and who works where.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hm/game/model/ids.hpp"

namespace hm::game {

// Workplace status bits.
inline constexpr std::uint8_t kWorkplaceDisabledBuilding = 1;
inline constexpr std::uint8_t kWorkplaceDisabled = 2;
inline constexpr std::uint8_t kWorkplaceStopped = 4;
inline constexpr std::uint8_t kWorkplaceWaiting = 8;
inline constexpr std::uint8_t kWorkplaceUnstaffed = 16;
inline constexpr std::uint8_t kWorkplaceDemolition = 32;

struct Workplace {
    std::optional<std::uint64_t> profession{};
    std::vector<CitizenIndex> workers{};
    std::int32_t limit = 0;
    std::int32_t default_limit = 0;
    std::uint8_t flags = 0;
    bool enabled = true;
    friend bool operator==(const Workplace&, const Workplace&) = default;
};

struct ProfessionRegistry {
    std::map<EntityId, Workplace> workplaces{};
    // Per profession index, the workplaces that hire it, in order.
    std::map<std::uint64_t, std::vector<EntityId>> by_profession{};
    std::set<EntityId> suspended{};
    // Residences in service, in order (`town.residences`).
    std::vector<EntityId> residences{};
    friend bool operator==(const ProfessionRegistry&, const ProfessionRegistry&) = default;
};

struct ProfessionEntry {
    std::string key{};
    bool open = false;         // offered to citizens of other trades
    bool order_hiring = false; // hired by job order rather than by workplace
    float injury_factor = 0;
    float injury_rate = 0;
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

// A citizen's employment, copied so that profession rules can work while the
// citizen records are borrowed elsewhere.
struct EmploymentCopy {
    std::optional<EntityId> workplace{};
    std::optional<EntityId> home{};
    std::uint64_t profession = 0;
    bool can_work = false;
    friend bool operator==(const EmploymentCopy&, const EmploymentCopy&) = default;
};

}  // namespace hm::game
