// The town statistics that achievement goals compare. Each is computed afresh
// from the town on every evaluation; counts are 32-bit and wrap.
#include <algorithm>
#include <cmath>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/text.hpp"
#include "hm/formats/crs/chain.hpp"
#include "hm/formats/crs/header.hpp"
#include "hm/formats/crs/reader.hpp"
#include "hm/game/model/rule_tables.hpp"
#include "hm/game/model/town_map.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/driver/achievements.hpp"
#include "hm/sim/model/registry.hpp"

namespace hm::sim {

namespace {


std::int32_t stat_add(std::int32_t a, std::int32_t b) { return core::wrapping_add(a, b); }

// An empty parameter matches no name at all. Statistics in which an empty parameter selects
// everything test for it before calling this, as selected_workplaces, stock_of_mask and case 24 of
// stat_value do.
bool stat_matches(std::string_view name, std::string_view parameter) {
    return !parameter.empty() && resource_names_match(name, parameter);
}

// Follows two indices, entity to placed record and record to template, and asserts each before
// using it. The result refers into the town's own template list, so it must not be kept across a
// change to that list.
const game::EntityTemplate& stat_template_of(const game::Town& town, game::EntityId e) {
    HM_ASSERT(e < town.placed.size(), "statistic names an entity outside the placed list");
    const std::uint64_t t = town.placed[e].template_index;
    HM_ASSERT(t < town.templates.size(), "placed entity's template outside the template list");
    return town.templates[t];
}

// A view of the town for one call of stat_value: it holds a reference and copies no citizens. Its
// predicates index town.citizens, while callers also index the citizen records with the same i, so
// a citizen's position must mean the same person in both lists.
struct StatCitizens {
    const game::Town& town;
    float adult_age;
    std::int32_t education;
    // The shorter of the two lists bounds the loop, so an index handed to a predicate is valid in
    // citizens and in citizen_records even when their lengths differ.
    std::size_t count() const { return std::min(town.citizens.size(), town.agents.citizen_records.size()); }
    bool present(std::size_t i) const { return town.citizens[i].alive; }
    bool at_school(std::size_t i) const { return town.citizens[i].school_copy.has_value(); }
    bool adult(std::size_t i) const { return town.citizens[i].age >= adult_age; }
    // Cases 6, 7 and 8 split the living citizens without overlap: working adults, those with a
    // school copy, and the rest below adult age. An adult still at school counts under 7 and not
    // under 6, so the three add up to case 5. A change to this predicate breaks that sum.
    bool working_adult(std::size_t i) const { return present(i) && adult(i) && !at_school(i); }
};

template <class Pred>
std::int32_t stat_count_citizens(const StatCitizens& c, Pred&& pred) {
    std::int32_t n = 0;
    for (std::size_t i = 0; i < c.count(); ++i)
        if (pred(i)) n = stat_add(n, 1);
    return n;
}

// The mean of the values, truncated; 0 without any or for NaN.
std::int32_t stat_mean(const std::vector<float>& values) {
    if (values.empty()) return 0;
    // Summed in single precision in list order. Adding the values in another order can round
    // differently and move a mean that lies near a whole number to the other side of it.
    float sum = 0.0f;
    for (const float v : values) sum += v;
    return core::sat_f32_to_i32(sum / static_cast<float>(values.size()));
}

// The first match in list order wins. An empty parameter finds nothing, which cases 1 and 2 treat
// like an unknown material.
std::optional<std::size_t> stat_material_named(const game::Town& town, std::string_view parameter) {
    for (std::size_t m = 0; m < town.raw_materials.size(); ++m)
        if (stat_matches(town.raw_materials[m].key, parameter)) return m;
    return std::nullopt;
}

// One shared bit is enough, so a mask of several flags selects materials that have any of them,
// and a mask of 0 selects none.
bool stat_in_mask(const game::Town& town, std::uint64_t material, std::uint32_t flags) {
    HM_ASSERT(material < town.raw_materials.size(), "statistic names a raw material outside the list");
    return (town.raw_materials[material].flags & flags) != 0;
}

// The workplaces of every profession, in profession order, whose template
// matches the parameter (all of them for an empty parameter).
std::vector<game::EntityId> selected_workplaces(const game::Town& town, std::string_view parameter) {
    // Repeats are kept: a workplace listed under two professions appears twice, and callers that
    // sum over the result add its figures twice.
    std::vector<game::EntityId> out;
    for (const auto& [profession, places] : town.professions.profession_workplaces)
        for (const game::EntityId w : places)
            if (parameter.empty() || stat_matches(stat_template_of(town, w).key, parameter)) out.push_back(w);
    return out;
}

// An entity without a site counts as standing once it is in use. One with a site also needs an
// active machine whose state is neither 6 nor 7. The index is not checked here, so e must lie
// inside town.placed.
bool stat_standing(const game::Town& town, game::EntityId e) {
    if (town.placed[e].alive == 0) return false;
    const auto site = town.sites.find(e);
    if (site == town.sites.end()) return true;
    const std::int8_t state = site->second.machine.state;
    return site->second.machine_active && state != 6 && state != 7;
}

std::int32_t stock_of_mask(const game::Town& town, std::string_view parameter, std::uint32_t flags) {
    // Inventories are gathered from three places that can name the same one, so each is kept as an
    // (entity, inventory) pair to tell repeats apart. If storages and building_records both give
    // (7, 3), its items are added once; (7, 3) and (8, 3) are different pairs and both count.
    std::vector<std::pair<game::EntityId, std::uint64_t>> pairs;
    for (const game::StorageListEntry& s : town.storages) pairs.emplace_back(s.placed, s.inventory);
    for (const auto& [home, record] : town.building_records) pairs.emplace_back(home, record.inventory);
    for (const game::EntityId post : town.trading_posts)
        if (const auto site = town.sites.find(post); site != town.sites.end())
            pairs.emplace_back(post, site->second.inventory);
    // std::unique drops only neighbouring equals, so the pairs must be sorted first or repeated
    // inventories would be added twice.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::int32_t total = 0;
    for (const auto& [entity, inventory] : pairs) {
        if (!parameter.empty() && !stat_matches(stat_template_of(town, entity).key, parameter)) continue;
        // An inventory index beyond the list adds nothing, as does an item whose material is out
        // of range; neither reaches the assertion in stat_in_mask.
        if (inventory >= town.inventories.size()) continue;
        for (const game::InventoryItem& item : town.inventories[inventory].items)
            if (item.material < town.raw_materials.size() && stat_in_mask(town, item.material, flags))
                total = stat_add(total, item.count);
    }
    return total;
}

// Looks up and parses the ":select" resource of every known template on each call, with no cache.
// Templates whose resource is absent or does not parse are not counted, and without a resource
// index the answer is 0.
std::int32_t known_select_kinds(const game::Town& town, const formats::ResourceIndex* resources, std::uint32_t kind) {
    if (resources == nullptr) return 0;
    std::int32_t n = 0;
    for (const std::uint64_t t : town.known) {
        if (t >= town.templates.size()) continue;
        const auto k = template_select_kind(*resources, town.templates[t].key);
        if (k && *k == kind) n = stat_add(n, 1);
    }
    return n;
}

// Sums one history series, stored as 48 samples a year from year 1, from the start of the year
// that lies `years` before the current one up to the present slot. In year 3 with years 1 and
// time_in_year 1800, the slot is 24, start is 48 and end is 96 + 24 = 120, so samples 48 to 120
// are added, both ends included. With years 0 the sum covers the current year alone.
std::int32_t produced_over_years(const GoalContext& context, std::uint32_t flags, std::uint32_t years) {
    using enum formats::MaterialFlag;
    static constexpr std::array<std::pair<game::MaterialFlag, std::size_t>, 9> kSeries{{
        {Category8, 34},
        {Clothing, 31},
        {Fuel, 19},
        {Food, 25},
        {Medicine, 28},
        {Category2, 16},
        {Category1, 13},
        {Category0, 10},
        {Tools, 22},
    }};
    // The table is searched in its written order and the first flag present decides, so a mask
    // with both Food and Tools reads series 25, not 22. A mask with none of the listed flags stays
    // on 22, the same series as Tools.
    std::size_t series = 22;
    for (const auto& [bit, s] : kSeries)
        if (game::has_flag(flags, bit)) {
            series = s;
            break;
        }
    const auto& history = context.history.series;
    if (series >= history.size()) return 0;
    const std::vector<std::int32_t>& samples = history[series];
    // A time of 1800 gives slot 24. A time of exactly 3600 gives 48, which would be the first
    // sample of the next year, so it is put back to 0.
    std::int32_t slot = core::sat_f32_to_i32(context.time_in_year / 3600.0f * 48.0f);
    if (slot >= 48) slot = 0;
    const std::int32_t year_start = core::wrapping_mul(core::wrapping_sub(context.year, 1), 48);
    std::int32_t end = core::wrapping_add(year_start, slot);
    // Computed in 64 bits so that an empty series gives -1 instead of a huge unsigned value. End
    // then becomes -1, falls below start and the result is 0. With 100 samples, an end of 120 is
    // pulled back to 99.
    const std::int64_t last = static_cast<std::int64_t>(samples.size()) - 1;
    if (last < end) end = static_cast<std::int32_t>(std::max<std::int64_t>(last, INT32_MIN));
    std::int32_t start = core::wrapping_mul(
        core::wrapping_sub(core::wrapping_sub(context.year, 1), static_cast<std::int32_t>(years)), 48);
    // Asking for more years than have passed starts at the first sample: year 1 with years 5 gives
    // -240, which becomes 0. With end already held to the last sample, every index in the loop
    // below is inside the series.
    if (start < 0) start = 0;
    if (end < start) return 0;
    std::int32_t sum = 0;
    for (std::int32_t i = start; i <= end; ++i) sum = stat_add(sum, samples[static_cast<std::size_t>(i)]);
    return sum;
}

}  // namespace

std::optional<std::uint32_t> parse_select_kind(std::span<const std::uint8_t> bytes) {
    auto kind = formats::crs_parse_resource_typed(bytes, [](formats::CrsReader& r, const formats::ResourceHeader&) {
        return formats::crs_read_block(r, [](formats::CrsReader& b, std::uint32_t) -> core::FormatResult<std::uint32_t> {
            HM_TRY(const auto first, formats::crs_read_reference(b));
            HM_TRY(const auto first_text, formats::crs_read_string(b));
            HM_TRY(const auto second, formats::crs_read_reference(b));
            HM_TRY(const auto second_text, formats::crs_read_string(b));
            (void)first, (void)first_text, (void)second, (void)second_text;
            // The kind is the fifth value of the block. The two references and two strings before
            // it are read just to move the reader forward, in this order, and a failure in any of
            // them fails the whole parse.
            return formats::crs_read_u32(b);
        });
    });
    if (!kind) return std::nullopt;
    return *kind;
}

// A missing resource and one that does not parse both give none, so a caller cannot tell them
// apart.
std::optional<std::uint32_t> template_select_kind(const formats::ResourceIndex& resources,
                                                  std::string_view template_name) {
    const std::string key = slash_path(resource_base_name(template_name)) + ":select";
    const auto bytes = read_resource_by_key(resources, key);
    if (!bytes) return std::nullopt;
    return parse_select_kind(*bytes);
}

// The id picks the statistic and also decides which of the other arguments matter: parameter may
// name a material, a template or a profession, and case 23 reads years as a cell type. Without a
// town the answer is 0, even for ids such as 26 that need nothing but the context. Unknown ids
// also give 0.
std::int32_t stat_value(std::uint32_t id, std::string_view parameter, std::uint32_t flags, std::uint32_t years,
                        const GoalContext& context, const formats::ResourceIndex* resources) {
    if (!context.sim.town) return 0;
    const game::Town& town = *context.sim.town;
    const StatCitizens c{town, game::rule_value(town.rules, game::RuleKey::AdultAge), game::rule_int(town.rules, game::RuleKey::LessonsNeeded)};
    const auto& records = town.agents.citizen_records;
    switch (id) {
        case 0:
            return stat_count_citizens(c, [&](std::size_t i) {
                return c.working_adult(i) && town.citizens[i].education >= c.education;
            });
        // A working adult counts when the tool status equals the named material's tool_uses or is
        // negative. When no material matches, grade is INT32_MIN, so just those with a negative
        // status remain.
        case 1: {
            const auto m = stat_material_named(town, parameter);
            const std::int32_t grade = m ? town.raw_materials[*m].tool_uses : INT32_MIN;
            return stat_count_citizens(c, [&](std::size_t i) {
                return c.working_adult(i) && (records[i].tool_status == grade || records[i].tool_status < 0);
            });
        }
        // Status 4 counts for any material. Otherwise the citizen needs 2 if the named material
        // has the WarmClothing flag and 1 if it does not; an unknown name is treated as not warm.
        case 2: {
            const auto m = stat_material_named(town, parameter);
            const bool warm = m && game::has_flag(town.raw_materials[*m].flags, game::MaterialFlag::WarmClothing);
            return stat_count_citizens(c, [&](std::size_t i) {
                const std::int32_t s = records[i].clothing_status;
                return c.present(i) && (s == 4 || s == (warm ? 2 : 1));
            });
        }
        case 3:
        case 4: return stat_mean(citizen_stat_values(town.citizens, records, id));
        case 5: return stat_count_citizens(c, [&](std::size_t i) { return c.present(i); });
        case 6: return stat_count_citizens(c, [&](std::size_t i) { return c.working_adult(i); });
        case 7: return stat_count_citizens(c, [&](std::size_t i) { return c.present(i) && c.at_school(i); });
        case 8:
            return stat_count_citizens(c, [&](std::size_t i) { return c.present(i) && !c.at_school(i) && !c.adult(i); });
        // The parameter is compared, ignoring ASCII case, with the part of the key after its last
        // colon, or with the whole key if it has none: "a:b:Smith" is found by "smith". The first
        // match ends the search, and its position p is what the citizen records store as their
        // profession, so reordering the professions changes who is counted.
        case 9: {
            const auto& professions = town.profession_settings.professions;
            for (std::size_t p = 0; p < professions.size(); ++p) {
                const std::string& key = professions[p].key;
                const std::size_t colon = key.rfind(':');
                const std::string_view name = colon == std::string::npos ? std::string_view(key)
                                                                         : std::string_view(key).substr(colon + 1);
                if (name.size() != parameter.size() || core::ascii_lower(name) != core::ascii_lower(parameter))
                    continue;
                return stat_count_citizens(c, [&](std::size_t i) { return c.working_adult(i) && records[i].profession == p; });
            }
            return 0;
        }
        case 10: return stat_matches(context.terrain_path, parameter) ? 1 : 0;
        case 11: return stat_matches(context.climate, parameter) ? 1 : 0;
        case 12: {
            std::int32_t n = 0;
            const auto& occupancy = town.town_map.occupancy;
            for (const game::EntityId cemetery : town.cemeteries) {
                const auto site = town.sites.find(cemetery);
                if (site == town.sites.end()) continue;
                for (const std::int32_t cell : site->second.graves) {
                    // A grave outside the map (a damaged save) holds nothing.
                    if (cell < 0 || static_cast<std::size_t>(cell) >= occupancy.size()) continue;
                    const game::CellEntity& holder = occupancy[static_cast<std::size_t>(cell)];
                    // An occupied grave cell is not enough: the entity in it must also have an
                    // entry in cemetery_timers.
                    if (holder.set != 0 && town.cemetery_timers.contains(holder.entity)) n = stat_add(n, 1);
                }
            }
            return n;
        }
        case 13: return town.statistics.trade_value;
        case 14: return stock_of_mask(town, parameter, flags);
        // Cases 15, 16 and 17 ask for kinds 2, 0 and 1, so the ids do not run in the order of the
        // kinds.
        case 15: return known_select_kinds(town, resources, 2);
        case 16: return known_select_kinds(town, resources, 0);
        case 17: return known_select_kinds(town, resources, 1);
        case 18: {
            std::int32_t n = 0;
            for (const auto& [pasture, livestock] : town.characters.pasture_livestock) {
                // Pastures without a livestock template, or with one outside the list, are passed
                // over. An empty parameter matches no template, so it gives 0 and not the total of
                // all animals.
                if (!livestock.livestock_template || *livestock.livestock_template >= town.templates.size()) continue;
                if (stat_matches(town.templates[*livestock.livestock_template].key, parameter))
                    n = stat_add(n, static_cast<std::int32_t>(livestock.animals.size()));
            }
            return n;
        }
        // Both ids walk the same trackers: 19 returns how many different materials were recorded
        // this year and 21 the sum of their counts. If two workplaces recorded 10 and 5 of one
        // material, 19 gives 1 and 21 gives 15. A material with a recorded count of 0 still counts
        // as seen for 19.
        case 19:
        case 21: {
            std::vector<std::uint64_t> seen;
            std::int32_t total = 0;
            for (const game::EntityId w : selected_workplaces(town, parameter)) {
                const auto entry = town.trackers.find(w);
                if (entry == town.trackers.end()) continue;
                for (const auto& [material, count] : entry->second.this_year) {
                    if (material >= town.raw_materials.size() || !stat_in_mask(town, material, flags)) continue;
                    total = stat_add(total, count);
                    if (std::find(seen.begin(), seen.end(), material) == seen.end()) seen.push_back(material);
                }
            }
            return id == 19 ? static_cast<std::int32_t>(seen.size()) : total;
        }
        case 20: return produced_over_years(context, flags, years);
        case 22: {
            std::int32_t n = 0;
            for (const game::EntityId w : selected_workplaces(town, parameter))
                if (const auto place = town.professions.workplaces.find(w); place != town.professions.workplaces.end())
                    n = stat_add(n, static_cast<std::int32_t>(place->second.workers.size()));
            return n;
        }
        case 23: {
            const auto& kinds = town.town_map.cell_types;
            const auto& roads = town.town_map.road_types;
            // Here years holds the cell type to look for, and a cell with a road on it is left
            // out. The loop stops at the shorter of the two maps, so both lookups stay in range.
            std::int32_t n = 0;
            for (std::size_t cell = 0; cell < std::min(kinds.size(), roads.size()); ++cell)
                if (kinds[cell] == years && roads[cell] == game::kNoRoad) n = stat_add(n, 1);
            return n;
        }
        case 24: {
            std::int32_t n = 0;
            for (const game::EntityId home : town.professions.residences)
                if (parameter.empty() || stat_matches(stat_template_of(town, home).key, parameter)) n = stat_add(n, 1);
            return n;
        }
        // Both ids scan the standing entities of the named template: 25 returns their number, 29
        // the longest side found. Two of 3 by 5 and 4 by 2 give 2 and 5. An empty parameter gives
        // 0 for both.
        case 25:
        case 29: {
            std::int32_t n = 0, largest = 0;
            for (game::EntityId e = 0; e < town.placed.size(); ++e) {
                // The standing test comes first, so the template index of an entity no longer in
                // use is never looked up or asserted.
                if (!stat_standing(town, e) || !stat_matches(stat_template_of(town, e).key, parameter)) continue;
                n = stat_add(n, 1);
                largest = std::max({largest, town.placed[e].w, town.placed[e].h});
            }
            return id == 25 ? n : largest;
        }
        case 26: return context.year;
        case 27: return static_cast<std::int32_t>(context.terrain_size);
        case 28: return town.changes.nomads_admitted;
        default: return 0;
    }
}

}  // namespace hm::sim
