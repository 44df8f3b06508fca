// The relay's plain HTTP health probe, answered on the relay's own port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace hm::server {

// The bytes that come first on a probe's connection.
bool is_health_request(std::span<const std::uint8_t> peeked);

// Whether the request read so far may be thrown away: its header has ended
// (CR LF CR LF) or it has grown past 8191 bytes.
bool health_request_read(std::span<const std::uint8_t> buffer);

// The whole HTTP answer with the counts of open rooms and registered games.
std::string health_answer(std::size_t rooms, std::size_t games);

}  // namespace hm::server
