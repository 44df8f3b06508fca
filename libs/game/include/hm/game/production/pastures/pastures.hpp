// Pastures: the livestock kind and capacity of a fenced site, the player's
// moves of animals between pastures of one kind, the switch of the herders'
// work, and the periodic update that turns the animals' produce into piles.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/game/model/context.hpp"
#include "hm/game/model/job.hpp"

namespace hm::game {

// w × h ÷ the kind's area per animal; 0 without a kind, parameters or area.
std::int32_t pasture_capacity(const CharacterStore& store, const PastureLivestock& pasture);
// The new kind (none clears it) and the capacity it gives. The first kind
// switches the pasture's work on.
std::int32_t pasture_set_kind(TownContext& ctx, JobRegistry& registry, EntityId pasture,
                              std::optional<std::uint64_t> kind);
// Bit 0: the action (0 all leave, 1 half leave, 2 switch work) is allowed;
// for action 2 bit 1 says the work is on. 0 for a pasture not in the store.
std::uint8_t pasture_action_allowed(const TownContext& ctx, EntityId pasture, std::int32_t action);
void pasture_action(TownContext& ctx, JobRegistry& registry, EntityId pasture, std::int32_t action);
// Moves the source's first animals to the target while the source holds
// more than `keep` and the target has room.
void pasture_move_animals(std::int32_t keep, EntityId from, TownContext& ctx, EntityId to);
// The other pastures keeping the same kind (or, like it, none), in list order.
std::vector<EntityId> pastures_of_same_kind(const CharacterStore& store, EntityId pasture);
// The map cells of the pasture's points, over its site's members in order.
std::vector<std::int32_t> pasture_collect_cells(TownContext& ctx, EntityId pasture);
// Site action 49: fill, breed, mark the ground and lay produce as piles.
void pasture_update(TownContext& ctx, JobRegistry& registry, EntityId pasture);
// The oldest adult animal that is not stopped; none when no animal qualifies.
std::optional<EntityId> pasture_pick_slaughter(const CharacterStore& store, EntityId pasture);
// The pickup jobs of the piles lying on the cells, in cell order.
std::vector<JobId> pasture_pile_jobs(const TownContext& ctx, const std::vector<std::int32_t>& cells);

// --- The herder's work. ---

// The herder's step of a PastureWork job: the piles on the pasture's points
// are carried away first (RunPendingFirst, and the next call tends at once),
// then he tends the pasture, or slaughters the oldest adult while it holds
// more animals than its capacity.
JobStepResult pasture_work_step(TownContext& ctx, Job& job, CitizenIndex citizen);
// Sends the herder to a random cell of the pasture; his work lets one animal
// breed. Skip when the cell has no stand cell he can reach.
JobStepResult pasture_tend(TownContext& ctx, Job& job, CitizenIndex citizen);
// The herder walks to `stand`, kills the animal at `cell` and lays out the
// kind's yields there; the animal stops where it is until he comes.
void order_slaughter(TownContext& ctx, CitizenIndex citizen, Job& job, EntityId animal, Vec3 stand,
                     std::int32_t cell);

// The pending change and agent command forms.
void pasture_pending_change(TownContext& ctx, JobRegistry& registry, EntityId pasture,
                            std::optional<std::uint64_t> kind);
void pasture_change_action(TownContext& ctx, JobRegistry& registry, EntityId pasture, std::int32_t action);
bool pasture_animal_check(TownContext& ctx, EntityId pasture, std::int32_t action);

// Codes 48 and 49.
// A pasture coming into service: its animals are gathered, it joins the
// town's animal owners and its workplace stops hiring.
void pasture_enter_service(TownContext& ctx, EntityId pasture);

void add_pasture_site_actions(SiteActionTable& table);

}  // namespace hm::game
