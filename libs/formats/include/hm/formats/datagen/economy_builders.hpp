// Writers of the town economy descriptions for tests and demo data: every
// record of hm/formats/economy written back in its stored layout, so a test
// or a demo template can carry a profession, a storage or a trade part.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "hm/formats/economy/citizen.hpp"
#include "hm/formats/economy/consume_produce.hpp"
#include "hm/formats/economy/disease.hpp"
#include "hm/formats/economy/drag.hpp"
#include "hm/formats/economy/farming.hpp"
#include "hm/formats/economy/floor.hpp"
#include "hm/formats/economy/gathering.hpp"
#include "hm/formats/economy/happiness.hpp"
#include "hm/formats/economy/immigration.hpp"
#include "hm/formats/economy/placed.hpp"
#include "hm/formats/economy/profession.hpp"
#include "hm/formats/economy/raw_material.hpp"
#include "hm/formats/economy/site.hpp"
#include "hm/formats/economy/storage.hpp"
#include "hm/formats/economy/trade.hpp"
#include "hm/formats/datagen/crs_builder.hpp"

namespace hm::datagen {

// Offset of the root block's body in a resource without dependencies: the
// outer frame (12), the header (16) and the root frame (12).
inline constexpr std::uint64_t kDescriptionBodyOffset = 40;

#define HM_ECONOMY_DESCRIPTION(Type)                                  \
    std::string_view description_type_name(const formats::Type&);    \
    void write_description_body(CrsBuilder& b, const formats::Type& d, std::uint32_t version);

HM_ECONOMY_DESCRIPTION(CitizenDescription)
HM_ECONOMY_DESCRIPTION(Disease)
HM_ECONOMY_DESCRIPTION(DiseaseDescription)
HM_ECONOMY_DESCRIPTION(HappinessDescription)
HM_ECONOMY_DESCRIPTION(AttendanceDescription)
HM_ECONOMY_DESCRIPTION(CemeteryDescription)
HM_ECONOMY_DESCRIPTION(TombstoneDescription)
HM_ECONOMY_DESCRIPTION(ImmigrationDescription)
HM_ECONOMY_DESCRIPTION(NomadDescription)
HM_ECONOMY_DESCRIPTION(PopulationDescription)
HM_ECONOMY_DESCRIPTION(FloorDescription)
HM_ECONOMY_DESCRIPTION(TerraformDescription)
HM_ECONOMY_DESCRIPTION(BuildDescription)
HM_ECONOMY_DESCRIPTION(DestroyDescription)
HM_ECONOMY_DESCRIPTION(ClearAreaDescription)
HM_ECONOMY_DESCRIPTION(CreatePlacedDescription)
HM_ECONOMY_DESCRIPTION(CreateFencedDescription)
HM_ECONOMY_DESCRIPTION(CreateBridgeDescription)
HM_ECONOMY_DESCRIPTION(CreateDragDescription)
HM_ECONOMY_DESCRIPTION(CreateRoadDescription)
HM_ECONOMY_DESCRIPTION(CreateRemovalDescription)
HM_ECONOMY_DESCRIPTION(Profession)
HM_ECONOMY_DESCRIPTION(WorkPlaceDescription)
HM_ECONOMY_DESCRIPTION(WorkDescription)
HM_ECONOMY_DESCRIPTION(RadiusDescription)
HM_ECONOMY_DESCRIPTION(HuntDescription)
HM_ECONOMY_DESCRIPTION(FishingDescription)
HM_ECONOMY_DESCRIPTION(ForesterDescription)
HM_ECONOMY_DESCRIPTION(HerbalistDescription)
HM_ECONOMY_DESCRIPTION(QuarryDescription)
HM_ECONOMY_DESCRIPTION(CropFieldDescription)
HM_ECONOMY_DESCRIPTION(OrchardDescription)
HM_ECONOMY_DESCRIPTION(PastureDescription)
HM_ECONOMY_DESCRIPTION(LivestockDescription)
HM_ECONOMY_DESCRIPTION(RawMaterialDescription)
HM_ECONOMY_DESCRIPTION(ValueDescription)
HM_ECONOMY_DESCRIPTION(StorageDescription)
HM_ECONOMY_DESCRIPTION(StorageLocationDescription)
HM_ECONOMY_DESCRIPTION(AutoPickupDescription)
HM_ECONOMY_DESCRIPTION(ResidenceDescription)
HM_ECONOMY_DESCRIPTION(ConsumeProduceDescription)
HM_ECONOMY_DESCRIPTION(TradeDescription)
HM_ECONOMY_DESCRIPTION(MarketDescription)

#undef HM_ECONOMY_DESCRIPTION

// A whole resource holding one description. The root block's version is
// `version`; the versioned workplace bodies write their later field only
// when it is not 0.
template <class T>
std::vector<std::uint8_t> make_description(const T& d, std::uint32_t version = 0, const ResourceOptions& options = {}) {
    return make_resource(
        description_type_name(d), version, [&](CrsBuilder& b) { write_description_body(b, d, version); }, options);
}

}  // namespace hm::datagen
