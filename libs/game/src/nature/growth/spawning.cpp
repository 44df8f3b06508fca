// Spawning: natural entities grow on the scheduler's visits, drop seeds of
// their kind, end, and spawn children of other kinds; planting work adds
// them and every end goes through `remove_natural_entity`.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "hm/terrain/query/query.hpp"
#include "nature_detail.hpp"

namespace hm::game {

using namespace nature_detail;

namespace {

// The entity's index serves as both the slot's id and its value. update_spawning reads the value
// back to find the owner.
void schedule(core::Scheduler& scheduler, EntityId entity, std::uint64_t bucket) {
    const auto r = core::schedule_components(scheduler, entity, entity, bucket);
    HM_ASSERT(r.has_value(), core::kInvalidBucket);
}

// `1 / odds` as the rules compare it.
float spread_chance(std::int32_t odds) { return 1.0f / static_cast<float>(odds); }

// A natural entity starting its growth on the cell (x, y): the record every
// seed and planting makes once its draws are done.
EntityId add_seedling(SeedingContext& ctx, const EntityTemplate& t, std::uint64_t template_index, std::int32_t x,
                      std::int32_t y, std::uint64_t variant, std::uint64_t model, float maximum, Micros timer,
                      const NaturalPlace& at) {
    const GrowthParams g = growth_params_of(t);
    PlacedEntity p;
    p.spawn_timers = new_spawn_timers(t);
    p.growth = GrowthState{.timer = timer, .maximum = maximum, .initial = 0.0f, .growing = 1, .changed = 0,
                           .state = GrowthKind::Mortal};
    p.template_index = template_index;
    p.bucket = t.bucket;
    p.x = x;
    p.y = y;
    p.w = 1;
    p.h = 1;
    p.variant = variant;
    p.model = model;
    // The scale for zero growth, matching the growth value set below.
    p.scale = growth_scale(g.growth_form, 0.0f);
    p.position = at.position;
    p.yaw = at.yaw;
    p.growth_value = 0.0f;
    p.alive = 1;
    return add_natural_entity(ctx, std::move(p));
}

// One seed of the entity's own kind near it (the draws are made up to the
// growth timer even when the seed is not placed).
std::optional<EntityId> drop_seed(SeedingContext& ctx, EntityId parent) {
    // Fetches the parent by index. The reference p is good only until add_seedling appends to the
    // list, so nothing reads it after that.
    Town& town = ctx.town;
    const PlacedEntity& p = town.placed[parent];
    const std::uint64_t ti = p.template_index;
    const EntityTemplate& t = template_at(town, ti);
    const GrowthParams g = growth_params_of(t);
    if (g.growth_form == kGrowthFormFixed) return std::nullopt;
    // Odds of 4 give a chance of 0.25, so a draw of 0.3 ends the attempt here, before any further
    // draws.
    if (core::rand_float(ctx.rng) > spread_chance(g.spread_odds)) return std::nullopt;
    const std::int32_t dx = core::rand_tol(ctx.rng, g.spread_radius);
    const std::int32_t dy = core::rand_tol(ctx.rng, g.spread_radius);
    // The sum may wrap to a coordinate far off the map, which spawn_cell_ok then turns down.
    const std::int32_t x = core::wrapping_add(p.x, dx);
    const std::int32_t y = core::wrapping_add(p.y, dy);
    // Both tests are needed: the first judges the cell itself, the second only the cells around
    // it.
    if (!spawn_cell_ok(ctx, x, y) || !neighbourhood_allows(ctx, ti, x, y)) return std::nullopt;
    if (t.nature.variants && t.nature.random_variant)
        (void)core::rand_below(ctx.rng, static_cast<std::uint32_t>(std::min<std::size_t>(t.nature.variants->size(),
                                                                                           0xFFFFFFFFu)));
    const float maximum = draw_maximum(ctx, t);
    const std::int32_t cell = static_cast<std::int32_t>(cell_index(town.town_map, x, y));
    const NaturalPlace at = natural_position(ctx, ti, cell);
    const Micros timer = seed_timer(ctx, g);
    // The seed inherits its parent's variant; the variant draw above is dropped and serves only to
    // advance the generator.
    const std::uint64_t variant = town.placed[parent].variant;
    // Comes after the draws on purpose of order: a seed lost here has used as many as a placed one
    // up to the timer. A template without a variant list drops no seeds of its own.
    if (!t.nature.variants || variant >= t.nature.variants->size()) return std::nullopt;
    const std::uint64_t model = core::rand_below(ctx.rng, (*t.nature.variants)[variant].model_count);
    return add_seedling(ctx, t, ti, x, y, variant, model, maximum, timer, at);
}

// The entity's end after its growth step: the soil, then its fall or its
// removal. True when it was removed.
bool end_life(SeedingContext& ctx, EntityId e, float end_value) {
    Town& town = ctx.town;
    PlacedEntity& p = town.placed[e];
    const EntityTemplate& t = template_at(town, p.template_index);
    apply_soil_end(town.town_map, cell_index(town.town_map, p.x, p.y), end_value, p.template_index);
    // A falling entity stays alive and in its cell while the clip runs, and false tells the caller
    // that it was not removed. Its spawn timers and the extra step therefore still run on this
    // visit.
    if (t.nature.seeding && t.nature.seeding->fall_on_death) {
        p.dying = 1;
        p.clip = 2;
        p.time = 0;
        p.previous_time = 0;
        p.last_step = 0;
        p.speed = 1.0f;
        const auto& clips = t.nature.variant_clips;
        // Clip index 2 exists only when the variant has at least three clips; otherwise the
        // animation is not started.
        p.animation_playing = p.variant < clips.size() && clips[p.variant].size() >= 3 ? 1 : 0;
        watch_animation(town, e);
        return false;
    }
    remove_natural_entity(ctx, e);
    return true;
}

}  // namespace

// Tells whether a seed or child may take root in a cell: on the map, of the flat kind, with no
// occupancy and no floors, at a moderate height and nearly level. It does not count neighbours, so
// callers pair it with neighbourhood_allows.
bool spawn_cell_ok(const SeedingContext& ctx, std::int32_t column, std::int32_t row) {
    const TownMap& map = ctx.town.town_map;
    const std::int32_t w = map_side(map);
    // Has to come first, since callers pass unchecked coordinates and the index below is used on
    // the cell types directly.
    if (column < 0 || row < 0 || column >= w || row >= w) return false;
    const auto cell = static_cast<std::size_t>(std::int64_t{row} * w + column);
    if (cell_kind_of(map.cell_types[cell]) != kKindFlat) return false;
    // The occupancy and floor lists may be shorter than the map; a cell beyond their end counts as
    // free.
    if (cell < map.occupancy.size() && map.occupancy[cell].set != 0) return false;
    if (cell < map.floors.floor_counts.size() && map.floors.floor_counts[cell] != 0) return false;
    const Vec3 c = cell_centre(map, static_cast<std::int64_t>(cell));
    const FloorHeight h = floor_height_at(map.floors, w, ctx.heights, c.x, c.y);
    // For a unit normal, 0.98 allows a slope of about 11 degrees. A NaN height fails the
    // comparison and so the cell.
    return std::fabs(h.height) <= 1000.0f && h.normal.z >= 0.98f;
}

// Pairs each spawn entry's growth range with the growth months of its child, which serve as the
// spawning period. The order is that of the entries, so an index into the result also names the
// entry and its timer.
std::vector<SpawnRange> spawn_ranges(const std::vector<EntityTemplate>& templates, const EntityTemplate& t) {
    std::vector<SpawnRange> out;
    out.reserve(t.spawn_entries.size());
    for (const SpawnEntry& e : t.spawn_entries) {
        HM_ASSERT(e.child < templates.size(), "spawn entry outside the template list");
        const GrowthParams g = growth_params_of(templates[e.child]);
        // A child of the fixed form gets period 0, which advance_spawn_timers treats as never due.
        out.push_back({e.min_growth, e.max_growth, g.growth_form == kGrowthFormFixed ? 0.0f : g.growth_months});
    }
    return out;
}

// Adds the elapsed time to the timers whose growth range holds the current growth, and returns the
// entry index with the number of full periods passed. Timers are changed in place, and the
// remainder carries over to the next visit.
std::vector<std::pair<std::size_t, std::uint64_t>> advance_spawn_timers(std::vector<Micros>& timers, float growth,
                                                                       Micros elapsed,
                                                                       std::span<const SpawnRange> ranges) {
    HM_ASSERT(timers.size() == ranges.size(), "spawn timers and spawn entries of different lengths");
    std::vector<std::pair<std::size_t, std::uint64_t>> out;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const SpawnRange& r = ranges[i];
        // Outside its range a timer stands still and keeps what it has gathered.
        if (!(r.min_growth <= growth && growth <= r.max_growth)) continue;
        timers[i] = core::saturating_add(timers[i], elapsed);
        // A month counts as 300 seconds here, so a period of 2 months is 600 seconds.
        const Micros c = seconds_to_micros(static_cast<double>(r.period_months * 300.0f));
        // The test for c > 0 also protects the division and the remainder below.
        if (c > 0 && timers[i] >= c) {
            // With a period of 600 seconds, a timer at 1,300 yields 2 periods and keeps 100
            // seconds.
            out.emplace_back(i, static_cast<std::uint64_t>(timers[i] / c));
            timers[i] %= c;
        }
    }
    return out;
}

// Makes one attempt to place a child of the given entry near its parent, and returns nothing when
// the chance, the cell or the neighbours refuse it. With full set the child gets a random stage of
// growth, as on a new map; otherwise it starts at zero. Scheduling is left to the caller.
std::optional<EntityId> spawn_child(SeedingContext& ctx, EntityId parent, std::size_t entry, bool full, bool hold) {
    // Returns before any draw, so a held attempt leaves the generator untouched.
    if (hold) return std::nullopt;
    Town& town = ctx.town;
    HM_ASSERT(parent < town.placed.size(), "spawning parent outside the placed list");
    const EntityTemplate& pt = template_at(town, town.placed[parent].template_index);
    HM_ASSERT(entry < pt.spawn_entries.size(), "spawn entry outside the template's list");
    const std::uint64_t ci = pt.spawn_entries[entry].child;
    const EntityTemplate& c = template_at(town, ci);
    const GrowthParams g = growth_params_of(c);
    if (g.growth_form == kGrowthFormFixed) return std::nullopt;
    if (core::rand_float(ctx.rng) > spread_chance(g.spread_odds)) return std::nullopt;
    const std::int32_t dx = core::rand_tol(ctx.rng, g.spread_radius);
    const std::int32_t dy = core::rand_tol(ctx.rng, g.spread_radius);
    // The parent is read by index, and its cell is the centre of the spread.
    const std::int32_t x = core::wrapping_add(town.placed[parent].x, dx);
    const std::int32_t y = core::wrapping_add(town.placed[parent].y, dy);
    const std::int32_t w = map_side(town.town_map);
    if (x < 0 || y < 0 || x >= w || y >= w) return std::nullopt;
    if (!spawn_cell_ok(ctx, x, y) || !neighbourhood_allows(ctx, ci, x, y)) return std::nullopt;
    const VariantDraw d = draw_variant_and_maximum(ctx, ci);
    const std::int32_t cell = static_cast<std::int32_t>(cell_index(town.town_map, x, y));
    const NaturalPlace at = natural_position(ctx, ci, cell);
    // The child is first made as a seedling, even when a grown state replaces this one below; the
    // draws made here are used up either way.
    const NewGrowth young = new_growth_state(ctx, ci, d.maximum, 0.0f);
    PlacedEntity child;
    child.spawn_timers = new_spawn_timers(c);
    child.growth = young.state;
    child.template_index = ci;
    child.bucket = c.bucket;
    child.x = x;
    child.y = y;
    child.w = 1;
    child.h = 1;
    child.variant = d.variant;
    child.model = d.model;
    child.scale = young.scale;
    child.position = at.position;
    child.yaw = at.yaw;
    child.growth_value = 0.0f;
    child.alive = 1;
    const EntityId index = add_natural_entity(ctx, std::move(child));
    if (full) {
        const float fraction = core::rand_float(ctx.rng);
        // The maximum is the one drawn before, so just the fraction and the timer are new.
        const NewGrowth grown = new_growth_state(ctx, ci, d.maximum, fraction);
        // Fetched after the append, which may have moved the list.
        PlacedEntity& p = town.placed[index];
        p.growth = grown.state;
        p.growth_value = grown.growth_value;
        p.scale = grown.scale;
    }
    return index;
}

// Handles each due entity in a fixed order: growth step, seeds of its own kind, its end, children
// of other kinds, then the caller's extra step. New entities are scheduled as they appear. Returns
// true when something was added or removed, or when the extra step reports a change.
bool update_spawning(SeedingContext& ctx, core::Scheduler& scheduler, std::span<const core::DueItem> items,
                     float temperature, bool hold, const DueEntityStep& step) {
    Town& town = ctx.town;
    bool changed = false;
    for (const core::DueItem& item : items) {
        // The slot's value names its owner: a placed entity below 2^30,
        // a citizen's or another agent's character from there on. A loaded
        // town's slots need not share their ids with their owners.
        if (item.value >= core::kExtraSlotBase) continue;
        const EntityId e = item.value;
        HM_ASSERT(e < town.placed.size(), "a scheduled entity outside the placed list");
        const Micros elapsed = item.elapsed;
        const std::uint64_t ti = town.placed[e].template_index;
        const EntityTemplate& t = template_at(town, ti);

        GrowthEnd end;
        if (town.placed[e].alive != 0 && grows(town.placed[e], t)) {
            const GrowthParams g = growth_params_of(t);
            // Valid for the growth step only, since drop_seed may append to the list and move it;
            // later code indexes the list again.
            PlacedEntity& p = town.placed[e];
            end = plant_growth_step(p.growth, g, p.growth_value, elapsed, temperature, hold);
            if (!hold) {
                // Several periods may have passed since the last visit. Each is worth one attempt,
                // up to a cap tied to the spread radius.
                const std::uint64_t attempts = bounded_attempts(end.seed_periods, g.spread_radius);
                for (std::uint64_t i = 0; i < attempts; ++i) {
                    if (const auto seed = drop_seed(ctx, e)) {
                        schedule(scheduler, *seed, town.placed[*seed].bucket);
                        changed = true;
                    }
                }
            }
            // The end follows the seeds, so an entity that ends on this visit still drops them.
            // One that begins to fall does not count as a change.
            if (end.ended && end_life(ctx, e, end.end_value)) changed = true;
        }

        // Checked again because the end above may have removed the entity.
        if (town.placed[e].alive != 0 && town.placed[e].spawn_timers) {
            const std::vector<SpawnRange> ranges = spawn_ranges(town.templates, t);
            const float growth = town.placed[e].growth_value;
            // Timers move on even while spawning is held. The periods counted then are spent, as
            // spawn_child refuses them, so they are not made up later.
            const auto due = advance_spawn_timers(*town.placed[e].spawn_timers, growth, elapsed, ranges);
            for (const auto& [entry, n] : due) {
                const EntityTemplate& child = template_at(town, t.spawn_entries[entry].child);
                const std::uint64_t attempts = bounded_attempts(n, growth_params_of(child).spread_radius);
                for (std::uint64_t i = 0; i < attempts; ++i) {
                    if (const auto c = spawn_child(ctx, e, entry, false, hold)) {
                        schedule(scheduler, *c, town.placed[*c].bucket);
                        changed = true;
                    }
                }
            }
        }

        // The step stands before the || so that it runs even when changed is already true.
        if (town.placed[e].alive != 0 && step) changed = step(ctx, scheduler, e, elapsed) || changed;
    }
    return changed;
}

// Starts a seedling on a cell the caller has chosen. The cell's fitness and its neighbours are not
// checked, and the new entity is not scheduled here.
EntityId plant_natural_resource(SeedingContext& ctx, std::uint64_t template_index, std::int32_t cell) {
    Town& town = ctx.town;
    const EntityTemplate& t = template_at(town, template_index);
    const GrowthParams g = growth_params_of(t);
    HM_ASSERT(g.growth_form != kGrowthFormFixed, "planting a natural resource that does not grow");
    const std::int32_t w = map_side(town.town_map);
    HM_ASSERT(cell >= 0 && cell < w * w, "planting outside the map");
    const std::uint32_t variants =
        t.nature.variants ? static_cast<std::uint32_t>(std::min<std::size_t>(t.nature.variants->size(), 0xFFFFFFFFu))
                          : 0;
    // This draw only advances the generator; the variant that counts is drawn after the timer.
    if (t.nature.variants && t.nature.random_variant) (void)core::rand_below(ctx.rng, variants);
    const float maximum = draw_maximum(ctx, t);
    const NaturalPlace at = natural_position(ctx, template_index, cell);
    const Micros timer = seed_timer(ctx, g);
    // The bound is at least 1, so a template without variants still makes the draw.
    const std::uint64_t variant = core::rand_below(ctx.rng, std::max<std::uint32_t>(variants, 1));
    std::uint32_t models = 1;
    if (t.nature.variants && variant < t.nature.variants->size())
        models = std::max<std::uint32_t>((*t.nature.variants)[variant].model_count, 1);
    const std::uint64_t model = core::rand_below(ctx.rng, models);
    // Cells are numbered by row: on a map 50 wide, cell 123 is column 23 of row 2.
    return add_seedling(ctx, t, template_index, cell % w, cell / w, variant, model, maximum, timer, at);
}

// Applies an entity's end to the soil byte of its cell and records the template as the cell's last
// resource. Either list may be too short for the cell, and that part is then skipped.
void apply_soil_end(TownMap& map, std::int64_t cell, float end_value, std::uint64_t template_index) {
    if (cell < 0) return;
    const auto c = static_cast<std::size_t>(cell);
    if (c < map.soil.size()) {
        const float g = static_cast<float>(map.soil[c]) / 255.0f;
        // With the soil as a fraction g, a negative end value adds to it and any other scales its
        // square. Soil 128 with 0.5 falls to 32, while -0.1 raises it to about 153.
        const float soil = (end_value < 0.0f || std::isnan(end_value) ? g - end_value : g * g * end_value) * 255.0f;
        // The clamp keeps a rise within the byte: soil 250 with -0.1 comes to about 275 and is
        // stored as 255.
        map.soil[c] = static_cast<std::uint8_t>(std::clamp(core::sat_f32_to_i32(soil), 0, 255));
    }
    if (c < map.last_resource.size()) map.last_resource[c] = {1, template_index};
}

// Ends an entity: marks it dead, lists it as removed, applies its effect on the soil and gives its
// cell back. The record stays in the placed list so that other entities' indices do not shift.
void remove_natural_entity(SeedingContext& ctx, EntityId entity) {
    Town& town = ctx.town;
    HM_ASSERT(entity < town.placed.size(), "removing an entity outside the placed list");
    // A second call does nothing, so the soil effect and the entry in the removed list are not
    // repeated.
    if (town.placed[entity].alive == 0) return;
    PlacedEntity& p = town.placed[entity];
    p.alive = 0;
    town.removed.push_back(entity);
    town.animating.erase(entity);
    TownMap& map = town.town_map;
    const std::int32_t w = map_side(map);
    // An entity off the map is still marked and listed as removed, but has no soil or cell to
    // update.
    if (p.x < 0 || p.y < 0 || p.x >= w || p.y >= w) return;
    const std::int64_t cell = std::int64_t{p.y} * w + p.x;
    const EntityTemplate& t = template_at(town, p.template_index);
    const GrowthParams g = growth_params_of(t);
    if (g.growth_form != kGrowthFormFixed && p.growth_value != 0.0f) {
        // Read before apply_soil_end, which overwrites it with this template and would make every
        // end look like a repeat.
        const CellEntity last = map.last_resource[static_cast<std::size_t>(cell)];
        const bool repeat = last.set != 0 && last.entity == p.template_index;
        const float e = repeat ? g.soil_effect_repeat : g.soil_effect;
        // The effect grows with the plant, up to full size: growth 0.5 with an effect of 0.4 gives
        // 0.2, and growth above 1 counts as 1.
        apply_soil_end(map, cell, std::min(p.growth_value, 1.0f) * e, p.template_index);
    }
    CellEntity& held = map.ground_cells[static_cast<std::size_t>(cell)];
    // Another entity may hold the cell by now, or this one may never have claimed it; in both
    // cases the cell keeps its type and holder.
    if (held.set != 0 && held.entity == entity) {
        // The type comes from the terrain heights again, not from a value saved when the entity
        // was added.
        set_cell_type(map, static_cast<std::int32_t>(cell),
                      terrain::tile_class_at(ctx.heights, w, static_cast<std::int32_t>(cell)));
        held = {};
    }
}

}  // namespace hm::game
