/*
 * Small conversions and lookups shared by the economy formats. Times enter as float seconds or
 * months and leave as whole microseconds, with month lengths passing through seconds_to_micros. A
 * flag word is mapped to a category and a need class to a flag mask, and both lookups return an
 * empty optional when nothing fits.
 */
#include "hm/formats/economy/common.hpp"

#include <array>
#include <utility>

#include "hm/core/numeric.hpp"
#include "hm/core/names.hpp"

namespace hm::formats {

std::int64_t seconds_to_micros(float seconds) { return core::sat_f64_to_i64(static_cast<double>(seconds) / 1e-6); }

std::int64_t months_to_micros(float months) { return seconds_to_micros(months * kSecondsPerMonth); }

std::int32_t month_index(float time_in_year_seconds) {
    // Half a year gives 6.0 and so index 6. A full year gives 12, which the return folds to 0, as
    // it does any later time, so 1.5 years also gives 0 rather than 6.
    const float months = time_in_year_seconds / kSecondsPerYear * 12.0f;
    const std::int32_t index = core::sat_f32_to_i32(months);
    return index >= 12 ? 0 : index;
}

std::optional<std::int32_t> material_category_of_flags(std::uint32_t flags) {
    using enum MaterialFlag;
    struct Bit {
        MaterialFlag bit;
        std::int32_t category;
    };
    // Order decides the result: the first set bit wins, so flags with both Category9 and Tools
    // give 9, not 4.
    static constexpr std::array<Bit, 21> kOrder = {{
        {Category0, 0},   {Category1, 1},   {Category2, 2},   {Category3, 3},   {Category9, 9},   {Tools, 4},
        {Food, 5},        {Medicine, 6},    {Clothing, 7},    {Category8, 8},   {Category10, 10}, {Category11, 11},
        {Category12, 12}, {Category13, 13}, {Category14, 14}, {Category15, 15}, {Category16, 16}, {Category17, 17},
        {Category18, 18}, {Category19, 19}, {Category20, 20},
    }};
    for (const Bit& b : kOrder) {
        if ((flags & std::to_underlying(b.bit)) != 0) return b.category;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> need_class_mask(std::int32_t need_class) {
    using enum MaterialFlag;
    static constexpr std::array<MaterialFlag, 5> kMasks = {Food, Fuel, Tools, Medicine, Clothing};
    if (need_class < 0 || need_class >= static_cast<std::int32_t>(kMasks.size())) return std::nullopt;
    return std::to_underlying(kMasks[static_cast<std::size_t>(need_class)]);
}

bool same_resource_path(std::string_view a, std::string_view b) { return core::same_resource_name(a, b); }

float raised_visitor_risk(float current, float min_risk) { return current < min_risk ? min_risk : current; }

std::int64_t raised_visitor_time(std::int64_t current_micros, std::int32_t min_months) {
    const std::int64_t floor = months_to_micros(static_cast<float>(min_months));
    return current_micros < floor ? floor : current_micros;
}

}  // namespace hm::formats
