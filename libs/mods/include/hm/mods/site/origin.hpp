// A site's address from the settings: the sites are reached over https only,
// so a setting that names anything else is not used.
#pragma once

#include <string>
#include <string_view>

#include "hm/mods/packages/settings.hpp"

namespace hm::mods {

// The https origin a setting names: its value trimmed, trailing slashes
// dropped, "https://" (any case) then a host, and no blank or control
// character. No setting, or anything else, gives the fallback.
std::string https_origin_setting(const SettingsLookup& settings, std::string_view key, std::string_view fallback);

}  // namespace hm::mods
