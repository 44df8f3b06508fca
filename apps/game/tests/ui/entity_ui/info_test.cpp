// The page data gatherers on a hand-made town: a citizen's occupation,
// activity and tool; a work place's counts and limits; a site's
// construction, removal and recipe records; a home's residents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hm/app/ui/entity_ui/info.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/people/life/context.hpp"

namespace hm::app::info_tests {
namespace {

// The expected occupation table in the cases below. It is the same constant profession() stores,
// so a key and its table can be checked as a pair.
constexpr const char* kJobs = "Dialog\\StringTable.rsc:jobs";
// These three numbers are positions in the profession list that people_town fills. Changing the
// order there without changing them would give the citizens other occupations.
constexpr std::uint64_t kLaborer = 0;
constexpr std::uint64_t kBuilder = 1;
constexpr std::uint64_t kWoodcutter = 2;
// The border between child and adult. people_town makes everyone 5.0, and a test that wants a
// child sets 1.0.
constexpr float kAdultAge = 2.0f;

// The key and the name are kept different ("P:woodcutter" against "woodcutter"), so a test can
// tell which of the two was returned. The occupation key a page gets is the name.
game::ProfessionEntry profession(std::string key, std::string name) {
    game::ProfessionEntry p;
    p.key = std::move(key);
    p.name = std::move(name);
    p.string_table = kJobs;
    p.image = "Dialog\\Icons.rsc";
    return p;
}

// A town of professions laborer, builder and woodcutter, the three named
// occupations, and `n` adult laborers.
game::Town people_town(std::size_t n) {
    game::Town town;
    // The health and happiness limits differ, 10 and 20, so that mixing up the two scales would
    // show in the test of the whole record.
    town.rules.floats[game::RuleKey::AdultAge] = kAdultAge;
    town.rules.floats[game::RuleKey::MaxHealth] = 10.0f;
    town.rules.floats[game::RuleKey::MaxHappiness] = 20.0f;
    town.rules.ints[game::RuleKey::LessonsNeeded] = 3;
    town.profession_settings.professions = {profession("P:laborer", "laborer"), profession("P:builder", "builder"),
                                            profession("P:woodcutter", "woodcutter")};
    town.profession_settings.laborer = kLaborer;
    town.profession_settings.builder = kBuilder;
    // "laborer" is also in the profession list, but with the name "laborer" instead of
    // "laborerText". The expected text therefore shows which of the two lists an answer came from.
    for (const char* name : {"student", "child", "laborer"})
        town.named_professions.push_back(profession(name, std::string(name) + "Text"));
    // Citizens, citizen records and goal records are parallel tables read with the same index.
    // They must grow together, because a citizen missing from one of them has no info at all.
    town.citizens.resize(n);
    town.agents.citizen_records.resize(n);
    town.agents.ai_records.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        town.citizens[i].name = "C" + std::to_string(i);
        town.citizens[i].age = 5.0f;
    }
    return town;
}

// The cases fix the order of the checks: school comes before age, and age before the profession.
// All but the last two citizens are woodcutters, so a check in the wrong order would answer
// "woodcutter". Profession 7 lies past the three entries and falls back to the named laborer
// record.
TEST(CitizenOccupation, StudentsChildrenProfessionsAndLaborers) {
    struct Case {
        const char* what;
        float age;
        bool pupil;
        std::uint64_t profession;
        bool named;
        std::optional<std::string> key;
    } cases[] = {
        {"a child at school", 1.0f, true, kWoodcutter, true, "studentText"},
        {"an adult at school", 5.0f, true, kWoodcutter, true, "studentText"},
        {"a child", 1.0f, false, kWoodcutter, true, "childText"},
        {"a woodcutter", 5.0f, false, kWoodcutter, true, "woodcutter"},
        {"a profession beyond the table", 5.0f, false, 7, true, "laborerText"},
        {"the same without a laborer record", 5.0f, false, 7, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case builds its own town, since one of them empties the named professions and the
        // others need them.
        game::Town town = people_town(1);
        if (!c.named) town.named_professions.clear();
        town.citizens[0].age = c.age;
        // The value itself does not matter here; having one is what makes the citizen a pupil.
        if (c.pupil) town.citizens[0].school_copy = 9;
        town.agents.citizen_records[0].profession = c.profession;
        const auto info = citizen_occupation(town, 0);
        ASSERT_TRUE(info) << c.what;
        EXPECT_EQ(info->occupation_key, c.key) << c.what;
        // Key and table come together: where no key is found, the table must be empty as well.
        EXPECT_EQ(info->occupation_table, c.key ? std::optional<std::string>(kJobs) : std::nullopt) << c.what;
    }
}

// The citizen is a woodcutter throughout. Job 2 belongs to the builders, so activity 9 turns into
// 16. Job 1 is a woodcutter's, -1 is no job and 3 has no record, so 9 stays. Activity 4 on the
// builders' job shows that other activities are left alone.
TEST(CitizenOccupation, ActivityNineBecomesSixteenOnlyOnAnotherProfessionsJob) {
    struct Case {
        std::uint32_t activity;
        game::JobId job;
        std::int32_t want;
    } cases[] = {{9, -1, 9}, {9, 1, 9}, {9, 2, 16}, {9, 3, 9}, {4, 2, 4}};
    for (const Case& c : cases) {
        game::Town town = people_town(1);
        town.agents.citizen_records[0].profession = kWoodcutter;
        town.jobs.works[1].profession = kWoodcutter;
        town.jobs.works[2].profession = kBuilder;  // job 3 is not in the registry
        town.agents.ai_records[0].current_goal = c.activity;
        town.agents.citizen_records[0].job = c.job;
        EXPECT_EQ(citizen_occupation(town, 0)->activity, c.want) << c.activity << " job " << c.job;
    }
}

TEST(CitizenOccupation, TheRestOfTheRecordAndTheTablesItNeeds) {
    game::Town town = people_town(2);
    town.raw_materials = {game::RawMaterial{.key = "logs"}, game::RawMaterial{.key = "iron", .tool_uses = 8},
                          game::RawMaterial{.key = "steel", .tool_uses = 20}};
    // A reference into citizen_records, which is not resized again in this test. The tool helper
    // below writes through it, so its last call decides the tool fields that the later reads see.
    game::CitizenRecord& r = town.agents.citizen_records[1];
    town.citizens[1].sex = 1;
    town.citizens[1].education = 3;
    town.citizens[1].age = 7.39f;
    r.clothing = 2;
    r.health = 5;
    r.happiness = 7;
    r.home = 4;
    r.school = 6;
    // The status picks the tool and the uses left only decide whether one is shown. With 3 uses
    // left, status 8 equals iron's tool_uses and gives 1, while status 20 equals steel's and gives
    // 2.
    const auto tool_of = [&](std::int32_t uses, std::int32_t status) {
        r.tool_uses = uses;
        r.tool_status = status;
        return citizen_occupation(town, 1)->tool;
    };
    // No uses left shows no tool whatever its status; the first tool is 1.
    EXPECT_EQ(tool_of(0, 8), 0);
    EXPECT_EQ(tool_of(3, 8), 1);
    EXPECT_EQ(tool_of(3, 20), 2);
    const CitizenInfo info = *citizen_occupation(town, 1);
    EXPECT_EQ(info.name, "C1");
    EXPECT_FLOAT_EQ(info.age, 7.39f);
    EXPECT_EQ(info.clothing, 2);
    EXPECT_EQ(info.health_scale, 10.0f);
    EXPECT_EQ(info.happiness_scale, 20.0f);
    EXPECT_EQ(info.sex, 1);
    // Education 3 meets LessonsNeeded of 3 exactly, so reaching the limit is enough.
    EXPECT_TRUE(info.educated);
    // Only the school is set, not a job; either one is enough for this flag.
    EXPECT_TRUE(info.has_work_or_school);
    EXPECT_TRUE(info.has_home);
    EXPECT_FALSE(citizen_occupation(town, 0)->has_home);
    // Each of the three tables must reach the index.
    town.agents.ai_records.resize(1);
    // Citizen 1 is still in the citizens and in the citizen records. Only the goal table, cut to
    // one entry, stops short of it.
    EXPECT_FALSE(citizen_occupation(town, 1));
    EXPECT_FALSE(citizen_occupation(town, 2));
    // The residents the info knows, in the home's order.
    const std::vector<game::CitizenIndex> home{1, 0, 5};
    // Citizen 1 was cut off above and 5 was never there, so both are skipped without ending the
    // walk, and only 0 remains.
    const ResidentInfos residents = collect_entity_infos(town, home);
    ASSERT_EQ(residents.size(), 1u);
    EXPECT_EQ(residents[0].first, 0u);
}

// A work place (entity 0) on a site, with a hand-made template.
struct WorkTown {
    game::Town town = people_town(6);
    WorkTown() {
        town.templates.resize(1);
        // Three places to stand become the builder cap of 3. They belong to the entity template,
        // while the job limits below come from the site template.
        town.templates[0].build_points.resize(3);
        town.placed.resize(1);
        game::SiteTemplate t;
        t.job_minimum = 1;
        t.job_maximum = 6;
        t.jobs_adjustable = true;
        town.site_templates.push_back(t);
        town.sites[0] = game::Site{};
        game::Workplace& w = town.professions.workplaces[0];
        w.profession = kWoodcutter;
        // The worker list is separate from the citizens' professions: citizen 5 also gets the
        // woodcutter profession but is not in this list.
        w.workers = {3, 4};
        w.default_limit = 4;
        // Adults: 0, 1 laborers, 3, 4 woodcutters; 2 a laborer child; 5 a
        // woodcutter at school.
        for (const std::size_t c : {3u, 4u, 5u}) town.agents.citizen_records[c].profession = kWoodcutter;
        town.citizens[2].age = 1.0f;
        town.citizens[5].school_copy = 1;
    }
};

// Child 2 is not counted as a laborer and pupil 5 is not counted as a woodcutter, which leaves two
// of each: 0 and 1, then 3 and 4.
TEST(WorkPlaceInfo, CountsLimitsAndTheBuildersCap) {
    WorkTown w;
    const auto info = work_place_info(w.town, 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->workers, (std::vector<game::CitizenIndex>{3, 4}));
    EXPECT_EQ(info->worker_limit, 4);  // the limit 0 stands for the default
    EXPECT_EQ(info->laborer_count, 2);
    EXPECT_EQ(info->profession_count, 2);
    EXPECT_EQ(info->icon_name, "woodcutter");
    EXPECT_EQ(info->icon_image, std::optional<std::string>("Dialog\\Icons.rsc"));
    EXPECT_EQ(std::tuple(info->job_minimum, info->job_maximum, info->jobs_adjustable), std::tuple(1, 6, 1));
    EXPECT_FALSE(info->builder);
    // A limit other than 0 wins over the default of 4.
    w.town.professions.workplaces[0].limit = 5;
    w.town.professions.workplaces[0].profession = kBuilder;
    const auto builders = work_place_info(w.town, 0);
    EXPECT_EQ(builders->worker_limit, 5);
    EXPECT_TRUE(builders->builder);
    EXPECT_EQ(builders->builder_cap, 3);  // its places to stand
    // Without a site builders are no builders; without a profession, or one
    // past the table, there is no work place to show.
    w.town.sites.clear();
    // The profession is still builder here; only the site is gone. The job limits came through the
    // site too, so the maximum drops from 6 to 0.
    EXPECT_FALSE(work_place_info(w.town, 0)->builder);
    EXPECT_EQ(work_place_info(w.town, 0)->job_maximum, 0);
    // With three professions, 3 is the first index past the end, so this checks the border itself.
    w.town.professions.workplaces[0].profession = 3;
    EXPECT_FALSE(work_place_info(w.town, 0));
    w.town.professions.workplaces[0].profession.reset();
    EXPECT_FALSE(work_place_info(w.town, 0));
    EXPECT_FALSE(work_place_info(w.town, 1));
}

// A 4 × 4 map with a building site (entity 0) of two logs and one plank a
// stage, two stages, its goods store inventory 0.
struct BuildTown {
    game::Town town = people_town(0);
    BuildTown() {
        town.placed.resize(1);
        town.placed[0].x = 1;
        town.placed[0].y = 1;
        town.placed[0].w = 2;
        town.placed[0].h = 2;
        town.town_map.width = 4;
        town.town_map.occupancy.resize(16);
        // Cells are stored row by row, so cell = y × 4 + x. The 2 × 2 footprint at (1, 1) covers
        // 5, 6, 9 and 10. The second number 0 means that nothing stands there to be cleared.
        for (const std::size_t cell : {5u, 6u, 9u, 10u}) town.town_map.occupancy[cell] = {1, 0};
        game::SiteTemplate t;
        // The machine kinds decide which numbers are reported. Without them a site has neither
        // work nor clearing, whatever its other fields hold.
        t.machine_kinds = {game::MachineKind::ClearArea, game::MachineKind::Build};
        // Pairs of material and amount for one stage. Over two stages that makes 2 × 2 = 4 logs
        // and 1 × 2 = 2 planks, and the work below makes 10 × 2 = 20.
        t.costs = {{0, 2}, {1, 1}};
        t.work_per_stage = 10;
        town.site_templates.push_back(t);
        game::Site s;
        s.build_stages = 2;
        s.build_progress = 7;
        s.clear_total = 4;
        s.inventory = 0;
        town.sites[0] = s;
        town.inventories.resize(1);
    }
};

// What counts as delivered is the stored count less the reserved part: 3 - 1 = 2 logs and 2 - 5 =
// -3 planks. The result may fall below zero. A store index past the one inventory counts as
// nothing delivered, and the materials are still listed.
TEST(ConstructionInfo, DeliveriesWorkAndTheCellsLeftToClear) {
    struct Case {
        const char* what;
        std::vector<game::InventoryItem> stored;
        std::uint64_t store;
        std::pair<std::int32_t, std::int32_t> delivered;
    } cases[] = {
        {"nothing delivered", {}, 0, {0, 0}},
        {"a store outside the list", {{0, 2, 0}}, 3, {0, 0}},
        {"logs delivered, more planks reserved than there are", {{0, 3, 1}, {1, 2, 5}}, 0, {2, -3}},
    };
    for (const Case& c : cases) {
        BuildTown b;
        b.town.inventories[0].items = c.stored;
        b.town.sites[0].inventory = c.store;
        const auto info = construction_info(b.town, 0);
        ASSERT_TRUE(info && info->materials) << c.what;
        ASSERT_EQ(info->materials->size(), 2u);
        EXPECT_EQ((*info->materials)[0], (MaterialDelivery{0, 4, c.delivered.first})) << c.what;
        EXPECT_EQ((*info->materials)[1], (MaterialDelivery{1, 2, c.delivered.second})) << c.what;
        EXPECT_EQ(std::pair(info->work_total, info->work_done), std::pair(20, 7));
    }
    BuildTown b;
    b.town.town_map.occupancy[10] = {1, 42};  // a tree on one of its cells
    auto info = construction_info(b.town, 0);
    // The total is the site's stored clear_total, while the remainder is counted from the map at
    // each call; here only cell 10 holds something.
    EXPECT_EQ(std::pair(info->clearing_total, info->clearing_remaining), std::pair(4, 1));
    EXPECT_EQ(info->work_place_state, 2);
    // No work place record existed until now, which gave state 2. The index operator adds one, and
    // as it is disabled the state becomes 0.
    b.town.professions.workplaces[0].enabled = false;
    EXPECT_EQ(construction_info(b.town, 0)->work_place_state, 0);
    // Without parts: no materials, no work, nothing to clear.
    b.town.site_templates[0].machine_kinds.clear();
    info = construction_info(b.town, 0);
    EXPECT_FALSE(info->materials);
    EXPECT_EQ(std::tuple(info->work_total, info->work_done, info->clearing_remaining), std::tuple(0, 0, 0));
    EXPECT_FALSE(construction_info(b.town, 1));
}

TEST(ConstructionInfo, AFootprintFromASaveReachingPastTheMapCountsOnlyItsCellsOnTheMap) {
    BuildTown b;
    // With something on every cell, the remaining count equals the number of footprint cells that
    // lie on the map.
    for (game::CellEntity& cell : b.town.town_map.occupancy) cell = {1, 42};
    struct Case {
        std::int32_t x, y, w, h;
        std::int32_t want;
    } cases[] = {{3, 3, 5, 5, 1}, {-2, -2, 3, 3, 1}, {-100, 0, INT32_MAX, 1, 4}, {0, 2, 4, 9, 8}, {5, 5, 2, 2, 0}};
    // At (3, 3) a 5 × 5 footprint keeps only the corner cell. From (-2, -2) a 3 × 3 one reaches
    // just cell (0, 0). From -100 the widest footprint covers the four cells of row 0, and rows 2
    // and 3 give 8. The last one starts outside and keeps none.
    for (const Case& c : cases) {
        b.town.placed[0].x = c.x;
        b.town.placed[0].y = c.y;
        b.town.placed[0].w = c.w;
        b.town.placed[0].h = c.h;
        EXPECT_EQ(construction_info(b.town, 0)->clearing_remaining, c.want) << c.x << "," << c.y;
    }
    // A grid shorter than the map's width says is never read past.
    b.town.town_map.occupancy.resize(5);
    b.town.placed[0] = game::PlacedEntity{.x = 0, .y = 0, .w = 4, .h = 4};
    // The footprint covers 16 cells, but the grid holds only five, so the count ends at 5.
    EXPECT_EQ(construction_info(b.town, 0)->clearing_remaining, 5);
}

// Mode 0 is a removal, 1 an upgrade and 2 no removal state. A target equal to the entity's own
// template is a repair and keeps mode 0. With tag 1, the template's replacement as target also
// gives 0 and no target gives 1; with tag 2 the same replacement counts as any other template and
// gives 1.
TEST(SiteStateInfo, TheModeOfARemovalAnUpgradeAndARepair) {
    constexpr std::uint64_t kOwn = 3;
    constexpr std::uint64_t kReplacement = 5;
    struct Case {
        const char* what;
        bool demolition;
        std::optional<std::uint64_t> target;
        std::uint64_t tag;
        std::uint8_t mode;
        bool fixing;
    } cases[] = {
        {"no demolition state", false, std::nullopt, 1, 2, false},
        {"a removal", true, std::nullopt, 0, 0, false},
        {"a removal where the template has a replacement", true, std::nullopt, 1, 1, false},
        {"a repair", true, kOwn, 1, 0, true},
        {"the template's own replacement", true, kReplacement, 1, 0, false},
        {"another template", true, 9, 1, 1, false},
        {"a target without a replacement", true, kReplacement, 2, 1, false},
    };
    for (const Case& c : cases) {
        game::Town town;
        town.placed.resize(1);
        town.placed[0].template_index = kOwn;
        game::SiteTemplate t;
        t.demolition_tag = c.tag;
        t.rebuild_template = kReplacement;
        town.site_templates.push_back(t);
        game::Site site;
        // The current and the pending state differ, 2 and 6, so the check of info.state can tell
        // which one was read.
        site.machine.state = 2;
        site.machine.pending = 6;
        site.flag_byte = 1;
        if (c.demolition) site.demolition = game::DemolitionPart{.rebuild_template = c.target, .count = 3, .target = 8};
        town.sites[0] = site;
        const SiteStateInfo info = site_state_info(town, 0);
        EXPECT_EQ(info.mode, c.mode) << c.what;
        EXPECT_EQ(info.fixing, c.fixing) << c.what;
        EXPECT_EQ(info.entity, 0u);
        // Without a demolition part only the mode, the repair flag and the entity are checked.
        if (!c.demolition) continue;
        EXPECT_EQ(info.progress, std::pair(3, 8)) << c.what;
        EXPECT_EQ(info.state, 6) << c.what;  // the state it is entering
        EXPECT_TRUE(info.ruined) << c.what;
        EXPECT_EQ(info.site_flag, 1) << c.what;
    }
    // The result is not optional, so an entity the town does not have answers with the no-removal
    // mode.
    EXPECT_EQ(site_state_info(game::Town{}, 4).mode, kNoRemoval);
}

TEST(FindEntityRecord, TheRecipeStateAndTheTemplatesTotal) {
    game::Town town;
    town.templates.push_back(game::EntityTemplate{.key = "Template\\Smithy.rsc:resource"});
    town.placed.resize(1);
    town.site_templates.emplace_back();
    town.sites[0] = game::Site{};
    EXPECT_FALSE(find_entity_record(town, 0));
    town.sites[0].consume_produce = game::ProductionPart{.produced = 4, .selector = 0xFF};
    // The two -1 values stand for the selector 0xFF, which means no recipe chosen, and for a
    // template without a production total. Once the template has a total, 12 takes the place of
    // the last one.
    EXPECT_EQ(find_entity_record(town, 0), (EntityRecordInfo{"Template\\Smithy.rsc:resource", 0, -1, 4, -1}));
    town.site_templates[0].production_total = 12;
    EXPECT_EQ(find_entity_record(town, 0)->total, 12);
}

}  // namespace
}  // namespace hm::app::info_tests
