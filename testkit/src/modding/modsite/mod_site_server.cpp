// Starting and driving the local mod-site server: the script runs under the
// system's Python (with python3-cryptography), reads its answers from a
// routes file that the test rewrites, and ends when the test closes its input.
#include "hm/testkit/mod_site_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hm/core/text.hpp"

// Runs a web server as a child process and exchanges files with it in a temporary folder. The
// constructor writes the script and an empty route table, starts the child and learns the
// certificate file and both ports from its first line of output. Answers are then published by
// rewriting the route table, and the requests received are read back from a log. A failed start is
// left in error_ instead of being thrown, so the destructor still runs and cleans up what was
// made.
extern char** environ;

namespace hm::testkit {

extern const char kModSiteServerScript[];

namespace {

namespace fs = std::filesystem;

// Debian's package installs into the system's interpreter, which another
// python3 on the PATH may hide.
std::string python_with_cryptography() {
    // Static, so the interpreters are tried once per process and not for each server.
    static const std::string found = [] {
        for (const std::string candidate : {"python3", "/usr/bin/python3"}) {
            // Exit status 0 means that the import worked.
            if (std::system((candidate + " -c 'import cryptography' >/dev/null 2>&1").c_str()) == 0) return candidate;
        }
        return std::string();
    }();
    return found;
}

// The first line the child writes, waiting at most `seconds`.
std::string first_line(int fd, int seconds) {
    std::string line;
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    // The wait starts anew for each byte. A timeout, end of input or error ends the loop with what
    // has come so far, perhaps nothing, which the constructor then fails to parse.
    while (::poll(&p, 1, seconds * 1000) > 0) {
        const ::ssize_t n = ::read(fd, &c, 1);
        if (n <= 0 || c == '\n') break;
        line.push_back(c);
    }
    return line;
}

std::string hex_of(std::string_view bytes) {
    std::string out;
    // The cast keeps bytes above 0x7f from being widened as negative numbers. A newline becomes
    // "0a".
    for (const char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return out;
}

std::string bytes_of_hex(std::string_view hex) {
    std::string out;
    // Takes whole pairs only: a single digit left at the end is dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

}  // namespace

SiteAnswer site_body(std::string body, int status) {
    SiteAnswer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

// Names are compared without regard to ASCII case, and the first match wins.
std::optional<std::string> SiteRequest::header(std::string_view name) const {
    const std::string wanted = core::ascii_lower(name);
    for (const auto& [key, value] : headers) {
        if (core::ascii_lower(key) == wanted) return value;
    }
    return std::nullopt;
}

ModSiteServer::ModSiteServer() {
    const std::string python = python_with_cryptography();
    if (python.empty()) {
        error_ = "python3 with cryptography is not installed (Debian package python3-cryptography)";
        return;
    }
    // mkdtemp writes the final name over the X's, so the string must be writable. folder_ is set
    // only on success, since the destructor deletes whatever it names.
    std::string pattern = (fs::temp_directory_path() / "hm_mod_site_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error_ = "could not make a temporary folder";
        return;
    }
    folder_ = pattern;
    const fs::path script = folder_ / "mod_site_server.py";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the child starts.
    std::ofstream(script) << kModSiteServerScript;
    write_routes();

    // Close-on-exec on every end, so that a second server started meanwhile
    // does not hold this one's input open.
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        error_ = "could not make pipes";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so the child keeps its input and output while the
    // original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string folder_text = folder_.string();
    const std::string script_text = script.string();
    std::vector<char*> argv = {const_cast<char*>(python.c_str()), const_cast<char*>(script_text.c_str()),
                               const_cast<char*>(folder_text.c_str()), nullptr};
    const int spawned = ::posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
    // Next the parent closes the child's ends. With out[1] still open here, first_line would see
    // no end of file if the child died, and would wait out its time.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_fd_ = in[1];
    if (spawned != 0) {
        // The value of pid_ is unspecified after a failed spawn, and the destructor signals any
        // positive one.
        pid_ = -1;
        ::close(out[0]);
        error_ = fmt::format("could not start {}", python);
        return;
    }
    const std::string line = first_line(out[0], 60);
    ::close(out[0]);
    try {
        const auto info = nlohmann::json::parse(line);
        ca_file_ = info.at("ca").get<std::string>();
        http_port_ = info.at("http").get<int>();
        https_port_ = info.at("https").get<int>();
    } catch (const nlohmann::json::exception&) {
        error_ = "the server did not start: " + core::debug_quoted(line);
        // A key may be missing after others were already stored, so the port is reset here.
        https_port_ = 0;
    }
}

// The child is reaped before its folder goes, so it no longer uses the files. The error code keeps
// remove_all from throwing out of a destructor.
ModSiteServer::~ModSiteServer() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

void ModSiteServer::answer(const std::string& target, const SiteAnswer& a) {
    nlohmann::json route;
    route["status"] = a.status;
    nlohmann::json headers = nlohmann::json::array();
    // Pairs in an array, not an object, so repeated header names and their order survive.
    for (const auto& [name, value] : a.headers) headers.push_back({name, value});
    route["headers"] = headers;
    if (a.generated_size) {
        route["body_size"] = *a.generated_size;
        // In hex, because a JSON string must be valid UTF-8 and the pattern may be any bytes.
        route["body_pattern"] = hex_of(a.pattern);
    } else {
        // Each body gets a new file, written before the routes name it, so replacing an answer
        // leaves the earlier body untouched.
        const std::string file = fmt::format("body_{}", body_files_++);
        std::ofstream(folder_ / file, std::ios::binary) << a.body;
        route["body_file"] = file;
    }
    route["length"] = a.length;
    if (a.send_only) route["send_only"] = *a.send_only;
    if (a.stall_after) {
        route["stall_after"] = *a.stall_after;
        route["stall_seconds"] = a.stall_seconds;
    }
    route["chunk"] = a.chunk;
    route["delay_ms"] = a.delay_ms;
    routes_[target] = route.dump();
    write_routes();
}

void ModSiteServer::redirect(const std::string& target, const std::string& location, int status) {
    SiteAnswer a = site_body("", status);
    a.headers.emplace_back("Location", location);
    answer(target, a);
}

void ModSiteServer::write_routes() {
    std::string text = "{";
    for (const auto& [target, route] : routes_) {
        if (text.size() > 1) text += ",";
        // The target is dumped as JSON to get its quotes and escapes; the route is already JSON
        // text.
        text += nlohmann::json(target).dump() + ":" + route;
    }
    text += "}";
    // Whole or not at all: the server reads the file on every request.
    const fs::path part = folder_ / "routes.json.part";
    // The stream is closed before the rename, so the new name never shows a half-written file.
    std::ofstream(part, std::ios::binary) << text;
    std::error_code ec;
    fs::rename(part, folder_ / "routes.json", ec);
}

std::string ModSiteServer::url(std::string_view target) const {
    return fmt::format("https://127.0.0.1:{}{}", https_port_, target);
}

std::string ModSiteServer::plain_url(std::string_view target) const {
    return fmt::format("http://127.0.0.1:{}{}", http_port_, target);
}

mods::ModSiteTransport ModSiteServer::transport() const {
    mods::ModSiteTransport t;
    t.ca_bundle = ca_file_.string();
    return t;
}

std::vector<SiteRequest> ModSiteServer::requests() const {
    std::vector<SiteRequest> out;
    // The log is read from its start on each call, so the result holds earlier requests too.
    // Without a log file it is empty.
    std::ifstream in(folder_ / "requests.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        try {
            const auto j = nlohmann::json::parse(line);
            SiteRequest r;
            r.method = j.at("method").get<std::string>();
            r.target = j.at("target").get<std::string>();
            for (const auto& h : j.at("headers")) r.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
            r.body = bytes_of_hex(j.at("body").get<std::string>());
            r.tls = j.at("tls").get<bool>();
            out.push_back(std::move(r));
        } catch (const nlohmann::json::exception&) {
            // A line still being written: the next call sees it whole.
        }
    }
    return out;
}

}  // namespace hm::testkit
