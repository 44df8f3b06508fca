// Digest comparison of one room.
#include "hm/net/checks.hpp"

#include <algorithm>

namespace hm::net {

// Files one player's digest under its update and judges that update at once. The result stays
// empty until each expected player has reported, and also for a report outside the accepted
// epochs.
std::optional<Verdict> record_digest(DigestChecks& checks, std::uint8_t player, std::uint32_t epoch,
                                     std::uint64_t update, std::uint32_t crc,
                                     std::span<const std::uint8_t> expected) {
    // The first test keeps the unsigned subtraction from wrapping.
    if (epoch < checks.epoch || epoch - checks.epoch > kEpochLeap) return std::nullopt;
    // A newer epoch drops all pending digests, so digests of two epochs are never compared.
    if (epoch > checks.epoch) {
        checks.epoch = epoch;
        checks.updates.clear();
    }
    // Only an update not yet held needs room, so a further report for a pending one evicts
    // nothing.
    if (!checks.updates.contains(update) && checks.updates.size() >= kMaxPendingDigestUpdates) {
        checks.updates.erase(checks.updates.begin());
    }
    checks.updates[update][player] = crc;
    return compare_update_digests(checks, update, expected);
}

std::optional<Verdict> compare_update_digests(DigestChecks& checks, std::uint64_t update,
                                              std::span<const std::uint8_t> expected) {
    const auto it = checks.updates.find(update);
    if (it == checks.updates.end() || it->second.empty() || expected.empty()) return std::nullopt;
    std::vector<std::uint32_t> digests;
    digests.reserve(expected.size());
    for (const auto player : expected) {
        const auto d = it->second.find(player);
        // One missing player leaves the entry in place for a later call.
        if (d == it->second.end()) return std::nullopt;
        digests.push_back(d->second);
    }
    checks.updates.erase(it);

    if (std::all_of(digests.begin(), digests.end(), [&](std::uint32_t d) { return d == digests.front(); })) {
        return Verdict{update, false, 255};
    }
    if (std::find(expected.begin(), expected.end(), std::uint8_t{255}) != expected.end()) {
        return Verdict{update, true, 255};
    }
    // The most widely held digest wins; among equally held ones, the lowest
    // player number holding one of them.
    std::size_t best = 0;
    std::uint8_t kept = 255;
    // With expected {2, 0, 1, 3} and digests {A, B, A, B}, each digest is held twice: kept becomes
    // 2, then 0, and stays 0.
    for (std::size_t i = 0; i < digests.size(); ++i) {
        const auto held = static_cast<std::size_t>(std::count(digests.begin(), digests.end(), digests[i]));
        if (held > best || (held == best && expected[i] < kept)) {
            best = held;
            kept = expected[i];
        }
    }
    return Verdict{update, true, kept};
}

std::vector<Verdict> evaluate_pending_digests(DigestChecks& checks, std::span<const std::uint8_t> expected) {
    std::vector<std::uint64_t> pending;
    pending.reserve(checks.updates.size());
    // The keys are copied first because compare_update_digests erases entries from the map being
    // walked.
    for (const auto& [update, _] : checks.updates) pending.push_back(update);
    std::vector<Verdict> verdicts;
    for (const auto update : pending) {
        if (auto v = compare_update_digests(checks, update, expected)) verdicts.push_back(*v);
    }
    return verdicts;
}

}  // namespace hm::net
