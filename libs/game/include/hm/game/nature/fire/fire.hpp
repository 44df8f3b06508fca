// Fire: buildings catch fire on their own or from a burning neighbour, mark
// the cells around them as burning, and burn until their burn time runs out
// or fire fighters put them out. The fire grid lets the fighters of a well
// find the nearest burning building.
#pragma once

#include <cstdint>
#include <optional>

#include "hm/formats/world/disasters.hpp"
#include "hm/game/layout/sites/actions.hpp"
#include "hm/game/model/context.hpp"
#include "hm/game/model/goals.hpp"
#include "hm/game/model/messages.hpp"
#include "hm/game/model/production.hpp"
#include "hm/game/work/dispatch/dispatch.hpp"

namespace hm::game {

// The fire values of a site template's fire description.
struct FireValues {
    float burn_seconds = 0;
    float burn_periods = 0;     // of 300 s
    float spread_period = 0;    // seconds to the first spread attempt; × 300 s between the later ones
    float spread_chance = 0;
    std::int32_t margin = 0;    // cells around the site that burn with it
    std::int32_t steps = 0;     // extinguishing doses that put the fire out
    float ignition_years = 0;
    float ignition_factor = 0;
    friend bool operator==(const FireValues&, const FireValues&) = default;
};
FireValues fire_values(const formats::FireDescription& d);
formats::FireDescription fire_description(const FireValues& v);

// The fire notice's kind and value.
inline constexpr std::uint32_t kFireNotice = 31;
inline constexpr std::uint32_t kFireNoticeValue = 3;
// Bit of the town's fire setting that stops buildings catching fire by
// themselves (fires still spread).
inline constexpr std::uint32_t kNoIgnitionBit = 1u << 6;

// --- The fire grid. ---

// Builds the grid's water points (flat cells with a shallow or deep water
// neighbour, the first in reading order around the cell) and squares from
// the town map, keeping the registered wells and burning buildings. Nothing
// when the grid is already built for the map's width.
void ensure_fire_grid(Town& town);
void fire_grid_add(FireFighting& grid, EntityId building, std::int32_t column, std::int32_t row);
void fire_grid_remove(FireFighting& grid, EntityId building, std::int32_t column, std::int32_t row);
// Adds or removes the building at the origin cell of its footprint.
void fire_grid_update_site(Town& town, EntityId building, bool burning);

// Looks for burning buildings in one square for a fire fighter standing on
// `cell`; the nearest reachable one by travel cost below `best_cost` becomes
// `best` (an entity to put out) and lowers `best_cost`. Water points are not
// targets: a fighter fetches water at the well it works for.
void scan_fire_square(TownContext& ctx, std::int32_t square, std::int32_t dx, std::int32_t dy, std::int32_t cell,
                        std::int32_t& best_cost, FireTarget& best);

// Site actions 74 and 75: a well comes into service (registered in its
// square, with a fire-fighting job) or leaves it.
void set_well_active(TownContext& ctx, JobRegistry& registry, EntityId well, bool active);

// --- Burning. ---

// Adds `delta` to the burning count of every cell of the site's rectangle
// widened by `margin` that lies on the map, and once to the fire count.
void mark_burning_cells(TownContext& ctx, EntityId site, std::int32_t margin, std::int32_t delta);
// Sets the site on fire; false when it cannot burn or its machine refuses.
bool ignite_site(TownContext& ctx, JobRegistry& registry, EntityId site);
void end_fire(TownContext& ctx, JobRegistry& registry, EntityId site);
// One dose of water on a burning site (nothing when `skip` is set or the
// site does not burn).
void extinguish_step(TownContext& ctx, JobRegistry& registry, EntityId site, bool skip);
// The per-site fire step: burning, spreading and going out, or catching fire
// by itself.
void update_fire(TownContext& ctx, JobRegistry& registry, EntityId site, Micros elapsed);

// --- The fire tests of the citizens. ---

// Whether the cell burns: its burning count is above 0.
bool cell_burns(const Town& town, std::int32_t cell);

// False while no site burns (the town's fire count is below 1). Otherwise
// whether the centre cell of the home's site burns, else that of the
// workplace's site (each when present and a site), else the cell under the
// position.
bool building_on_fire(const TownContext& ctx, std::optional<EntityId> home, std::optional<EntityId> workplace,
                      Vec3 position);

// The same test for one building: its site's centre cell burns.
bool site_on_fire(const TownContext& ctx, EntityId building);

// --- Wiring. ---

// The think step's fire test (`citizen_near_fire`).
void add_fire_goal_calls(GoalTable& table);
// The work host's fire test of a citizen's home and workplace.
void add_fire_job_steps(JobStepTable& table);
// Site actions 74 and 75.
void add_fire_site_actions(SiteActionTable& table);
// The fire fighters' square search and order.
void add_fire_production_calls(ProductionCalls& calls);
// Message 5: a dose of water thrown at a burning site.
void add_fire_messages(MessageTable& table);

}  // namespace hm::game
