// A local HTTPS server for the tests of the mod sites' clients: answers set
// by the test (recorded bodies, redirects, slow, stalled, truncated and lying
// answers) on 127.0.0.1, a certificate authority of its own that only the
// test trusts, and a log of every request it got. Nothing leaves the machine.
//
//     testkit::ModSiteServer server;
//     ASSERT_TRUE(server.ready()) << server.error();
//     server.answer("/mods/1", testkit::site_body("..."));
//     auto got = mods::http_fetch(server.url("/mods/1"), server.transport());
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hm/mods/site/transport.hpp"

namespace hm::testkit {

struct SiteAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
    // A body of this many bytes of `pattern` repeated instead of `body`, made
    // by the server as it sends (large answers).
    std::optional<std::uint64_t> generated_size;
    std::string pattern = std::string(1, '\0');
    // "auto": the body's length; "none": no length, the body ends when the
    // connection closes; "chunked"; anything else is sent as the
    // Content-Length as it stands (a lie, or a malformed value).
    std::string length = "auto";
    std::optional<std::uint64_t> send_only;  // the connection closes after this many body bytes
    std::optional<std::uint64_t> stall_after;  // a pause of stall_seconds after this many body bytes
    double stall_seconds = 0;
    std::uint64_t chunk = 65'536;  // bytes per write
    std::uint32_t delay_ms = 0;    // a pause before each write
};

// An answer of this body and status, the rest as above.
SiteAnswer site_body(std::string body, int status = 200);

// One request as the server got it.
struct SiteRequest {
    std::string method;
    std::string target;  // path and query
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;
    bool tls = false;  // came over HTTPS
    // The first header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

class ModSiteServer {
public:
    // Starts the server on two free ports (HTTPS and plain HTTP); see ready().
    ModSiteServer();
    ~ModSiteServer();
    ModSiteServer(const ModSiteServer&) = delete;
    ModSiteServer& operator=(const ModSiteServer&) = delete;

    bool ready() const { return https_port_ != 0; }
    // Why it did not start.
    const std::string& error() const { return error_; }

    // The answer to a request target: a path with its query, or a path alone
    // (then it answers that path whatever the query). An unknown target gets 404.
    void answer(const std::string& target, const SiteAnswer& answer);
    void redirect(const std::string& target, const std::string& location, int status = 302);

    // "https://127.0.0.1:PORT" + target, and the same on the plain-HTTP port.
    std::string url(std::string_view target) const;
    std::string plain_url(std::string_view target) const;
    const std::filesystem::path& ca_file() const { return ca_file_; }
    // A transport that trusts the server's authority (and no other).
    mods::ModSiteTransport transport() const;

    // Every request so far, in the order they came.
    std::vector<SiteRequest> requests() const;

private:
    void write_routes();

    std::filesystem::path folder_;
    std::filesystem::path ca_file_;
    std::map<std::string, std::string> routes_;  // target -> the route's JSON text
    int body_files_ = 0;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int https_port_ = 0;
    int http_port_ = 0;
    std::string error_;
};

}  // namespace hm::testkit
