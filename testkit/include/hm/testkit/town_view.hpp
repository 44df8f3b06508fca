// A town for the town view's tests: templates with model variants (two of
// them naming one mesh), a storehouse whose stock shows as piles, citizens
// (one carrying goods, one a child), an animal, a trade boat and a nomad,
// with a package of the meshes, materials and carried-goods models they name.
#pragma once

#include <cstdint>

#include "hm/formats/pkg/index.hpp"
#include "hm/game/model/placed.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::testkit {

// Template indices of the fixture.
enum TownViewTemplate : std::uint64_t {
    kViewHouse = 0,
    kViewShed = 1,  // names the house's mesh
    kViewStorehouse = 2,
    kViewLogs = 3,  // raw material 0, four pile models
    kViewBoat = 4,
    kViewNomad = 5,  // three variants
    kViewDeer = 6,
    kViewTree = 7,
};

// Raw materials: 0 wood, 1 stone, 2 food, each of size 1.
inline constexpr std::uint64_t kViewWood = 0;
inline constexpr std::uint64_t kViewStone = 1;
inline constexpr std::uint64_t kViewFood = 2;

// Placed entities: 0 a house, 1 a shed, 2 the 4 × 4 storehouse (storage 0,
// capacity 100, 50 wood) in the town storage list, 3 an inactive house, then
// `trees` trees in a row.
inline constexpr std::uint64_t kViewStoreEntity = 2;

// Citizens: 0 a man of the adult age carrying wood 3, stone 3 and food 1;
// 1 a girl just below it with no load.
sim::SimState town_view_state(std::size_t trees = 0);

// The meshes (houses and piles: boxes; citizens: a skinned column with a
// "tool" bone; trees: a trunk and leaf cards), their materials and
// textures, and the ":model" of each raw material naming its carried model.
formats::ResourceIndex town_view_package();

// A placed entity of W x H cells at (X, Y) facing YAW, with variant and model
// 0, centred on its cells in a map MAP_WIDTH cells wide.
game::PlacedEntity placed_entity(std::uint64_t template_index, std::int32_t x, std::int32_t y, std::int32_t w,
                                 std::int32_t h, float yaw, std::int32_t map_width);

}  // namespace hm::testkit
