// How outside events reach a building: the player's field, message and
// demolition commands, newcomers at an immigration building, boats at a
// dock, and disasters. A callback changes the site, hands the building to
// hiring or asks its machine for a transition; the machine step carries the
// transition out later, except where a callback runs the step itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/game/model/context.hpp"

namespace hm::game {

// Action 0 starts planting (state 2), 1 harvests (state 10), 2 switches the
// field on or off in any state.
void crop_field_callback(TownContext& ctx, EntityId building, std::uint32_t action);
// Action 0 starts planting (state 2), 1 harvests (states 10 and 12), 2
// switches the orchard on or off, 3 clears it (states 9 to 12).
void orchard_callback(TownContext& ctx, EntityId building, std::uint32_t action);
// Enables or disables the building's workplace over a copy of every
// citizen's employment, written back after; a building still under
// construction is disabled by its own rule, not by the player.
void update_workplace_hiring(TownContext& ctx, EntityId building, bool enabled);

// Message 6 counts an arriving newcomer (state 16), message 8 sends the
// waiting newcomers away (state 17).
void nomad_site_callback(TownContext& ctx, EntityId building, std::uint32_t message);

// A member of an immigration building as the admission takes it over.
struct NewcomerEntry {
    EntityId member = 0;
    std::uint64_t template_index = 0;
    std::uint32_t variant = 0;
    friend bool operator==(const NewcomerEntry&, const NewcomerEntry&) = default;
};
// The waiting newcomers of a building in state 17, with the town's trader
// visit values raised; nothing in another state. The building must have a
// site.
std::optional<std::vector<NewcomerEntry>> gather_newcomers(TownContext& ctx, EntityId building);
// After the admission: the members leave the list (the admitted characters
// the store), and the building goes back to idle. The building must have a
// site.
void finish_newcomer_admission(TownContext& ctx, EntityId building);
// The members that have not left yet walk back where they came from.
void dismiss_newcomers(TownContext& ctx, EntityId building);

// Message 10 ends a visit (state 19); message 9 is a boat at the dock and
// message 11 a boat gone (state 18).
void trading_post_callback(TownContext& ctx, EntityId building, std::uint32_t message);

// The player's demolition: state 3 after any pending transition, or, once
// demolition is under way, the ruin's clearing.
void request_demolition(TownContext& ctx, JobRegistry& registry, EntityId building);
// A fire or tornado wrecks the building (state 7). The building must have a
// site.
void site_disaster_event(TownContext& ctx, JobRegistry& registry, EntityId building);

// `nomad_site_callback`, for the newcomers' arrivals.
void add_callbacks_rule_hooks(RuleHooks& hooks);

}  // namespace hm::game
