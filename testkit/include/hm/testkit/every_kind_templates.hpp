// A package laid over the new-game package (hm/testkit/new_game_builders.hpp)
// with a template of every kind of site the town model builds and the animals
// and boats they need: a crop field, an orchard, a fold for sheep, a trading
// post whose merchants come by boat, a forester, a fishing dock, a hunting
// lodge, a market, a cemetery, an immigrants' camp and a well; the fold, the
// market and the well can burn, fall ill or be demolished. Deer roam the map.
// Its start condition is the new-game one with deer and three sheep.
//
//   testkit::ResourceSet set;
//   testkit::put_new_game(set, 64);
//   testkit::put_every_kind_templates(set);
//   auto town = sim::assemble_new_town(set.mount(), testkit::kEveryKindStart, ...);
#pragma once

#include "hm/testkit/new_game_builders.hpp"

namespace hm::testkit {

inline constexpr const char* kEveryKindStart = "Game\\StartCondition\\Farmstead.rsc:resource";
inline constexpr const char* kEveryKindField = "Template\\Field.rsc";
inline constexpr const char* kEveryKindWheat = "Template\\Wheat.rsc";
inline constexpr const char* kEveryKindOrchard = "Template\\Orchard.rsc";
inline constexpr const char* kEveryKindAppleTree = "Template\\AppleTree.rsc";
inline constexpr const char* kEveryKindFold = "Template\\Fold.rsc";
inline constexpr const char* kEveryKindSheep = "Template\\Sheep.rsc";
inline constexpr const char* kEveryKindWool = "Template\\Wool.rsc";
inline constexpr const char* kEveryKindDeerLand = "Template\\DeerLand.rsc";
inline constexpr const char* kEveryKindDeerHerd = "Template\\DeerHerd.rsc";
inline constexpr const char* kEveryKindDeer = "Template\\Deer.rsc";
inline constexpr const char* kEveryKindTradingPost = "Template\\TradingPost.rsc";
inline constexpr const char* kEveryKindBoat = "Template\\Cog.rsc";
inline constexpr const char* kEveryKindForester = "Template\\Forester.rsc";
inline constexpr const char* kEveryKindFishingDock = "Template\\FishingDock.rsc";
inline constexpr const char* kEveryKindFish = "Template\\Fish.rsc";
inline constexpr const char* kEveryKindHuntingLodge = "Template\\HuntingLodge.rsc";
inline constexpr const char* kEveryKindMarket = "Template\\Market.rsc";
inline constexpr const char* kEveryKindCemetery = "Template\\Cemetery.rsc";
inline constexpr const char* kEveryKindTombstone = "Template\\Tombstone.rsc";
inline constexpr const char* kEveryKindCamp = "Template\\Camp.rsc";
inline constexpr const char* kEveryKindWell = "Template\\Well.rsc";

// Writes the templates above and the start condition `kEveryKindStart` into
// a set that holds the new-game package.
void put_every_kind_templates(ResourceSet& set);

}  // namespace hm::testkit
