// Commute and job assignment.
#include "hm/game/agents/commute/commute.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/byte_reader.hpp"
#include "hm/core/byte_writer.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/behaviour/ordering.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/work/hiring/hiring.hpp"
#include "hm/path/sectors/search.hpp"
#include "hm/path/sectors/sector_map.hpp"

namespace hm::game {

namespace {

// Bits of a building record's request_bits. Both are cleared together in move_citizen_to_residence
// once the last family slot of a building is empty.
constexpr std::uint32_t kWantsFood = 64;
constexpr std::uint32_t kWantsFuel = 128;

bool inside(const TownContext& ctx, std::int32_t cell) {
    return cell >= 0 && static_cast<std::size_t>(cell) < ctx.town.town_map.cell_types.size();
}

// The region id of a cell (0 for none or a cell beyond the region list).
std::int32_t region_of(const TownContext& ctx, std::int32_t cell) {
    const auto& regions = ctx.town.agents.regions;
    if (cell < 0 || static_cast<std::size_t>(cell) >= regions.size()) return 0;
    return regions[static_cast<std::size_t>(cell)];
}

// Region key of a pair: (larger id, smaller id), no region counting as -1.
std::pair<std::int32_t, std::int32_t> region_key(const TownContext& ctx, std::int32_t a, std::int32_t b) {
    std::int32_t ra = region_of(ctx, a);
    std::int32_t rb = region_of(ctx, b);
    if (ra == 0) ra = -1;
    if (rb == 0) rb = -1;
    // Sorting the two ids makes the key independent of direction: regions 3 and 7 give (7, 3) for
    // a to b and for b to a, so both share one cached cost.
    return {std::max(ra, rb), std::min(ra, rb)};
}

// The region test of two cells; a cell off the map reaches nothing.
bool connected(const TownContext& ctx, std::int32_t a, std::int32_t b) {
    if (!inside(ctx, a) || !inside(ctx, b)) return false;
    return cells_in_same_region(ctx.town.town_map, ctx.town.agents.regions, a, b);
}

// The context is mutable because picking a cell may draw from its random generator. The number and
// order of these calls therefore affect later draws, and a repeated call is not free of effects.
std::int32_t pick_cell(TownContext& ctx, EntityId entity) {
    if (ctx.hooks.activity_pick_cell != nullptr) return ctx.hooks.activity_pick_cell(ctx, entity);
    return commute_activity_pick_cell(ctx, entity);
}

std::int32_t width_of(const TownContext& ctx) { return static_cast<std::int32_t>(ctx.town.town_map.width); }

// Works out one collected pair and overwrites the placeholder 0 that collect_pairs left under its
// region key. The two cells stand in for their whole regions, so the result serves other cells of
// the same two regions as well.
void compute_pair(TownContext& ctx, CommuteState& state, std::int32_t c1, std::int32_t c2) {
    const bool k = connected(ctx, c1, c2);
    Agents& agents = ctx.town.agents;
    const path::CellTypes types{ctx.town.town_map.cell_types};
    // A round is spread over several steps and the cell types may have changed since the last
    // pair, so the sector map is brought up to date before the distance is asked.
    path::rebuild_sectors(agents.sector_map, types);
    std::int32_t cost = path::sector_distance(agents.sector_map, c1, c2, k, true, types);
    // The unsigned comparison catches exactly 0 and 1, which are replaced by the straight
    // distance. A negative cost becomes a huge unsigned number, stays as it is, and is later read
    // by commute_cost as unreachable.
    if (static_cast<std::uint32_t>(cost) < 2u) cost = straight_cell_distance(c1, c2, width_of(ctx));
    state.costs[region_key(ctx, c1, c2)] = cost;
}

// Starts a round: drops the costs of the previous one and lists one workplace and home pair for
// each region key met. Nothing is computed here; run_commute works through the list in later
// steps.
void collect_pairs(TownContext& ctx, CommuteState& state) {
    state.costs.clear();
    const std::vector<std::int32_t> homes = residence_cells(ctx);
    const Town& town = ctx.town;
    const std::uint64_t professions = town.profession_settings.professions.size();
    for (std::uint64_t p = 0; p < professions; ++p) {
        const auto list = town.professions.profession_workplaces.find(p);
        if (list == town.professions.profession_workplaces.end()) continue;
        // A copy: the activity map may be wired to rules that touch the registry.
        const std::vector<EntityId> workplaces = list->second;
        for (const EntityId w : workplaces) {
            const std::int32_t wc = pick_cell(ctx, w);
            // Places off the map or without a region are left out, since a region key could not
            // stand for them. commute_cost answers such cells directly with a straight distance or
            // as unreachable.
            if (!inside(ctx, wc) || region_of(ctx, wc) == 0) continue;
            for (const std::int32_t hc : homes) {
                if (!inside(ctx, hc) || region_of(ctx, hc) == 0) continue;
                const auto key = region_key(ctx, wc, hc);
                // The first pair of cells found for a region key represents it. With 50 homes in
                // region 3 and a workplace in region 7, one pair is queued instead of 50.
                if (state.costs.contains(key)) continue;
                state.pending.emplace_back(std::max(wc, hc), std::min(wc, hc));
                // The placeholder marks the key as queued so that later homes and workplaces skip
                // it. It must be replaced before costs are read, which holds because assign_jobs
                // runs after the last pair is computed.
                state.costs.emplace(key, 0);
            }
        }
    }
    // The list is worked from its end down to index 0, so next is both the position and the number
    // of pairs left minus one. It is -1 when nothing was collected.
    state.next = static_cast<std::int32_t>(state.pending.size()) - 1;
}

const ResidenceRecord* residence(const Town& town, EntityId id) {
    const auto it = town.building_records.find(id);
    return it == town.building_records.end() ? nullptr : &it->second;
}

// The commute's first half: families living alone move to a cheaper empty residence.
void move_families(TownContext& ctx, std::span<const std::uint8_t> adult) {
    Town& town = ctx.town;
    std::set<std::pair<std::int32_t, EntityId>> occupied;
    std::set<EntityId> empty;
    // A copy, because the cost calls below go through pick_cell, whose hook may touch the registry
    // that owns this list.
    const std::vector<EntityId> list = town.professions.residences;
    for (const EntityId r : list) {
        const ResidenceRecord* rec = residence(town, r);
        // A residence with several families, or none at all, takes no part.
        if (rec == nullptr || rec->families.size() != 1) continue;
        // A residence with one family slot is occupied if the slot has members and empty if it has
        // none. The set orders the occupied ones by present commute cost, then by id.
        if (!rec->families.front().empty()) {
            occupied.emplace(static_cast<std::int32_t>(family_commute_cost(ctx, adult, r, r)), r);
        } else {
            empty.insert(r);
        }
    }
    if (empty.empty()) return;
    // Families with the lowest present cost choose first. An empty residence that has been taken
    // is gone for those that follow.
    for (const auto& [cost, r] : occupied) {
        if (empty.empty()) break;
        std::optional<EntityId> best;
        std::int32_t best_cost = cost;
        for (const EntityId e : empty) {
            const auto fc = static_cast<std::int32_t>(family_commute_cost(ctx, adult, r, e));
            // The comparison is strict and starts from the present cost, so a family does not move
            // for an equal cost. Among equally cheap homes the lowest id wins, as the set is
            // walked in ascending order.
            if (fc < best_cost) {
                best = e;
                best_cost = fc;
            }
        }
        if (!best) continue;
        // Copied because move_citizen_to_residence erases members from this very list while the
        // loop runs.
        const std::vector<CitizenIndex> family = residence(town, r)->families.front();
        for (const CitizenIndex z : family) {
            HM_ASSERT(z < town.agents.citizen_records.size(), "family member outside the citizen records");
            // A member already moved as somebody's dependant stays where it is.
            const auto& home = town.agents.citizen_records[z].home;
            if (home && *home == *best) continue;
            move_citizen_to_residence(town, z, *best);
        }
        // The goods go along as far as the new home accepts and holds them.
        const std::uint64_t from_index = residence(town, r)->inventory;
        const std::uint64_t to_index = residence(town, *best)->inventory;
        HM_ASSERT(from_index < town.inventories.size() && to_index < town.inventories.size(),
                  "residence inventory outside the inventory list");
        // Records what was added to the new home so that the same amounts can be taken from the
        // old one afterwards. The two inventories are changed in separate passes.
        std::vector<std::pair<std::uint64_t, std::int32_t>> moved;
        const std::vector<InventoryItem> items = town.inventories[from_index].items;
        for (const InventoryItem& item : items) {
            // Reserved goods stay behind. With a count of 10 and 3 reserved, 7 are offered to the
            // new home, and if they fit the old entry keeps 3.
            const std::int32_t count = core::wrapping_sub(item.count, item.reserved);
            HM_ASSERT(item.material < town.raw_materials.size(), "material outside the material table");
            const RawMaterial& m = town.raw_materials[item.material];
            Inventory& to = town.inventories[to_index];
            if ((m.flags & to.accepts) == 0) continue;
            // The load is summed again for each item, so goods added earlier in this loop already
            // count against the capacity. The 64-bit sums keep large counts from overflowing.
            std::int64_t used = 0;
            for (const InventoryItem& held : to.items) {
                const std::int64_t unit =
                    held.material < town.raw_materials.size() ? town.raw_materials[held.material].unit_size : 1;
                used += unit * held.count;
            }
            // A material moves as a whole or not at all. With capacity 100 and 60 used, 7 units of
            // size 6 need 42 and would make 102, so they stay, while a smaller later item may
            // still fit.
            if (std::int64_t{to.capacity} < std::int64_t{count} * m.unit_size + used) continue;
            const auto entry = std::find_if(to.items.begin(), to.items.end(),
                                            [&](const InventoryItem& i) { return i.material == item.material; });
            if (entry != to.items.end()) {
                entry->count = core::wrapping_add(entry->count, count);
            } else {
                to.items.push_back({item.material, count, 0});
            }
            moved.emplace_back(item.material, count);
        }
        auto& from_items = town.inventories[from_index].items;
        for (const auto& [material, count] : moved) {
            const auto entry = std::find_if(from_items.begin(), from_items.end(),
                                            [&](const InventoryItem& i) { return i.material == material; });
            if (entry == from_items.end()) continue;
            entry->count = core::wrapping_sub(entry->count, count);
            // An entry remains while reserved goods are left in it and is removed once its count
            // reaches zero.
            if (entry->count == 0) from_items.erase(entry);
        }
        // The home just left is not added to the set, so it is not offered to another family
        // before a later round.
        empty.erase(*best);
    }
}

// The candidates of a vacancy, cheapest first (ties by citizen index), as a
// list sorted once: a citizen who got a place is passed over from then on
// instead of being taken out of every vacancy's set, which made the
// hand-out in a town of 1,000 adults cost several milliseconds of one step.
struct Vacancy {
    // Without a profession the vacancy still uses up its candidate, but the citizen's view is left
    // unchanged and no profession count goes down.
    std::optional<std::uint64_t> profession{};
    EntityId workplace = 0;
    // A negative cell is allowed: commute_cost then gives kCommuteUnreachable for every candidate,
    // which makes them tie and be ordered by citizen index.
    std::int32_t cell = -1;
    // Fixed after creation, while remaining falls by one for each citizen placed. The difference
    // between the two is the filled part used by vacancy_score.
    std::int32_t places = 0;
    std::int32_t remaining = 0;
    std::vector<std::pair<std::int32_t, CitizenIndex>> candidates{};
    std::size_t first = 0;  // candidates before it are gone
};

// The vacancy's cheapest candidate still without a place, or none.
const std::pair<std::int32_t, CitizenIndex>* first_candidate(Vacancy& v, const std::vector<std::uint8_t>& placed) {
    while (v.first < v.candidates.size() && placed[v.candidates[v.first].second] != 0) ++v.first;
    return v.first < v.candidates.size() ? &v.candidates[v.first] : nullptr;
}

// Scales the cheapest candidate's cost by the share of places still free, so a partly filled
// workplace is served sooner. With 4 places, 3 of them remaining, and a cost of 100, the score is
// 0.75 * 100 = 75. The number of places must not be zero, which assign_jobs ensures by skipping
// workplaces without worker slots.
std::int32_t vacancy_score(const Vacancy& v, std::int32_t cost) {
    const float filled = static_cast<float>(v.places - v.remaining) / static_cast<float>(v.places);
    return core::sat_f32_to_i32((1.0f - filled) * static_cast<float>(cost));
}

// Takes a citizen whose workplace no longer serves its profession off it.
void drop_stale_workplace(ProfessionRegistry& registry, WorkerView& view, CitizenIndex c, std::uint64_t laborer) {
    if (!view.workplace) return;
    const auto it = registry.workplaces.find(*view.workplace);
    // The workplace is stale if it has left the registry, has no profession, or has another one
    // than the citizen. The citizen then falls back to laborer, in the registry and in the view
    // alike.
    if (it == registry.workplaces.end() || !it->second.profession || *it->second.profession != view.profession) {
        workplace_remove_worker(registry, c, view.workplace, std::nullopt);
        view.workplace.reset();
        view.profession = laborer;
    }
}

// A citizen without a home gets -1, which commute_cost turns into kCommuteUnreachable. Such a
// citizen remains a candidate, but behind those with a cheaper way to work.
std::int32_t home_cell(const TownContext& ctx, const WorkerView& view) {
    return view.home ? commute_activity_cell(ctx, *view.home) : -1;
}

// Its second half: every adult gives up its place; the places go out again.
void assign_jobs(TownContext& ctx, CommuteState& state, std::span<const std::uint8_t> adult) {
    Town& town = ctx.town;
    ProfessionRegistry& registry = town.professions;
    const std::uint64_t laborer = town.profession_settings.laborer;
    auto& records = town.agents.citizen_records;
    // Citizens beyond the shorter of the two lists take no part and keep their records as they
    // are.
    const std::size_t n = std::min(records.size(), adult.size());

    // Work happens on copies of the record fields. The registry changes along the way, and the
    // citizen records receive the result in the last loop.
    std::vector<WorkerView> views(n);
    for (std::size_t i = 0; i < n; ++i)
        views[i] = {records[i].workplace, records[i].home, records[i].profession, adult[i] != 0};

    for (std::size_t i = 0; i < n; ++i)
        if (views[i].adult) drop_stale_workplace(registry, views[i], i, laborer);

    std::vector<Vacancy> vacancies;
    const std::uint64_t professions = town.profession_settings.professions.size();
    for (std::uint64_t p = 0; p < professions; ++p) {
        const auto list = registry.profession_workplaces.find(p);
        if (list == registry.profession_workplaces.end()) continue;
        const std::vector<EntityId> workplaces = list->second;
        for (const EntityId w : workplaces) {
            const auto it = registry.workplaces.find(w);
            if (it == registry.workplaces.end() || it->second.workers.empty()) continue;
            // This is the number of worker slots, including those now occupied. All of them count
            // as free because the adults give up their places in the loop below.
            const auto places = static_cast<std::int32_t>(it->second.workers.size());
            const std::optional<std::uint64_t> profession = it->second.profession;
            vacancies.push_back({profession, w, pick_cell(ctx, w), places, places, {}});
        }
    }

    // Adults without a place yet. Being ordered, it hands the left-over professions to the lowest
    // citizen index first.
    std::set<CitizenIndex> unassigned;
    // How many adults held each profession when the round began. Placements count it down, and
    // what is left goes to the unplaced, so the spread of professions is kept where the vacancies
    // do not use it up.
    std::map<std::uint64_t, std::int32_t> counts;
    // Each adult's cost to each vacancy as first asked: asking again gives the
    // same (every region pair it needs is in the cache by then, and a pair
    // without regions is a straight distance), so the hand-out reads it here.
    std::vector<std::int32_t> costs(n * vacancies.size(), 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (!views[i].adult) continue;
        WorkerView& view = views[i];
        unassigned.insert(i);
        drop_stale_workplace(registry, view, i, laborer);
        counts[view.profession] += 1;
        // After this the adult is a laborer without a workplace, both here and in the registry. A
        // plain laborer without one needs no call.
        if (view.profession != laborer || view.workplace) {
            workplace_remove_worker(registry, i, view.workplace, std::nullopt);
            view.workplace.reset();
            view.profession = laborer;
        }
        const std::int32_t hc = home_cell(ctx, view);
        for (std::size_t v = 0; v < vacancies.size(); ++v) {
            const std::int32_t cost = commute_cost(ctx, state, hc, vacancies[v].cell);
            vacancies[v].candidates.emplace_back(cost, i);
            // One row per citizen and one column per vacancy: with 3 vacancies, citizen 2 and
            // vacancy 1 share index 2 * 3 + 1 = 7.
            costs[i * vacancies.size() + v] = cost;
        }
    }
    // A citizen is a candidate of a vacancy once: the pairs never tie.
    for (Vacancy& v : vacancies) std::sort(v.candidates.begin(), v.candidates.end());
    std::vector<std::uint8_t> placed(n, 0);

    // Holds at most one entry per vacancy, made from the score of its current first candidate.
    // Equal scores are settled by the lower vacancy index.
    std::set<std::pair<std::int32_t, std::size_t>> queue;
    for (std::size_t v = 0; v < vacancies.size(); ++v)
        if (const auto* f = first_candidate(vacancies[v], placed)) queue.emplace(vacancy_score(vacancies[v], f->first), v);

    const auto count_down = [&](std::uint64_t p) {
        const auto it = counts.find(p);
        if (it == counts.end()) return;
        // Removing a profession at zero means that counts.begin() names one still to be given out
        // and that an empty map means none is left.
        if (--it->second == 0) counts.erase(it);
    };

    while (!queue.empty()) {
        const std::size_t vi = queue.begin()->second;
        queue.erase(queue.begin());
        Vacancy& v = vacancies[vi];
        // The entry was taken off the queue just above. The vacancy comes back through the loop
        // over all vacancies below, with a new score, if it still has places and candidates.
        const auto* taken = first_candidate(v, placed);
        if (taken == nullptr) continue;
        const CitizenIndex z = taken->second;
        WorkerView& view = views[z];
        if (v.profession) {
            if (!(view.workplace == v.workplace && view.profession == *v.profession)) {
                workplace_remove_worker(registry, z, view.workplace, v.workplace);
                view.workplace = v.workplace;
                view.profession = *v.profession;
            }
            count_down(*v.profession);
        }
        unassigned.erase(z);
        v.remaining -= 1;
        // Placing z can change the first candidate of other vacancies, and with it their score.
        // Those entries are replaced here, so that the queue never offers a vacancy for a citizen
        // who is gone.
        for (std::size_t ui = 0; ui < vacancies.size(); ++ui) {
            Vacancy& u = vacancies[ui];
            // A full vacancy is not put back into the queue, which is how the hand-out for it
            // ends.
            if (u.remaining == 0) continue;
            const std::int32_t cu = costs[z * vacancies.size() + ui];
            const std::pair<std::int32_t, CitizenIndex> entry{cu, z};
            const auto* f = first_candidate(u, placed);
            if (f != nullptr && *f == entry) {
                // The old entry is found by computing its score again, which works because the
                // vacancy's remaining places have not changed since it was queued. For the vacancy
                // just served there is nothing to erase, as its entry has already been popped.
                queue.erase({vacancy_score(u, cu), ui});
                ++u.first;
                if (const auto* next = first_candidate(u, placed)) queue.emplace(vacancy_score(u, next->first), ui);
            }
            // Elsewhere z is passed over once it is marked placed below.
        }
        // Must come after the loop: if z were marked earlier, first_candidate would step past it,
        // the comparison with entry would fail, and outdated queue entries would stay behind.
        placed[z] = 1;
    }

    // Gives the remaining professions to adults without a place, lowest profession and lowest
    // citizen first. If 3 adults held profession 2 and 2 were laborers, and two places of
    // profession 2 were filled, the three left receive profession 2 once and laborer twice.
    while (!counts.empty() && !unassigned.empty()) {
        const std::uint64_t p = counts.begin()->first;
        const CitizenIndex z = *unassigned.begin();
        unassigned.erase(unassigned.begin());
        WorkerView& view = views[z];
        if (view.profession != p || view.workplace) {
            workplace_remove_worker(registry, z, view.workplace, std::nullopt);
            view.workplace.reset();
            view.profession = p;
        }
        count_down(p);
    }

    // Non-adults are written back too, with the values they were copied with.
    for (std::size_t i = 0; i < n; ++i) {
        records[i].workplace = views[i].workplace;
        records[i].profession = views[i].profession;
    }
}

// The cast keeps the bit pattern, so -1 is written as four 0xFF bytes and read back as -1 by
// read_i32.
void put_i32(std::vector<std::uint8_t>& out, std::int32_t v) { core::append_u32le(out, static_cast<std::uint32_t>(v)); }

}  // namespace

// Splits both indices into row and column and returns the Euclidean distance. With width 10, cells
// 45 and 2 are (5, 4) and (2, 0), so the differences are 3 and 4 and the result is 5.
std::int32_t straight_cell_distance(std::int32_t a, std::int32_t b, std::int32_t width) {
    HM_ASSERT(width > 0, "map without cells");
    const std::int32_t dy = a / width - b / width;
    const std::int32_t dx = a % width - b % width;
    const std::int32_t sum = core::wrapping_add(core::wrapping_mul(dy, dy), core::wrapping_mul(dx, dx));
    return core::sat_f32_to_i32(std::sqrt(static_cast<float>(sum)));
}

// Gives the cell that stands for an entity in commute costs: its template's first use point, or
// the middle of its footprint if there is none. Entities that are unknown or not alive give -1,
// which callers have to expect.
std::int32_t commute_activity_cell(const TownContext& ctx, EntityId entity) {
    const Town& town = ctx.town;
    if (entity >= town.placed.size() || town.placed[entity].alive == 0) return -1;
    const PlacedEntity& p = town.placed[entity];
    const auto width = static_cast<std::int64_t>(town.town_map.width);
    if (width < 1) return -1;
    if (p.template_index < town.templates.size()) {
        const EntityTemplate& t = town.templates[p.template_index];
        if (!t.use_points.empty()) {
            const Vec3 at = place_template_point(p, t, t.use_points.front());
            return world_to_cell_index(width, at.x, at.y);
        }
    }
    const auto w = static_cast<std::int32_t>(width);
    // Both axes are limited to the map width. For x 10, y 20, w 3 and h 4 on a map of width 100,
    // the middle is (11, 22) and the cell 11 + 22 * 100 = 2211.
    const std::int32_t x = std::clamp(core::wrapping_add(p.x, p.w / 2), 0, w - 1);
    const std::int32_t y = std::clamp(core::wrapping_add(p.y, p.h / 2), 0, w - 1);
    return x + y * w;
}

// Gives the same cell as commute_activity_cell but may advance the random generator. Leaving out
// the draw would shift every later result taken from ctx.rng. It happens even for an entity that
// is not alive, whose cell is then -1.
std::int32_t commute_activity_pick_cell(TownContext& ctx, EntityId entity) {
    const Town& town = ctx.town;
    if (entity < town.placed.size() && town.placed[entity].template_index < town.templates.size()) {
        const std::size_t positions = town.templates[town.placed[entity].template_index].use_points.size();
        // The drawn position is not used: the first one gives the cell.
        if (positions >= 2) (void)core::rand_below(ctx.rng, static_cast<std::uint32_t>(positions));
    }
    return commute_activity_cell(ctx, entity);
}

// Reads a cost from the round's cache or works it out and adds it. The key is the pair of regions,
// so the first cells asked about settle the cost for all cells of those regions until the next
// collection.
std::int32_t commute_cost(TownContext& ctx, CommuteState& state, std::int32_t a, std::int32_t b) {
    if (a < 0) return kCommuteUnreachable;
    if (!connected(ctx, a, b)) return kCommuteUnreachable;
    if (region_of(ctx, a) != 0 && region_of(ctx, b) != 0) {
        const auto key = region_key(ctx, a, b);
        if (const auto it = state.costs.find(key); it != state.costs.end())
            return it->second < 0 ? kCommuteUnreachable : it->second;
        std::int32_t h = travel_cost_between_cells(ctx, a, b).cost;
        if (static_cast<std::uint32_t>(h) < 2u) h = straight_cell_distance(a, b, width_of(ctx));
        // The raw value is stored, negative ones included. The change to kCommuteUnreachable is
        // made on each return, here and for a cached value.
        state.costs.emplace(key, h);
        return h < 0 ? kCommuteUnreachable : h;
    }
    // At least one of the cells has no region, so there is no key to cache under and the straight
    // distance is computed anew on each call.
    const std::int32_t d = straight_cell_distance(a, b, width_of(ctx));
    return d < 0 ? kCommuteUnreachable : d;
}

// Sums what the first family of r would travel to its present workplaces if it lived in e. Passing
// r for both gives the present cost, which move_families uses as the mark to beat. An unknown
// residence or one without a family slot gives 0.
std::uint32_t family_commute_cost(TownContext& ctx, std::span<const std::uint8_t> adult, EntityId r, EntityId e) {
    const std::int32_t cell = commute_activity_cell(ctx, e);
    const ResidenceRecord* rec = residence(ctx.town, r);
    if (rec == nullptr || rec->families.empty()) return 0;
    // Copied because pick_cell may run a hook while the members are being walked.
    const std::vector<CitizenIndex> family = rec->families.front();
    const std::uint64_t laborer = ctx.town.profession_settings.laborer;
    std::uint32_t sum = 0;
    for (const CitizenIndex m : family) {
        if (m >= adult.size() || adult[m] == 0) continue;
        HM_ASSERT(m < ctx.town.agents.citizen_records.size(), "family member outside the citizen records");
        const CitizenRecord& record = ctx.town.agents.citizen_records[m];
        // Laborers and citizens without a workplace have no fixed way to work and add nothing.
        if (record.profession == laborer || !record.workplace) continue;
        const std::int32_t w = pick_cell(ctx, *record.workplace);
        if (!connected(ctx, cell, w)) continue;
        sum += static_cast<std::uint32_t>(travel_cost_between_cells(ctx, cell, w).cost);
    }
    return sum;
}

// Moves a citizen and, through the children lists, its descendants into the first family slot of a
// residence. A stack replaces recursion, so deep family trees do not use up the call stack.
void move_citizen_to_residence(Town& town, CitizenIndex citizen, EntityId residence_id) {
    auto& records = town.agents.citizen_records;
    // Relations may come from a save in which a child is listed twice or is
    // its own ancestor: each citizen moves at most once per call.
    std::set<CitizenIndex> seen;
    std::vector<CitizenIndex> pending{citizen};
    while (!pending.empty()) {
        const CitizenIndex z = pending.back();
        pending.pop_back();
        if (!seen.insert(z).second) continue;
        HM_ASSERT(z < records.size(), "citizen index outside the citizen records");
        CitizenRecord& record = records[z];
        if (record.home) {
            // Someone already in the right slot is skipped before the children are pushed, so
            // their children are not visited by way of them.
            if (*record.home == residence_id && record.home_slot == 0) continue;
            const auto old = town.building_records.find(*record.home);
            if (old != town.building_records.end()) {
                auto& families = old->second.families;
                // A negative slot number is read as slot 0, and one beyond the list is ignored by
                // the check below. The old slot must be used before home and home_slot are
                // overwritten.
                const auto slot = static_cast<std::size_t>(std::max(record.home_slot, 0));
                if (slot < families.size()) {
                    auto& family = families[slot];
                    if (const auto it = std::find(family.begin(), family.end(), z); it != family.end())
                        family.erase(it);
                }
                // With the last member gone nobody is left to need food or fuel, so the building's
                // requests for them are dropped. Other request bits stay.
                if (std::all_of(families.begin(), families.end(), [](const auto& f) { return f.empty(); }))
                    old->second.request_bits &= ~(kWantsFood | kWantsFuel);
            }
        }
        record.home = residence_id;
        record.home_slot = 0;
        const auto to = town.building_records.find(residence_id);
        if (to != town.building_records.end() && !to->second.families.empty()) {
            auto& family = to->second.families.front();
            family.push_back(z);
            // The list is sorted again after each arrival, so its order does not depend on the
            // order in which the members moved.
            sort_citizens_by_guardian_and_sex(family, town.citizens);
        }
        const std::vector<CitizenIndex>& children = record.children;
        // Pushed in reverse so that the first child is popped, and thus moved, first.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

// The result runs parallel to the residence list. A residence without a usable cell keeps its
// position with whatever pick_cell gave, so callers must check the cells, as collect_pairs does.
std::vector<std::int32_t> residence_cells(TownContext& ctx) {
    const std::vector<EntityId> list = ctx.town.professions.residences;
    std::vector<std::int32_t> cells;
    cells.reserve(list.size());
    for (const EntityId r : list) cells.push_back(pick_cell(ctx, r));
    return cells;
}

namespace {

// The cycle of `assign_jobs_by_commute`. `adult_flags()` gives the flags when
// a round ends and reads them: nothing before that point in the cycle (the
// timer, the collection, the pairs' costs) touches a citizen's life, age or
// school, so flags worked out there are the flags of the step's start.
template <class AdultFlags>
void run_commute(TownContext& ctx, CommuteState& state, Micros dt, AdultFlags&& adult_flags) {
    state.timer = core::saturating_add(state.timer, dt);
    // The timer is lowered when a round ends and not when it starts. It therefore stays at or
    // above the period while pairs are worked through, and every step of the round gets past this
    // line.
    if (state.timer < kCommutePeriod) return;
    // No round is running, so this step only collects. The costs begin with the next step, which
    // spreads the load.
    if (state.next < 0) {
        collect_pairs(ctx, state);
        return;
    }
    // The number of pairs left is next + 1, limited to kCommutePairsPerStep. With next at 2, three
    // rounds run if the limit allows them, and next ends at -1.
    const std::int32_t rounds = std::min(state.next, kCommutePairsPerStep - 1) + 1;
    for (std::int32_t k = 0; k < rounds; ++k) {
        HM_ASSERT(static_cast<std::size_t>(state.next) < state.pending.size(), "commute pair outside the list");
        const auto [c1, c2] = state.pending[static_cast<std::size_t>(state.next)];
        compute_pair(ctx, state, c1, c2);
        state.next -= 1;
    }
    if (state.next >= 0) return;
    const std::span<const std::uint8_t> adult = adult_flags();
    // Families move first because assign_jobs takes its commute costs from the new homes. The
    // moves in turn are judged by the workplaces held before the new hand-out.
    move_families(ctx, adult);
    assign_jobs(ctx, state, adult);
    // next is already -1 here, so the next due step collects afresh. The costs stay until
    // collect_pairs clears them.
    state.pending.clear();
    while (state.timer > kCommutePeriod) state.timer -= kCommutePeriod;
}

}  // namespace

void assign_jobs_by_commute(TownContext& ctx, CommuteState& state, std::span<const std::uint8_t> adult, Micros dt) {
    run_commute(ctx, state, dt, [adult] { return adult; });
}

void assign_jobs_by_commute(TownContext& ctx, CommuteState& state, Micros dt, AdultFlagsFill fill_adult) {
    // Most steps end before a round does: the flags (a walk over every
    // citizen) are worked out only for the step that reads them.
    std::vector<std::uint8_t> adult;
    // The vector belongs to this frame because the span handed back points into it, and
    // run_commute finishes with the span before it returns.
    run_commute(ctx, state, dt, [&] {
        fill_adult(ctx.town, adult);
        return std::span<const std::uint8_t>(adult);
    });
}

// Writes next, the number of pairs, the pairs, the number of costs and the costs, as 4-byte
// little-endian values. With 2 pairs and 3 costs that is 12 + 2 * 8 + 3 * 12 = 64 bytes. The timer
// is not among them.
std::vector<std::uint8_t> save_commute_progress(const CommuteState& state) {
    std::vector<std::uint8_t> out;
    put_i32(out, state.next);
    core::append_u32le(out, static_cast<std::uint32_t>(state.pending.size()));
    for (const auto& [a, b] : state.pending) {
        put_i32(out, a);
        put_i32(out, b);
    }
    core::append_u32le(out, static_cast<std::uint32_t>(state.costs.size()));
    for (const auto& [key, cost] : state.costs) {
        put_i32(out, key.first);
        put_i32(out, key.second);
        put_i32(out, cost);
    }
    return out;
}

core::FormatResult<void> restore_commute_progress(CommuteState& state, std::span<const std::uint8_t> bytes,
                                                  std::size_t cell_count) {
    core::ByteReader r(bytes);
    HM_TRY(const std::int32_t next, r.read_i32());
    HM_TRY(const std::uint32_t pairs, r.read_u32());
    // Checked before reserve, so a damaged count cannot ask for a huge allocation. The 64-bit
    // product cannot overflow for a 32-bit count.
    HM_CHECK(r.need(std::uint64_t{pairs} * 8));
    std::vector<std::pair<std::int32_t, std::int32_t>> pending;
    pending.reserve(pairs);
    for (std::uint32_t k = 0; k < pairs; ++k) {
        HM_TRY(const std::int32_t a, r.read_i32());
        HM_TRY(const std::int32_t b, r.read_i32());
        if (a < 0 || b < 0 || static_cast<std::size_t>(a) >= cell_count || static_cast<std::size_t>(b) >= cell_count)
            return core::format_error("commute progress: pair ({}, {}) outside the map", a, b);
        pending.emplace_back(a, b);
    }
    // next must be -1 or the index of a pair, since run_commute uses it to index the list. With 4
    // pairs, -1 to 3 are accepted.
    if (next < -1 || (next >= 0 && static_cast<std::uint32_t>(next) >= pairs))
        return core::format_error("commute progress: next pair {} outside {} pairs", next, pairs);
    HM_TRY(const std::uint32_t entries, r.read_u32());
    HM_CHECK(r.need(std::uint64_t{entries} * 12));
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> costs;
    for (std::uint32_t k = 0; k < entries; ++k) {
        HM_TRY(const std::int32_t a, r.read_i32());
        HM_TRY(const std::int32_t b, r.read_i32());
        HM_TRY(const std::int32_t cost, r.read_i32());
        // If a key occurs twice, the later cost replaces the earlier one.
        costs[{a, b}] = cost;
    }
    if (!r.at_end()) return core::format_error("commute progress: {} bytes left over", r.remaining());
    // The state is touched only after the whole input has been read and checked, so a failed
    // restore leaves it as it was.
    state.next = next;
    state.pending = std::move(pending);
    state.costs = std::move(costs);
    return {};
}

}  // namespace hm::game
