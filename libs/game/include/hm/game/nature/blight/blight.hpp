// Blight: a disease of farmland. A field, orchard or pasture catches it in
// the months its values allow, loses a plant (or an animal) per kill period,
// infects neighbours that grow the same thing, and heals when its infection
// runs out or nothing is left on it.
#pragma once

#include <cstdint>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// The blight notice's kind and value.
inline constexpr std::uint32_t kBlightNotice = 12;
inline constexpr std::uint32_t kBlightNoticeValue = 3;
// Bit of the town's fire setting that stops new infections (running ones
// still kill, spread and heal).
inline constexpr std::uint32_t kNoBlightBit = 1u << 5;
// Draws of one kill attempt before it gives up.
inline constexpr int kKillDraws = 50;

// The entities on the site's rectangle, row by row, one per occupied cell
// (an entity on several cells is listed for each).
std::vector<EntityId> blight_site_entities(const TownContext& ctx, EntityId site);
// A pasture without animals, or a site with no living natural entity on it.
bool site_is_bare(const TownContext& ctx, EntityId site);
// What the site grows: a pasture's livestock, else its first living natural
// entity's template, else its field's crop or orchard's tree choice.
CropIdentity site_crop_identity(const TownContext& ctx, EntityId site);
// Infects the site when it has blight values and something to infect:
// the notice, and a full infection with its clocks at 0.
void infect_site(TownContext& ctx, EntityId site);
// One visit of the site after `elapsed` µs: an infection kills, spreads and
// heals; a healthy site checks for a new one in its months.
void blight_pass(TownContext& ctx, EntityId site, Micros elapsed);

}  // namespace hm::game
