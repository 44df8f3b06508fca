// The relay of a player who hosts on this computer.
#include "hm/app/host_here/host_here.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/core.h>

#include "hm/core/log.hpp"
#include "hm/server/server.hpp"

namespace hm::app {

// Starts a relay server on this computer and works out the address other players can use to reach
// it. The start comes first; only a relay that runs gets an address. The address comes from the
// system's own routing choice, and a placeholder text takes its place when any step fails, so a
// failed lookup never stops the hosting.
std::string this_computer_relay_address(std::uint16_t port, const HostHereOptions& options) {
    namespace asio = boost::asio;
    using udp = asio::ip::udp;
    const auto placeholder = fmt::format("ws://<this computer's address>:{}", port);
    asio::io_context context;
    boost::system::error_code ec;
    udp::socket socket(context);
    // Port 0 lets the system pick a free port; the relay's own port is not touched.
    if (socket.open(udp::v4(), ec) || socket.bind({asio::ip::address_v4::any(), 0}, ec)) return placeholder;
    // Numeric only: finding the address must not ask a name server.
    udp::resolver resolver(context);
    const auto targets = resolver.resolve(options.probe_address, std::to_string(options.probe_port),
                                          udp::resolver::numeric_host | udp::resolver::numeric_service, ec);
    if (ec) return placeholder;
    bool connected = false;
    for (const auto& target : targets) {
        // Connecting a UDP socket sends no packet. It only makes the system choose a route, and
        // with it the local address read below.
        if (!socket.connect(target.endpoint(), ec)) {
            connected = true;
            break;
        }
    }
    if (!connected) return placeholder;
    const auto local = socket.local_endpoint(ec);
    if (ec || local.address().is_unspecified()) return placeholder;
    return fmt::format("ws://{}:{}", local.address().to_string(), port);
}

namespace {

server::ServerConfig host_here_config(std::uint16_t port, const HostHereOptions& options) {
    server::ServerConfig config;
    config.listen = fmt::format("{}:{}", options.listen_v4, port);
    // ws://[::1]:PORT counts as local, so the relay answers there too.
    config.also_listen = fmt::format("{}:{}", options.listen_v6, port);
    config.store.reset();
    config.room_limit = 100;
    return config;
}

void log_port_taken(std::uint16_t port, const std::string& why) {
    core::logger("hollenmark::platform::host_here")
        ->info("multiplayer: port {} is taken ({}); using the server there", port, why);
}

}  // namespace

// Listens on the loopback addresses only, so the relay is out of reach for other computers.
HostHereOptions loopback_host_options() { return {"127.0.0.1", "[::1]", "127.0.0.1", 9}; }

std::optional<HostedRelay> host_here_start_relay(std::uint16_t port, const HostHereOptions& options) {
    auto started = server::start_stoppable_relay_server(host_here_config(port, options));
    // A failed start is not an error for the player: the caller gets nothing back and the log
    // names the reason.
    if (!started) {
        log_port_taken(port, started.error());
        return std::nullopt;
    }
    return HostedRelay{this_computer_relay_address(port, options), std::move(started->running)};
}

}  // namespace hm::app
