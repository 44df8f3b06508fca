// What the multiplayer tests share: a scripted game link that records what a
// game does with it, the demo town's save, start records, players' games
// built and entered from a start record, and a screen driver that follows a
// game through the loading screen of a resync.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../game_support.hpp"
#include "hm/app/gameplay/network/turns.hpp"
#include "hm/app/gameplay/saving/saving.hpp"
#include "hm/app/gameplay/screen/enter.hpp"
#include "hm/ui/tree/tree.hpp"

namespace hm::app::network_support {

namespace pm = net::peer_message;
using namespace game_support;
constexpr float kDt = 1.0f / 60.0f;

// A link whose arrivals a test sets and whose uses it reads back, in order,
// as short texts ("send 2 start", "keep 3600", "digest 0 600").
struct LinkScript {
    std::vector<session::ReceivedPeerMessage> arriving;
    std::vector<std::uint8_t> left;
    std::vector<std::uint8_t> joined;
    bool keeps_towns = true;
    bool judges_digests = false;
    std::optional<std::string> closed;
    std::vector<std::string> uses;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> digests;  // update, crc
    std::vector<std::pair<std::optional<std::uint8_t>, net::PeerMessage>> sent;
};

inline std::string kind_of(const net::PeerMessage& m) {
    static constexpr const char* kNames[] = {"turn", "digest", "send-your-town", "verdict", "town", "start",
                                             "player-start"};
    return kNames[m.index()];
}

class ScriptedLink final : public session::GameLink {
public:
    explicit ScriptedLink(std::shared_ptr<LinkScript> script) : s_(std::move(script)) {}
    void link_send(std::optional<std::uint8_t> to, const net::PeerMessage& message) override {
        s_->uses.push_back(fmt::format("send {} {}", to ? std::to_string(*to) : "all", kind_of(message)));
        s_->sent.emplace_back(to, message);
    }
    std::vector<session::ReceivedPeerMessage> link_poll() override { return std::exchange(s_->arriving, {}); }
    std::vector<std::uint8_t> link_take_left() override { return std::exchange(s_->left, {}); }
    std::vector<std::uint8_t> link_take_joined() override { return std::exchange(s_->joined, {}); }
    bool link_keep_town(std::uint64_t update, net::Bytes) override {
        s_->uses.push_back(fmt::format("keep {}", update));
        return s_->keeps_towns;
    }
    bool link_send_digest(std::uint32_t epoch, std::uint64_t update, std::uint32_t crc) override {
        s_->uses.push_back(fmt::format("digest {} {}", epoch, update));
        s_->digests.emplace_back(update, crc);
        return s_->judges_digests;
    }
    std::optional<std::string> link_closed() const override { return s_->closed; }

private:
    std::shared_ptr<LinkScript> s_;
};

// The demo town run for a few updates, saved: one save for the whole test program.
inline const std::vector<std::uint8_t>& demo_town_save() {
    static const std::vector<std::uint8_t> bytes = [] {
        AppContext app = demo_context();
        auto screen = demo_game(app);
        LoopContext ctx = loop_context(app);
        for (int i = 0; i < 10; ++i) (void)screen->update(ctx, kDt);
        auto saved = save_game(*screen, *app.resources, {}, {}, std::nullopt, std::nullopt);
        EXPECT_TRUE(saved);
        return saved.value_or(std::vector<std::uint8_t>{});
    }();
    return bytes;
}

inline pm::Start start_record(std::uint8_t players, std::uint64_t digest_interval, std::uint64_t update = 0) {
    pm::Start start;
    start.players = players;
    start.input_delay = 6;
    start.digest_interval = digest_interval;
    start.save = demo_town_save();
    start.update = update;
    return start;
}

// The game of player `slot`, built from the record, loaded and entered.
inline std::unique_ptr<GameScreen> player_game(AppContext& app, std::uint8_t slot, const pm::Start& start,
                                               std::unique_ptr<session::GameLink> link) {
    auto built = game_from_start_record(slot, start, std::move(link), {}, app.mods);
    EXPECT_TRUE(built) << built.error();
    if (!built) return nullptr;
    LoopContext ctx = loop_context(app);
    load_world(**built, ctx, JobThreads{1});
    enter_game_session_ui(**built, ctx);
    return std::move(*built);
}

// The text of a text node, such as the status line.
inline std::string line_text(const ui::UiContext& ui, ui::NodeId node) {
    if (!ui.nodes.contains(node)) return "<no node>";
    const auto* t = ui::node_as<ui::TextNode>(ui.nodes[node]);
    return t ? t->text.text : std::string("<no text node>");
}

// A game on a screen of its own: its updates, and the switch to the loading
// screen of a resync and from it to the reloaded game, as the screens do.
struct ScreenSeat {
    std::unique_ptr<ScreenLoop> screen;
    GameScreen* game() { return dynamic_cast<GameScreen*>(screen.get()); }
    void update(AppContext& app) {
        LoopContext ctx = loop_context(app);
        Transition t = screen->update(ctx, kDt);
        if (t.kind != Transition::Kind::Switch) return;
        screen->leave(ctx);
        screen = std::move(t.next);
        screen->enter(ctx);
    }
};

}  // namespace hm::app::network_support
