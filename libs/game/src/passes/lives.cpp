// The life step of one citizen and the lives pass that settles the step's
// deaths.
#include "hm/game/passes/lives.hpp"

#include "hm/core/assert.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/context.hpp"
#include "hm/game/passes/citizens.hpp"
#include "hm/game/people/cemetery/cemetery.hpp"
#include "hm/game/people/life/death.hpp"
#include "hm/game/people/life/life.hpp"
#include "hm/game/work/hiring/hiring.hpp"
#include "hm/game/work/jobs/queue.hpp"
#include "hm/game/work/produce/produce.hpp"

namespace hm::game {

namespace {

std::vector<WorkerView> worker_views(const TownContext& ctx) {
    const Town& town = ctx.town;
    const std::size_t n = std::min(town.citizens.size(), town.agents.citizen_records.size());
    std::vector<WorkerView> views(n);
    for (std::size_t k = 0; k < n; ++k) {
        const CitizenRecord& r = town.agents.citizen_records[k];
        views[k] = WorkerView{r.workplace, r.home, r.profession, k < ctx.can_work.size() && ctx.can_work[k] != 0};
    }
    return views;
}

// What a dead citizen carried is put down where it fell, one pile per
// material, with its pick-up jobs; left in the hands of the dead it would be
// out of every store and out of reach for good. A material without room
// around the body, or without a pile template, stays in its hands.
void drop_carried_goods(TownContext& ctx, CitizenIndex c) {
    std::vector<InventoryItem>& carried = ctx.town.agents.citizen_records[c].carried;
    bool dropped = false;
    for (std::size_t k = 0; k < carried.size();) {
        const InventoryItem item = carried[k];
        if (item.count > 0 && spawn_produced_piles(ctx, c, item.material, item.count)) {
            carried.erase(carried.begin() + static_cast<std::ptrdiff_t>(k));
            dropped = true;
        } else {
            ++k;
        }
    }
    if (dropped) queue_pickup_jobs(ctx, ctx.town.jobs);
}

}  // namespace

CitizenBase copy_citizen_base(LifeContext&, const CitizenBase& parent, std::uint8_t) { return parent; }

std::vector<CitizenIndex> citizen_life_step(TownContext& ctx, const LifeHooks& hooks, CitizenIndex c,
                                            Micros elapsed) {
    Town& town = ctx.town;
    HM_ASSERT(c < town.citizens.size(), "life step of a citizen outside the list");
    if (!town.citizens[c].alive || on_dead_list(town, c)) return {};
    const float adult_age = rule_value(town.rules, RuleKey::AdultAge);
    const float before = town.citizens[c].age;
    LifeContext life = make_citizen_life_context(ctx, hooks, c);
    update_citizen_life(life, c, elapsed);
    if (before < adult_age && town.citizens[c].age >= adult_age && c < town.agents.character_records.size())
        town.agents.character_records[c].normal_speed = 1.0f;
    return std::move(life.newborns);
}

std::vector<EntityId> collect_marked_sites(const Town& town) {
    std::vector<EntityId> ids;
    for (const auto& [id, site] : town.sites)
        if (site.reinit_mark == 1) ids.push_back(id);
    return ids;
}

namespace {

void reinit_sites(TownContext& ctx, JobRegistry& registry, const PassCalls& calls, const std::vector<EntityId>& marked) {
    for (const EntityId id : marked) {
        // The mark asks for one set-up; it is spent before the set-up runs,
        // so a set-up that marks the site again asks for the next pass.
        const auto it = ctx.town.sites.find(id);
        if (it == ctx.town.sites.end()) continue;
        it->second.reinit_mark = 0;
        HM_ASSERT(calls.reinit_site != nullptr, "no site set-up rule");
        calls.reinit_site(ctx, registry, id);
    }
}

// The sites to set up again and those to remove, in one walk over the sites.
// A set-up can mark a site for removal, so with any site to set up the
// removals are collected again after the set-ups.
struct MarkedSites {
    std::vector<EntityId> set_up{};
    std::vector<EntityId> removed{};
};

MarkedSites collect_marked_and_removed_sites(const Town& town) {
    MarkedSites m;
    for (const auto& [id, site] : town.sites) {
        if (site.reinit_mark == 1) m.set_up.push_back(id);
        if (site.remove_pending) m.removed.push_back(id);
    }
    return m;
}

// Whether the work of the lives pass ahead of the deaths (set-ups, removals,
// tombstones, the job queue) has anything to do. Only that work reads
// `can_work` before the deaths, and each death fills the list again before
// anything reads it, so with none of it to do the list is not filled.
bool settles_before_deaths(const TownContext& ctx, const MarkedSites& marked) {
    return !marked.set_up.empty() || !marked.removed.empty() || !ctx.town.burials.empty() ||
           !ctx.job_changes.empty();
}

}  // namespace

void reinit_marked_sites(TownContext& ctx, JobRegistry& registry, const PassCalls& calls) {
    reinit_sites(ctx, registry, calls, collect_marked_sites(ctx.town));
}

std::vector<EntityId> collect_removed_sites(const Town& town) {
    std::vector<EntityId> ids;
    for (const auto& [id, site] : town.sites)
        if (site.remove_pending) ids.push_back(id);
    return ids;
}

void remove_marked_sites(TownContext& ctx, JobRegistry& registry) {
    for (const EntityId id : collect_removed_sites(ctx.town)) remove_site(ctx, registry, id);
}

void update_lives(TownContext& ctx, const PassCalls& calls) {
    Town& town = ctx.town;
    HM_ASSERT(calls.collect_view_targets != nullptr, "no view-target rule");
    ctx.view_targets = calls.collect_view_targets(town);
    MarkedSites marked = collect_marked_and_removed_sites(town);
    if (settles_before_deaths(ctx, marked)) fill_can_work(town, town.thresholds, ctx.can_work);

    reinit_sites(ctx, town.jobs, calls, marked.set_up);
    if (!marked.set_up.empty()) marked.removed = collect_removed_sites(town);
    // Demolished and cleared buildings leave the town here, with all that
    // hangs on them; nothing else removes a site.
    for (const EntityId id : marked.removed) remove_site(ctx, town.jobs, id);
    place_tombstones(ctx);
    apply_job_queue_changes(town.jobs, ctx);

    const auto& professions = town.profession_settings;
    // `citizen_death` can append an orphaned child: the length is read anew.
    for (std::size_t i = 0; i < town.dead.size(); ++i) {
        const CitizenIndex c = town.dead[i].citizen;
        HM_ASSERT(c < town.citizens.size() && c < town.agents.citizen_records.size(),
                  "dead citizen outside the citizen lists");
        if (c < town.agents.character_records.size())
            release_character_node(town.characters, town.agents.character_records[c], calls);
        fill_can_work(town, town.thresholds, ctx.can_work);

        cancel_citizen_order(ctx, c, nullptr);
        if (c < town.agents.character_records.size()) town.agents.character_records[c].actions.on_empty.clear();
        apply_job_queue_changes(town.jobs, ctx);
        drop_carried_goods(ctx, c);

        LifeContext life = make_life_context(ctx, calls.life);
        std::fill(life.available.begin(), life.available.end(), 1);
        const std::optional<EntityId> workplace = town.agents.citizen_records[c].workplace;
        const std::uint64_t profession = town.agents.citizen_records[c].profession;
        citizen_death(life, c);
        town.citizens[c].alive = false;

        std::vector<WorkerView> views = worker_views(ctx);
        HM_ASSERT(c < views.size(), "dead citizen outside the worker views");
        workplace_remove_worker(town.professions, c, workplace, std::nullopt);
        views[c].workplace = std::nullopt;
        if (profession != professions.laborer && !professions.professions.empty()) {
            const HireResult hired = hire_workers(ctx, views, professions.laborer, profession, workplace);
            if (hired.hired) {
                push_life_notice(life, hired.citizen, kNoticeReplaced, 1, NoticeTexts{std::nullopt, town.citizens[c].name});
            } else {
                push_life_notice(life, c, kNoticeNotReplaced, 1);
            }
        }
        const std::size_t n = std::min(views.size(), town.agents.citizen_records.size());
        for (std::size_t k = 0; k < n; ++k) {
            town.agents.citizen_records[k].workplace = views[k].workplace;
            town.agents.citizen_records[k].profession = views[k].profession;
        }
    }
    town.dead.clear();

    // The records lie hundreds of bytes apart and one line of each is read:
    // asked for well ahead, their fetches overlap.
    constexpr std::size_t kAhead = 48;
    const std::size_t n = std::min(town.citizens.size(), town.agents.citizen_records.size());
    const CitizenRecord* records = town.agents.citizen_records.data();
    CitizenBase* bases = town.citizens.data();
    std::size_t k = 0;
    for (; k + kAhead < n; ++k) {
        __builtin_prefetch(&records[k + kAhead].school);
        __builtin_prefetch(&bases[k + kAhead].school_copy, 1);
        bases[k].school_copy = records[k].school;
    }
    for (; k < n; ++k) bases[k].school_copy = records[k].school;
}

}  // namespace hm::game
