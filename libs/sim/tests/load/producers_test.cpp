// The producers pass of a town load: per-entity records, every site's parts,
// trade, the crop plants' flag and the cells from the save that lie off the
// map.
#include <gtest/gtest.h>

#include "hm/sim/load/town_load.hpp"
#include "hm/testkit/log_capture.hpp"
#include "hm/testkit/town_kit.hpp"
#include "expect_elements.hpp"
#include "load_fixture.hpp"

namespace hm::sim::test {
namespace {

// A 16-cell kit town; saved entities stand for new placed entities, with a
// bare site record when asked.
struct ProducerTown {
    testkit::TownKit kit{16};
    LoadFixture f;
    // Saved object id to placed entity. run() copies this map into the load, so everything must be
    // saved before run() is called.
    EntityIdMap entities;
    // The initializer calls into kit, so kit has to stay declared above this member. At 1 by 1 a
    // shed fills a single cell, which the placing in saved() counts on.
    std::uint64_t shed = kit.building("kit:shed", 1, 1);
    int trade_goods_calls = 0;
    TownModelCalls model;

    // The hook captures this, so a ProducerTown has to stay at its address: a copied one would
    // still count into the original.
    ProducerTown() {
        model.load_trade_goods = [this](game::Town&) { ++trade_goods_calls; };
    }
    // Writes one entity with the given components into the save, places a shed for it on the map
    // and links the two through entities. The placed entity comes back first. With site false no
    // site record is made, and site() would then throw.
    std::pair<game::EntityId, std::vector<std::uint32_t>> saved(std::vector<std::pair<std::string_view, Fields>> components,
                                                                bool site = true) {
        const auto n = static_cast<std::int32_t>(kit.town().placed.size());
        // Sheds fill rows of 16 from row 3 down, going by the number already placed: n = 5 lands
        // on (5, 3), n = 16 on (0, 4). No two share a cell.
        const game::EntityId e = kit.place(shed, n % 16, 3 + n / 16);
        // Makes a bare record with none of the optional parts. A test adds the part it wants
        // restored before run().
        if (site) kit.town().sites[e].entity = e;
        auto ids = f.saved_entity("Template/Shed.rsc", std::move(components));
        entities[ids.first] = e;
        return {e, ids.second};
    }
    game::Site& site(game::EntityId e) { return kit.town().sites.at(e); }
    // Runs the producers pass once over all that was saved and returns what it logged. The capture
    // is made before the load so that no warning is missed.
    std::string run() {
        testkit::LogCapture log("hollenmark_sim::town::load::producers");
        TownLoad load(no_resources(), f.save, f.interning);
        load.entities = entities;
        load_producers(load, kit.town(), model);
        return log.text();
    }
};

// A saved cell record for crop fields and orchards alike. Without an entity the pointer is written
// in its default state, which the load restores as no entity.
Fields field_cell(std::int32_t x, std::int32_t y, std::optional<std::uint32_t> entity = std::nullopt, bool flag = false) {
    return fields_of({{"x", x}, {"y", y}, {"entity", entity ? SavePtr{*entity} : SavePtr{}}, {"flag", flag}});
}

TEST(ProducersPass, SitePartsAndTheirEdgeCases) {
    ProducerTown t;
    // A crop field whose crop does not resolve keeps its cells on the map.
    const auto [field, field_ids] = t.saved(
        {{"CropFieldComponent",
          fields_of({{"field.crop", t.f.ext("Template/MissingCrop.rsc")}, {"field.flag_49", true},
                     {"field.cells", list_of({field_cell(2, 3, std::nullopt, true), field_cell(16, 0), field_cell(0, -1), field_cell(15, 15)})}})}});
    // The pass fills a crop field that the site already has and does not create one, as the bare
    // site below shows.
    t.site(field).crop_field.emplace();
    const auto [orchard, orchard_ids] = t.saved(
        {{"OrchardComponent", fields_of({{"orchard.tree", t.f.ext("Template/Apple.rsc")},
                                         {"orchard.value_4c", std::int32_t{7}},
                                         {"orchard.trees", list_of({field_cell(1, 1, std::nullopt, true), field_cell(0, 99)})}})}});
    t.site(orchard).orchard.emplace();
    // Pick-up cells: off the map dropped; a missing list empties the cells.
    const auto [pickup, pickup_ids] = t.saved(
        {{"AutoPickupComponent", fields_of({{"pickup.on", true}, {"pickup.cells", std::vector<std::uint32_t>{0, 255, 256, 0xFFFFFFFFu}}})}});
    // Starts with cell 9 and the switch at 0, so the expected result proves that both were
    // replaced. In the saved list 255 is the last cell of a 16 by 16 map and 256 the first one
    // past it.
    t.site(pickup).pickup = game::PickupPart{{9}, 0};
    const auto [empty_pickup, empty_pickup_ids] = t.saved({{"AutoPickupComponent", Fields{}}});
    t.site(empty_pickup).pickup = game::PickupPart{{1, 2}, 1};
    const auto [cemetery, cemetery_ids] =
        t.saved({{"CemeteryComponent", fields_of({{"cemetery.graves", std::vector<std::uint32_t>{17, 300}}})}});
    // The old grave 1 must go: the saved list replaces it rather than being added to it.
    t.site(cemetery).graves = {1};
    const auto [no_graves, no_graves_ids] = t.saved({{"CemeteryComponent", Fields{}}});
    t.site(no_graves).graves = {1, 2};
    // A hunt without its time gets 0, not none.
    const auto [lodge, lodge_ids] = t.saved({{"HuntComponent", Fields{}}});
    // Production: a disabled switch; weights of another kind leave the site's.
    const auto [workshop, workshop_ids] = t.saved(
        {{"ConsumeProduceComponent", fields_of({{"produce.disabled", true}, {"consume_produce.selector", std::int32_t{2}},
                                                {"consume_produce.weights", std::vector<std::uint32_t>{1, 2}},
                                                {"consume_produce.produced", std::int32_t{5}}})}});
    // The saved weights are integers where floats are expected, so 0.5 and its count of 1 must
    // survive while the other saved values are still taken over.
    t.site(workshop).consume_produce = game::ProductionPart{{0.5f}, 1, 0, 0, 0};
    const auto [weighed, weighed_ids] = t.saved(
        {{"ConsumeProduceComponent", fields_of({{"consume_produce.weights", std::vector<float>{1.5f, 2.5f}}})}});
    t.site(weighed).consume_produce.emplace();
    // Without a production record nothing of it is read.
    const auto [idle, idle_ids] = t.saved({{"ConsumeProduceComponent", fields_of({{"produce.disabled", true}})}});
    const auto [sick, sick_ids] = t.saved(
        {{"DiseaseComponent", fields_of({{"disease.value_48", std::int32_t{5}}, {"disease.time_30", std::int64_t{30}}})}});
    t.site(sick).disease.emplace();
    const auto [healthy, healthy_ids] = t.saved({{"DiseaseComponent", fields_of({{"disease.value_48", std::int32_t{0}}})}});
    // Starts with the last field at 1, so that the saved 0 has to be written and not merely left
    // out.
    t.site(healthy).disease = game::BlightState{{}, 0, 0, 0, 0, 1};
    const auto [ruin, ruin_ids] = t.saved(
        {{"DestroyComponent", fields_of({{"destroy.damaged", true}, {"destroy.count", std::int32_t{3}},
                                         {"destroy.rebuild", t.f.ext("Template/Shed.rsc")}, {"destroy.time", std::int64_t{9}}})}});
    t.site(ruin).demolition.emplace();
    const auto [parts, parts_ids] = t.saved(
        {{"MultiObjectComponent", fields_of({{"multi.stages", std::int32_t{4}},
                                             {"multi.parts", list_of({fields_of({{"part", SavePtr{kNoSuchObject}}})})}})},
         {"UIComponent", fields_of({{"ui.pages", list_of({fields_of({{"page", std::int8_t{3}}})})}})},
         {"HappinessComponent", fields_of({{"happiness.registered", std::int8_t{1}}})}});
    // A site without these parts keeps none of them.
    const auto [bare, bare_ids] = t.saved({{"CropFieldComponent", fields_of({{"field.cells", list_of({field_cell(1, 1)})}})},
                                           {"FireComponent", fields_of({{"fire.burn", std::int64_t{4}}})}});
    // Nomads and tornadoes need no site: the wildlife pass brings them back.
    for (int i = 0; i < 3; ++i) t.saved({{"NomadComponent", Fields{}}}, false);
    t.saved({{"TornadoComponent", Fields{}}}, false);

    const std::string log = t.run();

    const game::CropFieldPart& crop = *t.site(field).crop_field;
    EXPECT_EQ(crop.crop, std::nullopt);
    EXPECT_EQ(std::tuple(crop.flag_48, crop.flag_49), std::tuple(0, 1));
    // A cell is stored as x + y * 16, so (2, 3) becomes 50 and (15, 15) becomes 255. The column
    // needs its own range check: (16, 0) would otherwise give 16, which is the valid cell (0, 1).
    // The order of the save is kept.
    EXPECT_ELEMENTS(crop.cells, game::CropFieldCell{2 + 3 * 16, 0, std::nullopt, 1},
                    game::CropFieldCell{15 + 15 * 16, 0, std::nullopt, 0});
    const game::OrchardPart& trees = *t.site(orchard).orchard;
    // Numbers are given out as templates resolve, so this 0 depends on the order in which the pass
    // restores parts. The ruin's rebuild template resolves too, and is checked just for being
    // there.
    EXPECT_EQ(trees.tree, std::optional<std::uint64_t>(0));  // the first template that resolved
    EXPECT_EQ(trees.value_4c, 7u);
    EXPECT_ELEMENTS(trees.trees, game::OrchardTree{17, 0, std::nullopt, 1});
    EXPECT_EQ(t.site(pickup).pickup, (game::PickupPart{{0, 255}, 1}));
    EXPECT_EQ(t.site(empty_pickup).pickup, (game::PickupPart{{}, 0}));
    EXPECT_ELEMENTS(t.site(cemetery).graves, 17);
    EXPECT_ELEMENTS(t.site(no_graves).graves);
    EXPECT_EQ(t.site(lodge).hunt_time, std::optional<game::Micros>(0));
    // The second field is the number of weights, still 1 here; then come the saved produced 5, the
    // selector 2 and the disabled switch as 1.
    EXPECT_EQ(t.site(workshop).consume_produce, (game::ProductionPart{{0.5f}, 1, 5, 2, 1}));
    // Two float weights replace the empty list and the count follows them to 2.
    EXPECT_EQ(t.site(weighed).consume_produce, (game::ProductionPart{{1.5f, 2.5f}, 2, 0, 0, 0}));
    EXPECT_FALSE(t.site(idle).consume_produce);
    // The saved value 5 is reduced to a flag of 1, while the time 30 is kept as it is.
    EXPECT_EQ(t.site(sick).disease, (game::BlightState{{}, 0, 30, 0, 0, 1}));
    EXPECT_EQ(t.site(healthy).disease->livestock, 0);
    const game::DemolitionPart& d = *t.site(ruin).demolition;
    // The one saved damaged flag fills both damaged and its copy. No refund is saved, so it stays
    // false.
    EXPECT_EQ(std::tuple(d.damaged, d.damaged_copy, d.count, d.time, d.refund), std::tuple(true, true, 3, 9, false));
    EXPECT_TRUE(d.rebuild_template);
    // The saved part points at an object that does not exist, and is dropped without a warning.
    EXPECT_ELEMENTS(t.site(parts).parts);
    EXPECT_EQ(t.site(parts).stages, std::optional(4));
    EXPECT_ELEMENTS(t.site(parts).view_bytes, 3);
    EXPECT_TRUE(t.site(parts).happiness_registered);
    EXPECT_FALSE(t.site(bare).crop_field);
    EXPECT_FALSE(t.site(bare).fire);
    // No entity here has a trade component, so the goods are not asked for.
    EXPECT_EQ(t.trade_goods_calls, 0);

    // The whole text is compared, so anything else logged fails the test. The drops are summed per
    // list into one line: (16, 0) and (0, -1) give 2 for the field, 256 and 0xFFFFFFFF give 2 for
    // the pick-up. The bare site's cells and the unresolved crop add nothing.
    EXPECT_EQ(log,
              "warning components not restored yet: {"
              "\"cemetery.graves (off the map)\": 1, \"field.cells (off the map)\": 2, "
              "\"orchard.trees (off the map)\": 1, \"pickup.cells (off the map)\": 2}\n");
}

TEST(ProducersPass, TradeRecord) {
    ProducerTown t;
    // The goods table: planks and fish, by their templates.
    t.f.kinds = {"Template\\Planks.rsc:resource", "Template\\Fish.rsc:resource"};
    const std::uint32_t planks = t.f.ref("Template/Planks.rsc");
    const std::uint32_t fish = t.f.ref("Template/Fish.rsc");
    // A trading post without a site still loads the goods, once.
    t.saved({{"TradeComponent", Fields{}}}, false);
    const auto [boat, boat_ids] = t.saved({}, false);
    // The last key is the boat's object id as long as ids grow with each saved entity, so it must
    // be read before the next saved() call.
    const std::uint32_t boat_object = std::prev(t.entities.end())->first;
    const auto request = [&](std::uint32_t material, std::int32_t count) {
        return fields_of({{"material", SaveExt{material}}, {"count", count}});
    };
    const auto [post, post_ids] = t.saved(
        {{"TradeComponent",
          fields_of({{"trade.merchant", SavePtr{boat_object}},
                     {"trade.merchants", list_of({fields_of({{"name", std::string("Hansa")},
                                                             {"materials", std::vector<std::uint32_t>{fish, 999, planks}},
                                                             {"value_18", std::int32_t{2}}})})},
                     {"trade.orders", list_of({fields_of({{"value_0", std::int32_t{6}}, {"value_4", std::int32_t{1}},
                                                          {"value_8", std::int32_t{40}}})})},
                     {"trade.stock", list_of({fields_of({{"material", SaveExt{fish}}, {"value_4", std::int32_t{12}},
                                                         {"value_8", std::int32_t{30}}})})},
                     {"trade.requests", list_of({request(planks, 5), request(fish, 1), request(planks, 8)})},
                     {"trade.time_78", std::int64_t{1000}}, {"trade.value_28", std::int32_t{1}},
                     {"trade.value_2c", std::int32_t{-1}}, {"trade.flag_70", true}, {"trade.flag_71", std::int8_t{2}}})}});
    t.site(post).trade = game::TradeState{};
    // A stale time that the saved 1000 has to overwrite.
    t.site(post).trade->visit_time = 5;

    t.run();

    // Two trade components were saved, one of them without a site, yet the hook runs a single
    // time.
    EXPECT_EQ(t.trade_goods_calls, 1);
    const game::TradeState& trade = *t.site(post).trade;
    EXPECT_EQ(trade.merchant, std::optional(boat));
    // The goods table numbers planks 0 and fish 1. The list {fish, 999, planks} becomes {1, 0}:
    // its order is kept and the unknown reference 999 is left out.
    EXPECT_ELEMENTS(trade.merchants, game::TradeMerchantState{"Hansa", {1, 0}, 2});
    EXPECT_ELEMENTS(trade.orders, game::TradeStandingOrder{6, 1, 40});
    // The last two fields are in the opposite order to the save: value_8 (30) comes before value_4
    // (12).
    EXPECT_ELEMENTS(trade.stock, game::TradeStockEntry{1, 30, 12});
    // A material named twice keeps its later amount.
    ASSERT_EQ(trade.requests.size(), 2u);
    // Planks were saved with 5 and then with 8, so entry 0 holds 8, neither the first amount nor
    // the sum 13.
    EXPECT_ELEMENTS(trade.requests, std::pair<const std::uint64_t, std::int32_t>{0, 8},
                    std::pair<const std::uint64_t, std::int32_t>{1, 1});
    // The saved -1 passes through unchanged as the current merchant, and flag_71, saved as 2,
    // counts as true.
    EXPECT_EQ(std::tuple(trade.visit_time, trade.mode, trade.current_merchant, trade.flag_70, trade.held),
              std::tuple(1000, 1, -1, 1, true));
}

TEST(ProducersPass, EntityRecordsAndCropPlants) {
    ProducerTown t;
    // These four records are kept in the town's own tables by entity, so the tree needs no site.
    const auto [tree, tree_ids] = t.saved(
        {{"FruitComponent", fields_of({{"fruit.value_30", 0.75f}, {"fruit.flag_34", true}})},
         {"TerraformComponent", fields_of({{"terraform.points", list_of({fields_of({{"point", std::vector<float>{1, 2, 3}}}),
                                                                         fields_of({{"point", std::vector<float>{1}}})})}})},
         {"TombstoneComponent", fields_of({{"tombstone.left", std::int64_t{77}}})},
         {"NaturalResourceComponent", fields_of({{"natural.flag_2d", true}})}},
        false);
    // Read before the weed is saved, since the last key would then be the weed's.
    const std::uint32_t tree_object = std::prev(t.entities.end())->first;
    const auto [weed, weed_ids] = t.saved({{"NaturalResourceComponent", fields_of({{"natural.flag_2d", true}})}}, false);
    const auto [mill, mill_ids] = t.saved(
        {{"TrackerComponent",
          fields_of({{"tracker.year", std::int32_t{3}},
                     {"tracker.this_year", list_of({fields_of({{"material", t.f.ext("Template/Flour.rsc")}, {"amount", std::int32_t{9}}}),
                                                    fields_of({{"material", t.f.ext("Template/Missing.rsc")}, {"amount", std::int32_t{1}}})})}})},
         {"CropFieldComponent", fields_of({{"field.cells", list_of({field_cell(4, 4, tree_object)})}})}});
    // Without this part the mill's cells would not be restored, and the cell at (4, 4) is what
    // ties the tree to a crop field.
    t.site(mill).crop_field.emplace();

    t.run();

    const game::Town& town = t.kit.town();
    EXPECT_EQ(town.tree_fruit.at(tree), (game::FruitState{0.75f, 0, true}));
    // The second saved point has one number instead of three and is dropped.
    EXPECT_EQ(town.terraform_records.at(tree), (game::TerraformRecord{{game::Vec3{1, 2, 3}}, {}}));
    EXPECT_EQ(town.cemetery_timers.at(tree), 77);
    const game::TrackerEntry& tracker = town.trackers.at(mill);
    EXPECT_EQ(tracker.year, 3);
    // Flour gets number 0 with its amount of 9; the entry whose template does not resolve is left
    // out.
    ASSERT_ELEMENTS(tracker.this_year, std::pair<std::uint64_t, std::int32_t>{0, 9});
    EXPECT_ELEMENTS(tracker.last_year);
    // Only the plant standing on a crop field takes its flag.
    EXPECT_EQ(town.natural_marks.at(tree), 1);
    // The weed saved the same flag but no field cell refers to it, so it gets no entry at all, not
    // an entry of 0.
    EXPECT_FALSE(town.natural_marks.contains(weed));
}

}  // namespace
}  // namespace hm::sim::test
