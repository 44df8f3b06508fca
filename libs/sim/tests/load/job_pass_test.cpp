// The jobs pass of a town load: works, their hosts, categories, professions
// and priorities, pile claims, the road-cell index, and the works that cannot
// come back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hm/sim/load/town_load.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/town_kit.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

// A 16-cell town with a laborer and a smith, a shed and a pile, and two
// saved citizens.
struct JobTown {
    // Sixteen cells a side make 256 cells, numbered 0 to 255 row by row: the shed at 2, 2 is cell
    // 2 * 16 + 2 = 34, and 256 is the first number off the map. The kit must stay the first
    // member, because the initializers below run in declaration order and call it.
    testkit::TownKit kit{16};
    LoadFixture f;
    EntityIdMap entities;
    CitizenIdMap citizens;
    std::uint64_t laborer = kit.add_profession("Game/Profession/Laborer.rsc:laborer");
    std::uint64_t smith = kit.add_profession("Game/Profession/Smith.rsc");
    game::EntityId shed = kit.place(kit.building("kit:shed", 1, 1), 2, 2);
    game::EntityId fence = kit.place(kit.building("kit:fence", 1, 1), 7, 7);
    game::EntityId pile = kit.place_pile(kit.add_material("kit:logs"), 3, 5, 5);
    std::uint32_t shed_object = 0, fence_object = 0, pile_object = 0, citizen = 0;

    JobTown() {
        kit.town().profession_settings.laborer = laborer;
        // Only the shed gets a site here. The fence is placed and has a saved object but no site,
        // which is the case the last lost work needs.
        kit.town().sites[shed].entity = shed;
        shed_object = f.entity(shed).first;
        fence_object = f.entity(fence).first;
        pile_object = f.entity(pile).first;
        // The copy has to follow the three f.entity calls above, since a host registered after it
        // would not resolve in run().
        entities = f.entities;
        kit.add_citizen(1, 1);
        citizen = f.object("CitizenComponent", {});
        // Saved works name the citizen by object id; the map turns that id into index 0, which is
        // the value the claim and builder checks expect.
        citizens[citizen] = 0;
    }
    // A saved work of the class on the host (none: no `work.entity`).
    std::uint32_t work(std::string_view cls, std::optional<std::uint32_t> host, Fields fields) {
        // No host leaves the field out altogether, while kNoSuchObject writes a pointer that leads
        // nowhere. The pass treats the two differently for a BuildRoad: the first is restored, the
        // second is lost.
        if (host) put(fields, "work.entity", SavePtr{*host});
        return f.object(cls, std::move(fields));
    }
    std::string run() {
        // The capture is set up before the pass runs and its whole text is returned, so the tests
        // compare every captured line, and an extra warning fails them.
        testkit::LogCapture log("hollenmark_sim::town::load::construction::jobs");
        TownLoad load(no_resources(), f.save, f.interning);
        load.entities = entities;
        load.citizens = citizens;
        load_jobs(load, kit.town());
        return log.text();
    }
};

SaveValue works_list(std::vector<std::uint32_t> ids) {
    std::vector<Fields> items;
    // Each id becomes one item in the given order, repeats included, so a test can list a work
    // twice on purpose.
    for (const auto id : ids) items.push_back(fields_of({{"key", std::int32_t{0}}, {"work", SavePtr{id}}}));
    return list_of(std::move(items));
}

TEST(JobsPass, ASaveWithoutJobsGivesAnEmptyRegistry) {
    JobTown t;
    // Stale values are planted first, so that equality with a fresh registry shows the pass
    // replaces what was there and does not add to it.
    t.kit.town().jobs.next_id = 9;
    t.kit.town().jobs.works[3] = game::Job{};
    EXPECT_EQ(t.run(), "info restored 0 works\n");
    EXPECT_EQ(t.kit.town().jobs, game::JobRegistry{});
}

TEST(JobsPass, WorksHostsOrdersAndTheWorksNotRestored) {
    JobTown t;
    const Fields citizen = fields_of({{"citizen", SavePtr{t.citizen}}});
    const std::uint32_t build = t.work("BuildStructure", t.shed_object,
                                       fields_of({{"work.id", std::int32_t{4}}, {"work.priority", std::int32_t{7}},
                                                  {"work.cell", std::int32_t{34}}, {"work.patience", std::int64_t{50}},
                                                  {"build.citizens", list_of({citizen, citizen})},
                                                  {"build.occupied", list_of({fields_of({{"done", true}}), Fields{}})},
                                                  {"build.cursor", std::int32_t{2}}}));
    // Same priority as the first; no id: id 0.
    const std::uint32_t hunt = t.work("HuntWork", t.shed_object, fields_of({{"work.priority", std::int32_t{7}}}));
    const std::uint32_t road = t.work("BuildRoad", std::nullopt,
                                      fields_of({{"work.id", std::int32_t{5}}, {"work.cell", std::int32_t{40}},
                                                 {"road.cell", std::int32_t{40}}, {"road.type", std::int32_t{0x102}},
                                                 {"road.builder", SavePtr{t.citizen}},
                                                 {"road.material", t.f.ext("kit:logs")}}));
    const std::uint32_t pickup = t.work("Pickup", t.pile_object,
                                        fields_of({{"work.id", std::int32_t{6}}, {"pickup.state", std::int32_t{2}},
                                                   {"pickup.claimer", SavePtr{t.citizen}}}));
    const std::uint32_t shed_pickup = t.work("Pickup", t.shed_object, fields_of({{"work.id", std::int32_t{8}}}));
    // Seven works that must each be counted in the warning. Ids differ from those of the restored
    // works, so none of them could pass for a restored one.
    const std::vector<std::uint32_t> lost = {
        t.work("BuildRoad", kNoSuchObject, fields_of({{"work.id", std::int32_t{10}}})),   // host not placed
        t.work("HuntWork", std::nullopt, fields_of({{"work.id", std::int32_t{11}}})),     // no host
        t.work("Mystery", t.shed_object, fields_of({{"work.id", std::int32_t{12}}})),
        t.work("Mystery", t.shed_object, fields_of({{"work.id", std::int32_t{13}}})),
        t.work("TendArea", t.shed_object, fields_of({{"work.id", std::int32_t{14}}, {"work.cell", std::int32_t{256}}})),
        t.work("BuildRoad", std::nullopt, fields_of({{"work.id", std::int32_t{15}}, {"road.cell", std::int32_t{-1}}})),
        t.work("HuntWork", t.fence_object, fields_of({{"work.id", std::int32_t{16}}})),  // a host that is no site
    };
    std::vector<std::uint32_t> all = {build, hunt, road, pickup, shed_pickup};
    all.insert(all.end(), lost.begin(), lost.end());
    // An item that names no object is dropped silently: the log accounts for five restored and
    // seven lost works, and not for this one.
    all.push_back(kNoSuchObject);
    Fields& jobs = t.f.save.components;
    put(jobs, "jobs.works", works_list(all));
    // Saved category numbers start at 1 and the registry's at 0, so category_1 is checked as
    // categories[0] and category_14 as categories[13]. The repeated build must appear there once.
    put(jobs, "jobs.category_1", works_list({build, build, road}));
    put(jobs, "jobs.category_14", works_list({build}));
    // The works carry no profession themselves; it comes from these groups. The road is named
    // under the smith and again under -1, and ends up under -1 alone. Baker was never added to the
    // town, so the hunt falls back to the laborer.
    put(jobs, "jobs.by_profession",
        list_of({fields_of({{"profession", t.f.ext("Game/Profession/Smith.rsc")}, {"work", works_list({build, road})}}),
                 fields_of({{"profession", t.f.ext("Game/Profession/Baker.rsc")}, {"work", works_list({hunt})}}),
                 fields_of({{"profession", std::int32_t{-1}}, {"work", works_list({road})}})}));
    put(jobs, "jobs.next_id", std::int32_t{16});
    put(jobs, "jobs.next_priority", std::int32_t{8});
    put(jobs, "jobs.pass", std::uint32_t{3});

    const std::string log = t.run();
    const game::JobRegistry& r = t.kit.town().jobs;

    ASSERT_THAT(r.works, ::testing::SizeIs(5));
    const game::Job& b = r.works.at(4);
    EXPECT_EQ(std::tuple(b.entity, b.priority, b.cell, b.patience, b.profession),
              std::tuple(t.shed, 7, 34, 50, t.smith));
    // The occupied flags read 1 and 0, the second item having no `done`. The citizen saved twice
    // is kept once, as index 0, and the cursor stays 2.
    EXPECT_EQ(std::get<game::job::BuildStructure>(b.kind),
              (game::job::BuildStructure{{1, 0}, {0}, 2, 0}));
    const game::Job& h = r.works.at(0);
    EXPECT_EQ(h.profession, t.laborer);  // its profession is not the town's
    const game::Job& rd = r.works.at(5);
    EXPECT_EQ(rd.entity, game::kNoIndex);
    // The saved 32-bit -1 is widened with its sign, so the key has all 64 bits set.
    EXPECT_EQ(rd.profession, static_cast<std::uint64_t>(-1));
    const auto& road_kind = std::get<game::job::BuildRoad>(rd.kind);
    // The saved type 0x102 keeps its low 8 bits, giving 2.
    EXPECT_EQ(std::tuple(road_kind.cell, road_kind.type, road_kind.builder), std::tuple(40, 2, std::optional<game::CitizenIndex>(0)));
    EXPECT_TRUE(road_kind.material);
    // Just one reserved cell: the road refused for cell -1 must leave no entry behind.
    EXPECT_ELEMENTS(t.kit.town().reserved_cells, std::pair<const std::int32_t, game::JobId>{40, 5});
    const game::Pile& p = t.kit.town().piles.at(t.pile);
    // A pickup hosted by a pile also writes its state and claimer to that pile, besides becoming a
    // job.
    EXPECT_EQ(std::tuple(p.state, p.claimer), std::tuple(2u, std::optional<game::CitizenIndex>(0)));
    EXPECT_TRUE(std::holds_alternative<game::job::Pickup>(r.works.at(8).kind));

    EXPECT_ELEMENTS(r.categories[0], 4, 5);
    EXPECT_ELEMENTS(r.categories[13], 4);
    // Each priority holds one job, the first in the order of the works list and not the lowest id:
    // at 7 the build (4) stays ahead of the hunt (0). The road and both pickups have no saved
    // priority and read 0, where the road came first.
    EXPECT_ELEMENTS(r.priorities, std::pair<const std::int32_t, game::JobId>{0, 5},
                    std::pair<const std::int32_t, game::JobId>{7, 4});
    EXPECT_ELEMENTS(r.by_profession.at(t.smith), 4);
    EXPECT_ELEMENTS(r.by_profession.at(static_cast<std::uint64_t>(-1)), 5);
    // The counters are taken as saved, not worked out from the restored jobs, whose highest id is
    // 8.
    EXPECT_EQ(std::tuple(r.next_id, r.next_priority, r.pass), std::tuple(16, 8, 3));

    // Losses are grouped by class and reason, so the two Mystery works share one entry while the
    // two HuntWork losses stay apart.
    EXPECT_EQ(log,
              "warning works not restored yet: {\"BuildRoad\": 1, \"BuildRoad (cell off the map)\": 1, "
              "\"HuntWork\": 1, \"HuntWork (host without a site)\": 1, \"Mystery\": 2, "
              "\"TendArea (cell off the map)\": 1}\n"
              "info restored 5 works\n");
}

// A worker's task word holds its slot and point in a few bits: a workshop's
// or a dock's saved lists past that (a list repeated in a crafted save) are
// cut with a warning, so that no saved slot reaches the rules' bounds; and a
// works list that names one work again makes no second job.
TEST(JobsPass, SlotListsPastTheTaskWordAreCutAndARepeatedWorkMakesOneJob) {
    JobTown t;
    // One citizen fills all n slots. Unlike the build's citizen list, these slot lists keep
    // repeats, so the sizes below measure the cut alone.
    const auto slots = [&](std::size_t n) {
        std::vector<Fields> items(n, fields_of({{"citizen", SavePtr{t.citizen}}}));
        return list_of(std::move(items));
    };
    const auto states = [](std::size_t n) {
        std::vector<Fields> items(n, fields_of({{"state", std::int8_t{1}}}));
        return list_of(std::move(items));
    };
    // Both lists are over the limit of 128, one far past it and one by a single item, yet the work
    // counts once in the warning.
    const std::uint32_t workshop = t.work(
        "ConsumeProduce", t.shed_object,
        fields_of({{"work.id", std::int32_t{1}}, {"consume.citizens", slots(200)}, {"consume.points", states(129)}}));
    // Exactly 128 slots is still allowed, so this work must stay whole and out of the warning.
    const std::uint32_t small = t.work(
        "ConsumeProduce", t.shed_object,
        fields_of({{"work.id", std::int32_t{2}}, {"consume.citizens", slots(128)}, {"consume.points", states(3)}}));
    // A dock's limit is 16, so 17 slots lose one and 40 values lose 24.
    const std::uint32_t dock = t.work(
        "FishingWork", t.shed_object,
        fields_of({{"work.id", std::int32_t{3}}, {"fishing.citizens", slots(17)}, {"fishing.values", states(40)}}));
    // Six items name three works. The second mention of the workshop must not raise its count in
    // the warning either.
    put(t.f.save.components, "jobs.works", works_list({workshop, small, dock, small, workshop, small}));

    const std::string log = t.run();
    const game::JobRegistry& r = t.kit.town().jobs;
    ASSERT_THAT(r.works, ::testing::SizeIs(3));
    const auto& cut = std::get<game::job::ConsumeProduce>(r.works.at(1).kind);
    EXPECT_EQ(cut.citizens.size(), 128u);
    EXPECT_EQ(cut.points.size(), 128u);
    const auto& kept = std::get<game::job::ConsumeProduce>(r.works.at(2).kind);
    EXPECT_EQ(kept.citizens.size(), 128u);
    // The two lists are cut separately: 128 citizens beside 3 points stay uneven, with no padding
    // or trimming to match.
    EXPECT_EQ(kept.points.size(), 3u);
    const auto& fishing = std::get<game::job::FishingWork>(r.works.at(3).kind);
    EXPECT_EQ(fishing.citizens.size(), 16u);
    EXPECT_EQ(fishing.values.size(), 16u);
    EXPECT_EQ(log,
              "warning works with more slots or points than a task word holds, cut: {\"ConsumeProduce\": 1, "
              "\"FishingWork\": 1}\n"
              "info restored 3 works\n");
}

}  // namespace
}  // namespace hm::sim::test
