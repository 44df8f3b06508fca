// Writers of particle systems and tornado visuals.
#include "hm/formats/datagen/particle_builders.hpp"

#include <bit>

#include "hm/formats/crs/header.hpp"
#include "hm/formats/datagen/crs_builder.hpp"

namespace hm::datagen {

namespace {

// The head block that both types share, then the type's own block.
std::vector<std::uint8_t> head_and_own(std::string_view type, bool flag, std::uint32_t word_1, std::uint32_t limit,
                                       const formats::CrsReference& material,
                                       const std::function<void(CrsBuilder&)>& own) {
    // The type id comes from the type's name, and the two blocks go out in a fixed order: the
    // shared head first, then whatever the caller's `own` writes.
    return make_resource_with_type_id(formats::crs_type_id(type), [&](CrsBuilder& b) {
        b.block(0, [&](CrsBuilder& c) { c.boolean(flag).u32(word_1).u32(limit).ref(material); });
        b.block(0, own);
    });
}

}  // namespace

// The record's word_2 is passed as the head's limit, so it is written in the first block and must
// not be repeated in the second.
std::vector<std::uint8_t> make_particle_system(const formats::ParticleSystem& p) {
    return head_and_own("ParticleSystem", p.flag, p.word_1, p.word_2, p.reference, [&](CrsBuilder& c) {
        // The order of these calls is the layout. The direction that spray_record splits over
        // word_3, word_4 and value_4 comes out here as three adjacent 32-bit values, followed by
        // value_5.
        c.f32(p.value_1).f32(p.value_2).f32(p.value_3).u64(p.long_1).u32(p.word_3).u32(p.word_4);
        c.f32(p.value_4).f32(p.value_5);
        for (const float v : p.vector_1) c.f32(v);
        for (const float v : p.values_15) c.f32(v);
        for (const float v : p.vector_2) c.f32(v);
        for (const float v : p.vector_3) c.f32(v);
        c.u32(p.word_5).u32(p.word_6).u32(p.word_pair[0]).u32(p.word_pair[1]).u64(p.long_2).u64(p.long_3);
    });
}

// A tornado record supplies only the limit and the material of the head; the flag and first word
// are written as false and 0.
std::vector<std::uint8_t> make_tornado(const formats::Tornado& t) {
    return head_and_own("Tornado", false, 0, t.word_2, t.reference, [&](CrsBuilder& c) {
        c.f32(t.value_1).f32(t.value_2).f32(t.value_3).f32(t.value_4).f32(t.value_5);
        c.u32(t.word_3).u32(t.word_4).u32(t.word_5).u32(t.word_6).u32(t.word_7).u32(t.word_8);
        c.u64(t.long_1).u64(t.long_2).f32(t.value_6).f32(t.value_7);
    });
}

// Maps the recipe's named settings onto the record's slots, for make_particle_system to write. The
// flag and word_1 are not set here and keep the record's own initial values.
formats::ParticleSystem spray_record(const SprayRecipe& r) {
    formats::ParticleSystem p;
    p.word_2 = r.limit;
    p.reference = r.material;
    p.value_1 = r.rate;
    p.value_2 = r.rate_growth_1;
    p.value_3 = r.rate_growth_2;
    p.long_1 = std::bit_cast<std::uint64_t>(r.duration_us);
    // The slot is an integer but holds a float's bits: 1.0f is stored as 0x3F800000, where a plain
    // conversion would store 1 and lose any fraction.
    p.word_3 = std::bit_cast<std::uint32_t>(r.direction[0]);
    p.word_4 = std::bit_cast<std::uint32_t>(r.direction[1]);
    p.value_4 = r.direction[2];
    p.value_5 = r.box_scale;
    p.vector_1 = r.box;
    // Position gives the meaning, as make_particle_system writes these in sequence: speed is index
    // 2 and lifetime index 12, so reordering the list changes the data.
    p.values_15 = {r.azimuth_spread, r.elevation_spread, r.speed,      r.speed_variation,
                   r.acceleration_factor, r.velocity_damping, r.rotation, r.rotation_variation,
                   r.turn_rate,      r.turn_rate_variation, r.turn_acceleration, r.turn_damping,
                   r.lifetime,       r.lifetime_variation,  r.acceleration_scale};
    p.vector_2 = r.acceleration;
    p.vector_3 = {r.size, r.size_variation, r.growth_acceleration, r.growth_damping};
    p.word_5 = r.birth_colour;
    p.word_6 = r.death_colour;
    p.word_pair = {std::bit_cast<std::uint32_t>(r.ramp_start), std::bit_cast<std::uint32_t>(r.ramp_end)};
    p.long_2 = r.fade_in_us;
    p.long_3 = r.fade_out_us;
    return p;
}

// The counterpart of spray_record for make_tornado.
formats::Tornado funnel_record(const FunnelRecipe& r) {
    formats::Tornado t;
    t.word_2 = r.limit;
    t.reference = r.material;
    t.value_1 = r.funnel_radius;
    t.value_2 = r.funnel_height;
    t.value_3 = r.sway_radius;
    t.value_4 = r.twist;
    t.value_5 = r.spawn_rate;
    // Lifetimes and sizes keep their bit patterns in integer slots, while the colours below are
    // plain integers and are assigned directly.
    t.word_3 = std::bit_cast<std::uint32_t>(r.lifetime);
    t.word_4 = std::bit_cast<std::uint32_t>(r.lifetime_variation);
    t.word_5 = std::bit_cast<std::uint32_t>(r.min_size);
    t.word_6 = std::bit_cast<std::uint32_t>(r.max_size);
    t.word_7 = r.birth_colour;
    t.word_8 = r.death_colour;
    t.long_1 = std::bit_cast<std::uint64_t>(r.fade_in_us);
    t.long_2 = std::bit_cast<std::uint64_t>(r.fade_out_us);
    t.value_6 = r.turn_speed;
    t.value_7 = r.size_scale;
    return t;
}

}  // namespace hm::datagen
