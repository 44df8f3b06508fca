// The town's status icons: which buildings and citizens show icons, from
// which sheet, where they stand and which of the sheet's icons are set. The
// view reads the town and never writes it.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/app/view/markers.hpp"
#include "hm/app/view/town_models.hpp"

namespace hm::game {
struct SiteTemplate;
}  // namespace hm::game

namespace hm::sim {
struct SimState;
}  // namespace hm::sim

namespace hm::app {

// How a site template stands its icons: with mode 1 (on a site without
// parts) above the entity's own position at `height`, otherwise one unit
// above the centre cell of its footprint.
struct SiteIconPlacement {
    std::int32_t mode = 0;
    float height = 0;
};
using SiteIconPlacementOf = SiteIconPlacement (*)(const game::SiteTemplate&);

// The town's own: the height of the template's model (the height of the
// last model of its first variant, 0 without one); the mode is not read
// from the packages yet, so every site stands its icons over its footprint.
SiteIconPlacement site_icon_placement(const game::SiteTemplate& site_template);

// Buildings first, in site order, then citizens in index order; one record
// per entity that shows at least one icon.
std::vector<StatusIconInstance> build_town_icons(const TownViewCache& cache, const sim::SimState& sim,
                                                 SiteIconPlacementOf placement = site_icon_placement);

}  // namespace hm::app
