// The trading post of the demo: a building that keeps goods for the traders
// who moor at it, the two kinds of trader that come (a miller bringing food
// for wood, a carter bringing wood for food), the kinds of goods its standing
// purchases name, and its window. No start town has one and the build menu
// does not offer it: a town gets one from a save.
#include <string>
#include <utility>
#include <vector>

#include "hm/formats/datagen/economy_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"
#include "hm/formats/datagen/trade_builders.hpp"
#include "hm/formats/datagen/ui_builders.hpp"
#include "hm/formats/datagen/template_builders.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/entity.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

namespace {

using namespace hm::formats;
using namespace hm::datagen;

constexpr std::string_view kTraderNames = "Dialog\\StringTable.rsc:traders";
constexpr std::string_view kGoodKinds = "Dialog\\StringTable.rsc:tradeKinds";

MerchantKind merchant(const char* name, std::uint32_t brings, std::uint32_t buys, std::uint32_t buys_cheaply) {
    MerchantKind m;
    m.string_table = std::string(kTraderNames);
    m.name = name;
    m.word_1 = 2;  // kinds of goods a visit brings
    m.offered = brings;
    m.full_price = buys;
    m.reduced_price = buys_cheaply;
    return m;
}

}  // namespace

void put_demo_trade(ResourceSet& set) {
    // The trader's boat: a character of its own, never drawn while no boat
    // sails the demo's river.
    put_template(set, kDemoTraderBoat, 0, {{"character", make_character_description(CharacterDescription{})}});

    TradeDescription trade;
    trade.trader = std::string(kDemoTraderBoat);
    trade.merchants = {merchant("miller", kFood, kWood, kFuel), merchant("carter", kWood, kFood, 0)};
    // A trader every month or so, whatever the town's size.
    trade.visit_intervals = {{1'000'000, 1.0f, 0.25f, 1, 1}};
    trade.reference_3 = std::string(kGoodKinds);
    trade.notes = {{kFood, "", "food"}, {kWood, "", "wood"}, {kFuel, "", "fuel"}};
    StorageDescription store;
    store.accepts = kWood | kFood | kFuel;
    store.capacity = 400;
    PointList points;
    points.action_points = {{"use", 0, -2.0f, 0, 0}, {"use", 2.0f, 0, 0, 0}};
    const std::string points_key = std::string(kDemoTradingPost) + ":points";
    set.put(points_key, make_point_list(points));
    // The storehouse's building stands for the post.
    const ResourceIndex before = set.mount();
    const auto model = pkg_read_by_key(before, std::string(kNewGameStorehouse) + ":model");
    put_template(set, kDemoTradingPost, kSiteBucket,
                 {{"map", make_map_description({2, "xxx\nxxx\nxxx\n", true, false, false, 0})},
                  {"createplaced", make_description(CreatePlacedDescription{1u << 2, {}, "", 3, 3, 0, std::nullopt})},
                  {"model", model ? *model : make_model_description(ModelDescription{})},
                  {"interact", make_interact_description({points_key})},
                  {"workplace", make_description(WorkPlaceDescription{std::nullopt, std::nullopt})},
                  {"build", make_description(BuildDescription{{}, 4, false})},
                  {"storagelocation", make_description(StorageLocationDescription{0})},
                  {"storage", make_description(store)},
                  {"trade", make_description(trade)},
                  // Listed among its parts, so that a save keeps the window's
                  // choices with the post.
                  {"ui", trade_window_description()}});
    for (auto& [key, bytes] : trade_resources()) set.put(key, std::move(bytes));
    set.put(kTraderNames, make_string_table({{"miller", "Miller"}, {"carter", "Carter"}}));
    set.put(kGoodKinds, make_string_table({{"food", "Food"}, {"wood", "Wood"}, {"fuel", "Fuel"}}));
}

}  // namespace hm::demo
