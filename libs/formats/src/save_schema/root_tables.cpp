// Field tables of the component list (jobs, tools, calendar, event log,
// environment, minimap) and of the root tables (achievements, animations, town).
// The rows follow the saved layout exactly: the bytes of a block are its rows'
// encodings in this order.
#include "table_dsl.hpp"

namespace hm::formats::save_tables {
namespace {

// Shared by works, the category lists and the work lists in by_profession, so a change here alters
// the layout of all of them. Inner tables stand above the rows that refer to them because an
// initializer can only name what is already declared.
constexpr FieldDescriptor kKeyedWork[] = {f_i32("key"), f_ptr("work")};
// Present from jobs version 3 on. The If adds no level of its own: category_14 becomes a sibling
// of category_13, with the path "jobs.category_14".
constexpr FieldDescriptor kJobsIf[] = {f_list("category_14", table(kKeyedWork))};
constexpr FieldDescriptor kJobsByProfessionItem[] = {f_ext("profession"), f_list("work", table(kKeyedWork))};
constexpr FieldDescriptor kJobs[] = {
    f_list("works", table(kKeyedWork)),
    f_list("category_1", table(kKeyedWork)),
    f_list("category_2", table(kKeyedWork)),
    f_list("category_3", table(kKeyedWork)),
    f_list("category_4", table(kKeyedWork)),
    f_list("category_5", table(kKeyedWork)),
    f_list("category_6", table(kKeyedWork)),
    f_list("category_7", table(kKeyedWork)),
    f_list("category_8", table(kKeyedWork)),
    f_list("category_9", table(kKeyedWork)),
    f_list("category_10", table(kKeyedWork)),
    f_list("category_11", table(kKeyedWork)),
    f_list("category_12", table(kKeyedWork)),
    f_list("category_13", table(kKeyedWork)),
    f_if(at_least(3), table(kJobsIf)),
    f_list("by_profession", table(kJobsByProfessionItem)),
    f_i32("next_id"),
    f_i32("next_priority"),
    f_u32("pass"),
};
constexpr FieldDescriptor kToolsDescriptionsItem[] = {
    f_ext("description"),
    f_i32("value_8"),
    f_i32("value_c"),
    f_bool("flag_10"),
};
constexpr FieldDescriptor kToolsIfEntitiesItem[] = {
    f_ptr("entity"),
    f_i32("value_8"),
    f_i32("value_c"),
    f_bool("flag_10"),
};
// The tools block grows by version: version 0 ends at descriptions, version 1 adds entities, and
// version 2 adds points after them.
constexpr FieldDescriptor kToolsIf[] = {f_list("entities", table(kToolsIfEntitiesItem))};
constexpr FieldDescriptor kToolsIfPointsItem[] = {
    f_f32s("position", 3),
    f_f32("value_c"),
    f_f32("value_10"),
    f_f32("value_14"),
    f_bool("flag_18"),
};
constexpr FieldDescriptor kToolsIf2[] = {f_list("points", table(kToolsIfPointsItem))};
constexpr FieldDescriptor kTools[] = {
    f_bool("flag_30"),
    f_i32("value_34"),
    f_f32("value_3c"),
    f_f32("value_40"),
    f_f32("value_44"),
    f_list("descriptions", table(kToolsDescriptionsItem)),
    f_if(at_least(1), table(kToolsIf)),
    f_if(at_least(2), table(kToolsIf2)),
};
constexpr FieldDescriptor kCalendar[] = {f_i32("value"), f_time("time")};
constexpr FieldDescriptor kEventLogEntriesItem[] = {
    f_u32("color"),
    f_str("text"),
    f_i32("kind"),
    f_i32("severity"),
    f_i32("cell"),
    f_i32("category"),
    f_i32("icon"),
};
constexpr FieldDescriptor kEventLog[] = {
    f_bool("notify_0"),
    f_bool("notify_1"),
    f_bool("notify_2"),
    f_bool("notify_3"),
    f_bool("notify_4"),
    f_bool("notify_5"),
    f_list("entries", table(kEventLogEntriesItem)),
};
constexpr FieldDescriptor kEnvironmentEffectsItemIf[] = {f_f32("direction"), f_f32("intensity")};
// Unlike the version conditions elsewhere, this one depends on a field of the same item, so active
// has to come first. An inactive effect holds just the flag; an active one adds direction and
// intensity.
constexpr FieldDescriptor kEnvironmentEffectsItem[] = {
    f_bool("active"),
    f_if(flag("active"), table(kEnvironmentEffectsItemIf)),
};
constexpr FieldDescriptor kEnvironment[] = {
    f_ext("climate"),
    f_ext("month"),
    f_i32("state"),
    f_i32("level"),
    f_f32("temperature"),
    f_f32s("season", 4),
    f_f32("baseline"),
    f_f32("baseline_target"),
    f_f32("bias"),
    f_f32("bias_target"),
    f_i32("slice"),
    f_rest("effects", table(kEnvironmentEffectsItem)),
};
// An f_i32sby row takes its length from the count field it names, so the count comes first and the
// two strings must match. The defaults agree with each other: count_28 is 0 and image_28 is empty.
constexpr FieldDescriptor kMinimap[] = {
    f_i32("count_28"),
    f_i32sby("image_28", "count_28"),
    f_i32("count_18"),
    f_i32sby("image_18", "count_18"),
    f_i32("size"),
};
constexpr FieldDescriptor kAchievementsInstancesItem[] = {f_ptr("instance")};
constexpr FieldDescriptor kAchievements[] = {f_list("instances", table(kAchievementsInstancesItem))};
// The lists nest three deep here: entries hold instances, which hold states, pairs and pose. A
// dotted path cannot pass through a list, so "animations.entries" resolves from the root table but
// "animations.entries.clip" does not.
constexpr FieldDescriptor kAnimationsEntriesItemInstancesItemStatesItem[] = {
    f_ext("animation"),
    f_i32("clip"),
    f_f32("speed"),
    f_time("elapsed"),
    f_time("blend"),
    f_time("left"),
    f_i32("instance"),
    f_bool("started"),
};
constexpr FieldDescriptor kAnimationsEntriesItemInstancesItemPairsItem[] = {
    f_f32s("rotation", 4),
    f_f32s("translation", 3),
    f_f32s("rotation_2", 4),
    f_f32s("translation_2", 3),
};
constexpr FieldDescriptor kAnimationsEntriesItemInstancesItemPoseItem[] = {
    f_f32s("rotation", 4),
    f_f32s("translation", 3),
};
constexpr FieldDescriptor kAnimationsEntriesItemInstancesItem[] = {
    f_list("states", table(kAnimationsEntriesItemInstancesItemStatesItem)),
    f_bool("flag"),
    f_list("pairs", table(kAnimationsEntriesItemInstancesItemPairsItem)),
    f_f32s("vector", 3),
    f_list("pose", table(kAnimationsEntriesItemInstancesItemPoseItem)),
};
constexpr FieldDescriptor kAnimationsEntriesItemNodesItem[] = {
    f_str("name"),
    f_i32("parent"),
    f_f32s("rotation", 4),
    f_f32s("translation", 3),
    f_f32s("rotation_2", 4),
    f_f32s("translation_2", 3),
};
constexpr FieldDescriptor kAnimationsEntriesItem[] = {
    f_ext("group"),
    f_i32("clip"),
    f_i32("users"),
    f_list("instances", table(kAnimationsEntriesItemInstancesItem)),
    f_list("nodes", table(kAnimationsEntriesItemNodesItem)),
};
constexpr FieldDescriptor kAnimations[] = {f_list("entries", table(kAnimationsEntriesItem))};
// Shared by many town lists, from storages to wells, and by the entities of workplaces and zones.
// A field added here would change all of them; a list that needs more takes its own item table, as
// water_sources does.
constexpr FieldDescriptor kEntityItem[] = {f_ptr("entity")};
constexpr FieldDescriptor kTownWorkplacesItem[] = {f_ext("profession"), f_list("entities", table(kEntityItem))};
constexpr FieldDescriptor kTownIf[] = {f_list("diseases", table(kEntityItem))};
// Used by both history and values_140. A count of 3 goes with three values.
constexpr FieldDescriptor kTownHistoryItem[] = {f_i32("count"), f_i32sby("values", "count")};
constexpr FieldDescriptor kTownIfLegacyCountsItem[] = {f_ext("description"), f_i32("count")};
// Town versions 0 and 1 carry legacy_counts, and later ones carry zones in the same place; the two
// conditions never hold together.
constexpr FieldDescriptor kTownIf2[] = {f_list("legacy_counts", table(kTownIfLegacyCountsItem))};
constexpr FieldDescriptor kTownIfZonesItem[] = {f_ext("description"), f_list("entities", table(kEntityItem))};
constexpr FieldDescriptor kTownIf3[] = {f_list("zones", table(kTownIfZonesItem))};
constexpr FieldDescriptor kTownWaterSourcesItem[] = {f_i32("a"), f_i32("b")};
constexpr FieldDescriptor kTownIf4[] = {f_list("values_140", table(kTownHistoryItem))};
// Only town versions below 4 have these fixed-size arrays; from 4 on, stock and capacity_records
// stand in their place. Defaults for a version 6 town leave them out, yet "town.legacy_a" stays a
// known path because the path search ignores conditions.
constexpr FieldDescriptor kTownIf5[] = {
    f_u32s("legacy_a", 13),
    f_u32s("legacy_b", 13),
    f_u32s("legacy_c", 13),
    f_times("legacy_times", 13),
    f_u32s("legacy_d", 9),
    f_u32s("legacy_e", 9),
};
constexpr FieldDescriptor kTownIfStockItem[] = {
    f_i32("count"),
    f_i32("previous"),
    f_i32("limit"),
    f_i32("used"),
    f_i32("made"),
    f_time("cooldown"),
};
constexpr FieldDescriptor kTownIfCapacityRecordsItem[] = {f_i32("used"), f_i32("capacity"), f_time("cooldown")};
constexpr FieldDescriptor kTownIf6[] = {
    f_list("stock", table(kTownIfStockItem)),
    f_list("capacity_records", table(kTownIfCapacityRecordsItem)),
};
constexpr FieldDescriptor kTownIf7[] = {f_i32("trade_value")};
constexpr FieldDescriptor kTownIf8[] = {f_i32("nomads_admitted")};
// Rows stand in layout order, not in order of version. A version 3 town, for example, holds
// diseases, zones, the legacy arrays, trade_value and nomads_admitted, but not legacy_counts,
// values_140, stock or capacity_records. No condition singles out 6, so versions 5 and 6 have the
// same rows. A new field needs an at_least row and a raised block version, or it would also be
// expected in older towns that lack it.
constexpr FieldDescriptor kTown[] = {
    f_list("storages", table(kEntityItem)),
    f_list("markets", table(kEntityItem)),
    f_list("trading_posts", table(kEntityItem)),
    f_list("residences", table(kEntityItem)),
    f_list("healers", table(kEntityItem)),
    f_list("citizens", table(kEntityItem)),
    f_list("workplaces", table(kTownWorkplacesItem)),
    f_list("pastures", table(kEntityItem)),
    f_list("cemeteries", table(kEntityItem)),
    f_list("happiness", table(kEntityItem)),
    f_list("attendance", table(kEntityItem)),
    f_list("livestock", table(kEntityItem)),
    f_list("herds", table(kEntityItem)),
    f_if(at_least(1), table(kTownIf)),
    f_list("populations", table(kEntityItem)),
    f_list("sites", table(kEntityItem)),
    f_i32("known_material_count"),
    f_i32sby("known_materials", "known_material_count"),
    f_i32("known_count"),
    f_i32sby("known", "known_count"),
    f_time("commute_time"),
    f_time("time_198"),
    f_list("history", table(kTownHistoryItem)),
    f_if(below(2), table(kTownIf2)),
    f_if(at_least(2), table(kTownIf3)),
    f_list("wells", table(kEntityItem)),
    f_list("water_sources", table(kTownWaterSourcesItem)),
    f_if(at_least(5), table(kTownIf4)),
    f_if(below(4), table(kTownIf5)),
    f_if(at_least(4), table(kTownIf6)),
    f_f32("visitor_risk"),
    f_time("visitor_time"),
    f_if(at_least(2), table(kTownIf7)),
    f_if(at_least(3), table(kTownIf8)),
};
// The number is the block's own version. Defaults test the block's If rows against it, not against
// the version of the enclosing list: at 3, at_least(3) holds, so default jobs include category_14.
constexpr FieldDescriptor kJobsBlock = f_block("jobs", 3, table(kJobs));
constexpr FieldDescriptor kToolsBlock = f_block("tools", 2, table(kTools));
constexpr FieldDescriptor kCalendarBlock = f_block("calendar", 0, table(kCalendar));
constexpr FieldDescriptor kEventLogBlock = f_block("event_log", 1, table(kEventLog));
constexpr FieldDescriptor kEnvironmentBlock = f_block("environment", 0, table(kEnvironment));
constexpr FieldDescriptor kMinimapBlock = f_block("minimap", 0, table(kMinimap));
constexpr FieldDescriptor kAchievementsBlock = f_block("achievements", 0, table(kAchievements));
constexpr FieldDescriptor kAnimationsBlock = f_block("animations", 0, table(kAnimations));
constexpr FieldDescriptor kTownBlock = f_block("town", 6, table(kTown));

// The order here is the layout order of the components. Both component lists copy the same block
// constants, so an edit to a block's table reaches every root version that has the block.
constexpr FieldDescriptor kComponentList[] = {kJobsBlock, kToolsBlock, kCalendarBlock, kEventLogBlock,
                                              kEnvironmentBlock, kMinimapBlock};
// Roots before version 2 have no event log.
constexpr FieldDescriptor kComponentListBefore2[] = {kJobsBlock, kToolsBlock, kCalendarBlock, kEnvironmentBlock,
                                                     kMinimapBlock};
// A one-row table keeps the block as a named field, so its version stays with it and paths begin
// with its name, as in "achievements.instances".
constexpr FieldDescriptor kAchievementsTable[] = {kAchievementsBlock};
constexpr FieldDescriptor kAnimationsTable[] = {kAnimationsBlock};
constexpr FieldDescriptor kTownTable[] = {kTownBlock};

}  // namespace
}  // namespace hm::formats::save_tables

namespace hm::formats {

// Root versions 0 and 1 share the shorter list, and 2 and up get the one with event_log. The
// tables refer to constants that live as long as the program, so callers may keep them, as the
// path lookup does.
FieldTable save_state_schema(std::uint32_t root_version) {
    return root_version >= 2 ? save_tables::table(save_tables::kComponentList)
                             : save_tables::table(save_tables::kComponentListBefore2);
}

FieldTable save_achievements_table() { return save_tables::table(save_tables::kAchievementsTable); }
FieldTable save_animations_table() { return save_tables::table(save_tables::kAnimationsTable); }
FieldTable save_town_table() { return save_tables::table(save_tables::kTownTable); }

}  // namespace hm::formats
