// Natural resources: trees, plants, stones and crop plants are placed
// entities that grow, drop seeds of their kind, spawn children of other
// kinds and end. This module seeds a new map with them, creates and removes
// them one by one (seeding, seeds, children, planting work), grows them on
// the scheduler's visits, plays their end animations and smooths the growth
// their models show. Every draw is the town's generator's, in the order the
// rules give, so that one seed and one map make the same wood everywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "hm/core/noise.hpp"
#include "hm/core/random.hpp"
#include "hm/core/scheduler.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/messages.hpp"
#include "hm/game/model/town.hpp"
#include "hm/terrain/model/height_field.hpp"

namespace hm::game {

// The view every nature rule takes: the town (templates, map, placed list,
// removed list, animation events), the generator and the terrain.
struct SeedingContext {
    Town& town;
    core::Mt19937& rng;
    const terrain::HeightField& heights;
};

inline SeedingContext seeding_context(TownContext& ctx) { return {ctx.town, ctx.rng, ctx.heights}; }

// The growth values of a template; `Fixed` for a template without them.
GrowthParams growth_params_of(const EntityTemplate& t);
bool is_fixed(const EntityTemplate& t);

// The model scale a growth value gives (the value clamped to at most 1).
std::array<float, 4> growth_scale(std::uint8_t growth_form, float growth);

// --- Creating natural entities. ---

// Whether the 8 neighbours of cell (x, y) inside the map leave room: at most
// `max_same_neighbours` of the template's group and at most `max_neighbours`
// occupied. A `Fixed` template is always allowed.
bool neighbourhood_allows(const SeedingContext& ctx, std::uint64_t template_index, std::int32_t x, std::int32_t y);

struct VariantDraw {
    std::uint64_t variant = 0;
    std::uint64_t model = 0;
    float maximum = 0;
};
VariantDraw draw_variant_and_maximum(SeedingContext& ctx, std::uint64_t template_index);

// A growth state at `fraction` of `maximum`: its timer draw, the growth value
// (fraction × maximum, not clamped) and the scale.
struct NewGrowth {
    GrowthState state{};
    float growth_value = 0;
    std::array<float, 4> scale{};
};
NewGrowth new_growth_state(SeedingContext& ctx, std::uint64_t template_index, float maximum, float fraction);

// Where an entity of the template on the cell stands: the cell's centre with
// the template's jitter, the floor height at the centre, and a drawn yaw.
struct NaturalPlace {
    Vec3 position{};
    float yaw = 0;
};
NaturalPlace natural_position(SeedingContext& ctx, std::uint64_t template_index, std::int32_t cell);

// One zero timer per spawn entry when a spawn flag is set, else none.
std::optional<std::vector<Micros>> new_spawn_timers(const EntityTemplate& t);

// Appends the entity (a natural entity's record) and marks its anchor cell
// when the template marks its footprint on placement (an occupant of that
// cell is removed first). Returns the new index.
EntityId add_natural_entity(SeedingContext& ctx, PlacedEntity record);

// One noise per variant of the template, with offsets from two draws each.
std::vector<core::NoiseParams> variant_noise_generators(SeedingContext& ctx, std::uint64_t template_index);

// --- A new map. ---

// One entity of a start condition: its template (none when its name found
// no template), its cell offset from the start centre, its footprint size
// and its rotation in degrees.
struct StartEntity {
    std::optional<std::uint64_t> template_index{};
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    std::int32_t w = 1;
    std::int32_t h = 1;
    float rotation = 0;
};
// Appends the start condition's entities around (centre_x, centre_y) with
// their draws; their footprints are the caller's to mark.
void seed_start_area(SeedingContext& ctx, std::span<const StartEntity> entries, std::int32_t centre_x,
                     std::int32_t centre_y);
// Seeds every template of the list with seeding values, cell by cell, leaving
// free the disc of `radius_squared` around the start centre. Returns how
// many entities it placed.
std::uint64_t seed_new_map(SeedingContext& ctx, std::span<const std::uint64_t> templates, std::int32_t centre_x,
                           std::int32_t centre_y, std::int64_t radius_squared);

// --- Spawning and growth. ---

// Whether a seed or child may stand on the cell: inside the map, flat open
// ground (kind 2) that no structure holds and no floor covers, at most 1000
// high and level (an upright normal of at least 0.98).
bool spawn_cell_ok(const SeedingContext& ctx, std::int32_t column, std::int32_t row);

struct SpawnRange {
    float min_growth = 0;
    float max_growth = 0;
    float period_months = 0;  // the child's growth time; 0 for a `Fixed` child
};
std::vector<SpawnRange> spawn_ranges(const std::vector<EntityTemplate>& templates, const EntityTemplate& t);
// Advances the timers of the ranges that hold the growth; gives (entry, how
// many children) for each timer that passed its period.
std::vector<std::pair<std::size_t, std::uint64_t>> advance_spawn_timers(std::vector<Micros>& timers, float growth,
                                                                       Micros elapsed,
                                                                       std::span<const SpawnRange> ranges);

// One child of the parent's spawn entry near the parent; its growth drawn in
// full (`full`) or 0. Gives the new index when one was placed.
std::optional<EntityId> spawn_child(SeedingContext& ctx, EntityId parent, std::size_t entry, bool full, bool hold);

// What the frame does for every visited entity that is still alive.
using DueEntityStep = std::function<bool(SeedingContext&, core::Scheduler&, EntityId, Micros)>;

// Grows every visited natural entity, drops its seeds, ends it when its
// growth says so and spawns its children; new entities join the scheduler
// under their bucket. Values at or above 2^30 are not placed entities and
// are passed over. True when something changed.
bool update_spawning(SeedingContext& ctx, core::Scheduler& scheduler, std::span<const core::DueItem> items,
                     float temperature, bool hold, const DueEntityStep& step);

// A planted natural resource of the template on the cell (a citizen's
// planting work). Returns the new index.
EntityId plant_natural_resource(SeedingContext& ctx, std::uint64_t template_index, std::int32_t cell);

// Ends a natural entity: it leaves the world, its cell's soil takes its end
// and the cell its kind from the terrain again. Nothing for one already gone.
void remove_natural_entity(SeedingContext& ctx, EntityId entity);

// The soil of a cell after an end of value v, and the cell remembering the
// template that ended there.
void apply_soil_end(TownMap& map, std::int64_t cell, float end_value, std::uint64_t template_index);

// Advances the scheduler's clock by the step, plays the end and work
// animations of placed entities (their events may sound) and removes the
// entities whose end is over. True when an animation ran or an entity went.
bool update_natural_animations(SeedingContext& ctx, core::Scheduler& scheduler, float dt);

// Growth of one natural entity by `elapsed` µs at the temperature (the crop
// fields tend with it too); `suppress_end` keeps a plant alive past its
// maximum.
struct GrowthEnd {
    bool ended = false;
    float end_value = 0;
    std::uint64_t seed_periods = 0;
    friend bool operator==(const GrowthEnd&, const GrowthEnd&) = default;
};
GrowthEnd plant_growth_step(GrowthState& state, const GrowthParams& params, float& growth, Micros elapsed,
                            float temperature, bool suppress_end);

// The end of a natural entity's life on the tending path (a crop cut, a plant
// that died while tended): the soil takes the end value, the cell remembers
// the template, and the entity starts its end (its fall when its template
// says so); the animation pass takes it away.
void end_natural_entity(TownContext& ctx, EntityId entity, float end_value);

// --- The growth the models show. ---

// Moves the shown level of one entity toward its growth value and sets the
// scale; true when the scale changed.
bool smooth_growth_display(GrowthState& state, const GrowthParams& params, float growth_value,
                           std::array<float, 4>& scale);
// Every living entity with a growth state; true when a scale changed.
bool smooth_growth_levels(Town& town);

// --- The planting message. ---

// Message 11: a citizen planted a natural resource (template in value_38,
// cell in value_3c).
void add_nature_messages(MessageTable& table);

}  // namespace hm::game
