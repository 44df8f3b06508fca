// Throughput of the relay protocol's codecs: decoding a stream of mixed frames
// as the relay and a game receive them (turn payloads decoded too), and
// encoding one player's turn of ten commands into the frame that carries it.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "hm/net/command_wire.hpp"
#include "hm/net/peer_message.hpp"
#include "hm/net/relay_message.hpp"

namespace {

using namespace hm::net;
namespace cm = client_message;
namespace rm = relay_message;
namespace pm = peer_message;
namespace cmd = hm::game::command;
namespace pc = hm::sim::player_command;

// Seeded generators build random player commands, which are packed into encoded turns and then
// wrapped in client or relay frames. The decoding benchmark prepares its list of frames before the
// timing starts. For each frame it then picks the decoder by the frame's flag and decodes the
// inner payload if there is one. The encoding benchmark goes the other way and turns one fixed
// turn into bytes again and again. Each generator is passed on by reference, so the order of the
// draws decides the data.
hm::sim::PlayerCommand sample_command(std::mt19937& rng) {
    // One draw from 0 to 4999 serves several of the cases, which cut it down with a remainder
    // where they need a smaller range.
    const auto n = static_cast<std::uint64_t>(rng() % 5000);
    switch (rng() % 8) {
        // The cast to a signed type comes before the subtraction, so a remainder of 3 gives -7 and
        // not a wrapped unsigned value. The result lies between -10 and 9.
        case 0: return pc::Town{cmd::SetCount{n % 40, static_cast<std::int32_t>(rng() % 20) - 10}};
        case 1: return pc::Town{cmd::SetEnabled{n, true}};
        case 2: return pc::Town{cmd::PlanRoad{static_cast<std::int32_t>(rng() % 262144), 1, 2, n % 60}};
        case 3: return pc::Town{cmd::Exchange{n, {{3, -5}, {7, 20}}, {{12, 4}}}};
        case 4: {
            hm::sim::Placement p;
            p.template_index = n;
            p.rect = {100, 120, 104, 126};
            p.position = {412.5f, 31.25f, 500.75f};
            p.degrees = 90;
            p.rules = {511, {1, 2, 4, 8, 16}, "xx..xx", "xxxx", 4, 6, 2};
            return pc::Place{p};
        }
        case 5: return pc::DragCommand{hm::sim::Drag{"Fence", 70000, 70040, 0, std::nullopt, true}};
        case 6: return pc::StartTool{"Game/Building/House.tpl"};
        default: return pc::SetSpeed{static_cast<std::uint8_t>(rng() % 4)};
    }
}

// Draws the turn's two leading fields first and the commands after them. With zero commands it
// still encodes a valid turn whose list is empty.
ByteVec turn_payload(std::mt19937& rng, std::size_t commands) {
    pm::Turn t{static_cast<std::uint8_t>(rng() % 4), rng() % 100000, {}};
    for (std::size_t i = 0; i < commands; ++i) t.commands.push_back(sample_command(rng));
    return encode_peer_payload(t);
}

// The two directions have separate decoders, so the bytes must travel with the flag that selects
// the right one.
struct Frame {
    bool from_game;  // a ClientMessage, else a RelayMessage
    ByteVec bytes;
};

// What a busy room carries: mostly turns (most of them empty, some with
// commands), digests and pings, and now and then a kept or resent town.
std::vector<Frame> mixed_frames(std::size_t total_bytes) {
    std::mt19937 rng(2029);
    std::vector<Frame> frames;
    std::size_t size = 0;
    // The size is tested before a frame is added, so the result reaches at least `total_bytes` and
    // may pass it by most of the last frame. A total of zero gives an empty list.
    while (size < total_bytes) {
        Frame f;
        // The thresholds below are shares of a thousand: 400 sends, 400 relayed messages, 80
        // digests, 60 verdicts, 58 pings and 2 resyncs.
        const auto pick = rng() % 1000;
        // The same draw also decides whether a turn has commands: 402 divides by 3 and gives 1 to
        // 10 of them, while 400 gives an empty turn.
        const std::size_t commands = pick % 3 == 0 ? rng() % 10 + 1 : 0;
        if (pick < 400) {
            f = {true, encode_client_message(cm::Send{std::nullopt, turn_payload(rng, commands)})};
        } else if (pick < 800) {
            f = {false, encode_relay_message(rm::Message{static_cast<std::uint8_t>(rng() % 4), turn_payload(rng, commands)})};
        } else if (pick < 880) {
            f = {true, encode_client_message(cm::Digest{3, rng() % 100000, static_cast<std::uint32_t>(rng())})};
        } else if (pick < 940) {
            f = {false, encode_relay_message(rm::DigestVerdict{rng() % 100000, true})};
        } else if (pick < 998) {
            f = {true, encode_client_message(cm::Ping{static_cast<std::uint32_t>(rng())})};
        } else {
            // Between 65,536 and 69,631 random bytes. At 2 frames in 1000 this still adds about
            // 135 bytes per frame on average, so these few frames weigh heavily in the total.
            ByteVec save(64 * 1024 + rng() % 4096);
            for (auto& b : save) b = static_cast<std::uint8_t>(rng());
            const ByteVec payload = encode_peer_payload(pm::Resync{rng() % 100000, std::move(save)});
            f = {false, encode_relay_message(rm::Message{0, payload})};
        }
        // Must come before the move below, which takes the bytes out of `f`.
        size += f.bytes.size();
        frames.push_back(std::move(f));
    }
    return frames;
}

void BM_DecodeMixedFrames8MB(benchmark::State& state) {
    const auto frames = mixed_frames(8u << 20);
    std::size_t bytes = 0;
    // Summed from the real frames, because the list may be larger than the 8,388,608 bytes asked
    // for.
    for (const auto& f : frames) bytes += f.bytes.size();
    for (auto _ : state) {
        std::size_t commands = 0;
        for (const auto& f : frames) {
            // Points into one of the two results declared below. They sit outside the branches so
            // that the payload is still alive when it is decoded after them.
            const ByteVec* payload = nullptr;
            std::expected<ClientMessage, std::string> from_game;
            WireResult<RelayMessage> from_relay;
            if (f.from_game) {
                from_game = decode_client_message(f.bytes);
                if (!from_game) return state.SkipWithError("a frame did not decode");
                if (auto* send = std::get_if<cm::Send>(&*from_game)) payload = &send->payload;
            } else {
                from_relay = decode_relay_message(f.bytes);
                if (!from_relay) return state.SkipWithError("a frame did not decode");
                if (auto* msg = std::get_if<rm::Message>(&*from_relay)) payload = &msg->payload;
            }
            // Stays null for digests, verdicts and pings, which carry no inner payload to decode.
            if (payload) {
                auto p = decode_peer_payload(*payload);
                if (!p) return state.SkipWithError("a payload did not decode");
                // A resync payload is decoded as well but adds no commands. The sum gives the
                // optimiser a result that it cannot drop.
                if (auto* t = std::get_if<pm::Turn>(&*p)) commands += t->commands.size();
            }
        }
        benchmark::DoNotOptimize(commands);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_DecodeMixedFrames8MB)->Unit(benchmark::kMillisecond);

// One player's turn with ten commands: the payload, then the `Send` frame.
void BM_EncodeTurnOf10Commands(benchmark::State& state) {
    std::mt19937 rng(7);
    pm::Turn turn{1, 4242, {}};
    for (int i = 0; i < 10; ++i) turn.commands.push_back(sample_command(rng));
    // Converted to the variant once, so copying the commands into it is not timed.
    const PeerMessage message = turn;
    std::size_t bytes = 0;
    for (auto _ : state) {
        ByteVec frame = encode_client_message(cm::Send{std::nullopt, encode_peer_payload(message)});
        // Added up from the frames actually produced, so the throughput counts encoded bytes.
        bytes += frame.size();
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EncodeTurnOf10Commands);

}  // namespace
