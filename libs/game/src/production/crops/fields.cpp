// Crop fields: the layout of the cells, their recount, the planting and
// tending messages, the mean growth and the end of planting.
#include <algorithm>
#include <utility>

#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/production/crops/crops.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"
#include "crops_detail.hpp"

namespace hm::game {

using namespace crops_detail;

// Marks each position from start up to, but not including, end that period divides. Period 3 over
// 0 to 7 marks positions 0, 3 and 6. Period 0 marks nothing, and an end at or below start gives an
// empty list.
std::vector<bool> crop_mark_pattern(std::int32_t period, std::int32_t start, std::int32_t end) {
    std::vector<bool> out;
    if (end > start) out.reserve(static_cast<std::size_t>(static_cast<std::int64_t>(end) - start));
    // The counter is 64 bits wide so that it can step past the largest 32-bit end without
    // overflowing.
    for (std::int64_t v = start; v < end; ++v) out.push_back(period != 0 && v % period == 0);
    return out;
}

// Builds the cells of a field, spreads the crop's marks over them at random, stores them in the
// site and returns the id of the new planting job.
JobId crop_field_layout(TownContext& ctx, JobRegistry& registry, EntityId field) {
    Town& town = ctx.town;
    const PlacedEntity& p = placed_at(town, field);
    const std::int64_t width = ctx.width;
    // A negative size becomes 0, which gives no cells and keeps the conversion to an unsigned size
    // below from turning into a huge reservation.
    const std::int32_t w = std::max(p.w, 0);
    const std::int32_t h = std::max(p.h, 0);
    std::vector<CropFieldCell> cells;
    cells.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // Cells run row by row, and the place in this list is the slot number that
    // crop_field_work_cell takes. On a map 100 wide, a field at x 5, y 2 has its cell j 1, k 3 at
    // 3 * 100 + 5 + 3 = 308.
    for (std::int32_t j = 0; j < h; ++j)
        for (std::int32_t k = 0; k < w; ++k)
            cells.push_back({static_cast<std::int32_t>((p.y + j) * width + p.x + k), kCellUnplanted, std::nullopt, 0});
    const auto n = static_cast<std::uint32_t>(cells.size());

    Site* site = find_site(ctx, field);
    std::vector<std::uint8_t> marks(n, 0);
    bool marked = false;
    std::optional<std::uint64_t> crop;
    if (site != nullptr && site->crop_field) crop = site->crop_field->crop;
    // The mark period is reached from the crop through its natural template to the raw material.
    // If one link is missing or out of range, all marks stay 0 and the field counts as unmarked.
    if (crop && *crop < town.templates.size()) {
        const std::optional<std::uint64_t> natural = town.templates[*crop].natural_template;
        if (natural && *natural < town.templates.size()) {
            const std::optional<std::uint64_t> material = town.templates[*natural].raw_material;
            if (material && *material < town.raw_materials.size()) {
                const std::vector<bool> pattern =
                    crop_mark_pattern(town.raw_materials[*material].mark_period, 0, static_cast<std::int32_t>(n));
                for (std::uint32_t i = 0; i < n; ++i) marks[i] = pattern[i] ? 1 : 0;
                marked = true;
            }
        }
    }
    // One draw per cell, whether a crop was chosen or not.
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t q = core::rand_below(ctx.rng, n);
        // Swapping moves marks without adding or losing any: 7 cells with period 3 keep exactly 3
        // marks wherever they land.
        if (q != i) std::swap(marks[i], marks[q]);
    }
    for (std::uint32_t i = 0; i < n; ++i) cells[i].mark = marks[i];
    if (site != nullptr && site->crop_field) {
        site->crop_field->flag_49 = marked ? 1 : 0;
        site->crop_field->cells = cells;
    }

    job::PlantArea plant;
    if (crop && *crop < town.templates.size()) plant.description = town.templates[*crop].key;
    plant.cells.assign(n, 1);
    return site_add_job(ctx, registry, field, workplace_job(ctx, field, std::move(plant)), 1, true);
}

// Brings the cell states in line with the map before counting them. A planted cell stays planted
// only while its recorded plant still stands there and is natural; otherwise it turns emptied,
// loses its plant and is counted as done in the same pass.
CropFieldCounts crop_field_recount(TownContext& ctx, EntityId field) {
    Site* site = find_site(ctx, field);
    if (site == nullptr || !site->crop_field) return {};
    const TownMap& map = ctx.town.town_map;
    CropFieldCounts n;
    for (CropFieldCell& c : site->crop_field->cells) {
        if (c.state == kCellPlanted) {
            const std::optional<EntityId> occupant = cell_occupant(map, c.cell);
            // The order matters: the missing occupant and missing plant are ruled out before
            // either value is read.
            if (!occupant || !c.plant || *occupant != *c.plant || !is_natural(ctx, *occupant)) {
                c.state = kCellEmptied;
                c.plant.reset();
            }
        }
        ++n.cells;
        if (c.state == kCellPlanted) ++n.planted;
        if (c.state == kCellEmptied) ++n.done;
    }
    return n;
}

JobId crop_field_close_job(TownContext& ctx, JobRegistry& registry, EntityId field) {
    // The id is read before the removal and returned in either case, so a returned id does not
    // tell whether a job was removed.
    const JobId id = site_at(ctx, field).job;
    if (id >= 0 && registry.works.contains(id)) site_remove_job(ctx, registry, field);
    return id;
}

// Message 0 records a planting in the cell and message 1 tends the plant on it. Other messages, a
// slot outside the cells and a site that is no crop field change nothing.
void crop_field_work_cell(TownContext& ctx, EntityId field, std::int32_t message, std::int32_t slot) {
    Site* site = find_site(ctx, field);
    if (site == nullptr || !site->crop_field || slot < 0 ||
        static_cast<std::size_t>(slot) >= site->crop_field->cells.size())
        return;
    CropFieldCell& cell = site->crop_field->cells[static_cast<std::size_t>(slot)];
    const std::optional<EntityId> occupant = cell_occupant(ctx.town.town_map, cell.cell);
    if (message == 0) {
        // The cell's mark is handed on to the plant, keyed by its entity. The cell becomes planted
        // even without an occupant, and the next crop_field_recount then turns it emptied.
        if (occupant) ctx.town.natural_marks[*occupant] = cell.mark;
        cell.plant = occupant;
        cell.state = kCellPlanted;
        return;
    }
    if (message != 1 || !occupant) return;
    const SiteTemplate& st = site_template_of(ctx, *site);
    const float f = st.crop ? st.crop->tend_fraction : 0.0f;
    PlacedEntity& plant = placed_at(ctx, *occupant);
    HM_ASSERT(plant.template_index < ctx.town.templates.size(), "template index outside the list");
    const EntityTemplate& t = ctx.town.templates[plant.template_index];
    // Plants without growth parameters, of fixed form or not growing at present gain nothing from
    // tending.
    if (!t.growth_params || t.growth_params->growth_form == kGrowthFormFixed || plant.growth.state == GrowthKind::None)
        return;
    const GrowthParams params = *t.growth_params;
    // Tending advances growth by a share of the whole growing time, at 300 seconds a month: a
    // fraction of 0.5 over 4 months gives 600 seconds. Without crop settings the fraction is 0.
    const Micros elapsed = seconds_to_micros(static_cast<double>(f * params.growth_months * 300.0f));
    const GrowthEnd end =
        plant_growth_step(plant.growth, params, plant.growth_value, elapsed, ctx.temperature, false);
    // The extra growth can bring the plant to its end, which must then be carried out here.
    if (end.ended) end_natural_entity(ctx, *occupant, end.end_value);
}

// The sum is divided by all cells, so unplanted and emptied ones pull the mean down, and growth
// above 1 counts as 1. Four cells with two plants at 0.5 and 1.4 give 1.5 / 4 = 0.375.
float crop_field_mean_growth(const CropFieldPart& field, const std::vector<PlacedEntity>& placed) {
    if (field.cells.empty()) return 0.0f;
    float sum = 0.0f;
    for (const CropFieldCell& c : field.cells) {
        if (c.state != kCellPlanted || !c.plant) continue;
        HM_ASSERT(*c.plant < placed.size(), "plant outside the placed list");
        sum += std::min(placed[*c.plant].growth_value, 1.0f);
    }
    return sum / static_cast<float>(field.cells.size());
}

float crop_field_ripeness(TownContext& ctx, EntityId field) {
    const Site* site = find_site(ctx, field);
    if (site == nullptr || !site->crop_field) return 0.0f;
    return crop_field_mean_growth(*site->crop_field, ctx.town.placed);
}

void crop_field_end_planting(TownContext& ctx, EntityId field) {
    Site& site = site_at(ctx, field);
    // A pending state takes precedence over the current one, so a field about to leave LayingOut
    // is no longer touched, while one about to enter it already is.
    const std::int8_t state = site.machine.pending >= 0 ? site.machine.pending : site.machine.state;
    if (state != state_id(SiteState::LayingOut) || !site.crop_field) return;
    // Cells that were never planted become emptied, so that crop_field_recount includes them among
    // the done ones. Planted cells keep their state.
    for (CropFieldCell& c : site.crop_field->cells)
        if (c.state == kCellUnplanted) c.state = kCellEmptied;
}

}  // namespace hm::game
