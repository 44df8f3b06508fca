// A building's fire: catching fire by itself or from a neighbour, the
// burning cells around it, the doses of the fire fighters and the end of
// the fire.
#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/game/layout/callbacks/callbacks.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/game/nature/fire/fire.hpp"
#include "hm/game/work/demolition/demolition.hpp"
#include "hm/game/work/jobs/registry.hpp"

namespace hm::game {

namespace {

constexpr float kPeriodSeconds = 300.0f;

Micros to_micros(float seconds) { return core::sat_f64_to_i64(static_cast<double>(seconds) / 0.000001); }

const formats::FireDescription* fire_of(const Town& town, const Site& site) {
    const SiteTemplate& st = site_template_of(town, site);
    return st.fire ? &*st.fire : nullptr;
}

// One spread attempt of a burning site: a cell around it, and the building
// there catches fire by its own chance.
void spread_attempt(TownContext& ctx, JobRegistry& registry, EntityId source, const PlacedEntity& p) {
    Town& town = ctx.town;
    const auto w = static_cast<std::int32_t>(ctx.width);
    const std::int32_t m = std::min(p.w, p.h);
    const std::int32_t column = core::rand_range(ctx.rng, std::max(p.x - m, 0), std::min(w - 1, p.x + p.w + m - 1));
    const std::int32_t row = core::rand_range(ctx.rng, p.y - m, std::min(w - 1, p.y + p.h + m - 1));
    const std::int64_t cell = std::int64_t{column} + std::int64_t{row} * w;
    if (cell < 0 || cell >= std::int64_t{w} * w) return;
    const auto c = static_cast<std::size_t>(cell);
    if (c >= town.town_map.occupancy.size() || town.town_map.occupancy[c].set == 0) return;
    const EntityId target = town.town_map.occupancy[c].entity;
    const Site* site = find_site(town, target);
    if (site == nullptr) return;
    const formats::FireDescription* fire = fire_of(town, *site);
    if (fire == nullptr) return;
    const FireValues v = fire_values(*fire);
    float chance = v.spread_chance;
    if (ctx.fire_halved) chance = chance * 0.5f;
    const FireState& burning = *site_at(town, source).fire;
    if (burning.doses - burning.doses_at_spread > v.steps / 5) chance = chance * 0.5f;
    if (chance > core::rand_float(ctx.rng)) ignite_site(ctx, registry, target);
}

}  // namespace

FireValues fire_values(const formats::FireDescription& d) {
    return {.burn_seconds = d.value_1,
            .burn_periods = d.value_2,
            .spread_period = d.value_3,
            .spread_chance = d.value_4,
            .margin = static_cast<std::int32_t>(d.word_1),
            .steps = static_cast<std::int32_t>(d.word_2),
            .ignition_years = d.value_5,
            .ignition_factor = d.value_6};
}

formats::FireDescription fire_description(const FireValues& v) {
    formats::FireDescription d;
    d.value_1 = v.burn_seconds;
    d.value_2 = v.burn_periods;
    d.value_3 = v.spread_period;
    d.value_4 = v.spread_chance;
    d.word_1 = static_cast<std::uint32_t>(v.margin);
    d.word_2 = static_cast<std::uint32_t>(v.steps);
    d.value_5 = v.ignition_years;
    d.value_6 = v.ignition_factor;
    return d;
}

void mark_burning_cells(TownContext& ctx, EntityId site, std::int32_t margin, std::int32_t delta) {
    Town& town = ctx.town;
    HM_ASSERT(site < town.placed.size(), "a burning site outside the placed list");
    const PlacedEntity& p = town.placed[site];
    const std::int64_t w = ctx.width;
    auto& counts = town.fire_fighting.burning_counts;
    if (counts.size() != static_cast<std::size_t>(std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(w, 0)))
        counts.resize(static_cast<std::size_t>(std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(w, 0)), 0);
    // Only the part of the widened rectangle on the map is walked, however
    // wide the margin.
    const std::int64_t row0 = std::max<std::int64_t>(std::int64_t{p.y} - margin, 0);
    const std::int64_t row1 = std::min<std::int64_t>(std::int64_t{p.y} + p.h + margin - 1, w - 1);
    const std::int64_t col0 = std::max<std::int64_t>(std::int64_t{p.x} - margin, 0);
    const std::int64_t col1 = std::min<std::int64_t>(std::int64_t{p.x} + p.w + margin - 1, w - 1);
    for (std::int64_t row = row0; row <= row1; ++row)
        for (std::int64_t column = col0; column <= col1; ++column) {
            auto& count = counts[static_cast<std::size_t>(column + row * w)];
            count = static_cast<std::uint8_t>(count + delta);
        }
    town.fire_fighting.fire_count = core::wrapping_add(town.fire_fighting.fire_count, delta);
}

bool ignite_site(TownContext& ctx, JobRegistry& registry, EntityId site_id) {
    Town& town = ctx.town;
    Site* site = find_site(town, site_id);
    if (site == nullptr) return false;
    const std::int8_t state = site->machine.state;
    if (state >= state_id(SiteState::OutOfService) && state <= state_id(SiteState::Collapsed)) return false;
    const formats::FireDescription* fire = fire_of(town, *site);
    if (fire == nullptr) return false;
    const FireValues v = fire_values(*fire);
    // A burn time below 1 µs would leave the site "not burning" with its
    // cells marked for good: it burns for one step instead.
    const Micros burn = std::max<Micros>(to_micros(v.burn_periods * kPeriodSeconds + v.burn_seconds), 1);
    if (!destroy_building_now(ctx, registry, site_id, burn / 2)) return false;
    Site& s = site_at(town, site_id);
    if (!s.fire) s.fire = FireState{};
    s.fire->burn_left = burn;
    s.fire->spread_timer = to_micros(v.spread_period);
    s.fire->since_check = 0;
    // The fighters work from the wells: every well's job comes first now.
    fire_grid_update_site(town, site_id, true);
    for (const auto& square : town.fire_fighting.wells)
        for (const std::int32_t cell : square) {
            const auto w = static_cast<std::size_t>(cell);
            if (w >= town.town_map.occupancy.size() || town.town_map.occupancy[w].set == 0) continue;
            const Site* well = find_site(town, town.town_map.occupancy[w].entity);
            if (well != nullptr && registry.works.contains(well->job)) job_move_to_front(registry, well->job);
        }
    if (town.fire_fighting.fire_count < 1)
        town.event_requests.push_back(EventRequest{.kind = kFireNotice, .severity = kFireNoticeValue, .entity = site_id});
    mark_burning_cells(ctx, site_id, v.margin, +1);
    return true;
}

void end_fire(TownContext& ctx, JobRegistry& registry, EntityId site_id) {
    Town& town = ctx.town;
    Site& s = site_at(town, site_id);
    HM_ASSERT(s.fire.has_value(), "ending the fire of a site without a fire state");
    const formats::FireDescription* fire = fire_of(town, s);
    HM_ASSERT(fire != nullptr, "ending the fire of a site that cannot burn");
    const std::int32_t margin = fire_values(*fire).margin;
    s.fire->burn_left = 0;
    s.fire->spread_timer = 0;
    site_disaster_event(ctx, registry, site_id);
    if (town.sites.contains(site_id)) site_refresh_job(ctx, registry, site_id);
    fire_grid_update_site(town, site_id, false);
    mark_burning_cells(ctx, site_id, margin, -1);
}

void extinguish_step(TownContext& ctx, JobRegistry& registry, EntityId site_id, bool skip) {
    if (skip) return;
    Town& town = ctx.town;
    Site* site = find_site(town, site_id);
    // A dose that arrives after the fire went out (another fighter's ended
    // it) changes nothing: ending it again would wreck the building and
    // unmark cells that no longer burn.
    if (site == nullptr || !site->fire || site->fire->burn_left == 0) return;
    const formats::FireDescription* fire = fire_of(town, *site);
    if (fire == nullptr) return;
    const FireValues v = fire_values(*fire);
    FireState& f = *site->fire;
    f.doses = core::wrapping_add(f.doses, 1);
    if (v.steps <= 0) {
        end_fire(ctx, registry, site_id);
        return;
    }
    f.burn_left = core::saturating_sub(f.burn_left, to_micros(v.spread_period * kPeriodSeconds / static_cast<float>(v.steps)));
    if (f.burn_left < 1 || f.doses >= v.steps) end_fire(ctx, registry, site_id);
}

void update_fire(TownContext& ctx, JobRegistry& registry, EntityId site_id, Micros elapsed) {
    Town& town = ctx.town;
    Site* site = find_site(town, site_id);
    if (site == nullptr || !site->fire) return;
    const formats::FireDescription* fire = fire_of(town, *site);
    if (fire == nullptr) return;
    const FireValues v = fire_values(*fire);
    HM_ASSERT(site_id < town.placed.size(), "a site outside the placed list");
    // Whether it burns is decided before the step lowers its time: a burn
    // time that lands on exactly 0 would otherwise count as "not burning"
    // and leave its cells marked for good.
    const bool was_burning = site->fire->burn_left != 0;
    if (was_burning) {
        FireState& f = *site->fire;
        f.burn_left = core::saturating_sub(f.burn_left, elapsed);
        f.spread_timer = core::saturating_sub(f.spread_timer, elapsed);
        if (f.burn_left > 0 && f.spread_timer < 1) {
            // A spread period of 0 or less (or not a number) would add
            // nothing to the timer for ever: such a fire does not spread.
            const Micros period = to_micros(v.spread_period * kPeriodSeconds);
            if (period > 0) {
                while (site_at(town, site_id).fire->spread_timer <= 0) {
                    FireState& g = *site_at(town, site_id).fire;
                    g.spread_timer = core::saturating_add(g.spread_timer, period);
                    const PlacedEntity p = town.placed[site_id];
                    spread_attempt(ctx, registry, site_id, p);
                }
            }
            FireState& g = *site_at(town, site_id).fire;
            g.doses_at_spread = g.doses;
        }
    }
    if (was_burning && town.sites.contains(site_id) && site_at(town, site_id).fire->burn_left < 1)
        end_fire(ctx, registry, site_id);
    if (!town.sites.contains(site_id)) return;
    FireState& f = *site_at(town, site_id).fire;
    if (f.burn_left != 0 || (ctx.fire_setting & kNoIgnitionBit) != 0) return;
    f.since_check = core::saturating_add(f.since_check, elapsed);
    const double since_seconds = static_cast<double>(f.since_check) * 0.000001;
    f.since_check = 0;
    // Ignition years of 0 or less would divide by 0 or less and set the
    // building on fire at every check: such a building never catches fire
    // by itself.
    if (!(v.ignition_factor > 0.0f) || !(v.ignition_years > 0.0f)) return;
    const float draw = core::rand_float(ctx.rng);
    const float mean = v.ignition_factor * v.ignition_years * 12.0f * kPeriodSeconds;
    if (draw < static_cast<float>(since_seconds) / mean) ignite_site(ctx, registry, site_id);
}

}  // namespace hm::game
