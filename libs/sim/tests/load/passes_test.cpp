// The passes of a town load over a built town: buildings and piles, town
// lists, citizens, and residences with workers and visitors.
#include <gtest/gtest.h>

#include <bit>

#include "hm/formats/crs/header.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/testkit/crs_builder.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/pkg_writer.hpp"
#include "hm/testkit/town_kit.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

const formats::ResourceIndex& empty_index() {
    static const formats::ResourceIndex index;
    return index;
}

// A town the town model built (the kit's), and a save whose entities the
// test maps onto the kit's entities.
struct PassTown {
    // Declared first because the initializers of laborer and smith below call it; members are
    // built in the order of their declaration.
    testkit::TownKit kit{32};
    LoadFixture f;
    // These maps are the test's own, apart from f.entities and f.citizens: saved and saved_citizen
    // write them, and a load sees the entries made up to the moment they are copied into it.
    EntityIdMap entities;
    CitizenIdMap citizens;
    std::uint64_t laborer = kit.add_profession("Game/Profession/Laborer.rsc:laborer");
    std::uint64_t smith = kit.add_profession("Game/Profession/Smith.rsc");

    // A saved entity standing for the kit's entity `e`.
    std::pair<std::uint32_t, std::vector<std::uint32_t>> saved(game::EntityId e,
                                                               std::vector<std::pair<std::string_view, Fields>> components) {
        // Entities saved here share one template name, so it is the map entry, not the template,
        // that ties the saved object to the kit's entity.
        auto ids = f.saved_entity("Template/Kit.rsc", std::move(components));
        entities[ids.first] = e;
        return ids;
    }
    // A saved citizen for the kit's citizen `c`: its CitizenComponent object
    // (returned) and its entity with the given components.
    std::uint32_t saved_citizen(game::CitizenIndex c, Fields citizen,
                                std::vector<std::pair<std::string_view, Fields>> components = {}) {
        // The CitizenComponent is made after the entity and is not in the entity's component list;
        // the two are joined only by the component's base.entity. The map is keyed by the
        // component's id, so saved pointers to a citizen must name that component, not the entity.
        const auto [entity, ids] = f.saved_entity("Template/Citizen.rsc", std::move(components));
        put(citizen, "base.entity", SavePtr{entity});
        const std::uint32_t id = f.object("CitizenComponent", std::move(citizen));
        citizens[id] = c;
        return id;
    }
    void fill(TownLoad& l) const {
        l.entities = entities;
        l.citizens = citizens;
    }
    game::Town& town() { return kit.town(); }
};

// A state id of kind `in` that kind `out` does not hold.
std::int8_t state_only_in(game::MachineKind in, game::MachineKind out) {
    // Walks the table of the first kind in its order and takes the first id for which
    // machine_state_position gives a negative position in the second. When there is none, the
    // failure is recorded and 0 returned, so the calling test goes on and still reports its own
    // checks.
    for (const game::MachineState& s : game::machine_table(in)) {
        const auto id = static_cast<std::int8_t>(s.id);
        if (game::machine_state_position(out, id) < 0) return id;
    }
    ADD_FAILURE() << "no state of kind " << static_cast<int>(in) << " outside kind " << static_cast<int>(out);
    return 0;
}

TEST(BuildingPass, CurrentLayerIsTheLastKindHoldingTheSavedState) {
    using game::MachineKind;
    const std::int8_t of_10 = state_only_in(MachineKind::Orchard, MachineKind::Residence);
    const std::int8_t of_3 = state_only_in(MachineKind::Residence, MachineKind::Orchard);
    std::int8_t in_neither = 0;
    while (game::machine_state_position(MachineKind::Residence, in_neither) >= 0 ||
           game::machine_state_position(MachineKind::Orchard, in_neither) >= 0)
        ++in_neither;
    // The state is passed as a full 32-bit value so that a test can set bits above the low byte.
    // 0x1FF has the low byte 0xFF, which as a signed 8-bit number is -1.
    const auto machine = [](std::int32_t state) {
        return fields_of({{"machine.state", state}, {"machine.index", std::int32_t{0x1FF}},
                          {"machine.pending", std::int32_t{-1}}, {"machine.transition", std::uint16_t{3}}});
    };
    // With layers Residence (0) and Orchard (1), a state held only by Orchard gives 1 and one held
    // only by Residence gives 0. A state in neither table falls to the last layer, 1, and with no
    // layers at all the index is 0.
    EXPECT_EQ(restored_machine({MachineKind::Residence, MachineKind::Orchard}, machine(of_10)).index, 1u);
    EXPECT_EQ(restored_machine({MachineKind::Residence, MachineKind::Orchard}, machine(of_3)).index, 0u);
    EXPECT_EQ(restored_machine({MachineKind::Residence, MachineKind::Orchard}, machine(in_neither)).index, 1u);
    EXPECT_EQ(restored_machine({}, machine(of_3)).index, 0u);
    const game::StateMachine m = restored_machine({MachineKind::Residence, MachineKind::Orchard}, machine(of_3 + 256));
    EXPECT_EQ(m.state, of_3);          // the low 8 bits
    EXPECT_EQ(m.state_index, -1);      // 0x1FF
    EXPECT_EQ(m.pending, -1);
    EXPECT_EQ(m.transition, 0);        // U16 is no integer
}

TEST(BuildingPass, SitesTakeTheirSavedStateAndTheRestIsLeftAlone) {
    PassTown t;
    const std::uint64_t forge_site = t.kit.workplace("kit:forge", 2, 2, t.smith);
    const std::uint64_t store_site = t.kit.storehouse("kit:store", 2, 2, 50);
    const game::EntityId forge = t.kit.place_site(forge_site, 2, 2);
    const game::EntityId store = t.kit.place_site(store_site, 6, 2);
    // The boat stands on the forge's site template, so its BoatComponent, not its template, is
    // what sets it apart from a building.
    const game::EntityId boat = t.kit.place_site(forge_site, 10, 2);
    // The shed is placed without a site, and the lookup below knows no site template for it; it is
    // the case that has to end in a warning.
    const game::EntityId shed = t.kit.place(t.kit.building("kit:shed", 1, 1), 14, 2);
    t.town().professions.workplaces[forge] = game::Workplace{};
    // The forge is listed twice, so the pass must remove all entries of a loaded building and not
    // just the first. The boat's entry must survive.
    t.town().new_sites = {forge, store, forge, boat};
    const game::Micros seen = 0;
    (void)seen;

    // The components feed different parts of the result: machine state, build progress, job and
    // worker limit, cleared area, profession. The profession is written here as a full resource
    // key, while the kit registered "Game/Profession/Smith.rsc"; both must lead to the same
    // profession.
    t.saved(forge, {{"StateMachineComponent", fields_of({{"machine.state", std::int32_t{2}}})},
                    {"BuildComponent", fields_of({{"build.progress", std::int32_t{40}}, {"build.stages", std::int32_t{3}}})},
                    {"WorkComponent", fields_of({{"work.work_id", std::int32_t{17}}, {"work.kept_priority", std::int32_t{0}},
                                                 {"work.most_workers", std::int32_t{4}}})},
                    {"ClearAreaComponent", fields_of({{"clear.total", std::int32_t{9}}})},
                    {"WorkPlaceComponent", fields_of({{"workplace.profession", t.f.ext("Game\\Profession\\Smith.rsc:resource")}})}});
    // The lowest 32-bit integer as kept priority means that none is kept, whereas the forge's 0 is
    // a real priority. It is written as a subtraction because 2147483648 does not fit in an int.
    // The second item's material, 9999, names no reference of the save, and that item must be
    // dropped.
    t.saved(store, {{"StateMachineComponent", fields_of({{"machine.state", std::int32_t{8}}})},
                    {"WorkComponent", fields_of({{"work.kept_priority", std::int32_t{-2147483647 - 1}}})},
                    {"StorageComponent",
                     fields_of({{"storage.items", list_of({fields_of({{"material", t.f.ext("Game/Logs.rsc")}, {"count", std::int32_t{6}},
                                                                      {"reserved", std::int32_t{2}}}),
                                                           fields_of({{"material", SaveExt{9999}}})})},
                                {"storage.capacity", std::int32_t{80}}, {"storage.accepts", std::uint32_t{0x20}}})}});
    t.saved(boat, {{"StateMachineComponent", fields_of({{"machine.state", std::int32_t{2}}})}, {"BoatComponent", Fields{}}});
    t.saved(shed, {{"StateMachineComponent", fields_of({{"machine.state", std::int32_t{2}}})}});

    std::vector<game::EntityId> asked;
    TownModelCalls model;
    // Finds a site template already in the town by its entity template and records each request.
    // There is one for the forge and the store but none for the shed; three requests in all show
    // that the boat is passed over.
    model.build_site_template = [&](game::Town& town, std::uint64_t template_index) -> std::optional<std::uint64_t> {
        asked.push_back(template_index);
        for (std::size_t i = 0; i < town.site_templates.size(); ++i)
            if (town.site_templates[i].entity_template == template_index) return i;
        return std::nullopt;
    };
    // Applying a template marks the entity as new, so the pass must leave no such mark on loaded
    // buildings; the check on new_sites below would otherwise find more than the boat.
    model.apply_site_template = [&](game::Town& town, std::uint64_t, game::EntityId e) { town.new_sites.push_back(e); };

    testkit::LogCapture log("hollenmark_sim::town::load::construction");
    TownLoad load(empty_index(), t.f.save, t.f.interning);
    t.fill(load);
    load_buildings(load, t.town(), model);
    EXPECT_EQ(log.text(), "warning kit:shed: no site template\n");
    // The boat is left to the wildlife pass; loaded buildings are not new.
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_ELEMENTS(t.town().new_sites, boat);

    const game::Site& f = t.town().sites.at(forge);
    EXPECT_EQ(f.machine.state, 2);
    EXPECT_TRUE(f.machine_active);
    EXPECT_EQ(f.build_progress, 40);
    EXPECT_EQ(f.build_stages, 3);
    EXPECT_EQ(f.job, 17);
    EXPECT_EQ(f.kept_priority, 0);
    EXPECT_EQ(f.clear_total, 9);
    const game::Workplace& w = t.town().professions.workplaces.at(forge);
    EXPECT_EQ(w.profession, t.smith);
    EXPECT_EQ(w.limit, 4);
    EXPECT_FALSE(w.enabled);  // no `workplace.enabled`

    const game::Site& s = t.town().sites.at(store);
    EXPECT_FALSE(s.machine_active);  // state 8
    EXPECT_EQ(s.kept_priority, std::nullopt);
    EXPECT_EQ(s.job, 0);
    const game::Inventory& inv = t.town().inventories.at(s.inventory);
    // Material 0 is the first name the fixture interned, "Game/Logs.rsc"; count 6 and reserved 2
    // come from the save. The item with reference 9999 left neither an inventory item nor an
    // interned name.
    EXPECT_ELEMENTS(inv.items, game::InventoryItem{0, 6, 2});
    EXPECT_EQ(inv.capacity, 80);
    EXPECT_EQ(inv.accepts, 0x20u);
    EXPECT_EQ(t.f.materials, std::vector<std::string>{"Game\\Logs.rsc:resource"});
}

TEST(BuildingPass, RunningFlagByState) {
    // Of the states tried, 2 and 7 run while 0, 1, 8, 21 and -3 do not. 0x102 runs because only
    // the low 8 bits count, and these are 2.
    for (const auto& [state, running] : std::vector<std::pair<std::int32_t, bool>>{
             {0, false}, {1, false}, {2, true}, {7, true}, {8, false}, {21, false}, {-3, false}, {0x102, true}}) {
        SCOPED_TRACE(state);
        PassTown t;
        const game::EntityId e = t.kit.place_site(t.kit.storehouse("kit:store", 1, 1), 1, 1);
        t.saved(e, {{"StateMachineComponent", fields_of({{"machine.state", state}})}});
        TownLoad load(empty_index(), t.f.save, t.f.interning);
    t.fill(load);
        load_buildings(load, t.town(), TownModelCalls{});
        EXPECT_EQ(t.town().sites.at(e).machine_active, running);
    }
}

TEST(PilePass, PilesTakeTheirTemplatesMaterialAndCategory) {
    PassTown t;
    const std::uint64_t stone = t.kit.add_material("Game/Stone.rsc", 0x4000);
    const game::EntityId loose = t.kit.place_pile(stone, 3, 1, 1);
    const game::EntityId worked = t.kit.place_pile(stone, 3, 2, 1);
    const game::EntityId nothing = t.kit.place(t.kit.building("kit:rubble", 1, 1), 3, 1);
    // Emptied so that the piles checked at the end can only come from the pass, not from
    // place_pile.
    t.town().piles.clear();
    t.saved(loose, {{"RawMaterialComponent", fields_of({{"raw.count", std::int32_t{12}}, {"raw.age", std::int64_t{99}}})}});
    // A WorkComponent without a job number gives pickup job 0, while the loose pile, which has no
    // WorkComponent, gets -1.
    t.saved(worked, {{"RawMaterialComponent", Fields{}}, {"WorkComponent", Fields{}}});
    t.saved(nothing, {{"RawMaterialComponent", Fields{}}});
    testkit::LogCapture log("hollenmark_sim::town::load::construction::piles");
    TownLoad load(empty_index(), t.f.save, t.f.interning);
    t.fill(load);
    load_piles(load, t.town());
    EXPECT_EQ(log.text(), "warning kit:rubble: no raw material\n");
    ASSERT_EQ(t.town().piles.size(), 2u);
    const game::Pile& a = t.town().piles.at(loose);
    EXPECT_EQ(a.material, stone);
    EXPECT_EQ(a.count, 12);
    EXPECT_EQ(a.age, 99);
    EXPECT_EQ(a.pickup_job, -1);
    EXPECT_EQ(a.storage_class, 128u);
    EXPECT_EQ(t.town().piles.at(worked).pickup_job, 0);
}

TEST(TownListsPass, ListsNumbersAndStock) {
    PassTown t;
    const std::uint64_t house = t.kit.residence("kit:house", 1, 1);
    const std::uint64_t store = t.kit.storehouse("kit:store", 1, 1);
    const game::EntityId h = t.kit.place_site(house, 1, 1);
    const game::EntityId s = t.kit.place_site(store, 3, 1);
    const game::EntityId healer = t.kit.place_site(house, 5, 1);
    t.town().storages.clear();
    const auto [house_entity, house_components] = t.saved(h, {{"ResidenceComponent", Fields{}}});
    const std::uint32_t store_entity = t.saved(s, {}).first;
    const std::uint32_t healer_entity = t.saved(healer, {}).first;
    // Builds the list form the town block uses for its references: one item per id, each with a
    // pointer under "entity". The id may be that of an entity object or of one of its components.
    const auto entity_items = [](std::vector<std::uint32_t> ids) {
        std::vector<Fields> items;
        for (const auto id : ids) items.push_back(fields_of({{"entity", SavePtr{id}}}));
        return list_of(std::move(items));
    };
    Fields& block = t.f.save.town;
    // kNoSuchObject must be skipped, leaving one storage. The residence is named by its component
    // and must still lead to house h. The healer given twice must stay twice, unlike in the
    // workplace lists below.
    put(block, "town.storages", entity_items({store_entity, kNoSuchObject}));
    put(block, "town.residences", entity_items({house_components[0]}));
    put(block, "town.healers", entity_items({healer_entity, healer_entity}));
    // Here repeats collapse: the smiths name the healer twice and the house by its component, and
    // the expected list is the healer alone. The potter's profession was not added to the kit, so
    // its whole entry is left out.
    put(block, "town.workplaces",
        list_of({fields_of({{"profession", t.f.ext("Game/Profession/Smith.rsc")},
                            {"entities", entity_items({healer_entity, healer_entity, house_components[0]})}}),
                 fields_of({{"profession", t.f.ext("Game/Profession/Potter.rsc")}, {"entities", entity_items({store_entity})}})}));
    put(block, "town.known_materials", std::vector<std::uint32_t>{t.f.ref("Game/Logs.rsc"), 9999});
    std::vector<Fields> stock;
    // Entry i has used i and made 100 + i, so a value tells which entry it came from: usage 20
    // belongs to entry 20 and production 100 to entry 0.
    for (std::int32_t i = 0; i < 25; ++i) stock.push_back(fields_of({{"used", i}, {"made", 100 + i}}));
    put(block, "town.stock", list_of(std::move(stock)));
    put(block, "town.trade_value", std::int32_t{300});
    put(block, "town.visitor_time", std::int64_t{5'000'000});
    drop(block, "town.visitor_risk");

    TownLoad load(empty_index(), t.f.save, t.f.interning);
    t.fill(load);
    load_town_lists(load, t.town());
    const game::Town& town = t.town();
    ASSERT_EQ(town.storages.size(), 1u);
    EXPECT_EQ(town.storages[0].placed, s);
    EXPECT_EQ(town.storages[0].inventory, town.sites.at(s).inventory);
    EXPECT_EQ(town.storages[0].location, 0u);
    EXPECT_TRUE(town.storage_events.empty());
    EXPECT_ELEMENTS(town.professions.residences, h);   // through its component
    EXPECT_ELEMENTS(town.healers, healer, healer);
    // The healer is listed once under the smiths; the potters are unknown.
    EXPECT_EQ(town.professions.profession_workplaces,
              (std::map<std::uint64_t, std::vector<game::EntityId>>{{t.smith, {healer}}}));
    EXPECT_ELEMENTS(town.known_materials, 0);
    EXPECT_EQ(town.production_counters.category_usage[20], 20);
    EXPECT_EQ(town.production_counters.category_production[0], 100);
    EXPECT_EQ(town.statistics.trade_value, 300);
    EXPECT_EQ(town.trade_peak.time, 5'000'000);
    EXPECT_EQ(town.trade_peak.risk, 0.0f);

    // A town block without stock must reset the counters rather than leave them: the usage is
    // filled with 7 first, and the result has to equal fresh counters.
    PassTown bare;
    drop(bare.f.save.town, "town.stock");
    bare.town().production_counters.category_usage.fill(7);
    TownLoad bare_load(empty_index(), bare.f.save, bare.f.interning);
    bare.fill(bare_load);
    load_town_lists(bare_load, bare.town());
    EXPECT_EQ(bare.town().production_counters, game::ProductionCounters{});
}

// Three citizens: 0 and 1 saved with an entity, 2 without.
struct CitizenTown : PassTown {
    std::array<std::uint32_t, 3> ids{};
    CitizenTown() {
        for (int i = 0; i < 3; ++i) kit.add_citizen(i, 0);
        // Values set before the load show what it leaves alone: citizen 0's 0.75 and citizen 2's
        // 0.5 must last, as no citizen.health is saved for them.
        town().agents.citizen_records[0].health = 0.75f;
        town().agents.citizen_records[2].health = 0.5f;
    }
};

TEST(CitizensPass, EdgeCases) {
    CitizenTown t;
    const game::EntityId school = t.kit.place_site(t.kit.storehouse("kit:school", 1, 1), 6, 6);
    const std::uint32_t school_attendance = t.saved(school, {{"AttendanceComponent", Fields{}}}).second[0];
    // The school is the last entity saved at this point; once a citizen is saved, back() would
    // name that citizen's entity instead.
    const std::uint32_t school_entity = t.f.save.entities.back().index.value();
    // Gives 1, 2 and so on up to n, so slot i holds i + 1. Citizen 0 gets twenty values and its
    // slot 15 must be 16; citizen 1 gets three and its slot 3 must be 0.
    const auto cooldowns = [](std::size_t n) {
        std::vector<std::int64_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::int64_t>(i + 1);
        return v;
    };
    // The same school is named in two ways: citizen.school points to its component and
    // citizen.home to its entity object, and both must resolve. citizen.doctor points to the
    // entity object and must come out empty. Pox is in the disease list, but the potter is no
    // profession of the kit, so the citizen becomes a laborer.
    t.ids[0] = t.saved_citizen(
        0,
        fields_of({{"citizen.disease", t.f.ext("Game/Disease/Pox.rsc")},
                   {"citizen.disease_left", std::int64_t{5'000'000}},
                   {"citizen.profession", t.f.ext("Game/Profession/Potter.rsc")},
                   {"citizen.school", SavePtr{school_attendance}},
                   {"citizen.doctor", SavePtr{school_entity}},  // an entity object, not a component
                   {"citizen.home", SavePtr{school_entity}},
                   {"citizen.foods", std::vector<std::uint32_t>{t.f.ref("Game/Bread.rsc"), 9999}},
                   {"citizen.hunger", 0.25f},
                   {"citizen.flags", std::int32_t{0x401}}}),
        {{"StatusIconComponent", fields_of({{"status.bits", std::int32_t{12}}})},
         {"ModelComponent", fields_of({{"model.position", std::vector<float>{1, 2, 3}}, {"model.yaw", 30.0f},
                                       {"model.animations", list_of({fields_of({{"clip", std::int32_t{-1}}})})}})},
         {"CharacterComponent", fields_of({{"character.direction", std::vector<float>{0, 1}}, {"character.speed", 0.5f},
                                           {"character.flag_28", std::int8_t{1}}})},
         {"CitizenAIComponent", fields_of({{"ai.cooldowns", cooldowns(20)}, {"ai.queued_activity", std::int32_t{-1}},
                                           {"ai.current_activity", std::int32_t{4}}})},
         {"StorageComponent", fields_of({{"storage.items", list_of({fields_of({{"material", t.f.ext("Game/Bread.rsc")},
                                                                              {"count", std::int32_t{2}}})})},
                                         {"storage.capacity", std::int32_t{7}}})}});
    // Time left with no disease named is read as immunity, not illness, so it must land in
    // immunity_left. The queued activity 0 is a real goal, while citizen 0's -1 means none. Clip 3
    // gives one animation layer.
    t.ids[1] = t.saved_citizen(
        1,
        fields_of({{"citizen.profession", t.f.ext("Game/Profession/Smith.rsc")},
                   {"citizen.disease_left", std::int64_t{5'000'000}},
                   {"citizen.health", 0.1f}}),
        {{"CitizenAIComponent", fields_of({{"ai.cooldowns", cooldowns(3)}, {"ai.queued_activity", std::int32_t{0}}})},
         {"ModelComponent", fields_of({{"model.animations", list_of({fields_of({{"clip", std::int32_t{3}}})})}})}});
    // Citizen 2's object names no entity.
    const std::uint32_t third = t.f.object("CitizenComponent", fields_of({{"citizen.hunger", 0.5f}}));
    t.citizens[third] = 2;
    // A ring of the three, from 0 around; 2's next names 1 again.
    put(t.f.fields(t.ids[0]), "citizen.ring_head", SavePtr{t.ids[0]});
    // The next pointers run 0, 1, 2 and back to 0. Starting from its head, citizen 0 reads 0, 1, 2
    // and citizen 1 reads 1, 2, 0; citizen 2's head is the school's entity, so it reads nobody.
    put(t.f.fields(t.ids[0]), "citizen.ring_next", SavePtr{t.ids[1]});
    put(t.f.fields(t.ids[1]), "citizen.ring_next", SavePtr{third});
    put(t.f.fields(third), "citizen.ring_next", SavePtr{t.ids[0]});
    put(t.f.fields(t.ids[1]), "citizen.ring_head", SavePtr{t.ids[1]});
    put(t.f.fields(third), "citizen.ring_head", SavePtr{school_entity});  // not a citizen

    // Disease numbers are positions in this list: Cold is 0 and Pox is 1, which is why the sick
    // citizen's disease must be 1. The package is built in memory and mounted, so the load finds
    // the list through the index like any other resource.
    formats::ResourceIndex diseases = [] {
        testkit::PkgFile pkg;
        const auto list = testkit::make_resource("ExternalList", 0, [](testkit::CrsBuilder& b) {
            b.refs({std::optional<std::string>("Game/Disease/Cold.rsc"), std::optional<std::string>("Game/Disease/Pox.rsc")});
        });
        testkit::add_entry(pkg, "Game/Disease/Diseases_resource.crs", list);
        auto p = formats::pkg_parse_header(testkit::write_package(pkg));
        formats::ResourceIndex index;
        formats::pkg_mount(index, std::move(*p));
        return index;
    }();
    TownLoad load(diseases, t.f.save, t.f.interning);
    load.entities = t.entities;
    load.citizens = t.citizens;
    load_citizens(load, t.town());
    const game::Agents& a = t.town().agents;

    const game::CitizenRecord& r0 = a.citizen_records[0];
    EXPECT_ELEMENTS(load.disease_keys, "Game\\Disease\\Cold.rsc:resource", "Game\\Disease\\Pox.rsc:resource");
    EXPECT_EQ(r0.disease, 1u);
    EXPECT_EQ(r0.disease_left, 5'000'000);
    EXPECT_TRUE(r0.in_care);
    EXPECT_EQ(r0.profession, t.laborer);  // not in the profession list
    EXPECT_EQ(r0.school, school);
    EXPECT_EQ(t.town().citizens[0].school_copy, school);
    EXPECT_EQ(r0.doctor, std::nullopt);
    EXPECT_EQ(r0.home, school);
    EXPECT_ELEMENTS(r0.foods, 0);
    EXPECT_EQ(r0.hunger, 0.25f);
    EXPECT_EQ(r0.health, 0.75f);  // not saved: as built
    EXPECT_ELEMENTS(r0.children, 0, 1, 2);
    EXPECT_ELEMENTS(r0.carried, game::InventoryItem{0, 2, 0});
    EXPECT_EQ(r0.capacity, 7);
    EXPECT_EQ(r0.status_bits, 12u);
    // The educated mark (0x400) travels among the saved flags but is the
    // citizen's, read with its life: the record's flags come back as the
    // running town had them.
    EXPECT_EQ(r0.flags, 0x1u);
    const game::CharacterRecord& c0 = a.character_records[0];
    EXPECT_EQ(c0.position, (game::Vec3{1, 2, 3}));
    EXPECT_EQ(c0.turn.displayed_yaw, 30.0f);
    EXPECT_EQ(c0.animations.layers.size(), 1u);  // no usable clip: as built
    EXPECT_EQ(c0.direction, game::Vec3{});      // two values: as built
    EXPECT_EQ(c0.speed, 0.5f);
    EXPECT_EQ(c0.flag_28, 1);
    EXPECT_EQ(a.ai_records[0].cooldowns[15], 16);
    EXPECT_EQ(a.ai_records[0].queued_goal, std::nullopt);
    EXPECT_EQ(a.ai_records[0].current_goal, 4u);

    const game::CitizenRecord& r1 = a.citizen_records[1];
    EXPECT_EQ(r1.profession, t.smith);
    EXPECT_EQ(r1.disease, std::nullopt);
    EXPECT_EQ(r1.immunity_left, 5'000'000);
    EXPECT_FALSE(r1.in_care);
    EXPECT_EQ(r1.health, 0.1f);
    // A ring read from another member goes round once from there.
    EXPECT_ELEMENTS(r1.children, 1, 2, 0);
    EXPECT_EQ(a.ai_records[1].cooldowns[2], 3);
    EXPECT_EQ(a.ai_records[1].cooldowns[3], 0);
    EXPECT_EQ(a.ai_records[1].queued_goal, 0u);
    ASSERT_EQ(a.character_records[1].animations.layers.size(), 1u);
    EXPECT_EQ(a.character_records[1].animations.layers[0].clip, 3u);

    // Without an entity: the citizen keys are read, the rest stays as built.
    const game::CitizenRecord& r2 = a.citizen_records[2];
    EXPECT_EQ(r2.hunger, 0.5f);
    EXPECT_EQ(r2.health, 0.5f);
    EXPECT_TRUE(r2.children.empty());  // the head is no citizen
    EXPECT_EQ(a.ai_records[2], game::CitizenAIComponent{});
    EXPECT_ELEMENTS(a.order, 0, 1, 2);
}

TEST(CitizensPass, ARingThatNeverComesBackStopsAtTheCitizenCount) {
    CitizenTown t;
    const std::uint32_t a = t.saved_citizen(0, Fields{});
    const std::uint32_t b = t.saved_citizen(1, Fields{});
    // The chain goes from 0 to 1 and then from 1 to itself, never back to the head 0. Two citizens
    // are saved, and the walk must end with 0, 1 instead of repeating 1 without end.
    put(t.f.fields(a), "citizen.ring_head", SavePtr{a});
    put(t.f.fields(a), "citizen.ring_next", SavePtr{b});
    put(t.f.fields(b), "citizen.ring_next", SavePtr{b});
    TownLoad load(empty_index(), t.f.save, t.f.interning);
    t.fill(load);
    load_citizens(load, t.town());
    EXPECT_ELEMENTS(t.town().agents.citizen_records[0].children, 0, 1);
}

// A house that has not come into service holds no residence record: its
// component keeps no families and no fuel, and it comes back without one, so
// that its next save holds what the file held (not the slots of a record it
// never had). A house out of service with fuel, or any family, has one.
TEST(ResidencesPass, AHouseOutOfServiceWithNothingSavedComesBackWithoutARecord) {
    PassTown t;
    // Neither house is entered in professions.residences, which is what puts them out of service.
    // Both templates have two slots; only the saved fuel sets the houses apart.
    const game::EntityId empty = t.kit.place_site(t.kit.residence("kit:empty", 1, 1, 2), 0, 5);
    const game::EntityId fuelled = t.kit.place_site(t.kit.residence("kit:fuelled", 1, 1, 2), 2, 5);
    t.saved(empty, {{"ResidenceComponent", fields_of({{"residence.families", list_of({})}})}});
    t.saved(fuelled, {{"ResidenceComponent", fields_of({{"residence.families", list_of({})},
                                                        {"residence.fuel", std::int64_t{40}}})}});
    TownLoad load(empty_index(), t.f.save, t.f.interning);
    t.fill(load);
    load_residences(load, t.town());
    EXPECT_FALSE(t.town().sites.at(empty).residence);
    EXPECT_FALSE(t.town().building_records.contains(empty));
    ASSERT_TRUE(t.town().sites.at(fuelled).residence);
    EXPECT_EQ(t.town().sites.at(fuelled).residence->families.size(), 2u);
    EXPECT_EQ(t.town().sites.at(fuelled).residence->fuel, 40);
}

// A loaded house gets the limits its template gives (the save keeps only
// the families and the fuel): its family limit, warmth threshold and burn time,
// in service and out of it.
TEST(ResidencesPass, ALoadedHouseKeepsItsTemplatesLimits) {
    PassTown t;
    const std::uint64_t house = t.kit.residence("kit:house", 1, 1, 2);
    // The values are 32-bit integers, and the last two hold floats by their bit pattern: 8.0f is
    // stored as 0x41000000. A plain conversion would store 8, which read back as a float is
    // nowhere near 8.0. The second value, 4, is the family limit.
    t.town().site_templates[house].residence->values = {2, 4, std::bit_cast<std::int32_t>(8.0f),
                                                        std::bit_cast<std::int32_t>(30.0f)};
    const game::EntityId listed = t.kit.place_site(house, 1, 5);
    const game::EntityId idle = t.kit.place_site(house, 3, 5);
    t.town().professions.residences = {listed};
    for (const game::EntityId e : {listed, idle})
        t.saved(e, {{"ResidenceComponent", fields_of({{"residence.fuel", std::int64_t{40}}})}});
    TownLoad load(empty_index(), t.f.save, t.f.interning);
    t.fill(load);
    load_residences(load, t.town());
    ASSERT_TRUE(t.town().sites.at(idle).residence);
    for (const game::ResidenceRecord* r : {&t.town().building_records.at(listed), &*t.town().sites.at(idle).residence}) {
        EXPECT_EQ(r->family_limit, 4);
        EXPECT_EQ(r->warmth_threshold, 8.0f);
        EXPECT_EQ(r->burn_time, 30.0f);
        EXPECT_EQ(r->fuel, 40);
    }
}

TEST(ResidencesPass, EdgeCases) {
    PassTown t;
    for (int i = 0; i < 3; ++i) t.kit.add_citizen(i, 0);
    const std::uint32_t member = t.saved_citizen(1, Fields{});
    // The x position also goes into the template name, so each house of this test has a template
    // of its own with its own number of slots.
    const auto house_of = [&](std::int32_t slots, std::int32_t x) {
        return t.kit.place_site(t.kit.residence("kit:house" + std::to_string(x), 1, 1, slots), x, 5);
    };
    // Slot counts 3, 0 and -4: with no families saved, a house gets as many empty families as it
    // has slots, but at least one, so the results are 3, 1 and 1.
    const game::EntityId three = house_of(3, 0);
    const game::EntityId none = house_of(0, 2);
    const game::EntityId negative = house_of(-4, 4);
    const game::EntityId unlisted = house_of(2, 6);
    const game::EntityId lost = house_of(2, 8);
    t.town().professions.residences = {three, none, negative, lost};
    const auto families = [&](std::vector<std::vector<std::uint32_t>> members) {
        std::vector<Fields> items;
        for (const auto& family : members) {
            std::vector<Fields> m;
            for (const auto id : family) m.push_back(fields_of({{"citizen", SavePtr{id}}}));
            items.push_back(fields_of({{"members", list_of(std::move(m))}}));
        }
        return list_of(std::move(items));
    };
    t.saved(three, {{"ResidenceComponent", fields_of({{"residence.families", list_of({})}, {"residence.fuel", std::int64_t{40}}})}});
    t.saved(none, {{"ResidenceComponent", Fields{}}});
    // Fuel is saved here as a 32-bit integer where a 64-bit one is read, so it counts as absent
    // and the fuel is 0.
    t.saved(negative, {{"ResidenceComponent", fields_of({{"residence.fuel", std::int32_t{40}}})}});
    // Pointers to unknown citizens are dropped, yet their families stay: {member, unknown} and
    // {unknown} give {1} and {}, so the second family keeps its place. In the lost house one saved
    // family gives one, though its template has two slots.
    t.saved(unlisted, {{"ResidenceComponent", fields_of({{"residence.families", families({{member, kNoSuchObject}, {kNoSuchObject}})}})}});
    t.saved(lost, {{"ResidenceComponent", fields_of({{"residence.families", families({{kNoSuchObject}})}})}});
    const game::EntityId shop = t.kit.place_site(t.kit.workplace("kit:shop", 1, 1, t.smith), 10, 5);
    const game::EntityId hall = t.kit.place_site(t.kit.storehouse("kit:hall", 1, 1), 12, 5);
    // Only the hall's template is given a service capacity by the test; the shop, left as the kit
    // made it, must come out with 15.
    t.town().site_templates[t.town().sites.at(hall).template_index].service_capacity = 30;
    const game::EntityId chapel = t.kit.place_site(t.kit.storehouse("kit:chapel", 1, 1), 14, 5);
    t.town().professions.workplaces[shop].profession = t.smith;
    const auto visitors = fields_of({{"attendance.visitors", list_of({fields_of({{"citizen", SavePtr{member}}})})}});
    // The unknown worker is skipped, leaving citizen 1. The shop has a workplace, so its
    // attendance takes the smith's profession, while the hall's attendance has none.
    const auto shop_ids = t.saved(shop, {{"WorkPlaceComponent", fields_of({{"workplace.workers",
                                                                            list_of({fields_of({{"worker", SavePtr{member}}}),
                                                                                     fields_of({{"worker", SavePtr{kNoSuchObject}}})})}})},
                                         {"AttendanceComponent", visitors}});
    const auto hall_ids = t.saved(hall, {{"AttendanceComponent", visitors}});
    // The chapel is saved with attendance but not named in town.attendance: it must get an
    // attendance record and stay out of attendance_buildings.
    t.saved(chapel, {{"AttendanceComponent", Fields{}}});
    // An attendance component whose entity pointer is empty leads to no building, so its list
    // entry must be dropped.
    const std::uint32_t gone = t.f.object("AttendanceComponent", fields_of({{"base.entity", SavePtr{}}}));
    // The hall is named twice, by its entity and by its component, but must appear once; the
    // shop's component comes first, which gives shop, hall.
    put(t.f.save.town, "town.attendance",
        list_of({fields_of({{"entity", SavePtr{shop_ids.second[1]}}}), fields_of({{"entity", SavePtr{gone}}}),
                 fields_of({{"entity", SavePtr{hall_ids.first}}}), fields_of({{"entity", SavePtr{hall_ids.second[0]}}})}));

    TownLoad load(empty_index(), t.f.save, t.f.interning);
    t.fill(load);
    load_residences(load, t.town());
    const game::Town& town = t.town();
    EXPECT_EQ(town.building_records.at(three).families.size(), 3u);
    EXPECT_EQ(town.building_records.at(three).fuel, 40);
    EXPECT_EQ(town.building_records.at(none).families.size(), 1u);
    EXPECT_EQ(town.building_records.at(negative).families.size(), 1u);
    EXPECT_EQ(town.building_records.at(negative).fuel, 0);  // an I32 is no time
    EXPECT_FALSE(town.sites.at(three).residence);
    // Not in service: in its site; the families keep their number.
    ASSERT_TRUE(town.sites.at(unlisted).residence);
    EXPECT_EQ(town.sites.at(unlisted).residence->families,
              (std::vector<std::vector<game::CitizenIndex>>{{1}, {}}));
    EXPECT_FALSE(town.building_records.contains(unlisted));
    EXPECT_EQ(town.building_records.at(lost).families, (std::vector<std::vector<game::CitizenIndex>>{{}}));

    EXPECT_ELEMENTS(town.professions.workplaces.at(shop).workers, 1);
    EXPECT_EQ(town.attendances.at(shop).profession, t.smith);
    EXPECT_EQ(town.attendances.at(shop).capacity, 15);
    EXPECT_ELEMENTS(town.attendances.at(shop).visitors, 1);
    EXPECT_EQ(town.attendances.at(hall).profession, std::nullopt);
    EXPECT_EQ(town.attendances.at(hall).capacity, 30);
    EXPECT_TRUE(town.attendances.contains(chapel));
    EXPECT_ELEMENTS(town.attendance_buildings, shop, hall);
}

TEST(ResidencesPass, AttendanceWithoutASiteIsCounted) {
    PassTown t;
    // The building is placed without a site, so its saved attendance has nothing to belong to: no
    // record may be made, and a single warning gives the number of such buildings, here 1.
    const game::EntityId shed = t.kit.place(t.kit.building("kit:shed", 1, 1), 1, 1);
    t.saved(shed, {{"AttendanceComponent", Fields{}}});
    testkit::LogCapture log("hollenmark_sim::town::load::citizens");
    TownLoad load(empty_index(), t.f.save, t.f.interning);
    t.fill(load);
    load_residences(load, t.town());
    EXPECT_TRUE(t.town().attendances.empty());
    EXPECT_EQ(log.text(), "warning attendance not restored: 1 buildings without a site\n");
}

}  // namespace
}  // namespace hm::sim::test
