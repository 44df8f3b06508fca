// Starting the relay: binding, the listener thread and its accept loop, and
// one thread per accepted connection within the connection limit.
#include <pthread.h>

#include <atomic>
#include <utility>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <fmt/core.h>

#include "hm/core/lasting.hpp"
#include "hm/core/log.hpp"
#include "hm/net/relay_message.hpp"
#include "hm/server/connection.hpp"
#include "hm/server/server.hpp"
#include "hm/server/watch.hpp"

namespace hm::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

std::string endpoint_text(const tcp::endpoint& ep) {
    return peer_text_of(ep.address().to_string(), ep.port(), ep.address().is_v6());
}

// Binds a listener to the first address that the text resolves to and that
// can be bound.
std::expected<tcp::acceptor, std::string> bind_listener(asio::io_context& context, const std::string& listen) {
    // The last colon splits host from port, so "[::1]:8080" gives "[::1]" and "8080"; the brackets
    // come off below because the resolver takes the bare address.
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos) return std::unexpected("invalid socket address");
    auto host = listen.substr(0, colon);
    const auto port = listen.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    tcp::resolver resolver(context);
    error_code ec;
    // With numeric_service the port must be a number; a service name such as "http" is an error.
    const auto results = resolver.resolve(host, port, tcp::resolver::numeric_service, ec);
    if (ec) return std::unexpected(ec.message());
    if (results.empty()) return std::unexpected("could not resolve to any addresses");
    // Keeps the latest failure, so when no address can be bound the caller sees the reason for the
    // last one tried.
    std::string last_error;
    for (const auto& entry : results) {
        tcp::acceptor acceptor(context);
        const auto ep = entry.endpoint();
        if (acceptor.open(ep.protocol(), ec)) {
            last_error = ec.message();
            continue;
        }
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        // The other family gets a listener of its own.
        if (ep.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
        // Listening is tried only once bind has succeeded, and ec then holds the error of
        // whichever step failed. On continue the acceptor is destroyed, which closes its socket.
        if (acceptor.bind(ep, ec) || acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
            last_error = ec.message();
            continue;
        }
        return acceptor;
    }
    return std::unexpected(last_error);
}

// What the listener thread works on. Pending accept handlers hold plain references to this object
// and to elements of acceptors, so it must outlive the loop and the vector must not change once
// the thread runs. The context is declared before the acceptors so that it is destroyed after
// them.
struct Listener {
    std::unique_ptr<asio::io_context> context;
    std::vector<tcp::acceptor> acceptors;
    std::shared_ptr<ServerState> state;
    std::atomic<std::uint64_t> next_id{0};
    std::atomic<bool> stopping{false};
};

// Runs on the listener thread, for each accepted socket. It checks the total limit, then the limit
// per address, counts the connection under both and hands the socket to a detached thread. Each
// count taken here is given back once through done, by that thread or by the catch below.
void start_connection_thread(Listener& l, std::shared_ptr<asio::io_context> context, tcp::socket socket) {
    const auto id = l.next_id.fetch_add(1);
    auto& state = *l.state;
    error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    // If the peer has already gone the address is empty. Such a connection skips the limit per
    // address but is still counted, under the empty key, so done works the same for it.
    const auto address = ec ? std::string() : net::address_key(remote.address().to_string());
    const auto refuse = [&] {
        error_code ignored;
        socket.close(ignored);
    };
    // The check and the later increment need no common lock, because this listener's thread alone
    // raises the count; other threads only lower it.
    if (state.live_connections.load() >= state.limits.max_connections) {
        server_log()->debug("refused a connection: {} are open", state.limits.max_connections);
        return refuse();
    }
    {
        std::lock_guard guard(state.lock);
        // A new address starts at zero. With a limit of 4, the fourth connection finds 3 and is
        // let in, and the fifth finds 4 and is refused.
        auto& open = state.connections_by_address[address];
        if (!address.empty() && open >= state.limits.connections_per_address) {
            net::log_refusal(state.rooms, address, "connections", fmt::format("{} connections open: no more", open));
            return refuse();
        }
        ++open;
    }
    // Counted before the thread starts, so the next accept already sees this connection.
    ++state.live_connections;
    // Takes its arguments as parameters and captures nothing, since a copy of it runs in the
    // thread after this function has returned. Erasing an entry at zero keeps the map to addresses
    // with open connections.
    const auto done = [](ServerState& s, const std::string& a) {
        {
            std::lock_guard guard(s.lock);
            const auto it = s.connections_by_address.find(a);
            if (it != s.connections_by_address.end() && --it->second == 0) s.connections_by_address.erase(it);
        }
        --s.live_connections;
    };
    try {
        // The socket goes before its context.
        std::thread([context = std::move(context), socket = std::make_unique<tcp::socket>(std::move(socket)),
                     state = l.state, id, address, done]() mutable {
            // Blocks until the connection is over; the counts go down only after that, once the
            // socket is destroyed.
            serve_connection(*context, std::move(*socket), state, id, address);
            socket.reset();
            done(*state, address);
        }).detach();
    } catch (const std::system_error& e) {
        // The socket went with the thread's data: the connection is dropped.
        done(state, address);
        server_log()->error("a connection thread: {}", e.what());
    }
}

void accept_next(Listener& l, tcp::acceptor& acceptor) {
    // Ends the chain of accepts: after a stop, a handler that still runs starts no new one.
    if (l.stopping || !acceptor.is_open()) return;
    // The connection's socket belongs to the context that its own thread runs.
    auto context = std::make_shared<asio::io_context>(1);
    // Held by pointer because the socket must stay in place until the accept completes, long after
    // this function returns.
    auto socket = std::make_shared<tcp::socket>(*context);
    acceptor.async_accept(*socket, [&l, &acceptor, socket, context](error_code ec) mutable {
        // Accept errors are dropped; the loop accepts again at once.
        if (!ec) start_connection_thread(l, context, std::move(*socket));
        // Even a moved-from socket refers to its context when destroyed, so it goes before the
        // handler lets go of that context.
        socket.reset();
        accept_next(l, acceptor);
    });
}

// Owning a shared pointer here keeps the Listener alive for the handlers, which hold references
// only.
void relay_accept_loop(std::shared_ptr<Listener> listener) {
    set_current_thread_name("hollenmark-server");
    for (auto& acceptor : listener->acceptors) accept_next(*listener, acceptor);
    // run returns when the context is stopped or has no work left, and it must be restarted before
    // it can run again. Only the stopping flag ends the loop.
    while (!listener->stopping) {
        listener->context->run();
        listener->context->restart();
    }
}

// Closes the listeners on their own thread and ends its loop.
void stop_listener(const std::shared_ptr<Listener>& listener) {
    // Posting keeps the acceptors to the one thread that uses them. Connections already open go
    // on, as their threads own their context and share the state.
    asio::post(*listener->context, [listener] {
        // Set before the context is stopped; otherwise the loop would restart it and run on.
        listener->stopping = true;
        error_code ignored;
        for (auto& acceptor : listener->acceptors) acceptor.close(ignored);
        listener->context->stop();
    });
}

// Does all that can fail, and fills in the Listener completely, before the thread starts, because
// the thread reads it without a lock. An early error return destroys the Listener and closes what
// was bound.
std::expected<std::pair<std::string, std::shared_ptr<Listener>>, std::string> start_listener(
    const ServerConfig& config, std::shared_ptr<const ServerGame> game) {
    // The game data first: a relay that was asked to run rooms' games and
    // cannot would have its players check each other without being told.
    if (!game && config.game_data) {
        auto own = server_game_from_folder(*config.game_data);
        if (!own) return std::unexpected(own.error());
        game = std::make_shared<const ServerGame>(std::move(*own));
        server_log()->info("running rooms' games on the game data in {}", config.game_data->string());
    }
    auto listener = std::make_shared<Listener>();
    listener->context = std::make_unique<asio::io_context>(1);
    auto first = bind_listener(*listener->context, config.listen);
    if (!first) return std::unexpected(first.error());
    error_code ec;
    // Asks the socket for its address, since a configured port 0 is replaced by one that the
    // system picks.
    const auto local = first->local_endpoint(ec);
    if (ec) return std::unexpected(ec.message());
    listener->acceptors.push_back(std::move(*first));
    if (config.also_listen) {
        // Port 0 there means the port that the first listener got.
        auto also = *config.also_listen;
        // Only the final "0" is cut: if the first listener got port 4000, "[::1]:0" becomes
        // "[::1]:" and then "[::1]:4000".
        if (also.ends_with(":0")) also = fmt::format("{}{}", also.substr(0, also.size() - 1), local.port());
        // The second address is optional: a failure is logged and the relay runs on the first
        // alone.
        if (auto second = bind_listener(*listener->context, also)) {
            listener->acceptors.push_back(std::move(*second));
        } else {
            server_log()->warn("listening on {} only; {}: {}", endpoint_text(local), also, second.error());
        }
    }

    // Stays null when no folder is configured, and is passed on to the rooms that way.
    std::unique_ptr<net::TownStore> store;
    if (config.store) {
        server_log()->info("keeping rooms' towns in {}", config.store->string());
        store = std::make_unique<net::FolderTownStore>(*config.store, config.store_limits);
    }
    auto room_limits = config.room_limits;
    // The separate room_limit setting replaces whatever the copied limits held.
    room_limits.room_limit = config.room_limit;
    listener->state = std::make_shared<ServerState>(net::make_rooms(room_limits, std::move(store)), config.limits);
    listener->state->server_game = std::move(game);
    listener->state->watch_limits = config.watch_limits;
    try {
        // The thread gets its own shared pointer, so the Listener lives on whether or not the
        // caller keeps the returned one.
        std::thread(relay_accept_loop, listener).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(e.code().message());
    }
    const auto address = endpoint_text(local);
    server_log()->info("server (protocol {}) on ws://{}", net::kProtocolVersion, address);
    return std::pair{address, std::move(listener)};
}

}  // namespace

// Drops the returned Listener pointer, so nothing is left to stop the relay with: its thread runs
// until the process ends.
std::expected<std::string, std::string> start_relay_server(const ServerConfig& config,
                                                           std::shared_ptr<const ServerGame> game) {
    auto started = start_listener(config, std::move(game));
    if (!started) return std::unexpected(std::move(started.error()));
    return std::move(started->first);
}

// Passes no game, so config.game_data alone decides whether the relay runs games.
std::expected<StoppableRelay, std::string> start_stoppable_relay_server(const ServerConfig& config) {
    auto started = start_listener(config, nullptr);
    if (!started) return std::unexpected(std::move(started.error()));
    std::shared_ptr<Listener> listener = std::move(started->second);
    // The handle's last copy stops the listener; the thread keeps its own
    // reference until its loop has ended.
    auto running = std::shared_ptr<void>(nullptr, [listener](void*) mutable {
        stop_listener(listener);
        // Lets go of the Listener at once instead of when the deleter itself is destroyed.
        listener.reset();
    });
    return StoppableRelay{std::move(started->first), std::move(running)};
}

}  // namespace hm::server
