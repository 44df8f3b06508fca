// The service's "Mod Manager Download" links, pasted by the player:
// "nxm://tarrowin/mods/{mod}/files/{file}?key=...&expires=...[&user_id=...]".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "hm/mods/site/error.hpp"
#include "hm/mods/site/records.hpp"

namespace hm::nexus {

// The link, or Unexpected "not a Tarrowin nxm:// link: {reason}".
[[nodiscard]] std::expected<mods::NxmLink, mods::ModSiteError> parse_nxm_link(std::string_view text);

// The value of the first "name=value" piece of the query (split at "&") whose
// name is exactly `name`, undecoded; none without one.
std::optional<std::string_view> query_param(std::string_view query, std::string_view name);

}  // namespace hm::nexus
