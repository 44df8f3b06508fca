/*
 * Reads the happiness, attendance, cemetery and tombstone records and uses two of them: one to
 * decide if a happiness source is active, the other to time a grave. happiness_source_active
 * weighs the parsed requirements against the workers and stock in the caller's state. The grave's
 * lifetime comes from the tombstone's base and spread and a factor the caller supplies.
 */
#include "hm/formats/economy/happiness.hpp"

#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/economy/common.hpp"

namespace hm::formats {

FormatResult<HappinessDescription> parse_happiness_description(Bytes bytes) {
    return crs_parse_resource(bytes, "HappinessDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<HappinessDescription> {
                                  HappinessDescription d;
                                  HM_TRY(d.category, crs_read_u32(r));
                                  HM_TRY(d.requires_workers, crs_read_bool(r));
                                  HM_TRY(d.requires_goods, crs_read_bool(r));
                                  // The two words after the flags are not aligned.
                                  HM_TRY(d.goods_mask, crs_read_u32(r));
                                  HM_TRY(d.word_4, crs_read_u32(r));
                                  return d;
                              });
}

FormatResult<AttendanceDescription> parse_attendance_description(Bytes bytes) {
    return crs_parse_resource(bytes, "AttendanceDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<AttendanceDescription> {
                                  HM_TRY(const std::uint32_t capacity, crs_read_word(r));
                                  return AttendanceDescription{capacity};
                              });
}

FormatResult<CemeteryDescription> parse_cemetery_description(Bytes bytes) {
    return crs_parse_resource(bytes, "CemeteryDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<CemeteryDescription> {
                                  HM_TRY(auto reference, crs_read_reference(r));
                                  return CemeteryDescription{std::move(reference)};
                              });
}

FormatResult<TombstoneDescription> parse_tombstone_description(Bytes bytes) {
    return crs_parse_resource(bytes, "TombstoneDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<TombstoneDescription> {
                                  TombstoneDescription d;
                                  // Both values are in months, since grave_lifetime_micros
                                  // converts their sum with months_to_micros.
                                  HM_TRY(d.lifetime, crs_read_f32(r));
                                  HM_TRY(d.lifetime_spread, crs_read_f32(r));
                                  return d;
                              });
}

bool happiness_source_active(const HappinessDescription* description, const HappinessSourceState& state) {
    if (description == nullptr) return false;
    // Exactly 5: a larger category registers as 5 but is not always active.
    if (description->category == 5) return true;
    // Both parts are needed: workers on their own do not count while workplace_flag is false.
    // Passing this test is not enough when goods are also required.
    if (description->requires_workers && !(state.workers >= 1 && state.workplace_flag)) return false;
    if (description->requires_goods) {
        // One stock entry matching the mask is enough. An empty stock runs no pass and so yields
        // false.
        for (const std::uint32_t flags : state.stock_flags) {
            if (flags_match(flags, description->goods_mask)) return true;
        }
        return false;
    }
    // Reached when goods are not required, so a source without either requirement is active
    // whatever its state.
    return true;
}

std::int64_t grave_lifetime_micros(const TombstoneDescription& d, float u) {
    // With a lifetime of 24, a spread of 6 and u = 0.5 the grave lasts 27 months; u = -1 would
    // give 18.
    const float spread = u * d.lifetime_spread;
    return months_to_micros(d.lifetime + spread);
}

}  // namespace hm::formats
