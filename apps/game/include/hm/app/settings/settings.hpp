// The settings store: every persistent preference of the program as text keys
// and values, kept in one file of "key=value" lines. A section is only the
// first half of a key: section "Video" and key "Width" make "VideoWidth".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hm/core/text.hpp"

namespace hm::app {

struct Settings {
    // std::string compares bytes as unsigned, so this is the byte order of the keys.
    std::map<std::string, std::string> entries;
    // Only a store that may reach the user's file has this set (settings_load does).
    bool persist = false;
};

// A setter's refusal: the entry would not read back as one line of the file.
using SettingsResult = std::expected<void, std::string>;

// HOLLENMARK_SETTINGS when set (none when set to the empty text), else
// tarrowin-wasm/settings.txt in the configuration folder; none without one.
std::optional<std::filesystem::path> settings_path();

// Adds the entries of a settings file's text: lines end with LF (a CR before it
// is dropped), each is cut at its first "=", both sides lose their Unicode white
// space, a line without "=" is skipped and the last line of a key wins.
void settings_parse_text(Settings& store, std::string_view text);

struct SettingsFileText {
    std::string text;
    // Entries left out because they would not read back as themselves (a line
    // break in the key or value, or "=" in the key).
    std::size_t skipped = 0;
};
// One "key=value" line per entry, LF-terminated, in key order.
SettingsFileText settings_file_text(const Settings& store);

// The leading and trailing Unicode White_Space removed (the settings reading
// and the code around it use it under this name).
using core::trim_white_space;

// A signed 32-bit decimal: an optional "+" or "-", then one or more digits.
std::optional<std::int32_t> parse_settings_int(std::string_view text);

// The getters leave `value`, which holds the caller's default, unchanged when
// the entry is missing or does not read in the asked form. A present boolean is
// true only for the exact text "true".
void settings_get_int(const Settings& store, std::string_view section, std::string_view key, std::int32_t& value);
void settings_get_bool(const Settings& store, std::string_view section, std::string_view key, bool& value);
// The trimmed value; none when it is missing or empty.
std::optional<std::string> settings_get_string(const Settings& store, std::string_view section,
                                               std::string_view key);

// The setters insert or replace an entry in memory only. They refuse a key
// holding a line break or "=", and a value holding a line break, which would
// otherwise add further entries to the file; the store is then unchanged.
SettingsResult settings_set_int(Settings& store, std::string_view section, std::string_view key, std::int32_t value);
SettingsResult settings_set_bool(Settings& store, std::string_view section, std::string_view key, bool value);
SettingsResult settings_set_string(Settings& store, std::string_view section, std::string_view key,
                                   std::string_view value);

// Replaces the store's entries with those of the settings file, when there is
// one that reads as UTF-8; anything else leaves the store empty. A file that
// exists but cannot be read or is not UTF-8 is never written over: it is
// renamed to "<file>.unreadable" (or ".unreadable-N", the first free name)
// with a warning, and when that fails too, `persist` is cleared with a
// warning, so that this run does not write the settings at all.
void settings_read_file(Settings& store);
// The most a settings file may hold: a few hundred short lines in use.
inline constexpr std::uint64_t kSettingsFileLimit = 1ull << 20;

// Writes the whole store to the settings file, when `persist` is set and there
// is a settings path. The file is replaced through a temporary file, so a
// failure never leaves it half written, and it is readable by its owner only,
// since it may hold the mod site's API key. A failure is logged as a warning
// and given back as "{path}: {system error}", for a player who asked for the
// store to be told.
[[nodiscard]] std::expected<void, std::string> settings_store(const Settings& store);

}  // namespace hm::app
