// The page kinds whose pages are not written yet: each holds its place in
// the page variant, and the page factory makes an empty page (with its
// warning) for their controller ids. A kind that lands defines its record in
// its own header, included by pages.hpp, and leaves this list.
#pragma once

namespace hm::app {

struct CitizenPage {};
struct StoragePage {};
struct StorageCapacityPage {};
struct WorkPlacePage {};
struct ConstructionPage {};
struct RemovalPage {};
struct ProductionPage {};
struct AttendancePage {};
struct ConsumeProducePage {};
struct NomadPage {};
struct ResidencePage {};
struct TownHallPage {};
struct TradePage {};
struct SelectResourcePage {};

}  // namespace hm::app
