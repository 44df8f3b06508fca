/*
 * Reads the hunt, fishing, forester, herbalist and quarry resource bodies, and converts the hunt
 * interval to microseconds. The hunt, fishing and forester parsers hand the root block's version
 * to read_versioned_word for their last field, while the other two ignore the version. In each
 * body the reads follow the stored order, and a field read out of turn would misplace all that
 * come after it.
 */
#include "hm/formats/economy/gathering.hpp"

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/lists.hpp"
#include "hm/formats/economy/common.hpp"
#include "versioned_word.hpp"

namespace hm::formats {

FormatResult<HuntDescription> parse_hunt_description(Bytes bytes) {
    return crs_parse_resource(bytes, "HuntDescription", [](CrsReader& r, std::uint32_t version) -> FormatResult<HuntDescription> {
        HuntDescription d;
        HM_TRY(d.hunt_interval, crs_read_f32(r));
        // With version 0 the body ends after the interval and the category is 0; reading the word
        // regardless would run past the fields that such a body has.
        HM_TRY(d.material_category, detail::read_versioned_word(r, version, 0));
        return d;
    });
}

FormatResult<FishingDescription> parse_fishing_description(Bytes bytes) {
    return crs_parse_resource(bytes, "FishingDescription",
                              [](CrsReader& r, std::uint32_t version) -> FormatResult<FishingDescription> {
                                  FishingDescription d;
                                  HM_TRY(d.catch_template, crs_read_reference(r));
                                  // The mask lies between the reference and the versioned word, so
                                  // it is read whatever the version is.
                                  HM_TRY(d.water_cell_mask, crs_read_u32(r));
                                  HM_TRY(d.material_category, detail::read_versioned_word(r, version, 0));
                                  return d;
                              });
}

FormatResult<ForesterDescription> parse_forester_description(Bytes bytes) {
    return crs_parse_resource(bytes, "ForesterDescription",
                              [](CrsReader& r, std::uint32_t version) -> FormatResult<ForesterDescription> {
                                  ForesterDescription d;
                                  HM_TRY(d.plant_template, crs_read_reference(r));
                                  HM_TRY(d.material_category, detail::read_versioned_word(r, version, 0));
                                  return d;
                              });
}

FormatResult<HerbalistDescription> parse_herbalist_description(Bytes bytes) {
    return crs_parse_resource(bytes, "HerbalistDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<HerbalistDescription> {
                                  HerbalistDescription d;
                                  // A negative count reads as an empty list, not as an error.
                                  HM_TRY(const std::int32_t count, crs_read_i32(r));
                                  HM_TRY(d.gather_templates, crs_collect_references_i32(r, count));
                                  // Read for every version, unlike the category of the hunt,
                                  // fishing and forester bodies. It follows a list of variable
                                  // length, so its position depends on the count above.
                                  HM_TRY(d.material_category, crs_read_u32(r));
                                  return d;
                              });
}

FormatResult<QuarryDescription> parse_quarry_description(Bytes bytes) {
    return crs_parse_resource(bytes, "QuarryDescription", [](CrsReader& r, std::uint32_t) -> FormatResult<QuarryDescription> {
        QuarryDescription d;
        // Two floats of the same kind in a row: exchanging them would not fail, only swap their
        // values.
        HM_TRY(d.quarry_value_a, crs_read_f32(r));
        HM_TRY(d.quarry_value_b, crs_read_f32(r));
        HM_TRY(d.quarry_template, crs_read_reference(r));
        return d;
    });
}

// The stored interval is in months and goes through the same conversion as the livestock interval,
// so both can be compared with timers in microseconds.
std::int64_t hunt_interval_micros(const HuntDescription& d) { return months_to_micros(d.hunt_interval); }

}  // namespace hm::formats
