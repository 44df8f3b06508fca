#include "hm/formats/economy/common.hpp"

#include <array>

#include "hm/core/numeric.hpp"
#include "hm/core/names.hpp"

namespace hm::formats {

std::int64_t seconds_to_micros(float seconds) { return core::sat_f64_to_i64(static_cast<double>(seconds) / 1e-6); }

std::int64_t months_to_micros(float months) { return seconds_to_micros(months * kSecondsPerMonth); }

std::int32_t month_index(float time_in_year_seconds) {
    const float months = time_in_year_seconds / kSecondsPerYear * 12.0f;
    const std::int32_t index = core::sat_f32_to_i32(months);
    return index >= 12 ? 0 : index;
}

std::optional<std::int32_t> material_category_of_flags(std::uint32_t flags) {
    struct Bit {
        std::uint32_t bit;
        std::int32_t category;
    };
    static constexpr std::array<Bit, 21> kOrder = {{
        {0x400, 0},      {0x800, 1},      {0x1000, 2},     {0x80, 3},        {0x100, 9},       {0x200, 4},
        {0x20, 5},       {0x2000, 6},     {0x4000, 7},     {0x20000, 8},     {0x10000, 10},    {0x40000, 11},
        {0x80000, 12},   {0x100000, 13},  {0x200000, 14},  {0x400000, 15},   {0x800000, 16},   {0x1000000, 17},
        {0x2000000, 18}, {0x4000000, 19}, {0x8000000, 20},
    }};
    for (const Bit& b : kOrder) {
        if ((flags & b.bit) != 0) return b.category;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> need_class_mask(std::int32_t need_class) {
    static constexpr std::array<std::uint32_t, 5> kMasks = {0x20, 0x40, 0x200, 0x2000, 0x4000};
    if (need_class < 0 || need_class >= static_cast<std::int32_t>(kMasks.size())) return std::nullopt;
    return kMasks[static_cast<std::size_t>(need_class)];
}

bool same_resource_path(std::string_view a, std::string_view b) { return core::same_resource_name(a, b); }

float raised_visitor_risk(float current, float min_risk) { return current < min_risk ? min_risk : current; }

std::int64_t raised_visitor_time(std::int64_t current_micros, std::int32_t min_months) {
    const std::int64_t floor = months_to_micros(static_cast<float>(min_months));
    return current_micros < floor ? floor : current_micros;
}

}  // namespace hm::formats
