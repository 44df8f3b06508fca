// Site addresses from the settings, checked before any request is built on them.
#include "hm/mods/site/origin.hpp"

#include "hm/core/text.hpp"

namespace hm::mods {

std::string https_origin_setting(const SettingsLookup& settings, std::string_view key, std::string_view fallback) {
    const auto value = settings.find(key);
    if (!value) return std::string(fallback);
    std::string_view origin = core::trim_white_space(*value);
    while (origin.ends_with('/')) origin.remove_suffix(1);
    constexpr std::string_view kScheme = "https://";
    if (origin.size() <= kScheme.size() || core::ascii_lower(origin.substr(0, kScheme.size())) != kScheme) {
        return std::string(fallback);
    }
    // A host must follow the scheme.
    if (std::string_view("/?#:@").find(origin[kScheme.size()]) != std::string_view::npos) return std::string(fallback);
    for (const char c : origin) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return std::string(fallback);
    }
    return std::string(origin);
}

}  // namespace hm::mods
