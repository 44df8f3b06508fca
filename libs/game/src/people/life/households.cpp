// Families in residences, guardians, marriage, pregnancy, birth and the
// residences' fuel.
#include "hm/game/people/life/households.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/agents/behaviour/ordering.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/citizen_flags.hpp"
#include "hm/game/people/life/death.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "life_checks.hpp"

namespace hm::game {

namespace {

using people_detail::cold_alarm;
using people_detail::hunger_alarm;
using people_detail::reaches;

// Bits of a residence's request_bits. They are cleared here when the last resident leaves or when
// unreserved stock is present.
constexpr std::uint32_t kLifeWantsFood = 64;
constexpr std::uint32_t kLifeWantsFuel = 128;

// Gives null for an id without a record, which callers must handle, as homes can name such ids.
ResidenceRecord* residence_of(LifeContext& ctx, EntityId id) {
    const auto it = ctx.town().building_records.find(id);
    return it == ctx.town().building_records.end() ? nullptr : &it->second;
}

// A negative slot, such as the -1 of a citizen without a home, maps to the first family.
std::size_t slot_index(std::int32_t slot) { return static_cast<std::size_t>(std::max(slot, 0)); }

// Sums count less reserved over the items with the flag, in 64 bits: 10 with 4 reserved and 3 with
// 3 reserved give 6. Items of an unknown material are skipped.
std::int64_t free_units(const Inventory& inv, const std::vector<RawMaterial>& materials, MaterialFlag flag) {
    std::int64_t total = 0;
    for (const InventoryItem& item : inv.items) {
        if (item.material >= materials.size() || !has_flag(materials[item.material].flags, flag)) continue;
        total += std::int64_t{item.count} - std::int64_t{item.reserved};
    }
    return total;
}

// Moves a citizen (and its spouse) into a found home.
void enter_home(LifeContext& ctx, CitizenIndex c, const HomeChoice& home) {
    // Children follow through set_home, but a spouse is no child and has to be moved on its own.
    set_home(ctx, c, true, home.residence, home.slot);
    if (const auto spouse = ctx.base(c).spouse) set_home(ctx, *spouse, true, home.residence, home.slot);
}

// Moves one citizen; false when it already lived there and its children
// need no visit.
bool set_own_home(LifeContext& ctx, CitizenIndex c, bool present, EntityId residence, std::int32_t slot) {
    {
        CitizenRecord& r = ctx.record(c);
        if (r.home) {
            if (present && residence == *r.home && slot == r.home_slot) return false;
            if (ResidenceRecord* h = residence_of(ctx, *r.home)) {
                const std::size_t f = slot_index(r.home_slot);
                if (f < h->families.size()) {
                    auto& family = h->families[f];
                    if (const auto it = std::find(family.begin(), family.end(), c); it != family.end())
                        family.erase(it);
                }
                // When the last resident has left, the residence stops asking for food and fuel.
                const bool empty = std::all_of(h->families.begin(), h->families.end(),
                                               [](const auto& fam) { return fam.empty(); });
                if (empty) h->request_bits &= ~(kLifeWantsFood | kLifeWantsFuel);
            }
        } else if (!present && slot == r.home_slot) {
            return false;
        }
        // The record takes the new home even when the residence is unknown or the slot is out of
        // range; in that case no family list gets the citizen.
        r.home = present ? std::optional<EntityId>(residence) : std::nullopt;
        r.home_slot = slot;
    }
    if (present) {
        if (ResidenceRecord* h = residence_of(ctx, residence); h != nullptr && slot_index(slot) < h->families.size()) {
            auto& family = h->families[slot_index(slot)];
            family.push_back(c);
            // Sorted after every arrival, so the family list keeps its order by guardian and sex.
            sort_citizens_by_guardian_and_sex(family, ctx.town().citizens);
        }
    }
    return true;
}

}  // namespace

void set_home(LifeContext& ctx, CitizenIndex c, bool present, EntityId residence, std::int32_t slot) {
    // Children follow their parent, depth first in list order. Relations come
    // from saves, where a child may be listed twice or be its own ancestor:
    // each citizen is moved at most once per call.
    std::set<CitizenIndex> seen;
    std::vector<CitizenIndex> pending{c};
    while (!pending.empty()) {
        const CitizenIndex k = pending.back();
        pending.pop_back();
        if (!seen.insert(k).second) continue;
        // A citizen who did not move ends the walk on its branch, so its children are not visited
        // through it.
        if (!set_own_home(ctx, k, present, residence, slot)) continue;
        const std::vector<CitizenIndex>& children = ctx.record(k).children;
        // Pushed in reverse because the stack pops from the end: children 4 and 7 go on as 7, 4,
        // so 4 and its descendants are moved before 7.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

// Links both sides and moves the child, with its own children, into the guardian's home, or out of
// any home if the guardian has none. It does not detach a former guardian; leave_guardian does
// that before calling it.
void adopt(LifeContext& ctx, CitizenIndex guardian, CitizenIndex child) {
    ctx.record(guardian).children.push_back(child);
    ctx.base(child).guardian = guardian;
    const CitizenRecord& g = ctx.record(guardian);
    set_home(ctx, child, g.home.has_value(), g.home.value_or(0), g.home_slot);
}

// Detaches the citizen from its guardian and may hand it to a new one. If that one is already the
// guardian, nothing changes. Without adopt_new the last argument is ignored, and a citizen without
// a guardian is left as it is, home included.
void leave_guardian(LifeContext& ctx, CitizenIndex c, bool adopt_new, CitizenIndex new_guardian) {
    if (const auto g = ctx.base(c).guardian) {
        if (adopt_new && *g == new_guardian) return;
        if (*g < ctx.town().agents.citizen_records.size()) remove_citizen_from(ctx.record(*g).children, c);
        // Leaving a guardian also costs the home, so callers assign a new home after this call,
        // not before.
        set_home(ctx, c, false, 0, -1);
        ctx.base(c).guardian.reset();
    }
    if (adopt_new) adopt(ctx, new_guardian, c);
}

// Looks first at the spouse's home, then checks whether others have a better claim, and last walks
// the residences. With homeless false that walk takes in just residences with a single family
// slot.
std::optional<HomeChoice> find_home(LifeContext& ctx, CitizenIndex c, bool homeless) {
    Town& town = ctx.town();
    if (const auto s = ctx.base(c).spouse) {
        const CitizenRecord& sr = ctx.record(*s);
        if (sr.home && reaches(ctx, c, *sr.home)) {
            const ResidenceRecord* h = residence_of(ctx, *sr.home);
            if (h != nullptr && h->families.size() <= 1) return HomeChoice{*sr.home, ctx.record(*s).home_slot};
        }
    }

    // A citizen who has a home gives way to others: the search fails if another adult out of
    // school has none, or if this citizen lives in a single-family residence while such an adult
    // lives in a shared one.
    if (const auto home = ctx.record(c).home) {
        const ResidenceRecord* own = residence_of(ctx, *home);
        const bool single = own != nullptr && own->families.size() == 1;
        const float adult_age = ctx.rule(RuleKey::AdultAge);
        const auto& records = town.agents.citizen_records;
        for (const CitizenIndex x : town.agents.order) {
            if (x == c || x >= records.size() || x >= town.citizens.size()) continue;
            if (!(town.citizens[x].age >= adult_age) || records[x].school) continue;
            if (!records[x].home) return std::nullopt;
            if (single) {
                const auto it = town.building_records.find(*records[x].home);
                if (it != town.building_records.end() && it->second.families.size() >= 2) return std::nullopt;
            }
        }
    }

    const std::int32_t own_cell = citizen_base_cell(ctx, c);
    std::optional<HomeChoice> remembered;
    // The walk goes over a copy of the list, as it stood when the search
    // began; the copy's room is kept from search to search.
    std::vector<EntityId> residences;
    const core::KeptList<EntityId, struct FindHomeResidences> kept(residences);
    residences.assign(town.professions.residences.begin(), town.professions.residences.end());
    for (const EntityId id : residences) {
        const ResidenceRecord* r = residence_of(ctx, id);
        if (r == nullptr || r->families.empty() || (!homeless && r->families.size() > 1)) continue;
        // Worked out once per residence, and just when a free slot turns up, since the answer is
        // the same for all its slots.
        std::optional<bool> connected;
        for (std::size_t slot = 0; slot < r->families.size(); ++slot) {
            if (!r->families[slot].empty()) continue;
            if (!connected) {
                const std::int32_t cell = ctx.hooks.activity_cell(ctx, id);
                connected = cell >= 0 && cells_in_same_region(town.town_map, town.agents.regions, own_cell, cell);
            }
            if (!*connected) break;
            const HomeChoice choice{id, static_cast<std::int32_t>(slot)};
            // A free single-family residence ends the search, while the first free slot in a
            // shared one is kept in reserve. If A has four slots with slot 2 free and a later B is
            // an empty single home, B wins; without B the result is A, slot 2.
            if (r->families.size() == 1) return choice;
            if (!remembered) remembered = choice;
        }
    }
    return remembered;
}

// Takes the first match in the town's order, not the closest in age. The citizen cannot match
// itself, because the sexes must differ.
std::optional<CitizenIndex> find_spouse(const LifeContext& ctx, CitizenIndex c) {
    const Town& town = ctx.town();
    const CitizenBase& me = ctx.base(c);
    const float marriage_age = ctx.rule(RuleKey::MarriageAge);
    const float difference = ctx.rule(RuleKey::AgeDifference);
    for (const CitizenIndex p : town.agents.order) {
        if (p >= town.citizens.size()) continue;
        const CitizenBase& b = town.citizens[p];
        if (b.sex == me.sex || b.spouse || !(b.age > marriage_age)) continue;
        if (!(std::fabs(b.age - me.age) <= difference)) continue;
        // The dead stay in the order until citizen_death runs, so they have to be passed over
        // here.
        if (on_dead_list(town, p)) continue;
        return p;
    }
    return std::nullopt;
}

// Finds a home for the homeless, lets those under a guardian move out into a single-family
// residence, and then tries to get residents of shared residences into a single one.
void homes_step(LifeContext& ctx, CitizenIndex c) {
    std::optional<HomeChoice> found;
    if (!ctx.record(c).home) {
        set_flag(ctx.record(c).flags, CitizenFlag::Homeless);
        found = find_home(ctx, c, true);
    } else if (ctx.base(c).guardian) {
        found = find_home(ctx, c, false);
    }
    if (found) {
        // Must come before leave_guardian, which resets the guardian that this test reads.
        if (ctx.base(c).guardian) set_flag(ctx.record(c).flags, CitizenFlag::LeftGuardian);
        leave_guardian(ctx, c, false, 0);
        // Has to follow leave_guardian, which clears the home of a citizen who had a guardian.
        enter_home(ctx, c, *found);
    }
    if (const auto home = ctx.record(c).home) {
        const ResidenceRecord* r = residence_of(ctx, *home);
        // Also applies to a shared residence entered just above, so a citizen may move twice in
        // one step.
        if (r != nullptr && r->families.size() >= 2) {
            if (const auto better = find_home(ctx, c, false)) enter_home(ctx, c, *better);
        }
    }
}

// The citizen needs a home of its own and no guardian; the partner may have a guardian, and moves
// in with its children.
void marriage_step(LifeContext& ctx, CitizenIndex c) {
    {
        const CitizenBase& b = ctx.base(c);
        if (b.guardian || !ctx.record(c).home || b.spouse || !(b.age >= ctx.rule(RuleKey::MarriageAge))) return;
    }
    const auto p = find_spouse(ctx, c);
    if (!p) return;
    ctx.base(c).spouse = *p;
    set_flag(ctx.record(c).flags, CitizenFlag::Married);
    set_flag(ctx.record(*p).flags, CitizenFlag::Married);
    // Done before set_home below, because it takes away the home the partner shared with its
    // guardian.
    leave_guardian(ctx, *p, false, 0);
    ctx.base(*p).spouse = c;
    const CitizenRecord& r = ctx.record(c);
    set_home(ctx, *p, true, *r.home, r.home_slot);
}

// Adds the newborn to the base records and the citizen records under the same index, then ties it
// to its mother and the town. Both lists may move in memory, so references into them held by
// callers are no longer valid afterwards.
void give_birth(LifeContext& ctx, CitizenIndex mother) {
    Town& town = ctx.town();
    const float young = ctx.rule(RuleKey::AgeDifference);
    std::uint32_t n = 0;
    std::uint32_t males = 0;
    for (const CitizenIndex x : town.agents.order) {
        if (x >= town.citizens.size()) continue;
        const CitizenBase& b = town.citizens[x];
        if (b.spouse || !(b.age <= young)) continue;
        ++n;
        if (b.sex == 1) ++males;
    }
    std::uint8_t sex = 0;
    if (n > 0) {
        const float r = core::rand_float(ctx.rng());
        // Leans towards the rarer sex among unmarried citizens up to the given age. With 3 males
        // out of 4 the share is 0.75, so a male needs a draw of at least 0.75; with no males every
        // draw of 0 or more gives one.
        sex = r >= static_cast<float>(males) / static_cast<float>(n) ? 1 : 0;
    } else {
        sex = core::rand_below(ctx.rng(), 2) == 1 ? 1 : 0;
    }

    // The newborn gets one index for both lists, which works just while they have equal length.
    HM_ASSERT(town.citizens.size() == town.agents.citizen_records.size(),
              "base records and citizen records out of step");
    // A copy, because the parent's base record may move when the child is appended.
    const CitizenBase parent = ctx.base(mother);
    CitizenBase child = ctx.hooks.make_citizen(ctx, parent, sex);
    child.position = parent.position;
    const CitizenIndex k = town.citizens.size();
    town.citizens.push_back(std::move(child));

    CitizenRecord record;
    record.tool_status = -1;
    record.clothing_status = 4;
    record.job = kNoJob;
    record.health = ctx.rule(RuleKey::NewbornHealth);
    record.happiness = ctx.rule(RuleKey::MaxHappiness);
    town.agents.citizen_records.push_back(std::move(record));
    if (ctx.available.size() < town.citizens.size()) ctx.available.resize(town.citizens.size(), 1);

    // Possible just after both records exist, since adopt writes to the child's base record and
    // set_home to its citizen record. The newborn gets the mother's home here.
    adopt(ctx, mother, k);
    town.agents.order.push_back(k);
    ctx.newborns.push_back(k);
    push_life_notice(ctx, k, 8, 0);
    set_flag(ctx.record(mother).flags, CitizenFlag::ChildBorn);
    if (const auto spouse = ctx.base(mother).spouse) {
        if (*spouse < town.agents.citizen_records.size()) set_flag(ctx.record(*spouse).flags, CitizenFlag::ChildBorn);
    }
}

// The sign of reproduction holds the state: above 0 is the pregnancy time left, below 0 the rest
// still to go, and 0 means ready. Both run towards 0 by dt_s.
void pregnancy_step(LifeContext& ctx, CitizenIndex c, float dt_s) {
    float p = ctx.record(c).reproduction;
    const CitizenRecord& r = ctx.record(c);
    const bool distressed = r.hunger > hunger_alarm(ctx) || r.cold > cold_alarm(ctx);
    // Hunger or cold beyond the alarm ends a pregnancy without a birth, while a rest goes on as
    // usual.
    if (distressed) {
        if (p > 0) {
            p = 0;
        } else if (p < 0) {
            p += dt_s;
            if (p >= 0) p = 0;
        }
    } else if (p > 0) {
        p -= dt_s;
        if (p <= 0) {
            const float max_health = ctx.rule(RuleKey::MaxHealth);
            const float frail = ctx.rule(RuleKey::BirthDeathFrail);
            // The chance of death in childbirth moves from the frail to the healthy value with
            // health: with 0.3 and 0.1, half health gives 0.2, and the mother dies if the draw is
            // below that.
            const float q = ctx.record(c).health / max_health * (ctx.rule(RuleKey::BirthDeathHealthy) - frail) + frail;
            const float draw = core::rand_float(ctx.rng());
            if (q > draw) {
                // Stored here because the early return skips the write at the end.
                ctx.record(c).reproduction = p;
                die(ctx, c, DeathCause::Childbirth);
                return;
            }
            give_birth(ctx, c);
            const float r2 = core::rand_float(ctx.rng());
            // Stored as a negative number, which starts the rest after the birth.
            p = -(r2 * ctx.rule(RuleKey::RestRandom) + ctx.rule(RuleKey::RestBase));
        }
    } else if (p < 0) {
        p += dt_s;
        if (p >= 0) p = 0;
    }

    // Fetched again because give_birth may have moved the records.
    const CitizenRecord& rec = ctx.record(c);
    const float age = ctx.base(c).age;
    // The exact comparison with 0 works because the branches above set p to 0 when it reaches or
    // crosses it.
    if (ctx.base(c).spouse && rec.home && p == 0 && ctx.rule(RuleKey::FertileFrom) <= age &&
        age <= ctx.rule(RuleKey::FertileTo)) {
        bool full = false;
        if (const ResidenceRecord* h = residence_of(ctx, *rec.home)) {
            const std::size_t f = slot_index(rec.home_slot);
            // A family at its limit blocks a new pregnancy. An unknown residence or slot does not.
            full = f < h->families.size() &&
                   static_cast<std::int64_t>(h->families[f].size()) >= std::int64_t{h->family_limit};
        }
        if (!full) p = ctx.rule(RuleKey::Pregnancy);
    }
    ctx.record(c).reproduction = p;
}

// The fuel field is burning time left and may go below zero: 1 second left and a step of 3 seconds
// give -2 seconds. When it is negative, the home is colder than its threshold and someone lives
// there, one unit of fuel is used up. If none is free, the deficit keeps growing.
void burn_fuel(ResidenceRecord& residence, std::vector<Inventory>& inventories,
               const std::vector<RawMaterial>& materials, float warmth, Micros dt,
               std::array<std::int32_t, kMaterialCategories>& counters) {
    const Micros old = residence.fuel;
    const Micros left = core::saturating_sub(old, dt);
    // The record keeps the fuel in 32 bits; longer burns saturate.
    residence.fuel = static_cast<std::int32_t>(std::clamp<Micros>(left, INT32_MIN, INT32_MAX));
    if (residence.inventory >= inventories.size()) return;
    Inventory& inv = inventories[residence.inventory];
    // Wants are cleared as soon as unreserved stock is there, even if nothing is burned in this
    // step.
    if (free_units(inv, materials, MaterialFlag::Food) > 0) residence.request_bits &= ~kLifeWantsFood;
    if (free_units(inv, materials, MaterialFlag::Fuel) > 0) residence.request_bits &= ~kLifeWantsFuel;
    if (!(left < 0 && warmth < residence.warmth_threshold && !residence.families.empty() && !inv.items.empty()))
        return;
    for (auto it = inv.items.begin(); it != inv.items.end(); ++it) {
        if (it->material >= materials.size() || !has_flag(materials[it->material].flags, MaterialFlag::Fuel)) continue;
        // Units reserved for others are left alone.
        if (!(it->count > it->reserved)) continue;
        // Copied before the item may be erased, after which the iterator can no longer be used.
        // The return below ends the loop for the same reason.
        const std::uint32_t flags = materials[it->material].flags;
        if (--it->count == 0) inv.items.erase(it);
        // Set, not added, so a deficit is forgiven and one unit gives its full burning time.
        residence.fuel = static_cast<std::int32_t>(
            std::clamp<Micros>(seconds_to_micros(residence.burn_time), INT32_MIN, INT32_MAX));
        if (const auto category = stock_category_of_flags(flags))
            counters[*category] = core::wrapping_add(counters[*category], 1);
        return;
    }
}

// The need grows with occupied family slots, not with residents: at 10 per family, two occupied
// slots out of three need 20. An empty residence needs 0, and one without a valid inventory counts
// as having no fuel.
bool home_has_enough_fuel(const ResidenceRecord& residence, const std::vector<Inventory>& inventories,
                          const std::vector<RawMaterial>& materials, const RuleTables& rules) {
    std::int64_t occupied = 0;
    for (const auto& family : residence.families) occupied += family.empty() ? 0 : 1;
    const std::int64_t fuel =
        residence.inventory < inventories.size()
            ? free_units(inventories[residence.inventory], materials, MaterialFlag::Fuel)
            : 0;
    return static_cast<float>(fuel) >= rule_value(rules, RuleKey::FuelPerFamily) * static_cast<float>(occupied);
}

}  // namespace hm::game
