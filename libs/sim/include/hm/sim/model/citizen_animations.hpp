// The citizens' animation sets, as a new town and a loaded one get them:
// the citizen model's animation group of each variant becomes the shared
// character record of that variant, whose clips every citizen of that sex
// plays. Without them no citizen moves, works or carries.
#pragma once

#include "hm/formats/world/animation.hpp"
#include "hm/game/model/character_store.hpp"
#include "hm/game/model/templates.hpp"
#include "hm/game/model/town.hpp"

namespace hm::sim {

// One clip from one animation of a group: its frames, their rate and
// numbering, the loop, the shared-play mark, the end time and the event marks.
game::AnimationClipData animation_clip_of(const formats::Animation& animation);

// The clips of a loaded group, named by the group's resource key.
game::AnimationSet animation_set_of(const game::AnimationGroupData& group);

// Gives the town one shared character record per variant of the citizen
// model (the town's loaded citizen animations) and the character store the
// sets they name. A variant without a group gives no record, so its citizens
// stand; a town without a citizen model keeps what it has.
void install_citizen_animations(game::Town& town);

}  // namespace hm::sim
