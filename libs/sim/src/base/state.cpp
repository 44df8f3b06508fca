// Lookups on the simulation's top record.
#include "hm/sim/base/state.hpp"

namespace hm::sim {

std::optional<ProfessionRecord> profession_by_name(const SimState& sim, std::string_view name) {
    for (const ProfessionRecord& p : sim.profession_records)
        if (p.name == name) return p;
    return std::nullopt;
}

}  // namespace hm::sim
