// The frame of a town load: the start condition, the map size, the "loaded"
// line and the order in which the passes fill the town.
#include <gtest/gtest.h>

#include "hm/sim/load/town_load.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/pkg_writer.hpp"
#include "hm/testkit/start_condition.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a mounted index in memory by writing a package and reading it back with the real parser.
// If the header does not parse, the index stays empty and the caller's resources are simply
// missing.
formats::ResourceIndex packages(const std::vector<std::pair<std::string, Bytes>>& entries) {
    testkit::PkgFile pkg;
    for (const auto& [name, bytes] : entries) testkit::add_entry(pkg, name, bytes);
    auto p = formats::pkg_parse_header(testkit::write_package(pkg));
    formats::ResourceIndex index;
    if (p) formats::pkg_mount(index, std::move(*p));
    return index;
}

// The entry behind "Game/StartCondition/Medium.rsc" with the key "resource": in the package the
// key becomes part of the file name.
const std::string kMediumEntry = "Game/StartCondition/Medium_resource.crs";
const std::string kOwnEntry = "Game/StartCondition/Island_resource.crs";

// A town model that interns by key, builds a town with one record of each
// kind per citizen and a laborer, and makes no sites.
struct FakeTownModel {
    // One citizen template name per build_town call. Empty means that the load gave up before it
    // built a town.
    std::vector<std::string> built_for;
    // The build_town function captures this, so the model must outlive the load that uses the
    // returned calls.
    TownModelCalls calls() {
        TownModelCalls m;
        m.template_index = [](const formats::ResourceIndex&, std::string_view name,
                              std::vector<game::EntityTemplate>& templates) -> std::optional<std::uint64_t> {
            const std::string key = resource_path_key(name);
            // Such a name makes the entity pass count the entity as "(missing)" and adds no
            // template.
            if (key.find("Missing") != std::string::npos) return std::nullopt;
            for (std::size_t i = 0; i < templates.size(); ++i)
                if (templates[i].key == key) return i;
            // Reached for a new key only; a known key has returned its index above, so the
            // template count in the "loaded" line is the number of distinct keys.
            templates.push_back(game::EntityTemplate{.key = key});
            return templates.size() - 1;
        };
        m.build_town = [this](const formats::ResourceIndex&, std::string_view citizen, game::Town parts) {
            built_for.emplace_back(citizen);
            // The citizens have to be in the town before it is built, because the record arrays
            // take their length from them. Record i belongs to citizen i in all three arrays.
            const std::size_t n = parts.citizens.size();
            parts.agents.citizen_records.resize(n);
            parts.agents.character_records.resize(n);
            parts.agents.ai_records.resize(n);
            parts.profession_settings.professions.push_back({.key = "Game\\Profession\\Laborer.rsc:laborer"});
            return parts;
        };
        return m;
    }
};

// A save small enough to read at a glance: a map of size 2 with its 4 cells. Tests that need a
// larger map must change the size and the cells together.
struct FrameSave {
    LoadFixture f;
    FrameSave() {
        // Read as the map's edge length, so spawners must hold its square: 2 * 2 = 4 here, 64 for
        // the tests with an edge of 8.
        f.save.spawner_word = 2;
        f.save.spawners.assign(4, formats::SpawnerEntry{});
    }
    // The load takes the start condition from the second header word, which holds a reference to
    // the name and not the name itself.
    void start_condition(std::string_view name) { f.save.header[1] = f.ref(name); }
};

// The saved start condition is tried first and Medium steps in just when that one is missing. A
// resource that is there but of the wrong kind ends the load.
TEST(TownLoadFrame, StartCondition) {
    // A case passes or fails on two texts: what is logged and either the citizen template used or
    // the error returned.
    struct Case {
        std::string_view name;
        std::optional<std::string_view> saved;  // none: the reference names nothing
        std::vector<std::pair<std::string, Bytes>> packages;
        // The start of the log text; empty means that no warning may appear at all.
        std::string log;
        std::string outcome;  // the citizen template built for, or the failure
    };
    // Island and Medium name different citizen templates, so the template that reaches build_town
    // tells which of the two was used.
    const Bytes island = testkit::start_condition_resource("Template/Islander.rsc");
    const Bytes medium = testkit::start_condition_resource("Template/Citizen.rsc");
    // A well-formed resource of another kind. It is found and read, so the load fails on its type
    // and not because it is missing.
    const Bytes other = testkit::make_resource("ExternalList", 0, [](testkit::CrsBuilder& b) { b.refs(std::vector<std::optional<std::string>>{}); });
    const std::vector<Case> cases = {
        {"its own", "Game/StartCondition/Island.rsc", {{kOwnEntry, island}, {kMediumEntry, medium}}, "",
         "Template/Islander.rsc"},
        {"saved with backslashes and its key", "Game\\StartCondition\\Island.rsc:resource", {{kOwnEntry, island}}, "",
         "Template/Islander.rsc"},
        {"a reference without an entry", std::nullopt, {{kMediumEntry, medium}}, "warning : missing; using Medium\n",
         "Template/Citizen.rsc"},
        {"a missing resource", "Game/StartCondition/Gone.rsc", {{kMediumEntry, medium}},
         "warning Game/StartCondition/Gone.rsc: missing; using Medium\n", "Template/Citizen.rsc"},
        {"neither its own nor Medium", "Game/StartCondition/Gone.rsc", {},
         "warning Game/StartCondition/Gone.rsc: missing; using Medium\n",
         "no start condition: \"Game/StartCondition/Gone.rsc\" and Game\\StartCondition\\Medium.rsc:resource are missing"},
        {"no map generator, Medium not tried", "Game/StartCondition/Island.rsc", {{kOwnEntry, other}, {kMediumEntry, medium}},
         "warning Game/StartCondition/Island.rsc: format error: expected MapGenerator, found 0x",
         "start condition \"Game/StartCondition/Island.rsc\": format error: expected MapGenerator, found 0x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameSave s;
        // Without a saved name the word is set to 9999, a reference with no entry; the warning
        // then has nothing before its colon.
        if (c.saved) s.start_condition(*c.saved);
        else s.f.save.header[1] = 9999;
        const auto index = packages(c.packages);
        FakeTownModel model;
        // Has to exist before town_load runs, or the warnings would be missed.
        testkit::LogCapture log("hollenmark_sim::town::load");
        const auto town = town_load(index, s.f.save, model.calls());
        const std::string text = log.text();
        // A successful load also writes its "loaded" line, so the log is searched for a warning
        // and not expected to be empty. Otherwise just the beginning is compared, as the message
        // goes on with the type number that was found.
        if (c.log.empty()) EXPECT_EQ(text.find("warning"), std::string::npos) << text;
        else EXPECT_EQ(text.substr(0, c.log.size()), c.log);
        // The case does not say whether it should load. If the load goes the wrong way, the
        // outcome text fails to match: a template name is no error message, and the other way
        // round.
        if (town) {
            ASSERT_EQ(model.built_for.size(), 1u);
            EXPECT_EQ(model.built_for[0], c.outcome);
        } else {
            EXPECT_EQ(town.error().substr(0, c.outcome.size()), c.outcome);
            // A refused start condition must stop the load before the town is built.
            EXPECT_TRUE(model.built_for.empty());
        }
    }
}

// The size is checked before the town is built, first for being positive and then against the
// number of cells in the save.
TEST(TownLoadFrame, AMapWithoutCellsIsRefused) {
    FrameSave s;
    s.start_condition("Game/StartCondition/Island.rsc");
    const auto index = packages({{kOwnEntry, testkit::start_condition_resource("Template/Citizen.rsc")}});
    FakeTownModel model;
    // The word is read as signed: 0x80000000 is -2147483648 and so has no cells either, although
    // it is large when unsigned. The expected message prints the signed number.
    for (const std::uint32_t size : {0u, 0x80000000u}) {
        s.f.save.spawner_word = size;
        const auto town = town_load(index, s.f.save, model.calls());
        ASSERT_FALSE(town);
        EXPECT_EQ(town.error(), fmt::format("the saved map has no cells (size {})", static_cast<std::int32_t>(size)));
    }
    // A size whose cells the section does not hold.
    s.f.save.spawner_word = 3;
    // The fixture still holds the 4 cells of its size 2 map, while an edge of 3 needs 3 * 3 = 9.
    const auto town = town_load(index, s.f.save, model.calls());
    ASSERT_FALSE(town);
    EXPECT_EQ(town.error(), "the map section holds 4 cells for a map of size 3 (9 expected)");
    // The model is shared by the three loads, so this covers every refusal above.
    EXPECT_TRUE(model.built_for.empty());
}

// A save without entities still loads. The defaults seen here are what an empty town starts with.
TEST(TownLoadFrame, EmptyObjectListAndTheLoadedLine) {
    FrameSave s;
    s.start_condition("Game/StartCondition/Island.rsc");
    const auto index = packages({{kOwnEntry, testkit::start_condition_resource("Template/Citizen.rsc")}});
    FakeTownModel model;
    testkit::LogCapture log("hollenmark_sim::town::load");
    const auto town = town_load(index, s.f.save, model.calls());
    ASSERT_TRUE(town) << town.error();
    // Compared whole: one info line and no warning. The empty braces are the text of an empty
    // count map.
    EXPECT_EQ(log.text(), "info loaded Testburg: 0 placed entities, 0 templates; not restored yet: {}\n");
    EXPECT_TRUE(town->town.placed.empty());
    // The size word of the save, 2, arrives as the width of the town map.
    EXPECT_EQ(town->town.town_map.width, 2u);
    EXPECT_EQ(town->town.town_map.road_changes, 1);
    EXPECT_EQ(town->town.fire_fighting.squares_per_row, 0);  // below 8 cells: no squares
    EXPECT_EQ(town->link, (SaveLink{}));
}

TEST(TownLoadFrame, PassesFillTheBuiltTownAndTheLinkNamesTheSavedObjects) {
    FrameSave s;
    s.start_condition("Game/StartCondition/Island.rsc");
    // Size and cells change together, 8 * 8 = 64. Eight is also the smallest edge that gives a
    // fire-fighting square, 8 / 8 = 1 per row.
    s.f.save.spawner_word = 8;
    s.f.save.spawners.assign(64, formats::SpawnerEntry{});
    // The call returns the id of the entity and the ids of its components in the order given. The
    // save refers to some things by the one and to others by the other.
    const auto [hut, hut_components] = s.f.saved_entity(
        "Template/Hut.rsc", {{"MapComponent", fields_of({{"map.x", std::int32_t{1}}, {"map.y", std::int32_t{2}},
                                                         {"map.w", std::int32_t{2}}, {"map.h", std::int32_t{2}}})}});
    s.f.saved_entity("Template/Missing.rsc", {{"MapComponent", Fields{}}});
    const auto [person, person_components] = s.f.saved_entity(
        "Template/Citizen.rsc",
        {{"CitizenComponent", fields_of({{"citizen.name", std::string("Ada")}, {"citizen.hunger", 0.5f}})},
         {"ModelComponent", fields_of({{"model.position", std::vector<float>{1, 2, 3}}})}});
    // The first component listed, CitizenComponent. The town's citizen list names this component
    // and not the entity that holds it.
    const std::uint32_t ada = person_components[0];
    // The same citizen twice, to show that a repeated reference makes no second citizen.
    put(s.f.save.town, "town.citizens",
        list_of({fields_of({{"entity", SavePtr{ada}}}), fields_of({{"entity", SavePtr{ada}}})}));
    // A cell refers to the hut by its entity id. The load has to turn that into a reference to the
    // placed entity, at the same index 10 of the occupancy.
    s.f.save.spawners[10].a = SavePtr{hut};
    const auto index = packages({{kOwnEntry, testkit::start_condition_resource("Template/Citizen.rsc")}});
    FakeTownModel model;
    testkit::LogCapture log("hollenmark_sim::town::load");
    auto loaded = town_load(index, s.f.save, model.calls());
    ASSERT_TRUE(loaded) << loaded.error();
    // Ada's entity counts as not restored because the entity pass cannot place it, although the
    // citizen herself is restored below. The two templates are Hut and Citizen; the missing one is
    // never added.
    EXPECT_EQ(log.text(),
              "info loaded Testburg: 1 placed entities, 2 templates; not restored yet: "
              "{\"Template/Citizen.rsc\": 1, \"Template/Missing.rsc (missing)\": 1}\n");
    const game::Town& town = loaded->town;
    EXPECT_EQ(town.fire_fighting.squares_per_row, 1);
    EXPECT_EQ(town.fire_fighting.wells.size(), 1u);
    ASSERT_EQ(town.placed.size(), 1u);
    EXPECT_EQ(town.placed[0].x, 1);
    EXPECT_EQ(town.town_map.occupancy[10], (game::CellEntity{1, 0}));
    // Both items name one object: one citizen, which keeps it.
    ASSERT_EQ(town.citizens.size(), 1u);
    EXPECT_EQ(town.citizens[0].name, "Ada");
    // Taken from the ModelComponent of the entity that holds the citizen component, so the load
    // must find its way from the component back to its entity.
    EXPECT_EQ(town.citizens[0].position, (game::Vec3{1, 2, 3}));
    // The hunger goes to the record built by build_town, which therefore must exist before the
    // citizen's saved values are filled in.
    EXPECT_EQ(town.agents.citizen_records[0].hunger, 0.5f);
    EXPECT_ELEMENTS(town.agents.order, 0);
    // One slot for the hut. Citizens are scheduled in extra slots apart from these.
    EXPECT_EQ(loaded->scheduler.slots.size(), 1u);
    // The link leads back from town to save: index i gives the saved id, the entity's id for a
    // placed entity and the citizen component's id for a citizen.
    EXPECT_ELEMENTS(loaded->link.entity_objects, hut);
    EXPECT_ELEMENTS(loaded->link.citizen_objects, ada);
}

// A save's entity list fills a leaving entity's place with its last entry:
// the order the saved town held its entities in comes with the application's
// record of the save, whose entities must each be listed, and once.
TEST(TownLoadFrame, TheRecordsEntityOrderPlacesTheEntitiesAsTheSavedTownHeldThem) {
    FrameSave s;
    s.start_condition("Game/StartCondition/Island.rsc");
    s.f.save.spawner_word = 8;
    s.f.save.spawners.assign(64, formats::SpawnerEntry{});
    // In the order of creation, A, B, C, which differs from the order of the entity list after the
    // swap below.
    std::vector<std::uint32_t> ids;
    for (const char* name : {"Template/A.rsc", "Template/B.rsc", "Template/C.rsc"}) {
        const auto [entity, components] = s.f.saved_entity(name, {{"MapComponent", Fields{}}});
        ids.push_back(entity);
    }
    // Listed as A, C, B: B's place was taken by C when an entity left.
    std::swap(s.f.save.entities[1], s.f.save.entities[2]);
    const auto index = packages({{kOwnEntry, testkit::start_condition_resource("Template/Citizen.rsc")}});
    // The order passed in as the record, and the saved ids expected in placed order.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> order;
        std::vector<std::uint32_t> placed;
    };
    // A duplicate or an unknown id discards the whole record and leaves the list order A, C, B. In
    // the partial record, B and A take over positions 0 and 2, which the two hold in the list,
    // while C stays at position 1: B, C, A.
    const std::vector<Case> cases = {
        {"no record: the list's order", {}, {ids[0], ids[2], ids[1]}},
        {"the record's order", {ids[0], ids[1], ids[2]}, {ids[0], ids[1], ids[2]}},
        {"a record naming one entity twice", {ids[0], ids[1], ids[1]}, {ids[0], ids[2], ids[1]}},
        // A saved entity that the town kept no object for (one the scheduler
        // alone holds) keeps its place; the others take the record's order.
        {"a record naming some of them", {ids[1], ids[0]}, {ids[1], ids[2], ids[0]}},
        {"a record naming an entity the save lacks", {ids[0], ids[1], 77777}, {ids[0], ids[2], ids[1]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTownModel model;
        auto loaded = town_load(index, s.f.save, model.calls(), c.order);
        ASSERT_TRUE(loaded) << loaded.error();
        std::vector<std::uint32_t> placed;
        // The link may hold no id for an entity; that would read as 0 here and fail the
        // comparison.
        for (const auto& id : loaded->link.entity_objects) placed.push_back(id.value_or(0));
        EXPECT_EQ(placed, c.placed);
    }
}

}  // namespace
}  // namespace hm::sim::test

namespace hm::sim::test {
namespace {

// The steps that need both entities and citizens in place: the character tree, the link for saved
// entities that nothing rebuilds, and the saved order of the scheduler.
TEST(ClosingPasses, CharacterTreeSavedIdsAndTheSchedule) {
    FrameSave s;
    s.start_condition("Game/StartCondition/Island.rsc");
    s.f.save.spawner_word = 8;
    s.f.save.spawners.assign(64, formats::SpawnerEntry{});
    // One list for each of the five classes that are visited. Those not filled below stay empty.
    s.f.save.class_lists.assign(5, {});
    // The last argument is the scheduler class of the entity's entry, here 2.
    const auto [hut, hut_parts] = s.f.saved_entity(
        "Template/Hut.rsc", {{"MapComponent", fields_of({{"map.w", std::int32_t{1}}, {"map.h", std::int32_t{1}}})}}, 2);
    // Saved entities that no pass rebuilds: class 9 (never visited) and 3.
    const std::uint32_t ghost = s.f.saved_entity("Template/Ghost.rsc", {}, 9).first;
    // Same template as the ghost, but with class 3, which is visited; the two are told apart by
    // their ids.
    const std::uint32_t shade = s.f.saved_entity("Template/Ghost.rsc", {}, 3).first;
    // Citizen component first and character component second, so index 0 of the returned ids is
    // what the town's citizen list has to name.
    const auto person = [&](std::string name) {
        return s.f.saved_entity("Template/Citizen.rsc",
                                {{"CitizenComponent", fields_of({{"citizen.name", std::move(name)}})},
                                 {"CharacterComponent", Fields{}}},
                                1);
    };
    const auto [ada, ada_parts] = person("Ada");
    const auto [bert, bert_parts] = person("Bert");
    // Bert comes first in the object list; Ada's character component has the lower id.
    std::swap(s.f.save.entities[3], s.f.save.entities[4]);
    // Scheduling entries match entities by position, so a swap in one list needs the same swap in
    // the other.
    std::swap(s.f.save.scheduling[3], s.f.save.scheduling[4]);
    // This list decides the citizen indices: Bert is 0 and Ada is 1, although Ada was created
    // first.
    put(s.f.save.town, "town.citizens",
        list_of({fields_of({{"entity", SavePtr{bert_parts[0]}}}), fields_of({{"entity", SavePtr{ada_parts[0]}}})}));
    // Ada before Bert, against their citizen order, with an id between them that names nothing and
    // has to drop out.
    s.f.save.class_lists[1] = {SavePtr{ada}, SavePtr{kNoSuchObject}, SavePtr{bert}};
    s.f.save.class_lists[2] = {SavePtr{kNoSuchObject}, SavePtr{hut}};
    s.f.save.class_lists[3] = {SavePtr{shade}};
    // The last five words are the cursors of the classes 0 to 4: -3, 1, 2, 0, 4. The negative one
    // is raised to 0 and the others are kept.
    s.f.save.scheduler_words = {0, 0, 0, 0, 0, static_cast<std::uint32_t>(-3), 1, 2, 0, 4};
    s.f.save.scheduling[0].value = 777;  // the hut's last visit

    const auto index = packages({{kOwnEntry, testkit::start_condition_resource("Template/Citizen.rsc")}});
    FakeTownModel model;
    auto loaded = town_load(index, s.f.save, model.calls());
    ASSERT_TRUE(loaded) << loaded.error();
    const game::Town& town = loaded->town;
    ASSERT_EQ(town.citizens.size(), 2u);  // 0 Bert, 1 Ada

    // Ada's character (component id below Bert's) enters the tree first.
    const auto& slots = town.characters.tree.slots;
    ASSERT_EQ(slots.size(), 2u);
    // The id in a tree slot is the citizen index, so Ada's 1 comes first. The order follows the
    // component ids and not the citizen list.
    EXPECT_EQ(slots[0].id, 1u);
    EXPECT_EQ(slots[1].id, 0u);
    // The other direction: the record of each citizen names its slot, and the two sides must
    // agree.
    EXPECT_EQ(town.agents.character_records[1].tree_slot, 0);
    EXPECT_EQ(town.agents.character_records[0].tree_slot, 1);

    const core::Scheduler& sched = loaded->scheduler;
    // Ids from this base on mean extra slots, so citizen i is base + i, and lower ids remain for
    // the placed entities.
    const std::uint64_t base = core::kExtraSlotBase;
    EXPECT_ELEMENTS(loaded->citizen_schedule, base, base + 1);
    // Placeholders follow the citizens' slots, in object-list order.
    EXPECT_ELEMENTS(loaded->link.scheduled_objects,
                    std::pair<std::uint64_t, std::uint32_t>{base + 2, ghost},
                    std::pair<std::uint64_t, std::uint32_t>{base + 3, shade});
    // Two citizens, then one placeholder each for the ghost and the shade. Without placeholders,
    // the saved class lists could not keep such entities in their places.
    ASSERT_EQ(sched.extra_slots.size(), 4u);
    // Placeholders carry values counted up from 0x60000000, as they have no placed index or
    // citizen index to name.
    EXPECT_EQ(sched.extra_slots[2].value, 0x60000000u);
    // The ghost's class 9 is outside the valid range, so it is never visited; the shade keeps its
    // valid class 3.
    EXPECT_EQ(sched.extra_slots[2].bucket, core::kBucketUnvisited);
    EXPECT_EQ(sched.extra_slots[3].value, 0x60000001u);
    EXPECT_EQ(sched.extra_slots[3].bucket, 3);
    // The saved orders, without the ids that name nothing; the cursor -3 is 0.
    EXPECT_ELEMENTS(sched.buckets[1], base + 1, base);
    EXPECT_ELEMENTS(sched.buckets[2], 0u);
    EXPECT_ELEMENTS(sched.buckets[3], base + 3);
    EXPECT_EQ(sched.cursors, (std::array<std::uint64_t, core::kSchedulerBuckets>{0u, 1u, 2u, 0u, 4u}));
    EXPECT_EQ(sched.slots[0].last_visit, 777);
    EXPECT_ELEMENTS(loaded->link.entity_objects, hut);
    EXPECT_ELEMENTS(loaded->link.citizen_objects, bert_parts[0], ada_parts[0]);

    // A character already in the tree is not added again.
    const auto before = slots;
    TownLoad load(index, s.f.save, {});
    // The pass finds its characters through this map from citizen component id to citizen index,
    // which town_load fills in a full load and which is set by hand here.
    load.citizens = {{bert_parts[0], 0}, {ada_parts[0], 1}};
    load_character_tree(load, loaded->town);
    EXPECT_EQ(loaded->town.characters.tree.slots, before);
}

}  // namespace
}  // namespace hm::sim::test

namespace hm::sim::test {
namespace {

// Four citizens cover the outcomes: a stack rebuilt, a stack that is empty anyway, an action that
// cannot be rebuilt, and no character component at all.
TEST(ActionStacksPass, RestoredStacksAndTheActionsNotRebuilt) {
    FrameSave s;
    s.start_condition("Game/StartCondition/Island.rsc");
    std::vector<std::uint32_t> citizens;
    // Adds a citizen whose stack holds the given actions, and remembers the citizen component's id
    // for the town's list.
    const auto person = [&](std::vector<std::uint32_t> actions) {
        std::vector<Fields> records;
        for (const std::uint32_t a : actions) records.push_back(fields_of({{"action", SavePtr{a}}}));
        Fields character = fields_of({{"character.stack", list_of(std::move(records))}});
        // The index of the top record, which is 0 because the calls below pass at most one action.
        // With no action the field is left out.
        if (!actions.empty()) put(character, "character.stack_top", std::int32_t{0});
        const auto [e, parts] = s.f.saved_entity(
            "Template/Citizen.rsc", {{"CitizenComponent", Fields{}}, {"CharacterComponent", std::move(character)}});
        citizens.push_back(parts[0]);
    };
    const std::uint32_t walk = s.f.object("MoveTo", fields_of({{"move.target", std::vector<float>{5, 6, 0}}}));
    // An action type that the load does not rebuild; its citizen has to start with an empty stack
    // and not a broken one.
    const std::uint32_t fly = s.f.object("FlyTo", Fields{});
    person({walk});
    person({});
    person({fly});
    // A citizen whose entity has no character component is passed over.
    citizens.push_back(s.f.saved_entity("Template/Citizen.rsc", {{"CitizenComponent", Fields{}}}).second[0]);
    // The town's list follows the order of creation, so record i below belongs to the i-th citizen
    // made above.
    std::vector<Fields> items;
    for (const std::uint32_t c : citizens) items.push_back(fields_of({{"entity", SavePtr{c}}}));
    put(s.f.save.town, "town.citizens", list_of(std::move(items)));

    const auto index = packages({{kOwnEntry, testkit::start_condition_resource("Template/Citizen.rsc")}});
    FakeTownModel model;
    // Listens to the target of the action pass, so the "loaded" line of the load itself is not
    // part of the text.
    testkit::LogCapture log("hollenmark_sim::town::load::actions");
    auto loaded = town_load(index, s.f.save, model.calls());
    ASSERT_TRUE(loaded) << loaded.error();
    // The two restored stacks are the walk and the empty one. The fourth citizen counts in neither
    // line.
    EXPECT_EQ(log.text(),
              "info restored 2 action stacks\n"
              "warning action stacks started empty, by the action not rebuilt: {\"FlyTo\": 1}\n");
    const auto& records = loaded->town.agents.character_records;
    // The citizen without a character component still has a record, so the indices do not shift.
    ASSERT_EQ(records.size(), 4u);
    ASSERT_EQ(records[0].actions.levels.size(), 1u);
    ASSERT_EQ(records[0].actions.levels[0].size(), 1u);
    // get_if gives null when the variant holds another action type, so the check below covers both
    // the type and the owned object.
    const auto* move = std::get_if<std::unique_ptr<game::action::MoveTo>>(&records[0].actions.levels[0][0].action);
    ASSERT_TRUE(move != nullptr && *move != nullptr);
    EXPECT_EQ((*move)->target, (game::Vec3{5, 6, 0}));
    EXPECT_TRUE(records[1].actions.levels.empty());
    // FlyTo leaves no level behind, so its record looks the same as that of a citizen who was
    // doing nothing.
    EXPECT_TRUE(records[2].actions.levels.empty());
}

}  // namespace
}  // namespace hm::sim::test
