/*
 * Reads the immigration, nomad and population records and computes a delay from the first of them.
 * Each parser fills its record field by field in stored order and stops at the first field that
 * fails. Only the immigration record is interpreted here: its interval and spread, both in months,
 * are combined with a caller's factor in immigration_delay_micros.
 */
#include "hm/formats/economy/immigration.hpp"

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

FormatResult<ImmigrationDescription> parse_immigration_description(Bytes bytes) {
    return crs_parse_resource(bytes, "ImmigrationDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<ImmigrationDescription> {
                                  ImmigrationDescription d;
                                  HM_TRY(d.immigrant_template, crs_read_reference(r));
                                  // Stored apart from the other numbers, before the list.
                                  HM_TRY(d.min_town_count, crs_read_i32(r));
                                  // A list sits in the middle of the record, so where the later
                                  // fields begin depends on its contents and none of them has a
                                  // fixed offset.
                                  HM_TRY(d.required_templates, crs_read_reference_list(r));
                                  HM_TRY(d.min_share, crs_read_f32(r));
                                  HM_TRY(d.max_share, crs_read_f32(r));
                                  HM_TRY(d.interval, crs_read_f32(r));
                                  HM_TRY(d.interval_spread, crs_read_f32(r));
                                  HM_TRY(d.first_month, crs_read_i32(r));
                                  HM_TRY(d.last_month, crs_read_i32(r));
                                  HM_TRY(d.min_visitor_risk, crs_read_f32(r));
                                  // The risk is a float but the month count an integer, the same
                                  // types raised_visitor_risk and raised_visitor_time take for
                                  // their minimums.
                                  HM_TRY(d.min_visitor_months, crs_read_i32(r));
                                  return d;
                              });
}

FormatResult<NomadDescription> parse_nomad_description(Bytes bytes) {
    return crs_parse_resource(bytes, "NomadDescription", [](CrsReader& r, std::uint32_t) -> FormatResult<NomadDescription> {
        NomadDescription d;
        // The three references are told apart only by position, so swapping two reads would
        // exchange them without an error here.
        HM_TRY(d.reference_a, crs_read_reference(r));
        HM_TRY(d.reference_b, crs_read_reference(r));
        HM_TRY(d.reference_c, crs_read_reference(r));
        return d;
    });
}

FormatResult<PopulationDescription> parse_population_description(Bytes bytes) {
    return crs_parse_resource(bytes, "PopulationDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<PopulationDescription> {
                                  PopulationDescription d;
                                  HM_TRY(d.word_0, crs_read_u32(r));
                                  HM_TRY(d.word_1, crs_read_u32(r));
                                  HM_TRY(d.word_2, crs_read_u32(r));
                                  HM_TRY(d.word_3, crs_read_u32(r));
                                  // The flags break up the runs of words, so dropping or moving
                                  // one would misplace what follows, down to the label.
                                  HM_TRY(d.flag_a, crs_read_bool(r));
                                  HM_TRY(d.word_4, crs_read_u32(r));
                                  HM_TRY(d.word_5, crs_read_u32(r));
                                  HM_TRY(d.word_6, crs_read_u32(r));
                                  HM_TRY(d.flag_b, crs_read_bool(r));
                                  HM_TRY(d.animal_template, crs_read_reference(r));
                                  HM_TRY(d.label, crs_read_string(r));
                                  return d;
                              });
}

std::int64_t immigration_delay_micros(const ImmigrationDescription& d, float u) {
    // An interval of 12 with a spread of 4 gives 14 months for u = 0.5 and 10 for u = -0.5, while
    // u = 0 leaves the interval as it is.
    const float spread = u * d.interval_spread;
    return months_to_micros(d.interval + spread);
}

}  // namespace hm::formats
