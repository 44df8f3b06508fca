// The controller ids by which a window description's slots choose their
// page kinds, as the game's code names them.
#pragma once

#include "hm/formats/ui_assets/controller_ids.hpp"

namespace hm::app {

using formats::kCitizenPageId;
using formats::kStoragePageId;
using formats::kStorageCapacityPageId;
using formats::kWorkPlacePageId;
using formats::kConstructionPageId;
using formats::kStatusIconPageId;
using formats::kRemovalPageId;
using formats::kResourceLimitPageId;
using formats::kControlPageId;
using formats::kProductionPageId;
using formats::kPageTogglePageId;
using formats::kAttendancePageId;
using formats::kCemeteryPageId;
using formats::kConsumeProducePageId;
using formats::kUpgradePageId;
using formats::kNomadPageId;
using formats::kResidencePageId;
using formats::kTownHallPageId;
using formats::kTradePageId;
using formats::kCropFieldPageId;
using formats::kOrchardPageId;
using formats::kPasturePageId;
using formats::kEmptyPageId;

}  // namespace hm::app
