// What a building does for its citizens beyond work and storage: a happiness
// source ("{}:happiness"), a service capacity ("{}:attendance"), a cemetery
// ("{}:cemetery") and its grave marker's lifetime ("{}:tombstone").
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

struct HappinessDescription {
    std::uint32_t category = 0;
    bool requires_workers = false;
    bool requires_goods = false;
    std::uint32_t goods_mask = 0;  // raw-material flag bits
    std::uint32_t word_4 = 0;
    bool operator==(const HappinessDescription&) const = default;
};

struct AttendanceDescription {
    std::uint32_t capacity = 0;
    bool operator==(const AttendanceDescription&) const = default;
};

struct CemeteryDescription {
    std::optional<std::string> tombstone_template;
    bool operator==(const CemeteryDescription&) const = default;
};

struct TombstoneDescription {
    float lifetime = 0;         // months
    float lifetime_spread = 0;  // months
    bool operator==(const TombstoneDescription&) const = default;
};

FormatResult<HappinessDescription> parse_happiness_description(Bytes bytes);
FormatResult<AttendanceDescription> parse_attendance_description(Bytes bytes);
FormatResult<CemeteryDescription> parse_cemetery_description(Bytes bytes);
FormatResult<TombstoneDescription> parse_tombstone_description(Bytes bytes);

// What the users take when a building's part is missing or fails to parse.
inline constexpr std::uint32_t kDefaultServiceCapacity = 15;
inline constexpr TombstoneDescription kDefaultTombstone{60.0f, 24.0f};

// The category under which a source registers on the happiness grid.
constexpr std::uint32_t happiness_grid_category(const HappinessDescription& d) {
    return d.category < 5 ? d.category : 5;
}

// The state of the building that decides whether its source is active.
struct HappinessSourceState {
    std::int32_t workers = 0;          // workers of its workplace entry
    bool workplace_flag = false;       // the entry's flag byte
    std::span<const std::uint32_t> stock_flags;  // flags of the goods in its stock
};

// Inactive without a part; always active at category 5 exactly; otherwise
// the workers and goods conditions that the part asks for.
bool happiness_source_active(const HappinessDescription* description, const HappinessSourceState& state);

// A grave's lifetime in microseconds: (lifetime + u x lifetime_spread) months,
// with u uniform in [0, 1).
std::int64_t grave_lifetime_micros(const TombstoneDescription& d, float u);

}  // namespace hm::formats
