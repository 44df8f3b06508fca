// The town's citizens as a saved town lists them: the citizen list with the
// map from saved citizen objects to citizen indices, each citizen's life
// record, and the town's history series.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "hm/game/model/citizen.hpp"
#include "hm/game/model/stock.hpp"
#include "hm/sim/load/ref_lists.hpp"

namespace hm::sim {

// One life record (`CitizenBase`) per citizen object, in order, appended to
// `out`. A citizen is educated when bit 0x400 of `citizen.flags` is set, or
// when the threshold is above 0 and its education reaches it. The saved sex
// is kept as the bit "sex is 1"; any other saved value reads as 0.
void read_citizen_lives(std::span<const std::pair<std::uint32_t, const formats::SavedObject*>> citizens,
                        const LoadedSave& save, const CitizenIdMap& ids, std::int32_t education_threshold,
                        std::vector<game::CitizenBase>& out);

struct SavedTownCitizens {
    std::vector<game::CitizenBase> citizens;
    CitizenIdMap ids;
};
// `town.citizens`: one citizen per item that names an object of the save,
// numbered in item order; an object named twice maps to its later citizen.
SavedTownCitizens read_town_citizens(const LoadedSave& save, std::int32_t education_threshold);

// `town.history` (the first 71 items' `values`) and `town.time_198`.
game::TownHistory read_town_history(const LoadedSave& save);

}  // namespace hm::sim
