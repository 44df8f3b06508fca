// The herbalist's, forester's and hunter's job steps.
#include <algorithm>
#include <cmath>
#include <utility>

#include "hm/core/numeric.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/layout/delivery/clearing.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/storage.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/layout/world/floor.hpp"
#include "hm/game/nature/growth/growth.hpp"
#include "hm/game/production/gatherers/gatherers.hpp"

namespace hm::game {

namespace {

// Trees whose wood is food or of this class stand for other work than the
// forester's.
constexpr std::uint32_t kUnfelledClasses = bits_of(MaterialFlag::Food, MaterialFlag::Medicine);
// For a unit normal a z of 0.97 is a tilt of about 14 degrees, so steeper ground takes no
// saplings.
constexpr float kPlantMinNormalZ = 0.97f;
constexpr float kPlantMaxHeight = 1000.0f;

// The category comes from template data and is clamped before indexing: -3 reads the first entry
// and a number past the end reads the last, so no category reaches outside the array. The result
// refers into the town and follows later changes to the limit.
const ProductionLimit& limit_of(const TownContext& ctx, std::int64_t category) {
    const auto i = static_cast<std::size_t>(std::clamp<std::int64_t>(category, 0, kMaterialCategories - 1));
    return ctx.town.production_limits[i];
}

// Equality counts as reached, so a limit of 0 stops the work even while nothing is in stock.
bool limit_reached(const TownContext& ctx, std::int64_t category) {
    const ProductionLimit& l = limit_of(ctx, category);
    return l.current >= l.limit;
}

// The workplace's "production limit reached" flag; a building without a
// workplace entry has none to set.
void set_limit_flag(TownContext& ctx, EntityId building, bool reached) {
    const auto it = ctx.town.professions.workplaces.find(building);
    if (it == ctx.town.professions.workplaces.end()) return;
    std::uint32_t& flags = it->second.flags;
    // Written on both outcomes, so a call with `reached` false takes the flag down again once the
    // stock has fallen below the limit.
    put_flag(flags, WorkplaceFlag::Stopped, reached);
}

// Has to hold for a cell before it goes to regionless, which indexes the cell kinds without a
// check of its own. Cells from throw_dart have their row and column bounded by the map's width
// already; the activity cell of a building does not.
bool gatherers_on_map(const TownContext& ctx, std::int32_t cell) {
    return cell >= 0 && static_cast<std::size_t>(cell) < ctx.town.town_map.cell_count();
}

// Water, cliffs and the other kinds without a region.
bool regionless(const TownMap& map, std::int32_t cell) {
    return kind_in(kRegionlessKindMask, map.cell_types[static_cast<std::size_t>(cell)]);
}

// A cell past the end of the region table reads as region 0, which the forester's step treats as
// belonging to no region.
std::uint16_t gatherers_region_of(const TownContext& ctx, std::int32_t cell) {
    const auto& regions = ctx.town.agents.regions;
    const auto i = static_cast<std::size_t>(cell);
    return i < regions.size() ? regions[i] : 0;
}

// The natural entity growing on the cell that can be cleared away.
const PlacedEntity* natural_on(const TownContext& ctx, std::int32_t cell, EntityId& id) {
    // The occupant's index and its template's index are both checked before use, because the map
    // cell holds only a number and not a pointer to the entity.
    const std::optional<EntityId> occupant = upper_occupant(ctx.town.town_map, cell);
    if (!occupant || *occupant >= ctx.town.placed.size()) return nullptr;
    const PlacedEntity& p = ctx.town.placed[*occupant];
    if (p.template_index >= ctx.town.templates.size()) return nullptr;
    const EntityTemplate& t = ctx.town.templates[p.template_index];
    // Without a clearing description no clearing order can be given: such an
    // entity is passed over rather than sending the worker off with nothing
    // to do.
    if (!t.natural || !t.clearing) return nullptr;
    // The id is written only together with a non-null result; on the other paths the caller's
    // value stays as it was.
    id = *occupant;
    return &p;
}

// The stand cell for work on `target`, nearest to the worker and reachable
// from his cell.
std::optional<std::int32_t> stand_cell(TownContext& ctx, std::int32_t target, std::int32_t worker) {
    // The region test comes last because town_cells_connected builds a region view on each call,
    // while the checks before it are simple comparisons.
    const std::optional<std::int32_t> stand = nearest_work_cell(ctx, target, worker, kClearMask);
    if (!stand || !gatherers_on_map(ctx, *stand) || !town_cells_connected(ctx, *stand, worker)) return std::nullopt;
    return stand;
}

// Flat free ground that is not held for something else, near the ground
// level and nearly level.
bool plantable(const TownContext& ctx, std::int32_t cell) {
    const TownMap& map = ctx.town.town_map;
    const auto i = static_cast<std::size_t>(cell);
    // The kind is read unchecked, so the cell must be on the map. The occupancy and clearance
    // tables may be shorter than the map: a cell beyond their end counts as free.
    if (cell_kind_of(map.cell_types[i]) != kKindFlat) return false;
    if (i < map.occupancy.size() && map.occupancy[i].set != 0) return false;
    if (i < map.clearance.size() && map.clearance[i] != 0) return false;
    const auto w = static_cast<std::int32_t>(ctx.width);
    const Vec3 c = cell_centre(w, cell);
    const FloorHeight h = floor_height_at(map.floors, w, ctx.heights, c.x, c.y);
    // The absolute value refuses deep hollows as well as high ground: -1200 fails just as 1200
    // does.
    return std::fabs(h.height) <= kPlantMaxHeight && h.normal.z >= kPlantMinNormalZ;
}

// Whether the tree's wood is of a class the forester leaves standing.
bool left_standing(const TownContext& ctx, const PlacedEntity& tree) {
    // The template index is not checked here; the tree has to come from natural_on, which has done
    // so.
    const EntityTemplate& t = ctx.town.templates[tree.template_index];
    // When the wood cannot be traced to a known material the answer is false, so such a tree may
    // be felled.
    if (!t.yield_template || *t.yield_template >= ctx.town.templates.size()) return false;
    const std::optional<std::uint64_t> material = ctx.town.templates[*t.yield_template].raw_material;
    if (!material || *material >= ctx.town.raw_materials.size()) return false;
    return (ctx.town.raw_materials[*material].flags & kUnfelledClasses) != 0;
}

// When the darts found nothing: a short wait while the misses do not pass
// the number of darts, then the goods to storage, then nothing.
JobStepResult wait_or_give_up(TownContext& ctx, Job& job, CitizenIndex citizen, std::int32_t darts,
                              JobWorkerSet& workers, std::int32_t& misses) {
    // Equality still waits, so with 5 darts and a counter starting at 0 there are six waits, at 0
    // to 5. The counter then stands at 6 and later calls fall through to the storage test until
    // something resets it. With no darts there is a single wait.
    if (darts >= misses) {
        order_short_work(ctx, citizen, job, 0);
        citizen_assign_work_id(ctx.town.agents.citizen_records, citizen, job.profession, job.id);
        workers.insert(citizen);
        misses = core::saturating_add(misses, 1);
        return JobStepResult::Assigned;
    }
    // The worker may hold goods from earlier finds; they are sent to storage before he is
    // released, and Skip is returned only when he carries nothing that weighs.
    if (carried_load(ctx, citizen) >= 1) {
        order_to_storage(ctx, citizen);
        return JobStepResult::Assigned;
    }
    return JobStepResult::Skip;
}

}  // namespace

// Throws a fixed number of darts around the job's cell and takes the first that lands on a grown,
// wanted plant within reach, so the choice is random and not the nearest. A radius of 10 gives the
// root of 314.16, about 17.7 before it is made a whole number of darts. If none hits,
// wait_or_give_up decides.
JobStepResult herbalist_work_step(TownContext& ctx, Job& job, CitizenIndex citizen) {
    const EntityId host = job.entity;
    const Site* site = find_site(ctx, host);
    if (site == nullptr) return JobStepResult::Skip;
    const SiteTemplate& st = site_template_of(ctx, *site);
    if (!st.has_herbalist || !st.herb_templates) return JobStepResult::Skip;
    const bool limited = limit_reached(ctx, st.herbalist_value);
    // Set before the early returns below, so the building shows the limit even though the step
    // then ends without an order.
    set_limit_flag(ctx, host, limited);
    auto* work = std::get_if<job::HerbalistWork>(&job.kind);
    if (work == nullptr) return JobStepResult::Skip;
    if (limited) return JobStepResult::Exhausted;
    // Only a count above the maximum ends the step. With room for 3, a set of 3 goes on, which
    // lets a citizen already in it receive his next order; a set of 4 does not.
    if (std::cmp_less(max_workers_of(ctx, host), work->citizens.size())) return JobStepResult::Exhausted;

    const std::vector<std::uint64_t> herbs = *st.herb_templates;
    const std::int32_t start = site_activity_cell(ctx, host);
    const std::int32_t worker = citizen_cell(ctx, citizen);
    const std::int32_t r = gatherer_radius(st, ctx.width);
    const std::int32_t n = gatherer_attempts(r);
    const TownMap& map = ctx.town.town_map;
    for (std::int32_t i = 0; i < n; ++i) {
        // An empty result is a spent dart and not a reason to throw again, so the loop stays
        // bounded by n. Each throw advances the shared generator, so adding or dropping one
        // changes the random results that follow.
        const std::optional<std::int32_t> cell = throw_dart(ctx.rng, r, job.cell, ctx.width);
        if (!cell || regionless(map, *cell)) continue;
        // A building without a place of its own measures no way to the dart.
        if (!gatherers_on_map(ctx, start) || town_travel_cost(ctx, start, *cell) > 2 * r) continue;
        EntityId plant = 0;
        const PlacedEntity* p = natural_on(ctx, *cell, plant);
        if (p == nullptr) continue;
        const bool wanted = std::find(herbs.begin(), herbs.end(), p->template_index) != herbs.end();
        // The negated comparison also refuses a growth value that is not a number. A plant already
        // listed for clearing is passed over, so that two workers are not sent to the same one.
        if (!wanted || !(p->growth_value >= 1.0f) || ctx.town.clearing.entities.contains(plant)) continue;
        const std::optional<std::int32_t> stand = stand_cell(ctx, *cell, worker);
        if (!stand) continue;
        order_clearing(ctx, citizen, job, plant, cell_world_position(ctx, *stand), 0);
        citizen_assign_work(ctx.town.agents.citizen_records, citizen, job);
        // This is the miss counter handed to wait_or_give_up; a find gives the herbalist his full
        // number of waits again.
        work->value_58 = 0;
        work->citizens.insert(citizen);
        return JobStepResult::Assigned;
    }
    return wait_or_give_up(ctx, job, citizen, n, work->citizens, work->value_58);
}

// Each dart's cell decides the work: an empty one may be planted, an occupied one may have its
// tree felled, and the first that passes its tests ends the step. The order of hits thus sets the
// mix of planting and felling when the site allows both.
JobStepResult forester_work_step(TownContext& ctx, Job& job, CitizenIndex citizen) {
    const EntityId host = job.entity;
    const Site* site = find_site(ctx, host);
    if (site == nullptr) return JobStepResult::Skip;
    // A site without a forester part (marker 2) neither plants nor cuts.
    const bool has_part = site->forester_plant != 2;
    // A marker of 0 means no planting and 2 means no forester part, so any other value plants.
    const bool plant = has_part && site->forester_plant != 0;
    const bool cut = has_part && site->forester_cut;
    const SiteTemplate& st = site_template_of(ctx, *site);
    if (!st.has_forester || !st.forester) return JobStepResult::Skip;
    const auto [tree, category] = *st.forester;
    // Only the flag here: the limit holds back the felling, not the planting.
    set_limit_flag(ctx, host, limit_reached(ctx, category));
    auto* work = std::get_if<job::ForesterWork>(&job.kind);
    if (work == nullptr) return JobStepResult::Skip;
    if (std::cmp_less(max_workers_of(ctx, host), work->citizens.size())) return JobStepResult::Exhausted;

    const std::int32_t start = site_activity_cell(ctx, host);
    const std::int32_t r = gatherer_radius(st, ctx.width);
    const std::int32_t n = gatherer_attempts(r);
    if (n > 0 && !gatherers_on_map(ctx, start)) {
        // Thrown all the same, so that the generator moves on as it would.
        for (std::int32_t i = 0; i < n; ++i) (void)throw_dart(ctx.rng, r, job.cell, ctx.width);
    } else if (n > 0) {
        const std::int32_t worker = citizen_cell(ctx, citizen);
        const TownMap& map = ctx.town.town_map;
        // A building whose own cell lies on regionless ground has no region to compare with. The
        // comparison is then dropped and the travel cost alone decides whether the dart is in
        // reach.
        const bool start_regionless = regionless(map, start);
        for (std::int32_t i = 0; i < n; ++i) {
            const std::optional<std::int32_t> cell = throw_dart(ctx.rng, r, job.cell, ctx.width);
            if (!cell || regionless(map, *cell)) continue;
            const std::uint16_t region = gatherers_region_of(ctx, *cell);
            if (!start_regionless && (region == 0 || region != gatherers_region_of(ctx, start))) continue;
            const auto at = static_cast<std::size_t>(*cell);
            if (at < map.occupancy.size() && map.occupancy[at].set != 0) continue;
            // With a radius of 10 a cost of 20 is still accepted and 21 is not, which leaves room
            // for detours. The region comparison above first sorts out cells without building a
            // region view.
            if (town_travel_cost(ctx, start, *cell) > 2 * r) continue;

            // This branch ends in a return or in the next dart, so the felling code below can rely
            // on the cell having an upper occupant.
            if (!upper_occupant(map, *cell)) {
                if (!plant || !town_cells_connected(ctx, *cell, worker) || !plantable(ctx, *cell)) continue;
                const auto w = static_cast<std::int32_t>(ctx.width);
                // The cell index is split into column and row: on a map 10 wide, cell 25 is column
                // 5, row 2.
                if (!neighbourhood_allows(seeding_context(ctx), tree, *cell % w, *cell / w)) continue;
                order_timed_work(ctx, citizen, job, tree, cell_world_position(ctx, *cell), *cell, std::nullopt,
                                 std::nullopt, 0);
                citizen_assign_work(ctx.town.agents.citizen_records, citizen, job);
                return JobStepResult::Assigned;
            }
            if (!cut) continue;
            EntityId felled = 0;
            const PlacedEntity* p = natural_on(ctx, *cell, felled);
            // The limit is tested here and not at the top, so a full stock stops the felling while
            // darts on empty ground still lead to planting.
            if (p == nullptr || limit_reached(ctx, category) || left_standing(ctx, *p)) continue;
            if (!(p->growth_value >= 1.0f) || ctx.town.clearing.entities.contains(felled)) continue;
            const std::optional<std::int32_t> stand = stand_cell(ctx, *cell, worker);
            if (!stand) continue;
            order_clearing(ctx, citizen, job, felled, cell_world_position(ctx, *stand), 0);
            citizen_assign_work(ctx.town.agents.citizen_records, citizen, job);
            return JobStepResult::Assigned;
        }
    }
    return wait_or_give_up(ctx, job, citizen, n, work->citizens, work->counter);
}

// Goods in hand go to storage before the limit is looked at, so a hunter still delivers when
// hunting has stopped.
JobStepResult hunt_work_step(TownContext& ctx, Job& job, CitizenIndex citizen) {
    if (carried_load(ctx, citizen) > 0) {
        order_to_storage(ctx, citizen);
        return JobStepResult::Assigned;
    }
    const EntityId host = job.entity;
    const Site* site = find_site(ctx, host);
    if (site == nullptr) return JobStepResult::Skip;
    const SiteTemplate& st = site_template_of(ctx, *site);
    if (!st.has_hunting || !st.hunt) return JobStepResult::Skip;
    const bool limited = limit_reached(ctx, st.hunt->second);
    set_limit_flag(ctx, host, limited);
    if (limited) return JobStepResult::Exhausted;
    auto* work = std::get_if<job::HuntWork>(&job.kind);
    if (work == nullptr) return JobStepResult::Skip;
    if (std::cmp_less(max_workers_of(ctx, host), work->citizens.size())) return JobStepResult::Exhausted;

    const std::int32_t r = gatherer_radius(st, ctx.width);
    // One dart per call, thrown before the building's cell is checked, so the generator moves on
    // whether or not the spot turns out usable.
    const std::optional<std::int32_t> cell = throw_dart(ctx.rng, r, job.cell, ctx.width);
    const std::int32_t worker = citizen_cell(ctx, citizen);
    const std::int32_t start = site_activity_cell(ctx, host);
    std::optional<Vec3> target;
    // The order of the tests matters: the dart must exist before it is read, and the costlier
    // route questions come after the simple ones.
    if (cell && gatherers_on_map(ctx, start) && !regionless(ctx.town.town_map, *cell) &&
        town_travel_cost(ctx, start, *cell) <= 2 * r && !cell_occupant(ctx.town.town_map, *cell) &&
        town_cells_connected(ctx, *cell, worker))
        target = cell_world_position(ctx, *cell);
    // An unusable dart does not end the step: the order is given with an empty target, and the
    // hunter is assigned either way.
    order_hunt(ctx, citizen, job, host, target);
    citizen_assign_work(ctx.town.agents.citizen_records, citizen, job);
    work->citizens.insert(citizen);
    return JobStepResult::Assigned;
}

}  // namespace hm::game
