// What a game tells the relay when it connects, so that the relay lets only
// games that would stay in step share a room: the protocol, the program's
// version banner, and the fingerprints of the base packages, the mod
// packages and the rule hooks. The multiplayer dialog and the relay run send
// the same Hello.
#pragma once

#include "hm/net/relay_message.hpp"

namespace hm::formats {
class ResourceIndex;
}  // namespace hm::formats

namespace hm::app {

// Protocol 4, the version banner, the package fingerprints of the mounted
// packages and the rule hooks' fingerprint, read afresh.
net::client_message::Hello hello_info(const formats::ResourceIndex& resources);

}  // namespace hm::app
