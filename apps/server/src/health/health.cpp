// The health probe's request test and answer.
#include "hm/server/health.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/core.h>

namespace hm::server {

// Matches on the first 11 bytes, so "GET /health HTTP/1.1" passes; the size test keeps std::equal
// within a shorter peek.
bool is_health_request(std::span<const std::uint8_t> peeked) {
    constexpr std::string_view probe = "GET /health";
    return peeked.size() >= probe.size() && std::equal(probe.begin(), probe.end(), peeked.begin());
}

bool health_request_read(std::span<const std::uint8_t> buffer) {
    constexpr std::string_view end = "\r\n\r\n";
    // From 8192 bytes on, the request counts as read even without its blank line, which bounds the
    // caller's buffer.
    if (buffer.size() > 8191) return true;
    return std::search(buffer.begin(), buffer.end(), end.begin(), end.end()) != buffer.end();
}

std::string health_answer(std::size_t rooms, std::size_t games) {
    // Content-Length needs the finished body: 2 rooms and 1 game give 19 bytes.
    const auto body = fmt::format("ok rooms={} games={}\n", rooms, games);
    return fmt::format(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
        body.size(), body);
}

}  // namespace hm::server
