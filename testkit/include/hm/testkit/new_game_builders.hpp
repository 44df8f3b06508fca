// The new-game package's writers (hm/formats/datagen/new_game.hpp) under the
// test kit's names, and what only tests use with it: stand-ins of the nature
// rules of a new town and its citizens' walking clips.
//
//   testkit::ResourceSet set;
//   testkit::put_new_game(set);
//   formats::ResourceIndex index = set.mount();
//   auto map = sim::map_generate(index, sim::new_game_params_default());
#pragma once

#include "hm/formats/datagen/new_game.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/model/assembly.hpp"
#include "hm/testkit/template_builders.hpp"

namespace hm::testkit {

using namespace hm::datagen;

// Stand-ins of the nature rules of a new town, for tests: the start entities
// placed as the start-area seeding places them, natural resources on every
// free dry cell at the template's stride (no draws), no herds, livestock or
// fire grid.
const sim::NewTownRules& fake_new_town_rules();

// The clips a new town's citizens play, as the test kit's towns have them
// (the game's loading gives them their model's): for the "male" and "female"
// characters, clip 0 stands and every other of 32 moves its root 0.05 a frame.
void install_walking_clips(game::Town& town);

}  // namespace hm::testkit
