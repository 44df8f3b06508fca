// Employment copies and residence records.
#include "hm/game/layout/town/employment.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"

namespace hm::game {

// Copies employment out of the citizen records for rules to work on, and creates and retires
// residence records. A snapshot is as long as the shorter of the record list and the can-work
// list, so the latter must be filled beforehand or the snapshot comes out empty. Changes to it
// reach the town only when written back.
std::vector<WorkerView> snapshot_employment(const TownContext& ctx) {
    const auto& records = ctx.town.agents.citizen_records;
    const std::size_t n = std::min(records.size(), ctx.can_work.size());
    std::vector<WorkerView> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back({records[i].workplace, records[i].home, records[i].profession, ctx.can_work[i] != 0});
    return out;
}

void remove_workplace_from_profession(ProfessionRegistry& professions, EntityId building, std::uint64_t profession) {
    const auto it = professions.profession_workplaces.find(profession);
    if (it == professions.profession_workplaces.end()) return;
    // The profession keeps its list even when this empties it.
    std::erase(it->second, building);
}

ResidenceRecord new_residence_record(const ResidenceSettings& settings, std::uint64_t inventory) {
    ResidenceRecord r;
    // A setting of zero or less still gives one family slot, though the stored settings keep the
    // original number.
    r.families.resize(static_cast<std::size_t>(std::max(1, settings.families)));
    r.settings = settings;
    r.inventory = inventory;
    return r;
}

void residence_leave_service(TownContext& ctx, EntityId building) {
    Town& town = ctx.town;
    // The record leaves the town's map before anyone is evicted, so the eviction rule has to work
    // on the record passed to it, not look it up by building.
    const auto node = town.building_records.extract(building);
    if (node.empty()) return;
    ResidenceRecord record = std::move(node.mapped());
    HM_ASSERT(ctx.hooks.evict_from_residence != nullptr, "no eviction rule");
    for (auto& family : record.families) {
        while (!family.empty()) {
            const std::size_t before = family.size();
            ctx.hooks.evict_from_residence(ctx, record, family.front());
            // An eviction must take the citizen out; never spin on one that
            // did not.
            if (family.size() >= before) family.erase(family.begin());
        }
    }
    std::erase(town.professions.residences, building);
    const auto site = town.sites.find(building);
    HM_ASSERT(site != town.sites.end(), "no entry found for key");
    // The record, its families now empty, is parked on the site, which must therefore exist.
    site->second.residence = std::move(record);
}

}  // namespace hm::game
