// Professions and hiring.
#include "hm/game/work/hiring/hiring.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/sort.hpp"
#include "hm/game/layout/town/geometry.hpp"

namespace hm::game {

namespace {

// The best travel cost a hiring search starts from.
constexpr std::int32_t kHireCostStart = 0x7FFFFFF;

// A negative result means the entity has no cell to go to. The pick can draw on the town's
// generator, so adding, dropping or reordering calls changes later random results.
std::int32_t hiring_pick_cell(TownContext& ctx, EntityId entity) {
    HM_ASSERT(ctx.hooks.activity_pick_cell != nullptr, "no activity map");
    return ctx.hooks.activity_pick_cell(ctx, entity);
}

std::int32_t hiring_travel_cost(TownContext& ctx, std::int32_t from, std::int32_t to) {
    HM_ASSERT(ctx.hooks.cell_travel_cost != nullptr, "no activity map");
    return ctx.hooks.cell_travel_cost(ctx, from, to);
}

// Compares regions only and works out no travel cost. A workplace without a cell counts as out of
// reach.
bool can_reach(TownContext& ctx, std::int32_t cell, EntityId workplace) {
    const std::int32_t target = hiring_pick_cell(ctx, workplace);
    if (target < 0) return false;
    return cells_in_same_region(ctx.town.town_map, ctx.town.agents.regions, cell, target);
}

// A profession past the end of the settings counts as not hiring by job order.
bool hiring_job_order_hiring(const TownContext& ctx, std::uint64_t profession) {
    const auto& list = ctx.town.profession_settings.professions;
    return profession < list.size() && list[profession].job_order_hiring;
}

// Both sides are compared as signed 64-bit numbers, so a workplace holding more than its limit
// simply has no room.
bool has_room(const Workplace& w) {
    return static_cast<std::int64_t>(w.workers.size()) < effective_worker_limit(w);
}

// Draws one number for each element, even when it stays where it is: a list of three costs three
// draws, while a list of one or none costs nothing.
template <class T>
void shuffle_in_place(core::Mt19937& rng, std::vector<T>& list) {
    if (list.size() < 2) return;
    const auto n = static_cast<std::uint32_t>(list.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = core::rand_below(rng, n);
        if (j != i) std::swap(list[i], list[j]);
    }
}

// Children are never candidates, whatever profession their view holds.
bool is_candidate(const WorkerView& v, std::uint64_t profession) { return v.adult && v.profession == profession; }

// Moves the citizen into the profession and the wanted workplace.
HireResult move_citizen(ProfessionRegistry& reg, std::vector<WorkerView>& views, CitizenIndex m, std::uint64_t to,
                        std::optional<EntityId> wanted) {
    WorkerView& v = views[m];
    // Already where he should be, so the lists stay as they are. Going on would move him to the
    // back of the worker list, and others pick workers from its front.
    if (v.profession == to && v.workplace == wanted) return {true, m};
    // Takes him off the old list and puts him on the new one in one call. It needs the old
    // workplace, so it has to come before the view is overwritten.
    workplace_remove_worker(reg, m, v.workplace, wanted);
    v.workplace = wanted;
    v.profession = to;
    return {true, m};
}

// Family lists can name citizens past the end of the views, hence the bounds check before each
// look.
std::optional<CitizenIndex> first_member(const std::vector<WorkerView>& views, const std::vector<CitizenIndex>& family,
                                         std::uint64_t profession) {
    for (CitizenIndex c : family)
        if (c < views.size() && is_candidate(views[c], profession)) return c;
    return std::nullopt;
}

std::int32_t family_count(const std::vector<WorkerView>& views, const std::vector<CitizenIndex>& family,
                          std::uint64_t profession) {
    std::int32_t n = 0;
    for (CitizenIndex c : family)
        if (c < views.size() && is_candidate(views[c], profession)) ++n;
    return n;
}

// Moves workers out one at a time while `keep` says the workplace holds too
// many. The workplace is never a choice for them (it is disabled or full),
// and the pass count is bounded by the workers it had.
template <class Keep>
void send_workers_elsewhere(TownContext& ctx, std::vector<WorkerView>& views, EntityId workplace, Keep&& too_many) {
    ProfessionRegistry& reg = ctx.town.professions;
    auto it = reg.workplaces.find(workplace);
    if (it == reg.workplaces.end()) return;
    // A bound taken before the loop: with 4 workers there are at most 4 passes, whatever
    // `too_many` keeps answering.
    std::size_t passes = it->second.workers.size();
    while (passes-- > 0) {
        // Looked up afresh on each pass, because choose_workplace runs hooks that are handed the
        // whole town to change.
        it = reg.workplaces.find(workplace);
        if (it == reg.workplaces.end() || it->second.workers.empty() || !too_many(it->second)) return;
        // New workers are added at the back, so the one who has been on the list longest leaves
        // first.
        const CitizenIndex m = it->second.workers.front();
        const std::uint64_t profession = m < views.size() ? views[m].profession : 0;
        std::optional<EntityId> choice = choose_workplace(ctx, m, profession);
        // Should the search name the same workplace after all, he ends up without one instead of
        // being put straight back.
        if (choice == workplace) choice.reset();
        workplace_remove_worker(reg, m, workplace, choice);
        // The registry and the views both record the workplace and have to change together. The
        // profession stays as it was, even when no new place was found.
        if (m < views.size()) views[m].workplace = choice;
    }
}

}  // namespace

// A stored 0 means no limit was set and the default applies: limit 0 with default 4 gives 4, limit
// 2 gives 2. Code that compares worker counts should go through this instead of reading `limit`.
std::int32_t effective_worker_limit(const Workplace& w) { return w.limit != 0 ? w.limit : w.default_limit; }

// Turns a player's command into calls on the functions below. Commands that name an unknown
// workplace, and kinds not listed here, change nothing.
void apply_profession_command(TownContext& ctx, std::vector<WorkerView>& views, const Command& command) {
    ProfessionRegistry& reg = ctx.town.professions;
    const std::uint64_t laborer = ctx.town.profession_settings.laborer;
    if (const auto* c = std::get_if<command::SetCount>(&command)) {
        set_profession_count(ctx, views, c->profession, c->count);
    } else if (const auto* c = std::get_if<command::AddWorker>(&command)) {
        const auto it = reg.workplaces.find(c->entity);
        if (it == reg.workplaces.end() || !it->second.profession) return;
        const std::uint64_t p = *it->second.profession;
        // The clicked workplace only supplies the profession. The new worker goes to a random
        // enabled one of that profession with room, which may be another building.
        const WorkplacePick pick = pick_workplace_with_room(ctx, p);
        // Laborers are hired as laborers only into a place: without one, the
        // "hire" would take a working laborer out of its work place, and the
        // add button of a full laborers' work place would lower its count.
        if (p == laborer && !pick.found) return;
        // Without a free place the citizen still changes profession and is left without a
        // workplace.
        hire_workers(ctx, views, laborer, p, pick.found ? std::optional<EntityId>(pick.workplace) : std::nullopt);
    } else if (const auto* c = std::get_if<command::RemoveWorker>(&command)) {
        const auto it = reg.workplaces.find(c->entity);
        if (it == reg.workplaces.end() || !it->second.profession) return;
        // Here too the entity only tells the profession; demote_worker decides who goes, and it
        // prefers members without a workplace.
        demote_worker(ctx, views, laborer, *it->second.profession);
    } else if (const auto* c = std::get_if<command::ChangeMaxWorkers>(&command)) {
        const auto it = reg.workplaces.find(c->entity);
        if (it == reg.workplaces.end()) return;
        // A player's limit is at least one worker: a stored 0 would mean "the
        // default", and a negative one has no meaning.
        const std::int32_t wanted = core::saturating_add(effective_worker_limit(it->second), c->delta);
        // Counted from the limit in force, not the stored one: a stored 0 with default 4 and a
        // change of -6 gives -2, which is raised to 1.
        set_worker_limit(ctx, views, c->entity, std::clamp(wanted, 1, kMaxWorkerLimit));
    } else if (const auto* c = std::get_if<command::SetEnabled>(&command)) {
        // The last argument marks the player as the one who disabled it, which decides the flag
        // that is set.
        set_workplace_enabled(ctx, views, c->entity, c->enabled, false);
    }
}

// Hires or demotes one citizen at a time until the count is met. With 3 members, a count of 5
// makes two hires and a count of 1 makes two demotions.
void set_profession_count(TownContext& ctx, std::vector<WorkerView>& views, std::uint64_t profession,
                          std::int32_t count) {
    const std::size_t professions = ctx.town.profession_settings.professions.size();
    std::vector<std::int32_t> members(professions, 0);
    std::int32_t adults = 0;
    for (const WorkerView& v : views) {
        if (!v.adult) continue;
        ++adults;
        // A view whose profession lies outside the settings still counts as an adult, but not as a
        // member of anything.
        if (v.profession < professions) ++members[v.profession];
    }
    if (profession >= professions) return;
    // No town has more members of a profession than adults: a larger count
    // would only spin the hiring loop (and the generator) for nothing.
    const std::int32_t target = std::clamp(count, 0, adults);
    // Taken once. The loops below count passes from it and do not recount, so a hire that finds
    // nobody uses up its pass and the loop still ends.
    const std::int32_t n = members[profession];
    const std::uint64_t laborer = ctx.town.profession_settings.laborer;
    for (std::int32_t i = n; i < target; ++i) {
        // Picked anew for each hire, because the hire before may have filled the last free place.
        const WorkplacePick pick = pick_workplace_with_room(ctx, profession);
        hire_workers(ctx, views, laborer, profession,
                     pick.found ? std::optional<EntityId>(pick.workplace) : std::nullopt);
    }
    for (std::int32_t i = target; i < n; ++i) demote_worker(ctx, views, laborer, profession);
}

// Shuffles the registry's own list and takes the first enabled workplace with room, which spreads
// new workers at random. The new order stays in the registry and later decides ties in
// choose_workplace and demote_worker.
WorkplacePick pick_workplace_with_room(TownContext& ctx, std::uint64_t profession) {
    ProfessionRegistry& reg = ctx.town.professions;
    const auto list = reg.profession_workplaces.find(profession);
    if (list == reg.profession_workplaces.end()) return {};
    shuffle_in_place(ctx.rng, list->second);
    for (EntityId id : list->second) {
        const auto it = reg.workplaces.find(id);
        if (it != reg.workplaces.end() && has_room(it->second) && it->second.enabled) return {true, id};
    }
    return {};
}

// Moves one adult from profession `from` to `to`, trying ever wider groups and stopping at the
// first that yields someone. Each step leaves the citizens unchanged unless it finds its
// candidate, so the next starts from the same state. Without a workplace there is no distance to
// compare, and the second step falls away.
HireResult hire_workers(TownContext& ctx, std::vector<WorkerView>& views, std::uint64_t from, std::uint64_t to,
                        std::optional<EntityId> workplace) {
    ProfessionRegistry& reg = ctx.town.professions;
    const auto& homes = ctx.town.building_records;
    if (workplace) {
        const EntityId w = *workplace;
        // 1. The family of a colleague living near the workplace.
        {
            const std::int32_t wcell = hiring_pick_cell(ctx, w);
            std::int32_t best = kHireCostStart;
            const std::vector<CitizenIndex>* chosen = nullptr;
            for (CitizenIndex c = 0; c < views.size(); ++c) {
                if (!is_candidate(views[c], to) || !views[c].home) continue;
                const EntityId home = *views[c].home;
                const std::int32_t hcell = hiring_pick_cell(ctx, home);
                std::int32_t d = 0;
                // If the workplace has no cell, distances are left out and the last suitable
                // family found wins.
                if (wcell >= 0) {
                    d = hiring_travel_cost(ctx, hcell, wcell);
                    // Only a greater cost is turned away, so ties go to the later colleague: costs
                    // of 40, 25 and 25 end with the third one's family.
                    if (d > best) continue;
                }
                const auto record = homes.find(home);
                if (record == homes.end()) continue;
                for (const auto& family : record->second.families) {
                    // A family without a candidate neither becomes the choice nor lowers `best`,
                    // so a near colleague with no one to offer does not shut out a farther one.
                    if (!first_member(views, family, from)) continue;
                    chosen = &family;
                    if (wcell >= 0) best = d;
                }
            }
            if (chosen != nullptr) {
                // Never empty here: the family was chosen only after this same search found
                // someone, and the views have not changed since.
                const CitizenIndex m = *first_member(views, *chosen, from);
                return move_citizen(reg, views, m, to, w);
            }
        }
        // 2. The candidate living nearest; ties go to the later citizen.
        {
            // Picked again instead of carried over from the first step. The pick may draw on the
            // generator, so reusing the old cell would change the random sequence.
            const std::int32_t wcell = hiring_pick_cell(ctx, w);
            std::int32_t best = kHireCostStart;
            std::optional<CitizenIndex> chosen;
            for (CitizenIndex m = 0; m < views.size(); ++m) {
                if (!is_candidate(views[m], from) || !views[m].home) continue;
                const std::int32_t hcell = hiring_pick_cell(ctx, *views[m].home);
                const std::int32_t d = hiring_travel_cost(ctx, hcell, wcell);
                // The starting value also acts as a ceiling: a candidate whose cost lies above it
                // is not taken here and is left to the later steps.
                if (d <= best) {
                    best = d;
                    chosen = m;
                }
            }
            if (chosen) return move_citizen(reg, views, *chosen, to, w);
        }
    } else {
        // 1. The family of any colleague.
        for (CitizenIndex c = 0; c < views.size(); ++c) {
            if (!is_candidate(views[c], to) || !views[c].home) continue;
            const EntityId home = *views[c].home;
            hiring_pick_cell(ctx, home);  // drawn for its effect on the generator
            const auto record = homes.find(home);
            if (record == homes.end()) continue;
            for (const auto& family : record->second.families)
                if (const auto m = first_member(views, family, from)) return move_citizen(reg, views, *m, to, {});
        }
    }
    // 3. The family with the most candidates.
    shuffle_in_place(ctx.rng, reg.residences);
    {
        // Starting from 0 keeps out families without a candidate. Ties go to the family met first,
        // and the shuffle above makes that a random one: counts of 1, 3 and 3 choose the second.
        std::int32_t best = 0;
        const std::vector<CitizenIndex>* chosen = nullptr;
        for (EntityId home : reg.residences) {
            const auto record = homes.find(home);
            if (record == homes.end()) continue;
            for (const auto& family : record->second.families) {
                const std::int32_t n = family_count(views, family, from);
                if (n > best) {
                    best = n;
                    chosen = &family;
                }
            }
        }
        if (chosen != nullptr) return move_citizen(reg, views, *first_member(views, *chosen, from), to, workplace);
    }
    // 4. Anyone.
    for (CitizenIndex m = 0; m < views.size(); ++m)
        if (is_candidate(views[m], from)) return move_citizen(reg, views, m, to, workplace);
    // Not one adult of profession `from` is left in the views; callers get the default result and
    // nothing has changed.
    return {};
}

// Makes one member of the profession a laborer without a workplace. It first looks for a member
// who has no workplace, so that no building loses a worker needlessly, then turns to the fullest
// workplace, then to any member left.
HireResult demote_worker(TownContext& ctx, std::vector<WorkerView>& views, std::uint64_t laborer,
                         std::uint64_t profession) {
    ProfessionRegistry& reg = ctx.town.professions;
    const auto demote = [&](CitizenIndex m) -> HireResult {
        WorkerView& v = views[m];
        // A laborer without a workplace has nothing left to lose, so this counts as done. For a
        // laborer who has one, demotion only takes the workplace away.
        if (profession == laborer && !v.workplace) return {true, m};
        // Must run while the view still names the old workplace, or he would stay on its worker
        // list.
        if (v.workplace) workplace_remove_worker(reg, m, v.workplace, std::nullopt);
        v.workplace.reset();
        v.profession = laborer;
        return {true, m};
    };
    for (CitizenIndex m = 0; m < views.size(); ++m)
        if (is_candidate(views[m], profession) && !views[m].workplace) return demote(m);
    const auto list = reg.profession_workplaces.find(profession);
    if (list != reg.profession_workplaces.end()) {
        const Workplace* most = nullptr;
        for (EntityId id : list->second) {
            const auto it = reg.workplaces.find(id);
            if (it == reg.workplaces.end()) continue;
            // Measured against 0 until something is chosen, so an empty workplace is never picked
            // and `front()` below has an element. Among equals the first in the list wins.
            if (it->second.workers.size() > (most != nullptr ? most->workers.size() : 0)) most = &it->second;
        }
        if (most != nullptr && most->workers.front() < views.size()) return demote(most->workers.front());
    }
    for (CitizenIndex m = 0; m < views.size(); ++m)
        if (is_candidate(views[m], profession)) return demote(m);
    return {};
}

// Only finds a place and moves nobody; the caller does that. Professions that hire by job order
// get the workplace with the lowest job key, the others the one with the most free places.
std::optional<EntityId> choose_workplace(TownContext& ctx, CitizenIndex citizen, std::uint64_t profession) {
    ProfessionRegistry& reg = ctx.town.professions;
    const auto list = reg.profession_workplaces.find(profession);
    if (list == reg.profession_workplaces.end()) return std::nullopt;
    const bool by_job = hiring_job_order_hiring(ctx, profession);
    const std::int32_t cell = citizen_cell(ctx, citizen);
    const SiteJobKeyFn job_key{ctx.town.sites};
    std::vector<std::pair<EntityId, std::int32_t>> keyed;
    std::optional<EntityId> choice;
    std::int64_t best = 0;
    for (EntityId id : list->second) {
        const auto it = reg.workplaces.find(id);
        if (it == reg.workplaces.end()) continue;
        const std::int64_t free =
            static_cast<std::int64_t>(effective_worker_limit(it->second)) - static_cast<std::int64_t>(it->second.workers.size());
        // The reach test stands last because it calls the cell-picking hook; full and disabled
        // workplaces never get that far.
        if (free <= 0 || !it->second.enabled || !can_reach(ctx, cell, id)) continue;
        if (by_job) {
            keyed.emplace_back(id, job_key(id));
        } else if (free > best) {
            // Only a larger number replaces the choice, so of 2, 5 and 5 free places the second
            // workplace is taken.
            best = free;
            choice = id;
        }
    }
    if (!by_job) return choice;
    // Needed before `front()`: every workplace may have been full, disabled or out of reach.
    if (keyed.empty()) return std::nullopt;
    core::qsort(std::span(keyed), [](const auto& a, const auto& b) -> std::int32_t {
        return a.second < b.second ? -1 : (a.second > b.second ? 1 : 0);
    });
    return keyed.front().first;
}

// `cause` is read only when disabling: true sets the flag for a cause in the game, false the one
// for the player.
void set_workplace_enabled(TownContext& ctx, std::vector<WorkerView>& views, EntityId workplace, bool enabled,
                           bool cause) {
    ProfessionRegistry& reg = ctx.town.professions;
    const auto it = reg.workplaces.find(workplace);
    if (it == reg.workplaces.end()) return;
    Workplace& w = it->second;
    // Stored before any worker is sent away. The search for new places skips disabled workplaces,
    // and workplace_remove_worker marks an emptied one as unstaffed only while it is enabled.
    w.enabled = enabled;
    if (enabled) {
        // Enabling lifts both reasons at once, whichever of them had closed the workplace.
        clear_flag(w.flags, WorkplaceFlag::DisabledByCause, WorkplaceFlag::DisabledByPlayer);
        // Unstaffed is meant for a workplace that still has its own profession; one set to another
        // profession is not marked.
        if (w.workers.empty() && w.profession && w.own_profession && *w.profession == *w.own_profession)
            set_flag(w.flags, WorkplaceFlag::Unstaffed);
        return;
    }
    clear_flag(w.flags, WorkplaceFlag::Stopped, WorkplaceFlag::Waiting, WorkplaceFlag::Unstaffed);
    set_flag(w.flags, cause ? WorkplaceFlag::DisabledByCause : WorkplaceFlag::DisabledByPlayer);
    // The condition always holds, so everyone is moved out, each to a new workplace if one can be
    // found.
    send_workers_elsewhere(ctx, views, workplace, [](const Workplace&) { return true; });
}

void set_worker_limit(TownContext& ctx, std::vector<WorkerView>& views, EntityId workplace, std::int32_t limit) {
    ProfessionRegistry& reg = ctx.town.professions;
    const auto it = reg.workplaces.find(workplace);
    if (it == reg.workplaces.end()) return;
    // Zero is allowed here and brings the default back, whereas the player's command never goes
    // below 1.
    it->second.limit = std::clamp(limit, 0, kMaxWorkerLimit);
    // Compared with the limit in force: with a stored 0 the default holds,
    // and the workplace then has no room for the workers it sends away.
    send_workers_elsewhere(ctx, views, workplace, [](const Workplace& w) {
        // With 5 workers and a limit of 2, the three at the front of the list leave and the loop
        // stops at 2. Raising the limit moves nobody.
        return static_cast<std::int64_t>(w.workers.size()) > effective_worker_limit(w);
    });
}

// Empties the workplace without looking for new places, unlike disabling it. The workers keep
// their profession and can be hired out again later.
void release_workplace_workers(TownContext& ctx, std::vector<WorkerView>& views, EntityId workplace) {
    ProfessionRegistry& reg = ctx.town.professions;
    for (;;) {
        const auto it = reg.workplaces.find(workplace);
        if (it == reg.workplaces.end() || it->second.workers.empty()) return;
        const CitizenIndex m = it->second.workers.front();
        // This shortens the list on every pass, which is what ends the loop.
        workplace_remove_worker(reg, m, workplace, std::nullopt);
        if (m < views.size()) views[m].workplace.reset();
    }
}

// Changes the registry alone, so the caller has to update the citizen's view as well. Either side
// may be absent: only `from` is a leave, only `to` an arrival. Ids that are not registered are
// passed over.
void workplace_remove_worker(ProfessionRegistry& registry, CitizenIndex citizen, std::optional<EntityId> from,
                             std::optional<EntityId> to) {
    if (from) {
        const auto it = registry.workplaces.find(*from);
        if (it != registry.workplaces.end()) {
            Workplace& w = it->second;
            std::erase(w.workers, citizen);
            // Stopped and Waiting describe a workplace with workers, so they go when the last one
            // leaves. Unstaffed takes their place only if the workplace is enabled, not exempt and
            // still has its own profession.
            if (w.workers.empty()) {
                clear_flag(w.flags, WorkplaceFlag::Stopped, WorkplaceFlag::Waiting);
                if (!registry.exempt_workplaces.contains(*from) && w.enabled && w.profession && w.own_profession &&
                    *w.profession == *w.own_profession)
                    set_flag(w.flags, WorkplaceFlag::Unstaffed);
            }
        }
    }
    // Comes after the removal, so a move within the same workplace leaves one entry, now at the
    // back, and clears an Unstaffed flag set just above. There is no check for an entry already
    // present; `from` has to name the citizen's current workplace.
    if (to) {
        const auto it = registry.workplaces.find(*to);
        if (it != registry.workplaces.end()) {
            clear_flag(it->second.flags, WorkplaceFlag::Unstaffed);
            it->second.workers.push_back(citizen);
        }
    }
}

}  // namespace hm::game
