// Construction: bringing a site its building materials and sending builders
// to its build points.
#include <algorithm>
#include <limits>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "hm/game/work/stock/utilities.hpp"

namespace hm::game {

namespace {

// Supplies construction sites with materials and puts builders on their build points, one order
// per call. Both steps stop unless the site's workplace exists and is enabled. Their progress
// lives in the job: gathering counts units stored and in transit for each need, while building
// marks occupied points and keeps a cursor for where to look next. These records are updated as
// soon as an order is given, so the next citizen is offered only what is still open.
const Workplace* enabled_workplace(const TownContext& ctx, EntityId host) {
    const auto it = ctx.town.professions.workplaces.find(host);
    if (it == ctx.town.professions.workplaces.end() || !it->second.enabled) return nullptr;
    return &it->second;
}

std::int32_t material_unit(const TownContext& ctx, std::uint64_t material) {
    const auto& materials = ctx.town.raw_materials;
    const std::int32_t unit = material < materials.size() ? materials[material].unit_size : 1;
    // Sizes below 2, zero and negative ones included, become 1, so the division by the unit size
    // in gather_materials_step can't divide by zero.
    return unit < 2 ? 1 : unit;
}


}  // namespace

// Serves the first need in list order that is still short and has stock somewhere. Later needs get
// their turn when the earlier ones are fully booked or can't be found.
JobStepResult gather_materials_step(const JobStepTable& table, TownContext& ctx, Job& job, CitizenIndex citizen,
                                    Micros pass_time) {
    if (enabled_workplace(ctx, job.entity) == nullptr) return JobStepResult::Exhausted;
    auto& gather = std::get<job::GatherRawMaterials>(job.kind);
    const std::int32_t cell = citizen_cell(ctx, citizen);

    const auto site_it = ctx.town.sites.find(job.entity);
    HM_ASSERT(site_it != ctx.town.sites.end(), "construction job without its site");
    const EntityId host = site_it->first;
    HM_ASSERT(site_it->second.template_index < ctx.town.site_templates.size(), "site without its template");
    const SiteTemplate& tmpl = ctx.town.site_templates[site_it->second.template_index];
    // The requirements of the building's first stage; the site keeps no
    // multiplier of its own, so each amount is taken once.
    const std::vector<MaterialNeed> needs = tmpl.material_needs.empty() ? std::vector<MaterialNeed>{}
                                                                         : tmpl.material_needs.front();
    // The two lists run parallel to needs, one slot per index. They only grow, so amounts already
    // counted survive, and new slots start at 0.
    gather.stored.resize(std::max(gather.stored.size(), needs.size()), 0);
    gather.transit.resize(std::max(gather.transit.size(), needs.size()), 0);

    for (std::size_t i = 0; i < needs.size(); ++i) {
        const auto [need, material] = needs[i];
        // Units on their way count like delivered ones, otherwise several citizens would fetch the
        // same missing amount.
        const std::int32_t booked = core::saturating_add(gather.stored[i], gather.transit[i]);
        if (booked >= need) continue;
        // The search asks for a single unit, so a stock smaller than the whole need still
        // qualifies; the amount is cut to fit further down.
        const StockSearchResult source = find_material_near(ctx, material, 1, StockMode::Take, cell);
        if (!source.found) continue;

        std::int32_t remaining = core::saturating_sub(need, booked);
        const std::int32_t unit = material_unit(ctx, material);
        const std::int32_t free = citizen_free_capacity(ctx, citizen);
        // Cuts the load to what the citizen can carry. With a need of 20 and 10 booked, 10 remain;
        // at unit size 4 and 18 free, 40 doesn't fit, so he takes 18 / 4 = 4.
        if (free < core::saturating_mul(unit, remaining)) remaining = free / unit;
        // At least one unit was missing, so zero or less here means the citizen lacks room for
        // even one. He is sent to storage, and neither the job nor the transit count changes.
        if (remaining <= 0) {
            HM_ASSERT(table.order_to_storage != nullptr, "no storage order");
            table.order_to_storage(ctx, citizen);
            return JobStepResult::Assigned;
        }

        HM_ASSERT(source.inventory < ctx.town.inventories.size(), "stock search gave no inventory");
        std::int32_t available = 0;
        // Reserved units are not available: 12 in stock with 5 reserved leave 7, and with room for
        // 4 the amount becomes 4.
        for (const InventoryItem& item : ctx.town.inventories[source.inventory].items)
            if (item.material == material) available = core::saturating_sub(item.count, item.reserved);
        const std::int32_t amount = std::min(available, remaining);

        const std::int32_t source_cell = source.target.cell;
        const std::uint64_t total = site_parts_total(ctx, host);
        std::optional<std::uint64_t> best;
        std::int32_t best_cost = std::numeric_limits<std::int32_t>::max();
        // Looks for the build point that is cheapest to reach from the stock, not from the
        // citizen. On equal cost the lower index stays, because the comparison is strict.
        for (std::uint64_t k = 0; k < total; ++k) {
            const Vec3 p = site_build_point_position(ctx, host, k);
            const std::int32_t point_cell = world_to_cell_index(ctx.width, p.x, p.y);
            if (!same_region(ctx, source_cell, point_cell)) continue;
            const TravelCost c = travel_cost_between_cells(ctx, source_cell, point_cell);
            if (!best || c.cost < best_cost) {
                best = k;
                best_cost = c.cost;
            }
        }
        // With no point in the stock's region, or only points costing 65535 or more, the step ends
        // without trying the remaining materials.
        if (!best || best_cost >= 0xFFFF) return JobStepResult::Exhausted;
        const Vec3 point = site_build_point_position(ctx, host, *best);
        const std::int32_t point_cell = world_to_cell_index(ctx.width, point.x, point.y);
        // The distance tested is the one between the citizen and the build point; the way by the
        // stock is not part of these arguments.
        if (!job_accepts_distance(ctx, job, citizen, point_cell, cell, pass_time)) return JobStepResult::Skip;

        const std::vector<StockCandidate> storages = town_storage_candidates(ctx.town);
        const EntityId storage = source.position < storages.size() ? storages[source.position].entity : 0;
        HM_ASSERT(table.order_gather_for_site != nullptr, "no gathering order");
        // Packs amount and need index into one number, amount times 256 plus index: 4 units for
        // need 2 give 1026. The two can be told apart only while the index stays below 256.
        const auto packed = static_cast<std::int32_t>(
            core::wrapping_add(core::wrapping_mul(static_cast<std::uint32_t>(amount), 256u), static_cast<std::uint32_t>(i)));
        table.order_gather_for_site(ctx, citizen, job, host, point, source.inventory, storage, source.target.position,
                                    material, amount, packed);
        claim_job(ctx, job, citizen);
        // Booked at once, before anything is delivered. In the example above the booked amount
        // goes from 10 to 14, so the next citizen sees 6 missing.
        gather.transit[i] = core::saturating_add(gather.transit[i], amount);
        return JobStepResult::Assigned;
    }
    return JobStepResult::Exhausted;
}

JobStepResult build_structure_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen,
                                   Micros) {
    const Workplace* workplace = enabled_workplace(ctx, job.entity);
    if (workplace == nullptr) return JobStepResult::Exhausted;
    auto& build = std::get<job::BuildStructure>(job.kind);
    const EntityId host = job.entity;
    const std::uint64_t total = site_parts_total(ctx, host);
    // There is no use for more citizens than the site has build points.
    if (total <= build.citizens.size()) return JobStepResult::Exhausted;

    // A limit of 0 means that none was set, and the default applies.
    const std::int32_t limit = workplace->limit != 0 ? workplace->limit : workplace->default_limit;
    // When the workplace is full, a citizen already on its list may still take a build point; a
    // newcomer is turned away.
    if (std::cmp_equal(workplace->workers.size(), limit) &&
        std::find(workplace->workers.begin(), workplace->workers.end(), citizen) == workplace->workers.end())
        return JobStepResult::Exhausted;

    // Newly added points start free, and the marks of existing ones are kept.
    if (build.occupied.size() < total) build.occupied.resize(total, 0);
    const auto points = static_cast<std::int32_t>(build.occupied.size());
    const auto free = static_cast<std::int32_t>(std::count(build.occupied.begin(), build.occupied.end(), 0));
    if (free == 0) return JobStepResult::Exhausted;

    const std::int32_t cell = citizen_cell(ctx, citizen);
    // Moves the cursor round the points: with 4 points it goes 2, 3, 0. A cursor that is negative
    // or past the end starts again at 0. It is kept in the job, so the next call goes on from
    // where this one stopped.
    auto advance = [&] { build.cursor = build.cursor + 1 >= points || build.cursor < 0 ? 0 : build.cursor + 1; };
    auto is_free = [&](std::int32_t k) { return k >= 0 && k < points && build.occupied[static_cast<std::size_t>(k)] == 0; };

    std::optional<std::int32_t> taken;
    std::optional<std::int32_t> candidate;
    Vec3 stand{};
    for (std::int32_t attempt = 0; attempt < free && !taken; ++attempt) {
        if (attempt == 0) {
            // Walks on to the next free point. One full round is enough, since at least one point
            // is known to be free.
            for (std::int32_t moved = 0; moved < points; ++moved) {
                advance();
                if (is_free(build.cursor)) {
                    candidate = build.cursor;
                    break;
                }
            }
        } else {
            advance();
            if (is_free(build.cursor)) candidate = build.cursor;
        }
        const auto index = static_cast<std::uint64_t>(candidate.value_or(0));
        stand = site_build_point_position(ctx, host, index);
        const std::int32_t point_cell = world_to_cell_index(ctx.width, stand.x, stand.y);
        // Cell 0 is a cell like any other: a site in the map's corner must be
        // buildable too.
        if (candidate && same_region(ctx, cell, point_cell)) taken = candidate;
    }
    if (!taken) return JobStepResult::Exhausted;

    order_construction_work(ctx, citizen, job, host, stand, *taken);
    claim_job(ctx, job, citizen);
    // Marks the point as taken so that later calls pass over it; nothing in this step frees it
    // again.
    build.occupied[static_cast<std::size_t>(*taken)] = 1;
    return JobStepResult::Assigned;
}

}  // namespace hm::game
