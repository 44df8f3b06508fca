// The Hello of a multiplayer game.
#include "hm/app/gameplay/network/hello.hpp"

#include "hm/app/hooks/rule_hooks.hpp"
#include "hm/core/version.hpp"
#include "hm/formats/pkg/index.hpp"

namespace hm::app {

// Describes this program to the other side of a connection: protocol version, version banner, and
// fingerprints of the base content, the mods and the rule hooks.
net::client_message::Hello hello_info(const formats::ResourceIndex& resources) {
    const formats::ContentFingerprint packages = formats::pkg_content_fingerprint(resources);
    return net::client_message::Hello{net::kProtocolVersion, core::version_banner(), packages.base, packages.mods,
                                      rule_hooks_crc()};
}

}  // namespace hm::app
