/*
 * Reads the storage, storage location, auto pickup and residence records and works out how much a
 * storage holds. Three parsers pass their type name to crs_parse_resource, while the storage
 * location one checks the header itself before reading its block. storage_capacity combines the
 * parsed capacity and its per-extent flag with the extents the caller supplies.
 */
#include "hm/formats/economy/storage.hpp"

#include "hm/core/numeric.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"

namespace hm::formats {

FormatResult<StorageDescription> parse_storage_description(Bytes bytes) {
    return crs_parse_resource(bytes, "StorageDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<StorageDescription> {
                                  StorageDescription d;
                                  HM_TRY(d.accepts, crs_read_u32(r));
                                  // This flag decides how capacity is used later: as a fixed
                                  // total, or as an amount for each unit of extent area.
                                  HM_TRY(d.capacity_per_extent, crs_read_bool(r));
                                  HM_TRY(d.flag_2, crs_read_bool(r));
                                  HM_TRY(d.capacity, crs_read_i32(r));
                                  HM_TRY(const std::uint32_t count, crs_read_count(r));
                                  // The count read just before sets how many entries are consumed,
                                  // so the two reads cannot change places.
                                  HM_TRY(d.entries, crs_collect_word_references(r, count));
                                  return d;
                              });
}

FormatResult<StorageLocationDescription> parse_storage_location_description(Bytes bytes) {
    // Its type check names no type id, unlike the others.
    return crs_parse_resource_typed(
        bytes, [](CrsReader& r, const ResourceHeader& header) -> FormatResult<StorageLocationDescription> {
            // The header gives the type as an id, so the expected name is turned into an id for
            // the comparison. A mismatch ends the parse before any of the block is read.
            if (header.type_id != crs_type_id("StorageLocationDescription")) {
                return core::format_error("expected StorageLocationDescription");
            }
            return crs_read_block(r, [](CrsReader& c, std::uint32_t) -> FormatResult<StorageLocationDescription> {
                HM_TRY(const std::uint32_t word, crs_read_word(c));
                return StorageLocationDescription{word};
            });
        });
}

FormatResult<AutoPickupDescription> parse_auto_pickup_description(Bytes bytes) {
    return crs_parse_resource(bytes, "AutoPickupDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<AutoPickupDescription> {
                                  HM_TRY(const bool enabled, crs_read_bool(r));
                                  return AutoPickupDescription{enabled};
                              });
}

FormatResult<ResidenceDescription> parse_residence_description(Bytes bytes) {
    return crs_parse_resource(bytes, "ResidenceDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<ResidenceDescription> {
                                  ResidenceDescription d;
                                  HM_TRY(d.family_slots, crs_read_i32(r));
                                  HM_TRY(d.word_2, crs_read_u32(r));
                                  HM_TRY(d.word_3, crs_read_f32(r));
                                  HM_TRY(d.word_4, crs_read_f32(r));
                                  return d;
                              });
}

std::int32_t storage_capacity(const StorageDescription* d, std::int32_t extent_w, std::int32_t extent_l) {
    if (d == nullptr) return 0;
    // With the flag clear the extents have no effect. With it set, a capacity of 10 on a 3 by 2
    // extent gives 10 * 3 * 2 = 60.
    if (!d->capacity_per_extent) return d->capacity;
    // Saturating: a huge storage stays huge instead of wrapping negative.
    return core::saturating_mul(core::saturating_mul(d->capacity, extent_w), extent_l);
}

}  // namespace hm::formats
