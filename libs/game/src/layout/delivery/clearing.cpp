// Area clearing: the clear-area test, clearing jobs and orders, and what a
// removed resource leaves behind.
#include "hm/game/layout/delivery/clearing.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/random.hpp"
#include "hm/game/layout/orders/orders.hpp"
#include "hm/game/layout/piles/piles.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/layout/sites/machine.hpp"
#include "hm/game/layout/sites/sites.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/layout/world/map.hpp"
#include "hm/game/layout/town/level_room.hpp"
#include "hm/terrain/query/query.hpp"

namespace hm::game {

namespace {

// Folds one character for key comparison: a slash becomes a backslash and A to Z become lower
// case, so "Tree/Oak" and "tree\oak" compare equal. Other characters pass unchanged and no locale
// is consulted.
char fold(char c) {
    if (c == '/') return '\\';
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

// Returns the row stride for cell indices of the form x + y * width. The upper bound is checked
// before the cast so that a width beyond 32 bits cannot turn into a wrong or negative stride.
std::int32_t map_width(const TownContext& ctx) {
    HM_ASSERT(ctx.width > 0 && ctx.width <= 0x7FFFFFFF, "town map without cells");
    return static_cast<std::int32_t>(ctx.width);
}

const EntityTemplate& template_of(const TownContext& ctx, EntityId e) {
    const PlacedEntity& p = ctx.town.placed.at(e);
    HM_ASSERT(p.template_index < ctx.town.templates.size(), "template index out of range");
    return ctx.town.templates[p.template_index];
}

// Takes a 64-bit cell so that a negative result of x + y * width is caught here, before the cast
// to an unsigned index would turn it into a huge one.
const CellEntity& ground_at(const TownContext& ctx, std::int64_t cell) {
    HM_ASSERT(cell >= 0 && static_cast<std::size_t>(cell) < ctx.town.town_map.ground_cells.size(),
              "cell outside the town map");
    return ctx.town.town_map.ground_cells[static_cast<std::size_t>(cell)];
}

// Flags the entity as dying but leaves it in the placed table. Callers rely on that:
// clear_resource_to_pile still reads growth and position after this call, and clear_site_area_now
// recognises an entity it has already handled by the flag.
void mark_removed(TownContext& ctx, EntityId e) {
    PlacedEntity& p = ctx.town.placed.at(e);
    p.animation_playing = 0;
    p.dying = 1;
    watch_animation(ctx.town, e);
    ctx.town.town_changed = true;
}

// The first category found wins, in the order 0, 2, 1, so a material flagged with both categories
// 1 and 2 gives 4096. A material in none of them gives 1, the bit the job's mask starts with, and
// so adds nothing to it.
std::uint32_t clearing_list_bit(std::uint32_t flags) {
    if (has_flag(flags, MaterialFlag::Category0)) return 1024;
    if (has_flag(flags, MaterialFlag::Category2)) return 4096;
    if (has_flag(flags, MaterialFlag::Category1)) return 2048;
    return 1;
}

}  // namespace

// Folding replaces one character by one character, so keys of different length can be rejected
// before any comparison.
bool resource_keys_match(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// Makes up to two passes over the site's footprint and returns false at the first obstacle. The
// first pass looks at the cells themselves and runs only if the template asks for it; the second
// looks at what stands on the ground. It changes nothing, so the enter and update actions can both
// ask it.
bool site_area_clear(TownContext& ctx, EntityId site) {
    const PlacedEntity& p = ctx.town.placed.at(site);
    const auto it = ctx.town.sites.find(site);
    // Stays null when the entity has no site entry or its template has no clearing settings. The
    // cell pass is then skipped, and whatever stands on the footprint counts as an obstacle.
    const SiteClearing* d = nullptr;
    if (it != ctx.town.sites.end()) {
        const SiteTemplate& st = ctx.town.site_templates.at(it->second.template_index);
        if (st.clearing) d = &*st.clearing;
    }
    const std::int32_t w = map_width(ctx);
    const TownMap& map = ctx.town.town_map;
    const auto cell_of = [&](std::int64_t x, std::int64_t y) { return x + y * w; };
    if (d != nullptr && d->clear_cells != 0) {
        // The footprint is half open: x = 10 with w = 3 covers columns 10, 11 and 12. The sums are
        // made in 64 bits so that a position near the 32-bit limit cannot wrap.
        for (std::int64_t y = p.y; y < std::int64_t{p.y} + p.h; ++y) {
            for (std::int64_t x = p.x; x < std::int64_t{p.x} + p.w; ++x) {
                const std::int64_t c = cell_of(x, y);
                HM_ASSERT(c >= 0 && static_cast<std::size_t>(c) < map.cell_types.size(), "cell outside the town map");
                const auto i = static_cast<std::size_t>(c);
                // A cell is in the way if its kind is below 2, if it carries a road, or if it is
                // reserved, even when nothing stands on it.
                if (cell_kind_of(map.cell_types[i]) < 2 || map.road_types[i] != kNoRoad ||
                    ctx.town.reserved_cells.contains(static_cast<std::int32_t>(c)))
                    return false;
            }
        }
    }
    // True only when the template asks for resources to be cleared but not piles. Occupants
    // without a clearing description are then tolerated; in the other cases any occupant blocks
    // the site.
    const bool resources_only = d != nullptr && d->clear_resources != 0 && d->clear_piles == 0;
    for (std::int64_t y = p.y; y < std::int64_t{p.y} + p.h; ++y) {
        for (std::int64_t x = p.x; x < std::int64_t{p.x} + p.w; ++x) {
            const CellEntity& g = ground_at(ctx, cell_of(x, y));
            if (g.set == 0) continue;
            if (!resources_only) return false;
            // Reaching this line means resources_only is true, which implies that d is set, so the
            // filter can be read through it below.
            const EntityTemplate& t = template_of(ctx, g.entity);
            if (!t.clearing) continue;
            // Without a filter any clearable resource blocks the area. With one, only a resource
            // whose key matches does, and the others may stay.
            if (!d->filter || resource_keys_match(*d->filter, t.key)) return false;
        }
    }
    return true;
}

// Posts a single ClearArea job for the whole footprint. One scan gathers both the job lists the
// work belongs to and the count of occupied cells. A template without clearing settings gets no
// job.
void site_add_clearing_job(TownContext& ctx, JobRegistry& registry, EntityId site) {
    const auto it = ctx.town.sites.find(site);
    HM_ASSERT(it != ctx.town.sites.end(), "no entry found for key");
    const SiteTemplate& st = ctx.town.site_templates.at(it->second.template_index);
    if (!st.clearing) return;
    const SiteClearing d = *st.clearing;
    const PlacedEntity p = ctx.town.placed.at(site);
    const std::int32_t w = map_width(ctx);
    // Bit 1 is set from the start, so the job has a list even when nothing on the footprint yields
    // a material. Resources yielding a category 0 and a category 2 material give 1 + 1024 + 4096 =
    // 5121.
    std::uint32_t mask = 1;
    std::int32_t total = 0;
    for (std::int64_t y = p.y; y < std::int64_t{p.y} + p.h; ++y) {
        for (std::int64_t x = p.x; x < std::int64_t{p.x} + p.w; ++x) {
            const CellEntity& g = ground_at(ctx, x + y * w);
            if (g.set == 1) {
                const EntityTemplate& t = template_of(ctx, g.entity);
                // The list depends on what the resource turns into, not on the resource itself:
                // its yield template is looked up, then that template's raw material. A resource
                // missing either link leaves the mask as it is.
                if (t.clearing && t.yield_template) {
                    const EntityTemplate& y_t = ctx.town.templates.at(*t.yield_template);
                    if (y_t.raw_material)
                        mask |= clearing_list_bit(ctx.town.raw_materials.at(*y_t.raw_material).flags);
                }
            }
            // Counts cells, not entities: an occupant entered on four cells of the footprint adds
            // four. Cells held by the site itself are left out, and a nonzero entry other than 1
            // counts here although it cannot affect the mask.
            if (g.set != 0 && g.entity != site) ++total;
        }
    }
    it->second.clear_total = total;
    Job job;
    // The settings are copied into the job, so the job carries its own filter and flags and need
    // not look up the site template again.
    job.kind = job::ClearArea{.filter = d.filter,
                              .clear_resources = d.clear_resources,
                              .clear_cells = d.clear_cells,
                              .clear_piles = d.clear_piles};
    job.entity = site;
    job.profession = ctx.town.profession_settings.laborer;
    job.cell = footprint_centre_cell(p, w);
    site_add_job(ctx, registry, site, std::move(job), mask, d.keep_priority != 0);
}

// Empties the footprint in one call, with no citizen involved. Piles go through remove_pile,
// occupants without a clearing description through the demolition hook, and resources are taken
// off the map here without a yield pile being made for them.
void clear_site_area_now(TownContext& ctx, JobRegistry& registry, EntityId site) {
    // Copied rather than referenced, because the calls in the loop receive the mutable context
    // while the loop bounds still depend on this footprint.
    const PlacedEntity p = ctx.town.placed.at(site);
    const std::int32_t w = map_width(ctx);
    for (std::int64_t y = p.y; y < std::int64_t{p.y} + p.h; ++y) {
        for (std::int64_t x = p.x; x < std::int64_t{p.x} + p.w; ++x) {
            const CellEntity g = ground_at(ctx, x + y * w);
            if (g.set == 0 || g.entity == site) continue;
            const EntityId d = g.entity;
            const PlacedEntity& e = ctx.town.placed.at(d);
            // An entity covering several cells is met once for each of them. After the first visit
            // it is marked as dying, so the later cells skip it and it is not demolished or
            // removed twice.
            if (e.alive == 0 || e.dying != 0) continue;
            // Piles leave the loop body here and do not reach mark_removed below; their removal is
            // left to remove_pile.
            if (ctx.town.piles.contains(d)) {
                remove_pile(ctx, registry, d);
                continue;
            }
            if (!template_of(ctx, d).clearing) {
                HM_ASSERT(ctx.hooks.demolish_now != nullptr, "no demolition rule");
                ctx.hooks.demolish_now(ctx, registry, d);
            } else {
                const PlacedEntity& r = ctx.town.placed.at(d);
                // The resource's own origin cell, which need not be the cell being visited. At x =
                // 3, y = 2 on a map 100 cells wide it is 203.
                const std::int64_t own = std::int64_t{r.x} + std::int64_t{r.y} * w;
                const CellEntity& mine = ground_at(ctx, own);
                // The ground entry is released only while it still names this resource, so that an
                // entry belonging to another entity is not wiped.
                if (mine.set != 0 && mine.entity == d) {
                    ctx.town.town_map.ground_cells[static_cast<std::size_t>(own)].set = 0;
                    const auto c = static_cast<std::int32_t>(own);
                    // With the resource gone, the cell's type is taken again from the terrain
                    // heights.
                    set_cell_type(ctx.town.town_map, c, terrain::tile_class_at(ctx.heights, w, c));
                }
            }
            // Reached by demolished occupants as well as resources, so the demolition hook must
            // leave the entity in the placed table for this lookup.
            mark_removed(ctx, d);
        }
    }
}

// Replaces the citizen's current order with one to walk to the resource, work on it and remove it.
// A resource without a clearing description returns before the old order is touched.
void order_clearing(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId resource, Vec3 stand,
                    std::uint8_t removal_flag) {
    const EntityTemplate& t = template_of(ctx, resource);
    if (!t.clearing) return;
    const ClearingDescription d = *t.clearing;
    cancel_citizen_order(ctx, citizen, &job);
    auto& on_empty = ctx.town.agents.character_records.at(citizen).actions.on_empty;
    // The list is emptied first, so it holds exactly one message to the citizen AI component
    // however many orders went before.
    on_empty.clear();
    on_empty.push_back(ActionEntry{
        action::SendComponentMessage{ComponentMessage{.component_type = kComponentCitizenAI}}, false});

    const std::int32_t tool = d.tool;
    const float facing = order_facing(stand, entity_position(ctx, resource));
    // Tools 0 to 10 use work clips 9 to 19, so tool 3 works with clip 12. The unsigned comparison
    // turns a negative tool into a large number, which gives it the fallback clip 8 together with
    // tools above 10.
    const std::int32_t work_clip = static_cast<std::uint32_t>(tool) < 11 ? tool + 9 : 8;
    std::int32_t walk_clip = 1;
    if (tool == 0 || tool == 1) walk_clip = 2;
    else if (tool == 2 || tool == 3) walk_clip = 3;
    else if (tool >= 4 && tool <= 7) walk_clip = 2;
    // The work time is passed both in microseconds and in seconds, as order_work_duration picks
    // one or the other: 2.5 seconds becomes 2,500,000.
    const Micros work = order_work_duration(
        ctx, citizen, {core::sat_f64_to_i64(static_cast<double>(d.work_time) / 0.000001), d.work_time});
    const Micros animate = core::sat_f64_to_i64(static_cast<double>(d.animate_time) / 0.000001);

    auto walk = new_move_record();
    walk->walk_clip = walk_clip;
    walk->stand_clip = 0;
    walk->path_index = -1;
    walk->target = stand;
    walk->flags = kOrderWalkMask;
    walk->speed_factor = 1.0f + 0.1f * core::rand_float_tol(ctx.rng);

    // Steps are listed in running order and pushed from the back, because the level pushed last
    // runs first.
    std::vector<CharacterAction> s;
    s.push_back(action::ShowTool{tool});
    s.push_back(std::move(walk));
    s.push_back(action::PerformWork{facing, work_clip, work, 0, true});
    // A resource that animates gets a second stretch of work lasting animate_time, which keeps the
    // citizen in place before the removal step. That stretch is not scaled for a missing tool, and
    // only the first is flagged as tool use.
    if (d.animate) {
        s.push_back(action::AnimateNaturalResource{resource, 0, true});
        s.push_back(action::AnimateNaturalResource{resource, 1, false});
        s.push_back(action::PerformWork{facing, work_clip, animate, 0, false});
    }
    s.push_back(action::RemoveNaturalResource{resource, removal_flag != 0});
    s.push_back(action::ShowTool{-1});
    s.push_back(action::CompleteTask{job.id, 0});
    for (auto it = s.rbegin(); it != s.rend(); ++it) push_citizen_action(ctx, citizen, std::move(*it));
    // Records the resource as being cleared. clear_resource_to_pile takes the entry out again.
    ctx.town.clearing.entities.insert(resource);
}

// Removes the resource and, if the yield conditions hold, leaves a pile at its origin cell.
// Whether something is yielded is settled first, but the removal happens either way: a refused
// yield means no pile, not a resource left standing.
void clear_resource_to_pile(TownContext& ctx, CitizenIndex citizen, EntityId resource, std::uint8_t yield_slot,
                            std::int32_t priority_mode, std::int32_t requested_priority, bool tracking) {
    Town& town = ctx.town;
    // Done before the early returns, so that a resource already gone does not stay listed as being
    // cleared.
    town.clearing.entities.erase(resource);
    const PlacedEntity& r = town.placed.at(resource);
    if (r.alive == 0) return;
    const EntityTemplate& m = template_of(ctx, resource);
    if (!m.clearing) return;
    bool yield = true;
    // A stored flag overrides the default of yielding and is used up by this call.
    if (const auto f = town.yield_flags.find(resource); f != town.yield_flags.end()) {
        yield = f->second != 0;
        town.yield_flags.erase(f);
    }
    const CitizenRecord& c = town.agents.citizen_records.at(citizen);
    if (m.clearing->required_profession) {
        const std::uint64_t needed = *m.clearing->required_profession;
        // The profession counts only if its index is valid and is not the laborer's. Where it
        // counts, a citizen of another profession still clears the resource but gets nothing from
        // it.
        if (needed < town.profession_settings.professions.size() && needed != town.profession_settings.laborer)
            yield = yield && c.profession == needed;
    }
    mark_removed(ctx, resource);
    if (!yield || !m.yield_template) return;
    const std::uint64_t y_index = *m.yield_template;
    const EntityTemplate& y = town.templates.at(y_index);
    HM_ASSERT(yield_slot < y.yields.size(), "yield slot out of range");
    // Growth above 1 brings no extra: with a yield of 8, growth 0.5 gives 4, while growth 1.7
    // gives 8. An amount of zero or less ends without a pile.
    const float size = std::min(town.placed.at(resource).growth_value, 1.0f);
    const std::int32_t amount = core::sat_f32_to_i32(size * static_cast<float>(y.yields[yield_slot]));
    if (!y.raw_material || amount <= 0) return;
    const std::uint64_t material = *y.raw_material;
    const bool tracked = y.raw_material_values[0] == 1;
    const float rotation = static_cast<float>(core::rand_tol(ctx.rng, 2)) * 90.0f;
    const std::int32_t px = town.placed.at(resource).x;
    const std::int32_t py = town.placed.at(resource).y;
    const EntityId pile = create_pile(ctx, y_index, px, py, amount, rotation, priority_mode, requested_priority);
    // Looked up again instead of through the earlier record reference, since create_pile has had
    // the mutable context in between.
    const std::optional<EntityId> workplace = town.agents.citizen_records.at(citizen).workplace;
    if (tracked) {
        HM_ASSERT(ctx.hooks.track_production != nullptr, "no production tracker");
        ctx.hooks.track_production(ctx, workplace, tracking, material, amount);
    }
    // The pile belongs to the citizen's workplace only when the caller asked for tracking and the
    // citizen has one.
    if (tracking && workplace) town.piles.at(pile).owner = *workplace;
}

// Starts clip 2 of the resource's variant from its beginning. If the resource does not animate, or
// its variant has no such clip, nothing changes.
void start_resource_fall(TownContext& ctx, EntityId resource) {
    PlacedEntity& r = ctx.town.placed.at(resource);
    const EntityTemplate& t = template_of(ctx, resource);
    if (!t.clearing || !t.clearing->animate) return;
    if (r.variant >= t.variant_animations.size()) return;
    const auto& set = t.variant_animations[r.variant];
    // Clip 2 is the third entry, so at least three animations are needed.
    if (!set || set->animations.size() <= 2) return;
    r.animation_playing = 1;
    r.clip = 2;
    r.previous_time = 0;
    r.last_step = 0;
    r.time = 0;
    r.speed = 1.0f;
    watch_animation(ctx.town, resource);
}

// Lists the citizens attached to the job who no longer have an order for it.
std::vector<CitizenIndex> clearing_idle_citizens(const job::ClearArea& clearing,
                                                 const std::vector<CharacterRecord>& characters, JobId job) {
    // A citizen may appear in both assigned and keyed. The set keeps one entry for each and makes
    // the result ascend by index.
    std::set<CitizenIndex> citizens;
    for (const auto& [entity, citizen] : clearing.assigned) citizens.insert(citizen);
    for (const auto& [cell, citizen] : clearing.keyed) citizens.insert(citizen);
    std::vector<CitizenIndex> idle;
    for (CitizenIndex c : citizens) {
        const auto& levels = characters.at(c).actions.levels;
        // An order keeps its CompleteTask in the citizen's levels until that step has run, so
        // finding one with this job's id means the citizen is still at work. A CompleteTask for
        // another job does not count.
        const bool busy = std::any_of(levels.begin(), levels.end(), [&](const std::vector<ActionEntry>& level) {
            if (level.empty()) return false;
            const auto* task = std::get_if<action::CompleteTask>(&level.front().action);
            return task != nullptr && task->job == job;
        });
        if (!busy) idle.push_back(c);
    }
    return idle;
}

namespace {

// A site's clearing state: on entering, clear the area at once where the
// template says so, then move on when it is clear or post a clearing job.
bool act_clearing_enter(TownContext& ctx, JobRegistry& registry, EntityId b, std::uint8_t) {
    const auto site = ctx.town.sites.find(b);
    HM_ASSERT(site != ctx.town.sites.end(), "no entry found for key");
    HM_ASSERT(site->second.template_index < ctx.town.site_templates.size(), "site template index outside the list");
    const auto& clearing = ctx.town.site_templates[site->second.template_index].clearing;
    // Runs before the test, so that a site it leaves clear goes straight on to Preparing and no
    // job is posted.
    if (clearing && clearing->clear_at_once != 0) clear_site_area_now(ctx, registry, b);
    if (site_area_clear(ctx, b)) {
        post_site_state(ctx, b, SiteState::Preparing);
    } else {
        site_add_clearing_job(ctx, registry, b);
    }
    return true;
}

// Tests the area again on each update and moves the site on once it is clear, whoever cleared it.
// It posts no job, as entering the state has already done so where one was needed.
bool act_clearing_update(TownContext& ctx, JobRegistry&, EntityId b, std::uint8_t) {
    if (site_area_clear(ctx, b)) post_site_state(ctx, b, SiteState::Preparing);
    return false;
}

}  // namespace

void add_clearing_site_actions(SiteActionTable& table) {
    table.set(SiteAction::ClearingEnter, &act_clearing_enter);
    table.set(SiteAction::ClearingUpdate, &act_clearing_update);
}

}  // namespace hm::game
