// The field and orchard job steps: planting a field's cells (two neighbours
// at a time), tending a random cell, and planting an orchard's free tree
// slots.
#include "common.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/produce/produce.hpp"

namespace hm::game {

using namespace production_detail;

namespace {

// Hands one citizen one field or orchard task per call. A step checks the crew size and the host
// site, picks a cell or tree slot the citizen can reach, issues the order and claims the job. Only
// after that do the two planting steps reserve their slots in the job's `keyed` and `cells`, so a
// return before the order reserves nothing. An overfull crew or a lack of plantable slots gives
// Exhausted, while a host without the needed field or orchard gives Skip.
constexpr std::uint8_t kTendKind = 13;
constexpr std::uint8_t kOrchardKind = 14;

// The template a job's crop or tree description names.
std::optional<std::uint64_t> template_named(const TownContext& ctx, const std::optional<std::string>& key) {
    // A job without a description and a key that no template carries both give nullopt. Otherwise
    // the result is an index into the town's template list, the first one if keys repeat.
    if (!key) return std::nullopt;
    const auto& templates = ctx.town.templates;
    for (std::uint64_t i = 0; i < templates.size(); ++i)
        if (templates[i].key == *key) return i;
    return std::nullopt;
}

// The stand cell for work on `target`, reachable from the citizen's cell.
std::optional<std::int32_t> produce_reachable_stand(const TownContext& ctx, std::int32_t target, std::int32_t from,
                                            std::uint32_t mask) {
    // Only the nearest stand is tried: if it lies in another region than the citizen, the target
    // is given up without looking for a second stand.
    const std::optional<std::int32_t> stand = nearest_work_cell(ctx, target, from, mask);
    if (!stand || !same_region(ctx, from, *stand)) return std::nullopt;
    return stand;
}

}  // namespace

JobStepResult tend_area_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen, Micros) {
    const EntityId host = job.entity;
    // Orchards leave before the job's variant is read, since std::get throws when the job holds
    // another kind than TendArea.
    if (const Site* site = find_site(ctx, host); site != nullptr && site->orchard)
        return call_slot(calls(ctx).tend_orchard_step, "no orchard tending step")(ctx, job, citizen);
    auto& tend = std::get<job::TendArea>(job.kind);
    if (std::cmp_less(max_workers_of(ctx, host), tend.citizens.size())) return JobStepResult::Exhausted;
    const std::int32_t cell = citizen_cell(ctx, citizen);
    const Site* site = find_site(ctx, host);
    if (site == nullptr || !site->crop_field) return JobStepResult::Skip;
    const auto n = static_cast<std::uint32_t>(site->crop_field->cells.size());
    const std::uint32_t i = core::rand_below(ctx.rng, n);
    // This also covers an empty field: with n = 0 the test holds for any unsigned draw, so `cells`
    // is not indexed.
    if (n <= i) return JobStepResult::Skip;

    const std::int32_t target = site->crop_field->cells[i].cell;
    const std::optional<std::int32_t> stand = produce_reachable_stand(ctx, target, cell, kWalkMask);
    // There is one draw per call. An unreachable cell is not replaced by another one, so the
    // citizen gets a new chance only when the step runs again.
    if (!stand) return JobStepResult::Skip;
    const Vec3 point = cell_world_position(ctx, target);
    const Vec3 at = cell_world_position(ctx, *stand);
    // The message names the cell by its position i in the field's list, not by its map cell.
    const ComponentMessage message{.entity_present = 1,
                                   .entity = host,
                                   .message = 1,
                                   .value_38 = static_cast<std::int32_t>(i),
                                   .value_3c = 0,
                                   .component_type = kTendKind};
    order_tend(ctx, citizen, job, at, point, message);
    claim_job(ctx, job, citizen);
    return JobStepResult::Assigned;
}

JobStepResult plant_area_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen, Micros) {
    const EntityId host = job.entity;
    auto& plant = std::get<job::PlantArea>(job.kind);
    if (std::cmp_less(max_workers_of(ctx, host), plant.keyed.size())) return JobStepResult::Exhausted;
    const Site* site = find_site(ctx, host);
    if (site == nullptr || !site->crop_field) return JobStepResult::Skip;
    const std::vector<CropFieldCell> cells = site->crop_field->cells;
    const std::int32_t cell = citizen_cell(ctx, citizen);

    const std::size_t l = plant.cells.size();
    // Stays true only while no slot still to be planted turns up. A nonzero slot that is keyed or
    // out of reach clears it, so "nothing chosen" can be told apart from "nothing left".
    bool untouched = true;
    std::optional<std::size_t> chosen;
    bool partner = false;
    std::int32_t stand = 0;
    for (std::size_t s = 0; s < l && !chosen; ++s) {
        if (plant.cells[s] == 0) continue;
        const auto key = static_cast<std::int32_t>(s);
        if (plant.keyed.contains(key)) {
            untouched = false;
            continue;
        }
        HM_ASSERT(s < cells.size(), "planting slot outside the field's cells");
        const std::optional<std::int32_t> at = produce_reachable_stand(ctx, cells[s].cell, cell, kPlantMask);
        if (!at) {
            untouched = false;
            continue;
        }
        chosen = s;
        stand = *at;
        // The partner is the next slot in the list, taken only if it is still to be planted and
        // not keyed. The stand found for s serves both cells.
        partner = s + 1 < l && plant.cells[s + 1] != 0 && !plant.keyed.contains(key + 1);
    }
    if (!chosen) {
        // Planting ends only when every slot is 0 and no citizen is keyed. With cells {0, 1, 0}
        // and slot 1 out of reach, the step returns Exhausted but the field is not marked planted.
        if (untouched && plant.keyed.empty()) call_slot(calls(ctx).mark_field_planted, "no end of planting")(ctx, host);
        return JobStepResult::Exhausted;
    }
    const std::size_t s = *chosen;
    std::vector<std::pair<std::int32_t, std::int32_t>> pairs{{cells[s].cell, static_cast<std::int32_t>(s)}};
    if (partner) {
        HM_ASSERT(s + 1 < cells.size(), "planting slot outside the field's cells");
        pairs.emplace_back(cells[s + 1].cell, static_cast<std::int32_t>(s + 1));
    }
    // Without a partner the high half holds l, which is one past the last slot and so cannot be
    // mistaken for one. With s = 4 and a partner the word is 4 | 5 << 16 = 327684; alone in a
    // field of 20 slots it is 4 | 20 << 16 = 1310724.
    const std::uint32_t high = static_cast<std::uint32_t>(partner ? s + 1 : l);
    const auto packed = static_cast<std::int32_t>((static_cast<std::uint32_t>(s) & 0xFFFFu) | (high << 16));
    const std::optional<std::uint64_t> crop = template_named(ctx, plant.description);
    // An unknown crop does not stop the order: the flag goes out as false with index 0, so the
    // index means something only when the flag is true.
    order_crop_field_work(ctx, citizen, job, host, crop.has_value(), crop.value_or(0), cell_world_position(ctx, stand),
                          pairs, packed);
    claim_job(ctx, job, citizen);
    // Zeroing the slot keeps later calls from choosing it again, and the keyed entry holds back
    // the end of planting although the slot already reads 0.
    for (const auto& [c, slot] : pairs) {
        plant.keyed[slot] = citizen;
        plant.cells[static_cast<std::size_t>(slot)] = 0;
    }
    return JobStepResult::Assigned;
}

JobStepResult plant_orchard_step(const JobStepTable&, TownContext& ctx, Job& job, CitizenIndex citizen, Micros) {
    const EntityId host = job.entity;
    // The refresh has to come before the trees are copied below, because the slot search reads
    // each tree's state from that copy.
    call_slot(calls(ctx).orchard_tree_state, "no orchard tree refresh")(ctx, host);
    auto& plant = std::get<job::PlantOrchard>(job.kind);
    if (std::cmp_less(max_workers_of(ctx, host), plant.keyed.size())) return JobStepResult::Exhausted;
    const Site* site = find_site(ctx, host);
    if (site == nullptr || !site->orchard) return JobStepResult::Skip;
    const std::vector<OrchardTree> trees = site->orchard->trees;
    const std::int32_t cell = citizen_cell(ctx, citizen);

    std::optional<std::size_t> chosen;
    std::int32_t stand = 0;
    for (std::size_t i = 0; i < trees.size() && !chosen; ++i) {
        // The flags run opposite to field planting: here 0 is a free slot and 1 a taken one. Trees
        // beyond the end of `plant.cells` are passed over.
        if (i >= plant.cells.size() || plant.cells[i] != 0) continue;
        if (plant.keyed.contains(static_cast<std::int32_t>(i)) || trees[i].state != 0) continue;
        const std::optional<std::int32_t> at = produce_reachable_stand(ctx, trees[i].cell, cell, kPlantMask);
        if (!at) continue;
        chosen = i;
        stand = *at;
    }
    if (!chosen) return JobStepResult::Exhausted;
    const std::optional<std::uint64_t> tree = template_named(ctx, plant.description);
    // Unlike a field, an orchard needs its template. Leaving here, before the order, keeps the
    // chosen slot free.
    if (!tree) return JobStepResult::Exhausted;

    const auto slot = static_cast<std::int32_t>(*chosen);
    const ComponentMessage target{.entity_present = 1,
                                  .entity = host,
                                  .message = 0,
                                  .value_38 = slot,
                                  .value_3c = 0,
                                  .component_type = kOrchardKind};
    order_timed_work(ctx, citizen, job, *tree, cell_world_position(ctx, stand), trees[*chosen].cell, host, target, slot);
    claim_job(ctx, job, citizen);
    plant.keyed[slot] = citizen;
    plant.cells[*chosen] = 1;
    return JobStepResult::Assigned;
}

}  // namespace hm::game
