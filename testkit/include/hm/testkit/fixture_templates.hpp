// The fixture town's templates (hm/testkit/town_frame.hpp, `fixture_town`)
// written into a resource set as the loader reads them, over the new-game
// package, so that a save of the fixture town loads as a simulation.
//
//   testkit::ResourceSet set;
//   testkit::put_new_game(set, 64);
//   testkit::complete_kit_town(kit.town());
//   testkit::put_fixture_town_templates(set, kit.town());
//   auto sim = sim::simulation_from_save(set.mount(), file);
#pragma once

#include "hm/game/model/town.hpp"
#include "hm/testkit/new_game_builders.hpp"

namespace hm::testkit {

// What a town the town model assembles always has and a kit town is not
// given: the fire fighters' grid of its map, and a residence record (its
// template's families, on the site's inventory) for every listed residence
// without one. A load gives a town both, so a kit town saved without them
// would not save again as it was.
void complete_kit_town(game::Town& town);

// Writes the town's professions (its keys, in its order, as the profession
// list), and a template resource for every template and raw material of the
// town under a path made from its key ("Fixture\{key}.rsc", ':' made '_'),
// which becomes the template's or material's key in the town. A material and
// the templates of its piles share one resource, as a good's piles are its
// own template; a pile template whose two good values are both 0 (which
// would make it no good's) gets a good's usual (1, 0), here and in the town.
// Sites get a build part and the parts their site template
// has: residence, storage, workplace, workers and a workshop's recipes (its
// goods and products by their paths).
void put_fixture_town_templates(ResourceSet& set, game::Town& town);

}  // namespace hm::testkit
