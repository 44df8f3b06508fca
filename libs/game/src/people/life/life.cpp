// The life step of one citizen and eating from a stock.
#include "hm/game/people/life/life.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "hm/core/numeric.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/citizen_flags.hpp"
#include "hm/game/people/life/death.hpp"
#include "hm/game/people/life/happiness.hpp"
#include "hm/game/people/life/health.hpp"
#include "hm/game/people/life/households.hpp"
#include "hm/game/people/life/services.hpp"
#include "hm/game/work/stock/stock.hpp"
#include "life_checks.hpp"

namespace hm::game {

namespace {

using people_detail::cold_alarm;
using people_detail::hunger_alarm;
using people_detail::reaches;

// A food of the inventory with free units: the last preferred one, else one
// drawn at random among them.
std::optional<std::uint64_t> pick_food(const Inventory& inventory, const std::vector<RawMaterial>& materials,
                                       core::Mt19937& rng) {
    std::vector<std::uint64_t> matching;
    std::optional<std::size_t> preferred;
    for (const InventoryItem& item : inventory.items) {
        if (item.material >= materials.size()) continue;
        const RawMaterial& m = materials[item.material];
        // Reserved units are already promised elsewhere: an item with count 5 and reserved 5
        // offers nothing, one with 5 and 3 still offers two units.
        if (!has_flag(m.flags, MaterialFlag::Food) || item.count - item.reserved <= 0) continue;
        // The index is taken before the push below, so it points at the entry this item is about
        // to get. A later preferred food overwrites an earlier one.
        if (m.preferred != 0) preferred = matching.size();
        matching.push_back(item.material);
    }
    if (matching.empty()) return std::nullopt;
    // A random number is drawn only when no preferred food was found, so a preferred food leaves
    // the generator's sequence untouched. The empty check above keeps the bound at 1 or more.
    return matching[preferred ? *preferred : core::rand_below(rng, static_cast<std::uint32_t>(matching.size()))];
}

// A profession outside the settings list counts as not hiring by job order here, while
// life_status_bits treats such a profession as if it did.
bool job_order_hiring(const LifeContext& ctx, std::uint64_t profession) {
    const auto& list = ctx.town().profession_settings.professions;
    return profession < list.size() && list[profession].job_order_hiring;
}

std::int32_t effective_limit(const Workplace& w) { return w.limit != 0 ? w.limit : w.default_limit; }

// Computed in 64 bits. The result goes negative when more workers are listed than the limit
// allows, for example 3 - 5 = -2.
std::int64_t free_places(const Workplace& w) {
    return std::int64_t{effective_limit(w)} - static_cast<std::int64_t>(w.workers.size());
}

// The cell hiring measures from: the character's, else the base record's.
std::int32_t hiring_cell(const LifeContext& ctx, CitizenIndex c) {
    if (c < ctx.town().agents.character_records.size()) return citizen_cell(ctx.town_ctx, c);
    return citizen_base_cell(ctx, c);
}

// Keeps, changes or clears the citizen's workplace. A citizen who has one goes on to the choice
// only if should_change_workplace finds a reason, while one without a workplace asks for a choice
// on each call. Nothing happens unless both hooks are set.
void work_step(LifeContext& ctx, CitizenIndex c) {
    if (ctx.hooks.choose_workplace == nullptr || ctx.hooks.workplace_remove_worker == nullptr) return;
    const std::optional<EntityId> old = ctx.record(c).workplace;
    const std::uint64_t profession = ctx.record(c).profession;
    if (old && !should_change_workplace(ctx, c, profession, *old)) return;
    const std::optional<EntityId> choice = ctx.hooks.choose_workplace(ctx, c, profession);
    // Equal covers two cases: the same workplace was chosen again, or there was none and none was
    // found.
    if (choice == old) return;
    if (choice) {
        // The hook gets the old and the new workplace while the record still names the old one;
        // the record is written afterwards. The old value may be empty here, when the citizen had
        // no workplace before.
        ctx.hooks.workplace_remove_worker(ctx, c, old, choice);
        ctx.record(c).workplace = choice;
    } else {
        ctx.hooks.workplace_remove_worker(ctx, c, old, std::nullopt);
        ctx.record(c).workplace.reset();
    }
}

// Gives up a home the citizen can't walk to, then splits by age. Children and pupils can only move
// in with their guardian; the others look for work, then a home, then a spouse.
void home_and_family(LifeContext& ctx, CitizenIndex c, float adult_age) {
    if (const auto home = ctx.record(c).home; home && !reaches(ctx, c, *home)) set_home(ctx, c, false, 0, -1);
    if (ctx.base(c).age < adult_age || ctx.record(c).school) {
        const auto g = ctx.base(c).guardian;
        // A child who has a home stays there. Without a guardian, or with one outside the citizen
        // records, there is nobody to move in with.
        if (ctx.record(c).home || !g || *g >= ctx.town().agents.citizen_records.size()) return;
        const CitizenRecord& gr = ctx.record(*g);
        if (gr.home && reaches(ctx, c, *gr.home)) {
            const EntityId h = *ctx.record(*g).home;
            set_home(ctx, c, true, h, ctx.record(*g).home_slot);
        }
        return;
    }
    work_step(ctx, c);
    homes_step(ctx, c);
    marriage_step(ctx, c);
}

}  // namespace

// Recomputes the five life bits from the record and carries the remaining stored bits over
// unchanged. It writes nothing itself, so the caller has to store the result.
std::uint32_t life_status_bits(const LifeContext& ctx, const CitizenRecord& r) {
    std::uint32_t bits = r.status_bits;
    clear_flag(bits, CitizenStatus::Homeless, CitizenStatus::Hungry, CitizenStatus::Cold, CitizenStatus::Jobless,
               CitizenStatus::Sick);
    if (!r.home) set_flag(bits, CitizenStatus::Homeless);
    if (r.hunger > hunger_alarm(ctx)) set_flag(bits, CitizenStatus::Hungry);
    if (r.cold > cold_alarm(ctx)) set_flag(bits, CitizenStatus::Cold);
    const auto& professions = ctx.town().profession_settings.professions;
    // An unknown profession counts as hiring by job order, so its citizens are not marked jobless
    // for lacking a fixed workplace.
    const bool order_hiring = r.profession >= professions.size() || professions[r.profession].job_order_hiring;
    if (!r.workplace && !order_hiring) set_flag(bits, CitizenStatus::Jobless);
    if (r.disease) set_flag(bits, CitizenStatus::Sick);
    return bits;
}

// Tells work_step whether looking for another workplace is worth it. With job order hiring, the
// current workplace is compared with the others by job key. Otherwise the free places are compared
// across the reachable workplaces of the profession, whichever of them the citizen works at.
bool should_change_workplace(LifeContext& ctx, CitizenIndex c, std::uint64_t profession, EntityId workplace) {
    const auto& registry = ctx.town().professions;
    // Read in place: the reach and key queries below leave the registry alone.
    std::span<const EntityId> list;
    if (const auto it = registry.profession_workplaces.find(profession); it != registry.profession_workplaces.end())
        list = it->second;
    const std::int32_t cell = hiring_cell(ctx, c);

    if (job_order_hiring(ctx, profession)) {
        if (!ctx.hooks.can_reach(ctx, cell, workplace)) return true;
        const std::int32_t own_key = ctx.hooks.site_job_key(ctx, workplace);
        for (const EntityId s : list) {
            if (s == workplace) continue;
            const auto it = registry.workplaces.find(s);
            if (it == registry.workplaces.end() || !it->second.profession) continue;
            // The strict comparison makes a tie keep the current workplace, so citizens don't swap
            // between sites of equal key. The key is queried only for sites that have a free
            // place.
            if (free_places(it->second) > 0 && ctx.hooks.site_job_key(ctx, s) < own_key) return true;
        }
        return false;
    }

    bool any = false;
    std::int64_t most = 0;
    std::int64_t least = 65535;
    for (const EntityId s : list) {
        const auto it = registry.workplaces.find(s);
        if (it == registry.workplaces.end() || !it->second.profession) continue;
        if (!ctx.hooks.can_reach(ctx, cell, s)) continue;
        const std::int64_t free = free_places(ctx.town().professions.workplaces.at(s));
        any = true;
        most = std::max(most, free);
        least = std::min(least, free);
    }
    // A spread of one is tolerated, because moving one worker would merely swap the two sides.
    // Free places of 3 and 1 give 2 and ask for a change; 2 and 1 give 1 and don't.
    return any && most - least > 1;
}

namespace {

// The age the clock gives, computed in double from whole microseconds and
// rounded once: adding each visit's few millionths of a year to a
// single-precision age would lose more the older the citizen is, as the
// spacing of its values grows, and ageing would depend on age.
float clock_age(const CitizenBase& b, float rate) {
    const double lived = static_cast<double>(b.age_lived) / 1'000'000.0;
    return static_cast<float>(static_cast<double>(b.age_origin) + static_cast<double>(rate) * lived);
}

}  // namespace

void advance_age(CitizenBase& b, float rate, Micros dt) {
    // An age the clock did not give was set from outside: the clock starts
    // there (the same happens when the rate changes).
    if (b.age != clock_age(b, rate)) {
        // The exact comparison works because the age was stored by this same formula, so equal
        // inputs give an equal value. With origin 20, rate 0.25 and 2 seconds lived the age is
        // 20.5; if the rate becomes 0.5 the formula gives 21, so the clock restarts from 20.5 and
        // the citizen doesn't jump in age.
        b.age_origin = b.age;
        b.age_lived = 0;
    }
    b.age_lived = core::saturating_add(b.age_lived, std::max<Micros>(dt, 0));
    b.age = clock_age(b, rate);
}

// Runs one citizen's step in a fixed order: clocks, needs, deaths, disease, services, status,
// health and happiness, and last home, work and family. The later parts read what the earlier ones
// wrote, and a death found here ends the step before they run.
void update_citizen_life(LifeContext& ctx, CitizenIndex c, Micros dt) {
    const auto dt_s = static_cast<float>(static_cast<double>(dt) * 0.000001);
    const float adult_age = ctx.rule(RuleKey::AdultAge);
    const auto dead_now = [&] { return on_dead_list(ctx.town(), c); };
    // Taken before anything can kill the citizen, so that the check after disease_step can tell a
    // death in this step from an earlier one.
    const bool already_dead = dead_now();

    // Age and clocks.
    const float a0 = ctx.base(c).age;
    advance_age(ctx.base(c), ctx.rule(RuleKey::AgePerSecond), dt);
    {
        CitizenRecord& r = ctx.record(c);
        r.health_timer = core::saturating_add(r.health_timer, dt);
        r.happiness_timer = core::saturating_add(r.happiness_timer, dt);
        r.clothing_remaining = core::saturating_sub(r.clothing_remaining, dt);
        if (r.school) r.school_time = core::saturating_add(r.school_time, dt);
        r.disease_clock = core::saturating_add(r.disease_clock, dt);
        r.step_clock = core::saturating_add(r.step_clock, dt);
        // The clothing level drops to 0 once its time is used up. The timer is put back to 0 so it
        // doesn't run further and further below zero.
        if (r.clothing_remaining < 0) {
            r.clothing = 0;
            r.clothing_remaining = 0;
        }
    }

    // Coming of age.
    if (a0 < adult_age && adult_age <= ctx.base(c).age && !ctx.record(c).school) {
        std::uint32_t kind = 9;
        // find_service is more than a query: on success it enrols the citizen. The citizen then
        // has a school, and home_and_family treats them like a child until it is released. Someone
        // who was enrolled before isn't sent again.
        if (!ctx.record(c).schooled && find_service(ctx, c, ServiceSlot::School)) kind = 10;
        push_life_notice(ctx, c, kind, 0);
    }

    {
        CitizenRecord& r = ctx.record(c);
        // Under a doctor's care both needs restart from 0, so they can't build up beyond the share
        // of a single step.
        if (r.in_care && r.doctor) {
            r.hunger = 0;
            r.cold = 0;
        }
        // The rate is per hour, hence 3600 seconds: a rate of 12 over 300 seconds adds 1.
        r.hunger += ctx.rule(RuleKey::HungerPerHour) * dt_s / 3600.0f;
        if (ctx.rule(RuleKey::WarmthLimit) > ctx.warmth) {
            constexpr RuleKey kColdByClothing[] = {RuleKey::ColdPerMonth, RuleKey::ColdPerMonthClothed,
                                                   RuleKey::ColdPerMonthWellClothed};
            // A month lasts 300 seconds in this formula, so a rate of 30 adds 1 in 10 seconds. The
            // clamp lets a clothing level outside 0 to 2 use the nearest rate instead of reading
            // past the table.
            r.cold += ctx.rule(kColdByClothing[std::clamp(r.clothing, 0, 2)]) * dt_s / 300.0f;
        } else {
            r.cold = 0;
        }
    }

    // Deaths by accident, hunger, cold and age, in this order.
    if (const auto accident = ctx.record(c).accident) {
        const auto& professions = ctx.town().profession_settings.professions;
        std::optional<NoticeTexts> texts;
        // The accident value is an index into the professions. Outside the list the citizen dies
        // just the same, but the notice gets no texts.
        if (*accident < professions.size()) texts = NoticeTexts{std::nullopt, professions[*accident].key};
        die(ctx, c, DeathCause::Accident, std::move(texts));
        return;
    }
    const float max_hunger = ctx.rule(RuleKey::MaxHunger);
    if (max_hunger <= ctx.record(c).hunger) {
        // Hunger is held at the maximum even when the citizen isn't available. Such a citizen
        // survives this step and starves in a later one if hunger is still at the maximum once
        // they are available. Cold below works the same way.
        ctx.record(c).hunger = max_hunger;
        if (ctx.is_available(c)) {
            die(ctx, c, DeathCause::Starvation);
            return;
        }
    }
    const float max_cold = ctx.rule(RuleKey::MaxCold);
    if (max_cold <= ctx.record(c).cold) {
        ctx.record(c).cold = max_cold;
        if (ctx.is_available(c)) {
            die(ctx, c, DeathCause::Freezing);
            return;
        }
    }
    if (ctx.base(c).age >= ctx.base(c).lifespan) {
        die(ctx, c, DeathCause::OldAge);
        return;
    }

    disease_step(ctx, c, dt);
    // Stops only for a death that disease_step has just caused. A citizen who was on the dead list
    // before the step goes on.
    if (!already_dead && dead_now()) return;

    if (ctx.record(c).disease) {
        set_flag(ctx.record(c).flags, CitizenFlag::Unwell);
        // The result is not needed: if no place is found the field stays empty and the next step
        // tries again. The church below is handled the same way.
        if (!ctx.record(c).doctor) find_service(ctx, c, ServiceSlot::Doctor);
    }
    if (!ctx.record(c).priest) find_service(ctx, c, ServiceSlot::Church);

    {
        CitizenRecord& r = ctx.record(c);
        // Placed after needs, disease and services have settled, so the bits match the record that
        // the health and happiness periods read next.
        r.status_bits = life_status_bits(ctx, r);
        if (r.hunger > hunger_alarm(ctx)) {
            // Unlike the status bits, which are rebuilt in each step, these events are only ever
            // set here. A short spell of hunger therefore remains recorded after the citizen has
            // eaten.
            set_flag(r.health_events, HealthEvent::VeryHungry);
            set_flag(r.flags, CitizenFlag::Unwell);
        }
        if (r.cold > cold_alarm(ctx)) {
            set_flag(r.health_events, HealthEvent::VeryCold);
            set_flag(r.flags, CitizenFlag::Unwell);
        }
    }

    health_periods(ctx, c);
    happiness_periods(ctx, c);

    if (ctx.is_available(c)) home_and_family(ctx, c, adult_age);

    const CitizenBase& b = ctx.base(c);
    if (b.sex == 0 && b.age >= adult_age && !ctx.record(c).school) pregnancy_step(ctx, c, dt_s);
}

// Eats one unit per pass until hunger is gone or no free food is left. Hunger 2.5 takes three
// units: 1.5, 0.5, then -0.5, which is raised to 0. With hunger at 0 nothing is eaten.
void eat_from_stock(CitizenRecord& r, Inventory& inventory, const std::vector<RawMaterial>& materials,
                    core::Mt19937& rng, std::array<std::int32_t, kMaterialCategories>& counters) {
    while (r.hunger > 0) {
        const auto material = pick_food(inventory, materials, rng);
        if (!material) break;
        set_flag(r.flags, CitizenFlag::Ate);
        if (std::find(r.foods.begin(), r.foods.end(), *material) == r.foods.end()) r.foods.push_back(*material);
        auto& items = inventory.items;
        if (const auto it = std::find_if(items.begin(), items.end(),
                                         [&](const InventoryItem& i) { return i.material == *material; });
            it != items.end()) {
            // An emptied item leaves the inventory. Erasing is fine for the loop because the next
            // pass searches the list afresh.
            if (--it->count <= 0) items.erase(it);
        }
        const std::uint32_t flags = *material < materials.size() ? materials[*material].flags : 0;
        if (const auto category = stock_category_of_flags(flags))
            counters[*category] = core::wrapping_add(counters[*category], 1);
        const std::uint32_t groups = food_group_events(flags);
        // Once a first food has been recorded, a food without groups has nothing more to add.
        if (groups != 0 || !has_flag(r.health_events, HealthEvent::Ate)) {
            // The period's first food starts its count of food groups.
            if (!has_flag(r.health_events, HealthEvent::Ate)) {
                clear_flag(r.health_events, HealthEvent::FoodGroup1, HealthEvent::FoodGroup2, HealthEvent::FoodGroup4,
                           HealthEvent::FoodGroup16);
                set_flag(r.health_events, HealthEvent::Ate);
            }
            r.health_events |= groups;
        }
        r.hunger -= 1.0f;
        if (r.hunger < 0) {
            r.hunger = 0;
            break;
        }
    }
}

}  // namespace hm::game
