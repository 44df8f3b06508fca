// The end and work animations of placed entities, played in the town step;
// an entity whose end is over leaves the world.
#include <algorithm>
#include <atomic>
#include <string>

#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "nature_detail.hpp"

namespace hm::game {

using namespace nature_detail;

namespace {

std::atomic<bool> missing_clip_seen{false};

const AnimationClipData* clip_of(const EntityTemplate& t, const PlacedEntity& p) {
    const auto& clips = t.nature.variant_clips;
    if (p.variant >= clips.size() || p.clip >= clips[p.variant].size()) return nullptr;
    return &clips[p.variant][p.clip];
}

// The entities whose animation plays or whose end has begun, from the whole
// placed list: once per town (a town made or loaded elsewhere), after which
// every rule that starts one puts it on the list.
void rebuild_watch(Town& town) {
    town.animating.clear();
    for (EntityId e = 0; e < town.placed.size(); ++e) {
        const PlacedEntity& p = town.placed[e];
        if (p.alive != 0 && (p.animation_playing != 0 || p.dying != 0)) town.animating.insert(e);
    }
    town.animating_known = true;
}

}  // namespace

bool update_natural_animations(SeedingContext& ctx, core::Scheduler& scheduler, float dt) {
    Town& town = ctx.town;
    const Micros step = core::sat_f64_to_i64(static_cast<double>(dt) / 1e-6);
    scheduler.clock = core::saturating_add(scheduler.clock, step);
    if (!town.animating_known) rebuild_watch(town);

    bool changed = false;
    std::vector<EntityId> ended;
    std::vector<EntityId> idle;
    for (const EntityId e : town.animating) {
        PlacedEntity& p = town.placed[e];
        if (p.alive == 0) {
            idle.push_back(e);
            continue;
        }
        if (p.animation_playing == 0) {
            if (p.dying != 0) {
                ended.push_back(e);
                changed = true;
            } else {
                idle.push_back(e);
            }
            continue;
        }
        const EntityTemplate& t = template_at(town, p.template_index);
        const AnimationClipData* clip = clip_of(t, p);
        if (clip == nullptr) {
            // A clip its model lacks (a save from other data): its end can
            // never come, so a dying entity goes at once instead of standing
            // for ever.
            warn_once(missing_clip_seen, "a placed entity plays a clip its model does not have");
            if (p.dying != 0) {
                ended.push_back(e);
                changed = true;
            } else {
                idle.push_back(e);
            }
            continue;
        }
        if (clip->loops || p.time < clip->duration) {
            const std::vector<std::size_t> events =
                advance_animation_clock(*clip, ClipClock{p.time, p.previous_time, p.last_step, p.speed}, step, true);
            changed = true;
            for (const std::size_t i : events) {
                if (i >= clip->event_names.size() || clip->event_names[i].empty()) continue;
                const std::string& name = clip->event_names[i];
                const auto record = std::find_if(t.nature.events.begin(), t.nature.events.end(),
                                                 [&](const TemplateEvent& r) { return r.name == name; });
                if (record == t.nature.events.end()) continue;
                const float draw = core::rand_float(ctx.rng);
                if (record->chance >= draw && record->payload)
                    town.natural_events.push_back(NaturalEvent{e, *record->payload});
            }
        }
        if (!clip->loops && p.time >= clip->duration) {
            if (p.dying != 0) {
                ended.push_back(e);
                changed = true;
            } else {
                // Held at its end until a rule starts it again.
                idle.push_back(e);
            }
        }
    }
    for (const EntityId e : idle) town.animating.erase(e);
    for (const EntityId e : ended) remove_natural_entity(ctx, e);
    return changed;
}

}  // namespace hm::game
