// Reading a mod's enabled flag and load index from the player's settings.
#include "hm/mods/packages/settings.hpp"

#include <string>

namespace hm::mods {
namespace {

// The key is a local string that dies on return, so the view handed back must point into the
// settings' own storage, never into the key.
std::optional<std::string_view> find_mod_key(const SettingsLookup& settings, std::string_view prefix,
                                             std::string_view name) {
    std::string key;
    key.reserve(prefix.size() + name.size());
    key.append(prefix).append(name);
    return settings.find(key);
}

// An optional "+" or "-", then one or more decimal digits, within i32: the
// settings store's own reading of integers.
std::optional<std::int32_t> parse_i32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Empty text and a lone sign both end here, so at least one digit is required.
    if (text.empty()) return std::nullopt;
    // One more than INT32_MAX, so that "-2147483648" passes the loop; "2147483648" passes it too
    // and is refused after the sign is applied.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Checked after every digit, so the next multiplication starts from at most 2^31 and
        // cannot overflow 64 bits, however long the text is.
        if (magnitude > kLimit) return std::nullopt;
    }
    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::optional<std::string_view> MapSettingsLookup::find(std::string_view map_key) const {
    const auto it = entries_.find(std::string(map_key));
    if (it == entries_.end()) return std::nullopt;
    // The view refers to the stored value, so it must not outlive that entry.
    return std::string_view(it->second);
}

bool mod_enabled_setting(const SettingsLookup& settings, std::string_view name, bool fallback) {
    const auto text = find_mod_key(settings, kEnabledKeyPrefix, name);
    if (!text) return fallback;
    // Only the exact text "true" enables; "True" or "1" gives false even when the fallback is
    // true.
    return *text == "true";
}

std::int32_t mod_index_setting(const SettingsLookup& settings, std::string_view name, std::int32_t fallback) {
    const auto text = find_mod_key(settings, kIndexKeyPrefix, name);
    if (!text) return fallback;
    return parse_i32(*text).value_or(fallback);
}

}  // namespace hm::mods
