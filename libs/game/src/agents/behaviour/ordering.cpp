// The citizens' preference order: those without a guardian first, then by sex.
#include "hm/game/agents/behaviour/ordering.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"

namespace hm::game {

std::uint32_t citizen_order_key(const CitizenBase& base) {
    return (static_cast<std::uint32_t>(base.guardian.has_value() ? 1 : 0) << 12) |
           (static_cast<std::uint32_t>(base.sex) << 8);
}

void sort_citizens_by_guardian_and_sex(std::vector<CitizenIndex>& citizens, const std::vector<CitizenBase>& bases) {
    for (const CitizenIndex c : citizens) HM_ASSERT(c < bases.size(), "citizen index outside the base records");
    // A stable ordering by a key is unique, so any stable sort gives it.
    std::stable_sort(citizens.begin(), citizens.end(), [&](CitizenIndex a, CitizenIndex b) {
        return citizen_order_key(bases[a]) < citizen_order_key(bases[b]);
    });
}

}  // namespace hm::game
