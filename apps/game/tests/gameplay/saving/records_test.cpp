// The application's records in a save: records by path and kind, the
// minimap words, the camera's tool values and pose, goal progress records
// and the summary entries of mods and rule hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "hm/app/gameplay/saving/saving.hpp"

namespace hm::app::saving_tests {
namespace {

using formats::Fields;
using formats::SaveBlock;
using formats::SaveValue;

// A "minimap" block with one field of each kind that a record may meet.
Fields kinds_tree() {
    // Every field starts with a value that none of the writes below would leave there (1, 1.5,
    // true or "a"), so a field that was skipped can be told from one that was written.
    Fields block{{"i8", std::int8_t{1}},        {"i16", std::int16_t{1}}, {"u16", std::uint16_t{1}},
                 {"i32", std::int32_t{1}},      {"u32", std::uint32_t{1}}, {"ext", formats::SaveExt{1}},
                 {"f32", 1.5f},                 {"flag", true},            {"text", std::string("a")},
                 {"i64", std::int64_t{1}}};
    return Fields{{"minimap", SaveBlock{0, std::move(block)}}};
}

// The kind of the field already in the tree decides what happens: the write keeps that kind and
// stores as many low bits as fit, or leaves the field alone.
TEST(SaveRecords, AnIntegerGoesOnlyIntoIntegerFieldsCutToTheirWidth) {
    struct Case {
        const char* path;
        SaveValue want;
    };
    // The low byte 0x78 and the low half 0x5678 both have a clear sign bit, so the signed and
    // unsigned fields of one width expect the same positive number.
    const std::int64_t v = 0x12345678;
    const Case cases[] = {
        {"minimap.i8", std::int8_t{0x78}},
        {"minimap.i16", std::int16_t{0x5678}},
        {"minimap.u16", std::uint16_t{0x5678}},
        {"minimap.i32", std::int32_t{0x12345678}},
        {"minimap.u32", std::uint32_t{0x12345678}},
        {"minimap.ext", formats::SaveExt{0x12345678}},
        // A count declared as a float, a flag, a text or a time keeps its value.
        {"minimap.f32", 1.5f},
        {"minimap.flag", true},
        {"minimap.text", std::string("a")},
        {"minimap.i64", std::int64_t{1}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh tree, so an earlier write cannot supply the value that a later
        // case expects.
        Fields tree = kinds_tree();
        write_integer_record(tree, c.path, v);
        const SaveValue* got = formats::fields_find_path(tree, c.path);
        ASSERT_NE(got, nullptr) << c.path;
        // SaveValue is a variant and its comparison includes the alternative held. A u16 field
        // turned into an i16 would fail here even with the same number.
        EXPECT_EQ(*got, c.want) << c.path;
    }
    // A missing path adds nothing.
    Fields tree = kinds_tree();
    // The first path has its block but not the field, the second has not even the block. Comparing
    // the whole tree shows that neither a field nor a block was created.
    write_integer_record(tree, "minimap.count_28", 5);
    write_integer_record(tree, "tools.value_34", 5);
    EXPECT_EQ(tree, kinds_tree());
}

TEST(SaveRecords, AFloatGoesOnlyIntoAFloatFieldAndAListReplacesAnyKind) {
    Fields tree = kinds_tree();
    write_f32_record(tree, "minimap.f32", -25.0f);
    // The i32 field must still hold 1 afterwards: a float is neither converted to an integer nor
    // allowed to change the field's kind.
    write_f32_record(tree, "minimap.i32", -25.0f);
    write_f32_record(tree, "minimap.missing", -25.0f);
    EXPECT_EQ(*formats::fields_find_path(tree, "minimap.f32"), SaveValue(-25.0f));
    EXPECT_EQ(*formats::fields_find_path(tree, "minimap.i32"), SaveValue(std::int32_t{1}));
    // Unlike the two typed writers, this one swaps the whole value, here an int32 for a list of
    // two words. The path must still exist, so the next call adds nothing.
    replace_record(tree, "minimap.i32", std::vector<std::uint32_t>{7, 8});
    replace_record(tree, "minimap.nothing", std::vector<std::uint32_t>{7, 8});
    EXPECT_EQ(*formats::fields_find_path(tree, "minimap.i32"), SaveValue(std::vector<std::uint32_t>{7, 8}));
    EXPECT_EQ(formats::fields_find_path(tree, "minimap.nothing"), nullptr);
}

TEST(SaveRecords, MinimapWordsPutBlueLowAndAlphaHigh) {
    // The bytes come as red, green, blue, alpha. 0x11, 0x22, 0x33, 0x44 become 0x44112233: alpha
    // in the top byte, then red, green and blue. The ninth byte is not a whole pixel and yields no
    // word, so nine bytes give two words.
    const std::vector<std::uint8_t> rgba{0x11, 0x22, 0x33, 0x44, 0xFF, 0x00, 0x80, 0x01, 9};
    EXPECT_EQ(minimap_words(rgba), (std::vector<std::uint32_t>{0x44112233u, 0x01FF0080u}));
}

TEST(SaveCamera, TheToolPitchBlendsZoomAndTilt) {
    struct Case {
        float zoom, tilt, want;
    };
    // The first four cases are the corners of the range, zoom 20 to 130 and tilt 0 to 1. The last
    // is its middle: at zoom 75 the tilt 0 side gives (-60 - 85) / 2 = -72.5, the tilt 1 side (-25
    // - 65) / 2 = -45, and halfway between them lies -58.75.
    const Case cases[] = {{20, 1, -25}, {130, 0, -85}, {20, 0, -60}, {130, 1, -65}, {75, 0.5f, -58.75f}};
    for (const Case& c : cases) EXPECT_NEAR(camera_tool_pitch(c.zoom, c.tilt), c.want, 1e-4) << c.zoom << "/" << c.tilt;
}

TEST(SaveCamera, TheEyeStandsBehindTheFocusAndAbove) {
    struct Case {
        float heading;
        std::array<float, 3> eye_offset;  // from the focus
    };
    const double r = std::numbers::pi / 180.0;
    // The distance of 25 is split by the pitch of 40 degrees below the horizon: about 19.15 along
    // the ground and 16.07 up. With the focus at (3, 4, 0), heading 0 puts the eye near (3,
    // -15.15, 16.07) and heading 90 near (22.15, 4, 16.07).
    const float back = static_cast<float>(25.0 * std::cos(40.0 * r));
    const float up = static_cast<float>(25.0 * std::sin(40.0 * r));
    // Heading 0 looks along +y, so the eye is on the -y side; 90 turns the view toward -x.
    const Case cases[] = {{0.0f, {0.0f, -back, up}}, {90.0f, {back, 0.0f, up}}};
    for (const Case& c : cases) {
        OrbitCamera cam;
        cam.x = 3.0f;
        cam.y = 4.0f;
        cam.heading = c.heading;
        cam.pitch = -40.0f;
        cam.distance = 25.0f;
        // The pose is a flat array whose order matters: 0 to 3 the rotation, 4 to 6 the eye, 7 to
        // 9 the focus, 10 to 12 heading, pitch and distance.
        const formats::SaveCamera s = saved_camera_pose(cam);
        EXPECT_NEAR(s[4], 3.0f + c.eye_offset[0], 1e-4) << c.heading;
        EXPECT_NEAR(s[5], 4.0f + c.eye_offset[1], 1e-4) << c.heading;
        EXPECT_NEAR(s[6], c.eye_offset[2], 1e-4) << c.heading;
        // The focus and the three orbit values are compared exactly because they must pass through
        // unchanged. The eye and the rotation come out of trigonometry and get a tolerance.
        EXPECT_EQ((std::array<float, 3>{s[7], s[8], s[9]}), (std::array<float, 3>{3.0f, 4.0f, 0.0f}));
        EXPECT_EQ((std::array<float, 3>{s[10], s[11], s[12]}), (std::array<float, 3>{c.heading, -40.0f, 25.0f}));
        // A unit rotation.
        EXPECT_NEAR(s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3], 1.0f, 1e-5);
    }
    // The view of a new town: a turn by 40 degrees about x alone.
    const formats::SaveCamera s = saved_camera_pose(OrbitCamera{});
    // A quaternion holds half the angle: sin 20 = 0.3420201 in the x part and cos 20 = 0.9396926
    // in the scalar part, which comes last.
    EXPECT_NEAR(s[0], 0.3420201f, 1e-6);
    EXPECT_NEAR(s[1], 0.0f, 1e-6);
    EXPECT_NEAR(s[2], 0.0f, 1e-6);
    EXPECT_NEAR(s[3], 0.9396926f, 1e-6);
}

formats::Goal goal_of(formats::GoalKind kind) {
    formats::Goal g;
    g.kind = std::move(kind);
    return g;
}

TEST(GoalInstances, KindsFlagsAndTimersFollowTheProgressOrZero) {
    // Four goals, three references and two progress entries, each list shorter than the one
    // before. The fourth goal has no reference and gets no record, while the third has no progress
    // and gets a record with zeros.
    const std::vector<formats::Goal> goals{goal_of(formats::TimeGoal{}), goal_of(formats::FinishTutorialGoal{}),
                                           goal_of(formats::PopulationGoal{}), goal_of(formats::BuildingGoal{})};
    const std::vector<std::string> refs{"A.rsc:resource", "B.rsc:resource", "C.rsc:resource"};
    // A progress list shorter than the goal list.
    const std::vector<sim::GoalState> progress{{500, true, false}, {7, true, true}};
    // The third number packs the two flags of the progress: the first adds 1 and the second adds
    // 2, so {7, true, true} gives 3. Kinds without an instance type of their own, such as the
    // population goal, are written as "GoalInstance".
    const std::vector<GoalInstanceRecord> want{{"A.rsc:resource", "TimeGoalInstance", 1, 500},
                                               {"B.rsc:resource", "FinishTutorialInstance", 3, 7},
                                               {"C.rsc:resource", "GoalInstance", 0, 0}};
    EXPECT_EQ(goal_instance_records(goals, refs, progress), want);
    // The references set the number of records, so goals and progress without them give an empty
    // list.
    EXPECT_TRUE(goal_instance_records(goals, {}, progress).empty());

    ScenarioState scenario;
    scenario.name = "Game/Scenario/First.rsc:resource";
    for (std::size_t i = 0; i < 3; ++i) scenario.goals.push_back(ScenarioGoal{refs[i], goals[i]});
    // One state for three goals: the first record must equal the one built from the plain lists
    // above, and the goals after it fall back to zero.
    scenario.states = {progress[0]};
    const GoalInstanceSet set = scenario_goal_instances(scenario);
    EXPECT_EQ(set.name, scenario.name);
    ASSERT_EQ(set.goals.size(), 3u);
    EXPECT_EQ(set.goals[0], want[0]);
    EXPECT_EQ(set.goals[1].flags, 0);
    EXPECT_EQ(set.goals[1].timer, 0);
}

TEST(GoalInstances, EveryAchievementInListOrderWithItsOwnProgress) {
    sim::SimState s;
    s.achievement_definitions.resize(2);
    s.achievement_definitions[0].name = "First";
    s.achievement_definitions[0].goal_paths = {"g1", "g2"};
    s.achievement_definitions[0].goals = {goal_of(formats::TimeGoal{}), goal_of(formats::StatGoal{})};
    s.achievement_definitions[1].name = "Second";
    s.achievement_definitions[1].goal_paths = {"g3"};
    s.achievement_definitions[1].goals = {goal_of(formats::StatGoal{})};
    // The outer list runs parallel to the definitions. It ends after the first, so the second
    // achievement is still listed, with flags and timer at 0.
    s.achievement_tracker.goal_states = {{{9, false, true}, {1, true, false}}};  // none for the second
    const std::vector<GoalInstanceSet> want{
        {"First", {{"g1", "TimeGoalInstance", 2, 9}, {"g2", "GoalInstance", 1, 1}}},
        {"Second", {{"g3", "GoalInstance", 0, 0}}}};
    EXPECT_EQ(achievement_instances(s), want);
}

TEST(SaveSummaryEntries, RuleHooksCarryTheirNamePathAndCrc) {
    struct Case {
        const char* name;
        std::string bytes;
        formats::SaveSummaryEntry want;
    };
    // 0xCBF43926 is the well-known CRC-32 check value of the text "123456789", and the CRC of no
    // bytes is 0. An empty hook file therefore still gets an entry.
    const Case cases[] = {
        {"x", "123456789", {"Rule hook: x", "Hooks/x.wasm", {0xCBF43926u, 0, 0}}},
        {"empty", "", {"Rule hook: empty", "Hooks/empty.wasm", {0, 0, 0}}},
    };
    std::vector<hooks::RuleHookFile> files;
    std::vector<formats::SaveSummaryEntry> want;
    for (const Case& c : cases) {
        files.push_back(hooks::RuleHookFile{c.name, std::vector<std::uint8_t>(c.bytes.begin(), c.bytes.end())});
        want.push_back(c.want);
    }
    // Both files go in with one call, so the comparison covers the order of the entries as well as
    // their content.
    EXPECT_EQ(rule_hook_save_entries(files), want);
}

mods::ModPackage mod_package(std::string name, std::string title, std::uint32_t game_version,
                             std::uint32_t mod_version, std::uint32_t content_id, bool enabled) {
    mods::ModPackage m;
    m.name = std::move(name);
    m.title = std::move(title);
    m.game_version = game_version;
    m.mod_version = mod_version;
    m.content_id = content_id;
    m.enabled = enabled;
    return m;
}

TEST(SaveSummaryEntries, OnlyEnabledPackagesInListOrder) {
    // The disabled package sits between two enabled ones, so its entry has to be skipped without
    // ending the list or leaving a gap.
    std::vector<mods::ModPackage> list(3);
    list[0] = mod_package("Rivers", "More rivers", 0x01000400, 3, 0xAB, true);
    list[1] = mod_package("Off", "Disabled", 0, 0, 0, false);
    list[2] = mod_package("Sky", "Skies", 0x01000500, 1, 0xCD, true);
    // The entry shows the title but builds its path from the name. Its three words are content id,
    // game version and mod version, which is not the order of the helper's arguments.
    const std::vector<formats::SaveSummaryEntry> want{
        {"More rivers", "WinData\\Rivers.pkm", {0xAB, 0x01000400, 3}},
        {"Skies", "WinData\\Sky.pkm", {0xCD, 0x01000500, 1}}};
    EXPECT_EQ(mod_save_entries(list), want);
}

}  // namespace
}  // namespace hm::app::saving_tests
