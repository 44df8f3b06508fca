// Sites of every kind through the saver and the loader's producers pass: what
// a site holds after its load and a change comes back equal.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "complete_objects.hpp"
#include "hm/sim/load/town_load.hpp"
#include "hm/sim/save/save.hpp"
#include "hm/testkit/town_kit.hpp"

namespace hm::sim::test {
namespace {

// A kit town with a trading post (entity 0) and two boats (entities 1 and
// 2); planks and fish are both trade goods (by their templates) and raw
// materials.
struct TradeTown {
    // The map is 16 cells wide, so a cell index is x + 16 * y. The lookups below ask the kit for
    // its town at each call, because save() moves the town out and back.
    testkit::TownKit kit{16};
    LoadFixture f;
    // Maps each saved object to its placed entity. saved() fills it, load() hands it to the
    // loader, and save() turns it round.
    EntityIdMap entities;
    TownModelCalls model;
    game::EntityId post = 0;

    // Adds one entity twice, as a placed shed and as an object in the fixture's save, and links
    // the two. With n entities already placed it goes to (2n, 3): the first three stand at x = 0,
    // 2 and 4, a free cell between neighbours.
    game::EntityId saved(std::vector<std::pair<std::string_view, Fields>> components) {
        const std::uint64_t shed = kit.building("kit:shed", 1, 1);
        const auto n = static_cast<std::int32_t>(kit.town().placed.size());
        const game::EntityId e = kit.place(shed, 2 * n, 3);
        entities[f.saved_entity("Template/Shed.rsc", std::move(components)).first] = e;
        return e;
    }

    TradeTown() {
        game::Town& town = kit.town();
        // Both lists are filled in the same order, so planks have index 0 and fish index 1 in
        // each.
        for (const char* key : {"Template\\Planks.rsc:resource", "Template\\Fish.rsc:resource"}) {
            const std::uint64_t t = kit.natural(key);
            town.trade_values.push_back(game::TradeValue{.template_index = t});
            town.raw_materials.push_back({.key = key});
        }
        // A name not yet among the templates is registered on the spot, so this lookup gives an
        // index for any name. Callers below rely on that when they dereference the result.
        f.interning.template_index = [this](std::string_view name) -> std::optional<std::uint64_t> {
            const std::string key = resource_path_key(name);
            auto& templates = kit.town().templates;
            for (std::uint64_t i = 0; i < templates.size(); ++i)
                if (templates[i].key == key) return i;
            return kit.natural(key);
        };
        // Goes the other way, from a position in the trade values to its template's key, and gives
        // nothing past the end of the list.
        f.interning.material_kind_key = [this](std::size_t i) -> std::optional<std::string_view> {
            const game::Town& t = kit.town();
            if (i >= t.trade_values.size()) return std::nullopt;
            return t.templates[t.trade_values[i].template_index].key;
        };
        // Both sides are normalised before comparing, so differences in how a path is spelled do
        // not matter. Unlike the template lookup, an unknown name is not added.
        f.interning.raw_material_index = [this](std::string_view name) -> std::optional<std::uint64_t> {
            const auto& list = kit.town().raw_materials;
            for (std::size_t i = 0; i < list.size(); ++i)
                if (resource_path_key(list[i].key) == resource_path_key(name)) return i;
            return std::nullopt;
        };
        // The trade goods are already set up above, so this callback leaves the town as it is.
        model.load_trade_goods = [](game::Town&) {};

        // The post must be saved first to become entity 0. Its trade part exists before any load,
        // and trade() depends on it.
        post = saved({{"TradeComponent", Fields{}}});
        town.sites[post].entity = post;
        town.sites[post].trade = game::TradeState{};
        saved({});
        saved({});
    }
    game::TradeState& trade() { return *kit.town().sites.at(post).trade; }

    // Runs the producers pass alone, with the entity map supplied by hand. A save written by
    // another TradeTown loads here too, as long as both added their objects in the same order, so
    // that object numbers and entities agree.
    void load(const LoadedSave& save) {
        TownLoad load(no_resources(), save, f.interning);
        load.entities = entities;
        load_producers(load, kit.town(), model);
    }
    LoadedSave save(const LoadedSave& base) {
        SimState sim;
        // town_save takes a whole SimState, so the town is moved into one and moved back
        // afterwards. In between, the kit's own town is moved-from and must not be read.
        sim.town.emplace(std::move(kit.town()));
        SaveLink& link = sim.save_link.emplace();
        // One empty entry for each placed entity comes first, so that the loop can assign by
        // entity index; an entity without a saved object keeps none.
        link.entity_objects.assign(sim.town->placed.size(), std::nullopt);
        for (const auto& [object, e] : entities) link.entity_objects[e] = object;
        LoadedSave out = base;
        EXPECT_EQ(town_save(sim, no_resources(), out), SaveCounts{});
        kit.town() = std::move(*sim.town);
        return out;
    }
};

// The state is put into the first town after its load, so the second town can have it from the
// saved file alone.
TEST(TradeRoundTrip, APostsMerchantsOrdersStockAndRequestsComeBackEqual) {
    struct Case {
        const char* name;
        game::TradeState state;
    };
    // The first state fills each list and gives one merchant no goods; the second leaves orders,
    // stock and requests empty, so empty lists must survive as well.
    const Case cases[] = {
        {"a merchant docked with goods",
         game::TradeState{.merchant = 2,
                          .merchants = {{"Hansa", {1, 0}, 2}, {"Lotta", {}, 0}},
                          .orders = {{6, 1, 40}, {1, 0, 0}},
                          .stock = {{1, 30, 12}, {0, 4, 100}},
                          .requests = {{0, 8}, {1, 1}},
                          .visit_time = 1'000'000,
                          .mode = 1,
                          .current_merchant = 0,
                          .flag_70 = 1,
                          .held = true}},
        {"no merchant, nothing asked", game::TradeState{.merchants = {{"Hansa", {}, 0}}, .visit_time = 5}},
    };
    for (const Case& c : cases) {
        TradeTown first;
        complete_objects(first.f.save);
        first.load(first.f.save);
        first.trade() = c.state;
        const LoadedSave saved = first.save(first.f.save);

        TradeTown second;
        complete_objects(second.f.save);
        second.load(saved);
        EXPECT_EQ(second.trade(), c.state) << c.name;
        // Saved again, nothing changes.
        EXPECT_EQ(testkit::make_state_bytes(second.save(saved)), testkit::make_state_bytes(saved)) << c.name;
    }
}

// One site of each kind the town model holds beside the trading post, its
// parts set after the load to what the rules could have made of them.
TEST(SiteRoundTrip, EveryKindOfSiteComesBackEqual) {
    using Components = std::vector<std::pair<std::string_view, Fields>>;
    // The set function runs in make() for both towns and once more after the first town's load, so
    // it has to give the same parts each time.
    struct Case {
        const char* name;
        Components components;
        std::function<void(game::Site&, TradeTown&)> set;
    };
    const auto template_index = [](TradeTown& t, std::string_view name) {
        return *t.f.interning.template_index(name);
    };
    const std::vector<Case> cases = {
        {"crop field", {{"CropFieldComponent", Fields{}}},
         [&](game::Site& s, TradeTown& t) {
             s.crop_field = game::CropFieldPart{};
             // 2 + 3 * 16 = 50 is column 2 of row 3, and 40 is column 8 of row 2. The second cell
             // leaves its mark at the default.
             s.crop_field->cells = {{.cell = 2 + 3 * 16, .mark = 1}, {.cell = 40}};
             s.crop_field->flag_48 = 1;
             s.crop_field->flag_49 = 1;
             // Wheat is not among the templates the constructor adds, so this call registers it in
             // the town.
             s.crop_field->crop = template_index(t, "Template\\Wheat.rsc:resource");
         }},
        {"orchard", {{"OrchardComponent", Fields{}}},
         [&](game::Site& s, TradeTown& t) {
             s.orchard = game::OrchardPart{};
             s.orchard->trees = {{.cell = 17, .harvest_mark = 1}, {.cell = 18}};
             s.orchard->value_4c = 7;
             s.orchard->flag_48 = 1;
             s.orchard->tree = template_index(t, "Template\\Apple.rsc:resource");
         }},
        {"forester", {{"ForesterComponent", Fields{}}, {"ConsumeProduceComponent", Fields{}}},
         [](game::Site& s, TradeTown&) {
             s.forester_plant = 1;
             s.forester_cut = true;
             s.consume_produce = game::ProductionPart{.weights = {1.5f, 2.5f}, .weight_count = 2, .produced = 5,
                                                      .selector = 1, .done = 1};
         }},
        {"fishing dock", {{"FishingComponent", Fields{}}},
         [](game::Site& s, TradeTown&) {
             s.fishing_marker = 1;
             s.fishing_value = 0.75f;
         }},
        {"hunting lodge", {{"HuntComponent", Fields{}}}, [](game::Site& s, TradeTown&) { s.hunt_time = 1'234; }},
        {"market and pick-up", {{"MarketComponent", Fields{}}, {"AutoPickupComponent", Fields{}}},
         [](game::Site& s, TradeTown&) { s.pickup = game::PickupPart{{0, 255}, 1}; }},
        {"demolition", {{"DestroyComponent", Fields{}}},
         [&](game::Site& s, TradeTown& t) {
             s.demolition = game::DemolitionPart{};
             s.demolition->rebuild_template = template_index(t, "Template\\Shed.rsc:resource");
             s.demolition->time = 9;
             s.demolition->count = 3;
             s.demolition->target = 4;
             s.demolition->damaged = true;
             s.demolition->damaged_copy = true;
         }},
        {"fire", {{"FireComponent", Fields{}}},
         [](game::Site& s, TradeTown&) {
             s.fire = game::FireState{.burn_left = 4, .spread_timer = 5, .doses = 2, .doses_at_spread = 1};
         }},
        {"blight", {{"DiseaseComponent", Fields{}}},
         [](game::Site& s, TradeTown&) {
             s.disease = game::BlightState{.check_clock = 10, .infection = 30, .kill_clock = 40, .spread_clock = 50,
                                           .livestock = 1};
         }},
        {"cemetery", {{"CemeteryComponent", Fields{}}}, [](game::Site& s, TradeTown&) { s.graves = {17, 40}; }},
        {"immigration", {{"ImmigrationComponent", Fields{}}},
         [](game::Site& s, TradeTown&) { s.immigration = game::ImmigrationPart{.time_48 = 77, .value_50 = 3}; }},
        {"parts, stages and pages",
         {{"MultiObjectComponent", Fields{}}, {"UIComponent", Fields{}}, {"HappinessComponent", Fields{}}},
         [](game::Site& s, TradeTown&) {
             s.stages = 4;
             // 200 is more than a signed byte can hold (it would read as -56), so the value has to
             // come back unsigned.
             s.view_bytes = {3, 200};
             s.happiness_registered = true;
         }},
    };
    for (const Case& c : cases) {
        // The parts a site's building gives it are there before the load.
        const auto make = [&](TradeTown& t) {
            // The constructor has placed entities 0 to 2, so this site is entity 3 in either town.
            // That lets the second town be asked for the first one's e.
            const game::EntityId e = t.saved(c.components);
            game::Site& s = t.kit.town().sites[e];
            s.entity = e;
            // Run here for two effects: it shows which parts the case uses, and it registers the
            // case's templates. Both towns do this in the same order, so the template indices in
            // the compared sites agree.
            c.set(s, t);
            const game::Site set = s;
            // The values are wiped and the parts put back empty, so that whatever the second town
            // holds later must come from the load. Graves, view bytes and the happiness flag get
            // no such preparation and stay at their defaults.
            s = game::Site{};
            s.entity = e;
            if (set.crop_field) s.crop_field.emplace();
            if (set.orchard) s.orchard.emplace();
            if (set.consume_produce) s.consume_produce.emplace();
            if (set.hunt_time) s.hunt_time = 0;
            if (set.pickup) s.pickup.emplace();
            if (set.demolition) s.demolition.emplace();
            if (set.fire) s.fire.emplace();
            if (set.disease) s.disease.emplace();
            if (set.immigration) s.immigration.emplace();
            if (set.stages) s.stages = 0;
            // These two are plain values, not optionals, and 2 is treated as no such part. Any
            // other value becomes 0: the part is there, but its value is still to be loaded.
            if (set.forester_plant != 2) s.forester_plant = 0;
            if (set.fishing_marker != 2) s.fishing_marker = 0;
            complete_objects(t.f.save);
            return e;
        };
        TradeTown first;
        const game::EntityId e = make(first);
        first.load(first.f.save);
        // Set again on the loaded site, since make() had emptied it. The copy taken next includes
        // whatever else the load put there.
        c.set(first.kit.town().sites.at(e), first);
        const game::Site want = first.kit.town().sites.at(e);
        const LoadedSave saved = first.save(first.f.save);

        TradeTown second;
        make(second);
        // Loads the first town's save against the second town's own entity map, which works
        // because make() built the same objects in the same order.
        second.load(saved);
        EXPECT_TRUE(second.kit.town().sites.at(e) == want) << c.name;
        EXPECT_EQ(testkit::make_state_bytes(second.save(saved)), testkit::make_state_bytes(saved)) << c.name;
    }
}

}  // namespace
}  // namespace hm::sim::test
