// Creating natural entities and seeding a new map with them.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "nature_detail.hpp"

namespace hm::game {

using namespace nature_detail;

namespace {

// One flag for the whole process, handed to warn_once, because the seeding loop reaches that
// warning again for each entity it places.
std::atomic<bool> clustered_without_variants{false};

// The noise offsets come from draws of ±134,217,727.
constexpr std::int32_t kNoiseOffsetSpread = 134217727;

// Compares the group rather than the template, so two different templates with one group count as
// the same kind in the neighbour limits.
bool same_group(const EntityTemplate& a, const EntityTemplate& b) { return a.nature.group == b.nature.group; }

// A template without a variant list and one with an empty list both give 0.
std::size_t variant_count(const EntityTemplate& t) { return t.nature.variants ? t.nature.variants->size() : 0; }

// A drawn variant's model count; 0 for a variant outside the list.
std::uint32_t model_count(const EntityTemplate& t, std::uint64_t variant) {
    // Callers may pass variant 0 for a template without a list, so the index is checked here
    // before it is used.
    if (!t.nature.variants || variant >= t.nature.variants->size()) return 0;
    return (*t.nature.variants)[variant].model_count;
}

// Holds a list size to the 32-bit bound that rand_below is given. A plain cast would wrap a huge
// size to a small one.
std::uint32_t clamp_count(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu)); }

// The density noise's sample spacing: one over the template's scale, or none
// (the noise is 0.5 everywhere) without octaves.
float noise_value(const core::NoiseParams& noise, float k, std::int32_t c, std::int32_t r) {
    // Written as a negated comparison so that a NaN octave count also takes the flat 0.5.
    if (!(noise.octaves > 0.0f)) return 0.5f;
    // Halves and shifts the noise so it can be compared with the thresholds: a raw -1 becomes 0, 0
    // becomes 0.5 and 1 becomes 1.
    return core::fractal_noise(noise, static_cast<float>(c) * k, static_cast<float>(r) * k) * 0.5f + 0.5f;
}

core::NoiseParams noise_with_offsets(core::Mt19937& rng, float persistence, float octaves) {
    core::NoiseParams p;
    p.persistence = persistence;
    p.octaves = octaves;
    // The y offset is drawn before x. Swapping the two lines would give another map from the same
    // generator state.
    p.offset_y = core::rand_tol(rng, kNoiseOffsetSpread);
    p.offset_x = core::rand_tol(rng, kNoiseOffsetSpread);
    return p;
}

// Children a freshly seeded entity starts with: n = ⌊v / m⌋ + 1 per entry
// that holds its growth. A child maximum of 0 (or a tiny one) from the data
// would ask for about 2^63 children, so n is held to the cells within the
// child's spread (each child takes a cell of its own; the rest would fail).
std::uint64_t first_children(const SeedingContext& ctx, std::uint64_t child, float v) {
    const GrowthParams g = growth_params_of(template_at(ctx.town, child));
    const float m = g.growth_form == kGrowthFormFixed ? 1.0f : g.maximum_base;
    // The growth value over the child's maximum, plus one: v = 0.9 and m = 0.4 give 2.25, so 2 + 1
    // = 3 children. Both the conversion and the addition saturate, since a maximum of 0 makes the
    // quotient infinite.
    const std::int64_t n = core::saturating_add(core::sat_f32_to_i64(v / m), std::int64_t{1});
    // A negative growth value can bring n to zero or below, and casting that to unsigned would ask
    // for an enormous number of children.
    if (n <= 0) return 0;
    return bounded_attempts(static_cast<std::uint64_t>(n), g.spread_radius);
}

}  // namespace

// Counts the occupied cells among the eight around (x, y) and how many of those hold the
// template's own group, then checks both limits. The cell itself is not looked at, so callers test
// it separately. Templates of the fixed growth form have no neighbour limits.
bool neighbourhood_allows(const SeedingContext& ctx, std::uint64_t template_index, std::int32_t x, std::int32_t y) {
    const Town& town = ctx.town;
    const EntityTemplate& t = template_at(town, template_index);
    const GrowthParams g = growth_params_of(t);
    if (g.growth_form == kGrowthFormFixed) return true;
    const TownMap& map = town.town_map;
    const std::int32_t w = map_side(map);
    std::int32_t occupied = 0;
    std::int32_t same = 0;
    for (std::int32_t j = -1; j <= 1; ++j) {
        for (std::int32_t i = -1; i <= 1; ++i) {
            if (i == 0 && j == 0) continue;
            // Widened to 64 bits so that a coordinate at the edge of the 32-bit range cannot
            // overflow before the bounds check.
            const std::int64_t cx = std::int64_t{x} + i;
            const std::int64_t cy = std::int64_t{y} + j;
            // Neighbours beyond the map count as empty, so a corner cell has three neighbours at
            // most.
            if (cx < 0 || cy < 0 || cx >= w || cy >= w) continue;
            const CellEntity& c = map.ground_cells[static_cast<std::size_t>(cx + cy * w)];
            if (c.set == 0) continue;
            // Whatever holds the cell counts here, whether or not it is a natural entity. The
            // group test below is the narrower count.
            ++occupied;
            HM_ASSERT(c.entity < town.placed.size(), "a cell's occupant outside the placed list");
            if (same_group(template_at(town, town.placed[c.entity].template_index), t)) ++same;
        }
    }
    // Both limits are inclusive: with max_same_neighbours at 2, two neighbours of the group pass
    // and a third refuses the cell.
    if (same > g.max_same_neighbours) return false;
    return occupied <= g.max_neighbours;
}

// Picks the variant first and the maximum second. That order is part of the random sequence, so it
// has to stay for the same state to give the same map.
VariantDraw draw_variant_and_maximum(SeedingContext& ctx, std::uint64_t template_index) {
    const EntityTemplate& t = template_at(ctx.town, template_index);
    VariantDraw d;
    if (t.nature.variants && t.nature.random_variant) {
        d.variant = core::rand_below(ctx.rng, clamp_count(variant_count(t)));
    } else if (t.nature.variants) {
        // A negative fixed variant becomes 0 before the unsigned cast, which would otherwise turn
        // -1 into a huge index.
        d.variant = static_cast<std::uint64_t>(std::max(t.nature.fixed_variant, 0));
    }
    // The model is the template's fixed one even when the variant was drawn. Clustered seeding
    // replaces both afterwards.
    d.model = t.nature.variants ? static_cast<std::uint64_t>(std::max(t.nature.fixed_model, 0)) : 0;
    d.maximum = draw_maximum(ctx, t);
    return d;
}

// Builds the state of an entity that has reached the given fraction of its maximum; a fraction of
// 0 makes a seedling. Templates of the fixed form must not come here, so callers branch on the
// form first.
NewGrowth new_growth_state(SeedingContext& ctx, std::uint64_t template_index, float maximum, float fraction) {
    const EntityTemplate& t = template_at(ctx.town, template_index);
    const GrowthParams g = growth_params_of(t);
    HM_ASSERT(g.growth_form != kGrowthFormFixed, "a growth state for a template that does not grow");
    NewGrowth n;
    n.state.timer = seed_timer(ctx, g);
    n.growth_value = fraction * maximum;
    // The growth value itself may pass 1, but the initial value and the scale stop there: a
    // maximum of 1.5 at fraction 0.8 gives growth 1.2 and a shown value of 1.
    const float shown = std::min(1.0f, n.growth_value);
    n.state.maximum = maximum;
    n.state.initial = shown;
    n.state.growing = 1;
    n.state.changed = 0;
    n.state.state = GrowthKind::Mortal;
    n.scale = growth_scale(g.growth_form, shown);
    return n;
}

// Places an entity in its cell with a random shift and turn. It makes its three draws in a fixed
// order, y, x and yaw, even when the template has no jitter, so the jitter setting does not change
// later draws.
NaturalPlace natural_position(SeedingContext& ctx, std::uint64_t template_index, std::int32_t cell) {
    const EntityTemplate& t = template_at(ctx.town, template_index);
    const Vec3 centre = cell_centre(ctx.town.town_map, cell);
    // The height is taken at the cell's centre, and the shifted position below keeps it.
    const float z = floor_height_at(ctx.town.town_map.floors, map_side(ctx.town.town_map), ctx.heights, centre.x,
                                    centre.y)
                        .height;
    const float dy = core::rand_float_tol(ctx.rng);
    const float dx = core::rand_float_tol(ctx.rng);
    const float yaw = core::rand_float_tol(ctx.rng) * 180.0f;
    // Without seeding parameters the entity stands exactly on the centre. With a jitter of 0.4, a
    // draw of 0.5 shifts it by 0.2.
    const float jitter = t.nature.seeding ? t.nature.seeding->jitter : 0.0f;
    return {Vec3{centre.x + dx * jitter, centre.y + dy * jitter, z}, yaw};
}

// Gives timers to templates with at least one spawn flag set. For the others the empty optional
// makes update_spawning pass over their spawn entries.
std::optional<std::vector<Micros>> new_spawn_timers(const EntityTemplate& t) {
    const bool any = std::any_of(t.spawn_flags.begin(), t.spawn_flags.end(), [](std::uint8_t f) { return f != 0; });
    if (!any) return std::nullopt;
    // Sized by the entries, not the flags, because advance_spawn_timers asserts one timer per
    // entry.
    return std::vector<Micros>(t.spawn_entries.size(), 0);
}

// Appends the record to the placed list and, when its template marks the ground, makes it the
// holder of its cell. The returned id is the record's index, which stays valid because removal
// marks a record as dead and leaves it in the list. Scheduling the entity is left to the caller.
EntityId add_natural_entity(SeedingContext& ctx, PlacedEntity record) {
    Town& town = ctx.town;
    const EntityId index = town.placed.size();
    const EntityTemplate& t = template_at(town, record.template_index);
    if (t.map && !t.map->footprint.empty() && t.map->marking && !t.map->suppressing) {
        TownMap& map = town.town_map;
        const std::int64_t cell = cell_index(map, record.x, record.y);
        // A copy, because remove_natural_entity below may clear this very cell while the old
        // holder is still needed.
        const CellEntity held = map.ground_cells[static_cast<std::size_t>(cell)];
        // A natural occupant ends; a building that holds the ground (a crop
        // field, an orchard) only hands the cell to the plant: ending it
        // would take the whole field out of the world.
        if (held.set != 0 && held.entity < town.placed.size() &&
            template_at(town, town.placed[held.entity].template_index).natural)
            remove_natural_entity(ctx, held.entity);
        // Has to come after the removal, which resets the cell to its terrain type and would undo
        // this.
        set_cell_type(map, static_cast<std::int32_t>(cell), t.map->cell_kind);
        // The index names a record that exists only after the push_back below; nothing may look
        // the occupant up in between.
        map.ground_cells[static_cast<std::size_t>(cell)] = {1, index};
    }
    // Appending can move the whole list, so callers must not use a reference into town.placed
    // taken before this call.
    town.placed.push_back(std::move(record));
    return index;
}

// Makes one noise field per variant, in list order, at two draws each. The result is empty when
// the template has no seeding parameters or no variants.
std::vector<core::NoiseParams> variant_noise_generators(SeedingContext& ctx, std::uint64_t template_index) {
    const EntityTemplate& t = template_at(ctx.town, template_index);
    std::vector<core::NoiseParams> out;
    if (!t.nature.seeding) return out;
    const SeedingParams& s = *t.nature.seeding;
    for (std::size_t v = 0; v < variant_count(t); ++v)
        out.push_back(noise_with_offsets(ctx.rng, s.variant_noise_persistence, s.variant_noise_octaves));
    return out;
}

// Puts the listed entities around the centre, at their given offsets, without checking the ground.
// Records go straight onto the placed list, so the ground cells and cell types stay as they were
// and no spawn timers are made.
void seed_start_area(SeedingContext& ctx, std::span<const StartEntity> entries, std::int32_t centre_x,
                     std::int32_t centre_y) {
    Town& town = ctx.town;
    const TownMap& map = town.town_map;
    const std::int32_t w = map_side(map);
    for (const StartEntity& e : entries) {
        if (!e.template_index) continue;
        const std::uint64_t ti = *e.template_index;
        std::int32_t sw = e.w;
        std::int32_t sh = e.h;
        {
            const EntityTemplate& t = template_at(town, ti);
            // A template with a fixed footprint overrides the size given in the entry.
            if (const auto fixed = fixed_footprint_size(t)) {
                sw = fixed->first;
                sh = fixed->second;
            }
        }
        const std::int32_t rotation = core::sat_f32_to_i32(e.rotation);
        // A quarter turn swaps the sides: a 2 by 3 entity at 90 covers 3 by 2 cells.
        const bool turned = rotation == 90 || rotation == 270 || rotation == -90;
        const std::int32_t ex = turned ? sh : sw;
        const std::int32_t ey = turned ? sw : sh;
        // Wrapping addition gives extreme offsets a defined result, where plain signed overflow
        // would be undefined.
        const std::int32_t x = core::wrapping_add(centre_x, e.dx);
        const std::int32_t y = core::wrapping_add(centre_y, e.dy);
        const std::int32_t fx = core::wrapping_add(x, ex);
        const std::int32_t fy = core::wrapping_add(y, ey);
        const Vec3 a = cell_centre_unchecked(w, std::int64_t{y} * w + x);
        const Vec3 b = cell_centre_unchecked(w, std::int64_t{fy} * w + fx);
        const float za = floor_height_at(map.floors, w, ctx.heights, a.x, a.y).height;
        const float zb = floor_height_at(map.floors, w, ctx.heights, b.x, b.y).height;

        const EntityTemplate& t = template_at(town, ti);
        const GrowthParams g = growth_params_of(t);
        // Two draws whose results are dropped keep the generator in step.
        if (t.nature.variants && t.nature.random_variant) (void)core::rand_below(ctx.rng, clamp_count(variant_count(t)));
        if (g.growth_form != kGrowthFormFixed && g.maximum_base > 0.0f) (void)core::rand_float_tol(ctx.rng);
        std::uint64_t variant = 0;
        // This later draw is the variant that is kept, and it is made even when the template does
        // not ask for a random variant.
        if (t.nature.variants) variant = core::rand_below(ctx.rng, clamp_count(variant_count(t)));
        const std::uint32_t models = model_count(t, variant);
        PlacedEntity p;
        p.template_index = ti;
        p.bucket = t.bucket;
        p.x = x;
        p.y = y;
        p.w = ex;
        p.h = ey;
        p.variant = variant;
        // Takes the variant's last model, so 4 models give index 3. The test for 0 keeps the
        // unsigned subtraction from wrapping.
        p.model = models == 0 ? 0 : models - 1;
        p.scale = {1.0f, 1.0f, 1.0f, 1.0f};
        // The midpoint between the centres of cells (x, y) and (x + ex, y + ey), with the two
        // floor heights averaged.
        p.position = {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (za + zb) * 0.5f};
        float yaw = std::fmod(e.rotation, 360.0f);
        // fmod keeps the sign, so -90 stays -90 and becomes 270 here, while 450 has already become
        // 90.
        if (yaw < 0.0f) yaw += 360.0f;
        p.yaw = yaw;
        p.growth = GrowthState{};
        p.growth_value = 0.0f;
        p.alive = 1;
        p.dying = 0;
        town.placed.push_back(std::move(p));
    }
}

// Scans the whole map once per template, row by row, and returns the number of entities placed,
// children included. Templates early in the list get first claim on the cells. Draws are made only
// for cells that pass the tests before them, so reordering the tests changes the map.
std::uint64_t seed_new_map(SeedingContext& ctx, std::span<const std::uint64_t> templates, std::int32_t centre_x,
                           std::int32_t centre_y, std::int64_t radius_squared) {
    Town& town = ctx.town;
    const std::int32_t w = map_side(town.town_map);
    std::uint64_t placed = 0;
    // The results are dropped, but the draws still move the generator on, and everything seeded
    // afterwards depends on that.
    for (int i = 0; i < 6; ++i) (void)core::rand_tol(ctx.rng, kNoiseOffsetSpread);
    for (const std::uint64_t ti : templates) {
        if (!template_at(town, ti).nature.seeding) continue;
        // Copied: seeding appends to the town's lists, never to its templates,
        // but a reference into them must not live across the appends.
        const EntityTemplate t = template_at(town, ti);
        const SeedingParams& s = *t.nature.seeding;
        const GrowthParams g = growth_params_of(t);
        const bool fixed = g.growth_form == kGrowthFormFixed;
        std::vector<core::NoiseParams> variant_noises;
        // The variant fields take their draws before the density field does.
        if (s.cluster_variants) variant_noises = variant_noise_generators(ctx, ti);
        const core::NoiseParams density = noise_with_offsets(ctx.rng, s.noise_persistence, s.noise_octaves);
        // A noise scale of 20 moves the sample by 0.05 per cell, so larger scales give broader
        // patches.
        const float k = 1.0f / s.noise_scale;
        const float kv = 1.0f / s.variant_noise_scale;
        for (std::int32_t r = 0; r < w; ++r) {
            for (std::int32_t c = 0; c < w; ++c) {
                if (noise_value(density, k, c, r) < s.noise_threshold) continue;
                // The density acts as a chance per cell: at 0.25 a draw of 0.2 goes on and one of
                // 0.3 skips the cell.
                if (core::rand_float(ctx.rng) > s.density) continue;
                const std::int64_t cell = std::int64_t{r} * w + c;
                // Also skips cells taken earlier in this run, by other templates or by children.
                if (town.town_map.ground_cells[static_cast<std::size_t>(cell)].set != 0) continue;
                const std::int64_t ddx = std::int64_t{c} - centre_x;
                const std::int64_t ddy = std::int64_t{r} - centre_y;
                // Keeps the area around the centre clear. With a squared radius of 25, offset (3,
                // 3) gives 18 and is skipped, while (3, 4) gives exactly 25 and may be seeded.
                if (ddx * ddx + ddy * ddy < radius_squared) continue;
                const Vec3 centre = cell_centre(town.town_map, cell);
                const FloorHeight h =
                    floor_height_at(town.town_map.floors, w, ctx.heights, centre.x, centre.y);
                // The negated range test also rejects a NaN height.
                if (!(h.height >= s.min_height && h.height <= s.max_height) || h.normal.z < s.min_flatness) continue;
                if (!neighbourhood_allows(ctx, ti, c, r)) continue;

                const VariantDraw d = draw_variant_and_maximum(ctx, ti);
                const NaturalPlace at = natural_position(ctx, ti, static_cast<std::int32_t>(cell));
                PlacedEntity p;
                if (fixed) {
                    p.growth = GrowthState{};
                    p.scale = {1.0f, 1.0f, 1.0f, 1.0f};
                    p.growth_value = 1.0f;
                } else {
                    // A random fraction starts the map with plants at mixed stages of growth
                    // instead of all as seedlings.
                    const float fraction = core::rand_float(ctx.rng);
                    const NewGrowth n = new_growth_state(ctx, ti, d.maximum, fraction);
                    p.growth = n.state;
                    p.scale = n.scale;
                    p.growth_value = n.growth_value;
                }
                p.spawn_timers = new_spawn_timers(t);
                p.template_index = ti;
                p.bucket = t.bucket;
                p.x = c;
                p.y = r;
                p.w = 1;
                p.h = 1;
                p.variant = d.variant;
                p.model = d.model;
                p.position = at.position;
                p.yaw = at.yaw;
                p.alive = 1;
                p.dying = 0;
                // Saved now because the record is moved away on the next line.
                const float v = p.growth_value;
                const EntityId e = add_natural_entity(ctx, std::move(p));
                ++placed;

                for (std::size_t entry = 0; entry < t.spawn_entries.size(); ++entry) {
                    const SpawnEntry& se = t.spawn_entries[entry];
                    // Both ends of the range count. An entity of the fixed form is tested with its
                    // growth value of 1.
                    if (!(se.min_growth <= v && v <= se.max_growth)) continue;
                    // The number of attempts, not of children: each attempt can still fail on its
                    // chance or its cell.
                    const std::uint64_t n = first_children(ctx, se.child, v);
                    for (std::uint64_t i = 0; i < n; ++i)
                        if (spawn_child(ctx, e, entry, true, false)) ++placed;
                }

                // Replaces the variant and model drawn before placing, so that neighbouring
                // entities tend to share a variant.
                if (s.cluster_variants) {
                    if (!t.nature.variants)
                        warn_once(clustered_without_variants,
                                  "a natural resource clusters its variants but has no variant list; it takes "
                                  "variant 0");
                    std::uint64_t variant = 0;
                    for (std::size_t i = 0; i < variant_noises.size(); ++i) {
                        // The first field to reach the threshold wins, so low variants take
                        // precedence: values 0.4, 0.7 and 0.9 against 0.6 pick variant 1. If none
                        // reaches it, variant 0 stays.
                        if (noise_value(variant_noises[i], kv, c, r) >= s.variant_threshold) {
                            variant = i;
                            break;
                        }
                    }
                    // Breaks up the clusters: odds of 10 give one entity in ten a random variant.
                    // The draw is made whatever the noise chose.
                    if (core::rand_below(ctx.rng, static_cast<std::uint32_t>(s.random_variant_odds)) == 0)
                        variant = core::rand_below(ctx.rng, clamp_count(variant_count(t)));
                    const std::uint64_t model = core::rand_below(ctx.rng, model_count(t, variant));
                    // Looked up again by index, because spawning the children may have moved the
                    // placed list.
                    town.placed[e].variant = variant;
                    town.placed[e].model = model;
                }
            }
        }
    }
    return placed;
}

}  // namespace hm::game
