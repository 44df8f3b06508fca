// The production kinds' slots of the job step table, and the check that a
// template's points fit the packed words of its tasks.
#include "common.hpp"
#include "hm/game/work/produce/produce.hpp"

namespace hm::game {

// The numbers must agree with the job kinds: the steps read their own data with std::get, which
// throws if the job holds another kind. Entries not set here are left untouched.
void add_production_job_steps(JobStepTable& table) {
    table.steps[4] = consume_produce_step;
    table.steps[5] = location_work_step;
    table.steps[9] = plant_area_step;
    table.steps[10] = tend_area_step;
    table.steps[12] = plant_orchard_step;
    table.steps[16] = fire_work_step;
    table.steps[17] = trade_work_step;
    table.steps[19] = market_work_step;
    table.steps[20] = fishing_step;
}

// Supplies the function by pointer, so callers reach it through the call table.
void add_production_calls(ProductionCalls& calls) { calls.market_drop_point = &market_drop_point; }

// Returns the first limit that is exceeded, fishing before workshop before requirements; a count
// equal to its limit still passes.
std::expected<void, PackedSlotError> check_packed_slots(const Town& town, std::uint64_t site_template) {
    HM_ASSERT(site_template < town.site_templates.size(), "site template index outside the list");
    const SiteTemplate& st = town.site_templates[site_template];
    HM_ASSERT(st.entity_template < town.templates.size(), "entity template index outside the list");
    const EntityTemplate& t = town.templates[st.entity_template];
    const std::uint64_t work_points = t.use_points.size();
    const std::uint64_t output_slots = t.create_points.size();
    if (st.has_fishing && (work_points > kMaxFishingPoints || output_slots > kMaxFishingPoints))
        return std::unexpected(PackedSlotError::FishingPoints);
    // Input and output points are checked separately, each against the full limit, not their sum.
    if (st.consume_produce && (work_points > kMaxWorkshopPoints || output_slots > kMaxWorkshopPoints))
        return std::unexpected(PackedSlotError::WorkshopPoints);
    // The limit holds for each stage by itself, so many short stages pass.
    for (const auto& stage : st.material_needs)
        if (stage.size() > kMaxRequirements) return std::unexpected(PackedSlotError::Requirements);
    return {};
}

}  // namespace hm::game
