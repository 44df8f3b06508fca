/*
 * Reads a citizen description whose numeric parameters are driven by a table instead of named
 * fields. read_body walks the table in three stretches, with a reference list and then three
 * single references read between them, and read_slots stores each word in a map under its slot's
 * key. The two getters look a key up later and convert if the caller wants the other number type.
 */
#include "hm/formats/economy/citizen.hpp"

#include <bit>

#include "hm/core/numeric.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/lists.hpp"

namespace hm::formats {

namespace {
// The second member tells read_slots how to take the word: false stores it as a float, true as a
// signed integer.
constexpr CitizenParameterSlot F(std::uint32_t key) { return {key, false}; }
constexpr CitizenParameterSlot I(std::uint32_t key) { return {key, true}; }
}  // namespace

// Slots stand in file order, not key order. The groups hold 36, 15 and 8 slots, so the boundary
// constants used by read_body must be 36 and 51; moving a slot from one group to another means
// changing them too.
const std::array<CitizenParameterSlot, 59> kCitizenParameterLayout = {{
    // before the reference list
    F(0x44), F(0x6C), F(0x70), F(0x74), F(0x78), F(0x7C), F(0x80), F(0x84), F(0x88), F(0x8C), F(0x90), F(0x38),
    F(0x3C), F(0x40), F(0xC0), F(0xD8), F(0xDC), F(0xE0), F(0xE4), F(0x48), F(0x4C), F(0x50), F(0x54), F(0x58),
    F(0x5C), F(0x60), F(0xC4), F(0xD4), F(0xC8), F(0xCC), F(0xD0), F(0xE8), F(0xEC), F(0xF0), F(0xF4), I(0x110),
    // between the list and the three references
    F(0x114), I(0x118), F(0x120), F(0x11C), F(0x128), F(0x124), F(0x130), F(0xA4), I(0xA8), I(0xAC), F(0xA0),
    I(0xB0), F(0xB4), F(0xB8), I(0xBC),
    // after the references
    F(0x64), F(0x68), I(0xF8), I(0xFC), I(0x100), I(0x104), I(0x108), F(0x10C),
}};

namespace {

FormatResult<void> read_slots(CrsReader& r, CitizenDescription& d, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const CitizenParameterSlot& slot = kCitizenParameterLayout[i];
        HM_TRY(const std::uint32_t word, crs_read_u32(r));
        if (slot.integer) {
            d.parameters[slot.key] = CitizenParameter{std::in_place_index<1>, static_cast<std::int32_t>(word)};
        } else {
            // The bits are kept, not the numeric value: 0x3F800000 becomes 1.0f, where a plain
            // cast would give 1065353216.
            d.parameters[slot.key] = CitizenParameter{std::in_place_index<0>, std::bit_cast<float>(word)};
        }
    }
    return {};
}

FormatResult<CitizenDescription> read_body(CrsReader& r, std::uint32_t) {
    CitizenDescription d;
    HM_CHECK(read_slots(r, d, 0, kCitizenSlotsBeforeList));
    HM_TRY(const std::uint32_t count, crs_read_count(r));
    HM_TRY(d.reference_list, crs_collect_references(r, count));
    HM_CHECK(read_slots(r, d, kCitizenSlotsBeforeList, kCitizenSlotsBeforeReferences));
    HM_TRY(d.reference_a, crs_read_reference(r));
    HM_TRY(d.reference_b, crs_read_reference(r));
    HM_TRY(d.reference_c, crs_read_reference(r));
    HM_CHECK(read_slots(r, d, kCitizenSlotsBeforeReferences, kCitizenParameterLayout.size()));
    return d;
}

}  // namespace

FormatResult<CitizenDescription> parse_citizen_description(Bytes bytes) {
    return crs_parse_resource(bytes, "CitizenDescription", read_body);
}

float citizen_parameter_f32(const CitizenDescription& description, std::uint32_t key) {
    const auto it = description.parameters.find(key);
    // An absent key reads as 0, so callers cannot tell it from a stored zero.
    if (it == description.parameters.end()) return 0.0f;
    if (const float* f = std::get_if<0>(&it->second)) return *f;
    return static_cast<float>(std::get<1>(it->second));
}

std::int32_t citizen_parameter_i32(const CitizenDescription& description, std::uint32_t key) {
    const auto it = description.parameters.find(key);
    if (it == description.parameters.end()) return 0;
    if (const std::int32_t* i = std::get_if<1>(&it->second)) return *i;
    return core::sat_f32_to_i32(std::get<0>(it->second));
}

}  // namespace hm::formats
