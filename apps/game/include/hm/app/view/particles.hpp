// The particle view: the emitters that the town's entities carry (smoke,
// sparks, water sprays, a tornado's funnel), started, moved and stopped from
// the town once per update, their particles moved by one of two models, and
// gathered into one vertex batch per material for the renderer. Display
// only: it reads the town, draws from its own generator and never writes
// the town.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "hm/app/view/world.hpp"
#include "hm/core/random.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/world/entity.hpp"
#include "hm/formats/world/particles.hpp"
#include "hm/gfx/math.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/terrain/model/height_field.hpp"

namespace hm::app {

inline constexpr std::string_view kParticleLog = "hollenmark::view::particles";

// The particle view's generator is seeded with this the first time it is used.
inline constexpr std::uint32_t kParticleSeed = 24301;

// What one emitter may hold at once, whatever its resource asks for.
inline constexpr std::uint32_t kMaxParticlesPerEmitter = 10'000;
// A pre-warm runs at most this long (1,800 steps of 1/30 s).
inline constexpr float kMaxPrewarmSeconds = 60.0f;
// The pre-warm's step.
inline constexpr float kPrewarmStep = 1.0f / 30.0f;

// Floats of one particle vertex, and of one quad of four.
inline constexpr std::size_t kParticleVertexFloats = 12;
inline constexpr std::size_t kParticleQuadFloats = 4 * kParticleVertexFloats;

// One live particle; positions are relative to its emitter.
struct ParticleRecord {
    float lifetime = 0;  // seconds it lives
    float age = 0;       // seconds since birth
    float x = 0, y = 0, z = 0;
    float r = 0, g = 0, b = 0, a = 0;  // 0..1
    float rotation = 0;  // degrees
    float size = 0;      // half the quad's side, world units
    float vx = 0, vy = 0, vz = 0;  // units per second (sprays)
    float turn_rate = 0;           // degrees per second (sprays)
    float growth = 0;              // size change per second (sprays)
    bool operator==(const ParticleRecord&) const = default;
};

// A particle system resource by role: a directed spray with acceleration,
// turning, growth and a colour ramp. Times in seconds.
struct SprayModel {
    float rate = 0;  // particles per second at the start
    float rate_growth_1 = 0, rate_growth_2 = 0;
    std::int64_t duration_us = 0;  // 0 or less: endless
    gfx::Vec3 direction{0, 0, 1};
    float box_scale = 0;
    gfx::Vec3 box{};
    float azimuth_spread = 0, elevation_spread = 0;  // degrees
    float speed = 0, speed_variation = 0;
    float acceleration_factor = 0, velocity_damping = 1, acceleration_scale = 0;
    gfx::Vec3 acceleration{};
    float rotation = 0, rotation_variation = 0;  // degrees
    float turn_rate = 0, turn_rate_variation = 0, turn_acceleration = 0, turn_damping = 1;
    float size = 0, size_variation = 0, growth_acceleration = 0, growth_damping = 1;
    float lifetime = 0, lifetime_variation = 0;
    std::uint32_t birth_colour = 0, death_colour = 0;  // ARGB, blue in the lowest byte
    float ramp_start = 0, ramp_end = 1;                // fractions of life
    float fade_in = 0, fade_out = 0;
    bool operator==(const SprayModel&) const = default;
};

// A tornado resource by role: particles that climb a twisting funnel.
struct TornadoModel {
    float funnel_radius = 0, funnel_height = 0, sway_radius = 0, twist = 0;
    float spawn_rate = 0;  // particles per second
    float lifetime = 0, lifetime_variation = 0;
    float min_size = 0, max_size = 0, size_scale = 0;
    std::uint32_t birth_colour = 0, death_colour = 0;
    float fade_in = 0, fade_out = 0;
    float turn_speed = 0;  // degrees per second
    bool operator==(const TornadoModel&) const = default;
};

// A system as an emitter runs it: its material, its limit and its model.
struct EmitterSystem {
    std::optional<std::string> material;
    std::uint32_t limit = 0;
    std::variant<SprayModel, TornadoModel> model;
    bool operator==(const EmitterSystem&) const = default;
};
using SharedEmitterSystem = std::shared_ptr<const EmitterSystem>;

// The resources' numbers by role, with what would allocate or emit without
// bound held in: a limit above kMaxParticlesPerEmitter comes down to it;
// rates, lifetimes and fade times that are negative or not finite become 0
// (a spray's duration keeps its sign: 0 or less is endless); a tornado's
// sizes that are not numbers become 0, and a minimum above the maximum
// raises the maximum to it. Each system that needed any of this gets one
// warning naming it.
EmitterSystem spray_system_of(std::string_view name, const formats::ParticleSystem& resource);
EmitterSystem tornado_system_of(std::string_view name, const formats::Tornado& resource);

struct ParticleEmitter {
    std::vector<ParticleRecord> particles;
    SharedEmitterSystem system;
    gfx::Vec3 position{};
    float level = 0;  // 0..1, scales the particles' alpha
    float rate = 0;   // a spray's particles per second now
    float age = 0;
    float accumulator = 0;  // seconds since the last particle
    float turn = 0;         // a tornado's turn in degrees
    float fade_time = 0;    // seconds to fade in and out; 0 or less: none
    float level_rate = 0;   // level change per second: > 0 fading in, < 0 fading out
};

// What starts an emitter: its system, where it stands, its fade and its
// pre-warm (seconds).
struct EmitterSpawn {
    SharedEmitterSystem system;
    gfx::Vec3 position{};
    float fade_time = 0;
    float prewarm = 0;
};

// The level change of an emitter that starts (up over the fade, or at once
// when there is none: 0) or stops (down over the fade, or minus infinity).
float level_rate(float fade_time, bool stop);

// A particle material: its name and whether it lies flat on the water.
struct ParticleMaterial {
    std::string name;
    bool water = false;
    bool operator==(const ParticleMaterial&) const = default;
};

using NamedPoints = std::shared_ptr<const std::vector<formats::NamedPoint>>;
using EmitterKey = std::pair<std::uint64_t, std::uint32_t>;  // (placed entity, entry of its description)

// The particles the game keeps beside its world view. Every cache lives as
// long as the view and keeps what failed as absent, so nothing is read twice.
struct ParticleView {
    core::Mt19937 rng;
    bool seeded = false;  // seeded at its first use, never again
    std::unordered_map<std::string, SharedEmitterSystem> systems;  // null: failed
    std::unordered_map<std::string, std::optional<ParticleMaterial>> materials;
    std::unordered_map<std::string, std::shared_ptr<const formats::ParticleDescription>> descriptions;
    std::unordered_map<std::string, NamedPoints> mesh_points;  // null: failed
    std::unordered_map<std::string, NamedPoints> point_lists;  // null: failed
    std::map<EmitterKey, ParticleEmitter> emitters;
    // The level of each placed entity's particle source (by placed-entity
    // index), the strongest of its emitters as the last collection saw
    // them; the entity's ambience sounds at that level.
    std::map<std::uint64_t, float> source_levels;
    // Vertex vectors of batches handed back, reused by the next collection
    // so that a steady scene allocates nothing per update.
    std::vector<std::vector<float>> spare_vertices;
};

// What the town's records say of one placed entity, as its emitters'
// conditions read them. A site's work time turns on the emitter its site
// template names as the work emitter, its production the others; an
// inhabited home or a burning site turns on the emitters that follow the
// entity's state; a tornado's first emitter runs while the tornado moves.
struct TornadoAt {
    gfx::Vec3 position{};
    bool running = false;
};
struct EntityParticleState {
    bool work_on = false;
    bool default_on = false;
    std::optional<std::uint32_t> work_emitter;
    bool state_on = false;
    std::optional<TornadoAt> tornado;
};
EntityParticleState entity_particle_state(const game::Town& town, std::uint64_t entity);

// Whether entry `index` of an entity's description runs: always, with the
// entity's state, or with its site's work or production (the tornado's
// first entry with the tornado).
bool emitter_condition(const formats::ParticleEmitterEntry& entry, std::uint32_t index,
                       const EntityParticleState& state);

// The view's generator, seeded with kParticleSeed on its first use.
core::Mt19937& particle_rng(ParticleView& view);

// Starts, keeps, moves and stops the emitters of every live placed entity
// whose template has a particle description, from the town's state; drops
// at once the emitters of entities no longer seen.
void drive_particles(ParticleView& view, const formats::ResourceIndex& resources, const sim::SimState& sim,
                     const terrain::HeightField& heights);

// Starts or stops one emitter. Starting with no emitter under the key makes
// one from `spawn` (pre-warmed, then inserted); an emitter that is fading
// out is replaced by one from `spawn` when there is one; any other stays as
// it is. Stopping makes an emitter fade out over its fade time.
void set_emitter_state(ParticleView& view, std::uint64_t entity, std::uint32_t index, bool stop,
                       std::optional<EmitterSpawn> spawn);

// Fades every emitter, removes those that have faded out, and advances the
// others by dt seconds of game time.
void update_particle_instances(ParticleView& view, float dt);

// One step of one emitter's model; dead particles are dropped.
void advance_emitter(ParticleEmitter& emitter, float dt, core::Mt19937& rng);

// Appends four vertices per living particle, the newest first.
void emitter_vertices(const ParticleEmitter& emitter, std::vector<float>& batch);

// This update's batches, one per material in order of first appearance over
// the emitters in key order; refreshes `source_levels`.
std::vector<ParticleBatch> collect_particle_sources(ParticleView& view, const formats::ResourceIndex& resources);

// Takes back the vertex storage of an earlier update's batches.
void recycle_particle_batches(ParticleView& view, std::vector<ParticleBatch>&& batches);

// The material of a system, read once per name.
std::optional<ParticleMaterial> particle_material_of(ParticleView& view, const formats::ResourceIndex& resources,
                                                     const EmitterSystem& system);

}  // namespace hm::app
