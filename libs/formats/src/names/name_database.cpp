// Reader of the NameDatabase body. Its checks on contents run after the whole
// body is read, so a truncated body reports the truncation first.
#include "hm/formats/names/name_database.hpp"

#include <algorithm>
#include <cstring>

#include "hm/core/text.hpp"
#include "hm/formats/crs/chain.hpp"

namespace hm::formats {

FormatResult<NameDatabase> name_database_parse(CrsReader& r) {
    NameDatabase db;
    HM_TRY(const std::uint32_t transitions, crs_read_count(r));
    // Counts come from the data: reserve no more than the bytes left can hold.
    db.transitions.reserve(std::min<std::uint64_t>(transitions, r.remaining() / 9));
    for (std::uint32_t i = 0; i < transitions; ++i) {
        NameTransition t;
        HM_TRY(const Bytes context, r.read_bytes(4));
        std::copy(context.begin(), context.end(), t.context.begin());
        HM_TRY(t.can_end, crs_read_u8(r));
        HM_TRY(t.followers, crs_read_u32(r));
        db.transitions.push_back(t);
    }
    HM_TRY(const std::uint32_t starts, crs_read_count(r));
    db.starts.reserve(std::min<std::uint64_t>(starts, r.remaining() / 2));
    for (std::uint32_t i = 0; i < starts; ++i) {
        HM_TRY(const std::uint16_t s, r.read_u16());
        db.starts.push_back(s);
    }
    HM_TRY(const std::uint32_t pool_size, crs_read_count(r));
    HM_TRY(const Bytes pool, crs_read_bytes(r, pool_size));
    db.pool.assign(pool.begin(), pool.end());

    // Where the name starting at each pool byte ends, found in one pass, so
    // that offsets pointing into one long name cost no repeated scans.
    std::vector<std::uint32_t> name_end(pool_size + std::size_t{1}, pool_size);
    for (std::uint32_t i = pool_size; i-- > 0;) name_end[i] = db.pool[i] == 0 ? i : name_end[i + 1];
    // Overlapping offsets may share pool bytes, but copies of one long name
    // from many offsets would grow with the square of the pool.
    const std::uint64_t copy_budget = std::uint64_t{8} * pool_size + 4096;
    std::uint64_t copied = 0;

    HM_TRY(const std::uint32_t count, crs_read_count(r));
    db.offsets.reserve(std::min<std::uint64_t>(count, r.remaining() / 4));
    for (std::uint32_t i = 0; i < count; ++i) {
        HM_TRY(const std::uint32_t o, crs_read_u32(r));
        if (o > pool_size) return core::format_error("name offset {:#x} exceeds string pool size {}", o, pool_size);
        if (o == pool_size || name_end[o] == pool_size) {
            return core::format_error("name at offset {:#x} is not NUL terminated", o);
        }
        const std::string_view name(reinterpret_cast<const char*>(db.pool.data() + o), name_end[o] - o);
        copied += name.size();
        if (copied > copy_budget) {
            return core::format_error("NameDatabase names take {} bytes, more than their pool of {} can hold",
                                      copied, pool_size);
        }
        if (!core::is_valid_utf8(name)) return core::format_error("name at {:#x} is not UTF-8", o);
        db.names.emplace_back(name);
        db.offsets.push_back(o);
    }

    const bool bad_transition = std::any_of(db.transitions.begin(), db.transitions.end(), [](const NameTransition& t) {
        return t.followers >= 0x8000000u ||
               std::any_of(t.context.begin(), t.context.end(), [](std::uint8_t c) { return c >= 0x80; });
    });
    if (bad_transition) return core::format_error("NameDatabase contains an invalid transition entry");
    if (std::any_of(db.starts.begin(), db.starts.end(), [&](std::uint16_t s) { return s >= transitions; })) {
        return core::format_error("NameDatabase starting index exceeds transition table");
    }
    // std::string compares as unsigned bytes.
    if (std::adjacent_find(db.names.begin(), db.names.end(), std::greater<>()) != db.names.end()) {
        return core::format_error("NameDatabase name offsets are not sorted by name");
    }
    return db;
}

FormatResult<NameDatabase> read_name_database_root(CrsReader& r, const ResourceHeader& header) {
    return crs_read_typed_root(r, header, "NameDatabase",
                               [](CrsReader& c, std::uint32_t) { return name_database_parse(c); });
}

FormatResult<NameDatabase> parse_name_database(Bytes bytes) {
    return crs_parse_resource_typed(bytes, read_name_database_root);
}

}  // namespace hm::formats
