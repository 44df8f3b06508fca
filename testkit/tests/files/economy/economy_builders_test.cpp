/*
 * Writes sample descriptions to bytes with the testkit builders, reads them back with the matching
 * format parsers and expects equal records. The tests share one helper, which takes a record, its
 * parser and a format version, and they differ in the group of records they feed it. The samples
 * mix distinct numbers, flags, missing references and nested lists, so that a field written in the
 * wrong place or width tends to show as a difference. No state passes between the checks, so their
 * order is free.
 */
#include <gtest/gtest.h>

#include "hm/testkit/economy_builders.hpp"

namespace hm::testkit {
namespace {

using namespace hm::formats;

// The record type selects the builder and the caller supplies the parser, so a mismatched pair
// shows up as a parse error or an unequal record. The version goes to the builder alone; the
// parser has to find it in the bytes.
template <class T, class Parse>
void expect_round_trip(const T& record, Parse&& parse, std::uint32_t version = 0) {
    const auto bytes = make_description(record, version);
    auto back = parse(bytes);
    // Stops before the result is dereferenced. A fatal assertion leaves just this helper, so the
    // calling test goes on with its next record; the type name in the message tells which one
    // failed.
    ASSERT_TRUE(back) << description_type_name(record) << ": " << back.error().to_string();
    EXPECT_EQ(*back, record) << description_type_name(record) << " version " << version;
}

TEST(EconomyBuilders, PeopleReadBack) {
    CitizenDescription citizen;
    // Fills the parameters from the layout table, so a slot added there is covered without a
    // change here. The values depend on the index: slot 4 holds -26 if it is an integer and 2.0 if
    // it is a float. Integers start at -30, which exercises the sign, and multiples of 0.5 are
    // exact in binary.
    for (std::size_t i = 0; i < kCitizenParameterLayout.size(); ++i) {
        const auto& slot = kCitizenParameterLayout[i];
        if (slot.integer) {
            citizen.parameters[slot.key] = CitizenParameter{std::in_place_index<1>, static_cast<std::int32_t>(i) - 30};
        } else {
            citizen.parameters[slot.key] = CitizenParameter{std::in_place_index<0>, static_cast<float>(i) * 0.5f};
        }
    }
    // The missing second entry has to come back as missing, with the list keeping its length of
    // two.
    citizen.reference_list = {"Game/Names/Female.rsc", std::nullopt};
    citizen.reference_a = "Game/Profession/Profession.rsc:laborer";
    citizen.reference_c = "Game/Profession/Profession.rsc:student";
    expect_round_trip(citizen, parse_citizen_description);

    expect_round_trip(Disease{"Cough", "Game/Icons/Cough.rsc", 1.5f, 0.3f, 4.0f, 9, 2.0f}, parse_disease);
    expect_round_trip(DiseaseDescription{3, 7, 2.0f, 3.0f, 1.0f, 0.5f, 0.25f, 1.5f, 4}, parse_disease_description);
    // The two set bits of 0x4020 lie in different bytes, so a swapped byte order or a value cut to
    // one byte would not compare equal.
    expect_round_trip(HappinessDescription{2, true, true, 0x4020, 5}, parse_happiness_description);
    expect_round_trip(AttendanceDescription{30}, parse_attendance_description);
    expect_round_trip(CemeteryDescription{"Template/Grave.rsc:resource"}, parse_cemetery_description);
    expect_round_trip(TombstoneDescription{60.0f, 24.0f}, parse_tombstone_description);
    expect_round_trip(ImmigrationDescription{"Template/Settler.rsc:resource", 10, {"Template/Hall.rsc:resource", std::nullopt},
                                             0.1f, 0.2f, 6.0f, 3.0f, 2, 8, 0.4f, 3},
                      parse_immigration_description);
    expect_round_trip(NomadDescription{"a", std::nullopt, "c"}, parse_nomad_description);
    expect_round_trip(PopulationDescription{1, 2, 3, 4, true, 5, 6, 7, false, "Template/Deer.rsc:resource", "deer"},
                      parse_population_description);
}

TEST(EconomyBuilders, ToolsReadBack) {
    expect_round_trip(FloorDescription{"Model/Floor.rsc", true}, parse_floor_description);
    // A value with its 32 bits all set shows that the field is neither narrowed nor clamped, and
    // the missing reference before it must not shift it.
    expect_round_trip(TerraformDescription{"Points/Low.rsc", 3, std::nullopt, 0xFFFFFFFF}, parse_terraform_description);
    expect_round_trip(BuildDescription{{{5, "Template/Wood.rsc:resource"}, {2, std::nullopt}}, 300, true},
                      parse_build_description);
    expect_round_trip(DestroyDescription{"Template/Ruin.rsc:resource", -1, 4, 2}, parse_destroy_description);
    // Alternating flags make a swap of two neighbours visible, which a row of equal flags would
    // hide.
    expect_round_trip(ClearAreaDescription{"Template/Tree.rsc:resource", true, false, true, false, true, false, 6},
                      parse_clear_area_description);
    expect_round_trip(CreatePlacedDescription{0x3, {0x10, 0x20}, "01..", 2, 2, 45, std::nullopt},
                      parse_create_placed_description);
    // Gaps in the middle and at the end of the list check that the names keep their slots instead
    // of closing up.
    expect_round_trip(CreateFencedDescription{0xF, {"i", std::nullopt, "c", "e", "s", std::nullopt}, 20, 18, 4, 3, true,
                                              "Template/Grass.rsc:resource"},
                      parse_create_fenced_description);
    expect_round_trip(CreateBridgeDescription{1, 2, 4, 8, 16, 1, {"end", "one", "two", std::nullopt, "eight"}},
                      parse_create_bridge_description);
    expect_round_trip(CreateDragDescription{0x6, 10, 8, 2, 1, true, "Template/Field.rsc:resource"},
                      parse_create_drag_description);
    expect_round_trip(CreateRoadDescription{7, "Template/Stone.rsc:resource"}, parse_create_road_description);
    expect_round_trip(CreateRemovalDescription{true, {"Template/Tree.rsc:resource", ""}, "Template/Marker.rsc:resource",
                                               true, false, true, true},
                      parse_create_removal_description);
}

TEST(EconomyBuilders, WorkReadBack) {
    expect_round_trip(Profession{"Dialog/StringTable.rsc", "UI/Professions.rsc", "farmer", "farmer_tip", "farmer_died",
                                 3, true, false, 1, 2, 40, true},
                      parse_profession);
    expect_round_trip(WorkPlaceDescription{"Game/Profession/Profession.rsc:farmer", "x"}, parse_work_place_description);
    expect_round_trip(WorkDescription{6, 1, 2, true, 100, true}, parse_work_description);
    expect_round_trip(RadiusDescription{12, "Decal/Ring.rsc"}, parse_radius_description);
    // The records here are built in two format versions. Under version 0 the category is 0, the
    // value that has to come back for the records to be equal; under version 1 it is 9, so a
    // category that was not carried through would be noticed.
    for (std::uint32_t version : {0u, 1u}) {
        const std::uint32_t category = version == 0 ? 0 : 9;
        expect_round_trip(HuntDescription{2.0f, category}, parse_hunt_description, version);
        expect_round_trip(FishingDescription{"Template/Fish.rsc:resource", 0x8, category}, parse_fishing_description,
                          version);
        expect_round_trip(ForesterDescription{"Template/Pine.rsc:resource", category}, parse_forester_description,
                          version);
        expect_round_trip(CropFieldDescription{0.5f, category}, parse_crop_field_description, version);
        expect_round_trip(OrchardDescription{2, 3, 0.25f, category}, parse_orchard_description, version);
        // This record has a single value and is nonzero in both versions, 5 and then 11, so it has
        // to survive in version 0 as well.
        expect_round_trip(PastureDescription{version == 0 ? 5u : 11u}, parse_pasture_description, version);
        expect_round_trip(LivestockDescription{"Template/Sheep.rsc:resource", 0.5f, category},
                          parse_livestock_description, version);
    }
    expect_round_trip(HerbalistDescription{{"Template/Herb.rsc:resource", std::nullopt}, 7}, parse_herbalist_description);
    expect_round_trip(QuarryDescription{1.5f, 2.5f, "Template/QuarryPoints.rsc:resource"}, parse_quarry_description);
}

TEST(EconomyBuilders, GoodsReadBack) {
    expect_round_trip(RawMaterialDescription{"UI/Goods.rsc", "Dialog/StringTable.rsc", "wood", "wood_icon", 1, 2, 3, 4,
                                             0x400, 0.5f, 7, true},
                      parse_raw_material_description);
    expect_round_trip(ValueDescription{"UI/Stock.rsc", "icon", std::nullopt, "wood", 12, 1, 2}, parse_value_description);
    expect_round_trip(StorageDescription{0x420, true, false, 50, {{1, "a"}, {2, std::nullopt}}},
                      parse_storage_description);
    expect_round_trip(StorageLocationDescription{0x1234}, parse_storage_location_description);
    expect_round_trip(AutoPickupDescription{true}, parse_auto_pickup_description);
    expect_round_trip(ResidenceDescription{2, 3, 0.5f, 1.5f}, parse_residence_description);
    // A full recipe is followed by one without ingredients or product, so a list of length zero is
    // read back in the middle of the record and the numbers after it must still line up.
    expect_round_trip(ConsumeProduceDescription{"Dialog/Recipes.rsc",
                                                {Recipe{{{"Template/Wheat.rsc:resource", 2}}, "Template/Flour.rsc:resource", 1, "flour"},
                                                 Recipe{{}, std::nullopt, 0, ""}},
                                                10, 2, 3, 4, 1.5f, 20, 7},
                      parse_consume_produce_description);
    // The lists hold one entry apiece, and a missing reference sits between the visit intervals
    // and the boat. An entry read at the wrong size would disturb the fields behind it, down to
    // the closing 0.25 and 2.
    expect_round_trip(TradeDescription{"Template/Trader.rsc:resource",
                                       {MerchantKind{"Dialog/Trade.rsc", "food", {"Template/Fish.rsc:resource"}, {1, 2}, 3,
                                                     0x20, 0x40, 0x400}},
                                       {VisitInterval{10, 6.0f, 1.0f, 4, 5}},
                                       std::nullopt,
                                       "Game/Boat.rsc",
                                       {TradeNote{1, "a", "b"}},
                                       0.25f,
                                       2},
                      parse_trade_description);
    // Four different numbers in two pairs reveal a swap within a pair as well as between pairs.
    expect_round_trip(MarketDescription{0.8f, {{1, 2}, {3, 4}}}, parse_market_description);
}

}  // namespace
}  // namespace hm::testkit
