// The town's activity map over its own records, for the rule hooks and the
// loiter spot search.
#include "hm/game/agents/behaviour/activity_map.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "hm/core/assert.hpp"
#include "hm/core/scratch.hpp"
#include "hm/game/agents/behaviour/activities.hpp"
#include "hm/game/agents/character/movement.hpp"
#include "hm/game/layout/town/geometry.hpp"
#include "hm/game/model/production.hpp"

namespace hm::game {

namespace {

// The loiter search looks at the locations standing within this many cells
// of the citizen when no happiness place is near enough.
constexpr std::int32_t kNearWindow = 6;

const HappinessSettings* happiness_part(const Town& town, EntityId entity) {
    const auto it = town.sites.find(entity);
    if (it == town.sites.end() || it->second.template_index >= town.site_templates.size()) return nullptr;
    const auto& part = town.site_templates[it->second.template_index].happiness;
    if (!part || part->mode == kHappinessNone) return nullptr;
    return &*part;
}

ActivitySpot spot_of(TownContext& ctx, const std::optional<SpotChoice>& choice) {
    if (!choice) return {};
    const std::int32_t at = world_to_cell_index(ctx.width, choice->position.x, choice->position.y);
    return ActivitySpot{true, choice->cost, choice->position, at};
}

}  // namespace

namespace {

// Empties a location, keeping the room of its spot list.
void clear_location(ActivityLocation& l) {
    l.spots.clear();
    l.wander_radius.reset();
    l.rect.reset();
    l.nearest_by_spots = false;
}

// The footprint of a living entity as its location's rectangle.
std::optional<ActivityRect> footprint_rect(const Town& town, const PlacedEntity& p) {
    // The searches walk the rectangle's rows and columns (widened by the
    // wander radius): sizes from a save or a mod are bound by the map's width,
    // past which no cell lies on the map, so that they never walk billions of
    // cells off it. A rectangle whose centre is off the map gives no cell.
    const std::int32_t side = std::max(town.town_map.side(), 0);
    if (p.w <= 0 || p.h <= 0) return std::nullopt;
    const ActivityRect r{p.x, p.y, std::min(p.w, side), std::min(p.h, side)};
    const std::int64_t cx = std::int64_t{r.x0} + r.width / 2;
    const std::int64_t cy = std::int64_t{r.y0} + r.height / 2;
    if (cx >= 0 && cy >= 0 && cx < side && cy < side) return r;
    return std::nullopt;
}

// The template of a living entity, which gives its location's spots.
const EntityTemplate* spots_template(const Town& town, const PlacedEntity& p) {
    return p.template_index < town.templates.size() ? &town.templates[p.template_index] : nullptr;
}

// `town_activity_location` written into `l`, whose spot list keeps its room.
void read_town_activity_location(const Town& town, EntityId entity, ActivityLocation& l) {
    clear_location(l);
    if (entity >= town.placed.size()) return;
    const PlacedEntity& p = town.placed[entity];
    if (p.alive == 0) return;
    if (const EntityTemplate* t = spots_template(town, p)) {
        l.spots.reserve(t->use_points.size());
        for (std::size_t i = 0; i < t->use_points.size(); ++i) {
            const Vec3 at = place_template_point(p, *t, t->use_points[i]);
            l.spots.push_back({at.x, at.y, i < t->use_point_values.size() ? t->use_point_values[i] : 0});
        }
    }
    l.rect = footprint_rect(town, p);
    l.nearest_by_spots = !l.spots.empty();
    // The short list of happiness places is asked first: most locations read
    // (homes, stores, piles) are not on it, and the site look-up it spares
    // walks a tree of large records.
    if (std::find(town.happiness_places.begin(), town.happiness_places.end(), entity) == town.happiness_places.end())
        return;
    if (const HappinessSettings* part = happiness_part(town, entity); part != nullptr)
        l.wander_radius = std::clamp(part->radius.value_or(kDefaultWanderRadius), 0, std::max(town.town_map.side(), 0));
}

// The lists of the loiter search, kept from search to search and from step to
// step so that a steady town's search allocates nothing. `locations` is empty
// and `filled` zero but for the entries `filled_list` names, and the window
// overlays are empty but for the entries `overlay_cells` names: the next
// search empties those first, instead of clearing whole lists.
struct LoiterScratch {
    TownRegionView view{};
    std::vector<ActivityLocation> locations{};
    std::vector<EntityId> filled_list{};
    std::vector<std::uint8_t> filled{};
    std::vector<std::uint64_t> candidates{};
    std::vector<LocationOverlay> first{};
    std::vector<LocationOverlay> second{};
    std::vector<std::size_t> overlay_cells{};
};

// The thread's scratch, or a fresh one when a search runs inside another.
using LoiterClaim = core::ThreadScratch<LoiterScratch>;

// One entity's location read for a single pick, its spot list kept from
// pick to pick.
struct PickScratch {
    ActivityLocation location{};
};
using PickClaim = core::ThreadScratch<PickScratch>;

const ActivityLocation& location_for_pick(PickClaim& claim, const Town& town, EntityId entity) {
    ActivityLocation& l = claim.get().location;
    read_town_activity_location(town, entity, l);
    return l;
}

}  // namespace

ActivityLocation town_activity_location(const Town& town, EntityId entity) {
    ActivityLocation l;
    read_town_activity_location(town, entity, l);
    return l;
}

void make_town_region_view(TownContext& ctx, TownRegionView& view) {
    Town& town = ctx.town;
    HM_ASSERT(ctx.width >= 1 && ctx.width <= std::numeric_limits<std::int32_t>::max(), "town map without cells");
    const std::vector<std::uint8_t>& types = town.town_map.cell_types;
    std::span<const std::uint16_t> regions = town.agents.regions;
    if (regions.size() < types.size()) {
        // Cells the path maps have not reached yet have no region.
        view.blank_regions.assign(types.size(), 0);
        std::copy(regions.begin(), regions.end(), view.blank_regions.begin());
        regions = view.blank_regions;
    }
    view.map.cell_types = types;
    view.map.regions = regions;
    view.map.width = static_cast<std::int32_t>(ctx.width);
    view.map.sectors = &town.agents.sector_map;
    view.map.floors = &town.town_map.floors;
    view.map.heights = &ctx.heights;
}

std::int32_t town_activity_pick_cell(TownContext& ctx, EntityId entity) {
    const Town& town = ctx.town;
    if (entity >= town.placed.size()) return -1;
    HM_ASSERT(ctx.width >= 1 && ctx.width <= std::numeric_limits<std::int32_t>::max(), "town map without cells");
    // `activity_pick_cell` over the entity's location, with only the spot
    // drawn turned into place: the pick is asked for every storage of every
    // supply search, and each spot costs a sine and a cosine.
    RegionMap map;
    map.width = static_cast<std::int32_t>(ctx.width);
    const PlacedEntity& p = town.placed[entity];
    if (p.alive == 0) return activity_cell(map, ActivityLocation{});
    if (const EntityTemplate* t = spots_template(town, p); t != nullptr && !t->use_points.empty()) {
        const std::size_t n = t->use_points.size();
        const std::size_t j =
            n == 1 ? 0 : core::rand_below(ctx.rng, static_cast<std::uint32_t>(std::min<std::size_t>(n, UINT32_MAX)));
        const Vec3 at = place_template_point(p, *t, t->use_points[j]);
        return world_to_cell(map.width, at.x, at.y);
    }
    ActivityLocation footprint;
    footprint.rect = footprint_rect(town, p);
    return activity_cell(map, footprint);
}

std::int32_t town_cell_travel_cost(TownContext& ctx, std::int32_t from, std::int32_t to) {
    return travel_cost_between_cells(ctx, from, to).cost;
}

ActivitySpot town_activity_random_spot(TownContext& ctx, EntityId entity, std::int32_t cell) {
    TownRegionView view;
    make_town_region_view(ctx, view);
    // An entity past the list has no spots: the draw of `rand_below(0)` takes
    // nothing from the generator, as for any location without spots.
    PickClaim claim;
    return spot_of(ctx, activity_random_spot(view.map, location_for_pick(claim, ctx.town, entity), cell, ctx.rng));
}

ActivitySpot town_activity_nearest_spot(TownContext& ctx, EntityId entity, std::int32_t cell) {
    TownRegionView view;
    make_town_region_view(ctx, view);
    PickClaim claim;
    return spot_of(ctx, activity_nearest_spot(view.map, location_for_pick(claim, ctx.town, entity), cell));
}

std::optional<LoiterSpot> find_loiter_spot(TownContext& ctx, std::int32_t cell, std::optional<EntityId> home,
                                           std::uint32_t range) {
    Town& town = ctx.town;
    LoiterClaim claim;
    LoiterScratch& s = claim.get();
    TownRegionView& view = s.view;
    view.map = RegionMap{};
    make_town_region_view(ctx, view);
    const std::size_t cells = view.map.cell_types.size();
    HM_ASSERT(cell >= 0 && static_cast<std::size_t>(cell) < cells, "loiter search from a cell outside the map");

    // Only the locations the search can look at are read from the town; the
    // others stay empty.
    const std::size_t placed = town.placed.size();
    // Each listed entry lies below the length its list had when it was
    // filled, and neither list has shrunk since.
    for (const EntityId e : s.filled_list) {
        clear_location(s.locations[e]);
        s.filled[e] = 0;
    }
    s.filled_list.clear();
    if (s.locations.size() < placed) s.locations.resize(placed);
    // All zero, as a fresh list of this length.
    s.filled.resize(placed, 0);
    const auto fill = [&](EntityId e) {
        if (e >= placed || s.filled[e] != 0) return;
        read_town_activity_location(town, e, s.locations[e]);
        s.filled[e] = 1;
        s.filled_list.push_back(e);
    };
    std::vector<std::uint64_t>& candidates = s.candidates;
    candidates.clear();
    for (const EntityId e : town.happiness_places) {
        if (e >= placed) continue;
        candidates.push_back(e);
        fill(e);
    }
    std::optional<std::uint64_t> home_location;
    if (home && *home < placed) {
        home_location = *home;
        fill(*home);
    }

    // The search reads the overlays only at the cells within six of the
    // citizen's, so they cover that window alone: small enough to stay in the
    // cache from one search to the next. They are as a fresh pair filled
    // with empty entries would be: the entries the last search set are
    // emptied again before this one sets its own.
    const std::int32_t w = view.map.width;
    const std::int32_t cx = cell % w;
    const std::int32_t cy = cell / w;
    const std::int32_t x0 = std::max(cx - kNearWindow, 0);
    const std::int32_t y0 = std::max(cy - kNearWindow, 0);
    const std::int32_t x1 = std::min(cx + kNearWindow, w - 1);
    const std::int32_t y1 = std::min(cy + kNearWindow, w - 1);
    const ActivityRect window{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    const auto window_cells = static_cast<std::size_t>(window.width) * static_cast<std::size_t>(window.height);
    std::vector<LocationOverlay>& first = s.first;
    std::vector<LocationOverlay>& second = s.second;
    for (const std::size_t i : s.overlay_cells) {
        first[i] = LocationOverlay{};
        second[i] = LocationOverlay{};
    }
    s.overlay_cells.clear();
    if (first.size() < window_cells) {
        first.resize(window_cells);
        second.resize(window_cells);
    }
    const std::vector<CellEntity>& occupancy = town.town_map.occupancy;
    const std::vector<CellEntity>& ground = town.town_map.ground_cells;
    // The window's rows lie a map's width apart in both layers: asked for
    // together, they arrive together instead of one after another.
    for (std::int32_t row = y0; row <= y1; ++row) {
        const std::size_t from = static_cast<std::size_t>(x0) + static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
        const std::size_t to = static_cast<std::size_t>(x1) + static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
        for (const std::vector<CellEntity>* layer : {&occupancy, &ground}) {
            if (to >= layer->size()) continue;
            __builtin_prefetch(layer->data() + from);
            __builtin_prefetch(layer->data() + to);
        }
    }
    const auto overlay = [&](const std::vector<CellEntity>& layer, std::vector<LocationOverlay>& out, std::size_t k,
                             std::size_t i) {
        if (k >= layer.size() || layer[k].set == 0 || layer[k].entity >= placed) return false;
        out[i] = LocationOverlay{true, layer[k].entity};
        fill(layer[k].entity);
        return true;
    };
    std::size_t i = 0;
    for (std::int32_t row = y0; row <= y1; ++row) {
        for (std::int32_t column = x0; column <= x1; ++column, ++i) {
            const auto k = static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
            const bool set_first = overlay(occupancy, first, k, i);
            const bool set_second = overlay(ground, second, k, i);
            if (set_first || set_second) s.overlay_cells.push_back(i);
        }
    }
    view.map.first = std::span<const LocationOverlay>(first).first(window_cells);
    view.map.second = std::span<const LocationOverlay>(second).first(window_cells);
    view.map.overlay_area = window;
    view.map.locations = std::span<const ActivityLocation>(s.locations).first(placed);
    view.map.candidates = candidates;

    const auto limit = static_cast<std::int32_t>(std::min<std::uint32_t>(range, std::numeric_limits<std::int32_t>::max()));
    const TravelCostFn travel{view.map};
    const std::optional<ActivityDestination> found =
        choose_activity_destination(view.map, cell, home_location, limit, ctx.rng, travel);
    if (!found) return std::nullopt;
    LoiterSpot spot;
    if (found->location_present) spot.entity = found->location;
    spot.point = found->position;
    spot.duration = found->duration;
    return spot;
}

void add_agents_activity_map(RuleHooks& hooks) {
    hooks.activity_pick_cell = &town_activity_pick_cell;
    hooks.cell_travel_cost = &town_cell_travel_cost;
    hooks.activity_random_spot = &town_activity_random_spot;
    hooks.activity_nearest_spot = &town_activity_nearest_spot;
}

std::optional<std::vector<Vec3>> town_location_spots(TownContext& ctx, std::uint64_t index) {
    if (index >= ctx.town.placed.size()) return std::nullopt;
    std::vector<Vec3> spots;
    for (const ActivitySpotPoint& p : town_activity_location(ctx.town, index).spots) spots.push_back({p.x, p.y, 0.0f});
    return spots;
}

bool town_has_activity_location(TownContext& ctx, EntityId entity) {
    PickClaim claim;
    return entity < ctx.town.placed.size() && !location_for_pick(claim, ctx.town, entity).spots.empty();
}

void add_agents_production_calls(ProductionCalls& calls) {
    calls.location_spots = &town_location_spots;
    calls.has_activity_location = &town_has_activity_location;
}

}  // namespace hm::game
