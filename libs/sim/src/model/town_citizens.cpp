// A new town's first citizens and starting stock.
#include "hm/sim/model/town_citizens.hpp"

#include <bit>
#include <string>

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/formats/economy/citizen.hpp"
#include "hm/formats/economy/raw_material.hpp"
#include "hm/game/people/life/citizens.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/sim/base/keys.hpp"
#include "hm/sim/model/templates.hpp"

namespace hm::sim {

namespace {

// Builds what a new town starts with: its first citizens and its starting stock. The citizen path
// loads the household parameters and two name databases, fills a settler group from them and lets
// spread_citizens create the people with the caller's random generator. The stock path first fills
// the raw material list, then turns placed storage entities into storages with inventories, and
// last shares goods out among the storages without a market radius. The two paths share only the
// map's start settings, the resource index and this log name.
constexpr std::string_view kCitizensLog = "hollenmark_sim::town::citizens";

// Σ unit size × count of an inventory's items, in 64 bits.
std::int64_t weight_held(const game::Inventory& inv, const std::vector<game::RawMaterial>& materials) {
    std::int64_t w = 0;
    // An item whose material index lies past the list adds nothing, so the sum can be lower than
    // what the inventory holds.
    for (const game::InventoryItem& item : inv.items)
        if (item.material < materials.size())
            w += std::int64_t{materials[item.material].unit_size} * std::int64_t{item.count};
    return w;
}

}  // namespace

// Gives nullopt both when the citizen resource can't be read and when it doesn't parse; the caller
// can't tell the two apart.
std::optional<game::HouseholdParameters> load_household_parameters(const formats::ResourceIndex& resources,
                                                                   std::string_view citizen_template) {
    auto bytes = read_resource_by_key(resources,
                                      replace_resource_suffix(resource_path_key(citizen_template), ":citizen"));
    if (!bytes) return std::nullopt;
    auto d = formats::parse_citizen_description(*bytes);
    if (!d) return std::nullopt;
    // The values are matched to the struct's fields by position alone, so swapping two of the
    // floats would still compile. The last one is read as an integer.
    return game::HouseholdParameters{formats::citizen_parameter_f32(*d, 80), formats::citizen_parameter_f32(*d, 84),
                                     formats::citizen_parameter_f32(*d, 56), formats::citizen_parameter_f32(*d, 60),
                                     formats::citizen_parameter_f32(*d, 68), formats::citizen_parameter_i32(*d, 280)};
}

std::optional<formats::NameDatabase> load_name_database(const formats::ResourceIndex& resources,
                                                        std::string_view name) {
    auto bytes = formats::pkg_read_resource(resources, fmt::format("Game/Names/{}_resource.crs", name));
    if (!bytes) return std::nullopt;
    auto db = formats::parse_name_database(*bytes);
    if (!db) return std::nullopt;
    return std::move(*db);
}

TownCitizens create_town_citizens(const formats::ResourceIndex& resources, const formats::MapGenerator& start,
                                  game::Vec3 start_point, core::Mt19937& rng) {
    const auto& log = HM_LOGGER(kCitizensLog);
    auto household = load_household_parameters(resources, start.citizen_template);
    auto male = load_name_database(resources, "Male");
    auto female = load_name_database(resources, "Female");
    // One missing resource is enough to leave the town without citizens and with default household
    // parameters. This returns before rng is used, so the caller's random sequence doesn't
    // advance.
    if (!household || !male || !female) {
        HM_LOG(log, warn, "households: citizen description or name databases missing");
        return {{}, game::HouseholdParameters{}};
    }
    TownCitizens out{{}, *household};
    game::SettlerGroup group{out.citizens};
    // Slot 0 holds the male names and slot 1 the female ones. The moves empty the local databases,
    // which must not be read after this.
    group.names[0] = std::make_shared<const formats::NameDatabase>(std::move(*male));
    group.names[1] = std::make_shared<const formats::NameDatabase>(std::move(*female));
    group.youngest_adult_age = household->parent_age_min;
    group.age_span = household->parent_age_span;
    group.lifespan_base = household->value_3;
    group.lifespan_spread = household->value_4;
    group.adult_age = household->adult_age;
    group.education = household->value_6;
    group.radius = start.citizen_spread;
    group.centre = start_point;
    std::vector<game::FamilyEntry> families;
    families.reserve(start.start_households.size());
    for (const formats::StartHousehold& h : start.start_households) families.push_back({h.flag, h.max_children});
    game::spread_citizens(group, rng, families);
    if (log->should_log(spdlog::level::info)) {
        std::vector<std::string> names;
        names.reserve(out.citizens.size());
        for (const game::CitizenBase& c : out.citizens) names.push_back(c.name);
        log->info("{} citizens: {}", out.citizens.size(), fmt::join(names, ", "));
    }
    return out;
}

StartingStock create_starting_stock(const formats::ResourceIndex& resources, const formats::MapGenerator& start,
                                    const std::vector<game::PlacedEntity>& placed,
                                    const std::vector<game::EntityTemplate>& templates) {
    StartingStock out;
    for (const std::string& path : start.string_list_3) {
        // A path listed twice is added once. The index is dropped because only the filled list
        // matters here.
        if (find_raw_material(out.raw_materials, path)) continue;
        (void)raw_material_index(resources, out.raw_materials, path);
    }
    // The storages, and which of them are general (no market radius).
    std::vector<bool> general;
    // general grows in step with out.storages, not with placed: skipped entities get no entry in
    // either.
    for (std::size_t p = 0; p < placed.size(); ++p) {
        HM_ASSERT(placed[p].template_index < templates.size(), "template index outside the template list");
        const game::EntityTemplate& t = templates[placed[p].template_index];
        // Only a storage_flag of exactly 2 is excluded; 3 passes, and its low bit then counts in
        // the capacity below.
        if (!(t.storage_location.flag != 0 || t.market_location) || t.storage_flag == 2) continue;
        const bool radius = t.market_location && t.radius_value.present != 0;
        // The inventory is pushed further down, so the current size is the index it will get.
        out.storages.push_back({radius ? static_cast<float>(t.radius_value.value) : 0.0f, p, out.inventories.size(),
                                std::bit_cast<std::int32_t>(t.storage_location.value)});
        general.push_back(!radius);
        // With the low bit set, capacity grows with the footprint: 3 by 4 cells at 50 each give
        // 600, otherwise 50.
        const std::int64_t cells =
            (t.storage_flag & 1) != 0 ? std::int64_t{placed[p].w} * std::int64_t{placed[p].h} : std::int64_t{1};
        game::Inventory inv;
        // Multiplied in 64 bits and clamped before narrowing, so 3,000,000,000 becomes
        // 2,147,483,647 instead of wrapping negative.
        inv.capacity = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(cells * std::int64_t{t.storage_values[1]}, INT32_MIN, INT32_MAX));
        inv.accepts = std::bit_cast<std::uint32_t>(t.storage_values[0]);
        out.inventories.push_back(std::move(inv));
    }
    std::vector<game::Inventory> pool;
    std::vector<std::size_t> where;
    for (std::size_t s = 0; s < out.storages.size(); ++s) {
        if (!general[s]) continue;
        // The pool holds copies, and where remembers the inventory each came from. Storages with a
        // market radius stay out and start empty.
        pool.push_back(out.inventories[out.storages[s].inventory]);
        where.push_back(out.storages[s].inventory);
    }
    std::vector<std::uint64_t> order(out.raw_materials.size());
    for (std::size_t m = 0; m < order.size(); ++m) order[m] = m;
    // Group g takes its amount from counts[g + 1], so counts[0] is not used here. The groups run
    // one after another on the same pool.
    for (std::size_t g = 0; g < kStockGroupMasks.size(); ++g)
        game::distribute_goods(pool, out.raw_materials, order, kStockGroupMasks[g],
                               std::bit_cast<std::int32_t>(start.counts[g + 1]));
    // Without this step the goods would stay in the pool's copies and be lost on return.
    for (std::size_t k = 0; k < pool.size(); ++k) out.inventories[where[k]] = std::move(pool[k]);
    const auto& log = HM_LOGGER(kCitizensLog);
    if (log->should_log(spdlog::level::debug)) {
        for (const game::Inventory& inv : out.inventories)
            log->debug("storage cap {} accepts {:#x} used {}", inv.capacity, inv.accepts,
                       weight_held(inv, out.raw_materials));
    }
    return out;
}

}  // namespace hm::sim
