// A relay in a process of its own, for tests that watch its memory from
// outside: starts on 127.0.0.1 port 0 (or --listen), prints its process id
// and address on one line, and serves until it is ended.
//
//   hm_relay_for_tests [--listen A] [--store DIR] [--budget BYTES]
//                      [--connections-per-address N] [--lobby-per-address N] [--rooms-per-address N]
#include <unistd.h>

#include <cstdio>
#include <string>

#include "hm/server/server.hpp"

int main(int argc, char** argv) {
    hm::server::ServerConfig config;
    config.listen = "127.0.0.1:0";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--listen") config.listen = value;
        else if (key == "--store") config.store = value;
        else if (key == "--budget") config.limits.memory_budget = std::stoull(value);
        else if (key == "--connections-per-address") config.limits.connections_per_address = std::stoull(value);
        else if (key == "--lobby-per-address") config.room_limits.lobby_per_address = std::stoull(value);
        else if (key == "--rooms-per-address") config.room_limits.rooms_per_address = std::stoull(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    const auto address = hm::server::start_relay_server(config);
    if (!address) {
        std::fprintf(stderr, "%s\n", address.error().c_str());
        return 1;
    }
    std::printf("%d %s\n", static_cast<int>(::getpid()), address->c_str());
    std::fflush(stdout);
    for (;;) ::pause();
}
