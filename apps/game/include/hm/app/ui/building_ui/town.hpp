// What the entity windows ask the town every update about a building: the
// page its dialog shows, the state of a component's switch, the goods it made
// and used, and how full a cemetery is. All read the town and change nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "hm/app/ui/entity_ui/entity_key.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::app {

inline constexpr std::string_view kBuildingUiLog = "hollenmark::ui::building_ui";

// The components whose switches have rules of their own: the CRC-32 of the
// component's save name in UTF-16LE.
inline constexpr std::uint32_t kCropFieldComponent = 0xA3CCD302;
inline constexpr std::uint32_t kOrchardComponent = 0xA9819B71;
inline constexpr std::uint32_t kForesterComponent = 0xB18EACDA;
inline constexpr std::uint32_t kAttendanceComponent = 0x5146364D;
inline constexpr std::uint32_t kTradeComponent = 0x9292C700;
inline constexpr std::uint32_t kPastureComponent = 0x66AE21AD;

// The pages of a building's dialog that the town's state chooses.
inline constexpr std::int32_t kConstructionPage = 2;
inline constexpr std::int32_t kRemovalPage = 3;
inline constexpr std::int32_t kToggledPage = 4;

// A switch's state: bit 0 enabled, bit 1 checked.
inline constexpr std::uint8_t kControlEnabled = 1;
inline constexpr std::uint8_t kControlChecked = 2;

// The state a building's machine is in, or about to enter when a transition
// is pending; negative for none.
std::int8_t site_state_code(const game::Site& site);

// The page of the window's "pages" control: the removal page while the site
// is taken down or ruined, the construction page while it is built or
// cleared, the toggled page while a page toggle holds it, else the default.
std::int32_t choose_entity_page(const sim::SimState& sim, const EntityKey& key, std::int32_t default_page,
                                std::int32_t current_page);

// The switch `index` of component `kind` of the entity's building.
std::uint8_t control_state(const sim::SimState& sim, std::uint64_t entity, std::uint32_t kind, std::uint32_t index);

// The building's production record as (this year's, last year's) goods:
// its two lists when the record is of the current year, else nothing for
// this year and its first list for the last; none without a record.
using MaterialAmounts = std::vector<std::pair<std::uint64_t, std::int32_t>>;
std::optional<std::pair<MaterialAmounts, MaterialAmounts>> entity_production_lists(const sim::SimState& sim,
                                                                                   std::uint64_t entity);

// A cemetery's graves that hold a tombstone, and all its grave cells; none
// for another building. A grave cell outside the map counts as empty.
std::optional<std::pair<std::int32_t, std::int32_t>> cemetery_graves(const sim::SimState& sim, std::uint64_t entity);

}  // namespace hm::app
