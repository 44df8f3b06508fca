// Wildlife, boats, the small per-entity records, the site pass and the zones
// and wells into the save.
#include "hm/sim/base/keys.hpp"
#include "hm/formats/save_tree/objects.hpp"
#include "hm/sim/save/writers.hpp"
#include "save_fixture.hpp"

namespace hm::sim::save_test {
namespace {

using Ids = std::vector<std::optional<std::uint32_t>>;

// The stores name entities by index in creation order: population 0, herd 1, deer 2, stag 3, calf
// 4, pasture 5 and stray 6. The returned ids belong to the save and serve to plant stored values
// and to check the result. Inserting an entity in between would shift the indices used below.
TEST(SaveWildlife, PopulationsHerdsAnimalsAndPastures) {
    World w;
    const std::uint64_t cow = w.add_template("Template\\Cow.rsc:resource");
    const std::uint32_t population = w.entity(placed(), {"PopulationComponent"});
    const std::uint32_t herd = w.entity(placed(), {"HerdComponent"});
    // The deer has a LivestockComponent beside its wild one, so the test can see what happens to
    // the livestock keys of a wild animal.
    const std::uint32_t deer = w.entity(placed(), {"AnimalComponent", "WildAnimalComponent", "LivestockComponent"});
    const std::uint32_t stag = w.entity(placed(), {"AnimalComponent", "WildAnimalComponent"});
    const std::uint32_t calf = w.entity(placed(cow), {"AnimalComponent", "LivestockComponent"});
    const std::uint32_t pasture = w.entity(placed(), {"PastureComponent"});
    const std::uint32_t stray = w.entity(placed(cow), {"AnimalComponent", "LivestockComponent"});
    game::CharacterStore& store = w.town().characters;
    store.populations.push_back({.cells = {{7, 8, 9}}, .entity = 0, .clock = 5, .width = 4, .herd_width = 2, .cursor = 3});
    store.herds.push_back({.animals = {2, 3}, .entity = 1, .population = 0, .rest = 10, .regrow = 20, .index = 1,
                           .target = 44, .moving = true});
    store.herds.push_back({.entity = 99, .population = 7});  // no object, past the populations
    game::Animal a;
    a.herd = 0;
    a.area = {-3, 4, 5, 6};
    // As a load takes it: the whole stored word.
    a.flags = 0x004000C9;
    a.timer = 11;
    a.male = true;
    store.animals.emplace(2, std::move(a));
    store.animals.emplace(3, game::Animal{.herd = 0});
    game::Animal c;
    c.owner = {game::LivestockOwnerKind::Pasture, 5};
    c.livestock_timer = 77;
    store.animals.emplace(4, std::move(c));
    store.animals.emplace(6, game::Animal{.owner = {game::LivestockOwnerKind::Stray, 0}});
    // The stray is listed in this pasture too, and ahead of the calf. The saved order 6, 4 can
    // therefore come only from this list and not from the order of the entities.
    store.pasture_livestock[5] = {.livestock_template = cow, .animals = {6, 4}, .capacity = 12};
    store.pasture_list = {5};
    store.stray_livestock = {6};
    // Stored values: the deer's flags word keeps its low half; a wild
    // animal's livestock keys stay; the saved herd lists the stag first.
    formats::fields_replace(w.fields(w.component(deer, "AnimalComponent")), "base.flags", std::int32_t{0x004000C9});
    formats::fields_replace(w.fields(w.component(stag, "AnimalComponent")), "base.flags", std::uint16_t{0xC9});
    formats::fields_write_time(w.fields(w.component(deer, "LivestockComponent")), "livestock.timer", 123);
    const std::uint32_t stag_wild = w.component(stag, "WildAnimalComponent");
    const std::uint32_t deer_wild = w.component(deer, "WildAnimalComponent");
    // The save knew only the stag, while the herd record lists deer 2 before stag 3. The result
    // has the stag first and the deer behind it: a stored member keeps its place and a new one is
    // appended.
    formats::fields_replace(w.fields(w.component(herd, "HerdComponent")), "herd.animals",
                            SaveList{{Fields{{"animal", SavePtr{stag_wild}}}}});
    w.run();

    const std::uint32_t p = w.component(population, "PopulationComponent");
    // The cell 7, 8, 9 goes to a, b and c, but the block holds its fields in the order a, c, b, so
    // 9 stands before 8.
    EXPECT_EQ(w.at(p, "population.cells"),
              SaveValue(SaveList{{Fields{{"a", std::int32_t{7}}, {"c", std::int32_t{9}}, {"b", std::int32_t{8}}}}}));
    EXPECT_EQ(w.at(p, "population.width"), SaveValue(std::int32_t{4}));
    EXPECT_EQ(w.at(p, "population.clock"), SaveValue(std::int64_t{5}));
    const std::uint32_t h = w.component(herd, "HerdComponent");
    EXPECT_EQ(refs(w.at(h, "herd.animals"), "animal"), (Ids{stag_wild, deer_wild}));
    // Links between these objects go to components and not to entities: the herd points to the
    // PopulationComponent, and the deer points back to the HerdComponent.
    EXPECT_EQ(w.at(h, "herd.population"), SaveValue(SavePtr{p}));
    EXPECT_EQ(w.at(h, "herd.moving"), SaveValue(true));
    EXPECT_EQ(w.at(h, "herd.target"), SaveValue(std::int32_t{44}));
    const std::uint32_t d = w.component(deer, "AnimalComponent");
    // The area's first value is saved as a signed 16-bit number, so -3 survives.
    EXPECT_EQ(w.at(d, "animal.x"), SaveValue(std::int16_t{-3}));
    EXPECT_EQ(w.at(d, "animal.timer"), SaveValue(std::int64_t{11}));
    EXPECT_EQ(w.at(d, "animal.male"), SaveValue(true));
    // 0x004000C9 comes back as stored: the has-home bit stays and breeding
    // does not switch on. A U16 reads as nothing and becomes 0.
    EXPECT_EQ(w.at(d, "base.flags"), SaveValue(std::int32_t{0x004000C9}));
    EXPECT_EQ(w.at(w.component(stag, "AnimalComponent"), "base.flags"), SaveValue(std::uint16_t{0}));
    EXPECT_EQ(w.at(deer_wild, "wild.herd"), SaveValue(SavePtr{h}));
    // The deer's record names no livestock owner, so the stored 123 stays. The calf belongs to a
    // pasture and gets 77 from its record.
    EXPECT_EQ(w.at(w.component(deer, "LivestockComponent"), "livestock.timer"), SaveValue(std::int64_t{123}));
    const std::uint32_t pc = w.component(pasture, "PastureComponent");
    const std::uint32_t calf_livestock = w.component(calf, "LivestockComponent");
    EXPECT_EQ(w.at(calf_livestock, "livestock.pasture"), SaveValue(SavePtr{pc}));
    EXPECT_EQ(w.at(calf_livestock, "livestock.timer"), SaveValue(std::int64_t{77}));
    // The kind is a reference to the animal's template, resolved from the value that add_template
    // returned for the cow.
    EXPECT_EQ(w.at(pc, "pasture.kind"), SaveValue(SaveExt{ref_id(w, "Template\\Cow.rsc:resource")}));
    EXPECT_EQ(refs(w.at(pc, "pasture.animals"), "animal"),
              (Ids{w.component(stray, "LivestockComponent"), calf_livestock}));
    // The pasture's capacity of 12 is saved under this key.
    EXPECT_EQ(w.at(pc, "pasture.value_40"), SaveValue(std::int32_t{12}));
    // The second herd names entity 99, which has no object. Its slot stays as an empty pointer, so
    // the list is as long as the store's list of herds.
    EXPECT_EQ(refs(*formats::fields_find_path(w.save.town, "town.herds"), "entity"), (Ids{h, std::nullopt}));
    EXPECT_EQ(refs(*formats::fields_find_path(w.save.town, "town.populations"), "entity"), (Ids{p}));
    EXPECT_EQ(refs(*formats::fields_find_path(w.save.town, "town.pastures"), "entity"), (Ids{pc}));
    // This list follows stray_livestock, so the calf, which is only in the pasture, does not
    // appear.
    EXPECT_EQ(refs(*formats::fields_find_path(w.save.town, "town.livestock"), "entity"),
              (Ids{w.component(stray, "LivestockComponent")}));
}

// Sites are keyed by entity index: farm 0, plant 1, the entity without an object 2, ruin 3, bare 4
// and orchard 5. One run covers them together, because cells and parts of one site point at the
// entities of others.
TEST(SaveSites, ProductionServicesAndDisasters) {
    World w;
    const std::uint64_t wheat = w.add_template("Template\\Wheat.rsc:resource");
    const std::uint64_t ruin = w.add_template("Template\\Ruin.rsc:resource");
    // The width turns a cell number into coordinates, x being the remainder and y the quotient of
    // a division by 10. Cell 23 becomes 3, 2, cell 5 becomes 5, 0, and the orchard's cell 12
    // becomes 2, 1.
    w.town().town_map.width = 10;
    const std::uint32_t farm = w.entity(placed(), {"CropFieldComponent", "ConsumeProduceComponent", "HuntComponent",
                                                   "MultiObjectComponent", "CemeteryComponent", "UIComponent"});
    const std::uint32_t plant = w.entity(placed(wheat), {"NaturalResourceComponent"});
    game::PlacedEntity gone = placed();
    gone.alive = 0;
    // It still takes up an index, so the ruin that follows is number 3 in the town.
    w.unsaved(gone);  // entity 2: no object
    const std::uint32_t ruined = w.entity(placed(), {"DestroyComponent", "FireComponent", "DiseaseComponent"});
    const std::uint32_t bare = w.entity(placed(), {"CropFieldComponent", "ForesterComponent"});  // entity 4
    const std::uint32_t orchard = w.entity(placed(), {"OrchardComponent"});                      // entity 5
    game::Site farm_site;
    // The second cell names entity 2 and leaves its mark unset. Its coordinates are still written,
    // with empty pointers and a false flag.
    farm_site.crop_field = game::CropFieldPart{.cells = {{.cell = 23, .plant = 1, .mark = 1}, {.cell = 5, .plant = 2}},
                                               .flag_48 = 1, .crop = wheat};
    farm_site.consume_produce = game::ProductionPart{.weights = {}, .produced = 3, .selector = 2, .done = 1};
    farm_site.hunt_time = 99;
    // The farm is one of its own parts. The stored list below has the ruin and then the farm, so
    // the saved order is 3, 0, 1, with the plant, which the save did not list, at the end.
    farm_site.parts = {0, 1, 3};
    farm_site.stages = 4;
    farm_site.view_bytes = {1, 200};
    w.town().sites[0] = farm_site;
    game::Site ruined_site;
    ruined_site.demolition = game::DemolitionPart{.rebuild_template = ruin, .time = 8, .count = 2, .target = 3,
                                                  .damaged = true};
    ruined_site.fire = game::FireState{.burn_left = 1, .spread_timer = 2, .doses = 3, .doses_at_spread = 4};
    ruined_site.disease = game::BlightState{.check_clock = 5, .livestock = 200};
    w.town().sites[3] = ruined_site;
    game::Site bare_site;
    bare_site.crop_field = game::CropFieldPart{};
    w.town().sites[4] = bare_site;
    game::Site orchard_site;
    orchard_site.orchard = game::OrchardPart{.trees = {{.cell = 12, .tree = 1, .harvest_mark = 1}}, .value_4c = 6};
    w.town().sites[5] = orchard_site;
    // The save lists parts B (the ruin), then A (the farm itself).
    formats::fields_replace(w.fields(w.component(farm, "MultiObjectComponent")), "multi.parts",
                            SaveList{{Fields{{"part", SavePtr{ruined}}}, Fields{{"part", SavePtr{farm}}}}});
    // This is stored beforehand to show that writing the blight's other values leaves the
    // component's disease reference alone.
    formats::fields_write_int(w.fields(w.component(ruined, "DiseaseComponent")), "disease.disease", 77);
    w.run();

    const std::uint32_t field = w.component(farm, "CropFieldComponent");
    EXPECT_EQ(w.at(field, "field.crop"), SaveValue(SaveExt{ref_id(w, "Template\\Wheat.rsc:resource")}));
    EXPECT_EQ(w.at(field, "field.flag_48"), SaveValue(true));
    const std::uint32_t natural = w.component(plant, "NaturalResourceComponent");
    // A cell points at the plant twice, once at its entity and once at its
    // NaturalResourceComponent, so both links have to be resolved from the same index.
    EXPECT_EQ(w.at(field, "field.cells"),
              SaveValue(SaveList{{Fields{{"x", std::int32_t{3}}, {"y", std::int32_t{2}}, {"entity", SavePtr{plant}},
                                         {"resource", SavePtr{natural}}, {"flag", true}},
                                  Fields{{"x", std::int32_t{5}}, {"y", std::int32_t{0}}, {"entity", SavePtr{}},
                                         {"resource", SavePtr{}}, {"flag", false}}}}));
    // A crop part whose crop was not set is saved as 0xFFFFFFFF, the reference that names nothing.
    EXPECT_EQ(w.at(w.component(bare, "CropFieldComponent"), "field.crop"), SaveValue(SaveExt{0xFFFFFFFFu}));
    EXPECT_EQ(w.at(w.component(bare, "ForesterComponent"), "forester.plant"), SaveValue(false));  // no part
    const std::uint32_t produce = w.component(farm, "ConsumeProduceComponent");
    EXPECT_EQ(w.at(produce, "produce.disabled"), SaveValue(true));
    // The count and the array are separate keys and must agree, also when there are no weights.
    EXPECT_EQ(w.at(produce, "consume_produce.weight_count"), SaveValue(std::int32_t{0}));
    EXPECT_EQ(w.at(produce, "consume_produce.weights"), SaveValue(std::vector<float>{}));
    EXPECT_EQ(w.at(produce, "consume_produce.selector"), SaveValue(std::int32_t{2}));
    // The hunt component gets the disabled flag as well. The only done mark on this site is the
    // one in the production part.
    EXPECT_EQ(w.at(w.component(farm, "HuntComponent"), "produce.disabled"), SaveValue(true));
    EXPECT_EQ(w.at(w.component(farm, "HuntComponent"), "hunt.time_50"), SaveValue(std::int64_t{99}));
    const std::uint32_t multi = w.component(farm, "MultiObjectComponent");
    EXPECT_EQ(refs(w.at(multi, "multi.parts"), "part"), (Ids{ruined, farm, plant}));
    EXPECT_EQ(w.at(multi, "multi.stages"), SaveValue(std::int32_t{4}));
    const std::uint32_t cemetery = w.component(farm, "CemeteryComponent");
    // The farm has a CemeteryComponent, but nothing here gives its site any graves, so the count
    // and the array are both written as empty.
    EXPECT_EQ(w.at(cemetery, "cemetery.count"), SaveValue(std::int32_t{0}));
    EXPECT_EQ(w.at(cemetery, "cemetery.graves"), SaveValue(std::vector<std::uint32_t>{}));
    // A page is a signed byte in the save. The value 200 does not fit and becomes 200 - 256 = -56,
    // which has the same eight bits.
    EXPECT_EQ(w.at(w.component(farm, "UIComponent"), "ui.pages"),
              SaveValue(SaveList{{Fields{{"page", std::int8_t{1}}}, Fields{{"page", std::int8_t{-56}}}}}));
    const std::uint32_t destroy = w.component(ruined, "DestroyComponent");
    EXPECT_EQ(w.at(destroy, "destroy.rebuild"), SaveValue(SaveExt{ref_id(w, "Template\\Ruin.rsc:resource")}));
    EXPECT_EQ(w.at(destroy, "destroy.damaged"), SaveValue(true));
    EXPECT_EQ(w.at(destroy, "destroy.time"), SaveValue(std::int64_t{8}));
    // This key takes doses_at_spread, 4, and not doses, 3. The four fire values differ so that a
    // mix-up would show.
    EXPECT_EQ(w.at(w.component(ruined, "FireComponent"), "fire.value_2c"), SaveValue(std::int32_t{4}));
    const std::uint32_t disease = w.component(ruined, "DiseaseComponent");
    // This key is 32 bits wide, so 200 stays 200, while the same number turned negative as a page.
    EXPECT_EQ(w.at(disease, "disease.value_48"), SaveValue(std::int32_t{200}));
    EXPECT_EQ(w.at(disease, "disease.disease"), SaveValue(SaveExt{77}));
    const std::uint32_t trees = w.component(orchard, "OrchardComponent");
    // The part lists a tree entity but sets no kind of tree for the orchard, so this reference is
    // empty.
    EXPECT_EQ(w.at(trees, "orchard.tree"), SaveValue(SaveExt{0xFFFFFFFFu}));
    EXPECT_EQ(w.at(trees, "orchard.value_4c"), SaveValue(std::int32_t{6}));
    // The plant has a NaturalResourceComponent but no FruitComponent, so the resource pointer is
    // set and the fruit pointer is empty.
    EXPECT_EQ(items(w.at(trees, "orchard.trees"))[0],
              (Fields{{"x", std::int32_t{2}}, {"y", std::int32_t{1}}, {"entity", SavePtr{plant}},
                      {"resource", SavePtr{natural}}, {"fruit", SavePtr{}}, {"flag", true}}));
}

// The entity has neither a crop field nor a trade component, so there is no key to hold the crop
// or the request. Their names must still end up among the save's references.
TEST(SaveSites, ATemplateOrMaterialIsNamedEvenWithoutItsComponent) {
    World w;
    const std::uint64_t wheat = w.add_template("Template\\Wheat.rsc:resource");
    w.town().raw_materials = {{.key = "Game\\Raw\\Logs.rsc:resource"}};
    w.entity(placed(), {"MapComponent"});
    game::Site s;
    s.crop_field = game::CropFieldPart{.crop = wheat};
    s.trade = game::TradeState{};
    // Logs is named by this request and again by the tracker of entity 7, and neither has a
    // component to be written into.
    s.trade->requests = {{0, 4}};
    w.town().sites[0] = s;
    w.town().trackers[7] = {.year = 3, .this_year = {{0, 5}}};  // an entity without object
    w.run();
    // The lookup is built from the save after the run, so it includes the references that the run
    // added.
    ResourceLookup lookup = build_resource_lookup(w.save);
    EXPECT_TRUE(lookup.contains("Template\\Wheat.rsc:resource"));
    EXPECT_TRUE(lookup.contains("Game\\Raw\\Logs.rsc:resource"));
}

// Three kinds of index meet here: requests count raw materials, a merchant's goods and the stock
// count entries of the goods table, and the merchant is an entity. The number 1 means B, the cow
// and the boat in turn.
TEST(SaveSites, TradePost) {
    World w;
    w.town().raw_materials = {{.key = "Game\\Raw\\A.rsc:resource"}, {.key = "Game\\Raw\\B.rsc:resource"},
                              {.key = "Game\\Raw\\C.rsc:resource"}};
    // The goods table: fish, a cow (an animal good, no raw material), salt.
    const std::uint64_t fish = w.add_template("Template\\Fish.rsc:resource");
    const std::uint64_t cow = w.add_template("Template\\Cow.rsc:resource");
    const std::uint64_t salt = w.add_template("Template\\Salt.rsc:resource");
    // The cow's entry sets no raw material, so a good cannot be saved through the material table.
    // The template is what each of the three entries has.
    w.town().trade_values = {{.raw_material = 0, .template_index = fish}, {.template_index = cow},
                             {.raw_material = 2, .template_index = salt}};
    const std::uint32_t post = w.entity(placed(), {"TradeComponent"});
    const std::uint32_t boat = w.entity(placed(), {"BoatComponent"});
    game::TradeState trade;
    trade.merchant = 1;
    trade.requests = {{0, 10}, {1, 20}, {2, 30}};
    trade.orders = {{.class_mask = 1, .position = 2, .amount = 3}};
    trade.merchants = {{.name = "Ida", .goods = {2, 0}, .mode = 5}};
    trade.stock = {{.good = 1, .price = 7, .count = 9}, {.good = 0, .price = 2, .count = 1}};
    trade.current_merchant = 0;
    trade.mode = 2;
    trade.visit_time = 1234;
    trade.held = true;
    game::Site s;
    s.trade = trade;
    w.town().sites[0] = s;
    // The save requested C, then A.
    const std::uint32_t a = testkit::save_reference(w.save, "Game\\Raw\\A.rsc:resource");
    const std::uint32_t c = testkit::save_reference(w.save, "Game\\Raw\\C.rsc:resource");
    const std::uint32_t component = w.component(post, "TradeComponent");
    formats::fields_replace(w.fields(component), "trade.requests",
                            SaveList{{Fields{{"material", SaveExt{c}}, {"count", std::int32_t{1}}},
                                      Fields{{"material", SaveExt{a}}, {"count", std::int32_t{1}}}}});
    w.run();
    // B is looked up only after the run, because nothing in the test registers it earlier.
    const std::uint32_t b = ref_id(w, "Game\\Raw\\B.rsc:resource");
    // The order comes from the save and the counts from the town. The stored counts of 1 become 30
    // for C and 10 for A, and B, which the save lacked, follows with 20.
    EXPECT_EQ(w.at(component, "trade.requests"),
              SaveValue(SaveList{{Fields{{"material", SaveExt{c}}, {"count", std::int32_t{30}}},
                                  Fields{{"material", SaveExt{a}}, {"count", std::int32_t{10}}},
                                  Fields{{"material", SaveExt{b}}, {"count", std::int32_t{20}}}}}));
    // The class mask 1 goes to value_0, the position 2 to value_4 and the amount 3 to value_8. The
    // block holds value_8 ahead of value_4.
    EXPECT_EQ(w.at(component, "trade.orders"),
              SaveValue(SaveList{{Fields{{"value_0", std::uint32_t{1}}, {"value_8", std::int32_t{3}},
                                         {"value_4", std::int32_t{2}}}}}));
    // Goods are saved by the key of the template the goods table names, a
    // stock entry's count as `value_4` and its price as `value_8`.
    const std::uint32_t fish_id = ref_id(w, "Template\\Fish.rsc:resource");
    const std::uint32_t cow_id = ref_id(w, "Template\\Cow.rsc:resource");
    const std::uint32_t salt_id = ref_id(w, "Template\\Salt.rsc:resource");
    // Goods 2 and 0 become the ids of salt and fish in the merchant's own order, with their number
    // as a separate count.
    EXPECT_EQ(w.at(component, "trade.merchants"),
              SaveValue(SaveList{{Fields{{"name", std::string("Ida")}, {"count", std::int32_t{2}},
                                         {"materials", std::vector<std::uint32_t>{salt_id, fish_id}},
                                         {"value_18", std::int32_t{5}}}}}));
    EXPECT_EQ(w.at(component, "trade.stock"),
              SaveValue(SaveList{{Fields{{"material", SaveExt{cow_id}}, {"value_4", std::int32_t{9}},
                                         {"value_8", std::int32_t{7}}},
                                  Fields{{"material", SaveExt{fish_id}}, {"value_4", std::int32_t{1}},
                                         {"value_8", std::int32_t{2}}}}}));
    // The pointer goes to the boat's entity object and not to its BoatComponent.
    EXPECT_EQ(w.at(component, "trade.merchant"), SaveValue(SavePtr{boat}));
    EXPECT_EQ(w.at(component, "trade.value_28"), SaveValue(std::int32_t{2}));
    EXPECT_EQ(w.at(component, "trade.time_78"), SaveValue(std::int64_t{1234}));
    EXPECT_EQ(w.at(component, "trade.flag_71"), SaveValue(true));
    // Without a stored list the requests come in material order.
    World fresh;
    fresh.town().raw_materials = w.town().raw_materials;
    const std::uint32_t p2 = fresh.entity(placed(), {"TradeComponent"});
    // An integer in place of the list leaves the writer no stored order to follow, and it has to
    // be replaced by a list.
    formats::fields_replace(fresh.fields(fresh.component(p2, "TradeComponent")), "trade.requests", std::int32_t{0});
    fresh.town().sites[0] = s;
    fresh.run();
    const auto& requests = items(fresh.at(fresh.component(p2, "TradeComponent"), "trade.requests"));
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(formats::fields_read_int(requests[0], "count"), 10);
    EXPECT_EQ(formats::fields_read_int(requests[2], "count"), 30);
    // The merchant's entity lies past the entity table here.
    EXPECT_EQ(fresh.at(fresh.component(p2, "TradeComponent"), "trade.merchant"), SaveValue(SavePtr{}));
}

// Boats are keyed by entity index: the full one is entity 1, the one with default values is entity
// 2, and the post they may refer to is entity 0.
TEST(SaveBoats, EveryBoatFieldAndTheMachineState) {
    World w;
    const std::uint32_t post = w.entity(placed(), {"TradeComponent"});
    const std::uint32_t boat = w.entity(placed(), {"BoatComponent", "StateMachineComponent"});
    const std::uint32_t bare = w.entity(placed(), {"BoatComponent"});
    game::TradeBoat b;
    b.post = 0;
    b.route = {{1.0f, 2.0f, 0.0f}, {3.5f, -4.0f, 0.25f}};
    b.dock = {5.0f, 6.0f, 7.0f};
    b.dock_yaw = 135.5f;
    b.target = {3.5f, -4.0f, 0.25f};
    b.index = 1;
    b.state = game::BoatState::Leaving;
    w.town().characters.boats.emplace(1, std::move(b));
    // No post and no route: an empty reference and an empty list.
    w.town().characters.boats.emplace(2, game::TradeBoat{});
    const std::uint32_t bc = w.component(boat, "BoatComponent");
    const std::uint32_t bare_c = w.component(bare, "BoatComponent");
    // The old route and post are planted here to show that they are cleared when the boat has
    // neither, and not kept or merged.
    formats::fields_replace(w.fields(bare_c), "boat.route", SaveList{{Fields{{"point", std::vector<float>{9, 9, 9}}}}});
    formats::fields_replace(w.fields(bare_c), "boat.post", SavePtr{post});
    w.run();
    EXPECT_EQ(w.at(bc, "boat.post"), SaveValue(SavePtr{post}));
    EXPECT_EQ(w.at(bc, "boat.dock"), SaveValue(std::vector<float>{5.0f, 6.0f, 7.0f}));
    EXPECT_EQ(w.at(bc, "boat.dock_yaw"), SaveValue(135.5f));
    EXPECT_EQ(w.at(bc, "boat.target"), SaveValue(std::vector<float>{3.5f, -4.0f, 0.25f}));
    EXPECT_EQ(w.at(bc, "boat.index"), SaveValue(std::int32_t{1}));
    // Each route point sits in a block of its own with a single key, in the order of travel the
    // record gives.
    EXPECT_EQ(w.at(bc, "boat.route"),
              SaveValue(SaveList{{Fields{{"point", std::vector<float>{1.0f, 2.0f, 0.0f}}},
                                  Fields{{"point", std::vector<float>{3.5f, -4.0f, 0.25f}}}}}));
    // The state is not saved with the boat's own fields but in the StateMachineComponent of the
    // same entity, where Leaving is the signed byte 3.
    EXPECT_EQ(w.at(w.component(boat, "StateMachineComponent"), "machine.state"), SaveValue(std::int8_t{3}));
    EXPECT_EQ(w.at(bare_c, "boat.post"), SaveValue(SavePtr{}));
    EXPECT_EQ(w.at(bare_c, "boat.route"), SaveValue(SaveList{}));
}

// The town keeps these records in separate containers, all keyed by entity index, with the tree as
// 0 and the shed as 1. Both have a FloorComponent, but only the shed has a floor record.
TEST(SaveSmallComponents, FruitTrackerFloorTerraformTombstoneAndNaturalFlag) {
    World w;
    w.town().raw_materials = {{.key = "Game\\Raw\\Apple.rsc:resource"}};
    const std::uint32_t tree = w.entity(placed(), {"FruitComponent", "FloorComponent", "NaturalResourceComponent"});
    const std::uint32_t shed = w.entity(placed(), {"TrackerComponent", "FloorComponent", "TerraformComponent",
                                                   "TombstoneComponent"});
    w.town().tree_fruit[0] = {.ripeness = 0.5f, .picked = true};
    w.town().trackers[1] = {.year = 7, .this_year = {{0, 3}}, .last_year = {}};
    // The empty record is enough: its presence for entity 1 is what makes the shed's floor active.
    w.town().town_map.floors.floor_structures[1] = {};
    w.town().terraform_records[1] = {.points = {}};
    w.town().cemetery_timers[1] = 66;
    w.town().natural_marks[0] = 1;
    // The tree has no floor record, and a stored I8 0 already says so, which is why it keeps its
    // type. The shed's floor is saved as a bool.
    formats::fields_replace(w.fields(w.component(tree, "FloorComponent")), "floor.active", std::int8_t{0});
    // The town has a timer of 66 for the shed, yet the check expects this stored I32 3 to come
    // through unchanged.
    formats::fields_replace(w.fields(w.component(shed, "TombstoneComponent")), "tombstone.left", std::int32_t{3});
    w.run();
    const std::uint32_t fruit = w.component(tree, "FruitComponent");
    EXPECT_EQ(w.at(fruit, "fruit.value_30"), SaveValue(0.5f));
    EXPECT_EQ(w.at(fruit, "fruit.flag_34"), SaveValue(true));
    EXPECT_EQ(w.at(w.component(tree, "FloorComponent"), "floor.active"), SaveValue(std::int8_t{0}));
    EXPECT_EQ(w.at(w.component(shed, "FloorComponent"), "floor.active"), SaveValue(true));
    const std::uint32_t tracker = w.component(shed, "TrackerComponent");
    // The tracker counts by material index, so the entry 0, 3 is saved as the reference of Apple
    // with the amount 3.
    EXPECT_EQ(w.at(tracker, "tracker.this_year"),
              SaveValue(SaveList{{Fields{{"material", SaveExt{ref_id(w, "Game\\Raw\\Apple.rsc:resource")}},
                                         {"amount", std::int32_t{3}}}}}));
    EXPECT_EQ(w.at(tracker, "tracker.year"), SaveValue(std::int32_t{7}));
    // A terraform record without points is saved as an empty list.
    EXPECT_EQ(w.at(w.component(shed, "TerraformComponent"), "terraform.points"), SaveValue(SaveList{}));
    EXPECT_EQ(w.at(w.component(shed, "TombstoneComponent"), "tombstone.left"), SaveValue(std::int32_t{3}));
    EXPECT_EQ(w.at(w.component(tree, "NaturalResourceComponent"), "natural.flag_2d"), SaveValue(true));
}

// A zone gathers the entities of one template that have a ZoneComponent. Zones and members already
// in the save keep their order, and new zones go behind them.
TEST(SaveZones, ZonesKeepTheirSavedOrderAndMembers) {
    World w;
    const std::uint64_t meadow = w.add_template("Template\\Meadow.rsc:resource");
    const std::uint64_t field = w.add_template("Template\\Field.rsc:resource");
    const std::uint32_t m1 = w.entity(placed(meadow), {"ZoneComponent"});
    const std::uint32_t f1 = w.entity(placed(field), {"ZoneComponent"});
    const std::uint32_t m2 = w.entity(placed(meadow), {"ZoneComponent"});
    w.entity(placed(field), {"MapComponent"});  // not zoned
    // This name exists only as a reference in the save. The town has no template for it, so its
    // zone cannot get members.
    const std::uint32_t old = testkit::save_reference(w.save, "Template\\Old.rsc:resource");
    const std::uint32_t meadow_id = testkit::save_reference(w.save, "Template\\Meadow.rsc:resource");
    // Saved: the old zone, then the meadow with m2 before m1.
    formats::fields_replace(
        w.save.town, "town.zones",
        SaveList{{Fields{{"description", SaveExt{old}}, {"entities", SaveList{{Fields{{"entity", SavePtr{900}}}}}}},
                  Fields{{"description", SaveExt{meadow_id}},
                         {"entities", SaveList{{Fields{{"entity", SavePtr{m2}}}, Fields{{"entity", SavePtr{m1}}}}}}}}});
    w.run();
    const auto& zones = items(*formats::fields_find_path(w.save.town, "town.zones"));
    // Two zones were saved, and Field, which the save did not list, is added as the third.
    ASSERT_EQ(zones.size(), 3u);
    // The zone is kept although it is empty now, and the pointer 900 is gone because the members
    // are collected from the town's entities.
    EXPECT_EQ(zones[0], (Fields{{"description", SaveExt{old}}, {"entities", SaveList{}}}));
    EXPECT_EQ(*formats::fields_find_path(zones[1], "description"), SaveValue(SaveExt{meadow_id}));
    // The entity m1 was created first, but the saved order with m2 ahead of it stands.
    EXPECT_EQ(refs(*formats::fields_find_path(zones[1], "entities"), "entity"), (Ids{m2, m1}));
    EXPECT_EQ(*formats::fields_find_path(zones[2], "description"),
              SaveValue(SaveExt{ref_id(w, "Template\\Field.rsc:resource")}));
    // The other Field entity has no ZoneComponent, so sharing the template is not enough to put it
    // into the zone.
    EXPECT_EQ(refs(*formats::fields_find_path(zones[2], "entities"), "entity"), (Ids{f1}));
}

TEST(SaveWater, AWellRegisteredAfterLoadingIsSaved) {
    World w;  // a loaded town: it has a save link
    // The stored list has one entry and the result must have two, so the list is written from the
    // town's wells and not fitted to its old length.
    formats::fields_replace(w.save.town, "town.values_140", SaveList{{Fields{{"count", std::int32_t{0}}, {"values", std::vector<std::uint32_t>{}}}}});
    w.town().fire_fighting.squares_per_row = 1;
    // Each inner list becomes one entry with its own count: 17, 42 gives a count of 2. The empty
    // list is written too, with a count of 0, so an entry's position still matches the town's.
    w.town().fire_fighting.wells = {{17, 42}, {}};
    w.run();
    EXPECT_EQ(*formats::fields_find_path(w.save.town, "town.values_140"),
              SaveValue(SaveList{{Fields{{"count", std::int32_t{2}}, {"values", std::vector<std::uint32_t>{17, 42}}},
                                  Fields{{"count", std::int32_t{0}}, {"values", std::vector<std::uint32_t>{}}}}}));
}

}  // namespace
}  // namespace hm::sim::save_test
