// Goal thinking of one citizen: the snapshot of its needs, eating at home, the
// cooldowns and clocks, the urgent and fire decisions, the full decision when
// idle, and the handlers of the goals whose rules live in committed modules.
#include "hm/game/agents/behaviour/thinking.hpp"

#include <bit>
#include <limits>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/agents/behaviour/activities.hpp"
#include "hm/game/agents/behaviour/activity_map.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/town/actions.hpp"
#include "hm/game/layout/town/clear_actions.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/citizen_flags.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/game/people/life/households.hpp"
#include "hm/game/people/life/life.hpp"
#include "hm/game/people/life/services.hpp"
#include "hm/game/people/needs/needs.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/game/work/work_host/work_host.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

namespace {

// Runs one citizen's think step. think_citizen takes a snapshot of the needs, may feed the citizen
// from its home stock, then moves the AI record out of the town and hands it to update_citizen_ai.
// That ages the clocks, makes restricted decisions for hunger, cold or fire, and makes a full
// decision when the citizen began the step without a plan. Decisions try goals through think_goal,
// which calls the handler in the goal table. Handlers build an action stack or look for work, and
// those shown here report success by whether the character ends up with actions.
constexpr std::uint32_t kGoalClothing = 3;
constexpr std::uint32_t kGoalMedicine = 4;
constexpr std::uint32_t kGoalTool = 8;
constexpr std::uint32_t kGoalLoiter = 12;
constexpr std::uint32_t kGoalEatUrgently = 14;
constexpr std::uint32_t kGoalWarmUrgently = 15;
// Microseconds, like the other Micros values here: 75 s between two tries at clothing or at a
// tool.
constexpr Micros kFetchCooldown = 75'000'000;
// The component kinds of the citizen's own records and of a happiness place.
constexpr std::uint8_t kComponentCitizen = 1;
constexpr std::uint8_t kComponentHappiness = 2;
constexpr std::int32_t kWalkClip = 1;
constexpr std::int32_t kStandClip = 0;
constexpr std::int32_t kWorkClip = 8;

// The thresholds are raw 32-bit words, so a float is read by its bit pattern. The word 0x3F800000
// gives 1.0 here, where a numeric cast would give 1065353216.
float f32_at(const Thresholds& t, std::size_t i) { return std::bit_cast<float>(t[i]); }
std::int32_t i32_at(const Thresholds& t, std::size_t i) { return static_cast<std::int32_t>(t[i]); }

// The reference points into the town's list, so it must not be kept across anything that could
// resize that list. fetch takes it anew after the plan is replaced.
CitizenRecord& record_of(Town& town, CitizenIndex c) {
    HM_ASSERT(c < town.agents.citizen_records.size(), "citizen index outside the citizen records");
    return town.agents.citizen_records[c];
}

CharacterRecord& character_of(Town& town, CitizenIndex c) {
    HM_ASSERT(c < town.agents.character_records.size(), "citizen index outside the character records");
    return town.agents.character_records[c];
}

// Indexes without a check of its own; think_citizen and think_goal test the character index before
// this is reached.
bool has_actions(const Town& town, CitizenIndex c) {
    return !town.agents.character_records[c].actions.levels.empty();
}

// The walk of every plan made here: cell kinds 0xE1F, cost profile 0, the
// random speed factor drawn now.
CharacterAction plan_walk(core::Mt19937& rng, Vec3 target) {
    auto m = new_move_record();
    m->walk_clip = kWalkClip;
    m->stand_clip = kStandClip;
    m->path_index = -1;
    m->target = target;
    m->flags = 0xE1F;
    m->cost_mode = 0;
    // A tenth of the draw is added to 1, so a draw of 0.5 gives 1.05. The draw advances the shared
    // generator, so moving or skipping this call changes the random sequence for everything after
    // it.
    m->speed_factor = 1.0f + 0.1f * core::rand_float_tol(rng);
    m->following = false;
    return m;
}

// Claims the actions gave back while the plan was replaced, settled now that
// the registry is free.
void release_claims(TownContext& ctx, CitizenIndex c) {
    // The list is emptied before any claim is settled, so a claim cannot be released twice and one
    // handed back meanwhile is not lost.
    std::vector<ComponentMessage> claims = std::exchange(character_of(ctx.town, c).actions.released_claims, {});
    if (claims.empty()) return;
    for (const ComponentMessage& m : claims) {
        // A natural resource's claim names no job (as an order's cancel
        // settles it): the resource goes back to the clearing rules.
        if (m.component_type == kClaimMessageResource) {
            if (m.entity_present != 0) ctx.town.clearing.entities.erase(m.entity);
            continue;
        }
        // For a job claim the message's two value fields carry the job id and the slot within that
        // job.
        release_job_claim_by_id(ctx, ctx.town.jobs, c, m.value_38, m.value_3c);
    }
    apply_job_queue_changes(ctx.town.jobs, ctx);
}

// The fetch goal's storage list, kept on this thread from search to search;
// a fetch that starts while another's list is in use gets a list of its own.
struct FetchScratch {
    std::vector<StockCandidate> candidates{};
};

using FetchClaim = core::ThreadScratch<FetchScratch>;

// Sends the citizen to a storage for one tool or one piece of clothing, depending on the goal. It
// returns false without touching the current plan when the item is already owned or nothing is
// found; otherwise the old plan is replaced.
bool fetch(GoalHandlerContext& h) {
    TownContext& ctx = h.ctx;
    Town& town = ctx.town;
    const CitizenIndex c = h.citizen;
    const bool tool = h.goal == kGoalTool;
    // Set before any test, so a failed search starts the 75 s as well and the costly storage
    // search is not repeated at each think step.
    h.ai.cooldowns[h.goal] = kFetchCooldown;
    CitizenRecord& record = record_of(town, c);
    if (tool ? record.tool_uses > 0 : record.clothing != 0) return false;

    const std::int32_t cell = citizen_cell(ctx, c);
    const std::optional<EntityId> home = record.home;
    // A cell of -1 stands for no home; the search gets home_cell >= 0 as a separate flag beside
    // it.
    const std::int32_t home_cell = home ? agent_pick_cell(ctx, *home) : -1;
    FetchClaim claim;
    std::vector<StockCandidate>& candidates = claim.get().candidates;
    fill_town_storage_candidates(town, candidates);
    const StockSearchResult found =
        find_need_supply(ctx, candidates, tool ? static_cast<std::uint32_t>(NeedClass::Tools)
                                               : static_cast<std::uint32_t>(NeedClass::Clothing),
                         cell, home_cell >= 0, home_cell, std::numeric_limits<std::int32_t>::max());
    if (!found.found) {
        // An unsuccessful search is recorded on the citizen: the status goes to 0, a tool seeker
        // also gets the NoTool bit, and either kind is flagged as having gone without.
        CitizenRecord& r = record_of(town, c);
        if (tool) {
            r.tool_status = 0;
            set_flag(r.status_bits, CitizenStatus::NoTool);
        } else {
            r.clothing_status = 0;
        }
        set_flag(r.flags, CitizenFlag::WentWithout);
        return false;
    }
    HM_ASSERT(found.position < candidates.size(), "storage outside the search list");
    HM_ASSERT(found.material < town.raw_materials.size(), "material outside the raw-material list");
    HM_ASSERT(found.inventory < town.inventories.size(), "inventory outside the inventory list");
    const EntityId storage = candidates[found.position].entity;
    const RawMaterial& material = town.raw_materials[found.material];
    const Vec3 target = found.target.position;

    const CitizenCharacter who = citizen_character(ctx, c);
    CharacterRecord& character = character_of(town, c);
    // The new plan is a stack, so the steps are pushed last first. The citizen walks to the
    // storage, works there for one second, takes the item, and only then receives the message that
    // hands it over.
    ActionStack stack = replace_order_with_action(town.inventories, c, character, who.set, ctx.hooks);

    // Message 1 brings a tool together with its number of uses; for clothing, 7 stands for a warm
    // piece and 6 for any other.
    ComponentMessage got{.message = tool ? 1 : (has_flag(material.flags, MaterialFlag::WarmClothing) ? 7 : 6),
                         .value_38 = tool ? material.tool_uses : 0,
                         .component_type = kComponentCitizen};
    push_action_level(stack, character, who.set, action::SendComponentMessage{got}, ctx.hooks);

    // One unit is reserved now, while the citizen still has to walk there. This pairs with
    // reserved = true in the take action below, so the two must change together. The break keeps
    // it to a single entry when the material is listed more than once.
    for (InventoryItem& item : town.inventories[found.inventory].items) {
        if (item.material == found.material) {
            item.reserved = core::wrapping_add(item.reserved, 1);
            break;
        }
    }
    action::ConsumeRawMaterial take{.inventory = static_cast<std::int64_t>(found.inventory),
                                    .items = take_item_list({{static_cast<std::int64_t>(found.material), 1}}),
                                    .reserved = true};
    push_action_level(stack, character, who.set, std::move(take), ctx.hooks);

    const Vec3 point = entity_position(ctx, storage);
    const float dx = point.x - target.x;
    const float dz = point.y - target.y;
    // Degrees from the standing point towards the storage. A storage straight along +y gives 0,
    // one straight along +x gives -90.
    const float facing = core::crt_atan2f(-dx, dz) * 57.29578f;
    push_action_level(stack, character, who.set,
                      action::PerformWork{.facing = facing, .clip = kWorkClip, .duration = 1'000'000, .elapsed = 0,
                                          .use_tool = false},
                      ctx.hooks);
    push_action_level(stack, character, who.set, plan_walk(ctx.rng, target), ctx.hooks);
    // The stack is built apart from the character and put in place once complete.
    character.actions = std::move(stack);

    CitizenRecord& r = record_of(town, c);
    set_flag(r.health_events, HealthEvent::Active);
    // gather_needs reads this field from the spouse's side, so clearing it stops this citizen
    // counting as the one supplying the home. The job is dropped too, as the fetch has taken the
    // place of the previous plan.
    r.supply_activity = 0;
    r.job = kNoJob;
    return has_actions(town, c);
}

// Plans a walk to a loiter spot and a stay there. Without a spot it returns false before the old
// plan is touched, and the loiter clock keeps running, so the goal can still become pressing.
bool loiter(GoalHandlerContext& h) {
    TownContext& ctx = h.ctx;
    Town& town = ctx.town;
    const CitizenIndex c = h.citizen;
    HM_ASSERT(h.table.find_loiter_spot != nullptr, "no loiter spot search");
    const std::int32_t cell = citizen_cell(ctx, c);
    const std::optional<LoiterSpot> spot =
        h.table.find_loiter_spot(ctx, cell, record_of(town, c).home, h.thresholds.loiter_range);
    if (!spot) return false;

    const CitizenCharacter who = citizen_character(ctx, c);
    CharacterRecord& character = character_of(town, c);
    ActionStack stack = replace_order_with_action(town.inventories, c, character, who.set, ctx.hooks);
    // Only a spot that belongs to an entity sends messages. Being pushed first they run last,
    // after the stay: the place's happiness component is told first, then the citizen. A bare spot
    // gives just the walk and the animation.
    if (spot->entity) {
        push_action_level(stack, character, who.set,
                          action::SendComponentMessage{ComponentMessage{.message = 8, .component_type = kComponentCitizen}},
                          ctx.hooks);
        push_action_level(stack, character, who.set,
                          action::SendComponentMessage{ComponentMessage{.entity_present = 1, .entity = *spot->entity,
                                                                        .message = 0,
                                                                        .component_type = kComponentHappiness}},
                          ctx.hooks);
    }
    // The spot's duration is in seconds and the action wants microseconds. The saturating
    // conversion keeps an oversized duration at the limit of the integer instead of overflowing.
    const Micros stay = core::sat_f64_to_i64(static_cast<double>(spot->duration) / 1e-6);
    push_action_level(stack, character, who.set, action::PlayAnimation{.clip = 0, .duration = stay, .elapsed = 0},
                      ctx.hooks);
    push_action_level(stack, character, who.set, plan_walk(ctx.rng, spot->point), ctx.hooks);
    character.actions = std::move(stack);
    // Restarted only once a stay is planned; candidate_goals reads this clock to decide how
    // pressing loitering is.
    h.ai.since_loiter = 0;
    return has_actions(town, c);
}

const JobStepTable& job_steps_of(const GoalHandlerContext& h) {
    HM_ASSERT(h.table.job_steps != nullptr, "no job step table");
    return *h.table.job_steps;
}

}  // namespace

// Unpacks the words by fixed position, so an index here and the layout of the source table have to
// change together. The accessor matters as much as the index: an integer read through f32_at would
// come out as an unrelated number.
GoalThresholds goal_thresholds(const Thresholds& v) {
    GoalThresholds t;
    t.child_age = f32_at(v, 0);
    t.health_low = f32_at(v, 1);
    t.happiness_low = f32_at(v, 2);
    t.happiness_very_low = f32_at(v, 3);
    t.hungry = f32_at(v, 4);
    t.starving = f32_at(v, 5);
    t.cold = f32_at(v, 6);
    t.freezing = f32_at(v, 7);
    t.starting_health = f32_at(v, 8);
    t.starting_happiness = f32_at(v, 9);
    t.loiter_range = v[10];
    t.clothing_lifetime = f32_at(v, 11);
    t.max_health = f32_at(v, 12);
    t.max_hunger = f32_at(v, 13);
    t.max_cold = f32_at(v, 14);
    t.value_272 = i32_at(v, 15);
    t.value_252 = i32_at(v, 16);
    t.value_256 = i32_at(v, 17);
    t.value_260 = i32_at(v, 18);
    t.value_264 = i32_at(v, 19);
    t.value_268 = f32_at(v, 20);
    t.toolless_work_factor = f32_at(v, 21);
    t.education_threshold = i32_at(v, 22);
    t.value_248 = i32_at(v, 23);
    // Only the low eight bits survive: a word of 0x1FF would become 0xFF.
    t.no_profession = static_cast<std::uint8_t>(v[24]);
    return t;
}

// Sums count times unit size over the carried items. Three units of size 2 and one of size 5 weigh
// 11, and empty hands weigh 0. The arithmetic wraps rather than overflowing.
std::int32_t carried_weight(const CitizenRecord& record, const std::vector<RawMaterial>& materials) {
    std::int32_t sum = 0;
    for (const InventoryItem& item : record.carried) {
        HM_ASSERT(item.material < materials.size(), "carried material outside the raw-material list");
        sum = core::wrapping_add(sum, core::wrapping_mul(item.count, materials[item.material].unit_size));
    }
    return sum;
}

// Tries to start one goal and tells the decision whether it took. A load may have to be put away
// first; otherwise the goal's handler runs, and then the side effects it left behind are settled.
bool think_goal(GoalContext& g, CitizenAIComponent& ai, std::uint32_t goal, core::Mt19937& rng) {
    HM_ASSERT(goal < kGoalKinds, "goal outside the goal kinds");
    // The handlers draw through the context; the decision's draws must come
    // from the same generator so that both keep one sequence.
    HM_ASSERT(&rng == &g.ctx.rng, "think step with a generator other than the context's");
    TownContext& ctx = g.ctx;
    Town& town = ctx.town;
    const CitizenIndex c = g.citizen;
    const CitizenRecord& record = record_of(town, c);
    (void)character_of(town, c);

    bool home_reachable = false;
    // Worked out only for the two home supply goals, 6 and 7. It holds when the home has a usable
    // pick cell in the same region as the citizen; for the other goals it stays false.
    if ((goal == 6 || goal == 7) && record.home) {
        const std::int32_t p = agent_pick_cell(ctx, *record.home);
        if (p >= 0) {
            home_reachable = cells_in_same_region(town.town_map, town.agents.regions, citizen_cell(ctx, c), p);
        }
    }
    // Someone carrying goods is sent to storage before fetching medicine or supplying a reachable
    // home. The wanted goal is kept in queued_goal, and true is returned although its handler has
    // not run yet.
    if (carried_weight(record_of(town, c), town.raw_materials) >= 1 && (goal == kGoalMedicine || home_reachable)) {
        order_to_storage(ctx, c);
        apply_job_queue_changes(town.jobs, ctx);
        ai.queued_goal = goal;
        return true;
    }

    const GoalHandlerFn handler = g.table.goals[goal];
    HM_ASSERT(handler != nullptr, "no handler for the goal");
    GoalHandlerContext h{ctx, g.table, ai, c, g.thresholds, g.warmth, g.min_delivery_load, goal, home_reachable,
                         false};
    const bool started = handler(h);
    // The work and storage goals settle their job changes themselves.
    if (goal == 2 || goal == 9 || goal == 13) return started;
    // The handler only raises the flag; the school is reassigned here, after it has returned.
    if (h.school_unreachable) {
        HM_ASSERT(g.table.reassign_school != nullptr, "no school reassignment");
        g.table.reassign_school(ctx, c);
    }
    // Runs for a failed handler too, because the old plan may already have been replaced and have
    // given its claims back.
    release_claims(ctx, c);
    return started;
}

// Ties the decision to think_goal, so that trying a proposed goal really starts it for this
// citizen.
void decide_goal(CitizenAIComponent& ai, const NeedsSnapshot& needs, const GoalThresholds& thresholds,
                 bool restricted, core::Mt19937& rng, GoalContext& g) {
    decide_goal_with(ai, needs, thresholds, restricted, rng,
                     [&](std::uint32_t goal) { return think_goal(g, ai, goal, rng); });
}

// Advances the clocks, then looks at hunger, cold and fire in that order, and ends with the full
// decision. The order matters because each stage reads the current goal and the urgent flags left
// by the one before.
void update_citizen_ai(CitizenAIComponent& ai, Micros dt, const NeedsSnapshot& needs,
                       const GoalThresholds& t, core::Mt19937& rng, bool ate_at_home, float hunger_after,
                       bool busy, GoalContext& g) {
    // Cooldowns stop at zero: 5 s left and a step of 7 s gives 0, not -2 s.
    for (Micros& cd : ai.cooldowns) {
        const Micros left = core::saturating_sub(cd, dt);
        cd = left > 0 ? left : 0;
    }
    // The loiter clock runs through every step until loiter resets it, while the carrying clock
    // falls back to 0 as soon as nothing is carried.
    ai.since_loiter = core::saturating_add(ai.since_loiter, dt);
    ai.carrying_time = needs.carried_weight != 0 ? core::saturating_add(ai.carrying_time, dt) : 0;

    NeedsSnapshot seen = needs;
    seen.hunger = ate_at_home ? hunger_after : needs.hunger;

    const std::uint32_t before = ai.current_goal;
    // Hunger before the home meal decides whether the flag is cleared, hunger after it whether a
    // decision is needed. With a threshold of 80, hunger 90 and 40 after the meal, no decision is
    // made and the flag stays as it was. The two empty branches leave a citizen alone that is
    // already eating or warming urgently, or whose urgent eating is cooling down.
    if (!(needs.hunger > t.starving)) {
        ai.urgent_eating = false;
    } else if (before == kGoalEatUrgently) {
    } else if (ai.cooldowns[kGoalEatUrgently] > 0 || before == kGoalWarmUrgently) {
    } else if (seen.hunger > t.starving) {
        decide_goal(ai, seen, t, true, rng, g);
        ai.urgent_eating = ai.current_goal == kGoalEatUrgently;
    }

    // Read again because the hunger stage may have changed the goal; before still holds the goal
    // the step began with. Both are needed, so that a citizen who was warming urgently is not sent
    // through the same decision again.
    const std::uint32_t now = ai.current_goal;
    const bool freezing = seen.cold > t.freezing;
    if (now == kGoalEatUrgently) {
        if (!freezing) ai.urgent_warming = false;
    } else if (!freezing) {
        ai.urgent_warming = false;
    } else if (now == kGoalWarmUrgently || (before == kGoalWarmUrgently && ai.urgent_warming) ||
               ai.cooldowns[kGoalWarmUrgently] > 0) {
    } else {
        decide_goal(ai, seen, t, true, rng, g);
        // The decision may settle on another goal, so the flag follows what was chosen and not
        // what was wanted.
        ai.urgent_warming = ai.current_goal == kGoalWarmUrgently;
    }

    // Fire gives way to urgent eating and warming, and a citizen already on goal 2 is not asked
    // again.
    if (seen.on_fire && !ai.urgent_eating && !ai.urgent_warming && ai.current_goal != 2) {
        decide_goal(ai, seen, t, true, rng, g);
    }
    // A citizen with a plan is interrupted only by the decisions above. The value was measured
    // before them, so it does not tell whether one of them has just started a plan.
    if (busy) return;

    Town& town = g.ctx.town;
    CitizenRecord& record = record_of(town, g.citizen);
    const auto& professions = town.profession_settings.professions;
    if (record.profession < professions.size()) {
        const std::int32_t limit = professions[record.profession].carry_limit;
        // A new carry limit waits until the load is below it. Going from 100 to 50 with 60 carried
        // changes nothing yet, nor does a load of exactly 50; at 49 the capacity becomes 50.
        if (limit != record.capacity && carried_weight(record, town.raw_materials) < limit) record.capacity = limit;
    }
    decide_goal(ai, seen, t, false, rng, g);
}

// Collects what the decision looks at into one value, so later changes to the records do not alter
// it. The town's records are only read here.
NeedsSnapshot gather_needs(TownContext& ctx, const GoalTable& table, CitizenIndex c) {
    Town& town = ctx.town;
    HM_ASSERT(c < town.citizens.size(), "citizen index outside the base records");
    const CitizenBase& base = town.citizens[c];
    const CitizenRecord& r = record_of(town, c);
    NeedsSnapshot n;
    if (r.home) {
        // A home without a building record leaves both supply answers at the snapshot's defaults.
        if (const auto it = town.building_records.find(*r.home); it != town.building_records.end()) {
            n.home_food_ok =
                home_has_enough_food(it->second, r.home_slot, town.inventories, town.raw_materials, town.rules);
            n.home_fuel_ok =
                home_has_enough_fuel(it->second, town.inventories, town.raw_materials, town.rules);
        }
    }
    if (base.spouse) {
        n.spouse_supply = record_of(town, *base.spouse).supply_activity;
        // Only activities 1 and 2 count as supplying; candidate_goals matches 1 with food and 2
        // with fuel.
        n.spouse_supplying = n.spouse_supply == 1 || n.spouse_supply == 2;
    }
    n.hunger = r.hunger;
    n.cold = r.cold;
    n.health = r.health;
    n.happiness = r.happiness;
    n.age = base.age;
    n.clothing = r.clothing;
    n.tool_uses = r.tool_uses;
    n.carried_weight = carried_weight(r, town.raw_materials);
    n.in_care = r.in_care;
    n.has_doctor = r.doctor.has_value();
    n.has_school = r.school.has_value();
    n.has_home = r.home.has_value();
    HM_ASSERT(table.citizen_near_fire != nullptr, "no fire test");
    n.on_fire = table.citizen_near_fire(ctx, r.home, r.workplace, character_of(town, c).position);
    return n;
}

// The entry point for one citizen and one time step. The order is fixed: snapshot, meal at home,
// busy test, decisions, and last the AI record's return to the town.
void think_citizen(TownContext& ctx, const GoalTable& table, CitizenIndex c, Micros dt,
                   std::int32_t min_delivery_load) {
    Town& town = ctx.town;
    // An index without a record in each of the four lists is passed over quietly, whereas the
    // helpers further down assert on it.
    if (c >= town.citizens.size() || c >= town.agents.citizen_records.size() ||
        c >= town.agents.character_records.size() || c >= town.agents.ai_records.size()) {
        return;
    }
    if (!citizen_character(ctx, c).present) return;

    // Taken before the meal on purpose: update_citizen_ai needs the earlier hunger here and gets
    // the later one separately.
    const NeedsSnapshot needs = gather_needs(ctx, table, c);
    const GoalThresholds t = goal_thresholds(ctx.thresholds);

    bool ate = false;
    float hunger_after = 0;
    {
        const CitizenAIComponent& ai = town.agents.ai_records[c];
        CitizenRecord& r = record_of(town, c);
        // A starving citizen with food at home eats on the spot, without a plan. The cooldown is
        // judged as it will stand after this step: 2 s left with a step of 2 s already allows the
        // meal. These tests match the hunger stage of update_citizen_ai and should change along
        // with it.
        if (ai.current_goal != kGoalEatUrgently && core::saturating_sub(ai.cooldowns[kGoalEatUrgently], dt) <= 0 &&
            ai.current_goal != kGoalWarmUrgently && r.hunger > t.starving && r.home) {
            const auto it = town.building_records.find(*r.home);
            if (it != town.building_records.end()) {
                HM_ASSERT(it->second.inventory < town.inventories.size(), "home inventory outside the list");
                Inventory& stock = town.inventories[it->second.inventory];
                if (food_units(stock, town.raw_materials) > 0) {
                    eat_from_stock(r, stock, town.raw_materials, ctx.rng, town.statistics.by_category);
                    ate = true;
                    hunger_after = r.hunger;
                }
            }
        }
    }
    const bool busy = has_actions(town, c);

    // The record is moved out so that the decisions work on a local copy instead of a reference
    // into the list. Until it is put back the list holds a moved-from entry; handlers must use the
    // record passed to them, as anything written to the entry is overwritten at the end.
    CitizenAIComponent ai = std::move(town.agents.ai_records[c]);
    GoalContext g{ctx, table, c, t, ctx.temperature, min_delivery_load};
    update_citizen_ai(ai, dt, needs, t, ctx.rng, ate, hunger_after, busy, g);
    HM_ASSERT(c < town.agents.ai_records.size(), "AI records shrank during a think step");
    town.agents.ai_records[c] = std::move(ai);
}

// One handler serves three table entries and tells them apart by the goal; any other goal is
// turned down.
bool think_fetch_or_loiter(GoalHandlerContext& h) {
    if (h.goal == kGoalClothing || h.goal == kGoalTool) return fetch(h);
    if (h.goal == kGoalLoiter) return loiter(h);
    return false;
}

// The search result itself is not looked at. Once the queued job changes are applied, the goal
// counts as started if the character has something to do.
bool think_respond_to_fire(GoalHandlerContext& h) {
    find_offered_work(job_steps_of(h), h.ctx.town.jobs, h.citizen, h.ctx);
    apply_job_queue_changes(h.ctx.town.jobs, h.ctx);
    return has_actions(h.ctx.town, h.citizen);
}

bool think_work(GoalHandlerContext& h) {
    find_work(job_steps_of(h), h.ctx.town.jobs, h.citizen, h.ctx);
    apply_job_queue_changes(h.ctx.town.jobs, h.ctx);
    return has_actions(h.ctx.town, h.citizen);
}

// The same storage order that think_goal gives to a loaded citizen, here as a goal in its own
// right.
bool think_store_goods(GoalHandlerContext& h) {
    order_to_storage(h.ctx, h.citizen);
    apply_job_queue_changes(h.ctx.town.jobs, h.ctx);
    return has_actions(h.ctx.town, h.citizen);
}

void release_job_claim_by_id(TownContext& ctx, JobRegistry& registry, CitizenIndex citizen, JobId job,
                             std::int32_t slot) {
    const auto it = registry.works.find(job);
    if (it == registry.works.end()) return;
    // The job is taken out of the registry while its claim is released and put back under the same
    // id afterwards. No reference into the map is held during the call, so changes to the map
    // cannot invalidate the job being worked on. An unknown id is ignored.
    Job taken = std::move(it->second);
    registry.works.erase(it);
    release_job_claim(ctx, taken, citizen, slot);
    registry.works.insert_or_assign(job, std::move(taken));
    apply_job_queue_changes(registry, ctx);
}

void reassign_school(TownContext& ctx, CitizenIndex citizen) {
    LifeContext life = make_life_context(ctx, default_life_hooks());
    release_service(life, citizen, ServiceSlot::School, true);
}

// Sets handlers for goals 2, 3, 5, 8, 9, 10, 12 and 13. The fire test and the job step table are
// left as GoalTable starts them, and the code here asserts if they are null when needed.
GoalTable agents_goal_table() {
    GoalTable t;
    t.goals[2] = &think_respond_to_fire;
    t.goals[3] = &think_fetch_or_loiter;
    t.goals[5] = &think_recover;
    t.goals[8] = &think_fetch_or_loiter;
    t.goals[9] = &think_work;
    t.goals[10] = &think_school;
    t.goals[12] = &think_fetch_or_loiter;
    t.goals[13] = &think_store_goods;
    t.find_loiter_spot = &find_loiter_spot;
    t.reassign_school = &reassign_school;
    return t;
}

}  // namespace hm::game
