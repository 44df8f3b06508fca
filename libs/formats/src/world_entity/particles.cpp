// Readers of particle systems, tornado visuals and particle descriptions.
#include "hm/formats/world/particles.hpp"

#include "hm/formats/world/root.hpp"

namespace hm::formats {
namespace {

// The two root blocks in a row: the shared head, then own(reader, head).
template <class Own>
auto read_head_and_own(CrsReader& r, const ResourceHeader& header, std::string_view type_name, Own&& own)
    -> std::invoke_result_t<Own&, CrsReader&, const ParticleHead&> {
    // The header is used only here: neither of the root blocks below is given it, so the type has
    // to be settled before the first of them is read.
    HM_CHECK(crs_check_type(header, type_name));
    HM_TRY(const ParticleHead head, world_untyped_root(r, read_particle_head_body));
    // The head is captured by reference, which holds because own runs before this function
    // returns. The second block can't be read on its own, as its body reader needs values from the
    // first.
    return world_untyped_root(r, [&](CrsReader& b) { return own(b, head); });
}

// read_particle_system_body already takes (reader, head), so it is passed without a wrapper.
FormatResult<ParticleSystem> read_particle_system_root(CrsReader& r, const ResourceHeader& header) {
    return read_head_and_own(r, header, "ParticleSystem", read_particle_system_body);
}

FormatResult<Tornado> read_tornado_root(CrsReader& r, const ResourceHeader& header) {
    // The tornado body takes just two values of the head, so the lambda unpacks them. The head's
    // flag and word_1 are still read, to keep the stream in step, but they don't reach the
    // Tornado.
    return read_head_and_own(r, header, "Tornado", [](CrsReader& b, const ParticleHead& head) {
        return read_tornado_body(b, head.word_2, head.reference);
    });
}

// A particle description has a single typed root and no shared head, so it doesn't go through
// read_head_and_own.
FormatResult<ParticleDescription> read_particle_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "ParticleDescription", read_particle_description_body);
}

}  // namespace

// Reads the first of the two root blocks that particle systems and tornadoes have in common. The
// result is only an intermediate: the body reader of the second block copies what it needs into
// the final record.
FormatResult<ParticleHead> read_particle_head_body(CrsReader& r) {
    ParticleHead h;
    HM_TRY(h.flag, crs_read_bool(r));
    HM_TRY(h.word_1, r.read_u32());
    HM_TRY(h.word_2, r.read_u32());
    HM_TRY(h.reference, crs_read_reference(r));
    return h;
}

FormatResult<ParticleSystem> read_particle_system_body(CrsReader& r, const ParticleHead& head) {
    ParticleSystem p;
    // These four values come from the block before this one. Nothing is consumed from the reader
    // until value_1.
    p.flag = head.flag;
    p.word_1 = head.word_1;
    p.word_2 = head.word_2;
    p.reference = head.reference;
    HM_TRY(p.value_1, r.read_f32());
    HM_TRY(p.value_2, r.read_f32());
    HM_TRY(p.value_3, r.read_f32());
    HM_TRY(p.long_1, r.read_u64());
    HM_TRY(p.word_3, r.read_u32());
    HM_TRY(p.word_4, r.read_u32());
    HM_TRY(p.value_4, r.read_f32());
    HM_TRY(p.value_5, r.read_f32());
    HM_TRY(p.vector_1, crs_read_vec3_alt(r));
    // Fifteen floats, 60 bytes, stored between two vectors of three floats each. No count precedes
    // any of them, so their sizes are fixed by the reader called.
    HM_TRY(p.values_15, crs_read_vec15(r));
    HM_TRY(p.vector_2, crs_read_vec3_alt(r));
    HM_TRY(p.vector_3, crs_read_vec4(r));
    HM_TRY(p.word_5, r.read_u32());
    HM_TRY(p.word_6, r.read_u32());
    HM_TRY(p.word_pair, crs_read_word_pair(r));
    HM_TRY(p.long_2, r.read_u64());
    HM_TRY(p.long_3, r.read_u64());
    return p;
}

FormatResult<Tornado> read_tornado_body(CrsReader& r, std::uint32_t head_word_2, const CrsReference& head_reference) {
    Tornado t;
    t.word_2 = head_word_2;
    t.reference = head_reference;
    // The order inside the braces is the stored order. Five floats and then six words make 20 + 24
    // = 44 bytes before long_1.
    for (float* f : {&t.value_1, &t.value_2, &t.value_3, &t.value_4, &t.value_5}) {
        HM_TRY(*f, r.read_f32());
    }
    for (std::uint32_t* w : {&t.word_3, &t.word_4, &t.word_5, &t.word_6, &t.word_7, &t.word_8}) {
        HM_TRY(*w, r.read_u32());
    }
    HM_TRY(t.long_1, r.read_u64());
    HM_TRY(t.long_2, r.read_u64());
    HM_TRY(t.value_6, r.read_f32());
    HM_TRY(t.value_7, r.read_f32());
    return t;
}

FormatResult<ParticleDescription> read_particle_description_body(CrsReader& r) {
    ParticleDescription d;
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    // An entry holds a reference and a string, then four bools and two u64 values. The
    // description's own reference comes after the last entry, so every entry must be consumed in
    // full even if only that reference is wanted.
    HM_TRY(d.emitters, crs_collect(r, n, [](CrsReader& c) -> FormatResult<ParticleEmitterEntry> {
               ParticleEmitterEntry e;
               HM_TRY(e.reference, crs_read_reference(c));
               HM_TRY(e.string_1, crs_read_string(c));
               HM_TRY(e.flag_1, crs_read_bool(c));
               HM_TRY(e.flag_2, crs_read_bool(c));
               HM_TRY(e.flag_3, crs_read_bool(c));
               HM_TRY(e.flag_4, crs_read_bool(c));
               HM_TRY(e.long_1, c.read_u64());
               HM_TRY(e.long_2, c.read_u64());
               return e;
           }));
    HM_TRY(d.reference, crs_read_reference(r));
    return d;
}

// Does the work for parse_particle_system: crs_read_file runs this loader over the bytes, and
// world_record turns the Loaded result into the plain record. The tornado and particle description
// pairs are built the same way.
FormatResult<Loaded<ParticleSystem>> load_particle_system_resource(CrsReader& r) {
    return crs_load_resource(r, read_particle_system_root);
}
FormatResult<Loaded<Tornado>> load_tornado_resource(CrsReader& r) { return crs_load_resource(r, read_tornado_root); }
FormatResult<Loaded<ParticleDescription>> load_particle_description_resource(CrsReader& r) {
    return crs_load_resource(r, read_particle_description_root);
}

FormatResult<ParticleSystem> parse_particle_system(Bytes bytes) {
    return world_record(crs_read_file(bytes, load_particle_system_resource));
}
FormatResult<Tornado> parse_tornado(Bytes bytes) { return world_record(crs_read_file(bytes, load_tornado_resource)); }
FormatResult<ParticleDescription> parse_particle_description(Bytes bytes) {
    return world_record(crs_read_file(bytes, load_particle_description_resource));
}

}  // namespace hm::formats
