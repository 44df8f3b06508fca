// Pending town changes and the admission of waiting nomads.
#include "hm/game/agents/changes/changes.hpp"

#include <algorithm>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/game/agents/behaviour/commands.hpp"
#include "hm/game/agents/views/path_sync.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/people/immigration/nomads.hpp"
#include "hm/game/work/demolition/demolition.hpp"
#include "hm/game/work/hiring/hiring.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/roads/roads.hpp"

namespace hm::game {

namespace {

// The state message that admits the nomads waiting at a town hall.
constexpr std::int32_t kAdmitMessage = 7;

// Passes a callback through and asserts if it is null. It serves the steps that are not optional,
// where lacks below is for commands that can be turned down.
template <class F>
F need(F f, const char* what) {
    HM_ASSERT(f != nullptr, what);
    return f;
}

// Commands come from players, peers and recordings: one that needs a rule
// this build does not have yet is refused (and logged) rather than stopping
// every player's game.
template <class F>
bool lacks(F f, const char* what) {
    if (f != nullptr) return false;
    const auto& log = HM_LOGGER("hollenmark::game::changes");
    HM_LOG(log, warn, "command refused: {}", what);
    return true;
}

// Builds a context from the town as it stands, with the calendar copied in as values. Callers make
// a new one after citizens have been added instead of carrying the old one on.
TownContext change_context(Town& town, const TownChangeEnv& env) {
    TownContextValues values;
    values.time_in_year = town.calendar_seconds;
    values.year = static_cast<std::uint32_t>(town.calendar_year);
    TownContext ctx = build_town_context(town, env.rng, env.heights, env.hooks, values);
    ctx.view_targets = kept_view_targets(town);
    return ctx;
}

// What one command left behind: an admission group that stops the list.
struct CommandResult {
    // Tells the command loop to apply the queued job changes before the next command; run_command
    // does not apply them itself.
    bool job_changes = false;
    std::vector<Vec3> admission{};
};

// The profession rules work on a copy of the worker data, one view per citizen in index order, so
// that a view's position is the citizen's index. Only workplace and profession are written back; a
// change to the home in a view would be lost. A citizen beyond the end of can_work counts as
// unable to work.
void run_profession_command(TownContext& ctx, const Command& command) {
    Town& town = ctx.town;
    auto& records = town.agents.citizen_records;
    std::vector<WorkerView> views;
    views.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        views.push_back({records[i].workplace, records[i].home, records[i].profession,
                         i < ctx.can_work.size() && ctx.can_work[i] != 0});
    apply_profession_command(ctx, views, command);
    for (std::size_t i = 0; i < views.size() && i < records.size(); ++i) {
        records[i].workplace = views[i].workplace;
        records[i].profession = views[i].profession;
    }
}

bool has_orchard(const Town& town, EntityId entity) {
    const auto it = town.sites.find(entity);
    return it != town.sites.end() && it->second.orchard.has_value();
}

// Carries out one command by its type. A refused command returns an empty result, which means no
// job changes and no admission, and the loop goes on with the next one. Road markers are gathered
// in cleared, because the caller hands them on for the whole batch at once.
CommandResult run_command(TownContext& ctx, const TownChangeEnv& env, const Command& command,
                          std::vector<std::pair<std::int32_t, std::uint64_t>>& cleared) {
    Town& town = ctx.town;
    JobRegistry& reg = town.jobs;
    const TownChangeCalls& calls = env.calls;
    auto& pastures = town.characters.pasture_livestock;
    using namespace command;
    return std::visit(
        core::Overloaded{
            [&](const SetCount&) { run_profession_command(ctx, command); return CommandResult{}; },
            [&](const AddWorker&) { run_profession_command(ctx, command); return CommandResult{}; },
            [&](const RemoveWorker&) { run_profession_command(ctx, command); return CommandResult{}; },
            [&](const ChangeMaxWorkers&) { run_profession_command(ctx, command); return CommandResult{}; },
            [&](const SetEnabled& c) {
                if (lacks(calls.update_workplace_hiring, "no workplace hiring rule")) return CommandResult{};
                calls.update_workplace_hiring(ctx, reg, c.entity, c.enabled);
                return CommandResult{true};
            },
            [&](const SetCrop& c) {
                // The command does not say what kind of place it means, so the entity is looked
                // up: pasture first, then orchard, and anything else is treated as a field.
                if (const auto p = pastures.find(c.entity); p != pastures.end()) {
                    if (lacks(calls.pasture_pending_change, "no pasture rule")) return CommandResult{};
                    // A pasture changes only while it holds no animals; otherwise the request is
                    // dropped without a log entry.
                    if (p->second.animals.empty()) calls.pasture_pending_change(ctx, reg, c.entity, c.crop);
                } else if (has_orchard(town, c.entity)) {
                    if (lacks(calls.set_orchard_crop, "no orchard crop rule")) return CommandResult{};
                    calls.set_orchard_crop(ctx, reg, c.entity, c.crop);
                } else {
                    if (lacks(calls.set_field_crop, "no field crop rule")) return CommandResult{};
                    calls.set_field_crop(ctx, reg, c.entity, c.crop);
                }
                return CommandResult{true};
            },
            [&](const FieldAction& c) {
                // The same lookup order as for a crop change: pasture, orchard, then the general
                // workplace rule.
                if (pastures.contains(c.entity)) {
                    if (lacks(calls.pasture_handle_animal, "no pasture rule")) return CommandResult{};
                    calls.pasture_handle_animal(ctx, reg, c.entity, c.action);
                } else if (has_orchard(town, c.entity)) {
                    if (lacks(calls.site_event_callback, "no site event rule")) return CommandResult{};
                    calls.site_event_callback(ctx, reg, c.entity, c.action);
                } else {
                    if (lacks(calls.workplace_state_callback, "no workplace state rule")) return CommandResult{};
                    calls.workplace_state_callback(ctx, reg, c.entity, c.action);
                }
                return CommandResult{true};
            },
            [&](const SetLimit& c) {
                // Only pastures have a limit to set here; for any other entity the command has no
                // effect. No job changes are reported.
                if (const auto p = pastures.find(c.entity); p != pastures.end()) p->second.capacity = c.limit;
                return CommandResult{};
            },
            [&](const Demolish& c) {
                if (lacks(calls.request_demolition, "no demolition rule")) return CommandResult{};
                calls.request_demolition(ctx, reg, c.entity);
                return CommandResult{true};
            },
            [&](const CancelDemolition& c) {
                if (lacks(calls.upgrade_building, "no upgrade rule")) return CommandResult{};
                calls.upgrade_building(ctx, reg, c.entity);
                return CommandResult{true};
            },
            [&](const PlanRoad& c) {
                plan_road(ctx, reg, c.cell, c.kind, c.ty, c.material);
                return CommandResult{true};
            },
            [&](const ClearRoad& c) {
                // The marker is passed on only if a road was really cleared at that cell.
                if (clear_road(ctx, reg, c.cell)) cleared.emplace_back(c.cell, c.marker);
                return CommandResult{true};
            },
            [&](const StateMessage& c) {
                // The admit message ends here when somebody is waiting, and the group travels back
                // in the result, since admitting adds citizens and needs a context of its own.
                // With nobody to admit it goes on to the three callbacks like any other message.
                if (c.message == kAdmitMessage) {
                    if (lacks(calls.nomads_to_admit, "no admission rule")) return CommandResult{};
                    std::vector<Vec3> group = calls.nomads_to_admit(ctx, c.entity);
                    if (!group.empty()) return CommandResult{true, std::move(group)};
                }
                // All three callbacks or none: a message is never half carried out.
                if (lacks(calls.demolition_callback, "no demolition callback") ||
                    lacks(env.hooks.nomad_site_callback, "no nomad callback") ||
                    lacks(calls.trading_post_callback, "no trading post callback"))
                    return CommandResult{};
                // The message goes to all three rules whatever kind of entity it names, so each of
                // them has to cope with an entity that is not its own.
                calls.demolition_callback(ctx, reg, c.entity, c.message);
                env.hooks.nomad_site_callback(ctx, c.entity, static_cast<std::uint32_t>(c.message));
                calls.trading_post_callback(ctx, reg, c.entity, c.message);
                return CommandResult{true};
            },
            [&](const Control& c) {
                if (lacks(calls.apply_control_message, "no control rule")) return CommandResult{};
                calls.apply_control_message(ctx, reg, c.entity, c.kind, c.index);
                return CommandResult{true};
            },
            [&](const SetRecipe& c) {
                const auto site = town.sites.find(c.entity);
                if (site != town.sites.end() && site->second.consume_produce)
                    site->second.consume_produce->selector = static_cast<std::uint8_t>(static_cast<std::int8_t>(c.recipe));
                return CommandResult{};
            },
            [&](const Upgrade& c) {
                const auto site = town.sites.find(c.entity);
                if (site == town.sites.end() || !site->second.demolition) return CommandResult{};
                if (lacks(calls.request_demolition, "no demolition rule")) return CommandResult{};
                // Has to be set before the request below, which is given only the entity and so
                // can learn of the new template only from the site. A site without a demolition
                // record was turned away above.
                site->second.demolition->rebuild_template = c.template_index;
                calls.request_demolition(ctx, reg, c.entity);
                return CommandResult{true};
            },
            [&](const Exchange& c) {
                if (lacks(calls.update_trade_deals, "no trade deal rule")) return CommandResult{};
                calls.update_trade_deals(ctx, c.entity, c.sell, c.buy);
                return CommandResult{};
            },
            [&](const Trade& c) {
                if (lacks(calls.apply_trade_setting, "no trade setting rule")) return CommandResult{};
                calls.apply_trade_setting(ctx, c.entity, c.setting);
                return CommandResult{};
            },
        },
        command);
}

}  // namespace

// Works off the town's queued changes in rounds. A round takes the queues, handles visits, then
// site set-ups, then commands, and normally ends the call. An admission cuts the round short: the
// newcomers are made, the remaining commands go back to the queue, and a new round starts with a
// fresh context.
void process_pending_town_changes(Town& town, const TownChangeEnv& env) {
    // Commands of the first batch not yet carried out. The call goes on after
    // an admission only while some are left, so commands that the rules queue
    // during the call (possibly further admissions, round after round) can
    // never keep it going: those wait for the next call.
    std::optional<std::size_t> owed;
    for (;;) {
        // Done again in each round, because commands and admissions of the previous one may have
        // changed the town.
        sync_path_map(town.agents, town.town_map);
        // The sites made since the last call join the trade visits: each
        // takes its first machine step there, a trading post its trade state.
        std::vector<EntityId> visits = std::exchange(town.changes.trade_visits, {});
        // Each queue is emptied as it is taken, so whatever the rules add while this round runs is
        // kept for a later round or call and does not disturb the loops below.
        for (const EntityId site : std::exchange(town.new_sites, {})) visits.push_back(site);
        const std::vector<EntityId> reinit = std::exchange(town.changes.reinit_sites, {});
        std::vector<Command> commands = std::exchange(town.changes.commands, {});
        if (visits.empty() && reinit.empty() && commands.empty()) return;
        // Fixed by the first round alone. Later rounds also contain commands queued meanwhile, and
        // counting those would defeat the bound.
        if (!owed) owed = commands.size();

        TownContext ctx = change_context(town, env);
        // Visits and set-ups come from the town's own queues, so an absent rule asserts here
        // instead of being refused. Job changes are applied after each site, so the next one finds
        // the registry settled.
        for (const EntityId post : visits) {
            need(env.calls.trade_visits_pending_change, "no trade visit rule")(ctx, town.jobs, post);
            apply_job_queue_changes(town.jobs, ctx);
        }
        for (const EntityId site : reinit) {
            need(env.calls.reinit_site, "no site set-up rule")(ctx, town.jobs, site);
            apply_job_queue_changes(town.jobs, ctx);
        }

        std::vector<std::pair<std::int32_t, std::uint64_t>> cleared;
        std::optional<std::pair<EntityId, std::vector<Vec3>>> admission;
        std::size_t done = 0;
        // The loop stops right after a command that yields an admission. done already includes
        // that command, so it is not run a second time.
        while (done < commands.size() && !admission) {
            const Command& command = commands[done++];
            // Commands come from players, peers and recordings: one whose
            // fields index past the town's lists is refused (and logged).
            if (!check_town_command(town, command)) continue;
            CommandResult result = run_command(ctx, env, command, cleared);
            // Applied before the next command is read, so commands in one batch see the effects of
            // those before them.
            if (result.job_changes) apply_job_queue_changes(town.jobs, ctx);
            if (!result.admission.empty()) {
                // The get cannot fail here: among the commands only a StateMessage returns an
                // admission group.
                const auto& message = std::get<command::StateMessage>(command);
                admission.emplace(message.entity, std::move(result.admission));
            }
        }
        // Handed over before the admission test, so that roads cleared earlier in the batch are
        // kept on both ways out.
        auto& roads = town.changes.cleared_roads;
        roads.insert(roads.end(), cleared.begin(), cleared.end());
        if (!admission) return;

        process_town_change(town, env, admission->first, admission->second);
        *owed = *owed > done ? *owed - done : 0;
        // With nothing left over there is nothing to put back; commands queued meanwhile stay
        // where they are for the next call.
        if (done == commands.size()) return;
        // The rest goes back ahead of whatever was queued meanwhile.
        std::vector<Command> rest(std::make_move_iterator(commands.begin() + static_cast<std::ptrdiff_t>(done)),
                                  std::make_move_iterator(commands.end()));
        auto& queued = town.changes.commands;
        rest.insert(rest.end(), std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
        queued = std::move(rest);
        // Say the first batch had 5 commands and the second one admitted a group: 3 are owed, and
        // they go back ahead of, for instance, 2 new ones. If the fourth of those 5 admits again,
        // the debt falls to 0 and the call ends with one command still queued. Without that
        // admission the round would have run all 5.
        if (*owed == 0) return;
    }
}

// Turns each point into a newcomer standing there, then registers the new characters and lets the
// admission finish. Points are taken in fours, as a family: man, woman, girl, boy. Six points give
// one full family and a couple; five leave the last man without a spouse.
void process_town_change(Town& town, const TownChangeEnv& env, EntityId town_hall, std::span<const Vec3> points) {
    town.changes.nomads_admitted =
        core::wrapping_add(town.changes.nomads_admitted, static_cast<std::int32_t>(points.size()));
    // Newcomers arrive at an age at which they can bear children.
    const float age_min = rule_value(town.rules, RuleKey::FertileFrom);
    const float age_max = rule_value(town.rules, RuleKey::FertileTo);
    const auto add = need(env.calls.add_citizen, "no citizen factory");

    std::vector<CitizenIndex> added;
    {
        // This context lives only for the block, because the citizen list grows while it is in
        // use.
        TownContext ctx = change_context(town, env);
        CitizenIndex man = 0;
        CitizenIndex woman = 0;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const Vec3 at = points[k];
            switch (k % 4) {
                case 0:
                    // Sex 1 is the man and 0 the woman. Both are kept as indexes, not references,
                    // since the next call may make the list grow.
                    man = add(ctx, age_min, age_max, at, 1, false, std::nullopt);
                    added.push_back(man);
                    break;
                case 1: {
                    woman = add(ctx, age_min, age_max, at, 0, false, std::nullopt);
                    added.push_back(woman);
                    // Checked before the spouse link is written, as the indexes come from a
                    // callback. The link must be set on both sides, because gather_needs follows
                    // it from either one.
                    HM_ASSERT(man < town.citizens.size() && woman < town.citizens.size(),
                              "newcomer outside the base records");
                    town.citizens[man].spouse = woman;
                    town.citizens[woman].spouse = man;
                    break;
                }
                // The children are bound to the woman of their own group of four, who was made
                // just before them; changing the order of the cases would give them the wrong
                // guardian.
                case 2: added.push_back(add(ctx, age_min, age_max, at, 0, true, woman)); break;
                default: added.push_back(add(ctx, age_min, age_max, at, 1, true, woman)); break;
            }
        }
        // The context is dropped at the end of this block without its job changes being applied,
        // so any left in it would be lost.
        HM_ASSERT(ctx.job_changes.empty(), "an admission left job changes behind");
    }

    // The characters are then handled in ascending index order, whatever indexes the factory
    // returned.
    std::sort(added.begin(), added.end());
    for (const CitizenIndex c : added) {
        HM_ASSERT(c < town.agents.character_records.size(), "newcomer outside the character records");
        CharacterRecord& character = town.agents.character_records[c];
        // The target heading starts at the shown one, so a newcomer has no turn to make on
        // arrival.
        character.target_heading = character.turn.displayed_yaw;
        // A negative slot means the character is not in the tree yet; one that already has a slot
        // is not added twice.
        if (character.tree_slot < 0)
            character.tree_slot = need(env.hooks.character_tree_add, "no character tree rule")(
                town.characters, 0, c, character.position, character.radius);
    }

    // A new context for the enlarged town. The admission is finished only now, once the newcomers
    // exist and are registered.
    TownContext ctx = change_context(town, env);
    need(env.calls.finish_admission, "no admission rule")(ctx, town.jobs, town_hall);
    apply_job_queue_changes(town.jobs, ctx);
}

// Fills in the rules this module can supply and leaves the other entries as they were; a command
// that needs one of those is refused by lacks while it is null. The small lambdas fit rules with a
// different signature into the table by dropping the registry or converting the message, and the
// leading plus turns each into a plain function pointer.
void add_town_change_rules(TownChangeCalls& calls) {
    calls.request_demolition = &request_demolition;
    calls.upgrade_building = &upgrade_building;
    // The message changes from signed to unsigned with its bits kept, so -1 arrives as 4294967295.
    calls.demolition_callback = +[](TownContext& ctx, JobRegistry& registry, EntityId site, std::int32_t message) {
        demolition_callback(ctx, registry, site, static_cast<std::uint32_t>(message));
    };
    calls.update_workplace_hiring = +[](TownContext& ctx, JobRegistry&, EntityId site, bool flag) {
        update_workplace_hiring(ctx, site, flag);
    };
    calls.trading_post_callback = +[](TownContext& ctx, JobRegistry&, EntityId site, std::int32_t message) {
        trading_post_callback(ctx, site, static_cast<std::uint32_t>(message));
    };
    calls.apply_trade_setting = &apply_trade_setting;
    // Reached for entities that are neither pasture nor orchard, which is why the crop field rule
    // stands here.
    calls.workplace_state_callback = +[](TownContext& ctx, JobRegistry&, EntityId site, std::int32_t message) {
        crop_field_callback(ctx, site, static_cast<std::uint32_t>(message));
    };
    calls.site_event_callback = +[](TownContext& ctx, JobRegistry&, EntityId site, std::int32_t message) {
        orchard_callback(ctx, site, static_cast<std::uint32_t>(message));
    };
    calls.nomads_to_admit = &nomads_to_admit;
    calls.finish_admission = &finish_admission;
    calls.add_citizen = &add_newcomer;
}

// Lists the positions of the nomads waiting at the hall and changes nothing itself. An unknown
// hall or an empty gathering gives an empty list, and the message is then treated as an ordinary
// one.
std::vector<Vec3> nomads_to_admit(TownContext& ctx, EntityId town_hall) {
    // The id comes with a player's, a peer's or a recording's message.
    if (!ctx.town.sites.contains(town_hall)) return {};
    const std::optional<std::vector<NewcomerEntry>> entries = gather_newcomers(ctx, town_hall);
    if (!entries) return {};
    std::vector<Vec3> points;
    // The order of the entries is kept, and it matters: process_town_change deals out the family
    // roles by position in this list.
    for (const NewcomerEntry& e : *entries) {
        const auto it = ctx.town.characters.nomads.find(e.member);
        // Only the waiting ones are taken out of the world at the end.
        if (it != ctx.town.characters.nomads.end() && it->second.state == kNomadWaiting)
            points.push_back(it->second.character.position);
    }
    return points;
}

// Checks the hall again, as the id comes from a message and the newcomers have been made since the
// first check. The registry is there only to match the table's signature.
void finish_admission(TownContext& ctx, JobRegistry&, EntityId town_hall) {
    if (ctx.town.sites.contains(town_hall)) finish_newcomer_admission(ctx, town_hall);
}

// Adapts the general citizen command to the admission's signature. Only the citizen factory is set
// in the call table, and the town's own defaults fill in what the arguments do not give.
CitizenIndex add_newcomer(TownContext& ctx, float age_min, float age_max, Vec3 position, std::uint8_t sex,
                          bool child, std::optional<CitizenIndex> guardian) {
    AgentCommandCalls factory;
    factory.make_citizen = &make_town_citizen;
    return add_citizen(ctx, factory, town_citizen_defaults(ctx.town), age_min, age_max, position, sex, child,
                       guardian);
}

}  // namespace hm::game
