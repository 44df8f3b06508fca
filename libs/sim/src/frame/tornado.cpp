// Tornado formation and the environment's pass: the glue between the
// simulation's state and the weather and tornado rules of the town.
#include "hm/sim/frame/tornado.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/nature/environment/environment.hpp"
#include "hm/game/nature/tornado/tornado.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::sim {

namespace {

// The id is used directly as an index into the slots, so one past their end has no slot, and
// neither has one whose slot is in no bucket.
bool has_scheduler_slot(const core::Scheduler& s, std::uint64_t id) {
    return id < s.slots.size() && s.slots[id].bucket != core::kBucketNone;
}

}  // namespace

FormedTornado form_tornado(SimState& sim, const formats::ResourceIndex& resources, std::string_view template_path) {
    HM_ASSERT(sim.town && sim.terrain, "a tornado forms only in a town on a map");
    game::Town& town = *sim.town;
    const std::optional<std::uint64_t> index = template_index(resources, template_path, town.templates);
    // Both early returns come before the random generator is used and before anything is placed,
    // so a template that cannot form a tornado uses up no random numbers here.
    if (!index) return {};
    resolve_template_materials(town, resources);
    const game::EntityTemplate& tmpl = town.templates[*index];
    if (!tmpl.tornado_part) return {};

    const std::int32_t width = town.town_map.side();
    // The clamps below need an upper bound of at least 0, which a width of 0 would not give.
    HM_ASSERT(width > 0, "a town map without cells");
    game::NewTornado made = game::new_tornado(*tmpl.tornado_part, width, town.town_map.floors, *sim.terrain, sim.rng);
    const game::Vec3 at = made.record.position;
    // Positions are measured from the middle of the map and cells from its corner. On a map 128
    // wide, half is 64: x = 10 falls in column 74, and x = 70 gives 134, which is held to 127.
    const auto half = static_cast<float>(width / 2);
    const std::int32_t column = std::clamp(core::sat_f32_to_i32(at.x + half), 0, width - 1);
    const std::int32_t row = std::clamp(core::sat_f32_to_i32(at.y + half), 0, width - 1);

    game::PlacedEntity p;
    p.template_index = *index;
    p.bucket = tmpl.bucket;
    p.x = column;
    p.y = row;
    p.w = 1;
    p.h = 1;
    p.variant = 0;
    p.model = game::kNoIndex;
    p.scale = {1.0f, 1.0f, 1.0f, 1.0f};
    p.position = at;
    p.yaw = 0.0f;
    p.growth_value = 0.0f;
    p.alive = 1;
    p.dying = 0;
    p.growth.state = game::GrowthKind::None;
    // The id is the index the entity is about to take, so it must be read before the push.
    const auto entity = static_cast<game::EntityId>(town.placed.size());
    town.placed.push_back(p);
    if (!has_scheduler_slot(sim.scheduler, entity)) {
        const auto slot = core::schedule_components(sim.scheduler, entity, entity, p.bucket);
        HM_ASSERT(slot.has_value(), "a tornado template's scheduler bucket is invalid");
    }
    // The record shares the placed entity's id, and replaces any record still kept under it.
    town.tornado_state.tornadoes.insert_or_assign(entity, made.record);
    town.event_requests.push_back(game::EventRequest{.kind = static_cast<std::uint32_t>(kTornadoNotice),
                                                     .severity = static_cast<std::uint32_t>(kTornadoNoticeGroup),
                                                     .entity = entity});

    const auto& log = HM_LOGGER(kTornadoLogTarget);
    HM_LOG(log, info, "a tornado forms at ({}, {})", column, row);
    return {.formed = true, .entity = entity};
}

void spawn_tornado(SimState& sim, const formats::ResourceIndex& resources, const std::string& template_path) {
    trace_pass(sim, "spawn_tornado");
    // The result is dropped: a template that forms no tornado passes without a report from here.
    form_tornado(sim, resources, template_path);
}

bool update_sim_environment(SimState& sim, float time_in_year, float dt) {
    trace_pass(sim, "update_environment");
    // The environment must be present before this call, and it draws from the same random
    // generator as the forming of tornadoes.
    return game::update_environment(*sim.environment, time_in_year, dt, sim.rng);
}

}  // namespace hm::sim
