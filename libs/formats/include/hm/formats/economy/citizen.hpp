// The citizen part of an entity template ("{}:citizen"): a table of 59
// numeric parameters whose keys and kinds come from their position in the
// body, plus a reference list and three profession references.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

// A 32-bit parameter value: index 0 is Float, index 1 is Integer.
using CitizenParameter = std::variant<float, std::int32_t>;

struct CitizenDescription {
    std::map<std::uint32_t, CitizenParameter> parameters;
    std::vector<std::optional<std::string>> reference_list;
    std::optional<std::string> reference_a;  // professions
    std::optional<std::string> reference_b;
    std::optional<std::string> reference_c;
    bool operator==(const CitizenDescription&) const = default;
};

// One parameter slot of the body, in file order.
struct CitizenParameterSlot {
    std::uint32_t key;
    bool integer;
};

// The 59 slots in file order. The counted reference list follows slot
// kCitizenSlotsBeforeList - 1, the three references follow slot
// kCitizenSlotsBeforeReferences - 1.
extern const std::array<CitizenParameterSlot, 59> kCitizenParameterLayout;
inline constexpr std::size_t kCitizenSlotsBeforeList = 36;
inline constexpr std::size_t kCitizenSlotsBeforeReferences = 51;

// Keys whose roles are fixed where a citizen is created.
inline constexpr std::uint32_t kCitizenAdultAge = 0x44;
inline constexpr std::uint32_t kCitizenLifespanBase = 0x38;
inline constexpr std::uint32_t kCitizenLifespanSpread = 0x3C;
inline constexpr std::uint32_t kCitizenVisitCount = 0x118;

FormatResult<CitizenDescription> parse_citizen_description(Bytes bytes);

// Float as is, Integer as the nearest float, a missing key as 0.0.
float citizen_parameter_f32(const CitizenDescription& description, std::uint32_t key);
// Integer as is, Float truncated (NaN 0, saturating), a missing key as 0.
std::int32_t citizen_parameter_i32(const CitizenDescription& description, std::uint32_t key);

}  // namespace hm::formats
