// The relay's own game on real game data: a room's game is a follower
// session on the whole simulation.
#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "hm/core/overloaded.hpp"
#include "hm/formats/pkg/index.hpp"
#include "hm/formats/pkg/package.hpp"
#include "hm/server/watch.hpp"
#include "hm/session/watch.hpp"

namespace hm::server {
namespace {

// Turns a folder of .pkg files into a ServerGame: the files are mounted into one WatchData, its
// fingerprint is taken, and a factory makes a game for each room from that same data. The runner
// thread then drives a game by passing it peer messages and calling apply_turn, whose reports go
// on to the room. Until the session has taken a start record there is no game inside it, and a
// leaving player or a town request is ignored.
class SessionRoomGame final : public RoomGame {
public:
    explicit SessionRoomGame(std::shared_ptr<const session::WatchData> data) : session_(session::watch_new(std::move(data))) {}

    std::optional<std::string> handle_message(const net::PeerMessage& message) override {
        auto r = session::watch_handle_message(session_, message);
        if (r) return std::nullopt;
        return std::move(r.error());
    }
    // The session's reports become the server's own types in the same order. The save is moved
    // out, which is fine because the reports belong to the local result.
    std::expected<std::vector<WatchReport>, std::string> apply_turn() override {
        auto r = session::watch_apply_turn(session_);
        if (!r) return std::unexpected(std::move(r.error()));
        std::vector<WatchReport> out;
        out.reserve(r->size());
        for (auto& report : *r) {
            std::visit(core::Overloaded{
                           [&](session::watch_report::Digest& d) { out.emplace_back(WatchDigest{d.update, d.epoch, d.crc}); },
                           [&](session::watch_report::Town& t) { out.emplace_back(WatchTown{std::move(t.save), t.update}); },
                       },
                       report);
        }
        return out;
    }
    bool has_game() const override { return session_.game.has_value(); }
    void player_left(std::uint8_t player) override {
        if (session_.game) (void)session::lockstep_player_left(session_.game->lockstep, player);
    }
    void request_town() override {
        if (session_.game) session_.game->town_request = true;
    }

private:
    session::WatchSession session_;
};

}  // namespace

ServerGame server_game_from_data(std::shared_ptr<const session::WatchData> data) {
    const auto fingerprint = formats::pkg_content_fingerprint(data->resources);
    // These two values are compared with a room's hello before a runner is started; a room that
    // differs in either is left to its players. The factory captures the shared pointer by value,
    // so the data lives as long as the ServerGame does.
    return ServerGame{.data = fingerprint.base,
                      .mods = fingerprint.mods,
                      .new_room_game = [data] { return std::make_unique<SessionRoomGame>(data); }};
}

std::expected<ServerGame, std::string> server_game_from_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // The error_code forms keep a bad folder from throwing: a failure to open or to step ends the
    // loop and is reported after it.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        std::string ext = path.extension().string();
        // Through unsigned char, since tolower is undefined for negative values; "A.PKG" is taken
        // like "a.pkg".
        std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".pkg" && it->is_regular_file(ec)) files.push_back(path);
    }
    if (ec) return std::unexpected(fmt::format("the game data {}: {}", folder.string(), ec.message()));
    if (files.empty()) return std::unexpected(fmt::format("the game data {} holds no .pkg file", folder.string()));
    // Directory order is unspecified; sorting makes the mount order depend on the paths alone.
    std::ranges::sort(files);
    auto data = std::make_shared<session::WatchData>();
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A file that could not be opened has failbit without eofbit and fails the whole load, as
        // does a header that does not parse.
        if (!in.good() && !in.eof()) return std::unexpected(fmt::format("{}: cannot be read", path.string()));
        auto package = formats::pkg_parse_header(std::move(bytes));
        if (!package) return std::unexpected(fmt::format("{}: {}", path.string(), package.error().to_string()));
        formats::pkg_mount(data->resources, std::move(*package));
    }
    return server_game_from_data(std::move(data));
}

}  // namespace hm::server
