// The production tables, built once from the rules that exist.
#include "hm/game/wiring/wiring.hpp"
#include "tables.hpp"


#include "hm/core/assert.hpp"

#include "hm/game/agents/behaviour/commands.hpp"
#include "hm/game/agents/behaviour/thinking.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/sounds.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/agents/views/path_sync.hpp"
#include "hm/game/layout/town/actions.hpp"
#include "hm/game/nature/tornado/tornado.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/people/immigration/nomads.hpp"
#include "hm/game/people/life/context.hpp"
#include "hm/game/production/trade/trade.hpp"
#include "hm/game/work/hiring/hiring.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"

namespace hm::game {

namespace {

// The life rules reach hiring through their own context.
std::optional<EntityId> life_choose_workplace(LifeContext& ctx, CitizenIndex citizen, std::uint64_t profession) {
    // Life rules hold a LifeContext, while hiring works on the town context inside it, so that
    // part alone is handed on. An empty result goes back to the life rules unchanged.
    return choose_workplace(ctx.town_ctx, citizen, profession);
}
void life_remove_worker(LifeContext& ctx, CitizenIndex citizen, std::optional<EntityId> from,
                        std::optional<EntityId> to) {
    // Taking a worker off needs just the town's profession records. Either workplace may be empty,
    // and both are passed through untouched.
    workplace_remove_worker(ctx.town().professions, citizen, from, to);
}

// Newborns come from the town's citizen template, with names from its tables.
CitizenBase life_town_citizen(LifeContext& ctx, const CitizenBase& parent, std::uint8_t sex) {
    return make_town_citizen(ctx.town_ctx, parent, sex);
}

// The passes' calls in the form the passes make them.
void pass_sync_path_map(TownContext& ctx) { sync_path_map(ctx); }
void pass_think(CitizenPass& pass, CitizenIndex citizen, Micros elapsed) {
    // The goal table is held as a pointer and dereferenced on the next line, so a PassCalls
    // without one has to stop here. town_pass_calls sets it to the shared table.
    HM_ASSERT(pass.calls.goals != nullptr, "no goal table");
    think_citizen(pass.ctx, *pass.calls.goals, citizen, elapsed);
}
// The unnamed JobRegistry is there because the pass hands one over; the nomad update itself takes
// none.
void pass_update_nomads(TownContext& ctx, JobRegistry&, Micros dt) { update_nomads(ctx, dt); }

}  // namespace

using namespace wiring_detail;

const SiteActionTable& town_site_actions() {
    // The builder runs on the first call and later calls return the same object, so references and
    // pointers to it stay valid while the program runs. A builder must not call its own accessor,
    // since entering a static's initialisation again from within it is undefined. The other
    // accessors below follow the same pattern.
    static const SiteActionTable table = make_site_actions();
    return table;
}

const JobStepTable& town_job_steps() {
    static const JobStepTable table = make_job_steps();
    return table;
}

const ProductionCalls& town_production_calls() {
    static const ProductionCalls calls = make_production_calls();
    return calls;
}

const BuildingRules& town_building_rules() {
    static const BuildingRules rules = make_building_rules();
    return rules;
}

const AgentCommandCalls& town_agent_command_calls() {
    static const AgentCommandCalls calls = make_command_calls();
    return calls;
}

const TownChangeCalls& town_change_calls() {
    static const TownChangeCalls calls = make_change_calls();
    return calls;
}

const RuleHooks& town_rule_hooks() {
    static const RuleHooks hooks = make_rule_hooks();
    return hooks;
}

const GoalTable& town_goal_table() {
    static const GoalTable table = make_goal_table();
    return table;
}

const MessageTable& town_messages() {
    static const MessageTable table = make_messages();
    return table;
}

// The result is returned by value, so a caller may replace single calls in its own copy. The
// message, job step and goal pointers inside still refer to the shared tables.
PassCalls town_pass_calls() {
    PassCalls calls;
    // The defaults come first because this assignment replaces the whole life part. Placed later,
    // it would overwrite the three adapters set below.
    calls.life = default_life_hooks();
    calls.life.choose_workplace = &life_choose_workplace;
    calls.life.workplace_remove_worker = &life_remove_worker;
    calls.life.make_citizen = &life_town_citizen;
    calls.messages = &town_messages();
    calls.job_steps = &town_job_steps();
    calls.goals = &town_goal_table();
    calls.sync_path_map = &pass_sync_path_map;
    calls.collect_view_targets = &kept_view_targets;
    calls.placed_animation_flags = &placed_animation_flags;
    calls.character_tree_add = &character_tree_add;
    calls.character_tree_unlink = &character_tree_unlink;
    calls.character_tree_move = &character_tree_move;
    calls.character_near_same_heading = &character_near_same_heading;
    calls.nearest_animal_within = &nearest_animal_within;
    // The cast spells out the wanted signature, so the name denotes one function even when it is
    // overloaded.
    calls.mark_animal_hunted = static_cast<void (*)(TownContext&, EntityId)>(&mark_animal_hunted);
    calls.play_character_sounds = &play_character_sounds;
    calls.think_citizen = &pass_think;
    calls.release_job_claim_by_id = &release_job_claim_by_id;
    calls.update_nomads = &pass_update_nomads;
    // This works on the same object, so it must run before the return. No assignment in this
    // function names update_boat or reinit_site, although pass_calls_complete asks for both.
    add_trade_pass_calls(calls);
    // A lambda without captures converts to a plain function pointer. It also drops any value that
    // update_tornadoes might return.
    calls.tornado_damage = [](TownContext& ctx, JobRegistry& registry, Micros dt) { update_tornadoes(ctx, registry, dt); };
    return calls;
}

// A gap is reported as false rather than asserted, which leaves the reaction to the caller. The
// life hooks are not examined, so a true result says nothing about them.
bool pass_calls_complete(const PassCalls& c) {
    const bool calls = c.sync_path_map && c.collect_view_targets && c.placed_animation_flags &&
                       c.character_tree_add && c.character_tree_unlink && c.character_tree_move &&
                       c.character_near_same_heading && c.nearest_animal_within && c.mark_animal_hunted &&
                       c.play_character_sounds && c.think_citizen && c.release_job_claim_by_id && c.update_nomads &&
                       c.update_boat && c.tornado_damage && c.reinit_site && c.messages != nullptr &&
                       c.job_steps != nullptr && c.goals != nullptr;
    // This return has to come before the tests below, which dereference goals, job_steps and
    // messages.
    if (!calls) return false;
    // The think step stops at an empty goal handler or goal call.
    const GoalTable& g = *c.goals;
    if (!g.job_steps || !g.plan_building_visit || !g.citizen_near_fire || !g.find_loiter_spot || !g.reassign_school)
        return false;
    // The work goals ask the work host's fire test before they look for work.
    if (c.job_steps->building_on_fire == nullptr || g.job_steps->building_on_fire == nullptr) return false;
    // One empty entry is enough to fail, because a citizen may be given any goal in the table.
    for (const GoalHandlerFn handler : g.goals)
        if (handler == nullptr) return false;
    // Fishing is the one component type that may go without a message handler; a gap at any other
    // type below kComponentTypes fails the check.
    for (std::size_t type = 0; type < kComponentTypes; ++type)
        if (type != component::kFishing && c.messages->handlers[type] == nullptr) return false;
    return true;
}

}  // namespace hm::game
