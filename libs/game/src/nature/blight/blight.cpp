// Blight on farm sites: infection checks in the allowed months, kills,
// spreading to neighbours of the same crop, and healing.
#include "hm/game/nature/blight/blight.hpp"

#include <algorithm>
#include <cmath>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/model/site_states.hpp"
#include "hm/game/nature/wildlife/wildlife.hpp"

namespace hm::game {

namespace {

// Months of 300 s, multiplied in single precision first.
Micros months_micros(float months) {
    // One month gives about 300,000,000 µs. The saturating conversion keeps an oversized duration
    // within the 64-bit range.
    return core::sat_f64_to_i64(static_cast<double>(months * 300.0f) / 0.000001);
}

// Null means that the site's template has no disease values. Otherwise the pointer leads into the
// template itself, not to a copy.
const formats::DiseaseDescription* blight_values(const Town& town, const Site& site) {
    const SiteTemplate& st = site_template_of(town, site);
    return st.disease ? &*st.disease : nullptr;
}

// A null result is how the code below tells a site of plants from a pasture; a pasture without
// animals still gives an entry.
const PastureLivestock* pasture_of(const Town& town, EntityId site) {
    const auto it = town.characters.pasture_livestock.find(site);
    return it == town.characters.pasture_livestock.end() ? nullptr : &it->second;
}

// Both indices are checked before use, so a stale entity number or template index reads as not
// living.
bool living_natural(const Town& town, EntityId e) {
    if (e >= town.placed.size() || town.placed[e].alive == 0) return false;
    const PlacedEntity& p = town.placed[e];
    return p.template_index < town.templates.size() && town.templates[p.template_index].natural_values.has_value();
}

// The month of the year, 0 … 11 (NaN and 12 or more count as 0).
std::int32_t month_of(float time_in_year) {
    // The year is 3600 s long here: 1650 s gives 5.5 and so month 5.
    const std::int32_t m = core::sat_f32_to_i32(time_in_year / 3600.0f * 12.0f);
    return m >= 12 ? 0 : m;
}

// Draws with replacement, up to kKillDraws times, until it finds a known animal that is not
// stopped. If the draws run out, this kill is lost. A draw of an animal already marked removed
// also ends the call.
void kill_animal(TownContext& ctx, EntityId site) {
    Town& town = ctx.town;
    const PastureLivestock* pasture = pasture_of(town, site);
    if (pasture == nullptr || pasture->animals.empty()) return;
    const std::vector<EntityId> animals = pasture->animals;
    for (int k = 0; k < kKillDraws; ++k) {
        const EntityId id = animals[core::rand_below(ctx.rng, static_cast<std::uint32_t>(animals.size()))];
        const auto it = town.characters.animals.find(id);
        if (it == town.characters.animals.end() || (it->second.flags & kAnimalStopped) != 0) continue;
        if (!it->second.removed) remove_animal(town.characters, id);
        return;
    }
}

// Works like kill_animal, but on the ground cells' entities. The list has one entry per cell, so
// an entity recorded on several cells is drawn more often.
void kill_plant(TownContext& ctx, EntityId site) {
    Town& town = ctx.town;
    const std::vector<EntityId> list = blight_site_entities(ctx, site);
    if (list.empty()) return;
    for (int k = 0; k < kKillDraws; ++k) {
        const EntityId e = list[core::rand_below(ctx.rng, static_cast<std::uint32_t>(list.size()))];
        if (!living_natural(town, e) || town.clearing.entities.contains(e)) continue;
        PlacedEntity& p = town.placed[e];
        // The plant is marked as dying but its alive flag stays set here, so living_natural still
        // counts it and the site is not yet bare.
        p.growth_value = 0.0f;
        town.natural_marks[e] = 0;
        p.dying = 1;
        const EntityTemplate& t = town.templates[p.template_index];
        if (t.nature.seeding && t.nature.seeding->fall_on_death) {
            const auto& clips = t.nature.variant_clips;
            // Clip 2 is the third one, so a variant with fewer than three clips dies without the
            // fall.
            if (p.variant < clips.size() && clips[p.variant].size() >= 3) {
                p.animation_playing = 1;
                p.clip = 2;
                p.time = 0;
                p.previous_time = 0;
                p.speed = 1.0f;
            }
        }
        // The animation pass ends it.
        watch_animation(town, e);
        return;
    }
}

// Picks one random cell around the site's middle and infects the site found there if it grows the
// same crop. An attempt that hits nothing suitable is simply used up.
void spread_once(TownContext& ctx, EntityId site, std::int32_t radius) {
    Town& town = ctx.town;
    const auto w = static_cast<std::int32_t>(ctx.width);
    // With a width of 0 the clamps below would get an upper bound of -1, under their lower bound.
    HM_ASSERT(w > 0, "blight spreading on a map of no cells");
    const PlacedEntity& p = placed_at(town, site);
    const std::int32_t cx = p.x + p.w / 2;
    const std::int32_t cy = p.y + p.h / 2;
    const std::int32_t dx = core::rand_tol(ctx.rng, radius);
    const std::int32_t dy = core::rand_tol(ctx.rng, radius);
    // An offset past the map's edge lands on the edge cell instead of being drawn again. The sum
    // is made in 64 bits so that a large radius cannot overflow it.
    const std::int64_t column = std::clamp<std::int64_t>(std::int64_t{cx} + dx, 0, w - 1);
    const std::int64_t row = std::clamp<std::int64_t>(std::int64_t{cy} + dy, 0, w - 1);
    const auto cell = static_cast<std::size_t>(column + row * w);
    const TownMap& map = town.town_map;
    std::optional<EntityId> target;
    // An occupying entity hides the ground entity of the same cell; the ground is consulted when
    // nothing occupies it.
    if (cell < map.occupancy.size() && map.occupancy[cell].set != 0)
        target = map.occupancy[cell].entity;
    else if (cell < map.ground_cells.size() && map.ground_cells[cell].set != 0)
        target = map.ground_cells[cell].entity;
    if (!target || *target == site) return;
    const Site* other = find_site(town, *target);
    if (other == nullptr || !other->disease) return;
    // infect_site makes its own checks too. A neighbour that is already infected begins its full
    // infection time again.
    if (site_crop_identity(ctx, *target).same_as(site_crop_identity(ctx, site))) infect_site(ctx, *target);
}

}  // namespace

// Lists the entities row by row, without removing duplicates. The order matters:
// site_crop_identity takes the first living plant it meets.
std::vector<EntityId> blight_site_entities(const TownContext& ctx, EntityId site) {
    const Town& town = ctx.town;
    const PlacedEntity& p = placed_at(town, site);
    const std::int64_t w = ctx.width;
    const auto& cells = town.town_map.ground_cells;
    std::vector<EntityId> out;
    for (std::int64_t row = p.y; row < std::int64_t{p.y} + p.h; ++row) {
        for (std::int64_t column = p.x; column < std::int64_t{p.x} + p.w; ++column) {
            if (row < 0 || column < 0 || row >= w || column >= w) continue;
            const auto c = static_cast<std::size_t>(column + row * w);
            if (c < cells.size() && cells[c].set != 0) out.push_back(cells[c].entity);
        }
    }
    return out;
}

// For a pasture the animal list alone decides, and plants on its ground are ignored. Other sites
// are bare once no living natural entity is left.
bool site_is_bare(const TownContext& ctx, EntityId site) {
    if (const PastureLivestock* pasture = pasture_of(ctx.town, site)) return pasture->animals.empty();
    for (const EntityId e : blight_site_entities(ctx, site))
        if (living_natural(ctx.town, e)) return false;
    return true;
}

// Looks for what grows now before what was chosen: the pasture's livestock, then the first living
// plant, then the field's crop or the orchard's tree. The first member tells whether the number
// counts, since an absent choice also carries 0.
CropIdentity site_crop_identity(const TownContext& ctx, EntityId site) {
    const Town& town = ctx.town;
    if (const PastureLivestock* pasture = pasture_of(town, site))
        return {pasture->livestock_template.has_value(), pasture->livestock_template.value_or(0)};
    for (const EntityId e : blight_site_entities(ctx, site))
        if (living_natural(town, e)) return {true, town.placed[e].template_index};
    const Site* s = find_site(town, site);
    if (s != nullptr && s->crop_field) return {s->crop_field->crop.has_value(), s->crop_field->crop.value_or(0)};
    if (s != nullptr && s->orchard) return {s->orchard->tree.has_value(), s->orchard->tree.value_or(0)};
    return {};
}

void infect_site(TownContext& ctx, EntityId site_id) {
    Town& town = ctx.town;
    Site* site = find_site(town, site_id);
    if (site == nullptr || site_is_bare(ctx, site_id)) return;
    // States are compared by order, so a site that has not yet reached InService cannot be
    // infected.
    if (site->machine.state < state_id(SiteState::InService)) return;
    const formats::DiseaseDescription* values = blight_values(town, *site);
    if (values == nullptr) return;
    town.event_requests.push_back(
        EventRequest{.kind = kBlightNotice, .severity = kBlightNoticeValue, .entity = site_id});
    if (!site->disease) return;
    // infection holds the time left, not the time passed. Clearing both clocks makes the first
    // kill and the first spread wait for a full interval.
    site->disease->infection = months_micros(values->onset_duration);
    site->disease->kill_clock = 0;
    site->disease->spread_clock = 0;
}

// Runs one step for a site in one of two modes. While infection is above 0 it counts down, kills
// and spreads; otherwise it gathers time towards random infection checks. A pass that starts
// infected makes no such check.
void blight_pass(TownContext& ctx, EntityId site_id, Micros elapsed) {
    Town& town = ctx.town;
    Site* site = find_site(town, site_id);
    if (site == nullptr || !site->disease) return;
    const formats::DiseaseDescription* values = blight_values(town, *site);
    if (values == nullptr) return;
    const formats::DiseaseDescription v = *values;
    BlightState& b = *site->disease;
    if (b.infection > 0) {
        b.infection = core::saturating_sub(b.infection, elapsed);
        b.kill_clock = core::saturating_add(b.kill_clock, elapsed);
        b.spread_clock = core::saturating_add(b.spread_clock, elapsed);
        // Healing is tested before the kills, so the pass that heals a site harms nothing more.
        // The crop is recorded for the later repeat test, where it selects the chance of a new
        // infection.
        if (b.infection < 0 || site_is_bare(ctx, site_id)) {
            b.identity = site_crop_identity(ctx, site_id);
            b.check_clock = b.infection = b.kill_clock = b.spread_clock = 0;
            return;
        }
        const Micros kill = months_micros(v.second_interval);
        // Long steps catch up: with an interval of 100 s and 250 s on the clock, two kills follow
        // and 50 s remain. A clock equal to the interval still waits. The test for kill above 0
        // prevents an endless loop.
        while (kill > 0 && site_at(town, site_id).disease->kill_clock > kill) {
            site_at(town, site_id).disease->kill_clock -= kill;
            if (site_at(town, site_id).disease->livestock != 0)
                kill_animal(ctx, site_id);
            else
                kill_plant(ctx, site_id);
        }
        const Micros spread = months_micros(v.scatter_interval);
        // spread does not change in the loop, so this test just bars intervals that would never
        // use up the clock; the break below ends the normal case.
        while (spread >= 1) {
            Site* s = find_site(town, site_id);
            HM_ASSERT(s != nullptr, "a blighted site left the site map while it spread");
            if (!s->disease || s->disease->spread_clock <= spread) break;
            s->disease->spread_clock -= spread;
            spread_once(ctx, site_id, v.scatter_cells);
        }
        return;
    }
    if ((ctx.fire_setting & kNoBlightBit) != 0) return;
    const std::int32_t month = month_of(ctx.time_in_year);
    if (month < v.first_month || month > v.last_month) return;
    const Micros check = months_micros(v.spread_interval);
    // The clock stands still outside the allowed months and while the no-blight bit is set, and
    // goes on from its old value afterwards.
    b.check_clock = core::saturating_add(b.check_clock, elapsed);
    if (check < 1) return;
    while (site_at(town, site_id).disease->check_clock > check) {
        BlightState& s = *site_at(town, site_id).disease;
        s.check_clock -= check;
        // The repeat years when the same crop ended on the site before (or,
        // for a site that grew nothing yet, any cell never grew anything).
        const PlacedEntity& p = placed_at(town, site_id);
        const std::int64_t w = ctx.width;
        bool repeat = false;
        // One matching cell is enough to make the whole site a repeat.
        for (std::int64_t column = p.x; column < std::int64_t{p.x} + p.w && !repeat; ++column) {
            for (std::int64_t row = p.y; row < std::int64_t{p.y} + p.h; ++row) {
                if (row < 0 || column < 0 || row >= w || column >= w) continue;
                const auto c = static_cast<std::size_t>(column + row * w);
                if (c >= town.town_map.last_resource.size()) continue;
                const CellEntity& last = town.town_map.last_resource[c];
                if (s.identity.present ? (last.set == 1 && last.entity == s.identity.template_index) : last.set == 0) {
                    repeat = true;
                    break;
                }
            }
        }
        const float years = repeat ? v.spread_years_alt : v.spread_years;
        // Years of 0 or less would make the chance infinite or negative and
        // infect the site at every check: such a site never catches blight
        // by itself.
        if (!(years > 0.0f)) continue;
        // Both times are in months: a check each month with a mean of 2 years gives 1 / 24, about
        // 0.042.
        const float chance = 1.0f / (years * 12.0f / v.spread_interval);
        if (chance > core::rand_float(ctx.rng)) infect_site(ctx, site_id);
    }
}

}  // namespace hm::game
