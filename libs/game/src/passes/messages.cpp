// The message handlers that hand a citizen's message to the rules of roads,
// clearing, piles and sites.
#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/game/layout/delivery/clearing.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/game/work/roads/roads.hpp"

namespace hm::game {

// Routes a citizen's message to the town rule that carries it out. The handlers share one
// parameter list and don't call each other; what they share is the pass, with its town context and
// job registry. The road, pick-up and quarry handlers pass message fields straight on, while the
// natural resource handler first branches on the message code and checks its target.
void complete_road_message(CitizenPass& pass, CitizenIndex, const ComponentMessage& message) {
    complete_road(pass.ctx, message.value_38, static_cast<std::uint8_t>(message.message),
                  static_cast<std::uint8_t>(message.value_3c));
}

// Code 0 clears the target into a pile, code 1 takes it off the clearing list, and any other code
// starts an animation clip on it.
void natural_resource_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message) {
    Town& town = pass.ctx.town;
    const EntityId target = message.entity;
    if (message.message == 0) {
        // A target gone from the placed list (a stale id, a save) is no
        // message at all.
        if (target >= town.placed.size()) return;
        const PlacedEntity& p = town.placed[target];
        // Cells are numbered row by row: x 3, y 2 on a map 10 wide is cell 23.
        const std::int32_t cell = p.x + p.y * static_cast<std::int32_t>(pass.ctx.width);
        const Job* found = nullptr;
        for (const auto& [id, job] : pass.registry.works) {
            if (job.cell == cell) {
                found = &job;
                break;
            }
        }
        HM_ASSERT(citizen < town.citizens.size(), "message of a citizen outside the list");
        const bool educated = town.citizens[citizen].education >= rule_int(town.rules, RuleKey::LessonsNeeded);
        // Without a job on the cell both the flag and the id are 0, so the flag alone tells "no
        // job" from a job whose id is 0.
        clear_resource_to_pile(pass.ctx, citizen, target, educated ? 1 : 0, found != nullptr ? 1 : 0,
                               found != nullptr ? found->id : 0, message.value_38 != 0);
        queue_pickup_jobs(pass.ctx, pass.registry);
        return;
    }
    if (message.message == 1) {
        town.clearing.entities.erase(target);
        return;
    }
    if (target >= town.placed.size()) return;
    PlacedEntity& p = town.placed[target];
    if (p.template_index >= town.templates.size()) return;
    const EntityTemplate& t = town.templates[p.template_index];
    if (p.variant >= t.variant_animations.size() || !t.variant_animations[p.variant]) return;
    // A negative clip number is raised to 0 before the unsigned cast, which would otherwise turn
    // it into a huge index.
    const std::uint64_t clip = static_cast<std::uint64_t>(std::max(message.value_38, 0));
    if (clip >= t.variant_animations[p.variant]->animations.size()) return;
    p.animation_playing = 1;
    p.clip = clip;
    p.time = 0;
    p.previous_time = 0;
    p.speed = 1.0f;
    watch_animation(town, target);
}

void pickup_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message) {
    pickup_pile(pass.ctx, pass.registry, citizen, message.entity);
}

void quarry_message(CitizenPass& pass, CitizenIndex, const ComponentMessage& message) {
    queue_progress_view_update(pass.ctx, message.entity);
}

}  // namespace hm::game
