// Populations and their herds: the habitat grid, the herds' rest, targets
// and regrowth, the wildlife visit of every kind, and hunting's marks.
#include <algorithm>
#include <cmath>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/log.hpp"
#include "hm/core/log_guard.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "wildlife_detail.hpp"

namespace hm::game {

using namespace wildlife_detail;

namespace {

// Runs the wildlife simulation on each scheduled visit, dispatching by the kind registered for the
// entity: a population, a herd or an animal. A population is a square grid laid over the town map;
// its cells hold a capacity, and square regions of them belong to herds. A herd picks a habitable
// cell of its region as target, and its animals take their area from that target, so the target
// must be set before the area is computed. Setup builds the grid first, then the herds, then their
// animals. Hunting cuts the link between animal and herd on both sides.
constexpr Micros kMonth = 300'000'000;

// Bounds computed as i32 are drawn with as their unsigned 32-bit value.
std::uint32_t as_u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The population cells of a herd's region, row by row.
template <class Fn>
void for_region_cells(const Population& pop, std::int32_t index, Fn fn) {
    // The grid is n cells wide and holds hw by hw regions of v by v cells. With n = 12, hw = 3 and
    // index 4, v is 4 and start is 4 * (1 + 12 * 1) = 52, which is column 4, row 4. When hw does
    // not divide n, the last columns and rows belong to no region; when hw exceeds n, v is 0 and
    // fn is not called.
    const std::int32_t n = pop.width;
    const std::int32_t hw = std::max(pop.herd_width, 1);
    const std::int32_t v = n / hw;
    const std::int64_t start =
        static_cast<std::int64_t>(v) * (index % hw + static_cast<std::int64_t>(n) * (index / hw));
    for (std::int32_t r = 0; r < v; ++r)
        for (std::int32_t c = 0; c < v; ++c) {
            const std::int64_t k = start + c + static_cast<std::int64_t>(r) * n;
            // An index taken from a stored herd may point past the grid, so cells outside it are
            // skipped rather than passed on.
            if (k >= 0 && static_cast<std::size_t>(k) < pop.cells.size()) fn(static_cast<std::int32_t>(k));
        }
}

// The map cell at the centre of population cell k.
std::int32_t population_cell_centre(std::int32_t width, std::int32_t cs, std::int32_t n, std::int32_t k) {
    // With cs = 8, n = 4 and k = 6, the column is 8 * 2 + 4 = 20 and the row 8 * 1 + 4 = 12; on a
    // map 32 wide that is cell 404. target_valid undoes this mapping.
    const std::int32_t column = cs * (k % n) + cs / 2;
    const std::int32_t row = cs * (k / n) + cs / 2;
    return column + width * row;
}

std::int32_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Division truncates toward zero, so a negative inexact quotient is lowered by one: -7 / 2
    // gives -3 and becomes -4.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return static_cast<std::int32_t>(q);
}

void population_cycle(Population& pop, const PopulationParameters& p) {
    // Growth comes before the smoothing, so the averages below use the grown levels. The cap also
    // brings back to 0 a level that the last smoothing spread into a cell without capacity.
    for (PopulationCell& c : pop.cells) c.level = std::min(c.capacity, core::saturating_add(c.level, p.regrowth));
    const std::int32_t n = pop.width;
    // The averages go to a separate buffer, because writing them in place would feed already
    // smoothed neighbours into later cells.
    std::vector<std::int32_t> next(pop.cells.size(), 0);
    for (std::int32_t y = 0; y < n; ++y)
        for (std::int32_t x = 0; x < n; ++x) {
            std::int64_t sum = 0;
            std::int64_t weights = 0;
            for (std::int32_t dy = -2; dy <= 2; ++dy)
                for (std::int32_t dx = -2; dx <= 2; ++dx) {
                    const std::int32_t cx = x + dx;
                    const std::int32_t cy = y + dy;
                    if (cx < 0 || cy < 0 || cx >= n || cy >= n) continue;
                    const PopulationCell& c = pop.cells[static_cast<std::size_t>(cx + cy * n)];
                    // Cells without capacity count in neither sum, so barren ground beside a cell
                    // does not pull its average down.
                    if (c.capacity == 0) continue;
                    // The weight falls with squared distance: 16 for the cell itself, 15 for its
                    // direct neighbours and 8 at the corners of the 5 by 5 window. It stays
                    // positive, so weights is 0 just when no cell in the window has capacity.
                    const std::int64_t wgt = 16 - dx * dx - dy * dy;
                    sum += wgt * c.level;
                    weights += wgt;
                }
            next[static_cast<std::size_t>(x + y * n)] = weights == 0 ? 0 : floor_div(sum, weights);
        }
    for (std::size_t k = 0; k < pop.cells.size(); ++k) pop.cells[k].level = pop.cells[k].level_copy = next[k];
}

void visit_population(Wildlife& w, EntityId entity, std::uint64_t index, Micros elapsed) {
    Population& pop = w.store.populations[index];
    const auto pit = w.store.population_parameters.find(pop.template_index);
    if (pit == w.store.population_parameters.end()) {
        note_missing_parameters("population", entity, pop.template_index);
        return;
    }
    const PopulationParameters& p = pit->second;
    // A grid of another size than its width says (a damaged save) is not
    // worked on.
    if (pop.width < 0 || pop.cells.size() != static_cast<std::size_t>(pop.width) * static_cast<std::size_t>(pop.width))
        return;
    pop.clock = core::saturating_add(pop.clock, elapsed);
    std::int64_t cycles = 0;
    // The comparison is strict, so a clock of exactly one month waits for the next visit:
    // 650,000,000 us runs two cycles and leaves 50,000,000, while 600,000,000 runs one and leaves
    // 300,000,000.
    while (pop.clock > kMonth) {
        if (cycles == kMaxPopulationCycles) {
            const auto& log = HM_LOGGER(kWildlifeLogTarget);
            HM_LOG(log, warn, "population {}: a clock of {} us is more than {} months; the rest is dropped",
                   entity, pop.clock, kMaxPopulationCycles);
            // Dropping whole months keeps the fraction and bounds the work of one visit, however
            // large the clock has grown.
            pop.clock %= kMonth;
            break;
        }
        population_cycle(pop, p);
        pop.clock -= kMonth;
        ++cycles;
    }
    // From here on the visit refreshes capacities, a slice of the grid at a time, whether or not a
    // month has passed.
    if (!p.resurvey) return;
    const std::int32_t n = pop.width;
    // A sixteenth of the grid is surveyed per visit: with n = 8 that is 4 of 64 cells, so a full
    // round takes 16 visits. The cursor carries the position between visits.
    const std::int32_t count = static_cast<std::int32_t>(static_cast<std::int64_t>(n) * n / 16);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t k = pop.cursor;
        // The cursor is stored state and may lie outside the grid, so it restarts at 0 before it
        // is used as an index.
        if (k < 0 || static_cast<std::size_t>(k) >= pop.cells.size()) k = 0;
        const std::int32_t capacity = population_cell_capacity(n, p, w.map, k);
        PopulationCell& c = pop.cells[static_cast<std::size_t>(k)];
        c.capacity = capacity;
        // A lost capacity cuts both levels at once, while a gained one leaves them alone; the
        // monthly cycle then fills the cell.
        c.level = std::min(c.level, capacity);
        c.level_copy = std::min(c.level_copy, capacity);
        pop.cursor = static_cast<std::size_t>(k) + 1 >= pop.cells.size() ? 0 : k + 1;
    }
}

// Makes one animal of the herd at the position and places it.
bool add_herd_animal(Wildlife& w, std::uint64_t herd, std::uint64_t animal_template, const AnimalTraits& traits,
                     Vec3 position, float heading, bool male, std::optional<float> age) {
    // A false result means nothing was added to the herd. On success the link is written on both
    // sides, the id into the herd's list and the herd's index into the animal, and other code
    // relies on the two agreeing.
    const auto id = insert_animal(w, animal_template, traits, position, heading, male);
    if (!id) return false;
    Animal& a = w.store.animals.at(*id);
    if (age) {
        a.age = *age;
        set_size(a, animal_size(a.age, animal_parameters(w, animal_template)->maturity));
    }
    w.store.herds[herd].animals.push_back(*id);
    a.herd = herd;
    place_animal(w, *id, true);
    return true;
}

// The herd's target cell is habitable.
bool target_valid(const Wildlife& w, const Herd& herd, const Population& pop, const PopulationParameters& p) {
    // This must come first: a target of -1 marks a herd without habitable ground, and a cell size
    // of 0 would divide by zero below.
    if (herd.target < 0 || p.cell_size <= 0) return false;
    const std::int32_t width = w.map.side();
    // Map cell 404 on a map 32 wide is column 20, row 12; with cell_size 8 and a population width
    // of 4 that is 2 + 1 * 4 = cell 6.
    const std::int32_t k = (herd.target % width) / p.cell_size + (herd.target / width) / p.cell_size * pop.width;
    return k >= 0 && static_cast<std::size_t>(k) < pop.cells.size() && pop.cells[static_cast<std::size_t>(k)].capacity != 0;
}

// Handles regrowth first, then movement. A moving herd rests once its animals have arrived; a
// resting herd sets off when its rest runs out or its target stops being habitable.
void visit_herd(Wildlife& w, EntityId entity, std::uint64_t index, Micros elapsed) {
    if (index >= w.store.herds.size()) return;
    const std::uint64_t herd_template = w.store.herds[index].template_index;
    const auto hit = w.store.herd_parameters.find(herd_template);
    const std::uint64_t pop_index = w.store.herds[index].population;
    const Population* pop = pop_index < w.store.populations.size() ? &w.store.populations[pop_index] : nullptr;
    const auto pit = pop != nullptr ? w.store.population_parameters.find(pop->template_index)
                                    : w.store.population_parameters.end();
    // A missing population leaves pit at the end iterator, so past this check pop is not null.
    if (hit == w.store.herd_parameters.end() || pit == w.store.population_parameters.end()) {
        note_missing_parameters("herd", entity, herd_template);
        return;
    }
    const HerdParameters& h = hit->second;
    const PopulationParameters& p = pit->second;
    const std::int32_t width = w.map.side();

    Herd& herd = w.store.herds[index];
    herd.regrow = core::saturating_add(herd.regrow, elapsed);
    // At most one period is taken per visit. A longer backlog stays in regrow and is worked off on
    // later visits.
    if (const Micros period = wildlife_months_to_micros(h.regrow_period); herd.regrow > period) {
        herd.regrow -= period;
        std::int32_t habitable = 0;
        std::int32_t cells = 0;
        for_region_cells(*pop, herd.index, [&](std::int32_t k) {
            ++cells;
            if (pop->cells[static_cast<std::size_t>(k)].capacity > 0) ++habitable;
        });
        const std::int32_t v = pop->width / std::max(pop->herd_width, 1);
        // The share of habitable cells in the region. From one half upward the herd may reach
        // max_size; below that its size shrinks in proportion. With max_size 10 and 4 of 16 cells
        // habitable, f is 0.25 and the size is floor(10 * 0.5 + 0.5) = 5.
        const float f = v == 0 ? 0.0f : static_cast<float>(habitable) / static_cast<float>(v * v);
        std::int64_t target_size =
            core::sat_f32_to_i32(std::floor(static_cast<float>(h.max_size) * (f < 0.5f ? 2.0f * f : 1.0f) + 0.5f));
        const std::int64_t now = static_cast<std::int64_t>(herd.animals.size());
        // A herd at most doubles per period, so 3 animals grow to 6 at best. An empty herd
        // restarts with up to 2, which the alternation below makes one male and one female.
        target_size = std::min(target_size, now == 0 ? std::int64_t{2} : 2 * now);
        bool male = core::rand_below(w.rng, 2) == 0;
        const Vec3 centre = cell_world_centre(width, herd.target);
        const float roam = static_cast<float>(h.roam_size);
        // The size is read from the list again for each pass, since add_herd_animal appends to it.
        // A failed roll or insert ends the growth early, and the period stays spent.
        while (static_cast<std::int64_t>(w.store.herds[index].animals.size()) < target_size) {
            const auto traits = roll_animal_traits(w, h.animal_template);
            if (!traits) break;
            const float ground = ground_at(w, centre.x, centre.y);
            // The draws run y, x, heading. Reordering them would change the outcome for the same
            // generator state.
            const float jy = core::rand_float_tol(w.rng);
            const float jx = core::rand_float_tol(w.rng);
            const Vec3 position{centre.x + roam * jx, centre.y + roam * jy, ground};
            const float heading = core::rand_float_tol(w.rng) * 180.0f;
            if (!add_herd_animal(w, index, h.animal_template, *traits, position, heading, male, std::nullopt)) break;
            male = !male;
        }
    }

    // The herd is looked up afresh after the regrowth, and validity is judged with the capacities
    // as they stand now.
    Herd& again = w.store.herds[index];
    const bool valid = target_valid(w, again, w.store.populations[pop_index], p);
    if (again.moving) {
        // An empty herd passes this test and so counts as arrived. A listed animal that is not in
        // the store counts as not arrived.
        bool all_inside = true;
        for (const EntityId id : again.animals) {
            const auto a = w.store.animals.find(id);
            if (a == w.store.animals.end() ||
                !area_contains_cell(a->second.area, width,
                                    wildlife_cell_index(width, a->second.character.position.x,
                                                        a->second.character.position.y))) {
                all_inside = false;
                break;
            }
        }
        if (all_inside) {
            again.moving = false;
            again.rest = wildlife_months_to_micros(h.rest + h.rest_spread * core::rand_float(w.rng));
        } else if (!valid) {
            // The target became uninhabitable on the way, so the herd gets a new one and stays in
            // motion.
            choose_herd_target(w, index);
        }
        return;
    }
    again.rest = core::saturating_sub(again.rest, elapsed);
    // Rest is cut short when the target has lost its capacity, even with time left.
    if (valid && again.rest > 0) return;
    choose_herd_target(w, index);
    w.store.herds[index].rest = 0;
    w.store.herds[index].moving = true;
}

void visit_animal(Wildlife& w, EntityId entity, Micros elapsed) {
    const auto it = w.store.animals.find(entity);
    if (it == w.store.animals.end()) return;
    if (animal_parameters(w, it->second.template_index) == nullptr) {
        note_missing_parameters("animal", entity, it->second.template_index);
        return;
    }
    // The blocked state is handed to started moves in the last action level before update_animal
    // runs, so this same update already sees it.
    const bool blocked = character_tree_blocked(w.store.tree, it->second.character.tree_slot);
    if (auto& levels = it->second.character.actions.levels; !levels.empty())
        for (ActionEntry& e : levels.back()) {
            if (!e.started) continue;
            if (auto* move = std::get_if<std::unique_ptr<action::MoveTo>>(&e.action); move != nullptr && *move)
                (*move)->following = blocked;
        }
    update_animal(w, entity, elapsed);
    // The animal is searched for again because the update may have changed the store. Produce
    // accrues just for animals that a pasture owns after the update.
    const auto again = w.store.animals.find(entity);
    if (again != w.store.animals.end() && again->second.owner.kind == LivestockOwnerKind::Pasture)
        livestock_produce_step(w, entity, elapsed);
}

}  // namespace

// One map cell of a blocking type makes the whole population cell uninhabitable, and at least one
// counted type is needed for it to hold anything. With counted types 1 and 2 and blocking type 3,
// the cells 1, 1, 0, 2 give p.capacity, and turning one of them into 3 gives 0.
std::int32_t population_cell_capacity(std::int32_t n, const PopulationParameters& p, const TownMap& map,
                                      std::int32_t k) {
    HM_ASSERT(n >= 1, "a population without cells");
    const std::int32_t cs = p.cell_size;
    const std::int64_t width = map.side();
    bool counted = false;
    bool blocked = false;
    for (std::int32_t r = 0; r < cs; ++r)
        for (std::int32_t c = 0; c < cs; ++c) {
            const std::int64_t column = static_cast<std::int64_t>(cs) * (k % n) + c;
            const std::int64_t row = static_cast<std::int64_t>(cs) * (k / n) + r;
            // Population cells may stick out over the map's edge; the part outside is ignored.
            if (column >= width || row >= width) continue;
            const auto cell = static_cast<std::size_t>(column + row * width);
            // The remainder keeps the shift below the 32 bits of the masks, as shifting by more
            // would be undefined.
            const std::uint32_t t = map.cell_types[cell] % 32u;
            if (((p.counted_types >> t) & 1u) != 0) counted = true;
            if (((p.blocking_types >> t) & 1u) != 0) blocked = true;
            if (p.occupied_blocks && map.occupancy[cell].set != 0) blocked = true;
        }
    return counted && !blocked ? p.capacity : 0;
}

// A square of roam_size cells around the target, kept off the map's border. On a map 100 wide with
// a size of 10, target column 50 gives x = 45 and w = 10; column 97 gives x = 92 and, as 102 is
// not below 99, w = 100 - 92 - 2 = 6. Column 2 gives x = 1, so the square shifts instead of
// shrinking. The results must fit 16 bits.
AnimalArea herd_area(const CharacterStore& store, const TownMap& map, std::uint64_t herd) {
    const Herd& h = store.herds.at(herd);
    const auto hp = store.herd_parameters.find(h.template_index);
    HM_ASSERT(hp != store.herd_parameters.end(), "a herd without parameters");
    const std::int32_t s = hp->second.roam_size;
    const std::int32_t width = map.side();
    const std::int32_t c = h.target % width;
    const std::int32_t r = h.target / width;
    const std::int32_t x = std::max(c - s / 2, 1);
    const std::int32_t y = std::max(r - s / 2, 1);
    const std::int32_t w = x + s < width - 1 ? s : width - x - 2;
    const std::int32_t hh = y + s < width - 1 ? s : width - y - 2;
    return {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(w),
            static_cast<std::int16_t>(hh)};
}

// Sets the target and the animals' areas but leaves moving and rest to the caller. The herd must
// already be in the list, with its population and parameters present.
void choose_herd_target(Wildlife& w, std::uint64_t herd) {
    HM_ASSERT(herd < w.store.herds.size(), "herd index outside the list");
    const std::uint64_t pop_index = w.store.herds[herd].population;
    HM_ASSERT(pop_index < w.store.populations.size(), "a herd of no population");
    const Population& pop = w.store.populations[pop_index];
    const auto pit = w.store.population_parameters.find(pop.template_index);
    HM_ASSERT(pit != w.store.population_parameters.end(), "a population without parameters");
    std::vector<std::int32_t> habitable;
    for_region_cells(pop, w.store.herds[herd].index, [&](std::int32_t k) {
        if (pop.cells[static_cast<std::size_t>(k)].capacity >= 1) habitable.push_back(k);
    });
    // Without habitable ground the herd loses its animals but keeps its place in the list, so the
    // indices of other herds hold.
    if (habitable.empty()) {
        w.store.herds[herd].target = -1;
        // The list is taken out first, because remove_animal erases the id from the herd's list
        // and would otherwise change the vector being iterated.
        for (const EntityId id : std::exchange(w.store.herds[herd].animals, {})) remove_animal(w.store, id);
        return;
    }
    const std::int32_t k = habitable[core::rand_below(w.rng, static_cast<std::uint32_t>(habitable.size()))];
    // herd_area reads the target from the store, so it has to be written before the next call.
    w.store.herds[herd].target = population_cell_centre(w.map.side(), pit->second.cell_size, pop.width, k);
    const AnimalArea area = herd_area(w.store, w.map, herd);
    for (const EntityId id : w.store.herds[herd].animals)
        if (const auto a = w.store.animals.find(id); a != w.store.animals.end()) a->second.area = area;
}

void setup_herds(Wildlife& w, std::uint64_t template_index) {
    const auto pit = w.store.population_parameters.find(template_index);
    if (pit == w.store.population_parameters.end()) return;
    const PopulationParameters p = pit->second;
    const std::int32_t width = w.map.side();
    HM_ASSERT(width >= 1, "a wildlife map narrower than one cell");
    const EntityId e = add_wildlife_entity(w.placed, w.templates, width, template_index, {});
    schedule_wildlife_entity(w, e);
    // Map cells beyond the last whole population cell are left out: a width of 100 with cell_size
    // 8 gives n = 12, which covers 96.
    const std::int32_t n = width / std::max(p.cell_size, 1);
    Population pop;
    pop.cells.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (std::int32_t k = 0; k < n * n; ++k) {
        const std::int32_t c = population_cell_capacity(n, p, w.map, k);
        // Cells start full: capacity, level and level copy are equal.
        pop.cells.push_back({c, c, c});
    }
    pop.entity = e;
    pop.template_index = template_index;
    pop.width = n;
    // Region i of this grid belongs to the i-th herd made below, which is how for_region_cells
    // later finds a herd's cells.
    pop.herd_width = width / std::max(p.herd_size, 1);
    const std::int32_t hw = pop.herd_width;
    const std::uint64_t pop_index = add_population(w.store, std::move(pop));

    if (!p.has_herds) return;
    const auto hit = w.store.herd_parameters.find(p.herd_template);
    if (hit == w.store.herd_parameters.end()) return;
    const HerdParameters h = hit->second;
    const auto* ap = animal_parameters(w, h.animal_template);
    const float life = ap != nullptr ? ap->life : 0.0f;
    for (std::int32_t i = 0; i < hw * hw; ++i) {
        const std::uint64_t herd = w.store.herds.size();
        // The herd joins the list before it has a target or an entity, since choose_herd_target
        // and herd_area find it by index.
        w.store.herds.push_back(Herd{.template_index = p.herd_template, .population = pop_index, .index = i});
        // A kind whose largest herd is below its smallest (refused when kinds
        // are registered) makes herds of the smallest size, without a draw.
        const std::int32_t spread = h.max_size > h.min_size ? h.max_size - h.min_size : 0;
        // The upper bound is exclusive: with min_size 4 and max_size 9 the spread is 5 and the
        // count runs from 4 to 8.
        const std::int64_t count = static_cast<std::int64_t>(h.min_size) + core::rand_below(w.rng, as_u32(spread));
        choose_herd_target(w, herd);
        const AnimalArea area = herd_area(w.store, w.map, herd);
        bool male = core::rand_below(w.rng, 2) == 0;
        std::int64_t made = 0;
        for (; made < count; ++made) {
            // A negative extent would turn into a huge unsigned bound, so it is raised to 0 first.
            const auto dx = static_cast<std::int32_t>(core::rand_below(w.rng, as_u32(std::max<std::int32_t>(area.w, 0))));
            const auto dy = static_cast<std::int32_t>(core::rand_below(w.rng, as_u32(std::max<std::int32_t>(area.h, 0))));
            const auto traits = roll_animal_traits(w, h.animal_template);
            // A failed roll leaves made below count, which the check after the loop uses to tell a
            // complete herd.
            if (!traits) break;
            const std::int32_t cell = (area.x + dx) + (area.y + dy) * width;
            const Vec3 centre = cell_world_centre(width, cell);
            const float ground = ground_at(w, centre.x, centre.y);
            const float jy = core::rand_float_tol(w.rng);
            const float jx = core::rand_float_tol(w.rng);
            const Vec3 position{centre.x + 0.4f * jx, centre.y + 0.4f * jy, ground};
            const float heading = core::rand_float_tol(w.rng) * 180.0f;
            const auto id = insert_animal(w, h.animal_template, *traits, position, heading, male);
            if (!id) break;
            Animal& a = w.store.animals.at(*id);
            // Ages are spread over the whole life, so that a new herd does not grow old in step.
            // The size follows from the age and is set after it.
            a.age = life * core::rand_float(w.rng);
            set_size(a, animal_size(a.age, ap->maturity));
            w.store.herds[herd].animals.push_back(*id);
            a.herd = herd;
            place_animal(w, *id, true);
            male = !male;
        }
        if (made == count) {
            // The random factor covers the fixed part too, unlike the rest after a journey. With
            // rest 2, spread 1 and a draw of 0.5, this first rest is 1.5 months and a later one
            // 2.5, so herds do not all set off together.
            w.store.herds[herd].rest = wildlife_months_to_micros((h.rest + h.rest_spread) * core::rand_float(w.rng));
            w.store.herds[herd].moving = false;
        }
        const EntityId he = add_wildlife_entity(w.placed, w.templates, width, p.herd_template, {});
        schedule_wildlife_entity(w, he);
        w.store.herds[herd].entity = he;
        // The herd entered the list before its entity existed, so its kind is registered here and
        // not through add_herd. Without this entry, visits to the entity would do nothing.
        w.store.kinds[he] = {WildlifeKind::Herd, herd};
    }
}

void update_wildlife_entity(Wildlife& w, EntityId entity, Micros elapsed) {
    const auto it = w.store.kinds.find(entity);
    if (it == w.store.kinds.end()) return;
    // The entry is copied, so a visit that changes the kinds map cannot leave a dangling
    // reference.
    const WildlifeEntry entry = it->second;
    switch (entry.kind) {
        case WildlifeKind::Population:
            if (entry.index < w.store.populations.size()) visit_population(w, entity, entry.index, elapsed);
            break;
        case WildlifeKind::Herd: visit_herd(w, entity, entry.index, elapsed); break;
        case WildlifeKind::Animal: visit_animal(w, entity, elapsed); break;
    }
}

// The animal stays alive in the store. Its back link is cleared just when it names this herd, so a
// stale call does not detach it from another one.
void herd_lose_animal(CharacterStore& store, std::uint64_t herd, EntityId animal) {
    if (herd < store.herds.size()) std::erase(store.herds[herd].animals, animal);
    if (const auto a = store.animals.find(animal); a != store.animals.end() && a->second.herd == herd)
        a->second.herd.reset();
}

void mark_animal_hunted(Wildlife& w, EntityId animal) {
    const auto it = w.store.animals.find(animal);
    if (it == w.store.animals.end()) return;
    it->second.flags |= kAnimalHunted;
    if (it->second.herd) {
        // The herd index is passed by value, so resetting the animal's herd inside the call does
        // not alter the argument. A herd animal leaves its herd but keeps its current action,
        // whereas an animal without a herd is stopped below.
        herd_lose_animal(w.store, *it->second.herd, animal);
        return;
    }
    it->second.flags |= kAnimalStopped;
    set_animal_action(w, animal, action::None{});
}

void mark_animal_hunted(TownContext& ctx, EntityId animal) {
    // Marking takes nothing in or out of the scheduler.
    core::Scheduler unused;
    Wildlife w = town_wildlife(ctx.town, ctx.rng, ctx.heights, unused);
    mark_animal_hunted(w, animal);
}

}  // namespace hm::game
