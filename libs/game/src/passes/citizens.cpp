// The citizen pass: start (path map, visitor risk, status icons, shared
// lists, character tree), one step per citizen with its messages delivered
// at once, and the town-wide rules that follow the citizens.
#include "hm/game/passes/citizens.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/agents/character/actions.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/model/citizen_flags.hpp"
#include "hm/game/passes/citizen_step.hpp"
#include "hm/game/passes/lives.hpp"
#include "hm/game/people/life/death.hpp"
#include "hm/game/people/life/life.hpp"
#include "hm/game/people/life/services.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/path/sectors/search.hpp"

namespace hm::game {

namespace {


// Message types that drop a message without an entity, and those whose
// handler can change jobs (the job queue is applied after them).
constexpr std::array<bool, kComponentTypes> kNeedsEntity = {
    false, false, true, true, true, true, false, false, true, true,
    false, false, true, true, true, true, false, true, false};
constexpr std::array<bool, kComponentTypes> kChangesJobs = {
    false, false, true, false, false, true, true, true, true, true,
    true, true, false, true, true, true, true, false, false};

// Storage index = inventory index; the items go into the citizen's hands.
bool take_from_storage(ActionContext& base, std::int64_t storage, const std::vector<MaterialCount>& items,
                       bool partial) {
    auto& ctx = static_cast<CitizenActionContext&>(base);
    if (storage < 0 || static_cast<std::uint64_t>(storage) >= ctx.inventories.size()) return false;
    GoodsList requests;
    for (const auto& [m, n] : items) {
        if (m < 0) return false;
        requests.emplace_back(static_cast<std::uint64_t>(m), n);
    }
    return transfer_goods(ctx.town_ctx->town.raw_materials, ctx.inventories[static_cast<std::size_t>(storage)],
                          ctx.carried, requests, partial);
}

// The stock rule works on the citizen record's goods: the step's copy goes
// there for the call and comes back after it. Goods that no storage takes
// stay in the citizen's hands (a refusal): the stock rule would leave them
// to a pile the action step cannot place. A redirect would push a walk onto
// the stack that is out for the step, so it is not asked for.
std::int32_t hand_to_storage(ActionContext& base, std::int64_t storage, std::int64_t material, std::int32_t count,
                             bool /*redirect*/, Vec3 /*position*/) {
    auto& ctx = static_cast<CitizenActionContext&>(base);
    if (storage < 0 || material < 0 || static_cast<std::uint64_t>(storage) >= ctx.inventories.size()) return 1;
    CitizenRecord& record = ctx.town_ctx->town.agents.citizen_records[ctx.citizen];
    record.carried = std::move(ctx.carried.items);
    const DeliveryResult r = deliver_carried_goods(*ctx.town_ctx, ctx.citizen, static_cast<std::uint64_t>(storage),
                                                   static_cast<std::uint64_t>(material), count, false);
    ctx.carried.items = std::move(record.carried);
    record.carried.clear();
    return r.outcome == Delivery::Stored ? 0 : 1;
}

Site* site_of(Town& town, EntityId id) {
    const auto it = town.sites.find(id);
    return it == town.sites.end() ? nullptr : &it->second;
}

void require(bool slot, const char* what) { HM_ASSERT(slot, what); }

void category_add(Town& town, std::int64_t material, std::int32_t count) {
    HM_ASSERT(material >= 0 && static_cast<std::uint64_t>(material) < town.raw_materials.size(),
              "consumed material outside the material list");
    const auto c = stock_category_of_flags(town.raw_materials[static_cast<std::size_t>(material)].flags);
    if (!c) return;
    HM_ASSERT(*c < kMaterialCategories, "material category outside the counters");
    std::int32_t& slot = town.statistics.by_category[*c];
    slot = static_cast<std::int32_t>(static_cast<std::uint32_t>(slot) + static_cast<std::uint32_t>(count));
}

// The ids of the sites in order, and the workplaces of sites no longer in
// the town dropped. Both maps are ordered by id, so one walk over the two
// side by side does what a look-up in the sites per workplace did.
void list_sites_and_drop_removed_workplaces(Town& town, std::vector<EntityId>& ids) {
    auto& workplaces = town.professions.workplaces;
    auto w = workplaces.begin();
    for (const auto& [id, site] : town.sites) {
        ids.push_back(id);
        while (w != workplaces.end() && w->first < id) w = workplaces.erase(w);
        if (w != workplaces.end() && w->first == id) ++w;
    }
    workplaces.erase(w, workplaces.end());
}

}  // namespace

Micros step_micros(float dt) { return core::sat_f64_to_i64(static_cast<double>(dt) / 1e-6); }

void compute_adult_flags(const Town& town, std::vector<std::uint8_t>& adult) {
    const float child_age = rule_value(town.rules, RuleKey::AdultAge);
    const std::size_t n = std::min(town.citizens.size(), town.agents.citizen_records.size());
    adult.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const CitizenBase& b = town.citizens[k];
        adult[k] = b.alive && b.age >= child_age && !town.agents.citizen_records[k].school ? 1 : 0;
    }
}

std::vector<std::uint8_t> compute_adult_flags(const Town& town) {
    std::vector<std::uint8_t> adult;
    compute_adult_flags(town, adult);
    return adult;
}

std::vector<std::uint8_t> compute_idle_flags(const Town& town) {
    std::vector<std::uint8_t> idle;
    idle.reserve(town.agents.character_records.size());
    for (const CharacterRecord& c : town.agents.character_records) idle.push_back(c.actions.levels.empty() ? 1 : 0);
    return idle;
}

void refresh_view_targets(TownContext& ctx, const PassCalls& calls) {
    if (ctx.view_targets.size() == ctx.town.placed.size()) return;
    require(calls.collect_view_targets != nullptr, "no view-target rule");
    ctx.view_targets = calls.collect_view_targets(ctx.town);
}

namespace {

// The set of a shared-character entry (0 for sex 1, 1 for the others).
CitizenSet entry_animation_set(const Town& town, std::size_t entry) {
    if (entry >= town.shared_characters.size() || !town.shared_characters[entry]) return {};
    const auto& sets = town.characters.animation_sets;
    const auto it = sets.find(town.shared_characters[entry]->animation_set);
    return {true, it == sets.end() ? nullptr : &it->second};
}

std::size_t sex_entry(const Town& town, CitizenIndex citizen) { return town.citizens[citizen].sex == 1 ? 0 : 1; }

// A citizen's step reads blocks that lie apart on the heap and that a town
// of thousands has long pushed out of the cache by the next step: the top
// of its stack's level list, that level's entries, a walk's boxed record,
// the walk's next path cell and the animation layers. Reached one from the
// other, each block's address is only known once the block before it is in,
// so a chain of fetches stalls on its own links. Instead the pass notes, as
// each citizen's step ends, where these blocks lie, and fetches a citizen's
// blocks from that note a few citizens ahead of its next step: one read of a
// flat list, with every fetch of a citizen started at once. A block that
// moved since the note (a walk replaced by a later rule of the step) is
// simply not fetched ahead. A fetch changes no value, and one of a stale or
// null address does nothing; the addresses are never read through. On x86
// the fetch is written out: the compiler dropped most `__builtin_prefetch`
// calls of this loop.
inline void fetch_ahead(const void* address) {
#if defined(__x86_64__)
    asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
    __builtin_prefetch(address);
#endif
}

const action::MoveTo* top_walk(const CharacterRecord& c) {
    const auto& levels = c.actions.levels;
    const ActionEntry* top = levels.empty() || levels.back().empty() ? nullptr : levels.back().data();
    const auto* boxed = top == nullptr ? nullptr : std::get_if<std::unique_ptr<action::MoveTo>>(&top->action);
    return boxed == nullptr ? nullptr : boxed->get();
}

// Where the heap blocks of a citizen's step lay when its last step ended.
struct StepBlocks {
    const void* level = nullptr;      // the top of the level list
    const void* entries = nullptr;    // the top level's entries
    const void* walk = nullptr;       // the top walk's boxed record
    const void* path_cell = nullptr;  // the path cell the walk compares its own cell with
    const void* layers = nullptr;     // the animation layers
};

StepBlocks step_blocks(const CharacterRecord& c) {
    StepBlocks b;
    const auto& levels = c.actions.levels;
    if (!levels.empty()) {
        b.level = &levels.back();
        b.entries = levels.back().data();
    }
    const action::MoveTo* walk = top_walk(c);
    b.walk = walk;
    if (walk != nullptr && walk->path_index >= 0 && static_cast<std::size_t>(walk->path_index) < walk->path.size())
        b.path_cell = walk->path.data() + walk->path_index;
    b.layers = c.animations.layers.data();
    return b;
}

// The citizen record fields the step reads and writes back, which share
// one line.
void prefetch_citizen_record(const CitizenRecord& r) { fetch_ahead(&r.work_time); }

// How many citizens ahead the noted blocks are fetched.
constexpr std::size_t kFetchAhead = 4;

void prefetch_citizen_steps(const std::vector<CharacterRecord>& characters,
                            const std::vector<CitizenRecord>& records, std::span<const StepBlocks> blocks,
                            std::size_t k) {
    if (k + kFetchAhead < blocks.size()) {
        const StepBlocks& b = blocks[k + kFetchAhead];
        fetch_ahead(b.level);
        fetch_ahead(b.entries);
        fetch_ahead(b.walk);
        fetch_ahead(b.path_cell);
        fetch_ahead(b.layers);
    }
    if (k + kFetchAhead < characters.size()) fetch_ahead(&characters[k + kFetchAhead].actions);
    if (k + 2 < records.size()) prefetch_citizen_record(records[k + 2]);
}

// The first citizens' blocks, for the citizens the loop starts on.
void prefetch_first_citizen_steps(std::span<const StepBlocks> blocks) {
    for (std::size_t k = 0; k < std::min(kFetchAhead, blocks.size()); ++k) {
        fetch_ahead(blocks[k].level);
        fetch_ahead(blocks[k].entries);
        fetch_ahead(blocks[k].walk);
        fetch_ahead(blocks[k].path_cell);
        fetch_ahead(blocks[k].layers);
    }
}

}  // namespace

CitizenSet citizen_animation_set(const Town& town, CitizenIndex citizen) {
    if (citizen >= town.citizens.size()) return {};
    return entry_animation_set(town, sex_entry(town, citizen));
}

void citizen_animation_sets(const Town& town, std::size_t count, std::vector<CitizenSet>& out) {
    // Two look-ups by name serve every citizen.
    const std::array<CitizenSet, 2> by_entry{entry_animation_set(town, 0), entry_animation_set(town, 1)};
    out.assign(count, CitizenSet{});
    const std::size_t n = std::min(count, town.citizens.size());
    for (std::size_t k = 0; k < n; ++k) out[k] = by_entry[sex_entry(town, k)];
}

void release_character_node(CharacterStore& store, CharacterRecord& character, const PassCalls& calls) {
    const std::int32_t n = character.tree_slot;
    if (n >= 0 && static_cast<std::size_t>(n) < store.tree.slots.size() &&
        store.tree.slots[static_cast<std::size_t>(n)].kind != CharacterKind::Free) {
        require(calls.character_tree_unlink != nullptr, "no character tree rule");
        calls.character_tree_unlink(store, n);
    }
    character.tree_slot = -1;
}

void run_site_machines(TownContext& ctx, JobRegistry& registry, Micros dt_us) {
    std::vector<EntityId> ids;
    const core::KeptList<EntityId, struct SiteMachineIds> kept_ids(ids);
    ids.clear();
    ids.reserve(ctx.town.sites.size());
    list_sites_and_drop_removed_workplaces(ctx.town, ids);
    ctx.elapsed = dt_us;
    for (const EntityId id : ids) {
        // A machine's actions can remove later sites of the list.
        if (!ctx.town.sites.contains(id)) continue;
        construction_machine_step(ctx, registry, id, false, true);
    }
}

CitizenActionContext make_citizen_action_context(CitizenPass& pass) {
    Town& town = pass.ctx.town;
    CitizenActionContext actx{{pass.ctx.rng, town.inventories, town.shared_animations}};
    actx.town_ctx = &pass.ctx;
    actx.town_map = &town.town_map;
    actx.resource_flags = &pass.placed_animating;
    actx.transfer_goods = &take_from_storage;
    actx.deliver_carried_goods = &hand_to_storage;
    return actx;
}

namespace {

// The injury chance of the job the citizen works, looked up when a work
// action of its step first asks. Until then the step changes neither the
// citizen's job nor the job index nor the professions (its actions reach
// the town only through the goods moves), so the look-up finds what it
// would have found as the step began.
InjuryChance job_injury_chance(const ActionContext& base) {
    const auto& ctx = static_cast<const CitizenActionContext&>(base);
    const Town& town = ctx.town_ctx->town;
    const CitizenRecord& record = town.agents.citizen_records[ctx.citizen];
    if (record.job < 0) return {};
    const auto& professions = town.profession_settings.professions;
    const auto job = town.jobs.works.find(record.job);
    if (job == town.jobs.works.end() || job->second.profession >= professions.size()) return {};
    const ProfessionEntry& p = professions[job->second.profession];
    return {true, job->second.profession, p.injury_factor, p.injury_rate};
}

// A citizen carries one or two kinds of goods at a time.
constexpr std::size_t kCarriedRoom = 4;

// The town map's lists can be replaced by a message of a citizen, so the
// map is taken anew after every citizen whose step delivered messages.
MoveMap town_move_map(Town& town) {
    return MoveMap{town.town_map.cell_types, town.town_map.side(), &town.agents.path_finder, town.agents.regions};
}

// `ready_citizen_action_context`, inlined into the citizen loop; the loop
// takes the map itself.
[[gnu::always_inline]] inline void ready_context(CitizenActionContext& actx, CitizenIndex citizen) {
    Town& town = actx.town_ctx->town;
    HM_ASSERT(citizen < town.agents.citizen_records.size(), "a character without a citizen record");
    CitizenRecord& record = town.agents.citizen_records[citizen];
    actx.citizen = citizen;
    actx.injury_of = &job_injury_chance;
    actx.accident = record.accident;
    actx.work_time = record.work_time;
    actx.queue.clear();
    actx.messages.clear();
    actx.consumed.clear();
    // A citizen's goods list and clip layers get their room at its first
    // step, so that its first load or clip later in the game does not
    // allocate in the middle of a step.
    if (record.carried.capacity() == 0) record.carried.reserve(kCarriedRoom);
    reserve_layer_room(town.agents.character_records[citizen].animations);
    actx.carried.items = std::move(record.carried);
    actx.carried.capacity = record.capacity;
    actx.carried.accepts = 0;
    actx.tool_uses = record.tool_uses;
    actx.shown_tool = record.shown_tool;
}

}  // namespace

void ready_citizen_action_context(CitizenActionContext& actx, CitizenIndex citizen) {
    ready_context(actx, citizen);
    actx.map = town_move_map(actx.town_ctx->town);
}

void deliver_component_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message) {
    const std::uint8_t type = message.component_type;
    if (type >= kComponentTypes || type == component::kFishing) return;
    if (kNeedsEntity[type] && message.entity_present == 0) return;
    HM_ASSERT(pass.calls.messages != nullptr, "no message table");
    const MessageHandlerFn handler = pass.calls.messages->handlers[type];
    HM_ASSERT(handler != nullptr, "component message without a handler");
    handler(pass, citizen, message);
    if (kChangesJobs[type]) apply_job_queue_changes(pass.registry, pass.ctx);
}

namespace {

// How many citizens ahead the sweep fetches the lines it reads.
constexpr std::size_t kSweepAhead = 16;

// The sweep over the records; `set_of(k)` gives character k's animation set
// the first time the sweep reaches it, and `sets` holds it for the nodes
// added after the walk. A null `adult` leaves the adult flags out.
template <class SetOf>
void sweep_citizens(Town& town, const PassCalls& calls, std::size_t count, SetOf&& set_of,
                    std::span<const CitizenSet> sets, std::vector<std::uint8_t>* adult) {
    // The view targets, the placed entities' flags and the sector cache,
    // worked out before this sweep, read none of what it reads or writes, so
    // one pass over the records does the work of four.
    auto& records = town.agents.citizen_records;
    auto& characters = town.agents.character_records;
    const auto& professions = town.profession_settings.professions;
    const float child_age = rule_value(town.rules, RuleKey::AdultAge);
    const std::size_t n_records = records.size();
    const std::size_t n_adult = adult == nullptr ? 0 : std::min(town.citizens.size(), n_records);
    if (adult != nullptr) adult->assign(n_adult, 0);
    // A node freed below goes to the first character that lacks one: every
    // release comes before the first add, as in the pass order.
    std::size_t first_add = count;
    // Taken once: the sweep resizes none of the three lists, and a fetch of
    // an address that went stale would do no harm.
    const CitizenRecord* const ahead_records = records.data();
    const CitizenBase* const ahead_bases = town.citizens.data();
    const CharacterRecord* const ahead_characters = characters.data();
    const std::size_t n_ahead = std::min({n_records, town.citizens.size(), characters.size()});
    for (std::size_t k = 0; k < std::max(n_records, count); ++k) {
        if (k + kSweepAhead < n_ahead) {
            fetch_ahead(&ahead_records[k + kSweepAhead].workplace);
            fetch_ahead(&ahead_bases[k + kSweepAhead].alive);
            fetch_ahead(&ahead_characters[k + kSweepAhead].tree_slot);
        }
        if (k < n_records) {
            CitizenRecord& r = records[k];
            bool exempt = calls.no_profession != 0;
            if (!professions.empty()) exempt = r.profession < professions.size() && professions[r.profession].job_order_hiring;
            // Written only when it changes: a line left clean is not written
            // back, and the flag seldom changes from one step to the next.
            std::uint32_t bits = r.status_bits;
            put_flag(bits, CitizenStatus::Jobless, !r.workplace && !exempt);
            if (bits != r.status_bits) r.status_bits = bits;
            if (k < n_adult) {
                const CitizenBase& b = town.citizens[k];
                (*adult)[k] = b.alive && b.age >= child_age && !r.school ? 1 : 0;
            }
        }
        if (k < count) {
            const bool present = set_of(k).present && town.citizens[k].alive;
            if (!present) {
                if (characters[k].tree_slot >= 0) release_character_node(town.characters, characters[k], calls);
            } else if (characters[k].tree_slot < 0 && first_add == count) {
                first_add = k;
            }
        }
    }
    for (std::size_t k = first_add; k < count; ++k) {
        if (!(sets[k].present && town.citizens[k].alive) || characters[k].tree_slot >= 0) continue;
        require(calls.character_tree_add != nullptr, "no character tree rule");
        characters[k].tree_slot =
            calls.character_tree_add(town.characters, 0, k, characters[k].position, characters[k].radius);
    }
}

// `citizen_animation_sets` and `sweep_citizens_before_steps` in one walk:
// each set is worked out as the sweep reaches its citizen (the sweep changes
// neither the sex flags nor the shared characters that the sets read), so
// the base records are walked once instead of twice. The pass reads no adult
// flag, so this walk leaves them out.
void sweep_citizens_with_sets(Town& town, const PassCalls& calls, std::size_t count, std::vector<CitizenSet>& sets) {
    const std::array<CitizenSet, 2> by_entry{entry_animation_set(town, 0), entry_animation_set(town, 1)};
    // The sweep asks for every set below `count` once, in order, before it
    // reads any: each entry is written there, none needs a value before.
    sets.resize(count);
    const std::size_t n = std::min(count, town.citizens.size());
    const auto set_of = [&](std::size_t k) -> const CitizenSet& {
        sets[k] = k < n ? by_entry[sex_entry(town, k)] : CitizenSet{};
        return sets[k];
    };
    sweep_citizens(town, calls, count, set_of, sets, nullptr);
}

}  // namespace

void sweep_citizens_before_steps(Town& town, const PassCalls& calls, std::span<const CitizenSet> sets,
                                 std::vector<std::uint8_t>& adult) {
    const std::size_t count = std::min(town.agents.character_records.size(), sets.size());
    sweep_citizens(town, calls, count, [&](std::size_t k) -> const CitizenSet& { return sets[k]; }, sets, &adult);
}

void update_citizens(TownContext& ctx, const PassCalls& calls, float dt) {
    Town& town = ctx.town;
    CitizenPass pass{ctx, town.jobs, calls};
    const core::KeptList<std::uint8_t, struct CitizenPassPlaced> kept_placed(pass.placed_animating);

    require(calls.sync_path_map != nullptr, "no path-map sync");
    calls.sync_path_map(ctx);
    pass.dt_us = step_micros(dt);

    town.trade_peak.time = core::saturating_sub(town.trade_peak.time, pass.dt_us);
    if (town.trade_peak.time < 0) {
        town.trade_peak.risk = 0;
        town.trade_peak.time = 0;
    }

    path::expire_sector_cache(town.agents.sector_map, pass.dt_us);
    require(calls.collect_view_targets != nullptr, "no view-target rule");
    ctx.view_targets = calls.collect_view_targets(town);
    require(calls.placed_animation_flags != nullptr, "no placed-entity animation rule");
    calls.placed_animation_flags(town, pass.placed_animating);

    auto& characters = town.agents.character_records;
    const std::size_t count = characters.size();
    std::vector<CitizenSet> sets;
    const core::KeptList<CitizenSet, struct CitizenPassSets> kept_sets(sets);
    sweep_citizens_with_sets(town, calls, count, sets);

    CitizenActionContext actx = make_citizen_action_context(pass);
    const core::KeptList<ComponentMessage, struct CitizenStepMessages> kept_messages(actx.messages);
    const core::KeptList<MaterialCount, struct CitizenStepConsumed> kept_consumed(actx.consumed);
    std::vector<std::size_t> events;
    const core::KeptList<std::size_t, struct CitizenStepEvents> kept_events(events);
    // Noted by the last pass of this thread; a citizen new to the list has
    // nothing noted until its first step ends.
    std::vector<StepBlocks> blocks;
    const core::KeptList<StepBlocks, struct CitizenStepBlocks> kept_blocks(blocks);
    blocks.resize(count);
    prefetch_first_citizen_steps(blocks);
    bool map_stale = true;
    for (CitizenIndex k = 0; k < count; ++k) {
        prefetch_citizen_steps(characters, town.agents.citizen_records, blocks, k);
        if (!sets[k].present) continue;
        const AnimationSet* set = sets[k].set;
        HM_ASSERT(k < town.agents.citizen_records.size(), "a character without a citizen record");
        {
            CharacterRecord& ch = town.agents.character_records[k];
            advance_character_animation(ch.animations, ch.pose, town.shared_animations, set, pass.dt_us,
                                        calls.whole_character_poses ? PoseDetail::Whole : PoseDetail::Root, events);
            if (!events.empty()) {
                require(calls.play_character_sounds != nullptr, "no character sound rule");
                calls.play_character_sounds(ctx, ch, set, events);
            }
        }

        ready_context(actx, k);
        if (map_stale) {
            actx.map = town_move_map(town);
            map_stale = false;
        }
        CharacterRecord& ch = town.agents.character_records[k];
        update_character(ch, actx, set, dt);
        {
            CitizenRecord& r = town.agents.citizen_records[k];
            r.carried = std::move(actx.carried.items);
            r.tool_uses = actx.tool_uses;
            r.accident = actx.accident;
            r.work_time = actx.work_time;
            r.shown_tool = actx.shown_tool;
        }
        turn_character(ch.turn);
        advance_character(ch, actx.map, town.town_map.floors, ctx.heights);

        require(calls.character_tree_move != nullptr, "no character tree rule");
        calls.character_tree_move(town.characters, ch.tree_slot, ch.position, ch.radius, ch.direction);
        for (const auto& [material, n] : actx.consumed) category_add(town, material, n);
        if (k < town.citizens.size()) town.citizens[k].position = ch.position;

        for (const ComponentMessage& m : actx.messages) {
            refresh_view_targets(ctx, calls);
            deliver_component_message(pass, k, m);
            map_stale = true;
        }
        blocks[k] = step_blocks(town.agents.character_records[k]);
    }

    run_site_machines(ctx, town.jobs, pass.dt_us);
    require(calls.update_nomads != nullptr, "no nomad rule");
    calls.update_nomads(ctx, town.jobs, pass.dt_us);
    require(calls.update_boat != nullptr, "no trade boat rule");
    calls.update_boat(ctx, town.jobs);
    require(calls.tornado_damage != nullptr, "no tornado rule");
    calls.tornado_damage(ctx, town.jobs, pass.dt_us);
    apply_job_queue_changes(town.jobs, ctx);

    const std::vector<CitizenIndex> removals = std::exchange(ctx.removals, {});
    for (const CitizenIndex m : removals) {
        HM_ASSERT(m < town.citizens.size(), "removal of a citizen outside the list");
        if (!town.citizens[m].alive) continue;
        LifeContext life = make_life_context(ctx, calls.life);
        die(life, m, DeathCause::Removal);
    }
}

// --- Message handlers. ---

void citizen_ai_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message) {
    if (message.message != 0) return;
    LifeHooks hooks = pass.calls.life;
    hooks.make_citizen = &copy_citizen_base;
    citizen_life_step(pass.ctx, hooks, citizen, 0);
    if (on_dead_list(pass.ctx.town, citizen)) return;
    require(pass.calls.think_citizen != nullptr, "no think rule");
    pass.calls.think_citizen(pass, citizen, 0);
}

void citizen_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message) {
    Town& town = pass.ctx.town;
    HM_ASSERT(citizen < town.agents.citizen_records.size(), "message of a citizen outside the list");
    CitizenRecord& r = town.agents.citizen_records[citizen];
    switch (message.message) {
        case 0: {
            if (message.entity_present == 0) return;
            const auto it = town.building_records.find(message.entity);
            if (it == town.building_records.end()) return;
            const float warmth = pass.ctx.temperature;
            if (warmth >= it->second.warmth_threshold || it->second.fuel > 0) r.cold = 0;
            return;
        }
        case 1:
            clear_flag(r.status_bits, CitizenStatus::NoTool);
            r.tool_uses = core::wrapping_add(r.tool_uses, message.value_38);
            r.tool_status = message.value_38;
            return;
        case 2: {
            if (message.entity_present == 0) return;
            std::optional<std::uint64_t> inventory;
            if (const Site* site = site_of(town, message.entity)) {
                inventory = site->inventory;
            } else {
                for (const StorageListEntry& s : town.storages) {
                    if (s.placed == message.entity) {
                        inventory = s.inventory;
                        break;
                    }
                }
            }
            if (!inventory || *inventory >= town.inventories.size()) return;
            eat_from_stock(r, town.inventories[*inventory], town.raw_materials, pass.ctx.rng,
                           town.statistics.by_category);
            return;
        }
        case 3:
            set_flag(r.health_events, HealthEvent::Treated);
            r.health += 0.5f;
            return;
        case 4: {
            LifeHooks hooks = pass.calls.life;
            hooks.make_citizen = &copy_citizen_base;
            LifeContext life = make_life_context(pass.ctx, hooks);
            school_lesson(life, citizen);
            return;
        }
        case 5: {
            if (!r.disease) return;
            const float seconds = rule_value(town.rules, RuleKey::MedicineMonths) * 300.0f;
            r.disease_left = core::saturating_sub(r.disease_left, step_micros(seconds));
            return;
        }
        case 6:
        case 7:
            r.clothing = message.message - 5;
            r.clothing_status = message.message - 5;
            r.clothing_remaining = step_micros(rule_value(town.rules, RuleKey::ClothingMonths) * 300.0f);
            set_flag(r.flags, CitizenFlag::NewClothing);
            return;
        case 8:
            set_flag(r.flags, CitizenFlag::Loitered);
            return;
        default:
            return;
    }
}

void build_message(CitizenPass& pass, CitizenIndex, const ComponentMessage& message) {
    if (message.message != 0) return;
    if (Site* site = site_of(pass.ctx.town, message.entity)) site->build_progress = core::wrapping_add(site->build_progress, 1);
}

void destroy_message(CitizenPass& pass, CitizenIndex, const ComponentMessage& message) {
    if (message.message != 0) return;
    Site* site = site_of(pass.ctx.town, message.entity);
    // The demolition part is the site's destroy component.
    if (site == nullptr || !site->demolition) return;
    site->demolition->count = core::wrapping_add(site->demolition->count, 1);
}

void task_message(CitizenPass& pass, CitizenIndex citizen, const ComponentMessage& message) {
    if (message.message != 0) {
        require(pass.calls.release_job_claim_by_id != nullptr, "no claim release rule");
        pass.calls.release_job_claim_by_id(pass.ctx, pass.registry, citizen, message.value_38, message.value_3c);
        return;
    }
    release_worker_now(pass.registry, message.value_38, citizen, message.value_3c, pass.ctx);
}

MessageTable pass_message_table() {
    MessageTable t;
    auto& h = t.handlers;
    h[component::kCitizenAI] = &citizen_ai_message;
    h[component::kCitizen] = &citizen_message;
    h[component::kBuild] = &build_message;
    h[component::kDestroy] = &destroy_message;
    h[component::kCompleteRoad] = &complete_road_message;
    h[component::kTask] = &task_message;
    h[component::kNaturalResource] = &natural_resource_message;
    h[component::kPickupRawMaterial] = &pickup_message;
    h[component::kQuarry] = &quarry_message;
    return t;
}

}  // namespace hm::game
