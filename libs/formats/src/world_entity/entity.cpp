// Readers of the entity template descriptions.
#include "hm/formats/world/entity.hpp"

#include "hm/formats/world/root.hpp"

namespace hm::formats {
namespace {

// The count comes first, then that many entries of a name, three floats and a u32.
// read_point_list_body calls this twice in a row, so each call has to consume exactly one list.
FormatResult<std::vector<NamedPoint>> read_points(CrsReader& r) {
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    return crs_collect(r, n, [](CrsReader& c) -> FormatResult<NamedPoint> {
        NamedPoint p;
        HM_TRY(p.name, crs_read_string(c));
        HM_TRY(p.x, c.read_f32());
        HM_TRY(p.y, c.read_f32());
        HM_TRY(p.z, c.read_f32());
        // The fourth value is an integer, unlike the three floats before it, so crs_read_vec4
        // can't stand in for these four reads.
        HM_TRY(p.w, c.read_u32());
        return p;
    });
}

}  // namespace

FormatResult<PointList> read_point_list_body(CrsReader& r) {
    PointList p;
    HM_TRY(p.string_1, crs_read_string(r));
    HM_TRY(p.string_2, crs_read_string(r));
    // Both lists have the same layout and only their order tells them apart. Swapping the two
    // calls would still parse, but would exchange points and action points.
    HM_TRY(p.points, read_points(r));
    HM_TRY(p.action_points, read_points(r));
    return p;
}

FormatResult<DecalDescription> read_decal_description_body(CrsReader& r) {
    DecalDescription d;
    // word_1 and word_2 of a decal are read as floats, whatever their names suggest.
    HM_TRY(d.word_1, r.read_f32());
    HM_TRY(d.images, crs_read_reference_list(r));
    HM_TRY(d.word_2, r.read_f32());
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    // Each vector is four floats, so a count of 3 means 48 bytes before the two flags.
    HM_TRY(d.vectors, crs_collect(r, n, crs_read_vec4));
    HM_TRY(d.flag_1, crs_read_bool(r));
    HM_TRY(d.flag_2, crs_read_bool(r));
    return d;
}

FormatResult<ModelDescription> read_model_description_body(CrsReader& r) {
    ModelDescription m;
    HM_TRY(const std::uint32_t n, crs_read_count(r));
    // Each variant is a reference followed by its own list of references, so variants can differ
    // in size and have to be read one after another. The two words and the flag can only be found
    // once the last variant is consumed.
    HM_TRY(m.variants, crs_collect(r, n, [](CrsReader& c) -> FormatResult<ModelVariant> {
               ModelVariant v;
               HM_TRY(v.reference, crs_read_reference(c));
               HM_TRY(v.meshes, crs_read_reference_list(c));
               return v;
           }));
    HM_TRY(m.word_1, r.read_u32());
    HM_TRY(m.word_2, r.read_u32());
    HM_TRY(m.flag, crs_read_bool(r));
    return m;
}

FormatResult<InteractDescription> read_interact_description_body(CrsReader& r) {
    InteractDescription i;
    // The body holds nothing but this reference; the point list it names isn't read here.
    HM_TRY(i.point_list, crs_read_reference(r));
    return i;
}

FormatResult<CharacterDescription> read_character_description_body(CrsReader& r) {
    CharacterDescription c;
    // The loop goes through pointers to the members, so the order inside the braces is the stored
    // layout. The flag sits between float_7 and float_8, which is why the last two floats are read
    // outside the loop.
    for (float* f : {&c.float_1, &c.float_2, &c.float_3, &c.float_4, &c.float_5, &c.float_6, &c.float_7}) {
        HM_TRY(*f, r.read_f32());
    }
    HM_TRY(c.flag, crs_read_bool(r));
    HM_TRY(c.float_8, r.read_f32());
    HM_TRY(c.float_9, r.read_f32());
    return c;
}

FormatResult<ComponentDescription> read_component_description_body(CrsReader& r) {
    ComponentDescription c;
    HM_TRY(c.word_1, r.read_u32());
    HM_TRY(c.components, crs_read_reference_list(r));
    return c;
}

// The root readers in this group share the (reader, header) shape that crs_parse_resource_typed
// calls, so the parsers below can pass them by name. Each one pairs a type name with the body
// reader for that type, and the two must be kept in step.
FormatResult<PointList> read_point_list_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "PointList", read_point_list_body);
}
FormatResult<DecalDescription> read_decal_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "DecalDescription", read_decal_description_body);
}
FormatResult<ModelDescription> read_model_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "ModelDescription", read_model_description_body);
}
FormatResult<InteractDescription> read_interact_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "InteractDescription", read_interact_description_body);
}
FormatResult<CharacterDescription> read_character_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "CharacterDescription", read_character_description_body);
}
FormatResult<ComponentDescription> read_component_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "ComponentDescription", read_component_description_body);
}

FormatResult<PointList> parse_point_list(Bytes bytes) { return crs_parse_resource_typed(bytes, read_point_list_root); }
FormatResult<DecalDescription> parse_decal_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_decal_description_root);
}
// The parse itself is done here; parse_model_description only forwards to it, so both give the
// same result for the same bytes.
FormatResult<ModelDescription> load_model_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_model_description_root);
}
FormatResult<ModelDescription> parse_model_description(Bytes bytes) { return load_model_description(bytes); }
FormatResult<InteractDescription> parse_interact_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_interact_description_root);
}
FormatResult<CharacterDescription> parse_character_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_character_description_root);
}
FormatResult<ComponentDescription> parse_component_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_component_description_root);
}

}  // namespace hm::formats
