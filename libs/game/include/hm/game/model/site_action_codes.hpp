// The action codes of the buildings' state machines: the machine tables name
// a code for each state's enter, update and exit and for each transition, and
// the site action table keeps one rule per code.
#pragma once

#include <cstdint>

namespace hm::game {

enum class SiteAction : std::uint8_t {
    None = 0,
    // Clearing the ground; exit 3 leaves state 0, exit 4 state 21.
    ClearingEnter = 1,
    ClearingUpdate = 2,
    ClearingExit = 3,
    ClearingExitState21 = 4,
    SetUp = 5,
    Stamp = 6,
    // Workplace.
    DisableWorkplace = 7,
    EnableWorkplace = 8,
    WorkplaceDown = 9,
    // Construction.
    ConstructionWaitForMaterials = 10,
    ConstructionCheckMaterials = 11,
    ConstructionStartBuilding = 12,
    BuildingProgress = 13,
    ConstructionEndBuilding = 14,
    ConstructionCompleted = 15,
    // Residence and clear-resource.
    ResidenceUp = 16,
    RemovePending = 17,
    // Production.
    ProductionUp = 18,
    PrepareOutput = 19,
    ProductionEnterWork = 20,
    ProductionEnterIdle = 21,
    FishingAreaSurvey = 22,
    FishingAreaWithdraw = 23,
    // Services, healers and happiness sources.
    ServiceUp = 24,
    ServiceExit = 25,
    ServiceDown = 26,
    HealerUp = 27,
    HealerDown = 28,
    HappinessUp = 29,
    HappinessRefresh = 30,
    HappinessDown = 31,
    // Crop fields.
    CropFieldEnterIdle = 32,
    CropFieldCheckSeason = 33,
    CropFieldLayout = 34,
    CropFieldCheckPlanted = 35,
    CropFieldAddTendJob = 36,
    CropFieldCloseJob = 37,
    CropFieldCheckGrowth = 38,
    CropFieldAddHarvestJob = 39,
    CropFieldCheckHarvested = 40,
    // Market places, cemeteries, storage places and pastures.
    MarketOn = 41,
    MarketOff = 42,
    CemeteryUp = 43,
    CemeteryDown = 44,
    AbsorbPiles = 45,
    StorageOn = 46,
    StorageOff = 47,
    PastureEnterService = 48,
    PastureUpdate = 49,
    PastureDown = 50,
    // Orchards.
    OrchardIdle = 51,
    OrchardCheckEnabled = 52,
    OrchardLayout = 53,
    OrchardCheckPlanted = 54,
    OrchardEnterGrowing = 55,
    OrchardCheck = 56,
    OrchardCloseJob = 57,
    OrchardAddPlantingJob = 58,
    OrchardCheckTended = 59,
    OrchardAddHarvestJob = 60,
    OrchardCheckHarvested = 61,
    OrchardAddClearJob = 62,
    OrchardRemoveJob = 63,
    OrchardCheckCleared = 64,
    ResidenceDown = 65,
    // Demolition.
    StartDemolition = 66,
    BeginEmptying = 67,
    WaitUntilEmpty = 68,
    BeginDemolitionWork = 69,
    CheckDemolitionWork = 70,
    BeginCollapse = 71,
    DemolitionCountdown = 72,
    EndCollapse = 73,
    // Wells.
    WellOn = 74,
    WellOff = 75,
    // Immigration.
    ImmigrationCheckReady = 76,
    ImmigrationUpdateReady = 77,
    ImmigrationResetTimer = 78,
    ImmigrationTick = 79,
    ImmigrationForcedWave = 80,
    ImmigrationWave = 81,
    ImmigrationArrived = 82,
    ImmigrationCheckSeason = 83,
    DismissNewcomers = 84,
    // Trade.
    ScheduleMerchant = 85,
    DepartMerchant = 86,
    MerchantWaits = 87,
    UpdateTradeVisit = 88,
    MerchantLeaves = 89,
    TradeVisitCountdown = 90,
    RemoveTradingPost = 91,
    RegisterFloors = 92,
    // No kind names it; like None it does nothing.
    Unused = 93,
    // Carried out as StartDemolition.
    StartDemolitionAgain = 97,
};

}  // namespace hm::game
