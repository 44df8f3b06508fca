// How the mod list reads the player's choices: text values by map key
// ("ModEnabled_Harbour", "ModIndex_Harbour"), without seeing the
// application's settings store.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace hm::mods {

class SettingsLookup {
public:
    virtual ~SettingsLookup() = default;
    // The value stored under the map key, none when there is none. The view
    // lives as long as the store is not changed.
    virtual std::optional<std::string_view> find(std::string_view map_key) const = 0;
};

// A lookup in a map of key to value, such as the application's settings
// entries; the map must outlive the lookup.
class MapSettingsLookup final : public SettingsLookup {
public:
    explicit MapSettingsLookup(const std::map<std::string, std::string>& entries) : entries_(entries) {}
    std::optional<std::string_view> find(std::string_view map_key) const override;

private:
    const std::map<std::string, std::string>& entries_;
};

// A lookup that holds nothing (the headless tools' empty settings).
class NoSettings final : public SettingsLookup {
public:
    std::optional<std::string_view> find(std::string_view) const override { return std::nullopt; }
};

inline constexpr std::string_view kEnabledKeyPrefix = "ModEnabled_";
inline constexpr std::string_view kIndexKeyPrefix = "ModIndex_";

// "ModEnabled_" + name: true only for the exact text "true"; `fallback` when absent.
bool mod_enabled_setting(const SettingsLookup& settings, std::string_view name, bool fallback);

// "ModIndex_" + name: a signed 32-bit decimal with an optional sign;
// `fallback` when absent or not such a number.
std::int32_t mod_index_setting(const SettingsLookup& settings, std::string_view name, std::int32_t fallback);

}  // namespace hm::mods
