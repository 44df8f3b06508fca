// Readers of the nature descriptions.
#include "hm/formats/world/nature.hpp"

#include "hm/formats/world/root.hpp"

namespace hm::formats {

// Decodes six kinds of nature description, each from its own resource type. A body reader takes
// the fields in stored order, a root reader ties it to the type name through world_typed_root, and
// a parse function starts from the raw bytes. Five of the parse functions go straight through
// crs_parse_resource_typed; the fruit goes by way of a separate loader whose result keeps a Loaded
// wrapper. Words and floats are both four bytes wide, so swapping two such reads raises no error
// but gives wrong numbers: a stored 1.0 read as a word comes out as 1065353216.
FormatResult<HerdDescription> read_herd_description_body(CrsReader& r) {
    HerdDescription h;
    HM_TRY(h.reference, crs_read_reference(r));
    HM_TRY(h.word_1, r.read_u32());
    HM_TRY(h.word_2, r.read_u32());
    HM_TRY(h.value_1, r.read_f32());
    HM_TRY(h.value_2, r.read_f32());
    HM_TRY(h.word_3, r.read_u32());
    HM_TRY(h.value_3, r.read_f32());
    return h;
}

// Here the reference comes last, after the three floats, while the herd and the natural resource
// start with theirs.
FormatResult<FruitDescription> read_fruit_description_body(CrsReader& r) {
    FruitDescription f;
    HM_TRY(f.value_1, r.read_f32());
    HM_TRY(f.value_2, r.read_f32());
    HM_TRY(f.value_3, r.read_f32());
    HM_TRY(f.reference, crs_read_reference(r));
    return f;
}

FormatResult<SpawnDescription> read_spawn_description_body(CrsReader& r) {
    SpawnDescription s;
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    // The return type is spelled out because the lambda returns a plain entry on success and an
    // error from inside HM_TRY, from which the compiler could not deduce one common type.
    HM_TRY(s.entries, crs_collect(r, n, [](CrsReader& c) -> FormatResult<SpawnEntry> {
               SpawnEntry e;
               HM_TRY(e.reference, crs_read_reference(c));
               HM_TRY(e.value_1, c.read_f32());
               HM_TRY(e.value_2, c.read_f32());
               return e;
           }));
    return s;
}

// Starts with a list of references whose count may be zero or negative, then a run of fields of
// fixed size.
FormatResult<AnimalDescription> read_animal_description_body(CrsReader& r) {
    AnimalDescription a;
    // This count alone is read without the negative test: 0 or less reads nothing.
    HM_TRY(const std::int32_t n, r.read_i32());
    // With a count of 2, two references are read and word_1 follows them. With 0 or -1 the list
    // stays empty and word_1 is read directly after the count. The test also makes the cast to
    // unsigned sound, as -1 would otherwise turn into 4294967295.
    if (n > 0) {
        // Uses the optional form of the reference list, unlike the single references read
        // elsewhere in these descriptions.
        HM_TRY(a.references, crs_collect_optional_references(r, static_cast<std::uint32_t>(n)));
    }
    HM_TRY(a.word_1, r.read_u32());
    HM_TRY(a.word_2, r.read_u32());
    HM_TRY(a.value_1, r.read_f32());
    HM_TRY(a.value_2, r.read_f32());
    HM_TRY(a.value_3, r.read_f32());
    HM_TRY(a.value_4, r.read_f32());
    HM_TRY(a.value_5, r.read_f32());
    HM_TRY(a.flag, crs_read_bool(r));
    return a;
}

// Eighteen fields of fixed layout: nine floats, five words and four flags. The flags sit between
// the floats and words instead of being grouped, so reading them together would misplace whatever
// lies between.
FormatResult<GrowthDescription> read_growth_description_body(CrsReader& r) {
    GrowthDescription g;
    HM_TRY(g.value_1, r.read_f32());
    HM_TRY(g.value_2, r.read_f32());
    HM_TRY(g.value_3, r.read_f32());
    HM_TRY(g.flag_1, crs_read_bool(r));
    HM_TRY(g.value_4, r.read_f32());
    HM_TRY(g.value_5, r.read_f32());
    HM_TRY(g.flag_2, crs_read_bool(r));
    HM_TRY(g.value_6, r.read_f32());
    HM_TRY(g.value_7, r.read_f32());
    HM_TRY(g.flag_3, crs_read_bool(r));
    HM_TRY(g.word_1, r.read_u32());
    HM_TRY(g.word_2, r.read_u32());
    HM_TRY(g.word_3, r.read_u32());
    HM_TRY(g.value_8, r.read_f32());
    HM_TRY(g.word_4, r.read_u32());
    HM_TRY(g.word_5, r.read_u32());
    HM_TRY(g.value_9, r.read_f32());
    HM_TRY(g.flag_4, crs_read_bool(r));
    return g;
}

// Holds two references, one at the very start and one just before the last float, so neither can
// be moved next to the other.
FormatResult<NaturalResourceDescription> read_natural_resource_description_body(CrsReader& r) {
    NaturalResourceDescription n;
    HM_TRY(n.reference, crs_read_reference(r));
    HM_TRY(n.value_1, r.read_f32());
    HM_TRY(n.value_2, r.read_f32());
    HM_TRY(n.value_3, r.read_f32());
    HM_TRY(n.value_4, r.read_f32());
    HM_TRY(n.value_5, r.read_f32());
    HM_TRY(n.flag_1, crs_read_bool(r));
    HM_TRY(n.value_6, r.read_f32());
    HM_TRY(n.value_7, r.read_f32());
    HM_TRY(n.value_8, r.read_f32());
    HM_TRY(n.value_9, r.read_f32());
    HM_TRY(n.word_1, r.read_u32());
    HM_TRY(n.value_10, r.read_f32());
    HM_TRY(n.value_11, r.read_f32());
    HM_TRY(n.value_12, r.read_f32());
    HM_TRY(n.flag_2, crs_read_bool(r));
    // These two are eight bytes each, 16 in all. Reading either as a u32 would leave four bytes
    // over and throw off word_2 and everything after it.
    HM_TRY(n.long_1, r.read_u64());
    HM_TRY(n.long_2, r.read_u64());
    HM_TRY(n.word_2, r.read_u32());
    HM_TRY(n.reference_2, crs_read_reference(r));
    HM_TRY(n.value_13, r.read_f32());
    return n;
}

// The type name and the body reader must belong together; the same pairing is repeated in each
// root reader below.
FormatResult<HerdDescription> read_herd_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "HerdDescription", read_herd_description_body);
}
FormatResult<FruitDescription> read_fruit_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "FruitDescription", read_fruit_description_body);
}
FormatResult<SpawnDescription> read_spawn_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "SpawnDescription", read_spawn_description_body);
}
FormatResult<AnimalDescription> read_animal_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "AnimalDescription", read_animal_description_body);
}
FormatResult<GrowthDescription> read_growth_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "GrowthDescription", read_growth_description_body);
}
FormatResult<NaturalResourceDescription> read_natural_resource_description_root(CrsReader& r,
                                                                                const ResourceHeader& header) {
    return world_typed_root(r, header, "NaturalResourceDescription", read_natural_resource_description_body);
}

// Returns the record still in its Loaded wrapper, for callers that work on an open reader instead
// of raw bytes.
FormatResult<Loaded<FruitDescription>> load_fruit_description_resource(CrsReader& r) {
    return crs_load_resource(r, read_fruit_description_root);
}

FormatResult<HerdDescription> parse_herd_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_herd_description_root);
}
// Runs the loader above over the whole file, then uses world_record to get from the loaded result
// to the plain description.
FormatResult<FruitDescription> parse_fruit_description(Bytes bytes) {
    return world_record(crs_read_file(bytes, load_fruit_description_resource));
}
FormatResult<SpawnDescription> parse_spawn_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_spawn_description_root);
}
FormatResult<AnimalDescription> parse_animal_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_animal_description_root);
}
FormatResult<GrowthDescription> parse_growth_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_growth_description_root);
}
FormatResult<NaturalResourceDescription> parse_natural_resource_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_natural_resource_description_root);
}

}  // namespace hm::formats
