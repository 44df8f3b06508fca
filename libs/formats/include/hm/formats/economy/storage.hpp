// Buildings that hold goods or people: a storage ("{}:storage"), its location
// word ("{}:storagelocation"), the auto-pickup switch ("{}:autopickup") and a
// house's households ("{}:residence").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/formats/crs/lists.hpp"
#include "hm/formats/crs/reader.hpp"

namespace hm::formats {

struct StorageDescription {
    std::uint32_t accepts = 0;  // flag mask of the goods taken
    bool capacity_per_extent = false;
    bool flag_2 = false;
    std::int32_t capacity = 0;  // storage units
    std::vector<WordReference> entries;
    bool operator==(const StorageDescription&) const = default;
};

struct StorageLocationDescription {
    std::uint32_t location_word = 0;
    bool operator==(const StorageLocationDescription&) const = default;
};

struct AutoPickupDescription {
    bool enabled = false;
    bool operator==(const AutoPickupDescription&) const = default;
};

struct ResidenceDescription {
    std::int32_t family_slots = 0;
    std::uint32_t word_2 = 0;
    float word_3 = 0;
    float word_4 = 0;
    bool operator==(const ResidenceDescription&) const = default;
};

FormatResult<StorageDescription> parse_storage_description(Bytes bytes);
// Its type check fails with the fixed text "expected StorageLocationDescription".
FormatResult<StorageLocationDescription> parse_storage_location_description(Bytes bytes);
FormatResult<AutoPickupDescription> parse_auto_pickup_description(Bytes bytes);
FormatResult<ResidenceDescription> parse_residence_description(Bytes bytes);

// storage.capacity of a placed storage building with extent counts w and l:
// capacity x w x l when capacity_per_extent, saturating at the 32-bit bounds;
// a building without storage data gets 0.
std::int32_t storage_capacity(const StorageDescription* d, std::int32_t extent_w, std::int32_t extent_l);

// Household slots of a new residence: at least one.
constexpr std::int32_t residence_family_slots(const ResidenceDescription& d) {
    return d.family_slots < 1 ? 1 : d.family_slots;
}

}  // namespace hm::formats
