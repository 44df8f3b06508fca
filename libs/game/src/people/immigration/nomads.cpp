// Nomads waiting at a town hall.
#include "hm/game/people/immigration/nomads.hpp"

#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/random.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/layout/town/geometry.hpp"

namespace hm::game {

namespace {

// A stroll target stands on a cell byte below this: kinds 0 to 2 without
// any flag bit.
constexpr std::uint8_t kStrollCellBelow = 3;
// The stroll square: 8 cells to the low side, 7 to the high side.
constexpr std::int32_t kStrollLow = 8;
// With the low side and the centre this makes a 16 by 16 square: a centre at 20 covers 12 to 27.
// Cells off the map are dropped, not shifted inwards.
constexpr std::int32_t kStrollHigh = 7;

// Sends a waiting nomad to a random free cell near its arrival target. The square is centred on
// the stored target, not on where the nomad stands, and the target is not changed here, so
// repeated strolls do not drift away from it.
void stroll(TownContext& ctx, EntityId id) {
    Town& town = ctx.town;
    const float wait = 30.0f + 15.0f * core::rand_float_tol(ctx.rng);
    NomadRecord& nomad = town.characters.nomads.at(id);
    // The wait is set before looking for cells, so a nomad with nowhere to go tries again only
    // after a full wait. A draw of 0 gives 30 seconds, one of 0.5 gives 37.5.
    nomad.wander_timer = seconds_to_micros(static_cast<double>(wait));
    HM_ASSERT(ctx.width >= 1, "a map without cells");
    const auto width = static_cast<std::int32_t>(ctx.width);
    const std::int32_t centre = world_to_cell_index(ctx.width, nomad.to.x, nomad.to.y);
    const std::int32_t cx = centre % width;
    const std::int32_t cz = centre / width;
    std::vector<std::int32_t> cells;
    const auto& types = town.town_map.cell_types;
    for (std::int32_t z = cz - kStrollLow; z <= cz + kStrollHigh; ++z) {
        for (std::int32_t x = cx - kStrollLow; x <= cx + kStrollHigh; ++x) {
            if (x < 0 || z < 0 || x >= width || z >= width) continue;
            const std::int32_t cell = x + z * width;
            HM_ASSERT(static_cast<std::size_t>(cell) < types.size(), "cell outside the map");
            if (types[static_cast<std::size_t>(cell)] < kStrollCellBelow) cells.push_back(cell);
        }
    }
    // This also keeps the draw below from being asked for a number out of zero cells.
    if (cells.empty()) return;
    const std::uint32_t k = core::rand_below(ctx.rng, static_cast<std::uint32_t>(cells.size()));
    const float jz = 0.33f * core::rand_float_tol(ctx.rng);
    const float jx = 0.33f * core::rand_float_tol(ctx.rng);
    const Vec3 centre_of_cell = cell_world_position(ctx, cells[k]);
    character_walk_to(town, ctx.rng, id, {centre_of_cell.x + jx, centre_of_cell.y + jz, centre_of_cell.z});
}

}  // namespace

// Moves each idle nomad one stage on: an arriving one is reported to its hall and becomes waiting,
// a waiting one strolls when its timer runs out, and one that is leaving is removed.
void update_nomads(TownContext& ctx, Micros step) {
    Town& town = ctx.town;
    // The ids are copied first because removal and the hall's callback can change the map during
    // the pass; each id is then looked up again and skipped if gone.
    std::vector<EntityId> ids;
    ids.reserve(town.characters.nomads.size());
    for (const auto& [id, nomad] : town.characters.nomads) ids.push_back(id);
    for (const EntityId id : ids) {
        const auto it = town.characters.nomads.find(id);
        if (it == town.characters.nomads.end()) continue;
        NomadRecord& nomad = it->second;
        // Pending actions hold everything back, the wander timer included. An arriving nomad
        // therefore counts as arrived only when its actions are done.
        if (!nomad.character.actions.levels.empty()) continue;
        if (nomad.state == kNomadArriving) {
            // Held by value, since the record may be gone once the callback returns.
            const std::optional<EntityId> hall = nomad.town_hall;
            if (!hall || !town.sites.contains(*hall)) {
                remove_nomad(ctx, id);
                continue;
            }
            HM_ASSERT(ctx.hooks.nomad_site_callback != nullptr, "no town hall callback");
            ctx.hooks.nomad_site_callback(ctx, *hall, kNomadArrived);
            // The town hall may have taken the nomad in or away meanwhile.
            if (const auto still = town.characters.nomads.find(id); still != town.characters.nomads.end())
                still->second.state = kNomadWaiting;
            continue;
        }
        // The states are compared by order, so any state numbered after leaving is removed too.
        if (nomad.state >= kNomadLeaving) {
            remove_nomad(ctx, id);
            continue;
        }
        nomad.wander_timer -= step;
        if (nomad.wander_timer >= 0) continue;
        stroll(ctx, id);
    }
}

// Ends a nomad's record, its tree entry and its placed entity. An unknown id is ignored, so a
// second call does nothing.
void remove_nomad(TownContext& ctx, EntityId id) {
    Town& town = ctx.town;
    const auto it = town.characters.nomads.find(id);
    if (it == town.characters.nomads.end()) return;
    // The slot has to be read before the erase destroys the record.
    const std::int32_t node = it->second.character.tree_slot;
    town.characters.nomads.erase(it);
    const auto& slots = town.characters.tree.slots;
    // A slot out of range or already free is left alone, so nothing is unlinked twice.
    if (node >= 0 && static_cast<std::size_t>(node) < slots.size() &&
        slots[static_cast<std::size_t>(node)].kind != CharacterKind::Free)
        character_tree_unlink(town.characters, node);
    HM_ASSERT(id < town.placed.size(), "placed index outside the placed list");
    // The placed entry is only marked dead, not erased, because ids are indexes into that list and
    // erasing would shift the later ones.
    town.placed[id].alive = 0;
    town.ended.push_back(id);
    town.town_changed = true;
}

void add_nomads_building_rules(BuildingRules& rules) { rules.remove_character = &remove_nomad; }

}  // namespace hm::game
