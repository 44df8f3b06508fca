// The windows that selecting a citizen, a house, the woodcutter's hut, the
// town hall or a shed opens in the demo town.
#include "hm/formats/datagen/entity_window_builders.hpp"
#include "hm/formats/datagen/new_game.hpp"

#include "demo_parts.hpp"

namespace hm::demo {

void put_demo_entity_windows(datagen::ResourceSet& set) {
    datagen::put_entity_windows(set, {datagen::kNewGameCitizen,
                                      datagen::kNewGameHouse,
                                      "Template\\WoodcuttersHut.rsc",
                                      datagen::kNewGameStorehouse,
                                      {{"Template\\TownHall.rsc", "townHall"}, {"Template\\Shed.rsc", "shed"}}});
}

}  // namespace hm::demo
