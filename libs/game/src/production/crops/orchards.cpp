// Orchards: the tree layout, the refresh of lost trees, the planting,
// picking and tending messages, fruit ripening, the mean fruit and the
// orchard's own machine actions.
#include <algorithm>
#include <cmath>

#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/production/crops/crops.hpp"
#include "hm/game/production/crops/seasons.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"
#include "crops_detail.hpp"

namespace hm::game {

using namespace crops_detail;

namespace {

// The fruit parameters of a standing tree's template; none for a template
// that is no orchard tree.
const FruitParams* fruit_of(const TownContext& ctx, EntityId entity) {
    const EntityTemplate& t = template_of_entity(ctx, entity);
    return t.fruit ? &*t.fruit : nullptr;
}

// The year is 3600 time units long, so a month is 300 of them and months count from zero: a time
// of 1800 gives 0.5 * 12 = 6.
std::int32_t crops_month_of(float time_in_year) { return core::sat_f32_to_i32(time_in_year / 3600.0f * 12.0f); }

}  // namespace

// A site whose template has no orchard part yields an all-zero description. Callers that divide by
// the spacings must raise them first, as orchard_layout does.
OrchardDescription orchard_layout_desc(const TownContext& ctx, EntityId orchard) {
    const Site& site = site_at(ctx.town, orchard);
    const SiteTemplate& st = site_template_of(ctx, site);
    return st.orchard ? *st.orchard : OrchardDescription{0, 0, 0.0f, 0};
}

void orchard_layout(TownContext& ctx, JobRegistry& registry, EntityId orchard) {
    {
        // Hiring follows flag_48: any non-zero value opens it, while a missing site or one without
        // an orchard part closes it.
        const Site* site = find_site(ctx, orchard);
        update_workplace_hiring(ctx, orchard, site != nullptr && site->orchard && site->orchard->flag_48 != 0);
    }
    const OrchardDescription d = orchard_layout_desc(ctx, orchard);
    // A spacing of at least 1 keeps the divisions and remainders below defined for a zero or
    // negative value.
    const std::int32_t sx = std::max(d.column_spacing, 1);
    const std::int32_t sy = std::max(d.row_spacing, 1);
    const PlacedEntity& p = placed_at(ctx, orchard);
    const std::int64_t width = ctx.width;
    // Rounds up so that a partial last step still gets a column: a width of 10 with spacing 3
    // gives 3 + 1 = 4 columns, at offsets 0, 3, 6 and 9. A negative extent counts as zero and
    // yields no trees.
    const std::int32_t columns = std::max(p.w, 0) / sx + (std::max(p.w, 0) % sx != 0 ? 1 : 0);
    const std::int32_t rows = std::max(p.h, 0) / sy + (std::max(p.h, 0) % sy != 0 ? 1 : 0);
    std::vector<OrchardTree> trees;
    for (std::int32_t j = 0; j < rows; ++j)
        for (std::int32_t k = 0; k < columns; ++k) {
            // The index is worked out in 64 bits, so the products of row, width and spacing cannot
            // overflow before the result is narrowed.
            const std::int64_t cell = p.x + width * (static_cast<std::int64_t>(p.y) + std::int64_t{sy} * j) +
                                      std::int64_t{sx} * k;
            trees.push_back({static_cast<std::int32_t>(cell), kCellUnplanted, std::nullopt, 0});
        }
    // The new list replaces the old one whole, dropping earlier tree links and harvest marks. Its
    // order, row by row, fixes the slot numbers that orchard_citizen_step receives.
    if (Site* site = find_site(ctx, orchard); site != nullptr && site->orchard) site->orchard->trees = std::move(trees);
    add_orchard_planting_job(ctx, registry, orchard);
}

// Only moves slots from planted to emptied. A slot becomes planted again through message 0 of
// orchard_citizen_step, even if a tree already stands on its cell.
void orchard_refresh_trees(TownContext& ctx, EntityId orchard) {
    Site* site = find_site(ctx, orchard);
    if (site == nullptr || !site->orchard) return;
    const TownMap& map = ctx.town.town_map;
    for (OrchardTree& t : site->orchard->trees) {
        if (t.state != kCellPlanted) continue;
        const std::optional<EntityId> occupant = cell_occupant(map, t.cell);
        // The occupant must be the very entity recorded at planting, so another tree that has
        // taken over the cell also counts as a loss.
        if (!occupant || !is_natural(ctx, *occupant) || !t.tree || *occupant != *t.tree) {
            t.state = kCellEmptied;
            t.tree.reset();
        }
    }
}

// Applies one worker message to one tree slot: 0 settles a planting, 1 a picking and 2 a tending.
// A slot outside the list or any other message changes nothing.
void orchard_citizen_step(TownContext& ctx, EntityId orchard, std::int32_t message, std::int32_t slot) {
    Site* site = find_site(ctx, orchard);
    if (site == nullptr || !site->orchard || slot < 0 || static_cast<std::size_t>(slot) >= site->orchard->trees.size())
        return;
    const auto s = static_cast<std::size_t>(slot);
    const std::optional<EntityId> occupant = cell_occupant(ctx.town.town_map, site->orchard->trees[s].cell);
    switch (message) {
    case 0: {
        OrchardTree& tree = site->orchard->trees[s];
        // Planting succeeded only if a natural object with fruit parameters stands on the cell.
        // Otherwise the slot is marked emptied, which makes orchard_check ask for planting again.
        if (occupant && is_natural(ctx, *occupant) && fruit_of(ctx, *occupant) != nullptr) {
            tree.state = kCellPlanted;
            tree.tree = occupant;
        } else {
            tree.state = kCellEmptied;
            tree.tree.reset();
        }
        return;
    }
    case 1: {
        // Refreshing first clears the link of a lost tree, so the fruit reset below cannot touch
        // an entity that has left the cell.
        orchard_refresh_trees(ctx, orchard);
        OrchardTree& tree = site->orchard->trees[s];
        // The mark is set even where no tree is left, since the visit itself is what
        // orchard_check_harvested counts.
        tree.harvest_mark = 1;
        if (tree.tree) {
            FruitState& f = ctx.town.tree_fruit[*tree.tree];
            f.ripeness = 0.0f;
            // Holds ripening at a standstill until fruit_step clears the flag outside months 7 to
            // 11.
            f.picked = true;
        }
        return;
    }
    case 2: {
        orchard_refresh_trees(ctx, orchard);
        if (!occupant) return;
        const FruitParams* params = fruit_of(ctx, *occupant);
        if (params == nullptr) return;
        const SiteTemplate& st = site_template_of(ctx, *site);
        const float share = st.orchard ? st.orchard->tend_fraction : 0.0f;
        // Tending grants a lump of ripening time at 300 seconds a month. With fruit_months 4 and a
        // tend_fraction of 0.25 it is 4 * 300 * 0.25 = 300 seconds, which adds 0.25 ripeness to a
        // full-grown tree at its best temperature.
        const Micros elapsed = seconds_to_micros(static_cast<double>(params->fruit_months * 300.0f * share));
        const FruitParams p = *params;
        const float growth = placed_at(ctx, *occupant).growth_value;
        fruit_step(ctx.town.tree_fruit[*occupant], p, growth, elapsed, ctx.time_in_year, ctx.temperature);
        return;
    }
    default: return;
    }
}

// Advances one tree's ripeness by the elapsed time, keeps it within 0 to 1 and returns whether the
// tree still counts as picked.
bool fruit_step(FruitState& entry, const FruitParams& params, float growth, Micros elapsed, float time_in_year,
                float temperature) {
    const std::int32_t month = crops_month_of(time_in_year);
    // A tree picked in month 8 therefore stays bare through month 11 and can ripen again from
    // month 0.
    if (entry.picked && (month < 7 || month > 11)) entry.picked = false;
    float k = 0.0f;
    if (!entry.picked && !(growth < 1.0f)) {
        // The distance from the best temperature is measured in units of the range. With best 60
        // and range 20, a temperature of 70 gives d = 0.5 and a rate of 1 - 0.25 = 0.75.
        const float d = std::fabs(temperature - params.best_temperature) / params.temperature_range;
        // Outside the range, or when a zero range makes d infinite or not-a-number, the other
        // branch applies: at 32 or below ripeness is lost at ten times the full rate, above that
        // it stands still.
        if (d >= 0.0f && d <= 1.0f)
            k = 1.0f - d * d;
        else
            k = temperature <= 32.0f ? -10.0f : 0.0f;
    }
    const float share = micros_to_seconds(elapsed) * std::min(growth, 1.0f);
    // Without a fruit time the rate is infinite: an unripening step (no time,
    // an immature or picked tree) must still add nothing, not a not-a-number
    // that would stick to the tree.
    const float added = share * k == 0.0f ? 0.0f : share * (1.0f / (params.fruit_months * 300.0f)) * k;
    entry.ripeness = std::clamp(added + entry.ripeness, 0.0f, 1.0f);
    return entry.picked;
}

// Averages over all slots, so lost and unplanted ones pull the mean down: four slots with two
// standing trees at 1.0 and 0.5 give 1.5 / 4 = 0.375.
float orchard_mean_fruit(const OrchardPart& orchard, const TownMap& map, const std::map<EntityId, FruitState>& fruit) {
    // An empty list reports full ripeness and avoids a division by zero.
    if (orchard.trees.empty()) return 1.0f;
    float sum = 0.0f;
    for (const OrchardTree& t : orchard.trees) {
        if (t.state != kCellPlanted || !t.tree) continue;
        const std::optional<EntityId> occupant = cell_occupant(map, t.cell);
        if (!occupant || *occupant != *t.tree) continue;
        // Uses find because the map is read-only here; a tree with no fruit entry yet counts as
        // zero.
        const auto it = fruit.find(*t.tree);
        sum += it == fruit.end() ? 0.0f : std::min(it->second.ripeness, 1.0f);
    }
    return sum / static_cast<float>(orchard.trees.size());
}

float orchard_tree_factor(TownContext& ctx, EntityId orchard) {
    const Site* site = find_site(ctx, orchard);
    if (site == nullptr || !site->orchard) return 0.0f;
    return orchard_mean_fruit(*site->orchard, ctx.town.town_map, ctx.town.tree_fruit);
}

void orchard_check(TownContext& ctx, JobRegistry& registry, EntityId orchard) {
    site_at(ctx, orchard);
    orchard_refresh_trees(ctx, orchard);
    // Once the callback has posted Harvesting, neither replanting nor a change of the tending job
    // may follow in the same check.
    if (orchard_site_callback(ctx, orchard)) return;
    orchard_refresh_trees(ctx, orchard);
    const Site& site = site_at(ctx, orchard);
    // One emptied slot is enough to ask for planting; slots that were never planted do not trigger
    // it.
    if (site.orchard && std::any_of(site.orchard->trees.begin(), site.orchard->trees.end(),
                                    [](const OrchardTree& t) { return t.state == kCellEmptied; }))
        post_site_state(ctx, orchard, SiteState::Planting);
    // Months 1 to 8 tend; month 0 wraps round to the largest value.
    const auto m = static_cast<std::uint32_t>(core::wrapping_sub(crops_month_of(ctx.time_in_year), 1));
    // A negative id, or one the registry no longer holds, counts as having no job. In month 5, m
    // is 4 and a missing tending job is added; in month 9, m is 8 and an existing job is removed.
    const JobId id = site_at(ctx, orchard).job;
    if (id >= 0 && registry.works.contains(id)) {
        if (m >= 8) site_remove_job(ctx, registry, orchard);
    } else if (m < 8) {
        add_orchard_tend_job(ctx, registry, orchard);
    }
}

JobId orchard_close_job(TownContext& ctx, JobRegistry& registry, EntityId orchard) {
    return crop_field_close_job(ctx, registry, orchard);
}

JobId orchard_add_harvest_job(TownContext& ctx, JobRegistry& registry, EntityId orchard) {
    job::HarvestOrchard harvest;
    std::optional<std::uint64_t> tree;
    if (const Site* s = find_site(ctx, orchard); s != nullptr && s->orchard) {
        // Pushes one entry per slot, including the treeless ones, so that positions in the job
        // match the slot numbers of the orchard.
        for (const OrchardTree& t : s->orchard->trees) harvest.cells.push_back(t.tree ? 1 : 0);
        tree = s->orchard->tree;
    }
    const JobId id = site_add_job(ctx, registry, orchard, workplace_job(ctx, orchard, std::move(harvest)), 1, false);
    const PlacedEntity p = placed_at(ctx, orchard);
    TownMap& map = ctx.town.town_map;
    const CellEntity last = tree ? CellEntity{1, *tree} : CellEntity{0, 0};
    // Stamps the whole footprint, not just the tree cells, with the same last resource; without a
    // recorded tree the entry is cleared to zero.
    for (std::int64_t y = p.y; y < std::int64_t{p.y} + p.h; ++y)
        for (std::int64_t x = p.x; x < std::int64_t{p.x} + p.w; ++x) {
            const std::int64_t c = x + y * ctx.width;
            if (c >= 0 && static_cast<std::size_t>(c) < map.last_resource.size())
                map.last_resource[static_cast<std::size_t>(c)] = last;
        }
    return id;
}

JobId orchard_add_clear_job(TownContext& ctx, JobRegistry& registry, EntityId orchard) {
    // The current job is closed before the clearing job is added to the same site.
    orchard_close_job(ctx, registry, orchard);
    const SiteTemplate& st = site_template_of(ctx, site_at(ctx, orchard));
    job::ClearArea clear;
    if (st.clearing) clear.filter = st.clearing->filter;
    clear.clear_resources = 1;
    clear.clear_piles = 1;
    clear.clear_cells = 0;
    return site_add_job(ctx, registry, orchard, workplace_job(ctx, orchard, std::move(clear)), 1, false);
}

}  // namespace hm::game
