// Fuzzes a game's lockstep state with whatever its peers send: each frame is
// a sender byte, an action byte and a length byte, then that many bytes of a
// peer payload. A payload that decodes and passes the link's check is fed as
// a game feeds it; the action byte also takes the next update or several.
// Whatever comes, what the state holds stays within its bounds.
#include <cstddef>
#include <cstdint>

#include "hm/core/assert.hpp"
#include "hm/core/overloaded.hpp"
#include "hm/session/link.hpp"
#include "hm/session/lockstep.hpp"

namespace {

namespace pm = hm::net::peer_message;
using namespace hm::session;

void feed(Lockstep& ls, std::uint8_t from, hm::net::PeerMessage& message) {
    std::visit(hm::core::Overloaded{
                   [&](pm::Turn& m) { lockstep_receive_turn(ls, std::move(m)); },
                   [&](pm::Digest& m) { lockstep_record_digest(ls, m.player, m.epoch, m.update, m.crc); },
                   [&](pm::Resync& m) { lockstep_restart_at(ls, m.update); },
                   [&](pm::PlayerStart& m) { lockstep_player_joined(ls, m.slot, m.update); },
                   [&](pm::Start& m) {
                       // A start record builds a game afresh.
                       ls = lockstep_from_start(m, 1);
                   },
                   [&](auto&) {},
               },
               message);
    (void)from;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto ls = lockstep_new(6, 1, 3);
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t from = data[at];
        const std::uint8_t action = data[at + 1];
        const std::size_t length = std::min<std::size_t>(data[at + 2], size - at - 3);
        at += 3;
        auto message = hm::net::decode_peer_payload({data + at, length});
        at += length;
        if (message && accept_peer_message(from, *message)) feed(ls, from, *message);
        if (action & 1) lockstep_player_left(ls, action >> 5);
        // Takes up to 15 updates, as a game does when the turns are in.
        for (unsigned i = 0; i < ((action >> 1) & 15); ++i) {
            const auto next = ls.last_taken ? *ls.last_taken + 1 : 0;
            if (!lockstep_take_due(ls, next)) {
                // The missing turns arrive, as honest peers send them.
                for (unsigned p = 0; p < ls.player_count; ++p) {
                    lockstep_receive_turn(ls, pm::Turn{static_cast<std::uint8_t>(p), next, {}});
                }
                lockstep_take_due(ls, next);
            }
            lockstep_take_outbox(ls);
        }
        HM_ASSERT(ls.input_delay <= kMaxInputDelay, "the input delay is held");
        HM_ASSERT(ls.turns.size() <= 2 * kLockstepWindow + 2, "turns stay within the window");
        HM_ASSERT(ls.digests.size() <= 2 * kLockstepWindow + 2, "digests stay within the window");
        HM_ASSERT(ls.history.size() <= kHistorySpan + 1, "the history is bounded");
        HM_ASSERT(ls.outbox.size() <= kLockstepWindow + kMaxInputDelay + 16, "a restart closes a bounded number");
        for (const auto& [update, players] : ls.turns) {
            for (const auto& [player, commands] : players) HM_ASSERT(commands.size() <= kMaxTurnCommands, "turns are cut");
        }
        lockstep_take_outbox(ls);
    }
    return 0;
}
