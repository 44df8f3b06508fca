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

#include "hm/formats/save/summary.hpp"
#include "hm/game/model/town.hpp"
#include "hm/sim/base/state.hpp"

namespace hm::sim {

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
// started anew from it rounds differently) and its step clock.
struct CitizenClock {
    float age_origin = 0;
    std::int64_t age_lived = 0;
    std::int64_t step_clock = 0;
    bool operator==(const CitizenClock&) const = default;
};

struct ContinuityRecord {
    std::vector<std::uint8_t> commute;  // the commute cycle's progress
    std::vector<WalkRecord> walks;
    // Per job id, the field of a job that the save lacks; and the registry's clock.
    std::vector<std::pair<std::int32_t, std::int32_t>> job_pass_marks;
    std::int64_t job_clock = 0;
    // The environment's temperature-noise offsets and tornado timer
    // (`save_environment_progress`); empty without an environment.
    std::vector<std::uint8_t> environment;
    // In citizen order; left out when the loaded town has another count.
    std::vector<CitizenClock> citizen_clocks;
    bool operator==(const ContinuityRecord&) const = default;
};

ContinuityRecord make_continuity_record(const game::Town& town);
// The town's record (when there is a town) and the environment's progress.
ContinuityRecord make_continuity_record(const SimState& sim);

// Puts the record's values back into a town loaded from the same save.
// A walk whose place holds no move action, a job the registry lacks and
// commute progress that does not fit the map are left as loaded.
void apply_continuity_record(game::Town& town, const ContinuityRecord& record);
// The town's part (when there is a town) and the environment's progress
// (when there is an environment and the record holds one that fits).
void apply_continuity_record(SimState& sim, const ContinuityRecord& record);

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
