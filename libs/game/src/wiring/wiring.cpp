// The production tables, built once from the rules that exist.
#include "hm/game/wiring/wiring.hpp"

#include "hm/game/cemetery/cemetery.hpp"
#include "hm/game/hiring/hiring.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/people/context.hpp"
#include "hm/game/sites/actions.hpp"

namespace hm::game {

namespace {

// The cemetery's preparation runs as its own site action.
constexpr std::uint8_t kPrepareCemetery = 43;

SiteActionTable make_site_actions() {
    SiteActionTable t = site_action_table();
    t.actions[kPrepareCemetery] = &cemetery_site_action;
    return t;
}

// The life rules reach hiring through their own context.
std::optional<EntityId> life_choose_workplace(LifeContext& ctx, CitizenIndex citizen, std::uint64_t profession) {
    return choose_workplace(ctx.town_ctx, citizen, profession);
}
void life_remove_worker(LifeContext& ctx, CitizenIndex citizen, std::optional<EntityId> from,
                        std::optional<EntityId> to) {
    workplace_remove_worker(ctx.town().professions, citizen, from, to);
}

RuleHooks make_rule_hooks() {
    RuleHooks h;
    h.site_actions = &town_site_actions();
    return h;
}

}  // namespace

const SiteActionTable& town_site_actions() {
    static const SiteActionTable table = make_site_actions();
    return table;
}

const JobStepTable& town_job_steps() {
    static const JobStepTable table = work_job_steps();
    return table;
}

const RuleHooks& town_rule_hooks() {
    static const RuleHooks hooks = make_rule_hooks();
    return hooks;
}

const MessageTable& town_messages() {
    static const MessageTable table = pass_message_table();
    return table;
}

PassCalls town_pass_calls() {
    PassCalls calls;
    calls.life = default_life_hooks();
    calls.life.choose_workplace = &life_choose_workplace;
    calls.life.workplace_remove_worker = &life_remove_worker;
    calls.messages = &town_messages();
    calls.job_steps = &town_job_steps();
    return calls;
}

bool pass_calls_complete(const PassCalls& c) {
    const bool calls = c.sync_path_map && c.collect_view_targets && c.placed_animation_flags &&
                       c.character_tree_add && c.character_tree_unlink && c.character_tree_move &&
                       c.character_near_same_heading && c.nearest_animal_within && c.mark_animal_hunted &&
                       c.play_character_sounds && c.think_citizen && c.release_job_claim_by_id && c.update_nomads &&
                       c.update_boat && c.tornado_damage && c.reinit_site && c.messages != nullptr &&
                       c.job_steps != nullptr;
    if (!calls) return false;
    for (std::size_t type = 0; type < kComponentTypes; ++type)
        if (type != component::kFishing && c.messages->handlers[type] == nullptr) return false;
    return true;
}

}  // namespace hm::game
