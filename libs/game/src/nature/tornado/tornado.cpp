// Tornadoes: path drawing, growth and fading, steering along the path, the
// damage ticks and what a hit does to each kind of thing it meets.
#include "hm/game/nature/tornado/tornado.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/crt.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/game/work/demolition/demolition.hpp"

namespace hm::game {

namespace {

// Moves each tornado along a path drawn once at its creation and damages what lies near it.
// new_tornado draws that path and fills the starting record. From then on update_tornadoes visits
// the records one by one: advance_tornado changes the strength, picks the next target, runs the
// damage timer and moves the position. damage_tick selects what is struck and tornado_hit decides
// the effect by kind, reaching plants and animals through the TornadoHitCalls table it is given. A
// tornado's key indexes both the tornado map and the placed list, so remove_tornado updates the
// two together.
constexpr std::int32_t kPathTries = 101;
constexpr std::size_t kLastPoint = kTornadoPathPoints - 1;
// Radians in one degree, for turning an angle in degrees into the argument of sine and cosine.
constexpr float kTornadoDegrees = 0.017453292f;
// The tornado looks for its next target once it is this close to the last.
constexpr float kTargetReached = 3.0f;
// A new target lies at least this far away (squared, in the ground plane).
constexpr float kNextTargetSquared = 100.0f;

// The animal leaves its herd, pasture or strays and goes with the frame's
// flush of removed animals.
void tornado_remove_animal(TownContext& ctx, JobRegistry&, EntityId animal) {
    remove_animal(ctx.town.characters, animal);
}

const TornadoHitCalls kProductionCalls{
    .end_natural = &tornado_end_natural,
    .remove_animal = &tornado_remove_animal,
};

float seconds_of(Micros us) { return static_cast<float>(static_cast<double>(us) * 0.000001); }

// The world origin is the middle of the map. With a width of 256 the offset is 127.5, so column 0
// lies at -127.5 and column 128 at 0.5; cell_of goes the other way.
Vec3 cell_centre_of(std::int32_t width, std::int32_t column, std::int32_t row) {
    const float offset = static_cast<float>(width / 2) - 0.5f;
    return Vec3{static_cast<float>(column) - offset, static_cast<float>(row) - offset, 0.0f};
}

// The cell under a world point, clamped to the map.
std::pair<std::int32_t, std::int32_t> cell_of(std::int64_t width, float x, float y) {
    const auto w = static_cast<std::int32_t>(width);
    const auto half = static_cast<float>(w / 2);
    // The conversion saturates before the clamp, so a coordinate far off the map ends on an edge
    // cell instead of overflowing the integer.
    return {std::clamp(core::sat_f32_to_i32(x + half), 0, w - 1), std::clamp(core::sat_f32_to_i32(y + half), 0, w - 1)};
}

// Null when the entity's index names no template; callers test for it.
const EntityTemplate* tornado_template_of(const Town& town, const PlacedEntity& p) {
    return p.template_index < town.templates.size() ? &town.templates[p.template_index] : nullptr;
}

// The entity in the cell, when one occupies it.
std::optional<EntityId> occupant(const Town& town, std::size_t cell) {
    if (cell >= town.town_map.occupancy.size()) return std::nullopt;
    const CellEntity& c = town.town_map.occupancy[cell];
    if (c.set == 0) return std::nullopt;
    return c.entity;
}

// Erases the record, so a reference to it is dead once this returns. The placed slot is kept and
// only marked not alive, because entity ids are indexes into that list.
void remove_tornado(Town& town, EntityId key) {
    town.tornado_state.tornadoes.erase(key);
    if (key < town.placed.size()) {
        town.placed[key].alive = 0;
        town.ended.push_back(key);  // it leaves the scheduler's buckets with the frame
    }
    town.town_changed = true;
}

// A site counts as built when its machine has a state of 0 or more, it is not on its way out, and
// its template lists the Build machine. The template index is checked before it is used.
bool built_site(const Town& town, const Site& site) {
    if (site.machine.state < 0 || site.remove_pending) return false;
    if (site.template_index >= town.site_templates.size()) return false;
    const auto& kinds = town.site_templates[site.template_index].machine_kinds;
    return std::ranges::find(kinds, MachineKind::Build) != kinds.end();
}

// One tick strikes in two places: around a scattered point, where natural entities, citizens and
// animals are hit, and then in every occupied cell of a square around the tornado itself. The same
// thing can be hit by both, so tornado_hit has to cope with repeats.
void damage_tick(TownContext& ctx, JobRegistry& registry, const Tornado& t, const TornadoPart& d,
                 const TornadoHitCalls& calls) {
    Town& town = ctx.town;
    const float a = core::rand_float_tol(ctx.rng);
    const float b = core::rand_float(ctx.rng);
    // Sine goes to x and cosine to y, so angle 0 points along positive y. With a = 0.5, b = 0.5
    // and a scatter radius of 4, the angle is 90 degrees and the hit lies 2 units along x from the
    // tornado.
    const float angle = a * 180.0f * kTornadoDegrees;
    const auto scatter = static_cast<float>(d.scatter_radius);
    const Vec3 hit{t.position.x + b * scatter * core::crt_sinf(angle), t.position.y + b * scatter * core::crt_cosf(angle),
                   t.position.z};
    const std::int64_t width = ctx.width;

    const auto [hx, hy] = cell_of(width, hit.x, hit.y);
    if (const auto e = occupant(town, static_cast<std::size_t>(hx) + static_cast<std::size_t>(hy) * static_cast<std::size_t>(width))) {
        const PlacedEntity* p = *e < town.placed.size() ? &town.placed[*e] : nullptr;
        const EntityTemplate* tmpl = p != nullptr ? tornado_template_of(town, *p) : nullptr;
        // Under the scattered point only an entity with natural values is struck; a building there
        // is hit only if the square further down reaches it.
        if (tmpl != nullptr && tmpl->natural_values) tornado_hit(ctx, registry, TornadoHitKind::Entity, *e, calls);
    }

    const auto caught = character_tree_in_radius(town.characters.tree, hit, static_cast<float>(d.destroy_radius));
    for (const auto& [kind, id] : caught)
        if (kind == CharacterKind::Citizen) tornado_hit(ctx, registry, TornadoHitKind::Citizen, id, calls);
    // Animals are passed as Entity because their ids are placed ids; tornado_hit recognises them
    // through the animals map. They follow the citizens, from the same query result.
    for (const auto& [kind, id] : caught)
        if (kind == CharacterKind::Animal) tornado_hit(ctx, registry, TornadoHitKind::Entity, id, calls);

    // The square around the tornado, clipped to the map: a large radius from
    // the data walks no cell off the map.
    const auto [cx, cy] = cell_of(width, t.position.x, t.position.y);
    // The 64-bit radius keeps the sums below from overflowing, and a negative radius becomes 0,
    // which leaves the tornado's own cell. With a width of 100, centre column 2 and radius 5,
    // columns 0 to 7 are walked.
    const std::int64_t r = std::max<std::int64_t>(0, d.destroy_radius);
    const std::int64_t row0 = std::max<std::int64_t>(0, cy - r);
    const std::int64_t row1 = std::min<std::int64_t>(width - 1, cy + r);
    const std::int64_t col0 = std::max<std::int64_t>(0, cx - r);
    const std::int64_t col1 = std::min<std::int64_t>(width - 1, cx + r);
    // An entity recorded in several cells comes up once for each of them; the alive, dying and
    // collapse checks in tornado_hit deal with the later calls.
    for (std::int64_t row = row0; row <= row1; ++row)
        for (std::int64_t col = col0; col <= col1; ++col)
            if (const auto e = occupant(town, static_cast<std::size_t>(col + row * width)))
                tornado_hit(ctx, registry, TornadoHitKind::Entity, *e, calls);
}

// Steps 2 to 7 of one tornado; false when it has gone.
bool advance_tornado(TownContext& ctx, JobRegistry& registry, EntityId key, Tornado& t, const TornadoPart& d,
                     Micros elapsed, const TornadoHitCalls& calls) {
    Town& town = ctx.town;
    const float dt = static_cast<float>(elapsed) * 1e-6f;
    // The rate is positive while the tornado grows, 0 at full strength and negative while it
    // fades. A duration of 10 seconds gives 0.1 per second, so full strength comes after 10
    // seconds.
    if (t.rate != 0.0f) {
        t.strength = t.strength + dt * t.rate;
        if (t.strength > 1.0f) {
            t.strength = 1.0f;
            t.rate = 0.0f;
        }
    }
    // A strength that is not a number (a zero duration in the data, stepped
    // by no time) counts as spent, or the tornado would never leave.
    if (!(t.strength > 0.0f)) {
        t.active = 0;
        // The call erases the record that t refers to, so nothing may read t after it.
        remove_tornado(town, key);
        return false;
    }

    // A tornado that has stopped following its path counts as at the end on each later visit, so
    // it looks for no new target and goes on fading.
    bool at_end = t.moving == 0;
    float dx = t.target.x - t.position.x;
    float dy = t.target.y - t.position.y;
    if (std::sqrt(dx * dx + dy * dy) < kTargetReached && !at_end) {
        bool found = false;
        // The search starts past the current index, so the path is only followed forward. Points
        // nearer than 10 units are passed over: with points 4, 8 and 12 units away, the third
        // becomes the target.
        for (auto k = static_cast<std::size_t>(std::max(0, t.path_index)) + 1; k <= kLastPoint; ++k) {
            const float px = t.path[k].x - t.position.x;
            const float py = t.path[k].y - t.position.y;
            if (px * px + py * py >= kNextTargetSquared) {
                t.path_index = static_cast<std::int32_t>(k);
                t.target = Vec3{t.path[k].x, t.path[k].y, 0.0f};
                found = true;
                break;
            }
        }
        // When no later point is far enough away the path is finished, even if its last point was
        // never a target itself.
        at_end = !found;
        dx = t.target.x - t.position.x;
        dy = t.target.y - t.position.y;
    }
    const float dz = t.target.z - t.position.z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    // On top of the target the direction stays zero; dividing by the distance would give values
    // that are not numbers.
    if (distance != 0.0f) {
        dx = dx / distance;
        dy = dy / distance;
    }

    if (at_end) {
        // No damage ticks run from here on. The fade takes the same duration as the growth when it
        // starts from full strength, and the position still changes below.
        t.moving = 0;
        t.rate = -1.0f / seconds_of(d.duration);
    } else {
        t.damage_timer = core::saturating_sub(t.damage_timer, elapsed);
        if (t.damage_timer <= 0) {
            // The period is added to the timer instead of replacing it, so lateness carries over:
            // a timer of 200 with 500 elapsed falls to -300, and a period of 1000 sets it to 700.
            // One visit runs at most one tick, however long it was.
            t.damage_timer = core::saturating_add(t.damage_timer, d.damage_period);
            damage_tick(ctx, registry, t, d, calls);
        }
    }

    t.position.x = t.position.x + dx * d.speed * dt;
    t.position.y = t.position.y + dy * d.speed * dt;
    t.position.z = terrain_height_at(ctx.heights, t.position.x, t.position.y).height;
    // The placed entity keeps its own copy of the position, which has to follow the record.
    if (key < town.placed.size()) town.placed[key].position = t.position;
    return true;
}

}  // namespace

const TornadoHitCalls& tornado_hit_calls() { return kProductionCalls; }

// Returns the record with its duration and growth rate, and stores nothing in the town itself. The
// map must have at least one cell, since the cells are drawn below its width.
NewTornado new_tornado(const TornadoPart& d, std::int32_t width, const TownFloors& floors,
                       const terrain::HeightField& heights, core::Mt19937& rng) {
    HM_ASSERT(width > 0, "a tornado on a map without cells");
    const auto w = static_cast<std::uint32_t>(width);
    const std::int64_t least = std::int64_t{d.min_path_length} * d.min_path_length;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Draws both ends again until they are far enough apart; if all 101 tries fail, the last pair
    // is used although it is too short. With a minimum of 50, a pair 30 columns and 40 rows apart
    // passes, as 900 + 1600 equals 2500.
    for (std::int32_t k = 0; k < kPathTries; ++k) {
        x0 = static_cast<std::int32_t>(core::rand_below(rng, w));
        y0 = static_cast<std::int32_t>(core::rand_below(rng, w));
        x1 = static_cast<std::int32_t>(core::rand_below(rng, w));
        y1 = static_cast<std::int32_t>(core::rand_below(rng, w));
        const std::int64_t ddx = x1 - x0;
        const std::int64_t ddy = y1 - y0;
        if (ddx * ddx + ddy * ddy >= least) break;
    }
    NewTornado out;
    Tornado& t = out.record;
    const Vec3 start = cell_centre_of(width, x0, y0);
    t.path[0] = start;
    t.path[kLastPoint] = cell_centre_of(width, x1, y1);
    // Both ends must be set first: the call reads them and writes only the points between.
    displace_midpoints(t.path, 0, kLastPoint, rng);
    out.duration = seconds_of(d.duration);
    out.rate = 1.0f / out.duration;
    t.active = 1;
    // Growth starts at 0, which advance_tornado treats as spent, so the first visit must bring
    // some elapsed time.
    t.strength = 0.0f;
    t.rate = out.rate;
    // The first target is the start itself, so the first visit finds it reached and picks a real
    // one.
    t.target = t.path[0];
    t.path_index = 0;
    t.position = Vec3{start.x, start.y, floor_height_at(floors, width, heights, start.x, start.y).height};
    t.moving = 1;
    // A timer of 0 makes the first visit on the move run a damage tick at once.
    t.damage_timer = 0;
    return out;
}

// Bends the line between points i and j by shifting its middle sideways, then does the same to
// each half. From (0,0) to (8,0) the sideways direction is (0,1) and a quarter of the length is 2,
// so a draw of 0.5 puts the middle at (4,1). j must exceed i by at least 2, or the middle falls on
// i and overwrites it.
void displace_midpoints(std::span<Vec3> points, std::size_t i, std::size_t j, core::Mt19937& rng) {
    const Vec3 a = points[i];
    const Vec3 b = points[j];
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float dz = b.z - a.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float ground = std::sqrt(dx * dx + dy * dy);
    float nx = 0.0f, ny = 0.0f;
    if (ground != 0.0f) {
        nx = -dy / ground;
        ny = dx / ground;
    }
    const float r = core::rand_float(rng);
    const std::size_t middle = (i + j) / 2;
    const float quarter = length / 4.0f;
    points[middle] = Vec3{(a.x + b.x) / 2.0f + nx * quarter * r, (a.y + b.y) / 2.0f + ny * quarter * r, (a.z + b.z) / 2.0f};
    // The first half is finished before the second, which fixes the order of the random draws.
    // Halves without a point between their ends stop the recursion.
    if (middle - i > 1) displace_midpoints(points, i, middle, rng);
    if (j - middle > 1) displace_midpoints(points, middle, j, rng);
}

void tornado_end_natural(TownContext& ctx, EntityId entity) {
    Town& town = ctx.town;
    PlacedEntity& p = placed_at(town, entity);
    p.growth_value = 0.0f;
    // Nature's end of life marks the soil with the plant's end value. A
    // plant torn out by the wind leaves its cell as it was, so the cell's
    // soil and its last-resource record are put back afterwards.
    const TownMap& map = town.town_map;
    const std::int64_t cell = static_cast<std::int64_t>(p.x) + static_cast<std::int64_t>(p.y) * ctx.width;
    const bool on_map = p.x >= 0 && p.y >= 0 && p.x < ctx.width && p.y < ctx.width;
    // Off the map this index means nothing, so both reads below test on_map first.
    const auto c = static_cast<std::size_t>(cell);
    const std::optional<std::uint8_t> soil =
        on_map && c < map.soil.size() ? std::optional<std::uint8_t>(map.soil[c]) : std::nullopt;
    const std::optional<CellEntity> last =
        on_map && c < map.last_resource.size() ? std::optional<CellEntity>(map.last_resource[c]) : std::nullopt;
    end_natural_entity(ctx, entity, 0.0f);
    if (soil) town.town_map.soil[c] = *soil;
    if (last) town.town_map.last_resource[c] = *last;
    town.town_changed = true;
}

// The first matching case decides: citizen, entity already gone, growing plant, built site,
// animal. Anything else is left alone.
void tornado_hit(TownContext& ctx, JobRegistry& registry, TornadoHitKind kind, std::uint64_t id,
                 const TornadoHitCalls& calls) {
    Town& town = ctx.town;
    if (kind == TornadoHitKind::Citizen) {
        const auto citizen = static_cast<CitizenIndex>(id);
        // A citizen can be caught more than once before the list is worked off, and must be on it
        // only once.
        if (std::ranges::find(ctx.removals, citizen) == ctx.removals.end()) ctx.removals.push_back(citizen);
        return;
    }
    if (id >= town.placed.size() || town.placed[id].alive == 0) return;
    const PlacedEntity& p = town.placed[id];
    const EntityTemplate* t = tornado_template_of(town, p);
    if (t != nullptr && t->natural_values && t->growth_values) {
        // A plant that is already dying or playing an animation is left to finish.
        if (p.animation_playing == 0 && p.dying == 0) calls.end_natural(ctx, id);
        return;
    }
    if (const Site* site = find_site(town, id); site != nullptr && built_site(town, *site)) {
        // The state is copied before the building is destroyed, and the site pointer is not used
        // afterwards. The disaster event follows only when destroy_building_now reports success.
        const std::int8_t state = site->machine.state;
        if (state != state_id(SiteState::Collapsing) && state != state_id(SiteState::Collapsed) &&
            destroy_building_now(ctx, registry, id, 0))
            site_disaster_event(ctx, registry, id);
        return;
    }
    if (town.characters.animals.contains(id)) calls.remove_animal(ctx, registry, id);
}

void update_tornadoes(TownContext& ctx, JobRegistry& registry, Micros elapsed) {
    update_tornadoes(ctx, registry, elapsed, tornado_hit_calls());
}

void update_tornadoes(TownContext& ctx, JobRegistry& registry, Micros elapsed, const TornadoHitCalls& calls) {
    Town& town = ctx.town;
    std::vector<EntityId> keys;
    keys.reserve(town.tornado_state.tornadoes.size());
    // The keys are copied first because remove_tornado erases from the map, which would upset a
    // loop running over it directly.
    for (const auto& [key, record] : town.tornado_state.tornadoes) keys.push_back(key);
    for (const EntityId key : keys) {
        if (key >= town.placed.size()) continue;
        const EntityTemplate* tmpl = tornado_template_of(town, town.placed[key]);
        if (tmpl == nullptr || !tmpl->tornado_part) continue;
        const auto it = town.tornado_state.tornadoes.find(key);
        if (it == town.tornado_state.tornadoes.end()) continue;
        // A record that is not active is cleaned up here, without being advanced.
        if (it->second.active != 1) {
            remove_tornado(town, key);
            continue;
        }
        // The hits below may not touch the tornado map, so the record stays
        // where it is while it advances; copy the description in case the
        // template list grows.
        const TornadoPart description = *tmpl->tornado_part;
        advance_tornado(ctx, registry, key, it->second, description, elapsed, calls);
    }
}

}  // namespace hm::game
