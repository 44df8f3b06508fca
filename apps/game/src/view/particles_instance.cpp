// The particles of each emitter: its fade, the spray and tornado models that
// emit, move and retire them, and the quads they are drawn as. Display only,
// so platform maths is fine here; every draw comes from the view's own
// generator.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "hm/app/view/particles.hpp"
#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"

namespace hm::app {
namespace particle_instance_impl {
namespace {

// Steps the live particle emitters and turns their particles into vertex data. The two system_of
// functions copy a parsed record into a spray or tornado model and hold unusable numbers in. In
// each step update_particle_instances fades an emitter's level, then either erases it or hands it
// to advance_emitter, which picks the model's advance function. That function emits from the time
// saved in the accumulator, then moves the particles, new ones included, then drops the dead, so
// colour and alpha are set before emitter_vertices reads them. The emitters share the view's one
// generator, so the order and number of draws shape what follows.
constexpr float kDegrees = 0.017453292f;

const std::shared_ptr<spdlog::logger>& particle_instance_log() {
    // A function-local static, so the logger is looked up on the first call and reused afterwards.
    static const core::Lasting<std::shared_ptr<spdlog::logger>> log{core::logger(kParticleLog)};
    return log.value;
}

// Gathers what a system's numbers needed held in, for its one warning.
struct HeldIn {
    std::string what;

    // Entries are joined by commas, as in "rate -1, lifetime nan", so that warn can print them as
    // one line.
    void note(std::string_view field, std::string_view value) {
        if (!what.empty()) what += ", ";
        what += fmt::format("{} {}", field, value);
    }
    void note(std::string_view field, float value) { note(field, fmt::format("{:g}", value)); }
    // A rate or a time: negative or not finite becomes 0.
    void non_negative(std::string_view field, float& v) {
        // NaN fails the first test and infinity the second, so both end as 0 along with the
        // negatives.
        if (v >= 0.0f && std::isfinite(v)) return;
        // Noted before the change, so the warning shows the value as it came in.
        note(field, v);
        v = 0.0f;
    }
    void finite(std::string_view field, float& v) {
        if (std::isfinite(v)) return;
        note(field, v);
        v = 0.0f;
    }
    // The held number serves twice in the advance functions: as the most particles an emitter
    // holds and as the most one advance emits.
    void limit(std::uint32_t& n) {
        if (n <= kMaxParticlesPerEmitter) return;
        note("particle limit", std::to_string(n));
        n = kMaxParticlesPerEmitter;
    }
    void warn(std::string_view name) const {
        if (what.empty()) return;
        const auto& log = particle_instance_log();
        HM_LOG(log, warn, "{}: {}", name, "held in " + what);
    }
};

// Scaled in double and narrowed last, because a float holds whole microseconds exactly only up to
// 16,777,216, under 17 seconds. 1,500,000 becomes 1.5.
float seconds_of_us(double us) { return static_cast<float>(us * 1e-6); }

// One 8-bit channel as 0..1, picked by its shift. For 0x80FF0000, shift 16 gives 255 / 255 = 1 and
// shift 24 gives 128 / 255, about 0.5.
float channel(std::uint32_t argb, int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; }

struct Colour {
    float r = 0, g = 0, b = 0, a = 0;
};
Colour colour_of(std::uint32_t argb) { return {channel(argb, 16), channel(argb, 8), channel(argb, 0), channel(argb, 24)}; }

// 0..1, and 0 for what is not a number.
float unit(float v) {
    // The negated test also catches NaN. Written as v <= 0.0f it would let NaN through to the next
    // line, which would return 1.
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

// The particle's alpha factor: up over the fade-in, down over the fade-out
// before its end.
float fade_factor(float age, float lifetime, float fade_in, float fade_out) {
    // With a lifetime of 4, a fade-in of 1 and a fade-out of 2, age 0.5 gives 0.5, age 2 gives (4
    // - 2) / 2 = 1 and age 3 gives 0.5. The fade-in is judged first, so where the two overlap the
    // fade-out has no say until the fade-in is over.
    float f = age / fade_in;
    if (f > 1.0f) f = (lifetime - age) / fade_out;
    // A fade time of 0 divides to infinity for a living particle, which unit turns into 1: no fade
    // at that end.
    return unit(f);
}

// A zero vector stays as it is.
gfx::Vec3 normalised(const gfx::Vec3& v) {
    const float l = gfx::length(v);
    if (l == 0.0f) return v;
    return {v.x / l, v.y / l, v.z / l};
}

// The spray's emission frame: e1 and e2 across its direction.
struct EmissionBasis {
    gfx::Vec3 e1, e2;
};
EmissionBasis emission_basis(const gfx::Vec3& d) {
    gfx::Vec3 up{0.0f, 0.0f, 1.0f};
    // Close to the vertical, d and the z axis are almost parallel and their cross product almost
    // zero, so another up is used. With the usual cross product both replacements give e1 = +x for
    // a vertical d. A zero d leaves e1 and e2 zero, and its particles start without velocity.
    if (d.z > 0.999f) {
        up = {0.0f, -1.0f, 0.0f};
    } else if (d.z < -0.999f) {
        up = {0.0f, 1.0f, 0.0f};
    }
    const gfx::Vec3 e1 = normalised(gfx::cross(d, up));
    return {e1, normalised(gfx::cross(d, e1))};
}

// Builds a particle relative to its emitter, with each varied value as base plus variation times a
// draw. Alpha is left to move_spray_particle, which runs on it in the same advance.
ParticleRecord spray_particle(const SprayModel& s, const EmissionBasis& basis, core::Mt19937& rng) {
    float r[10];
    // The draws are taken up front in a fixed order, seven floats, one integer, three floats.
    // Adding, dropping or moving one changes the particles that come after it.
    for (int i = 0; i < 7; ++i) r[i] = core::rand_float_tol(rng);
    const std::uint32_t u = core::rand_next_u32(rng);
    for (int i = 7; i < 10; ++i) r[i] = core::rand_float_tol(rng);

    ParticleRecord p;
    p.lifetime = s.lifetime + s.lifetime_variation * r[0];
    p.x = r[3] * s.box.x * s.box_scale * 0.5f;
    p.y = r[2] * s.box.y * s.box_scale * 0.5f;
    p.z = r[1] * s.box.z * s.box_scale * 0.5f;
    const Colour birth = colour_of(s.birth_colour);
    p.r = birth.r;
    p.g = birth.g;
    p.b = birth.b;
    p.rotation = s.rotation + s.rotation_variation * r[4];
    p.size = s.size + s.size_variation * r[5];
    p.turn_rate = s.turn_rate + s.turn_rate_variation * r[6];
    // The integer's lowest bit picks the sense of the turn, apart from the draw that sets its
    // speed.
    if (u % 2 == 0) p.turn_rate = -p.turn_rate;
    const float a = s.azimuth_spread * r[9] * kDegrees;
    const float b = s.elevation_spread * r[8] * kDegrees;
    const float speed = s.speed + s.speed_variation * r[7];
    // A unit vector from the two spread angles, times speed, in the frame of e1, d and e2. With
    // both angles 0 it is (0, speed, 0), straight along d.
    const float lx = -std::cos(b) * std::sin(a) * speed;
    const float ly = std::cos(a) * std::cos(b) * speed;
    const float lz = std::sin(b) * speed;
    const gfx::Vec3& d = s.direction;
    p.vx = basis.e1.x * lx + d.x * ly + basis.e2.x * lz;
    p.vy = basis.e1.y * lx + d.y * ly + basis.e2.y * lz;
    p.vz = basis.e1.z * lx + d.z * ly + basis.e2.z * lz;
    return p;
}

void move_spray_particle(ParticleRecord& p, const SprayModel& s, float dt) {
    const float dt2 = dt * dt;
    const float k = s.acceleration_scale * s.acceleration_factor * dt2;
    // Velocity is updated before position, so the particle moves by this step's velocity. Turn
    // rate and growth follow the same order below.
    p.vx = (p.vx + s.acceleration.x * k) * s.velocity_damping;
    p.vy = (p.vy + s.acceleration.y * k) * s.velocity_damping;
    p.vz = (p.vz + s.acceleration.z * k) * s.velocity_damping;
    p.age += dt;
    p.x += p.vx * dt;
    p.y += p.vy * dt;
    p.z += p.vz * dt;
    p.turn_rate = (p.turn_rate + s.turn_acceleration * dt2) * s.turn_damping;
    p.growth = (p.growth + s.growth_acceleration * dt2) * s.growth_damping;
    p.rotation += p.turn_rate * dt;
    p.size += p.growth * dt;
    // Share of the way from birth to death colour. With a ramp from 0.25 to 0.75, half of the
    // lifetime gives (0.5 - 0.25) / 0.5 = 0.5. Equal ends divide by zero, and unit makes that a
    // switch from 0 to 1 at that point.
    const float ramp = unit((p.age / p.lifetime - s.ramp_start) / (s.ramp_end - s.ramp_start));
    const float f = fade_factor(p.age, p.lifetime, s.fade_in, s.fade_out);
    const Colour birth = colour_of(s.birth_colour);
    const Colour death = colour_of(s.death_colour);
    p.r = birth.r + (death.r - birth.r) * ramp;
    p.g = birth.g + (death.g - birth.g) * ramp;
    p.b = birth.b + (death.b - birth.b) * ramp;
    p.a = (birth.a + (death.a - birth.a) * ramp) * f;
}

void drop_dead(std::vector<ParticleRecord>& particles) {
    // Negated so that a NaN lifetime or age also counts as dead; the order of the survivors is
    // kept.
    std::erase_if(particles, [](const ParticleRecord& p) { return !(p.lifetime > p.age); });
}

// The rate lives in the emitter because growth changes it, while the model is only read here.
void advance_spray(ParticleEmitter& e, const SprayModel& s, std::uint32_t limit, float dt, core::Mt19937& rng) {
    e.age += dt;
    e.accumulator += dt;
    e.rate += s.rate_growth_1 * (dt * dt) * s.rate_growth_2;
    // A duration of 0 or less means the spray has no end. An expired spray stops emitting, but its
    // particles live out their time.
    const bool expired = s.duration_us > 0 && static_cast<double>(e.age) > static_cast<double>(s.duration_us) * 1e-6;
    // A rate of exactly 0 enters neither branch, so 1 / rate is not computed for it.
    if (e.rate < 0.0f || expired) {
        e.rate = 0.0f;
    } else if (e.rate > 0.0f && e.accumulator > 1.0f / e.rate) {
        const EmissionBasis basis = emission_basis(s.direction);
        // However long the step, one advance emits no more than the limit:
        // a stalled frame makes no burst beyond it.
        std::uint32_t emitted = 0;
        // At rate 10 an accumulator of 0.25 emits two particles and keeps 0.05 for later steps.
        do {
            if (e.particles.size() >= limit || emitted >= limit) break;
            e.accumulator -= 1.0f / e.rate;
            e.particles.push_back(spray_particle(s, basis, rng));
            ++emitted;
        } while (e.accumulator > 1.0f / e.rate);
    }
    for (ParticleRecord& p : e.particles) move_spray_particle(p, s, dt);
    drop_dead(e.particles);
}

// The position is worked out afresh from the share of life used, not added up from a velocity, so
// a particle's path depends on its age, its rotation and the emitter's current sway.
void move_funnel_particle(ParticleRecord& p, const TornadoModel& t, float sway_sin, float sway_cos, float dt) {
    const float age = p.age + dt;
    const float life = age / p.lifetime;
    const float pi = std::numbers::pi_v<float>;
    const float g =
        ((life + 0.5f) * (0.5f * std::cos(2.0f * pi * (life - 0.2f)) + 0.5f) - 0.33f) * t.sway_radius;
    // Held at 0 because squaring a negative value would widen the funnel before 0.3 of the life.
    const float rise = std::max(life - 0.3f, 0.0f);
    const float low = life - 0.4f;
    // Width factor of the funnel: about 0.29 at birth, about 0.05 near 0.3 of the life, then
    // flaring to 1.96 + 0.80 + 0.05 = 2.81 at the end. It scales both the radius and the particle
    // size.
    const float w = rise * rise * 4.0f + std::abs(low * low * low) * 3.7f + 0.05f;
    const float phi = t.twist * life / pi;
    p.x = sway_sin * g + std::sin(phi) * t.funnel_radius * w;
    p.y = sway_cos * g + std::cos(phi) * t.funnel_radius * w;
    // Adds a bob of up to 4.5 at 180 degrees. The absolute value keeps the height steady when the
    // rotation wraps from 180 to -180.
    p.z = t.funnel_height * life + std::abs(p.rotation) / 40.0f;
    p.rotation += 90.0f * dt;
    if (p.rotation > 180.0f) p.rotation -= 360.0f;
    p.size = std::clamp(w * t.size_scale, t.min_size, t.max_size);
    const float f = fade_factor(age, p.lifetime, t.fade_in, t.fade_out);
    const Colour birth = colour_of(t.birth_colour);
    const Colour death = colour_of(t.death_colour);
    // The life share is not clamped, since a particle past 1 is dropped in the same advance,
    // before it can be drawn.
    p.r = birth.r + (death.r - birth.r) * life;
    p.g = birth.g + (death.g - birth.g) * life;
    p.b = birth.b + (death.b - birth.b) * life;
    p.a = (birth.a + (death.a - birth.a) * life) * f;
    p.age = age;
}

void advance_funnel(ParticleEmitter& e, const TornadoModel& t, std::uint32_t limit, float dt, core::Mt19937& rng) {
    e.age += dt;
    e.accumulator += dt;
    // A spawn rate of 0 makes the interval infinite, so the loop below does not run.
    const float interval = 1.0f / t.spawn_rate;
    std::uint32_t emitted = 0;
    while (e.accumulator > interval && e.particles.size() < limit && emitted < limit) {
        e.accumulator -= interval;
        const float r1 = core::rand_float_tol(rng);
        const float r2 = core::rand_float_tol(rng);
        ParticleRecord p;
        p.lifetime = t.lifetime + t.lifetime_variation * r1;
        p.rotation = r2 * 180.0f;
        p.size = t.min_size;
        const Colour birth = colour_of(t.birth_colour);
        p.r = birth.r;
        p.g = birth.g;
        p.b = birth.b;
        e.particles.push_back(p);
        ++emitted;
    }
    // One turn angle per emitter, so its particles sway together while the twist sets them apart
    // by age.
    e.turn += t.turn_speed * dt;
    const float sway_sin = std::sin(e.turn * kDegrees);
    const float sway_cos = std::cos(e.turn * kDegrees);
    for (ParticleRecord& p : e.particles) move_funnel_particle(p, t, sway_sin, sway_cos, dt);
    drop_dead(e.particles);
}

}  // namespace
}  // namespace particle_instance_impl

using namespace particle_instance_impl;

EmitterSystem spray_system_of(std::string_view name, const formats::ParticleSystem& r) {
    SprayModel s;
    s.rate = r.value_1;
    s.rate_growth_1 = r.value_2;
    s.rate_growth_2 = r.value_3;
    // The record keeps these fields as raw words; bit_cast reads the same bits as another type,
    // where a plain cast would convert the number.
    s.duration_us = std::bit_cast<std::int64_t>(r.long_1);
    s.direction = {std::bit_cast<float>(r.word_3), std::bit_cast<float>(r.word_4), r.value_4};
    s.box_scale = r.value_5;
    s.box = {r.vector_1[0], r.vector_1[1], r.vector_1[2]};
    const auto& v = r.values_15;
    s.azimuth_spread = v[0];
    s.elevation_spread = v[1];
    s.speed = v[2];
    s.speed_variation = v[3];
    s.acceleration_factor = v[4];
    s.velocity_damping = v[5];
    s.rotation = v[6];
    s.rotation_variation = v[7];
    s.turn_rate = v[8];
    s.turn_rate_variation = v[9];
    s.turn_acceleration = v[10];
    s.turn_damping = v[11];
    s.lifetime = v[12];
    s.lifetime_variation = v[13];
    s.acceleration_scale = v[14];
    s.acceleration = {r.vector_2[0], r.vector_2[1], r.vector_2[2]};
    s.size = r.vector_3[0];
    s.size_variation = r.vector_3[1];
    s.growth_acceleration = r.vector_3[2];
    s.growth_damping = r.vector_3[3];
    s.birth_colour = r.word_5;
    s.death_colour = r.word_6;
    s.ramp_start = std::bit_cast<float>(r.word_pair[0]);
    s.ramp_end = std::bit_cast<float>(r.word_pair[1]);
    s.fade_in = seconds_of_us(static_cast<double>(r.long_2));
    s.fade_out = seconds_of_us(static_cast<double>(r.long_3));

    EmitterSystem out{r.reference, r.word_2, {}};
    HeldIn held;
    held.limit(out.limit);
    held.non_negative("rate", s.rate);
    held.finite("rate growth", s.rate_growth_1);
    // A growth of NaN would make the emitter's rate NaN, and as comparisons with NaN are false,
    // nothing would be emitted.
    held.finite("rate growth", s.rate_growth_2);
    held.non_negative("lifetime", s.lifetime);
    held.non_negative("lifetime variation", s.lifetime_variation);
    held.warn(name);
    out.model = s;
    return out;
}

EmitterSystem tornado_system_of(std::string_view name, const formats::Tornado& r) {
    TornadoModel t;
    t.funnel_radius = r.value_1;
    t.funnel_height = r.value_2;
    t.sway_radius = r.value_3;
    t.twist = r.value_4;
    t.spawn_rate = r.value_5;
    t.lifetime = std::bit_cast<float>(r.word_3);
    t.lifetime_variation = std::bit_cast<float>(r.word_4);
    t.min_size = std::bit_cast<float>(r.word_5);
    t.max_size = std::bit_cast<float>(r.word_6);
    t.birth_colour = r.word_7;
    t.death_colour = r.word_8;
    t.fade_in = seconds_of_us(static_cast<double>(std::bit_cast<std::int64_t>(r.long_1)));
    t.fade_out = seconds_of_us(static_cast<double>(std::bit_cast<std::int64_t>(r.long_2)));
    t.turn_speed = r.value_6;
    t.size_scale = r.value_7;

    EmitterSystem out{r.reference, r.word_2, {}};
    HeldIn held;
    held.limit(out.limit);
    held.non_negative("spawn rate", t.spawn_rate);
    held.non_negative("lifetime", t.lifetime);
    held.non_negative("lifetime variation", t.lifetime_variation);
    held.non_negative("fade-in", t.fade_in);
    held.non_negative("fade-out", t.fade_out);
    // Made finite before the comparison below, which NaN would pass unnoticed. With a minimum of 3
    // and a maximum of 1 the maximum becomes 3, and each particle is then drawn at size 3.
    held.finite("minimum size", t.min_size);
    held.finite("maximum size", t.max_size);
    // The size clamp needs its bounds in order.
    if (t.min_size > t.max_size) {
        held.note("maximum size", t.max_size);
        t.max_size = t.min_size;
    }
    held.warn(name);
    out.model = t;
    return out;
}

// Seeds the view's generator on first use. Take the generator through here, since view.rng is not
// seeded before that.
core::Mt19937& particle_rng(ParticleView& view) {
    if (!view.seeded) {
        view.rng = core::rand_seed(kParticleSeed);
        view.seeded = true;
    }
    return view.rng;
}

// The emitter's system pointer must be set. What is not a spray must be a tornado, or std::get
// throws.
void advance_emitter(ParticleEmitter& emitter, float dt, core::Mt19937& rng) {
    const EmitterSystem& system = *emitter.system;
    if (const auto* spray = std::get_if<SprayModel>(&system.model)) {
        advance_spray(emitter, *spray, system.limit, dt, rng);
    } else {
        advance_funnel(emitter, std::get<TornadoModel>(system.model), system.limit, dt, rng);
    }
}

void update_particle_instances(ParticleView& view, float dt) {
    core::Mt19937& rng = particle_rng(view);
    // No increment in the loop head: erase already returns the next emitter, and a plain ++ would
    // step from an erased one.
    for (auto it = view.emitters.begin(); it != view.emitters.end();) {
        ParticleEmitter& e = it->second;
        if (e.level_rate != 0.0f) {
            e.level += e.level_rate * dt;
            if (e.level > 1.0f) {
                e.level = 1.0f;
                e.level_rate = 0.0f;
            } else if (e.level < 0.0f) {
                it = view.emitters.erase(it);
                continue;
            }
        }
        // Catches a level that stands at exactly 0 and is not rising. An emitter at 0 with a
        // positive rate is kept, as it is about to fade in.
        if (e.level_rate <= 0.0f && e.level <= 0.0f) {
            it = view.emitters.erase(it);
            continue;
        }
        advance_emitter(e, dt, rng);
        ++it;
    }
}

// Appends four vertices per particle to the batch and clears nothing, so several emitters can
// share one batch.
void emitter_vertices(const ParticleEmitter& emitter, std::vector<float>& batch) {
    static constexpr float kU[4] = {0, 1, 1, 0};
    static constexpr float kV[4] = {0, 0, 1, 1};
    static constexpr float kSx[4] = {-1, 1, 1, -1};
    static constexpr float kSy[4] = {1, 1, -1, -1};
    const gfx::Vec3& origin = emitter.position;
    // New particles are pushed at the back, so walking in reverse writes the newest first.
    for (auto p = emitter.particles.rbegin(); p != emitter.particles.rend(); ++p) {
        const float x = origin.x + p->x, y = origin.y + p->y, z = origin.z + p->z;
        const float alpha = p->a * emitter.level;
        const float rotation = p->rotation * kDegrees;
        for (int k = 0; k < 4; ++k) {
            // The four corners repeat the centre and carry their offset and the rotation in
            // radians, not yet applied. Offsets run from -size to +size, so a quad is 2 * size
            // wide. The values must stay in step with kParticleVertexFloats.
            const float vertex[kParticleVertexFloats] = {x,     y,     z,     p->r,  p->g,  p->b, alpha, kU[k], kV[k],
                                                         kSx[k] * p->size, kSy[k] * p->size, rotation};
            batch.insert(batch.end(), std::begin(vertex), std::end(vertex));
        }
    }
}

}  // namespace hm::app
