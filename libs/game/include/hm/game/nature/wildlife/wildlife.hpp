// Wild animals, herds and habitat populations in the town's character store:
// the registrations a town's loading makes, the wildlife placed entities,
// the free-cell search around a cell, and the removal of animals (taken out
// of their herd or pasture at once, out of every collection, the world and
// the scheduler at the frame's flush).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "hm/core/random.hpp"
#include "hm/core/scheduler.hpp"
#include "hm/game/model/character_store.hpp"
#include "hm/game/model/placed.hpp"
#include "hm/game/model/templates.hpp"
#include "hm/game/model/town_map.hpp"
#include "hm/terrain/model/state.hpp"

namespace hm::game {

struct Town;
struct TownContext;

// The shared animation group of each (template, variant) of the characters.
using CharacterAnimationGroups =
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::shared_ptr<const AnimationGroupData>>;

// What every wildlife rule works on, for the length of one call.
struct Wildlife {
    CharacterStore& store;
    std::vector<PlacedEntity>& placed;
    const std::vector<EntityTemplate>& templates;
    const TownMap& map;
    const terrain::HeightField& heights;
    core::Mt19937& rng;
    core::Scheduler& scheduler;
    const CharacterAnimationGroups& groups;
    SharedAnimations& shared;
};

Wildlife town_wildlife(Town& town, core::Mt19937& rng, const terrain::HeightField& heights,
                       core::Scheduler& scheduler);

// Time conversions of the wildlife rules (replays depend on their rounding):
// µs to seconds through double; seconds, months (300 s) or years (3600 s) in
// f32 to µs, truncated, NaN 0, saturated.
float wildlife_seconds(Micros us);
Micros wildlife_seconds_to_micros(float seconds);
Micros wildlife_months_to_micros(float months);
Micros wildlife_years_to_micros(float years);

// The animation set an animal of the template and variant plays: the set
// named by the variant's animation group, when both are loaded.
const AnimationSet* animal_animation_set(const CharacterStore& store, const CharacterAnimationGroups& groups,
                                         std::uint64_t template_index, std::uint64_t variant);

// --- Animals. ---

struct AnimalTraits {
    std::uint64_t variant = 0;
    std::uint64_t model = 0;
    float life = 0;
    friend bool operator==(const AnimalTraits&, const AnimalTraits&) = default;
};

// Variant, model and life span of a new animal; none (and no draw) for a
// template without animal parameters.
std::optional<AnimalTraits> roll_animal_traits(Wildlife& w, std::uint64_t template_index);
// Stores a newborn's record under the id the next placed entity receives;
// none for a template without animal parameters. Nothing may be placed
// between this and `place_animal`.
std::optional<EntityId> insert_animal(Wildlife& w, std::uint64_t template_index, const AnimalTraits& traits,
                                      Vec3 position, float heading, bool male);
// The animal's placed entity (scheduled when asked), kind entry, tree slot,
// home square, first decision, and its place among the strays.
void place_animal(Wildlife& w, EntityId id, bool schedule);
// One visit: ageing and death, the breeding countdown, size, then idling or a
// short walk inside its area.
void update_animal(Wildlife& w, EntityId id, Micros elapsed);
// Aborts what the animal has queued and pushes the action (none for kind
// 255); nothing for an unknown animal or one without an animation group.
void set_animal_action(Wildlife& w, EntityId id, CharacterAction action);
// Stops the animal where it stands (`kAnimalStopped`): what it had queued is
// aborted and one visit settles it; nothing for an unknown animal.
void stop_animal(Wildlife& w, EntityId id);
void start_idle(Wildlife& w, EntityId id, std::uint64_t clip, float seconds, bool turn);
void rehome_animal(Wildlife& w, EntityId id, std::int32_t home_size);
// The square of side `home_size` around the home cell, kept inside the map.
AnimalArea home_square(std::int32_t width, std::int32_t home, std::int32_t home_size);
bool area_contains_cell(const AnimalArea& area, std::int32_t width, std::int32_t cell);

// --- Herds and populations. ---

std::int32_t population_cell_capacity(std::int32_t n, const PopulationParameters& p, const TownMap& map,
                                      std::int32_t k);
// A population of the template over the whole map, with its herds and their
// first animals.
void setup_herds(Wildlife& w, std::uint64_t template_index);
void choose_herd_target(Wildlife& w, std::uint64_t herd);
AnimalArea herd_area(const CharacterStore& store, const TownMap& map, std::uint64_t herd);
// The scheduler's visit of a population, herd or animal; nothing for any
// other entity.
void update_wildlife_entity(Wildlife& w, EntityId entity, Micros elapsed);
// A population visit works off at most this many monthly cycles; the levels
// have long settled by then.
inline constexpr std::int64_t kMaxPopulationCycles = 64;

// --- Hunting. ---

// The hunted animal (`kAnimalHunted`): a lone one stops where it is; one of a
// herd leaves its herd.
void mark_animal_hunted(Wildlife& w, EntityId animal);
void mark_animal_hunted(TownContext& ctx, EntityId animal);
// The herd loses the animal: membership cleared, id taken from its list.
void herd_lose_animal(CharacterStore& store, std::uint64_t herd, EntityId animal);

// --- Livestock. ---

// A new town's first animals of the kind around the point (under a year old).
void spawn_livestock_animal(Wildlife& w, std::uint64_t template_index, std::int32_t count, Vec3 point, float spread);
// Animals bought from a merchant: strays between the corners, kept to the
// area, placed unscheduled (the frame schedules them).
void spawn_traded_livestock(Wildlife& w, std::uint64_t template_index, std::int32_t count, Vec3 a, Vec3 b,
                            AnimalArea area);
void spawn_traded_livestock(TownContext& ctx, std::uint64_t kind, std::int32_t count, Vec3 a, Vec3 b,
                            AnimalArea area);
// Moves a stray or pasture animal to the strays or a pasture; nothing for a
// wild animal or the owner it already has.
void set_livestock_owner(Wildlife& w, EntityId id, LivestockOwnerKind owner, EntityId pasture);
// The rule hooks' form: none makes the animal a stray.
void set_animal_owner(TownContext& ctx, EntityId animal, std::optional<EntityId> owner);
// The strays of the pasture's kind in stray-list order; none without a kind.
std::vector<EntityId> matching_strays(const CharacterStore& store, const PastureLivestock& pasture);
// Gathers matching strays onto the pasture until it holds its capacity.
void fill_pasture(Wildlife& w, EntityId pasture);
// One random animal of the pasture may breed from now on.
void mark_pasture_breeder(Wildlife& w, EntityId pasture);
// Every ready animal gives birth while the pasture holds fewer than its
// capacity + 3 (3 without a kind or area); the newborns in birth order.
std::vector<EntityId> breed_pasture_livestock(Wildlife& w, EntityId pasture);
std::optional<EntityId> livestock_birth(Wildlife& w, EntityId pasture, EntityId parent);
// The produce units a pasture's animal yields on its visit.
void livestock_produce_step(Wildlife& w, EntityId id, Micros elapsed);

// --- A loaded town's wildlife. ---

// Appends the population and names its entity in the kind map (replacing an
// entry the entity had). Returns the population's index.
std::uint64_t add_population(CharacterStore& store, Population population);
// Appends the herd and names its entity in the kind map. Returns the herd's
// index.
std::uint64_t add_herd(CharacterStore& store, Herd herd);
// Names the entity an animal in the kind map and stores its record,
// dropping a record already stored under that id.
void load_animal(CharacterStore& store, EntityId entity, Animal animal);

// --- Wildlife placed entities. ---

// The map cell of a world point on a W-wide map: each axis ⌊v + W÷2⌋ held to
// the map (NaN counts as 0).
std::int32_t wildlife_cell_index(std::int32_t width, float x, float y);

// Appends a placed entity of the template (its bucket, variant 0, no model,
// scales 1, yaw 0, alive) on the cell under the position. Returns its id.
EntityId add_wildlife_entity(std::vector<PlacedEntity>& placed, const std::vector<EntityTemplate>& templates,
                             std::int32_t width, std::uint64_t template_index, Vec3 position);

// The first free flat cell (kind 2, no placement) on the outlines of the
// squares of sides 5, 7, …, 31 around the start cell, clipped to the map;
// the start cell itself when none is.
std::int32_t find_free_cell_near(const TownMap& map, std::int32_t start);

// --- Removal. ---

// Takes a living animal out of its herd, its pasture or the strays and
// queues it for the flush; nothing for an id that is no animal or was
// removed already.
void remove_animal(CharacterStore& store, EntityId entity);

// The frame's flush of the queued animals: each leaves the animal map, the
// character tree, its herd, the kind map, the world (its placed entity stays,
// not alive, so ids are never reused) and the scheduler. True when any was
// queued.
bool flush_removed_animals(CharacterStore& store, std::vector<PlacedEntity>& placed, core::Scheduler& scheduler);

}  // namespace hm::game
