// Copies of the citizens' employment for the profession rules, and the
// residence records of homes.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// One copy per citizen, as many as both the citizen records and `can_work`.
std::vector<WorkerView> snapshot_employment(const TownContext& ctx);

// Removes every occurrence of the building from the profession's workplace
// list, keeping the order of the rest.
void remove_workplace_from_profession(ProfessionRegistry& professions, EntityId building, std::uint64_t profession);

// A record with max(1, families) empty families.
ResidenceRecord new_residence_record(const ResidenceSettings& settings, std::uint64_t inventory);

// Takes a residence out of service: its families are evicted, it leaves the
// town's residences, and its record waits in the site without families.
void residence_leave_service(TownContext& ctx, EntityId building);

}  // namespace hm::game
