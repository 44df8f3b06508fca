// Professions and workplaces: the player's profession commands, hiring a
// citizen into a profession or a workplace, demoting, choosing a workplace,
// enabling and disabling workplaces, worker limits and letting workers go.
// Every operation works on the town's `ProfessionRegistry` and on a worker
// view per citizen that the caller copies back into the citizen records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "hm/game/model/command.hpp"
#include "hm/game/model/context.hpp"

namespace hm::game {

// The largest worker limit a workplace stores, and the largest profession
// count a command may ask for beyond the town's adults: requests come from
// players and peers, and each step of the loops they drive draws.
inline constexpr std::int32_t kMaxWorkerLimit = 1000;

struct HireResult {
    bool hired = false;
    CitizenIndex citizen = 0;
    friend bool operator==(const HireResult&, const HireResult&) = default;
};

struct WorkplacePick {
    bool found = false;
    EntityId workplace = 0;
    friend bool operator==(const WorkplacePick&, const WorkplacePick&) = default;
};

// The limit in force: the stored one when set (non-zero), else the default.
std::int32_t effective_worker_limit(const Workplace& w);

// Carries out `SetCount`, `AddWorker`, `RemoveWorker`, `ChangeMaxWorkers` and
// `SetEnabled`; other commands are ignored.
void apply_profession_command(TownContext& ctx, std::vector<WorkerView>& views, const Command& command);

// Makes the number of adult members of the profession equal to `count`,
// which is first held to 0 .. the number of adult citizens.
void set_profession_count(TownContext& ctx, std::vector<WorkerView>& views, std::uint64_t profession,
                          std::int32_t count);

// Shuffles the profession's workplace list in place (two or more entries)
// and returns the first enabled workplace with room.
WorkplacePick pick_workplace_with_room(TownContext& ctx, std::uint64_t profession);

// Moves one adult of profession `from` into profession `to`, and into the
// workplace when one is given.
HireResult hire_workers(TownContext& ctx, std::vector<WorkerView>& views, std::uint64_t from, std::uint64_t to,
                        std::optional<EntityId> workplace);

// Moves one adult member of the profession back to the laborer profession,
// without a workplace.
HireResult demote_worker(TownContext& ctx, std::vector<WorkerView>& views, std::uint64_t laborer,
                         std::uint64_t profession);

// The workplace a citizen of the profession should take: the one with the
// most free places, or, for professions hiring in job order, the one whose
// site holds the oldest job. Only enabled workplaces with room that the
// citizen can reach count.
std::optional<EntityId> choose_workplace(TownContext& ctx, CitizenIndex citizen, std::uint64_t profession);

// Enables or disables a workplace. Disabling sends each worker to the
// workplace `choose_workplace` gives it (or none); `cause` tells a rule's
// disabling (bit 1) from the player's (bit 2).
void set_workplace_enabled(TownContext& ctx, std::vector<WorkerView>& views, EntityId workplace, bool enabled,
                           bool cause);

// Stores the limit, held to 0 .. kMaxWorkerLimit (0: none set), then sends
// the first workers elsewhere while the workplace holds more than the limit
// in force. Each pass moves one worker out and the workplace never has room
// for it, so the loop ends after at most as many passes as it had workers.
void set_worker_limit(TownContext& ctx, std::vector<WorkerView>& views, EntityId workplace, std::int32_t limit);

// Every worker leaves the workplace and keeps its profession.
void release_workplace_workers(TownContext& ctx, std::vector<WorkerView>& views, EntityId workplace);

// Takes the citizen off `from`'s workers (marking a workplace left empty as
// unstaffed, unless exempt) and appends it to `to`'s.
void workplace_remove_worker(ProfessionRegistry& registry, CitizenIndex citizen, std::optional<EntityId> from,
                             std::optional<EntityId> to);

}  // namespace hm::game
