// One accepted connection's life on its own thread: a health probe, or a
// WebSocket session of the relay protocol.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "hm/server/serve.hpp"

namespace hm::server {

// Runs on the connection's thread until the connection has ended. The socket
// belongs to `context`, which nothing else runs; `address` is the key of its
// remote address for the per-address shares.
void serve_connection(boost::asio::io_context& context, boost::asio::ip::tcp::socket socket,
                      std::shared_ptr<ServerState> state, std::uint64_t id, std::string address);

}  // namespace hm::server
