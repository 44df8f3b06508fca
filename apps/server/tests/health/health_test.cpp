/*
 * Pins down the health probe: the exact bytes of its answer, which openings count as a health
 * request, and when a request has been read far enough.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "hm/server/health.hpp"

namespace hm::server {
namespace {

// The span only borrows the text; a temporary string lasts until the end of the full expression.
std::span<const std::uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

TEST(Health, Answers) {
    EXPECT_EQ(health_answer(0, 0),
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 19\r\nConnection: close\r\n\r\n"
              "ok rooms=0 games=0\n");
    // Two digits of games make the body 20 bytes instead of 19.
    EXPECT_TRUE(health_answer(1, 12).ends_with("Content-Length: 20\r\nConnection: close\r\n\r\nok rooms=1 games=12\n"));
}

TEST(Health, Requests) {
    EXPECT_TRUE(is_health_request(bytes("GET /health")));
    EXPECT_TRUE(is_health_request(bytes("GET /healthz")));
    EXPECT_FALSE(is_health_request(bytes("GET /heal")));
    EXPECT_FALSE(is_health_request(bytes("GET / HTTP/1.1")));
    EXPECT_FALSE(health_request_read(bytes("GET /health HTTP/1.1\r\n")));
    EXPECT_TRUE(health_request_read(bytes("GET /health HTTP/1.1\r\nHost: x\r\n\r\n")));
    // Without a blank line, a request counts as read at 8192 bytes.
    EXPECT_TRUE(health_request_read(bytes(std::string(8192, 'x'))));
    EXPECT_FALSE(health_request_read(bytes(std::string(8191, 'x'))));
}

}  // namespace
}  // namespace hm::server
