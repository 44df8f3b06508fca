/*
 * Reads the front of a resource: the magic, the type id, a second word and a counted list of
 * dependency names. Types are matched by hash alone, so the checks hash the expected name and
 * compare it with the id in the header. References, which come in two encodings, are decoded here
 * too.
 */
#include "hm/formats/crs/header.hpp"

#include "hm/core/crc32.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/crs/chain.hpp"

namespace hm::formats {

// The id is the CRC-32 of the name in UTF-16, low byte first: "AB" is hashed as 41 00 42 00.
// Hashing the UTF-8 bytes directly would match no such id.
std::uint32_t crs_type_id(std::string_view name) {
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t u : core::utf8_to_utf16(name)) {
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return core::crc32(bytes);
}

FormatResult<ResourceHeader> crs_read_header_fields(CrsReader& r) {
    ResourceHeader h;
    HM_TRY(const std::uint32_t magic, r.read_u32());
    if (magic != kResourceMagic) return core::format_error("missing resource magic");
    HM_TRY(h.type_id, r.read_u32());
    HM_TRY(h.second_word, r.read_u32());
    HM_TRY(const std::uint32_t count, crs_read_count(r));
    // Each entry takes at least 12 bytes; a larger count fails on the first
    // missing entry without reserving for it.
    h.dependencies.reserve(std::min<std::uint64_t>(count, r.remaining() / 12));
    for (std::uint32_t i = 0; i < count; ++i) {
        HM_TRY(std::string name, crs_read_string(r));
        // Stepped over and not kept; these 8 bytes count towards the 12 used for the reserve.
        HM_CHECK(r.skip(8));
        h.dependencies.push_back(std::move(name));
    }
    return h;
}

FormatResult<ResourceHeader> crs_read_header(CrsReader& r) {
    HM_TRY(ResourceHeader h, crs_read_header_fields(r));
    // Leaves the body unread but puts the reader at its limit, as if everything had been consumed.
    r.position = r.limit;
    return h;
}

FormatResult<ResourceHeader> crs_load_dependencies(Bytes bytes) {
    return crs_read_file(bytes, [](CrsReader& r) { return crs_read_header(r); });
}

FormatResult<void> crs_check_type(const ResourceHeader& header, std::string_view name) {
    if (header.type_id != crs_type_id(name)) return core::format_error("expected {}, found {:#010x}", name, header.type_id);
    return {};
}

FormatResult<void> crs_check_type_named(const ResourceHeader& header, std::string_view name) {
    if (header.type_id != crs_type_id(name)) {
        return core::format_error("expected {}, found type id {:#010x}", name, header.type_id);
    }
    return {};
}

// With a reference table the stream holds a 32-bit id, where 0xFFFFFFFF means none and an id not
// in the table is an error. Without one it holds a presence byte, then the name inline if that
// byte is non-zero.
FormatResult<std::optional<std::string>> crs_read_reference(CrsReader& r) {
    if (r.references) {
        const std::uint64_t at = r.position;
        HM_TRY(const std::uint32_t id, r.read_u32());
        if (id == 0xFFFFFFFFu) return std::optional<std::string>{};
        auto it = r.references->names.find(id);
        if (it == r.references->names.end()) return core::format_error("unknown reference id {} at {:#x}", id, at);
        return std::optional<std::string>{it->second};
    }
    HM_TRY(const std::uint8_t present, r.read_u8());
    if (present == 0) return std::optional<std::string>{};
    HM_TRY(std::string name, crs_read_string(r));
    return std::optional<std::string>{std::move(name)};
}

}  // namespace hm::formats
