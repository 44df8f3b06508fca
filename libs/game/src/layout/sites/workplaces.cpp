// Workplace modes and worker limits.
#include "hm/game/layout/sites/workplaces.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/work/hiring/hiring.hpp"
#include "hm/game/work/jobs/registry.hpp"

namespace hm::game {

namespace {

// Switches a workplace to the builder profession and back, works out how many workers it may hold,
// and advances hunting time by its staffing. Both switches change employment on a snapshot of the
// citizen records, which then has to be written back, or the released workers keep their old jobs.
// They also keep three things in step: the job's list in the job registry, the workplace's
// profession, and the buildings listed under each profession. A separate set holds the workplaces
// whose site is out of service, emptying or being demolished.
std::int32_t per_area_limit(const TownContext& ctx, EntityId building, const SiteTemplate& t) {
    // A template that is not sized by area has a fixed count, so the building need not be in the
    // placed list; otherwise the limit follows the placed width and height.
    if (!t.per_area) return t.workers;
    HM_ASSERT(building < ctx.town.placed.size(), "placed index outside the placed list");
    const PlacedEntity& p = ctx.town.placed[building];
    return default_worker_limit(t, p.w, p.h);
}

}  // namespace

// Views and records match by citizen index, so the views must come from a snapshot of the same,
// unreordered list. Only workplace and profession go back; citizens past the shorter list keep
// what they had.
void write_back_employment(TownContext& ctx, const std::vector<WorkerView>& views) {
    auto& records = ctx.town.agents.citizen_records;
    for (std::size_t i = 0; i < views.size() && i < records.size(); ++i) {
        records[i].workplace = views[i].workplace;
        records[i].profession = views[i].profession;
    }
}

void disable_workplace(TownContext& ctx, JobRegistry& registry, EntityId building) {
    ProfessionRegistry& reg = ctx.town.professions;
    update_suspended_workplaces(reg, ctx.town.sites);
    {
        std::vector<WorkerView> views = snapshot_employment(ctx);
        release_workplace_workers(ctx, views, building);
        write_back_employment(ctx, views);
    }
    const Site& site = site_at(ctx, building);
    const auto it = reg.workplaces.find(building);
    // The workers are already released and written back by now; without a workplace entry only the
    // change of profession is skipped.
    if (it == reg.workplaces.end()) return;
    const std::uint64_t builder = ctx.town.profession_settings.builder;
    // The old profession names the list the job leaves, so the move has to come before the
    // profession is overwritten.
    if (it->second.profession) job_move_between_lists(registry, site.job, *it->second.profession, builder);
    it->second.profession = builder;
    profession_entry(reg, building, builder);
    const std::uint64_t n = site_parts_total(ctx, building);
    {
        std::vector<WorkerView> views = snapshot_employment(ctx);
        // The limit is one worker per build point over the site's parts: parts with 3 and 5 points
        // give 8. The cap is applied in 64 bits, before the value is narrowed.
        set_worker_limit(ctx, views, building, static_cast<std::int32_t>(std::min<std::uint64_t>(n, kMaxWorkerLimit)));
        write_back_employment(ctx, views);
    }
    Workplace& w = reg.workplaces.at(building);
    w.enabled = true;
    clear_flag(w.flags, WorkplaceFlag::DisabledByCause, WorkplaceFlag::DisabledByPlayer);
}

void enable_workplace(TownContext& ctx, JobRegistry& registry, EntityId building) {
    ProfessionRegistry& reg = ctx.town.professions;
    std::vector<WorkerView> views = snapshot_employment(ctx);
    const Site& site = site_at(ctx, building);
    const std::uint64_t builder = ctx.town.profession_settings.builder;
    // Only a workplace now held by builders is switched back. For others the limit, the profession
    // and the workers stay as they are.
    if (auto it = reg.workplaces.find(building);
        it != reg.workplaces.end() && it->second.profession && *it->second.profession == builder) {
        if (auto list = reg.profession_workplaces.find(builder); list != reg.profession_workplaces.end())
            std::erase(list->second, building);
        HM_ASSERT(site.template_index < ctx.town.site_templates.size(), "site template index outside the list");
        const SiteTemplate& t = ctx.town.site_templates[site.template_index];
        const std::int32_t limit = per_area_limit(ctx, building, t);
        if (t.profession) job_move_between_lists(registry, site.job, builder, *t.profession);
        it->second.limit = limit;
        // A template without a profession leaves the workplace with none, so no job is moved above
        // and no list entry is made below.
        it->second.profession = t.profession;
        release_workplace_workers(ctx, views, building);
    }
    // This runs for workplaces that were not switched as well, and adds nothing when the building
    // is already listed.
    if (auto it = reg.workplaces.find(building); it != reg.workplaces.end() && it->second.profession)
        profession_entry(reg, building, *it->second.profession);
    write_back_employment(ctx, views);
}

// A limit of 0 on the workplace means none was set, so its default applies: limit 0 with default 4
// gives 4, limit 2 gives 2. Without a workplace entry the site's template decides, and without a
// site the result is 0.
std::int32_t max_workers_of(const TownContext& ctx, EntityId building) {
    if (const auto it = ctx.town.professions.workplaces.find(building); it != ctx.town.professions.workplaces.end())
        return it->second.limit != 0 ? it->second.limit : it->second.default_limit;
    const auto s = ctx.town.sites.find(building);
    if (s == ctx.town.sites.end()) return 0;
    HM_ASSERT(s->second.template_index < ctx.town.site_templates.size(), "site template index outside the list");
    return per_area_limit(ctx, building, ctx.town.site_templates[s->second.template_index]);
}

// Hunting time grows by the elapsed time scaled by workers over the limit: 2 workers of 4 over
// 1,000,000 microseconds add 500,000. A site with no workplace entry counts as having no workers
// and gains nothing.
void advance_site_work_time(TownContext& ctx, std::span<const std::pair<EntityId, Micros>> pairs) {
    for (const auto& [building, elapsed] : pairs) {
        const auto s = ctx.town.sites.find(building);
        if (s == ctx.town.sites.end() || !s->second.hunt_time) continue;
        const auto w = ctx.town.professions.workplaces.find(building);
        const float k = w == ctx.town.professions.workplaces.end() ? 0.0f : static_cast<float>(w->second.workers.size());
        const std::int32_t m = max_workers_of(ctx, building);
        // This keeps the division below from meeting a limit of zero.
        if (m < 1) continue;
        float a = static_cast<float>(static_cast<double>(elapsed) * 1e-6);
        a = a * (k / static_cast<float>(m));
        const std::int64_t add = core::sat_f64_to_i64(static_cast<double>(a) / 1e-6);
        s->second.hunt_time = core::saturating_add(*s->second.hunt_time, add);
    }
}

void update_suspended_workplaces(ProfessionRegistry& registry, const std::map<EntityId, Site>& sites) {
    std::vector<EntityId> keys;
    keys.reserve(registry.workplaces.size());
    for (const auto& [id, w] : registry.workplaces) keys.push_back(id);
    for (EntityId k : keys) {
        const auto s = sites.find(k);
        bool down = false;
        if (s != sites.end()) {
            const StateMachine& m = s->second.machine;
            // A pending state of 0 or more wins over the current one, so a building about to leave
            // service counts as down before the change happens.
            const std::int8_t state = m.pending >= 0 ? m.pending : m.state;
            down = state == state_id(SiteState::OutOfService) || state == state_id(SiteState::Emptying) || state == state_id(SiteState::Demolishing);
        }
        // Workplaces that are back in service, or have no site, are taken out again, so repeated
        // calls give the same set.
        if (down)
            registry.exempt_workplaces.insert(k);
        else
            registry.exempt_workplaces.erase(k);
    }
}

// Creates the profession's list on first use and adds the workplace at most once. The caller gets
// the live list, not a copy.
std::vector<EntityId>& profession_entry(ProfessionRegistry& registry, EntityId workplace, std::uint64_t profession) {
    std::vector<EntityId>& list = registry.profession_workplaces[profession];
    if (std::find(list.begin(), list.end(), workplace) == list.end()) list.push_back(workplace);
    return list;
}

}  // namespace hm::game
