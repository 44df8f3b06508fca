// The residences pass of a town load: houses' families and fuel,
// workplaces' workers and attended buildings' visitors.
#include <algorithm>

#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/sim/base/saved_paths.hpp"
#include "hm/sim/load/ref_lists.hpp"
#include "hm/sim/load/town_load.hpp"

namespace hm::sim {

namespace {

constexpr std::int32_t kDefaultAttendance = 15;

void load_residence(TownLoad& load, game::Town& town, game::EntityId e, const formats::Fields& f) {
    auto families = read_families(read_list_field(f, saved_path::kResidenceFamilies), load.citizens);
    const game::Micros fuel = formats::fields_read_time(f, saved_path::kResidenceFuel);
    const auto& listed_in = town.professions.residences;
    const bool listed = std::find(listed_in.begin(), listed_in.end(), e) != listed_in.end();
    const auto site = town.sites.find(e);
    if (site == town.sites.end()) return;
    const game::SiteTemplate& st = loaded_at(town.site_templates, site->second.template_index);
    if (!st.residence) return;
    // A house that has not come into service yet has no residence record:
    // its component holds no families and no fuel, and it gets its record
    // (with the description's family slots) when it comes into service. One
    // given here would be saved as family slots the file never held.
    if (!listed && !site->second.residence && families.empty() && fuel == 0) return;
    // The record the site was made with keeps what the template gave it
    // (inventory, value, limits); the save gives the families and the fuel.
    game::ResidenceRecord record = site->second.residence.value_or(game::ResidenceRecord{});
    // A house enters service with a record on the site's own inventory (where
    // its households' goods are); without a record yet, the loaded one is.
    if (!site->second.residence) record.inventory = site->second.inventory;
    const std::int32_t slots = st.residence->families;
    record.families.assign(slots >= 2 ? static_cast<std::size_t>(slots) : 1, {});
    if (!families.empty()) record.families = std::move(families);
    game::set_residence_settings(record, *st.residence);
    record.fuel = static_cast<std::int32_t>(std::clamp<game::Micros>(fuel, INT32_MIN, INT32_MAX));
    record.request_bits = 0;
    // A house in service keeps its households in the residence map only.
    if (listed) {
        town.building_records.insert_or_assign(e, std::move(record));
        site->second.residence.reset();
    } else {
        site->second.residence = std::move(record);
    }
}

}  // namespace

void load_residences(TownLoad& load, game::Town& town) {
    std::uint64_t no_site = 0;
    for (const SavedEntity& saved : load.saved_entities()) {
        const auto placed = load.entities.find(saved.id);
        if (placed == load.entities.end()) continue;
        const game::EntityId e = placed->second;
        if (const formats::SavedObject* residence = load.component(*saved.object, "ResidenceComponent"))
            load_residence(load, town, e, residence->fields);
        if (const formats::SavedObject* workplace = load.component(*saved.object, "WorkPlaceComponent")) {
            auto workers = read_worker_refs(read_list_field(workplace->fields, saved_path::kWorkplaceWorkers), load.citizens);
            if (auto w = town.professions.workplaces.find(e); w != town.professions.workplaces.end())
                w->second.workers = std::move(workers);
        }
        if (const formats::SavedObject* attendance = load.component(*saved.object, "AttendanceComponent")) {
            const auto site = town.sites.find(e);
            if (site == town.sites.end()) {
                ++no_site;
                continue;
            }
            game::Attendance record;
            record.visitors = read_citizen_refs(read_list_field(attendance->fields, saved_path::kAttendanceVisitors),
                                                load.citizens);
            const game::SiteTemplate& st = loaded_at(town.site_templates, site->second.template_index);
            record.capacity = st.service_capacity.value_or(kDefaultAttendance);
            if (auto w = town.professions.workplaces.find(e); w != town.professions.workplaces.end())
                record.profession = w->second.profession;
            town.attendances.insert_or_assign(e, std::move(record));
        }
    }
    town.attendance_buildings =
        read_owner_refs(read_list_field(load.save.town, saved_path::kTownAttendance), load.save, load.entities);
    if (no_site != 0) {
        const auto& log = HM_LOGGER("hollenmark_sim::town::load::citizens");
        HM_LOG(log, warn, "attendance not restored: {} buildings without a site", no_site);
    }
}

}  // namespace hm::sim
