// The calls that the town's rules make into rules of other concepts that are
// built apart: plain function pointers, filled by the production wiring or,
// in tests, by the test kit's fakes. An empty slot is a broken invariant when
// a rule needs it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hm/game/model/character.hpp"
#include "hm/game/model/character_store.hpp"
#include "hm/game/model/ids.hpp"
#include "hm/game/model/inventory.hpp"
#include "hm/game/model/site_action_codes.hpp"
#include "hm/game/model/town_map.hpp"

namespace hm::game {

struct TownContext;
struct ResidenceRecord;
struct JobRegistry;
struct BuildingRules;
struct ProductionCalls;
struct Job;

// The actions of the buildings' state machines, by action code 0 .. 97: each
// carries out one code for one building and answers whether it handled it
// (true) or passes it on to the layer below (false). Slots of rules that are
// built apart hold stand-ins until they land; an empty slot that a machine
// reaches is a broken invariant.
inline constexpr std::size_t kSiteActionCodes = 98;
using SiteActionFn = bool (*)(TownContext& ctx, JobRegistry& registry, EntityId building, std::uint8_t code);
class SiteActionTable {
public:
    // Each code has one rule: filling a slot twice would let the later rule
    // silently replace the earlier, so it is a broken invariant that stops the
    // program when the table is built.
    void set(SiteAction code, SiteActionFn fn);
    // The rule in the code's slot; null when it is empty or past the table.
    SiteActionFn at(std::uint8_t code) const { return code < kSiteActionCodes ? actions_[code] : nullptr; }
    SiteActionFn at(SiteAction code) const { return at(static_cast<std::uint8_t>(code)); }

private:
    std::array<SiteActionFn, kSiteActionCodes> actions_{};
};

// A spot of an entity's activity location found from a cell: its travel
// cost, its position and its cell.
struct ActivitySpot {
    bool found = false;
    std::int32_t cost = 0;
    Vec3 position{};
    std::int32_t cell = -1;
    friend bool operator==(const ActivitySpot&, const ActivitySpot&) = default;
};

struct RuleHooks {
    // Starts clip `clip` of the animation set on the character at `start`.
    void (*play_character_animation)(AnimationLayers& layers, const AnimationSet* set, std::uint64_t clip,
                                     Micros start) = nullptr;
    // As `play_character_animation`, for callers that hold the town's
    // shared-animation registry: a shared clip joins the registry's clock
    // instead of keeping one of its own.
    void (*play_character_animation_shared)(AnimationLayers& layers, SharedAnimations& registry,
                                            const AnimationSet* set, std::uint64_t clip, Micros start) = nullptr;
    // Aborts every queued action of a character, giving back what the actions
    // reserved in the inventories, and empties its levels and on-empty list.
    void (*clear_character_actions)(ActionStack& stack, CharacterRecord& character, const AnimationSet* set,
                                    std::vector<Inventory>& inventories, CitizenIndex citizen) = nullptr;
    // Clears the citizen's home and takes it, and its dependants living
    // there, out of the record's family.
    void (*evict_from_residence)(TownContext& ctx, ResidenceRecord& record, CitizenIndex citizen) = nullptr;
    // The site actions that the building state machines run.
    const SiteActionTable* site_actions = nullptr;
    // Adds `change` (+1 or -1) to the happiness area of a source building.
    void (*register_happiness_area)(TownContext& ctx, EntityId building, std::int32_t change) = nullptr;
    // Whether a happiness source building gives happiness now.
    bool (*happiness_source_active)(TownContext& ctx, EntityId building) = nullptr;
    // Gives the animal a new owner (none for no owner), taking it out of its
    // previous owner's animal list.
    void (*set_animal_owner)(TownContext& ctx, EntityId animal, std::optional<EntityId> owner) = nullptr;
    // The activity map: a cell of an entity (may draw; negative for none),
    // the travel cost between two cells, and a random or the nearest spot of
    // an entity reachable from a cell.
    std::int32_t (*activity_pick_cell)(TownContext& ctx, EntityId entity) = nullptr;
    std::int32_t (*cell_travel_cost)(TownContext& ctx, std::int32_t from, std::int32_t to) = nullptr;
    ActivitySpot (*activity_random_spot)(TownContext& ctx, EntityId entity, std::int32_t cell) = nullptr;
    ActivitySpot (*activity_nearest_spot)(TownContext& ctx, EntityId entity, std::int32_t cell) = nullptr;
    // Takes a building down at once, without demolition work.
    void (*demolish_now)(TownContext& ctx, JobRegistry& registry, EntityId building) = nullptr;
    // Counts `amount` of the material as produced for the workplace (none
    // for no workplace); `tracking` is the caller's tracking flag.
    void (*track_production)(TownContext& ctx, std::optional<EntityId> workplace, bool tracking,
                             std::uint64_t material, std::int32_t amount) = nullptr;
    // The character tree: adds a node of the group for the owner at the
    // position (a square of side 2 × radius) and returns its index; takes a
    // node out of its sibling list and frees its slot.
    std::int32_t (*character_tree_add)(CharacterStore& store, std::uint8_t group, std::uint64_t owner, Vec3 position,
                                       float radius) = nullptr;
    void (*character_tree_remove)(CharacterStore& store, std::int32_t node) = nullptr;
    // A building's callback of the given type (6: a nomad has arrived).
    void (*nomad_site_callback)(TownContext& ctx, EntityId site, std::uint32_t type) = nullptr;
    // Adds (sign +1) or removes (-1) a circular area of kind 0 .. 5 around
    // cell (x, z) on the town's area grid.
    void (*apply_area_circle)(TownMap& map, std::uint32_t kind, std::int32_t x, std::int32_t z, std::int32_t radius,
                              std::int32_t sign) = nullptr;
    // The work steps' calls into the farm, dock, market, fire and activity
    // rules.
    const ProductionCalls* production_calls = nullptr;
    // The production, trade and people rules that the building rules call
    // (model/buildings.hpp).
    const BuildingRules* building_rules = nullptr;
    // Gives back the input units that a started production cycle of a
    // `ConsumeProduce` job deducted, when its worker's task parameter says
    // the cycle was started and the worker gave up.
    void (*release_produce_cycle)(TownContext& ctx, Job& job, std::int32_t parameter) = nullptr;
    // Animals of a kind bought from a merchant: `count` strays between the
    // points a and b, kept to the area.
    void (*spawn_traded_livestock)(TownContext& ctx, std::uint64_t kind, std::int32_t count, Vec3 a, Vec3 b,
                                   AnimalArea area) = nullptr;
};

}  // namespace hm::game
