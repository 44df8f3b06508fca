// A workshop's production cycle: its job, the geometry of its work points and
// output cells, the recipe choice and the start of one worker's cycle.
#include <utility>

#include "common.hpp"
#include "hm/core/pose.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

using namespace production_detail;

namespace {

// Component type put into the message a quarry workplace gets when a cycle makes output.
constexpr std::uint8_t kQuarryComponent = 17;

// Tools 0, 1 and 4 to 7 walk with clip 2, tools 2 and 3 with clip 3. Any other number, a negative
// one included, gives clip 1.
std::int32_t walk_clip_for_tool(std::int32_t tool) {
    if (tool >= 0 && tool <= 1) return 2;
    if (tool >= 2 && tool <= 3) return 3;
    if (tool >= 4 && tool <= 7) return 2;
    return 1;
}

}  // namespace

// Packs a request into the plain integer list of a PendingProduce. The positions must match those
// parked_produce_request reads; the last two are unused and stay 0. Unsigned fields keep their
// bits through the signed values, so they come back unchanged.
PendingProduce park_produce_request(EntityId host, JobId job, const ProduceRequest& r) {
    PendingProduce p;
    p.kind = 1;
    p.entity = host;
    p.job = job;
    p.values = {r.found ? 1 : 0,
                static_cast<std::int32_t>(r.point),
                r.cell,
                static_cast<std::int32_t>(r.recipe),
                static_cast<std::int32_t>(r.slot),
                r.ready,
                0,
                0};
    return p;
}

// Undoes park_produce_request. It does not look at `kind`, so the caller must pass an entry that
// was parked as a request. `found` is true for exactly 1.
ProduceRequest parked_produce_request(const PendingProduce& p) {
    return ProduceRequest{.found = p.values[0] == 1,
                          .point = static_cast<std::uint32_t>(p.values[1]),
                          .cell = p.values[2],
                          .recipe = static_cast<std::uint32_t>(p.values[3]),
                          .slot = static_cast<std::uint32_t>(p.values[4]),
                          .ready = static_cast<std::uint8_t>(p.values[5])};
}

// Builds the job with one free worker slot for each use point and one zero flag for each create
// point of the workplace's own template. It is not filed yet: add_job gives it its id and
// priority.
Job new_consume_produce_job(const TownContext& ctx, EntityId workplace) {
    const PlacedEntity& p = placed_of(ctx, workplace);
    const EntityTemplate& t = template_of(ctx, p);
    job::ConsumeProduce payload;
    payload.citizens.assign(t.use_points.size(), WorkerSlot{false, 0});
    payload.points.assign(t.create_points.size(), 0);
    Job job;
    job.kind = std::move(payload);
    job.entity = workplace;
    // Without a workplace entry, or with one that names no profession, the job goes to the
    // laborers.
    const auto w = ctx.town.professions.workplaces.find(workplace);
    job.profession = w != ctx.town.professions.workplaces.end() && w->second.profession
                         ? *w->second.profession
                         : ctx.town.profession_settings.laborer;
    // A placeholder until add_job, whose ids start at 1.
    job.id = -1;
    const auto n = static_cast<std::int32_t>(ctx.width);
    // The cell at the middle of the footprint, counted row by row. With x 10, y 4, w 3, h 2 and a
    // map width of 100 it is (10 + 1) + 100 * (4 + 1) = 511.
    job.cell = core::wrapping_add(core::wrapping_add(p.x, p.w / 2), core::wrapping_mul(n, core::wrapping_add(p.y, p.h / 2)));
    return job;
}

// Adds up the use points over the members of the site. Indices below this count are the ones
// site_point_pose can resolve to a member's point.
std::uint64_t site_work_point_count(const TownContext& ctx, EntityId site) {
    std::uint64_t n = 0;
    for (const EntityId m : site_members(ctx.town.sites, site)) n += template_of(ctx, placed_of(ctx, m)).use_points.size();
    return n;
}

std::uint64_t site_output_slot_count(const TownContext& ctx, EntityId site) {
    std::uint64_t n = 0;
    for (const EntityId m : site_members(ctx.town.sites, site))
        n += template_of(ctx, placed_of(ctx, m)).create_points.size();
    return n;
}

// Finds a work point by its index across the whole site, walking the members in order. If the
// first member has 2 points and the second has 3, index 3 becomes 1 in the second member, its
// second point. An index past the last point gives the site's own position and yaw.
PointPose site_point_pose(const TownContext& ctx, EntityId site, std::uint64_t index) {
    for (const EntityId m : site_members(ctx.town.sites, site)) {
        const PlacedEntity& member = placed_of(ctx, m);
        const EntityTemplate& t = template_of(ctx, member);
        if (index < t.use_points.size()) {
            // A point without a listed facing is turned by 0 degrees. A fixed orientation leaves
            // the member's yaw out of the facing.
            const float a = index < t.use_point_facings.size() ? t.use_point_facings[index] : 0.0f;
            const float yaw = t.fixed_orientation ? 0.0f : member.yaw;
            const Vec3 at = place_template_point(member, t, t.use_points[index]);
            const core::PoseTransform turn = core::pose_from_heading(yaw, {});
            return {at, core::quat_angle_degrees(turn.rotation, a)};
        }
        // Can't wrap below zero: the index was not smaller than this member's count.
        index -= t.use_points.size();
    }
    const PlacedEntity& own = placed_of(ctx, site);
    return {own.position, own.yaw};
}

void prepare_output_cells(TownContext& ctx, EntityId site) {
    const std::uint64_t n = site_output_slot_count(ctx, site);
    TownMap& map = ctx.town.town_map;
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::int32_t c = site_point_cell(ctx, site, k);
        // A cell that was not walkable before is queued for the path maps by
        // the kind change itself, which also takes a new change stamp.
        set_cell_type(map, c, kKindFlat);
        // Drops whatever entry the cell had in the ground layer, the one cell_has_occupant reads.
        map.ground_cells[static_cast<std::size_t>(c)] = CellEntity{};
    }
}

// Reads the selector as a signed byte, so a stored 255 means -1, which choose_recipe takes as the
// call for a weighted draw.
std::int32_t recipe_selector(const ProductionPart& part) { return static_cast<std::int8_t>(part.selector); }

// A selector of 0 or more is the recipe itself, returned without a range check; -1 draws by
// weight; anything lower gives 0, as does a missing site or production part. Only the weighted
// case uses up a random number.
std::int32_t choose_recipe(core::Mt19937& rng, const std::map<EntityId, Site>& sites, EntityId workplace) {
    const auto it = sites.find(workplace);
    if (it == sites.end() || !it->second.consume_produce) return 0;
    const ProductionPart& part = *it->second.consume_produce;
    const std::int32_t selector = recipe_selector(part);
    if (selector >= 0) return selector;
    if (selector < -1) return 0;
    float s = 0.0f;
    for (const float w : part.weights) s += w;
    const float m = core::rand_float(rng);
    float t = 0.0f;
    // Picks the first recipe whose running total passes the drawn share. With weights {1, 3} and a
    // draw of 0.5 the mark is 2: the total 1 does not pass it, 4 does, so recipe 1 is chosen. The
    // strict comparison keeps a weight of zero from being picked; if no total passes, the result
    // is 0.
    for (std::size_t j = 0; j < part.weights.size(); ++j) {
        t += part.weights[j];
        if (s * m < t) return static_cast<std::int32_t>(j);
    }
    return 0;
}

// Starts one worker's cycle. The early returns come before any change to the job or the worker;
// only the workplace's Waiting bit is written sooner. A request that was not found leaves even
// that bit alone.
JobStepResult run_produce_cycle(TownContext& ctx, Job& job, CitizenIndex citizen, const ProduceRequest& r) {
    if (!r.found) return JobStepResult::Exhausted;
    const EntityId host = job.entity;
    set_workplace_bit(workplace_of(ctx, host), WorkplaceFlag::Waiting, r.ready == 0);
    if (r.ready == 0) return JobStepResult::Exhausted;

    const PointPose pose = site_point_pose(ctx, host, r.slot);
    const std::int32_t from = citizen_cell(ctx, citizen);
    const std::int32_t to = world_to_cell_index(ctx.width, pose.position.x, pose.position.y);
    // The worker must stand in the same region as the work point, or the walk ordered below could
    // not reach it.
    if (!cells_in_same_region(ctx.town.town_map, ctx.town.agents.regions, from, to)) return JobStepResult::Exhausted;

    Site* site = find_site(ctx, host);
    auto* produce = std::get_if<job::ConsumeProduce>(&job.kind);
    if (site == nullptr || produce == nullptr) return JobStepResult::Skip;
    const SiteTemplate& st = site_template_of(ctx, *site);
    if (!st.consume_produce) return JobStepResult::Skip;
    const ConsumeProduceDescription& desc = *st.consume_produce;

    // job_release_worker adds 1 to `cycles` for each finished task. With input_per_cycle 3, three
    // finished tasks let the next start make output. The 3 are taken off right here, so another
    // worker starting meanwhile does not count them again.
    const bool enough = produce->cycles >= desc.input_per_cycle;
    if (enough) {
        produce->cycles = core::saturating_sub(produce->cycles, desc.input_per_cycle);
        if (site->consume_produce) site->consume_produce->produced = core::saturating_add(site->consume_produce->produced, 1);
    }
    // The inputs taken are those of the recipe whose output is made: a
    // second recipe choice here could turn one recipe's inputs into another
    // recipe's goods.
    const ProduceRecipe* recipe = r.recipe < desc.recipes.size() ? &desc.recipes[r.recipe] : nullptr;
    // A recipe index past the list gives output template 0 and no inputs.
    const std::uint64_t output = recipe != nullptr ? recipe->output_template : 0;

    // Templates whose points would not fit are refused when templates are
    // checked; one that got past would release another worker's slot.
    HM_ASSERT(r.point < kMaxWorkshopPoints && r.slot < kMaxWorkshopPoints, "workshop point past the packed task word");
    // Packs the task word job_release_worker takes apart: slot in the low bits, point from bit 8,
    // 0x8000 for a cycle with output, 0x10000 for a cycle that counts. Point 2 and slot 3 with
    // output give 0x18203, without it 0x10203.
    const std::int32_t parameter = static_cast<std::int32_t>((r.point << 8) | r.slot | (enough ? 0x8000u : 0u) | 0x10000u);

    // The old order must go before the new actions and the slot are set, or the cancel would hit
    // the new work.
    cancel_citizen_order(ctx, citizen, &job);
    {
        auto& on_empty = ctx.town.agents.character_records[citizen].actions.on_empty;
        on_empty.clear();
        on_empty.push_back(ActionEntry{action::SendComponentMessage{ComponentMessage{}}, false});
    }

    const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
    // Actions are pushed in reverse: the last one pushed runs first. The worker shows the tool,
    // walks, works, puts the tool away, takes the inputs, makes the output and completes the task.
    // As CompleteTask goes last, citizen_works_on stays true until then.
    push_citizen_action(ctx, citizen, action::CompleteTask{job.id, parameter});
    // Without enough finished cycles the worker still walks and works, but takes no inputs and
    // makes nothing; completing the task only adds to the count.
    if (enough) {
        push_citizen_action(ctx, citizen,
                            action::CreateRawMaterial{.cell = r.cell, .batch = record.capacity, .factor = 1.0f,
                                                      .template_index = output, .workplace = host});
        if (template_of(ctx, placed_of(ctx, host)).quarry != 0)
            push_citizen_action(ctx, citizen,
                                action::SendComponentMessage{ComponentMessage{
                                    .entity_present = 1, .entity = host, .component_type = kQuarryComponent}});
        // Taken at the end of the work, together with the output: a worker
        // who gives up on the way or at work leaves the inputs in stock.
        if (recipe != nullptr && !recipe->inputs.empty()) {
            action::ConsumeRawMaterial consume;
            consume.inventory = static_cast<std::int64_t>(site->inventory);
            // Comes from the stock of lists that reserve_job_room sizes by the number of worker
            // slots.
            consume.items = take_item_list();
            for (const auto& [material, count] : recipe->inputs)
                consume.items.emplace_back(static_cast<std::int64_t>(material), count);
            consume.reserved = false;
            push_citizen_action(ctx, citizen, std::move(consume));
        }
    }
    push_citizen_action(ctx, citizen, action::ShowTool{-1});
    // Seconds to microseconds: a work time of 2.5 becomes about 2,500,000.
    const Micros with_tool = core::sat_f64_to_i64(static_cast<double>(desc.work_time) / 0.000001);
    const Micros duration = order_work_duration(
        ctx, citizen, {with_tool, static_cast<float>(static_cast<double>(with_tool) * 0.000001)});
    // Tools below 11 use the clip 9 above their number, so tool 0 plays 9 and tool 10 plays 19;
    // from 11 on it is clip 8.
    push_citizen_action(ctx, citizen,
                        action::PerformWork{.facing = pose.facing,
                                            .clip = desc.tool < 11 ? desc.tool + 9 : 8,
                                            .duration = duration,
                                            .elapsed = 0,
                                            .use_tool = true});
    auto move = new_move_record();
    move->walk_clip = walk_clip_for_tool(desc.tool);
    move->stand_clip = 0;
    move->target = pose.position;
    move->flags = kOrderWalkMask;
    move->cost_mode = 0;
    // Varies the pace from worker to worker. It draws from the shared generator, so moving or
    // adding a draw changes the random results that follow.
    move->speed_factor = 1.0f + 0.1f * core::rand_float_tol(ctx.rng);
    move->path_index = -1;
    push_citizen_action(ctx, citizen, std::move(move));
    push_citizen_action(ctx, citizen, action::ShowTool{desc.tool});

    // 1 marks the output point as in use by a running cycle; job_release_worker turns it to 2 when
    // the task is done.
    if (enough && r.point < produce->points.size()) produce->points[r.point] = 1;
    citizen_assign_work(ctx.town.agents.citizen_records, citizen, job);
    // From here on the release functions find the worker through this slot.
    if (r.slot < produce->citizens.size()) produce->citizens[r.slot] = {true, citizen};
    return JobStepResult::Assigned;
}

// Gives back the cycles run_produce_cycle took off for a task that had output due. With
// input_per_cycle 3, a count of 1 becomes 4. A word without 0x8000 took nothing off, so nothing is
// returned.
void release_produce_cycle(TownContext& ctx, Job& job, std::int32_t parameter) {
    auto* produce = std::get_if<job::ConsumeProduce>(&job.kind);
    if (produce == nullptr || (parameter & 0x10000) == 0 || (parameter & 0x8000) == 0) return;
    const Site* site = find_site(ctx, job.entity);
    if (site == nullptr) return;
    const SiteTemplate& st = site_template_of(ctx, *site);
    if (!st.consume_produce) return;
    produce->cycles = core::saturating_add(produce->cycles, st.consume_produce->input_per_cycle);
}

// Switches a site between idle and working by posting an event to its machine. In any other state
// no event is posted, though the machine is still stepped.
void toggle_production(TownContext& ctx, JobRegistry& registry, EntityId id) {
    Site* site = find_site(ctx, id);
    if (site == nullptr) return;
    // A machine with a negative state index is stepped once first, so that the state read below is
    // a current one. The step works by id, so the site is looked up again afterwards.
    if (site->machine.state_index < 0) construction_machine_step(ctx, registry, id, false, false);
    site = find_site(ctx, id);
    if (site == nullptr) return;
    const std::int8_t d = site->machine.state;
    if (!site->consume_produce) {
        if (d == state_id(SiteState::Idle)) machine_post_event(site->machine, SiteState::Working);
        else if (d == state_id(SiteState::Working)) machine_post_event(site->machine, SiteState::Idle);
    } else {
        // A site with a production part can be stopped at will, but starts again only while its
        // `done` is 0.
        if (d == state_id(SiteState::Working)) machine_post_event(site->machine, SiteState::Idle);
        else if (d == state_id(SiteState::Idle) && site->consume_produce->done == 0) machine_post_event(site->machine, SiteState::Working);
    }
    // Steps the machine at once, so a posted event need not wait for a later step.
    construction_machine_step(ctx, registry, id, false, false);
}

}  // namespace hm::game
