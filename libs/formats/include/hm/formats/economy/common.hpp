// What the town's economy descriptions share: durations in months, month
// indices, cell-type masks, flag masks, material categories, resource paths
// and the town's visitor state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace hm::formats {

// A month is 300 seconds of simulation time; a year is 12 months.
inline constexpr float kSecondsPerMonth = 300.0f;
inline constexpr float kSecondsPerYear = 3600.0f;

// v months in microseconds: v x 300 in single precision, widened and divided
// by 1e-6, truncated toward zero; NaN gives 0, out-of-range values saturate.
std::int64_t months_to_micros(float months);

// Seconds in microseconds: widened and divided by 1e-6, truncated, saturating.
std::int64_t seconds_to_micros(float seconds);

// Month of the year from the time in the year in seconds: t / 3600 x 12 in
// single precision, truncated (NaN 0, saturating); 12 or more counts as 0.
std::int32_t month_index(float time_in_year_seconds);

// first <= index <= last; a window whose first month is after its last never opens.
constexpr bool month_in_window(std::int32_t first_month, std::int32_t last_month, std::int32_t index) {
    return first_month <= index && index <= last_month;
}

// A cell passes a cell-type mask when the bit of its type (the low five bits
// of the map cell's type byte) is set.
constexpr bool cell_type_passes(std::uint32_t mask, std::uint8_t cell_type_byte) {
    return ((mask >> (cell_type_byte & 31u)) & 1u) != 0;
}

// The bits of a good's flag word (`flags`) that the rules test by name.
// Storages, merchants and happiness sources compare a mask of their own with
// the whole word; a bit with no use of its own is named by the category it
// puts a good in (`material_category_of_flags`).
enum class MaterialFlag : std::uint32_t {
    // The food groups a citizen records for its health when eating the good.
    FoodGroup1 = 0x1,
    FoodGroup2 = 0x2,
    FoodGroup4 = 0x4,
    FoodGroup16 = 0x10,
    // The goods of the need classes 0 to 4.
    Food = 0x20,
    Fuel = 0x40,
    Tools = 0x200,
    Medicine = 0x2000,
    Clothing = 0x4000,
    // Clothing of the second grade; clothing without it is of the first.
    WarmClothing = 0x8000,
    Category0 = 0x400,
    Category1 = 0x800,
    Category2 = 0x1000,
    Category3 = 0x80,
    Category8 = 0x20000,
    Category9 = 0x100,
    Category10 = 0x10000,
    Category11 = 0x40000,
    Category12 = 0x80000,
    Category13 = 0x100000,
    Category14 = 0x200000,
    Category15 = 0x400000,
    Category16 = 0x800000,
    Category17 = 0x1000000,
    Category18 = 0x2000000,
    Category19 = 0x4000000,
    Category20 = 0x8000000,
};

// A good matches a mask when its flags share at least one bit with it.
constexpr bool flags_match(std::uint32_t flags, std::uint32_t mask) { return (flags & mask) != 0; }

// Material categories 0..20; the town keeps a stock count and a limit for each.
inline constexpr std::int32_t kMaterialCategoryCount = 21;

// The category that a description's material_category field names: negative
// gives 0, above 20 gives 20.
constexpr std::int32_t clamp_material_category(std::int32_t value) {
    return value < 0 ? 0 : (value > kMaterialCategoryCount - 1 ? kMaterialCategoryCount - 1 : value);
}

// Category of a good by the first of its flag bits that is set, in a fixed
// order (the three categories of building materials first, then 3, 9, tools,
// food, medicine, clothing, 8, 10 and 11 to 20); none of them: no category.
std::optional<std::int32_t> material_category_of_flags(std::uint32_t flags);

// The flag bit that serves need class 0..4 (food, fuel, tools, medicine,
// clothing). Other classes: none.
std::optional<std::uint32_t> need_class_mask(std::int32_t need_class);

// Flag bits of an eaten good that the citizen's record keeps (shifted up by four).
inline constexpr std::uint32_t kEatenFlagsMask = 0x17;

// Reads a resource by name for the list loaders; nothing when it cannot be read.
using EconomyResourceReader = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view name)>;

// Resource paths compared with '/' and '\' equal and ASCII letters folded.
bool same_resource_path(std::string_view a, std::string_view b);

// The town's visitor state (town.visitor_risk, town.visitor_time in
// microseconds), which trading posts and immigration raise to a lower bound.
float raised_visitor_risk(float current, float min_risk);
std::int64_t raised_visitor_time(std::int64_t current_micros, std::int32_t min_months);

}  // namespace hm::formats
