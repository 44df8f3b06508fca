// Hosting on this computer: a relay started inside the game's own process on
// the port of a local relay address, and the address that other players
// should type to reach it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace hm::app {

// Where the relay listens and which address the address search aims at. The
// defaults serve every IPv4 and IPv6 interface, so that other computers can
// join; `loopback_host_options` keeps the relay to this computer.
struct HostHereOptions {
    std::string listen_v4 = "0.0.0.0";
    std::string listen_v6 = "[::]";
    std::string probe_address = "192.0.2.1";  // reserved for documentation: never reached
    std::uint16_t probe_port = 9;
};
HostHereOptions loopback_host_options();

// A relay started here. It stops taking connections once the last copy of
// `running` is gone (the connections open then go on until their players
// leave).
struct HostedRelay {
    std::string address;  // for the other players
    std::shared_ptr<void> running;
};

// Starts the relay at the port. Nothing when the port is taken (logged; the
// game then uses the relay that listens there).
std::optional<HostedRelay> host_here_start_relay(std::uint16_t port, const HostHereOptions& options = {});

// "ws://{address}:{port}" with the local address through which this computer
// would reach the probe address (a connected UDP socket, which sends
// nothing), or "ws://<this computer's address>:{port}" when there is none.
std::string this_computer_relay_address(std::uint16_t port, const HostHereOptions& options);

}  // namespace hm::app
