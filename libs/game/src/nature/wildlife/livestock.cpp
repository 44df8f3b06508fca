// Livestock: strays and pastures, breeding, births and produce.
#include <algorithm>
#include <limits>
#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/town.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"
#include "wildlife_detail.hpp"

namespace hm::game {

using namespace wildlife_detail;

namespace {

// The size of an animal of the template at its age.
void grow_to_age(Wildlife& w, Animal& a) {
    // Reads a.age, so callers set the age first. A template without parameters is sized with a
    // maturity of 0.
    const AnimalParameters* p = animal_parameters(w, a.template_index);
    set_size(a, animal_size(a.age, p != nullptr ? p->maturity : 0.0f));
}

}  // namespace

// Sexes alternate from a random start: five animals beginning with a male give three males and two
// females. If a roll or insert fails, the animals made so far stay. The height is taken from the
// point, not from the ground.
void spawn_livestock_animal(Wildlife& w, std::uint64_t template_index, std::int32_t count, Vec3 point,
                            float spread) {
    bool male = core::rand_below(w.rng, 2) == 0;
    for (std::int32_t made = 0; made < count; ++made) {
        const auto traits = roll_animal_traits(w, template_index);
        if (!traits) return;
        const float jy = core::rand_float_tol(w.rng);
        const float jx = core::rand_float_tol(w.rng);
        const Vec3 position{point.x + spread * jx, point.y + spread * jy, point.z};
        const float heading = core::rand_float_tol(w.rng) * 180.0f;
        const auto id = insert_animal(w, template_index, *traits, position, heading, male);
        if (!id) return;
        Animal& a = w.store.animals.at(*id);
        a.age = core::rand_float(w.rng);
        grow_to_age(w, a);
        place_animal(w, *id, true);
        male = !male;
    }
}

// Scatters the animals over the rectangle between corners a and b, at the height of a. With a.x =
// 10, b.x = 14 and a draw of 0.25, x is 11.
void spawn_traded_livestock(Wildlife& w, std::uint64_t template_index, std::int32_t count, Vec3 a, Vec3 b,
                            AnimalArea area) {
    bool male = core::rand_below(w.rng, 2) == 0;
    for (std::int32_t made = 0; made < count; ++made) {
        const auto traits = roll_animal_traits(w, template_index);
        if (!traits) return;
        const float ry = core::rand_float(w.rng);
        const float rx = core::rand_float(w.rng);
        const Vec3 position{a.x + rx * (b.x - a.x), a.y + ry * (b.y - a.y), a.z};
        const float heading = core::rand_float_tol(w.rng) * 180.0f;
        const auto id = insert_animal(w, template_index, *traits, position, heading, male);
        if (!id) return;
        male = !male;
        Animal& animal = w.store.animals.at(*id);
        // Without a home the animal is tied to the caller's area, the same state that
        // set_livestock_owner gives to pasture animals.
        animal.flags &= ~kAnimalHasHome;
        animal.area = area;
        // Traded animals are in the first half of their life: a life of 20 and a draw of 0.6 give
        // an age of 6.
        animal.age = animal.life * core::rand_float(w.rng) * 0.5f;
        grow_to_age(w, animal);
        place_animal(w, *id, false);
    }
}

// Moves an animal between the stray list and pasture lists, keeping its owner field in step with
// the list that holds it. Wild animals are left untouched. Capacity is not checked here, so
// callers that must respect it test it themselves, as fill_pasture does.
void set_livestock_owner(Wildlife& w, EntityId id, LivestockOwnerKind owner, EntityId pasture) {
    const auto it = w.store.animals.find(id);
    if (it == w.store.animals.end() || it->second.owner.kind == LivestockOwnerKind::Wild) return;
    const LivestockOwner old = it->second.owner;
    if (old.kind == LivestockOwnerKind::Pasture) {
        // A move to the same pasture returns before the erase, so the animal keeps its place in
        // the list and its area.
        if (owner == LivestockOwnerKind::Pasture && pasture == old.pasture) return;
        if (const auto p = w.store.pasture_livestock.find(old.pasture); p != w.store.pasture_livestock.end())
            std::erase(p->second.animals, id);
        Animal& a = it->second;
        a.flags |= kAnimalHasHome;
        // An animal leaving a pasture makes its home where it stands and gets a home area in place
        // of the pasture's rectangle. If it goes straight to another known pasture, the code below
        // replaces both.
        a.home = wildlife_cell_index(w.map.side(), a.character.position.x, a.character.position.y);
        const AnimalParameters* ap = animal_parameters(w, a.template_index);
        a.area = home_square(w.map.side(), a.home, ap != nullptr ? ap->home_size : 0);
        update_animal(w, id, 0);
    } else {
        if (owner == LivestockOwnerKind::Stray) return;
        std::erase(w.store.stray_livestock, id);
    }
    // Looked up again after update_animal, since the earlier iterator may no longer be good.
    Animal& a = w.store.animals.at(id);
    a.owner = {owner, owner == LivestockOwnerKind::Pasture ? pasture : 0};
    if (owner == LivestockOwnerKind::Pasture) {
        // For an unknown pasture the owner is still recorded, but the animal joins no list and
        // keeps its area.
        if (const auto p = w.store.pasture_livestock.find(pasture); p != w.store.pasture_livestock.end()) {
            p->second.animals.push_back(id);
            a.flags &= ~kAnimalHasHome;
            a.area = p->second.rect;
        }
    } else {
        w.store.stray_livestock.push_back(id);
    }
}

// Returns a copy of the ids, in the order of the stray list. fill_pasture needs that, because
// assigning an owner erases from the stray list while it loops.
std::vector<EntityId> matching_strays(const CharacterStore& store, const PastureLivestock& pasture) {
    std::vector<EntityId> out;
    if (!pasture.livestock_template) return out;
    for (const EntityId id : store.stray_livestock) {
        const auto it = store.animals.find(id);
        // The stray list may name just animals present in the store; remove_animal upholds this by
        // erasing the id before the animal itself goes.
        HM_ASSERT(it != store.animals.end(), "no entry found for key");
        if (it->second.template_index == *pasture.livestock_template) out.push_back(id);
    }
    return out;
}

void fill_pasture(Wildlife& w, EntityId pasture) {
    if (w.store.stray_livestock.empty()) return;
    const auto p = w.store.pasture_livestock.find(pasture);
    if (p == w.store.pasture_livestock.end()) return;
    const auto full = [&] {
        const auto& stock = w.store.pasture_livestock.at(pasture);
        // Compares the unsigned size with the capacity by value, without the sign conversion of a
        // plain comparison.
        return std::cmp_greater_equal(stock.animals.size(), stock.capacity);
    };
    // Fullness is tested before the first stray and after each one taken. With capacity 4, 2
    // animals and 5 matching strays, the first 2 strays move in.
    if (full()) return;
    for (const EntityId id : matching_strays(w.store, p->second)) {
        set_livestock_owner(w, id, LivestockOwnerKind::Pasture, pasture);
        if (full()) return;
    }
}

void mark_pasture_breeder(Wildlife& w, EntityId pasture) {
    const auto p = w.store.pasture_livestock.find(pasture);
    // The empty case leaves before the draw, as there would be no valid index to pick.
    if (p == w.store.pasture_livestock.end() || p->second.animals.empty()) return;
    const auto n = static_cast<std::uint32_t>(p->second.animals.size());
    const EntityId chosen = p->second.animals[core::rand_below(w.rng, n)];
    if (const auto a = w.store.animals.find(chosen); a != w.store.animals.end()) a->second.flags |= kAnimalBreeding;
}

std::vector<EntityId> breed_pasture_livestock(Wildlife& w, EntityId pasture) {
    std::vector<EntityId> born;
    const auto p = w.store.pasture_livestock.find(pasture);
    if (p == w.store.pasture_livestock.end()) return born;
    // Without parameters, or with area_per_animal at 0, breeding stops at 3 animals whatever the
    // capacity. Otherwise births may go past the capacity by 3: with capacity 6 the limit is 9, so
    // a birth happens at 8 animals but not at 9.
    std::int64_t limit = 3;
    if (p->second.livestock_template) {
        const AnimalParameters* ap = animal_parameters(w, *p->second.livestock_template);
        if (ap != nullptr && ap->area_per_animal != 0) limit = std::int64_t{p->second.capacity} + 3;
    }
    // Goes by index and reads the size anew, because livestock_birth appends the newborn to this
    // same list. A growing vector would invalidate iterators, but positions hold.
    for (std::size_t k = 0; k < w.store.pasture_livestock.at(pasture).animals.size(); ++k) {
        const EntityId id = w.store.pasture_livestock.at(pasture).animals[k];
        const auto it = w.store.animals.find(id);
        HM_ASSERT(it != w.store.animals.end(), "no entry found for key");
        if ((it->second.flags & kAnimalReadyToGiveBirth) == 0) continue;
        // Cleared before the limit is tested, so a birth refused for lack of room is lost and not
        // put off.
        it->second.flags &= ~kAnimalReadyToGiveBirth;
        if (std::cmp_less(w.store.pasture_livestock.at(pasture).animals.size(), limit))
            if (const auto child = livestock_birth(w, pasture, id)) born.push_back(*child);
    }
    return born;
}

// The kind comes from the pasture, while the parent gives just the position. The parent must be in
// the store, or the lookup throws.
std::optional<EntityId> livestock_birth(Wildlife& w, EntityId pasture, EntityId parent) {
    const auto p = w.store.pasture_livestock.find(pasture);
    if (p == w.store.pasture_livestock.end() || !p->second.livestock_template) return std::nullopt;
    const std::uint64_t kind = *p->second.livestock_template;
    const auto traits = roll_animal_traits(w, kind);
    if (!traits) return std::nullopt;
    const float a = core::rand_float_tol(w.rng);
    const float b = core::rand_float_tol(w.rng);
    const Vec3 at = w.store.animals.at(parent).character.position;
    const Vec3 position{at.x + b, at.y + a, at.z};
    bool male = true;
    if (const std::size_t n = p->second.animals.size(); n > 0) {
        std::size_t females = 0;
        for (const EntityId id : p->second.animals)
            if (const auto it = w.store.animals.find(id); it != w.store.animals.end() && !it->second.male) ++females;
        // The share of females is the chance of a male, which pulls the sexes toward balance: 3
        // females among 4 animals make a male for draws below 0.75. A pasture with no females
        // yields a female, and an empty one a male.
        male = static_cast<float>(females) / static_cast<float>(n) > core::rand_float(w.rng);
    }
    const float heading = core::rand_float_tol(w.rng) * 180.0f;
    const auto id = insert_animal(w, kind, *traits, position, heading, male);
    if (!id) return std::nullopt;
    // Takes effect just when insert_animal gave the newborn an owner other than Wild, since
    // set_livestock_owner ignores wild animals.
    set_livestock_owner(w, *id, LivestockOwnerKind::Pasture, pasture);
    Animal& child = w.store.animals.at(*id);
    child.age = 0;
    grow_to_age(w, child);
    place_animal(w, *id, false);
    return id;
}

// Turns elapsed time into whole units of produce for the pasture. Kinds without a produce template
// return before their timer is touched.
void livestock_produce_step(Wildlife& w, EntityId id, Micros elapsed) {
    Animal& a = w.store.animals.at(id);
    const auto lp = w.store.livestock_parameters.find(a.template_index);
    if (lp == w.store.livestock_parameters.end() || !lp->second.produce_template) return;
    const Micros period = wildlife_months_to_micros(lp->second.produce_period);
    Micros timer = core::saturating_add(a.livestock_timer, elapsed);
    std::int64_t n = 0;
    // Counted by division: a period of a few µs would otherwise loop for
    // every unit.
    if (period > 0 && timer > period) {
        // Subtracting 1 matches the strict comparison, so a timer of exactly one period is kept.
        // With a period of 100, a timer of 250 gives 2 units and leaves 50, while 200 gives 1 and
        // leaves 100.
        n = (timer - 1) / period;
        timer -= n * period;
    }
    a.livestock_timer = timer;
    // The sum is formed in 64 bits and capped at the 32-bit maximum, so a long backlog cannot wrap
    // the stock negative. If the pasture is gone, the units are dropped though the timer has moved
    // on.
    if (const auto p = w.store.pasture_livestock.find(a.owner.pasture); p != w.store.pasture_livestock.end())
        p->second.produce = static_cast<std::int32_t>(
            std::min<std::int64_t>(std::int64_t{p->second.produce} + n, std::numeric_limits<std::int32_t>::max()));
}

void spawn_traded_livestock(TownContext& ctx, std::uint64_t kind, std::int32_t count, Vec3 a, Vec3 b,
                            AnimalArea area) {
    // The bought animals are placed unscheduled; the frame schedules them.
    core::Scheduler unused;
    Wildlife w = town_wildlife(ctx.town, ctx.rng, ctx.heights, unused);
    spawn_traded_livestock(w, kind, count, a, b, area);
}

// No owner means the animal becomes a stray; the pasture id of 0 passed then is not used.
void set_animal_owner(TownContext& ctx, EntityId animal, std::optional<EntityId> owner) {
    core::Scheduler unused;
    Wildlife w = town_wildlife(ctx.town, ctx.rng, ctx.heights, unused);
    if (owner) set_livestock_owner(w, animal, LivestockOwnerKind::Pasture, *owner);
    else set_livestock_owner(w, animal, LivestockOwnerKind::Stray, 0);
}

}  // namespace hm::game
