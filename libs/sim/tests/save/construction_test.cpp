// Building and pile components, the town's building lists and counters, job
// objects and the registry's lists, model materials and shared animations.
#include <limits>

#include "hm/formats/save_tree/objects.hpp"
#include "hm/sim/save/builders.hpp"
#include "hm/sim/save/writers.hpp"
#include "hm/testkit/world_builders.hpp"
#include "save_fixture.hpp"

namespace hm::sim::save_test {
namespace {

using Ids = std::vector<std::optional<std::uint32_t>>;

// Each stored field begins with a chosen kind or value, the live town is filled next, and run()
// carries the town into the save. The checks compare whole SaveValues, so the integer kind counts
// as much as the number: an int32 7 would not match an int16 7.
TEST(SaveConstruction, SiteComponents) {
    World w;
    w.town().profession_settings.professions = {{.key = "Game\\Profession\\Smith.rsc:resource"}};
    w.town().raw_materials = {{.key = "Game\\Raw\\Logs.rsc:resource"}};
    // Two templates, reached by position: index 0 scales its 6 workers with the site's area, index
    // 1 gives a flat 3. The sites below pick one through template_index, and index 5 at the end of
    // the test lies past both.
    w.town().site_templates.push_back({.workers = 6, .per_area = true, .reference_area = 16});
    w.town().site_templates.push_back({.workers = 3});
    game::PlacedEntity big = placed();
    big.w = 4, big.h = 2;
    // Entity indices follow the order of these calls: forge 0, yard 1, kept 2, shop 3, and narrow
    // 4 further down. The sites and workplaces below are keyed by those numbers, so an entity
    // inserted earlier would move every later site onto the wrong object. The citizen made in
    // between does not shift them, since citizens are numbered separately.
    const std::uint32_t forge = w.entity(big, {"StateMachineComponent", "BuildComponent", "WorkComponent",
                                               "WorkPlaceComponent", "StorageComponent", "ClearAreaComponent"});
    const std::uint32_t yard = w.entity(big, {"WorkComponent"});
    const std::uint32_t kept = w.entity(big, {"WorkComponent"});
    const std::uint32_t shop = w.entity(placed(), {"WorkComponent", "WorkPlaceComponent"});
    // This is citizen 0, the first number in the forge's worker list. It is the sole citizen, so
    // the 4 in that list has nobody behind it.
    const std::uint32_t keeper = w.citizen();
    game::Site s;
    // The state index of -1 is chosen for the narrow unsigned field it is written into later,
    // where it wraps.
    s.machine.state = 3, s.machine.state_index = -1, s.machine.pending = 5, s.machine.transition = 1;
    s.build_progress = 40, s.build_stages = 2, s.job = 12, s.clear_total = 8, s.inventory = 0;
    w.town().sites[0] = s;
    game::Site per_area;
    per_area.template_index = 0;
    // template_worker_limit is given the town and the site but no key, so this field is what leads
    // it to the placed entity and its 4 x 2 footprint.
    per_area.entity = 1;
    // The town has one inventory, at position 0, so 9 points past the list.
    per_area.inventory = 9;  // no inventory
    per_area.kept_priority = 5;
    w.town().sites[1] = per_area;
    game::Site plain = per_area;
    plain.entity = 2;
    plain.template_index = 1;
    // An unset priority differs from a priority of 0. It is written as the smallest int32, which
    // the forge shows directly and which the narrower stored fields cut down.
    plain.kept_priority.reset();
    w.town().sites[2] = plain;
    w.town().sites[3] = plain;
    const std::uint32_t narrow = w.entity(big, {"WorkComponent"});
    w.town().sites[4] = plain;
    w.town().inventories = {{.items = {{.material = 0, .count = 5, .reserved = 2}}, .capacity = 50, .accepts = 0x20}};
    // A limit of 0 makes the default of 7 count instead. Worker 4 does not exist and has to come
    // out as an empty reference that keeps its place in the list, not as a shorter list.
    w.town().professions.workplaces[0] = {.profession = 0, .workers = {0, 4}, .limit = 0, .default_limit = 7,
                                          .enabled = false};
    w.town().professions.workplaces[3] = {.limit = 2};
    // Stored kinds that decide: the yard's count is 0 (recomputed), the
    // kept one is a U16 (never), the kept priorities narrow.
    formats::fields_write_int(w.fields(w.component(yard, "WorkComponent")), "work.most_workers", 0);
    // Replacing the field changes its stored kind as well as its value, whereas the integer write
    // used for the yard sets a number in the field that is there. That difference is the point
    // here: both counts are 0, but the uint16 one must stay untouched.
    formats::fields_replace(w.fields(w.component(kept, "WorkComponent")), "work.most_workers", std::uint16_t{0});
    formats::fields_replace(w.fields(w.component(kept, "WorkComponent")), "work.kept_priority", std::int16_t{9});
    // The 9 is a leftover that must be overwritten. If the writer skipped int8 fields, the check
    // would read 9 and not 0.
    formats::fields_replace(w.fields(w.component(narrow, "WorkComponent")), "work.kept_priority", std::int8_t{9});
    // The kind here is wrong on purpose. The flag is expected back as a real bool, so this field
    // takes the writer's kind, unlike the integers above that keep their stored one.
    formats::fields_replace(w.fields(w.component(forge, "WorkPlaceComponent")), "workplace.enabled", std::int8_t{5});
    formats::fields_replace(w.fields(w.component(forge, "StateMachineComponent")), "machine.index", std::uint16_t{1});
    w.run();

    const std::uint32_t machine = w.component(forge, "StateMachineComponent");
    EXPECT_EQ(w.at(machine, "machine.state"), SaveValue(std::int8_t{3}));
    // The stored uint16 kind is kept and -1 wraps into it: 65536 - 1 = 65535.
    EXPECT_EQ(w.at(machine, "machine.index"), SaveValue(std::uint16_t{65535}));
    EXPECT_EQ(w.at(machine, "machine.pending"), SaveValue(std::int8_t{5}));
    EXPECT_EQ(w.at(w.component(forge, "BuildComponent"), "build.progress"), SaveValue(std::int32_t{40}));
    const std::uint32_t work = w.component(forge, "WorkComponent");
    EXPECT_EQ(w.at(work, "work.work_id"), SaveValue(std::int32_t{12}));
    // The forge's site never sets a kept priority, so the unset marker appears at its full int32
    // width.
    EXPECT_EQ(w.at(work, "work.kept_priority"), SaveValue(std::numeric_limits<std::int32_t>::min()));
    EXPECT_EQ(w.at(work, "work.most_workers"), SaveValue(std::int32_t{7}));  // the default of a 0 limit
    // The yard has no workplace entry, and its stored int32 count was 0, so the count comes from
    // its template. This is the same 4 that template_worker_limit returns below.
    EXPECT_EQ(w.at(w.component(yard, "WorkComponent"), "work.most_workers"), SaveValue(std::int32_t{4}));
    EXPECT_EQ(w.at(w.component(yard, "WorkComponent"), "work.kept_priority"), SaveValue(std::int32_t{5}));
    EXPECT_EQ(w.at(w.component(kept, "WorkComponent"), "work.most_workers"), SaveValue(std::uint16_t{0}));
    // The unset marker is 0x80000000, whose low 16 bits are all zero, so an int16 field receives
    // 0. The int8 field of the narrow entity gives 0 for the same reason. Each leftover was 9, so
    // the 0 proves that a write took place.
    EXPECT_EQ(w.at(w.component(kept, "WorkComponent"), "work.kept_priority"), SaveValue(std::int16_t{0}));
    EXPECT_EQ(w.at(w.component(narrow, "WorkComponent"), "work.kept_priority"), SaveValue(std::int8_t{0}));
    // The shop's own limit of 2 wins over the 3 its template would give.
    EXPECT_EQ(w.at(w.component(shop, "WorkComponent"), "work.most_workers"), SaveValue(std::int32_t{2}));
    EXPECT_EQ(w.at(w.component(forge, "ClearAreaComponent"), "clear.total"), SaveValue(std::int32_t{8}));
    const std::uint32_t place = w.component(forge, "WorkPlaceComponent");
    EXPECT_EQ(w.at(place, "workplace.enabled"), SaveValue(false));
    EXPECT_EQ(w.at(place, "workplace.profession"), SaveValue(SaveExt{ref_id(w, "Game\\Profession\\Smith.rsc:resource")}));
    // The list keeps its length and order: citizen 0 resolves to the keeper's object, and the
    // missing citizen 4 becomes an empty entry.
    EXPECT_EQ(refs(w.at(place, "workplace.workers"), "worker"), (Ids{keeper, std::nullopt}));
    const std::uint32_t storage = w.component(forge, "StorageComponent");
    EXPECT_EQ(w.at(storage, "storage.items"),
              SaveValue(SaveList{{Fields{{"count", std::int32_t{5}}, {"reserved", std::int32_t{2}},
                                         {"material", SaveExt{ref_id(w, "Game\\Raw\\Logs.rsc:resource")}}}}}));
    EXPECT_EQ(w.at(storage, "storage.accepts"), SaveValue(std::uint32_t{0x20}));

    // The per-area count rule: 6 workers, reference area 16, 4 x 2 cells.
    EXPECT_EQ(template_worker_limit(w.town(), w.town().sites[1]), 4);
    // A plain proportion for the first site would be 6 * 8 / 16 = 3, yet 4 is expected, so the
    // per-area rule is not a bare division. The second site's 3 is simply its template's worker
    // count, with the area playing no part.
    EXPECT_EQ(template_worker_limit(w.town(), w.town().sites[2]), 3);
    game::Site outside;
    outside.template_index = 5;
    // A template index past the list yields no limit at all, which callers must tell apart from a
    // limit of 0.
    EXPECT_EQ(template_worker_limit(w.town(), outside), std::nullopt);
}

// Covers the lists that are rebuilt from live data but keep the order, the length and the element
// fields the save already had.
TEST(SaveConstruction, PilesAndTownLists) {
    World w;
    w.town().profession_settings.professions = {{.key = "Game\\Profession\\A.rsc:resource"},
                                                {.key = "Game\\Profession\\B.rsc:resource"},
                                                {.key = "Game\\Profession\\C.rsc:resource"}};
    // The pile takes entity index 0, so the four buildings after it are 1 to 4. The storages and
    // workplace lists below use these numbers.
    const std::uint32_t pile = w.entity(placed(), {"RawMaterialComponent", "WorkComponent"});
    const std::uint32_t store_a = w.entity(placed(), {"MapComponent"});
    const std::uint32_t market = w.entity(placed(), {"MapComponent"});
    const std::uint32_t store_b = w.entity(placed(), {"MapComponent"});
    const std::uint32_t healer = w.entity(placed(), {"MapComponent"});
    w.town().piles[0] = {.age = 1234, .count = 6, .pickup_job = 17};
    // One live list feeds two saved ones, split by location: entities 1 and 3 with location 0 go
    // to the storages, entity 2 with location 1 goes to the markets.
    w.town().storages = {{.placed = 1, .location = 0}, {.placed = 2, .location = 1}, {.placed = 3, .location = 0}};
    w.town().healers = {4};
    w.town().professions.profession_workplaces = {{0, {1}}, {1, {3}}, {2, {2}}};
    w.town().production_counters.category_usage.fill(3);
    w.town().production_counters.category_production.fill(4);
    w.town().trade_peak = {.risk = 0.25f, .time = 55};
    // The save groups B before A; its stock holds 23 elements, one without `made`.
    const std::uint32_t a = testkit::save_reference(w.save, "Game\\Profession\\A.rsc:resource");
    const std::uint32_t b = testkit::save_reference(w.save, "Game\\Profession\\B.rsc:resource");
    formats::fields_replace(w.save.town, "town.workplaces",
                            SaveList{{Fields{{"profession", SaveExt{b}}, {"entities", SaveList{}}},
                                      Fields{{"profession", SaveExt{a}}, {"entities", SaveList{}}}}});
    SaveList stock;
    // A start value of -1 tells a written 0 from a field nobody touched. With 0 here, the checks
    // on the last two elements would pass even if nothing wrote them.
    for (int i = 0; i < 23; ++i) stock.items.push_back(Fields{{"used", std::int32_t{-1}}, {"made", std::int32_t{-1}}});
    stock.items[1] = Fields{{"used", std::int32_t{-1}}};
    formats::fields_replace(w.save.town, "town.stock", std::move(stock));
    formats::fields_replace(w.save.town, "town.visitor_time", std::int32_t{8});
    w.run();

    const std::uint32_t raw = w.component(pile, "RawMaterialComponent");
    EXPECT_EQ(w.at(raw, "raw.count"), SaveValue(std::int32_t{6}));
    EXPECT_EQ(w.at(raw, "raw.age"), SaveValue(std::int64_t{1234}));
    // The pile's pickup job takes the place that a site's job has on a building: both end up in
    // the work id of the WorkComponent.
    EXPECT_EQ(w.at(w.component(pile, "WorkComponent"), "work.work_id"), SaveValue(std::int32_t{17}));
    const Fields& town = w.save.town;
    EXPECT_EQ(refs(*formats::fields_find_path(town, "town.storages"), "entity"), (Ids{store_a, store_b}));
    EXPECT_EQ(refs(*formats::fields_find_path(town, "town.markets"), "entity"), (Ids{market}));
    EXPECT_EQ(refs(*formats::fields_find_path(town, "town.healers"), "entity"), (Ids{std::nullopt}));
    (void)healer;
    const auto& groups = items(*formats::fields_find_path(town, "town.workplaces"));
    ASSERT_EQ(groups.size(), 3u);
    // The saved order B, A survives although the live map lists A first, and C, which the save
    // lacked, goes to the end. Each group's entities are refilled: B was saved with an empty list
    // and now holds entity 3, store_b.
    EXPECT_EQ(*formats::fields_find_path(groups[0], "profession"), SaveValue(SaveExt{b}));
    EXPECT_EQ(refs(*formats::fields_find_path(groups[0], "entities"), "entity"), (Ids{store_b}));
    EXPECT_EQ(*formats::fields_find_path(groups[1], "profession"), SaveValue(SaveExt{a}));
    EXPECT_EQ(*formats::fields_find_path(groups[2], "profession"),
              SaveValue(SaveExt{ref_id(w, "Game\\Profession\\C.rsc:resource")}));
    EXPECT_EQ(*formats::fields_find_path(town, "town.known_material_count"), SaveValue(std::int32_t{0}));
    EXPECT_EQ(*formats::fields_find_path(town, "town.known_materials"), SaveValue(std::vector<std::uint32_t>{}));
    EXPECT_EQ(*formats::fields_find_path(town, "town.visitor_risk"), SaveValue(0.25f));
    // The risk is taken from the live trade peak, but the stored time of 8 stays although the live
    // time is 55.
    EXPECT_EQ(*formats::fields_find_path(town, "town.visitor_time"), SaveValue(std::int32_t{8}));
    const auto& saved_stock = items(*formats::fields_find_path(town, "town.stock"));
    ASSERT_EQ(saved_stock.size(), 23u);
    EXPECT_EQ(saved_stock[0], (Fields{{"used", std::int32_t{3}}, {"made", std::int32_t{4}}}));
    // The writer updates fields that exist and adds none, so an element saved without `made` stays
    // without it.
    EXPECT_EQ(saved_stock[1], (Fields{{"used", std::int32_t{3}}}));
    // Both counter arrays were filled completely, with 3 and 4, yet these elements get 0. The
    // counters therefore end before element 21, and elements beyond them are cleared, not left at
    // -1.
    EXPECT_EQ(saved_stock[21], (Fields{{"used", std::int32_t{0}}, {"made", std::int32_t{0}}}));
    EXPECT_EQ(saved_stock[22], (Fields{{"used", std::int32_t{0}}, {"made", std::int32_t{0}}}));
    // A stored stock of 5 elements takes classes 0 to 4 only.
    World few;
    few.town().production_counters.category_usage.fill(9);
    formats::fields_replace(few.save.town, "town.stock",
                            SaveList{std::vector<Fields>(5, Fields{{"used", std::int32_t{0}}, {"made", std::int32_t{0}}})});
    few.run();
    EXPECT_EQ(items(*formats::fields_find_path(few.save.town, "town.stock")).size(), 5u);
    // The last stored element still receives its counter of 9, while the longer live array does
    // not make the stored list grow.
    EXPECT_EQ(formats::fields_read_int(items(*formats::fields_find_path(few.save.town, "town.stock"))[4], "used"), 9);
}

// Builds a job whose priority can be traced to its id: id 7 gives priority 70. The id must match
// the key under which the job is put in the registry. Without a host argument the job belongs to
// no entity.
game::Job job_of(game::JobKind kind, game::JobId id, game::EntityId host = game::kNoIndex) {
    game::Job j;
    j.kind = std::move(kind);
    j.id = id;
    j.entity = host;
    j.priority = id * 10;
    j.cell = 3;
    j.patience = 100;
    return j;
}

// Job 7 checks that a saved object is reused, jobs 8 to 10 that new objects are made, and job 11 a
// job that has no object type. The lists that refer to jobs must then point at whichever object
// each job ended up with.
TEST(SaveJobs, ObjectsKeysAndRegistryLists) {
    World w;
    w.town().profession_settings.professions = {{.key = "Game\\Profession\\A.rsc:resource"},
                                                {.key = "Game\\Profession\\B.rsc:resource"}};
    w.town().raw_materials = {{.key = "Game\\Raw\\Stone.rsc:resource"}};
    const std::uint32_t host = w.entity(placed(), {"WorkComponent"});
    std::vector<std::uint32_t> c;
    for (int k = 0; k < 3; ++k) c.push_back(w.citizen());
    game::JobRegistry& jobs = w.town().jobs;
    jobs.works.emplace(7, job_of(game::job::HerbalistWork{.citizens = {0, 1, 2}, .value_58 = 4}, 7, 0));
    jobs.works.emplace(8, job_of(game::job::BuildRoad{.cell = 5, .type = 2}, 8));
    // In each citizen pair the flag decides, not the number: {false, 0} must become an empty
    // reference although citizen 0 exists.
    jobs.works.emplace(9, job_of(game::job::ConsumeProduce{.citizens = {{true, 2}, {false, 0}}, .points = {1, 255}}, 9));
    // The keys are given as 5 then 2 so that the check can show the saved list sorted by key.
    jobs.works.emplace(10, job_of(game::job::PlantArea{.cells = {1, 0}, .keyed = {{5, 1}, {2, 0}}}, 10));
    jobs.works.emplace(11, job_of(game::job::NoKind{}, 11));
    jobs.categories[0] = {7, 9};
    // Profession 5 lies past the two known professions, which tests a group whose profession
    // cannot be resolved.
    jobs.by_profession = {{1, {8}}, {0, {7}}, {5, {9}}};
    jobs.next_id = 41;
    jobs.next_priority = -3;
    jobs.pass = 2;
    // The save held job 7 twice (the second element wins) and a stale job 3;
    // its herbalist lists citizen 1 before citizen 0.
    const std::uint32_t first = *formats::save_new_object(w.save, "HerbalistWork");
    const std::uint32_t second = *formats::save_new_object(w.save, "HerbalistWork");
    formats::fields_replace(w.fields(second), "herbalist.citizens",
                            SaveList{{Fields{{"citizen", SavePtr{c[1]}}}, Fields{{"citizen", SavePtr{c[0]}}}}});
    const std::uint32_t stale = *formats::save_new_object(w.save, "FireWork");
    const std::uint32_t b = testkit::save_reference(w.save, "Game\\Profession\\B.rsc:resource");
    formats::fields_replace(w.save.components, "jobs.works",
                            SaveList{{Fields{{"key", std::int32_t{7}}, {"work", SavePtr{first}}},
                                      Fields{{"key", std::int32_t{7}}, {"work", SavePtr{second}}},
                                      Fields{{"key", std::uint16_t{8}}, {"work", SavePtr{stale}}},
                                      Fields{{"key", std::int32_t{3}}, {"work", SavePtr{stale}}}}});
    formats::fields_replace(w.save.components, "jobs.by_profession",
                            SaveList{{Fields{{"profession", SaveExt{b}}, {"work", SaveList{}}}}});
    // Taken before the run, because new objects receive the ids directly above the highest one.
    // Objects are ordered by id, so the last entry is the highest.
    const std::uint32_t highest = w.save.objects.rbegin()->first;
    const SaveCounts counts = w.run();
    EXPECT_EQ(counts.jobs_not_written, 1u);  // a job without a kind has no object type

    // New objects are numbered in job order: 8, 9 and 10 get the next three ids. Job 7 takes none
    // because it reuses a saved object, and job 11 takes none because no object is made for it.
    const std::uint32_t road = highest + 1, consume = highest + 2, plant = highest + 3;
    EXPECT_EQ(w.save.objects.at(road).type_name, "BuildRoad");
    EXPECT_EQ(w.save.objects.at(plant).type_name, "PlantArea");
    // Exactly three objects were added and none removed. The first herbalist and the stale
    // FireWork stay in the save even though the job list no longer points to them.
    EXPECT_EQ(w.save.objects.size(), highest + 3);
    EXPECT_EQ(w.at(second, "work.id"), SaveValue(std::int32_t{7}));
    EXPECT_EQ(w.at(second, "work.priority"), SaveValue(std::int32_t{70}));
    EXPECT_EQ(w.at(second, "work.patience"), SaveValue(std::int64_t{100}));
    EXPECT_EQ(w.at(second, "work.entity"), SaveValue(SavePtr{host}));
    // Citizens already in the saved list keep their saved order, 1 then 0, and citizen 2 is
    // appended. Writing the live order 0, 1, 2 would reorder the file for no change in content.
    EXPECT_EQ(refs(w.at(second, "herbalist.citizens"), "citizen"), (Ids{c[1], c[0], c[2]}));
    EXPECT_EQ(w.at(second, "herbalist.value_58"), SaveValue(std::int32_t{4}));
    // The losing duplicate is left as it was, which shows that the value 4 went to the second
    // object alone.
    EXPECT_EQ(w.at(first, "herbalist.value_58"), SaveValue(std::int32_t{0}));
    // A new job without a host gets neither `work.entity` nor `work.component`.
    EXPECT_EQ(w.at(road, "work.entity"), SaveValue(SavePtr{}));
    EXPECT_EQ(w.at(road, "road.cell"), SaveValue(std::int32_t{5}));
    EXPECT_EQ(w.at(road, "road.type"), SaveValue(std::uint32_t{2}));
    // All bits set is the id written for a resource reference that names nothing. The same value
    // stands for the profession that cannot be resolved below.
    EXPECT_EQ(w.at(road, "road.material"), SaveValue(SaveExt{0xFFFFFFFFu}));
    EXPECT_EQ(refs(w.at(consume, "consume.citizens"), "citizen"), (Ids{c[2], std::nullopt}));
    EXPECT_EQ(w.at(consume, "consume.points"),
              SaveValue(SaveList{{Fields{{"state", std::int32_t{1}}}, Fields{{"state", std::int32_t{255}}}}}));
    EXPECT_EQ(w.at(plant, "plant.keyed"),
              SaveValue(SaveList{{Fields{{"key", std::int32_t{2}}, {"citizen", SavePtr{c[0]}}},
                                  Fields{{"key", std::int32_t{5}}, {"citizen", SavePtr{c[1]}}}}}));
    EXPECT_EQ(w.at(plant, "plant.cells"), SaveValue(SaveList{{Fields{{"done", true}}, Fields{{"done", false}}}}));
    EXPECT_EQ(w.at(plant, "plant.description"), SaveValue(SaveExt{0xFFFFFFFFu}));

    const Fields& f = w.save.components;
    // The list is rebuilt from the live registry: the duplicate 7 collapses into one entry and the
    // stale 3 disappears. Job 11 keeps its entry with an empty pointer, so being counted as not
    // written does not drop its key.
    EXPECT_EQ(*formats::fields_find_path(f, "jobs.works"),
              SaveValue(SaveList{{Fields{{"key", std::int32_t{7}}, {"work", SavePtr{second}}},
                                  Fields{{"key", std::int32_t{8}}, {"work", SavePtr{road}}},
                                  Fields{{"key", std::int32_t{9}}, {"work", SavePtr{consume}}},
                                  Fields{{"key", std::int32_t{10}}, {"work", SavePtr{plant}}},
                                  Fields{{"key", std::int32_t{11}}, {"work", SavePtr{}}}}}));
    // The live categories count from 0 and the saved names from 1, so categories[0] becomes
    // category_1. Its ids 7 and 9 resolve to the reused and the new object.
    EXPECT_EQ(refs(*formats::fields_find_path(f, "jobs.category_1"), "work"), (Ids{second, consume}));
    EXPECT_EQ(*formats::fields_find_path(f, "jobs.category_14"), SaveValue(SaveList{}));
    EXPECT_EQ(*formats::fields_find_path(f, "jobs.next_id"), SaveValue(std::int32_t{41}));
    EXPECT_EQ(*formats::fields_find_path(f, "jobs.next_priority"), SaveValue(std::int32_t{-3}));
    const auto& by = items(*formats::fields_find_path(f, "jobs.by_profession"));
    ASSERT_EQ(by.size(), 3u);
    // B comes first because the save already had a group for it; the groups for A and for the
    // unknown profession follow.
    EXPECT_EQ(*formats::fields_find_path(by[0], "profession"), SaveValue(SaveExt{b}));
    EXPECT_EQ(*formats::fields_find_path(by[1], "profession"),
              SaveValue(SaveExt{ref_id(w, "Game\\Profession\\A.rsc:resource")}));
    EXPECT_EQ(*formats::fields_find_path(by[2], "profession"), SaveValue(SaveExt{0xFFFFFFFFu}));
    EXPECT_EQ(refs(*formats::fields_find_path(by[2], "work"), "work"), (Ids{consume}));
}

// A model description of two variants whose second's first mesh names a
// graphics mesh with one material set of two materials, one empty.
formats::ResourceIndex model_resources() {
    formats::GraphicsMesh mesh;
    mesh.material_sets = {{std::string("Materials/Bark.rsc"), std::nullopt}};
    const Bytes model = testkit::make_resource("ModelDescription", 0, [](testkit::CrsBuilder& b) {
        // The first variant has an empty mesh list. The second lists Oak at position 0 and an
        // empty entry at position 1, so variant 1 with mesh 0 is the one combination that leads to
        // materials.
        b.i32(2).no_ref().refs({}).no_ref().refs({"Meshes/Oak.rsc", std::nullopt}).u32(1).u32(2).boolean(false);
    });
    return index_of({{"Models/Oak_resource.crs", model}, {"Meshes/Oak.rsc", testkit::make_graphics_mesh(mesh, 1)}});
}

TEST(SaveMaterials, ModelsTakeTheirMeshMaterialsOncePerTriple) {
    World w;
    w.resources = model_resources();
    const std::uint32_t description = testkit::save_reference(w.save, "Models\\Oak.rsc:resource");
    std::vector<std::uint32_t> models;
    struct Setup {
        SaveValue variant, mesh;
    };
    // The first two rows are identical to exercise the cache. The last differs from them just in
    // the kind of its variant, int32 instead of int16, and that alone must keep it from finding
    // the mesh.
    const Setup setups[] = {
        {std::int16_t{1}, std::int16_t{0}}, {std::int16_t{1}, std::int16_t{0}}, {std::int16_t{1}, std::int16_t{-1}},
        {std::int16_t{2}, std::int16_t{0}}, {std::int16_t{1}, std::int16_t{1}}, {std::int32_t{1}, std::int16_t{0}},
    };
    for (const Setup& s : setups) {
        const std::uint32_t e = testkit::add_save_entity(w.save, {"ModelComponent"});
        const std::uint32_t m = w.component(e, "ModelComponent");
        formats::fields_write_int(w.fields(m), "base.description", static_cast<std::int32_t>(description));
        formats::fields_replace(w.fields(m), "model.variant", s.variant);
        formats::fields_replace(w.fields(m), "model.mesh", s.mesh);
        // A placeholder list with one element, so that an untouched model can be told from one
        // that received the two materials of the mesh.
        formats::fields_replace(w.fields(m), "model.materials", SaveList{{Fields{{"material", SaveExt{1}}}}});
        models.push_back(m);
    }
    // The lookup has to be built after the references above are in the save. The call below also
    // extends it, since the expected material ids are read from it afterwards.
    ResourceLookup lookup = build_resource_lookup(w.save);
    const MaterialCacheStats stats = save_model_materials(w.resources, w.save, lookup);
    // Six models make five lookups. Rows 0 and 1 share the same description, variant and mesh,
    // which gives the single hit; the other four lookups miss, including those that find no
    // materials.
    EXPECT_EQ(stats.lookups, 5u);
    EXPECT_EQ(stats.misses, 4u);
    const SaveValue oak = SaveList{{Fields{{"material", SaveExt{lookup.at("Materials\\Bark.rsc:resource")}}},
                                    Fields{{"material", SaveExt{lookup.at(":resource")}}}}};
    EXPECT_EQ(w.at(models[0], "model.materials"), oak);
    EXPECT_EQ(w.at(models[1], "model.materials"), oak);
    EXPECT_EQ(w.at(models[0], "model.picking"), SaveValue(true));
    // Mesh -1, variant past the list, an empty mesh entry: untouched. A
    // variant of another kind reads as 0, whose variant has no meshes.
    for (std::size_t i = 2; i < models.size(); ++i) {
        EXPECT_EQ(w.at(models[i], "model.materials"), SaveValue(SaveList{{Fields{{"material", SaveExt{1}}}}})) << i;
        EXPECT_EQ(w.at(models[i], "model.picking"), SaveValue(false)) << i;
    }
}

// An instance is kept whole when its clip, time and speed still match the saved one, and is
// rebuilt otherwise. Entries are paired with saved ones by their group reference.
TEST(SaveAnimations, EntriesKeepTheirGroupsNodesAndUnmovedInstances) {
    World w;
    const std::uint32_t a = testkit::save_reference(w.save, "Anim\\A.rsc:resource");
    const std::uint32_t b = testkit::save_reference(w.save, "Anim\\B.rsc:resource");
    // The flag, the vector of nines and the named pair are markers that a rebuild would not
    // produce by itself: a rebuilt instance gets flag false and takes its vector from the pose.
    // Finding them afterwards means the saved instance was kept.
    const auto instance = [](std::int32_t clip, std::int64_t elapsed, float speed, std::string pair) {
        return Fields{{"states", SaveList{{build_clip_state_fields(SaveExt{0}, clip, speed, elapsed)}}},
                      {"flag", true},
                      {"pairs", SaveList{{Fields{{"tag", std::move(pair)}}}}},
                      {"vector", std::vector<float>{9, 9, 9}},
                      {"pose", SaveList{}}};
    };
    // The nodes are a string here, while a fresh entry gets a list. A string after the run
    // therefore proves that the saved nodes were carried over unread.
    const auto entry = [](std::uint32_t group, std::vector<Fields> instances, std::string nodes) {
        return Fields{{"group", SaveExt{group}},
                      {"clip", std::int32_t{0}},
                      {"users", std::int32_t{0}},
                      {"instances", SaveList{std::move(instances)}},
                      {"nodes", std::move(nodes)}};
    };
    // Saved: A with an instance at clip 2, 50 µs, speed 1; then B.
    formats::fields_replace(w.save.animations, "animations.entries",
                            SaveList{{entry(a, {instance(2, 50, 1.0f, "a0")}, "nodes A"),
                                      entry(b, {instance(2, 50, 1.0f, "b0")}, "nodes B")}});
    game::SharedAnimations& registry = w.town().shared_animations;
    const auto slot = [](std::string name, std::vector<game::SharedAnimationCopy> copies) {
        game::SharedAnimationEntry e;
        e.name = std::move(name);
        // Every slot uses clip 2, the same as the saved instances, so time and speed alone decide
        // whether a copy counts as unmoved.
        e.clip_index = 2;
        e.users = 1;
        e.copies = std::move(copies);
        return e;
    };
    const core::PoseTransform pose{{0, 0, 0, 1}, {4, 5, 6}};
    // Now: A unmoved and a second instance; a free slot; B moved on.
    registry.entries.push_back(slot("Anim/A.rsc", {{.time = 50, .speed = 1.0f}, {.time = 0, .speed = 1.5f, .pose = {pose}}}));
    registry.entries.push_back(game::SharedAnimationEntry{.free = true});
    // The free slot before it puts B at position 2, while the save has it at position 1. Matching
    // by position would lose its nodes and pairs. Its time moved from 50 to 60, so the instance
    // itself cannot be kept.
    registry.entries.push_back(slot("Anim/B.rsc", {{.time = 60, .speed = 1.0f}}));
    registry.entries.push_back(slot("Anim/C.rsc", {}));
    w.run();

    const auto& entries = items(*formats::fields_find_path(w.save.animations, "animations.entries"));
    ASSERT_EQ(entries.size(), 4u);
    const auto& a_instances = items(*formats::fields_find_path(entries[0], "instances"));
    ASSERT_EQ(a_instances.size(), 2u);
    EXPECT_EQ(a_instances[0], instance(2, 50, 1.0f, "a0"));  // kept as saved
    EXPECT_EQ(*formats::fields_find_path(a_instances[1], "pairs"), SaveValue(SaveList{}));
    EXPECT_EQ(*formats::fields_find_path(a_instances[1], "vector"), SaveValue(std::vector<float>{4, 5, 6}));
    EXPECT_EQ(*formats::fields_find_path(entries[0], "nodes"), SaveValue(std::string("nodes A")));
    // A free slot still occupies its place, so the entries behind it keep their positions.
    EXPECT_EQ(entries[1], (Fields{{"group", SaveExt{0xFFFFFFFFu}},
                                  {"clip", std::int32_t{-1}},
                                  {"users", std::int32_t{0}},
                                  {"instances", SaveList{}},
                                  {"nodes", SaveList{}}}));
    // B is matched through its group, not at its position: its instance is
    // rebuilt but keeps its pairs' absence rule (no reuse, pairs from the
    // old element at the same position).
    EXPECT_EQ(*formats::fields_find_path(entries[2], "group"), SaveValue(SaveExt{b}));
    const auto& b_instances = items(*formats::fields_find_path(entries[2], "instances"));
    ASSERT_EQ(b_instances.size(), 1u);
    EXPECT_EQ(*formats::fields_find_path(b_instances[0], "flag"), SaveValue(false));
    EXPECT_EQ(*formats::fields_find_path(b_instances[0], "pairs"), SaveValue(SaveList{{Fields{{"tag", std::string("b0")}}}}));
    EXPECT_EQ(*formats::fields_find_path(entries[2], "nodes"), SaveValue(std::string("nodes B")));
    EXPECT_EQ(*formats::fields_find_path(entries[3], "group"), SaveValue(SaveExt{ref_id(w, "Anim\\C.rsc:resource")}));

    // Without `animations.entries` the section is rebuilt around them.
    World bare;
    // The unrelated field is there to be dropped: the size check of 1 passes only if it is gone
    // and the entry list is the sole field left.
    bare.save.animations = Fields{{"other", std::int32_t{1}}};
    bare.run();
    ASSERT_EQ(bare.save.animations.size(), 1u);
    EXPECT_EQ(*formats::fields_find_path(bare.save.animations, "animations.entries"), SaveValue(SaveList{}));
}

}  // namespace
}  // namespace hm::sim::save_test
