// Site records: job links, removal, footprints and display values.
#include "hm/game/layout/sites/sites.hpp"

#include <algorithm>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/game/layout/sites/workplaces.hpp"
#include "hm/game/layout/town/employment.hpp"
#include "hm/game/layout/town/lookup.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/work/hiring/hiring.hpp"
#include "hm/game/work/jobs/registry.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::game {

namespace {

// The placed entity names its template by index. Placed entries outlive the site record, so this
// still works after the site is erased.
const EntityTemplate& sites_template_of(const TownContext& ctx, EntityId id) {
    const std::uint64_t t = placed_at(ctx, id).template_index;
    HM_ASSERT(t < ctx.town.templates.size(), "template index outside the template list");
    return ctx.town.templates[t];
}

// The footprint character of cell (x + k, y + i), or -1 past the text.
std::int64_t footprint_index(std::int32_t r, std::int64_t k, std::int64_t i, std::int64_t w, std::int64_t h) {
    // Finds the text index for a cell of the placed, already rotated rectangle. Text lines are
    // separated by one character, hence the +1 in the stride. For "abc", "def" unrotated (w 3, h
    // 2), cell (0,0) gives 1 * 4 + 0 = 4, the d, as the last line belongs to the lowest y. At 90
    // and 270 a text line is h characters long.
    switch (r) {
    case 90: return k * (h + 1) + i;
    case 180: return i * (w + 1) + (w - 1 - k);
    case 270: return (w - 1 - k) * (h + 1) + (h - 1 - i);
    default: return (h - 1 - i) * (w + 1) + k;
    }
}

}  // namespace

JobId site_add_job(TownContext& ctx, JobRegistry& registry, EntityId site, Job job, std::uint32_t mask,
                   bool keep_priority) {
    // Has to come first: removing the old job stores its priority in kept_priority, which the next
    // line reads for the new job.
    site_remove_job(ctx, registry, site);
    const std::optional<std::int32_t> priority = keep_priority ? site_at(ctx, site).kept_priority : std::nullopt;
    const JobId id = add_job(registry, std::move(job), mask, priority ? kKeepPriority : 0, priority.value_or(0), ctx);
    const auto it = registry.works.find(id);
    HM_ASSERT(it != registry.works.end(), "no entry found for key");
    Site& s = site_at(ctx, site);
    s.job = id;
    // Read back from the registry, so the site remembers the priority the job really has and not
    // the one asked for.
    s.kept_priority = it->second.priority;
    return id;
}

void site_remove_job(TownContext& ctx, JobRegistry& registry, EntityId site) {
    Site& s = site_at(ctx, site);
    const auto it = registry.works.find(s.job);
    // Without a registered job nothing changes: the kept priority and the workplace flags stay as
    // they are.
    if (it == registry.works.end()) return;
    // Must be read before remove_job, which may invalidate the iterator.
    s.kept_priority = it->second.priority;
    remove_job(registry, s.job, ctx);
    const auto w = ctx.town.professions.workplaces.find(site);
    if (w != ctx.town.professions.workplaces.end()) {
        // Stopped and Waiting describe the job that has just ended, so neither may carry over to
        // the next one.
        clear_flag(w->second.flags, WorkplaceFlag::Stopped);
        clear_flag(w->second.flags, WorkplaceFlag::Waiting);
    }
}

// Ends the current job and adds no new one. The priority stays on the site for a later
// site_add_job with keep_priority.
void site_refresh_job(TownContext& ctx, JobRegistry& registry, EntityId site) {
    site_remove_job(ctx, registry, site);
}

void remove_site(TownContext& ctx, JobRegistry& registry, EntityId site) {
    Town& town = ctx.town;
    // An unknown or already removed site is ignored, so the steps below cannot run twice for it.
    if (!town.sites.contains(site)) return;
    site_remove_job(ctx, registry, site);

    // The flag lives in the site record, so the area has to be taken back before that record is
    // erased further down.
    if (Site& s = site_at(ctx, site); s.happiness_registered) {
        if (const auto at = std::find(town.happiness_places.begin(), town.happiness_places.end(), site);
            at != town.happiness_places.end())
            town.happiness_places.erase(at);
        HM_ASSERT(ctx.hooks.register_happiness_area != nullptr, "no happiness area rule");
        ctx.hooks.register_happiness_area(ctx, site, -1);
        site_at(ctx, site).happiness_registered = false;
    }

    if (const auto w = town.professions.workplaces.find(site); w != town.professions.workplaces.end()) {
        std::vector<WorkerView> views = snapshot_employment(ctx);
        release_workplace_workers(ctx, views, site);
        write_back_employment(ctx, views);
        // Looked up again because the employment calls in between may have changed the map. The
        // profession is released first, as its number is stored in the record about to be erased.
        const auto again = town.professions.workplaces.find(site);
        if (again->second.profession)
            remove_workplace_from_profession(town.professions, site, *again->second.profession);
        town.professions.workplaces.erase(again);
        // A removed workplace is never suspended again.
        town.professions.exempt_workplaces.erase(site);
    }

    if (town.building_records.contains(site)) residence_leave_service(ctx, site);

    if (town.characters.pasture_livestock.contains(site)) {
        detach_owned_animals(ctx, site);
        town.characters.pasture_livestock.erase(site);
    }

    // Held by value: both loops below need the same list, whatever the calls do to the site
    // record.
    const std::vector<EntityId> parts = site_at(ctx, site).parts;
    for (EntityId part : parts) {
        restore_footprint_cells(ctx, part);
        remove_floor_record(town.town_map.floors, ctx.width, part);
        // The placed entry is marked dead but not erased. Entity ids index this list, so erasing
        // one would shift all later ids.
        town.placed[part].alive = 0;
        town.ended.push_back(part);
    }
    if (sites_template_of(ctx, site).has_model) town.view_updates.push_back({1, 0, 0.0f, site});
    for (EntityId part : parts)
        if (sites_template_of(ctx, part).has_model) town.view_updates.push_back({1, 0, 0.0f, part});

    // From here on the site record is gone and site_at must not be called for it. Everything that
    // needs the record has been done above.
    town.sites.erase(site);
    town.marks.erase(site);
    std::erase(town.constructions, site);

    PlacedEntity& p = town.placed[site];
    p.alive = 0;
    town.ended.push_back(site);
    const std::int64_t width = ctx.width;
    for (std::int64_t y = p.y; y < static_cast<std::int64_t>(p.y) + p.h; ++y) {
        for (std::int64_t x = p.x; x < static_cast<std::int64_t>(p.x) + p.w; ++x) {
            // Cells are stored row by row: with a width of 100, x 3 and y 2 give cell 203. Results
            // outside the occupancy list are skipped.
            const std::int64_t cell = x + y * width;
            if (cell < 0 || static_cast<std::size_t>(cell) >= town.town_map.occupancy.size()) continue;
            CellEntity& o = town.town_map.occupancy[static_cast<std::size_t>(cell)];
            // Frees a cell only if this site still holds it, so another entity standing there
            // keeps its place.
            if (o.set != 0 && o.entity == site) o.set = 0;
        }
    }
    town.town_changed = true;
}

void restore_footprint_cells(TownContext& ctx, EntityId entity) {
    const EntityTemplate& t = sites_template_of(ctx, entity);
    // A template without map data has no footprint, so there is nothing to restore.
    if (!t.map) return;
    const PlacedEntity& p = placed_at(ctx, entity);
    TownMap& map = ctx.town.town_map;
    const std::string& text = t.map->footprint;
    const std::int32_t r = core::sat_f32_to_i32(p.yaw);
    const std::int64_t width = ctx.width;
    for (std::int64_t i = 0; i < p.h; ++i) {
        for (std::int64_t k = 0; k < p.w; ++k) {
            const std::int64_t cell = (p.x + k) + (p.y + i) * width;
            HM_ASSERT(cell >= 0 && static_cast<std::size_t>(cell) < map.cell_types.size(), "cell index outside the map");
            const auto c = static_cast<std::size_t>(cell);
            // An empty footprint text stands for the whole rectangle. Otherwise only cells marked
            // # or _ get their type back.
            bool renew = text.empty();
            if (!renew) {
                const std::int64_t at = footprint_index(r, k, i, p.w, p.h);
                renew = at >= 0 && static_cast<std::size_t>(at) < text.size() && (text[at] == '#' || text[at] == '_');
            }
            if (renew) {
                std::uint8_t kind = terrain::tile_class_at(ctx.heights, static_cast<std::int32_t>(width),
                                                           static_cast<std::int32_t>(cell));
                const CellEntity& o = map.occupancy[c];
                // Classes 5 to 8 are replaced by flat where another entity occupies the cell; on
                // free cells they are kept.
                if (kind >= 5 && kind <= 8 && o.set != 0 && o.entity != entity) kind = kKindFlat;
                set_cell_type(map, static_cast<std::int32_t>(cell), kind);
            }
            // Done for every cell of the rectangle, including those whose type was not renewed.
            map.ground_cells[c].set = 0;
        }
    }
}

void stamp_ground_cells(TownContext& ctx, EntityId entity) {
    const EntityTemplate& t = sites_template_of(ctx, entity);
    if (!t.map || t.map->suppressing) return;
    const PlacedEntity& p = placed_at(ctx, entity);
    const std::string footprint = t.map->footprint;
    // The corners are inclusive, hence the -1: x 10 with a width of 3 covers cells 10 to 12.
    apply_footprint_to_map(ctx.town.town_map, {footprint, t.map->cell_kind}, p.x, p.y, p.x + p.w - 1, p.y + p.h - 1,
                           core::sat_f32_to_i32(p.yaw), entity);
}

void queue_site_rectangle(TownContext& ctx, EntityId site) {
    const auto it = ctx.town.sites.find(site);
    if (it == ctx.town.sites.end()) return;
    const SiteTemplate& st = site_template_of(ctx, it->second);
    // Only a template with a clearing section whose terraform value is 1 asks for a rectangle;
    // others return without a request.
    if (!st.clearing || st.clearing->terraform != 1) return;
    const PlacedEntity& p = placed_at(ctx, site);
    // Here the far corner lies one past the last cell: x 10 with a width of 3 gives 10 and 13,
    // unlike the inclusive corners in stamp_ground_cells.
    ctx.town.terraform_requests.push_back({p.x, p.y, p.x + p.w, p.y + p.h});
}

void queue_progress_view_update(TownContext& ctx, EntityId site) {
    const EntityTemplate& t = sites_template_of(ctx, site);
    const auto it = ctx.town.sites.find(site);
    if (!t.display_range || it == ctx.town.sites.end()) return;
    const Site& s = it->second;
    const SiteTemplate& st = site_template_of(ctx, s);
    // A site that has produced nothing, or has no production data, shows display_start.
    const float l = s.consume_produce ? static_cast<float>(s.consume_produce->produced) : 0.0f;
    const float o = st.production_total ? static_cast<float>(*st.production_total) : 1.0f;
    const float f = l / o;
    // Blends linearly between the two ends: 5 produced of 20 gives f = 0.25, so a range from 0 to
    // 2 shows 0.5. The value is not clamped, so producing more than the total goes past
    // display_end.
    const float value = f * t.display_end + (1.0f - f) * t.display_start;
    ctx.town.view_updates.push_back({2, 1, value, site});
}

void remove_floor_record(TownFloors& floors, std::int64_t width, EntityId entity) {
    // The bounds are erased even when the entity has no floor structure, so this stays ahead of
    // the early return.
    floors.floor_bounds.erase(entity);
    const auto it = floors.floor_structures.find(entity);
    if (it == floors.floor_structures.end()) return;
    const FloorStructure& s = it->second;
    for (std::int64_t row = s.cell_y; row < static_cast<std::int64_t>(s.cell_y) + s.cell_h; ++row) {
        for (std::int64_t col = s.cell_x; col < static_cast<std::int64_t>(s.cell_x) + s.cell_w; ++col) {
            const std::int64_t at = col + row * width;
            if (at < 0 || static_cast<std::size_t>(at) >= floors.floor_counts.size()) continue;
            auto& count = floors.floor_counts[static_cast<std::size_t>(at)];
            // Each structure counts once per cell, so a cell shared by two structures keeps the
            // other's count. The count is one byte and would wrap from 0 to 255, so a structure
            // must be taken off just once.
            count = static_cast<std::uint8_t>(count - 1u);
        }
    }
    // Erasing the record makes a second call for the same entity return early, before the counts
    // are lowered again.
    floors.floor_structures.erase(it);
}

// Releases the animals one at a time through the owner hook. The livestock record itself stays,
// empty; remove_site erases it afterwards.
void detach_owned_animals(TownContext& ctx, EntityId entity) {
    CharacterStore& store = ctx.town.characters;
    if (const auto it = store.pasture_livestock.find(entity); it != store.pasture_livestock.end()) {
        HM_ASSERT(ctx.hooks.set_animal_owner != nullptr, "no animal owner rule");
        for (;;) {
            // Looked up anew in each round, because the owner hook may change the animal list or
            // the map that holds it.
            auto at = store.pasture_livestock.find(entity);
            if (at == store.pasture_livestock.end() || at->second.animals.empty()) break;
            const std::size_t before = at->second.animals.size();
            const EntityId animal = at->second.animals.back();
            ctx.hooks.set_animal_owner(ctx, animal, std::nullopt);
            // The owner change takes the animal out; never spin on one that
            // stayed.
            at = store.pasture_livestock.find(entity);
            if (at != store.pasture_livestock.end() && at->second.animals.size() >= before) at->second.animals.pop_back();
        }
    }
    // Outside the test above, so the pasture is taken off the list even if it has no livestock
    // record.
    std::erase(store.pasture_list, entity);
}

}  // namespace hm::game
