/*
 * Reads the profession, workplace, work and radius resource bodies, and builds on them the ordered
 * list of professions, the lookup in that list and the worker limit of a footprint.
 * build_profession_list loads each registered name through the caller's reader, parses it and
 * sorts what is listed; find_profession_index then searches a list of such names. An index is
 * valid only for the list it was found in.
 */
#include "hm/formats/economy/profession.hpp"

#include <algorithm>
#include <utility>

#include "hm/core/numeric.hpp"
#include "hm/core/sort.hpp"
#include "hm/core/text.hpp"
#include "hm/core/names.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"

namespace hm::formats {

FormatResult<Profession> parse_profession(Bytes bytes) {
    return crs_parse_resource(bytes, "Profession", [](CrsReader& r, std::uint32_t) -> FormatResult<Profession> {
        Profession p;
        HM_TRY(p.string_table, crs_read_reference(r));
        HM_TRY(p.image, crs_read_reference(r));
        // Three strings in a row with the same type, so only their order tells the name, the
        // tooltip and the death text apart.
        HM_TRY(p.name, crs_read_string(r));
        HM_TRY(p.tooltip, crs_read_string(r));
        HM_TRY(p.death_text, crs_read_string(r));
        HM_TRY(p.list_order, crs_read_i32(r));
        HM_TRY(p.works_anywhere, crs_read_bool(r));
        HM_TRY(p.immune_at_work, crs_read_bool(r));
        HM_TRY(p.carried_value_1, crs_read_u32(r));
        HM_TRY(p.carried_value_2, crs_read_u32(r));
        HM_TRY(p.carry_capacity, crs_read_u32(r));
        // Professions without this flag are left out by build_profession_list.
        HM_TRY(p.listed, crs_read_bool(r));
        return p;
    });
}

FormatResult<WorkPlaceDescription> parse_work_place_description(Bytes bytes) {
    return crs_parse_resource(bytes, "WorkPlaceDescription",
                              [](CrsReader& r, std::uint32_t) -> FormatResult<WorkPlaceDescription> {
                                  WorkPlaceDescription d;
                                  HM_TRY(d.profession, crs_read_reference(r));
                                  HM_TRY(d.second_reference, crs_read_reference(r));
                                  return d;
                              });
}

FormatResult<WorkDescription> parse_work_description(Bytes bytes) {
    return crs_parse_resource(bytes, "WorkDescription", [](CrsReader& r, std::uint32_t) -> FormatResult<WorkDescription> {
        WorkDescription d;
        HM_TRY(d.worker_count, crs_read_u32(r));
        HM_TRY(d.info_value_1, crs_read_u32(r));
        HM_TRY(d.info_value_2, crs_read_u32(r));
        HM_TRY(d.has_reference_area, crs_read_bool(r));
        // Stored whatever the flag says.
        HM_TRY(d.reference_area, crs_read_u32(r));
        HM_TRY(d.info_flag, crs_read_bool(r));
        return d;
    });
}

FormatResult<RadiusDescription> parse_radius_description(Bytes bytes) {
    return crs_parse_resource(bytes, "RadiusDescription", [](CrsReader& r, std::uint32_t) -> FormatResult<RadiusDescription> {
        RadiusDescription d;
        HM_TRY(d.radius, crs_read_u32(r));
        HM_TRY(d.decal, crs_read_reference(r));
        return d;
    });
}

// Puts the name behind a fixed resource path and a colon, unchanged: "Miner" gives
// "Game/Profession/Profession.rsc:Miner".
std::string profession_key(std::string_view name) { return "Game/Profession/Profession.rsc:" + std::string(name); }

std::vector<std::string> build_profession_list(const std::vector<std::string>& registry_names,
                                               const EconomyResourceReader& read) {
    struct Entry {
        std::int32_t list_order;
        std::string name;
    };
    std::vector<Entry> entries;
    for (const std::string& name : registry_names) {
        // The form with slashes serves only to read the resource; the entry keeps the name as the
        // registry spells it.
        std::string slashed = core::slashed_name(name);
        const auto bytes = read(slashed);
        // A name that cannot be read is skipped, and so is one that fails to parse, so one bad
        // resource does not cost the whole list and the caller sees no error.
        if (!bytes) continue;
        const auto profession = parse_profession(*bytes);
        if (!profession || !profession->listed) continue;
        entries.push_back({profession->list_order, name});
    }
    // Equal orders keep the order that the runtime's quicksort leaves them in.
    core::qsort(entries, [](const Entry& a, const Entry& b) { return core::qsort_compare_i32(a.list_order, b.list_order); });
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (Entry& e : entries) names.push_back(std::move(e.name));
    return names;
}

std::optional<std::size_t> find_profession_index(const std::vector<std::string>& profession_names,
                                                 const std::optional<std::string>& profession) {
    if (!profession) return std::nullopt;
    // Only the wanted name is brought to backslashes; the list entries are just lowered in case.
    // They must therefore already use backslashes to match. The first match wins.
    std::string wanted = core::backslashed_name(*profession);
    wanted = core::ascii_lower(wanted);
    for (std::size_t i = 0; i < profession_names.size(); ++i) {
        if (core::ascii_lower(profession_names[i]) == wanted) return i;
    }
    return std::nullopt;
}

std::int32_t work_worker_limit(const WorkDescription& d, std::int32_t footprint_width, std::int32_t footprint_height) {
    const auto count = static_cast<std::int32_t>(d.worker_count);
    // Without a reference area the stored count applies to every footprint.
    if (!d.has_reference_area) return count;
    // Saturates rather than wraps, so huge sides cannot turn the area negative.
    const std::int32_t area = core::saturating_mul(footprint_width, footprint_height);
    const float share = static_cast<float>(area) / static_cast<float>(static_cast<std::int32_t>(d.reference_area));
    const float scaled = static_cast<float>(count) * share;
    // One more than the scaled count, capped by the full count below. With 8 workers for an area
    // of 16, a 4 by 2 footprint gives 8 * 0.5 + 1 = 5, and a 4 by 4 one gives 9, which is cut to
    // 8.
    const std::int32_t e = core::sat_f32_to_i32(scaled + 1.0f);
    if (count < e) return count;
    // A small footprint still gets one worker. A worker count of 0 has already returned 0 above
    // when the share is an ordinary positive number.
    return e < 2 ? 1 : e;
}

}  // namespace hm::formats
