// The save driver: entities and citizens entering and leaving the save's
// entity index, the scheduler tables, what a save reports, and whole towns
// saved into a new game's state and saved again.
#include "hm/core/scheduler.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/formats/save_tree/reader.hpp"
#include "hm/formats/save_tree/writer.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/save/writers.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/town_frame.hpp"
#include "fixture_sim.hpp"
#include "save_fixture.hpp"

namespace hm::sim::save_test {
namespace {

// Unwraps the pointers into plain optionals that can be compared with lists of ids. A null pointer
// stays in its place as nullopt, so positions are kept.
std::vector<std::optional<std::uint32_t>> ids_of(const std::vector<SavePtr>& list) {
    std::vector<std::optional<std::uint32_t>> out;
    for (const SavePtr& p : list) out.push_back(p.index);
    return out;
}

// Starts from three saved huts and two saved citizens, then takes one of each away and adds one of
// each that the save does not know. One run must bring the entity index, the records and the
// town's citizen list into line.
TEST(SaveDriver, EntitiesComeAndGo) {
    World w;
    w.resources = index_of({
        {"Template/Hut_resource.crs", component_list({"Template/Hut.rsc:map"})},
        {"Template/Hut_map.crs", description("MapDescription")},
        {"Template/Citizen_resource.crs", component_list({"Template/Citizen.rsc:citizen"})},
        {"Template/Citizen_citizen.crs", description("CitizenDescription")},
    });
    w.add_template("Template\\Hut.rsc:resource");
    const std::uint32_t kept = w.entity(placed(), {"MapComponent"}, 0);
    const std::uint32_t razed = w.entity(placed(), {"MapComponent"}, 0);
    const std::uint32_t last = w.entity(placed(), {"MapComponent"}, 0);
    // The razed hut keeps its place in the town's list and in the save link, so the indexes of the
    // huts after it do not shift.
    w.town().placed[1].alive = 0;
    game::PlacedEntity hut = placed();
    hut.bucket = 2;
    w.unsaved(hut);
    const std::uint32_t alive = w.citizen();
    const std::uint32_t dead = w.citizen();
    w.town().citizens[1].alive = false;
    // The newborn gets no entry in the save link, which is what marks it as new to the save. The
    // record lists run parallel to the citizens, so each has to grow with them.
    w.town().citizens.push_back({.name = "Newborn"});
    w.town().agents.citizen_records.emplace_back();
    w.town().agents.character_records.emplace_back();
    w.town().agents.ai_records.emplace_back();
    w.town().agents.order.push_back(2);
    w.sim.scheduler.clock = 777;
    // Gives the old records the shape of a consistent save: the first word is the position in the
    // index, the second the place within the class. Huts at positions 0 to 2 have places 0 to 2,
    // and citizens at 3 and 4 have places 0 and 1.
    for (std::size_t p = 0; p < w.save.scheduling.size(); ++p) {
        w.save.scheduling[p].word_1 = static_cast<std::uint32_t>(p);
        w.save.scheduling[p].word_2 = static_cast<std::uint32_t>(p < 3 ? p : p - 3);
    }
    // Objects are ordered by id, so the last key is the highest. It is read before the run because
    // the ids of the new objects are counted from it.
    const std::uint32_t highest = w.save.objects.rbegin()->first;
    const std::uint32_t dead_entity = w.entity_of(dead);
    const std::size_t objects = w.save.objects.size();

    const SaveCounts counts = w.run();
    EXPECT_EQ(counts, SaveCounts{});
    // The razed hut and the dead citizen leave the index, their objects stay;
    // the new hut and the newborn enter it with new ids. Every living hut
    // gains a model (its place), the newborn its thinking and status icon.
    const std::uint32_t new_hut = highest + 1;
    const std::uint32_t newborn = highest + 3;
    EXPECT_EQ(w.save.objects.at(new_hut).type_name, "ComponentEntity");
    EXPECT_EQ(w.save.objects.at(newborn).type_name, "ComponentEntity");
    // The 4 are the entity and map of the new hut and the entity and CitizenComponent of the
    // newborn. The 5 are the models of three living huts and the newborn's two further components.
    EXPECT_EQ(w.save.objects.size(), objects + 4 + 5);
    for (const std::uint32_t hut_entity : {kept, last, new_hut})
        EXPECT_TRUE(find_component_object(w.save, hut_entity, "ModelComponent")) << hut_entity;
    EXPECT_FALSE(find_component_object(w.save, razed, "ModelComponent"));
    for (const std::string_view type : {"CitizenAIComponent", "StatusIconComponent"})
        EXPECT_TRUE(find_component_object(w.save, newborn, type)) << type;
    EXPECT_TRUE(w.save.objects.contains(razed));
    EXPECT_TRUE(w.save.objects.contains(dead_entity));
    const auto list = ids_of(w.save.entities);
    EXPECT_EQ(std::count(list.begin(), list.end(), razed), 0);
    EXPECT_EQ(std::count(list.begin(), list.end(), dead_entity), 0);
    // Five before, less the razed hut and the dead citizen, plus the new hut and the newborn.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], kept);
    // The last entity moves into each hole.
    EXPECT_EQ(list[1], new_hut);
    EXPECT_EQ(list[2], last);
    EXPECT_EQ(list[3], w.entity_of(alive));
    EXPECT_EQ(list[4], newborn);
    ASSERT_EQ(w.save.scheduling.size(), 5u);
    // Position 1, first in class 2, the bucket given to the new hut, stamped with the clock. The
    // newborn below is at position 4, second in class 1 behind the living citizen.
    EXPECT_EQ(w.save.scheduling[1], (formats::SchedulingEntry{1, 0, 2, 777}));
    EXPECT_EQ(w.save.scheduling[4], (formats::SchedulingEntry{4, 1, 1, 777}));
    EXPECT_EQ(w.save.scheduler_stamp, 777u);
    // The town's list names CitizenComponent objects, while the entity index names the entities
    // that own them. The newborn's component has the id right after its entity.
    EXPECT_EQ(refs(*formats::fields_find_path(w.save.town, "town.citizens"), "entity"),
              (std::vector<std::optional<std::uint32_t>>{alive, newborn + 1}));
    EXPECT_EQ(w.at(newborn + 1, "citizen.name"), SaveValue(std::string("Newborn")));
}

TEST(SaveDriver, ALoadedTownSavedAtOnceKeepsItsObjects) {
    World w;
    w.add_template("Template\\Hut.rsc:resource");
    game::PlacedEntity hut = placed();
    hut.x = 5;
    const std::uint32_t entity = w.entity(hut, {"MapComponent", "ModelComponent"});
    w.citizen();
    // A field that the writers take as an integer holds an F32; a key that a
    // component lacks stays missing.
    const std::uint32_t map = w.component(entity, "MapComponent");
    formats::fields_replace(w.fields(map), "map.y", 2.5f);
    std::erase_if(std::get<SaveBlock>(*formats::fields_get_path(w.fields(map), "map")).fields,
                  [](const formats::SaveField& f) { return f.name == "rotation"; });
    // Copied after the two edits, so it describes the save exactly as the run finds it.
    LoadedSave before = w.save;
    w.run();
    EXPECT_EQ(w.save.objects.size(), before.objects.size());
    for (const auto& [id, object] : before.objects) EXPECT_EQ(w.save.objects.at(id).type_name, object.type_name);
    // The town's value replaces the integer x, while the float in y is left alone and the erased
    // rotation is not put back. The writers fill in fields that fit and do not reshape a
    // component.
    EXPECT_EQ(w.at(map, "map.x"), SaveValue(std::int16_t{5}));
    EXPECT_EQ(w.at(map, "map.y"), SaveValue(2.5f));
    EXPECT_EQ(formats::fields_find_path(w.fields(map), "map.rotation"), nullptr);
    EXPECT_EQ(w.save.entities, before.entities);
}

TEST(SaveDriver, LossesAreCountedAndLoggedOnce) {
    World w;
    w.add_template("Template\\Hut.rsc:resource");
    w.citizen();
    w.unsaved(placed());
    w.town().citizens.push_back({});
    w.town().agents.citizen_records.emplace_back();
    w.town().agents.character_records.emplace_back();
    w.town().agents.ai_records.emplace_back();
    // Two levels with one action each account for the two unwritten actions expected below. Entity
    // 40 does not exist in this town, which has a single placed entity.
    w.character(0).actions.levels.push_back({});
    w.character(0).actions.levels.back().push_back({game::action::PickupRawMaterial{.entity = 40}, true});
    w.character(0).actions.levels.push_back({});
    w.character(0).actions.levels.back().push_back({game::action::ShowTool{}, true});
    // An object with the highest id of all leaves no id for a new object.
    w.save.objects.emplace(0xFFFFFFFFu, formats::SavedObject{0xFFFFFFFFu, 0xFFFFFFFFu, 0, "Nothing", {}});
    {
        // The capture has its own block, so it ends before the second one opens on the same log
        // name.
        testkit::LogCapture log("hollenmark_sim::town::save");
        const SaveCounts counts = w.run();
        // The counts that are not named here stay at zero and are compared as well. The log text
        // must match as a whole, so a second warning would fail the test too.
        EXPECT_EQ(counts, (SaveCounts{.entities_not_created = 1, .citizens_not_created = 1, .actions_not_written = 2}));
        EXPECT_EQ(log.text(),
                  "warning saved with losses: 1 entities and 1 citizens without records, 2 actions and 0 jobs of "
                  "unknown kinds, 0 actions with an empty reference\n");
    }
    World clean;
    testkit::LogCapture quiet("hollenmark_sim::town::save");
    clean.run();
    EXPECT_EQ(quiet.text(), "");
}

TEST(SaveDriver, ADamagedRecordListStaysAlignedWithTheEntityList) {
    World w;
    w.add_template("Template\\Hut.rsc:resource");
    w.entity(placed(), {"MapComponent"});
    w.entity(placed(), {"MapComponent"});
    w.unsaved(placed());
    // Leaves two entities in the index without any record, so the lists have different lengths
    // when the third entity is added.
    w.save.scheduling.clear();
    w.sim.scheduler.clock = 5;
    w.run();
    ASSERT_EQ(w.save.entities.size(), 3u);
    ASSERT_EQ(w.save.scheduling.size(), 3u);
    // A record made up for an entity that had none: its own position, no place in a class list,
    // class 6, which has no list, and the current clock.
    EXPECT_EQ(w.save.scheduling[0], (formats::SchedulingEntry{0, 0xFFFFFFFFu, 6, 5}));
    EXPECT_EQ(w.save.scheduling[2].word_1, 2u);
    EXPECT_EQ(w.save.scheduling[2].scheduler_class, 6u);
}

// --- scheduler tables ----------------------------------------------------------

// Registers placed entity i in bucket b at clock t.
void schedule(World& w, std::uint64_t i, std::uint64_t b, std::int64_t t = 0) {
    // The clock is set first because registering stamps the slot with it; the saved records below
    // show these times. Without a time given, the clock goes back to 0.
    w.sim.scheduler.clock = t;
    // A failure here returns from this helper only, and the calling test goes on.
    ASSERT_TRUE(core::schedule_components(w.sim.scheduler, i, i, b));
}

TEST(SaveScheduler, ClassListsCursorsAndRecords) {
    World w;
    w.add_template("Template\\Hut.rsc:resource");
    std::vector<std::uint32_t> e;
    for (std::uint64_t bucket : {2, 2, 2, 2, 2, 2, 6, 0}) {
        game::PlacedEntity p = placed();
        p.bucket = bucket;
        e.push_back(w.entity(p, {"MapComponent"}));
    }
    game::PlacedEntity gone = placed();
    gone.alive = 0;
    w.unsaved(gone);  // entity 8: no object
    for (std::uint64_t i : {0, 1, 2, 3, 4}) schedule(w, i, 2, 100 + static_cast<std::int64_t>(i));
    // Entity 8 is put in the middle of bucket 2 on purpose. Entity 5 comes seventh in the bucket,
    // but the saved list skips the one without an object, so its recorded place is 5 and not 6.
    schedule(w, 8, 2);
    schedule(w, 5, 2);  // bucket 2: 0 1 2 3 4 8 5; entity 8 has no object
    schedule(w, 6, core::kBucketUnvisited, 60);
    schedule(w, 7, 0, 70);
    // The third cursor is wider than 32 bits. Its saved word keeps the low half, so 2 to the 32nd
    // plus 3 is written as 3. The cursors start at word 5, which puts this one in word 7.
    w.sim.scheduler.cursors = {1, 2, (std::uint64_t{1} << 32) + 3, 4, 5};
    // An extra scheduled object takes over slot 7.
    const std::uint32_t emitter = testkit::add_save_entity(w.save, {"AmbientEmitterComponent"}, 0);
    // Two lists too many, one of them with an entry, to show that the run cuts the table back to
    // five.
    w.save.class_lists.resize(7);
    w.save.class_lists[6].push_back(SavePtr{1});
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> extra{{7, emitter}};
    w.link().scheduled_objects = extra;
    w.run();

    ASSERT_EQ(w.save.class_lists.size(), 5u);
    EXPECT_EQ(ids_of(w.save.class_lists[2]),
              (std::vector<std::optional<std::uint32_t>>{e[0], e[1], e[2], e[3], e[4], e[5]}));
    // Slot 7 was registered in bucket 0 for entity 7, but the list names the emitter that took the
    // slot over.
    EXPECT_EQ(ids_of(w.save.class_lists[0]), (std::vector<std::optional<std::uint32_t>>{emitter}));
    EXPECT_TRUE(w.save.class_lists[1].empty());
    EXPECT_EQ(w.save.scheduler_words[7], 3u);
    EXPECT_EQ(w.save.scheduler_words[5], 1u);
    EXPECT_EQ(w.save.scheduling[4], (formats::SchedulingEntry{4, 4, 2, 104}));
    EXPECT_EQ(w.save.scheduling[5], (formats::SchedulingEntry{5, 5, 2, 0}));
    EXPECT_EQ(w.save.scheduling[6], (formats::SchedulingEntry{6, 0xFFFFFFFFu, 6, 60}));
    // Entity 7's own object lost its slot to the emitter: its record stays.
    EXPECT_EQ(w.save.scheduling[7].scheduler_class, 0u);
    // The emitter was added after the eight entities, so its position is 8. It is first in class 0
    // and carries the time 70 at which slot 7 was registered.
    EXPECT_EQ(w.save.scheduling[8], (formats::SchedulingEntry{8, 0, 0, 70}));
    // A save with three class lists gains two empty ones.
    World few;
    few.save.class_lists.resize(3);
    few.run();
    EXPECT_EQ(few.save.class_lists, std::vector<std::vector<SavePtr>>(5));
}

TEST(SaveScheduler, CitizensAreFoundByTheirSlotsOwner) {
    World w;
    const std::uint32_t a = w.citizen();
    const std::uint32_t b = w.citizen();
    const std::uint32_t c = w.citizen();
    w.town().citizens[2].alive = false;
    core::Scheduler& s = w.sim.scheduler;
    // Citizens 1 and 2 in the extra slots, citizen 0 in an entity slot.
    for (std::uint64_t k : {1, 2}) {
        // The slot stores its place in the bucket, so the size is read before the push on the next
        // line: 0 for citizen 1 and 1 for citizen 2.
        s.extra_slots.push_back({game::kFirstCitizenAgent + k, 1, s.buckets[1].size(), 40 + static_cast<std::int64_t>(k), true});
        s.buckets[1].push_back(core::kExtraSlotBase + s.extra_slots.size() - 1);
    }
    // Citizen 0 joins last and so stands third in the bucket, though it is first in the town. The
    // saved class list must follow the bucket: citizen 1, then 0, with dead citizen 2 left out.
    ASSERT_TRUE(core::scheduler_add(s, game::kFirstCitizenAgent + 0, 1));
    // Asks for four citizens where three are scheduled, so the last answer is nullopt. Citizen 0
    // holds plain slot 0 and the others the two extra slots.
    EXPECT_EQ(citizen_slot_ids(s, 4), (std::vector<std::optional<std::uint64_t>>{0, core::kExtraSlotBase,
                                                                                core::kExtraSlotBase + 1, std::nullopt}));
    w.run();
    // The dead citizen's entity is gone from the index and its slot maps to nothing.
    EXPECT_EQ(ids_of(w.save.class_lists[1]),
              (std::vector<std::optional<std::uint32_t>>{w.entity_of(b), w.entity_of(a)}));
    EXPECT_EQ(std::count(w.save.entities.begin(), w.save.entities.end(), SavePtr{w.entity_of(c)}), 0);
}

// --- whole towns -----------------------------------------------------------------

TEST(SaveDriver, ANewGameSavesEveryEntityAndCitizenInOrder) {
    FixtureSim f;
    const game::Town& town = *f.sim.town;
    LoadedSave save = testkit::make_minimal_state();
    // With no objects in the save the first new id is 1, which the count below starts from.
    ASSERT_TRUE(save.objects.empty());
    const SaveCounts counts = town_save(f.sim, f.resources, save);
    EXPECT_EQ(counts, SaveCounts{});

    // Placed entities first, in placed order, four objects each; then the
    // citizens, seven objects each.
    std::uint32_t next = 1;
    // Counts saved entities and not placed ones, because the dead are skipped and take no position
    // in the index.
    std::size_t position = 0;
    for (std::size_t i = 0; i < town.placed.size(); ++i) {
        if (town.placed[i].alive == 0) continue;
        ASSERT_EQ(save.entities[position].index, next) << i;
        EXPECT_EQ(save.objects.at(next).type_name, "ComponentEntity");
        const auto map = find_component_object(save, next, "MapComponent");
        ASSERT_TRUE(map);
        EXPECT_EQ(formats::fields_read_int(save.objects.at(*map).fields, "map.x"), town.placed[i].x);
        next += 4;
        ++position;
    }
    std::vector<std::optional<std::uint32_t>> citizens;
    for (std::size_t k = 0; k < town.citizens.size(); ++k) {
        ASSERT_EQ(save.entities[position].index, next) << k;
        const Fields& citizen = save.objects.at(next + 1).fields;
        EXPECT_EQ(*formats::fields_find_path(citizen, "citizen.name"), SaveValue(town.citizens[k].name));
        citizens.push_back(next + 1);
        next += 7;
        ++position;
    }
    EXPECT_EQ(save.entities.size(), position);
    EXPECT_EQ(save.scheduling.size(), position);
    EXPECT_EQ(refs(*formats::fields_find_path(save.town, "town.citizens"), "entity"), citizens);
    EXPECT_EQ(save.class_lists[1].size(), town.citizens.size());
    // Every level of every stack has its action object.
    std::size_t levels = 0;
    // A level counts once however many actions it holds, and an empty one not at all. That is why
    // the objects found may outnumber the levels.
    for (const auto& c : town.agents.character_records) {
        for (const auto& level : c.actions.levels) levels += level.empty() ? 0 : 1;
    }
    std::size_t actions = 0;
    // Action objects are recognised by a field they carry and not by type name, so the count
    // covers different kinds of action.
    for (const auto& [id, object] : save.objects) {
        if (formats::fields_find_path(object.fields, "action.started") != nullptr) ++actions;
    }
    // Keeps the next check from passing on a town whose citizens do nothing.
    EXPECT_GT(levels, 20u);
    EXPECT_GE(actions, levels);
    // Each record names its own position and class place.
    for (std::size_t p = 0; p < save.entities.size(); ++p) {
        const auto& r = save.scheduling[p];
        EXPECT_EQ(r.word_1, p);
        // There are five class lists, so a record of a higher class has no list to look its place
        // up in.
        if (r.scheduler_class < 5) {
            EXPECT_EQ(save.class_lists[r.scheduler_class][r.word_2], save.entities[p]) << p;
        }
    }
    // The result encodes and decodes.
    const auto bytes = formats::save_write_state(save);
    ASSERT_TRUE(bytes) << bytes.error().to_string();
    const auto back = formats::save_parse_block_tree(*bytes);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->objects.size(), save.objects.size());

    // The same town, as though loaded from that save, saves into it again
    // without a change.
    SaveLink link;
    // The second counter moves on only for living entities, while a dead one gets nullopt. The
    // link thus stays parallel to the placed list although the index has no gaps.
    for (std::size_t i = 0, p = 0; i < town.placed.size(); ++i) {
        link.entity_objects.push_back(town.placed[i].alive != 0 ? save.entities[p++].index : std::nullopt);
    }
    for (const auto& c : citizens) link.citizen_objects.push_back(*c);
    // Has to be in place before the second save, which would otherwise have no way to tell which
    // objects belong to which entity.
    f.sim.save_link = link;
    // The save is written in place, so the run works on a copy and the first result stays as the
    // expected value.
    LoadedSave again = save;
    EXPECT_EQ(town_save(f.sim, f.resources, again), SaveCounts{});
    EXPECT_EQ(again, save);
}

}  // namespace
}  // namespace hm::sim::save_test
