/*
 * Checks goals, achievements and scenarios: reading them, and the rules that decide whether a goal
 * is met. A goal resource has two blocks, one for the text shared by all kinds and one for the
 * kind named by the type id; a scenario likewise puts its own block after an achievement block.
 * Builder output must read back equal, and hand-built blocks that are too short, too long or of
 * the wrong type must give an exact error. The rule tests work on plain records and need no
 * resource bytes.
 */
#include <gtest/gtest.h>

#include <limits>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/ui_tutorial/achievement.hpp"
#include "hm/formats/ui_tutorial/goal.hpp"
#include "hm/testkit/ui_builders.hpp"
#include "../loader_expect.hpp"

namespace hm::formats {
namespace {

using testkit::CrsBuilder;

// Builds both blocks with version 0: the first has an absent resource and a fixed text, the second
// whatever the caller writes. The type name sets only the id, so a test can pair a type with a
// body that does not belong to it.
std::vector<std::uint8_t> goal_with(std::string_view type, const std::function<void(CrsBuilder&)>& body) {
    return testkit::make_resource_with_type_id(crs_type_id(type), [&](CrsBuilder& b) {
        b.block(0, [](CrsBuilder& x) { x.no_ref().str("goalText"); });
        b.block(0, body);
    });
}

// The list follows the order of goal_kind_names, since the index links each goal to its name. A
// kind added in the middle of one must go to the same place in the other.
TEST(Goal, EveryKindReadsBack) {
    const std::vector<Goal> goals{
        {"Dialog\\StringTable.rsc:resource", "goalHouses", BuildingGoal{true, {"Template\\House.rsc:resource", ""}}},
        {std::nullopt, "", PopulationGoal{250}},
        {"Dialog\\S.rsc:s", "stat", StatGoal{3, 29, 11, -5, true, "a", "b", 0x10, 7}},
        {std::nullopt, "hold", TimeGoal{48, true}},
        {std::nullopt, "tutorial", FinishTutorialGoal{"Tutorial\\Basics.rsc:resource"}},
    };
    const auto names = goal_kind_names();
    for (std::size_t i = 0; i < goals.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(testkit::goal_type_name(goals[i].kind), names[i]);
        EXPECT_EQ(parse_goal(testkit::make_goal(goals[i])), goals[i]);
    }
}

TEST(Goal, Failures) {
    // The header block at 0x1c holds 14 body bytes ("goalText" is an 8-bit
    // string with its NUL), so the goal block's body starts at 0x46.
    const std::uint64_t goal_body = 0x1c + 12 + 14 + 4 + 12;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        FormatError error;
    };
    // A time goal is a 32-bit number and a one-byte flag, so with the number alone the flag's read
    // fails 4 bytes into the body. The surplus byte in the last case is reported against the first
    // block at 0x1c, although the second one is well formed.
    const Case cases[] = {
        {"time goal of 4 bytes", goal_with("TimeGoal", [](CrsBuilder& b) { b.u32(2); }),
         FormatError::truncated(goal_body + 4, 1)},
        {"negative template count", goal_with("BuildingGoal", [](CrsBuilder& b) { b.u8(1).i32(-1); }),
         FormatError::format("negative count -1")},
        {"achievement type", goal_with("Achievement", [](CrsBuilder& b) { b.u32(2); }),
         FormatError::format(fmt::format("unknown goal type {:#010x}", crs_type_id("Achievement")))},
        {"header block with a byte left",
         testkit::make_resource_with_type_id(crs_type_id("PopulationGoal"), [](CrsBuilder& b) {
             b.block(0, [](CrsBuilder& x) { x.no_ref().str("t").u8(0); });
             b.block(0, [](CrsBuilder& x) { x.u32(1); });
         }),
         FormatError::format("block at 0x1c has 1 unread bytes")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto got = parse_goal(k.bytes);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), k.error) << got.error().to_string();
    }
    // The counterparts of the first two failures: one more byte completes the time goal, and a
    // template count of 0 is legal.
    auto time = parse_goal(goal_with("TimeGoal", [](CrsBuilder& b) { b.u32(2).u8(0); }));
    ASSERT_TRUE(time) << time.error().to_string();
    EXPECT_EQ(std::get<TimeGoal>(time->kind), (TimeGoal{2, false}));
    auto none = parse_goal(goal_with("BuildingGoal", [](CrsBuilder& b) { b.u8(1).i32(0); }));
    ASSERT_TRUE(none) << none.error().to_string();
    EXPECT_TRUE(std::get<BuildingGoal>(none->kind).templates.empty());
}

TEST(Goal, StatComparisons) {
    // The rows fit pairs of operators, the even number comparing a with value and the odd one a
    // with b: equal from 0, not equal from 2, less from 4, less or equal from 6, greater from 8,
    // greater or equal from 10. For example, 4 with a = 4 holds because 4 < 5, whatever b is.
    // Numbers from 12 up do not hold even when a, b and value are all 5.
    struct Case {
        std::uint32_t comparison;
        std::int32_t a, b;
        bool holds;
    };
    // value is 5 throughout; odd comparisons compare with b.
    const Case cases[] = {
        {0, 5, 0, true},   {0, 4, 5, false},  {1, 4, 4, true},   {2, 4, 5, true},  {3, 4, 4, false},
        {4, 4, 9, true},   {4, 5, 9, false},  {5, -1, 0, true},  {6, 5, 0, true},  {7, 6, 5, false},
        {8, 6, 0, true},   {9, 6, 6, false},  {10, 5, 0, true},  {11, 5, 6, false}, {12, 5, 5, false},
        {13, 5, 5, false}, {0xFFFFFFFF, 5, 5, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.comparison);
        StatGoal g;
        g.comparison = k.comparison;
        g.value = 5;
        EXPECT_EQ(stat_goal_result(g, k.a, k.b), k.holds ? GoalResult::Met : GoalResult::NotMet);
        // The flag changes both outcomes: a comparison that holds now fails the goal, and one that
        // does not hold counts as met, unknown comparison numbers included.
        g.fail_when_true = true;
        EXPECT_EQ(stat_goal_result(g, k.a, k.b), k.holds ? GoalResult::Failed : GoalResult::Met);
    }
}

TEST(Goal, BuildingAndTimeChecks) {
    // Case and the part after the colon are ignored, but the rest must match in full: Farm does
    // not match Farms.
    EXPECT_TRUE(goal_template_matches("Template\\Farm.rsc:resource", "template\\FARM.rsc:toolbar"));
    EXPECT_TRUE(goal_template_matches("Template\\Farm.rsc", "Template\\Farm.rsc:resource"));
    EXPECT_FALSE(goal_template_matches("Template\\Farm.rsc", "Template\\Farms.rsc"));

    const std::vector<std::string> placed{"Template\\House.rsc:resource", "Template\\Well.rsc:resource"};
    struct Case {
        bool require_all;
        std::vector<std::string> listed;
        bool met;
    };
    // An empty list is met when all are required, as nothing is missing, and not met when any one
    // would do, as nothing can be found.
    const Case cases[] = {
        {true, {}, true},
        {false, {}, false},
        {true, {"template\\house.rsc"}, true},
        {true, {"Template\\House.rsc", "Template\\Farm.rsc"}, false},
        {false, {"Template\\House.rsc", "Template\\Farm.rsc"}, true},
        {false, {"Template\\Farm.rsc"}, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(building_goal_met(BuildingGoal{k.require_all, k.listed}, placed), k.met);
    }

    // One hour is 3,600,000,000 microseconds, already too much for 32 bits. The largest count,
    // 4,294,967,295 hours, would be about 1.5e19, above the signed 64-bit maximum of about 9.2e18,
    // so the result is held at that maximum.
    EXPECT_EQ(time_goal_duration_us(TimeGoal{1, false}), 3'600'000'000);
    EXPECT_EQ(time_goal_duration_us(TimeGoal{2'000'000, false}), 7'200'000'000'000'000);
    EXPECT_EQ(time_goal_duration_us(TimeGoal{0xFFFFFFFF, false}), std::numeric_limits<std::int64_t>::max());
}

Achievement sample_achievement() {
    return {"Dialog\\StringTable.rsc:resource", "titleBuilder", "descBuilder", "Dialog\\Icons.rsc:resource",
            "iconBuilder", {"Achievement\\Builder.rsc:goal1", std::nullopt}};
}

TEST(Achievement, AchievementsAndScenariosReadBack) {
    EXPECT_EQ(parse_achievement(testkit::make_achievement(sample_achievement())), sample_achievement());
    Scenario s;
    s.achievement = sample_achievement();
    s.seed = 0xFFFFFFFF;
    // The record keeps the -1 when read back; scenario_map_size is what turns it into 0, while 2
    // passes unchanged.
    s.map_size = -1;
    s.town_name = "Hollow";
    s.start_condition = "Game\\Start.rsc:hard";
    s.terrain = "Game\\Terrain\\Valleys.rsc:resource";
    s.climate = std::nullopt;
    s.save = "Tutorial1";
    s.disaster_setting = true;
    s.tutorial = true;
    auto got = parse_scenario(testkit::make_scenario(s));
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(*got, s);
    EXPECT_EQ(got->seed, 0xFFFFFFFFu);
    EXPECT_EQ(scenario_map_size(*got), 0);
    EXPECT_EQ(scenario_save_entry(*got), std::optional<std::string>("Save\\Tutorial1.sav"));
    EXPECT_EQ(resource_base_name(*got->terrain), "Valleys");
    // From here on s has no save name, so there is no save entry. The bodies written from s
    // further down carry this changed state.
    s.save.clear();
    s.map_size = 2;
    EXPECT_EQ(scenario_save_entry(s), std::nullopt);
    EXPECT_EQ(scenario_map_size(s), 2);

    EXPECT_EQ(parse_achievement(testkit::make_scenario(s)).error(),
              FormatError::format(fmt::format("expected Achievement, found {:#010x}", crs_type_id("Scenario"))));
    EXPECT_EQ(parse_scenario(testkit::make_achievement(sample_achievement())).error(),
              FormatError::format(fmt::format("expected Scenario, found {:#010x}", crs_type_id("Achievement"))));

    // One byte more than the scenario block's nine fields.
    CrsBuilder first;
    first.block(0, [](CrsBuilder& x) { testkit::write_achievement_body(x, sample_achievement()); });
    // The first block is built separately just to measure it. Its size, header included, added to
    // its start at 28 gives the offset of the second block, which the error must name.
    const std::size_t second_at = 28 + first.size();
    const auto longer = testkit::make_resource_with_type_id(crs_type_id("Scenario"), [&](CrsBuilder& b) {
        b.block(0, [](CrsBuilder& x) { testkit::write_achievement_body(x, sample_achievement()); });
        b.block(0, [&](CrsBuilder& x) {
            testkit::write_scenario_body(x, s);
            x.u8(0);
        });
    });
    EXPECT_EQ(parse_scenario(longer).error(),
              FormatError::format(fmt::format("block at {:#x} has 1 unread bytes", second_at)));
}

TEST(Achievement, BaseNames) {
    // The folder goes up to the last slash of either kind, then the part from the colon on, then a
    // single extension: "a/b\\c.rsc.rsc:x:y" becomes "c.rsc.rsc" and then "c.rsc". Text without
    // any of these stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        {"Game\\Terrain\\Valleys.rsc:resource", "Valleys"},
        {"Game/Terrain/Hills.rsc", "Hills"},
        {"Plain", "Plain"},
        {"a/b\\c.rsc.rsc:x:y", "c.rsc"},
        {"", ""},
    };
    for (const auto& [key, base] : cases) EXPECT_EQ(resource_base_name(key), base) << key;
}

TEST(Achievement, LoadersOfGoalsAchievementsAndScenarios) {
    Scenario s;
    s.achievement = sample_achievement();
    s.save = "Save/Start.sav";
    expect_loader_reads(testkit::make_achievement(sample_achievement()), load_achievement_resource, sample_achievement());
    expect_loader_reads(testkit::make_scenario(s), load_scenario_resource, s);
    // The expected goal comes from parse_goal on the same bytes, so this checks that loader and
    // parser agree, not that the fields hold known values.
    const auto goal_bytes = testkit::make_goal(Goal{});
    expect_loader_reads(goal_bytes, load_goal_resource, *parse_goal(goal_bytes));
}

}  // namespace
}  // namespace hm::formats
