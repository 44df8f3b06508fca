// Immigration waves of a town hall.
#include "hm/game/people/immigration/immigration.hpp"

#include <algorithm>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/game/agents/character/animation.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/agents/character_tree/character_tree.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/town/lookup.hpp"

namespace hm::game {

namespace {

// Brings groups of nomads to a town hall. The timer tick counts down to a wave and, inside the
// season, posts an event to the site's state machine depending on can_immigrate; the wave action
// then enters run_immigration. That picks a border point connected to the hall, sizes the wave
// from population and empty homes, and creates for each nomad a placed entity, a tree slot and a
// record before sending it walking. The site's newcomers list ties a wave to its hall and holds
// back the next unforced one.
constexpr std::uint32_t kNomadGroup = 3;

// Gives null when the site's template has no immigration settings, which callers treat as a site
// without waves. The pointer leads into the town's template list and is good only while that list
// stays unchanged.
const ImmigrationSettings* settings_of(const Town& town, const Site& site) {
    HM_ASSERT(site.template_index < town.site_templates.size(), "site template index outside the list");
    const auto& s = town.site_templates[site.template_index].immigration;
    return s ? &*s : nullptr;
}

const EntityTemplate& template_at(const Town& town, std::uint64_t index) {
    HM_ASSERT(index < town.templates.size(), "entity template index outside the list");
    return town.templates[index];
}

// The town's citizens: the population a wave is measured by.
std::int64_t population(const Town& town) { return static_cast<std::int64_t>(town.citizens.size()); }

// Appends the nomad as a placed entity on the spawn cell, drawing its
// variant and then its yaw.
EntityId place_nomad(TownContext& ctx, std::uint64_t tmpl_index, std::int32_t cell, Vec3 position) {
    Town& town = ctx.town;
    const EntityTemplate& tmpl = template_at(town, tmpl_index);
    const auto width = static_cast<std::int32_t>(ctx.width);
    PlacedEntity p;
    p.template_index = tmpl_index;
    p.bucket = tmpl.bucket;
    p.x = cell % width;
    p.y = cell / width;
    p.w = 1;
    p.h = 1;
    p.model = tmpl.has_model ? 0 : kNoIndex;
    p.position = position;
    p.variant = core::rand_below(ctx.rng, 2);
    p.yaw = core::rand_float_tol(ctx.rng) * 180.0f;
    p.alive = 1;
    // The id is the index the entity is about to get, so it has to be read before the push.
    const EntityId id = town.placed.size();
    town.placed.push_back(p);
    return id;
}

bool immigration_ready(TownContext& ctx, EntityId b) { return can_immigrate(ctx, b); }

bool act_reset_timer(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    reset_immigration_timer(ctx, b);
    return kPassed;
}

bool act_tick(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    immigration_timer_tick(ctx, b, ctx.elapsed);
    return kHandled;
}

// Both wave actions land here, and the code alone tells them apart: 80 forces a wave, any other
// code respects one still in progress.
bool act_wave(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t code) {
    run_immigration(ctx, b, code == 80);
    return kHandled;
}

// The hall is appended without a check for duplicates, so several arrivals can list it several
// times.
bool act_arrived(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    ctx.town.immigration_sites.push_back(b);
    return kHandled;
}

}  // namespace

// A year is 3600 units long, 300 to a month: 1000 gives 3.33 and so month 3. A time of 3600 or
// more gives month 0 rather than wrapping round.
std::int32_t immigration_month(float time_in_year) {
    const std::int32_t m = core::sat_f32_to_i32(time_in_year / 3600.0f * 12.0f);
    return m >= 12 ? 0 : m;
}

void reset_immigration_timer(TownContext& ctx, EntityId id) {
    Site* site = find_site(ctx.town, id);
    if (site == nullptr) return;
    const ImmigrationSettings* s = settings_of(ctx.town, *site);
    if (s == nullptr) return;
    // With a base of 6, a spread of 4 and a draw of 0.5 the wait is 8 months, or 2400 seconds at
    // 300 seconds a month. The draw is made even if the site has no immigration state to store it
    // in, so the random sequence moves on either way.
    const float months = s->interval_base + s->interval_spread * core::rand_float(ctx.rng);
    const Micros t = seconds_to_micros(static_cast<double>(months * 300.0f));
    if (site->immigration) site->immigration->time_48 = t;
}

// Counts the hall's timer down and posts the outcome once it has run out within the season. The
// timer is not restarted here, so the event is posted on each further tick until
// reset_immigration_timer runs.
void immigration_timer_tick(TownContext& ctx, EntityId id, Micros elapsed) {
    Site* site = find_site(ctx.town, id);
    if (site == nullptr || !site->immigration) return;
    // The countdown goes on below zero outside the season, so an overdue wave becomes due as soon
    // as the first allowed month begins.
    site->immigration->time_48 = core::saturating_sub(site->immigration->time_48, elapsed);
    const ImmigrationSettings* s = settings_of(ctx.town, *site);
    if (s == nullptr) return;
    const std::int32_t month = immigration_month(ctx.time_in_year);
    // Both ends of the season count: with months 3 to 9, a wave can come in 3 and in 9. The test
    // expects first_month to be no later than last_month.
    if (month > s->last_month || site->immigration->time_48 > 0 || month < s->first_month) return;
    const bool ready = can_immigrate(ctx, id);
    machine_post_event(ctx.town.sites.at(id).machine, ready ? SiteState::ImmigrationWave : SiteState::InService);
}

// Needs the minimum population and, for each required template, at least one site of it that is
// alive and has a zero flag_byte. An empty requirement list passes. Nothing is changed, so it also
// serves as the building rule.
bool can_immigrate(const TownContext& ctx, EntityId id) {
    const Town& town = ctx.town;
    const auto it = town.sites.find(id);
    if (it == town.sites.end()) return false;
    const ImmigrationSettings* s = settings_of(town, it->second);
    if (s == nullptr || population(town) < s->minimum_population) return false;
    for (const std::uint64_t required : s->required_templates) {
        const bool standing = std::any_of(town.sites.begin(), town.sites.end(), [&](const auto& entry) {
            const PlacedEntity& p = placed_at(town, entry.first);
            return entry.second.flag_byte == 0 && p.alive != 0 && p.template_index == required;
        });
        if (!standing) return false;
    }
    return true;
}

// Tries random cells around a point until one has an allowed kind and lies in the target's region.
// Each try takes two draws, x before z. After the last try the cell last looked at is returned all
// the same, so callers must check found before using it.
SpawnCell find_spawn_cell(TownContext& ctx, std::int32_t margin, std::int32_t x, std::int32_t z,
                          std::int32_t target_cell) {
    HM_ASSERT(ctx.width >= 1, "a map without cells");
    const auto width = static_cast<std::int32_t>(ctx.width);
    const TownMap& map = ctx.town.town_map;
    SpawnCell last;
    for (std::int32_t attempt = 0; attempt < kSpawnCellTries; ++attempt) {
        const std::int32_t dx = core::rand_tol(ctx.rng, margin);
        const std::int32_t dz = core::rand_tol(ctx.rng, margin);
        // Offsets that leave the map are pulled back to its edge. Rows are clamped by the width as
        // well, since the map is treated as square.
        const std::int32_t cx = std::clamp(core::wrapping_add(x, dx), 0, width - 1);
        const std::int32_t cz = std::clamp(core::wrapping_add(z, dz), 0, width - 1);
        last.cell = cx + cz * width;
        HM_ASSERT(static_cast<std::size_t>(last.cell) < map.cell_types.size(), "cell outside the map");
        if (!kind_in(kSpawnKindMask, map.cell_types[static_cast<std::size_t>(last.cell)])) continue;
        if (!cells_in_same_region(map, ctx.town.agents.regions, last.cell, target_cell)) continue;
        last.found = true;
        return last;
    }
    return last;
}

// Creates one wave for the hall. It gives up without spawning when the site or its settings are
// missing, when an unforced wave finds newcomers still listed, or when no connected border cell
// turns up.
void run_immigration(TownContext& ctx, EntityId id, bool forced) {
    Town& town = ctx.town;
    Site* site = find_site(town, id);
    if (site == nullptr) return;
    if (forced) {
        if (site->immigration) {
            // Forcing only empties the list; nomads of the earlier wave stay in the town and keep
            // their own records.
            site->immigration->newcomers.clear();
            site->immigration->value_50 = 0;
        }
    } else if (!site->immigration || !site->immigration->newcomers.empty()) {
        return;
    }
    const ImmigrationSettings* found_settings = settings_of(town, *site);
    if (found_settings == nullptr) return;
    // The settings are copied so that the long loop below does not lean on a pointer into the
    // template list.
    const ImmigrationSettings s = *found_settings;
    HM_ASSERT(ctx.width >= 1, "a map without cells");
    const auto width = static_cast<std::int32_t>(ctx.width);
    const std::int32_t target_cell = site_point_cell(ctx, id, 0);

    const std::int32_t m = s.border_margin;
    std::int32_t spawn_x = 0;
    std::int32_t spawn_z = 0;
    std::int32_t spawn_cell = 0;
    bool spawned = false;
    for (std::int32_t attempt = 0; attempt < kSpawnPointTries && !spawned; ++attempt) {
        // A side is drawn first, then a place along it. On a map 100 wide with a margin of 5, the
        // four lines lie at 5 and at 94, and find_spawn_cell scatters around the chosen point.
        const auto side = core::rand_below(ctx.rng, 4);
        const auto u = static_cast<std::int32_t>(core::rand_below(ctx.rng, static_cast<std::uint32_t>(width)));
        const std::int32_t far = core::wrapping_sub(width - 1, m);
        switch (side) {
        case 0: spawn_x = m, spawn_z = u; break;
        case 1: spawn_x = far, spawn_z = u; break;
        case 2: spawn_x = u, spawn_z = m; break;
        default: spawn_x = u, spawn_z = far; break;
        }
        const SpawnCell c = find_spawn_cell(ctx, m, spawn_x, spawn_z, target_cell);
        spawned = c.found;
        spawn_cell = c.cell;
    }
    // Leaving here keeps the town free of half-made nomads, since no entity has been created yet.
    if (!spawned) return;

    const float f = core::rand_float(ctx.rng);
    // Counts empty families over all residences; a residence without a building record adds none.
    std::uint32_t free_slots = 0;
    for (const EntityId r : town.professions.residences) {
        const auto rec = town.building_records.find(r);
        if (rec == town.building_records.end()) continue;
        for (const auto& family : rec->second.families)
            if (family.empty()) ++free_slots;
    }
    const auto extra = static_cast<std::int32_t>(core::rand_below(ctx.rng, free_slots * 2u));
    // Wave bounds of 0.25 and 0.75 with f at 0.5 give a factor of 0.5; 40 citizens then make 20,
    // and an extra of 3 makes 23. With 4 empty families the room is 48, so 23 stands.
    const float share = ((s.wave_high - s.wave_low) * f + s.wave_low) * static_cast<float>(population(town));
    const std::int32_t n = core::saturating_add(core::sat_f32_to_i32(share), extra);
    // A wave of a factor up to 1 never outnumbers the town's people plus twice
    // its empty families; a larger factor from the template's data would
    // bring more newcomers than the town could ever take in (and, unbounded,
    // billions of walkers), so the wave stops there.
    const std::int64_t room = core::saturating_add(population(town), std::int64_t{2} * free_slots);
    // The lower bound is applied last and therefore wins: even an empty town without free homes
    // gets 2 nomads.
    const auto size = static_cast<std::int32_t>(std::max<std::int64_t>(std::min<std::int64_t>(n, room), 2));

    const std::vector<EntityId> members = site_members(town.sites, id).to_vector();
    std::uint32_t points = 0;
    for (const EntityId member : members)
        points += static_cast<std::uint32_t>(template_at(town, placed_at(town, member).template_index).arrival_points.size());

    const EntityTemplate& immigrant = template_at(town, s.immigrant_template);
    const float radius = immigrant.character_values.empty() ? 0.0f : immigrant.character_values.front();
    for (std::int32_t i = 0; i < size; ++i) {
        const SpawnCell c = find_spawn_cell(ctx, m, spawn_x, spawn_z, target_cell);
        // A failed search falls back to the cell that already passed the checks for the whole
        // wave, so every nomad starts from a connected cell.
        const std::int32_t cell = c.found ? c.cell : spawn_cell;

        // One draw covers the arrival points of all members together. With members of 2 and 3
        // points, j = 3 skips the first member, becomes 1 and picks the second member's point 1.
        // Without any points the target stays the hall's own position.
        std::uint32_t j = core::rand_below(ctx.rng, points);
        Vec3 target = placed_at(town, id).position;
        for (const EntityId member : members) {
            if (points == 0) break;
            const PlacedEntity& p = placed_at(town, member);
            const EntityTemplate& t = template_at(town, p.template_index);
            if (j < t.arrival_points.size()) {
                target = place_template_point(p, t, t.arrival_points[j]);
                break;
            }
            j -= static_cast<std::uint32_t>(t.arrival_points.size());
        }

        const Vec3 from = cell_world_position(ctx, cell);
        const EntityId nomad_id = place_nomad(ctx, s.immigrant_template, cell, from);
        // Read by index after place_nomad, because appending may have moved the placed entities
        // and would leave older references dangling.
        const std::uint64_t variant = town.placed[nomad_id].variant;
        // The tree slot is taken before the record is built, since the record keeps it and
        // remove_nomad needs it to unlink the character.
        const std::int32_t node = character_tree_add(town.characters, kNomadGroup, nomad_id, from, radius);

        NomadRecord nomad;
        nomad.town_hall = id;
        nomad.character.position = from;
        nomad.character.radius = radius;
        nomad.character.tree_slot = node;
        nomad.character.target_heading = town.placed[nomad_id].yaw;
        // The nomad plays the shared character of its variant.
        nomad.character.animation_set = variant;
        nomad.template_index = s.immigrant_template;
        nomad.variant = variant;
        nomad.from = from;
        nomad.to = target;
        // The record goes into the map before the walk is ordered, because the walk call receives
        // only the id.
        town.characters.nomads.insert_or_assign(nomad_id, std::move(nomad));
        character_walk_to(town, ctx.rng, nomad_id, target);

        town.town_changed = true;
        // The site is looked up again for each nomad instead of holding a pointer across the calls
        // above.
        if (Site* again = find_site(town, id); again != nullptr && again->immigration)
            again->immigration->newcomers.push_back(nomad_id);
    }
    if (Site* again = find_site(town, id); again != nullptr && again->immigration) again->immigration->value_50 = 0;
}

void add_immigration_site_actions(SiteActionTable& table) {
    table.set(SiteAction::ImmigrationResetTimer, &act_reset_timer);
    table.set(SiteAction::ImmigrationTick, &act_tick);
    table.set(SiteAction::ImmigrationForcedWave, &act_wave);
    table.set(SiteAction::ImmigrationWave, &act_wave);
    table.set(SiteAction::ImmigrationArrived, &act_arrived);
}

void add_immigration_building_rules(BuildingRules& rules) { rules.immigration_ready = &immigration_ready; }

}  // namespace hm::game
