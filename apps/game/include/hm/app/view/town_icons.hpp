// The town's status icons: which buildings and citizens show icons, from
// which sheet, where they stand and which of the sheet's icons are set. The
// view reads the town and never writes it.
#pragma once

#include <vector>

#include "hm/app/view/markers.hpp"
#include "hm/app/view/town_models.hpp"

namespace hm::sim {
struct SimState;
}  // namespace hm::sim

namespace hm::app {

// Buildings first, in site order, then citizens in index order; one record
// per entity that shows at least one icon.
std::vector<StatusIconInstance> build_town_icons(const TownViewCache& cache, const sim::SimState& sim);

}  // namespace hm::app
