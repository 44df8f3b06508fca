// The view the citizens' life rules work through: the town and the pass's
// context, the per-citizen available flags, the step's warmth and visitor
// risk, the newborns of the call, and the calls into rules of other concepts
// (map queries, hiring, stock) as a table of plain function pointers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

struct LifeContext;
struct CitizenTemplate;

// Death causes; also the kinds of the death notices.
enum class DeathCause : std::uint32_t {
    Starvation = 0, Freezing = 1, OldAge = 2, Disease = 3, Orphan = 4, Removal = 5, Childbirth = 6, Accident = 7,
};

// Service slots and the record field of each.
enum class ServiceSlot : std::uint8_t { School = 0, Church = 1, Doctor = 2 };

// The texts of a notice: an optional first text and a second one.
struct NoticeTexts {
    std::optional<std::string> first{};
    std::string second{};
};

// The calls into rules of other concepts. `default_life_hooks` fills every
// slot from the town's records; the production wiring replaces the slots
// whose owning rules are built.
struct LifeHooks {
    // The cell of an entity's first activity position; -1 when it has no
    // place on the map. Draws nothing.
    std::int32_t (*activity_cell)(const LifeContext& ctx, EntityId entity) = nullptr;
    // The same cell, drawing once first for an entity with several positions.
    std::int32_t (*activity_pick_cell)(LifeContext& ctx, EntityId entity) = nullptr;
    // The travel cost between two cells; negative when unknown.
    std::int32_t (*cell_travel_cost)(LifeContext& ctx, std::int32_t from, std::int32_t to) = nullptr;
    // The citizens whose characters stand within the radius of the point, in
    // the character tree's order.
    void (*citizens_near)(const LifeContext& ctx, Vec3 point, float radius, std::vector<CitizenIndex>& out) = nullptr;
    // Hiring: the workplace the citizen should take for the profession.
    std::optional<EntityId> (*choose_workplace)(LifeContext& ctx, CitizenIndex citizen,
                                                std::uint64_t profession) = nullptr;
    // Hiring: takes the citizen off `from`'s workers and onto `to`'s.
    void (*workplace_remove_worker)(LifeContext& ctx, CitizenIndex citizen, std::optional<EntityId> from,
                                    std::optional<EntityId> to) = nullptr;
    // Hiring: whether a workplace can be reached from a cell (may draw).
    bool (*can_reach)(LifeContext& ctx, std::int32_t cell, EntityId workplace) = nullptr;
    // Hiring: the sort key of a workplace's oldest job.
    std::int32_t (*site_job_key)(const LifeContext& ctx, EntityId workplace) = nullptr;
    // The citizen factory: a newborn's base record from its mother and sex.
    CitizenBase (*make_citizen)(LifeContext& ctx, const CitizenBase& parent, std::uint8_t sex) = nullptr;
};

LifeHooks default_life_hooks();

struct LifeContext {
    TownContext& town_ctx;
    LifeHooks hooks;
    // One per citizen: whether its character has nothing in hand. A citizen
    // without it is spared hunger and cold deaths and is not moved.
    std::vector<std::uint8_t> available{};
    float warmth = 0;
    float visitor_risk = 0;
    // What the default citizen factory makes newborns from; none: a copy of
    // the parent record.
    const CitizenTemplate* citizen_template = nullptr;
    // Citizens born during the calls on this context.
    std::vector<CitizenIndex> newborns{};

    Town& town() const { return town_ctx.town; }
    core::Mt19937& rng() const { return town_ctx.rng; }
    float rule(RuleKey key) const;
    std::int32_t rule_i(RuleKey key) const;
    CitizenBase& base(CitizenIndex c) const;
    CitizenRecord& record(CitizenIndex c) const;
    // A context made for one citizen's life step holds that citizen's flag
    // alone, taken when the context was made; it overrides `available`.
    std::optional<CitizenIndex> single{};
    bool single_available = false;

    bool is_available(CitizenIndex c) const {
        if (single && *single == c) return single_available;
        return c < available.size() && available[c] != 0;
    }
};

// A life context over the pass's context: the warmth from its temperature,
// the visitor risk from the town's trader visit, and a citizen available when
// its character has no action queued.
LifeContext make_life_context(TownContext& ctx, const LifeHooks& hooks);
// The same for the life step of citizen c, whose rules ask only after c's own
// flag: it is the only one taken, so the context costs nothing per citizen of
// the town. Every other citizen reads as not available.
LifeContext make_citizen_life_context(TownContext& ctx, const LifeHooks& hooks, CitizenIndex c);

// Month-based rule values in microseconds: value × 300 s, truncated,
// saturating, 0 for not-a-number.
Micros months_to_micros(float months);
Micros seconds_to_micros(float seconds);

// The cell under a citizen's base position.
std::int32_t citizen_base_cell(const LifeContext& ctx, CitizenIndex c);

// Every occurrence removed, the order of the rest kept.
void remove_citizen_from(std::vector<CitizenIndex>& list, CitizenIndex c);

// Appends a life notice to the town's notice queue.
void push_life_notice(LifeContext& ctx, CitizenIndex c, std::uint32_t kind, std::uint32_t group,
                      std::optional<NoticeTexts> texts = std::nullopt);


// Whether any citizen of the town's citizen list has a disease.
bool anyone_sick(const LifeContext& ctx);

}  // namespace hm::game
