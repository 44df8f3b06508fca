// The site actions: the dispatcher that the state machines call with an
// action code, the table of the actions built here, and the small actions of
// workplaces, residences, services, happiness sources and listed buildings.
#pragma once

#include <cstdint>
#include <type_traits>

#include "hm/game/model/context.hpp"
#include "hm/game/model/site_states.hpp"

namespace hm::game {

// Carries out one action code for the building through the context's site
// action table and answers whether it handled it. Codes 0 and 93 do nothing
// and pass on; a code outside 0 .. 93 and 97, or an empty slot, is a broken
// invariant.
bool run_site_action(TownContext& ctx, JobRegistry& registry, EntityId building, std::uint8_t code);

// The answers of a site action: it handled the code, or it passes it on.
inline constexpr bool kHandled = true;
inline constexpr bool kPassed = false;

// A rule on one building, f(ctx, registry, building) or f(ctx, building), as
// a site action with a fixed answer: handled (true) or passed on (false).
template <auto Rule, bool Handled>
bool site_action_of(TownContext& ctx, JobRegistry& registry, EntityId building, std::uint8_t) {
    if constexpr (std::is_invocable_v<decltype(Rule), TownContext&, JobRegistry&, EntityId>)
        Rule(ctx, registry, building);
    else
        Rule(ctx, building);
    return Handled;
}

// The actions built in this module in their slots; the other slots are
// empty until their rules fill them.
const SiteActionTable& site_action_table();

// Whether `code` is one this module carries out.
bool site_action_built(std::uint8_t code);

// The building's machine; a missing site is a broken invariant.
StateMachine& site_machine(TownContext& ctx, EntityId building);

// Posts `state` to the building's machine.
void post_site_state(TownContext& ctx, EntityId building, SiteState state);

// Marks the entity (creating its entry) and raises `town_changed` the first
// time.
void mark_entity(std::map<EntityId, std::uint8_t>& marks, bool& town_changed, EntityId entity);

// Sets or clears status bit 4 of the building's workplace; nothing without
// one.
void set_workplace_flag_4(ProfessionRegistry& professions, EntityId building, bool value);

// False as soon as a listed service building of the same profession (or both
// without one) has room for visitors.
bool services_all_full(const TownContext& ctx, EntityId building);

void happiness_enter_service(TownContext& ctx, EntityId building);
void happiness_refresh(TownContext& ctx, EntityId building);
void happiness_leave_service(TownContext& ctx, EntityId building);

}  // namespace hm::game
