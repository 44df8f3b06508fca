// The program's name and version, as the banner, recordings and the relay show them.
#pragma once

#include <string>
#include <string_view>

namespace hm::core {

inline constexpr std::string_view kDisplayName = "Hollen-Mark";
inline constexpr std::string_view kEditionWord = "More";
inline constexpr std::string_view kVersion = "0.5.0";

// The short commit hash of the build, "unknown" outside a checkout.
std::string_view build_hash();
// "0.5.0-<hash>".
std::string version_text();
// "Hollen-Mark More 0.5.0-<hash>".
std::string version_banner();

}  // namespace hm::core
