// The order builders: each pushes its steps in the reverse of the order in
// which they run, since the level pushed last runs first.
#include <cmath>
#include <utility>

#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

namespace {

// Index of the work-time factor among the rule thresholds.
constexpr std::size_t kWorkTimeFactor = 21;
// Stands for no particular direction. It lies outside the -180 to 180 degrees that order_facing
// returns, so it cannot be mistaken for a real facing.
constexpr float kNoFacing = -1000.0f;
// The cell type of bare, levelled ground; a road completion of this type
// takes any road off the cell and leaves it flat.
constexpr std::uint8_t kLevelledGround = 2;

// The job is the one the caller's step handles, taken out of the registry: a
// claim the citizen still holds on it is given back at once.
void common_start(TownContext& ctx, CitizenIndex citizen, Job& job) {
    cancel_citizen_order(ctx, citizen, &job);
    auto& on_empty = ctx.town.agents.character_records[citizen].actions.on_empty;
    on_empty.clear();
    on_empty.push_back(ActionEntry{
        action::SendComponentMessage{ComponentMessage{.component_type = kComponentCitizenAI}}, false});
}

// Draws from the shared random state on each call, so adding, removing or moving a call shifts the
// results of later draws.
float walk_speed(TownContext& ctx) { return 1.0f + 0.1f * core::rand_float_tol(ctx.rng); }

CharacterAction move_to(Vec3 target, std::int32_t walk_clip, float speed) {
    auto m = new_move_record();
    m->walk_clip = walk_clip;
    m->stand_clip = 0;
    m->path_index = -1;
    m->target = target;
    m->flags = kOrderWalkMask;
    m->cost_mode = 0;
    m->speed_factor = speed;
    return m;
}

// The elapsed time starts at zero. The duration is used as given, so any scaling for a missing
// tool must be done by the caller through order_work_duration.
CharacterAction work(float facing, std::int32_t clip, Micros duration, bool use_tool) {
    return action::PerformWork{.facing = facing, .clip = clip, .duration = duration, .elapsed = 0,
                               .use_tool = use_tool};
}

CharacterAction tool(std::int32_t t) { return action::ShowTool{t}; }
CharacterAction complete(const Job& job, std::int32_t parameter) { return action::CompleteTask{job.id, parameter}; }
CharacterAction send(ComponentMessage m) { return action::SendComponentMessage{m}; }
// Addresses a component of one particular entity, which entity_present marks. The message set up
// in common_start names no entity.
CharacterAction send_to(EntityId entity, std::uint8_t component, std::int32_t message, std::int32_t value_38) {
    return send(ComponentMessage{.entity_present = 1, .entity = entity, .message = message, .value_38 = value_38,
                                 .component_type = component});
}

// Pushes the steps given in the order they run.
// An order's steps, listed in the order they run and pushed last first. The
// list keeps its room on the thread, so that an order allocates none.
struct OrderSteps {
    std::vector<CharacterAction> list{};
};
using StepsClaim = core::ThreadScratch<OrderSteps>;

// Clearing drops the steps of the previous order but keeps the capacity. The reference is good
// only while the claim is held, so each builder declares its claim first and keeps it until the
// steps are pushed.
std::vector<CharacterAction>& steps_of(StepsClaim& claim) {
    std::vector<CharacterAction>& list = claim.get().list;
    list.clear();
    return list;
}

// The steps are moved out, which leaves empty shells in the list; they are cleared at once so that
// none stays behind in the thread's storage.
void push_steps(TownContext& ctx, CitizenIndex citizen, std::vector<CharacterAction>& steps) {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) push_citizen_action(ctx, citizen, std::move(*it));
    steps.clear();
}

}  // namespace

// Both fields of WorkTime describe the same work in different units and must be kept in step. A
// citizen with tool uses left gets with_tool unchanged. Otherwise the seconds are multiplied by
// the threshold: 3.0 seconds with a factor of 2 gives 6,000,000 microseconds. The choice is made
// when the order is given, so a tool gained or used up later does not alter it.
Micros order_work_duration(const TownContext& ctx, CitizenIndex citizen, WorkTime time) {
    if (ctx.town.agents.citizen_records.at(citizen).tool_uses > 0) return time.with_tool;
    const float scaled = threshold_f32(ctx.thresholds, kWorkTimeFactor) * time.seconds;
    return core::sat_f64_to_i64(static_cast<double>(scaled) / 0.000001);
}

// Gives the direction in degrees, with 0 towards positive y and -90 towards positive x. The height
// difference enters the length only; as dx and dy are divided by the same number, it does not turn
// the result.
float order_facing(Vec3 from, Vec3 to) {
    float dx = to.x - from.x;
    float dy = to.y - from.y;
    const float dz = to.z - from.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Two equal points have no direction. Skipping the division avoids a NaN, and the zero
    // differences then give a facing of zero.
    if (length != 0.0f) {
        dx = dx / length;
        dy = dy / length;
    }
    return core::crt_atan2f(-dx, dy) * 57.29578f;
}

// The shortest order: a quarter of a second of animation on the spot, then the job is completed.
// There is no walk and no tool.
void order_short_work(TownContext& ctx, CitizenIndex citizen, Job& job, std::int32_t parameter) {
    common_start(ctx, citizen, job);
    StepsClaim claim;
    std::vector<CharacterAction>& s = steps_of(claim);
    s.push_back(action::PlayAnimation{.clip = 0, .duration = 250'000, .elapsed = 0});
    s.push_back(complete(job, parameter));
    push_steps(ctx, citizen, s);
}

// Walks to the stand, works about 2.1 seconds and creates a natural resource on the cell. The
// resource comes before the optional message and the completion, so whoever receives those finds
// the creation step already run.
void order_timed_work(TownContext& ctx, CitizenIndex citizen, Job& job, std::uint64_t template_index,
                      Vec3 stand, std::int32_t cell, std::optional<EntityId> occupant,
                      std::optional<ComponentMessage> message, std::int32_t parameter) {
    common_start(ctx, citizen, job);
    const float speed = walk_speed(ctx);
    StepsClaim claim;
    std::vector<CharacterAction>& s = steps_of(claim);
    s.push_back(tool(3));
    s.push_back(move_to(stand, 3, speed));
    s.push_back(work(kNoFacing, 12, order_work_duration(ctx, citizen, {2'099'999, 2.099999f}), true));
    s.push_back(action::CreateNaturalResource{.cell = cell, .template_index = template_index, .occupant = occupant});
    s.push_back(tool(-1));
    if (message) s.push_back(send(*message));
    s.push_back(complete(job, parameter));
    push_steps(ctx, citizen, s);
}

// Pushes straight to the citizen instead of through a list, so the code reads backwards: the
// completion is pushed first and runs last, after the level that holds the hunt.
void order_hunt(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId lodge,
                std::optional<Vec3> position) {
    common_start(ctx, citizen, job);
    push_citizen_action(ctx, citizen, complete(job, 0));
    // Without a position to walk to, the citizen waits instead, for 5 seconds before any scaling
    // for a missing tool.
    if (position) {
        push_citizen_action(ctx, citizen, move_to(*position, 1, walk_speed(ctx)));
    } else {
        push_citizen_action(ctx, citizen,
                            work(kNoFacing, 8, order_work_duration(ctx, citizen, {5'000'000, 5.0f}), true));
    }
    // The hunt runs beside the walk or the wait: whichever ends first ends
    // the level.
    if (citizen_character(ctx, citizen).present)
        append_to_action_level(ctx.town.agents.character_records[citizen],
                               action::HuntAnimal{.lodge = lodge, .done = false});
}

// Fishes for 30 seconds before any scaling, creates the catch on the cell and reports that cell to
// the fishing component of the job's entity. The job is completed before the tool is put away.
void order_fishing(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, float facing,
                   std::uint64_t template_index, float factor, std::int32_t cell, std::int32_t parameter) {
    common_start(ctx, citizen, job);
    const float speed = walk_speed(ctx);
    const CitizenRecord& record = ctx.town.agents.citizen_records[citizen];
    StepsClaim claim;
    std::vector<CharacterAction>& s = steps_of(claim);
    s.push_back(tool(5));
    s.push_back(move_to(stand, 2, speed));
    s.push_back(work(facing, 14, order_work_duration(ctx, citizen, {30'000'000, 30.0f}), true));
    // The batch is the citizen's capacity at the time of the order. The catch is credited to the
    // job's entity, unlike in order_orchard_work, which uses the citizen's own workplace.
    s.push_back(action::CreateRawMaterial{.cell = cell, .batch = record.capacity, .factor = factor,
                                          .template_index = template_index, .workplace = job.entity});
    s.push_back(send_to(job.entity, kComponentFishing, 0, cell));
    s.push_back(complete(job, parameter));
    s.push_back(tool(-1));
    push_steps(ctx, citizen, s);
}

// One stretch of work on a site, used for building and for tearing down alike. The two differ only
// in the component told about it, and the message goes out before the job is completed.
void order_construction_work(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId site, Vec3 stand,
                             std::int32_t parameter) {
    common_start(ctx, citizen, job);
    // Picks one of two looks at random. Tool and work clip must change together: tool 4 goes with
    // clip 13 and tool 7 with clip 16, the same step of 9 that order_clearing uses. The draw comes
    // before the walking speed, and that order affects the results.
    const bool hammer = core::rand_below(ctx.rng, 2) == 1;
    const float speed = walk_speed(ctx);
    const auto* build = std::get_if<job::BuildStructure>(&job.kind);
    // The destroy component is told only for a BuildStructure job with its destroy flag set. A job
    // of any other kind counts as building.
    const std::uint8_t component = build != nullptr && build->destroy != 0 ? kComponentDestroy : kComponentBuild;
    StepsClaim claim;
    std::vector<CharacterAction>& s = steps_of(claim);
    s.push_back(tool(hammer ? 4 : 7));
    s.push_back(move_to(stand, 2, speed));
    s.push_back(work(order_facing(stand, entity_position(ctx, site)), hammer ? 13 : 16,
                     order_work_duration(ctx, citizen, {3'000'000, 3.0f}), true));
    s.push_back(tool(-1));
    s.push_back(send_to(site, component, 0, 0));
    s.push_back(complete(job, parameter));
    push_steps(ctx, citizen, s);
}

// Without a road type the road order takes the road off the cell and leaves
// it levelled: the levelling order's steps.
void order_build_road(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, std::int32_t cell) {
    order_level_cell(ctx, citizen, job, stand, cell);
}

// Works the cell for 4 seconds before any scaling, then completes it as levelled ground with no
// road built. The completion carries the cell as its parameter, so the job's owner can tell which
// cell is done.
void order_level_cell(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, std::int32_t cell) {
    common_start(ctx, citizen, job);
    const float speed = walk_speed(ctx);
    StepsClaim claim;
    std::vector<CharacterAction>& s = steps_of(claim);
    s.push_back(tool(1));
    s.push_back(move_to(stand, 2, speed));
    s.push_back(work(kNoFacing, 10, order_work_duration(ctx, citizen, {4'000'000, 4.0f}), true));
    s.push_back(tool(-1));
    s.push_back(action::CompleteRoad{.cell = cell, .ty = kLevelledGround, .built = 0});
    s.push_back(complete(job, cell));
    push_steps(ctx, citizen, s);
}

// Works for 10 seconds before any scaling while facing the given point, which may differ from
// where the citizen stands. The message is sent before the completion.
void order_tend(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 stand, Vec3 point,
                const ComponentMessage& message) {
    common_start(ctx, citizen, job);
    const float speed = walk_speed(ctx);
    StepsClaim claim;
    std::vector<CharacterAction>& s = steps_of(claim);
    s.push_back(tool(3));
    s.push_back(move_to(stand, 3, speed));
    s.push_back(work(order_facing(stand, point), 12, order_work_duration(ctx, citizen, {10'000'000, 10.0f}), true));
    s.push_back(send(message));
    s.push_back(tool(-1));
    s.push_back(complete(job, 0));
    push_steps(ctx, citizen, s);
}

// Handles several cells with a single walk and a single stretch of work, so the time does not grow
// with the number of pairs. Each pair holds a cell and the value reported to the field for it.
void order_crop_field_work(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId field, bool planting,
                           std::uint64_t template_index, Vec3 stand,
                           const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs, std::int32_t parameter) {
    common_start(ctx, citizen, job);
    const float speed = walk_speed(ctx);
    StepsClaim claim;
    std::vector<CharacterAction>& s = steps_of(claim);
    s.push_back(tool(3));
    s.push_back(move_to(stand, 3, speed));
    s.push_back(work(kNoFacing, 12, order_work_duration(ctx, citizen, {2'099'999, 2.099999f}), true));
    // Pairs are listed from the back, so they also run from last to first: A, B, C is carried out
    // as C, B, A.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        // When planting, each resource is created just before the field hears about its pair.
        // Otherwise only the message is sent, and neither the cell nor template_index is used.
        if (planting)
            s.push_back(action::CreateNaturalResource{.cell = it->first, .template_index = template_index,
                                                      .occupant = field});
        s.push_back(send_to(field, kComponentCropField, 0, it->second));
    }
    s.push_back(tool(-1));
    s.push_back(complete(job, parameter));
    push_steps(ctx, citizen, s);
}

// Walks to the stand and works for 1 second before any scaling, without showing or putting away a
// tool. The orchard gets its message whether or not anything was harvested.
void order_orchard_work(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId orchard, Vec3 stand,
                        bool create_a, std::uint64_t template_index, bool create_b, float factor, std::int32_t cell,
                        std::int32_t parameter) {
    common_start(ctx, citizen, job);
    const float speed = walk_speed(ctx);
    const CitizenRecord& record = ctx.town.agents.citizen_records[citizen];
    StepsClaim claim;
    std::vector<CharacterAction>& s = steps_of(claim);
    s.push_back(move_to(stand, 1, speed));
    s.push_back(work(kNoFacing, 8, order_work_duration(ctx, citizen, {1'000'000, 1.0f}), true));
    // A harvest needs both flags. With either one off, the factor, the cell and the template are
    // ignored.
    if (create_a && create_b)
        s.push_back(action::CreateRawMaterial{.cell = cell, .batch = record.capacity, .factor = factor,
                                              .template_index = template_index, .workplace = record.workplace});
    s.push_back(send_to(orchard, kComponentOrchard, 1, parameter));
    s.push_back(complete(job, parameter));
    push_steps(ctx, citizen, s);
}

// Fetches water and carries it to the fire. Walks run at a fixed speed of 3.5 and work times are
// not scaled for tools, so neither chance nor a missing tool slows the citizen down.
void order_fight_fire(TownContext& ctx, CitizenIndex citizen, Job& job, Vec3 water_stand, Vec3 water_point,
                      Vec3 fire_stand, EntityId burning) {
    common_start(ctx, citizen, job);
    constexpr Micros kFireWork = 750'000;
    // The facing uses the burning entity's position when the order is given, not on arrival.
    const Vec3 fire_at = entity_position(ctx, burning);
    const float to_water = order_facing(water_stand, water_point);
    const float to_fire = order_facing(fire_stand, fire_at);
    StepsClaim claim;
    std::vector<CharacterAction>& s = steps_of(claim);
    s.push_back(move_to(water_stand, 1, 3.5f));
    s.push_back(work(to_water, 6, kFireWork, false));
    s.push_back(tool(8));
    s.push_back(work(to_water, 7, kFireWork, false));
    s.push_back(move_to(fire_stand, 4, 3.5f));
    s.push_back(work(to_fire, 6, kFireWork, false));
    s.push_back(send_to(burning, kComponentFire, 0, 0));
    // Completes the job as soon as the fire component has been told; putting the tool away and the
    // closing clip follow afterwards and do not hold the job up.
    s.push_back(complete(job, 0));
    s.push_back(tool(-1));
    s.push_back(work(to_fire, 7, kFireWork, false));
    push_steps(ctx, citizen, s);
}

}  // namespace hm::game
