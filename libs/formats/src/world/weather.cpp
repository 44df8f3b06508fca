// Readers of the weather kinds and the environment description.
#include "hm/formats/world/weather.hpp"

#include "hm/formats/world/root.hpp"

namespace hm::formats {

// Decodes a weather kind and the environment description, from raw bytes through a root reader to
// a body reader that takes the fields in stored order. The root readers hand world_typed_root the
// type name along with the body reader, so the two must match. In the weather body the box and the
// five-part vector are read by shared helpers, between fields that are read one at a time.
FormatResult<Weather> read_weather_body(CrsReader& r) {
    Weather w;
    HM_TRY(w.reference, crs_read_reference(r));
    HM_TRY(w.drop_count, r.read_i32());
    HM_TRY(w.direction_x, r.read_f32());
    HM_TRY(w.direction_y, r.read_f32());
    HM_TRY(w.direction_z, r.read_f32());
    HM_TRY(w.speed_min, r.read_f32());
    HM_TRY(w.speed_range, r.read_f32());
    HM_TRY(w.flag, crs_read_bool(r));
    HM_TRY(w.volume, crs_read_box(r));
    HM_TRY(w.state_value, r.read_f32());
    HM_TRY(w.word_1, r.read_u32());
    HM_TRY(w.word_2, r.read_u32());
    HM_TRY(w.word_3, r.read_u32());
    HM_TRY(w.values, crs_read_vec5(r));
    return w;
}

// A reference, a counted list of reference pairs, then the months, which have no count of their
// own.
FormatResult<EnvironmentDescription> read_environment_description_body(CrsReader& r) {
    EnvironmentDescription e;
    HM_TRY(e.reference, crs_read_reference(r));
    HM_TRY(const std::uint32_t pairs, crs_read_count(r));
    // Both references of a pair are read before the next pair begins, so the firsts and seconds
    // alternate in the data.
    HM_TRY(e.reference_pairs, crs_collect(r, pairs, [](CrsReader& c) -> FormatResult<ReferencePair> {
               ReferencePair p;
               HM_TRY(p.first, crs_read_reference(c));
               HM_TRY(p.second, crs_read_reference(c));
               return p;
           }));
    // The array in the record fixes the number of months. Each takes three words and then five
    // floats, 32 bytes, and is complete before the next one starts.
    for (auto& m : e.months) {
        HM_TRY(m.word_1, r.read_u32());
        HM_TRY(m.word_2, r.read_u32());
        HM_TRY(m.word_3, r.read_u32());
        HM_TRY(m.value_1, r.read_f32());
        HM_TRY(m.value_2, r.read_f32());
        HM_TRY(m.value_3, r.read_f32());
        HM_TRY(m.value_4, r.read_f32());
        HM_TRY(m.value_5, r.read_f32());
    }
    return e;
}

FormatResult<Weather> read_weather_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "Weather", read_weather_body);
}
FormatResult<EnvironmentDescription> read_environment_description_root(CrsReader& r, const ResourceHeader& header) {
    return world_typed_root(r, header, "EnvironmentDescription", read_environment_description_body);
}

FormatResult<Weather> parse_weather(Bytes bytes) { return crs_parse_resource_typed(bytes, read_weather_root); }
FormatResult<EnvironmentDescription> parse_environment_description(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_environment_description_root);
}

}  // namespace hm::formats
