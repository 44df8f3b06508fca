// How the mod-site agents reach the network: the certificates they trust, their
// time limit and, for tests on this machine only, plain HTTP to 127.0.0.1.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "hm/mods/packages/settings.hpp"

namespace hm::mods {

struct ModSiteTransport {
    // A PEM file of the certificate authorities to trust instead of the
    // system's; a test trusts the authority its local server made.
    std::optional<std::string> ca_bundle;
    // The whole call: connecting, sending, every redirect and the body.
    std::chrono::milliseconds timeout{std::chrono::seconds(600)};
    // Lets a first address of the form http://127.0.0.1[:port]/... through;
    // redirects stay https-only whatever this says.
    bool loopback_http = false;
    bool operator==(const ModSiteTransport&) const = default;
};

// The settings keys (section "Mod"), as map keys.
inline constexpr std::string_view kSiteCaBundleKey = "ModSiteCaBundle";
inline constexpr std::string_view kSiteTimeoutKey = "ModSiteTimeoutMs";
inline constexpr std::string_view kSiteLoopbackHttpKey = "ModSiteLoopbackHttp";

// The transport the settings ask for: "ModSiteCaBundle" a path (empty: the
// system's), "ModSiteTimeoutMs" a whole number of milliseconds from 1 to the
// default (anything else keeps the default), "ModSiteLoopbackHttp" exactly
// "true" to allow plain HTTP to 127.0.0.1.
ModSiteTransport mod_site_transport(const SettingsLookup& settings);

}  // namespace hm::mods
