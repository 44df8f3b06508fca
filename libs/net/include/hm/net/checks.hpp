// The relay's comparison of the players' state digests: every expected
// reporter's digest of one update is collected, then the relay says whether
// they agree and, when they differ, whose game the others go on from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace hm::net {

// A digest's epoch is taken when it is the room's or at most this far above
// it: players move on one epoch at each resync, so a larger leap is no
// player's, and would stop every later verdict of the room.
inline constexpr std::uint32_t kEpochLeap = 2;
// Updates waiting for a verdict in one room; past it, the oldest goes.
inline constexpr std::size_t kMaxPendingDigestUpdates = 64;

struct DigestChecks {
    std::uint32_t epoch = 0;  // the newest epoch seen
    // Update -> player -> digest, for updates of the current epoch without a verdict yet.
    std::map<std::uint64_t, std::map<std::uint8_t, std::uint32_t>> updates;
};

struct Verdict {
    std::uint64_t update = 0;
    bool differ = false;
    std::uint8_t kept = 255;  // 255: the players agree, or the relay's own game is kept
    friend bool operator==(const Verdict&, const Verdict&) = default;
};

// Stores one digest (an older epoch, or one that leaps too far, is ignored; a
// newer one clears what is pending) and returns the verdict of its update
// once it is complete.
std::optional<Verdict> record_digest(DigestChecks& checks, std::uint8_t player, std::uint32_t epoch,
                                     std::uint64_t update, std::uint32_t crc,
                                     std::span<const std::uint8_t> expected);

// The verdict of one update when every expected reporter has reported; the
// update's entry is removed with it.
std::optional<Verdict> compare_update_digests(DigestChecks& checks, std::uint64_t update,
                                              std::span<const std::uint8_t> expected);

// The verdicts of every pending update that is complete, oldest first.
std::vector<Verdict> evaluate_pending_digests(DigestChecks& checks, std::span<const std::uint8_t> expected);

}  // namespace hm::net
