// Achievements: definitions from a package, the tracker's round robin over
// the goals, the 30 statistics on one hand-counted town, the history sums,
// the saved instance lists and the game's start values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hm/sim/driver/achievements.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/template_builders.hpp"
#include "hm/testkit/town_kit.hpp"
#include "hm/testkit/ui_builders.hpp"

namespace hm::sim {
namespace {

using formats::Goal;
using game::EntityId;
using testkit::ResourceSet;
using testkit::TownKit;

// The first field and the text are fixed, so two test goals differ only in their kind.
Goal test_goal(formats::GoalKind kind) { return Goal{std::nullopt, "text", std::move(kind)}; }

// The references may hold std::nullopt, and their order is kept, so a test can put a gap between
// two goals.
formats::Achievement test_achievement(std::vector<formats::CrsReference> goals) {
    formats::Achievement a;
    a.text_table = "Game/Text/Achievements.rsc";
    a.title = "title";
    a.goals = std::move(goals);
    return a;
}

// Year 3 at time 0 and terrain size 2 come back directly as statistics 26 and 27. The paths use
// backslashes, and the climate has a ':' suffix, so statistics 10 and 11 can only match if
// separators, case and the suffix are ignored.
GoalContext test_goal_context(const SimState& sim) {
    return GoalContext{.sim = sim,
                       .history = sim.history,
                       .terrain_path = "Game\\Terrain\\Valleys.rsc",
                       .climate = "Game\\Climate\\Fair.rsc:resource",
                       .year = 3,
                       .time_in_year = 0,
                       .terrain_size = 2};
}

// --- definitions ---------------------------------------------------------------

TEST(AchievementDefinitions, MissingAndBrokenPartsAreLeftOut) {
    // Everything has to be put into the set before mount(), because the loader reads only from the
    // index that mount() returns.
    ResourceSet set;
    set.put("Game/Goal/Ok.rsc", testkit::make_goal(test_goal(formats::PopulationGoal{5})));
    // Three bytes are too short to decode as a goal, so a reference to this resource resolves to a
    // name that exists but yields nothing.
    set.put("Game/Goal/Broken.rsc", std::vector<std::uint8_t>{1, 2, 3});
    set.put("Game/Achievement/First.rsc",
            testkit::make_achievement(test_achievement(
                {"Game\\Goal\\Ok.rsc:resource", std::nullopt, "Game/Goal/Broken.rsc:resource"})));
    set.put("Game/Achievement/Third.rsc",
            testkit::make_achievement(test_achievement({"Game/Goal/Broken.rsc:resource"})));
    // Second.rsc is listed but never put into the set. It is dropped entirely, so three listed
    // names give two definitions and Third moves up to position 1.
    set.put(kAchievementListKey, testkit::make_external_list({"Game\\Achievement\\First.rsc:resource",
                                                              "Game/Achievement/Second.rsc:resource",
                                                              "Game/Achievement/Third.rsc:resource"}));
    const formats::ResourceIndex index = set.mount();
    const std::vector<AchievementDefinition> d = achievement_list_load(index);
    // This has to be ASSERT, since the lines below index d[0] and d[1] and would read past the end
    // of a shorter list.
    ASSERT_EQ(d.size(), 2u);
    // Names are read with slashes but kept as given.
    EXPECT_EQ(d[0].name, "Game\\Achievement\\First.rsc:resource");
    // goal_paths and goals shrink together. Of the three references only the first survives in
    // both, so a position in one still names the same goal in the other.
    EXPECT_EQ(d[0].goal_paths, (std::vector<std::string>{"Game\\Goal\\Ok.rsc:resource"}));
    ASSERT_EQ(d[0].goals.size(), 1u);
    EXPECT_EQ(d[0].goals[0].kind, formats::GoalKind{formats::PopulationGoal{5}});
    EXPECT_EQ(d[0].achievement.title, "title");
    // An achievement whose goals all fail is kept with none.
    EXPECT_EQ(d[1].name, "Game/Achievement/Third.rsc:resource");
    EXPECT_TRUE(d[1].goals.empty());
    // An index without the list resource gives an empty result and not an error.
    EXPECT_TRUE(achievement_list_load(formats::ResourceIndex{}).empty());
}

// --- the tracker -----------------------------------------------------------------

struct TrackedTown {
    TownKit kit{16};
    // This initialiser uses kit, so kit has to stay declared above it. It also runs before the
    // constructor body moves the town out, which is why the template is already part of sim.town.
    std::uint64_t hut = kit.building("Template/Hut.rsc", 1, 1);
    SimState sim;
    std::vector<AchievementDefinition> defs;
    AchievementTracker tracker;
    // Each inner list becomes one achievement, and an empty inner list becomes an achievement
    // without goals. Names are numbered from 0, in step with the tracker's entries.
    explicit TrackedTown(std::vector<std::vector<formats::GoalKind>> achievements) {
        for (std::size_t i = 0; i < achievements.size(); ++i) {
            AchievementDefinition d;
            d.name = "Game/Achievement/A" + std::to_string(i) + ".rsc";
            for (auto& kind : achievements[i]) d.goals.push_back(test_goal(std::move(kind)));
            defs.push_back(std::move(d));
        }
        // The progress table takes its shape from defs, so it can only be built once the loop has
        // filled them.
        tracker = new_goal_progress_table(defs);
        // The town is moved, so from here on tests have to change sim.town; changes through kit
        // would no longer reach the tracker.
        sim.town = std::move(kit.town());
    }
    // The pair tells whether an achievement was completed by this call and which entry was looked
    // at. Elapsed time is in microseconds, so the default is one second. The context is built anew
    // for each call and therefore sees the town as the test last left it.
    std::pair<bool, std::uint64_t> step(std::uint64_t elapsed = 1'000'000) {
        return achievement_tracker_step(tracker, defs, elapsed, test_goal_context(sim), formats::ResourceIndex{});
    }
    // The entity goes straight into the placed list, without a site or map cells, which is enough
    // for building goals. Its position in that list is its id.
    EntityId place_hut() {
        game::PlacedEntity p;
        p.template_index = hut;
        sim.town->placed.push_back(p);
        return sim.town->placed.size() - 1;
    }
};

// These towns have no citizens, so a population of 1000 is out of reach and the entry stays open
// for the whole test.
const formats::GoalKind kNeverGoal = formats::PopulationGoal{1000};
// The lower-case name has to match Template/Hut.rsc regardless of case. False means that any one
// of the listed buildings is enough.
const formats::GoalKind kHutGoal = formats::BuildingGoal{false, {"template/hut.rsc"}};

// One call looks at one entry only. A goal that has become true is therefore noticed not at once
// but when the cursor next reaches its entry.
TEST(AchievementTracker, RoundRobinOverTheOpenEntries) {
    TrackedTown t({{kNeverGoal}, {kHutGoal}, {kNeverGoal}});
    EXPECT_EQ(t.step(), (std::pair<bool, std::uint64_t>{false, 0}));
    EXPECT_EQ(t.step(), (std::pair<bool, std::uint64_t>{false, 1}));
    EXPECT_EQ(t.step(), (std::pair<bool, std::uint64_t>{false, 2}));
    // The cursor is back at entry 0 here, so the hut that completes entry 1 shows up only in the
    // second call from now.
    t.place_hut();
    EXPECT_EQ(t.step(), (std::pair<bool, std::uint64_t>{false, 0}));
    // Entry 1 completes once; from then on it is passed over without a call.
    EXPECT_EQ(t.step(), (std::pair<bool, std::uint64_t>{true, 1}));
    EXPECT_EQ(t.step(), (std::pair<bool, std::uint64_t>{false, 2}));
    EXPECT_EQ(t.step(), (std::pair<bool, std::uint64_t>{false, 0}));
    EXPECT_EQ(t.step(), (std::pair<bool, std::uint64_t>{false, 2}));
    EXPECT_EQ(t.tracker.unlocked_before, (std::vector<std::uint8_t>{0, 1, 0}));
    // Three more calls follow the completion, and none of their time may be left on the finished
    // entry.
    EXPECT_EQ(t.tracker.elapsed[1], 0u);
}

TEST(AchievementTracker, AllDoneOnlyResetsTheCounters) {
    TrackedTown t({{kNeverGoal}, {kNeverGoal}});
    // The flags are set by hand, so both entries count as done although their goals were never
    // met. The non-zero counters and the cursor at 1 make a reset visible.
    t.tracker.unlocked_before = {1, 1};
    t.tracker.elapsed = {5, 7};
    t.tracker.cursor = 1;
    EXPECT_FALSE(t.step().first);
    EXPECT_EQ(t.tracker.elapsed, (std::vector<std::uint64_t>{0, 0}));
    // The goal states have to stay as they were created: with no open entry, nothing is evaluated.
    EXPECT_EQ(t.tracker.goal_states[0][0], GoalState{});
}

TEST(AchievementTracker, ATimeGoalCountsOnlyWhileTheOthersHold) {
    // Two hours with a hut standing. Entry 0 is looked at every second call,
    // each call half an hour: an hour between its looks.
    TrackedTown t({{formats::TimeGoal{2, false}, kHutGoal}, {kNeverGoal}});
    constexpr std::int64_t kHour = 3'600'000'000;
    // The counter is read afresh on each use because every look at entry 0 may change it.
    const auto time = [&] { return t.tracker.goal_states[0][0].time; };
    // The first call looks at entry 0 and the second at entry 1, so the cursor is back at 0 when
    // the lambda returns. Only the first result concerns the time goal. The two half hours add up
    // to the one hour that entry 0 is credited with at its next look.
    const auto look = [&] {
        const auto r = t.step(kHour / 2);
        t.step(kHour / 2);
        return r;
    };
    look();
    EXPECT_EQ(time(), 0);
    const EntityId hut = t.place_hut();
    look();  // the hut was not there at the previous look
    EXPECT_EQ(time(), 0);
    // The hut was complete at the look before, so this one adds an hour. One hour is still short
    // of the two that TimeGoal{2, false} asks for.
    EXPECT_FALSE(look().first);
    EXPECT_EQ(time(), kHour);
    // Clearing alive removes the hut for the goal but keeps its slot, so the id stays valid and
    // the hut can be brought back below.
    t.sim.town->placed[hut].alive = 0;
    EXPECT_FALSE(look().first);  // the hut stood at the previous look
    // Two hours are reached, yet the achievement stays open because the building goal fails at
    // this same look. Both goals have to hold together.
    EXPECT_EQ(time(), 2 * kHour);
    t.sim.town->placed[hut].alive = 1;
    look();  // one look without the hut starts the time again
    EXPECT_EQ(time(), 0);
    EXPECT_FALSE(look().first);
    // After the reset to 0, the previous look brought the time to one hour and this one brings it
    // to two, with the hut standing, so entry 0 completes.
    EXPECT_EQ(look(), (std::pair<bool, std::uint64_t>{true, 0}));
    EXPECT_EQ(t.tracker.unlocked_before[0], 1);
}

TEST(AchievementTracker, FailingGoalsAndTutorials) {
    // Population 0 > -1 holds at once: with fail-on-true the goal fails for
    // good, whatever later happens.
    formats::StatGoal fails{.stat_a = 5, .comparison = 8, .value = -1, .fail_when_true = true, .name_a = {}, .name_b = {}};
    // Three entries cover three ways of staying open: a goal that fails, a goal the tracker cannot
    // meet, and an empty goal list.
    TrackedTown t({{fails}, {formats::FinishTutorialGoal{}}, {}});
    EXPECT_FALSE(t.step().first);
    EXPECT_TRUE(t.tracker.goal_states[0][0].failed);
    EXPECT_FALSE(t.tracker.goal_states[0][0].complete);
    // Now 0 > 1000 is false, so a fresh evaluation with fail_when_true would pass. Only the stored
    // failed flag keeps the goal from completing.
    std::get<formats::StatGoal>(t.defs[0].goals[0].kind).value = 1000;
    // With three entries, six calls bring the cursor back to entry 0 at least twice, so the
    // changed goal really gets its chance.
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(t.step().first);
    EXPECT_TRUE(t.tracker.goal_states[0][0].failed);
    // A tutorial goal is never met through the tracker; an achievement
    // without goals never completes.
    EXPECT_EQ(t.tracker.unlocked_before, (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_FALSE(t.tracker.goal_states[1][0].complete);
}

// A tracker kept across a changed list reads only as far as every list
// reaches, and a cursor past that starts again at 0.
TEST(AchievementTracker, ListsAndCursorMustFitTheEntries) {
    TrackedTown t({{kHutGoal}, {kHutGoal}, {kHutGoal}});
    t.place_hut();
    // Only this list is cut to two; the definitions and the other tracker lists still have three
    // entries. The shortest one sets the limit, so entry 2 is out of reach although its goal
    // holds.
    t.tracker.goal_states.resize(2);
    // A cursor of 7 lies past the limit of two. It starts at 0 instead of being used as an index,
    // hence the 0 in the next result.
    t.tracker.cursor = 7;
    EXPECT_EQ(t.step(), (std::pair<bool, std::uint64_t>{true, 0}));
    EXPECT_EQ(t.step(), (std::pair<bool, std::uint64_t>{true, 1}));
    EXPECT_FALSE(t.step().first);  // both it reads are done
    EXPECT_EQ(t.tracker.unlocked_before[2], 0);
    // With one list empty the common length is 0, and the call has to return before it reads any
    // entry.
    t.tracker.unlocked_before.clear();
    EXPECT_FALSE(t.step().first);
}

TEST(EvaluateGoal, Table) {
    // No achievements are needed, since evaluate_goal is called directly. The town holds one hut
    // and no citizens.
    TrackedTown t({});
    t.place_hut();
    const GoalContext context = test_goal_context(t.sim);
    struct Case {
        const char* name;
        formats::GoalKind kind;
        std::uint8_t want;
        GoalState state{};
    };
    // State matters only to the time rows, where 3'599'000'000 microseconds is one second short of
    // an hour. Statistics 26 and 27 are 3 and 2 here, so 26 == 3 and 26 > 27 both hold. Comparison
    // 12 gives false, which fail_when_true turns into 1. Building names have to match in full up
    // to the ':', so Hut.rsc2 is not a hut.
    const Case cases[] = {
        {"all of none", formats::BuildingGoal{true, {}}, 1},
        {"any of none", formats::BuildingGoal{false, {}}, 0},
        {"all, one missing", formats::BuildingGoal{true, {"Template/Hut.rsc", "Template/Mill.rsc"}}, 0},
        {"any, one present", formats::BuildingGoal{false, {"Template/Mill.rsc", "TEMPLATE\\HUT.RSC:x"}}, 1},
        {"a longer name", formats::BuildingGoal{false, {"Template/Hut.rsc2"}}, 0},
        {"an empty name", formats::BuildingGoal{false, {""}}, 0},
        {"no citizens, population 0", formats::PopulationGoal{0}, 1},
        {"no citizens, population 1", formats::PopulationGoal{1}, 0},
        {"stat == constant", formats::StatGoal{.stat_a = 26, .comparison = 0, .value = 3, .name_a = {}, .name_b = {}}, 1},
        {"stat > other stat", formats::StatGoal{.stat_a = 26, .stat_b = 27, .comparison = 9, .name_a = {}, .name_b = {}}, 1},
        {"comparison 12 never holds", formats::StatGoal{.stat_a = 26, .comparison = 12, .value = 3, .name_a = {}, .name_b = {}}, 0},
        {"comparison 12 with fail-on-true", formats::StatGoal{.stat_a = 26, .comparison = 12, .fail_when_true = true, .name_a = {}, .name_b = {}}, 1},
        {"time short", formats::TimeGoal{1, false}, 0, {3'599'000'000, false, false}},
        {"time reached", formats::TimeGoal{1, false}, 1, {3'600'000'000, false, false}},
        {"tutorial", formats::FinishTutorialGoal{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evaluate_goal(test_goal(c.kind), c.state, context, formats::ResourceIndex{}), c.want) << c.name;
}

// --- statistics -------------------------------------------------------------------

// A town whose every statistic is counted by hand below.
struct StatTown {
    TownKit kit{16};
    SimState sim;
    formats::ResourceIndex index;
    StatTown() {
        // This reference points into the kit, whose town is moved into sim at the end of the
        // constructor. All set-up through t or kit has to come before that move.
        game::Town& t = kit.town();
        // An adult age of 18 makes the person aged 10 a child, and five lessons separate the
        // educations 6 and 9 from 1 and 2.
        t.rules.floats[game::RuleKey::AdultAge] = 18.0f;
        t.rules.ints[game::RuleKey::LessonsNeeded] = 5;
        const auto wood = kit.add_material("Game/Goods/Wood.rsc", 0x20);
        const auto axe = kit.add_material("Game/Goods/Axe.rsc", 0x40);
        // Fur shares bit 0x20 with wood, so a query for 0x20 has to add both up, while 0x40 finds
        // the axe alone.
        const auto fur = kit.add_material("Game/Goods/Fur.rsc", 0x8020);
        // The first person's tool status is also 3, which makes that person count as holding an
        // axe in statistic 1.
        t.raw_materials[axe].tool_uses = 3;
        const auto woodcutter = kit.add_profession("Game/Professions.rsc:Woodcutter");
        kit.add_profession("Game/Professions.rsc:Miner");
        // The rows below fill these fields by position, so the order here has to match theirs.
        struct Person {
            float age;
            std::int32_t education;
            bool school;
            bool present;
            float health, happiness;
            std::uint64_t profession;
            std::int32_t tool, clothing;
        };
        // The person who is gone has values that would show in a wrong count. With that row,
        // happiness would average 102 / 5 = 20 instead of 101 / 4 = 25, and health 52 instead of
        // 65. The child and the gone person also have education 9, yet only the first row is an
        // educated working adult.
        const Person people[] = {
            {30, 6, false, true, 50, 10, woodcutter, 3, 4},   // a working adult
            {20, 2, true, true, 60, 20, woodcutter, -1, 1},   // a student
            {10, 9, false, true, 70, 31, woodcutter, 0, 2},   // a child
            {40, 9, false, false, 1, 1, woodcutter, -1, 4},   // gone
            {35, 1, false, true, 80, 40, 1, -2, 0},           // a miner
        };
        for (const Person& p : people) {
            const auto c = kit.add_citizen(1, 1, {.age = p.age, .profession = p.profession});
            t.citizens[c].education = p.education;
            // The record stays in the list with alive cleared, so counting has to test the flag
            // and cannot use the list's length.
            t.citizens[c].alive = p.present;
            // A set school_copy is what makes this person a student. Age alone would put the
            // 20-year-old among the working adults.
            if (p.school) t.citizens[c].school_copy = 99;
            game::CitizenRecord& r = t.agents.citizen_records[c];
            r.health = p.health, r.happiness = p.happiness, r.profession = p.profession;
            r.tool_status = p.tool, r.clothing_status = p.clothing;
        }
        // Huts: one standing 2 × 3, one gone, one whose site is being
        // removed (state 6).
        const auto hut = kit.building("Template/Hut.rsc", 1, 1);
        kit.place(hut, 1, 1, 2, 3);
        // The slot remains after alive is cleared, so a count by template alone would include it.
        t.placed[kit.place(hut, 5, 1)].alive = 0;
        const EntityId removed = kit.place(hut, 7, 1, 4, 4);
        // This hut is still alive; only its site tells that it is going. Of three placed huts,
        // statistic 25 may therefore count just one.
        t.sites[removed].machine.state = 6;
        t.sites[removed].machine_active = true;
        // A cemetery whose graves hold a tombstone, a hut and nothing, and one
        // grave off the map.
        const EntityId cemetery = kit.place(kit.building("Template/Cemetery.rsc", 1, 1), 12, 12);
        const EntityId stone = kit.place(kit.building("Template/Stone.rsc", 1, 1), 13, 12);
        // The timer entry is what marks this entity as a tombstone. The hut on the next grave has
        // none and does not count.
        t.cemetery_timers[stone] = 5;
        t.cemeteries.push_back(cemetery);
        // The cells -5 and 100000 lie below and above the map's range, so a grave has to be
        // checked against it before it is used as an index into occupancy.
        t.sites[cemetery].graves = {kit.cell(13, 12), kit.cell(1, 1), kit.cell(14, 14), -5, 100000};
        t.town_map.occupancy[static_cast<std::size_t>(kit.cell(13, 12))] = {1, stone};
        // The literal 0 is the id of the first hut, which holds only while that hut is the first
        // thing placed. Anything placed earlier would shift it.
        t.town_map.occupancy[static_cast<std::size_t>(kit.cell(1, 1))] = {1, 0};
        // Stock: a storehouse listed twice, a home and a trading post.
        const EntityId store = kit.place_storage(0, 10, 2, 2);
        // The second entry shares the first one's inventory. Counted twice, its 5 + 4 would raise
        // the expected 18 for flag 0x20 to 27.
        t.storages.push_back(t.storages.back());
        const std::uint64_t store_inventory = t.storages.back().inventory;
        kit.stock(store_inventory, wood, 5);
        kit.stock(store_inventory, axe, 2);
        kit.stock(store_inventory, fur, 4);
        (void)store;
        const auto home_template = kit.building("Template/Home.rsc", 1, 1);
        const EntityId home = kit.place(home_template, 4, 10);
        // The home's inventory is found through its building record, the trading post's through
        // its site and the storehouse's through the storage list. The stock total has to follow
        // all three routes.
        t.inventories.push_back({});
        t.building_records[home].inventory = t.inventories.size() - 1;
        kit.stock(t.inventories.size() - 1, wood, 3);
        t.professions.residences.push_back(home);
        const EntityId post = kit.place(kit.building("Template/Post.rsc", 1, 1), 6, 10);
        t.inventories.push_back({});
        t.sites[post].inventory = t.inventories.size() - 1;
        kit.stock(t.inventories.size() - 1, fur, 6);
        t.trading_posts.push_back(post);
        // A workplace with one worker and this year's output.
        const EntityId mill = kit.place(kit.building("Template/Mill.rsc", 1, 1), 8, 10);
        t.professions.profession_workplaces[woodcutter].push_back(mill);
        // The worker is citizen 0, the first row of the table above.
        t.professions.workplaces[mill].workers = {0};
        // For flag 0x20 the amounts are 4 + 0 = 4 over two materials; the axe's 7 has to be
        // filtered out. Fur with amount 0 adds nothing to the sum but still counts as a material.
        t.trackers[mill].this_year = {{wood, 4}, {axe, 7}, {fur, 0}};
        // A pasture of three cows.
        const auto cow = kit.building("Template/Cow.rsc", 1, 1);
        // The livestock is keyed by the mill's entity, and its count is the length of the id list,
        // 3.
        t.characters.pasture_livestock[mill] = {cow, {1, 2, 3}, {}, 0};
        // Known templates with their select kinds (the mill's is unreadable).
        t.known = {hut, home_template, cow};
        ResourceSet set;
        // The fields are written in the order in which the reader takes them; only the last
        // number, the select kind, differs between templates.
        const auto select = [](std::uint32_t kind) {
            return testkit::make_resource("SelectDescription", 0, [&](testkit::CrsBuilder& b) {
                b.ref("Game/Text.rsc").str("a").no_ref().str("b").u32(kind);
            });
        };
        set.put("Template/Hut.rsc:select", select(2));
        set.put("Template/Home.rsc:select", select(0));
        // Two bytes do not decode, so the cow is a known template without a kind, and no count by
        // select kind may include it.
        set.put("Template/Cow.rsc:select", std::vector<std::uint8_t>{9, 9});
        index = set.mount();
        // Cells: kind 7 everywhere but four of kind 2, one of them a road.
        std::fill(t.town_map.cell_types.begin(), t.town_map.cell_types.end(), 7);
        for (const std::int32_t c : {3, 4, 5, 6}) t.town_map.cell_types[static_cast<std::size_t>(c)] = 2;
        // With cell 5 a road, three of the four kind-2 cells are left, which is the 3 that
        // statistic 23 expects when its years argument is 2.
        t.town_map.road_types[5] = 1;
        t.statistics.trade_value = 77;
        t.changes.nomads_admitted = 4;
        // The move comes last, because nothing done through t afterwards would reach sim.
        sim.town = std::move(kit.town());
    }
};

TEST(StatValue, EveryStatisticOnOneTown) {
    StatTown t;
    const GoalContext context = test_goal_context(t.sim);
    // For statistic 23 the years field carries a cell kind, not a span of time.
    struct Case {
        std::uint32_t id;
        std::string parameter;
        std::uint32_t flags = 0;
        std::uint32_t years = 0;
        std::int32_t want;
    };
    // The ids run from 0 to 29, so the last row, 30, checks that an unknown id gives 0. Several
    // rows spell names in another case, and "Woodcutters" checks that a longer name does not
    // match.
    const Case cases[] = {
        {0, "", 0, 0, 1},                              // educated working adults
        {1, "Game/Goods/Axe.rsc", 0, 0, 2},            // grade 3 or none (the miner's -2)
        {1, "Game/Goods/Nothing.rsc", 0, 0, 1},        // no such material: only negatives
        {2, "game/goods/fur.rsc", 0, 0, 2},            // warm clothing: 4 and 2
        {2, "", 0, 0, 2},                              // no material: 4 and 1
        {3, "", 0, 0, 25},                             // (10 + 20 + 31 + 40) / 4
        {4, "", 0, 0, 65},
        {5, "", 0, 0, 4},
        {6, "", 0, 0, 2},
        {7, "", 0, 0, 1},
        {8, "", 0, 0, 1},
        {9, "woodcutter", 0, 0, 1},
        {9, "Woodcutters", 0, 0, 0},
        {10, "game/terrain/valleys.rsc", 0, 0, 1},
        {11, "Game/Climate/Fair.rsc", 0, 0, 1},        // the part before ':' only
        {11, "Game/Climate/Cold.rsc", 0, 0, 0},
        {12, "", 0, 0, 1},
        {13, "", 0, 0, 77},
        {14, "", 0x20, 0, 18},                         // 5 + 4 stored once, 3 at home, 6 at the post
        {14, "Template/Home.rsc", 0x20, 0, 3},
        {14, "", 0x40, 0, 2},
        {15, "", 0, 0, 1},
        {16, "", 0, 0, 1},
        {17, "", 0, 0, 0},
        {18, "Template/Cow.rsc", 0, 0, 3},
        {18, "", 0, 0, 0},
        {19, "", 0x20, 0, 2},                          // wood and fur, fur at count 0 too
        {21, "", 0x20, 0, 4},
        {21, "Template/Hut.rsc", 0x20, 0, 0},
        {22, "", 0, 0, 1},
        {23, "", 0, 2, 3},
        {24, "", 0, 0, 1},
        {24, "Template/Hut.rsc", 0, 0, 0},
        {25, "Template/Hut.rsc", 0, 0, 1},
        {25, "", 0, 0, 0},
        {26, "", 0, 0, 3},
        {27, "", 0, 0, 2},
        {28, "", 0, 0, 4},
        {29, "Template/Hut.rsc", 0, 0, 3},
        {30, "", 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stat_value(c.id, c.parameter, c.flags, c.years, context, &t.index), c.want)
            << c.id << " " << c.parameter;
    // Without resources no select kind is read.
    EXPECT_EQ(stat_value(15, "", 0, 0, context, nullptr), 0);
}

TEST(StatValue, AnEmptyTownCountsZero) {
    SimState sim;
    // The town exists but has no entries. The averages 3 and 4 would divide by zero citizens if
    // that were not handled.
    sim.town.emplace();
    const GoalContext context = test_goal_context(sim);
    for (std::uint32_t id = 0; id < 30; ++id) {
        // These four come from the context, which is filled even when the town is empty.
        if (id == 10 || id == 11 || id == 26 || id == 27) continue;  // the game's values
        EXPECT_EQ(stat_value(id, "", 0, 0, context, nullptr), 0) << id;
    }
}

TEST(StatValue, ProducedOverTheLastYears) {
    SimState sim;
    sim.town.emplace();
    // Series 22 belongs to the lowest flag bit, and each higher bit moves one series on: 0x200 is
    // bit 9, so it reads 22 + 9 = 31.
    auto& series = sim.history.series;
    series[22] = std::vector<std::int32_t>(200, 1);  // four years and a bit
    series[31] = std::vector<std::int32_t>(200, 10);
    struct Case {
        const char* name;
        std::int32_t year;
        float time_in_year;
        std::uint32_t flags;
        std::uint32_t years;
        std::int32_t want;
    };
    // A year has 48 slots, the end slot is (year - 1) * 48 plus the slot within the year, and both
    // ends are summed. Year 3, one year back, covers 48 to 96, which is 49 slots. Year 9, five
    // back, starts at 384 - 240 = 144 and stops at the last slot, 199, so 56. A years value of
    // 0xFFFFFFFF acts as -1: the start moves to 96, past the end at 48, and the sum is 0 instead
    // of reaching back to slot 0.
    const Case cases[] = {
        {"year 1, five years back: this year so far", 1, 3600.0f * 10.5f / 48, 0, 5, 11},
        {"year 3, one year back", 3, 0.0f, 0, 1, 49},
        {"the first flag chooses the series", 3, 0.0f, 0x4000 | 0x200, 1, 490},
        {"the end is held to the series", 9, 0.0f, 0, 5, 200 - 144},
        {"the start beyond the end", 9, 0.0f, 0, 0, 0},
        {"a slot past the year is 0", 2, 3600.0f, 0, 0, 1},
        {"NaN time is slot 0", 2, std::nanf(""), 0, 0, 1},
        {"years that wrap", 2, 0.0f, 0, 0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) {
        GoalContext context = test_goal_context(sim);
        context.year = c.year;
        context.time_in_year = c.time_in_year;
        EXPECT_EQ(stat_value(20, "", c.flags, c.years, context, nullptr), c.want) << c.name;
    }
    // Twenty series leave 19 as the last index, so the lookup of series 22 has to check the length
    // first.
    series.resize(20);
    EXPECT_EQ(stat_value(20, "", 0, 1, test_goal_context(sim), nullptr), 0);  // no series 22
}

// --- saved instances and start values ----------------------------------------------

TEST(GoalInstances, ListsKeepTheirPositions) {
    using formats::Fields;
    using formats::SavePtr;
    // Only elements with a set "instance" pointer survive; the one with another field and the one
    // with a null pointer are dropped, and 4 and 6 close up.
    const std::vector<Fields> elements{Fields{{"instance", SavePtr{4}}}, Fields{{"other", SavePtr{5}}},
                                       Fields{{"instance", SavePtr{6}}}, Fields{{"instance", SavePtr{}}}};
    EXPECT_EQ(instance_list(elements), (std::vector<std::uint32_t>{4, 6}));
    // Here a missing "goal" keeps its place as std::nullopt, so the third goal is still at
    // position 2.
    const std::vector<Fields> goals{Fields{{"goal", SavePtr{1}}}, Fields{}, Fields{{"goal", SavePtr{3}}}};
    EXPECT_EQ(goal_list(goals), (std::vector<std::optional<std::uint32_t>>{1, std::nullopt, 3}));
}

TEST(GameStartValues, SavedFlagsFreeGameAndNoTown) {
    const std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> lists{{{1, 2}, {3, 4}}, {{5, 6}}};
    SimState none;
    // Without a town the call has to return without creating one, even though a saved value is
    // given.
    apply_game_start_values(none, 7u, false, lists);
    EXPECT_FALSE(none.town);
    struct Case {
        std::optional<std::uint32_t> saved;
        bool flag;
        std::uint32_t want;
    };
    // A saved value wins over the flag, so 7 stays 7 although the flag is true. Only without one
    // does the flag choose between 240 and 0.
    for (const Case& c : {Case{7u, true, 7u}, Case{std::nullopt, false, 240u}, Case{std::nullopt, true, 0u}}) {
        SimState sim;
        sim.town.emplace();
        // A point that is in neither list shows that the old points are replaced and not added to.
        sim.town->river_points = {{9, 9}};
        apply_game_start_values(sim, c.saved, c.flag, lists);
        EXPECT_EQ(sim.town->option_word, c.want);
        EXPECT_EQ(sim.town->river_points, lists.front());
        // An empty set of lists clears the points left by the call above, and taking the first
        // list has to be guarded for this case.
        apply_game_start_values(sim, c.saved, c.flag, {});
        EXPECT_TRUE(sim.town->river_points.empty());
    }
}

}  // namespace
}  // namespace hm::sim
