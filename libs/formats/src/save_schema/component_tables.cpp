// Field tables of the entity object and its component types. Every component
// opens with the common block `base`; the producers open with a Sub of base,
// controller and produce.
// The rows follow the saved layout exactly: the bytes of a block are its rows'
// encodings in this order.
#include "table_dsl.hpp"

namespace hm::formats::save_tables {
namespace {

// Constant tables describe the saved layout of the entity object and the component types, and
// component_types hands them out by type name. They nest: a list row names the table of one item,
// a block row the table of its body, and a conditional row a small table that applies to some
// versions of the block. C++ needs a table declared before it is named, so inner tables come first
// and the name list last. Some tables serve several components, and changing one of those changes
// the layout of all its users.
constexpr FieldDescriptor kComponentEntityEntityComponentsItem[] = {f_ptr("component")};
// The list holds pointers to components, not their rows; those are described by the component
// tables below.
constexpr FieldDescriptor kComponentEntityEntity[] = {
    f_ext("template"),
    f_list("components", table(kComponentEntityEntityComponentsItem)),
    f_u32("flags"),
};
// The one named layout that opens with neither the base block nor the producer Sub. Here entity is
// a block, while in kCommonBase the same name is a pointer.
constexpr FieldDescriptor kComponentEntity[] = {f_block("entity", 0, table(kComponentEntityEntity))};
// Every component uses this table, directly or through kProducerSub, so a row added here shifts
// the bytes of all of them.
constexpr FieldDescriptor kCommonBase[] = {f_ptr("entity"), f_u32("flags"), f_ext("description")};
// The controller and absorb blocks have no rows of their own but are still part of the layout.
// Without the controller row, absorb would be read from the wrong place.
constexpr FieldDescriptor kAbsorbResourceComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("absorb", 0, FieldTable{}),
};
constexpr FieldDescriptor kAmbientEmitterComponentEmitterSlotsItem[] = {
    f_ext("effect"),
    f_u32("handle"),
    f_f32("volume"),
};
// The position is a fixed run of three floats and needs no count. The slots are a list, with one
// item laid out by the table above.
constexpr FieldDescriptor kAmbientEmitterComponentEmitter[] = {
    f_f32s("position", 3),
    f_list("slots", table(kAmbientEmitterComponentEmitterSlotsItem)),
};
// The emitter block has version 1, but no row in it depends on a version, so the table describes a
// single layout.
constexpr FieldDescriptor kAmbientEmitterComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("emitter", 1, table(kAmbientEmitterComponentEmitter)),
};
// The four value rows are of one kind. Two of them swapped by mistake would still read without an
// error and show up under each other's names.
constexpr FieldDescriptor kAmbientEnvironmentComponentEnvironment[] = {
    f_f32s("position", 3),
    f_i32("value_28"),
    f_i32("value_2c"),
    f_i32("value_30"),
    f_i32("value_34"),
};
constexpr FieldDescriptor kAmbientEnvironmentComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("environment", 0, table(kAmbientEnvironmentComponentEnvironment)),
};
// Applies only below version 1, so it is part of older blocks and absent from the version named in
// kAnimalComponent.
constexpr FieldDescriptor kAnimalComponentAnimalIf[] = {f_ptr("population")};
// At version 0 a population pointer follows h; at version 1 the rows end with h. The x, y, w and h
// rows are 16 bits wide, so fields_write_int would store 70000 as 4464.
constexpr FieldDescriptor kAnimalComponentAnimal[] = {
    f_time("timer"),
    f_i32("home"),
    f_f32("age"),
    f_f32("life"),
    f_bool("male"),
    f_time("breed"),
    f_i16("x"),
    f_i16("y"),
    f_i16("w"),
    f_i16("h"),
    f_if(below(1), table(kAnimalComponentAnimalIf)),
};
constexpr FieldDescriptor kAnimalComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("animal", 1, table(kAnimalComponentAnimal)),
};
// One citizen pointer per item. The members of a residence family use this table too, so a change
// here reaches both components.
constexpr FieldDescriptor kAttendanceComponentAttendanceVisitorsItem[] = {f_ptr("citizen")};
constexpr FieldDescriptor kAttendanceComponentAttendance[] = {
    f_list("visitors", table(kAttendanceComponentAttendanceVisitorsItem)),
};
constexpr FieldDescriptor kAttendanceComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("attendance", 0, table(kAttendanceComponentAttendance)),
};
// cells takes its length from cell_count, which therefore has to come first: with a count of 3,
// three values follow. Code that changes the number of cells has to change both rows.
constexpr FieldDescriptor kAutoPickupComponentPickup[] = {
    f_bool("on"),
    f_i32("cell_count"),
    f_i32sby("cells", "cell_count"),
};
constexpr FieldDescriptor kAutoPickupComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("pickup", 0, table(kAutoPickupComponentPickup)),
};
// One point of three floats. The boat route, the terraform points and the tornado path all share
// it.
constexpr FieldDescriptor kBoatComponentBoatRouteItem[] = {f_f32s("point", 3)};
// dock and target are fixed runs of three floats, while route is a list and can have any length.
// index is a separate value and does not set the length of route.
constexpr FieldDescriptor kBoatComponentBoat[] = {
    f_ptr("post"),
    f_f32s("dock", 3),
    f_f32("dock_yaw"),
    f_ptr("model"),
    f_ptr("character"),
    f_f32s("target", 3),
    f_i32("index"),
    f_list("route", table(kBoatComponentBoatRouteItem)),
};
constexpr FieldDescriptor kBoatComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("boat", 0, table(kBoatComponentBoat)),
};
// Models and pickings have the same shape, one pointer per item, but need separate tables because
// the row names differ, and lookups and debug text go by name.
constexpr FieldDescriptor kBuildComponentBuildModelsItem[] = {f_ptr("model")};
constexpr FieldDescriptor kBuildComponentBuildPickingsItem[] = {f_ptr("picking")};
// stages does not size either list: a list row names no count row, unlike the counted runs made
// with f_i32sby.
constexpr FieldDescriptor kBuildComponentBuild[] = {
    f_i32("progress"),
    f_i32("stages"),
    f_bool("flag_50"),
    f_list("models", table(kBuildComponentBuildModelsItem)),
    f_list("pickings", table(kBuildComponentBuildPickingsItem)),
};
constexpr FieldDescriptor kBuildComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("build", 1, table(kBuildComponentBuild)),
};
// count gives the number of graves and must stay in front of them; with 0 the run is empty.
constexpr FieldDescriptor kCemeteryComponentCemetery[] = {f_i32("count"), f_i32sby("graves", "count")};
constexpr FieldDescriptor kCemeteryComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("cemetery", 0, table(kCemeteryComponentCemetery)),
};
constexpr FieldDescriptor kCharacterComponentCharacterStackItem[] = {f_ptr("action")};
// stack_top is saved beside the stack and not derived from it, so an edit that changes the list
// has to consider both.
constexpr FieldDescriptor kCharacterComponentCharacter[] = {
    f_f32s("direction", 3),
    f_f32("target_heading"),
    f_f32("speed"),
    f_bool("flag_28"),
    f_i32("stack_top"),
    f_list("stack", table(kCharacterComponentCharacterStackItem)),
    f_ptr("on_empty"),
    f_ptr("model"),
    f_ptr("picking"),
};
constexpr FieldDescriptor kCharacterComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("character", 0, table(kCharacterComponentCharacter)),
};
// Versions below 5 hold 14 cooldowns, and the next table gives version 5 its 16. Both use the same
// row name, so a lookup need not know which one was read.
constexpr FieldDescriptor kCitizenAIComponentAiIf[] = {f_times("cooldowns", 14)};
constexpr FieldDescriptor kCitizenAIComponentAiIf2[] = {f_times("cooldowns", 16)};
// Two rows under one condition are present or absent together.
constexpr FieldDescriptor kCitizenAIComponentAiIf3[] = {f_bool("urgent_eating"), f_bool("urgent_warming")};
constexpr FieldDescriptor kCitizenAIComponentAiIf4[] = {f_i32("current_activity")};
constexpr FieldDescriptor kCitizenAIComponentAiIf5[] = {f_time("since_loiter")};
constexpr FieldDescriptor kCitizenAIComponentAiIf6[] = {f_time("carrying_time")};
// The two cooldown conditions exclude each other, so exactly one of them applies. A version 3
// block holds 14 cooldowns, both urgent flags, current_activity and since_loiter, but no
// carrying_time. The conditions stand in layout order, not in order of version, so sorting them
// would break reading.
constexpr FieldDescriptor kCitizenAIComponentAi[] = {
    f_ptr("citizen"),
    f_i32("queued_activity"),
    f_if(below(5), table(kCitizenAIComponentAiIf)),
    f_if(at_least(5), table(kCitizenAIComponentAiIf2)),
    f_if(at_least(1), table(kCitizenAIComponentAiIf3)),
    f_if(at_least(2), table(kCitizenAIComponentAiIf4)),
    f_if(at_least(3), table(kCitizenAIComponentAiIf5)),
    f_if(at_least(4), table(kCitizenAIComponentAiIf6)),
};
// The 5 equals the highest threshold tested in the rows. A new conditional row for a later version
// needs this number raised with it.
constexpr FieldDescriptor kCitizenAIComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("ai", 5, table(kCitizenAIComponentAi)),
};
// The three conditional rows of a citizen each have a table of their own because they sit at
// different places in the layout and start at different versions.
constexpr FieldDescriptor kCitizenComponentCitizenIf[] = {f_i32("tool_status")};
constexpr FieldDescriptor kCitizenComponentCitizenIf2[] = {f_i32("clothing_status")};
constexpr FieldDescriptor kCitizenComponentCitizenIf3[] = {f_time("school_time")};
// The conditional rows stand in the middle of the layout. A version 1 block has tool_status
// between value_1d8 and clothing, but neither clothing_status nor school_time. Moving them to the
// end would shift every row in between. food_count sizes foods and must come before it.
constexpr FieldDescriptor kCitizenComponentCitizen[] = {
    f_str("name"),
    f_i32("sex"),
    f_f32("age"),
    f_f32("lifespan"),
    f_f32("hunger"),
    f_f32("cold"),
    f_f32("reproduction"),
    f_f32("health"),
    f_u32("health_events"),
    f_time("health_timer"),
    f_time("disease_clock"),
    f_ext("disease"),
    f_time("disease_left"),
    f_time("spread"),
    f_f32("happiness"),
    f_u32("flags"),
    f_time("happiness_timer"),
    f_i32("food_count"),
    f_i32sby("foods", "food_count"),
    f_ext("profession"),
    f_i32("tool_uses"),
    f_i32("value_1d8"),
    f_if(at_least(1), table(kCitizenComponentCitizenIf)),
    f_i32("clothing"),
    f_time("clothing_remaining"),
    f_if(at_least(2), table(kCitizenComponentCitizenIf2)),
    f_u32("supply_activity"),
    f_i32("job"),
    f_ptr("home"),
    f_i32("home_slot"),
    f_ptr("spouse"),
    f_ptr("guardian"),
    f_ptr("ring_head"),
    f_ptr("ring_next"),
    f_ptr("ring_prev"),
    f_ptr("workplace"),
    f_ext("accident"),
    f_ptr("school"),
    f_i32("education"),
    f_if(at_least(3), table(kCitizenComponentCitizenIf3)),
    f_bool("schooled"),
    f_ptr("doctor"),
    f_ptr("priest"),
    f_ptr("character"),
    f_ptr("status_icon"),
    f_ext("citizen_description"),
    f_i32("appearance"),
};
// Version 3 meets all three conditions in the citizen rows, so a block of this version has the
// full set.
constexpr FieldDescriptor kCitizenComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("citizen", 3, table(kCitizenComponentCitizen)),
};
// The block called clear has this row here but no rows in kClearResourceComponent, so the block
// name alone does not tell which layout applies.
constexpr FieldDescriptor kClearAreaComponentClear[] = {f_i32("total")};
constexpr FieldDescriptor kClearAreaComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("clear", 0, table(kClearAreaComponentClear)),
};
constexpr FieldDescriptor kClearResourceComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("clear", 0, FieldTable{}),
};
constexpr FieldDescriptor kCommonProduce[] = {f_bool("disabled")};
// The common opening of the six producer tables: consume-produce, fishing, forester, herbalist,
// hunt and market. A change here moves the start of the last block in each of them.
constexpr FieldDescriptor kProducerSub[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("produce", 0, table(kCommonProduce)),
};
// weight_count sizes weights, and produced comes after the run, so its position depends on the
// count: with 4 weights it follows four floats.
constexpr FieldDescriptor kConsumeProduceComponentConsumeProduce[] = {
    f_i32("selector"),
    f_i32("weight_count"),
    f_f32sby("weights", "weight_count"),
    f_i32("produced"),
};
// The Sub row has no name and no version; it puts the three producer blocks in front without a
// block around them.
constexpr FieldDescriptor kConsumeProduceComponent[] = {
    f_sub(table(kProducerSub)),
    f_block("consume_produce", 1, table(kConsumeProduceComponentConsumeProduce)),
};
// x and y are 32 bits here but 16 bits in the map and animal rows, so those rows cannot be shared
// with this item.
constexpr FieldDescriptor kCropFieldComponentFieldCellsItem[] = {
    f_i32("x"),
    f_i32("y"),
    f_ptr("entity"),
    f_ptr("resource"),
    f_bool("flag"),
};
constexpr FieldDescriptor kCropFieldComponentField[] = {
    f_bool("flag_48"),
    f_bool("flag_49"),
    f_ext("crop"),
    f_list("cells", table(kCropFieldComponentFieldCellsItem)),
};
constexpr FieldDescriptor kCropFieldComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("field", 0, table(kCropFieldComponentField)),
};
// material is a plain integer here, while storage, model and tracker rows of that name are ext
// values.
constexpr FieldDescriptor kDecalComponentDecalIf[] = {f_i32("material")};
// A version 0 block ends after alpha; version 1 adds the material.
constexpr FieldDescriptor kDecalComponentDecal[] = {f_f32("alpha"), f_if(at_least(1), table(kDecalComponentDecalIf))};
constexpr FieldDescriptor kDecalComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("decal", 1, table(kDecalComponentDecal)),
};
// count is an ordinary value here: no later row takes its length from it.
constexpr FieldDescriptor kDestroyComponentDestroy[] = {
    f_i32("count"),
    f_i32("target"),
    f_bool("refund"),
    f_ext("rebuild"),
    f_bool("damaged"),
    f_time("time"),
};
constexpr FieldDescriptor kDestroyComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("destroy", 0, table(kDestroyComponentDestroy)),
};
// The block and its first row have the same name, so the path inside the component is
// disease.disease. The numbered names do not rise in order, and the sequence must stay as it is.
constexpr FieldDescriptor kDiseaseComponentDisease[] = {
    f_ext("disease"),
    f_i32("value_48"),
    f_time("time_28"),
    f_time("time_30"),
    f_time("time_38"),
    f_time("time_40"),
};
constexpr FieldDescriptor kDiseaseComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("disease", 1, table(kDiseaseComponentDisease)),
};
constexpr FieldDescriptor kFireComponentFireIf[] = {f_i32("value_2c")};
// Version 0 stops after buckets; version 1 has value_2c as well.
constexpr FieldDescriptor kFireComponentFire[] = {
    f_time("burn"),
    f_time("spread"),
    f_i32("buckets"),
    f_if(at_least(1), table(kFireComponentFireIf)),
};
constexpr FieldDescriptor kFireComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("fire", 1, table(kFireComponentFire)),
};
// The producer Sub carries the shared rows, so this table needs just the two that belong to
// fishing.
constexpr FieldDescriptor kFishingComponentFishing[] = {f_bool("flag_50"), f_f32("value_54")};
constexpr FieldDescriptor kFishingComponent[] = {
    f_sub(table(kProducerSub)),
    f_block("fishing", 0, table(kFishingComponentFishing)),
};
constexpr FieldDescriptor kFloorComponentFloor[] = {f_bool("active")};
constexpr FieldDescriptor kFloorComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("floor", 0, table(kFloorComponentFloor)),
};
// Two flags of the same kind: swapping the rows would read without an error but exchange plant and
// cut.
constexpr FieldDescriptor kForesterComponentForester[] = {f_bool("plant"), f_bool("cut")};
constexpr FieldDescriptor kForesterComponent[] = {
    f_sub(table(kProducerSub)),
    f_block("forester", 0, table(kForesterComponentForester)),
};
constexpr FieldDescriptor kFruitComponentFruit[] = {f_ptr("orchard"), f_f32("value_30"), f_bool("flag_34")};
constexpr FieldDescriptor kFruitComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("fruit", 0, table(kFruitComponentFruit)),
};
// growth and maximum are neighbours of one kind, so their order is all that tells them apart in
// the bytes.
constexpr FieldDescriptor kGrowthComponentGrowth[] = {
    f_ptr("natural"),
    f_ptr("model"),
    f_f32("growth"),
    f_f32("maximum"),
    f_time("timer"),
};
constexpr FieldDescriptor kGrowthComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("growth", 0, table(kGrowthComponentGrowth)),
};
constexpr FieldDescriptor kHappinessComponentHappiness[] = {f_bool("registered")};
constexpr FieldDescriptor kHappinessComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("happiness", 0, table(kHappinessComponentHappiness)),
};
// Has the controller block but not the produce block, which is why it spells out its rows instead
// of using kProducerSub.
constexpr FieldDescriptor kHealerComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("healer", 0, FieldTable{}),
};
// Nothing beyond the shared producer rows: the closing block is empty but still takes its place.
constexpr FieldDescriptor kHerbalistComponent[] = {
    f_sub(table(kProducerSub)),
    f_block("herbalist", 0, FieldTable{}),
};
// Also the item table of the pasture's animals, so a row added for herds would appear there as
// well.
constexpr FieldDescriptor kHerdComponentHerdAnimalsItem[] = {f_ptr("animal")};
// target and index are plain integers, whereas the population is a saved pointer and is read with
// fields_get_ptr.
constexpr FieldDescriptor kHerdComponentHerd[] = {
    f_list("animals", table(kHerdComponentHerdAnimalsItem)),
    f_bool("moving"),
    f_time("rest"),
    f_time("regrow"),
    f_i32("target"),
    f_ptr("population"),
    f_i32("index"),
};
constexpr FieldDescriptor kHerdComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("herd", 0, table(kHerdComponentHerd)),
};
// An empty block after base, with no controller between them.
constexpr FieldDescriptor kHighlightComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("highlight", 0, FieldTable{}),
};
constexpr FieldDescriptor kHuntComponentHunt[] = {f_time("time_50")};
constexpr FieldDescriptor kHuntComponent[] = {
    f_sub(table(kProducerSub)),
    f_block("hunt", 0, table(kHuntComponentHunt)),
};
// This item doubles as the body of the picking block in kPickingComponent, where the single
// pointer stands in a block instead of a list.
constexpr FieldDescriptor kImmigrationComponentImmigrationNomadsItem[] = {f_ptr("entity")};
// The list sits between two fixed rows, so where time_48 starts depends on the number of nomads.
constexpr FieldDescriptor kImmigrationComponentImmigration[] = {
    f_i32("value_50"),
    f_list("nomads", table(kImmigrationComponentImmigrationNomadsItem)),
    f_time("time_48"),
};
constexpr FieldDescriptor kImmigrationComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("immigration", 0, table(kImmigrationComponentImmigration)),
};
constexpr FieldDescriptor kInteractComponentInteractChildrenItem[] = {f_ptr("child")};
constexpr FieldDescriptor kInteractComponentInteract[] = {
    f_list("children", table(kInteractComponentInteractChildrenItem)),
};
constexpr FieldDescriptor kInteractComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("interact", 0, table(kInteractComponentInteract)),
};
constexpr FieldDescriptor kLivestockComponentLivestock[] = {f_ptr("pasture"), f_time("timer")};
constexpr FieldDescriptor kLivestockComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("livestock", 0, table(kLivestockComponentLivestock)),
};
// Four 16-bit rows and one 32-bit row: giving all five the same width would shift everything after
// x.
constexpr FieldDescriptor kMapComponentMap[] = {f_i16("x"), f_i16("y"), f_i16("w"), f_i16("h"), f_i32("rotation")};
constexpr FieldDescriptor kMapComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("map", 0, table(kMapComponentMap)),
};
constexpr FieldDescriptor kMarketComponent[] = {
    f_sub(table(kProducerSub)),
    f_block("market", 0, FieldTable{}),
};
constexpr FieldDescriptor kMarketLocationComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("market_location", 0, FieldTable{}),
};
constexpr FieldDescriptor kMineComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("mine", 0, FieldTable{}),
};
// elapsed, blend and left are three times in a row, so a swap among them would go unnoticed when
// reading.
constexpr FieldDescriptor kModelComponentModelSubAnimationsItem[] = {
    f_ext("animation"),
    f_i32("clip"),
    f_f32("speed"),
    f_time("elapsed"),
    f_time("blend"),
    f_time("left"),
    f_i32("instance"),
    f_bool("started"),
};
constexpr FieldDescriptor kModelComponentModelSubMaterialsItem[] = {f_ext("material")};
// The animating flag separates the two lists, so a reader must finish the animations before it can
// find the materials.
constexpr FieldDescriptor kModelComponentModelSub[] = {
    f_list("animations", table(kModelComponentModelSubAnimationsItem)),
    f_bool("animating"),
    f_list("materials", table(kModelComponentModelSubMaterialsItem)),
};
// The Sub stands in the middle, between yaw and picking. Its lists vary in length, so picking has
// no fixed position. The rotation has four floats and the position three.
constexpr FieldDescriptor kModelComponentModel[] = {
    f_i16("variant"),
    f_i16("mesh"),
    f_f32s("rotation", 4),
    f_f32s("position", 3),
    f_f32("yaw"),
    f_sub(table(kModelComponentModelSub)),
    f_bool("picking"),
};
constexpr FieldDescriptor kModelComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("model", 0, table(kModelComponentModel)),
};
constexpr FieldDescriptor kMultiObjectComponentMultiPartsItem[] = {f_ptr("part")};
// stages is stored after the list and is independent of its length.
constexpr FieldDescriptor kMultiObjectComponentMulti[] = {
    f_list("parts", table(kMultiObjectComponentMultiPartsItem)),
    f_i32("stages"),
};
constexpr FieldDescriptor kMultiObjectComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("multi", 0, table(kMultiObjectComponentMulti)),
};
constexpr FieldDescriptor kNaturalResourceComponentNatural[] = {
    f_f32("value_28"),
    f_bool("flag_2c"),
    f_bool("flag_2d"),
};
constexpr FieldDescriptor kNaturalResourceComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("natural", 0, table(kNaturalResourceComponentNatural)),
};
// Both end points are fixed runs of three floats, from before to; exchanging them would still
// read.
constexpr FieldDescriptor kNomadComponentNomad[] = {
    f_ptr("town_hall"),
    f_f32s("from", 3),
    f_f32s("to", 3),
    f_i32("value_50"),
    f_time("time_48"),
};
constexpr FieldDescriptor kNomadComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("nomad", 0, table(kNomadComponentNomad)),
};
// Like a crop cell but with a fruit pointer before the flag, so the two item tables cannot stand
// in for each other.
constexpr FieldDescriptor kOrchardComponentOrchardTreesItem[] = {
    f_i32("x"),
    f_i32("y"),
    f_ptr("entity"),
    f_ptr("resource"),
    f_ptr("fruit"),
    f_bool("flag"),
};
// The tree row comes after the list of trees: one is a single ext value, the other the items.
constexpr FieldDescriptor kOrchardComponentOrchard[] = {
    f_bool("flag_48"),
    f_i32("value_4c"),
    f_list("trees", table(kOrchardComponentOrchardTreesItem)),
    f_ext("tree"),
};
constexpr FieldDescriptor kOrchardComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("orchard", 0, table(kOrchardComponentOrchard)),
};
constexpr FieldDescriptor kParticleComponentParticleSlotsItem[] = {f_bool("on")};
constexpr FieldDescriptor kParticleComponentParticle[] = {
    f_list("slots", table(kParticleComponentParticleSlotsItem)),
};
constexpr FieldDescriptor kParticleComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("particle", 0, table(kParticleComponentParticle)),
};
// Borrows the herd's item table for its animals; the two integers after the list are of one kind
// and rely on their order.
constexpr FieldDescriptor kPastureComponentPasture[] = {
    f_ext("kind"),
    f_list("animals", table(kHerdComponentHerdAnimalsItem)),
    f_i32("value_40"),
    f_i32("value_44"),
};
constexpr FieldDescriptor kPastureComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("pasture", 0, table(kPastureComponentPasture)),
};
// The picking block's whole body is the one-pointer table of the immigration list, so its row is
// named entity here too.
constexpr FieldDescriptor kPickingComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("picking", 0, table(kImmigrationComponentImmigrationNomadsItem)),
};
// The names run a, c, b because that is the saved order. All three are of one kind, so sorting
// them would swap values without an error.
constexpr FieldDescriptor kPopulationComponentPopulationCellsItem[] = {f_i32("a"), f_i32("c"), f_i32("b")};
// Serves as the list item here and as the body of the wild block in kWildAnimalComponent.
constexpr FieldDescriptor kPopulationComponentPopulationHerdsItem[] = {f_ptr("herd")};
// Has its own description row, apart from the one in base: the paths population.description and
// base.description lead to different values.
constexpr FieldDescriptor kPopulationComponentPopulation[] = {
    f_ext("description"),
    f_i32("width"),
    f_i32("herd_width"),
    f_list("cells", table(kPopulationComponentPopulationCellsItem)),
    f_list("herds", table(kPopulationComponentPopulationHerdsItem)),
    f_time("clock"),
    f_i32("cursor"),
    f_i32("value_6c"),
};
constexpr FieldDescriptor kPopulationComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("population", 0, table(kPopulationComponentPopulation)),
};
constexpr FieldDescriptor kQuarryComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("quarry", 0, FieldTable{}),
};
// Shared with the workplace block, which asks for version 1 or later where the raw block asks for
// 2.
constexpr FieldDescriptor kRawMaterialComponentRawIf[] = {f_ext("profession")};
// Versions 0 and 1 hold count and age; version 2 adds the profession.
constexpr FieldDescriptor kRawMaterialComponentRaw[] = {
    f_i32("count"),
    f_time("age"),
    f_if(at_least(2), table(kRawMaterialComponentRawIf)),
};
constexpr FieldDescriptor kRawMaterialComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("raw", 2, table(kRawMaterialComponentRaw)),
};
// A list inside a list: each family holds its own members. Dotted paths step through blocks alone,
// so code has to walk both lists by hand.
constexpr FieldDescriptor kResidenceComponentResidenceFamiliesItem[] = {
    f_list("members", table(kAttendanceComponentAttendanceVisitorsItem)),
};
// fuel follows the nested lists, so it can be found only after every family has been read.
constexpr FieldDescriptor kResidenceComponentResidence[] = {
    f_list("families", table(kResidenceComponentResidenceFamiliesItem)),
    f_time("fuel"),
};
constexpr FieldDescriptor kResidenceComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("residence", 0, table(kResidenceComponentResidence)),
};
constexpr FieldDescriptor kSpawnComponentSpawnTimersItem[] = {f_time("timer")};
// Each item has a single time, so the list stands for a run of times that can have any length.
constexpr FieldDescriptor kSpawnComponentSpawn[] = {f_list("timers", table(kSpawnComponentSpawnTimersItem))};
constexpr FieldDescriptor kSpawnComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("spawn", 0, table(kSpawnComponentSpawn)),
};
// Four 8-bit values. fields_write_int keeps the low 8 bits, so 200 stored here reads back as -56.
constexpr FieldDescriptor kStateMachineComponentMachine[] = {
    f_i8("state"),
    f_i8("index"),
    f_i8("pending"),
    f_i8("transition"),
};
constexpr FieldDescriptor kStateMachineComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("machine", 0, table(kStateMachineComponentMachine)),
};
// An unsigned word: read_int_value hands it out with the same bits, so a set top bit shows as a
// negative number.
constexpr FieldDescriptor kStatusIconComponentStatus[] = {f_u32("bits")};
constexpr FieldDescriptor kStatusIconComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("status", 0, table(kStatusIconComponentStatus)),
};
// count and reserved are neighbours of the same kind, and neither is the length of a list.
constexpr FieldDescriptor kStorageComponentStorageItemsItem[] = {
    f_i32("count"),
    f_i32("reserved"),
    f_ext("material"),
};
// capacity and accepts follow the list and apply to the whole store rather than to an item.
constexpr FieldDescriptor kStorageComponentStorage[] = {
    f_list("items", table(kStorageComponentStorageItemsItem)),
    f_i32("capacity"),
    f_u32("accepts"),
};
constexpr FieldDescriptor kStorageComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("storage", 1, table(kStorageComponentStorage)),
};
constexpr FieldDescriptor kStorageDisplayComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("display", 0, FieldTable{}),
};
constexpr FieldDescriptor kStorageLocationComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("location", 0, FieldTable{}),
};
// Reuses the boat's point item, so each entry is again three floats under the name point.
constexpr FieldDescriptor kTerraformComponentTerraform[] = {f_list("points", table(kBoatComponentBoatRouteItem))};
constexpr FieldDescriptor kTerraformComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("terraform", 0, table(kTerraformComponentTerraform)),
};
constexpr FieldDescriptor kTombstoneComponentTombstone[] = {f_time("left")};
// The tombstone block is at version 2 although its single row has no condition, so there is
// nothing here that tells versions apart.
constexpr FieldDescriptor kTombstoneComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("tombstone", 2, table(kTombstoneComponentTombstone)),
};
// The path takes the boat's point item. value_58 is a run of three floats in spite of its name,
// which looks like those of single values.
constexpr FieldDescriptor kTornadoComponentTornado[] = {
    f_f32s("position", 3),
    f_i32("value_50"),
    f_list("path", table(kBoatComponentBoatRouteItem)),
    f_time("time_28"),
    f_f32s("value_58", 3),
};
constexpr FieldDescriptor kTornadoComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("tornado", 0, table(kTornadoComponentTornado)),
};
// One item table for both years, which keeps their entries comparable and means that a change
// applies to both lists.
constexpr FieldDescriptor kTrackerComponentTrackerThisYearItem[] = {f_ext("material"), f_i32("amount")};
constexpr FieldDescriptor kTrackerComponentTracker[] = {
    f_list("this_year", table(kTrackerComponentTrackerThisYearItem)),
    f_list("last_year", table(kTrackerComponentTrackerThisYearItem)),
    f_i32("year"),
};
constexpr FieldDescriptor kTrackerComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("tracker", 0, table(kTrackerComponentTracker)),
};
// The stock item has value_4 before value_8, while the order item below has them the other way
// round. All are plain integers, so copying one order to the other would exchange them unnoticed.
constexpr FieldDescriptor kTradeComponentTradeStockItem[] = {f_ext("material"), f_i32("value_4"), f_i32("value_8")};
constexpr FieldDescriptor kTradeComponentTradeRequestsItem[] = {f_ext("material"), f_i32("count")};
// count sizes the materials of one merchant, and each merchant has its own. value_18 comes after
// the run and moves with it.
constexpr FieldDescriptor kTradeComponentTradeMerchantsItem[] = {
    f_str("name"),
    f_i32("count"),
    f_i32sby("materials", "count"),
    f_i32("value_18"),
};
constexpr FieldDescriptor kTradeComponentTradeOrdersItem[] = {f_u32("value_0"), f_i32("value_8"), f_i32("value_4")};
// Four lists with single values between them, so a wrong item table in one list misplaces
// everything behind it. flag_71 and flag_70 stand apart, with the merchant pointer between them.
constexpr FieldDescriptor kTradeComponentTrade[] = {
    f_list("stock", table(kTradeComponentTradeStockItem)),
    f_i32("value_2c"),
    f_list("requests", table(kTradeComponentTradeRequestsItem)),
    f_list("merchants", table(kTradeComponentTradeMerchantsItem)),
    f_list("orders", table(kTradeComponentTradeOrdersItem)),
    f_i32("value_28"),
    f_time("time_78"),
    f_bool("flag_71"),
    f_ptr("merchant"),
    f_bool("flag_70"),
};
constexpr FieldDescriptor kTradeComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("trade", 0, table(kTradeComponentTrade)),
};
// A page is saved as an 8-bit number, one to an item.
constexpr FieldDescriptor kUIComponentUiPagesItem[] = {f_i8("page")};
constexpr FieldDescriptor kUIComponentUi[] = {f_list("pages", table(kUIComponentUiPagesItem))};
constexpr FieldDescriptor kUIComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("ui", 0, table(kUIComponentUi)),
};
constexpr FieldDescriptor kWellComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("well", 0, FieldTable{}),
};
// The wild block takes its single herd pointer from the population's item table.
constexpr FieldDescriptor kWildAnimalComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("wild", 0, table(kPopulationComponentPopulationHerdsItem)),
};
constexpr FieldDescriptor kWorkComponentWorkIf[] = {f_bool("old")};
constexpr FieldDescriptor kWorkComponentWorkIf2[] = {f_i32("most_workers")};
constexpr FieldDescriptor kWorkComponentWorkIf3[] = {f_i32("kept_priority")};
// A version 0 block holds work_id and old; version 1 adds most_workers and version 2
// kept_priority. At version 3 old is gone and the other two remain. The below condition must keep
// its place right after work_id, or older blocks would be misread.
constexpr FieldDescriptor kWorkComponentWork[] = {
    f_i32("work_id"),
    f_if(below(3), table(kWorkComponentWorkIf)),
    f_if(at_least(1), table(kWorkComponentWorkIf2)),
    f_if(at_least(2), table(kWorkComponentWorkIf3)),
};
constexpr FieldDescriptor kWorkComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("work", 3, table(kWorkComponentWork)),
};
constexpr FieldDescriptor kWorkPlaceComponentWorkplaceWorkersItem[] = {f_ptr("worker")};
// Version 0 ends with enabled. Version 1 adds a profession, through the table borrowed from the
// raw material block.
constexpr FieldDescriptor kWorkPlaceComponentWorkplace[] = {
    f_list("workers", table(kWorkPlaceComponentWorkplaceWorkersItem)),
    f_bool("enabled"),
    f_if(at_least(1), table(kRawMaterialComponentRawIf)),
};
constexpr FieldDescriptor kWorkPlaceComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("controller", 0, FieldTable{}),
    f_block("workplace", 1, table(kWorkPlaceComponentWorkplace)),
};
// The zone block has a version of 1 but no rows.
constexpr FieldDescriptor kZoneComponent[] = {
    f_block("base", 0, table(kCommonBase)),
    f_block("zone", 1, FieldTable{}),
};

// Pairs each saved type name with its top-level table. A new component needs a row here as well as
// its tables, since they are local to this file and can be reached from outside only through this
// list.
constexpr NamedTable kComponentTypes[] = {
    {"ComponentEntity", table(kComponentEntity)},
    {"AbsorbResourceComponent", table(kAbsorbResourceComponent)},
    {"AmbientEmitterComponent", table(kAmbientEmitterComponent)},
    {"AmbientEnvironmentComponent", table(kAmbientEnvironmentComponent)},
    {"AnimalComponent", table(kAnimalComponent)},
    {"AttendanceComponent", table(kAttendanceComponent)},
    {"AutoPickupComponent", table(kAutoPickupComponent)},
    {"BoatComponent", table(kBoatComponent)},
    {"BuildComponent", table(kBuildComponent)},
    {"CemeteryComponent", table(kCemeteryComponent)},
    {"CharacterComponent", table(kCharacterComponent)},
    {"CitizenAIComponent", table(kCitizenAIComponent)},
    {"CitizenComponent", table(kCitizenComponent)},
    {"ClearAreaComponent", table(kClearAreaComponent)},
    {"ClearResourceComponent", table(kClearResourceComponent)},
    {"ConsumeProduceComponent", table(kConsumeProduceComponent)},
    {"CropFieldComponent", table(kCropFieldComponent)},
    {"DecalComponent", table(kDecalComponent)},
    {"DestroyComponent", table(kDestroyComponent)},
    {"DiseaseComponent", table(kDiseaseComponent)},
    {"FireComponent", table(kFireComponent)},
    {"FishingComponent", table(kFishingComponent)},
    {"FloorComponent", table(kFloorComponent)},
    {"ForesterComponent", table(kForesterComponent)},
    {"FruitComponent", table(kFruitComponent)},
    {"GrowthComponent", table(kGrowthComponent)},
    {"HappinessComponent", table(kHappinessComponent)},
    {"HealerComponent", table(kHealerComponent)},
    {"HerbalistComponent", table(kHerbalistComponent)},
    {"HerdComponent", table(kHerdComponent)},
    {"HighlightComponent", table(kHighlightComponent)},
    {"HuntComponent", table(kHuntComponent)},
    {"ImmigrationComponent", table(kImmigrationComponent)},
    {"InteractComponent", table(kInteractComponent)},
    {"LivestockComponent", table(kLivestockComponent)},
    {"MapComponent", table(kMapComponent)},
    {"MarketComponent", table(kMarketComponent)},
    {"MarketLocationComponent", table(kMarketLocationComponent)},
    {"MineComponent", table(kMineComponent)},
    {"ModelComponent", table(kModelComponent)},
    {"MultiObjectComponent", table(kMultiObjectComponent)},
    {"NaturalResourceComponent", table(kNaturalResourceComponent)},
    {"NomadComponent", table(kNomadComponent)},
    {"OrchardComponent", table(kOrchardComponent)},
    {"ParticleComponent", table(kParticleComponent)},
    {"PastureComponent", table(kPastureComponent)},
    {"PickingComponent", table(kPickingComponent)},
    {"PopulationComponent", table(kPopulationComponent)},
    {"QuarryComponent", table(kQuarryComponent)},
    {"RawMaterialComponent", table(kRawMaterialComponent)},
    {"ResidenceComponent", table(kResidenceComponent)},
    {"SpawnComponent", table(kSpawnComponent)},
    {"StateMachineComponent", table(kStateMachineComponent)},
    {"StatusIconComponent", table(kStatusIconComponent)},
    {"StorageComponent", table(kStorageComponent)},
    {"StorageDisplayComponent", table(kStorageDisplayComponent)},
    {"StorageLocationComponent", table(kStorageLocationComponent)},
    {"TerraformComponent", table(kTerraformComponent)},
    {"TombstoneComponent", table(kTombstoneComponent)},
    {"TornadoComponent", table(kTornadoComponent)},
    {"TrackerComponent", table(kTrackerComponent)},
    {"TradeComponent", table(kTradeComponent)},
    {"UIComponent", table(kUIComponent)},
    {"WellComponent", table(kWellComponent)},
    {"WildAnimalComponent", table(kWildAnimalComponent)},
    {"WorkComponent", table(kWorkComponent)},
    {"WorkPlaceComponent", table(kWorkPlaceComponent)},
    {"ZoneComponent", table(kZoneComponent)},
};

}  // namespace

// The span refers to a constant array that lives as long as the program, so callers may keep it
// and need not free anything.
std::span<const NamedTable> component_types() { return kComponentTypes; }

}  // namespace hm::formats::save_tables
