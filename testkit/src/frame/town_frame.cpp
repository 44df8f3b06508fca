// The kit's town frame: the production tables with stand-ins in their empty
// slots, a round-robin scheduler, and the passes in the town frame's order.
#include "hm/testkit/town_frame.hpp"

#include "hm/core/assert.hpp"
#include "hm/game/jobs/queue.hpp"
#include "hm/game/orders/orders.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/passes/lives.hpp"
#include "hm/game/wiring/wiring.hpp"
#include "hm/game/workhost/work_host.hpp"

namespace hm::testkit {

using namespace hm::game;

namespace {

// Runs frames of a test town through the production passes without a whole game around them. The
// production table of pass functions is copied and its null slots are filled, mostly with
// functions that do nothing or keep a simple version of the state. A frame gives the kit its
// hooks, picks the agents that are due, then updates citizens, movement and lives in that order.
// The clock, the round-robin position and the visit times live in FrameTables, so successive
// frames of a town must be given the same tables.
void no_sync(TownContext&) {}

// Dead entities stay in the list with a false flag, so a target's position matches its index in
// town.placed.
std::vector<ViewTarget> placed_targets(const Town& town) {
    std::vector<ViewTarget> out;
    out.reserve(town.placed.size());
    const std::int32_t w = town.town_map.side();
    for (std::size_t i = 0; i < town.placed.size(); ++i) {
        const PlacedEntity& p = town.placed[i];
        // The fourth value is the tile index, row by row: on a map with side 100, x 3 and y 2 give
        // 203.
        out.push_back(ViewTarget{i, p.template_index, p.position, p.x + p.y * w, p.alive != 0});
    }
    return out;
}

std::vector<std::uint8_t> placed_animating(const Town& town) {
    std::vector<std::uint8_t> out;
    out.reserve(town.placed.size());
    for (const PlacedEntity& p : town.placed) out.push_back(p.animation_playing != 0 ? 1 : 0);
    return out;
}

// A flat list of slots: enough for the passes, which only add, free and move.
std::int32_t tree_add(CharacterStore& store, std::uint8_t, std::uint64_t owner, Vec3 position, float) {
    CharacterTree& tree = store.tree;
    // The sequence number goes up with each add, so a reused node still gets a new one.
    CharacterSlot slot{.kind = CharacterKind::Citizen, .id = owner, .sequence = tree.sequence++, .position = position};
    // The node freed last is reused first: with 4 and 7 on the list, the next add takes 7. Without
    // a free node the list grows by one.
    if (!tree.free_list.empty()) {
        const std::int32_t n = tree.free_list.back();
        tree.free_list.pop_back();
        tree.slots[static_cast<std::size_t>(n)] = slot;
        return n;
    }
    tree.slots.push_back(slot);
    return static_cast<std::int32_t>(tree.slots.size() - 1);
}

void tree_unlink(CharacterStore& store, std::int32_t node) {
    CharacterSlot& s = store.tree.slots.at(static_cast<std::size_t>(node));
    s = CharacterSlot{};
    // A node may be unlinked only once per add. Listed twice, it would be handed out to two
    // characters.
    store.tree.free_list.push_back(node);
}

void tree_move(CharacterStore& store, std::int32_t node, Vec3 position, float, Vec3 direction) {
    // Negative or unknown nodes are ignored here, whereas tree_unlink throws on them through at().
    if (node < 0 || static_cast<std::size_t>(node) >= store.tree.slots.size()) return;
    CharacterSlot& s = store.tree.slots[static_cast<std::size_t>(node)];
    if (s.kind == CharacterKind::Free) return;
    s.position = position;
    s.heading = direction;
}

bool nobody_near(const CharacterStore&, std::int32_t) { return false; }
std::optional<EntityId> no_prey(const CharacterStore&, Vec3, float) { return std::nullopt; }
void mark_hunted(TownContext& ctx, EntityId animal) {
    const auto it = ctx.town.characters.animals.find(animal);
    if (it != ctx.town.characters.animals.end()) it->second.flags |= 0x10u;
}
void no_sounds(TownContext&, const CharacterRecord&, const AnimationSet*, std::span<const std::size_t>) {}

// An idle adult looks for work at the work host; nothing else is thought.
void think_work(CitizenPass& pass, CitizenIndex citizen, Micros) {
    Town& town = pass.ctx.town;
    // An index beyond the adult list counts as not an adult.
    if (citizen >= pass.adult.size() || pass.adult[citizen] == 0) return;
    // Any action level left means the citizen is busy and keeps what it is doing.
    if (!town.agents.character_records[citizen].actions.levels.empty()) return;
    find_work(town_job_steps(), pass.registry, citizen, pass.ctx);
    // Applied at once, because run_town_frame asserts that no job changes are left at its end.
    apply_job_queue_changes(pass.registry, pass.ctx);
}

void release_claim(TownContext& ctx, JobRegistry& registry, CitizenIndex citizen, JobId id, std::int32_t slot) {
    const auto it = registry.works.find(id);
    if (it == registry.works.end()) return;
    // The job is out of the registry while its claim is released, and goes back under the same id
    // before the queued changes are applied.
    Job job = std::move(it->second);
    registry.works.erase(it);
    release_job_claim(ctx, job, citizen, slot);
    registry.works.emplace(id, std::move(job));
    apply_job_queue_changes(registry, ctx);
}

void no_nomads(TownContext&, JobRegistry&, Micros) {}
void no_boat(TownContext&, JobRegistry&) {}
void no_tornado(TownContext&, JobRegistry&, Micros) {}
void no_reinit(TownContext&, JobRegistry&, EntityId) {}

// A looping clip of one second: 30 frames at 30 a second, against a duration of 1,000,000
// microseconds. Each frame carries the same root offset.
AnimationClipData clip(float root_step) {
    AnimationClipData c;
    c.duration = 1'000'000;
    c.loops = true;
    c.frames_per_second = 30.0f;
    c.seconds_per_frame = 1.0f / 30.0f;
    c.first_frame = 0;
    c.last_frame = 30;
    for (int i = 0; i < 30; ++i) c.frames.push_back({core::PoseTransform{{}, {0.0f, root_step, 0.0f}}});
    return c;
}

}  // namespace

PassCalls stand_in_pass_calls() {
    PassCalls c = town_pass_calls();
    // The slot is taken by reference and written only when null, so a production function is never
    // replaced.
    const auto fill = [](auto& slot, auto fn) {
        if (slot == nullptr) slot = fn;
    };
    fill(c.sync_path_map, &no_sync);
    fill(c.collect_view_targets, &placed_targets);
    fill(c.placed_animation_flags, &placed_animating);
    fill(c.character_tree_add, &tree_add);
    fill(c.character_tree_unlink, &tree_unlink);
    fill(c.character_tree_move, &tree_move);
    fill(c.character_near_same_heading, &nobody_near);
    fill(c.nearest_animal_within, &no_prey);
    fill(c.mark_animal_hunted, &mark_hunted);
    fill(c.play_character_sounds, &no_sounds);
    fill(c.think_citizen, &think_work);
    fill(c.release_job_claim_by_id, &release_claim);
    fill(c.update_nomads, &no_nomads);
    fill(c.update_boat, &no_boat);
    fill(c.tornado_damage, &no_tornado);
    fill(c.reinit_site, &no_reinit);
    return c;
}

FrameTables town_frame_tables() {
    FrameTables t;
    t.calls = stand_in_pass_calls();
    t.hooks = fake_rule_hooks();
    // Must follow the line above, which overwrites the whole hooks table.
    t.hooks.site_actions = &town_site_actions();
    return t;
}

void install_walk_animations(TownKit& kit) {
    AnimationSet set;
    set.clips = {clip(0.0f), clip(0.05f)};
    set.default_blend = 0.1f;
    for (const auto& shared : kit.town().shared_characters) {
        // Empty entries are skipped. Characters that share a set name write the same set again,
        // and a set already stored under that name is replaced.
        if (!shared) continue;
        set.name = shared->animation_set;
        kit.town().characters.animation_sets[shared->animation_set] = set;
    }
}

std::vector<ScheduledAgent> due_agents(TownKit& kit, FrameTables& tables, Micros dt_us) {
    tables.clock += dt_us;
    const std::size_t n = kit.town().agents.character_records.size();
    // Known agents keep their visit times. A new one starts at 0, so its first elapsed time counts
    // from the clock's start.
    tables.last_visit.resize(n, 0);
    std::vector<ScheduledAgent> due;
    // The smaller bound keeps an agent from being visited twice in a frame, and with no agents the
    // modulo below is never reached.
    for (std::size_t i = 0; i < std::min(n, tables.per_step); ++i) {
        // Wraps around, also after the town has shrunk. With 5 agents, 2 per step and next at 4,
        // the frame visits 4 and 0 and leaves next at 1.
        const std::size_t k = tables.next % n;
        tables.next = k + 1;
        // The elapsed time covers the frames in which the agent was passed over, and is at least 1
        // even when the clock did not move.
        due.push_back({game::kCitizenAgentBase + k, std::max<Micros>(tables.clock - tables.last_visit[k], 1)});
        tables.last_visit[k] = tables.clock;
    }
    return due;
}

void run_town_frame(TownKit& kit, FrameTables& tables, float dt) {
    kit.hooks() = tables.hooks;
    TownContext ctx = kit.context();
    // Picked before the passes run, so agents added during this frame wait for a later one.
    const std::vector<ScheduledAgent> due = due_agents(kit, tables, step_micros(dt));
    update_citizens(ctx, tables.calls, dt);
    update_agents_movement(ctx, tables.calls, due);
    // Spawning (buckets 0 to 2), the site pass of nature, spawning (buckets
    // 3 and 4): nature is not part of the kit's towns.
    kit.town().removed.clear();
    // The animals' removals: the kit's towns keep no animals.
    update_lives(ctx, tables.calls);
    HM_ASSERT(ctx.job_changes.empty(), "job changes left at the end of a frame");
    ++tables.steps;
}

void run_town_steps(TownKit& kit, FrameTables& tables, std::uint64_t n, float dt) {
    for (std::uint64_t i = 0; i < n; ++i) run_town_frame(kit, tables, dt);
}

}  // namespace hm::testkit
