// The settings file's text form and the store's typed getters and setters.
#include <limits>

#include "hm/app/settings/settings.hpp"

namespace hm::app {
namespace {

// Converts between the settings file's "key=value" lines and the store's map of texts, and gives
// typed access to that map. Section and key are joined with no separator, so "Video" and "Width"
// become "VideoWidth", and two pairs that join to the same text share one entry. Getters look up
// that joined key and setters go through set_entry, which refuses what the line format could not
// carry. Numbers and booleans stay text in the store and are parsed at each read.
std::string map_key(std::string_view section, std::string_view key) {
    std::string k;
    k.reserve(section.size() + key.size());
    k.append(section);
    k.append(key);
    return k;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The result points into the store's own entry, so use it before that entry is changed or removed.
const std::string* find_entry(const Settings& store, std::string_view section, std::string_view key) {
    auto it = store.entries.find(map_key(section, key));
    return it == store.entries.end() ? nullptr : &it->second;
}

SettingsResult set_entry(Settings& store, std::string_view section, std::string_view key, std::string value) {
    std::string k = map_key(section, key);
    // The parser cuts at the first "=", so key "a=b" with value "c" would read back as key "a"
    // with value "b=c". A value may hold "=" freely. A refusal leaves the store untouched.
    if (has_line_break(k) || k.find('=') != std::string::npos) {
        return std::unexpected(std::string("settings key holds a line break or \"=\""));
    }
    if (has_line_break(value)) {
        return std::unexpected("settings value of " + k + " holds a line break");
    }
    store.entries.insert_or_assign(std::move(k), std::move(value));
    return {};
}

}  // namespace

// Adds to what the store already holds, so the caller clears it first for a fresh read. When a key
// occurs twice, the later line wins.
void settings_parse_text(Settings& store, std::string_view text) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        // Only a CR directly before an LF belongs to the line ending.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        // Lines without "=" are dropped and will be gone after the next store, as the store keeps
        // entries only.
        if (eq == std::string_view::npos) continue;
        store.entries.insert_or_assign(std::string(trim_white_space(line.substr(0, eq))),
                                       std::string(trim_white_space(line.substr(eq + 1))));
    }
}

SettingsFileText settings_file_text(const Settings& store) {
    SettingsFileText out;
    for (const auto& [key, value] : store.entries) {
        // A CR inside a line reads back unchanged; only an LF would split it.
        if (key.find_first_of("\n=") != std::string::npos || value.find('\n') != std::string::npos) {
            ++out.skipped;
            continue;
        }
        out.text.append(key);
        out.text.push_back('=');
        out.text.append(value);
        out.text.push_back('\n');
    }
    return out;
}

// The whole text must be a number: "+5" and "-5" parse, while "5x", " 5", "-" and the empty text
// do not.
std::optional<std::int32_t> parse_settings_int(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // The magnitude may reach 2147483648 because -2147483648 is valid; the positive case is
    // refused after the sign is applied.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        // Testing after each digit keeps the 64-bit sum from overflowing on long input.
        if (magnitude > kLimit) return std::nullopt;
    }
    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// The caller puts the default in value beforehand; it is changed only by an entry that parses.
void settings_get_int(const Settings& store, std::string_view section, std::string_view key, std::int32_t& value) {
    if (const auto* text = find_entry(store, section, key)) {
        if (auto v = parse_settings_int(*text)) value = *v;
    }
}

void settings_get_bool(const Settings& store, std::string_view section, std::string_view key, bool& value) {
    // The match is exact: "True" or "1" gives false, and only a missing entry keeps the caller's
    // value.
    if (const auto* text = find_entry(store, section, key)) value = *text == "true";
}

std::optional<std::string> settings_get_string(const Settings& store, std::string_view section,
                                               std::string_view key) {
    const auto* text = find_entry(store, section, key);
    if (text == nullptr) return std::nullopt;
    const std::string_view trimmed = trim_white_space(*text);
    // A blank value counts as unset, so storing an empty string reads back as no value.
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

SettingsResult settings_set_int(Settings& store, std::string_view section, std::string_view key, std::int32_t value) {
    return set_entry(store, section, key, std::to_string(value));
}

SettingsResult settings_set_bool(Settings& store, std::string_view section, std::string_view key, bool value) {
    return set_entry(store, section, key, value ? "true" : "false");
}

SettingsResult settings_set_string(Settings& store, std::string_view section, std::string_view key,
                                   std::string_view value) {
    return set_entry(store, section, key, std::string(value));
}

}  // namespace hm::app
