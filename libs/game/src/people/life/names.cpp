// Name generation over a four-letter transition table.
#include "hm/game/people/life/names.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "hm/core/assert.hpp"

namespace hm::game {

namespace {

// Bits 0 to 25 of a followers mask stand for the letters a to z, and bit 26 says that the name may
// end there.
constexpr std::uint32_t kEndSymbol = 26;
constexpr std::int32_t kAttempts = 50;

// The first letter goes into the highest byte, so comparing keys as numbers orders them like the
// letters themselves. "anna" becomes 0x616E6E61.
std::uint32_t key_of(const std::array<std::uint8_t, 4>& letters) {
    return (std::uint32_t{letters[0]} << 24) | (std::uint32_t{letters[1]} << 16) | (std::uint32_t{letters[2]} << 8) |
           std::uint32_t{letters[3]};
}

// The binary search needs the transitions sorted by ascending key. A context that isn't in the
// table gives null, which ends the name in name_from_ngrams.
const formats::NameTransition* find_transition(const formats::NameDatabase& db, std::uint32_t key) {
    const auto it = std::lower_bound(db.transitions.begin(), db.transitions.end(), key,
                                     [](const formats::NameTransition& t, std::uint32_t k) { return key_of(t.context) < k; });
    if (it == db.transitions.end() || key_of(it->context) != key) return nullptr;
    return &*it;
}

// The k-th set bit of the mask, counted from bit 0.
std::uint32_t nth_set_bit(std::uint32_t mask, std::uint32_t k) {
    // Each pass clears the lowest set bit. For mask 0b10110 and k = 1, bit 1 goes and the lowest
    // one left is bit 2. The index must stay below the number of set bits.
    for (std::uint32_t i = 0; i < k; ++i) mask &= mask - 1;
    return static_cast<std::uint32_t>(std::countr_zero(mask));
}

}  // namespace

std::string name_from_ngrams(const formats::NameDatabase& db, core::Mt19937& rng, std::int32_t min_length,
                             std::int32_t max_length) {
    // The upper bound keeps the letters inside the 256-byte buffers: with 127, at most 251 are
    // added to the first 4, which makes 255. The lower one keeps the range for the target from
    // being inverted.
    HM_ASSERT(max_length >= min_length + 4 && max_length <= 127, "name length bounds out of range");
    // A database without a start, or whose start names no transition, gives
    // no name rather than stopping the town: it comes from a resource file.
    if (db.starts.empty()) return {};
    const std::uint32_t s = core::rand_below(rng, static_cast<std::uint32_t>(db.starts.size()));
    if (db.starts[s] >= db.transitions.size()) return {};
    const formats::NameTransition& start = db.transitions[db.starts[s]];
    // The letters as stored (the lookups compare them) and the name itself,
    // whose first letter is upper case.
    std::array<std::uint8_t, 256> lower{};
    std::array<std::uint8_t, 256> name{};
    for (std::size_t i = 0; i < 4; ++i) lower[i] = name[i] = start.context[i];
    name[0] = static_cast<std::uint8_t>(name[0] - 32);
    std::size_t length = 4;

    // Both numbers count letters added after the four starting ones. The target is where the name
    // begins looking for an end, and the limit is the hard stop.
    const std::int32_t target = core::rand_range(rng, min_length, max_length - 4);
    const std::int32_t limit = 2 * max_length - 3;
    if (limit >= 0) {
        std::int32_t added = 0;
        std::size_t last_end = 0;  // 0: none recorded
        for (;;) {
            const std::array<std::uint8_t, 4> tail{lower[length - 4], lower[length - 3], lower[length - 2],
                                                   lower[length - 1]};
            const formats::NameTransition* t = find_transition(db, key_of(tail));
            if (t == nullptr || t->followers == 0) break;
            // Past the maximum, the name stops at the first context that can end.
            if (added >= max_length && t->can_end != 0) break;
            if (t->can_end != 0) last_end = length;
            const std::uint32_t k = core::rand_below(rng, static_cast<std::uint32_t>(std::popcount(t->followers)));
            const std::uint32_t symbol = nth_set_bit(t->followers, k);
            if (symbol == kEndSymbol) break;
            // From the target on, the name ends as soon as the end is among the followers, and the
            // letter just drawn is dropped.
            if (added >= target && (t->followers & (1u << kEndSymbol)) != 0) break;
            lower[length] = name[length] = static_cast<std::uint8_t>('a' + symbol);
            ++length;
            ++added;
            if (added == limit) {
                // Cut off by the limit, the name falls back to the last length at which it could
                // end, or keeps its full length if there was none.
                if (last_end >= 1) length = last_end;
                break;
            }
        }
    }
    std::string out(reinterpret_cast<const char*>(name.data()), length);
    if (const auto nul = out.find('\0'); nul != std::string::npos) out.resize(nul);
    return out;
}

// Retries until a name is long enough and not already in the database's list, which must be sorted
// for the search. After 50 failures the last attempt is returned as it is, so the caller can get a
// short, listed or empty name.
std::string generate_name(const formats::NameDatabase& db, core::Mt19937& rng, std::int32_t min_length,
                          std::int32_t max_length) {
    std::string name;
    for (std::int32_t attempt = 0; attempt < kAttempts; ++attempt) {
        name = name_from_ngrams(db, rng, min_length, max_length);
        if (static_cast<std::int64_t>(name.size()) < min_length) continue;
        if (std::binary_search(db.names.begin(), db.names.end(), name)) continue;
        return name;
    }
    return name;
}

}  // namespace hm::game
