// A trading post's trade state through the saver and the loader's producers
// pass: what the post holds after its load and a change comes back equal.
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
    testkit::TownKit kit{16};
    LoadFixture f;
    EntityIdMap entities;
    TownModelCalls model;
    game::EntityId post = 0;

    // Places a one-cell shed and ties its save object to the new entity in `entities`, the map
    // that `load` hands to the loader and `save` turns round.
    game::EntityId saved(std::vector<std::pair<std::string_view, Fields>> components) {
        const std::uint64_t shed = kit.building("kit:shed", 1, 1);
        const auto n = static_cast<std::int32_t>(kit.town().placed.size());
        // `n` counts the entities placed so far, so the three calls give x 0, 2 and 4 on row 3 and
        // no two sheds overlap.
        const game::EntityId e = kit.place(shed, 2 * n, 3);
        entities[f.saved_entity("Template/Shed.rsc", std::move(components)).first] = e;
        return e;
    }

    TradeTown() {
        game::Town& town = kit.town();
        // Both lists are filled in the same order, so index 0 is planks and index 1 is fish in
        // `trade_values` and in `raw_materials` alike.
        for (const char* key : {"Template\\Planks.rsc:resource", "Template\\Fish.rsc:resource"}) {
            const std::uint64_t t = kit.natural(key);
            town.trade_values.push_back(game::TradeValue{.template_index = t});
            town.raw_materials.push_back({.key = key});
        }
        f.interning.material_kind_key = [this](std::size_t i) -> std::optional<std::string_view> {
            const game::Town& t = kit.town();
            if (i >= t.trade_values.size()) return std::nullopt;
            return t.templates[t.trade_values[i].template_index].key;
        };
        // Both sides go through `resource_path_key`, so a name matches by its normalised path, not
        // by its exact spelling. An unknown name gives no index.
        f.interning.raw_material_index = [this](std::string_view name) -> std::optional<std::uint64_t> {
            const auto& list = kit.town().raw_materials;
            for (std::size_t i = 0; i < list.size(); ++i)
                if (resource_path_key(list[i].key) == resource_path_key(name)) return i;
            return std::nullopt;
        };
        // The constructor has already put the goods in the town, so this call of the loader has
        // nothing left to add.
        model.load_trade_goods = [](game::Town&) {};

        // The post must be made first to get id 0. The two empty entities after it give ids 1 and
        // 2 save objects, which `.merchant = 2` in the first case needs.
        post = saved({{"TradeComponent", Fields{}}});
        town.sites[post].entity = post;
        town.sites[post].trade = game::TradeState{};
        saved({});
        saved({});
        complete_objects(f.save);
    }
    game::TradeState& trade() { return *kit.town().sites.at(post).trade; }

    void load(const LoadedSave& save) {
        TownLoad load(no_resources(), save, f.interning);
        load.entities = entities;
        load_producers(load, kit.town(), model);
    }
    LoadedSave save(const LoadedSave& base) {
        SimState sim;
        // The town is moved, not copied, and handed back after the save; otherwise a later
        // `trade()` would look into a moved-from town. EXPECT_EQ goes on after a failure, so the
        // town comes back then too.
        sim.town.emplace(std::move(kit.town()));
        SaveLink& link = sim.save_link.emplace();
        // One slot for each placed entity, sized before the loop because the loop writes by entity
        // id.
        link.entity_objects.assign(sim.town->placed.size(), std::nullopt);
        for (const auto& [object, e] : entities) link.entity_objects[e] = object;
        LoadedSave out = base;
        EXPECT_EQ(town_save(sim, no_resources(), out), SaveCounts{});
        kit.town() = std::move(*sim.town);
        return out;
    }
};

TEST(TradeRoundTrip, APostsMerchantsOrdersStockAndRequestsComeBackEqual) {
    struct Case {
        const char* name;
        game::TradeState state;
    };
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
        first.load(first.f.save);
        // The state is set after the load and only in the first town, so the second can get it
        // only through the save.
        first.trade() = c.state;
        const LoadedSave saved = first.save(first.f.save);

        TradeTown second;
        second.load(saved);
        EXPECT_EQ(second.trade(), c.state) << c.name;
        // Saved again, nothing changes.
        EXPECT_EQ(testkit::make_state_bytes(second.save(saved)), testkit::make_state_bytes(saved)) << c.name;
    }
}

}  // namespace
}  // namespace hm::sim::test
