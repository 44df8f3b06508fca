// The scheduled agent pass: neighbour flags, hunting, the scheduled life and
// think steps, and the characters of newborns.
#include "hm/game/passes/agents_pass.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/actions.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/layout/town/actions.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/passes/lives.hpp"
#include "hm/game/people/life/death.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"

namespace hm::game {

namespace {

// Kill time in microseconds, 4 seconds, for a hunter whose tool still has uses; without one,
// try_hunt takes 4 seconds times the toolless rule value instead.
constexpr Micros kKillTime = 4'000'000;
constexpr std::int32_t kKillClip = 11;

// Writes the neighbour test's answer into every started walk of the top level.
void set_following(ActionStack& stack, bool following) {
    if (stack.levels.empty()) return;
    for (ActionEntry& e : stack.levels.back()) {
        // An entry that has not started keeps its old flag until a later scheduled pass finds it
        // started.
        if (!e.started) continue;
        if (auto* m = std::get_if<std::unique_ptr<action::MoveTo>>(&e.action)) (*m)->following = following;
    }
}

bool near_same_heading(const PassCalls& calls, const CharacterStore& store, std::int32_t node) {
    HM_ASSERT(calls.character_near_same_heading != nullptr, "no character tree rule");
    return calls.character_near_same_heading(store, node);
}

std::int32_t passes_cell_of(std::int64_t width, Vec3 p) {
    const auto axis = [&](float v) {
        const std::int32_t c = core::sat_f32_to_i32(v + static_cast<float>(width / 2));
        return std::clamp<std::int32_t>(c, 0, static_cast<std::int32_t>(width) - 1);
    };
    return axis(p.x) + axis(p.y) * static_cast<std::int32_t>(width);
}

// Turns a waiting hunt into a planned one: the lodge's clock must have run long enough, the
// nearest animal must be unclaimed, and a work cell beside it must lie in the hunter's region. Any
// refusal returns before anything is changed, so the hunt is tried again the next time the citizen
// is scheduled.
void try_hunt(TownContext& ctx, const PassCalls& calls, CitizenIndex i, const CitizenSet& set) {
    Town& town = ctx.town;
    CharacterRecord& ch = town.agents.character_records[i];
    action::HuntAnimal* hunt = hunt_action_of(ch.actions);
    if (hunt == nullptr || hunt->done) return;
    const auto site = town.sites.find(hunt->lodge);
    if (site == town.sites.end()) return;
    HM_ASSERT(site->second.template_index < town.site_templates.size(), "site template outside the list");
    const SiteTemplate& tmpl = town.site_templates[site->second.template_index];
    if (!tmpl.has_hunting) return;
    // A lodge without a clock counts as having earned nothing. The interval is in units of 300
    // seconds: 0.5 needs 150 seconds, or 150,000,000 microseconds.
    const Micros earned = site->second.hunt_time.value_or(0);
    const Micros needed = step_micros(tmpl.hunting_interval * 300.0f);
    if (earned < needed) return;

    HM_ASSERT(calls.nearest_animal_within != nullptr, "no character tree rule");
    const std::optional<EntityId> prey = calls.nearest_animal_within(town.characters, ch.position, kHuntRadius);
    if (!prey) return;
    const auto animal = town.characters.animals.find(*prey);
    HM_ASSERT(animal != town.characters.animals.end(), "prey outside the animal map");
    // One hunter per animal. The search is not repeated for the next nearest, so a claimed animal
    // close by makes this hunter wait.
    if ((animal->second.flags & kAnimalHunted) != 0) return;

    const std::int32_t own_cell = passes_cell_of(ctx.width, ch.position);
    const std::int32_t prey_cell = passes_cell_of(ctx.width, animal->second.character.position);
    const std::optional<std::int32_t> stand = nearest_work_cell(ctx, prey_cell, own_cell, kHuntKindMask);
    if (!stand) return;
    if (!same_region(ctx, *stand, own_cell)) return;

    // Set while the pointer still leads into the character's own stack. It keeps a later pass from
    // planning a second kill from the same entry.
    hunt->done = true;
    const auto yields_it = town.characters.yields.find(animal->second.template_index);
    // A kind without a yields entry gives an empty list: the animal is still killed and removed,
    // but no goods are created.
    const std::vector<std::uint64_t> yields =
        yields_it == town.characters.yields.end() ? std::vector<std::uint64_t>{} : yields_it->second;
    const CitizenRecord& record = town.agents.citizen_records[i];
    const Micros kill = record.tool_uses > 0
                            ? kKillTime
                            : step_micros(rule_value(town.rules, RuleKey::ToollessFactor) * 4.0f);
    const float speed = 1.0f + 0.1f * core::rand_float_tol(ctx.rng);

    // The stack is taken out of the character because the pushes below need both the stack and the
    // character; it goes back once the last level is on.
    ActionStack stack = std::exchange(ch.actions, ActionStack{});
    // Levels are pushed in reverse of the order they are carried out, since the last one pushed is
    // the top: walk to the stand cell, kill, remove the animal, then create the goods.
    for (const std::uint64_t t : yields) {
        push_action_level(stack, ch, set.set,
                          action::CreateRawMaterial{.cell = prey_cell, .batch = record.capacity, .factor = 1.0f,
                                                    .template_index = t, .workplace = record.workplace},
                          ctx.hooks);
    }
    push_action_level(stack, ch, set.set, action::RemoveAnimal{*prey}, ctx.hooks);
    push_action_level(stack, ch, set.set,
                      action::PerformWork{.facing = -1000.0f, .clip = kKillClip, .duration = kill, .use_tool = true},
                      ctx.hooks);
    action::MoveTo move;
    move.walk_clip = 1;
    move.stand_clip = 0;
    move.target = cell_world_position_in(town.town_map.floors, ctx.width, ctx.heights, *stand);
    move.flags = kHuntKindMask;
    move.cost_mode = 0;
    move.speed_factor = speed;
    move.path_index = -1;
    push_action_level(stack, ch, set.set, box_character_action(std::move(move)), ctx.hooks);
    ch.actions = std::move(stack);

    HM_ASSERT(calls.mark_animal_hunted != nullptr, "no wildlife rule");
    calls.mark_animal_hunted(ctx, *prey);
    // The clock restarts from zero and any surplus is lost: 160 seconds earned against 150 needed
    // leaves 0, not 10.
    if (site->second.hunt_time) site->second.hunt_time = 0;
}

}  // namespace

// Looks at started entries of the top level alone, so a hunt buried under its own walk or kill is
// not found. The pointer leads into the stack and lasts until that level changes.
action::HuntAnimal* hunt_action_of(ActionStack& stack) {
    if (stack.levels.empty()) return nullptr;
    for (ActionEntry& e : stack.levels.back()) {
        if (!e.started) continue;
        if (auto* h = std::get_if<action::HuntAnimal>(&e.action)) return h;
    }
    return nullptr;
}

void add_newborn_character(TownContext& ctx, const PassCalls& calls, CitizenIndex parent, CitizenIndex child) {
    Town& town = ctx.town;
    auto& characters = town.agents.character_records;
    HM_ASSERT(child < town.citizens.size() && child < town.agents.citizen_records.size(),
              "newborn outside the citizen lists");
    // The newborn's records are the next entries of every parallel list.
    HM_ASSERT(characters.size() == child && town.agents.ai_records.size() == child,
              "a newborn's character out of step with its citizen index");
    CharacterRecord ch;
    ch.animations.layers.push_back(AnimationLayer{.clip = 0, .speed = 1.0f});
    ch.values = town.agents.character_values;
    ch.radius = ch.values.values[0];
    ch.position = town.citizens[child].position;
    // The newborn faces where its parent faces now, and wants to keep facing
    // there.
    if (parent < characters.size()) ch.turn.displayed_yaw = characters[parent].turn.displayed_yaw;
    ch.target_heading = ch.turn.displayed_yaw;
    ch.direction = {};
    ch.speed = 0;
    ch.normal_speed = 0.66f;
    // No tree node yet; the real slot is filled in at the end, once the record is in its list.
    ch.tree_slot = -1;
    ch.flag_28 = 0;
    characters.push_back(std::move(ch));
    town.agents.ai_records.push_back(CitizenAIComponent{});
    CitizenRecord& r = town.agents.citizen_records[child];
    r.carried = calls.default_carried;
    r.capacity = calls.default_carry_limit;
    // Taken after the push, which may move the whole list and leave earlier references dangling.
    CharacterRecord& added = characters.back();
    HM_ASSERT(calls.character_tree_add != nullptr, "no character tree rule");
    added.tree_slot = calls.character_tree_add(town.characters, 0, child, added.position, added.radius);
}

void update_agents_movement(TownContext& ctx, const PassCalls& calls, std::span<const ScheduledAgent> due) {
    Town& town = ctx.town;
    HM_ASSERT(calls.collect_view_targets != nullptr, "no view-target rule");
    ctx.view_targets = calls.collect_view_targets(town);
    CitizenPass pass{ctx, town.jobs, calls};

    for (const ScheduledAgent& entry : due) {
        // Ids below the citizen base are animals. They get the neighbour flag here and nothing
        // else.
        if (entry.id < kCitizenAgentBase) {
            const auto it = town.characters.animals.find(entry.id);
            if (it == town.characters.animals.end()) continue;
            CharacterRecord& ch = it->second.character;
            set_following(ch.actions, near_same_heading(calls, town.characters, ch.tree_slot));
            continue;
        }
        if (entry.id > kLastCitizenAgent) continue;
        // The id counts up from the base, so base + 5 is citizen 5.
        const CitizenIndex i = entry.id - kCitizenAgentBase;
        if (i >= town.agents.character_records.size() || i >= town.agents.ai_records.size()) continue;
        const CitizenSet set = citizen_animation_set(town, i);
        if (!set.present) continue;
        HM_ASSERT(i < town.citizens.size(), "scheduled citizen outside the base records");
        if (!town.citizens[i].alive) continue;

        refresh_view_targets(ctx, calls);
        try_hunt(ctx, calls, i, set);
        {
            // The reference is kept to this block because the births below can grow the character
            // list and move its records.
            CharacterRecord& ch = town.agents.character_records[i];
            set_following(ch.actions, near_same_heading(calls, town.characters, ch.tree_slot));
        }
        const std::vector<CitizenIndex> born = citizen_life_step(ctx, calls.life, i, entry.elapsed);
        // Newborns get their characters before the dead check, so a child is completed even when
        // the citizen died in the same life step.
        for (const CitizenIndex t : born) add_newborn_character(ctx, calls, i, t);
        if (on_dead_list(town, i)) continue;
        // The life step may have changed the number of placed entities, so the targets are checked
        // again before thinking.
        refresh_view_targets(ctx, calls);
        HM_ASSERT(calls.think_citizen != nullptr, "no think rule");
        calls.think_citizen(pass, i, entry.elapsed);
    }
}

}  // namespace hm::game
