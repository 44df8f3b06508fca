// Cancelling orders, assigning citizens to jobs and releasing their claims.
#include "hm/game/layout/orders/orders.hpp"

#include <utility>

#include "hm/core/assert.hpp"
#include "hm/core/numeric.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/game/layout/town/actions.hpp"
#include "hm/game/layout/town/clear_actions.hpp"
#include "hm/game/layout/town/level_room.hpp"
#include "hm/game/model/citizen_flags.hpp"

namespace hm::game {

namespace {

// Puts citizens to work and takes them off again, keeping the job's lists of who holds what in
// step with the citizen's record and action stack. Cancelling takes the whole stack, has its
// claims collected as messages, then releases each on the job passed in or queues a job change for
// it. The release step undoes a claim according to the job's kind, reading one integer whose bits
// mean something different for each kind. The other functions push or append actions, or write a
// new job into a citizen's record.
template <class Map>
void erase_citizen_entries(Map& map, CitizenIndex citizen) {
    std::erase_if(map, [citizen](const auto& entry) { return entry.second == citizen; });
}

// Every slot the citizen holds leaves the claim map; its flag, when the slot
// has one, becomes `flag`.
void release_claimed_slots(std::map<std::int32_t, CitizenIndex>& keyed, std::vector<std::uint8_t>& flags,
                           CitizenIndex citizen, std::uint8_t flag) {
    // The map is keyed by slot, so it is walked to the end: one citizen may hold several slots.
    // With entries 3 to 7, 5 to 2 and 9 to 7 (slot to citizen) and eight flags, releasing citizen
    // 7 erases slots 3 and 9 but writes only flag 3, since slot 9 has none.
    for (auto it = keyed.begin(); it != keyed.end();) {
        if (it->second != citizen) {
            ++it;
            continue;
        }
        if (it->first >= 0 && static_cast<std::size_t>(it->first) < flags.size())
            flags[static_cast<std::size_t>(it->first)] = flag;
        // The iterator continues from what erase returns, because the erased one is no longer
        // valid.
        it = keyed.erase(it);
    }
}

// Task parameter bits of a production cycle's worker: a cycle step (0x10000)
// that found its inputs and deducted them (0x8000).
constexpr std::int32_t kCycleStarted = 0x10000 | 0x8000;

// Gives null for a negative or too large index, so callers can pass bits straight from a task
// parameter and test the pointer. The pointer goes into the vector and must not be kept once the
// vector may grow.
template <class T>
T* at_index(std::vector<T>& list, std::int64_t i) {
    return i >= 0 && static_cast<std::uint64_t>(i) < list.size() ? &list[static_cast<std::size_t>(i)] : nullptr;
}

}  // namespace

// A dead citizen, or one whose entry in the shared characters is missing, gives a default result,
// and callers stop when `present` is not set. An unknown animation set still gives a present
// character, with a null set.
CitizenCharacter citizen_character(const TownContext& ctx, CitizenIndex citizen) {
    const Town& town = ctx.town;
    HM_ASSERT(citizen < town.citizens.size() && citizen < town.agents.character_records.size() &&
                  citizen < town.agents.citizen_records.size(),
              "citizen index outside the citizen lists");
    const CitizenBase& base = town.citizens[citizen];
    if (!base.alive) return {};
    // Sex 1 picks entry 0; every other value picks entry 1.
    const std::size_t entry = base.sex == 1 ? 0 : 1;
    if (entry >= town.shared_characters.size() || !town.shared_characters[entry]) return {};
    const auto& sets = town.characters.animation_sets;
    const auto it = sets.find(town.shared_characters[entry]->animation_set);
    return {true, it == sets.end() ? nullptr : &it->second};
}

// Claims on `job` are released at once; claims on other jobs, or on all jobs when `job` is null,
// are queued in ctx.job_changes. A citizen who is not present keeps its stack as it is.
void cancel_citizen_order(TownContext& ctx, CitizenIndex citizen, Job* job) {
    const CitizenCharacter who = citizen_character(ctx, citizen);
    if (!who.present) return;
    CharacterRecord& character = ctx.town.agents.character_records[citizen];
    // From here on the record holds an empty stack, and the old actions and their claims live only
    // in `taken`.
    ActionStack taken = std::exchange(character.actions, ActionStack{});
    clear_character_actions(taken, character, who.set, ctx.town.inventories, ctx.hooks);
    for (const ComponentMessage& claim : taken.released_claims) {
        // A claim on a natural resource names no job: as a job change it
        // would be dropped and leave the resource claimed by nobody, never to
        // be cleared again. It goes back to the clearing rules at once, as
        // the message of an aborted removal does.
        if (claim.component_type == kClaimMessageResource) {
            if (claim.entity_present != 0) ctx.town.clearing.entities.erase(claim.entity);
            continue;
        }
        // A claim message carries the job id in value_38 and, in value_3c, the parameter that
        // release_job_claim unpacks.
        if (job != nullptr && claim.value_38 == job->id) {
            release_job_claim(ctx, *job, citizen, claim.value_3c);
        } else {
            // The flag is the message number inverted: message 0 gives 1, any other gives 0.
            ctx.job_changes.push_back(JobChange{.citizen = citizen, .job = claim.value_38, .slot = claim.value_3c,
                                                .flag = static_cast<std::uint8_t>(claim.message == 0 ? 1 : 0)});
        }
    }
    // Must stay after the loop: `taken` is moved from here, and the released claims go with it.
    keep_stack_room(ctx.town.agents.character_records[citizen].actions, std::move(taken));
}

// The action pushed last runs first, so a sequence is pushed from its final step backwards, as
// order_to_storage does.
void push_citizen_action(TownContext& ctx, CitizenIndex citizen, CharacterAction action) {
    const CitizenCharacter who = citizen_character(ctx, citizen);
    if (!who.present) return;
    CharacterRecord& character = ctx.town.agents.character_records[citizen];
    push_action_level(character.actions, character, who.set, std::move(action), ctx.hooks);
}

// Joins the end of the last level. With no level on the stack the action is dropped; none is
// started for it.
void append_to_action_level(CharacterRecord& character, CharacterAction action) {
    if (character.actions.levels.empty()) return;
    character.actions.levels.back().push_back(ActionEntry{std::move(action), false});
}

// Writes the citizen's side only; the job's own lists are left to the caller. A negative job id
// never sets the own-profession flag. A citizen of profession 3 taking a job of profession 3 gets
// it; with a job of profession 5 the flag stays as it was.
void citizen_assign_work_id(std::vector<CitizenRecord>& records, CitizenIndex citizen, std::uint64_t profession,
                            JobId job) {
    HM_ASSERT(citizen < records.size(), "citizen index outside the citizen records");
    CitizenRecord& r = records[citizen];
    set_flag(r.health_events, HealthEvent::Active);
    r.job = job;
    r.supply_activity = 0;
    if (job >= 0 && profession == r.profession) set_flag(r.flags, CitizenFlag::OwnProfessionWork);
}

void citizen_assign_work(std::vector<CitizenRecord>& records, CitizenIndex citizen, Job& job) {
    citizen_assign_work_id(records, citizen, job.profession, job.id);
    // Forester work also restarts its counter and drops the entry it held for this citizen.
    if (auto* forester = std::get_if<job::ForesterWork>(&job.kind)) {
        forester->counter = 0;
        forester->citizens.erase(citizen);
    }
}

// A slot past the end leaves the job's list alone, but the citizen's record names the job all the
// same.
void claim_produce_slot(std::vector<CitizenRecord>& records, Job& job, CitizenIndex citizen,
                                 std::uint64_t slot) {
    citizen_assign_work_id(records, citizen, job.profession, job.id);
    if (auto* produce = std::get_if<job::ConsumeProduce>(&job.kind)) {
        if (slot < produce->citizens.size()) produce->citizens[slot] = {true, citizen};
    }
}

// `p` is the parameter stored with the claim. Kinds that list workers by citizen ignore it; the
// others take slot, cell or amount from it. The citizen's record is not touched here.
void release_job_claim(TownContext& ctx, Job& job, CitizenIndex citizen, std::int32_t p) {
    std::visit(
        core::Overloaded{
            [&](job::GatherRawMaterials& j) {
                j.citizens.erase(citizen);
                // The low byte is the index, the rest the amount: 0x0503 takes 5 off transit entry
                // 3.
                if (auto* held = at_index(j.transit, p & 0xFF)) *held = core::wrapping_sub(*held, p >> 8);
            },
            [&](job::BuildStructure& j) {
                j.citizens.erase(citizen);
                if (auto* flag = at_index(j.occupied, p)) *flag = 0;
            },
            [&](job::ClearArea& j) {
                erase_citizen_entries(j.assigned, citizen);
                j.keyed.erase(p);
            },
            [&](job::Pickup&) {
                // The pile may be gone already, and then there is nothing to free.
                if (auto it = ctx.town.piles.find(job.entity); it != ctx.town.piles.end()) {
                    it->second.claimer.reset();
                    it->second.state = 0;
                }
            },
            [&](job::ConsumeProduce& j) {
                // With p = 0x18503 the slot is 3 and the point is 5: the 0x7F masks cut off the
                // marker bits 0x8000 and 0x10000. Only the slot's flag is cleared; the citizen
                // index beside it stays until the next claim overwrites it.
                if (auto* slot = at_index(j.citizens, p & 0x7F)) slot->first = false;
                if ((p & 0x8000) != 0)
                    if (auto* point = at_index(j.points, (p >> 8) & 0x7F)) *point = 2;
                // A cycle that had taken its inputs gives them back, or the
                // stock deducted for it would be lost with the worker.
                if ((p & kCycleStarted) == kCycleStarted) {
                    // Checked only for a started cycle, so releasing other claims works without
                    // the hook.
                    HM_ASSERT(ctx.hooks.release_produce_cycle != nullptr, "no production cycle release");
                    ctx.hooks.release_produce_cycle(ctx, job, p);
                }
            },
            [&](job::LocationWork& j) { j.citizen.reset(); },
            [&](job::BuildRoad& j) { j.builder.reset(); },
            [&](job::HerbalistWork& j) { j.citizens.erase(citizen); },
            [&](job::ForesterWork& j) { j.citizens.erase(citizen); },
            [&](job::HuntWork& j) { j.citizens.erase(citizen); },
            [&](job::TendArea& j) { j.citizens.erase(citizen); },
            [&](job::ClearStorage& j) { j.citizens.erase(citizen); },
            [&](job::FireWork& j) { j.citizens.erase(citizen); },
            [&](job::PlantArea& j) { release_claimed_slots(j.keyed, j.cells, citizen, 1); },
            [&](job::HarvestArea& j) { release_claimed_slots(j.keyed, j.cells, citizen, 1); },
            [&](job::PlantOrchard& j) {
                j.keyed.erase(p);
                if (auto* flag = at_index(j.cells, p)) *flag = 0;
            },
            [&](job::HarvestOrchard& j) {
                // The freed cell goes back to 1 here, but to 0 when planting an orchard.
                j.keyed.erase(p);
                if (auto* flag = at_index(j.cells, p)) *flag = 1;
            },
            [&](job::PastureWork& j) {
                j.citizens.erase(citizen);
                // Tested before the cast, which would turn -1 into a huge key. Only the claim bit
                // of the animal's state is cleared.
                if (p >= 0) {
                    auto& animals = ctx.town.characters.animals;
                    if (auto it = animals.find(static_cast<std::uint64_t>(p)); it != animals.end())
                        it->second.state = static_cast<std::uint8_t>(it->second.state & ~kAnimalClaimed);
                }
            },
            [&](job::TradeWork& j) { j.orders.erase(citizen); },
            [&](job::MarketWork& j) { j.orders.erase(citizen); },
            [&](job::FishingWork& j) {
                // Packed tighter than production: 0x8025 means slot 5 and spot 2, and the spot is
                // reset only because 0x8000 is set.
                if (auto* slot = at_index(j.citizens, p & 0xF)) slot->first = false;
                if ((p & 0x8000) != 0)
                    if (auto* spot = at_index(j.values, (p >> 4) & 0xF)) *spot = 2;
            },
            [&](job::NoKind&) {},
        },
        job.kind);
}

std::vector<ActionEntry> clone_action_list(std::vector<CharacterAction> actions) {
    std::vector<ActionEntry> out;
    out.reserve(actions.size());
    for (CharacterAction& a : actions) out.push_back(ActionEntry{std::move(a), false});
    return out;
}

// Each entry gets a level of its own, in the given order, so the last entry ends up on the level
// that append_to_action_level extends.
ActionStack wrap_loaded_orders(std::vector<ActionEntry> entries) {
    ActionStack stack;
    stack.levels.reserve(entries.size());
    for (ActionEntry& e : entries) {
        std::vector<ActionEntry> level;
        level.push_back(std::move(e));
        stack.levels.push_back(std::move(level));
    }
    return stack;
}

}  // namespace hm::game
