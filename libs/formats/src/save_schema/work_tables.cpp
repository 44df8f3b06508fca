// Field tables of the work, action, achievement, goal and tutorial object
// types. Every work holds the common block `work`, every action `action`.
// The rows follow the saved layout exactly: the bytes of a block are its rows'
// encodings in this order.
#include "table_dsl.hpp"

namespace hm::formats::save_tables {
namespace {

// Tables are written from the inside out, because a constexpr row can refer only to an array
// declared above it. The names spell the path: kBuildRoadRoadIf is the conditional part of the
// "road" block of BuildRoad.
constexpr FieldDescriptor kCommonWorkIf[] = {f_i32("priority")};
constexpr FieldDescriptor kCommonWorkIf2[] = {f_time("patience"), f_time("patience_base"), f_i32("far_count")};
// Newer rows are appended, so an older layout is a prefix of a newer one. Version 0 selects the
// first four rows, versions 1 and 2 add priority for five, and version 3 adds the patience group
// for eight.
constexpr FieldDescriptor kCommonWork[] = {
    f_ptr("entity"),
    f_ptr("component"),
    f_i32("id"),
    f_i32("cell"),
    f_if(at_least(1), table(kCommonWorkIf)),
    f_if(at_least(3), table(kCommonWorkIf2)),
};
constexpr FieldDescriptor kBuildRoadRoadIf[] = {f_i32("old_kind"), f_i32("old_built"), f_i32("old_type")};
// These conditions count the versions of the "road" block, which are separate from those of
// "work": four rows at version 0, seven from version 1.
constexpr FieldDescriptor kBuildRoadRoad[] = {
    f_u32("type"),
    f_i32("cell"),
    f_ptr("builder"),
    f_ext("material"),
    f_if(at_least(1), table(kBuildRoadRoadIf)),
};
// The usual shape of a work type: the common block first, then its own. The numbers 3 and 1 equal
// the highest version each block's table tests, so at these versions every conditional row is
// present. A new at_least row needs the block number raised with it, here and, for the common
// block, wherever "work" is declared.
constexpr FieldDescriptor kBuildRoad[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("road", 1, table(kBuildRoadRoad)),
};
// This one-row table serves the "citizens" lists of many types below and is also the whole body of
// the "location" block. A row added here changes the layout of all of them, so a type that needs
// more must get a table of its own.
constexpr FieldDescriptor kBuildStructureBuildCitizensItem[] = {f_ptr("citizen")};
// Shared as well by the "cells" lists of the harvest and plant blocks, whose entries therefore
// also hold a single Bool called "done".
constexpr FieldDescriptor kBuildStructureBuildOccupiedItem[] = {f_bool("done")};
// The cursor comes after two lists, so where it lies in the saved bytes depends on their lengths.
// The block can only be walked in order, not read at fixed offsets.
constexpr FieldDescriptor kBuildStructureBuild[] = {
    f_bool("destroy"),
    f_list("citizens", table(kBuildStructureBuildCitizensItem)),
    f_list("occupied", table(kBuildStructureBuildOccupiedItem)),
    f_i32("cursor"),
};
constexpr FieldDescriptor kBuildStructure[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("build", 0, table(kBuildStructureBuild)),
};
constexpr FieldDescriptor kClearAreaClearAssignedItem[] = {f_ptr("entity"), f_ptr("citizen")};
// Differs from the assigned item above in its first row, an I32 key in place of a pointer. The
// "keyed" lists of the harvest and plant blocks use it too.
constexpr FieldDescriptor kClearAreaClearIfKeyedItem[] = {f_i32("key"), f_ptr("citizen")};
constexpr FieldDescriptor kClearAreaClearIf[] = {
    f_list("keyed", table(kClearAreaClearIfKeyedItem)),
    f_bool("clear_cells"),
    f_bool("clear_piles"),
};
// Three rows at version 0 and six from version 1, when the keyed list and two more flags follow.
constexpr FieldDescriptor kClearAreaClear[] = {
    f_list("assigned", table(kClearAreaClearAssignedItem)),
    f_ext("filter"),
    f_bool("clear_resources"),
    f_if(at_least(1), table(kClearAreaClearIf)),
};
constexpr FieldDescriptor kClearArea[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("clear", 1, table(kClearAreaClear)),
};
// A body of one citizens list, reused for the hunt and pasture blocks and for version 0 of the
// market block. A change made for ClearStorage reaches those three as well.
constexpr FieldDescriptor kClearStorageClearStorage[] = {f_list("citizens", table(kBuildStructureBuildCitizensItem))};
constexpr FieldDescriptor kClearStorage[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("clear_storage", 0, table(kClearStorageClearStorage)),
};
constexpr FieldDescriptor kConsumeProduceConsumePointsItem[] = {f_i32("state")};
// The two lists carry their own entries and lengths; nothing in the table ties the number of
// points to the number of citizens.
constexpr FieldDescriptor kConsumeProduceConsume[] = {
    f_list("citizens", table(kBuildStructureBuildCitizensItem)),
    f_list("points", table(kConsumeProduceConsumePointsItem)),
    f_bool("full"),
    f_i32("cycles"),
    f_u32("type_50"),
    f_i32("value_54"),
};
constexpr FieldDescriptor kConsumeProduce[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("consume", 0, table(kConsumeProduceConsume)),
};
constexpr FieldDescriptor kFireWorkFire[] = {
    f_list("citizens", table(kBuildStructureBuildCitizensItem)),
    f_i32("value_48"),
};
constexpr FieldDescriptor kFireWork[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("fire", 0, table(kFireWorkFire)),
};
// A single I32 per entry, used here for "values" and again for the "stored" and "transit" lists of
// GatherRawMaterials.
constexpr FieldDescriptor kFishingWorkFishingValuesItem[] = {f_i32("value")};
constexpr FieldDescriptor kFishingWorkFishing[] = {
    f_list("citizens", table(kBuildStructureBuildCitizensItem)),
    f_list("values", table(kFishingWorkFishingValuesItem)),
    f_i32("value_68"),
};
constexpr FieldDescriptor kFishingWork[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("fishing", 0, table(kFishingWorkFishing)),
};
// The shared start of five work types, which pull it in with f_sub. It already contains the "work"
// block, so those types must not list that block again. The "auto_pickup" block has no rows but is
// still part of the layout, and dropping it would change the description of all five.
constexpr FieldDescriptor kAutoPickupWorkSub[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("auto_pickup", 0, FieldTable{}),
};
// Also the body of the "herbalist" and "tend" blocks, so the three layouts change together.
constexpr FieldDescriptor kForesterWorkForester[] = {
    f_list("citizens", table(kBuildStructureBuildCitizensItem)),
    f_i32("value_58"),
};
// Two top-level rows that describe three blocks in sequence: "work" and "auto_pickup" from the
// sub-table, then "forester".
constexpr FieldDescriptor kForesterWork[] = {
    f_sub(table(kAutoPickupWorkSub)),
    f_block("forester", 0, table(kForesterWorkForester)),
};
// The first two lists have the same item table, so swapping them would still compile and would
// exchange their contents without any error from the types. Their order here is the only thing
// that tells them apart in the bytes.
constexpr FieldDescriptor kGatherRawMaterialsGather[] = {
    f_list("stored", table(kFishingWorkFishingValuesItem)),
    f_list("transit", table(kFishingWorkFishingValuesItem)),
    f_list("citizens", table(kBuildStructureBuildCitizensItem)),
};
constexpr FieldDescriptor kGatherRawMaterials[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("gather", 0, table(kGatherRawMaterialsGather)),
};
// The same two lists open the plant block, which then adds a description. The types differ in
// their start too: this one goes through the auto-pickup sub-table, PlantArea straight to "work".
constexpr FieldDescriptor kHarvestAreaHarvest[] = {
    f_list("keyed", table(kClearAreaClearIfKeyedItem)),
    f_list("cells", table(kBuildStructureBuildOccupiedItem)),
};
constexpr FieldDescriptor kHarvestArea[] = {
    f_sub(table(kAutoPickupWorkSub)),
    f_block("harvest", 0, table(kHarvestAreaHarvest)),
};
constexpr FieldDescriptor kHerbalistWork[] = {
    f_sub(table(kAutoPickupWorkSub)),
    f_block("herbalist", 0, table(kForesterWorkForester)),
};
constexpr FieldDescriptor kHuntWork[] = {
    f_sub(table(kAutoPickupWorkSub)),
    f_block("hunt", 0, table(kClearStorageClearStorage)),
};
// The item table is used directly as the block's body here, so the block holds exactly one citizen
// pointer and not a list of them.
constexpr FieldDescriptor kLocationWork[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("location", 0, table(kBuildStructureBuildCitizensItem)),
};
constexpr FieldDescriptor kMarketWorkMarketIfOrdersItemItemsItem[] = {f_ext("description"), f_i32("count")};
// A list inside a list: each order has one citizen and its own items. Two orders with three items
// and one item make two citizen pointers and four description and count pairs in all.
constexpr FieldDescriptor kMarketWorkMarketIfOrdersItem[] = {
    f_ptr("citizen"),
    f_list("items", table(kMarketWorkMarketIfOrdersItemItemsItem)),
};
constexpr FieldDescriptor kMarketWorkMarketIf[] = {f_list("orders", table(kMarketWorkMarketIfOrdersItem))};
// The two conditions exclude each other, so one list is present at any version: plain citizens at
// version 0, orders from version 1. The older row has to stay for as long as version 0 is to be
// described.
constexpr FieldDescriptor kMarketWorkMarket[] = {
    f_if(below(1), table(kClearStorageClearStorage)),
    f_if(at_least(1), table(kMarketWorkMarketIf)),
};
constexpr FieldDescriptor kMarketWork[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("market", 1, table(kMarketWorkMarket)),
};
constexpr FieldDescriptor kPastureWork[] = {
    f_sub(table(kAutoPickupWorkSub)),
    f_block("pasture", 0, table(kClearStorageClearStorage)),
};
constexpr FieldDescriptor kPickupPickupIf[] = {f_ext("profession")};
// Version 0 ends after the claimer; from version 1 the profession follows.
constexpr FieldDescriptor kPickupPickup[] = {
    f_i32("state"),
    f_ptr("claimer"),
    f_if(at_least(1), table(kPickupPickupIf)),
};
// The block is numbered 2 while its table tests for nothing above 1, so versions 1 and 2 select
// the same three rows.
constexpr FieldDescriptor kPickup[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("pickup", 2, table(kPickupPickup)),
};
// The description follows both lists, so it can be reached only after all their entries have been
// passed.
constexpr FieldDescriptor kPlantAreaPlant[] = {
    f_list("keyed", table(kClearAreaClearIfKeyedItem)),
    f_list("cells", table(kBuildStructureBuildOccupiedItem)),
    f_ext("description"),
};
constexpr FieldDescriptor kPlantArea[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("plant", 0, table(kPlantAreaPlant)),
};
constexpr FieldDescriptor kTendArea[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("tend", 0, table(kForesterWorkForester)),
};
// Not interchangeable with a market order: each entry has a single count and description instead
// of a list, and the count comes before the description, whereas market items have them the other
// way round.
constexpr FieldDescriptor kTradeWorkTradeOrdersItem[] = {f_ptr("citizen"), f_i32("count"), f_ext("description")};
constexpr FieldDescriptor kTradeWorkTrade[] = {f_list("orders", table(kTradeWorkTradeOrdersItem))};
constexpr FieldDescriptor kTradeWork[] = {
    f_block("work", 3, table(kCommonWork)),
    f_block("trade", 0, table(kTradeWorkTrade)),
};
// The first block of every action type below. It has one row and no conditions, so a row added
// here without a condition would alter the layout of each action at once.
constexpr FieldDescriptor kCommonAction[] = {f_bool("started")};
constexpr FieldDescriptor kAnimateNaturalResourceAnimate[] = {f_ptr("entity"), f_i32("clip"), f_bool("flag_2c")};
constexpr FieldDescriptor kAnimateNaturalResource[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("animate", 0, table(kAnimateNaturalResourceAnimate)),
};
// The "built" row is an I8, while "old_built" in BuildRoad is an I32. Rows that sound alike must
// keep their own kinds, since the kind decides how a value is saved.
constexpr FieldDescriptor kCompleteRoadRoad[] = {f_i32("cell"), f_i8("built"), f_i32("ty")};
constexpr FieldDescriptor kCompleteRoad[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("road", 0, table(kCompleteRoadRoad)),
};
constexpr FieldDescriptor kCompleteTaskCompleteIf[] = {f_i32("work")};
// The conditional "work" row is a plain I32 inside this block and has nothing to do with the
// common "work" block of the work types.
constexpr FieldDescriptor kCompleteTaskComplete[] = {
    f_ptr("citizen"),
    f_ptr("work_entity"),
    f_i32("param"),
    f_if(at_least(1), table(kCompleteTaskCompleteIf)),
};
constexpr FieldDescriptor kCompleteTask[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("complete", 1, table(kCompleteTaskComplete)),
};
// Used in two ways: as rows placed directly in the consume block at version 0, and as the item of
// a list from version 1. PickupStoredRawMaterial also uses it for its items.
constexpr FieldDescriptor kConsumeRawMaterialConsumeIf[] = {f_ext("material"), f_i32("count")};
constexpr FieldDescriptor kConsumeRawMaterialConsumeIf2[] = {f_list("items", table(kConsumeRawMaterialConsumeIf))};
constexpr FieldDescriptor kConsumeRawMaterialConsumeIf3[] = {f_bool("flag_38")};
// Version 0 selects entity, material and count; version 1 replaces the single pair with a list,
// giving entity and items; version 2 adds flag_38 after the list. The below(1) and at_least(1)
// rows never occur together, while at_least(1) and at_least(2) add up.
constexpr FieldDescriptor kConsumeRawMaterialConsume[] = {
    f_ptr("entity"),
    f_if(below(1), table(kConsumeRawMaterialConsumeIf)),
    f_if(at_least(1), table(kConsumeRawMaterialConsumeIf2)),
    f_if(at_least(2), table(kConsumeRawMaterialConsumeIf3)),
};
constexpr FieldDescriptor kConsumeRawMaterial[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("consume", 2, table(kConsumeRawMaterialConsume)),
};
constexpr FieldDescriptor kCreateNaturalResourceCreateNaturalIf[] = {f_ptr("occupant")};
constexpr FieldDescriptor kCreateNaturalResourceCreateNatural[] = {
    f_ext("template"),
    f_i32("cell"),
    f_if(at_least(1), table(kCreateNaturalResourceCreateNaturalIf)),
};
constexpr FieldDescriptor kCreateNaturalResource[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("create_natural", 1, table(kCreateNaturalResourceCreateNatural)),
};
constexpr FieldDescriptor kCreateRawMaterialCreateRawIf[] = {f_ptr("workplace")};
constexpr FieldDescriptor kCreateRawMaterialCreateRawIf2[] = {f_u32("value_48")};
constexpr FieldDescriptor kCreateRawMaterialCreateRawIf3[] = {f_ptr("value_38")};
// Each version appends one row: seven at version 0, then eight, nine and ten at versions 1, 2 and
// 3. The rows follow the versions, not the numbers in their names, so value_48 stands before
// value_38 and must not be sorted behind it.
constexpr FieldDescriptor kCreateRawMaterialCreateRaw[] = {
    f_ext("template"),
    f_ptr("citizen"),
    f_i32("cell"),
    f_f32("factor"),
    f_bool("flag_50"),
    f_i32("batch"),
    f_bool("flag_51"),
    f_if(at_least(1), table(kCreateRawMaterialCreateRawIf)),
    f_if(at_least(2), table(kCreateRawMaterialCreateRawIf2)),
    f_if(at_least(3), table(kCreateRawMaterialCreateRawIf3)),
};
constexpr FieldDescriptor kCreateRawMaterial[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("create_raw", 3, table(kCreateRawMaterialCreateRaw)),
};
// Unlike the stored pickup below, this action names one material and one count directly, with the
// redirect flag between them.
constexpr FieldDescriptor kDropOffRawMaterialDropOff[] = {
    f_ptr("citizen"),
    f_ptr("storage"),
    f_ext("material"),
    f_bool("redirect"),
    f_i32("count"),
};
constexpr FieldDescriptor kDropOffRawMaterial[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("drop_off", 0, table(kDropOffRawMaterialDropOff)),
};
constexpr FieldDescriptor kHuntAnimalHunt[] = {f_ptr("lodge"), f_ptr("hunter"), f_bool("done")};
constexpr FieldDescriptor kHuntAnimal[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("hunt", 0, table(kHuntAnimalHunt)),
};
constexpr FieldDescriptor kMoveToMoveIf[] = {f_ptr("population")};
constexpr FieldDescriptor kMoveToMoveIf2[] = {f_i32("cost_mode")};
// The path takes its count from path_len, which stands before it so that the number is known when
// the path is reached: a path_len of 4 goes with four I32 values. The path_index between them is
// not part of that count. The conditional rows sit in the middle, so version 0 has a population
// pointer and later versions an I32 cost mode in the same place, both followed by "following" and
// "speed_factor".
constexpr FieldDescriptor kMoveToMove[] = {
    f_ptr("owner"),
    f_ext("animations"),
    f_i32("path_len"),
    f_i32("path_index"),
    f_i32sby("path", "path_len"),
    f_f32s("target", 3),
    f_u32("flags"),
    f_i32("walk_clip"),
    f_i32("stand_clip"),
    f_if(below(1), table(kMoveToMoveIf)),
    f_if(at_least(1), table(kMoveToMoveIf2)),
    f_bool("following"),
    f_f32("speed_factor"),
};
constexpr FieldDescriptor kMoveTo[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("move", 1, table(kMoveToMove)),
};
// Duration and elapsed are two separate Time rows, as in PlayAnimation, but here a facing comes
// before the clip and two more rows come after.
constexpr FieldDescriptor kPerformWorkPerform[] = {
    f_ptr("owner"),
    f_f32("facing"),
    f_i32("clip"),
    f_time("duration"),
    f_time("elapsed"),
    f_bool("use_tool"),
    f_i32("value_44"),
};
constexpr FieldDescriptor kPerformWork[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("perform", 0, table(kPerformWorkPerform)),
};
constexpr FieldDescriptor kPickupRawMaterialPickup[] = {f_ptr("citizen"), f_ptr("entity")};
constexpr FieldDescriptor kPickupRawMaterial[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("pickup", 0, table(kPickupRawMaterialPickup)),
};
// The list uses the material and count table of ConsumeRawMaterial. Despite the "If" in that
// table's name, no condition applies here: the items are present at every version.
constexpr FieldDescriptor kPickupStoredRawMaterialPickupStored[] = {
    f_ptr("citizen"),
    f_ptr("storage"),
    f_list("items", table(kConsumeRawMaterialConsumeIf)),
    f_bool("flag_40"),
};
constexpr FieldDescriptor kPickupStoredRawMaterial[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("pickup_stored", 0, table(kPickupStoredRawMaterialPickupStored)),
};
constexpr FieldDescriptor kPlayAnimationPlay[] = {
    f_ptr("owner"),
    f_i32("clip"),
    f_time("duration"),
    f_time("elapsed"),
};
constexpr FieldDescriptor kPlayAnimation[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("play", 0, table(kPlayAnimationPlay)),
};
constexpr FieldDescriptor kRemoveAnimalRemove[] = {f_ptr("entity")};
constexpr FieldDescriptor kRemoveAnimal[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("remove", 0, table(kRemoveAnimalRemove)),
};
// This block is called "remove", as is the one of RemoveAnimal, yet the rows differ. A block name
// identifies a table only within its own type.
constexpr FieldDescriptor kRemoveNaturalResourceRemove[] = {f_ptr("citizen"), f_ptr("entity"), f_bool("flag_30")};
constexpr FieldDescriptor kRemoveNaturalResource[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("remove", 0, table(kRemoveNaturalResourceRemove)),
};
constexpr FieldDescriptor kSendComponentMessageSend[] = {
    f_ptr("entity"),
    f_ptr("argument"),
    f_u32("component_type"),
    f_i32("message"),
    f_u32("value_38"),
    f_u32("value_3c"),
};
constexpr FieldDescriptor kSendComponentMessage[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("send", 0, table(kSendComponentMessageSend)),
};
constexpr FieldDescriptor kShowToolShow[] = {f_ptr("owner"), f_i32("tool")};
constexpr FieldDescriptor kShowTool[] = {
    f_block("action", 0, table(kCommonAction)),
    f_block("show", 0, table(kShowToolShow)),
};
// Each entry is a pointer to a goal object, so the goals themselves are not spelled out inside the
// achievement.
constexpr FieldDescriptor kAchievementInstanceInstanceGoalsGoalsItem[] = {f_ptr("goal")};
constexpr FieldDescriptor kAchievementInstanceInstanceGoals[] = {
    f_list("goals", table(kAchievementInstanceInstanceGoalsGoalsItem)),
};
// One block nested in another, each with its own version: "instance" at 1 holds "goals" at 0,
// which in turn holds the list of the same name. No row depends on a version, so the numbers do
// not change which rows apply.
constexpr FieldDescriptor kAchievementInstanceInstance[] = {
    f_ext("achievement"),
    f_block("goals", 0, table(kAchievementInstanceInstanceGoals)),
};
constexpr FieldDescriptor kAchievementInstance[] = {f_block("instance", 1, table(kAchievementInstanceInstance))};
// Opens all three goal types below, so a row added here moves whatever follows it in the timed and
// tutorial goals.
constexpr FieldDescriptor kGoalInstanceGoal[] = {f_ext("goal"), f_i32("value")};
constexpr FieldDescriptor kGoalInstance[] = {f_block("goal", 0, table(kGoalInstanceGoal))};
constexpr FieldDescriptor kTimeGoalInstanceTimer[] = {f_time("time")};
constexpr FieldDescriptor kTimeGoalInstance[] = {
    f_block("goal", 0, table(kGoalInstanceGoal)),
    f_block("timer", 0, table(kTimeGoalInstanceTimer)),
};
// The tutorial pointer stands at the top level after the goal block, outside any block, so no
// block version covers it.
constexpr FieldDescriptor kFinishTutorialInstance[] = {
    f_block("goal", 0, table(kGoalInstanceGoal)),
    f_ptr("tutorial"),
};
// Here "tutorial" is an Ext row, while the row of the same name in FinishTutorialInstance is a
// Ptr.
constexpr FieldDescriptor kTutorialInstanceTutorial[] = {f_ext("tutorial"), f_i32("step")};
constexpr FieldDescriptor kTutorialInstance[] = {f_block("tutorial", 0, table(kTutorialInstanceTutorial))};

// A table takes effect only through a row here, since schema_registry collects its types from
// these spans. Names must be unique, because equal names give equal ids and fail its assertion;
// the order of rows does not matter for lookup. HarvestOrchard and PlantOrchard deliberately share
// the tables of HarvestArea and PlantArea, so editing one of those changes two types.
constexpr NamedTable kWorkTypes[] = {
    {"BuildRoad", table(kBuildRoad)},
    {"BuildStructure", table(kBuildStructure)},
    {"ClearArea", table(kClearArea)},
    {"ClearStorage", table(kClearStorage)},
    {"ConsumeProduce", table(kConsumeProduce)},
    {"FireWork", table(kFireWork)},
    {"FishingWork", table(kFishingWork)},
    {"ForesterWork", table(kForesterWork)},
    {"GatherRawMaterials", table(kGatherRawMaterials)},
    {"HarvestArea", table(kHarvestArea)},
    {"HarvestOrchard", table(kHarvestArea)},
    {"HerbalistWork", table(kHerbalistWork)},
    {"HuntWork", table(kHuntWork)},
    {"LocationWork", table(kLocationWork)},
    {"MarketWork", table(kMarketWork)},
    {"PastureWork", table(kPastureWork)},
    {"Pickup", table(kPickup)},
    {"PlantArea", table(kPlantArea)},
    {"PlantOrchard", table(kPlantArea)},
    {"TendArea", table(kTendArea)},
    {"TradeWork", table(kTradeWork)},
    {"AnimateNaturalResource", table(kAnimateNaturalResource)},
    {"CompleteRoad", table(kCompleteRoad)},
    {"CompleteTask", table(kCompleteTask)},
    {"ConsumeRawMaterial", table(kConsumeRawMaterial)},
    {"CreateNaturalResource", table(kCreateNaturalResource)},
    {"CreateRawMaterial", table(kCreateRawMaterial)},
    {"DropOffRawMaterial", table(kDropOffRawMaterial)},
    {"HuntAnimal", table(kHuntAnimal)},
    {"MoveTo", table(kMoveTo)},
    {"PerformWork", table(kPerformWork)},
    {"PickupRawMaterial", table(kPickupRawMaterial)},
    {"PickupStoredRawMaterial", table(kPickupStoredRawMaterial)},
    {"PlayAnimation", table(kPlayAnimation)},
    {"RemoveAnimal", table(kRemoveAnimal)},
    {"RemoveNaturalResource", table(kRemoveNaturalResource)},
    {"SendComponentMessage", table(kSendComponentMessage)},
    {"ShowTool", table(kShowTool)},
    {"AchievementInstance", table(kAchievementInstance)},
    {"GoalInstance", table(kGoalInstance)},
    {"TimeGoalInstance", table(kTimeGoalInstance)},
    {"FinishTutorialInstance", table(kFinishTutorialInstance)},
    {"TutorialInstance", table(kTutorialInstance)},
};

}  // namespace

// The span takes its length from the array and refers to static storage, so it stays valid for the
// whole run. The tables themselves are local to this source and are reached from elsewhere through
// this function.
std::span<const NamedTable> work_types() { return kWorkTypes; }

}  // namespace hm::formats::save_tables
