// The settings file's text form and the store's typed getters and setters.
#include <limits>

#include "hm/app/settings/settings.hpp"

namespace hm::app {
namespace {

unsigned char byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

bool is_ascii_space(unsigned char c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

// U+0085 and U+00A0.
bool is_space2(unsigned char a, unsigned char b) { return a == 0xC2 && (b == 0x85 || b == 0xA0); }

// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_space3(unsigned char a, unsigned char b, unsigned char c) {
    if (a == 0xE1) return b == 0x9A && c == 0x80;
    if (a == 0xE2 && b == 0x80) return c <= 0x8A ? c >= 0x80 : (c == 0xA8 || c == 0xA9 || c == 0xAF);
    if (a == 0xE2 && b == 0x81) return c == 0x9F;
    if (a == 0xE3) return b == 0x80 && c == 0x80;
    return false;
}

std::size_t leading_space(std::string_view s) {
    const std::size_t n = s.size();
    if (n >= 1 && is_ascii_space(byte_at(s, 0))) return 1;
    if (n >= 2 && is_space2(byte_at(s, 0), byte_at(s, 1))) return 2;
    if (n >= 3 && is_space3(byte_at(s, 0), byte_at(s, 1), byte_at(s, 2))) return 3;
    return 0;
}

std::size_t trailing_space(std::string_view s) {
    const std::size_t n = s.size();
    if (n >= 1 && is_ascii_space(byte_at(s, n - 1))) return 1;
    if (n >= 2 && is_space2(byte_at(s, n - 2), byte_at(s, n - 1))) return 2;
    if (n >= 3 && is_space3(byte_at(s, n - 3), byte_at(s, n - 2), byte_at(s, n - 1))) return 3;
    return 0;
}

std::string map_key(std::string_view section, std::string_view key) {
    std::string k;
    k.reserve(section.size() + key.size());
    k.append(section);
    k.append(key);
    return k;
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

const std::string* find_entry(const Settings& store, std::string_view section, std::string_view key) {
    auto it = store.entries.find(map_key(section, key));
    return it == store.entries.end() ? nullptr : &it->second;
}

SettingsResult set_entry(Settings& store, std::string_view section, std::string_view key, std::string value) {
    std::string k = map_key(section, key);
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

std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = leading_space(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

void settings_parse_text(Settings& store, std::string_view text) {
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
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

std::optional<std::int32_t> parse_settings_int(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kLimit) return std::nullopt;
    }
    const std::int64_t v = negative ? -magnitude : magnitude;
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

void settings_get_int(const Settings& store, std::string_view section, std::string_view key, std::int32_t& value) {
    if (const auto* text = find_entry(store, section, key)) {
        if (auto v = parse_settings_int(*text)) value = *v;
    }
}

void settings_get_bool(const Settings& store, std::string_view section, std::string_view key, bool& value) {
    if (const auto* text = find_entry(store, section, key)) value = *text == "true";
}

std::optional<std::string> settings_get_string(const Settings& store, std::string_view section,
                                               std::string_view key) {
    const auto* text = find_entry(store, section, key);
    if (text == nullptr) return std::nullopt;
    const std::string_view trimmed = trim_white_space(*text);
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
