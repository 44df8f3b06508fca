// Readers of the fire and tornado descriptions.
#include "hm/formats/world/disasters.hpp"

#include "hm/formats/world/root.hpp"

namespace hm::formats {

// Eleven four-byte fields, 44 bytes in all, with floats and u32 words mixed. Both kinds have the
// same width, so swapping two reads would not fail; it would put the wrong bits into both fields.
FormatResult<FireDescription> read_fire_description_body(CrsReader& r) {
    FireDescription f;
    HM_TRY(f.value_1, r.read_f32());
    HM_TRY(f.value_2, r.read_f32());
    HM_TRY(f.word_1, r.read_u32());
    HM_TRY(f.word_2, r.read_u32());
    HM_TRY(f.value_3, r.read_f32());
    HM_TRY(f.value_4, r.read_f32());
    HM_TRY(f.word_3, r.read_u32());
    HM_TRY(f.value_5, r.read_f32());
    HM_TRY(f.value_6, r.read_f32());
    HM_TRY(f.word_4, r.read_u32());
    HM_TRY(f.word_5, r.read_u32());
    return f;
}

FormatResult<TornadoDescription> read_tornado_description_body(CrsReader& r) {
    TornadoDescription t;
    HM_TRY(t.value_1, r.read_f32());
    HM_TRY(t.word_1, r.read_u32());
    HM_TRY(t.word_2, r.read_u32());
    // The one eight-byte field of this body. It starts at byte 12, so word_3 is at byte 20; a
    // four-byte read here would shift word_3.
    HM_TRY(t.long_1, r.read_u64());
    HM_TRY(t.word_3, r.read_u32());
    return t;
}

FormatResult<FireDescription> read_fire_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "FireDescription", read_fire_description_body);
}

FormatResult<Loaded<TornadoDescription>> load_tornado_description_resource(CrsReader& r) {
    return crs_load_resource(r, [](CrsReader& c, const ResourceHeader& header) {
        return world_typed_root(c, header, "TornadoDescription", read_tornado_description_body);
    });
}

FormatResult<FireDescription> parse_fire_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_fire_description_root);
}
FormatResult<TornadoDescription> parse_tornado_description(Bytes bytes) {
    // The loader yields a Loaded result, which world_record turns into the plain description; the
    // fire parser hands its root reader straight to crs_parse_resource_typed.
    return world_record(crs_read_file(bytes, load_tornado_description_resource));
}

}  // namespace hm::formats
