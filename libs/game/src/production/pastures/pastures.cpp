// Pastures: kind and capacity, the player's actions, the point cells and the
// update that lays the animals' produce out as piles.
#include <algorithm>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/random.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "hm/game/production/pastures/pastures.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"
#include "hm/game/work/produce/produce.hpp"
#include "hm/game/work/workplace_jobs/workplace.hpp"
#include "hm/game/layout/town/level_room.hpp"

namespace hm::game {

namespace {

// Both ends of the clamp are included, so production_limits is indexed from 0 to 20 and needs at
// least 21 entries.
constexpr std::int32_t kMaxLimitCategory = 20;
// The limit category of a pasture whose template names none.
constexpr std::int32_t kDefaultPastureCategory = 5;
// The herder's tending reaches the pasture through this component type.
constexpr std::uint8_t kComponentPasture = 15;
constexpr std::int32_t kSlaughterWalkClip = 1;
constexpr std::int32_t kSlaughterClip = 11;
constexpr float kPasturesNoFacing = -1000.0f;

// Free room of a pasture (may be negative after births).
std::int64_t free_room(const PastureLivestock& p) {
    // Both sides are widened to signed 64 bits before subtracting: a capacity of 4 with 6 animals
    // gives -2, where unsigned arithmetic would give a huge room.
    return std::int64_t{p.capacity} - static_cast<std::int64_t>(p.animals.size());
}

// Two pastures without a kind compare equal as well. The actions stay shut for them because
// pasture_action_allowed asks for a kind separately.
bool same_kind(const PastureLivestock& a, const PastureLivestock& b) {
    return a.livestock_template == b.livestock_template;
}

// A pasture without a workplace entry counts as disabled.
bool workplace_enabled(const TownContext& ctx, EntityId pasture) {
    const auto& workplaces = ctx.town.professions.workplaces;
    const auto it = workplaces.find(pasture);
    return it != workplaces.end() && it->second.enabled;
}

// Callers declare the scheduler just before the Wildlife in the same scope, so it is destroyed
// after it; keep that order.
Wildlife wildlife_of(TownContext& ctx, core::Scheduler& scheduler) {
    return town_wildlife(ctx.town, ctx.rng, ctx.heights, scheduler);
}

}  // namespace

// Whole animals only: a 7 by 5 rectangle has area 35, and at 10 per animal holds 3. The result is
// 0 for a pasture without a kind, for a kind without parameters and for an area per animal of 0,
// which would otherwise divide by zero.
std::int32_t pasture_capacity(const CharacterStore& store, const PastureLivestock& pasture) {
    if (!pasture.livestock_template) return 0;
    const auto ap = store.animal_parameters.find(*pasture.livestock_template);
    if (ap == store.animal_parameters.end() || ap->second.area_per_animal == 0) return 0;
    const std::int64_t area = std::int64_t{pasture.rect.w} * pasture.rect.h;
    const std::int64_t n = area / ap->second.area_per_animal;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, INT32_MIN, INT32_MAX));
}

// Returns the new capacity, or 0 when the pasture is unknown. Passing no kind clears the present
// one, and the capacity drops to 0 with it.
std::int32_t pasture_set_kind(TownContext& ctx, JobRegistry& registry, EntityId pasture,
                              std::optional<std::uint64_t> kind) {
    auto& pastures = ctx.town.characters.pasture_livestock;
    auto it = pastures.find(pasture);
    if (it == pastures.end()) return 0;
    if (kind && !it->second.livestock_template) {
        // The kind is stored before the action because pasture_action refuses a pasture without
        // one. Action 2 is a toggle: on a pasture whose workplace is still disabled it adds the
        // herder's job and turns hiring on.
        it->second.livestock_template = kind;
        pasture_action(ctx, registry, pasture, 2);
        // The action works on the whole town, so the entry is looked up again and not used through
        // the old iterator.
        it = pastures.find(pasture);
        if (it == pastures.end()) return 0;
    }
    it->second.livestock_template = kind;
    it->second.capacity = pasture_capacity(ctx.town.characters, it->second);
    return it->second.capacity;
}

// Searches only the pastures in pasture_list, so one that has not entered service is not offered
// as a destination. The result keeps the list's order, which later settles ties and who is filled
// next.
std::vector<EntityId> pastures_of_same_kind(const CharacterStore& store, EntityId pasture) {
    std::vector<EntityId> out;
    const auto a = store.pasture_livestock.find(pasture);
    if (a == store.pasture_livestock.end()) return out;
    for (const EntityId d : store.pasture_list) {
        if (d == pasture) continue;
        const auto it = store.pasture_livestock.find(d);
        if (it != store.pasture_livestock.end() && same_kind(a->second, it->second)) out.push_back(d);
    }
    return out;
}

// Bit 0 says that the action is allowed. For action 2, bit 1 also reports that the workplace is
// enabled, so an enabled pasture with a kind gives 3 and one without a kind gives 2, which is not
// a permission.
std::uint8_t pasture_action_allowed(const TownContext& ctx, EntityId pasture, std::int32_t action) {
    const CharacterStore& store = ctx.town.characters;
    const auto a = store.pasture_livestock.find(pasture);
    if (a == store.pasture_livestock.end()) return 0;
    std::int64_t free = 0;
    // Overfull pastures count against the others: rooms of 6 and -2 add up to 4.
    for (const EntityId d : pastures_of_same_kind(store, pasture)) free += free_room(store.pasture_livestock.at(d));
    const auto n = static_cast<std::int64_t>(a->second.animals.size());
    const std::uint8_t r = a->second.livestock_template ? 1 : 0;
    switch (action) {
        // Emptying needs room for the whole herd, so no animal is left without a place by the sum
        // taken here.
        case 0: return n >= 1 && free >= n ? r : 0;
        // Halving asks for ten animals and five places, not for room for half the herd. With 30
        // animals and 5 places it is allowed, and the move stops after 5.
        case 1: return n >= 10 && free >= 5 ? r : 0;
        case 2: return static_cast<std::uint8_t>(r | (workplace_enabled(ctx, pasture) ? 2 : 0));
        default: return 0;
    }
}

// Moves animals from the front of the list until the source is down to `keep` or the destination
// has no room. `keep` counts what stays behind, so the same value can be passed again for the next
// destination.
void pasture_move_animals(std::int32_t keep, EntityId from, TownContext& ctx, EntityId to) {
    auto& pastures = ctx.town.characters.pasture_livestock;
    core::Scheduler unused;
    Wildlife w = wildlife_of(ctx, unused);
    while (true) {
        // Changing an animal's owner alters the stores, so both entries are looked up afresh in
        // each round.
        const auto a = pastures.find(from);
        const auto d = pastures.find(to);
        if (a == pastures.end() || d == pastures.end()) return;
        // An empty source is caught by this test only because 0 is not above `keep`; a negative
        // `keep` would let front() be called on an empty list.
        if (std::cmp_less_equal(a->second.animals.size(), keep) || free_room(d->second) <= 0) return;
        const EntityId animal = a->second.animals.front();
        HM_ASSERT(ctx.town.characters.animals.contains(animal), "no entry found for key");
        set_livestock_owner(w, animal, LivestockOwnerKind::Pasture, to);
    }
}

void pasture_action(TownContext& ctx, JobRegistry& registry, EntityId pasture, std::int32_t action) {
    // Only bit 0 is a permission, hence the mask: the 2 of an enabled pasture without a kind must
    // not pass.
    if ((pasture_action_allowed(ctx, pasture, action) & 1) == 0) return;
    auto& pastures = ctx.town.characters.pasture_livestock;
    if (action == 0 || action == 1) {
        const auto n = static_cast<std::int32_t>(pastures.at(pasture).animals.size());
        // The larger half stays: of 11 animals 5 may leave and 6 are kept.
        const std::int32_t keep = action == 0 ? 0 : n - n / 2;
        const std::vector<EntityId> candidates = pastures_of_same_kind(ctx.town.characters, pasture);
        // Starting from 0 with a strict comparison picks only a pasture with real room, and the
        // earlier one in the list on a tie. If none has room this stays empty.
        std::optional<EntityId> roomiest;
        std::int64_t best = 0;
        for (const EntityId d : candidates)
            if (const std::int64_t f = free_room(pastures.at(d)); f > best) {
                best = f;
                roomiest = d;
            }
        // The roomiest pasture is filled first, which keeps the herd together where possible; the
        // others then take what is left in list order.
        if (roomiest) pasture_move_animals(keep, pasture, ctx, *roomiest);
        for (const EntityId d : candidates)
            if (d != roomiest) pasture_move_animals(keep, pasture, ctx, d);
        return;
    }
    if (action != 2) return;
    // Read once before the first hiring update, so the branch below follows the state the pasture
    // had on entry.
    const bool enabled = workplace_enabled(ctx, pasture);
    update_workplace_hiring(ctx, pasture, !enabled);
    if (enabled) {
        // The job is removed only if the site names one that the registry still holds; otherwise
        // just the hiring is turned off.
        if (const Site* site = find_site(ctx, pasture); site != nullptr && site->job >= 0 &&
                                                          registry.works.contains(site->job))
            site_remove_job(ctx, registry, pasture);
        update_workplace_hiring(ctx, pasture, false);
        return;
    }
    const PastureLivestock& p = pastures.at(pasture);
    Job job = workplace_job(ctx, pasture, job::PastureWork{});
    // The middle of the rectangle, halves rounded down: x 4, w 5, y 10, h 4 on a map 100 wide
    // gives column 6, row 12, cell 1206.
    job.cell = static_cast<std::int32_t>((p.rect.w / 2 + p.rect.x) + std::int64_t{p.rect.h / 2 + p.rect.y} * ctx.width);
    site_add_job(ctx, registry, pasture, std::move(job), 1, true);
    update_workplace_hiring(ctx, pasture, true);
}

// One cell for each output slot, in slot order. That order is the order of preference when
// pasture_update looks for a free cell. Readers of the list check the range themselves, as a point
// may lie off the map.
std::vector<std::int32_t> pasture_collect_cells(TownContext& ctx, EntityId pasture) {
    std::vector<std::int32_t> cells;
    const std::uint64_t n = site_output_slot_count(ctx, pasture);
    cells.reserve(n);
    for (std::uint64_t k = 0; k < n; ++k) cells.push_back(site_point_cell(ctx, pasture, k));
    return cells;
}

// Gives the pickup jobs of the piles lying on the cells. Cells off the map, empty ones and those
// holding something other than a pile add nothing, so the result can be shorter than the list of
// cells.
std::vector<JobId> pasture_pile_jobs(const TownContext& ctx, const std::vector<std::int32_t>& cells) {
    std::vector<JobId> jobs;
    const auto& ground = ctx.town.town_map.ground_cells;
    for (const std::int32_t c : cells) {
        if (c < 0 || static_cast<std::size_t>(c) >= ground.size() || ground[static_cast<std::size_t>(c)].set == 0)
            continue;
        const auto pile = ctx.town.piles.find(ground[static_cast<std::size_t>(c)].entity);
        if (pile != ctx.town.piles.end()) jobs.push_back(pile->second.pickup_job);
    }
    return jobs;
}

// Chooses the oldest animal that is past maturity and not stopped. Age equal to maturity is not
// enough, and on equal ages the earlier in the list wins: ages 3, 7, 7 with maturity 5 give the
// first 7. Empty if none qualifies.
std::optional<EntityId> pasture_pick_slaughter(const CharacterStore& store, EntityId pasture) {
    const auto p = store.pasture_livestock.find(pasture);
    if (p == store.pasture_livestock.end()) return std::nullopt;
    std::optional<EntityId> chosen;
    float oldest = 0.0f;
    for (const EntityId id : p->second.animals) {
        const auto it = store.animals.find(id);
        // An id without an animal record is passed over, but an animal without parameters for its
        // template trips the assertion.
        if (it == store.animals.end()) continue;
        const Animal& a = it->second;
        const auto ap = store.animal_parameters.find(a.template_index);
        HM_ASSERT(ap != store.animal_parameters.end(), "no entry found for key");
        if (a.age > oldest && (a.flags & kAnimalStopped) == 0 && a.age > ap->second.maturity) {
            oldest = a.age;
            chosen = id;
        }
    }
    return chosen;
}

// Fills and breeds the herd first, then marks the ground with the kind, then turns stored produce
// into piles. A kind without usable produce stops after the marking.
void pasture_update(TownContext& ctx, JobRegistry& registry, EntityId pasture) {
    {
        core::Scheduler unused;
        Wildlife w = wildlife_of(ctx, unused);
        fill_pasture(w, pasture);
        breed_pasture_livestock(w, pasture);
    }
    Town& town = ctx.town;
    auto& pastures = town.characters.pasture_livestock;
    // Looked up only after filling and breeding, since those may change the pasture's entry.
    const auto it = pastures.find(pasture);
    if (it == pastures.end() || !it->second.livestock_template) return;
    PastureLivestock& p = it->second;
    const std::uint64_t kind = *p.livestock_template;
    TownMap& map = town.town_map;
    const std::int64_t width = ctx.width;
    for (std::int32_t j = 0; j < p.rect.h; ++j)
        for (std::int32_t i = 0; i < p.rect.w; ++i) {
            const std::int64_t x = p.rect.x + i;
            const std::int64_t y = p.rect.y + j;
            // The edge is tested on each axis, since a column past the width would otherwise turn
            // into a cell in the next row.
            if (x < 0 || y < 0 || x >= width || y >= width) continue;
            const auto c = static_cast<std::size_t>(x + y * width);
            if (c < map.last_resource.size()) map.last_resource[c] = CellEntity{1, kind};
        }

    const auto lp = town.characters.livestock_parameters.find(kind);
    if (lp == town.characters.livestock_parameters.end() || !lp->second.produce_template) return;
    const std::uint64_t produce = *lp->second.produce_template;
    if (produce >= town.templates.size() || !town.templates[produce].raw_material) return;
    const std::uint64_t material = *town.templates[produce].raw_material;
    if (material >= town.raw_materials.size()) return;
    const std::int32_t u = town.raw_materials[material].unit_size;
    // A unit size of 0 would keep the loop below from ever lowering the store, and a negative one
    // would raise it.
    if (u < 1) return;
    const auto k = static_cast<std::size_t>(std::clamp(lp->second.limit_category, 0, kMaxLimitCategory));
    const Site* site = find_site(ctx, pasture);
    const bool owns_piles = site != nullptr && site->pickup.has_value();

    std::vector<std::int32_t> cells;
    bool collected = false;
    bool laid = false;
    // Strictly more than a unit is needed. With units of 10, a store of 25 goes to 15 and then 5,
    // giving two rounds; a store of 20 gives one and keeps the last 10.
    while (pastures.at(pasture).produce > u) {
        // Taken off before the tests below, so a round that lays no pile still brings the loop
        // nearer its end. Produce over the limit is lost and not saved up.
        pastures.at(pasture).produce -= u;
        // Read again in each round, so the piles laid in this same call can bring the limit into
        // force.
        const ProductionLimit lim = town.production_limits[k];
        if (lim.current >= lim.limit) continue;
        // The point cells are worked out at most once, and only when a unit passes the limit.
        // Whether they are free is read from the map each round, because an earlier round may have
        // filled one.
        if (!collected) {
            cells = pasture_collect_cells(ctx, pasture);
            collected = true;
        }
        // Produce goes only on free cells: whatever stands on a point cell
        // keeps it, and the unit is lost when no free cell is left.
        std::optional<std::int32_t> at;
        for (const std::int32_t c : cells) {
            if (c < 0 || static_cast<std::size_t>(c) >= map.ground_cells.size()) continue;
            if (map.ground_cells[static_cast<std::size_t>(c)].set == 0) {
                at = c;
                break;
            }
        }
        if (!at) continue;
        // A whole number times 90 turns the pile by quarters. The draw is made only for a unit
        // that is laid, so lost units leave the generator alone.
        const std::int32_t r = core::rand_tol(ctx.rng, 2);
        const EntityId pile = create_pile(ctx, produce, static_cast<std::int32_t>(*at % width),
                                          static_cast<std::int32_t>(*at / width), u, static_cast<float>(r) * 90.0f, 0,
                                          0);
        track_production(ctx, pasture, true, material, u);
        // Only a site with a pickup marks its piles as its own and asks for pickup jobs; otherwise
        // the pile keeps the owner it was created with.
        if (owns_piles) {
            if (const auto pl = town.piles.find(pile); pl != town.piles.end()) pl->second.owner = pasture;
            laid = true;
        }
    }
    // Queued once after the loop, when the new piles already have their owner set.
    if (laid) queue_pickup_jobs(ctx, registry);
}

// Replaces the citizen's present order with a chain: walk to the stand cell, work, remove the
// animal, create its yields, report the job done. The animal and its parameters must exist. The
// yields appear on `cell`, where the animal was, and not where the herder stands.
void order_slaughter(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId animal, Vec3 stand,
                     std::int32_t cell) {
    CharacterStore& store = ctx.town.characters;
    const auto a = store.animals.find(animal);
    HM_ASSERT(a != store.animals.end(), "no entry found for key");
    const auto ap = store.animal_parameters.find(a->second.template_index);
    HM_ASSERT(ap != store.animal_parameters.end(), "no entry found for key");
    // A copy, so the list does not depend on the store while the old order is cancelled and the
    // new one built.
    const std::vector<std::uint64_t> yields = ap->second.templates;

    // Has to come before the new steps are pushed, or it would act on them too.
    cancel_citizen_order(ctx, citizen, &job);
    auto& on_empty = ctx.town.agents.character_records.at(citizen).actions.on_empty;
    on_empty.clear();
    on_empty.push_back(
        ActionEntry{action::SendComponentMessage{ComponentMessage{.component_type = kComponentCitizenAI}}, false});

    auto walk = new_move_record();
    walk->walk_clip = kSlaughterWalkClip;
    walk->stand_clip = 0;
    walk->path_index = -1;
    walk->target = stand;
    walk->flags = kOrderWalkMask;
    walk->cost_mode = 0;
    // A small random spread around normal speed: a draw of 0.5 gives 1.05.
    walk->speed_factor = 1.0f + 0.1f * core::rand_float_tol(ctx.rng);

    const CitizenRecord& record = ctx.town.agents.citizen_records.at(citizen);
    std::vector<CharacterAction> s;
    s.push_back(std::move(walk));
    s.push_back(action::PerformWork{.facing = kPasturesNoFacing, .clip = kSlaughterClip,
                                    .duration = order_work_duration(ctx, citizen, {4'000'000, 4.0f}), .elapsed = 0,
                                    .use_tool = true});
    s.push_back(action::RemoveAnimal{animal});
    // Goes through the yields backwards because the whole chain is pushed backwards below; yields
    // A, B are therefore pushed in the order A, B.
    for (auto it = yields.rbegin(); it != yields.rend(); ++it)
        s.push_back(action::CreateRawMaterial{.cell = cell, .batch = record.capacity, .factor = 1.0f,
                                              .template_index = *it, .workplace = record.workplace});
    s.push_back(action::CompleteTask{job.id, static_cast<std::int32_t>(animal)});
    // Pushed from the end, so the report goes in first and the walk last. The walk is the step the
    // others depend on, and pushing in reading order would turn the chain round.
    for (auto it = s.rbegin(); it != s.rend(); ++it) push_citizen_action(ctx, citizen, std::move(*it));

    core::Scheduler unused;
    Wildlife w = wildlife_of(ctx, unused);
    // Stopped at once, while the herder is still on his way: pasture_pick_slaughter passes over
    // stopped animals, so this one is not chosen for another herder.
    stop_animal(w, animal);
}

// Sends the herder to a random cell of the pasture. An unusable draw gives Skip with no second try
// in this call.
JobStepResult pasture_tend(TownContext& ctx, Job& job, CitizenIndex citizen) {
    const EntityId host = job.entity;
    const auto p = ctx.town.characters.pasture_livestock.find(host);
    if (p == ctx.town.characters.pasture_livestock.end()) return JobStepResult::Skip;
    const AnimalArea rect = p->second.rect;
    // A negative side is raised to 0 before the cast, which would otherwise make a huge range of
    // it. The row is drawn before the column; swapping the two changes which cell a given
    // generator state yields.
    const std::int64_t dy = core::rand_below(ctx.rng, static_cast<std::uint32_t>(std::max<std::int32_t>(rect.h, 0)));
    const std::int64_t dx = core::rand_below(ctx.rng, static_cast<std::uint32_t>(std::max<std::int32_t>(rect.w, 0)));
    const std::int64_t width = ctx.width;
    const std::int64_t x = rect.x + dx;
    const std::int64_t y = rect.y + dy;
    // A rectangle reaching past the map edge gives no target there.
    if (x < 0 || y < 0 || x >= width || y >= width) return JobStepResult::Skip;
    const auto target = static_cast<std::int32_t>(x + y * width);
    const std::int32_t from = citizen_cell(ctx, citizen);
    const std::optional<std::int32_t> stand = nearest_work_cell(ctx, target, from, kWalkMask);
    if (!stand || !same_region(ctx, from, *stand)) return JobStepResult::Skip;
    const ComponentMessage message{.entity_present = 1, .entity = host, .message = 0, .value_38 = 0, .value_3c = 0,
                                   .component_type = kComponentPasture};
    order_tend(ctx, citizen, job, cell_world_position(ctx, *stand), cell_world_position(ctx, target), message);
    claim_job(ctx, job, citizen);
    return JobStepResult::Assigned;
}

// The herd's size chooses the work. Up to capacity the herder tends, after waiting piles have been
// dealt with; above it he slaughters one animal.
JobStepResult pasture_work_step(TownContext& ctx, Job& job, CitizenIndex citizen) {
    // Set when the last call sent the herder to the piles first: this call
    // tends at once.
    if (std::exchange(ctx.pasture_reentry, false)) return pasture_tend(ctx, job, citizen);
    auto* work = std::get_if<job::PastureWork>(&job.kind);
    if (work == nullptr) return JobStepResult::Skip;
    const EntityId host = job.entity;
    if (std::cmp_less(max_workers_of(ctx, host), work->citizens.size())) return JobStepResult::Exhausted;

    std::int32_t category = kDefaultPastureCategory;
    if (const Site* site = find_site(ctx, host); site != nullptr) {
        const SiteTemplate& st = site_template_of(ctx, *site);
        // Without a site, or with a template that names no category, the default set above stays.
        if (st.pasture) category = static_cast<std::int32_t>(*st.pasture);
    }
    const ProductionLimit lim =
        ctx.town.production_limits[static_cast<std::size_t>(std::clamp(category, 0, kMaxLimitCategory))];
    const bool reached = lim.current >= lim.limit;
    // Passed on whether reached or not, and before the return, so the workplace's state follows
    // the limit in both directions.
    set_workplace_flag_4(ctx.town.professions, host, reached);
    if (reached) return JobStepResult::Exhausted;

    CharacterStore& store = ctx.town.characters;
    const auto p = store.pasture_livestock.find(host);
    if (p == store.pasture_livestock.end()) return JobStepResult::Skip;
    // A herd exactly at capacity is still tended: with room for 8, the ninth animal is the first
    // to bring slaughter.
    if (std::cmp_greater_equal(p->second.capacity, p->second.animals.size())) {
        std::vector<JobId> pickups = pasture_pile_jobs(ctx, pasture_collect_cells(ctx, host));
        if (pickups.empty()) return pasture_tend(ctx, job, citizen);
        // The piles' pickup jobs are handed over through the context to be tried first. The
        // re-entry mark makes the next call tend directly; without it the same piles would be
        // found again and the step would ask for the same rerun.
        ctx.rerun_jobs = std::move(pickups);
        ctx.rerun_pending = true;
        ctx.pasture_reentry = true;
        return JobStepResult::RunPendingFirst;
    }

    const std::optional<EntityId> animal = pasture_pick_slaughter(store, host);
    // An overfull pasture whose animals are all too young or already stopped gives no work, not
    // even tending.
    if (!animal) return JobStepResult::Exhausted;
    const Animal& a = store.animals.at(*animal);
    if ((a.flags & kAnimalStopped) != 0) return JobStepResult::Exhausted;
    // Taken from where the animal stands now; the same cell later receives the yields.
    const std::int32_t cell = world_to_cell_index(ctx.width, a.character.position.x, a.character.position.y);
    const std::int32_t from = citizen_cell(ctx, citizen);
    const std::optional<std::int32_t> stand = nearest_work_cell(ctx, cell, from, kWalkMask);
    if (!stand || !same_region(ctx, from, *stand)) return JobStepResult::Exhausted;
    order_slaughter(ctx, citizen, job, *animal, cell_world_position(ctx, *stand), cell);
    // The slaughtering herder does not count among the pasture's workers.
    citizen_assign_work(ctx.town.agents.citizen_records, citizen, job);
    return JobStepResult::Assigned;
}

// A new kind is taken only while the pasture holds no animals, so a herd never ends up under
// another kind's capacity through this path.
void pasture_pending_change(TownContext& ctx, JobRegistry& registry, EntityId pasture,
                            std::optional<std::uint64_t> kind) {
    const auto it = ctx.town.characters.pasture_livestock.find(pasture);
    if (it == ctx.town.characters.pasture_livestock.end() || !it->second.animals.empty()) return;
    pasture_set_kind(ctx, registry, pasture, kind);
}

void pasture_change_action(TownContext& ctx, JobRegistry& registry, EntityId pasture, std::int32_t action) {
    pasture_action(ctx, registry, pasture, action);
}

// Drops bit 1, so the caller gets a plain yes or no and not the enabled state mixed into it.
bool pasture_animal_check(TownContext& ctx, EntityId pasture, std::int32_t action) {
    return (pasture_action_allowed(ctx, pasture, action) & 1) != 0;
}

void pasture_enter_service(TownContext& ctx, EntityId pasture) {
    {
        core::Scheduler unused;
        Wildlife w = wildlife_of(ctx, unused);
        fill_pasture(w, pasture);
    }
    // From here on other pastures of the same kind can send animals here. The list is not checked
    // for duplicates, so this must run once per pasture.
    ctx.town.characters.pasture_list.push_back(pasture);
    // Hiring starts switched off; action 2 turns it on, for instance when the pasture gets its
    // first kind.
    update_workplace_hiring(ctx, pasture, false);
}

namespace {

bool act_pasture_enter_service(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    pasture_enter_service(ctx, b);
    return kPassed;
}

bool act_pasture_update(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    pasture_update(ctx, registry, b);
    return true;
}

}  // namespace

void add_pasture_site_actions(SiteActionTable& table) {
    table.set(SiteAction::PastureEnterService, &act_pasture_enter_service);
    table.set(SiteAction::PastureUpdate, &act_pasture_update);
}

}  // namespace hm::game
