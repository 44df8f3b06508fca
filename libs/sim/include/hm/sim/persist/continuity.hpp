// The application's own record of a save: what the saved-town format does
// not hold but the rules read, so that a town loaded from the save runs on
// as if it had never stopped. It travels inside the save file as a third
// section of the container, placed before the game state (readers of the
// format take the first two entries), with its own check value and the
// CRC-32 of the game-state section it belongs to.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hm/core/scheduler.hpp"
#include "hm/formats/save/summary.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/state.hpp"
#include "hm/sim/save/save.hpp"

namespace hm::sim {

// How a record names citizens (characters) and entities: by the indices of
// the town it was made from, or by the save's objects (the citizen's
// `CitizenComponent`, the entity's `ComponentEntity`). A save drops the dead
// and can reorder the rest, so a record that travels in a save names objects;
// loading turns them into the loaded town's indices through the save link.
enum class RecordKeys : std::uint8_t { TownIndices = 0, SaveObjects = 1 };

// The level of a stack's on-empty action in a stack position.
inline constexpr std::uint32_t kOnEmptyLevel = 0xFFFFFFFFu;

// A walk in progress: the move action at (character, level, entry) of the
// characters' stacks, with its run state.
struct WalkRecord {
    std::uint32_t character = 0;
    std::uint32_t level = 0;
    std::uint32_t entry = 0;
    bool waiting = false;
    // None: no path asked for; a present none: the path search failed.
    std::optional<std::optional<std::vector<std::int32_t>>> pending_path;
    bool operator==(const WalkRecord&) const = default;
};

// A citizen's age clock (the save holds the age alone, and an age clock
// started anew from it rounds differently), its step clock and its walking
// speed (a child born or arrived in the town walks slower than a founding
// child, and the save holds neither).
struct CitizenClock {
    std::uint32_t citizen = 0;
    float age_origin = 0;
    std::int64_t age_lived = 0;
    std::int64_t step_clock = 0;
    std::optional<float> normal_speed;
    bool operator==(const CitizenClock&) const = default;
};

// A message to the acting citizen's own records that names a building (the
// one a meal is eaten from, the house a citizen warms up in): the saved
// action keeps no building for such a message.
struct MessageTarget {
    std::uint32_t character = 0;
    std::uint32_t level = 0;  // kOnEmptyLevel: the on-empty action
    std::uint32_t entry = 0;
    std::uint64_t entity = 0;
    bool operator==(const MessageTarget&) const = default;
};

// A character's place in the character tree: its slot, the sequence number
// that decides which of two characters gives way, and its neighbours in its
// node's list. A load enters the characters afresh in another order.
struct TreeSlotRecord {
    std::int32_t slot = 0;
    std::uint8_t kind = 0;        // the tree's character kind: 0 citizen, 1 animal, 2 boat, 3 nomad
    std::uint32_t character = 0;  // the citizen, or the entity of the others
    std::uint64_t sequence = 0;
    std::int32_t next = -1;
    std::int32_t prev = -1;
    bool operator==(const TreeSlotRecord&) const = default;
};

struct CharacterTreeOrder {
    std::uint32_t slot_count = 0;
    std::uint64_t sequence = 0;
    std::vector<std::int32_t> free_list;
    std::vector<TreeSlotRecord> slots;  // the slots in use, in slot order
    // (node, its list's first slot) of every node that lists a slot.
    std::vector<std::pair<std::int32_t, std::int32_t>> heads;
    bool operator==(const CharacterTreeOrder&) const = default;
};

// What a tornado's component keeps no field for.
struct TornadoRun {
    std::uint32_t entity = 0;
    std::int32_t active = 0;
    float strength = 0;
    float rate = 0;
    std::uint8_t moving = 0;
    bool operator==(const TornadoRun&) const = default;
};

struct ContinuityRecord {
    RecordKeys keys = RecordKeys::TownIndices;
    std::vector<std::uint8_t> commute;  // the commute cycle's progress
    std::vector<WalkRecord> walks;
    // Per job id, the field of a job that the save lacks; and the registry's clock.
    std::vector<std::pair<std::int32_t, std::int32_t>> job_pass_marks;
    std::int64_t job_clock = 0;
    // The environment's temperature-noise offsets and tornado timer
    // (`save_environment_progress`); empty without an environment.
    std::vector<std::uint8_t> environment;
    // In citizen order; left out unless they name each citizen of the
    // loaded town, in order.
    std::vector<CitizenClock> citizen_clocks;
    // The saved entities in the order of the town's placed list (the save's
    // own list loses it when an entity leaves); only with save objects.
    std::vector<std::uint32_t> entity_order;
    std::vector<MessageTarget> message_targets;
    // The achievement tracker's turn (the achievement it looks at next), the
    // time each achievement has waited for its turn and the completed flags:
    // the save holds the goals' progress only.
    std::uint64_t achievement_cursor = 0;
    std::vector<std::uint64_t> achievement_waits;
    std::vector<std::uint8_t> achievements_done;
    // Where the map's regions stood in their scheduler bucket: how many
    // members were listed before them. A save keeps no slots for the regions
    // and a load registers them again after the saved members; put back at
    // this place, the bucket is visited as in the game that was saved, also
    // when members joined it after the regions. None: not known (an older
    // record, or a game without regions).
    std::optional<std::uint64_t> regions_at;
    // The position of each region's slot in that bucket, in the order they
    // were registered: members that join the bucket after the regions, and
    // the last slot moved into the place of one that leaves it, can split
    // the regions apart. Empty: not known (then `regions_at` places them).
    std::vector<std::uint64_t> region_positions;
    // The character tree as the running town had it; none when a character
    // of it has no key (left as the load builds it).
    std::optional<CharacterTreeOrder> tree;
    std::vector<TornadoRun> tornadoes;
    // The names players gave placed entities, by entity, in entity order:
    // the saved-town format keeps no name for an entity.
    std::vector<std::pair<std::uint32_t, std::string>> entity_names;
    // The growing entities whose shown growth has not caught up with their
    // growth yet, in entity order: the save keeps the level shown but not
    // that it still moves, and it goes on moving after a load only as it
    // would have in the running town.
    std::vector<std::uint32_t> growing_displays;
    bool operator==(const ContinuityRecord&) const = default;
};

// The town's record by its own indices.
ContinuityRecord make_continuity_record(const game::Town& town);
// The town's record (when there is a town) and the environment's progress,
// by the town's indices.
ContinuityRecord make_continuity_record(const SimState& sim);
// The same for the save that wrote `objects` for the town: it names the
// save's objects, and what a save keeps no object for is left out.
// `regions` are the scheduler slots of the map's regions, in the order they
// were registered (empty: none).
ContinuityRecord make_continuity_record(const SimState& sim, const SavedTownObjects& objects,
                                        std::span<const std::uint64_t> regions = {});

// The place of the regions' slots in their bucket (the members listed before
// the first of them), or none when they are not listed together in one bucket.
std::optional<std::uint64_t> map_regions_place(const core::Scheduler& scheduler,
                                               std::span<const std::uint64_t> regions);
// Moves the regions' slots, listed together at the end of their bucket as a
// load registers them, to the place the record kept (at most the end). The
// order of the other members and the bucket's cursor stay. Without a place,
// or when the slots are not so listed, nothing moves.
void place_map_regions(core::Scheduler& scheduler, std::span<const std::uint64_t> regions,
                       std::optional<std::uint64_t> at);
// The regions' slots put back where the record saw each of them (their
// positions), the members of the bucket filling the other places in their
// order; by the record's `regions_at` when it keeps no positions or they do
// not fit the bucket.
void place_map_regions(core::Scheduler& scheduler, std::span<const std::uint64_t> regions,
                       const ContinuityRecord& record);

// The record by the indices of the town a load made from the save, through
// the load's link: what the link does not know is left out.
ContinuityRecord record_by_town_indices(const ContinuityRecord& record, const SaveLink& link);

// Puts the record's values back into a town loaded from the same save (a
// record by town indices; one by save objects puts back only what names
// neither). A walk or message whose place holds no such action, a job the
// registry lacks and commute progress that does not fit the map are left as
// loaded.
void apply_continuity_record(game::Town& town, const ContinuityRecord& record);
// The town's part (when there is a town; by its save link when the record
// names save objects) and the environment's progress (when there is an
// environment and the record holds one that fits).
void apply_continuity_record(SimState& sim, const ContinuityRecord& record);
// The achievement tracker's part, once the tracker has been made for the
// achievement list and given the saved progress; left out when the record
// holds another number of achievements.
void apply_achievement_continuity(SimState& sim, const ContinuityRecord& record);

std::vector<std::uint8_t> encode_continuity_record(const ContinuityRecord& record, std::uint32_t game_state_crc);

// The record and the game-state CRC it was written for; an error for bytes
// that are no whole record or whose check value does not match.
std::expected<std::pair<ContinuityRecord, std::uint32_t>, std::string> decode_continuity_record(
    std::span<const std::uint8_t> bytes);

// A version-2 save file of the summary, the game state and the record.
std::expected<std::vector<std::uint8_t>, std::string> save_write_container_with_record(
    const formats::SaveSummary& summary, std::span<const std::uint8_t> game_state, const ContinuityRecord& record);

// The record of a save file that belongs to its game state; none (with an
// info line) when the file has none or one that does not match.
std::optional<ContinuityRecord> read_continuity_record(std::span<const std::uint8_t> file);

}  // namespace hm::sim
