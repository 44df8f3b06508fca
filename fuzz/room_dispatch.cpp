// Fuzzes the relay's room dispatch with whatever four games send: each frame
// is a connection byte, a length byte and that many bytes of a game-to-relay
// message. Dispatch never fails; it must keep its table consistent.
#include <cstddef>
#include <cstdint>

#include "hm/core/assert.hpp"
#include "hm/net/rooms.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto rooms = hm::net::make_rooms(4, nullptr);
    rooms.code_state = 1;
    for (std::uint64_t c = 0; c < 4; ++c) hm::net::register_connection(rooms, c);
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::uint64_t connection = data[at] % 5;  // 4: a connection that is gone
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        at += 2;
        const auto message = hm::net::decode_client_message({data + at, length});
        at += length;
        if (!message) {
            // Undecodable bytes end the connection, as the server does.
            hm::net::drop_connection(rooms, connection);
            continue;
        }
        const auto reply = hm::net::handle_client_message(rooms, connection, *message);
        for (const auto& d : reply.deliveries) HM_ASSERT(d.connection < 4, "deliveries go to known connections");
    }
    for (const auto& [code, room] : rooms.rooms) {
        HM_ASSERT(room.slots.size() <= hm::net::kMaxSlotsPerRoom, "slot numbers fit below 255");
        bool present = false;
        for (const auto& slot : room.slots) present = present || slot.present;
        HM_ASSERT(present, "a room without players is closed");
    }
    for (const auto& [id, conn] : rooms.connections) {
        if (conn.room) HM_ASSERT(rooms.rooms.contains(*conn.room), "a connection's room is open");
    }
    return 0;
}
